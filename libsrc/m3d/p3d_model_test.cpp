/*
 * Exercises model blocks end to end: a text description is parsed into a build model, packed into
 * a block, loaded with its checks, then drawn or queried with a segment. The fixture sets up the
 * 2D state, an 8-bit canvas and a 3D context, and puts a recording hook and counting driver stubs
 * in place of real rasterising, so tests compare polygon order, flags and point values instead of
 * pixels. The recorders are globals, cleared by the fixture and by its render helper. Refused
 * input is tested as well, by patching bytes in a good block, cutting it short, or feeding faulty
 * descriptions.
 */
#include "m3d/p3d_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "g2/canvas.h"
#include "g2/state.h"
#include "m3d/p3d_model_build.h"

namespace {

// One polygon as the hook received it. The points are copies, but `poly` is only a pointer, so the
// storage it points into must still exist when a test reads the colour after the render.
struct Drawn {
  const std::uint8_t* poly;
  std::vector<p3d_point> points;
  std::uint8_t flags;
};
// Global because the hook is a plain function with no argument for caller data; it can reach the
// running test only through this.
std::vector<Drawn> g_drawn;
int g_driver_polys = 0;

// Copies the points by value through the pointer array, so a later render that reuses the point
// storage cannot change what was recorded. Tests rely on the push order being the draw order.
void Hook(const std::uint8_t* poly, p3d_point** pts, int n, const gr_bitmap*, std::int32_t, std::uint8_t flags) {
  Drawn d{poly, {}, flags};
  for (int i = 0; i < n; ++i) d.points.push_back(*pts[i]);
  g_drawn.push_back(d);
}
void NoSetup(p3d_source) {}
// Every one of the 32 entries holds a callable function, so the pipeline never meets a null setup
// here, whichever entry it picks.
const p3d_setup_fn kSetups[32] = {NoSetup, NoSetup, NoSetup, NoSetup, NoSetup, NoSetup, NoSetup, NoSetup,
                                  NoSetup, NoSetup, NoSetup, NoSetup, NoSetup, NoSetup, NoSetup, NoSetup,
                                  NoSetup, NoSetup, NoSetup, NoSetup, NoSetup, NoSetup, NoSetup, NoSetup,
                                  NoSetup, NoSetup, NoSetup, NoSetup, NoSetup, NoSetup, NoSetup, NoSetup};
// The comma expression counts the call first and then returns 0. The count is how a test tells
// polygons that went through the pipeline from those taken by the hook.
int DriverPoly(int, p3d_point**) { return ++g_driver_polys, 0; }
int DriverLine(p3d_point*, p3d_point*) { return 0; }
int DriverDot(p3d_point*) { return 0; }

// Two two-sided squares of side 2 facing +z and -z, at z = 0 and z = 1.
const char* kTwoSquares = R"(
sub root
vertex -1 -1 0
vertex  1 -1 0
vertex  1  1 0
vertex -1  1 0
vertex -1 -1 1
vertex  1 -1 1
vertex  1  1 1
vertex -1  1 1
poly fill colour 10 v 0 1 2 3
poly fill colour 11 v 0 3 2 1
poly fill colour 12 v 4 5 6 7
poly fill colour 13 v 4 7 6 5
)";

// Uses EXPECT, not ASSERT, because a gtest ASSERT returns without a value and so cannot stand in a
// function that returns a vector. After a failure the caller still receives a block, possibly
// empty, which is why callers assert that the load succeeds.
std::vector<std::uint8_t> Build(const std::string& text) {
  p3d_build_model m;
  std::string err;
  EXPECT_TRUE(p3d_parse_model_text(text, "test", &m, &err)) << err;
  std::vector<std::uint8_t> block;
  EXPECT_TRUE(p3d_build(m, &block, &err)) << err;
  return block;
}

// Joins single bytes, low one first, so it works at odd offsets and on any host byte order: bytes
// 34 12 give 0x1234.
std::uint16_t Le16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }
std::uint32_t Le32(const std::uint8_t* p) { return std::uint32_t(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24); }

