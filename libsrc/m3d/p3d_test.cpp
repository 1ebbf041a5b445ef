#include "m3d/p3d.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "g2/canvas.h"
#include "g2/state.h"
#include "m3d/p3d_clip.h"

namespace {

constexpr int kW = 64, kH = 48;

// Records what reaches the driver slots.
struct FakeDriver {
  static inline int polys, lines, dots, setups;
  static inline int last_count;
  static inline p3d_source last_source;
  static inline int setup_index;
  static void reset() { polys = lines = dots = setups = last_count = 0, last_source = 0, setup_index = -1; }
  static int poly(int n, p3d_point**) {
    ++polys;
    last_count = n;
    return 0;
  }
  static int line(p3d_point*, p3d_point*) { return ++lines, 0; }
  static int dot(p3d_point*) { return ++dots, 0; }
  template <int I>
  static void setup(p3d_source s) {
    ++setups;
    setup_index = I;
    last_source = s;
  }
};

template <std::size_t... I>
constexpr std::array<p3d_setup_fn, 32> MakeSetupTable(std::index_sequence<I...>) {
  return {FakeDriver::setup<int(I)>...};
}
const std::array<p3d_setup_fn, 32> kSetupTable = MakeSetupTable(std::make_index_sequence<32>{});

class P3dTest : public testing::Test {
 protected:
  void SetUp() override {
    g2_reset();
    p3d_temp_release();
    // Points in plain arrays: the stride of the whole record.
    p3d_init(-1, -1, -1, -1, int(sizeof(p3d_point)));
    FakeDriver::reset();
    p3d_set_driver_prims(kSetupTable.data(), FakeDriver::poly, FakeDriver::line, FakeDriver::dot);
    pixels_.assign(kW * kH, 0);
    gr_init_canvas(&canvas_, pixels_.data(), BMT_FLAT8, kW, kH);
    gr_set_canvas(&canvas_);
    ctx_ = p3d_begin_new_context();
    ASSERT_NE(ctx_, nullptr);
  }
  void TearDown() override {
    while (p3d_get_context()) p3d_end_context();
    p3d_temp_release();
    p3d_term();
    g2_reset();
  }

  // Transforms one world point (identity object) with the current kind.
  p3d_point Xf(m3_vector v) {
    p3d_start_frame();
    p3d_point p{};
    p.outcode = 0xDEAD;
    p3d_transform_points(1, &p, &v);
    return p;
  }

