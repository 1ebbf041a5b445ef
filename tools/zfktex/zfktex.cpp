// zfktex: zfk's texture page files (".7": consecutive 64 KB pages of 256 x 256
// texels, each byte twice a colour index) and their 128-colour palettes
// (".128": 128 x red, green, blue).
//
//   zfktex build <list.txt> <out.7>        pages drawn by rule from a list
//   zfktex palette <palette.txt> <out.128> a palette from a list of colours
//   zfktex dump <in.7> <palette.128> <dir> every page as an 8-bit BMP (pageNN.bmp)
//   zfktex pack <out.7> <page.bmp>...      BMPs written by dump back into pages
//
// dump then pack gives the same bytes back. List lines ("#" starts a comment):
//   tile N RULE [SEED]    32 x 32 tile N of the terrain pages (tile N lies in page
//                         N / 64, column 32 (N % 8), row 32 ((N / 8) % 8))
//   page NAME RULE [SEED] a whole page, after the tile pages, named for the
//                         model texture lists
// Tile rules: grass concrete centreline edgeline threshold dirt water field
// rock blank. Page rules: camo metal hangar tower barn glass blank.
// Palette lines: "I R G B" one colour; "ramp I0 I1 R0 G0 B0 R1 G1 B1" a run.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "1tex/1tex.h"

namespace {

using Page = std::vector<uint8_t>;  // 65536 texels

// Returns 1 so that a caller can report and leave in one statement; main keeps 2 for wrong usage.
int Fail(const std::string& what) {
  std::fprintf(stderr, "zfktex: %s\n", what.c_str());
  return 1;
}

// Demo palette layout (data/demo/zfk-tex/palette.txt): the colour runs the rules draw from.
constexpr int kGrass = 2, kConcrete = 18, kWhite = 34, kYellow = 38, kDirt = 42, kWater = 58,
              kField = 74, kRock = 90, kCamo = 106, kRed = 114, kGlass = 118, kMetal = 122;

// Unsigned arithmetic wraps by definition, so the same position and seed give the same number on
// every run and a list always builds the same pages.
uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}
// Noise -range..range, smooth over cells of `cell` texels (wrapping at `wrap`).
int Smooth(int u, int v, int cell, int wrap, uint32_t seed, int range) {
  // The noise has n corners a side, and corner numbers are taken modulo n: with cell 8 and wrap
  // 32, corner 4 is corner 0 again, so opposite edges join. wrap must be a multiple of cell and
  // not smaller, or n would be 0.
  int cu = u / cell, cv = v / cell, n = wrap / cell;
  double fu = double(u % cell) / cell, fv = double(v % cell) / cell;
  auto at = [&](int a, int b) {
    // For range 3 the remainder by 7 is 0..6, and taking off 3 gives -3..3.
    return int(Hash(uint32_t(a % n), uint32_t(b % n), seed) % uint32_t(2 * range + 1)) - range;
  };
  // Blends the four corners around the texel by distance. With cell 8, u = 10 lies in cell 1 at
  // 0.25, so corner 1 counts three quarters and corner 2 one quarter.
  double top = at(cu, cv) * (1 - fu) + at(cu + 1, cv) * fu;
  double bottom = at(cu, cv + 1) * (1 - fu) + at(cu + 1, cv + 1) * fu;
  // The cast cuts towards zero, so half is added with the sign of the value: 1.6 becomes 2 and
  // -1.6 becomes -2.
  return int(top * (1 - fv) + bottom * fv + (top * (1 - fv) + bottom * fv >= 0 ? 0.5 : -0.5));
}
// Clamping keeps noise inside a run of 16 colours. Grass covers 2..17 and concrete begins at 18,
// so a level of 16 would otherwise show concrete in the grass.
int Ramp(int base, int level) { return base + std::clamp(level, 0, 15); }
// Noise for single texels, not blended with neighbours. The changed seed keeps it from repeating
// the corner values that Smooth draws from the same seed.
int Speck(int u, int v, uint32_t seed, int range) {
  return int(Hash(uint32_t(u), uint32_t(v), seed ^ 0x9E37u) % uint32_t(2 * range + 1)) - range;
}

