#include "scenery/irenmode.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "g2/g2_test_util.h"
#include "g2/span.h"
#include "m3d/p3d.h"
#include "qmd3d/canvas_prims.h"
#include "qmd3d/pt_main.h"
#include "config/config.h"
#include "m3d/p3d_model_build.h"
#include "res/datapath.h"
#include "scenery/models.h"
#include "terrain/lightpts.h"
#include "world/objgrid.h"

namespace {

// A 320-pixel-wide view from the origin looking along +x.
class Renderers : public ::testing::Test {
 protected:
  void SetUp() override {
    g2test::install_flat_drivers();
    gr_span_reset();
    p3d_init(-1, -1, -1, -1, int(sizeof(p3d_point)));
    pt_init();
    qmd3d_install_canvas_prims();
    ObjGridCreate();
    gr_set_canvas(&canvas_.c);
    ASSERT_TRUE(p3d_begin_new_context());
    m3_xform camera;
    camera.m.v[0] = {1, 0, 0};
    camera.m.v[1] = {0, 1, 0};
    camera.m.v[2] = {0, 0, 1};
    camera.t = {0, 0, 0};
    p3d_set_view_xform(&camera);
    p3d_set_zoom(1.0f);
    p3d_set_projection(1);
    ObjRenderResetDrawCount();
  }
  void TearDown() override {
    while (p3d_get_context()) p3d_end_context();
    p3d_term();
    pt_reset();
    gr_span_reset();
    g2_reset();
    for (uint32_t id : made_) ObjectDelete(id);
    ObjectFlushDeleted();
    ObjGridFree();
  }
  // An object with a static position at (x, y, z).
  WorldObject* Object(float x, float y, float z) {
    uint32_t id = 0;
    WorldObject* o = ObjectNewId(&id);
    made_.push_back(id);
    ObjPosStatic* p = ObjPositionStaticCreate(o);
    const float w[3] = {x, y, z};
    ObjPosOpsOf(p)->ObjPosSetWorld(p, w);
    float m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    ObjPosOpsOf(p)->ObjPosSetMatrix(p, m);
    return o;
  }
  g2test::TestCanvas canvas_{BMT_FLAT8, 320, 240};
  std::vector<uint32_t> made_;
};

TEST(ObjRenderLevel, ThresholdsPickFinerModelsWhenLarger) {
  const int16_t t[3] = {80, 20, -1};
  struct {
    float pixels;
    int level;
  } cases[] = {{100, 0}, {80, 0}, {50, 1}, {20, 1}, {10, 2}, {-1, 0}};
  for (const auto& c : cases) EXPECT_EQ(ObjRenderLevelOf(c.pixels, t, 3), c.level) << c.pixels;
}

TEST_F(Renderers, MeasureDropsWhatIsBelowTheMinimum) {
  WorldObject* o = Object(100, 0, 0);
  ObjPosStatic* p = ObjPos(o);
  // 320 pixels across at zoom 1: a size s at depth 100 covers 3.2 s pixels.
  EXPECT_EQ(ObjRenderMeasure(p, 1.0f, 1.5f / 3.2f, 2.0f), 0.0f);
  const float two = ObjRenderMeasure(p, 1.0f, 2.0f / 3.2f, 2.0f);
  EXPECT_NEAR(two, 2.0f, 0.01f);
  p3d_end_object();
  // Behind the eye: wholly outside the view.
  EXPECT_EQ(ObjRenderMeasure(ObjPos(Object(-100, 0, 0)), 1.0f, 10.0f, 2.0f), 0.0f);
}

TEST_F(Renderers, HiddenObjectsAreNeitherVisibleNorDrawn) {
  WorldObject* o = Object(50, 0, 0);
  ObjComponent* r = ObjRenderBaseCreate(o, 2.0f, ObjPos(o));
  EXPECT_TRUE(ObjRenderIsVisible(r));
  ObjRenderOpsOf(r)->ObjRenderDraw(reinterpret_cast<ObjRender*>(r));
  EXPECT_EQ(ObjRenderDrawCount(), 1);
  ObjRenderSetFlags(r, kRenderHidden);
  EXPECT_FALSE(ObjRenderIsVisible(r));
  ObjRenderOpsOf(r)->ObjRenderDraw(reinterpret_cast<ObjRender*>(r));
  EXPECT_EQ(ObjRenderDrawCount(), 1);
  // Outside the view: not visible either.
  WorldObject* behind = Object(-50, 0, 0);
  EXPECT_FALSE(ObjRenderIsVisible(ObjRenderBaseCreate(behind, 2.0f, ObjPos(behind))));
}

TEST_F(Renderers, FeatureKindsFollowTheirNames) {
  struct {
    const char* name;
    uint32_t extraFlags;
    bool sizedByRange;
  } cases[] = {
      {"tw_a", 0, true}, {"twxa", 0, true}, {"ts_a", kRenderUnlit | kRenderSpecialPalette, true}, {"hangar", 0, true}};
  for (const auto& c : cases) {
    WorldObject* o = Object(50, 0, 0);
    FeatureRecord rec{};
    std::snprintf(rec.name, sizeof rec.name, "%s", c.name);
    rec.radius = 5.0f;
    rec.range = 10.0f;
    rec.thresholds[0] = rec.thresholds[1] = -1;
    ObjComponent* r = ObjRenderFeatureCreate(o, &rec, ObjPos(o));
    EXPECT_EQ(ObjRenderGetFlags(r), kRenderFeature | c.extraFlags) << c.name;
    EXPECT_EQ(ObjRenderGetRadius(r), 5.0f);
  }
}

TEST_F(Renderers, TinyFeaturesAreNotVisible) {
  WorldObject* o = Object(100, 0, 0);
  FeatureRecord rec{};
  std::snprintf(rec.name, sizeof rec.name, "hangar");
  rec.radius = 5.0f;
  rec.range = 0.5f;  // 0.5 units at 100: 1.6 pixels
  ObjComponent* r = ObjRenderFeatureCreate(o, &rec, ObjPos(o));
  EXPECT_FALSE(ObjRenderIsVisible(r));
  WorldObject* near = Object(50, 0, 0);  // 3.2 pixels
  EXPECT_TRUE(ObjRenderIsVisible(ObjRenderFeatureCreate(near, &rec, ObjPos(near))));
}

// A slope lamp: a 2 x 2 m panel facing -x in colour slot 1, named "vasi3050".
class SlopeLamp : public Renderers {
 protected:
  void SetUp() override {
    Renderers::SetUp();
    config_init();
    dir_ = std::filesystem::temp_directory_path() / ("slopelamp_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    p3d_build_model desc;
    std::string why;
    ASSERT_TRUE(p3d_parse_model_text("material colour 1 3\nsub body\nvertex 0 1 2\nvertex 0 -1 2\n"
                                     "vertex 0 -1 0\nvertex 0 1 0\npoly fill table 1 v 0 1 2 3\n",
                                     "lamp.txt", &desc, &why))
        << why;
    std::vector<uint8_t> block;
    ASSERT_TRUE(p3d_build(desc, &block, &why)) << why;
    const uint32_t at = block[74] | block[75] << 8 | block[76] << 16 | uint32_t(block[77]) << 24;
    std::memcpy(&block[at], "vasi3050", 8);
    std::ofstream(dir_ / "va_t0.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
    Datapath path{};
    DatapathAddDir(&path, dir_.string().c_str());
    ModelsInit(&path, 1 << 20);
    DatapathFree(&path);
    // A grey palette with pure red at 250: the ramp runs from 250 to white (255).
    uint8_t palette[768];
    for (int i = 0; i < 256; ++i) palette[3 * i] = palette[3 * i + 1] = palette[3 * i + 2] = uint8_t(i);
    palette[750] = 255, palette[751] = palette[752] = 0;
    LightRamps(palette);
  }
  void TearDown() override {
    Renderers::TearDown();
    ModelsTerm();
    config_term();
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
};

TEST_F(SlopeLamp, ShowsRedBelowTheLowSlopeAndWhiteAboveTheHigh) {
  struct {
    float below;  // the lamp's base under the eye, 50 m out
    int row;
    uint32_t colour;
  } cases[] = {{0.5f, 118, 250}, {5.0f, 132, 255}};  // slopes 0.01 and 0.1
  for (const auto& c : cases) {
    std::fill(canvas_.pixels.begin(), canvas_.pixels.end(), uint8_t(0));
    WorldObject* o = Object(50, 0, -c.below);
    FeatureRecord rec{};
    std::snprintf(rec.name, sizeof rec.name, "va_t");
    rec.radius = 3.0f;
    rec.thresholds[0] = rec.thresholds[1] = -1;
    rec.levels = 1 << 16;
    ObjComponent* r = ObjRenderFeatureCreate(o, &rec, ObjPos(o));
    ObjRenderOpsOf(r)->ObjRenderDraw(reinterpret_cast<ObjRender*>(r));
    EXPECT_EQ(canvas_.at(160, c.row), c.colour) << c.below;
  }
}

TEST(WindsockAngles, PointsDownwindAndDroopsInACalm) {
  struct {
    float x, y;
    int32_t yaw;  // 16-bit angle, counter-clockwise from +x
  } cases[] = {{5, 0, 0}, {0, 5, 16384}, {-5, 0, 32768}, {0, -5, 49152}};
  for (const auto& c : cases) {
    const WindsockPose p = WindsockAngles(c.x, c.y, 5.0f);
    EXPECT_NEAR(double(uint16_t(p.yaw)), c.yaw == 0 ? (uint16_t(p.yaw) > 32768 ? 65536.0 : 0.0) : double(c.yaw), 2.0)
        << c.x << " " << c.y;
  }
  // Calm: 1.5 radians, nearly straight down; a gale: nearly straight out.
  EXPECT_EQ(WindsockAngles(0, 0, 0).droop, int32_t(1.5f * 10430.378f));
  EXPECT_LT(WindsockAngles(20, 0, 20).droop, 1500);
}

TEST(ObjRenderLabels, ToggleTwiceRestores) {
  const int was = ObjRenderShowLabels(-1);
  ObjRenderShowLabels(-1);
  EXPECT_EQ(ObjRenderShowLabels(was), was);
}

}  // namespace
