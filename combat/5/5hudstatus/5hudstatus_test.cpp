/*
 * Checks the status texts as plain functions, then draws the reduced display and the head-up
 * display for one X32 aircraft into a picture in memory. The drawing tests do not look at pixels:
 * they read the text records of the last frame back through HudLastFrame and match them by
 * position. The fixture sets up session, aircraft and raster frame anew for each test, since the
 * drawing code reaches them through process-wide state.
 */
#include "5hudstatus/5hudstatus.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "5plane/5plane_testing.h"

#include "0task/0task.h"
#include "2world/2world_testing.h"
#include "3raster/3raster.h"
#include "5hud/5hud.h"
#include "5plane/5plane.h"
#include "5play/5play.h"
#include "5planetype/5planetype_testing.h"
#include "5session/5session.h"

namespace {

constexpr int W = 640, H = 480;

void InitX32(Task* t) { PlaneTaskInit(t, "X32", ""); }

TEST(HudStatusTexts, ScoreEndStateAndCheatNotice) {
  EXPECT_EQ(HudScoreText(3, 7), "Wave: 3 Kills: 7");
  EXPECT_EQ(HudScoreText(12, 0), "Wave: 12 Kills: 0");
  const char* const words[] = {"", "Time Out", "Game Over", "Scenario Complete", ""};
  for (int s = 0; s < 5; ++s) EXPECT_STREQ(HudEndStateWords(s), words[s]) << s;
  // The counter is 1 when the cheats go on and grows a tick at a time: the
  // notice stands 59 ticks.
  int shown = 0;
  // Counting far past 59 also catches a notice that comes back later; the checks below pin its two
  // edges.
  for (int counter = 0; counter < 200; ++counter) shown += HudCheatNoticeShown(counter) ? 1 : 0;
  EXPECT_EQ(shown, 59);
  EXPECT_TRUE(HudCheatNoticeShown(1));
  EXPECT_TRUE(HudCheatNoticeShown(59));
  EXPECT_FALSE(HudCheatNoticeShown(60));
}

class MinimalStatus : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = AircraftTestStart(kAircraftTestWeapons | kAircraftTestFlatWorld);
    session_->isShowExternRadar = 0;
    HudReset();
    jet_ = TaskCreate(nullptr, &InitX32, 5000, 0);
    TextColoursReset();
    picture_.assign(size_t(W) * H, 0);
    // The row length is W * 2 here, in bytes of the 16-bit picture, but W in the context below.
    RasterSetFrame(reinterpret_cast<uint8_t*>(picture_.data()), W * 2, W, H, 0xF7DE);
    ctx_ = Graf2dScreenContext(picture_.data(), W, H, W);
  }
  void TearDown() override {
    HudReset();
    TaskEnd(jet_);
    TaskPoolInit();
    SessionSetForTests(nullptr);
  }
  static std::string TextAt(double x, double y) {
    // Exact comparison works for 0.34375, 0.5 and 0.65625, which a binary fraction holds without
    // rounding. The "-" tells a missing text from an empty one.
    for (const HudTextRecord& t : HudLastFrame().texts)
      if (t.x == x && t.y == y) return t.text;
    return "-";
  }
  std::unique_ptr<Session> session_;
  Task* jet_ = nullptr;
  std::vector<uint16_t> picture_;
  Graf2dContext ctx_{};
};

TEST_F(MinimalStatus, SpeedHeightAndHeadingAlongTheBottom) {
  // Speed is the length of this vector: sqrt(300 * 300 + 400 * 400) = 500.
  jet_->velocity = Vec{300.0, 400.0, 0.0};
  // Heading east: the forward row points along +x.
  jet_->orientation = Matrix{{{0, -1, 0}, {0, 0, -1}, {1, 0, 0}}, 0};
  // Height is -z, so z = -100000 stands for 100000 up.
  const struct {
    double z;
    std::string height;
  } cases[] = {
      {-100000.0, std::string("R ") + FormatAltitude(true, 100000)},  // below 5000 ft
      {-200000.0, FormatAltitude(true, 200000)},
      {50000.0, std::string("R ") + FormatAltitude(true, 0)},  // below the ground: 0
  };
  for (const auto& c : cases) {
    jet_->position = Vec{1000.0, 2000.0, c.z};
    HudMinimalStatus(jet_, ctx_);
    EXPECT_EQ(TextAt(0.34375, 0.65625), FormatSpeed(true, 500.0)) << c.z;
    EXPECT_EQ(TextAt(0.5, 0.65625), c.height) << c.z;
    EXPECT_EQ(TextAt(0.65625, 0.65625), "90") << c.z;
  }
  // The display is drawn where the caller's context points, and left so.
  EXPECT_EQ(HudContext().buffer, picture_.data());
  // No quick start: no score line.
  EXPECT_EQ(TextAt(0.5, 0.68125), "-");
}

TEST_F(MinimalStatus, TheHeadUpDisplayDrawsNothingWhileTheMenuIsOpen) {
  jet_->position = Vec{0.0, 0.0, -100000.0};
  PlaneData(jet_)->hmd = 1;
  HudStatusInstall();
  // This frame shows that the setup does draw, so the empty one further down comes from the open
  // menu.
  HudDrawFrame(jet_, picture_.data(), W, H, W);
  EXPECT_TRUE(HudLastFrame().drawn);
  // Static, so the lambda can read it without a capture.
  static bool open = true;
  static const PlayOverlayHooks hooks{nullptr, [] { return open; }, nullptr};
  PlaySetOverlayHooks(&hooks);
  HudDrawFrame(jet_, picture_.data(), W, H, W);
  EXPECT_FALSE(HudLastFrame().drawn);
  EXPECT_TRUE(HudLastFrame().texts.empty());
  PlaySetOverlayHooks(nullptr);
}

}  // namespace