// A texel's colour index by rule; (u, v) within a 32 x 32 tile.
using TileRule = std::function<int(int u, int v, uint32_t seed)>;
// The map is built on the first call and then shared. A rule must return 0..127, because ReadList
// stores twice the result in one byte.
const std::map<std::string, TileRule>& TileRules() {
  static const std::map<std::string, TileRule> rules = {
      {"grass",
       [](int u, int v, uint32_t s) {
         // The level stays within 3..13, as 8 is moved by at most 3 and 2, so the clamp in Ramp
         // does not flatten it.
         return Ramp(kGrass, 8 + Smooth(u, v, 8, 32, s, 3) + Speck(u, v, s, 2));
       }},
      {"concrete",
       [](int u, int v, uint32_t s) {
         // Joints on rows and columns 0 and 16 divide the tile into four slabs, and since they lie
         // on the first row and column, neighbouring tiles carry the pattern on.
         bool joint = u % 16 == 0 || v % 16 == 0;
         return Ramp(kConcrete, (joint ? 5 : 10) + Smooth(u, v, 16, 32, s, 1) + Speck(u, v, s, 1));
       }},
      {"centreline",
       [](int u, int v, uint32_t s) {
         // The stripe fills rows 0 to 19 and leaves 12 plain, so tiles set end to end along v show
         // a dashed line.
         if (u >= 14 && u <= 17 && v < 20) return kWhite + int(Hash(u, v, s) % 2);
         return Ramp(kConcrete, 10 + Speck(u, v, s, 1));
       }},
      {"edgeline",
       [](int u, int v, uint32_t s) {
         if (u >= 2 && u <= 4) return kWhite + int(Hash(u, v, s) % 2);
         return Ramp(kConcrete, 10 + Speck(u, v, s, 1));
       }},
      {"threshold",
       [](int u, int v, uint32_t s) {
         // Four bars, each 4 texels wide with 4 between them, the gap across a tile edge included.
         if (v >= 4 && v < 28 && (u % 8) >= 2 && (u % 8) < 6)
           return kWhite + int(Hash(u, v, s) % 2);
         return Ramp(kConcrete, 10 + Speck(u, v, s, 1));
       }},
      {"taxiline",
       [](int u, int v, uint32_t s) {
         if (u >= 15 && u <= 16) return kYellow + int(Hash(u, v, s) % 2);
         return Ramp(kConcrete, 9 + Speck(u, v, s, 1));
       }},
      {"dirt",
       [](int u, int v, uint32_t s) {
         return Ramp(kDirt, 8 + Smooth(u, v, 4, 32, s, 3) + Speck(u, v, s, 2));
       }},
      {"water",
       [](int u, int v, uint32_t s) {
         // Adding 2 * v slants the crests, which move two columns with each row. The hash takes
         // only the row, so it shifts a whole row by 0 to 2 texels and roughens the crest without
         // breaking it up.
         int wave = ((u + 2 * v + int(Hash(v, 0, s) % 3)) % 11) < 2 ? 3 : 0;
         return Ramp(kWater, 6 + wave + Smooth(u, v, 16, 32, s, 2));
       }},
      {"field", [](int u, int v,
                   uint32_t s) { return Ramp(kField, (v % 4 < 2 ? 10 : 5) + Speck(u, v, s, 1)); }},
      {"rock",
       [](int u, int v, uint32_t s) {
         return Ramp(kRock, 8 + Smooth(u, v, 4, 32, s, 5) + Speck(u, v, s, 1));
       }},
      {"blank", [](int, int, uint32_t) { return 0; }},
  };
  return rules;
}

// A texel's colour index by rule over a whole 256 x 256 page.
const std::map<std::string, TileRule>& PageRules() {
  static const std::map<std::string, TileRule> rules = {
      {"camo",
       [](int u, int v, uint32_t s) {
         // The sum lies in -11..11, and the division cuts towards zero, so -2..2 all give the
         // middle colour 3 while the others cover three values each. The second layer's seed
         // differs so that the two patterns are unrelated.
         int n = Smooth(u, v, 32, 256, s, 8) + Smooth(u, v, 8, 256, s + 1, 3);
         return kCamo + std::clamp(n / 3 + 3, 0, 7);
       }},
      {"metal",
       [](int u, int v, uint32_t s) {
         bool seam = u % 64 == 0 || v % 32 == 0;
         bool rivet = (u % 64 == 4 || u % 64 == 60) && v % 8 == 4;
         // The hash takes the panel's number, not the texel's, so a whole 64 x 32 panel gets one
         // of two colours.
         return kMetal + (seam ? 0 : rivet ? 3 : 1 + int(Hash(u / 64, v / 32, s) % 2));
       }},
      {"hangar",
       [](int u, int v, uint32_t s) {
         // The door: columns 64 to 191 from row 96 down to the page's last row, with a line every
         // 16 columns.
         if (v >= 96 && u >= 64 && u < 192)
           return Ramp(kConcrete, (u % 16 == 0 ? 3 : 6) + Speck(u, v, s, 1));
         return Ramp(kConcrete, (u % 8 < 4 ? 11 : 8) + Speck(u, v, s, 1));  // corrugated wall
       }},
      {"tower",
       [](int u, int v, uint32_t s) {
         // Eight windows across the page, each 24 texels wide and 40 high. The tests for 16 and 56
         // decide the height.
         if (v < 64 && (u % 32) >= 4 && (u % 32) < 28 && v >= 16 && v < 56)
           return kGlass + int(Hash(u, v, s) % 3);
         if (v >= 240) return kRed;
         return Ramp(kConcrete, 14 + Speck(u, v, s, 1));
       }},
      {"barn",
       [](int u, int v, uint32_t s) {
         if (v < 48) return Ramp(kRock, 4 + Speck(u, v, s, 1));  // roof
         return (u % 16 == 0) ? kRed + 1 : kRed + int(Hash(u, v, s) % 2);
       }},
      {"glass",
       [](int u, int v, uint32_t s) { return kGlass + int((u + v) / 64 + Hash(u, v, s) % 2) % 4; }},
      {"blank", [](int, int, uint32_t) { return 0; }},
  };
  return rules;
}

