#include "qmd3d/canvas_prims.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "g2/flat.h"
#include "g2/g2_test_util.h"
#include "g2/palette.h"
#include "g2/span.h"
#include "m3d/p3d_clip.h"

namespace {

// Compares with testdata/<name>; QMD3D_UPDATE_GOLDEN=1 rewrites the file.
void ExpectGolden(const gr_canvas& c, const std::string& name) {
  const char* src = std::getenv("QM_SOURCE_DIR");
  const std::string path = std::string(src ? src : ".") + "/libsrc/qmd3d/testdata/" + name;
  const std::vector<uint8_t> actual = g2test::canvas_bmp(c);
  if (std::getenv("QMD3D_UPDATE_GOLDEN")) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(actual.data()), actual.size());
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << "missing golden " << path;
  const std::vector<uint8_t> expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (expected != actual) {
    const char* bin = std::getenv("QM_BINARY_DIR");
    const std::string kept = std::string(bin ? bin : ".") + "/" + name + ".actual.bmp";
    std::ofstream(kept, std::ios::binary).write(reinterpret_cast<const char*>(actual.data()), actual.size());
    ADD_FAILURE() << "golden " << name << " differs; actual kept in " << kept;
  }
}

class SoftwarePath : public testing::Test {
 protected:
  void SetUp() override {
    g2test::install_flat_drivers();
    gr_span_reset();
    qmd3d_sw_reset();
    p3d_temp_release();
    // Points in plain arrays: the stride of the whole record.
    p3d_init(-1, -1, -1, -1, int(sizeof(p3d_point)));
    qmd3d_install_canvas_prims();
    // 16 shade rows: row r maps index i to i + 16·r.
    for (int r = 0; r < 16; ++r)
      for (int i = 0; i < 256; ++i) shade_[r * 256 + i] = static_cast<uint8_t>(i + 16 * r);
    gr_set_shade_table(shade_, 16);
    for (int i = 0; i < 256; ++i) colours_[i] = static_cast<uint16_t>(i * 0x0101 ^ 0x5A00);
    gr_select_color_table(colours_);
    // An 8 x 8 texture: checker of 7 and 9 with a marker column of 1.
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) texels_[y * 8 + x] = x == 0 ? 1 : ((x ^ y) & 1 ? 7 : 9);
    gr_init_bitmap(&tex_, texels_, BMT_FLAT8, 0, 8, 8);
  }
  void TearDown() override {
    while (p3d_get_context()) p3d_end_context();
    p3d_temp_release();
    p3d_term();
    gr_span_reset();
    g2_reset();
  }

  // A context on the canvas, camera at eye looking at the origin.
  void Begin(gr_canvas* c, m3_vector eye) {
    gr_set_canvas(c);
    ASSERT_NE(p3d_begin_new_context(), nullptr);
    m3_xform cam;
    const double yaw = std::atan2(-eye.y, -eye.x);
    const double pitch = std::atan2(eye.z, std::hypot(eye.x, eye.y));
    const m3_angvec a = {0, m3_angle(m3_radians_to_angle(float(pitch))), m3_angle(m3_radians_to_angle(float(yaw)))};
    m3_mat_from_angles(&cam.m, &a);
    cam.t = eye;
    p3d_set_view_xform(&cam);
    p3d_set_zoom(1.2f);
    p3d_start_frame();
  }

  // A quad around centre c spanned by a and b, facing along a × b: its points
  // run clockwise seen from the front, as front faces do on the screen.
  int Quad(m3_vector c, m3_vector a, m3_vector b, int mode, p3d_source src, const float inten[4] = nullptr) {
    const m3_vector v[4] = {{c.x - a.x - b.x, c.y - a.y - b.y, c.z - a.z - b.z},
                            {c.x - a.x + b.x, c.y - a.y + b.y, c.z - a.z + b.z},
                            {c.x + a.x + b.x, c.y + a.y + b.y, c.z + a.z + b.z},
                            {c.x + a.x - b.x, c.y + a.y - b.y, c.z + a.z - b.z}};
    p3d_point pts[4] = {};
    p3d_transform_points(4, pts, v);
    const float uv[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    p3d_point* list[4];
    for (int i = 0; i < 4; ++i) {
      pts[i].sv.u = uv[i][0];
      pts[i].sv.v = uv[i][1];
      pts[i].sv.i = inten ? inten[i] : 0;
      list[i] = &pts[i];
    }
    p3d_set_poly_mode(mode);
    return p3d_draw_poly_source(4, list, src);
  }

  // The cube scene: the faces seen from the camera are flat, Gouraud and
  // perspective-textured.
  int Cube() {
    p3d_set_poly_mode(P3D_PM_CULL);
    const float g[4] = {0.05f, 0.3f, 0.95f, 0.6f};
    const p3d_source tex = reinterpret_cast<p3d_source>(&tex_);
    int drawn = 0;
    struct Face {
      m3_vector n, a, b;
      int mode;
      p3d_source src;
    } faces[6] = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 0, 20},
        {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}, 0, 40},
        {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}, P3D_PM_LIT, 3},
        {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}, P3D_PM_LIT, 5},
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, P3D_PM_TEXTURE, tex},
        {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, P3D_PM_TEXTURE | P3D_PM_LINEAR, tex},
    };
    for (const Face& f : faces)
      if (Quad(f.n, f.a, f.b, f.mode | P3D_PM_CULL, f.src, g) == 0) ++drawn;
    return drawn;
  }

  uint8_t shade_[16 * 256];
  uint16_t colours_[256];
  uint8_t texels_[64];
  gr_bitmap tex_;
};

