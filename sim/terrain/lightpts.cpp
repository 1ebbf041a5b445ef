/*
 * Turns a light's intensity and distance into a size, then draws it as nothing, one blended pixel,
 * a ringed glow or a device dot. Single, flashing, sequenced and model lights go through ShowAt,
 * which rejects, projects and draws one light; strings go through DrawPiece, which can write a
 * whole run of tiny lights without it. LightRamps must run first, as 8-bit pictures and device
 * dots take their colours from the tables it fills. Strings also share g_strings, which
 * LightFrameSetup resets. Drawing needs a current 3D context.
 */
#include "terrain/lightpts.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "g2/canvas.h"
#include "m3d/p3d.h"
#include "qmd3d/qmd3d_hw.h"
#include "shell/gametime.h"
#include "terrain/tlights.h"

namespace {

struct LightTables {
  uint8_t ramps[6][16] = {};
  uint8_t slope[16] = {};
  uint8_t blend[6][16][256] = {};  // 8-bit pictures: entry under the light -> lit entry
  bool ready = false;
};
LightTables g_lights;

// Least squared RGB distance over the 256 entries; on a tie the lowest index wins.
uint8_t Nearest(const uint8_t* pal, int r, int g, int b) {
  int best = 0, bestD = 1 << 30;
  for (int i = 0; i < 256; ++i) {
    const int dr = pal[3 * i] - r, dg = pal[3 * i + 1] - g, db = pal[3 * i + 2] - b;
    const int d = dr * dr + dg * dg + db * db;
    if (d < bestD) bestD = d, best = i;
  }
  return uint8_t(best);
}

// The light at `level` added to the pixel at (x, y) of the current canvas.
void BlendPixel(gr_canvas* c, int colour, int level, int x, int y) {
  // The clip box is 16.16 with right and bottom exclusive. The bitmap's own size is tested as
  // well, since the row pointer below is computed unchecked.
  if (x < (c->clip.left >> 16) || y < (c->clip.top >> 16) || x >= (c->clip.right >> 16) ||
      y >= (c->clip.bottom >> 16) || x >= c->bm.w || y >= c->bm.h || x < 0 || y < 0)
    return;
  uint8_t* row = c->bm.bits + size_t(y) * c->bm.row;
  if (c->bm.type == BMT_FLAT16) {
    auto* p = reinterpret_cast<uint16_t*>(row) + x;
    const uint8_t* rgb = kLightColours[colour];
    // The 8-bit light share is cut to 5, 6 and 5 bits and the sum saturates: a red of 255 adds 31
    // at level 15 and 136 / 8 = 17 at level 8.
    const int r = std::min(31, (*p >> 11) + rgb[0] * level / 15 / 8);
    const int g = std::min(63, ((*p >> 5) & 63) + rgb[1] * level / 15 / 4);
    const int b = std::min(31, (*p & 31) + rgb[2] * level / 15 / 8);
    *p = uint16_t(r << 11 | g << 5 | b);
  } else if (c->bm.type == BMT_FLAT8 && g_lights.ready) {
    row[x] = g_lights.blend[colour][level][row[x]];
  }
}

// The ring between radii `inner` and `outer` (pixels) around (cx, cy).
void BlendRing(gr_canvas* c, int colour, int level, float cx, float cy, float inner, float outer) {
  const int y0 = int(std::floor(cy - outer)), y1 = int(std::ceil(cy + outer));
  const int x0 = int(std::floor(cx - outer)), x1 = int(std::ceil(cx + outer));
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const float dx = float(x) + 0.5f - cx, dy = float(y) + 0.5f - cy;
      const float d2 = dx * dx + dy * dy;
      // Half open, so neighbouring rings that share a radius never blend a pixel twice.
      if (d2 < outer * outer && d2 >= inner * inner) BlendPixel(c, colour, level, x, y);
    }
}

}  // namespace

void LightRamps(const uint8_t palette[768]) {
  for (int c = 0; c < 6; ++c)
    for (int j = 0; j < 16; ++j)
      g_lights.ramps[c][j] = Nearest(palette, kLightColours[c][0] * j / 15, kLightColours[c][1] * j / 15,
                                     kLightColours[c][2] * j / 15);
  for (int i = 0; i < 16; ++i) {
    const int w = 255 * i / 15;
    g_lights.slope[i] = Nearest(palette, 255, w, w);  // white x i / 15 + red x (1 - i / 15)
  }
  for (int c = 0; c < 6; ++c)
    for (int j = 0; j < 16; ++j)
      for (int p = 0; p < 256; ++p)
        g_lights.blend[c][j][p] = Nearest(palette, std::min(255, palette[3 * p] + kLightColours[c][0] * j / 15),
                                          std::min(255, palette[3 * p + 1] + kLightColours[c][1] * j / 15),
                                          std::min(255, palette[3 * p + 2] + kLightColours[c][2] * j / 15));
  g_lights.ready = true;
}