class ModelRenderer : public testing::Test {
 protected:
  void SetUp() override {
    g2_reset();
    p3d_temp_release();
    // The point size passed here has to match p3d_point, since Hook copies whole p3d_point values
    // out of the pipeline.
    p3d_init(-1, -1, -1, -1, int(sizeof(p3d_point)));
    p3d_set_driver_prims(kSetups, DriverPoly, DriverLine, DriverDot);
    p3d_model_reset();
    // One byte a pixel for 64 by 48. The canvas is given the address of this storage, so the
    // vector must not be resized after the next line.
    pixels_.assign(64 * 48, 0);
    gr_init_canvas(&canvas_, pixels_.data(), BMT_FLAT8, 64, 48);
    gr_set_canvas(&canvas_);
    ASSERT_NE(p3d_begin_new_context(), nullptr);
    p3d_reselect_all();
    g_drawn.clear();
    g_driver_polys = 0;
  }
  // gtest runs this even when an ASSERT in SetUp failed, so the loop copes with no context at all
  // as well as with several left open. Contexts are ended before p3d_term.
  void TearDown() override {
    while (p3d_get_context()) p3d_end_context();
    p3d_temp_release();
    p3d_term();
    p3d_model_reset();
    g2_reset();
  }
  // A camera at `eye` looking along the z axis (+1 or -1); the camera's
  // axes are forward, left and up.
  void Camera(m3_vector eye, float look) {
    // The left axis changes sign with `look` so that forward cross left stays (0, 1, 0). With a
    // fixed left axis, one of the two views would be mirrored and the facing of its polygons
    // reversed.
    m3_xform cam{};
    cam.m.v[0] = {0, 0, look};
    cam.m.v[1] = {look, 0, 0};
    cam.m.v[2] = {0, 1, 0};
    cam.t = eye;
    p3d_set_view_xform(&cam);
    p3d_start_frame();
  }
  std::vector<int> DrawnColours() {
    std::vector<int> c;
    for (const Drawn& d : g_drawn) c.push_back(Le16(d.poly + P3D_POLY_COLOUR));
    return c;
  }
  // Sets the hook before each render because a hook serves one render only. `params` may stay null
  // for a model without joints; a jointed one needs an array as long as the count given at load.
  void Render(const p3d_model& m, const std::int32_t* params = nullptr) {
    g_drawn.clear();
    p3d_model_set_poly_hook(Hook);
    p3d_model_render(&m, params);
  }

  std::vector<uint8_t> pixels_;
  gr_canvas canvas_{};
};

TEST_F(ModelRenderer, BackFacesSkippedAndTheFarSideDrawnFirst) {
  const std::vector<std::uint8_t> block = Build(kTwoSquares);
  p3d_model m;
  ASSERT_TRUE(p3d_model_load(&m, block.data(), block.size(), "squares", 0));
  // "0 1 2 3" runs clockwise about -z: colours 11 (z = 0) and 13 (z = 1) face +z.
  Camera({0.3f, 0.2f, 10}, -1);
  Render(m);
  EXPECT_EQ(DrawnColours(), (std::vector<int>{11, 13}));  // the farther square first
  // From the other side the faces towards -z show, and z = 1 is now the far square, so 12 comes
  // before 10. A fixed drawing order would fail one of the two views.
  Camera({0.3f, 0.2f, -10}, 1);
  Render(m);
  EXPECT_EQ(DrawnColours(), (std::vector<int>{12, 10}));
}

TEST_F(ModelRenderer, AModelWithoutVerticesDrawsNothing) {
  // A block may hold no vertices at all: nothing is copied from its empty table.
  const std::vector<std::uint8_t> block = Build("sub a\n");
  p3d_model m;
  ASSERT_TRUE(p3d_model_load(&m, block.data(), block.size(), "empty", 0));
  Camera({0, 0, 10}, -1);
  Render(m);
  EXPECT_TRUE(g_drawn.empty());
  // Lit, a sub-object with light records but no vertices hands the light
  // callback its empty run of vertices without indexing past the tables.
  const std::vector<std::uint8_t> lights = Build("sub a\nlight 0 0 1\nlight 0 1 0\n");
  ASSERT_TRUE(p3d_model_load(&m, lights.data(), lights.size(), "lights", 0));
  p3d_light_default();
  Render(m);
  EXPECT_TRUE(g_drawn.empty());
}