TEST_F(SoftwarePath, CubeSceneOnEightBitCanvas) {
  g2test::TestCanvas c(BMT_FLAT8, 64, 48);
  Begin(&c.c, {-4, -2.5f, 2});
  EXPECT_EQ(Cube(), 3);  // -x, -y and +z face the camera
  // Hand checks before the golden: the flat -x face is in colour 40 around its
  // projected centre, the Gouraud -y face in shades of 5.
  auto at_world = [&](m3_vector w) {
    p3d_point p{};
    p3d_transform_points(1, &p, &w);
    return c.at((p.sv.x + 0x8000) >> 16, (p.sv.y + 0x8000) >> 16);
  };
  EXPECT_EQ(at_world({-1, 0, 0}), 40u);
  EXPECT_EQ((at_world({0, -1, 0}) - 5) % 16, 0u);
  const uint32_t top = at_world({0.125f, 0.125f, 1});  // the checker, away from the marker column
  EXPECT_TRUE(top == 7u || top == 9u) << top;
  ExpectGolden(c.c, "cube_8.bmp");
}

TEST_F(SoftwarePath, CubeSceneOnSixteenBitCanvas) {
  g2test::TestCanvas c(BMT_FLAT16, 64, 48);
  Begin(&c.c, {-4, -2.5f, 2});
  // 16-bit canvases have no Gouraud spans: that face draws nothing.
  EXPECT_EQ(Cube(), 2);
  ExpectGolden(c.c, "cube_16.bmp");
}

TEST_F(SoftwarePath, EachPolygonKind) {
  g2test::TestCanvas c(BMT_FLAT8, 64, 64);
  Begin(&c.c, {-6, 0, 0});
  const float g[4] = {0.0f, 0.99f, 0.5f, 0.25f};
  const p3d_source tex = reinterpret_cast<p3d_source>(&tex_);
  // Four quads facing the camera, tilted so that perspective shows.
  const m3_vector a = {0.3f, -0.9f, 0}, b = {0, 0, 0.9f};
  EXPECT_EQ(Quad({0, 1.1f, 1.1f}, a, b, 0, 33), 0);
  EXPECT_EQ(Quad({0, -1.1f, 1.1f}, a, b, P3D_PM_LIT, 2, g), 0);
  EXPECT_EQ(Quad({0, 1.1f, -1.1f}, a, b, P3D_PM_TEXTURE | P3D_PM_LINEAR, tex), 0);
  EXPECT_EQ(Quad({0, -1.1f, -1.1f}, a, b, P3D_PM_TEXTURE, tex), 0);
  ExpectGolden(c.c, "kinds_8.bmp");
  // Kinds without a set-up draw nothing.
  EXPECT_EQ(Quad({0, 0, 0}, a, b, 0x08, 33), 16);
}

