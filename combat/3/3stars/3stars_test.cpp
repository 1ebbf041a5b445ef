#include "3stars/3stars.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "0task/0task.h"
#include "3colour/3colour.h"
#include "3view/3view.h"

namespace {

const PixelFormat k565{5, 6, 5, 11, 5, 0, {0, 0}};
constexpr int kW = 64, kH = 48;

int32_t GroundFarBelow(int32_t, int32_t, int32_t) { return 1 << 30; }

class StarsAndLights : public ::testing::Test {
 protected:
  void SetUp() override {
    TaskPoolInit();
    ViewSetHeightSource(&GroundFarBelow);
    Task t{};
    ViewTaskInit(&t);
    view_ = *static_cast<ViewState*>(t.data);
    ViewTaskDestroy(&t);
    // Looking straight up: rows right, up, forward (z grows downward).
    view_.orientation.m[0][0] = 1, view_.orientation.m[0][1] = 0, view_.orientation.m[0][2] = 0;
    view_.orientation.m[1][0] = 0, view_.orientation.m[1][1] = -1, view_.orientation.m[1][2] = 0;
    view_.orientation.m[2][0] = 0, view_.orientation.m[2][1] = 0, view_.orientation.m[2][2] = -1;
    view_.position = Vec{0, 0, -1000};
    px_.assign(size_t(kW) * kH, 0);
    saved_ = Light.starValue;
  }
  void TearDown() override {
    StarValue(saved_);
    ViewSetHeightSource(nullptr);
    TaskPoolInit();
  }
  // The view applies the light settings at its first frame: every hour gets
  // that star value.
  static void StarValue(int32_t v) {
    for (LightSetting& s : Light.settings) s.starValue = v;
    Light.starValue = v;
  }
  void Frame(TaskFn draw) {
    Task* t = TaskCreate(nullptr, nullptr, 100, (1 << 30) + 100000);
    t->draw = draw;
    ViewFrame f{px_.data(), kW, kW, kH, k565};
    ViewDrawFrame(&view_, f);
    TaskEnd(t);
  }
  int Lit() const {
    int n = 0;
    for (uint16_t p : px_) n += p != 0;
    return n;
  }
  ViewState view_{};
  std::vector<uint16_t> px_;
  int32_t saved_ = 0;
};

TEST_F(StarsAndLights, StarsLieAboveTheHorizonAtTheSphereAndDraw) {
  RandomSeed(5);
  Task t{};
  StarsTaskInit(&t);
  EXPECT_EQ(t.draw, &StarsDraw);
  for (int i = 0; i < kStarCount; ++i) {
    EXPECT_LE(Stars()[i].direction.z, 0.0);
    EXPECT_NEAR(VecLength(Stars()[i].direction), 65536.0, 1e-6);
    EXPECT_GE(Stars()[i].brightness, 32);
    EXPECT_LE(Stars()[i].brightness, 223);
  }
  StarValue(800);
  Frame(&StarsDraw);
  EXPECT_GT(Lit(), 3);
}

TEST_F(StarsAndLights, BelowFiftyNoStarButTheTwinkleStillAdvances) {
  RandomSeed(5);
  Task t{};
  StarsTaskInit(&t);
  StarValue(49);
  StarsTwinkleSet(2001, 9874);
  Frame(&StarsDraw);
  EXPECT_EQ(Lit(), 0);
  int32_t a, b;
  StarsTwinkleState(&a, &b);
  // A = A + B + 9441, B = B + (A ^ 0x1104), once.
  const int32_t a1 = 2001 + 9874 + 9441;
  EXPECT_EQ(a, a1);
  EXPECT_EQ(b, 9874 + (a1 ^ 0x1104));
}

TEST_F(StarsAndLights, StarWeightTwinklesAndIsHeldAtFullStrength) {
  // One star straight above the camera: 1024 x 223 gives 223 (255 with the
  // twinkle bit); 4000 would give past 256 and is held there: the pixel
  // takes the star's colour, never a negative share of the old one.
  RandomSeed(5);
  Task t{};
  StarsTaskInit(&t);
  auto* stars = const_cast<Star*>(Stars());
  for (int i = 0; i < kStarCount; ++i) stars[i] = Star{{0, 0, 65536}, 32};  // below: not seen
  stars[0] = Star{{0, 0, -65536}, 223};
  for (int32_t value : {1024, 4000}) {
    for (int twinkle = 0; twinkle < 2; ++twinkle) {
      // Choose A so that after A = A + B + 9441 bit 5 is as wanted, B = 0.
      const int32_t target = twinkle ? 32 : 0;
      StarsTwinkleSet(target - 9441, 0);
      std::fill(px_.begin(), px_.end(), 0);
      StarValue(value);
      Frame(&StarsDraw);
      const uint16_t p = px_[size_t(kH - 1) / 2 * kW + (kW - 1) / 2];
      int w = ((twinkle ? 32 : 0) + 223) * value >> 10;
      if (w > 256) w = 256;
      const int r = (255 * (w - 1)) >> 8, bl = (200 * (w - 1)) >> 8;
      EXPECT_EQ(p >> 11, r >> 3) << value << " " << twinkle;
      EXPECT_EQ(p & 31, bl >> 3) << value << " " << twinkle;
    }
  }
}

TEST_F(StarsAndLights, LightSizes) {
  LightsFrameSetup(px_.data(), kW, kH, kW, 0);
  struct Case {
    int32_t depth, colour, size;
  } cases[] = {
      {75000, 0, -1},      // v = 150000: the smallest disc
      {3000, 10, -25},     // a navigation light at 3000 units
      {225000, 0, 160},    // three times 150000
      {675000, 0, 256},    // nine times: invisible
      {2000000000, 8, 319},  // past 32 bits in the product
  };
  for (const Case& c : cases) {
    LightPoint p{};
    // Project by hand: the view is not drawing, so project on the axis.
    ViewProjection.cameraPosition = Vec{0, 0, 0};
    MatIdentity(ViewProjection.cameraOrientation);
    ViewProjection.scaleX = ViewProjection.scaleY = 100;
    ViewProjection.widthMinusOne = kW - 1, ViewProjection.heightMinusOne = kH - 1;
    p.position = Vec{0, 0, double(c.depth)};
    LightPointProject(&p, c.colour);
    EXPECT_EQ(p.depth, c.depth);
    EXPECT_EQ(p.size, c.size) << c.depth;
  }
}

TEST_F(StarsAndLights, DiscsAndPointsDraw) {
  LightsFrameSetup(px_.data(), kW, kH, kW, 0);
  const uint16_t red = uint16_t((255 >> 3) << 11 | (64 >> 2) << 5 | (64 >> 3));
  // Size -1 at a 48-row window: d = 1, two rows of one pixel, the second below.
  LightPointDraw(10, 10, 100, 2, -1);
  EXPECT_EQ(px_[10 * kW + 10], red);
  EXPECT_EQ(px_[11 * kW + 10], red);
  EXPECT_EQ(Lit(), 2);
  // 256 and beyond: nothing.
  std::fill(px_.begin(), px_.end(), 0);
  LightPointDraw(10, 10, 100, 2, 256);
  LightPointDraw(10, 10, 100, 2, 1000);
  LightPointDraw(10, 10, 100, 99, -10);  // no such colour entry
  LightPointDraw(-1, 10, 100, 2, -10);
  LightPointDraw(10, 10, 0, 2, -10);
  EXPECT_EQ(Lit(), 0);
  // Size 0 is the colour itself; 128 half of it.
  LightPointDraw(5, 5, 100, 0, 0);
  EXPECT_EQ(px_[5 * kW + 5], uint16_t((254 >> 3) << 11 | (254 >> 2) << 5 | (254 >> 3)));
  // The largest disc by the window's edge is cut row by row.
  std::fill(px_.begin(), px_.end(), 0);
  LightPointDraw(0, 0, 100, 0, -100000);
  EXPECT_GT(Lit(), 100);
  EXPECT_NE(px_[0], 0);
  EXPECT_EQ(px_[size_t(kH - 1) * kW + kW - 1], 0);
}

TEST_F(StarsAndLights, NightVisionPacksTheGreenColours) {
  LightsFrameSetup(px_.data(), kW, kH, kW, 1);
  LightPointDraw(10, 10, 100, 2, -1);
  EXPECT_EQ(px_[10 * kW + 10], uint16_t((150 >> 2) << 5));
}

}  // namespace
