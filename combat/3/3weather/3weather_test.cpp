#include "3weather/3weather.h"

#include <gtest/gtest.h>

#include <vector>

#include "0task/0task.h"
#include "3fxglide/3fxglide.h"
#include "3raster/3raster.h"
#include "3view/3view.h"

namespace {

const PixelFormat k565{5, 6, 5, 11, 5, 0, {0, 0}};

int32_t GroundFarBelow(int32_t, int32_t, int32_t) { return 1 << 30; }

TEST(WeatherParticles, CoordinatesWrapIntoTheCube) {
  struct Case {
    double in, out;
  } cases[] = {{-0.5, 999.5}, {1000, 0}, {2500.25, 500.25}, {-2000.5, 999.5}, {999.5, 999.5}, {0, 0}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(WeatherWrap(c.in), c.out) << c.in;
}

TEST(WeatherParticles, TheCountFallsWithHeightAndStaysInThePool) {
  Task t{};
  WeatherInit(&t);
  struct Case {
    double z, intensity;
    int32_t count;
  } cases[] = {{-700000, 1, 0}, {-800000, 1, 0}, {-350000, 1, 9}, {0, 1, 18},
               {0, 3.0, 18},   {100000, 1, 18}, {0, -1, 0}};
  for (const Case& c : cases) {
    Weather().lastCameraPos = Vec{0, 0, c.z};
    WeatherSet(Vec{0, 0, 0}, 1, c.intensity);
    EXPECT_EQ(Weather().count, c.count) << c.z << " " << c.intensity;
  }
}

uint32_t g_now = 0;
// The scheduler takes a pause or its end at the next frame.
void Pause(bool paused) {
  SchedSetPaused(paused);
  TaskRunFrame();
}

TEST(WeatherParticles, PausedParticlesStayInTheWorldRainFalls) {
  TaskPoolInit();
  SchedSetClock([] { return g_now; }, [](uint32_t ms) { g_now += ms; });
  SchedulerReset();
  Task t{};
  WeatherInit(&t);
  WeatherSetEnabled(1);
  Weather().lastCameraPos = Vec{0, 0, 0};
  WeatherSet(Vec{10, 0, 0}, 1, 1.0);
  Weather().drawn = 0;  // no camera movement is taken
  Weather().cameraDelta = Vec{3, 4, 5};
  const Vec before = Weather().particles[0];
  Pause(true);
  WeatherRun(&t);
  EXPECT_DOUBLE_EQ(Weather().particles[0].x, WeatherWrap(before.x - 3));
  EXPECT_DOUBLE_EQ(Weather().particles[0].z, WeatherWrap(before.z - 5));
  Pause(false);
  const Vec mid = Weather().particles[0];
  Weather().cameraDelta = Vec{0, 0, 0};
  WeatherRun(&t);
  EXPECT_DOUBLE_EQ(Weather().particles[0].x, WeatherWrap(mid.x + 10 * 0.15 * 90));
  EXPECT_DOUBLE_EQ(Weather().particles[0].z, WeatherWrap(mid.z + 90));
  SchedSetClock(nullptr, nullptr);
  TaskPoolInit();
}

// A line drawn into a window equals the same line drawn into a larger frame
// around it, cut to the window: clipping changes which pixels are drawn, not how.
TEST(RampLines, ClippedLinesMatchTheUnclippedOnes) {
  uint16_t ramp[17];
  for (int i = 0; i < 17; ++i) ramp[i] = uint16_t((16 - i) << 11 | (16 - i) << 5);
  constexpr int W = 40, H = 30, M = 200;  // the larger frame reaches M pixels past each side
  std::vector<uint16_t> big(size_t(W + 2 * M) * (H + 2 * M)), small(size_t(W) * H);
  struct Case {
    int32_t x0, y0, x1, y1;
    double t0, t1;
  } cases[] = {{-150, 5, 60, 20, 0.0, 1.0},  {10, -100, 30, 100, 1.0, 0.0}, {35, 25, -180, -3, 0.2, 0.9},
               {5, 5, 30, 12, -0.5, 0.5},    {20, 20, 20, 20, 0.5, 0.5},    {-10, -10, -5, -1, 0, 0},
               {39, 0, 0, 29, 0.3, 0.3}};
  for (const Case& c : cases) {
    std::fill(big.begin(), big.end(), uint16_t(0x8410));
    std::fill(small.begin(), small.end(), uint16_t(0x8410));
    RasterSetFrame(reinterpret_cast<uint8_t*>(big.data()), (W + 2 * M) * 2, W + 2 * M, H + 2 * M, 0xF7DE);
    RampLineDraw(c.x0 + M, c.y0 + M, c.x1 + M, c.y1 + M, c.t0, c.t1, ramp);
    RasterSetFrame(reinterpret_cast<uint8_t*>(small.data()), W * 2, W, H, 0xF7DE);
    RampLineDraw(c.x0, c.y0, c.x1, c.y1, c.t0, c.t1, ramp);
    int changed = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        ASSERT_EQ(small[size_t(y) * W + x], big[size_t(y + M) * (W + 2 * M) + x + M])
            << c.x0 << "," << c.y0 << " " << x << "," << y;
        changed += small[size_t(y) * W + x] != 0x8410;
      }
    if (c.x0 == 5) {
      EXPECT_GT(changed, 20);
    }
  }
}

TEST(RampLines, TransparencyRunsFromOpaqueToClear) {
  uint16_t ramp[17];
  for (int i = 0; i < 17; ++i) ramp[i] = uint16_t((16 - i) * 31 / 16 << 11);
  std::vector<uint16_t> px(size_t(20) * 4, 0x001F);
  RasterSetFrame(reinterpret_cast<uint8_t*>(px.data()), 40, 20, 4, 0xF7DE);
  RampLineDraw(0, 1, 16, 1, 0.0, 1.0, ramp);
  EXPECT_EQ(px[20], ramp[0]);        // opaque: the colour, none of the blue
  EXPECT_EQ(px[20 + 16] & 0x1F, 0x1F * 15 / 16);  // 15/16 of the blue kept
}

// A line drawn into a frame of each layout keeps k/16 of every channel of
// the pixel under it (k the pixel's step of the ramp) and adds the ramp's
// colour: the channels never bleed into each other.
struct LineOverFrame {
  PixelFormat format;
  uint16_t background;
};
const LineOverFrame* g_line = nullptr;
uint16_t g_lineRamp[17];
void DrawTestLine(Task*) { RampLineDraw(0, 0, 16, 0, 0.0, 1.0, g_lineRamp); }

TEST(RampLines, EveryPixelLayoutKeepsEachChannelApart) {
  const LineOverFrame cases[] = {
      {k565, 0xFFFF}, {k565, 0xA5A5},
      {PixelFormat{5, 5, 5, 10, 5, 0, {0, 0}}, 0x7FFF},  // 555
      {PixelFormat{5, 6, 5, 0, 5, 11, {0, 0}}, 0x5A5A},  // blue on top
      {PixelFormat{4, 4, 4, 8, 4, 0, {0, 0}}, 0x0FFF},   // 444
  };
  TaskPoolInit();
  ViewSetHeightSource(&GroundFarBelow);
  for (const LineOverFrame& c : cases) {
    g_line = &c;
    for (int i = 0; i < 17; ++i) g_lineRamp[i] = 0;  // only what is kept
    Task vt{};
    ViewTaskInit(&vt);
    auto* view = static_cast<ViewState*>(vt.data);
    std::vector<uint16_t> px(size_t(32) * 8, c.background);
    Task* d = TaskCreate(nullptr, nullptr, 100, (1 << 30) + 100000);
    d->draw = &DrawTestLine;
    ViewDrawFrame(view, ViewFrame{px.data(), 32, 32, 8, c.format});
    TaskEnd(d);
    ViewTaskDestroy(&vt);
    const int bits[3] = {c.format.redBits, c.format.greenBits, c.format.blueBits};
    const int shift[3] = {c.format.redShift, c.format.greenShift, c.format.blueShift};
    for (int x = 0; x <= 16; ++x) {
      const int k = x * 15 / 16;  // the ramp runs from 0 to 15 along the line
      for (int ch = 0; ch < 3; ++ch) {
        const int mask = (1 << bits[ch]) - 1;
        EXPECT_EQ((px[size_t(x)] >> shift[ch]) & mask, (((c.background >> shift[ch]) & mask) * k) >> 4)
            << "layout " << bits[0] << bits[1] << bits[2] << " pixel " << x << " channel " << ch;
      }
    }
  }
  ViewSetHeightSource(nullptr);
  TaskPoolInit();
}

class WeatherFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    TaskPoolInit();
    ViewSetHeightSource(&GroundFarBelow);
    Task t{};
    WeatherInit(&t);
    WeatherSetEnabled(1);
    Weather().lastCameraPos = Vec{0, 0, 0};
  }
  void TearDown() override {
    ViewSetHeightSource(nullptr);
    TaskPoolInit();
  }
  int32_t Frame(int32_t w, int32_t h) {
    Task vt{};
    ViewTaskInit(&vt);
    auto* view = static_cast<ViewState*>(vt.data);
    // Looking north, level: rows right (east), up, forward (north).
    view->orientation.m[0][0] = 1, view->orientation.m[0][1] = 0, view->orientation.m[0][2] = 0;
    view->orientation.m[1][0] = 0, view->orientation.m[1][1] = 0, view->orientation.m[1][2] = -1;
    view->orientation.m[2][0] = 0, view->orientation.m[2][1] = 1, view->orientation.m[2][2] = 0;
    view->position = Vec{0, 0, -5000};
    px_.assign(size_t(w) * h, 0);
    Task* d = TaskCreate(nullptr, nullptr, 100, (1 << 30) + 100000);
    d->draw = &WeatherDraw;
    FxCounts = FxFrameCounts{};
    ViewDrawFrame(view, ViewFrame{px_.data(), w, w, h, k565});
    TaskEnd(d);
    ViewTaskDestroy(&vt);
    return FxCounts.weatherStreaks + FxCounts.weatherPoints;
  }
  std::vector<uint16_t> px_;
};

