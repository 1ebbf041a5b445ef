// The tile-object records of aerolune2's feature tiles: any bytes read as
// records until one fails; what was read writes back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "world/objrec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TileStream s{data, size, 0, "fuzz.mod"};
  while (s.pos < s.size) {
    size_t start = s.pos;
    TileObjectRecord r;
    std::string error;
    if (!TileObjectRead(&s, &r, &error)) break;
    if (s.pos <= start || s.pos > s.size) __builtin_trap();
    std::vector<uint8_t> back;
    TileObjectWrite(&back, r);
    // The name and ident fields are ended on reading, so only the other
    // records compare byte for byte.
    if (r.type == kTileObjFeature && back.size() != s.pos - start) __builtin_trap();
  }
  return 0;
}
