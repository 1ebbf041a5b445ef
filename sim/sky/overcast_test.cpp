// The overcast deck: its tile grid of cloud objects (made and deleted through
// the registry as the camera moves), the light share near the base, and the
// deck plane from below, from above and from inside.
#include "sky/overcast.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "config/config.h"
#include "g2/bmitem.h"
#include "g2/g2_test_util.h"
#include "g2/span.h"
#include "m3d/p3d.h"
#include "m3d/p3d_model_build.h"
#include "qmd3d/canvas_prims.h"
#include "qmd3d/pt_main.h"
#include "res/resacc.h"
#include "res/resfile.h"
#include "shell/gametime.h"
#include "sky/layerdraw.h"
#include "sky/sky.h"
#include "sky/skytest.h"
#include "world/objects.h"
#include "world/objfact.h"
#include "world/palfx.h"
#include "world/shadtab.h"
#include "world/skylayers.h"
#include "world/worldcond.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Le16(int v) { return {uint8_t(v), uint8_t(v >> 8)}; }

// A small cloud: one filled triangle 600 m across.
Bytes CloudModel() {
  p3d_build_model desc;
  std::string why;
  EXPECT_TRUE(p3d_parse_model_text("sub body\nvertex -300 -300 0\nvertex 300 -300 0\nvertex 0 300 80\n"
                                   "poly fill colour 7 v 0 1 2\n",
                                   "cloud.txt", &desc, &why))
      << why;
  Bytes out;
  EXPECT_TRUE(p3d_build(desc, &out, &why)) << why;
  return out;
}

// A closed cloud of two lumps: boxes from x -1000 to -100 and from 100 to
// 1000, 2000 m along y, from 200 m under the base to 200 m over it, their
// faces in colour 9.
Bytes BoxModel() {
  std::string text;
  for (int box = 0; box < 2; ++box) {
    text += box == 0 ? "sub left\n" : "sub right parent left\n";
    const int x0 = box == 0 ? -1000 : 100, x1 = box == 0 ? -100 : 1000;
    for (int i = 0; i < 8; ++i)
      text += "vertex " + std::to_string(i & 1 ? x1 : x0) + " " + std::to_string(i & 2 ? 1000 : -1000) + " " +
              std::to_string(i & 4 ? 200 : -200) + "\n";
    // Clockwise seen from outside.
    for (const char* face : {"0 1 3 2", "4 6 7 5", "0 4 5 1", "2 3 7 6", "0 2 6 4", "1 5 7 3"})
      text += std::string("poly fill colour 9 v ") + face + "\n";
  }
  p3d_build_model desc;
  std::string why;
  EXPECT_TRUE(p3d_parse_model_text(text, "box.txt", &desc, &why)) << why;
  Bytes out;
  EXPECT_TRUE(p3d_build(desc, &out, &why)) << why;
  return out;
}

ResWriteItem Picture(uint16_t id, uint8_t colour) {
  BitmapItemHeader h;
  h.type = BMT_FLAT8, h.flags = BMF_POW2, h.w = 8, h.h = 8, h.row = 8, h.wlog = 3, h.hlog = 3;
  return ResWriteItem{id, kResFlagCompound, 2, ResBuildCompound({BitmapItemWrite(h, Bytes(64, colour))})};
}

