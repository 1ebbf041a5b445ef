// mksky: the demo's "sky.res". Every item of the shading file made before it
// is copied through; added are the sky's own pictures, all drawn here: the
// sun (28224, and 28225 seen through fog), the moon (28226), the low sun of
// dawn and dusk (28227), a spare body (28228) and the sunrise and sunset
// panorama's segments (28207-28215: 28211 faces the sun, 28212-28214 and
// 28210-28207 dim away from it on either side, 28215 the rest of the circle)
// and the twilight band's segments (28216-28223, a quarter turn centred on
// the sun, drawn in the palette of dawn and dusk, the night palette of the
// shading file).
// Each picture is read back through the bitmap item reader before the file
// is written.
//
// Also the drifting clouds of broken weather: five cloud models (28290-28294,
// smallest first), each a row of rounded heaps standing on a flat base, and
// their descriptors 28154-28158 (day), 28164-28168 (night), 28174-28178 (dawn
// and dusk) and 28184-28188 (sunrise and sunset), all naming the same models:
// the phase palettes darken them. Faces are coloured by how far they face up
// (3 white tops, 23 and 18 the sides, 19 the flat grey underside), as the
// clouds are drawn unlit. Each model is read back through the model loader.
//
// The overcast deck's clouds: five sizes of a patch of lumps that bulge below
// the deck's underside and above its top (28298-28317, five a phase set), and
// their descriptors 28159-28163 (day), 28169-28173 (night), 28179-28183 (dawn
// and dusk) and 28189-28193 (sunrise and sunset). Each set is coloured like
// that phase's deck pictures: the underside's greys below, the top's whites
// above.
//
// And the textured sky: wisps of high cloud (28295-28297, 64 x 64, clear
// around them) and the piece sets of every phase (28202 day, 28203 sunrise,
// 28204 sunset, 28205 dawn and dusk, 28206 night), one set of pieces each in
// the sky plane (a flight with one set draws no random number for its choice),
// read back through the simulator's piece-set reader.
//
//   mksky build <shading.res> <sky.res> <panels.res>
//
// The panels' file gives the day palette (1000) the deck's clouds are
// coloured in, as the deck's pictures are.
//
// The pictures are 8-bit indices of palette 1000 (0 clear): 3 white,
// 23 near-white, 5 amber, 18 pale grey, 19 grey, 42 glow, 43 pale glow,
// 52 a reddish dusk colour.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "g2/bmitem.h"
#include "m3d/p3d_model.h"
#include "m3d/p3d_model_build.h"
#include "res/resacc.h"
#include "res/resfile.h"
#include "sky/texsky.h"
#include "world/shadtab.h"
#include "decktex.h"

namespace {

using Bytes = std::vector<uint8_t>;

int Fail(const std::string& text) {
  std::fprintf(stderr, "mksky: %s\n", text.c_str());
  return 1;
}

bool ReadFile(const std::string& path, Bytes* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

// A round body of `n` x `n` texels: `core` inside radius r1, `rim` out to r2,
// clear beyond; `spot` (when non-zero) marks a few darker patches.
Bytes Body(int n, float r1, float r2, uint8_t core, uint8_t rim, uint8_t spot) {
  BitmapItemHeader h;
  h.type = BMT_FLAT8;
  h.flags = BMF_TRANS;
  h.w = h.h = int16_t(n);
  h.row = uint16_t(n);
  for (int k = 0; (1 << k) < n; ++k) h.wlog = h.hlog = uint8_t(k + 1);
  Bytes px(size_t(n) * n, 0);
  const float c = (n - 1) * 0.5f;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const float d = std::hypot(x - c, y - c) / (n * 0.5f);
      uint8_t v = d <= r1 ? core : d <= r2 ? rim : 0;
      if (spot && v && std::hypot(x - c * 0.7f, y - c * 0.8f) < n * 0.12f) v = spot;
      if (spot && v && std::hypot(x - c * 1.3f, y - c * 1.2f) < n * 0.08f) v = spot;
      px[size_t(y) * n + size_t(x)] = v;
    }
  }
  return BitmapItemWrite(h, px);
}

