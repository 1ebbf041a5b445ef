/*
 * Draws three fixed test pictures from one set of tables that is built in memory. The first call
 * to any entry point except the name and aircraft loader fills the shared static data through
 * make(), and later calls reuse it. A draw then picks the shade table for the canvas depth, clears
 * to the sky, opens a context, places the camera and renders the floor or the model. An 8-bit
 * canvas also needs qmd3d_scene_colours() first, because drawing does not install the palette.
 */
#include "qmd3d/qmd3d_scenes.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

#include "g2/flat.h"
#include "g2/palette.h"
#include "m3d/p3d_model_build.h"
#include "qmd3d/qmd3d_hw.h"

namespace {

struct SceneData {
  std::uint8_t pal[768] = {};
  std::uint8_t shade[16 * 256] = {};
  std::uint16_t colours[256] = {};
  std::uint16_t shade16[16 * 512] = {};
  std::uint8_t fuselage_bits[64 * 64] = {};
  std::uint8_t floor_bits[16 * 16] = {};
  gr_bitmap fuselage{}, floor{};
  bool made = false;
};
SceneData g;

// Hue g (0..15) at level l (0..15) is index 16·g + l.
constexpr int idx(int hue, int level) { return hue * 16 + level; }

// Runs once. The flag is a plain bool set at the very end and has no lock, so the first call must
// not race with another.
void make() {
  if (g.made) return;
  static const int base[16][3] = {{230, 230, 230}, {220, 40, 30},  {240, 210, 40},  {40, 170, 60},  {40, 80, 220},
                                  {190, 200, 210}, {150, 100, 50}, {110, 170, 240}, {240, 140, 40}, {160, 60, 200},
                                  {40, 200, 200},  {120, 120, 120}, {250, 250, 250}, {90, 140, 60},  {200, 180, 140},
                                  {20, 20, 40}};
  // Level 15 gives the base colour itself and level 0 a sixteenth of it: 230 becomes 230 * 1 / 16
  // = 14, so no ramp reaches black unless the base is very dark.
  for (int h = 0; h < 16; ++h)
    for (int l = 0; l < 16; ++l)
      for (int c = 0; c < 3; ++c) g.pal[3 * idx(h, l) + c] = std::uint8_t(base[h][c] * (l + 1) / 16);
  // Row r darkens a colour to (r + 1)/16 of its level.
  for (int r = 0; r < 16; ++r)
    for (int i = 0; i < 256; ++i) g.shade[r * 256 + i] = std::uint8_t((i & 0xF0) | ((i & 15) * (r + 1) / 16));
  // Reads the finished palette, so it has to follow the loop above.
  gr_fill_pal16_table(g.colours, g.pal);
  // The same darkening for 5-6-5 colours, as two halves added: the low byte
  // (green's low bits, blue) and the high byte (red, green's high bits).
  for (int r = 0; r < 16; ++r)
    for (int v = 0; v < 256; ++v) {
      // White, 0xFFFF, at row 7 has k = 8. The low byte gives green 3 and blue 15, the high byte
      // red 15 and green 28, and the sum is 15, 31, 15. The high green bits weigh 8, and 56 + 7 =
      // 63 is the largest sum, so adding the halves never carries into red.
      const int k = r + 1;
      const int gl = v >> 5, b = v & 31;
      const int red = v >> 3, gh = v & 7;
      g.shade16[r * 512 + v] = std::uint16_t((gl * k / 16) << 5 | b * k / 16);
      g.shade16[r * 512 + 256 + v] = std::uint16_t((red * k / 16) << 11 | (gh * 8 * k / 16) << 5);
    }
  // Fuselage: silver with a blue band and red checks at the tail end.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      int c = idx(5, 15);
      if (y >= 24 && y < 36) c = idx(4, 15);
      else if (x < 16 && ((x / 8 + y / 8) & 1)) c = idx(1, 15);
      // Comes last so that the dark seams at columns 31 and 63 also cut through the band.
      if (x % 32 == 31) c = idx(11, 12);
      g.fuselage_bits[y * 64 + x] = std::uint8_t(c);
    }
  gr_init_bitmap(&g.fuselage, g.fuselage_bits, BMT_FLAT8, 0, 64, 64);
  // Marks the bitmap as being in no texture slot, the same value that tex_cache writes when it
  // unlinks one.
  g.fuselage.cache_slot = -1;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      g.floor_bits[y * 16 + x] = std::uint8_t(((x / 4 + y / 4) & 1) ? idx(3, 13) : idx(13, 10));
  // Index 239 along the top row and left column draws a grid line wherever two tiles meet.
  for (int i = 0; i < 16; ++i) g.floor_bits[i] = g.floor_bits[i * 16] = std::uint8_t(idx(14, 15));
  gr_init_bitmap(&g.floor, g.floor_bits, BMT_FLAT8, 0, 16, 16);
  g.floor.cache_slot = -1;
  g.made = true;
}

// Builds the view matrix with forward, left and up as its rows. Looking along +x, up x forward
// gives left = +y, and forward x left gives +z again. The view must not be vertical, since left
// would then have no length.
void look_at(m3_vector eye, m3_vector target) {
  m3_vector f;
  m3_vec_sub(&f, &target, &eye);
  m3_vec_normalize_in_place(&f);
  const m3_vector up = {0, 0, 1};
  m3_vector left;
  m3_vec_cross(&left, &up, &f);
  m3_vec_normalize_in_place(&left);
  m3_vector u;
  m3_vec_cross(&u, &f, &left);
  m3_xform cam;
  cam.m.v[0] = f;
  cam.m.v[1] = left;
  cam.m.v[2] = u;
  cam.t = eye;
  p3d_set_view_xform(&cam);
}

