// The hardware renderer through GL: run under xvfb-run with Mesa's software GL
// (CTest qmd3d.GlUnderXvfb, PLATFORM_BACKEND=sdl2).
#include "qmd3d/qmd3d_hw.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <vector>
#include <string>

#include "g2/g2_test_util.h"
#include "g2/palette.h"
#include "g2/span.h"
#include "platform/gl.h"
#include "qmd3d/canvas_prims.h"
#include "qmd3d/pt_main.h"
#include "qmd3d/qmd3d_scenes.h"
#include "qmd3d/tex_cache.h"

namespace {

constexpr int kW = 320, kH = 240;

struct Rgb {
  int r, g, b;
};
Rgb At(const g2test::TestCanvas& c, int x, int y) {
  const std::uint32_t v = c.at(x, y);
  return {int(v >> 11) << 3, int((v >> 5) & 63) << 2, int(v & 31) << 3};
}

class Hardware : public testing::Test {
 protected:
  void SetUp() override {
    g2test::install_flat_drivers();
    gr_span_reset();
    qmd3d_sw_reset();
    p3d_temp_release();
    p3d_init(-1, -1, -1, -1, int(sizeof(p3d_point)));
    p3d_model_reset();
    qmd3d_scene_colours();
    qmd3d_get_stats() = qmd3d_stats{};
    const char* src = std::getenv("QM_SOURCE_DIR");
    std::string why;
    ASSERT_TRUE(qmd3d_scene_aircraft(std::string(src ? src : ".") + "/data/demo/models/aircraft.txt", &block_, &model_, &why))
        << why;
    qmd3d_reset_detection();
    ASSERT_EQ(qmd3d_detect_devices(), 1) << "no GL device: is this run under xvfb-run with PLATFORM_BACKEND=sdl2?";
  }
  void TearDown() override {
    qmd3d_term();
    while (p3d_get_context()) p3d_end_context();
    p3d_temp_release();
    p3d_term();
    p3d_model_reset();
    gr_span_reset();
    g2_reset();
  }
  // Starts the device on a 16-bit screen canvas.
  void Start(g2test::TestCanvas& screen) {
    gr_set_canvas(&screen.c);
    std::string why;
    ASSERT_TRUE(qmd3d_init(0, &why)) << why;
  }
  void HardwareScene(g2test::TestCanvas& screen, int scene) {
    gr_set_canvas(&screen.c);
    qmd3d_begin_scene(1);
    qmd3d_install_scene_prims();
    qmd3d_draw_scene(scene, &model_, false, true);
    qmd3d_install_canvas_prims();
    qmd3d_end_scene();
  }
  std::string block_;
  p3d_model model_;
};

TEST_F(Hardware, DetectionNamesTheGlRenderer) {
  qmd3d_device_info info;
  ASSERT_TRUE(qmd3d_get_device(0, &info));
  EXPECT_FALSE(info.description.empty());
  EXPECT_FALSE(qmd3d_get_device(1, &info));
  EXPECT_EQ(qmd3d_detect_devices(), 1);
}

TEST_F(Hardware, ScenesMatchTheSoftwareImages) {
  for (int scene : {QMD3D_SCENE_FRONT, QMD3D_SCENE_REAR, QMD3D_SCENE_FLOOR}) {
    g2test::TestCanvas sw(BMT_FLAT16, kW, kH), hw(BMT_FLAT16, kW, kH);
    gr_set_canvas(&sw.c);
    qmd3d_install_canvas_prims();
    qmd3d_draw_scene(scene, &model_, true, false);
    Start(hw);
    HardwareScene(hw, scene);
    qmd3d_term();
    // Pixels away from polygon edges (a 3 x 3 neighbourhood of one colour in
    // the software image) within 24 levels per channel.
    int compared = 0, close = 0, covered = 0;
    for (int y = 1; y < kH - 1; ++y)
      for (int x = 1; x < kW - 1; ++x) {
        bool edge = false;
        for (int dy = -1; dy <= 1 && !edge; ++dy)
          for (int dx = -1; dx <= 1; ++dx)
            if (sw.at(x + dx, y + dy) != sw.at(x, y)) edge = true;
        covered += sw.at(x, y) != sw.at(0, 0);
        if (edge) continue;
        ++compared;
        const Rgb a = At(sw, x, y), b = At(hw, x, y);
        if (std::abs(a.r - b.r) <= 24 && std::abs(a.g - b.g) <= 24 && std::abs(a.b - b.b) <= 24) ++close;
      }
    EXPECT_GT(covered, kW * kH / 20) << qmd3d_scene_name(scene);
    EXPECT_GE(close * 100, compared * 95) << qmd3d_scene_name(scene) << ": " << close << " of " << compared;
    if (std::getenv("QMD3D_KEEP_IMAGES")) {
      const std::string base = std::string(std::getenv("QMD3D_KEEP_IMAGES")) + "/" + qmd3d_scene_name(scene);
      const auto s = g2test::canvas_bmp(sw.c), h = g2test::canvas_bmp(hw.c);
      std::ofstream(base + "_sw.bmp", std::ios::binary).write(reinterpret_cast<const char*>(s.data()), std::streamsize(s.size()));
      std::ofstream(base + "_gl.bmp", std::ios::binary).write(reinterpret_cast<const char*>(h.data()), std::streamsize(h.size()));
    }
  }
}

TEST_F(Hardware, TexturesTakeMeasuredCostsAndOddSizesDrawAsTheChecker) {
  g2test::TestCanvas hw(BMT_FLAT16, 64, 64);
  Start(hw);
  tex_cache* cache = qmd3d_texture_cache();
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(cache->measured_cost(64, 32, false), 64 * 32 * 2);
  EXPECT_EQ(cache->measured_cost(48, 48, false), -1);
  // A 48 x 48 bitmap of one colour draws as the red and green checkerboard.
  std::vector<uint8_t> bits(48 * 48, 15);
  gr_bitmap odd;
  gr_init_bitmap(&odd, bits.data(), BMT_FLAT8, 0, 48, 48);
  odd.cache_slot = -1;
  qmd3d_begin_scene(2);
  qmd3d_install_scene_prims();
  ASSERT_NE(p3d_begin_new_context(), nullptr);
  p3d_point pts[4] = {};
  const float xy[4][2] = {{0, 0}, {64, 0}, {64, 64}, {0, 64}};
  p3d_point* list[4];
  for (int i = 0; i < 4; ++i) {
    pts[i].sv.x = fix(xy[i][0] * 65536) - 0x8000;
    pts[i].sv.y = fix(xy[i][1] * 65536) - 0x8000;
    pts[i].sv.w = 1;
    pts[i].z = 1;
    pts[i].sv.u = xy[i][0] / 64;
    pts[i].sv.v = xy[i][1] / 64;
    list[i] = &pts[i];
  }
  p3d_set_clip_mode(1);
  p3d_set_texture(reinterpret_cast<p3d_source>(&odd));
  p3d_set_poly_mode(P3D_PM_TEXTURE);
  const int loads = qmd3d_get_stats().texture_loads;
  p3d_draw_poly(4, list);
  p3d_draw_poly(4, list);  // the same bitmap again in this frame
  EXPECT_TRUE(odd.flags & BMF_NO_TEXTURE);
  EXPECT_EQ(qmd3d_get_stats().texture_loads, loads);  // the checker was loaded at the frame start
  p3d_end_context();
  qmd3d_install_canvas_prims();
  qmd3d_end_scene();
  // Near each texel's centre (4 pixels a texel; filtered linearly) the colour
  // is the checker's: red where row + column is odd, green where it is even.
  int right = 0;
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < 16; ++j) {
      const Rgb c = At(hw, 4 * j + 2, 4 * i + 2);
      right += (i + j) & 1 ? c.r > c.g + 40 : c.g > c.r + 40;
    }
  EXPECT_GE(right, 16 * 16 * 9 / 10);
  // A loadable bitmap used twice in a frame loads once.
  gr_bitmap* fuselage = qmd3d_scene_texture(0);
  qmd3d_begin_scene(3);
  qmd3d_install_scene_prims();
  ASSERT_NE(p3d_begin_new_context(), nullptr);
  p3d_set_clip_mode(1);
  p3d_set_texture(reinterpret_cast<p3d_source>(fuselage));
  p3d_set_poly_mode(P3D_PM_TEXTURE);
  const int before = qmd3d_get_stats().texture_loads;
  p3d_draw_poly(4, list);
  p3d_set_texture(0);
  p3d_set_texture(reinterpret_cast<p3d_source>(fuselage));
  p3d_draw_poly(4, list);
  EXPECT_EQ(qmd3d_get_stats().texture_loads - before, 1);
  p3d_end_context();
  qmd3d_install_canvas_prims();
  qmd3d_end_scene();
  EXPECT_NE(hw.at(32, 32), 0u);
}

