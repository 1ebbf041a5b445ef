#include "scenery/propeller.h"

#include <algorithm>
#include <cmath>

#include "g2/canvas.h"
#include "m3d/p3d.h"

namespace {

constexpr float kTwoPi = 6.28318530718f;
// Above this many blade passes a second (rad/s x blades) the eye sees a disc.
constexpr float kDiscRate = 120.0f;
constexpr int kDiscImages = 6;

int32_t Pixel(int32_t index) {
  const gr_canvas* c = gr_get_canvas();
  const uint16_t* table = gr_get_color_table(0);
  if (c && c->bm.type == BMT_FLAT16 && table) return table[index & 0xFF];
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

}  // namespace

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

void PropellerDraw(uint16_t angle, float rate, float blur, const PropellerRecord& record) {
  if (!p3d_get_context()) return;
  p3d_set_poly_mode(0);
  const bool disc = PropellerIsDisc(rate, record.blades);
  Colour(disc ? record.discColour : record.bladeColour);
  const float width = record.radius * (disc ? 0.05f : 0.09f);
  for (uint16_t a : PropellerBladeAngles(angle, rate, blur, record.blades)) Blade(record, a, width);
}
