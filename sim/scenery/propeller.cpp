#include "scenery/propeller.h"

#include <algorithm>
#include <cmath>

#include "g2/canvas.h"
#include "m3d/p3d.h"
#include "qmd3d/qmd3d_hw.h"
#include "scenery/glow.h"

namespace {

constexpr float kTwoPi = 6.28318530718f;
// Above this many blade passes a second (rad/s x blades) the eye sees a disc.
constexpr float kDiscRate = 120.0f;
constexpr int kDiscImages = 6;

int32_t Pixel(int32_t index) {
  const gr_canvas* c = gr_get_canvas();
  const uint16_t* table = gr_get_color_table(0);
  // (the 3D device draws flat polygons in palette colours: it takes the index)
  if (c && c->bm.type == BMT_FLAT16 && table && !qmd3d_active()) return table[index & 0xFF];
  return index;
}

// A blade: a thin quad in the hub's y-z plane from near the hub to the tip.
void Blade(const PropellerRecord& r, uint16_t angle, float width) {
  const float a = float(angle) * (kTwoPi / 65536.0f);
  const float c = std::cos(a), s = std::sin(a);
  // along the blade (y, z) and across it
  const float ay = c, az = s, cy = -s * width, cz = c * width;
  const float in = r.radius * 0.12f, out = r.radius;
  const float corners[4][2] = {{in, -1}, {out, -0.6f}, {out, 0.6f}, {in, 1}};
  struct {
    p3d_point point;
    uint8_t spare[64];
  } pts[4]{};
  p3d_point* ptrs[4];
  for (int i = 0; i < 4; ++i) {
    const float along = corners[i][0], across = corners[i][1];
    const m3_vector v = {r.hub[0], r.hub[1] + ay * along + cy * across, r.hub[2] + az * along + cz * across};
    p3d_transform_points(1, &pts[i].point, &v);
    ptrs[i] = &pts[i].point;
  }
  p3d_draw_poly(4, ptrs);
}

void Colour(uint8_t index) {
  const int32_t pixel = Pixel(index);
  p3d_set_color(pixel);
  // The flat set-up takes its colour from the polygon source.
  p3d_set_texture(p3d_source(uint32_t(pixel)));
}

// How much of its colour the brightest glow texel lays over the scene.
constexpr float kGlowStrength = 0.45f;

// A glow colour from its packed 12-bit word (4 bits a channel).
void Unpack(uint16_t packed, int rgb[3]) {
  rgb[0] = (packed >> 8 & 0xF) * 17;
  rgb[1] = (packed >> 4 & 0xF) * 17;
  rgb[2] = (packed & 0xF) * 17;
}

}  // namespace