std::uint32_t colour(int index, bool native16) { return native16 ? g.colours[index & 0xFF] : std::uint32_t(index); }

// The hardware clear takes the palette index as it is; only the software fill needs the colour in
// the canvas's own form.
void clear(int index, bool native16, bool hardware) {
  gr_canvas* c = gr_get_canvas();
  if (hardware) {
    qmd3d_clear(std::uint32_t(index));
    return;
  }
  gr_fill_clip(colour(index, native16));
  (void)c;
}

void draw_floor(bool native16) {
  p3d_set_color(std::int32_t(colour(idx(3, 8), native16)));
  const float s = 4;
  // Covers x from -8 to 40 and y from -24 to 24 with 144 squares of side 4, each showing the whole
  // tile once.
  for (int gy = -6; gy < 6; ++gy)
    for (int gx = -2; gx < 10; ++gx) {
      const m3_vector v[4] = {{gx * s, gy * s, 0}, {gx * s, (gy + 1) * s, 0}, {(gx + 1) * s, (gy + 1) * s, 0}, {(gx + 1) * s, gy * s, 0}};
      // One at a time: the library's point stride may be shorter than the record.
      p3d_point pts[4] = {};
      for (int i = 0; i < 4; ++i) p3d_transform_points(1, &pts[i], &v[i]);
      const float uv[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
      p3d_point* list[4];
      for (int i = 0; i < 4; ++i) {
        pts[i].sv.u = uv[i][0];
        pts[i].sv.v = uv[i][1];
        list[i] = &pts[i];
      }
      p3d_set_texture(reinterpret_cast<p3d_source>(&g.floor));
      p3d_set_poly_mode(P3D_PM_TEXTURE);
      p3d_draw_poly(4, list);
    }
}

}  // namespace

// The names follow the order of the scene enum, and a number outside it gives "?".
const char* qmd3d_scene_name(int scene) {
  static const char* const names[] = {"front", "rear", "floor"};
  return scene >= 0 && scene < QMD3D_SCENE_COUNT ? names[scene] : "?";
}

void qmd3d_scene_colours() {
  make();
  gr_set_pal(0, 256, g.pal);
  gr_set_shade_table(g.shade, 16);
  gr_select_color_table(g.colours);
}

// Any value but 0 gives the floor. The bitmap is shared static data, so cache flags set on it stay
// there for later callers.
gr_bitmap* qmd3d_scene_texture(int which) {
  make();
  return which == 0 ? &g.fuselage : &g.floor;
}

void qmd3d_draw_scene(int scene, const p3d_model* aircraft, bool native16, bool hardware) {
  make();
  if (native16) gr_set_shade_table(g.shade16, 16);
  else gr_set_shade_table(g.shade, 16);
  clear(idx(7, 13), native16, hardware);
  // Without a context the canvas keeps just the sky.
  if (!p3d_begin_new_context()) return;
  p3d_set_zoom(scene == QMD3D_SCENE_FLOOR ? 1.3f : 1.8f);
  std::int32_t params[64] = {};
  switch (scene) {
    case QMD3D_SCENE_FRONT:
      look_at({7, 5.5f, 3.5f}, {0, 0, 0});
      break;
    case QMD3D_SCENE_REAR:
      look_at({-7.5f, -4.5f, 2.5f}, {-1, 0, 0});
      // 65536 is a full turn, so this is -6000, and 6000 * 360 / 65536 is about 33 degrees.
      params[0] = 65536 - 6000;  // turned about its hinge by 33 degrees
      break;
    default:
      look_at({-6, 0, 5}, {10, 0, 0});
      break;
  }
  p3d_start_frame();
  // A null aircraft is allowed and leaves an empty sky, with the frame and context still closed in
  // order.
  if (scene == QMD3D_SCENE_FLOOR) {
    draw_floor(native16);
  } else if (aircraft) {
    p3d_light_default();
    const m3_vector light = {0.3f, 0.5f, 0.8f};
    m3_vec_normalize(&p3d_light_dir, &light);
    p3d_model_textures[0] = &g.fuselage;
    // (the moving surfaces in the elevator's colour, the gear in the nose's)
    const int slots[6][2] = {{1, idx(2, 15)}, {2, idx(1, 15)}, {3, idx(4, 15)}, {4, idx(0, 11)}, {5, idx(4, 15)},
                             {6, idx(0, 11)}};
    // The model takes its colours by slot number, already converted to the canvas's form, so they
    // must be set again when the depth changes.
    for (int i = 0; i < 6; ++i) p3d_model_colors[slots[i][0]] = std::int32_t(colour(slots[i][1], native16));
    p3d_model_render(aircraft, params);
  }
  p3d_end_frame();
  p3d_end_context();
}

// Goes from text to description to bytes to model, stopping at the first step that fails with its
// message in why. The block is left alone until the build has succeeded, but a failed load leaves
// the new bytes in it.
bool qmd3d_scene_aircraft(const std::string& path, std::string* block, p3d_model* model, std::string* why) {
  std::ifstream in(path);
  if (!in) {
    *why = path + ": cannot be read";
    return false;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  p3d_build_model desc;
  if (!p3d_parse_model_text(ss.str(), path, &desc, why)) return false;
  std::vector<std::uint8_t> b;
  if (!p3d_build(desc, &b, why)) return false;
  block->assign(b.begin(), b.end());
  return p3d_model_load(model, block->data(), block->size(), "aircraft", 64, why);
}
