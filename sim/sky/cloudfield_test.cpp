// The cloud field: its grid of drifting cloud objects around the camera (made
// and deleted through the registry as the camera moves), the clouds hidden
// under ground fog, and the cover the camera is in.
#include "sky/cloudfield.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "atc/random.h"
#include "config/config.h"
#include "g2/g2_test_util.h"
#include "m3d/p3d.h"
#include "m3d/p3d_model_build.h"
#include "res/resacc.h"
#include "res/resfile.h"
#include "scenery/irenmode.h"
#include "shell/gametime.h"
#include "sky/skytest.h"
#include "world/objects.h"
#include "world/objfact.h"
#include "world/objpos.h"
#include "world/worldcond.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A cloud 600 m square and 300 m high whose lowest point is 50 m below its origin.
Bytes CloudModel() {
  p3d_build_model desc;
  std::string why;
  EXPECT_TRUE(p3d_parse_model_text("sub body\nvertex -300 -300 -50\nvertex 300 -300 -50\nvertex 300 300 -50\n"
                                   "vertex -300 300 -50\nvertex 0 0 250\n"
                                   "poly fill colour 3 v 0 1 2 3\n",
                                   "cloud.txt", &desc, &why))
      << why;
  Bytes out;
  EXPECT_TRUE(p3d_build(desc, &out, &why)) << why;
  return out;
}

class Field : public ::testing::Test {
 protected:
  void SetUp() override {
    config_init();
    ResSystemInit();
    g_gameClock = GameClock{};
    RandomSetSeed(7);
    g2test::install_flat_drivers();
    p3d_init(-1, -1, -1, -1, int(sizeof(p3d_point)));
  }
  void TearDown() override {
    CloudFieldStop();
    ObjectFlushDeleted();
    while (p3d_get_context()) p3d_end_context();
    p3d_term();
    g2_reset();
    ResSystemTerm();
    for (const std::string& f : files_) std::remove(f.c_str());
    config_term();
  }
  // Weather of `kind` with its base at 5000 ft and a 20 kt wind; with the
  // day's cloud models in the resource file unless left out.
  void Weather(int kind, bool models = true, bool groundFog = false) {
    WorldConditionsReset();
    WorldConditions* c = WorldGetConditions();
    c->TimeOfDay = 2, c->Weather = kind, c->CloudBase = 5000.0f, c->CloudTop = 8000.0f, c->WindSpeed = 20.0f;
    c->GroundFog = groundFog ? 1 : 0;
    WorldConditionsApply();
    std::vector<ResWriteItem> items;
    if (models) {
      items.push_back({30000, 0, 0, CloudModel()});
      for (int shape = 0; shape < 5; ++shape)
        items.push_back({uint16_t(DriftModelId(2, shape)), 0, 0, Bytes{0x30, 0x75, 0, 0, 0xFF, 0xFF}});
    } else {
      items.push_back({30001, 0, 0, Bytes{1}});
    }
    OpenTestResFile(items, "field_sky.res", &files_);
  }
  void Camera(float x, float y, float z, const m3_vector& view = {1, 0, 0}) {
    while (p3d_get_context()) p3d_end_context();
    gr_set_canvas(&canvas_.c);
    ASSERT_TRUE(p3d_begin_new_context());
    m3_xform camera{};
    camera.m.v[0] = view;
    camera.m.v[1] = {0.0f, 1.0f, 0.0f};
    camera.m.v[2] = {0.0f, 0.0f, 1.0f};
    camera.t = {x, y, z};
    p3d_set_view_xform(&camera);
  }
  std::set<uint32_t> Ids(int i0 = 0, int i1 = 100) {
    std::set<uint32_t> ids;
    const int n = CloudFieldSize(nullptr);
    for (int i = i0; i < std::min(i1, n); ++i)
      for (int j = 0; j < n; ++j)
        if (WorldObject* o = CloudFieldCloud(i, j)) ids.insert(o->id);
    return ids;
  }
  static void Where(WorldObject* o, float out[3]) { ObjPosOpsOf(ObjPos(o))->ObjPosGetWorld(ObjPos(o), out); }
  g2test::TestCanvas canvas_{BMT_FLAT8, 64, 48};
  std::vector<std::string> files_;
};