// A panorama segment `k` 32nds of a turn clockwise from the sun (the far
// side: any k beyond 3). The glow level runs from 4 facing the sun down to 0
// three and a half segments away, evenly across the segments so that they
// join without steps: the horizon's warm rows at the bottom rise higher and
// warmer with the level; the sky above is clear (the sky's own colour shows).
Bytes Glow(int k) {
  constexpr int n = 32;
  BitmapItemHeader h;
  h.type = BMT_FLAT8;
  h.flags = BMF_TRANS;
  h.w = h.h = n;
  h.row = n;
  h.wlog = h.hlog = 5;
  Bytes px(size_t(n) * n, 0);
  for (int x = 0; x < n; ++x) {
    const float o = k - 0.5f + (x + 0.5f) / n;  // from the sun, in segments
    const float level = std::fmax(0.0f, 4.0f - std::fabs(o) * (4.0f / 3.5f));
    const float warm = 0.08f + 0.07f * level, glow = warm + 0.12f + 0.08f * level;
    for (int y = 0; y < n; ++y) {
      const float up = 1.0f - (y + 0.5f) / n;  // 0 at the bottom row
      px[size_t(y) * n + size_t(x)] = up < warm ? (level >= 2 ? 5 : 52) : up < glow ? (level >= 1 ? 42 : 43) : 0;
    }
  }
  return BitmapItemWrite(h, px);
}

// A wisp of high cloud: streaks across the picture that wave and thin out
// toward its edges (0 clear, 23 near-white, 18 pale grey).
Bytes Wisp(int seed) {
  constexpr int n = 64;
  BitmapItemHeader h;
  h.type = BMT_FLAT8;
  h.flags = BMF_TRANS | BMF_POW2;
  h.w = h.h = n;
  h.row = n;
  h.wlog = h.hlog = 6;
  Bytes px(size_t(n) * n, 0);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const double wave = std::sin(x * 0.1 + seed * 1.7) * (2.0 + seed) + std::sin(x * 0.23 + seed) * 1.2;
      const double streak = std::sin((y + wave) * (0.45 + 0.1 * seed));
      const double edge = std::fmin(std::fmin(x, n - 1 - x), std::fmin(y, n - 1 - y)) / 14.0;
      const double level = streak * std::fmin(1.0, edge) - 0.1 * std::sin(x * 0.31 + y * 0.17 + seed);
      px[size_t(y) * n + size_t(x)] = level > 0.8 ? 23 : level > 0.55 ? 18 : 0;
    }
  return BitmapItemWrite(h, px);
}

void PutWord(Bytes* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b->push_back(uint8_t(v >> (8 * i)));
}
void PutFloat(Bytes* b, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  PutWord(b, v);
}