bool PropellerGlowDraw(const PropellerRecord& r, const GlowTexture& glow) {
  gr_canvas* c = gr_get_canvas();
  if (qmd3d_active() || !p3d_get_context() || !c || !c->bm.bits || !glow.disc || glow.discLevels < 1) return false;
  if (c->bm.type != BMT_FLAT16 && c->bm.type != BMT_FLAT8) return false;
  // The hub and the ends of two radii at right angles, on the screen.
  const m3_vector corners[3] = {{r.hub[0], r.hub[1], r.hub[2]},
                                {r.hub[0], r.hub[1] + r.radius, r.hub[2]},
                                {r.hub[0], r.hub[1], r.hub[2] + r.radius}};
  float sx[3], sy[3];
  for (int i = 0; i < 3; ++i) {
    struct {
      p3d_point point;
      uint8_t spare[64];
    } slot{};
    p3d_transform_points(1, &slot.point, &corners[i]);
    if (slot.point.outcode & P3D_CC_NEAR) return false;
    sx[i] = float(slot.point.sv.x) / 65536.0f;
    sy[i] = float(slot.point.sv.y) / 65536.0f;
  }
  // Screen = hub + u a + v b for (u, v) on the unit disc; each pixel maps back.
  const float ax = sx[1] - sx[0], ay = sy[1] - sy[0], bx = sx[2] - sx[0], by = sy[2] - sy[0];
  const float det = ax * by - ay * bx;
  if (std::fabs(det) < 1.0f) return false;  // edge-on, or under a pixel
  const float ex = std::fabs(ax) + std::fabs(bx), ey = std::fabs(ay) + std::fabs(by);
  const int x0 = std::max(int(std::floor(sx[0] - ex)), std::max(0, int(c->clip.left >> 16)));
  const int x1 = std::min(int(std::ceil(sx[0] + ex)), std::min(int(c->bm.w), int(c->clip.right >> 16)));
  const int y0 = std::max(int(std::floor(sy[0] - ey)), std::max(0, int(c->clip.top >> 16)));
  const int y1 = std::min(int(std::ceil(sy[0] + ey)), std::min(int(c->bm.h), int(c->clip.bottom >> 16)));
  if (x0 >= x1 || y0 >= y1) return true;
  // The level whose quarter disc is about as wide as the disc's radius on the screen.
  const float across = std::sqrt(std::fabs(det));
  int level = 0;
  while (level + 1 < glow.discLevels && float(glow.disc[level + 1].w) >= across) ++level;
  const gr_bitmap& tex = glow.disc[level];
  const int size = tex.w;
  // The weight of each of the 32 levels: its value against the brightest.
  float top = 0.0f;
  for (float v : glow.levels) top = std::max(top, v);
  float weight[32];
  for (int k = 0; k < 32; ++k) weight[k] = top > 0.0f ? std::clamp(glow.levels[k] / top, 0.0f, 1.0f) * kGlowStrength : 0.0f;
  int colours[3][3];
  for (int b = 0; b < 3; ++b) Unpack(glow.packed[b], colours[b]);
  for (int y = y0; y < y1; ++y) {
    uint8_t* row = c->bm.bits + size_t(y) * c->bm.row;
    for (int x = x0; x < x1; ++x) {
      const float px = float(x) + 0.5f - sx[0], py = float(y) + 0.5f - sy[0];
      const float u = (px * by - py * bx) / det, v = (ax * py - ay * px) / det;
      if (u * u + v * v >= 1.0f) continue;
      // The texture holds a quarter of the disc, its centre at the corner.
      const int i = std::min(size - 1, int(std::fabs(u) * float(size)));
      const int j = std::min(tex.h - 1, int(std::fabs(v) * float(size)));
      const uint8_t t = tex.bits[size_t(j) * tex.row + size_t(i)];
      if (!t) continue;
      const int k = (t - 1) & 31, band = std::min(2, (t - 1) >> 5);
      if (c->bm.type == BMT_FLAT16) {
        auto* p = reinterpret_cast<uint16_t*>(row) + x;
        const float w = weight[k];
        const int* col = colours[band];
        const int pr = (*p >> 11) << 3, pg = ((*p >> 5) & 63) << 2, pb = (*p & 31) << 3;
        const int nr = int(float(pr) + float(col[0] - pr) * w), ng = int(float(pg) + float(col[1] - pg) * w);
        const int nb = int(float(pb) + float(col[2] - pb) * w);
        *p = uint16_t((nr >> 3) << 11 | (ng >> 2) << 5 | (nb >> 3));
      } else if (const uint8_t* ramp = glow.ramps[band][std::min(31, int(weight[k] * 32.0f))]) {
        row[x] = ramp[row[x]];
      }
    }
  }
  return true;
}

bool PropellerIsDisc(float rate, int blades) { return std::fabs(rate) * float(std::max(blades, 1)) >= kDiscRate; }

std::vector<uint16_t> PropellerBladeAngles(uint16_t angle, float rate, float blur, int blades) {
  blades = std::clamp(blades, 1, 8);
  std::vector<uint16_t> out;
  const int step = 65536 / blades;
  if (!PropellerIsDisc(rate, blades)) {
    for (int b = 0; b < blades; ++b) out.push_back(uint16_t(angle + b * step));
    return out;
  }
  // The images trail behind the blade over the arc it swept, never more than
  // the gap to the next blade (that would only lay images on each other).
  const float arc = std::min(std::fabs(blur), kTwoPi / float(blades)) * (65536.0f / kTwoPi);
  const float dir = rate < 0.0f ? 1.0f : -1.0f;
  for (int b = 0; b < blades; ++b)
    for (int i = 0; i < kDiscImages; ++i)
      out.push_back(uint16_t(int32_t(angle) + b * step + int32_t(dir * arc * float(i) / float(kDiscImages))));
  return out;
}

void PropellerDraw(uint16_t angle, float rate, float blur, const PropellerRecord& record, const GlowTexture* glow) {
  if (!p3d_get_context()) return;
  p3d_set_poly_mode(0);
  const bool disc = PropellerIsDisc(rate, record.blades);
  if (disc && glow) PropellerGlowDraw(record, *glow);
  Colour(disc ? record.discColour : record.bladeColour);
  const float width = record.radius * (disc ? 0.05f : 0.09f);
  for (uint16_t a : PropellerBladeAngles(angle, rate, blur, record.blades)) Blade(record, a, width);
}
