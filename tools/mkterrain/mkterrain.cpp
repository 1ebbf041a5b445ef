// mkterrain: the terrain tiles of a region from a text description: ".geo"
// files of every level for each level-0 tile, the blank files, and the same
// packed in "geotiles.tag"; "verify" reads them back through the program's
// tile reader and compares every record.
//
//   mkterrain build <description> <geos directory>
//   mkterrain verify <description> <geos directory>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "shell/tagdirs.h"
#include "terrain/geotiles.h"

namespace {

struct Hill {
  float x, y, radius, height;
};
struct Lake {
  float x, y, radius, level;
};
struct Flat {
  float x0, y0, x1, y1, height;
};
struct Description {
  int width = 0, height = 0, finest = 5;
  float scale = 1, base = 0, ground = 0;
  std::vector<Hill> hills;
  std::vector<Lake> lakes;
  std::vector<Flat> flats;
};

bool Fail(const std::string& text) {
  std::fprintf(stderr, "mkterrain: %s\n", text.c_str());
  return false;
}

bool Load(const char* path, Description* d) {
  std::ifstream in(path);
  if (!in) return Fail(std::string(path) + ": cannot be read");
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (auto semi = line.find(';'); semi != std::string::npos) line.resize(semi);
    std::istringstream s(line);
    std::string key;
    if (!(s >> key)) continue;
    auto bad = [&](const char* what) { return Fail(std::string(path) + ":" + std::to_string(number) + ": " + what); };
    bool ok = true;
    if (key == "width") ok = bool(s >> d->width) && d->width > 0 && d->width <= kTerrainMaxRegion;
    else if (key == "height") ok = bool(s >> d->height) && d->height > 0 && d->height <= kTerrainMaxRegion;
    else if (key == "finest") ok = bool(s >> d->finest) && d->finest >= 0 && d->finest < kTerrainLevels;
    else if (key == "scale") ok = bool(s >> d->scale) && d->scale > 0;
    else if (key == "base") ok = bool(s >> d->base);
    else if (key == "ground") ok = bool(s >> d->ground);
    else if (key == "hill") {
      Hill h{};
      ok = bool(s >> h.x >> h.y >> h.radius >> h.height) && h.radius > 0;
      d->hills.push_back(h);
    } else if (key == "lake") {
      Lake l{};
      ok = bool(s >> l.x >> l.y >> l.radius >> l.level) && l.radius > 0;
      d->lakes.push_back(l);
    } else if (key == "flat") {
      Flat f{};
      ok = bool(s >> f.x0 >> f.y0 >> f.x1 >> f.y1 >> f.height) && f.x0 < f.x1 && f.y0 < f.y1;
      d->flats.push_back(f);
    } else {
      return bad(("unknown key " + key).c_str());
    }
    if (!ok) return bad(("bad values for " + key).c_str());
  }
  if (!d->width || !d->height) return Fail(std::string(path) + ": width and height are needed");
  return true;
}

// The height and surface kind at a world point.
float Height(const Description& d, float x, float y, int* kind) {
  float h = d.ground;
  for (const Hill& hill : d.hills) {
    const float r = std::hypot(x - hill.x, y - hill.y) / hill.radius;
    if (r < 1) h += hill.height * 0.5f * (1 + std::cos(3.14159265f * r));
  }
  for (const Flat& f : d.flats) {
    // Flat inside, easing into the ground over 300 units around it.
    const float dx = std::fmax(std::fmax(f.x0 - x, x - f.x1), 0.0f), dy = std::fmax(std::fmax(f.y0 - y, y - f.y1), 0.0f);
    const float t = std::fmin(std::hypot(dx, dy) / 300.0f, 1.0f);
    h = f.height + (h - f.height) * t;
  }
  *kind = 0;
  for (const Lake& l : d.lakes)
    if (std::hypot(x - l.x, y - l.y) < l.radius) {
      h = l.level;
      *kind = 1;
    }
  return h;
}

uint16_t Sample(const Description& d, float x, float y) {
  int kind = 0;
  const float h = Height(d, x, y, &kind);
  long v = std::lround((h - d.base) / d.scale);
  v = v < 0 ? 0 : v > 0xFFFC ? 0xFFFC : v;
  return uint16_t((v & ~3L) | kind);
}

constexpr int kN = 9, kBlocks = 4;

