/*
 * Builds eight-bit glow pictures from a small description, and supplies pixel formats and
 * interface colours for the screen's depth. A resource is parsed into a description, whose radial
 * profile is sampled to fill two mipmap chains, a disc quarter and a streak. Creation visits the
 * pixels twice, first for a histogram that sets 32 brightness levels, then to write codes using
 * them. Interface colours sit in a shared table that ColorSetupUi must refill when the screen
 * depth or palette changes.
 */
#include "scenery/glow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "g2/bmitem.h"
#include "qm/dbglog.h"
#include "res/resacc.h"
#include "world/shadtab.h"
#include "shell/screen.h"

namespace {
bool Screen565() { return ScreenGetDepth() == 16; }
}  // namespace

// Channels must lie in 0 to 255, or they spill into the neighbouring field. White gives 0xFFFF at
// depth 16 and 0x7FFF at other depths.
uint16_t ColorRgbToPixel(int r, int g, int b) {
  if (Screen565()) return uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
  return uint16_t((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
}

// Works in place and must run once per picture: a second pass would shift red and green again.
void ColorConvertPixels555(gr_bitmap* bm) {
  if (!bm || !bm->bits || bm->type != BMT_FLAT16) return;
  const bool keepClear = bm->flags & BMF_TRANS;
  for (int y = 0; y < bm->h; ++y) {
    auto* row = reinterpret_cast<uint16_t*>(bm->bits + size_t(y) * bm->row);
    for (int x = 0; x < bm->w; ++x) {
      const uint16_t p = row[x];
      if (keepClear && p == 0) continue;
      // Red and green move down one bit and green loses its lowest: pure green 0x07E0 becomes
      // 0x03E0.
      row[x] = uint16_t((p >> 6) << 5 | (p & 0x1F));
    }
  }
}

// Only a 15-bit (5-5-5) screen converts: a picture loaded before any mode is
// set, or in an 8-bit mode, is shown later on the 5-6-5 pages of the menus,
// and converted it would show there in the wrong colours.
void ColorConvertBitmap555(void* item) {
  if (ScreenGetDepth() != 15) return;
  ColorConvertPixels555(BitmapItemBitmap(item));
}

// ---- glow textures ----

namespace {

void PutF(std::vector<uint8_t>& out, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void PutI(std::vector<uint8_t>& out, int32_t i) {
  for (int k = 0; k < 4; ++k) out.push_back(uint8_t(uint32_t(i) >> (8 * k)));
}

struct Reader {
  const uint8_t* p;
  size_t size, at = 0;
  bool Need(size_t n) const { return n <= size - at; }
  float F() {
    uint32_t v = uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 | uint32_t(p[at + 2]) << 16 | uint32_t(p[at + 3]) << 24;
    at += 4;
    float f;
    std::memcpy(&f, &v, 4);
    return f;
  }
  int32_t I() {
    const float f = F();
    int32_t i;
    std::memcpy(&i, &f, 4);
    return i;
  }
};

// The sample of a pixel: the profile at four points around it, averaged.
float Sample(const GlowDescription& d, float x, float y, float s) {
  float sum = 0.0f;
  for (float dx : {-0.25f, 0.25f})
    for (float dy : {-0.25f, 0.25f}) sum += GlowProfileAt(d, std::hypot(x + dx, y + dy) / s);
  return sum * 0.25f;
}

// The value of every pixel of a level, before it is quantised. The disc holds
// a quarter of the glow (its centre at the corner); the streak the band of
// rows from 3/4 to 5/4 of the level size, y measured from the middle.
template <typename Fn>
void ForEachPixel(const GlowDescription& d, const gr_bitmap& level, bool streak, Fn&& fn) {
  const float s = float(level.w);
  for (int j = 0; j < level.h; ++j)
    for (int i = 0; i < level.w; ++i) {
      // Pixel centres keep x at 0.5 or more, so r is never zero in the divisions below.
      const float x = float(i) + 0.5f;
      // In a streak level 64 wide and 32 high, y runs from -15.5 in row 0 to 15.5 in row 31.
      const float y = streak ? float(j) + 0.5f + 0.75f * s - s : float(j) + 0.5f;
      const float r = std::hypot(x, y) / s;
      const float S = Sample(d, x, y, s);
      float v;
      // The signed arc length from the axis is added to S and held between 0 and 2S. On the axis
      // this is half the disc's value; it reaches the full value an arc of S towards positive y
      // and nothing an arc of S the other way.
      if (streak) v = std::max(0.0f, std::min(S + std::atan2(y, x) * r, 2.0f * S)) / r;
      else v = std::max(0.0f, 2.0f * S) / r;
      fn(i, j, r, v);
    }
}

}  // namespace

std::vector<uint8_t> GlowDescriptionBytes(const GlowDescription& d) {
  std::vector<uint8_t> out;
  for (const auto& c : d.colours)
    for (float f : c) PutF(out, f);
  PutF(out, d.a);
  PutF(out, d.b);
  const size_t n = std::min(d.bandColour.size(), d.bandRadius.size());
  PutI(out, int32_t(n));
  for (size_t i = 0; i < n; ++i) out.push_back(d.bandColour[i]);
  for (size_t i = 0; i < n; ++i) PutF(out, d.bandRadius[i]);
  PutI(out, int32_t(d.profile.size()));
  for (const auto& [r, v] : d.profile) PutF(out, r), PutF(out, v);
  return out;
}

// The description in out is written only on success; a failed parse leaves it as it was.
bool GlowDescriptionParse(const uint8_t* data, size_t size, GlowDescription* out, std::string* error) {
  auto fail = [&](const char* what, size_t at) {
    if (error) *error = std::string(what) + " at byte " + std::to_string(at);
    return false;
  };
  if (!data) return fail("no data", 0);
  Reader r{data, size};
  GlowDescription d;
  // Nine colour floats, a, b and the band count.
  if (!r.Need(48)) return fail("the colours and values end early", size);
  for (auto& c : d.colours)
    for (float& f : c) f = r.F();
  d.a = r.F();
  d.b = r.F();
  const size_t bandsAt = r.at;
  const int32_t n = r.I();
  // Each band takes five bytes, one of colour and four of radius. A negative count must be refused
  // before the cast makes it huge.
  if (n < 0 || !r.Need(size_t(n) * 5)) return fail("the band count does not fit the data", bandsAt);
  d.bandColour.assign(data + r.at, data + r.at + n);
  r.at += size_t(n);
  for (int32_t i = 0; i < n; ++i) d.bandRadius.push_back(r.F());
  const size_t profileAt = r.at;
  if (!r.Need(4)) return fail("the profile count is missing", profileAt);
  const int32_t m = r.I();
  if (m < 1 || !r.Need(size_t(m) * 8)) return fail("the profile count does not fit the data", profileAt);
  for (int32_t i = 0; i < m; ++i) {
    const float radius = r.F(), value = r.F();
    // Equal radii pass and make a step in the profile. The negated test also refuses a NaN that
    // follows another point.
    if (!d.profile.empty() && !(radius >= d.profile.back().first)) return fail("the profile's radii are not ascending", r.at - 8);
    d.profile.emplace_back(radius, value);
  }
  *out = std::move(d);
  return true;
}

// Linear between points and flat beyond the ends: with points (0, 10) and (0.5, 4), r = 0.25 gives
// 7. The radii must ascend, as GlowDescriptionParse ensures.
float GlowProfileAt(const GlowDescription& d, float r) {
  const auto& p = d.profile;
  if (p.empty()) return 0.0f;
  if (r <= p.front().first) return p.front().second;
  if (r >= p.back().first) return p.back().second;
  for (size_t i = 1; i < p.size(); ++i)
    if (r <= p[i].first) {
      const float span = p[i].first - p[i - 1].first;
      const float t = span > 0.0f ? (r - p[i - 1].first) / span : 1.0f;
      return p[i - 1].second + t * (p[i].second - p[i - 1].second);
    }
  return p.back().second;
}

GlowTexture* GlowTextureCreate(const GlowDescription& d, int size) {
  if (size < 2 || d.profile.empty()) return nullptr;
  auto* g = new GlowTexture;
  g->streak = gr_make_mipmaps(nullptr, BMT_FLAT8, BMF_TRANS, size, size / 2, nullptr);
  g->disc = gr_make_mipmaps(nullptr, BMT_FLAT8, BMF_TRANS, size, size, nullptr);
  if (!g->streak || !g->disc) {
    GlowTextureFree(g);
    return nullptr;
  }
  g->streakLevels = gr_mipmap_levels(size, size / 2);
  g->discLevels = gr_mipmap_levels(size, size);

  float peak = 0.0f;
  // Starts at 0.1 because dividing by r grows without bound towards the centre; brighter pixels
  // nearer in are held to the last bin by binOf.
  for (int i = 100; i <= 1000; ++i) {
    const float r = float(i) * 0.001f;
    peak = std::max(peak, GlowProfileAt(d, r) / r);
  }
  const float m = 2.0f * peak;

  // Equalised levels: each of the 32 takes as many pixels as the others.
  std::vector<double> bins(512, 0.0);
  auto binOf = [&](float v) { return std::min(511, int(std::floor(512.0f * v / m))); };
  auto count = [&](gr_bitmap* chain, int levels, bool streak) {
    for (int l = 0; l < levels; ++l)
      ForEachPixel(d, chain[l], streak, [&](int, int, float, float v) {
        // The streak has half the disc's rows, which the double weight makes up for.
        if (v > 0.0f && m > 0.0f) bins[size_t(binOf(v))] += streak ? 2.0 : 1.0;
      });
  };
  count(g->disc, g->discLevels, false);
  count(g->streak, g->streakLevels, true);
  double total = 0.0;
  for (double b : bins) total += b;
  float thresholds[32];
  {
    double run = 0.0;
    int bin = 0;
    for (int k = 1; k <= 32; ++k) {
      const double want = total * k / 32.0;
      double weighted = 0.0, counted = 0.0;
      // The bin position carries over between levels. With a total of 3200 each level wants 100;
      // if the first bin holds 250, level 0 takes it whole and level 1 finds nothing to take, so
      // both get the same threshold.
      while (bin < 512 && run < want) {
        run += bins[size_t(bin)];
        weighted += bins[size_t(bin)] * bin;
        counted += bins[size_t(bin)];
        ++bin;
      }
      thresholds[k - 1] = float(bin) * m / 512.0f;
      g->levels[k - 1] = float(counted > 0.0 ? weighted / counted : std::max(0, bin - 1)) * m / 512.0f;
    }
  }

  auto fill = [&](gr_bitmap* chain, int levels, bool streak) {
    for (int l = 0; l < levels; ++l) {
      gr_bitmap& bm = chain[l];
      ForEachPixel(d, bm, streak, [&](int i, int j, float r, float v) {
        uint8_t pixel = 0;
        if (v > 0.0f) {
          int level = 31;  // above every threshold: the brightest level
          // Thresholds never fall, so the first one above v decides; among equal thresholds only
          // the lowest level is ever used.
          for (int k = 0; k < 32; ++k)
            if (thresholds[k] > v) {
              level = k;
              break;
            }
          int band = d.bandColour.empty() ? 0 : d.bandColour.back();
          // The first radius at or beyond r wins, so the order of the bands matters. Pixels past
          // the last radius keep the last colour.
          for (size_t b = 0; b < d.bandRadius.size(); ++b)
            if (d.bandRadius[b] >= r) {
              band = d.bandColour[b];
              break;
            }
          // Codes past 255 would wrap round to the clear colour.
          pixel = uint8_t(std::min(255, 1 + level + 32 * band));
        }
        bm.bits[size_t(j) * bm.row + size_t(i)] = pixel;
      });
    }
  };
  fill(g->disc, g->discLevels, false);
  fill(g->streak, g->streakLevels, true);

  g->a = d.a;
  g->b = d.b;
  // The streak's far corner lies 1 along and 1/4 across, hence this angle, about 0.245 radians,
  // and the corner's distance sqrt(1 + 1/16) in the next line.
  g->angle = std::atan2(1.0f, 4.0f);
  g->bScaled = d.b * std::sqrt(1.0625f);
  for (int c = 0; c < 3; ++c) {
    const float* rgb = d.colours[c];
    auto channel = [](float v) { return std::clamp(v, 0.0f, 255.0f); };
    const uint32_t colour = uint32_t(channel(rgb[0])) | uint32_t(channel(rgb[1])) << 8 | uint32_t(channel(rgb[2])) << 16;
    ShadeFadeTablesBuild(g->ramps[c], 32, colour);
    // Four bits a channel with red highest: (255, 128, 0) packs to 0xF70.
    g->packed[c] = uint16_t((int(channel(rgb[0]) / 255.0f * 3840.0f) & 0xF00) | (int(channel(rgb[1]) / 255.0f * 240.0f) & 0xF0) |
                            (int(channel(rgb[2]) / 255.0f * 15.0f) & 0xF));
  }
  return g;
}

// The caller owns the result and releases it with GlowTextureFree; a missing, empty or damaged
// resource is logged and gives null.
GlowTexture* GlowTextureFromResource(uint32_t id, int size) {
  const uint32_t bytes = ResSize(id);
  const auto* data = static_cast<const uint8_t*>(bytes ? ResLock(id) : nullptr);
  if (!data) {
    LogWrite(LogFormat("glow: no resource %u", id), __FILE__, __LINE__);
    return nullptr;
  }
  GlowDescription d;
  std::string error;
  const bool ok = GlowDescriptionParse(data, bytes, &d, &error);
  // The description holds its own copies, so the lock can end here, whether or not the parse
  // succeeded.
  ResUnlockById(id);
  if (!ok) {
    LogWrite(LogFormat("glow: resource %u is damaged: %s", id, error.c_str()), __FILE__, __LINE__);
    return nullptr;
  }
  return GlowTextureCreate(d, size);
}

void GlowTextureFree(GlowTexture* g) {
  if (!g) return;
  if (g->streak) gr_free(g->streak);
  if (g->disc) gr_free(g->disc);
  for (auto& ramp : g->ramps)
    if (ramp[0]) ShadeTablesFree(ramp, 32);
  delete g;
}

// ---- interface colours ----

namespace {
uint32_t g_uiColours[kShadeNamedCount] = {};
}  // namespace

void ColorSetupUi() {
  const uint8_t* palette = ShadePhasePalette();
  const int depth = ScreenGetDepth();
  for (int i = 0; i < kShadeNamedCount; ++i) {
    const int index = ShadeNamedColor(ShadeNamed(i));
    if (depth != 15 && depth != 16) {
      g_uiColours[i] = uint32_t(index);
      continue;
    }
    const uint8_t* c = palette + 3 * index;
    // Black is raised to (8, 8, 8), which packs to 0x0841 or 0x0421 instead of 0.
    g_uiColours[i] = ShadeNamed(i) == kShadeBlack ? ColorRgbToPixel(8, 8, 8) : ColorRgbToPixel(c[0], c[1], c[2]);
  }
}

// An index out of range gives 0, as does an entry read before ColorSetupUi has run.
uint32_t ColorUi(int which) { return which >= 0 && which < kShadeNamedCount ? g_uiColours[which] : 0; }
