#include <gtest/gtest.h>

#include <vector>

#include "atc/path.h"
#include "g2/canvas.h"
#include "g2/state.h"
#include "m3d/p3d.h"

namespace {

constexpr int kW = 64, kH = 48;

// The lines that reach the driver, by their ends in view coordinates.
struct Line {
  float ax, ay, az, bx, by, bz;
};
std::vector<Line> g_lines;
int Poly(int, p3d_point**) { return 0; }
int DrawLine(p3d_point* a, p3d_point* b) { return g_lines.push_back({a->x, a->y, a->z, b->x, b->y, b->z}), 0; }
int Dot(p3d_point*) { return 0; }
void NoSetup(p3d_source) {}

class PathDraw : public ::testing::Test {
 protected:
  void SetUp() override {
    g2_reset();
    p3d_temp_release();
    p3d_init(-1, -1, -1, -1, int(sizeof(p3d_point)));
    static p3d_setup_fn setups[32];
    for (p3d_setup_fn& s : setups) s = NoSetup;
    p3d_set_driver_prims(setups, Poly, DrawLine, Dot);
    pixels_.assign(kW * kH, 0);
    gr_init_canvas(&canvas_, pixels_.data(), BMT_FLAT8, kW, kH);
    gr_set_canvas(&canvas_);
    ASSERT_NE(p3d_begin_new_context(), nullptr);
    p3d_start_frame();
    g_lines.clear();
    path_ = PathCreate();
  }
  void TearDown() override {
    PathFree(path_);
    while (p3d_get_context()) p3d_end_context();
    p3d_temp_release();
    p3d_term();
    g2_reset();
  }
  // Where the pipeline puts a world point in view coordinates.
  static p3d_point View(const Dvec& p) {
    const m3_vector v = {float(p.x), float(p.y), float(p.z)};
    p3d_point out{};
    p3d_transform_points(1, &out, &v);
    return out;
  }
  std::vector<uint8_t> pixels_;
  gr_canvas canvas_{};
  FlightPath* path_ = nullptr;
};

TEST_F(PathDraw, JoinsEachPointToTheNext) {
  // A climbing dog-leg ahead of the camera (which looks along +x).
  const std::vector<Dvec> points = {{20, 0, 0}, {30, 2, 1}, {40, -3, 2}, {55, -3, 4}};
  for (const Dvec& p : points) path_->points.push_back({p, 0.0});
  PathDraw3D(path_);
  ASSERT_EQ(points.size() - 1, g_lines.size());
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    const p3d_point a = View(points[i]), b = View(points[i + 1]);
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(a.x, g_lines[i].ax);
    EXPECT_FLOAT_EQ(a.y, g_lines[i].ay);
    EXPECT_FLOAT_EQ(a.z, g_lines[i].az);
    EXPECT_FLOAT_EQ(b.x, g_lines[i].bx);
    EXPECT_FLOAT_EQ(b.y, g_lines[i].by);
    EXPECT_FLOAT_EQ(b.z, g_lines[i].bz);
  }
}

TEST_F(PathDraw, NothingBelowTwoPointsOrBehindTheView) {
  PathDraw3D(nullptr);
  PathDraw3D(path_);  // never started: no points
  path_->points.push_back({{20, 0, 0}, 0.0});
  PathDraw3D(path_);
  EXPECT_TRUE(g_lines.empty());
  // Wholly behind the camera: clipped away, the rest still drawn.
  path_->points.push_back({{-20, 0, 0}, 0.0});
  path_->points.push_back({{-30, 0, 0}, 0.0});
  PathDraw3D(path_);
  EXPECT_EQ(1u, g_lines.size());  // the first leg crosses into the view
}

}  // namespace
