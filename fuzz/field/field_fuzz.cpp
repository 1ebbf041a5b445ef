// An airport's "lights.fld" or "lines.fld" of any bytes: the file is refused
// with a reason, or every element names points of its list and the file
// written back from what was read is the part of the input that was read.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "scenery/objfling.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FieldFile file;
  std::string why;
  if (!FieldParse(data, size, &file, &why)) {
    if (why.empty()) __builtin_trap();
    return 0;
  }
  for (const FieldElement& e : file.elements)
    if (e.a < 0 || size_t(e.a) >= file.points.size() || e.b < 0 || size_t(e.b) >= file.points.size())
      __builtin_trap();
  const std::vector<uint8_t> again = FieldBytes(file);
  if (again.size() > size || std::memcmp(again.data(), data, again.size()) != 0) __builtin_trap();
  FieldFile back;
  if (!FieldParse(again.data(), again.size(), &back, &why) || back.points.size() != file.points.size() ||
      back.elements.size() != file.elements.size())
    __builtin_trap();
  return 0;
}