// The piece sets of a phase: `count` sets (up to three), each a few wisps
// spread over the sky plane (metres from the viewer), some of them tilted;
// `shift` varies the phases' layouts.
Bytes PieceSets(int shift, int count) {
  struct Rect {
    float x1, y1, x2, y2, turn, tiltX, tiltY;
    int wisp, u, v, tilt;
  };
  const Rect sets[3][4] = {
      {{-9000, -6000, 9000, 2000, 10, 0, 0, 0, 2, 1, 0}, {4000, 5000, 22000, 11000, -25, 1500, 0, 1, 1, 1, 1},
       {-24000, 3000, -8000, 9000, 40, 0, 0, 2, 1, 1, 0}, {-6000, -20000, 10000, -12000, 75, 0, 900, 1, 1, 1, 1}},
      {{-14000, -4000, 6000, 4000, -15, 0, 0, 1, 2, 1, 0}, {8000, -16000, 20000, -6000, 30, 0, 0, 2, 1, 1, 0},
       {-20000, 8000, 0, 16000, 5, 2000, 1000, 0, 2, 1, 1}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {{-5000, -5000, 5000, 5000, 45, 0, 0, 2, 1, 1, 0}, {10000, -3000, 26000, 5000, -35, 0, 0, 0, 1, 1, 0},
       {-26000, -12000, -10000, -3000, 20, 0, 0, 1, 1, 1, 0}, {-4000, 12000, 14000, 22000, 60, 0, 1200, 2, 2, 1, 1}},
  };
  Bytes b;
  for (int k = 0; k < count; ++k) {
    const auto& set = sets[(k + shift) % 3];
    for (const Rect& r : set) {
      if (r.x1 == r.x2) continue;
      for (float f : {r.x1, r.y1, r.x2, r.y2, r.turn, r.tiltX, r.tiltY}) PutFloat(&b, f);
      PutWord(&b, uint32_t(28295 + r.wisp) << 16);
      PutWord(&b, uint32_t(r.u));
      PutWord(&b, uint32_t(r.v));
      PutWord(&b, uint32_t(r.tilt));
    }
    PutWord(&b, uint32_t(-1));
  }
  PutWord(&b, uint32_t(-2));
  return b;
}

// One rounded heap: the upper half of an ellipsoid (half sizes rx, ry, h)
// standing on its flat base, as a sub-object of the model's text; its latitude
// rings make planar quads, so the heap is convex and needs no cut.
void Heap(std::string* text, int k, float cx, float cy, float rx, float ry, float h) {
  constexpr int kAround = 12, kRings = 4;
  char line[160];
  std::snprintf(line, sizeof line, k == 0 ? "sub heap0\n" : "sub heap%d parent heap0\n", k);
  *text += line;
  auto vertex = [&](float x, float y, float z) {
    std::snprintf(line, sizeof line, "vertex %.9g %.9g %.9g\n", double(x), double(y), double(z));
    *text += line;
  };
  for (int r = 0; r < kRings; ++r) {
    const double lat = 1.5707963 * r / kRings;
    for (int a = 0; a < kAround; ++a) {
      const double t = 6.2831853 * a / kAround;
      vertex(cx + rx * float(std::cos(lat) * std::cos(t)), cy + ry * float(std::cos(lat) * std::sin(t)), h * float(std::sin(lat)));
    }
  }
  vertex(cx, cy, h);
  const int apex = kRings * kAround;
  // The colour of a face by the upward share of its normal.
  auto colour = [](double up) { return up > 0.75 ? 3 : up > 0.35 ? 23 : up > -0.5 ? 18 : 19; };
  auto face = [&](const std::vector<int>& v, double up) {
    std::string s = "poly fill colour " + std::to_string(colour(up)) + " v";
    for (int i : v) s += " " + std::to_string(i);
    *text += s + "\n";
  };
  // Vertices run clockwise seen from outside.
  std::vector<int> base;
  for (int a = 0; a < kAround; ++a) base.push_back(a);
  face(base, -1.0);
  for (int r = 0; r < kRings; ++r)
    for (int a = 0; a < kAround; ++a) {
      const int b = (a + 1) % kAround;
      const double up = std::sin(1.5707963 * (r + 0.5) / kRings);
      if (r + 1 < kRings) face({r * kAround + a, (r + 1) * kAround + a, (r + 1) * kAround + b, r * kAround + b}, up);
      else face({r * kAround + a, apex, r * kAround + b}, up);
    }
}

// Cloud shape `shape` (0..4): heaps in a row along x, touching, the middle
// ones tallest; larger shapes are longer and higher.
Bytes CloudModel(int shape, std::string* error) {
  const float scale = 1.0f + 0.35f * float(shape);
  const int heaps = 3 + (shape + 1) / 2;
  std::string text;
  float x = 0.0f;
  for (int k = 0; k < heaps; ++k) {
    const float middle = 1.0f - std::fabs(k - (heaps - 1) * 0.5f) / float(heaps);
    const float rx = (260.0f + 90.0f * float((k * 7 + shape) % 3)) * scale;
    const float ry = (420.0f + 160.0f * middle) * scale;
    const float h = (260.0f + 420.0f * middle) * scale;
    const float cy = 120.0f * scale * float(((k * 5 + shape) % 3) - 1);
    x += rx;
    Heap(&text, k, x, cy, rx, ry, h);
    x += rx;
  }
  // Centred on the origin along its length.
  std::string shifted;
  p3d_build_model model;
  Bytes out;
  if (!p3d_parse_model_text(text, "cloud " + std::to_string(shape), &model, error)) return out;
  for (p3d_build_subobject& s : model.subs)
    for (m3_vector& v : s.vertices) v.x -= x / 2;
  if (!p3d_build(model, &out, error)) out.clear();
  return out;
}

// One lump of the deck: a heap whose upper half (half sizes rx, ry, up)
// rises above the deck's level and whose flatter lower half (depth down)
// hangs below it, as sub-object `k`. Its latitude rings make planar quads and
// the shape is convex, so it needs no cut.
void Lump(std::string* text, int k, float cx, float cy, float rx, float ry, float up, float down,
          const int colours[5]) {
  constexpr int kAround = 12, kRings = 5;  // rings at -60, -30, 0, 30 and 60 degrees
  char line[160];
  std::snprintf(line, sizeof line, k == 0 ? "sub lump0\n" : "sub lump%d parent lump0\n", k);
  *text += line;
  auto vertex = [&](double x, double y, double z) {
    std::snprintf(line, sizeof line, "vertex %.9g %.9g %.9g\n", x, y, z);
    *text += line;
  };
  auto latitude = [](int r) { return 3.14159265 / 6.0 * (r - 2); };
  for (int r = 0; r < kRings; ++r) {
    const double lat = latitude(r), h = std::sin(lat) * (lat > 0 ? up : down);
    for (int a = 0; a < kAround; ++a) {
      const double t = 6.2831853 * a / kAround;
      vertex(cx + rx * std::cos(lat) * std::cos(t), cy + ry * std::cos(lat) * std::sin(t), h);
    }
  }
  const int bottom = kRings * kAround, top = bottom + 1;
  vertex(cx, cy, -down);
  vertex(cx, cy, up);
  // The colour by the band of latitude: the lowest band (and the bottom cap)
  // darkest, up to the crown's cap, the brightest.
  auto face = [&](const std::vector<int>& v, int band) {
    std::string s = "poly fill colour " + std::to_string(colours[band]) + " v";
    for (int i : v) s += " " + std::to_string(i);
    *text += s + "\n";
  };
  // Vertices run clockwise seen from outside.
  for (int a = 0; a < kAround; ++a) {
    const int b = (a + 1) % kAround;
    face({bottom, a, b}, 0);
    for (int r = 0; r + 1 < kRings; ++r)
      face({r * kAround + a, (r + 1) * kAround + a, (r + 1) * kAround + b, r * kAround + b}, r);
    face({(kRings - 1) * kAround + a, top, (kRings - 1) * kAround + b}, 4);
  }
}

// Deck cloud `size` (0..4) in `colours` (underside dark, underside, side,
// top, crown): lumps in a grid of cells, some cells left out; each lump stays
// inside its cell, so the cells' walls part them. Larger sizes spread wider.
Bytes DeckModel(int size, const int colours[5], std::string* error) {
  static const int kAcross[5] = {2, 2, 3, 3, 4};
  const int across = kAcross[size];
  const float cell = 1300.0f + 100.0f * float(size);
  uint32_t seed = 977u + 131u * uint32_t(size);
  auto random = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return float((seed >> 8) & 0xFFFF) / 65535.0f;
  };
  std::string text;
  int k = 0;
  for (int i = 0; i < across; ++i)
    for (int j = 0; j < across; ++j) {
      const float keep = random();
      if (keep < 0.25f && !(i == 0 && j == 0)) continue;
      const float cx = (float(i) - (across - 1) * 0.5f + (random() - 0.5f) * 0.08f) * cell;
      const float cy = (float(j) - (across - 1) * 0.5f + (random() - 0.5f) * 0.08f) * cell;
      const float rx = cell * (0.32f + 0.14f * random()), ry = cell * (0.32f + 0.14f * random());
      const float up = 160.0f + 360.0f * random(), down = 150.0f + 250.0f * random();
      Lump(&text, k++, cx, cy, rx, ry, up, down, colours);
    }
  p3d_build_model model;
  Bytes out;
  if (!p3d_parse_model_text(text, "deck cloud " + std::to_string(size), &model, error)) return out;
  if (!p3d_build(model, &out, error)) out.clear();
  return out;
}