uint8_t LightRampColour(int colour, int level) {
  return g_lights.ramps[std::clamp(colour, 0, 5)][std::clamp(level, 0, 15)];
}

uint8_t LightSlopeColour(float low, float high, float ratio) {
  if (!(high != low)) return g_lights.slope[0];
  // Sixteen equal steps from low to high: with 0 and 0.16, a ratio of 0.085 gives 8.5 and so entry
  // 8. Ratios outside the range clamp to the red or white end.
  const int i = int((ratio - low) * 16.0f / (high - low));
  return g_lights.slope[std::clamp(i, 0, 15)];
}

float LightPointSize(float intensity, float d2) { return d2 > 0 ? intensity * 1000000.0f / d2 : 1e30f; }

namespace {

// The light at `world` (its transform from `local`, the same point in the
// current object space).
LightDrawn ShowAt(int colour, const m3_vector& world, const m3_vector& local, float intensity) {
  colour = std::clamp(colour, 0, 5);
  if (p3d_point_outcode(&world)) return kLightNone;  // outside a view plane
  const m3_vector* eye = p3d_get_camera_pos();
  const float dx = world.x - eye->x, dy = world.y - eye->y, dz = world.z - eye->z;
  const float d2 = dx * dx + dy * dy + dz * dz;
  if (d2 / 16.0f > intensity * 1000000.0f) return kLightNone;
  const float s = LightPointSize(intensity, d2);
  if (s < 1.0f / 16.0f) return kLightNone;
  struct {
    p3d_point point;
    uint8_t spare[64];
  } slot{};
  // The projection works from the current object space, so it takes the local point, whereas the
  // plane test and the distance above took the world one.
  p3d_transform_points(1, &slot.point, &local);
  // Sizes from 1/16 up to 1 give levels 1 to 15: 0.44 gives 7.
  const int level = s < 1.0f ? int(s * 16.0f) : 15;
  if (qmd3d_active()) {
    p3d_set_color(LightRampColour(colour, level));
    // The dot grows with the root of the size but stays 1 up to size 4/3; size 100 gives about
    // 8.7.
    qmd3d_draw_dot(&slot.point, s < 1.0f ? 1.0f : std::max(1.0f, std::sqrt(s * 0.05f * 15.0f)));
    return kLightDot;
  }
  gr_canvas* c = gr_get_canvas();
  if (!c || !c->bm.bits) return kLightNone;
  const float sx = float(slot.point.sv.x) / 65536.0f, sy = float(slot.point.sv.y) / 65536.0f;
  if (s < 4.604f) {
    BlendPixel(c, colour, level, int(std::floor(sx)), int(std::floor(sy)));
    return kLightPixel;
  }
  // A glow: rings of falling level from r0 inwards to the core, then the core.
  const float width = float(c->bm.w);
  // A fraction of the picture width, floored to 1/65536. At size 4.604 and width 640 the core
  // radius is about 1.05 pixels; below size 1 the logarithm would be negative.
  const float core = std::floor(std::sqrt(std::log(s) * 0.1805054151624549f) * 2.0f / 640.0f * 65536.0f) / 65536.0f * width;
  float radius[16];
  for (int i = 0; i < 15; ++i)
    radius[i] = std::floor(65536.0f * std::sqrt(s) * std::sqrt(0.025f / (27306.666f * float(i + 1)))) / 65536.0f * width;
  radius[15] = 0.0f;
  // Stops at the first ring inside the core. Each ring ends where the next begins, so levels do
  // not pile up within one glow.
  for (int i = 0; i < 15 && radius[i] >= core; ++i)
    BlendRing(c, colour, i, sx, sy, std::max(radius[i + 1], core), radius[i]);
  BlendRing(c, colour, 15, sx, sy, 0.0f, core);
  return kLightGlow;
}

}  // namespace

// World and local are the same point here, so this holds only while the current object space is
// world space.
LightDrawn LightPointShow(int colour, const float position[3], float intensity) {
  const m3_vector p = {position[0], position[1], position[2]};
  return ShowAt(colour, p, p, intensity);
}

