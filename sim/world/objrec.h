// The tile-object records of the feature tiles: a scenery feature (its
// feature record, matrix and position) or an airport field (ident, position),
// read and written field by field, little-endian.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t kTileObjFeature = 666;
constexpr int32_t kTileObjAirportField = 667;

// The 76-byte feature record of a feature tile, in its stored field order.
struct FeatureRecord {
  uint32_t flags;
  float radius;
  float boundsMin[3];
  float boundsMax[3];
  char name[16];  // NUL-terminated; level n's model is name followed by digit n
  int16_t thresholds[2];
  int32_t levels;  // upper 16 bits: the number of detail levels
  float eye[3];
  float range;
  float extent;
};
constexpr size_t kFeatureRecordSize = 76;

struct TileObjectRecord {
  int32_t type;
  FeatureRecord feature;  // type 666
  float matrix[3][3];     // type 666
  char ident[8];          // type 667: the airport ident, NUL-padded
  float position[3];
};

// A feature-tile stream: the bytes of the file and the read offset; the file
// name is for messages.
struct TileStream {
  const uint8_t* data;
  size_t size;
  size_t pos;
  const char* file;
};

// Reads one record field by field (little-endian), every read checked against
// the stream; false with the reason ("Wrong obj type %d", a short record).
bool TileObjectRead(TileStream* stream, TileObjectRecord* record, std::string* error);
// Appends the record in the same layout.
void TileObjectWrite(std::vector<uint8_t>* out, const TileObjectRecord& record);
