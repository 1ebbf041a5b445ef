// The byte layout of the part records of a plane file, field by field: what
// the plane writer and dumper walk. Offsets are those the part reader uses.
#pragma once
#include <cstddef>
#include <cstdint>

struct PartField {
  const char* name;
  uint16_t offset;
  uint8_t floats;  // 0: one byte; else that many f32 values
};

struct PartLayout {
  const char* typeName;
  const PartField* fields;
  size_t count;
};

// Layout of part type 0..7 (the type byte itself is not a field).
const PartLayout* PartLayoutOf(uint8_t type);
// The type whose name is `name`, or -1.
int PartTypeByName(const char* name);
