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
  if (x < (c->clip.left >> 16) || y < (c->clip.top >> 16) || x >= (c->clip.right >> 16) ||
      y >= (c->clip.bottom >> 16) || x >= c->bm.w || y >= c->bm.h || x < 0 || y < 0)
    return;
  uint8_t* row = c->bm.bits + size_t(y) * c->bm.row;
  if (c->bm.type == BMT_FLAT16) {
    auto* p = reinterpret_cast<uint16_t*>(row) + x;
    const uint8_t* rgb = kLightColours[colour];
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
  const int i = int((ratio - low) * 16.0f / (high - low));
  return g_lights.slope[std::clamp(i, 0, 15)];
}

float LightPointSize(float intensity, float d2) { return d2 > 0 ? intensity * 1000000.0f / d2 : 1e30f; }

LightDrawn LightPointShow(int colour, const float position[3], float intensity) {
  colour = std::clamp(colour, 0, 5);
  const m3_vector p = {position[0], position[1], position[2]};
  if (p3d_point_outcode(&p)) return kLightNone;  // outside a view plane
  const m3_vector* eye = p3d_get_camera_pos();
  const float dx = p.x - eye->x, dy = p.y - eye->y, dz = p.z - eye->z;
  const float d2 = dx * dx + dy * dy + dz * dz;
  if (d2 / 16.0f > intensity * 1000000.0f) return kLightNone;
  const float s = LightPointSize(intensity, d2);
  if (s < 1.0f / 16.0f) return kLightNone;
  struct {
    p3d_point point;
    uint8_t spare[64];
  } slot{};
  p3d_transform_points(1, &slot.point, &p);
  const int level = s < 1.0f ? int(s * 16.0f) : 15;
  if (qmd3d_active()) {
    p3d_set_color(LightRampColour(colour, level));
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
  const float core = std::floor(std::sqrt(std::log(s) * 0.1805054151624549f) * 2.0f / 640.0f * 65536.0f) / 65536.0f * width;
  float radius[16];
  for (int i = 0; i < 15; ++i)
    radius[i] = std::floor(65536.0f * std::sqrt(s) * std::sqrt(0.025f / (27306.666f * float(i + 1)))) / 65536.0f * width;
  radius[15] = 0.0f;
  for (int i = 0; i < 15 && radius[i] >= core; ++i)
    BlendRing(c, colour, i, sx, sy, std::max(radius[i + 1], core), radius[i]);
  BlendRing(c, colour, 15, sx, sy, 0.0f, core);
  return kLightGlow;
}

LightDrawn LightPointFlash(int colour, const float position[3], float intensity, float onFraction, float period,
                           double phase) {
  return LightPointShow(colour, position, intensity * LightFlashEnvelope(period, onFraction, phase + g_gameClock.time));
}