  std::vector<uint8_t> pixels_;
  gr_canvas canvas_{};
  p3d_context* ctx_ = nullptr;
};

TEST_F(P3dTest, DefaultBaseMapsWorldAxesToView) {
  // World x forward, y left, z up -> view z, -x, -y.
  const p3d_point p = Xf({10, 2, 3});
  EXPECT_FLOAT_EQ(p.x, -2.0f);  // zoom 1
  EXPECT_FLOAT_EQ(p.z, 10.0f);
  EXPECT_FLOAT_EQ(p.y, -3.0f * kW / kH);  // kind 0 folds W/H into y
  EXPECT_EQ(p.outcode, 0u);
}

TEST_F(P3dTest, KindZeroProjectionAndOutcodes) {
  EXPECT_EQ(p3d_lib().cx, int32_t((kW * 0.5 - 0.5) * 65536));
  const p3d_point centre = Xf({10, 0, 0});
  EXPECT_EQ(centre.sv.x, p3d_lib().cx);
  EXPECT_EQ(centre.sv.y, p3d_lib().cy);
  EXPECT_FLOAT_EQ(centre.sv.w, 0.1f);
  // The right frustum edge lands half a pixel beyond the last pixel centre.
  const p3d_point edge = Xf({10, -10, 0});
  EXPECT_EQ(edge.outcode, 0u);  // on the plane is inside
  EXPECT_EQ(edge.sv.x, int32_t((kW - 0.5) * 65536));

  struct Case {
    m3_vector v;
    uint32_t cc;
  } cases[] = {
      {{10, -10.01f, 0}, P3D_CC_RIGHT},
      {{10, 10.01f, 0}, P3D_CC_LEFT},
      {{10, 0, 8.0f}, P3D_CC_TOP},      // y scale 64/48: -8*4/3 < -10
      {{10, 0, -8.0f}, P3D_CC_BOTTOM},
      {{-1, 0, 0}, P3D_CC_NEAR | P3D_CC_LEFT | P3D_CC_RIGHT | P3D_CC_TOP | P3D_CC_BOTTOM},
      {{0.0001f, 0, 0}, 0},             // z equal to the near distance is inside
      {{0.0000999f, 0, 0}, P3D_CC_NEAR},
  };
  for (const auto& k : cases) EXPECT_EQ(Xf(k.v).outcode, k.cc) << k.v.x << "," << k.v.y << "," << k.v.z;
}

TEST_F(P3dTest, KindZeroWithoutClippingWritesNoOutcodes) {
  p3d_set_clip_mode(1);
  EXPECT_EQ(Xf({-5, 100, 0}).outcode, 0xDEADu);
}

TEST_F(P3dTest, PointsBehindTheEyeSaturateInsteadOfOverflowing) {
  const p3d_point p = Xf({1e-30f, -1, 0});
  EXPECT_EQ(p.sv.x, INT32_MAX);
  EXPECT_NE(p.outcode & P3D_CC_NEAR, 0u);
}

TEST_F(P3dTest, KindOneCombinedPassRounding) {
  p3d_set_projection(1);
  // Off-centre point; expected positions from the same arithmetic, rounded.
  const m3_vector v = {7, -1.234567f, 0.765432f};
  p3d_point p = Xf(v);
  const double sx = double(p.x) * (1.0 / double(p.z)) + p3d_lib().cx;
  const double sy = double(p.y) * (1.0 / double(p.z)) + p3d_lib().cy;
  EXPECT_EQ(p.sv.x, int32_t(std::nearbyint(sx / 256.0)) * 256);
  EXPECT_EQ(p.sv.y, int32_t(std::nearbyint(sy / 256.0)) * 256);
  EXPECT_EQ(p.sv.x & 0xFF, 0);
  EXPECT_EQ(p.outcode, 0u);
  // Kind 0 and kind 1 agree on where a point lands (within the rounding).
  p3d_set_projection(0);
  const p3d_point q = Xf(v);
  EXPECT_NEAR(q.sv.x, p.sv.x, 256);
  p3d_set_projection(1);
  p3d_set_clip_mode(1);
  p = Xf(v);
  EXPECT_EQ(p.sv.x, int32_t(std::nearbyint(sx)));
  EXPECT_EQ(p.outcode, 0xDEADu);
}

TEST_F(P3dTest, KindOneOutcodesFromScreenPositionAndSlopes) {
  p3d_set_projection(1);
  // Far points use the screen position (plus half a pixel); near ones test B.
  EXPECT_EQ(Xf({1000, -1000.5f, 0}).outcode, P3D_CC_RIGHT);
  EXPECT_EQ(Xf({1000, -999, 0}).outcode, 0u);
  EXPECT_EQ(Xf({1000, 1000.5f, 0}).outcode, P3D_CC_LEFT);
  EXPECT_EQ(Xf({0.25f, 0, -0.3f}).outcode, P3D_CC_BOTTOM);
  EXPECT_EQ(Xf({0.00005f, 0, 0}).outcode, P3D_CC_NEAR);
}

TEST_F(P3dTest, KindTwoMatchesKindZeroOnScreen) {
  const m3_vector v = {20, 3, -2};
  const p3d_point a = Xf(v);
  p3d_set_projection(2);
  const p3d_point b = Xf(v);
  EXPECT_NEAR(a.sv.x, b.sv.x, 1);
  EXPECT_NEAR(a.sv.y, b.sv.y, 1);
  EXPECT_EQ(b.outcode, 0u);
  EXPECT_EQ(Xf({10, 0, 7.6f}).outcode, P3D_CC_TOP);  // slope y = 48/64
  EXPECT_EQ(Xf({10, -10.01f, 0}).outcode, P3D_CC_RIGHT);
}

TEST_F(P3dTest, ParallelKindForcesAndRestoresClipMode) {
  EXPECT_EQ(p3d_get_projection(), 0);
  p3d_set_projection(3);
  EXPECT_EQ(p3d_get_clip_mode(), 1);
  EXPECT_EQ(ctx_->parallel_flag, 1);
  p3d_set_clip_mode(1);
  p3d_set_projection(3);  // same kind: nothing happens
  EXPECT_EQ(p3d_get_clip_mode(), 1);
  p3d_set_projection(0);
  EXPECT_EQ(p3d_get_clip_mode(), 0);
  EXPECT_EQ(ctx_->parallel_flag, 0);
}

TEST_F(P3dTest, ParallelKindPutsReferenceDepthWherePerspectiveWould) {
  const m3_vector v = {10, 2.5f, -1.5f};
  const p3d_point persp = Xf(v);
  ctx_->parallel_ref = {10, 0, 0};
  ctx_->parallel_ref_depth = 0;
  p3d_set_projection(3);
  const p3d_point par = Xf(v);
  EXPECT_NEAR(par.sv.x, persp.sv.x, 2);
  EXPECT_NEAR(par.sv.y, persp.sv.y, 2);
  EXPECT_FLOAT_EQ(par.sv.w, 0.1f);
  // Any depth lands at the reference depth's scale.
  const p3d_point far = Xf({40, 2.5f, -1.5f});
  EXPECT_NEAR(far.sv.x, persp.sv.x, 2);
}

TEST_F(P3dTest, UnprojectCentreAndPixelScale) {
  m3_vector d;
  p3d_unproject(&d, 5, float(p3d_lib().cx / 65536.0), float(p3d_lib().cy / 65536.0));
  EXPECT_FLOAT_EQ(d.x, 5);
  EXPECT_FLOAT_EQ(d.y, 0);
  EXPECT_FLOAT_EQ(d.z, 0);
  p3d_set_zoom(2);
  EXPECT_FLOAT_EQ(p3d_get_pixel_scale(), kW);
  EXPECT_FLOAT_EQ(p3d_project_size(4, 1), kW * 2 / 8.0f);
  EXPECT_NEAR(p3d_zoom_from_fov(90), 1.0f, 1e-6);
}

TEST_F(P3dTest, WorldTestBitsWithOneUserPlane) {
  // User plane: keep world z >= 1 (inside when z - 1 >= 0).
  const p3d_plane up = {{0, 0, 1}, -1};
  p3d_push_user_plane(&up);
  const m3_vector only_user = {10, 0, 0}, left = {10, 20, 2}, inside = {10, 0, 2};
  EXPECT_EQ(p3d_point_outcode(&only_user), 1u);
  EXPECT_EQ(p3d_point_outcode(&left), 2u);  // view plane 0 moves up to bit 1
  EXPECT_EQ(p3d_point_outcode(&inside), 0u);
  p3d_pop_user_plane();
  EXPECT_EQ(p3d_point_outcode(&left), 1u);
  EXPECT_EQ(p3d_point_outcode(&inside), 0u);
}

TEST_F(P3dTest, SphereAndBoxTests) {
  const m3_vector c = {10, 10.5f, 0};  // just left of the view (left plane at y = x)
  uint32_t crossing = 0;
  EXPECT_EQ(p3d_sphere_outcode(&c, 1, &crossing), 0u);
  EXPECT_EQ(crossing, 1u);
  const m3_vector far_left = {10, 30, 0};
  EXPECT_EQ(p3d_sphere_outcode(&far_left, 1, &crossing), 1u);
  const m3_vector behind = {-10, 0, 0};
  EXPECT_NE(p3d_sphere_outcode(&behind, 1, nullptr) & 0x10, 0u);

  int n = -1;
  const m3_vector in_min = {5, -1, -1}, in_max = {6, 1, 1};
  EXPECT_EQ(p3d_box_outcode(&in_min, &in_max, &n), 0u);
  EXPECT_EQ(n, 0);
  const m3_vector st_min = {5, 0, -1}, st_max = {6, 20, 1};  // straddles the left plane
  EXPECT_EQ(p3d_box_outcode(&st_min, &st_max, &n), 0u);
  EXPECT_EQ(n, 1);
  const m3_vector out_min = {5, 30, -1}, out_max = {6, 40, 1};
  EXPECT_EQ(p3d_box_outcode(&out_min, &out_max, &n), 1u);
  EXPECT_EQ(n, 1);
}

TEST_F(P3dTest, UserPlaneViewFormClassifiesTransformedPoints) {
  const p3d_plane up = {{0, 0, 1}, -1};  // world z >= 1
  p3d_push_user_plane(&up);
  for (int kind : {0, 1, 2}) {
    p3d_set_projection(kind);
    EXPECT_EQ(Xf({10, 0, 2}).outcode & 0x20, 0u) << kind;
    EXPECT_EQ(Xf({10, 0, 0.5f}).outcode & 0x20, 0x20u) << kind;
  }
}

TEST_F(P3dTest, UserPlanesGrowPastTheirFirstCapacity) {
  // The plane array comes from the library's allocator and grows through it
  // (a run-time realloc of such a block aborts in the release build).
  EXPECT_EQ(ctx_->plane_capacity, 4);
  for (int i = 0; i < 6; ++i) {
    const p3d_plane up = {{0, 0, 1}, -float(i)};  // world z >= i
    p3d_push_user_plane(&up);
  }
  EXPECT_EQ(ctx_->plane_capacity, 8);
  EXPECT_EQ(ctx_->plane_count, 6);
  const m3_vector below_all = {10, 0, -1}, above_all = {10, 0, 6}, between = {10, 0, 3.5f};
  EXPECT_EQ(p3d_point_outcode(&below_all) & 0x3F, 0x3Fu);
  EXPECT_EQ(p3d_point_outcode(&above_all), 0u);
  EXPECT_EQ(p3d_point_outcode(&between) & 0x3F, 0x30u);  // planes 4 and 5 (z >= 4, z >= 5)
  for (int i = 0; i < 6; ++i) p3d_pop_user_plane();
  EXPECT_EQ(p3d_point_outcode(&below_all), 0u);
}

TEST_F(P3dTest, CameraMovesTheView) {
  m3_xform cam;
  m3_xform_identity(&cam);
  const m3_angvec yaw = {0, 0, 16384};  // turn left: camera looks along world y
  m3_mat_from_angles(&cam.m, &yaw);
  cam.t = {1, 2, 3};
  p3d_set_view_xform(&cam);
  const p3d_point p = Xf({1, 12, 3});
  EXPECT_NEAR(p.x, 0, 1e-5);
  EXPECT_NEAR(p.y, 0, 1e-5);
  EXPECT_NEAR(p.z, 10, 1e-5);
  const m3_vector seen = {1, 12, 3}, unseen = {1, -8, 3};
  EXPECT_EQ(p3d_point_outcode(&seen), 0u);
  EXPECT_NE(p3d_point_outcode(&unseen), 0u);
  p3d_start_frame();
  EXPECT_FLOAT_EQ(p3d_get_camera_local()->y, 2);
}

TEST_F(P3dTest, ObjectTransformsAndStackGrowth) {
  EXPECT_EQ(ctx_->stack_capacity, 8);
  for (int i = 0; i < 9; ++i) {
    const m3_vector step = {1, 0, 0};
    p3d_start_object_at(&step);
  }
  EXPECT_EQ(ctx_->stack_capacity, 16);
  EXPECT_EQ(ctx_->stack_count, 9);
  EXPECT_FLOAT_EQ(ctx_->object.t.x, 9);
  for (int i = 8; i >= 0; --i) {
    p3d_end_object();
    EXPECT_FLOAT_EQ(ctx_->object.t.x, float(i));
  }
  p3d_end_object();  // unpaired: ignored, nothing read below the stack
  EXPECT_EQ(ctx_->stack_count, 0);

  // Rotating the object about its own z by 90 degrees turns object x into world y.
  const m3_vector origin = {10, 0, 0};
  p3d_start_object_axis(&origin, 16384, 2);
  p3d_start_frame();
  p3d_point p{};
  const m3_vector ox = {0, 0, 0}, ox1 = {1, 0, 0};
  p3d_transform_points(1, &p, &ox);
  p3d_point q{};
  p3d_transform_points(1, &q, &ox1);
  EXPECT_NEAR(q.x - p.x, -1, 1e-5);  // world +y is view -x
  p3d_end_object();
  p3d_start_frame();
  p3d_transform_points(1, &q, &ox1);
  EXPECT_NEAR(q.z, 1, 1e-6);
}

TEST_F(P3dTest, DefaultStridePacksPointsAt44Bytes) {
  p3d_end_context();
  p3d_init(-1, -1, -1, -1, -1);
  EXPECT_EQ(p3d_lib().stride, 44);
  ASSERT_NE(p3d_begin_new_context(), nullptr);
  alignas(16) unsigned char buf[3 * 44 + 4] = {};
  const m3_vector v[3] = {{10, 0, 0}, {20, 0, 0}, {40, 0, 0}};
  p3d_start_frame();
  p3d_transform_points(3, reinterpret_cast<p3d_point*>(buf), v);
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(reinterpret_cast<p3d_point*>(buf + 44 * i)->z, v[i].x);
  p3d_end_context();
}

TEST_F(P3dTest, PointStrideIsHonoured) {
  p3d_end_context();
  p3d_init(-1, -1, -1, -1, 64);
  p3d_set_driver_prims(kSetupTable.data(), FakeDriver::poly, FakeDriver::line, FakeDriver::dot);
  p3d_context* c = p3d_begin_new_context();
  ASSERT_NE(c, nullptr);
  alignas(16) unsigned char buf[3 * 64] = {};
  const m3_vector v[3] = {{10, 0, 0}, {20, 0, 0}, {40, 0, 0}};
  p3d_start_frame();
  p3d_transform_points(3, reinterpret_cast<p3d_point*>(buf), v);
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(reinterpret_cast<p3d_point*>(buf + 64 * i)->z, v[i].x);
  p3d_end_context();
}

TEST_F(P3dTest, ContextsBeginSuspendEndAndFree) {
  EXPECT_EQ(p3d_get_context(), ctx_);
  EXPECT_EQ(gr_canvas_stack_depth(), 1);  // a current context keeps its canvas pushed
  p3d_context* second = p3d_alloc_context(nullptr, 0);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->flags & P3D_CTX_ALLOCATED);  // the static one is taken
  EXPECT_TRUE(p3d_begin_context(second));
  EXPECT_EQ(p3d_get_context(), second);
  EXPECT_EQ(gr_canvas_stack_depth(), 1);
  EXPECT_FALSE(p3d_free_context(second));  // begun
  EXPECT_FALSE(p3d_borrow_context(ctx_));  // one is current

