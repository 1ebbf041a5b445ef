/*
 * Draws a list of fixed directions as stars that turn with the camera but do not shift when it
 * moves. The setters fill one shared state record, which the draw reads together with the current
 * canvas and 3D context. Splats need the ramp set beforehand, because their brightness is looked
 * up in its two tables.
 */
#include "m3d/stars.h"

#include <algorithm>
#include <cmath>

#include "g2/ops.h"
#include "g2/state.h"
#include "m3d/p3d.h"

namespace {

struct Stars {
  int count = 0;
  // Borrowed, not copied: this array and the colours must stay alive until the list is replaced or
  // reset.
  const float* dirs = nullptr;
  const uint8_t* colours = nullptr;
  int a = 0, b = 0;
  int splat_width = 16000;
  uint8_t M[256] = {};
  uint8_t R[256] = {};
  bool pixel_test = true;
  float limit = 1e16f;
  float weight = 0;
};
Stars& st() {
  static Stars s;
  return s;
}

using Plot = void (*)(uint32_t index, int x, int y);

// Deeper screens with the remap fill: the index goes through the remap table
// and colour table 0 straight into the 16-bit pixel.
void plot_remap16(uint32_t index, int x, int y) {
  const gr_canvas* c = g2().cur;
  const auto* remap = reinterpret_cast<const uint8_t*>(c->fill_param);
  const uint16_t* ctab = gr_get_color_table(0);
  if (!remap || !ctab) return;
  const uint16_t v = ctab[remap[index & 0xFF]];
  uint8_t* p = c->bm.bits + static_cast<ptrdiff_t>(y) * c->bm.row + 2 * x;
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// Clips each pixel on its own, since a splat's right or lower neighbour can leave the clip
// rectangle even when the star is in view. Right and bottom are exclusive.
void put(Plot plot, uint32_t index, int x, int y) {
  const gr_canvas* c = g2().cur;
  if (x < (c->clip.left >> 16) || x >= (c->clip.right >> 16) || y < (c->clip.top >> 16) ||
      y >= (c->clip.bottom >> 16))
    return;
  if (st().pixel_test && g2().cur_ops->read_index(x, y) != 0) return;
  plot(index, x, y);
}

}  // namespace

void stars_set_ramp(int a, int b, int splat_width) {
  Stars& s = st();
  s.a = a;
  s.b = b;
  s.splat_width = splat_width;
  // The two extra steps leave room for "no pixel" at the dark end: with 200..210 the span is 12
  // and the base 199, so step 0 stays 0 and magnitude 255 gives step 11, colour 210.
  const int span = a < b ? b - a + 2 : b - a - 2;
  const int base = a < b ? a - 1 : a + 1;
  for (int i = 0; i < 256; ++i) {
    const int d = static_cast<int>(std::floor(std::pow(i / 256.0, 0.45776) * span));
    s.M[i] = d ? static_cast<uint8_t>(base + d) : 0;
  }
  std::fill(s.R, s.R + 256, uint8_t{0});
  for (int c = std::min(a, b); c <= std::max(a, b); ++c) {
    if (c < 0 || c > 255) continue;
    for (int i = 255; i >= 1; --i)
      if (s.M[i] == c) {
        s.R[c] = static_cast<uint8_t>(i);
        break;
      }
  }
}

void stars_set_list(int count, const float* directions, const uint8_t* colours) {
  st().count = std::max(count, 0);
  st().dirs = directions;
  st().colours = colours;
}
void stars_set_pixel_test(bool on) { st().pixel_test = on; }
void stars_arm() {
  st().limit = 0;
  st().weight = 1;
}
const uint8_t* stars_magnitude_table() { return st().M; }
uint8_t stars_colour_magnitude(int colour) {
  return colour < 0 || colour > 255 ? 0 : st().R[colour];
}
void stars_reset() { st() = Stars{}; }

void stars_draw() {
  Stars& s = st();
  const gr_canvas* c = g2().cur;
  const float limit = std::max(s.limit, 0.0f) / std::sqrt(s.weight);  // unarmed: infinite
  // Disarmed before the checks below, so a pass that returns early still uses up the arming.
  s.limit = 1e16f;
  s.weight = 0;
  if (!c || !p3d_get_context() || !s.dirs || !s.colours || !(limit < 1e30f)) return;
  Plot plot = g2().cur_ops->plot_index;
  if (c->bm.type == BMT_FLAT16 && c->fill == FILL_REMAP) plot = plot_remap16;
  // With the camera at the origin, a direction can be transformed as if it were a position.
  const m3_vector saved = *p3d_get_camera_pos();
  const m3_vector origin = {0, 0, 0};
  p3d_set_camera_pos(&origin);
  p3d_start_frame();
  const bool splats = c->bm.w >= s.splat_width;
  for (int k = 0; k < s.count; ++k) {
    const m3_vector v = {s.dirs[3 * k], s.dirs[3 * k + 1], s.dirs[3 * k + 2]};
    p3d_point p{};
    p3d_transform_points(1, &p, &v);
    if (!(p.z > limit) || p.outcode != 0) continue;
    const uint8_t colour = s.colours[k];
    const int g = s.R[colour];
    if (splats && g >= 5) {
      const int fx = (p.sv.x >> 8) & 0xFF, fy = (p.sv.y >> 8) & 0xFF;
      const int x = p.sv.x >> 16, y = p.sv.y >> 16;
      // The four weights sum to 65536. Halfway between pixels each is 16384, so magnitude 255
      // gives 63 per pixel, which is colour 205 on a 200..210 ramp.
      const int w[4] = {(256 - fx) * (256 - fy), fx * (256 - fy), (256 - fx) * fy, fx * fy};
      for (int q = 0; q < 4; ++q) {
        const uint8_t m = s.M[std::min(255, (w[q] * g) >> 16)];
        if (m) put(plot, m, x + (q & 1), y + (q >> 1));
      }
    } else {
      put(plot, colour, (p.sv.x + 0x8000) >> 16, (p.sv.y + 0x8000) >> 16);
    }
  }
  p3d_set_camera_pos(&saved);
}
