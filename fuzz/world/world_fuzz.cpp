// Feeds arbitrary bytes to the world-file readers and, when they take them,
// samples the terrain they describe. A damaged file must be refused, never
// read out of bounds; any tree the readers accept must be safe to descend.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "0math/0math.h"
#include "2world/2world.h"

namespace {

uint32_t Take32(const uint8_t*& p, size_t& n) {
  uint32_t v = 0;
  for (int i = 0; i < 4 && n > 0; ++i, ++p, --n) v |= uint32_t(*p) << (8 * i);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first bytes choose the split: the tree takes the rest after the fixed-size
  // files, so short inputs still reach the descent.
  const uint8_t* p = data;
  size_t n = size;
  uint32_t sizes = Take32(p, n);
  std::vector<uint8_t> files[kWorldFileCount];
  files[1].assign(kWorldLayerFileBytes, 0);
  files[2].assign(kWorldMaterialFileBytes, 0);
  files[3].assign(kWorldCentreFileBytes, 0);
  files[4].assign(kWorldMapFileBytes, 0);
  // Occasionally a fixed-size file gets a wrong size, to reach the size checks.
  if (sizes & 1) files[1].resize((sizes >> 8) & 0xFF);
  if (sizes & 2) files[4].resize(kWorldMapFileBytes - 1);
  // Layers and centre from the input, then a few map bytes, then the tree.
  for (size_t i = 0; i < files[1].size() && n > 0; ++i, ++p, --n) files[1][i] = *p;
  for (size_t i = 0; i < files[3].size() && n > 0; ++i, ++p, --n) files[3][i] = *p;
  for (size_t i = 0; i < 64 && n > 0; ++i, ++p, --n)
    if (files[4].size() == kWorldMapFileBytes)
      files[4][kWorldMapOffset + (size_t(*p) * 1021u + i * 4099u) % kWorldMapBytes] = *p;
  files[0].assign(p, p + n);

  int failed = -1;
  if (!WorldLoadFromBytes(files, &failed).empty()) return 0;
  // Sample points spread over the whole 32-bit plane and every layer.
  const uint8_t* q = data;
  size_t m = size;
  for (int i = 0; i < 16; ++i) {
    int32_t x = int32_t(Take32(q, m)), y = int32_t(Take32(q, m));
    WorldSample s;
    WorldSampleAt(&s, x, y, i & 3, 0, i & 1);
    (void)s.material->bytes[0];
  }
  Vec a{-2.0e9, 1.5e9, -1000.0}, b{2.0e9, -3.0e9, 5.0};
  (void)WorldLineOfSight(a, b);
  WorldTreeFree();
  return 0;
}