TEST_F(ModelRenderer, CameraExactlyOnThePlaneSkipsThePolygon) {
  const std::vector<std::uint8_t> block = Build(R"(
sub root
vertex -1 -1 0
vertex  1 -1 0
vertex  1  1 0
poly fill colour 5 v 0 1 2
)");
  p3d_model m;
  ASSERT_TRUE(p3d_model_load(&m, block.data(), block.size(), "tri", 0));
  // Reads z, the third float of the first normal, from the block, so the camera positions below
  // follow the stored normal whichever way it points. memcpy avoids a misaligned float read.
  const float normal_z = [&] {
    const std::uint8_t* n = block.data() + Le32(block.data() + P3D_MODEL_NORMALS);
    float z;
    std::memcpy(&z, n + 8, 4);
    return z;
  }();
  // Exactly on the plane: distance + d is 0.
  Camera({0, 0, 0}, normal_z > 0 ? -1 : 1);
  Render(m);
  EXPECT_TRUE(g_drawn.empty());
  // Moves the eye 0.01 along the normal, which makes the plane distance positive: for a normal z
  // of -1 the eye is at -0.01 and the distance is (-1)(-0.01) = 0.01. The polygon must then be
  // drawn.
  Camera({0, 0, normal_z * 0.01f}, normal_z > 0 ? -1 : 1);
  Render(m);
  EXPECT_EQ(g_drawn.size(), 1u);
}

TEST_F(ModelRenderer, HooksLastOneRender) {
  const std::vector<std::uint8_t> block = Build(kTwoSquares);
  p3d_model m;
  ASSERT_TRUE(p3d_model_load(&m, block.data(), block.size(), "squares", 0));
  Camera({0.3f, 0.2f, 10}, -1);
  Render(m);
  EXPECT_EQ(g_drawn.size(), 2u);
  EXPECT_EQ(g_driver_polys, 0);
  // The direct call below bypasses Render, which would have cleared the list and set the hook
  // again.
  g_drawn.clear();
  p3d_model_render(&m, nullptr);  // no hook set: drawn through the pipeline
  EXPECT_TRUE(g_drawn.empty());
  EXPECT_EQ(g_driver_polys, 2);
}

TEST_F(ModelRenderer, RotatingJointTakesTheLowSixteenBits) {
  const std::vector<std::uint8_t> block = Build(R"(
sub root
vertex 0 0 0
vertex 0.1 0 0
vertex 0 0.1 0
poly fill colour 1 v 0 1 2
poly fill colour 1 v 0 2 1
sub flap parent root joint rotate 1 at 0 0 0
vertex 0 0 -1
vertex 1 0 -1
vertex 0 0 -2
poly fill colour 2 v 0 1 2
poly fill colour 2 v 0 2 1
)");
  p3d_model m;
  ASSERT_TRUE(p3d_model_load(&m, block.data(), block.size(), "flap", 2));
  Camera({0.2f, 0.3f, 10}, -1);
  auto flap_points = [&](std::int32_t param) {
    // The flap's joint names parameter 1, so element 0 is filler and the model was loaded with a
    // count of 2.
    const std::int32_t params[2] = {0, param};
    Render(m, params);
    std::vector<float> xyz;
    for (const Drawn& d : g_drawn)
      if (Le16(d.poly + P3D_POLY_COLOUR) == 2)
        for (const p3d_point& p : d.points) xyz.insert(xyz.end(), {p.x, p.y, p.z});
    return xyz;
  };
  const std::vector<float> q = flap_points(16384);
  // 0x7FFF4000 and 16384 (0x4000) share their low sixteen bits, so the points must be equal to the
  // last bit, not just close.
  const std::vector<float> q_high = flap_points(0x7FFF4000);
  ASSERT_FALSE(q.empty());
  EXPECT_EQ(q, q_high);
  const std::vector<float> flat = flap_points(0);
  // Without this check a renderer that ignored the parameter would pass too, since both earlier
  // results would then be equal.
  EXPECT_NE(q, flat);
}