// A twilight band segment `k` (0..7, the sun between 3 and 4) in `palette`:
// from the horizon up, an orange glow fading through dark red into the deep
// blue of the sky, whose colour the top row takes (the nearest to
// (5, 6, 23), as the flat sky around the band). The glow is strongest and highest toward the
// sun and gone at the band's ends; every texel is opaque, as nothing is drawn
// behind the band.
Bytes Twilight(int k, const uint8_t* palette) {
  constexpr int n = 32;
  BitmapItemHeader h;
  h.type = BMT_FLAT8;
  h.w = h.h = n;
  h.row = n;
  h.wlog = h.hlog = 5;
  static const float kStops[5][3] = {{200, 100, 10}, {135, 45, 10}, {60, 8, 15}, {0, 0, 51}, {5, 6, 23}};
  Bytes px(size_t(n) * n, 0);
  for (int x = 0; x < n; ++x) {
    const float o = std::fabs(k - 4.0f + (x + 0.5f) / n);  // from the sun, in segments
    const float level = std::fmax(0.0f, 1.0f - o / 4.0f);
    for (int y = 0; y < n; ++y) {
      const float up = 1.0f - (y + 0.5f) / n;  // 0 at the bottom row
      // The glow fills the band facing the sun and sinks away from it, so
      // that the band's ends are the sky's own colour and show no edge.
      const float t = std::fmin(1.0f, up / (0.5f + 0.5f * level) + (1.0f - level)) * 4.0f;
      const int i = std::min(3, int(t));
      const float f = y == 0 ? 1.0f : t - float(i);
      const float* a = kStops[i];
      const float* b = kStops[i + 1];
      const float* c = y == 0 ? kStops[4] : nullptr;
      float rgb[3];
      for (int j = 0; j < 3; ++j) rgb[j] = c ? c[j] : a[j] + (b[j] - a[j]) * f;
      px[size_t(y) * n + size_t(x)] = uint8_t(ShadeNearestColor(rgb[0], rgb[1], rgb[2], palette, true));
    }
  }
  return BitmapItemWrite(h, px);
}