TEST_F(SoftwarePath, FogRemapDrawsThroughTheContextTableWhileOn) {
  // The same flat, linear and perspective quads drawn plain, with the
  // context's fog remap on, and with it switched off again.
  uint8_t table[256];
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(i + 100);
  const p3d_source tex = reinterpret_cast<p3d_source>(&tex_);
  const m3_vector a = {0.3f, -0.9f, 0}, b = {0, 0, 0.9f};
  for (uint8_t type : {BMT_FLAT8, BMT_FLAT16}) {
    SCOPED_TRACE(type == BMT_FLAT8 ? "8-bit" : "16-bit");
    g2test::TestCanvas plain(type, 64, 64), fogged(type, 64, 64), after(type, 64, 64);
    auto draw = [&](g2test::TestCanvas& c, bool on) {
      Begin(&c.c, {-6, 0, 0});
      p3d_set_fog_remap_table(table);
      p3d_set_fog_remap(on);
      // A 16-bit page's flat colour is already a pixel: only 8-bit remaps it.
      if (type == BMT_FLAT8) Quad({0, 1.1f, 1.1f}, a, b, 0, 33);
      Quad({0, 1.1f, -1.1f}, a, b, P3D_PM_TEXTURE | P3D_PM_LINEAR, tex);
      Quad({0, -1.1f, -1.1f}, a, b, P3D_PM_TEXTURE, tex);
      p3d_set_fog_remap(false);
      p3d_end_context();
    };
    draw(plain, false);
    draw(fogged, true);
    draw(after, false);
    int drawn = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        const uint32_t p = plain.at(x, y), f = fogged.at(x, y);
        EXPECT_EQ(p, after.at(x, y)) << x << "," << y;
        if (p == 0) {
          EXPECT_EQ(0u, f) << x << "," << y;
          continue;
        }
        ++drawn;
        if (type == BMT_FLAT8) {
          EXPECT_EQ(uint32_t(table[p]), f) << x << "," << y;
        } else {
          int index = -1;
          for (int i = 0; i < 256; ++i)
            if (colours_[i] == p) index = i;
          ASSERT_GE(index, 0);
          EXPECT_EQ(uint32_t(colours_[table[index]]), f) << x << "," << y;
        }
      }
    EXPECT_GT(drawn, 200);
  }
}

TEST_F(SoftwarePath, PerspectiveDiffersFromLinearOnlyInside) {
  g2test::TestCanvas lin(BMT_FLAT8, 48, 48), per(BMT_FLAT8, 48, 48);
  const p3d_source tex = reinterpret_cast<p3d_source>(&tex_);
  const m3_vector a = {1.5f, 0, 0}, b = {0, 0, 1};  // strongly receding floor-like quad
  Begin(&lin.c, {-3, 0, 0});
  Quad({0, 0, 0}, b, {1.5f, 0.8f, 0}, P3D_PM_TEXTURE | P3D_PM_LINEAR, tex);
  p3d_end_context();
  Begin(&per.c, {-3, 0, 0});
  Quad({0, 0, 0}, b, {1.5f, 0.8f, 0}, P3D_PM_TEXTURE, tex);
  (void)a;
  int covered_l = 0, covered_p = 0, differ = 0;
  for (int i = 0; i < 48 * 48; ++i) {
    covered_l += lin.pixels[i] != 0;
    covered_p += per.pixels[i] != 0;
    differ += lin.pixels[i] != per.pixels[i];
  }
  EXPECT_GT(covered_l, 100);
  EXPECT_EQ(covered_l, covered_p);  // the same pixels are covered
  EXPECT_GT(differ, 0);             // but the texture lands differently
}

TEST_F(SoftwarePath, TiledDrawingKeepsTheClipRectangle) {
  g2test::TestCanvas c(BMT_FLAT8, 64, 48);
  Begin(&c.c, {-4, 0, 0});
  gr_set_clip(&c.c, 3 << 16, 2 << 16, 60 << 16, 40 << 16);
  const p3d_source tex = reinterpret_cast<p3d_source>(&tex_);
  Quad({0, 0, 0}, {0, 0, 3}, {0, 3, 0}, P3D_PM_TEXTURE, tex);  // covers the whole view
  EXPECT_EQ(c.c.clip.left, 3 << 16);
  EXPECT_EQ(c.c.clip.bottom, 40 << 16);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      const bool inside = x >= 3 && x < 60 && y >= 2 && y < 40;
      EXPECT_EQ(c.at(x, y) != 0, inside) << x << "," << y;
    }
}