TEST_F(Hardware, DotsAreATriangleOrASoftHexagon) {
  g2test::TestCanvas hw(BMT_FLAT16, 64, 64);
  Start(hw);
  qmd3d_begin_scene(4);
  p3d_point p{};
  p.sv.x = 20 << 16;
  p.sv.y = 20 << 16;
  p.sv.w = 1;
  p.z = 1;
  hw.c.colour = 31;
  qmd3d_draw_dot(&p, 2.0f);
  const qmd3d_stats& s = qmd3d_get_stats();
  EXPECT_EQ(s.last_count, 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(s.last[i].diffuse >> 24, 255u);
  p.sv.x = 40 << 16;
  qmd3d_draw_dot(&p, 3.0f);
  EXPECT_EQ(s.last_count, 8);
  EXPECT_EQ(s.last[0].diffuse >> 24, 255u);
  for (int i = 1; i < 8; ++i) EXPECT_EQ(s.last[i].diffuse >> 24, 0u);
  EXPECT_EQ(s.last[7].sx, s.last[1].sx);
  // Near the canvas edge the hexagon is cut into clipped triangles.
  p.sv.x = 1 << 16;
  qmd3d_draw_dot(&p, 3.0f);
  EXPECT_LE(s.last_count, 5);
  for (int i = 0; i < s.last_count; ++i) EXPECT_GE(s.last[i].sx, 0.0f);
  qmd3d_end_scene();
  // The dots were drawn: red near their centres.
  EXPECT_GT(At(hw, 20, 20).r, 100);
  EXPECT_GT(At(hw, 40, 20).r, 100);
}

TEST_F(Hardware, IntensityAboveOneGivesFullColourAndStatesGoOutOnce) {
  g2test::TestCanvas hw(BMT_FLAT16, 64, 64);
  Start(hw);
  qmd3d_begin_scene(5);
  qmd3d_install_scene_prims();
  ASSERT_NE(p3d_begin_new_context(), nullptr);
  p3d_set_clip_mode(1);
  p3d_point pts[3] = {};
  const float xy[3][2] = {{2, 2}, {60, 2}, {30, 60}};
  p3d_point* list[3];
  for (int i = 0; i < 3; ++i) {
    pts[i].sv.x = fix(xy[i][0] * 65536);
    pts[i].sv.y = fix(xy[i][1] * 65536);
    pts[i].sv.w = 1;
    pts[i].sv.i = 3.5f;
    list[i] = &pts[i];
  }
  p3d_set_color(12 * 16 + 15);  // white at full level
  p3d_set_texture(p3d_source(12 * 16 + 15));
  p3d_set_poly_mode(P3D_PM_LIT);
  p3d_draw_poly(3, list);
  EXPECT_EQ(qmd3d_get_stats().last[0].diffuse, 0xFFFAFAFAu);
  const int changes = qmd3d_get_stats().state_changes;
  qmd3d_set_alpha_blend(false);  // unchanged: nothing sent
  EXPECT_EQ(qmd3d_get_stats().state_changes, changes);
  p3d_end_context();
  qmd3d_install_canvas_prims();
  qmd3d_end_scene();
  EXPECT_GT(At(hw, 30, 20).r, 200);
}

TEST_F(Hardware, ForcedContextFailureLeavesSoftware) {
  setenv("PLATFORM_GL", "none", 1);
  g2test::TestCanvas hw(BMT_FLAT16, 64, 64);
  gr_set_canvas(&hw.c);
  std::string why;
  EXPECT_FALSE(qmd3d_init(0, &why));
  unsetenv("PLATFORM_GL");
  EXPECT_NE(why.find("PLATFORM_GL=none"), std::string::npos) << why;
  EXPECT_FALSE(qmd3d_active());
}

}  // namespace

