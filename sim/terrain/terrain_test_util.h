// A small terrain region for the tests: W x 1 level-0 tiles, levels 0 .. Lmax,
// n x n samples, written as loose ".geo" files through the record writer.
#pragma once
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "terrain/geotiles.h"

namespace terrain_test {

// The sample at (row, column) of the tile at absolute level position (x, y).
using SampleFn = std::function<uint16_t(int level, int x, int y, int row, int column)>;
// The detail word of cell (i, j) of block k of that tile.
using DetailFn = std::function<uint32_t(int level, int x, int y, int k, int i, int j)>;

inline TerrainTileSource Source(int level, int x, int y, int n, int blocks, const SampleFn& sample,
                                const DetailFn& detail) {
  TerrainTileSource s;
  s.n = n;
  s.level = level;
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) s.samples.push_back(sample(level, x, y, r, c));
  for (int k = 0; k < blocks; ++k) {
    s.steps.push_back(uint16_t((n - 1) >> k));
    std::vector<TerrainCell> cells;
    for (int j = 0; j < (1 << k); ++j)
      for (int i = 0; i < (1 << k); ++i) cells.push_back({detail ? detail(level, x, y, k, i, j) : 0u, 0, uint16_t(100 * i + 10 * j + k)});
    s.blocks.push_back(cells);
  }
  return s;
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Writes level files for level-0 tiles (0 .. width-1, 0) and the blank files.
inline void WriteRegion(const std::string& dir, int width, int lmax, int n, int blocks, const SampleFn& sample,
                        const DetailFn& detail = nullptr) {
  for (int L = 0; L <= lmax; ++L) {
    const int side = 1 << L;
    std::vector<uint8_t> blank;
    for (int c0 = 0; c0 < width; ++c0) {
      std::vector<std::vector<uint8_t>> records(size_t(side * side));
      for (int yy = 0; yy < side; ++yy)
        for (int xx = 0; xx < side; ++xx) {
          const int x = (c0 << L) + xx, y = yy;
          records[TerrainSubtileIndex(uint32_t(xx), uint32_t(yy), L)] =
              TerrainTileRecord(Source(L, x, y, n, blocks, sample, detail), 0);
        }
      std::vector<uint8_t> file;
      for (auto& r : records) file.insert(file.end(), r.begin(), r.end());
      WriteBytes(dir + "/" + TerrainTileName(L, c0, 0) + ".geo", file);
      if (blank.empty()) {
        for (int i = 0; i < side * side; ++i) {
          auto r = TerrainTileRecord(Source(L, 0, 0, n, blocks, [](int, int, int, int, int) { return uint16_t(7); },
                                            nullptr),
                                     0);
          blank.insert(blank.end(), r.begin(), r.end());
        }
      }
    }
    WriteBytes(dir + "/" + TerrainBlankName(L) + ".geo", blank);
  }
}

inline std::string TempDir(const char* stem) {
  auto dir = std::filesystem::temp_directory_path() / (std::string(stem) + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir.string();
}

}  // namespace terrain_test
