// mkterrain: a region's terrain from a text description: in "models", the
// feature tiles of its airport fields; in "geos", the
// ".geo" files of every level for each level-0 tile, the blank files, and the
// same packed in "geotiles.tag"; in "maps", the raw map textures of levels
// -2 to 2 and the codebook "compress.bin"; in "cd" (the disc directory), the
// compressed textures of levels 3 to 5, each coded against its parent.
// "verify" reads everything back through the program's readers.
//
//   mkterrain build <description> <region directory>
//   mkterrain verify <description> <region directory>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "shell/tagdirs.h"
#include "platform/files.h"
#include "terrain/features.h"
#include "terrain/geotiles.h"
#include "terrain/texcache.h"
#include "world/objrec.h"
#include "terraindesc.h"

namespace {

bool Fail(const std::string& text) {
  std::fprintf(stderr, "mkterrain: %s\n", text.c_str());
  return false;
}

bool Load(const char* path, Description* d) { return TerrainDescriptionLoad(path, d, "mkterrain"); }
float Height(const Description& d, float x, float y, int* kind) { return TerrainDescriptionHeight(d, x, y, kind); }

uint16_t Sample(const Description& d, float x, float y) {
  int kind = 0;
  const float h = Height(d, x, y, &kind);
  long v = std::lround((h - d.base) / d.scale);
  v = v < 0 ? 0 : v > 0xFFFC ? 0xFFFC : v;
  return uint16_t((v & ~3L) | kind);
}

// The renderer descends a level-0 tile to its step-1 block (depth 3), then
// the level-3 tile covering the cell (depths 3 to 5), then the level-5 tile
// (depths 5 to 8, 64-unit cells).  The other levels keep the 9 x 9 layout
// with blocks of steps 8, 4 and 2.
int SamplesOf(const Description& d, int L) { return L == 3 && d.finest == 5 ? 5 : 9; }
int BlocksOf(const Description& d, int L) { return L == 0 || L == d.finest ? 4 : 3; }

// Tile (x, y) of level L: n x n samples and its blocks of halving steps.
TerrainTileSource Tile(const Description& d, int L, int x, int y, bool blank) {
  TerrainTileSource s;
  const int n = SamplesOf(d, L);
  s.n = n;
  s.level = L;
  const float size = float(kTerrainTileUnits >> L), step = size / float(n - 1);
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c)
      s.samples.push_back(blank ? uint16_t(1) : Sample(d, float(x) * size + float(c) * step, float(y) * size + float(r) * step));
  auto at = [&](int r, int c) { return s.samples[size_t(r) * size_t(n) + size_t(c)]; };
  for (int k = 0; k < BlocksOf(d, L); ++k) {
    const int q = (n - 1) >> k;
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
        // The detail word: (80 / height range)^3, so that a cell splits
        // while its height range would show as more than about two pixels
        // at the distance the renderer's test gives it; its low bit picks the
        // diagonal that joins the closer pair of corners.
        const int h00 = at(j * q, i * q), h11 = at((j + 1) * q, (i + 1) * q);
        const int h10 = at(j * q, (i + 1) * q), h01 = at((j + 1) * q, i * q);
        bool other = std::abs(h10 - h01) < std::abs(h00 - h11);
        // The finest cells follow the diagonal the ground height uses for
        // them (block 2's), so that the ground drawn is the ground touched.
        if (k == 3 && L == d.finest) other = s.blocks[2][size_t(j >> 1) * 4 + size_t(i >> 1)].detail & 1;
        const float range = std::max(float(hi - lo) * d.scale, 0.05f);
        const float detail = std::pow(80.0f / range, 3.0f);
        uint32_t word;
        std::memcpy(&word, &detail, 4);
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

// ---- map textures ----

constexpr int kLowestMap = -2, kRawTop = 2, kFinestMap = 5;
enum : uint8_t {
  kGrass = 7, kGrassLight, kGrassDark, kMeadow, kFieldYellow, kFieldBrown, kFieldOlive, kFieldTan,
  kDeepWater = 16, kAsphalt, kMarks, kApron, kHill, kRock, kHillDark, kSnow, kSand, kWater = 53
};  // 15 is the painted lines' white

uint32_t Hash(int32_t a, int32_t b) {
  uint32_t h = uint32_t(a) * 73856093u ^ uint32_t(b) * 19349663u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  return h ^ (h >> 15);
}

// The map colour at a world point.
uint8_t Colour(const Description& d, float x, float y) {
  int kind = 0;
  const float h = Height(d, x, y, &kind);
  if (kind == 1) {
    for (const Lake& l : d.lakes)
      if (std::hypot(x - l.x, y - l.y) < l.radius * 0.6f) return kDeepWater;
    return kWater;
  }
  // The airfields: runways along x with a dashed centre line and striped
  // thresholds, and their aprons.
  for (const Paint& r : d.runways)
    if (x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1) {
      if (std::fabs(y - (r.y0 + r.y1) / 2) < 2.5f && int((x - r.x0) / 30) % 2 == 0) return kMarks;
      if ((x < r.x0 + 30 || x > r.x1 - 30) && int((y - r.y0) / 6) % 2 == 0) return kMarks;
      return kAsphalt;
    }
  for (const Paint& a : d.aprons)
    if (x >= a.x0 && x <= a.x1 && y >= a.y0 && y <= a.y1) return kApron;
  if (h > d.ground + 420) return kSnow;
  const float px = x - d.patchX, py = y - d.patchY;
  if (h > d.ground + 220) return (Hash(int32_t(px / 40), int32_t(py / 40)) & 1) ? kRock : kHillDark;
  if (h > d.ground + 90) return kHill;
  // Fields in a patchwork, grass around them.
  const uint32_t f = Hash(int32_t(std::floor(px / 600)), int32_t(std::floor(py / 450)));
  static const uint8_t kFields[8] = {kGrass, kFieldYellow, kGrassLight, kFieldBrown, kMeadow, kFieldOlive, kGrassDark, kFieldTan};
  return kFields[f & 7];
}

// A texture of level t at (x, y), texel centres sampled; row 0 at the
// texture's greater-y edge.
// `every` 2: only the even texels (what a compressed texture's coding reads).
std::vector<uint8_t> MapTexture(const Description& d, int t, int32_t x, int32_t y, bool blank, int every = 1) {
  std::vector<uint8_t> p(kTexBytes, kWater);
  if (blank) return p;
  const double size = std::ldexp(16384.0, -t), step = size / kTexSize;
  for (int r = 0; r < kTexSize; r += every)
    for (int c = 0; c < kTexSize; c += every)
      p[size_t(r) * kTexSize + size_t(c)] =
          Colour(d, float(double(x) * size + (c + 0.5) * step), float(double(y + 1) * size - (r + 0.5) * step));
  return p;
}

// Detail from the codebook: one bit a 2 x 2 group, column 1 of row v a
// neighbouring shade of the same ground.
TexCodebook Codebook() {
  TexCodebook b;
  b.advance[0] = 1;
  b.mask[0] = b.mask[1] = b.mask[2] = b.mask[3] = 1;
  b.recordBytes = 512;
  b.rows = 256;
  b.rowLog = 1;
  for (int v = 0; v < 256; ++v) {
    uint8_t alt = uint8_t(v);
    if (v >= kGrass && v <= kMeadow) alt = uint8_t(kGrass + (v - kGrass + 1) % 4);
    else if (v >= kFieldYellow && v <= kFieldTan) alt = v == kFieldTan ? uint8_t(kFieldBrown) : uint8_t(v);
    else if (v == kWater) alt = kDeepWater;
    else if (v == kHill) alt = kHillDark;
    else if (v == kAsphalt) alt = kMarks;
    b.table.push_back(uint8_t(v));
    b.table.push_back(alt);
  }
  return b;
}

// The columns of a compressed texture: the wanted colour where the row has
// it, else a sprinkle of the alternative shade on grass.
std::vector<uint8_t> Columns(const TexCodebook& book, const std::vector<uint8_t>& want, const uint8_t* parent,
                             int32_t x, int32_t y) {
  std::vector<uint8_t> cols(kTexBytes, 0);
  for (int j = 0; j < 64; ++j)
    for (int i = 0; i < 64; ++i) {
      const uint8_t v = parent[size_t(j) * kTexSize + size_t(i)];
      const uint8_t alt = book.table[size_t(v) * 2 + 1];
      const uint8_t w = want[size_t(2 * j) * kTexSize + size_t(2 * i)];
      uint8_t bit = 0;
      if (alt != v && w == alt) bit = 1;
      else if (alt != v && w == v) bit = 0;
      else if (v >= kGrass && v <= kMeadow) bit = (Hash(x * 64 + i, y * 64 + j) % 5) == 0;
      cols[size_t(2 * j) * kTexSize + size_t(2 * i)] = bit;
    }
  return cols;
}

struct MapFiles {
  std::map<std::string, std::vector<uint8_t>> files;
  void Put(const std::string& path, uint32_t index, const std::vector<uint8_t>& record) {
    std::vector<uint8_t>& f = files[path];
    const size_t at = size_t(index) * record.size();
    if (f.size() < at + record.size()) f.resize(at + record.size(), 0);
    std::copy(record.begin(), record.end(), f.begin() + ptrdiff_t(at));
  }
};

// Every map texture of the region: raw levels into maps, compressed ones into
// the disc directory.  `check` is called with each texture as the reader must
// see it.
void MapTextures(const Description& d, const std::string& maps, const std::string& disc, MapFiles* out,
                 const std::function<void(int, int32_t, int32_t, const std::vector<uint8_t>&)>& check) {
  const TexCodebook book = Codebook();
  for (int t = kLowestMap; t <= kRawTop; ++t) {
    const int32_t side = t >= 0 ? 1 << t : 1, cols = t >= 0 ? d.width << t : (d.width + (1 << -t) - 1) >> -t,
                  rows = t >= 0 ? d.height << t : (d.height + (1 << -t) - 1) >> -t;
    (void)side;
    for (int32_t y = 0; y < (t <= 0 ? ((rows + 1) & ~1) : rows); ++y)
      for (int32_t x = 0; x < (t <= 0 ? ((cols + 1) & ~1) : cols); ++x) {
        const std::vector<uint8_t> tex = MapTexture(d, t, x, y, false);
        if (out) out->Put(maps + TexFileName(t, x, y) + ".bin", TexFileRecord(t, x, y), tex);
        if (check) check(t, x, y, tex);
      }
    if (out) {
      const int records = t >= 1 ? 1 << (2 * t) : 4;
      for (int i = 0; i < records; ++i)
        out->Put(maps + "l" + char('0' + 5 - t) + "blank.bin", uint32_t(i), MapTexture(d, t, 0, 0, true));
    }
  }
  // Compressed levels tile by tile, each texture coded against its decoded parent.
  for (int32_t r0 = 0; r0 < d.height; ++r0)
    for (int32_t c0 = 0; c0 < d.width; ++c0) {
      std::map<std::pair<int32_t, int32_t>, std::vector<uint8_t>> parents;
      for (int32_t y = r0 << kRawTop; y < (r0 + 1) << kRawTop; ++y)
        for (int32_t x = c0 << kRawTop; x < (c0 + 1) << kRawTop; ++x) parents[{x, y}] = MapTexture(d, kRawTop, x, y, false);
      for (int t = kRawTop + 1; t <= kFinestMap; ++t) {
        std::map<std::pair<int32_t, int32_t>, std::vector<uint8_t>> level;
        for (int32_t y = r0 << t; y < (r0 + 1) << t; ++y)
          for (int32_t x = c0 << t; x < (c0 + 1) << t; ++x) {
            const std::vector<uint8_t>& parent = parents[{x >> 1, y >> 1}];
            const uint8_t* q = parent.data() + size_t(64 * (1 - (y & 1))) * kTexSize + size_t(64 * (x & 1));
            const std::vector<uint8_t> want = MapTexture(d, t, x, y, false, 2);
            const std::vector<uint8_t> record = TexEncode(book, Columns(book, want, q, x, y).data());
            std::vector<uint8_t> decoded(kTexBytes);
            TexDecode(book, record.data(), q, kTexSize, decoded.data());
            if (out) out->Put(disc + TexFileName(t, x, y) + ".cpd", TexFileRecord(t, x, y), record);
            if (check) check(t, x, y, decoded);
            level[{x, y}] = std::move(decoded);
          }
        parents = std::move(level);
      }
    }
  if (out) {
    for (int t = kRawTop + 1; t <= kFinestMap; ++t)
      for (int i = 0; i < (1 << (2 * t)); ++i)
        out->Put(disc + "l" + char('0' + 5 - t) + "blank.cpd", uint32_t(i), std::vector<uint8_t>(size_t(book.recordBytes), 0));
    out->files[maps + "compress.bin"] = TexCodebookBytes(book);
  }
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return out.good() || Fail(path + ": cannot be written");
}

bool BuildTiles(const Description& d, std::string dir) {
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

// The feature tiles: per level-0 tile holding airport fields, a ".mod" file
// with a group for each (its tile-object record, one layer-1 entry).
std::map<std::string, std::vector<uint8_t>> FeatureFiles(const Description& d) {
  std::map<std::pair<int, int>, std::vector<FeatureGroupSource>> tiles;
  for (const Field& f : d.fields) {
    const int c = int(f.x) / kTerrainTileUnits, r = int(f.y) / kTerrainTileUnits;
    TileObjectRecord rec{};
    rec.type = kTileObjAirportField;
    std::memcpy(rec.ident, f.ident.c_str(), f.ident.size());  // fewer than 8: NUL-padded
    rec.position[0] = f.x, rec.position[1] = f.y, rec.position[2] = f.z;
    FeatureGroupSource g;
    TileObjectWrite(&g.object, rec);
    g.layer = 1;
    ObjGridEntry e{};
    e.tile[0] = c, e.tile[1] = r, e.tile[2] = 0;
    e.centre[0] = f.x, e.centre[1] = f.y, e.centre[2] = f.z;
    e.extent = f.radius, e.radius = f.radius;
    g.entries.push_back(e);
    tiles[{c, r}].push_back(g);
  }
  for (const TileObjectRecord& rec : d.features) {
    const int c = int(rec.position[0]) / kTerrainTileUnits, r = int(rec.position[1]) / kTerrainTileUnits;
    FeatureGroupSource g;
    TileObjectWrite(&g.object, rec);
    g.layer = 1;
    ObjGridEntry e{};
    e.tile[0] = c, e.tile[1] = r, e.tile[2] = 0;
    std::memcpy(e.centre, rec.position, sizeof e.centre);
    e.extent = e.radius = rec.feature.radius;
    g.entries.push_back(e);
    tiles[{c, r}].push_back(g);
  }
  std::map<std::string, std::vector<uint8_t>> files;
  for (auto& [key, groups] : tiles) {
    float mn[3] = {1e30f, 1e30f, 1e30f}, mx[3] = {-1e30f, -1e30f, -1e30f};
    for (const FeatureGroupSource& g : groups)
      for (int k = 0; k < 3; ++k) {
        mn[k] = std::min(mn[k], g.entries[0].centre[k] - g.entries[0].radius);
        mx[k] = std::max(mx[k], g.entries[0].centre[k] + g.entries[0].radius);
      }
    files[FeatureTileName(key.first, key.second)] = FeatureTileBytes(key.first, key.second, mn, mx, groups);
  }
  return files;
}

bool Build(const Description& d, const std::string& region) {
  for (const char* sub : {"geos", "maps", "cd", "models"}) platform::MakeDirectory(region + sub);
  for (auto& [name, bytes] : FeatureFiles(d))
    if (!WriteFile(region + "models/" + name, bytes)) return false;
  if (!BuildTiles(d, region + "geos/")) return false;
  MapFiles files;
  MapTextures(d, region + "maps/", region + "cd/", &files, nullptr);
  for (auto& [path, bytes] : files.files)
    if (!WriteFile(path, bytes)) return false;
  return true;
}

// Every map texture read back through the texture cache, the disc lines read
// at once.
bool VerifyMaps(const Description& d, const std::string& region) {
  config_set_text("reg_mirr_x", "0 0", kConfigLevelSwitch);
  config_set_text("reg_mirr_y", "0 0", kConfigLevelSwitch);
  TexCacheSetReadQueue(nullptr);
  TexCacheInit(64 * kTexSlotBytes, (region + "maps/").c_str(), d.width, d.height, (region + "cd/").c_str());
  bool ok = TexHighestCompressedDigit() == 5 - (kRawTop + 1) ||
            Fail(region + "cd/: compressed levels not found");
  MapTextures(d, "", "", nullptr, [&](int t, int32_t x, int32_t y, const std::vector<uint8_t>& want) {
    if (!ok) return;
    TexRequest r{t, x, y};
    const gr_bitmap* bm = TexGet(&r, t);
    if (r.level != t || std::memcmp(bm->bits, want.data(), kTexBytes) != 0)
      ok = Fail(region + TexFileName(t, x, y) + ": texture of level " + std::to_string(t) + " at " + std::to_string(x) +
                "," + std::to_string(y) + " differs");
  });
  TexCacheTerm();
  return ok;
}

// Every record read back through the tile reader, loose and packed.
bool Verify(const Description& d, const std::string& region) {
  const std::string dir = region + "geos/";
  config_init();
  if (!VerifyMaps(d, region)) return false;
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
  // The feature tiles: as written, and every group's record reads back.
  for (auto& [name, bytes] : FeatureFiles(d)) {
    std::vector<uint8_t> have;
    if (std::ifstream in{region + "models/" + name, std::ios::binary})
      have.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (have != bytes) return Fail(region + "models/" + name + ": differs");
    TileStream stream{have.data(), have.size(), 40, name.c_str()};
    TileObjectRecord rec{};
    std::string why;
    if (!TileObjectRead(&stream, &rec, &why)) return Fail(region + "models/" + name + ": " + why);
  }
  std::printf("mkterrain: %s verified\n", region.c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[1], "build") != 0 && std::strcmp(argv[1], "verify") != 0)) {
    std::fprintf(stderr, "usage: mkterrain build|verify <description> <region directory>\n");
    return 2;
  }
  Description d;
  if (!Load(argv[2], &d)) return 1;
  std::string dir = argv[3];
  if (!dir.empty() && dir.back() != '/') dir += '/';
  const bool ok = std::strcmp(argv[1], "build") == 0 ? Build(d, dir) : Verify(d, dir);
  return ok ? 0 : 1;
}