TEST_F(Field, TheGridFillsAroundTheCameraWithCloudsSittingOnTheBase) {
  const struct {
    int kind, n;
    float cell;
    int least, most;  // clouds: about 3 cells in 4 (kind 1), 5 in 6 (kind 2)
  } cases[] = {{1, 10, 8000.0f, 60, 90}, {2, 20, 4000.0f, 300, 370}};
  for (const auto& c : cases) {
    Weather(c.kind);
    CloudFieldStart();
    Camera(50000, -3000, 300);
    CloudFieldRecentre();
    float cell = 0;
    EXPECT_EQ(c.n, CloudFieldSize(&cell));
    EXPECT_EQ(c.cell, cell);
    double origin[2];
    CloudFieldOrigin(origin);
    // cell x trunc((camera - 40000 +- half a cell) / cell): the camera mid-grid.
    EXPECT_EQ(c.cell * std::trunc((10000.0 + c.cell / 2) / c.cell), origin[0]) << c.kind;
    EXPECT_EQ(c.cell * std::trunc((-43000.0 - c.cell / 2) / c.cell), origin[1]) << c.kind;
    const int count = CloudFieldCount();
    EXPECT_GE(count, c.least) << c.kind;
    EXPECT_LE(count, c.most) << c.kind;
    for (int i = 0; i < c.n; ++i)
      for (int j = 0; j < c.n; ++j) {
        WorldObject* o = CloudFieldCloud(i, j);
        if (!o) continue;
        float p[3];
        Where(o, p);
        EXPECT_GE(p[0], origin[0] + i * c.cell);
        EXPECT_LT(p[0], origin[0] + (i + 1) * c.cell);
        EXPECT_GE(p[1], origin[1] + j * c.cell);
        EXPECT_LT(p[1], origin[1] + (j + 1) * c.cell);
        EXPECT_FLOAT_EQ(WorldWeatherState()->cloudBase + 50.0f, p[2]);  // the model's lowest point at the base
      }
    CloudFieldStop();
    ObjectFlushDeleted();
  }
}

TEST_F(Field, FlyingOneCellEastReplacesOneColumnAndAJumpRebuildsAll) {
  Weather(1);
  // The registry holds one field's clouds at a time: none is left behind.
  const int live = ObjectCountLive();
  CloudFieldStart();
  Camera(50000, 50000, 300);
  CloudFieldRecentre();
  const std::set<uint32_t> before = Ids(), west = Ids(0, 1), rest = Ids(1);
  Camera(58000, 50000, 300);
  CloudFieldRecentre();
  ObjectFlushDeleted();
  for (uint32_t id : west) EXPECT_EQ(nullptr, ObjectFind(id)) << id;
  // Every other cloud is kept, one column over; the east column is new.
  EXPECT_EQ(rest, Ids(0, 9));
  for (uint32_t id : Ids(9)) EXPECT_EQ(0u, before.count(id));
  EXPECT_GT(Ids(9).size(), 0u);
  EXPECT_EQ(live + CloudFieldCount(), ObjectCountLive());
  // More than the grid's width: all new.
  Camera(150000, 50000, 300);
  CloudFieldRecentre();
  ObjectFlushDeleted();
  const std::set<uint32_t> far = Ids();
  for (uint32_t id : before) EXPECT_EQ(0u, far.count(id));
  for (uint32_t id : rest) EXPECT_EQ(nullptr, ObjectFind(id));
  EXPECT_EQ(live + CloudFieldCount(), ObjectCountLive());
  CloudFieldStop();
  ObjectFlushDeleted();
  EXPECT_EQ(live, ObjectCountLive());
  for (uint32_t id : far) EXPECT_EQ(nullptr, ObjectFind(id));
  EXPECT_EQ(0, CloudFieldCount());
  EXPECT_FALSE(CloudFieldActive());
}

TEST_F(Field, TheCloudsDriftWithTheWindAndTheGridStaysAroundTheCamera) {
  Weather(2);
  CloudFieldStart();
  Camera(0, 0, 300);
  CloudFieldDrift(300);
  CloudFieldRecentre();
  WorldObject* o = nullptr;
  for (int i = 0; i < 20 && !o; ++i) o = CloudFieldCloud(i, 10);
  ASSERT_TRUE(o);
  float start[3], end[3];
  Where(o, start);
  g_gameClock.time += 10.0;
  CloudFieldDrift(300);
  Where(o, end);
  const float moved = std::hypot(end[0] - start[0], end[1] - start[1]);
  EXPECT_GT(moved, 10.0f * 20.0f * 0.514f * 0.5f);  // about 10 s of a 20 kt wind
  EXPECT_LT(moved, 10.0f * 20.0f * 0.514f * 2.0f);
  // Hours of drift: the clouds still surround the camera (their middle within
  // a cell of it), though the air has carried them far.
  g_gameClock.time += 4 * 3600.0;
  CloudFieldDrift(300);
  CloudFieldRecentre();
  double sum[2] = {0, 0};
  int count = 0;
  for (int i = 0; i < 20; ++i)
    for (int j = 0; j < 20; ++j)
      if (WorldObject* c = CloudFieldCloud(i, j)) {
        float p[3];
        Where(c, p);
        sum[0] += p[0], sum[1] += p[1], ++count;
      }
  ASSERT_GT(count, 0);
  EXPECT_LT(std::fabs(sum[0] / count), 4000.0);
  EXPECT_LT(std::fabs(sum[1] / count), 4000.0);
  EXPECT_GT(std::hypot(end[0] - start[0], end[1] - start[1]) * 1440.0f, 40000.0f);  // the drift is that long
}