// 2D drawn into the canvas between two stretches of GL drawing in one scene is
// kept: the sync puts GL's drawing back and the next GL drawing starts from
// the canvas as it stands.
TEST_F(Hardware, TwoDimensionalDrawingBetweenSyncsIsKept) {
  g2test::TestCanvas hw(BMT_FLAT16, 64, 64);
  Start(hw);
  qmd3d_begin_scene(6);
  p3d_point p{};
  p.sv.x = 10 << 16;
  p.sv.y = 10 << 16;
  p.sv.w = 1;
  p.z = 1;
  hw.c.colour = 31;
  qmd3d_draw_dot(&p, 3.0f);
  qmd3d_sync_canvas();
  EXPECT_GT(At(hw, 10, 10).r, 100);
  // 2D: a white pixel far from the dots.
  reinterpret_cast<std::uint16_t*>(hw.c.bm.bits)[50 * (hw.c.bm.row / 2) + 50] = 0xFFFF;
  p.sv.x = 30 << 16;
  qmd3d_draw_dot(&p, 3.0f);
  qmd3d_end_scene();
  EXPECT_EQ(hw.at(50, 50), 0xFFFFu);
  EXPECT_GT(At(hw, 10, 10).r, 100);
  EXPECT_GT(At(hw, 30, 10).r, 100);
}

