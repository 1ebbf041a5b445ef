// Airport fields: an airport's "lights.fld" (rows of runway, taxiway and
// approach lights) or "lines.fld" (painted markings) turned into world
// objects, one a row or line, by the airport object's field component. The
// lights are made in a dark phase of the day, the lines otherwise.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "world/objects.h"

// The file both fields share (little-endian): a header word and three header
// floats (kept as read), the points, then the elements. A point of kind 1
// carries 8 more bytes.
struct FieldPoint {
  uint32_t kind = 0;
  float position[3] = {};
  uint8_t extra[8] = {};  // kind 1 only
};
struct FieldElement {
  int32_t a = 0, b = 0, type = 0;
};
struct FieldFile {
  uint32_t header = 0;
  float headerValues[3] = {};
  std::vector<FieldPoint> points;
  std::vector<FieldElement> elements;
};

// False with the fault in `why` for a file whose counts do not match its
// size or whose elements name a point outside the list.
bool FieldParse(const uint8_t* data, size_t size, FieldFile* out, std::string* why);
std::vector<uint8_t> FieldBytes(const FieldFile& file);

// Painted-line kinds 0 .. 2: palette colour, width (m), dash (m, 0 solid).
struct FieldLineKind {
  int colour;
  float width, dash;
};
extern const FieldLineKind kFieldLineKinds[3];

// The objects made from the airport's file (ids), none when the file is
// missing or refused (logged, naming the file).
std::vector<uint32_t> ObjflingLoadLights(const char* ident);
std::vector<uint32_t> ObjflingLoadLines(const char* ident);

// The field component's lists (tests).
struct AirportField;
const std::vector<uint32_t>& AirportFieldLights(const AirportField* field);
const std::vector<uint32_t>& AirportFieldLines(const AirportField* field);
