// The precipitation box around the camera, its streaks and their tables, and
// the ground-fog plane seen from above.
#include "sky/precip.h"
#include "sky/skytest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "g2/bmitem.h"
#include "g2/flat.h"
#include "g2/g2_test_util.h"
#include "g2/span.h"
#include "m3d/p3d.h"
#include "qmd3d/canvas_prims.h"
#include "qmd3d/pt_main.h"
#include "res/resacc.h"
#include "res/resfile.h"
#include "shell/gametime.h"
#include "sky/layerdraw.h"
#include "world/shadtab.h"
#include "world/skylayers.h"
#include "world/worldcond.h"

namespace {

using Bytes = std::vector<uint8_t>;

float Length(const float p[3]) { return std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]); }

class Layers : public ::testing::Test {
 protected:
  void SetUp() override {
    config_init();
    ResSystemInit();
    OpenPalette();
    g_gameClock = GameClock{};
    g_gameClock.step = 1.0 / 30.0;
    WorldConditionsReset();
    Conditions(2, 4, 1.0f, 0);
    ShadeInit();
    FogTablesBuild(0xFFFFFF);
    ResetTestRenderer();
  }
  void TearDown() override {
    PrecipStop();
    GroundFogStop();
    skylayers::ForgetFogColours();
    while (p3d_get_context()) p3d_end_context();
    p3d_temp_release();
    p3d_term();
    pt_reset();
    gr_span_reset();
    g2_reset();
    ResSystemTerm();
    for (const std::string& f : files_) std::remove(f.c_str());
    config_term();
  }
  void Conditions(int phase, int kind, float precipitation, int fog) {
    WorldConditions* c = WorldGetConditions();
    c->TimeOfDay = phase, c->Weather = kind, c->Precipitation = precipitation, c->GroundFog = fog;
    c->CloudBase = 3000.0f, c->CloudTop = 9000.0f, c->WindSpeed = 0.0f;
    WorldConditionsApply();
  }
  // Begins a context on `canvas` with the camera at `eye`, looking along +x
  // and down by `pitch` radians.
  void Begin(gr_canvas* canvas, m3_vector eye, float pitch) {
    gr_set_canvas(canvas);
    ASSERT_TRUE(p3d_begin_new_context());
    m3_xform camera{};
    const float cp = std::cos(pitch), sp = std::sin(pitch);
    camera.m.v[0] = {cp, 0.0f, -sp};
    camera.m.v[1] = {0.0f, 1.0f, 0.0f};
    camera.m.v[2] = {sp, 0.0f, cp};
    camera.t = eye;
    p3d_set_view_xform(&camera);
    p3d_set_zoom(1.0f);
    p3d_set_projection(1);
    p3d_start_frame();
  }
  void OpenSky(const std::vector<ResWriteItem>& items) { OpenTestResFile(items, "layers_sky.res", &files_); }
  void OpenPalette() { OpenTestDayPalette(&files_); }
  std::vector<std::string> files_;
};

// A 16 x 16 picture of two colours in a checkerboard of 4-pixel squares.
ResWriteItem Checker(uint16_t id, uint8_t a, uint8_t b) {
  BitmapItemHeader h;
  h.type = BMT_FLAT8, h.flags = BMF_POW2, h.w = 16, h.h = 16, h.row = 16, h.wlog = 4, h.hlog = 4;
  Bytes pixels(256);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) pixels[size_t(16 * y + x)] = ((x / 4 + y / 4) & 1) ? a : b;
  return ResWriteItem{id, kResFlagCompound, 2, ResBuildCompound({BitmapItemWrite(h, pixels)})};
}

TEST_F(Layers, ParticleCountFollowsTheAmount) {
  const struct {
    float amount;
    int count;
  } cases[] = {{0.0f, 0}, {0.005f, 0}, {0.01f, 3}, {0.5f, 199}, {1.0f, 399}};
  for (const auto& c : cases) {
    PrecipStart(c.amount);
    EXPECT_EQ(c.count, PrecipCount()) << c.amount;
    PrecipStop();
    EXPECT_EQ(0, PrecipCount());
  }
}

TEST_F(Layers, ParticlesFillTheBoxButKeepClearOfTheCamera) {
  PrecipStart(1.0f);
  float lowest = 0.0f, highest = 0.0f;
  for (int i = 0; i < PrecipCount(); ++i) {
    const PrecipParticle& q = PrecipParticles()[i];
    for (int k = 0; k < 3; ++k) {
      EXPECT_GE(std::fabs(q.p[k]), 0.5f);
      EXPECT_LE(std::fabs(q.p[k]), 10.0f);
      EXPECT_EQ(q.p[k], q.prev[k]);
      lowest = std::fmin(lowest, q.p[k]), highest = std::fmax(highest, q.p[k]);
    }
  }
  EXPECT_LT(lowest, -8.0f);  // both sides of the camera
  EXPECT_GT(highest, 8.0f);
}