// A receding floor of shared points drawn as two perspective triangles a
// cell, as a terrain is: on a 16-bit canvas (the tiled path) every pixel
// below its horizon is covered, and the shared points are left as they were.
TEST_F(SoftwarePath, TiledMeshOfSharedPointsLeavesNoGaps) {
  constexpr int W = 96, H = 72, N = 9;
  g2test::TestCanvas c(BMT_FLAT16, W, H);
  Begin(&c.c, {-3.1f, 0.37f, 0.83f});
  const p3d_source tex = reinterpret_cast<p3d_source>(&tex_);
  p3d_set_poly_mode(P3D_PM_TEXTURE);
  p3d_set_texture(tex);
  p3d_set_interp_flags(P3D_INTERP_U | P3D_INTERP_V);
  p3d_point pts[N][N] = {};
  for (int j = 0; j < N; ++j)
    for (int i = 0; i < N; ++i) {
      const m3_vector w = {-4.5f + 2.0f * float(i), -9.0f + 2.25f * float(j), 0.0f};
      p3d_transform_points(1, &pts[j][i], &w);
    }
  std::vector<fix> ys;
  for (auto& row : pts)
    for (auto& p : row) ys.push_back(p.sv.y);
  for (int j = 0; j + 1 < N; ++j)
    for (int i = 0; i + 1 < N; ++i) {
      p3d_point* q[4] = {&pts[j][i], &pts[j][i + 1], &pts[j + 1][i + 1], &pts[j + 1][i]};
      const int tris[2][3] = {{2, 1, 0}, {0, 3, 2}};
      for (const auto& t : tris) {
        p3d_point* tri[3] = {q[t[0]], q[t[1]], q[t[2]]};
        for (p3d_point* p : tri) {
          p->sv.u = float(p - &pts[0][0]) * 0.37f;
          p->sv.v = 0.5f;
          p->sv.flags &= ~GR_VERTEX_UVW;
        }
        // Either winding: the rasteriser draws the one facing the camera.
        p3d_draw_poly(3, tri);
        std::swap(tri[0], tri[2]);
        p3d_draw_poly(3, tri);
      }
    }
  size_t k = 0;
  for (auto& row : pts)
    for (auto& p : row) EXPECT_EQ(p.sv.y, ys[k++]) << "a shared point was moved";
  int holes = 0, covered = 0;
  for (int y = H / 2 + 4; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      holes += c.at(x, y) == 0;
      covered += c.at(x, y) != 0;
    }
  EXPECT_GT(covered, 1000);
  EXPECT_EQ(holes, 0);
}

TEST_F(SoftwarePath, ScreenClipperRejectsFarVerticesAndClipsToTheRectangle) {
  g2test::TestCanvas c(BMT_FLAT8, 32, 32);
  gr_set_canvas(&c.c);
  gr_vertex v[3] = {};
  v[0].x = 0x20000000;  // 8192 pixels
  v[1].x = 10 << 16, v[1].y = 10 << 16;
  v[2].x = 5 << 16, v[2].y = 20 << 16;
  gr_vertex* list[3] = {&v[0], &v[1], &v[2]};
  gr_vertex** out = nullptr;
  EXPECT_EQ(gr_clip_vertices(3, 3, list, &out), 0);
  v[0].x = -(8 << 16);
  v[0].u = 0;
  v[1].u = 1;
  v[2].u = 1;
  out = nullptr;
  const int n = gr_clip_vertices(3, 3, list, &out);
  ASSERT_EQ(n, 4);
  for (int i = 0; i < n; ++i) EXPECT_GE(out[i]->x, 0);
  p3d_temp_free(out);
  // Nothing to clip: the input list comes back.
  v[0].x = 0;
  out = nullptr;
  EXPECT_EQ(gr_clip_vertices(3, 3, list, &out), 3);
  EXPECT_EQ(out, list);
}