TEST_F(Field, GroundFogHidesTheCloudsFromBelowItsTop) {
  Weather(1, true, true);
  CloudFieldStart();
  Camera(0, 0, 50);  // below the fog top (100 m)
  CloudFieldRecentre();
  WorldObject* o = nullptr;
  for (int i = 0; i < 10 && !o; ++i) o = CloudFieldCloud(i, 5);
  ASSERT_TRUE(o);
  ObjComponent* r = o->components[kObjSlotRenderer];
  EXPECT_TRUE(ObjRenderGetFlags(r) & kRenderHidden);
  CloudFieldDrift(3000);
  EXPECT_FALSE(ObjRenderGetFlags(r) & kRenderHidden);
  CloudFieldDrift(50);
  EXPECT_TRUE(ObjRenderGetFlags(r) & kRenderHidden);
}

TEST_F(Field, AMissingCloudModelLeavesTheFieldOutWithALogLine) {
  Weather(1, false);
  CloudFieldStart();
  Camera(0, 0, 300);
  testing::internal::CaptureStderr();
  CloudFieldRecentre();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, log.find("cloud model 2815")) << log;
  EXPECT_FALSE(CloudFieldActive());
  EXPECT_EQ(0, CloudFieldCount());
  EXPECT_EQ(0.0f, CloudFieldCover());
  CloudFieldDrift(300);  // the frame goes on with nothing to move
  CloudFieldRecentre();
  ObjectFlushDeleted();
}

TEST(CloudPuff, CoverByDistanceViewAndCeiling) {
  const float half[3] = {500, 400, 200};
  const float up[3] = {0, 0, 1}, down[3] = {0, 0, -1};
  // 5 m out, looking past it: h = 0.5, g = 0, c0 = sqrt(505^2 - 500^2) / 505,
  // giving h (h + (g + 1) / (c0 + 1) (1 - h)).
  const float c0 = std::sqrt(505.0f * 505.0f - 500.0f * 500.0f) / 505.0f;
  const float past = 0.5f * (0.5f + 1.0f / (c0 + 1.0f) * 0.5f);
  const struct {
    float rel[3];
    const float* view;
    bool above;
    float cover;
  } cases[] = {
      {{0, 0, 0}, up, false, 1.0f},      // at the centre
      {{499, 0, 0}, up, false, 1.0f},    // inside the full box below the ceiling
      {{505, 0, 0}, up, false, past},    // within the 10 m fade below the ceiling
      {{511, 0, 0}, up, false, 0.0f},    // beyond it
      {{399, 0, 0}, down, true, 1.0f},   // above: inside the box shrunk to 0.8
      {{600, 0, 0}, down, true, 0.0f},   // 200 m out, beyond 0.9 x |(100, 80, 40)|
      {{0, 0, 5000}, down, true, 0.0f},  // far above
  };
  for (const auto& c : cases)
    EXPECT_NEAR(c.cover, CloudPuffCover(c.rel, c.view, half, c.above), 1e-4f) << c.rel[0] << " " << c.rel[2];
  // Near a cloud, looking at it hides more than looking away.
  const float rel[3] = {450, 0, 0}, toward[3] = {-1, 0, 0}, away[3] = {1, 0, 0};
  const float h = 1.0f - 50.0f / (0.9f * std::sqrt(100.0f * 100.0f + 80.0f * 80.0f + 40.0f * 40.0f));
  EXPECT_NEAR(h, CloudPuffCover(rel, toward, half, true), 1e-4f);
  EXPECT_LT(CloudPuffCover(rel, away, half, true), h);
  EXPECT_GT(CloudPuffCover(rel, away, half, true), 0.0f);
}

TEST_F(Field, TheCoverIsFullInsideACloudAndNoneFarBelow) {
  Weather(2);
  CloudFieldStart();
  Camera(0, 0, 300);
  CloudFieldRecentre();
  EXPECT_EQ(0.0f, CloudFieldCover());  // far under the base
  WorldObject* o = nullptr;
  for (int i = 8; i < 12 && !o; ++i)
    for (int j = 8; j < 12 && !o; ++j) o = CloudFieldCloud(i, j);
  ASSERT_TRUE(o);
  float p[3];
  Where(o, p);
  Camera(p[0], p[1], p[2] + 10.0f);  // inside its box
  EXPECT_EQ(1.0f, CloudFieldCover());
  Camera(p[0], p[1], p[2] + 5000.0f);
  EXPECT_EQ(0.0f, CloudFieldCover());
}

}  // namespace
