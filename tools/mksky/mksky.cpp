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
//   mksky build <shading.res> <sky.res>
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
#include "res/resacc.h"
#include "res/resfile.h"
#include "world/shadtab.h"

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

int Build(const char* in, const char* outPath) {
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
  if (argc == 4 && std::string(argv[1]) == "build") return Build(argv[2], argv[3]);
  std::fprintf(stderr, "usage: mksky build <shading.res> <sky.res>\n");
  return 2;
}