LightDrawn LightPointFlash(int colour, const float position[3], float intensity, float onFraction, float period,
                           double phase) {
  return LightPointShow(colour, position, intensity * LightFlashEnvelope(period, onFraction, phase + g_gameClock.time));
}

// ---- light strings ----

namespace {

struct StringFrame {
  double limit = 262144.0;  // 4 pixels in 16.16 screen units
  int pixels = 0;
};
StringFrame g_strings;

// A string as drawn: its first light, the step between lights, the count.
struct Oriented {
  int colour;
  m3_vector first, step;
  int count;
  float intensity;
  m3_vector At(int i) const { return {first.x + step.x * float(i), first.y + step.y * float(i), first.z + step.z * float(i)}; }
};

float Distance2(const m3_vector& p) {
  const m3_vector* eye = p3d_get_camera_pos();
  const float dx = p.x - eye->x, dy = p.y - eye->y, dz = p.z - eye->z;
  return dx * dx + dy * dy + dz * dz;
}

// The pixel level (0 .. 15) of a light smaller than a pixel.
int SubPixelLevel(float intensity, const m3_vector& p) {
  const float s = LightPointSize(intensity, Distance2(p));
  return s < 1.0f / 16.0f ? 0 : int(std::min(s, 0.9999f) * 16.0f);
}

// Draws m lights from index i0 in order. The piece is dropped, drawn at once, or halved and tried
// again, down to single lights, which ShowAt tests one by one.
void DrawPiece(const Oriented& s, int i0, int m) {
  if (m <= 1) {
    const m3_vector p = s.At(i0);
    ShowAt(s.colour, p, p, s.intensity);
    return;
  }
  const m3_vector a = s.At(i0), b = s.At(i0 + m - 1);
  const uint32_t oa = p3d_point_outcode(&a), ob = p3d_point_outcode(&b);
  if (oa & ob) return;  // the whole piece lies beyond one plane
  // With both ends inside the view volume everything between them is too, so the middle can be
  // projected.
  if (!oa && !ob) {
    const m3_vector mid = {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2};
    struct {
      p3d_point point;
      uint8_t spare[64];
    } pa{}, pb{}, pm{};
    p3d_transform_points(1, &pa.point, &a);
    p3d_transform_points(1, &pb.point, &b);
    p3d_transform_points(1, &pm.point, &mid);
    // Perspective keeps a line straight but crowds its far part, so the gap between the projected
    // middle and the mean of the projected ends shows how uneven the spacing is.
    const double dx = double(pm.point.sv.x) - (double(pa.point.sv.x) + pb.point.sv.x) / 2;
    const double dy = double(pm.point.sv.y) - (double(pa.point.sv.y) + pb.point.sv.y) / 2;
    if (dx * dx + dy * dy < g_strings.limit * g_strings.limit) {
      // Straight enough on the screen: drawn at once.
      const float sa = LightPointSize(s.intensity, Distance2(a)), sb = LightPointSize(s.intensity, Distance2(b));
      gr_canvas* c = gr_get_canvas();
      if (!qmd3d_active() && c && c->bm.bits && sa < 1.0f && sb < 1.0f) {
        // One pixel a light along the line, its level between the ends'.
        const int la = SubPixelLevel(s.intensity, a), lb = SubPixelLevel(s.intensity, b);
        const double ax = pa.point.sv.x / 65536.0, ay = pa.point.sv.y / 65536.0;
        const double bx = pb.point.sv.x / 65536.0, by = pb.point.sv.y / 65536.0;
        for (int j = 0; j < m; ++j) {
          const double f = double(j) / double(m - 1);
          // Levels 4 and 8 at the ends of five lights give 4, 5, 6, 7, 8.
          const int level = int(std::lround(la + (lb - la) * f));
          if (level < 1) continue;
          BlendPixel(c, std::clamp(s.colour, 0, 5), level, int(std::floor(ax + (bx - ax) * f)),
                     int(std::floor(ay + (by - ay) * f)));
          ++g_strings.pixels;
        }
        return;
      }
      for (int j = 0; j < m; ++j) {
        const m3_vector p = s.At(i0 + j);
        ShowAt(s.colour, p, p, s.intensity);
      }
      return;
    }
  }
  const int half = m / 2;
  DrawPiece(s, i0, half);
  DrawPiece(s, i0 + half, m - half);
}

// Unusable spacing or length gives one light. Length 95 at spacing 10 gives 10.5, so 10 lights;
// the cap comes before the conversion to int.
int LightCount(const LightString& s) {
  if (!(s.spacing > 0.0f) || !(s.length >= 0.0f)) return 1;
  const float n = s.length / s.spacing + 1.0f;
  return n >= 65536.0f ? 65536 : int(n);  // a row is never longer than that
}

// Only the direction comes from end; length and spacing set how far a string reaches. Coinciding
// ends give zero, which stacks the lights at start.
m3_vector Direction(const LightString& s) {
  const float dx = s.end[0] - s.start[0], dy = s.end[1] - s.start[1], dz = s.end[2] - s.start[2];
  const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
  if (!(len > 0.0f)) return {0.0f, 0.0f, 0.0f};
  return {dx / len, dy / len, dz / len};
}

}  // namespace

