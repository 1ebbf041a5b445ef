#include "sky/glowsky.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "config/config.h"
#include "g2/bmitem.h"
#include "g2/g2_test_util.h"
#include "m3d/p3d.h"
#include "res/resacc.h"
#include "sky/skytest.h"
#include "world/worldcond.h"

namespace {

TEST(GlowSky, SegmentsAroundTheSun) {
  // The brightest picture is centred on the sun; the circle closes with the
  // pictures that rise toward it from the other side.
  EXPECT_EQ(28211, GlowSkySegmentTexture(0));
  EXPECT_EQ(28214, GlowSkySegmentTexture(3));
  EXPECT_EQ(28215, GlowSkySegmentTexture(4));
  EXPECT_EQ(28215, GlowSkySegmentTexture(27));
  EXPECT_EQ(28207, GlowSkySegmentTexture(28));
  EXPECT_EQ(28210, GlowSkySegmentTexture(31));
  EXPECT_EQ(0, GlowSkySegmentTexture(32));
  // Sun due east: segment 0 centred on east, each next a 32nd of a turn clockwise.
  const float east[3] = {1.0f, 0.0f, 0.1f};
  const float a = GlowSkyAzimuth(east);
  EXPECT_NEAR(0.0f, GlowSkySegmentCentre(a, 0), 1e-6f);
  EXPECT_NEAR(-3.14159265f / 16.0f, GlowSkySegmentCentre(a, 1), 1e-6f);
  const float south[3] = {0.0f, -1.0f, 0.0f};
  EXPECT_NEAR(-3.14159265f / 2.0f, GlowSkyAzimuth(south), 1e-6f);
  const float up[3] = {0.0f, 0.0f, 1.0f};
  EXPECT_EQ(0.0f, GlowSkyAzimuth(up));  // no horizontal part: no fault
}

TEST(TwilightSky, BandCoversTheQuarterCentredOnTheSun) {
  for (int i = 0; i < kTwilightSegments; ++i) EXPECT_EQ(28216 + i, TwilightSkySegmentTexture(i));
  EXPECT_EQ(0, TwilightSkySegmentTexture(8));
  EXPECT_EQ(0, TwilightSkySegmentTexture(-1));
  const float pi = 3.14159265f;
  for (float a : {0.0f, 1.0f, -2.5f}) {
    // From a quarter turn counter-clockwise of the sun to a quarter turn
    // clockwise, in 16ths of a turn; the sun between segments 3 and 4.
    EXPECT_NEAR(a + pi / 4, TwilightSkySegmentLeft(a, 0), 1e-5f);
    EXPECT_NEAR(a, TwilightSkySegmentLeft(a, 4), 1e-5f);
    EXPECT_NEAR(a - pi / 4, TwilightSkySegmentLeft(a, kTwilightSegments), 1e-5f);
  }
}

TEST(TwilightSky, StartsOnlyAtDawnAndDuskWithEveryTexture) {
  config_init();
  ResSystemInit();
  std::vector<std::string> files;
  const float sun[3] = {1.0f, 0.0f, -0.1f};
  WeatherState* w = WorldWeatherState();
  const uint8_t phase = w->phase;
  // Every segment's picture but the last.
  std::vector<ResWriteItem> items;
  BitmapItemHeader h;
  h.type = BMT_FLAT8, h.w = h.h = 8, h.row = 8, h.wlog = h.hlog = 3;
  for (int i = 0; i < kTwilightSegments - 1; ++i)
    items.push_back({uint16_t(28216 + i), 0, 0, BitmapItemWrite(h, std::vector<uint8_t>(64, 5))});
  OpenTestResFile(items, "twilight_sky.res", &files);
  w->phase = kPhaseDusk;
  TwilightSkyStart(sun);  // a texture missing: the plain sky, no fault
  EXPECT_FALSE(TwilightSkyActive());
  items.push_back({uint16_t(28216 + kTwilightSegments - 1), 0, 0, BitmapItemWrite(h, std::vector<uint8_t>(64, 5))});
  OpenTestResFile(items, "twilight_sky2.res", &files);
  for (uint8_t p : {kPhaseDawn, kPhaseDusk}) {
    w->phase = p;
    TwilightSkyStart(sun);
    EXPECT_TRUE(TwilightSkyActive()) << int(p);
    TwilightSkyStop();
    EXPECT_FALSE(TwilightSkyActive());
  }
  for (uint8_t p : {kPhaseSunrise, kPhaseDay, kPhaseNight}) {
    w->phase = p;
    TwilightSkyStart(sun);
    EXPECT_FALSE(TwilightSkyActive()) << int(p);
  }
  w->phase = phase;
  ResSystemTerm();
  for (const std::string& f : files) std::remove(f.c_str());
  config_term();
}

// The panoramas drawn in software from a camera looking level toward the sun
// (due east), with every segment's picture in "sky.res".
class Panorama : public ::testing::Test {
 protected:
  void SetUp() override {
    config_init();
    ResSystemInit();
    phase_ = WorldWeatherState()->phase;
    ResetTestRenderer();
  }
  void TearDown() override {
    GlowSkyStop();
    TwilightSkyStop();
    while (p3d_get_context()) p3d_end_context();
    p3d_term();
    WorldWeatherState()->phase = phase_;
    ResSystemTerm();
    for (const std::string& f : files_) std::remove(f.c_str());
    config_term();
  }
  // Pictures `first`..`last`: picture k in rows of colours 20 + k and 40 + k.
  void OpenPictures(int first, int last) {
    std::vector<ResWriteItem> items;
    BitmapItemHeader h;
    h.type = BMT_FLAT8, h.w = h.h = 8, h.row = 8, h.wlog = h.hlog = 3;
    for (int id = first; id <= last; ++id) {
      std::vector<uint8_t> px(64);
      for (int i = 0; i < 64; ++i) px[size_t(i)] = uint8_t((i / 16) % 2 ? 40 + id - first : 20 + id - first);
      items.push_back({uint16_t(id), 0, 0, BitmapItemWrite(h, px)});
    }
    OpenTestResFile(items, "panorama_sky.res", &files_);
  }
  void Camera(gr_canvas* canvas, float altitude) {
    gr_set_canvas(canvas);
    ASSERT_TRUE(p3d_begin_new_context());
    m3_xform view{};  // looking along +x (east), level
    view.m.v[0] = {1.0f, 0.0f, 0.0f};
    view.m.v[1] = {0.0f, 1.0f, 0.0f};
    view.m.v[2] = {0.0f, 0.0f, 1.0f};
    view.t = {0.0f, 0.0f, altitude};
    p3d_set_view_xform(&view);
    p3d_set_zoom(1.0f);
    p3d_set_projection(1);
    p3d_start_frame();
  }
  // The screen row of a world point.
  static float Row(const m3_vector& v) {
    p3d_point p{};
    p3d_transform_points(1, &p, &v);
    return float(p.sv.y) / 65536.0f;
  }
  uint8_t phase_ = 0;
  std::vector<std::string> files_;
};

// A visible distance of 3000 m stands the glow's band 500 m high at 3000 m:
// from the eye's level it reaches up to the height of 500 m at that distance.
TEST_F(Panorama, GlowBandIsASixthOfTheVisibleDistanceHigh) {
  OpenPictures(28207, 28215);
  WorldWeatherState()->phase = kPhaseSunrise;
  const float east[3] = {1.0f, 0.0f, 0.1f};
  GlowSkyStart(east);
  ASSERT_TRUE(GlowSkyActive());
  g2test::TestCanvas canvas(BMT_FLAT8, 160, 120);
  Camera(&canvas.c, 0.0f);
  GlowSkyTexturedDraw(0.0f, 3000.0f);
  // Down the middle column: the picture of segment 0 (28211) and nothing else.
  int top = -1, bottom = -1;
  for (int y = 0; y < 120; ++y) {
    const uint32_t c = canvas.at(80, y);
    if (c == 0) continue;
    EXPECT_TRUE(c == 24 || c == 44) << y << ": " << c;
    if (top < 0) top = y;
    bottom = y;
  }
  // The middle of segment 0's chord lies at 3000 cos(pi/32) m.
  const float d = 3000.0f * std::cos(3.14159265f / 32.0f);
  EXPECT_NEAR(Row({d, 0.0f, 500.0f}), float(top), 1.0f);
  EXPECT_NEAR(Row({d, 0.0f, 0.0f}), float(bottom + 1), 1.0f);
}

// The twilight sky toward the sun: its eight pictures in a band over the
// horizon, the flat sky above them and on round the far side.
TEST_F(Panorama, TwilightSkyGolden) {
  OpenPictures(28216, 28223);
  WorldWeatherState()->phase = kPhaseDawn;
  const float east[3] = {1.0f, 0.0f, -0.1f};
  TwilightSkyStart(east);
  ASSERT_TRUE(TwilightSkyActive());
  g2test::TestCanvas canvas(BMT_FLAT8, 96, 48);
  Camera(&canvas.c, 100.0f);
  TwilightSkyDraw(100.0f, 3000.0f, 7);
  TwilightSkyTexturedDraw(100.0f, 3000.0f);
  ExpectSkyGolden(canvas.c, "twilight_sun_east_view_east_alt100_dist3000_96x48.bmp");
}

}  // namespace