TEST_F(Layers, LongerStreaksUseFainterTables) {
  const struct {
    float metres;
    int level;
  } cases[] = {{0.0f, 0}, {1.0f, 0}, {9.0f, 8}, {17.9f, 15}, {18.0f, 15}, {200.0f, 15}, {-9.0f, 8}};
  for (const auto& c : cases) EXPECT_EQ(c.level, PrecipStreakLevel(c.metres)) << c.metres;
}

TEST_F(Layers, FarParticlesComeBackAheadOfTheViewer) {
  g2test::TestCanvas canvas(BMT_FLAT16, 64, 48);
  Begin(&canvas.c, {0, 0, 500}, 0.0f);
  PrecipStart(1.0f);
  // Flying at 100 m/s toward -x, sinking with the rain: the rain streams by
  // along +x, so particles come back on the -x side, where the viewer goes.
  const float velocity[3] = {-100.0f, 0.0f, -20.0f};
  PrecipDraw(velocity, false);
  float heading = 0.0f, pitch = 1.0f;
  PrecipMotionAngles(&heading, &pitch);
  EXPECT_NEAR(3.14159265f, std::fabs(heading), 1e-5f);
  EXPECT_NEAR(0.0f, pitch, 1e-5f);
  bool left = false, right = false;
  for (int n = 0; n < 200; ++n) {
    PrecipRespawn(0);
    const PrecipParticle& q = PrecipParticles()[0];
    EXPECT_NEAR(14.14f, Length(q.p), 0.01f);
    EXPECT_LE(q.p[0], 1e-3f);  // never behind the viewer
    left |= q.p[1] > 5.0f, right |= q.p[1] < -5.0f;
  }
  EXPECT_TRUE(left && right);
  // Many frames on, every particle has been carried out and brought back in.
  for (int frame = 0; frame < 60; ++frame) PrecipDraw(velocity, false);
  for (int i = 0; i < PrecipCount(); ++i) EXPECT_LE(Length(PrecipParticles()[i].p), 20.0f + 100.0f / 30.0f + 0.01f);
}

TEST_F(Layers, RainAtRestKeepsFallingThroughTheView) {
  g2test::TestCanvas canvas(BMT_FLAT16, 64, 48);
  Begin(&canvas.c, {0, 0, 500}, 0.0f);
  PrecipStart(1.0f);
  const float still[3] = {0.0f, 0.0f, 0.0f};
  for (int frame = 0; frame < 300; ++frame) PrecipDraw(still, false);
  // Ten seconds on, the particles still fill the box above and below the eye.
  int above = 0, below = 0;
  for (int i = 0; i < PrecipCount(); ++i) (PrecipParticles()[i].p[2] > 0 ? above : below) += 1;
  EXPECT_GT(above, PrecipCount() / 4);
  EXPECT_GT(below, PrecipCount() / 4);
}

TEST_F(Layers, StreaksBlendTowardTheRainColourOrShowBright) {
  for (bool bright : {false, true}) {
    g2test::TestCanvas canvas(BMT_FLAT16, 64, 48);
    const uint16_t sky = 0x001F;  // pure blue
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) reinterpret_cast<uint16_t*>(canvas.pixels.data())[y * 64 + x] = sky;
    Begin(&canvas.c, {0, 0, 500}, 0.0f);
    PrecipStart(1.0f);
    const float velocity[3] = {-60.0f, 0.0f, 0.0f};
    PrecipDraw(velocity, bright);
    int changed = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) {
        const uint32_t p = canvas.at(x, y);
        if (p == sky) continue;
        ++changed;
        if (bright) {
          EXPECT_EQ(PrecipBrightColour(), p);
        } else {
          // The sky through the table of the frame's motion (63 m/s for 1/30 s:
          // 2.1 m, table 1), once or more where streaks cross.
          const auto* t = static_cast<const uint16_t*>(PrecipBlendTable(1));
          uint32_t v = sky;
          bool reached = false;
          for (int k = 0; k < 8 && !reached; ++k) {
            v = uint32_t(t[v & 0xFF] + t[256 + (v >> 8)]);
            reached = v == p;
          }
          EXPECT_TRUE(reached) << std::hex << p;
        }
      }
    EXPECT_GT(changed, 10) << bright;
    EXPECT_NE(sky, PrecipBrightColour());
    EXPECT_EQ(canvas.c.fill, FILL_COPY);  // the canvas's mode is given back
    p3d_end_context();
    PrecipStop();
  }
}