// Works in two passes, because named pages follow the tile pages and their number is known only
// after the last line. On failure error holds the reason and pages is left as it was.
bool ReadList(const char* path, std::vector<Page>& pages, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = std::string("cannot read ") + path;
    return false;
  }
  struct Item {
    std::string rule;
    uint32_t seed;
    int tile;
  };
  std::vector<Item> tiles, named;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string kind;
    if (!(words >> kind)) continue;
    auto bad = [&](const std::string& what) {
      error = std::string(path) + ":" + std::to_string(number) + ": " + what;
      return false;
    };
    Item item{"", 0, -1};
    if (kind == "tile") {
      long n = -1;
      if (!(words >> n) || n < 0 || n > 4095) return bad("a tile number from 0 to 4095 is needed");
      item.tile = int(n);
      if (!(words >> item.rule) || !TileRules().count(item.rule)) return bad("unknown tile rule");
    } else if (kind == "page") {
      std::string name;
      // The name is only checked for length and then dropped; a named page's place comes from the
      // order of the lines.
      if (!(words >> name) || name.size() >= size_t(kTexNameBytes))
        return bad("a page name of 1 to 31 characters is needed");
      if (!(words >> item.rule) || !PageRules().count(item.rule)) return bad("unknown page rule");
    } else {
      return bad("\"tile\" or \"page\" expected");
    }
    // Without a seed the line number serves, so equal rules on different lines look different.
    // Inserting a line above therefore changes the look of unseeded entries below it.
    if (!(words >> item.seed)) item.seed = uint32_t(number);
    (kind == "tile" ? tiles : named).push_back(item);
  }
  int tilePages = 0;
  // The highest tile number decides the count: tile 70 alone needs two pages, and the first stays
  // blank.
  for (const Item& t : tiles) tilePages = std::max(tilePages, t.tile / 64 + 1);
  if (tilePages + int(named.size()) > kTexPages) {
    error = std::string(path) + ": more pages than the pool's " + std::to_string(kTexPages);
    return false;
  }
  // Pages start as zeros, so tiles the list does not mention keep colour 0.
  pages.assign(size_t(tilePages + named.size()), Page(kTexPageBytes, 0));
  for (const Item& t : tiles) {
    Page& p = pages[size_t(t.tile / 64)];
    // Tile 75 lies in page 1 at column 96 (75 & 7 is 3) and row 32 (75 >> 3 is 9, and 9 & 7 is 1).
    // A later line for the same tile draws over the earlier one.
    int u0 = 32 * (t.tile & 7), v0 = 32 * ((t.tile >> 3) & 7);
    const TileRule& rule = TileRules().at(t.rule);
    for (int v = 0; v < 32; ++v)
      for (int u = 0; u < 32; ++u)
        p[size_t(v0 + v) * 256 + u0 + u] = uint8_t(2 * rule(u, v, t.seed));
  }
  for (size_t i = 0; i < named.size(); ++i) {
    Page& p = pages[size_t(tilePages) + i];
    const TileRule& rule = PageRules().at(named[i].rule);
    for (int v = 0; v < 256; ++v)
      for (int u = 0; u < 256; ++u) p[size_t(v) * 256 + u] = uint8_t(2 * rule(u, v, named[i].seed));
  }
  return true;
}