class Deck : public ::testing::Test {
 protected:
  void SetUp() override {
    config_init();
    ResSystemInit();
    OpenPalette();
    g_gameClock = GameClock{};
    WorldConditionsReset();
    WorldConditions* c = WorldGetConditions();
    c->TimeOfDay = 2, c->Weather = 3, c->CloudBase = 3000.0f, c->CloudTop = 6000.0f, c->WindSpeed = 20.0f;
    WorldConditionsApply();
    ShadeInit();
    FogTablesBuild(0xFFFFFF);
    ResetTestRenderer();
  }
  void TearDown() override {
    OvercastStop();
    SkyLayersStop();  // CloudDeckDraw measured the deck's horizon: back to none
    ObjectFlushDeleted();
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
  // "sky.res" with the day deck pictures and, unless left out, the day's cloud
  // models (`box`: the closed box).
  void OpenSky(bool models, bool box = false) {
    std::vector<ResWriteItem> items = {Picture(28229, 3), Picture(28230, 200)};
    if (models) {
      items.push_back({30000, 0, 0, box ? BoxModel() : CloudModel()});
      for (int size = 0; size < 5; ++size) {
        Bytes d = Le16(30000);
        for (int v : {0, -1}) {
          const Bytes b = Le16(v);
          d.insert(d.end(), b.begin(), b.end());
        }
        items.push_back({uint16_t(SkyModelId(2, size)), 0, 0, d});
      }
    }
    OpenTestResFile(items, "deck_sky.res", &files_);
  }
  // The camera at `eye`, looking along +x and up by `pitch` radians.
  void Camera(gr_canvas* canvas, m3_vector eye, float pitch) {
    while (p3d_get_context()) p3d_end_context();
    gr_set_canvas(canvas);
    ASSERT_TRUE(p3d_begin_new_context());
    m3_xform camera{};
    const float cp = std::cos(pitch), sp = std::sin(pitch);
    camera.m.v[0] = {cp, 0.0f, sp};
    camera.m.v[1] = {0.0f, 1.0f, 0.0f};
    camera.m.v[2] = {-sp, 0.0f, cp};
    camera.t = eye;
    p3d_set_view_xform(&camera);
    p3d_set_zoom(1.0f);
    p3d_set_projection(1);
    p3d_start_frame();
  }
  // Ids of every tile cloud.
  std::set<uint32_t> CloudIds() {
    std::set<uint32_t> ids;
    for (int a = 0; a < kDeckTiles; ++a)
      for (int b = 0; b < kDeckTiles; ++b)
        for (int e = 0; e < 2; ++e) {
          int column, row;
          if (WorldObject* o = OvercastTileCloud(a, b, e, &column, &row)) ids.insert(o->id);
        }
    return ids;
  }
  g2test::TestCanvas canvas_{BMT_FLAT8, 64, 48};
  void OpenPalette() { OpenTestDayPalette(&files_); }
  std::vector<std::string> files_;
};

TEST_F(Deck, TheGridFillsAroundTheCameraWithOneCloudPerSubCell) {
  OpenSky(true);
  OvercastStart();
  Camera(&canvas_.c, {50000, -3000, 500}, 0.0f);
  OvercastRecentre(nullptr);
  double origin[2];
  bool filled = false;
  OvercastOrigin(origin, &filled);
  ASSERT_TRUE(filled);
  // 16384 x trunc((camera - 40960 +- 8192) / 16384): the camera in the middle tile.
  EXPECT_EQ(16384.0, origin[0]);
  EXPECT_EQ(-49152.0, origin[1]);
  int clouds = 0;
  for (int a = 0; a < kDeckTiles; ++a)
    for (int b = 0; b < kDeckTiles; ++b) {
      int c0, r0, c1, r1;
      WorldObject* first = OvercastTileCloud(a, b, 0, &c0, &r0);
      WorldObject* second = OvercastTileCloud(a, b, 1, &c1, &r1);
      EXPECT_TRUE(first);  // the first always finds its sub-cell free
      if (first && second) {
        EXPECT_FALSE(c0 == c1 && r0 == r1) << a << " " << b;
      }
      clouds += (first != nullptr) + (second != nullptr);
      EXPECT_EQ(__builtin_popcount(OvercastTileOccupancy(a, b)), (first != nullptr) + (second != nullptr));
    }
  EXPECT_EQ(clouds, OvercastCloudCount());
  EXPECT_GE(clouds, 25);
}

TEST_F(Deck, MovingTheCameraReplacesOnlyTheTilesThatLeave) {
  OpenSky(true);
  OvercastStart();
  Camera(&canvas_.c, {50000, 50000, 500}, 0.0f);
  OvercastRecentre(nullptr);
  const std::set<uint32_t> before = CloudIds();
  // One tile east: the west column goes, an east column comes.
  std::set<uint32_t> west;
  for (int b = 0; b < kDeckTiles; ++b)
    for (int e = 0; e < 2; ++e) {
      int column, row;
      if (WorldObject* o = OvercastTileCloud(0, b, e, &column, &row)) west.insert(o->id);
    }
  Camera(&canvas_.c, {50000 + 16384, 50000, 500}, 0.0f);
  OvercastRecentre(nullptr);
  ObjectFlushDeleted();
  for (uint32_t id : west) EXPECT_EQ(nullptr, ObjectFind(id)) << id;
  const std::set<uint32_t> after = CloudIds();
  int kept = 0;
  for (uint32_t id : after) kept += before.count(id) > 0;
  EXPECT_EQ(int(before.size() - west.size()), kept);
  // A long jump refills everything; stopping deletes every cloud.
  Camera(&canvas_.c, {900000, 50000, 500}, 0.0f);
  OvercastRecentre(nullptr);
  const std::set<uint32_t> far = CloudIds();
  OvercastStop();
  ObjectFlushDeleted();
  for (uint32_t id : after) EXPECT_EQ(nullptr, ObjectFind(id));
  for (uint32_t id : far) EXPECT_EQ(nullptr, ObjectFind(id));
  EXPECT_EQ(0, OvercastCloudCount());
}

TEST_F(Deck, TheLightShareRisesNearTheBase) {
  OpenSky(false);  // no clouds: nothing closes a gap
  OvercastStart();
  const float base = WorldWeatherState()->cloudBase;
  const struct {
    float dz, pitch, light;
  } cases[] = {{0, 0, 1}, {29, 0, 1}, {-29, 1.5f, 1}, {141, 0, 0}, {-141, 0, 0}, {-500, 0, 0},
               // 85 m below, looking level: l = 0.5, 0.5 x (0.5 x 1 x 0.5 + 0.5)
               {-85, 0, 0.375f},
               // looking straight up from below: w = 2, 0.5 x (0.5 x 2 x 0.5 + 0.5)
               {-85, 1.5707963f, 0.5f},
               // looking up from above: w = 0, l x l
               {85, 1.5707963f, 0.25f}};
  for (const auto& c : cases) {
    Camera(&canvas_.c, {1000, 1000, base + c.dz}, c.pitch);
    EXPECT_NEAR(c.light, OvercastLight(), 1e-3f) << c.dz << " " << c.pitch;
  }
}

TEST_F(Deck, TheDriftCarriesTheCloudsWithTheWind) {
  OpenSky(true);
  OvercastStart();
  Camera(&canvas_.c, {50000, 50000, 500}, 0.0f);
  OvercastRecentre(nullptr);
  int column, row;
  WorldObject* o = OvercastTileCloud(2, 2, 0, &column, &row);
  ASSERT_TRUE(o);
  float start[3], end[3];
  ObjPosOpsOf(ObjPos(o))->ObjPosGetWorld(ObjPos(o), start);
  g_gameClock.time += 10.0;
  OvercastDrift();
  ObjPosOpsOf(ObjPos(o))->ObjPosGetWorld(ObjPos(o), end);
  const float moved = std::hypot(end[0] - start[0], end[1] - start[1]);
  EXPECT_GT(moved, 10.0f * 20.0f * 0.508f * 0.5f);  // about 10 s of a 20 kt wind
  EXPECT_LT(moved, 10.0f * 20.0f * 0.508f * 2.0f);
}

TEST_F(Deck, ThePlaneShowsItsUndersideBelowItsTopAboveAndNothingInside) {
  OpenSky(false);
  OvercastStart();
  const float base = WorldWeatherState()->cloudBase;
  const struct {
    float dz, pitch;
    float height;  // 0: no plane
    uint32_t colour;
  } cases[] = {{-300, 0.4f, base - 10, 200}, {-5, 0.4f, 0, 0}, {300, -0.4f, base, 3}};
  for (const auto& c : cases) {
    canvas_.pixels.assign(canvas_.pixels.size(), 1);
    Camera(&canvas_.c, {1000, 1000, base + c.dz}, c.pitch);
    OvercastRecentre(nullptr);
    CloudDeckDraw();  // sets the deck's horizon distance, then draws the deck
    float height = -1.0f;
    const int squares = OvercastSquaresDrawn(&height);
    EXPECT_EQ(c.height, height) << c.dz;
    if (!c.height) {
      EXPECT_EQ(0, squares);
      continue;
    }
    // Out to the horizon distance: more than the 81920 m grid.
    EXPECT_GT(squares, 400);
    // The middle of the view is the deck, in the colour of its picture.
    const uint32_t deck = canvas_.at(32, c.dz < 0 ? 4 : 44);
    EXPECT_NE(1u, deck);  // not the background left as it was
    EXPECT_TRUE(Fogged(deck, uint8_t(c.colour))) << c.dz;
  }
}

TEST_F(Deck, AMissingDescriptorOrModelIsLoggedByIdAndTheCloudsLeftOut) {
  const struct {
    bool descriptors;
    const char* logged;
  } cases[] = {{false, "cloud descriptor 28160 is missing"}, {true, "cloud model 30000 (descriptor 28160) is missing"}};
  for (const auto& c : cases) {
    std::vector<ResWriteItem> items = {Picture(28229, 3), Picture(28230, 200)};
    // Descriptors naming a model the file does not hold.
    if (c.descriptors)
      for (int size = 0; size < 5; ++size) items.push_back({uint16_t(SkyModelId(2, size)), 0, 0, {0x30, 0x75, 0, 0, 0xFF, 0xFF}});
    OpenTestResFile(items, c.descriptors ? "deck_nomodel.res" : "deck_nodesc.res", &files_);
    const int before = ObjectCountLive();
    OvercastStart();
    Camera(&canvas_.c, {50000, 50000, 500}, 0.0f);
    testing::internal::CaptureStderr();
    OvercastRecentre(nullptr);
    const std::string log = testing::internal::GetCapturedStderr();
    // The first cloud asked for is size trunc(fraction x 5); which one is by chance, so any id of the day's five.
    std::string want = c.logged;
    bool found = false;
    for (int size = 0; size < 5; ++size) {
      std::string id = want;
      id.replace(id.find("2816"), 5, std::to_string(SkyModelId(2, size)));
      found = found || log.find(id) != std::string::npos;
    }
    EXPECT_TRUE(found) << log;
    EXPECT_EQ(0, OvercastCloudCount());
    ObjectFlushDeleted();
    EXPECT_EQ(before, ObjectCountLive());
    // The deck plane is still drawn.
    Camera(&canvas_.c, {1000, 1000, WorldWeatherState()->cloudBase - 300}, 0.4f);
    CloudDeckDraw();
    float height = 0.0f;
    EXPECT_GT(OvercastSquaresDrawn(&height), 0);
    OvercastStop();
    ResSystemTerm();
    ResSystemInit();
    OpenPalette();
  }
}

// Rebuilding the deck (a weather change starts it again; a long jump refills
// it) deletes the clouds it replaces: the registry holds no more objects than
// one deck's.
TEST_F(Deck, ARebuiltDeckLeavesNoObjectsBehind) {
  OpenSky(true);
  const int before = ObjectCountLive();
  OvercastStart();
  Camera(&canvas_.c, {50000, 50000, 500}, 0.0f);
  OvercastRecentre(nullptr);
  ASSERT_GT(OvercastCloudCount(), 0);
  EXPECT_EQ(before + OvercastCloudCount(), ObjectCountLive());
  for (const float x : {900000.0f, 900000.0f + 16384.0f, -400000.0f}) {
    Camera(&canvas_.c, {x, 50000, 500}, 0.0f);
    OvercastRecentre(nullptr);
    ObjectFlushDeleted();
    EXPECT_EQ(before + OvercastCloudCount(), ObjectCountLive()) << x;
  }
  OvercastStart();  // the weather changed: the deck starts again
  Camera(&canvas_.c, {50000, 50000, 500}, 0.0f);
  OvercastRecentre(nullptr);
  ObjectFlushDeleted();
  EXPECT_EQ(before + OvercastCloudCount(), ObjectCountLive());
  OvercastStop();
  ObjectFlushDeleted();
  EXPECT_EQ(before, ObjectCountLive());
}

// Near the base the light share is the deck's, but beside a cloud that
// stands over the camera's sub-cell, outside it, the view is open.
TEST_F(Deck, BesideACloudOverItsSubCellTheViewIsOpen) {
  OpenSky(true, true);
  OvercastStart();
  const float base = WorldWeatherState()->cloudBase;
  Camera(&canvas_.c, {50000, 50000, base}, 0.0f);
  OvercastRecentre(nullptr);
  int column, row;
  WorldObject* o = OvercastTileCloud(2, 2, 0, &column, &row);
  ASSERT_TRUE(o);
  float at[3];
  ObjPosOpsOf(ObjPos(o))->ObjPosGetWorld(ObjPos(o), at);
  const struct {
    float dx, dy, dz, light;
  } cases[] = {
      {900, 200, 0, 1},      // inside a lump, the ray ending short of the other
      {900, 200, -25, 1},    // inside, below the base: still within 30 m
      {1500, 300, 0, 0},     // in the sub-cell, 500 m outside the cloud
      {1010, 0, 0, 0.5f},    // 10 m outside its wall
      {-1500, -300, 0, 0},   // outside the other lump
      {0, 500, 0, 1},        // in the gap between the lumps: no wall toward the middle
  };
  for (const auto& c : cases) {
    Camera(&canvas_.c, {at[0] + c.dx, at[1] + c.dy, base + c.dz}, 0.0f);
    EXPECT_NEAR(c.light, OvercastLight(), 0.02f) << c.dx << " " << c.dy << " " << c.dz;
  }
}

// The clouds are drawn over the plane: from below their undersides hang in
// front of it, from above their tops stand on it.
TEST_F(Deck, TheCloudsShowOverThePlaneFromBelowAndFromAbove) {
  OpenSky(true, true);
  OvercastStart();
  const float base = WorldWeatherState()->cloudBase;
  Camera(&canvas_.c, {50000, 50000, base}, 0.0f);
  OvercastRecentre(nullptr);
  int column, row;
  WorldObject* o = OvercastTileCloud(2, 2, 0, &column, &row);
  ASSERT_TRUE(o);
  float at[3];
  ObjPosOpsOf(ObjPos(o))->ObjPosGetWorld(ObjPos(o), at);
  for (const float dz : {-600.0f, 600.0f}) {
    // Looking straight at the near lump's middle from beside the footprint.
    canvas_.pixels.assign(canvas_.pixels.size(), 1);
    const m3_vector eye = {at[0] - 3000, at[1], base + dz};
    Camera(&canvas_.c, eye, std::atan2(-dz, 3000.0f));
    CloudDeckDraw();
    EXPECT_TRUE(Fogged(canvas_.at(32, 24), 9)) << dz << " " << canvas_.at(32, 24);
  }
}

TEST_F(Deck, TheStormDeckIsACeilingBelowAndATexturedTopAbove) {
  OpenSky(false);
  StormTintStart();
  const WeatherState& w = *WorldWeatherState();
  const float R = SkyDeckHorizonDistance();
  // Below: one flat quad in the storm colour over the whole upper view.
  canvas_.pixels.assign(canvas_.pixels.size(), 1);
  Camera(&canvas_.c, {1000, 1000, w.cloudBase - 200}, 0.5f);
  StormDeckDraw();
  EXPECT_EQ(1, StormDeckSquaresDrawn());
  EXPECT_EQ(uint32_t(skylayers::StormCloudIndex(w.precipitation >= 0.01f)), canvas_.at(32, 2));
  // Inside the cloud: nothing.
  Camera(&canvas_.c, {1000, 1000, (w.cloudBase + w.cloudTop) / 2}, 0.5f);
  StormDeckDraw();
  EXPECT_EQ(0, StormDeckSquaresDrawn());
  // Above: the 8192-unit squares that meet the square of half-size R, cut at its edge.
  canvas_.pixels.assign(canvas_.pixels.size(), 1);
  Camera(&canvas_.c, {1000, 1000, w.cloudTop + 500}, -0.5f);
  StormDeckDraw();
  const int across = int(std::ceil((1000 + R) / 8192.0f)) - int(std::floor((1000 - R) / 8192.0f));
  EXPECT_EQ(across * across, StormDeckSquaresDrawn());
  EXPECT_NE(1u, canvas_.at(32, 44));
  EXPECT_TRUE(Fogged(canvas_.at(32, 44), 3));
}

// The deck's plane seen from 300 m below, looking up into it: its underside
// picture (a checker of 150 and 200) in 4096 m squares, fogged by distance.
TEST_F(Deck, DeckFromBelowGolden) {
  BitmapItemHeader h;
  h.type = BMT_FLAT8, h.flags = BMF_POW2, h.w = 8, h.h = 8, h.row = 8, h.wlog = 3, h.hlog = 3;
  Bytes checker(64);
  for (int i = 0; i < 64; ++i) checker[size_t(i)] = uint8_t(((i & 7) / 2 + i / 16) % 2 ? 150 : 200);
  OpenTestResFile({Picture(28229, 3),
                   ResWriteItem{28230, kResFlagCompound, 2, ResBuildCompound({BitmapItemWrite(h, checker)})}},
                  "deck_golden_sky.res", &files_);
  OvercastStart();
  const float base = WorldWeatherState()->cloudBase;
  canvas_.pixels.assign(canvas_.pixels.size(), 1);
  Camera(&canvas_.c, {1000, 1000, base - 300}, 0.4f);
  OvercastRecentre(nullptr);
  CloudDeckDraw();
  ExpectSkyGolden(canvas_.c, "deck_below_day_300m_pitch0.4_64x48.bmp");
}

}  // namespace