int Build(const char* in, const char* outPath, const char* panels) {
  Bytes file;
  if (!ReadFile(in, &file)) return Fail(std::string(in) + ": cannot read");
  if (file.size() < kResHeaderSize || std::memcmp(file.data(), kResSignature, kResSignatureSize) != 0)
    return Fail(std::string(in) + ": not a resource file");
  const uint64_t dir = ResLe32(file.data() + kResDirOffsetField);
  if (dir + kResDirHeaderSize > file.size()) return Fail(std::string(in) + ": the directory lies past the end");
  const uint32_t count = ResLe16(file.data() + dir);
  if (dir + kResDirHeaderSize + uint64_t(count) * kResDirEntrySize > file.size())
    return Fail(std::string(in) + ": the directory lies past the end");
  ResSystemInit();
  ResOpenResFile(in, 0, false);
  std::vector<ResWriteItem> items;
  for (uint32_t i = 0; i < count; ++i) {
    const ResDirEntry e = ResParseDirEntry(file.data() + dir + kResDirHeaderSize + i * kResDirEntrySize);
    if (!e.id) continue;
    Bytes data(ResSize(e.id));
    if (!data.empty() && !ResExtract(e.id, data.data())) return Fail(std::string(in) + ": item " + std::to_string(e.id) + " cannot be read");
    items.push_back({e.id, e.flags, e.type, data});
  }
  // Dawn and dusk are drawn in the night palette.
  uint8_t twilight[768] = {};
  const auto* tp = static_cast<const uint8_t*>(ResLock(kResPaletteNight));
  if (!tp || !ShadePaletteParse(tp, ResSize(kResPaletteNight), twilight))
    return Fail(std::string(in) + ": the night palette (" + std::to_string(int(kResPaletteNight)) + ") is missing or damaged");
  ResUnlockById(kResPaletteNight);
  const struct {
    uint16_t id;
    Bytes item;
  } pictures[] = {
      {28224, Body(32, 0.72f, 0.95f, 3, 23, 0)},   // sun: white core, near-white rim
      {28225, Body(32, 0.6f, 0.9f, 23, 18, 0)},    // the sun through fog: paler
      {28226, Body(32, 0.9f, 0.97f, 18, 19, 19)},  // moon: pale grey with darker seas
      {28227, Body(32, 0.7f, 0.95f, 5, 52, 0)},    // low sun: amber, reddish rim
      {28228, Body(16, 0.8f, 0.95f, 23, 18, 0)},
      {28211, Glow(0)}, {28212, Glow(1)}, {28213, Glow(2)}, {28214, Glow(3)}, {28215, Glow(16)},
      {28210, Glow(-1)}, {28209, Glow(-2)}, {28208, Glow(-3)}, {28207, Glow(-4)},
      {28216, Twilight(0, twilight)}, {28217, Twilight(1, twilight)}, {28218, Twilight(2, twilight)},
      {28219, Twilight(3, twilight)}, {28220, Twilight(4, twilight)}, {28221, Twilight(5, twilight)},
      {28222, Twilight(6, twilight)}, {28223, Twilight(7, twilight)},
  };
  for (const auto& p : pictures) {
    Bytes copy = p.item;
    BitmapItemHeader h;
    std::string error;
    if (!BitmapItemParse(copy.data(), copy.size(), &h, &error)) return Fail("picture " + std::to_string(p.id) + ": " + error);
    for (const auto& it : items)
      if (it.id == p.id) return Fail(std::string(in) + " already holds " + std::to_string(p.id));
    items.push_back({p.id, 0, 0, p.item});
  }
  // The textured sky's pictures and piece sets.
  for (int k = 0; k < 3; ++k) {
    Bytes w = Wisp(k);
    BitmapItemHeader h;
    std::string error;
    if (!BitmapItemParse(w.data(), w.size(), &h, &error)) return Fail("picture " + std::to_string(28295 + k) + ": " + error);
    items.push_back({uint16_t(28295 + k), kResFlagCompound, 2, ResBuildCompound({w})});
  }
  for (int id = 28202; id <= 28206; ++id) {
    const Bytes sets = PieceSets(id - 28202, 1);
    if (TexturedSkyParse(sets.data(), uint32_t(sets.size())).size() != 1) return Fail("piece sets " + std::to_string(id) + " do not read back");
    items.push_back({uint16_t(id), 0, 0, sets});
  }
  // The cloud models and the descriptors of every phase naming them: one
  // level, no further thresholds.
  for (int shape = 0; shape < 5; ++shape) {
    std::string error;
    const Bytes block = CloudModel(shape, &error);
    const uint16_t id = uint16_t(28290 + shape);
    p3d_model check;
    if (block.empty() || !p3d_model_load(&check, block.data(), uint32_t(block.size()), "cloud", 64, &error))
      return Fail("cloud model " + std::to_string(id) + ": " + error);
    items.push_back({id, 0, 0, block});
    for (int base : {28154, 28164, 28174, 28184}) {
      const Bytes d = {uint8_t(id), uint8_t(id >> 8), 0, 0, 0xFF, 0xFF};
      items.push_back({uint16_t(base + shape), 0, 0, d});
    }
  }
  // The deck's clouds by phase set, coloured like the deck's pictures of
  // that phase (dark and light of the underside, then of the top).
  uint8_t day[768] = {};
  if (!ResFileIsValid(panels)) return Fail(std::string(panels) + ": not a resource file");
  ResOpenResFile(panels, 0, false);
  const auto* dp = static_cast<const uint8_t*>(ResLock(kResPaletteDay));
  if (!dp || !ShadePaletteParse(dp, ResSize(kResPaletteDay), day))
    return Fail(std::string(panels) + ": the day palette (" + std::to_string(int(kResPaletteDay)) + ") is missing or damaged");
  ResUnlockById(kResPaletteDay);
  static const struct {
    int descriptors;
    float below[2][3], above[2][3];
  } kDeckSets[4] = {
      {28159, {{92, 98, 110}, {150, 156, 166}}, {{178, 184, 196}, {250, 250, 252}}},
      {28169, {{70, 72, 84}, {120, 122, 132}}, {{120, 124, 136}, {190, 192, 200}}},
      {28179, {{80, 80, 96}, {132, 130, 146}}, {{140, 140, 156}, {206, 204, 216}}},
      {28189, {{112, 98, 96}, {170, 150, 140}}, {{196, 168, 150}, {252, 236, 214}}},
  };
  for (int set = 0; set < 4; ++set) {
    const auto& d = kDeckSets[set];
    float mix[5][3];
    for (int c = 0; c < 3; ++c) {
      mix[0][c] = d.below[0][c];
      mix[1][c] = d.below[1][c];
      mix[2][c] = (d.below[1][c] + d.above[0][c]) * 0.5f;
      mix[3][c] = (d.above[0][c] + d.above[1][c]) * 0.5f;
      mix[4][c] = d.above[1][c];
    }
    int colours[5];
    for (int b = 0; b < 5; ++b) colours[b] = CloudColourIndex(mix[b], day);
    for (int size = 0; size < 5; ++size) {
      std::string error;
      const Bytes block = DeckModel(size, colours, &error);
      const uint16_t id = uint16_t(28298 + 5 * set + size);
      p3d_model check;
      if (block.empty() || !p3d_model_load(&check, block.data(), uint32_t(block.size()), "deck cloud", 64, &error))
        return Fail("deck cloud model " + std::to_string(id) + ": " + error);
      items.push_back({id, 0, 0, block});
      const Bytes descriptor = {uint8_t(id), uint8_t(id >> 8), 0, 0, 0xFF, 0xFF};
      items.push_back({uint16_t(d.descriptors + size), 0, 0, descriptor});
    }
  }
  ResSystemTerm();
  Bytes out;
  std::string error;
  if (!ResBuildFile(items, "Aerolune 2 demo sky", &out, &error)) return Fail(std::string(outPath) + ": " + error);
  std::ofstream o(outPath, std::ios::binary);
  o.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
  if (!o) return Fail(std::string(outPath) + ": cannot write");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "build") return Build(argv[2], argv[3], argv[4]);
  std::fprintf(stderr, "usage: mksky build <shading.res> <sky.res> <panels.res>\n");
  return 2;
}