TEST_F(WeatherFrames, RainAndSnowDrawAndAStillCameraSeesSnowAsDots) {
  WeatherSet(Vec{0, 0, 0}, 1, 1.0);
  EXPECT_GT(Frame(64, 48), 50);
  WeatherSet(Vec{0, 0, 0}, 2, 1.0);
  WeatherSetView(Vec{0, 0, 0}, Weather().viewOrientation, 0);
  EXPECT_GT(Frame(64, 48), 50);
  // A still camera: dots only, of white: every drawn pixel has its three
  // channels in the same share.
  EXPECT_EQ(FxCounts.weatherStreaks, 0);
  for (uint16_t p : px_)
    if (p) {
      EXPECT_EQ((p >> 11) & 31, p & 31);
    }
  // Moving, the flakes are streaks.
  WeatherSetView(Vec{30, 0, 0}, Weather().viewOrientation, 0);
  Frame(64, 48);
  EXPECT_GT(FxCounts.weatherStreaks, 50);
  WeatherSet(Vec{0, 0, 0}, 0, 1.0);
  EXPECT_EQ(Frame(64, 48), 0);
}

TEST_F(WeatherFrames, ANarrowViewAndAHighIntensityDrawCleanly) {
  WeatherSet(Vec{5, 5, 0}, 1, 3.0);
  EXPECT_EQ(Weather().count, kWeatherParticles);
  WeatherSetView(Vec{40, 0, 0}, Weather().viewOrientation, 0);
  Frame(60, 45);
  WeatherSet(Vec{5, 5, 0}, 2, 3.0);
  Frame(60, 45);
  SUCCEED();
}

}  // namespace
