/*
 * Runs the windscreen water on a small canvas in memory, without a camera, a world or a screen.
 * Each pixel of the picture holds its own column, so a displaced read shows how far it reached.
 * The fixture's Frame moves the game clock, restores the picture and takes one step, and the tests
 * then look at the drop counts or the pixels. Drops are placed at random, so the tests check
 * counts and whether pixels changed, not where drops lie.
 */
#include <gtest/gtest.h>

#include <vector>

#include "shell/gametime.h"
#include "world/raindrop.h"

namespace {

// A 64 x 48 8-bit canvas whose pixel is its column (so displaced reads show).
struct Canvas {
  // Must stay declared before c, which takes the address of these bytes when it is built. A copied
  // Canvas would still point at the bytes of the first.
  std::vector<uint8_t> bits = std::vector<uint8_t>(64 * 48);
  RainCanvas c{bits.data(), 64, 48, 64, 8};
  Canvas() { Fill(); }
  void Fill() {
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) bits[size_t(y * 64 + x)] = uint8_t(x);
  }
  uint8_t At(int x, int y) const { return bits[size_t(y * 64 + x)]; }
};

const float kStill[3] = {0, 0, 0};
const float kDown[3] = {0, 0, -1};

class RainDrops : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock goes back to zero before the reset, because the reset takes its drying time from
    // it.
    g_gameClock = GameClock{};
    RainDropsReset();
    RainDropsEnable(true);
  }
  void Frame(Canvas& k, float rain, int mode = 11, float heading = 0.0f, double step = 0.05) {
    g_gameClock.time += step;
    g_gameClock.step = step;
    // The picture is restored before each step, so a changed pixel comes from this step alone.
    k.Fill();
    RainDropsStep(k.c, rain, kStill, kDown, mode, heading);
  }
};

TEST_F(RainDrops, CodesDisplaceAndClampAtTheEdges) {
  const struct {
    int nibble, pixels;
  } table[] = {{0, 0}, {1, 3}, {4, 24}, {7, 192}, {9, -3}, {14, -96}};
  for (const auto& k : table) EXPECT_EQ(k.pixels, RainDisplacement(k.nibble)) << k.nibble;
  Canvas k;
  // 0x60 reads 96 columns to the right, 0x90 three to the left, both on the same row.
  const uint8_t right96[1] = {0x60}, left3[1] = {0x90};
  RainDrawShape(k.c, right96, 1, 1, 10, 5);
  EXPECT_EQ(63, k.At(10, 5));  // 106 is past the edge: the last column
  RainDrawShape(k.c, left3, 1, 1, 1, 5);
  EXPECT_EQ(0, k.At(1, 5));
  RainDrawShape(k.c, left3, 1, 1, 20, 5);
  EXPECT_EQ(17, k.At(20, 5));
}

TEST_F(RainDrops, PanelsFollowTheViewHeading) {
  const float turn = 6.2831853f;
  const struct {
    float eighths;
    // The values lie in the middle of each eighth, away from the borders where rounding could
    // decide. -0.5 is the same direction as 7.5.
    int panel;
  } table[] = {{0.5f, 1}, {1.5f, 4}, {2.5f, 4}, {3.5f, 3}, {4.5f, 3}, {5.5f, 5}, {6.5f, 5}, {7.5f, 1}, {-0.5f, 1}};
  for (const auto& k : table) EXPECT_EQ(k.panel, RainPanelOfHeading(k.eighths / 8.0f * turn)) << k.eighths;
}

TEST_F(RainDrops, RainGathersDropsAndTheyDryOffOneATenthOfASecond) {
  Canvas k;
  // 30 frames of ten drops make 300, more than the ring's 240.
  for (int i = 0; i < 30; ++i) Frame(k, 1.0f);
  EXPECT_EQ(240, RainSmallDropCount());  // the ring has wrapped
  int changed = 0;
  for (int x = 0; x < 64 * 48; ++x) changed += k.bits[size_t(x)] != uint8_t(x % 64);
  EXPECT_GT(changed, 0);
  Frame(k, 0.0f, 11, 0.0f, 0.1);
  // Taken after the first dry frame, as rounding of the clock decides whether that frame already
  // dries one drop. The ten frames that follow must then take exactly ten.
  const int first = RainSmallDropCount();
  EXPECT_LE(first, 240);
  for (int i = 0; i < 10; ++i) Frame(k, 0.0f, 11, 0.0f, 0.1);
  EXPECT_EQ(first - 10, RainSmallDropCount());
}

TEST_F(RainDrops, HeavyRainAddsARunningDropEveryTenthUntilTwenty) {
  Canvas k;
  // At full rain the wait between running drops is 0.1 seconds, the length of these frames.
  for (int i = 0; i < 10; ++i) Frame(k, 1.0f, 11, 0.0f, 0.1);
  EXPECT_EQ(10, RainRunningDropCount());
  for (int i = 0; i < 30; ++i) Frame(k, 1.0f, 11, 0.0f, 0.1);
  EXPECT_LE(RainRunningDropCount(), 20);
}

TEST_F(RainDrops, OutsideTheCockpitViewsNothingIsDrawnAndDropsAreForgotten) {
  Canvas k;
  for (int i = 0; i < 5; ++i) Frame(k, 1.0f, 11);
  EXPECT_GT(RainSmallDropCount(), 0);
  // A mode other than 10 or 11 clears the drops before anything is drawn, so the picture must stay
  // as it was filled.
  Frame(k, 1.0f, 3);
  EXPECT_EQ(0, RainSmallDropCount());
  EXPECT_EQ(0, RainRunningDropCount());
  for (int x = 0; x < 64 * 48; ++x) ASSERT_EQ(uint8_t(x % 64), k.bits[size_t(x)]);
  // Back in the cockpit: a fresh screen that starts filling again.
  Frame(k, 1.0f, 10);
  EXPECT_EQ(10, RainSmallDropCount());
  // Turning to another panel clears it too.
  Frame(k, 0.0f, 10, 3.14159265f);
  // Half a turn looks through panel 3. Without rain nothing gathers after the clear, so the count
  // is 0 and not 10.
  EXPECT_EQ(0, RainSmallDropCount());
}

}  // namespace

namespace {

TEST_F(RainDrops, TheSecondFrontPanelHoldsNoDropsInTheCockpitView) {
  Canvas k;
  for (int i = 0; i < 3; ++i) Frame(k, 1.0f, 11);
  ASSERT_EQ(30, RainSmallDropCount());
  // The view switches to front panel 2: ahead through it, nothing gathers.
  for (int i = 0; i < 3; ++i) {
    // Stepped by hand, since Frame does not pass a panel kind.
    g_gameClock.time += 0.05;
    k.Fill();
    RainDropsStep(k.c, 1.0f, kStill, kDown, 11, 0.0f, 2);
    // The drops are cleared at the start of the step and ten are added later in it, so the count
    // stays at 10 instead of growing.
    EXPECT_EQ(10, RainSmallDropCount()) << "only this frame's";
    EXPECT_LE(RainRunningDropCount(), 1);
  }
  // The outside cockpit view (mode 10) keeps its drops whatever the panel.
  Frame(k, 1.0f, 10);
  g_gameClock.time += 0.05;
  RainDropsStep(k.c, 1.0f, kStill, kDown, 10, 0.0f, 2);
  // The change from mode 11 to 10 cleared the drops once, then two frames added ten each.
  EXPECT_EQ(20, RainSmallDropCount());
}

}  // namespace
