// The ".mod" writer, apart from the cache so that tools take no grid with it.
#include <cstring>

#include "terrain/features.h"
#include "terrain/geotiles.h"

namespace {

// Low byte first whatever the host's byte order, as the loader's Get32 puts it together.
void Put32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(uint8_t(v >> (8 * i)));
}
void PutFloat(std::vector<uint8_t>* out, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  Put32(out, v);
}

}  // namespace

// Column 3 and row 27 give "ad" and "bb", hence "m0adbb.mod".
std::string FeatureTileName(int32_t column, int32_t row) {
  char c[2], r[2];
  TerrainLetters(column, c);
  TerrainLetters(row, r);
  return std::string("m0") + c[0] + c[1] + r[0] + r[1] + ".mod";
}

std::vector<uint8_t> FeatureTileBytes(int32_t column, int32_t row, const float boundsMin[3], const float boundsMax[3],
                                      const std::vector<FeatureGroupSource>& groups) {
  std::vector<uint8_t> out;
  // The 40-byte header: version 0, column, row, group count, then both bounds. The loader takes
  // the count from byte 12 and does not read the column and row.
  Put32(&out, 0);
  Put32(&out, uint32_t(column));
  Put32(&out, uint32_t(row));
  Put32(&out, uint32_t(groups.size()));
  for (int i = 0; i < 3; ++i) PutFloat(&out, boundsMin[i]);
  for (int i = 0; i < 3; ++i) PutFloat(&out, boundsMax[i]);
  for (const FeatureGroupSource& g : groups) {
    // The object's bytes go in without a length, so the object reader must know where its record
    // ends.
    out.insert(out.end(), g.object.begin(), g.object.end());
    Put32(&out, uint32_t(g.layer));
    Put32(&out, uint32_t(g.entries.size()));
    for (const ObjGridEntry& e : g.entries) {
      for (int k = 0; k < 3; ++k) Put32(&out, uint32_t(e.tile[k]));
      Put32(&out, uint32_t(e.edgeFlags));
      // Must agree with the loader's entry sizes, 16 bytes for layer 2 and 36 otherwise, or the
      // following groups are read from the wrong place.
      if (g.layer != 2) {
        for (int k = 0; k < 3; ++k) PutFloat(&out, e.centre[k]);
        PutFloat(&out, e.extent);
        PutFloat(&out, e.radius);
      }
    }
  }
  return out;
}