  // Ending a context that is not current leaves the current one current.
  p3d_context* third = p3d_alloc_context(nullptr, 0);
  p3d_begin_context(third);
  p3d_begin_context(second);
  p3d_finish_context(third, false);
  EXPECT_EQ(p3d_get_context(), second);
  p3d_end_context();
  EXPECT_EQ(p3d_get_context(), nullptr);
  EXPECT_EQ(gr_canvas_stack_depth(), 0);

  // Resuming the first restores its projection kind.
  p3d_begin_context(ctx_);
  p3d_set_projection(2);
  p3d_context* other = p3d_begin_new_context();
  p3d_set_projection(1);
  p3d_begin_context(ctx_);
  EXPECT_EQ(p3d_get_projection(), 2);
  p3d_finish_context(other, false);

  // Borrowing needs no current context.
  p3d_end_context();
  p3d_context mine;
  ASSERT_EQ(p3d_alloc_context(&mine, P3D_CTX_KEPT), &mine);
  EXPECT_TRUE(p3d_borrow_context(&mine));
  EXPECT_FALSE(p3d_free_context(&mine));
  p3d_release_borrowed();
  EXPECT_EQ(p3d_get_context(), nullptr);
  EXPECT_TRUE(p3d_free_context(&mine));
}

TEST_F(P3dTest, HandlerSelectionFollowsModes) {
  p3d_point pts[3] = {};
  const m3_vector v[3] = {{10, 1, 1}, {10, -1, 1}, {10, 0, -1}};
  p3d_start_frame();
  p3d_transform_points(3, pts, v);
  p3d_point* list[3] = {&pts[0], &pts[1], &pts[2]};
  p3d_point* reversed[3] = {&pts[2], &pts[1], &pts[0]};
  EXPECT_EQ(p3d_draw_poly(3, list), 0);
  EXPECT_EQ(p3d_draw_poly(3, reversed), 0);
  EXPECT_EQ(FakeDriver::polys, 2);

  p3d_set_poly_mode(P3D_PM_CULL);
  const int front = p3d_draw_poly(3, list), back = p3d_draw_poly(3, reversed);
  EXPECT_EQ(front + back, 16);  // exactly one of them faces away
  EXPECT_EQ(FakeDriver::polys, 3);
  const m3_vector a = {pts[0].x, pts[0].y, pts[0].z}, b = {pts[1].x, pts[1].y, pts[1].z},
                  c = {pts[2].x, pts[2].y, pts[2].z};
  EXPECT_EQ(p3d_check_poly_facing(&a, &b, &c), front == 0);

  // Keep bits freeze the handlers.
  p3d_set_poly_mode(P3D_PM_CULL | 1);
  p3d_set_clip_mode(1);
  EXPECT_EQ(p3d_draw_poly(3, front == 0 ? reversed : list), 16);

  // Set-up entry 2·kind + parallel and the interpolation flags of the kind.
  struct Case {
    int mode, parallel, entry, interp;
  } cases[] = {{0, 0, 0, 0},
               {P3D_PM_LIT, 0, 2, 1},
               {P3D_PM_TEXTURE, 0, 16, 6},
               {P3D_PM_TEXTURE | P3D_PM_LIT, 1, 19, 7},
               {P3D_PM_TEXTURE | P3D_PM_LINEAR, 1, 25, 6}};
  for (const auto& k : cases) {
    p3d_set_parallel(k.parallel);
    p3d_set_poly_mode(k.mode);
    p3d_lib().setup(0);
    EXPECT_EQ(FakeDriver::setup_index, k.entry);
    EXPECT_EQ(ctx_->interp_flags, k.interp);
  }

  // Texture changes mark the set-up dirty only when they change.
  p3d_set_texture(42);
  p3d_lib().setup_dirty = false;
  p3d_set_texture(42);
  EXPECT_FALSE(p3d_lib().setup_dirty);
  p3d_force_texture(42);
  EXPECT_TRUE(p3d_lib().setup_dirty);
  p3d_set_clip_mode(0);
  p3d_set_poly_mode(0);
  EXPECT_EQ(p3d_draw_poly_source(3, list, 77), 0);
  EXPECT_EQ(ctx_->source, 77u);
}

