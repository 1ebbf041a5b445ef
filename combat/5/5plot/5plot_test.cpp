#include "5plot/5plot.h"

#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "0task/0task.h"
#include "5plane/5plane.h"
#include "5sensor/5sensor.h"
#include "5session/5session.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int W = 640, H = 480;

AircraftData* g_data = nullptr;

void InitOwn(Task* t) {
  t->data = g_data;
  t->listMask |= 1u << 3;
}
void InitOther(Task* t) { t->listMask |= (1u << 3) | (1u << 4); }

// Rows right, up, forward of a heading (radians, 0 north, clockwise), level.
Matrix Heading(double psi) {
  Matrix m{};
  const double r[3] = {std::cos(psi), -std::sin(psi), 0.0};
  const double u[3] = {0.0, 0.0, -1.0};
  const double f[3] = {std::sin(psi), std::cos(psi), 0.0};
  for (int i = 0; i < 3; ++i) {
    m.m[0][i] = r[i];
    m.m[1][i] = u[i];
    m.m[2][i] = f[i];
  }
  return m;
}

class Plot : public ::testing::Test {
 protected:
  void SetUp() override {
    TaskPoolInit();
    SchedulerReset();
    data_ = std::make_unique<AircraftData>();
    g_data = data_.get();
    session_ = std::make_unique<Session>();
    SessionDefaults(session_.get());
    session_->gameMode = 3;
    SessionSetForTests(session_.get());
    own_ = TaskCreate(nullptr, &InitOwn, 3000, 0);
    own_->orientation = Heading(0.0);
    pixels_.assign(size_t(W) * H, 0);
    ctx_ = Graf2dScreenContext(pixels_.data(), W, H, W);
    data_->datalink.active = 1;
    data_->datalink.displayRange = 128;
  }
  void TearDown() override {
    own_->data = nullptr;
    TaskPoolInit();
    SchedulerReset();
    SessionSetForTests(nullptr);
  }
  Task* Other(const Vec& at, int side) {
    Task* t = TaskCreate(nullptr, &InitOther, 3000, 0);
    t->position = at;
    t->side = uint8_t(side);
    return t;
  }
  // The task lists are rebuilt at the start of a tick.
  static void Tick() { TaskRunFrame(); }
  std::unique_ptr<AircraftData> data_;
  std::unique_ptr<Session> session_;
  Task* own_ = nullptr;
  std::vector<uint16_t> pixels_;
  Graf2dContext ctx_{};
};

TEST(SideColours, EachSideHasItsColour) {
  const int32_t want[][2] = {{0, 3}, {1, 4}, {2, 4}, {3, 11}, {4, 6}, {5, 3},
                             {6, 6}, {7, 6}, {8, 6}, {9, 8},  {10, 3}, {255, 3}};
  for (const auto& w : want) EXPECT_EQ(SideColour(w[0]), w[1]) << w[0];
}

TEST(PlotPoints, TheOuterRingIs200KmAwayWhateverTheRadius) {
  const Vec2 c{0.5, 0.4};
  for (double R : {50.0, 128.0, 384.0}) {
    // North-up, 200 km due north: on the outer ring straight above the centre.
    Vec2 p = PlotPoint(c, 0.0, 2e7, 1.0, true, R);
    EXPECT_NEAR(p.x, c.x, 1e-12);
    EXPECT_NEAR(p.y, c.y - R / 320.0, 1e-12);
    // Heading-up, flying east: the same aircraft stands on the ring to the left.
    p = PlotPoint(c, 0.0, 2e7, kPi / 2.0, false, R);
    EXPECT_NEAR(p.x, c.x - R / 320.0, 1e-12);
    EXPECT_NEAR(p.y, c.y, 1e-12);
    // Heading-up, what lies ahead is up.
    p = PlotPoint(c, 1e7, 0.0, kPi / 2.0, false, R);
    EXPECT_NEAR(p.x, c.x, 1e-12);
    EXPECT_NEAR(p.y, c.y - R / 640.0, 1e-12);
  }
  double rings[4];
  PlotRingRadii(50.0, rings);
  EXPECT_EQ(rings[0], 50.0);
  EXPECT_EQ(rings[1], 25.0);
  EXPECT_EQ(rings[2], 12.0);
  EXPECT_EQ(rings[3], 6.0);
}

TEST_F(Plot, NothingIsDrawnWithTheDatalinksPlotOff) {
  data_->datalink.active = 0;
  MfdPlot(ctx_, own_, PlotOptions{}, 0, 1);
  EXPECT_FALSE(PlotLastPlot().drawn);
  for (uint16_t p : pixels_) ASSERT_EQ(p, 0);
}