TEST_F(ModelRenderer, VertexLightSwitchAndBuiltInLighting) {
  const std::vector<std::uint8_t> block = Build(R"(
sub root
vertex -1 -1 0 n 0 0 1
vertex  1 -1 0 n 0 0 1
vertex  1  1 0 n 0 0 -1
poly fill colour 5 lit v 0 1 2
poly fill colour 5 lit v 0 2 1
)");
  p3d_model m;
  ASSERT_TRUE(p3d_model_load(&m, block.data(), block.size(), "lit", 0));
  p3d_light_default();
  Camera({0.2f, 0.1f, 10}, -1);
  Render(m);
  ASSERT_EQ(g_drawn.size(), 1u);
  EXPECT_TRUE(g_drawn[0].flags & 0x18);
  std::vector<float> is;
  for (const p3d_point& p : g_drawn[0].points) is.push_back(p.sv.i);
  std::sort(is.begin(), is.end());
  // Light along +z: normal +z gives 0.5 diffuse + 0.5 ambient, normal -z the ambient alone.
  EXPECT_FLOAT_EQ(is.front(), 0.5f);
  // The tolerance leaves room for the light normal being packed in steps of 1/256, about 0.004.
  EXPECT_NEAR(is.back(), 1.0f, 0.01f);
  // Switched off, with the light turned round: the points keep what they had.
  std::vector<float> before;
  // Collected again in polygon order because `is` has been sorted, and before the next Render
  // clears g_drawn.
  for (const p3d_point& p : g_drawn[0].points) before.push_back(p.sv.i);
  p3d_model_set_vertex_light(false);
  p3d_light_dir = {0, 0, -1};
  p3d_light_mark_dirty(0);
  Render(m);
  ASSERT_EQ(g_drawn.size(), 1u);
  EXPECT_FALSE(g_drawn[0].flags & 0x18);
  std::vector<float> after;
  for (const p3d_point& p : g_drawn[0].points) after.push_back(p.sv.i);
  // Had lighting still run with the reversed light, the two +z vertices would have dropped from
  // 1.0 to 0.5 and the -z vertex risen from 0.5 to 1.0, so equality shows that nothing was
  // recomputed.
  EXPECT_EQ(after, before);
}

TEST_F(ModelRenderer, SegmentQueries) {
  const std::vector<std::uint8_t> block = Build(R"(
sub root
vertex -1 -1 0
vertex  1 -1 0
vertex  1  1 0
vertex -1  1 0
vertex -1 -1 1
vertex  1 -1 1
vertex  1  1 1
vertex -1  1 1
poly fill colour 10 v 0 1 2 3
poly fill colour 12 v 4 5 6 7
)");
  p3d_model m;
  ASSERT_TRUE(p3d_model_load(&m, block.data(), block.size(), "squares", 0));
  const std::uint8_t* n = block.data() + Le32(block.data() + P3D_MODEL_NORMALS);
  float nz;
  std::memcpy(&nz, n + 8, 4);
  // The start lies on the side the normals point to and the segment is 10 long. With nz = -1 it
  // runs from z = -5 to 5 and meets z = 0 at t = 0.5 and z = 1 at 0.6; with nz = 1 it runs the
  // other way and meets z = 1 first, at 0.4.
  const float front = nz > 0 ? 5.f : -5.f;  // the side the faces look to
  struct Case {
    m3_vector a, b;
    bool stop;
    bool hit;
    float t;
  } cases[] = {
      {{0.2f, 0.1f, front}, {0.2f, 0.1f, -front}, false, true, nz > 0 ? 0.4f : 0.5f},  // the nearer of two
      {{0.2f, 0.1f, -front}, {0.2f, 0.1f, front}, false, false, 0},                     // back to front: no hit
      {{3, 0, front}, {3, 0, -front}, false, false, 0},                                  // beside them
      {{0.2f, 0.1f, front}, {0.2f, 0.1f, -front}, true, true, -1},
  };
  for (const Case& c : cases) {
    p3d_segment_query q;
    q.start = &c.a;
    q.end = &c.b;
    q.stop_at_first = c.stop;
    p3d_model_segment_test(&m, &q);
    EXPECT_EQ(q.hit != 0, c.hit);
    // A negative `t` in the table means that only the hit itself is checked: a query that stops at
    // the first hit may report either square.
    if (c.hit && c.t >= 0) {
      EXPECT_NEAR(q.t, c.t, 1e-4);
      EXPECT_FLOAT_EQ(q.hit_normal.z, nz);
    }
  }
}