// Tile (x, y) of level L: 9 x 9 samples, blocks of steps 8, 4, 2 and 1.
TerrainTileSource Tile(const Description& d, int L, int x, int y, bool blank) {
  TerrainTileSource s;
  s.n = kN;
  s.level = L;
  const float size = float(kTerrainTileUnits >> L), step = size / (kN - 1);
  for (int r = 0; r < kN; ++r)
    for (int c = 0; c < kN; ++c)
      s.samples.push_back(blank ? uint16_t(1) : Sample(d, float(x) * size + float(c) * step, float(y) * size + float(r) * step));
  auto at = [&](int r, int c) { return s.samples[size_t(r) * kN + size_t(c)]; };
  for (int k = 0; k < kBlocks; ++k) {
    const int q = (kN - 1) >> k;
    s.steps.push_back(uint16_t(q));
    std::vector<TerrainCell> cells;
    for (int j = 0; j < (1 << k); ++j)
      for (int i = 0; i < (1 << k); ++i) {
        uint16_t lo = 0xFFFF, hi = 0;
        for (int r = j * q; r <= (j + 1) * q; ++r)
          for (int c = i * q; c <= (i + 1) * q; ++c) {
            lo = std::min(lo, at(r, c));
            hi = std::max(hi, at(r, c));
          }
        // The detail word: the cell's height range in world units; its low
        // bit picks the diagonal that joins the closer pair of corners.
        const int h00 = at(j * q, i * q), h11 = at((j + 1) * q, (i + 1) * q);
        const int h10 = at(j * q, (i + 1) * q), h01 = at((j + 1) * q, i * q);
        const bool other = std::abs(h10 - h01) < std::abs(h00 - h11);
        float range = float(hi - lo) * d.scale + 1.0f;
        uint32_t word;
        std::memcpy(&word, &range, 4);
        word = (word & ~1u) | (other ? 1u : 0u);
        cells.push_back({word, lo, hi});
      }
    s.blocks.push_back(cells);
  }
  return s;
}

// The level-L file of level-0 tile (c0, r0): its 4^L records in file order.
std::vector<uint8_t> LevelFile(const Description& d, int L, int c0, int r0, bool blank) {
  const int side = 1 << L;
  std::vector<std::vector<uint8_t>> records(size_t(side) * size_t(side));
  for (int yy = 0; yy < side; ++yy)
    for (int xx = 0; xx < side; ++xx)
      records[TerrainSubtileIndex(uint32_t(xx), uint32_t(yy), L)] =
          TerrainTileRecord(Tile(d, L, (c0 << L) + xx, (r0 << L) + yy, blank), 0);
  std::vector<uint8_t> file;
  for (auto& r : records) file.insert(file.end(), r.begin(), r.end());
  return file;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return out.good() || Fail(path + ": cannot be written");
}

bool Build(const Description& d, std::string dir) {
  TagFile* tag = TagFileOpen((dir + "geotiles.tag").c_str(), 1);
  if (!tag) return Fail(dir + "geotiles.tag: cannot be written");
  bool ok = true;
  auto put = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
    ok = ok && WriteFile(dir + name, bytes);
    ok = ok && tag->OpenBlock(name.c_str(), nullptr) == 0 && tag->Write(bytes.data(), int32_t(bytes.size())) == int32_t(bytes.size()) &&
         tag->CloseBlock() == 0;
  };
  for (int L = 0; L <= d.finest && ok; ++L) {
    put(TerrainBlankName(L) + ".geo", LevelFile(d, L, 0, 0, true));
    for (int r = 0; r < d.height; ++r)
      for (int c = 0; c < d.width; ++c) put(TerrainTileName(L, c, r) + ".geo", LevelFile(d, L, c, r, false));
  }
  tag->Release();
  return ok;
}

// Every record read back through the tile reader, loose and packed.
bool Verify(const Description& d, const std::string& dir) {
  config_init();
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) config_set_text("ignore_geos_tagfile", "", kConfigLevelSwitch);
    TerrainTilesInit(0, dir.c_str(), d.width, d.height, d.scale, d.base);
    if (TerrainMaxLevel() != d.finest) return Fail(dir + ": finest level " + std::to_string(TerrainMaxLevel()));
    for (int L = 0; L <= d.finest; ++L)
      for (int y = 0; y < (d.height << L); ++y)
        for (int x = 0; x < (d.width << L); ++x) {
          const TerrainTile* t = TerrainTileGet(L, x, y);
          std::vector<uint8_t> want = TerrainTileRecord(Tile(d, L, x, y, false), 0);
          if (t->bytes != want)
            return Fail(dir + TerrainTileName(L, x >> L, y >> L) + ".geo: record of level " + std::to_string(L) + " tile " +
                        std::to_string(x) + "," + std::to_string(y) + " differs" + (pass ? " (loose)" : " (packed)"));
        }
    TerrainTilesTerm();
    TagDirReset();
  }
  std::printf("mkterrain: %s verified\n", dir.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[1], "build") != 0 && std::strcmp(argv[1], "verify") != 0)) {
    std::fprintf(stderr, "usage: mkterrain build|verify <description> <geos directory>\n");
    return 2;
  }
  Description d;
  if (!Load(argv[2], &d)) return 1;
  std::string dir = argv[3];
  if (!dir.empty() && dir.back() != '/') dir += '/';
  const bool ok = std::strcmp(argv[1], "build") == 0 ? Build(d, dir) : Verify(d, dir);
  return ok ? 0 : 1;
}