TEST_F(P3dTest, FullyClippedPolygonsAndLinesReturn16) {
  p3d_point pts[3] = {};
  const m3_vector v[3] = {{10, 30, 1}, {10, 31, 1}, {10, 30, -1}};  // all left of the view
  p3d_start_frame();
  p3d_transform_points(3, pts, v);
  p3d_point* list[3] = {&pts[0], &pts[1], &pts[2]};
  EXPECT_EQ(p3d_draw_poly(3, list), 16);
  EXPECT_EQ(p3d_draw_line(&pts[0], &pts[1]), 16);
  EXPECT_EQ(FakeDriver::polys + FakeDriver::lines, 0);
}

TEST_F(P3dTest, WireShapesDrawTheirEdges) {
  const m3_vector at = {20, 0, 0};
  p3d_start_object_at(&at);
  p3d_start_frame();
  EXPECT_EQ(p3d_draw_wire_cube(1), 0);
  EXPECT_EQ(FakeDriver::lines, 12);
  p3d_draw_wire_cylinder(1, 2);
  EXPECT_EQ(FakeDriver::lines, 12 + 48);
  p3d_end_object();
}

TEST_F(P3dTest, TempArenaGivesBackInReverseOrder) {
  void* a = p3d_temp_alloc(100);
  void* b = p3d_temp_alloc(200);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u);
  p3d_arena* ar = p3d_temp_get_arena();
  uint8_t* top = ar->top;
  EXPECT_FALSE(p3d_temp_free(top + 16));  // above the top
  EXPECT_EQ(ar->top, top);
  EXPECT_TRUE(p3d_temp_free(a));          // frees b as well
  EXPECT_EQ(ar->top, ar->base);
  EXPECT_EQ(p3d_temp_alloc(P3D_ARENA_DEFAULT_DATA + 1), nullptr);
  void* all = p3d_temp_alloc(P3D_ARENA_DEFAULT_DATA);
  EXPECT_NE(all, nullptr);
  EXPECT_EQ(p3d_temp_alloc(1), nullptr);
  p3d_temp_free(all);

  alignas(16) static uint8_t mine[256];
  p3d_arena own = {mine, sizeof mine, nullptr};
  EXPECT_EQ(p3d_temp_set_arena(&own), 0);
  EXPECT_EQ(p3d_temp_alloc(10), mine);
  p3d_temp_release();  // not ours to free
  EXPECT_EQ(p3d_temp_get_arena(), nullptr);
}

TEST_F(P3dTest, TextureVectorsReferToPixelCentres) {
  pt_screen() = {kW / 2.0, kH / 2.0, 2.0 / kW, 2.0 / kH};
  // A plane at depth 1 facing the eye, u along x and v along y.
  const m3_vector P = {0, 0, 1}, A = {1, 0, 0}, B = {0, 1, 0};
  pt_set_texture_vectors(&P, &A, &B);
  const PtGradients& g = pt_gradients();
  // 1/z is constant over the plane; u/z grows along x only.
  EXPECT_DOUBLE_EQ(g.dx[2], 0);
  EXPECT_DOUBLE_EQ(g.dy[2], 0);
  EXPECT_NE(g.dx[0], 0);
  EXPECT_DOUBLE_EQ(g.dy[0], 0);
  EXPECT_DOUBLE_EQ(g.dx[1], 0);
  EXPECT_NE(g.dy[1], 0);
}

}  // namespace