// Replaces an existing file. Binary mode keeps bytes of value 10 from being expanded on Windows,
// and a failed open also ends in false, since the write then fails.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

// An empty file counts as read and leaves bytes empty, so callers check the size themselves.
bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

// Writes the lowest byte first whatever the machine's own order: 256 in four bytes is 0, 1, 0, 0.
void Put(std::vector<uint8_t>& out, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
// The counterpart of Put. It does not check the length, so the caller must know that at + n lies
// within the data.
uint32_t Get(const std::vector<uint8_t>& in, size_t at, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v |= uint32_t(in[at + size_t(i)]) << (8 * i);
  return v;
}

// An 8-bit BMP of a page: pixel value = texel byte, palette entry t = colour t / 2.
std::vector<uint8_t> PageBmp(const uint8_t* page, const std::vector<uint8_t>& palette) {
  std::vector<uint8_t> out;
  // The picture starts at 1078, after both headers and 256 palette entries of four bytes, and the
  // file is 66614 bytes long.
  const uint32_t offset = 14 + 40 + 256 * 4, size = 65536;
  out.push_back('B');
  out.push_back('M');
  Put(out, offset + size, 4);
  Put(out, 0, 4);
  Put(out, offset, 4);
  Put(out, 40, 4);
  Put(out, 256, 4);
  Put(out, 256, 4);
  Put(out, 1, 2);
  Put(out, 8, 2);
  Put(out, 0, 4);
  Put(out, size, 4);
  Put(out, 2835, 4);
  Put(out, 2835, 4);
  Put(out, 256, 4);
  Put(out, 0, 4);
  // Each colour is entered twice, so bytes 10 and 11 both show colour 5. The pixels can then hold
  // the texel bytes unchanged, odd ones included, which is what lets pack restore them. BMP wants
  // blue first, hence the reversed order.
  for (int t = 0; t < 256; ++t) {
    const uint8_t* c = &palette[size_t(t / 2) * 3];
    out.push_back(c[2]);
    out.push_back(c[1]);
    out.push_back(c[0]);
    out.push_back(0);
  }
  // A positive height means the bottom row comes first. Rows need no padding, as 256 is a multiple
  // of 4.
  for (int row = 255; row >= 0; --row)
    out.insert(out.end(), page + row * 256, page + row * 256 + 256);
  return out;
}

// The texels of a BMP written by PageBmp: 256 x 256, 8 bits, uncompressed.
bool BmpPage(const std::vector<uint8_t>& bmp, uint8_t* page, std::string& error) {
  // The 54 bytes are the two headers, and this test covers all the header reads that follow.
  if (bmp.size() < 54 || bmp[0] != 'B' || bmp[1] != 'M') return error = "not a BMP file", false;
  uint32_t offset = Get(bmp, 10, 4);
  int32_t width = int32_t(Get(bmp, 18, 4)), height = int32_t(Get(bmp, 22, 4));
  if (width != 256 || (height != 256 && height != -256) || Get(bmp, 28, 2) != 8 ||
      Get(bmp, 30, 4) != 0)
    return error = "not a 256 x 256 uncompressed 8-bit picture", false;
  // The offset is compared first because the sizes are unsigned, and the subtraction would wrap
  // round for an offset past the end.
  if (offset > bmp.size() || bmp.size() - offset < 65536)
    return error = "the picture is cut short", false;
  for (int row = 0; row < 256; ++row) {
    // A negative height marks a picture stored from the top, so its rows keep their order. The
    // palette is not read: a program that renumbers the colours on saving changes the texels.
    int y = height > 0 ? 255 - row : row;
    std::copy_n(&bmp[offset + size_t(row) * 256], 256, page + y * 256);
  }
  return true;
}

// Pages are joined without a header, so a page's number is its position in the file. Nothing is
// written unless the whole list was read.
int Build(const char* list, const char* out) {
  std::vector<Page> pages;
  std::string error;
  if (!ReadList(list, pages, error)) return Fail(error);
  std::vector<uint8_t> bytes;
  for (const Page& p : pages) bytes.insert(bytes.end(), p.begin(), p.end());
  if (!WriteFile(out, bytes)) return Fail(std::string("cannot write ") + out);
  return 0;
}

int Palette(const char* list, const char* out) {
  std::ifstream in(list);
  if (!in) return Fail(std::string("cannot read ") + list);
  // Colours that no line names stay black, and a later line replaces what an earlier one set.
  std::vector<uint8_t> pal(384, 0);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::vector<long> v;
    std::string first;
    if (!(words >> first)) continue;
    bool ramp = first == "ramp";
    if (!ramp) v.push_back(std::strtol(first.c_str(), nullptr, 10));
    for (long x; words >> x;) v.push_back(x);
    auto bad = [&] {
      return Fail(std::string(list) + ":" + std::to_string(number) +
                  ": expected \"I R G B\" or \"ramp I0 I1 R0 G0 B0 R1 G1 B1\" with indices 0..127 "
                  "and colours 0..255");
    };
    if (v.size() != (ramp ? 8u : 4u)) return bad();
    // A single colour is treated as a ramp of one entry, with both ends pointing at the same three
    // values.
    int i0 = int(v[0]), i1 = ramp ? int(v[1]) : i0;
    const long* c0 = &v[ramp ? 2 : 1];
    const long* c1 = &v[ramp ? 5 : 1];
    if (i0 < 0 || i1 > 127 || i1 < i0) return bad();
    for (int k = 0; k < 3; ++k)
      if (c0[k] < 0 || c0[k] > 255 || c1[k] < 0 || c1[k] > 255) return bad();
    for (int i = i0; i <= i1; ++i)
      for (int k = 0; k < 3; ++k) {
        // The test avoids dividing by zero for one entry. For a ramp from 10 to 14 with red 0 to
        // 255, entry 11 has f = 0.25, and 63.75 + 0.5 is stored as 64.
        double f = i1 == i0 ? 0 : double(i - i0) / (i1 - i0);
        pal[size_t(i) * 3 + size_t(k)] = uint8_t(c0[k] + (c1[k] - c0[k]) * f + 0.5);
      }
  }
  if (!WriteFile(out, pal)) return Fail(std::string("cannot write ") + out);
  return 0;
}