// Palette indices drawn through the device: a textured square and a flat one
// of one index each, under the texture remap (the phase's light), the 3D
// context's fog remap (applied after it) and the page's own colours. A case
// after another loads the texture again: no square keeps the colours of the
// case before it.
TEST_F(Hardware, IndicesGoThroughTheTextureRemapThenTheFogRemap) {
  g2test::TestCanvas hw(BMT_FLAT16, 64, 32);
  Start(hw);
  constexpr int kTexel = 12 * 16 + 15, kLight = 3 * 16 + 15, kFog = 6 * 16 + 15, kLitFog = 9 * 16 + 15;
  std::vector<std::uint8_t> bits(16 * 16, kTexel);
  gr_bitmap square;
  gr_init_bitmap(&square, bits.data(), BMT_FLAT8, 0, 16, 16);
  square.cache_slot = -1;
  std::uint8_t light[256], fog[256];
  for (int i = 0; i < 256; ++i) light[i] = fog[i] = std::uint8_t(i);
  light[kTexel] = kLight;
  fog[kTexel] = kFog;
  fog[kLight] = kLitFog;
  // The page's colours: every index pure blue.
  std::uint16_t blue[256];
  for (auto& c : blue) c = 31;
  struct Case {
    const char* name;
    bool light, fog, page;
    int index;  // the palette entry expected, -1: the page's blue
  } cases[] = {
      {"plain", false, false, false, kTexel},  {"fog", false, true, false, kFog},
      {"plain again", false, false, false, kTexel}, {"light", true, false, false, kLight},
      {"light then fog", true, true, false, kLitFog}, {"page colours", false, false, true, -1},
      {"page colours fogged", false, true, true, -1}, {"plain at last", false, false, false, kTexel},
  };
  const std::uint8_t* pal = gr_get_pal();
  int frame = 10;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    qmd3d_set_texture_remap(k.light ? light : nullptr);
    qmd3d_set_texture_colors(k.page ? blue : nullptr);
    qmd3d_begin_scene(frame++);
    qmd3d_install_scene_prims();
    ASSERT_NE(p3d_begin_new_context(), nullptr);
    p3d_set_fog_remap_table(fog);
    p3d_set_fog_remap(k.fog);
    p3d_set_clip_mode(1);
    auto quad = [&](float x0, p3d_point* pts, p3d_point** list) {
      const float xy[4][2] = {{x0, 0}, {x0 + 32, 0}, {x0 + 32, 32}, {x0, 32}};
      for (int i = 0; i < 4; ++i) {
        pts[i] = p3d_point{};
        pts[i].sv.x = fix(xy[i][0] * 65536) - 0x8000;
        pts[i].sv.y = fix(xy[i][1] * 65536) - 0x8000;
        pts[i].sv.w = 1;
        pts[i].z = 1;
        pts[i].sv.u = (xy[i][0] - x0) / 32;
        pts[i].sv.v = xy[i][1] / 32;
        list[i] = &pts[i];
      }
    };
    p3d_point pts[4];
    p3d_point* list[4];
    quad(0, pts, list);
    p3d_set_texture(reinterpret_cast<p3d_source>(&square));
    p3d_set_poly_mode(P3D_PM_TEXTURE);
    p3d_draw_poly(4, list);
    quad(32, pts, list);
    p3d_set_color(kTexel);
    p3d_set_texture(p3d_source(kTexel));
    p3d_set_poly_mode(0);
    p3d_draw_poly(4, list);
    p3d_end_context();
    qmd3d_install_canvas_prims();
    qmd3d_end_scene();
    const Rgb want = k.index < 0 ? Rgb{0, 0, 248} : Rgb{pal[3 * k.index], pal[3 * k.index + 1], pal[3 * k.index + 2]};
    for (int x : {16, 48}) {
      const Rgb got = At(hw, x, 16);
      EXPECT_NEAR(got.r, want.r, 12) << "x " << x;
      EXPECT_NEAR(got.g, want.g, 12) << "x " << x;
      EXPECT_NEAR(got.b, want.b, 12) << "x " << x;
    }
  }
  qmd3d_set_texture_remap(nullptr);
}