TEST_F(Plot, TheHudPlotShowsTheAircraftOfAQuickStartInTheirSideColours) {
  Task* north = Other(Vec{0.0, 2e7, 0.0}, 6);
  Task* east = Other(Vec{1e7, 0.0, 0.0}, 3);
  east->velocity = Vec{0.0, 500.0, 0.0};
  Tick();
  MfdPlot(ctx_, own_, PlotOptions{}, 0, 1);
  const PlotRecord& r = PlotLastPlot();
  ASSERT_TRUE(r.drawn);
  EXPECT_EQ(r.centre.x, 0.84375);
  EXPECT_EQ(r.centre.y, 0.66875);
  EXPECT_EQ(r.R, 0.375 * 128);
  // The own aircraft is in no list 4; the two others get a box each in
  // their side's colour, and one leader each.
  std::vector<PlotBox> boxes = r.boxes;
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].colour, 6);
  EXPECT_NEAR(boxes[0].y, r.centre.y - r.R / 320.0, 1e-12);
  EXPECT_EQ(boxes[0].size, 1.0);
  EXPECT_EQ(boxes[1].colour, 11);
  EXPECT_NEAR(boxes[1].x, r.centre.x + r.R / 640.0, 1e-12);
  EXPECT_EQ(r.lines, 2);
  // The window is the whole screen's again afterwards.
  EXPECT_EQ(ctx_.clipX1, W - 1);
  (void)north;
  // Outside a quick start without a live AWACS, no aircraft.
  session_->gameMode = 1;
  MfdPlot(ctx_, own_, PlotOptions{}, 0, 1);
  EXPECT_TRUE(PlotLastPlot().boxes.empty());
}

TEST_F(Plot, AThreatAtTheOwnPointAndASensorOfNoRangeDrawNothing) {
  RadarWarning& w = data_->warnings;
  w.count = 2;
  w.emitters[0].emitterPosition = own_->position;
  w.emitters[1].emitterPosition = Vec{0.0, 5e5, 0.0};
  w.emitters[1].emitterSide = 3;
  MfdPlot(ctx_, own_, PlotOptions{}, 0, 1);
  EXPECT_EQ(PlotLastPlot().lines, 1);  // the second threat's bearing only
  // A sensor with a contact but no range: its sector, no contact box.
  Task* other = Other(Vec{0.0, 1e5, 0.0}, 6);
  SensorState& s = data_->radar;
  s.active = 1;
  s.cone = kPi / 3.0;
  s.range = 0.0;
  s.count = 1;
  TaskHandleSet(&s.contacts[0], other);
  SensorCoverageDraw(ctx_, own_, &s, 1);
  EXPECT_TRUE(PlotLastCoverage().drawn);
  EXPECT_TRUE(PlotLastCoverage().boxes.empty());
  // With a range the contact is boxed on the scale of the sector: ahead at
  // half the range stands at half the radius above the centre (top view).
  s.range = 2e5;
  SensorCoverageDraw(ctx_, own_, &s, 1);
  ASSERT_EQ(PlotLastCoverage().boxes.size(), 1u);
  const PlotBox& b = PlotLastCoverage().boxes[0];
  EXPECT_NEAR(b.x, 0.15625, 1e-12);
  EXPECT_NEAR(b.y, 0.746875 - 0.5 * 48 / 320.0, 1e-12);
  EXPECT_EQ(b.colour, 6);
  // Not active: nothing.
  s.active = 0;
  SensorCoverageDraw(ctx_, own_, &s, 1);
  EXPECT_FALSE(PlotLastCoverage().drawn);
}

Vec2 g_barAt{};
double g_barRange = 0.0, g_barHeight = 0.0;
int g_bars = 0;

TEST_F(Plot, TheLockedTargetGetsTheCockpitsRangeBarAtItsPlotPointInPanelPixels) {
  PlotSetRangeBar([](const Graf2dContext&, Task*, Task*, const Vec2& at, double range,
                     double height, int) {
    g_barAt = at;
    g_barRange = range;
    g_barHeight = height;
    ++g_bars;
  });
  Task* target = Other(Vec{0.0, 5e6, 0.0}, 6);
  Tick();
  TaskHandleSet(&data_->radar.lock, target);
  data_->stores.selectedType = 0;  // the cannon
  Graf2dContext panel = ctx_;
  panel.mode = 0;
  panel.width = 320;
  MfdPlot(panel, own_, PlotOptions{}, 0, 0);
  ASSERT_EQ(g_bars, 1);
  const Vec2 c = PlotLastPlot().centre;
  EXPECT_NEAR(g_barAt.x, c.x * 320.0, 1e-9);
  EXPECT_NEAR(g_barAt.y, (c.y - 0.25 * 128 / 320.0) * 320.0, 1e-9);
  EXPECT_EQ(g_barRange, 2e7);
  EXPECT_EQ(g_barHeight, 128.0);
  // The locked target's box of the selected size in colour 8, then its own.
  const std::vector<PlotBox>& b = PlotLastPlot().boxes;
  ASSERT_GE(b.size(), 2u);
  EXPECT_EQ(b[0].colour, 8);
  EXPECT_EQ(b[0].size, 6.0);
  EXPECT_EQ(b[1].colour, 6);
  EXPECT_EQ(b[1].size, 4.0);
  // The head-up placement goes without the bar.
  MfdPlot(ctx_, own_, PlotOptions{}, 0, 1);
  EXPECT_EQ(g_bars, 1);
  PlotSetRangeBar(nullptr);
}

}  // namespace