int Dump(const char* file, const char* paletteFile, const char* dir) {
  std::vector<uint8_t> bytes, palette;
  if (!ReadFile(file, bytes)) return Fail(std::string("cannot read ") + file);
  // PageBmp reads up to byte 383 of the palette without checking, so any other size is refused
  // here.
  if (!ReadFile(paletteFile, palette) || palette.size() != 384)
    return Fail(std::string(paletteFile) + ": a palette of 384 bytes is needed");
  // Rounds up, so 65537 bytes make two pages; the resize below fills the rest of the last one with
  // zeros.
  size_t pages = (bytes.size() + kTexPageBytes - 1) / kTexPageBytes;
  if (pages == 0) return Fail(std::string(file) + ": no pages");
  if (pages > size_t(kTexPages))
    return Fail(std::string(file) + ": more pages than the pool's 100");
  bytes.resize(pages * kTexPageBytes, 0);
  for (size_t i = 0; i < pages; ++i) {
    char name[32];
    // Two digits keep the names in page order when sorted, which matters when a wildcard hands
    // them to pack.
    std::snprintf(name, sizeof name, "/page%02zu.bmp", i);
    if (!WriteFile(dir + std::string(name), PageBmp(&bytes[i * kTexPageBytes], palette)))
      return Fail(std::string("cannot write ") + dir + name);
  }
  return 0;
}

// The order of the arguments gives the page numbers. The output is written only after every
// picture has been accepted, so one bad BMP leaves an older file untouched.
int Pack(const char* out, int count, char** bmps) {
  std::vector<uint8_t> bytes(size_t(count) * kTexPageBytes);
  if (count > kTexPages) return Fail("more pages than the pool's 100");
  for (int i = 0; i < count; ++i) {
    std::vector<uint8_t> bmp;
    std::string error;
    if (!ReadFile(bmps[i], bmp)) return Fail(std::string("cannot read ") + bmps[i]);
    if (!BmpPage(bmp, &bytes[size_t(i) * kTexPageBytes], error))
      return Fail(std::string(bmps[i]) + ": " + error);
  }
  if (!WriteFile(out, bytes)) return Fail(std::string("cannot write ") + out);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "build" && argc == 4) return Build(argv[2], argv[3]);
  if (cmd == "palette" && argc == 4) return Palette(argv[2], argv[3]);
  if (cmd == "dump" && argc == 5) return Dump(argv[2], argv[3], argv[4]);
  // The pictures start at argument 3, and requiring four arguments means there is at least one.
  if (cmd == "pack" && argc >= 4) return Pack(argv[2], argc - 3, argv + 3);
  std::fprintf(stderr,
               "usage: zfktex build <list.txt> <out.7>\n"
               "       zfktex palette <palette.txt> <out.128>\n"
               "       zfktex dump <in.7> <palette.128> <dir>\n"
               "       zfktex pack <out.7> <page.bmp>...\n");
  return 2;
}