TEST_F(ModelRenderer, BadBlocksAreRefusedNamingTheModel) {
  const std::vector<std::uint8_t> good = Build(kTwoSquares);
  // Offsets are taken from the intact block, and each case patches its own copy, so no case sees
  // the damage of another.
  const std::uint32_t polys = Le32(good.data() + P3D_MODEL_POLYGONS);
  const std::uint32_t nodes = Le32(good.data() + P3D_MODEL_NODES);
  // Find a plane node (the squares' tree is split once at least).
  ASSERT_EQ(good[nodes], P3D_NODE_PLANE);
  struct Case {
    const char* what;
    // A plain function pointer, which the lambdas convert to only because they capture nothing;
    // hence the table offsets are passed as arguments.
    void (*patch)(std::vector<std::uint8_t>&, std::uint32_t polys, std::uint32_t nodes);
    std::size_t cut;
    const char* expect;
  } cases[] = {
      {"65-vertex polygon", [](std::vector<std::uint8_t>& b, std::uint32_t p, std::uint32_t) { b[p + P3D_POLY_COUNT] = 65; }, 0,
       "65 vertices"},
      {"vertex table offset", [](std::vector<std::uint8_t>& b, std::uint32_t, std::uint32_t) {
         // Sets the high byte of a little-endian offset, making it at least 0x7F000000, far beyond
         // this small block.
         b[P3D_MODEL_VERTICES + 3] = 0x7F;
       }, 0, "vertex table outside"},
      {"node offset", [](std::vector<std::uint8_t>& b, std::uint32_t, std::uint32_t n) {
         b[n + 25] = 0xF0;
         b[n + 26] = 0xFF;
       }, 0, "outside the block"},
      {"vertex index", [](std::vector<std::uint8_t>& b, std::uint32_t p, std::uint32_t) {
         // The squares have 8 vertices, so 99 lies outside the vertex table.
         b[p + P3D_POLY_INDICES] = 99;
       }, 0, "vertex index"},
      {"truncated", nullptr, 60, "shorter than its header"},
      {"cut tables", nullptr, 200, "outside"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> b = good;
    if (c.patch) c.patch(b, polys, nodes);
    // A `cut` of 0 leaves the size alone. The min matters because resize would otherwise lengthen
    // a block shorter than the cut and pad it with zeros.
    if (c.cut) b.resize(std::min(b.size(), c.cut));
    p3d_model m;
    std::string why;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(p3d_model_load(&m, b.data(), b.size(), "squares.bin", 0, &why)) << c.what;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(why.find("model squares.bin: "), std::string::npos) << why;
    EXPECT_NE(why.find(c.expect), std::string::npos) << c.what << ": " << why;
    EXPECT_NE(err.find("squares.bin"), std::string::npos);
  }
  // A joint parameter beyond the caller's array.
  const std::vector<std::uint8_t> flap = Build("sub a\nvertex 0 0 0\nsub b parent a joint slide 3\nvertex 0 0 -1\n");
  p3d_model m;
  std::string why;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(p3d_model_load(&m, flap.data(), flap.size(), "flap", 3, &why));
  testing::internal::GetCapturedStderr();
  EXPECT_NE(why.find("joint parameter 3"), std::string::npos) << why;
  EXPECT_TRUE(p3d_model_load(&m, flap.data(), flap.size(), "flap", 4, &why)) << why;
}

TEST(ModelDescription, FaultsNameTheirLine) {
  struct Case {
    const char* text;
    const char* expect;
  } cases[] = {
      {"sub a\nvertex 0 0\n", "d.txt:2: vertex needs three numbers"},
      {"\n\nvertex 0 0 0\n", "d.txt:3: vertex before the first sub"},
      {"sub a\nfrob\n", "d.txt:2: unknown statement"},
      {"sub a\nsub b parent c\n", "d.txt:2: no sub-object named"},
      {"sub a\npoly fill v 0 x\n", "d.txt:2: unexpected"},
      {"sub a\nmaterial texture 64 1\n", "d.txt:2: material slot out of range"},
  };
  for (const Case& c : cases) {
    p3d_build_model m;
    std::string err;
    EXPECT_FALSE(p3d_parse_model_text(c.text, "d.txt", &m, &err));
    EXPECT_NE(err.find(c.expect), std::string::npos) << err;
  }
  // Faults the builder finds name the description line too.
  std::string text = "sub a\n";
  for (int i = 0; i < 65; ++i) text += "vertex " + std::to_string(std::cos(i * 0.1)) + " " + std::to_string(std::sin(i * 0.1)) + " 0\n";
  text += "poly fill colour 1 v";
  for (int i = 0; i < 65; ++i) text += " " + std::to_string(i);
  text += "\n";
  p3d_build_model m;
  std::string err;
  ASSERT_TRUE(p3d_parse_model_text(text, "d.txt", &m, &err)) << err;
  std::vector<std::uint8_t> block;
  EXPECT_FALSE(p3d_build(m, &block, &err));
  EXPECT_NE(err.find("line 67: polygon has 65 vertices"), std::string::npos) << err;
}

TEST(ModelDescription, DemoAircraftBuildsAndLoads) {
  // Falls back to the current directory when the variable is unset, so the test must then run from
  // the source root.
  const char* src = std::getenv("QM_SOURCE_DIR");
  std::ifstream in(std::string(src ? src : ".") + "/data/demo/models/aircraft.txt");
  ASSERT_TRUE(in);
  std::stringstream ss;
  ss << in.rdbuf();
  p3d_build_model desc;
  std::string err;
  ASSERT_TRUE(p3d_parse_model_text(ss.str(), "aircraft.txt", &desc, &err)) << err;
  std::vector<std::uint8_t> block;
  ASSERT_TRUE(p3d_build(desc, &block, &err)) << err;
  p3d_model m;
  ASSERT_TRUE(p3d_model_load(&m, block.data(), block.size(), "aircraft", 64, &err)) << err;
  // body, wings, fin, elevator, rudder, ailerons, flaps and three gear legs
  EXPECT_EQ(m.subobject_count, 13u);
  EXPECT_EQ(m.vertex_count, 69);
}

// Parts on both sides of a body: no single plane puts the body on one side
// and all the parts on the other, yet each pair is separable; a part that
// overlaps the body stays refused.
TEST(ModelDescription, PartsAroundABodyAreOrderedByTheirOwnPlanes) {
  const std::string body = "sub body\nvertex -1 -1 0\nvertex 1 -1 0\nvertex 1 1 0\nvertex -1 1 0\n"
                           "poly fill colour 1 v 0 1 2 3\n";
  // Makes a square reaching from x to x + 0.5 that turns about the x axis. Turning leaves that
  // span unchanged, so the part at 1 stays beyond the plane x = 1 and the one at -1.5 beyond x =
  // -1, each just touching the body's edge.
  auto part = [](const char* name, float x) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "sub %s parent body joint rotate 0 at %g 0 0\nvertex 0 -0.5 0\nvertex 0.5 -0.5 0\n"
                  "vertex 0.5 0.5 0\nvertex 0 0.5 0\npoly fill colour 2 v 0 1 2 3\n",
                  name, double(x));
    return std::string(text);
  };
  struct {
    std::string text;
    bool builds;
  } cases[] = {{body + part("right", 1.0f) + part("left", -1.5f), true},
               {body + "sub across parent body\nvertex 0 -0.5 -0.5\nvertex 0 0.5 -0.5\nvertex 0 0.5 0.5\n"
                       "vertex 0 -0.5 0.5\npoly fill colour 2 v 0 1 2 3\n",
                false}};
  for (const auto& c : cases) {
    p3d_build_model desc;
    std::string err;
    ASSERT_TRUE(p3d_parse_model_text(c.text, "parts.txt", &desc, &err)) << err;
    std::vector<std::uint8_t> block;
    EXPECT_EQ(p3d_build(desc, &block, &err), c.builds) << err;
    if (!c.builds) {
      EXPECT_NE(err.find("no plane separates them"), std::string::npos) << err;
      continue;
    }
    p3d_model m;
    // Both parts use joint parameter 0, so a count of 1 is enough.
    ASSERT_TRUE(p3d_model_load(&m, block.data(), block.size(), "parts", 1, &err)) << err;
    EXPECT_EQ(m.subobject_count, 3u);
  }
}

}  // namespace