TEST_F(SoftwarePath, BitmapPolygonsClipAndDraw) {
  g2test::TestCanvas c(BMT_FLAT8, 16, 16);
  gr_set_canvas(&c.c);
  const qmd3d_screen_point pts[4] = {{-4 << 16, -4 << 16, 0, 0, 1 << 16, 0},
                                     {20 << 16, -4 << 16, 8 << 16, 0, 1 << 16, 0},
                                     {20 << 16, 20 << 16, 8 << 16, 8 << 16, 1 << 16, 0},
                                     {-4 << 16, 20 << 16, 0, 8 << 16, 1 << 16, 0}};
  EXPECT_EQ(qmd3d_draw_bitmap_poly(&tex_, 4, pts), 0);
  for (int i = 0; i < 16 * 16; ++i) ASSERT_NE(c.pixels[i], 0) << i;
}

TEST_F(SoftwarePath, RandomPolygonStreamStaysInsideTheCanvas) {
  constexpr int W = 96, H = 80, X0 = 16, Y0 = 12, CW = 64, CH = 48;
  std::vector<uint8_t> buf(W * H, 0xEE);
  gr_canvas parent, c;
  gr_init_canvas(&parent, buf.data(), BMT_FLAT8, W, H);
  gr_make_sub_canvas(&parent, &c, X0, Y0, CW, CH);
  Begin(&c, {-5, 0, 0});
  std::mt19937 rng(99);
  std::uniform_real_distribution<float> pos(-12, 12), unit(-0.5f, 1.5f);
  const p3d_source tex = reinterpret_cast<p3d_source>(&tex_);
  const int modes[] = {0, P3D_PM_LIT, P3D_PM_TEXTURE, P3D_PM_TEXTURE | P3D_PM_LIT, P3D_PM_TEXTURE | P3D_PM_LINEAR,
                       P3D_PM_TEXTURE | P3D_PM_LINEAR | P3D_PM_LIT};
  const p3d_plane up = {{0.2f, 0.1f, 1}, 0.5f};
  for (int round = 0; round < 1500; ++round) {
    if (round == 500) p3d_push_user_plane(&up);
    if (round == 1000) {
      p3d_get_context()->parallel_ref = {0, 0, 0};
      p3d_get_context()->parallel_ref_depth = 0;
      p3d_set_projection(3);  // parallel: screen clipping instead of 3D clipping
    }
    if (round == 1250) p3d_set_projection(1);
    // Convex polygon: points on an ellipse in a random plane.
    const int n = 3 + int(rng() % 62);
    const m3_vector ctr = {pos(rng), pos(rng), pos(rng)}, a = {pos(rng), pos(rng), pos(rng)},
                    b = {pos(rng), pos(rng), pos(rng)};
    std::vector<m3_vector> v(n);
    for (int i = 0; i < n; ++i) {
      const double t = i * 2 * M_PI / n;
      const float ca = float(std::cos(t)), sa = float(std::sin(t));
      v[i] = {ctr.x + ca * a.x + sa * b.x, ctr.y + ca * a.y + sa * b.y, ctr.z + ca * a.z + sa * b.z};
    }
    std::vector<p3d_point> pts(n);
    p3d_start_frame();
    p3d_transform_points(n, pts.data(), v.data());
    std::vector<p3d_point*> list(n);
    for (int i = 0; i < n; ++i) {
      pts[i].sv.u = unit(rng);
      pts[i].sv.v = unit(rng);
      pts[i].sv.i = unit(rng);
      list[i] = &pts[i];
    }
    p3d_set_poly_mode(modes[rng() % 6] | (rng() % 2 ? P3D_PM_CULL : 0));
    p3d_draw_poly_source(n, list.data(), (p3d_get_context()->poly_mode & P3D_PM_TEXTURE) ? tex : 1 + rng() % 200);
  }
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const bool inside = x >= X0 && x < X0 + CW && y >= Y0 && y < Y0 + CH;
      if (!inside) {
        ASSERT_EQ(buf[y * W + x], 0xEE) << x << "," << y;
      }
    }
  EXPECT_EQ(p3d_temp_get_arena()->top, p3d_temp_get_arena()->base);  // every block given back
}

}  // namespace