TEST_F(Layers, ANewScreenDepthRebuildsTheTablesAtTheNextDraw) {
  g2test::TestCanvas eight(BMT_FLAT8, 32, 24);
  Begin(&eight.c, {0, 0, 500}, 0.0f);
  PrecipStart(0.5f);
  EXPECT_EQ(8, PrecipTablesDepth());
  const float still[3] = {0.0f, 0.0f, 0.0f};
  PrecipDraw(still, false);
  EXPECT_EQ(8, PrecipTablesDepth());
  // The 8-bit tables blend toward the streak index: the streak colour maps to itself.
  const auto* t8 = static_cast<const uint8_t*>(PrecipBlendTable(0));
  EXPECT_EQ(PrecipStreakIndex(), t8[PrecipStreakIndex()]);
  p3d_end_context();
  g2test::TestCanvas sixteen(BMT_FLAT16, 32, 24);
  Begin(&sixteen.c, {0, 0, 500}, 0.0f);
  PrecipDraw(still, false);
  EXPECT_EQ(16, PrecipTablesDepth());
  // Table 0 (weight 0.5) takes black halfway to the streak colour; table 15 an eighth.
  const auto* first = static_cast<const uint16_t*>(PrecipBlendTable(0));
  const auto* last = static_cast<const uint16_t*>(PrecipBlendTable(15));
  const uint32_t s = skylayers::PixelOfIndex(PrecipStreakIndex(), 16);
  const uint32_t half = uint32_t(first[0] | first[256]) >> 11, eighth = uint32_t(last[0] | last[256]) >> 11;
  EXPECT_NEAR(double(s >> 11) * 0.5, double(half), 1.0);
  EXPECT_NEAR(double(s >> 11) * 0.125, double(eighth), 1.0);
}

TEST_F(Layers, GroundFogTexturesFollowThePhase) {
  const struct {
    int phase;
    uint32_t texture;
  } cases[] = {{0, 28236}, {1, 28233}, {2, 28229}, {3, 28233}, {4, 28236}, {5, 28231}};
  for (const auto& c : cases) {
    Conditions(c.phase, 0, 0.0f, 1);
    GroundFogStart();
    EXPECT_EQ(c.texture, GroundFogTexture()) << c.phase;
  }
}

TEST_F(Layers, GroundFogCoversThePlaneOutToTheHorizonFromAbove) {
  OpenSky({Checker(28229, 3, 200)});
  Conditions(2, 0, 0.0f, 1);
  GroundFogStart();
  g2test::TestCanvas canvas(BMT_FLAT8, 64, 48);
  const float top = WorldWeatherState()->cloudTop;
  // Below the fog top nothing is drawn.
  Begin(&canvas.c, {100, 100, top - 5.0f}, 0.3f);
  GroundFogDraw();
  EXPECT_EQ(0, GroundFogSquaresDrawn());
  p3d_end_context();
  // From above: every square of the 8192 m grid within the horizon distance.
  Begin(&canvas.c, {100, 100, top + 300.0f}, 0.35f);
  GroundFogDraw();
  const float reach = SkyDeckHorizonDistance();
  int expected = 0;
  for (int i = -8; i < 8; ++i)
    for (int j = -8; j < 8; ++j) {
      const float nx = std::fmax(float(i) * 8192.0f - 100.0f, std::fmin(0.0f, float(i + 1) * 8192.0f - 100.0f));
      const float ny = std::fmax(float(j) * 8192.0f - 100.0f, std::fmin(0.0f, float(j + 1) * 8192.0f - 100.0f));
      expected += nx * nx + ny * ny <= reach * reach;
    }
  EXPECT_EQ(expected, GroundFogSquaresDrawn());
  // The lower rows (the plane near the camera) show the fog texture's colours.
  int fog = 0;
  for (int x = 0; x < 64; ++x) fog += canvas.at(x, 47) != 0 && (Fogged(canvas.at(x, 47), 3) || Fogged(canvas.at(x, 47), 200));
  EXPECT_EQ(64, fog);
  p3d_end_context();
}

TEST_F(Layers, AMissingFogPictureDrawsNothing) {
  OpenSky({Checker(28231, 3, 200)});  // a night picture only
  Conditions(2, 0, 0.0f, 1);
  GroundFogStart();
  g2test::TestCanvas canvas(BMT_FLAT8, 32, 24);
  Begin(&canvas.c, {100, 100, 1000.0f}, 0.3f);
  testing::internal::CaptureStderr();
  GroundFogDraw();
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("no picture 28229"));
  EXPECT_EQ(0, GroundFogSquaresDrawn());
  p3d_end_context();
}

}  // namespace
