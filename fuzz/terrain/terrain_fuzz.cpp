// A terrain tile record (".geo", loose or from "geotiles.tag") of any bytes:
// the record is refused with a reason or every sample and cell it locates lies
// inside it, before and after mirroring, and a record written from the parts
// read reads back the same.
#include <cstdint>
#include <string>
#include <vector>

#include "terrain/geotiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  TerrainTile tile;
  tile.bytes.assign(data, data + size);
  std::string why;
  if (!TerrainTileParse(&tile, tile.bytes.data(), int32_t(size), &why)) {
    if (why.empty()) __builtin_trap();  // a refusal says why
    return 0;
  }
  if (tile.gridOffset + 2 * size_t(tile.n) * size_t(tile.n) > size) __builtin_trap();
  for (int k = 0; k < tile.blocks; ++k)
    if (tile.blockOffset[k] + 8 * (size_t(1) << (2 * k)) > size) __builtin_trap();
  // The parts as the renderer and the ground height read them.
  TerrainTileSource source;
  source.n = tile.n;
  source.level = tile.level;
  for (int r = 0; r < tile.n; ++r)
    for (int c = 0; c < tile.n; ++c) source.samples.push_back(tile.Sample(r, c));
  (void)tile.Sample(-1, tile.n + 3);  // clamped into the grid
  for (int k = 0; k < tile.blocks; ++k) {
    source.steps.push_back(tile.steps[k]);
    std::vector<TerrainCell> cells;
    const int side = 1 << k;
    for (int j = 0; j < side; ++j)
      for (int i = 0; i < side; ++i) cells.push_back(tile.Cell(k, i, j));
    source.blocks.push_back(cells);
  }
  const std::vector<uint8_t> again = TerrainTileRecord(source, int32_t(size));
  TerrainTile back;
  back.bytes = again;
  if (again.size() != size || !TerrainTileParse(&back, back.bytes.data(), int32_t(size), &why)) __builtin_trap();
  if (back.n != tile.n || back.blocks != tile.blocks) __builtin_trap();
  for (int r = 0; r < tile.n; ++r)
    for (int c = 0; c < tile.n; ++c)
      if (back.Sample(r, c) != tile.Sample(r, c)) __builtin_trap();
  for (int mirror = 1; mirror < 4; ++mirror) {
    TerrainTile m = tile;
    TerrainTileMirror(&m, mirror);
    if (m.Sample(0, 0) != tile.Sample(mirror & 2 ? tile.n - 1 : 0, mirror & 1 ? tile.n - 1 : 0)) __builtin_trap();
  }
  return 0;
}
