// For tests: a flat world at height 0 everywhere (z points down: above it is
// negative), loaded from files written in memory. With a material kind, all of
// the ground is of that kind.
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "2world/2world.h"
#include "2world/2worldfile.h"

inline void LoadFlatWorld(int materialKind = -1) {
  const uint32_t flat = 0x22222;  // no displacement in any nibble
  std::vector<WorldNode> nodes(2);
  for (WorldNode& n : nodes) {
    n.code = flat;
    for (uint16_t& c : n.child) c = 1;
    n.areaMaterial = uint16_t(1 << 8);
  }
  std::array<WorldLayer, kWorldLayers> layers{};
  std::array<WorldMaterial, kWorldMaterials> materials{};
  if (materialKind >= 0) materials[1].bytes = {uint8_t(materialKind), 1, 2, 3, 4, 5};
  const std::array<int32_t, 3> centre{};
  const std::vector<uint8_t> map(kWorldMapBytes, 0);
  const std::vector<uint8_t> files[kWorldFileCount] = {
      WorldWriteTree(nodes), WorldWriteLayers(layers), WorldWriteMaterials(materials),
      WorldWriteCentre(centre), WorldWriteHeightMap(map)};
  int failed = -1;
  ASSERT_EQ(WorldLoadFromBytes(files, &failed), "");
  ASSERT_EQ(WorldHeightAt(100, 100, 0), 0);
}