void LightFrameSetup() { g_strings = StringFrame{}; }
int LightStringPixels() { return g_strings.pixels; }

void LightStringDraw(const LightString& s) {
  const int n = LightCount(s);
  const m3_vector start = {s.start[0], s.start[1], s.start[2]};
  if (n <= 1) {
    ShowAt(s.colour, start, start, s.intensity);
    return;
  }
  const m3_vector dir = Direction(s);
  Oriented o{s.colour, start, {dir.x * s.spacing, dir.y * s.spacing, dir.z * s.spacing}, n, s.intensity};
  const m3_vector last = o.At(n - 1);
  if (Distance2(last) > Distance2(start)) {
    // From the far end: nearer lights are drawn over farther ones.
    o.first = last;
    o.step = {-o.step.x, -o.step.y, -o.step.z};
  }
  // Pieces of 2^k lights, the longest first.
  int at = 0;
  // 21 lights become pieces of 16, 4 and 1, so each halving in DrawPiece comes out even.
  while (at < n) {
    int m = 1;
    while (m * 2 <= n - at) m *= 2;
    DrawPiece(o, at, m);
    at += m;
  }
}

void LightPointSequence(const LightString& s, float speed, float onFraction, float period) {
  const int n = LightCount(s);
  const m3_vector dir = Direction(s);
  for (int i = 0; i < n; ++i) {
    const float along = float(i) * s.spacing;
    const m3_vector p = {s.start[0] + dir.x * along, s.start[1] + dir.y * along, s.start[2] + dir.z * along};
    // Spacing 100 at speed 1000 puts each light 0.1 s ahead of the one before, so the flash runs
    // from end towards start; speed 0 keeps them in step.
    const double t = (speed != 0.0f ? double(along) / speed : 0.0) + g_gameClock.time;
    ShowAt(s.colour, p, p, s.intensity * LightFlashEnvelope(period, onFraction, t));
  }
}

// ---- model lights ----

int ModelLightSeed(uint32_t identity) { return int((identity * 2654435761u) >> 24); }

// The object transform must already be set in the context. Kinds 31 to 62 and above 63 draw
// nothing.
void ModelLightsDraw(const ModelLight* lights, int count, uint32_t identity) {
  if (!lights || count <= 0 || !LightsOnPhase(LightsPhase())) return;
  const p3d_context* ctx = p3d_get_context();
  if (!ctx) return;
  const int seed = ModelLightSeed(identity);
  const float a = float(seed) / 255.0f + 0.5f;
  const double t = g_gameClock.time;
  for (int i = 0; i < count; ++i) {
    const ModelLight& l = lights[i];
    const m3_vector local = {l.x, l.y, l.z};
    m3_vector world;
    m3_xform_apply(&world, &ctx->object, &local);
    // Seed 51 gives intensity 0.7 and a period of 1.5; over all seeds the period runs from 1.3 to
    // 2.3.
    if (l.kind <= 4) {
      // Red flashers, each object on its own beat.
      ShowAt(0, world, local, a * LightFlashEnvelope(float(seed) / 255.0f + 1.3f, 0.5f, double(seed) + t));
    } else if (l.kind <= 7) {
      ShowAt(2, world, local, a);
    } else if (l.kind <= 30) {
      ShowAt(5, world, local, a);
    } else if (l.kind == 63) {
      // A 4 s cycle lit in its first half, reaching intensity 7 at t = 1. The seed plays no part,
      // so these blink together on different objects.
      const double v = std::sin(2.0 * 3.14159265358979 * 0.25 * t);
      if (v > 0) ShowAt(5, world, local, float(7.0 * v * v));
    }
  }
}
