#include "scenery/irenmode.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <tuple>

#include "g2/g2_test_util.h"
#include "g2/span.h"
#include "m3d/p3d.h"
#include "qmd3d/canvas_prims.h"
#include "qmd3d/pt_main.h"
#include "config/config.h"
#include "m3d/p3d_model_build.h"
#include "aircraft/avionics.h"
#include "aircraft/body.h"
#include "res/datapath.h"
#include "res/resacc.h"
#include "res/resfile.h"
#include "scenery/glow.h"
#include "scenery/propeller.h"
#include "shell/gametime.h"
#include "scenery/models.h"
#include "scenery/scenery.h"
#include "terrain/lightpts.h"
#include "terrain/tlights.h"
#include "world/objgrid.h"
#include "world/shadtab.h"
#include "world/worldcond.h"

namespace {

// A scenery model's palette colours are kind 2 (the 3D library's text writes
// them as kind 1).
void IndexedColours(std::vector<uint8_t>* block) {
  const uint8_t* b = block->data();
  const uint32_t at = b[74] | b[75] << 8 | b[76] << 16 | uint32_t(b[77]) << 24;
  for (int i = 0; i < b[P3D_MODEL_MATERIAL_COUNT]; ++i)
    if ((*block)[at + i * P3D_MATERIAL_SIZE + P3D_MATERIAL_KIND] == 1)
      (*block)[at + i * P3D_MATERIAL_SIZE + P3D_MATERIAL_KIND] = kModelMaterialIndex;
}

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
    Look(&canvas_.c);
    ObjRenderResetDrawCount();
  }
  // A new view of `page` from the origin along +x.
  static void Look(gr_canvas* page) {
    while (p3d_get_context()) p3d_end_context();
    gr_set_canvas(page);
    ASSERT_TRUE(p3d_begin_new_context());
    m3_xform camera;
    camera.m.v[0] = {1, 0, 0};
    camera.m.v[1] = {0, 1, 0};
    camera.m.v[2] = {0, 0, 1};
    camera.t = {0, 0, 0};
    p3d_set_view_xform(&camera);
    p3d_set_zoom(1.0f);
    p3d_set_projection(1);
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
    IndexedColours(&block);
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

// A body whose answers the tests set.
struct FakeBody {
  static inline float surfaces[4] = {};  // elevator, rudder, aileron, flaps
  static inline float gear[3] = {1, 1, 1};
  static inline uint8_t groups = 15;
  static inline float rpm = 0;
  static float Elevator(ObjComponent*) { return surfaces[0]; }
  static float Rudder(ObjComponent*) { return surfaces[1]; }
  static float Aileron(ObjComponent*) { return surfaces[2]; }
  static float Flaps(ObjComponent*) { return surfaces[3]; }
  static float Zero(ObjComponent*) { return 0; }
  static float Gear(ObjComponent*, int32_t g) { return g < 0 ? gear[0] : g < 3 ? gear[g] : 0.0f; }
  static float Rpm(ObjComponent*, int32_t) { return rpm; }
  static int32_t One(ObjComponent*) { return 1; }
  static void NoOffset(ObjComponent*, int32_t, float out[3]) { out[0] = out[1] = out[2] = 0; }
  static uint8_t Groups(ObjComponent*) { return groups; }
  static bool No(ObjComponent*) { return false; }
  static bool NoOf(ObjComponent*, int32_t) { return false; }
  static void Free(ObjComponent* c) { delete c; }
  static void Nothing(ObjComponent*) {}
  static inline const BodyOps ops = {{Free, nullptr, Nothing, Nothing}, One, NoOffset, Rpm, Gear, Elevator, Zero,
                                     Rudder, Zero, Aileron, Flaps, Groups, No, NoOf};
  static ObjComponent* Attach(WorldObject* o) {
    surfaces[0] = surfaces[1] = surfaces[2] = surfaces[3] = 0;
    gear[0] = gear[1] = gear[2] = 1;
    groups = 15;
    rpm = 0;
    auto* c = new ObjComponent{&ops.base, o};
    o->components[kObjSlotBody] = c;
    return c;
  }
};

TEST(PlanePartPose, SurfacesAndGearFollowTheBody) {
  WorldObject o{};
  ObjComponent* body = FakeBody::Attach(&o);
  // elevator at 0, rudder at 1, ailerons 2-3, flaps 4-5, gear 6-8
  const uint8_t table[10] = {1, 0, 1, 1, 2, 2, 2, 4, 3, 6};
  FakeBody::surfaces[0] = 0.1f, FakeBody::surfaces[1] = -0.2f, FakeBody::surfaces[2] = 0.3f;
  FakeBody::surfaces[3] = 0.5f;
  FakeBody::gear[0] = 1.0f, FakeBody::gear[1] = 0.5f, FakeBody::gear[2] = 0.0f;
  int32_t pose[64];
  std::fill(pose, pose + 64, 77);
  EXPECT_FALSE(PlanePartPose(table, body, pose));
  const int32_t want[9] = {1043, -2086, 3129, 3129, 5215, 5215, 0, 8192, 16384};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(pose[i], want[i]) << i;
  EXPECT_EQ(pose[9], 0);  // cleared, not left from before
  // Every leg up: the gear-up model is due; a table without gear asks the first.
  FakeBody::gear[0] = FakeBody::gear[1] = 0.0f;
  EXPECT_TRUE(PlanePartPose(table, body, pose));
  const uint8_t noGear[10] = {1, 0};
  EXPECT_TRUE(PlanePartPose(noGear, body, pose));
  FakeBody::gear[0] = 1.0f;
  EXPECT_FALSE(PlanePartPose(noGear, body, pose));
  // A table naming poses past the array writes none of those.
  const uint8_t past[10] = {4, 62};
  PlanePartPose(past, body, pose);
  EXPECT_EQ(pose[62], 1043);
  EXPECT_EQ(pose[63], 1043);
  delete body;
}

TEST(PlaneInteriorPose, ControlsTurnOrSlideByTheirKind) {
  WorldObject o{};
  ObjComponent* body = FakeBody::Attach(&o);
  FakeBody::surfaces[0] = 0.4f, FakeBody::surfaces[1] = -0.2f, FakeBody::surfaces[2] = 0.3f;
  auto bits = [](float f) {
    int32_t v;
    std::memcpy(&v, &f, 4);
    return v;
  };
  // elevator at 10, aileron at 11, rudder at 12-13 (two pedals)
  struct {
    uint8_t kinds[3];
    int32_t elevator, aileron, rudder;
  } cases[] = {
      {{1, 1, 1}, 1043, 3129, -521},                                         // turning: a quarter, whole, a quarter
      {{0, 2, 0}, bits(0.4f * 0.03125f), bits(0.3f * 0.03125f), bits(-0.02f)},  // sliding
      {{1, 0, 2}, 1043, bits(0.3f * 0.03125f), bits(-0.2f / 10.0f)},
  };
  for (const auto& c : cases) {
    const uint8_t table[9] = {1, 10, 1, 11, 2, 12, c.kinds[0], c.kinds[1], c.kinds[2]};
    int32_t pose[64];
    std::fill(pose, pose + 64, 77);
    PlaneInteriorPose(table, body, pose);
    EXPECT_EQ(pose[10], c.elevator) << int(c.kinds[0]);
    EXPECT_EQ(pose[11], c.aileron) << int(c.kinds[1]);
    EXPECT_EQ(pose[12], c.rudder) << int(c.kinds[2]);
    EXPECT_EQ(pose[13], c.rudder);
    // The exterior's poses around them stay as they were.
    EXPECT_EQ(pose[9], 77);
    EXPECT_EQ(pose[14], 77);
  }
  // A table naming poses past the array writes none of those.
  const uint8_t past[9] = {4, 62, 0, 0, 0, 0, 1, 1, 1};
  int32_t pose[64] = {};
  PlaneInteriorPose(past, body, pose);
  EXPECT_EQ(pose[63], 1043);
  delete body;
}

// The player's aircraft from resources: a square facing the eye in a colour
// per model (whole 10, gear up 11, the wreck with groups 7 left 12), and a
// propeller in front of it.
class PlaneModels : public Renderers {
 protected:
  void SetUp() override {
    Renderers::SetUp();
    config_init();
    ResSystemInit();
    auto square = [](int colour) {
      p3d_build_model desc;
      std::string why;
      const std::string text = "material colour 1 " + std::to_string(colour) +
                               "\nsub body\nvertex 0 2 2\nvertex 0 -2 2\nvertex 0 -2 -2\nvertex 0 2 -2\n"
                               "poly fill table 1 v 0 1 2 3\npoly fill table 1 v 3 2 1 0\n";
      EXPECT_TRUE(p3d_parse_model_text(text, "square.txt", &desc, &why)) << why;
      std::vector<uint8_t> block;
      EXPECT_TRUE(p3d_build(desc, &block, &why)) << why;
      return block;
    };
    auto le16 = [](std::vector<uint8_t>* b, int v) {
      b->push_back(uint8_t(v));
      b->push_back(uint8_t(uint16_t(v) >> 8));
    };
    // model 3010, variant, no thresholds, 1 level, no interior, gear-up 3011,
    // damaged base 3012, three sub ids, one propeller 1 unit before the square
    std::vector<uint8_t> d;
    for (int v : {3010, 0, -1, 1, 0, 3011, 3012, 0, 0, 0, 1}) le16(&d, v);
    for (float f : {-1.0f, 0.0f, 0.0f, 1.5f}) {
      uint8_t b[4];
      std::memcpy(b, &f, 4);
      d.insert(d.end(), b, b + 4);
    }
    d.insert(d.end(), {2, 20, 21});
    std::vector<ResWriteItem> items = {{3000, 0, 0, d},
                                       {3001, 0, 0, std::vector<uint8_t>(10, 0)},
                                       {3002, 0, 0, std::vector<uint8_t>(9, 0)},
                                       {3010, 0, 0, square(10)},
                                       {3011, 0, 0, square(11)},
                                       {3012 + 7 - 1, 0, 0, square(12)}};
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(ResBuildFile(items, "plane test", &file, &error)) << error;
    path_ = ::testing::TempDir() + std::to_string(getpid()) + "_plane.res";
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    ASSERT_GE(ResOpenResFile(path_.c_str(), 0, false), 0);
  }
  void TearDown() override {
    Renderers::TearDown();
    ResSystemTerm();
    std::remove(path_.c_str());
    if (!glowPath_.empty()) std::remove(glowPath_.c_str());
    config_term();
  }
  // The propeller glow (item 2056) in a file of its own; the file's slot.
  int OpenGlow(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> file;
    std::string error;
    EXPECT_TRUE(ResBuildFile({{uint16_t(kPropellerGlowId), 0, 0, bytes}}, "glow test", &file, &error)) << error;
    glowPath_ = ::testing::TempDir() + std::to_string(getpid()) + "_glow.res";
    std::ofstream(glowPath_, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    const int slot = ResOpenResFile(glowPath_.c_str(), 0, false);
    EXPECT_GE(slot, 0);
    return slot;
  }
  static GlowDescription Glow() {
    GlowDescription d;
    d.colours[0][0] = 250.0f, d.colours[1][1] = 250.0f;
    d.bandColour = {0, 1};
    d.bandRadius = {0.5f, 1.0f};
    d.profile = {{0.0f, 0.0f}, {0.5f, 0.4f}, {0.95f, 0.8f}, {1.0f, 0.0f}};
    return d;
  }
  std::string glowPath_;
  // The pixel at the square's corner (the propeller is drawn over its middle).
  uint32_t Draw(ObjComponent* r) {
    std::fill(canvas_.pixels.begin(), canvas_.pixels.end(), uint8_t(0));
    ObjRenderOpsOf(r)->ObjRenderDraw(reinterpret_cast<ObjRender*>(r));
    return canvas_.at(160 + 12, 120 + 12);
  }
  std::string path_;
};

// A damaged model in the aircraft's file is left undrawn and named once
// with its file, however often objects ask for it.
TEST_F(PlaneModels, ADamagedModelIsNamedOnceWithItsFile) {
  ResSystemTerm();
  ResSystemInit();
  std::vector<uint8_t> d;
  for (int v : {3010, 0, -1, 1, 0, 0, 0, 0, 0, 0, 0}) d.push_back(uint8_t(v)), d.push_back(uint8_t(uint16_t(v) >> 8));
  std::vector<uint8_t> file;
  std::string error;
  ASSERT_TRUE(ResBuildFile({{3000, 0, 0, d}, {3010, 0, 0, std::vector<uint8_t>(10, 0)}}, "damaged", &file, &error))
      << error;
  const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_damaged.res";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  ASSERT_GE(ResOpenResFile(path.c_str(), 0, false), 0);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 2; ++i) {
    WorldObject* o = Object(20, 0, 0);
    FakeBody::Attach(o);
    ObjRenderPlaneCreate(o, 3000, ObjPos(o));
  }
  const std::string said = testing::internal::GetCapturedStderr();
  const std::string line = "\"" + path + "\": model 3010: block of 10 bytes is shorter than its header; it is not drawn\n";
  EXPECT_NE(said.find(line), std::string::npos) << said;
  EXPECT_EQ(said.find(line), said.rfind(line)) << said;
  ResSystemTerm();
  ResSystemInit();
  std::remove(path.c_str());
}

TEST_F(PlaneModels, GearUpAndDamagedModelsReplaceTheWholeOne) {
  WorldObject* o = Object(20, 0, 0);
  FakeBody::Attach(o);
  ObjComponent* r = ObjRenderPlaneCreate(o, 3000, ObjPos(o));
  ASSERT_NE(r, nullptr);
  struct {
    float gear;
    uint8_t groups;
    uint32_t colour;
  } cases[] = {{1.0f, 15, 10}, {0.0f, 15, 11}, {0.0005f, 15, 11}, {0.01f, 15, 10},
               {1.0f, 7, 12},  {0.0f, 7, 12},  {1.0f, 3, 10}};  // no wreck for groups 3: the whole model
  for (const auto& c : cases) {
    FakeBody::gear[0] = c.gear;
    FakeBody::groups = c.groups;
    EXPECT_EQ(Draw(r), c.colour) << c.gear << " " << int(c.groups);
  }
  // Debris copied from it holds its own models: the aircraft can go first.
  WorldObject* debris = Object(20, 0, 0);
  FakeBody::Attach(debris);
  ObjComponent* copy = ObjRenderPlaneCopy(debris, r, ObjPos(debris));
  ASSERT_NE(copy, nullptr);
  o->components[kObjSlotRenderer] = nullptr;
  r->ops->ObjCompDestroy(r);
  FakeBody::gear[0] = 1.0f, FakeBody::groups = 15;
  EXPECT_EQ(Draw(copy), 10u);
}

// Two resource models: the descriptor 3000 (the square of material colour
// 10) and 3100, the same square with the colour 10 in its polygons, as the
// drifting clouds are made. Their shade table: row 0 leaves every colour as
// it is, row k gives 100 + k.
class ShadedModels : public PlaneModels {
 protected:
  void SetUp() override {
    PlaneModels::SetUp();
    p3d_build_model desc;
    std::string why;
    ASSERT_TRUE(p3d_parse_model_text("sub body\nvertex 0 2 2\nvertex 0 -2 2\nvertex 0 -2 -2\nvertex 0 2 -2\n"
                                     "poly fill colour 10 v 0 1 2 3\npoly fill colour 10 v 3 2 1 0\n",
                                     "plain.txt", &desc, &why))
        << why;
    std::vector<uint8_t> block, file;
    ASSERT_TRUE(p3d_build(desc, &block, &why)) << why;
    const std::vector<uint8_t> d = {0x1E, 0x0C, 0, 0, 0xFF, 0xFF, 1, 0, 0, 0, 0, 0};  // model 3102, one level
    ASSERT_TRUE(ResBuildFile({{3100, 0, 0, d}, {3102, 0, 0, block}}, "plain test", &file, &why)) << why;
    plainPath_ = ::testing::TempDir() + std::to_string(getpid()) + "_plain.res";
    std::ofstream(plainPath_, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    ASSERT_GE(ResOpenResFile(plainPath_.c_str(), 0, false), 0);
    for (int row = 0; row < 64; ++row)
      for (int i = 0; i < 256; ++i) table_[size_t(row) * 256 + size_t(i)] = uint8_t(row ? 100 + row : i);
    keptHaze_ = WorldWeatherState()->hazeFogDistance;
    WorldWeatherState()->hazeFogDistance = 2000.0f;
    p3d_set_zoom(100.0f);  // the square shows 2000 units away
  }
  void TearDown() override {
    WorldWeatherState()->hazeFogDistance = keptHaze_;
    PlaneModels::TearDown();
    std::remove(plainPath_.c_str());
  }
  ObjComponent* Cloud(int descriptor, float x, uint32_t flags, const uint8_t* table) {
    WorldObject* o = Object(x, 0, 0);
    ObjComponent* r = ObjRenderLodCreate(o, descriptor, ObjPos(o));
    EXPECT_NE(r, nullptr);
    ObjRenderSetFlags(r, flags);
    ObjRenderSetShadeTable(r, table);
    return r;
  }
  std::array<uint8_t, 64 * 256> table_{};
  float keptHaze_ = 0.0f;
  std::string plainPath_;
};

TEST_F(ShadedModels, UnlitShadedModelsTakeTheRowOfTheirDistance) {
  const uint8_t* t = table_.data();
  struct {
    float x;
    uint32_t flags;
    const uint8_t* table;
    uint32_t colour;
  } cases[] = {
      {2000, 0x12000, t, 100 + 40},  // 1 - 1/e of the haze: row 40
      {20, 0x12000, t, 10},          // near: row 0, its own colour
      {2000, 0x10000, t, 10},        // lit: its light shades it, not the table
      {2000, 0x2000, t, 10},         // not marked for shading
      {2000, 0x12000, nullptr, 10},  // no table
  };
  // The caller's fog remap (here one that leaves every colour) is back after each draw.
  uint8_t plain[256];
  for (int i = 0; i < 256; ++i) plain[i] = uint8_t(i);
  p3d_set_fog_remap_table(plain);
  p3d_set_fog_remap(true);
  for (int descriptor : {3000, 3100})
    for (const auto& c : cases) {
      EXPECT_EQ(Draw(Cloud(descriptor, c.x, c.flags, c.table)), c.colour)
          << descriptor << " " << c.x << " " << std::hex << c.flags;
      EXPECT_TRUE(p3d_get_fog_remap());
      EXPECT_EQ(std::memcmp(p3d_get_fog_remap_table(), plain, 256), 0);
    }
}

TEST_F(ShadedModels, ShadeRowsAreHeldToTheTable) {
  ObjComponent* r = Cloud(3000, 20, 0x12000, table_.data());
  EXPECT_EQ(ObjRenderGetShadeRow(r, 70), table_.data() + 63 * 256);
  EXPECT_EQ(ObjRenderGetShadeRow(r, -3), table_.data());
  EXPECT_EQ(ObjRenderGetShadeRow(r, 5), table_.data() + 5 * 256);
  ObjRenderSetShadeTable(r, nullptr);
  EXPECT_EQ(ObjRenderGetShadeRow(r, 5), nullptr);
}

// An aircraft with an interior model: a square 3 units ahead of the eye
// (colour 13) and, 2 units ahead, a bar standing up from the eye's line on
// a joint turned by the aileron (colour 14). Its points: a kind 3 and the
// eye (kind 31) at (0.5, 0.25, 1). A second aircraft's interior model has
// its point list running past its block.
class PlaneInterior : public PlaneModels {
 protected:
  static constexpr float kEye[3] = {0.5f, 0.25f, 1.0f};
  void SetUp() override {
    PlaneModels::SetUp();
    auto le16 = [](std::vector<uint8_t>* b, int v) {
      b->push_back(uint8_t(v));
      b->push_back(uint8_t(uint16_t(v) >> 8));
    };
    auto f32 = [](std::vector<uint8_t>* b, float f) {
      uint8_t x[4];
      std::memcpy(x, &f, 4);
      b->insert(b->end(), x, x + 4);
    };
    char text[600];
    std::snprintf(text, sizeof text,
                  "material colour 1 13\nmaterial colour 2 14\nsub body\n"
                  "vertex %g 2 %g\nvertex %g -2 %g\nvertex %g -2 %g\nvertex %g 2 %g\n"
                  "poly fill table 1 v 0 1 2 3\npoly fill table 1 v 3 2 1 0\n"
                  "sub bar parent body joint rotate 9 at %g %g %g\n"
                  "vertex 0 0.1 0\nvertex 0 -0.1 0\nvertex 0 -0.1 1\nvertex 0 0.1 1\n"
                  "poly fill table 2 v 0 1 2 3\npoly fill table 2 v 3 2 1 0\n",
                  kEye[0] + 3, kEye[2] + 2, kEye[0] + 3, kEye[2] + 2, kEye[0] + 3, kEye[2] - 2, kEye[0] + 3,
                  kEye[2] - 2, kEye[0] + 2, kEye[1], kEye[2]);
    p3d_build_model desc;
    std::string why;
    ASSERT_TRUE(p3d_parse_model_text(text, "cockpit.txt", &desc, &why)) << why;
    std::vector<uint8_t> cockpit;
    ASSERT_TRUE(p3d_build(desc, &cockpit, &why)) << why;
    const uint32_t list = uint32_t(cockpit.size());
    for (const auto& [kind, x, y, z] : {std::tuple{3u, 9.0f, 9.0f, 9.0f}, std::tuple{31u, kEye[0], kEye[1], kEye[2]}}) {
      for (int k = 0; k < 4; ++k) cockpit.push_back(uint8_t(kind >> (8 * k)));
      f32(&cockpit, x), f32(&cockpit, y), f32(&cockpit, z);
    }
    cockpit[kModelLightCount] = 2;
    for (int k = 0; k < 4; ++k) cockpit[kModelLightList + size_t(k)] = uint8_t(list >> (8 * k));
    // The same with its eye record cut off the end.
    std::vector<uint8_t> cut(cockpit.begin(), cockpit.end() - 16);
    // model 3010, no gear-up or damaged models, interior 3111 (3112 for the
    // second), sub-objects 1, 5 (none such) and 0, no propellers
    std::vector<uint8_t> d, d2;
    for (int v : {3010, 0, -1, 1, 3111, 0, 0, 1, 5, 0, 0}) le16(&d, v);
    for (int v : {3010, 0, -1, 1, 3112, 0, 0, 1, 5, 0, 0}) le16(&d2, v);
    // the aileron turns the bar (parameter 9)
    const std::vector<uint8_t> inside = {0, 0, 1, 9, 0, 0, 0, 1, 0};
    std::vector<ResWriteItem> items = {{3100, 0, 0, d},           {3101, 0, 0, std::vector<uint8_t>(10, 0)},
                                       {3102, 0, 0, inside},      {3111, 0, 0, cockpit},
                                       {3112, 0, 0, cut},         {3120, 0, 0, d2},
                                       {3121, 0, 0, std::vector<uint8_t>(10, 0)}, {3122, 0, 0, inside}};
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(ResBuildFile(items, "interior test", &file, &error)) << error;
    path2_ = ::testing::TempDir() + std::to_string(getpid()) + "_interior.res";
    std::ofstream(path2_, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    ASSERT_GE(ResOpenResFile(path2_.c_str(), 0, false), 0);
  }
  void TearDown() override {
    PlaneModels::TearDown();
    std::remove(path2_.c_str());
  }
  uint32_t DrawInside(ObjComponent* r) {
    std::fill(canvas_.pixels.begin(), canvas_.pixels.end(), uint8_t(0));
    ObjRenderOpsOf(r)->ObjRenderDrawInside(reinterpret_cast<ObjRender*>(r));
    return canvas_.at(160, 100);
  }
  std::string path2_;
};

TEST_F(PlaneInterior, TheEyeIsTheInteriorModelsPointOfKind31) {
  WorldObject* o = Object(20, 0, 0);
  FakeBody::Attach(o);
  float eye[3] = {7, 7, 7};
  ObjComponent* r = ObjRenderPlaneCreate(o, 3100, ObjPos(o));
  ASSERT_NE(r, nullptr);
  ASSERT_TRUE(ObjRenderGetEyePoint(r, eye));
  for (int k = 0; k < 3; ++k) EXPECT_EQ(eye[k], kEye[k]) << k;
  // No interior model, or its eye past the end of its block: no eye.
  WorldObject* plain = Object(20, 0, 0);
  FakeBody::Attach(plain);
  EXPECT_FALSE(ObjRenderGetEyePoint(ObjRenderPlaneCreate(plain, 3000, ObjPos(plain)), eye));
  WorldObject* cut = Object(20, 0, 0);
  FakeBody::Attach(cut);
  ObjComponent* cutRenderer = ObjRenderPlaneCreate(cut, 3120, ObjPos(cut));
  ASSERT_NE(cutRenderer, nullptr);
  EXPECT_FALSE(ObjRenderGetEyePoint(cutRenderer, eye));
  // Renderers other than the plane's have none.
  WorldObject* other = Object(20, 0, 0);
  EXPECT_FALSE(ObjRenderGetEyePoint(ObjRenderBaseCreate(other, 1.0f, ObjPos(other)), eye));
  EXPECT_FALSE(ObjRenderGetEyePoint(nullptr, eye));
}

TEST_F(PlaneInterior, FromInsideTheCockpitIsDrawnFromTheEyeWithItsControlsPosed) {
  WorldObject* o = Object(20, 0, 0);
  FakeBody::Attach(o);
  ObjComponent* r = ObjRenderPlaneCreate(o, 3100, ObjPos(o));
  ASSERT_NE(r, nullptr);
  // Hidden, as the own aircraft is while the view is from inside it.
  ObjRenderOpsOf(r)->ObjRenderSetFlags(reinterpret_cast<ObjRender*>(r), kRenderHidden);
  const m3_vector before = *p3d_get_camera_pos();
  // Centred: the bar stands up from the middle of the view, before the square.
  EXPECT_EQ(DrawInside(r), 14u);
  EXPECT_EQ(canvas_.at(100, 120), 13u);
  // Aileron over: the bar lies across the view.
  FakeBody::surfaces[2] = 1.5708f;
  EXPECT_EQ(DrawInside(r), 13u);
  EXPECT_TRUE(canvas_.at(140, 120) == 14u || canvas_.at(180, 120) == 14u);
  // The camera is back where it was.
  const m3_vector after = *p3d_get_camera_pos();
  EXPECT_EQ(after.x, before.x);
  EXPECT_EQ(after.y, before.y);
  EXPECT_EQ(after.z, before.z);
  // Without an interior model nothing is drawn from inside.
  WorldObject* plain = Object(20, 0, 0);
  FakeBody::Attach(plain);
  ObjComponent* bare = ObjRenderPlaneCreate(plain, 3000, ObjPos(plain));
  DrawInside(bare);
  EXPECT_EQ(std::count(canvas_.pixels.begin(), canvas_.pixels.end(), uint8_t(0)), 320 * 240);
}

TEST_F(PlaneModels, ThePropellerShowsItsBladesSlowAndADiscFast) {
  WorldObject* o = Object(20, 0, 0);
  FakeBody::Attach(o);
  ObjComponent* r = ObjRenderPlaneCreate(o, 3000, ObjPos(o));
  ASSERT_NE(r, nullptr);
  auto count = [&](uint8_t colour) {
    return std::count(canvas_.pixels.begin(), canvas_.pixels.end(), colour);
  };
  Draw(r);  // stopped: the blades, no disc
  EXPECT_GT(count(20), 20);
  EXPECT_EQ(count(21), 0);
  FakeBody::rpm = 2000;
  Draw(r);
  EXPECT_EQ(count(20), 0);
  const auto disc = count(21);
  EXPECT_GT(disc, 100);
  // It turns from frame to frame, and stands still while the game is paused.
  std::vector<uint8_t> before = canvas_.pixels;
  Draw(r);
  EXPECT_NE(canvas_.pixels, before);
  g_gameClock.paused = true;
  before = canvas_.pixels;
  Draw(r);
  g_gameClock.paused = false;
  EXPECT_EQ(canvas_.pixels, before);
  // Turned about, the disc lies behind the square: hidden where the square is.
  float turned[3][3] = {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}};
  ObjPosOpsOf(ObjPos(o))->ObjPosSetMatrix(ObjPos(o), turned);
  Draw(r);
  EXPECT_EQ(count(21), 0);
  EXPECT_GT(count(10), 500);
}

// The ground the water tests put under the aircraft.
struct FakeGround {
  static inline int kind = 0;
  static inline float height = 0;
  static float Query(const float*, int* k) {
    *k = kind;
    return height;
  }
};

TEST(PlaneWaterClip, OnlyWaterWithinTwiceTheRadiusCuts) {
  ObjRenderSetGroundQuery(FakeGround::Query);
  struct {
    int kind;
    float ground, z, radius;
    bool clip;
  } cases[] = {
      {1, 10.0f, 15.9f, 3.0f, true},    // just under ground + 2 r
      {1, 10.0f, 16.0f, 3.0f, false},   // at it
      {1, 10.0f, 9.0f, 3.0f, true},     // sunk
      {0, 10.0f, 10.5f, 3.0f, false},   // land
      {2, 10.0f, 10.5f, 3.0f, false},   // another surface kind
      {3, 10.0f, 10.5f, 3.0f, false},
  };
  for (const auto& c : cases) {
    FakeGround::kind = c.kind;
    FakeGround::height = c.ground;
    const float pos[3] = {5.0f, -7.0f, c.z};
    float surface = -1.0f;
    EXPECT_EQ(PlaneWaterClip(pos, c.radius, &surface), c.clip) << c.kind << " at " << c.z;
    EXPECT_EQ(surface, c.ground);
  }
  ObjRenderSetGroundQuery(nullptr);
}

TEST_F(PlaneModels, LowOverWaterWhatIsUnderTheSurfaceIsNotDrawn) {
  // The square reaches 2 m above and below the aircraft's centre (radius 2.8),
  // 8 pixels a metre at 20 m: rows 108 and 132 are 1.5 m above and below it.
  WorldObject* o = Object(20, 0, 0);
  FakeBody::Attach(o);
  ObjComponent* r = ObjRenderPlaneCreate(o, 3000, ObjPos(o));
  ASSERT_NE(r, nullptr);
  ObjRenderSetGroundQuery(FakeGround::Query);
  struct {
    int kind;
    float ground;
    uint32_t above, below;
  } cases[] = {
      {1, -0.5f, 10, 0},    // afloat: the lower half is under water
      {0, -0.5f, 10, 10},   // the same height on land cuts nothing
      {1, 1.8f, 0, 0},      // sunk past the upper corner
      {1, -5.5f, 10, 10},   // within twice the radius, the surface below the square
      {1, -6.0f, 10, 10},   // higher than twice the radius: no cut
  };
  for (const auto& c : cases) {
    FakeGround::kind = c.kind;
    FakeGround::height = c.ground;
    EXPECT_EQ(Draw(r), c.below) << c.kind << " " << c.ground;
    EXPECT_EQ(canvas_.at(160 + 12, 120 - 12), c.above) << c.kind << " " << c.ground;
  }
  // The cut ends with the aircraft: what is drawn next is whole.
  FakeGround::kind = 1, FakeGround::height = -0.5f;
  Draw(r);
  ObjRenderSetGroundQuery(nullptr);
  WorldObject* other = Object(20, 0, 0);
  FakeBody::Attach(other);
  ObjComponent* lod = ObjRenderLodCreate(other, 3000, ObjPos(other));
  ASSERT_NE(lod, nullptr);
  EXPECT_EQ(Draw(lod), 10u);
}

TEST_F(PlaneModels, TheAircraftMakesItsGlowAndItsDebrisShareIt) {
  OpenGlow(GlowDescriptionBytes(Glow()));
  WorldObject* o = Object(20, 0, 0);
  FakeBody::Attach(o);
  ObjComponent* r = ObjRenderPlaneCreate(o, 3000, ObjPos(o));
  ASSERT_NE(r, nullptr);
  bool owned = false;
  const GlowTexture* glow = ObjRenderPlaneGlow(r, &owned);
  ASSERT_NE(glow, nullptr);
  EXPECT_TRUE(owned);
  EXPECT_EQ(glow->disc[0].w, 128);
  WorldObject* debris = Object(20, 0, 0);
  FakeBody::Attach(debris);
  ObjComponent* copy = ObjRenderPlaneCopy(debris, r, ObjPos(debris));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(ObjRenderPlaneGlow(copy, &owned), glow);
  EXPECT_FALSE(owned);
  // The aircraft goes first; its debris still draws its turning disc with the
  // glow (the sanitizer sees any use of a freed texture), and the last one
  // gone frees it (or the leak check sees it).
  o->components[kObjSlotRenderer] = nullptr;
  r->ops->ObjCompDestroy(r);
  FakeBody::rpm = 2000;
  Draw(copy);
  EXPECT_GT(std::count(canvas_.pixels.begin(), canvas_.pixels.end(), uint8_t(21)), 100);
  debris->components[kObjSlotRenderer] = nullptr;
  copy->ops->ObjCompDestroy(copy);
  // Other renderers have none.
  WorldObject* base = Object(20, 0, 0);
  EXPECT_EQ(ObjRenderPlaneGlow(ObjRenderBaseCreate(base, 1.0f, ObjPos(base)), &owned), nullptr);
  EXPECT_FALSE(owned);
}

TEST_F(PlaneModels, WithoutAGoodGlowTheAircraftFliesWithThePlainDisc) {
  const std::vector<uint8_t> good = GlowDescriptionBytes(Glow());
  struct {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {{"missing", {}},
               {"cut short", std::vector<uint8_t>(good.begin(), good.begin() + 30)},
               {"profile past the end", std::vector<uint8_t>(good.begin(), good.end() - 4)}};
  for (const auto& c : cases) {
    const int slot = c.bytes.empty() ? -1 : OpenGlow(c.bytes);
    WorldObject* o = Object(20, 0, 0);
    FakeBody::Attach(o);
    ObjComponent* r = ObjRenderPlaneCreate(o, 3000, ObjPos(o));
    ASSERT_NE(r, nullptr) << c.what;
    bool owned = true;
    EXPECT_EQ(ObjRenderPlaneGlow(r, &owned), nullptr) << c.what;
    EXPECT_FALSE(owned) << c.what;
    FakeBody::rpm = 2000;
    Draw(r);
    EXPECT_GT(std::count(canvas_.pixels.begin(), canvas_.pixels.end(), uint8_t(21)), 100) << c.what;
    o->components[kObjSlotRenderer] = nullptr;
    r->ops->ObjCompDestroy(r);
    if (slot >= 0) ResCloseFile(slot);
  }
}

// The aircraft's light switch, as its avionics give it.
struct FakeSwitch {
  static inline uint8_t on = 0;
  static uint8_t Get(ObjComponent*) { return on; }
  static const DeviceOps* Ops() {
    static DeviceOps ops = [] {
      DeviceOps o = kDeviceDefaultOps;
      o.DeviceGetPanelSwitch = Get;
      return o;
    }();
    return &ops;
  }
};

// A white light 3 units to the side of the square (where nothing else is
// drawn) burns at night only while the light switch of the object's
// avionics is on; a light list that does not fit its model shows nothing.
TEST_F(PlaneModels, TheLightsFollowTheLightSwitchAtNight) {
  uint8_t pal[768];
  for (int i = 0; i < 256; ++i) pal[3 * i] = pal[3 * i + 1] = pal[3 * i + 2] = uint8_t(i);
  LightRamps(pal);
  auto bytes = [](uint32_t id) {
    const auto* p = static_cast<const uint8_t*>(ResLock(id));
    std::vector<uint8_t> b(p, p + ResSize(id));
    ResUnlockById(id);
    return b;
  };
  const std::vector<uint8_t> plain = bytes(3010);
  auto lit = [&](uint8_t count) {
    std::vector<uint8_t> b = plain;
    const uint32_t at = uint32_t(b.size());
    b[kModelLightCount] = count;
    for (int k = 0; k < 4; ++k) b[kModelLightList + size_t(k)] = uint8_t(at >> (8 * k));
    const uint32_t kind = 8;
    const float place[3] = {0.0f, 3.0f, 0.0f};
    b.resize(b.size() + 16);
    std::memcpy(&b[at], &kind, 4);
    std::memcpy(&b[at + 4], place, 12);
    return b;
  };
  std::vector<uint8_t> descriptor = bytes(3000);
  descriptor[0] = uint8_t(3110 & 0xFF), descriptor[1] = uint8_t(3110 >> 8);
  std::vector<uint8_t> badDescriptor = descriptor;
  badDescriptor[0] = uint8_t(3111 & 0xFF), badDescriptor[1] = uint8_t(3111 >> 8);
  std::vector<uint8_t> file;
  std::string error;
  ASSERT_TRUE(ResBuildFile({{3100, 0, 0, descriptor}, {3103, 0, 0, badDescriptor}, {3110, 0, 0, lit(1)},
                            {3111, 0, 0, lit(3)}},
                           "lights test", &file, &error))
      << error;
  const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_lights.res";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  const int slot = ResOpenResFile(path.c_str(), 0, false);
  ASSERT_GE(slot, 0);
  const struct {
    int phase;
    bool avionics;
    uint8_t on;
    int32_t model;
    bool burns;
  } cases[] = {{5, true, 1, 3100, true},  {5, true, 0, 3100, false}, {2, true, 1, 3100, false},
               {5, false, 1, 3100, false}, {5, true, 1, 3103, false}};
  for (const auto& c : cases) {
    LightsSetPhase(c.phase);
    WorldObject* o = Object(20, 0, 0);
    FakeBody::Attach(o);
    ObjComponent avionics{&FakeSwitch::Ops()->base, o};
    if (c.avionics) o->components[kObjSlotAvionics] = &avionics;
    FakeSwitch::on = c.on;
    ObjComponent* r = ObjRenderPlaneCreate(o, c.model, ObjPos(o));
    ASSERT_NE(r, nullptr);
    Draw(r);
    // The light sits 24 pixels left of the middle, off the square.
    int burning = 0;
    for (int x = 160 - 40; x < 160 - 18; ++x)
      for (int y = 120 - 8; y < 120 + 8; ++y) burning += canvas_.at(x, y) != 0;
    EXPECT_EQ(burning > 0, c.burns) << c.phase << " " << c.avionics << " " << int(c.on) << " " << c.model;
    o->components[kObjSlotAvionics] = nullptr;
    o->components[kObjSlotRenderer] = nullptr;
    r->ops->ObjCompDestroy(r);
  }
  LightsSetPhase(2);
  ResCloseFile(slot);
  std::remove(path.c_str());
}

// The glowing disc 10 units ahead on a 16-bit page of dark blue: the inner
// band takes red, the outer green, and nothing outside the rim changes.
TEST_F(Renderers, TheGlowLightensItsDiscByBand) {
  g2test::TestCanvas page{BMT_FLAT16, 320, 240};
  for (size_t i = 0; i < page.pixels.size(); i += 2) page.pixels[i] = 0x08;
  gr_set_canvas(&page.c);
  p3d_set_canvas(&page.c);
  GlowDescription d;
  d.colours[0][0] = 255.0f, d.colours[1][1] = 255.0f;
  d.bandColour = {0, 1};
  d.bandRadius = {0.5f, 1.0f};
  d.profile = {{0.0f, 0.0f}, {0.5f, 0.4f}, {0.95f, 0.8f}, {1.0f, 0.0f}};
  GlowTexture* glow = GlowTextureCreate(d, 128);
  ASSERT_NE(glow, nullptr);
  PropellerRecord prop;
  prop.radius = 2.0f;  // 32 pixels across its radius
  const m3_vector ahead = {10, 0, 0};
  auto draw = [&](m3_angle turn) {
    p3d_start_object_axis(&ahead, turn, 2);
    p3d_start_frame();
    const bool drawn = PropellerGlowDraw(prop, *glow);
    p3d_end_object();
    return drawn;
  };
  ASSERT_TRUE(draw(0));
  auto rgb = [&](int x, int y) {
    const uint32_t p = page.at(x, y);
    return std::array<int, 3>{int(p >> 11), int(p >> 5 & 63), int(p & 31)};
  };
  const auto inner = rgb(160 + 10, 120), outer = rgb(160, 120 + 26), beyond = rgb(160 + 40, 120);
  EXPECT_GT(inner[0], 0);
  EXPECT_EQ(inner[1], 0);
  EXPECT_GT(outer[1], 0);
  EXPECT_EQ(outer[0], 0);
  EXPECT_EQ(beyond, (std::array<int, 3>{0, 0, 8}));
  EXPECT_EQ(rgb(5, 5), (std::array<int, 3>{0, 0, 8}));
  // Turned edge-on it covers nothing.
  const std::vector<uint8_t> before = page.pixels;
  EXPECT_FALSE(draw(16384));
  EXPECT_EQ(page.pixels, before);
  GlowTextureFree(glow);
  gr_set_canvas(&canvas_.c);
  p3d_set_canvas(&canvas_.c);
}

TEST(Propeller, BladeImagesByRate) {
  // Slow: one image a blade, evenly spaced from the blade angle.
  EXPECT_EQ(PropellerBladeAngles(100, 10.0f, 0.2f, 3), (std::vector<uint16_t>{100, 21945, 43790}));
  EXPECT_FALSE(PropellerIsDisc(59.0f, 2));
  EXPECT_TRUE(PropellerIsDisc(61.0f, 2));
  EXPECT_TRUE(PropellerIsDisc(-61.0f, 2));
  // Fast: each blade's images trail it over the blurred arc, never past the
  // next blade.
  for (float blur : {0.5f, 50.0f}) {
    const std::vector<uint16_t> a = PropellerBladeAngles(0, 250.0f, blur, 2);
    ASSERT_EQ(a.size(), 12u);
    const float arc = std::min(blur, 3.14159f) * 65536.0f / 6.28318f;
    for (size_t i = 0; i < 6; ++i) {
      const int behind = (65536 - int(a[i])) % 65536;
      EXPECT_LE(behind, int(arc) + 1) << blur << " " << i;
      EXPECT_EQ(uint16_t(a[i + 6] - a[i]), 32768) << i;
    }
  }
}

// A control tower "tw_t": a wall 10 m ahead from its foot to 40 m up
// (palette 8) with its eye 20 m up, and its cab "tw_tvw0" whose floor lies
// 2 m below the eye: a ledge 5 m ahead between floor and 1 m above (palette 9).
class Tower : public Renderers {
 protected:
  void SetUp() override {
    Renderers::SetUp();
    config_init();
    dir_ = std::filesystem::temp_directory_path() / ("tower_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    Write("tw_t0", 8, 10, 5, 0, 40, 20);
    Write("tw_tvw0", 9, 5, 1, 18, 19, 20);
    Datapath path{};
    DatapathAddDir(&path, dir_.string().c_str());
    ModelsInit(&path, 1 << 20);
    DatapathFree(&path);
  }
  void TearDown() override {
    Renderers::TearDown();
    ModelsTerm();
    config_term();
    std::filesystem::remove_all(dir_);
  }
  // A wall facing -x at x, half as wide as `half`, from z0 to z1, with its
  // eye (light point of kind 31) at (0, 0, eye).
  void Write(const char* name, int colour, float x, float half, float z0, float z1, float eye) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "material colour 1 %d\nsub body\nvertex %g %g %g\nvertex %g %g %g\nvertex %g %g %g\n"
                  "vertex %g %g %g\npoly fill table 1 v 0 1 2 3\n",
                  colour, double(x), double(half), double(z1), double(x), double(-half), double(z1), double(x),
                  double(-half), double(z0), double(x), double(half), double(z0));
    WriteModel(name, text, {{7, 0, 0, 0}, {31, 0, 0, eye}});  // another light first
  }
  // A scenery model from its text with its points (kind, x, y, z), its
  // palette colours kind 2.
  void WriteModel(const char* name, const char* text, const std::vector<std::array<float, 4>>& points) {
    p3d_build_model desc;
    std::string why;
    ASSERT_TRUE(p3d_parse_model_text(text, name, &desc, &why)) << why;
    std::vector<uint8_t> block;
    ASSERT_TRUE(p3d_build(desc, &block, &why)) << why;
    IndexedColours(&block);
    const uint32_t list = uint32_t(block.size());
    block.resize(block.size() + 16 * points.size(), 0);
    for (size_t i = 0; i < points.size(); ++i) {
      const uint32_t kind = uint32_t(points[i][0]);
      std::memcpy(&block[list + 16 * i], &kind, 4);
      std::memcpy(&block[list + 16 * i + 4], &points[i][1], 12);
    }
    block[kModelLightCount] = uint8_t(points.size());
    std::memcpy(&block[kModelLightList], &list, 4);
    std::ofstream(dir_ / (std::string(name) + ".bin"), std::ios::binary)
        .write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
  }
  ObjComponent* Make(WorldObject* o) {
    FeatureRecord rec{};
    std::snprintf(rec.name, sizeof rec.name, "tw_t");
    rec.radius = 45.0f;
    rec.range = 200.0f;
    rec.eye[0] = 3.0f;  // cleared: the eye comes from the model
    rec.thresholds[0] = rec.thresholds[1] = -1;
    rec.levels = 1 << 16;
    return ObjRenderFeatureCreate(o, &rec, ObjPos(o));
  }
  std::filesystem::path dir_;
};

TEST_F(Tower, TheEyeIsTheModelsEyeInWorldAxes) {
  WorldObject* o = Object(100, 50, 10);
  // Turned a quarter left: the model's x runs north.
  float m[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
  ObjPosOpsOf(ObjPos(o))->ObjPosSetMatrix(ObjPos(o), m);
  ObjComponent* r = Make(o);
  float eye[3];
  ASSERT_TRUE(ObjRenderGetPosition(r, eye));
  EXPECT_FLOAT_EQ(eye[0], 100.0f);
  EXPECT_FLOAT_EQ(eye[1], 50.0f);
  EXPECT_FLOAT_EQ(eye[2], 30.0f);
  EXPECT_STREQ(ObjRenderFeatureName(r), "tw_t");
  // Other renderers are where their objects are, and have no feature name.
  WorldObject* plain = Object(1, 2, 3);
  ObjComponent* base = ObjRenderBaseCreate(plain, 1.0f, ObjPos(plain));
  ASSERT_TRUE(ObjRenderGetPosition(base, eye));
  EXPECT_EQ(eye[2], 3.0f);
  EXPECT_EQ(ObjRenderFeatureName(base), nullptr);
}

TEST_F(Tower, FromTheCabTheTowerShowsOnlyBelowItsFloor) {
  // The eye 20 m above the tower's foot is the camera at the origin.
  WorldObject* o = Object(0, 0, -20);
  ObjComponent* r = Make(o);
  ObjRenderSetFlags(r, ObjRenderGetFlags(r) | kRenderHidden);  // as the view from inside hides it
  ObjRenderOpsOf(r)->ObjRenderDrawInside(reinterpret_cast<ObjRender*>(r));
  // 160 pixels a unit at unit distance: the wall's z at 10 m is rows / 16.
  EXPECT_EQ(canvas_.at(160, 120 - 40), 0u);   // the wall 2.5 m above the eye: above the floor
  EXPECT_EQ(canvas_.at(160, 120 + 10), 0u);   // 0.6 m below the eye: still above the floor
  EXPECT_EQ(canvas_.at(200, 120 + 60), 8u);   // 3.75 m below: the tower
  EXPECT_EQ(canvas_.at(160, 120 + 48), 9u);   // the cab's ledge 1.5 m below the eye, 5 m ahead
  EXPECT_TRUE(ObjRenderGetFlags(r) & kRenderHidden);  // its flags are back
}

}  // namespace

namespace {

// Colour materials given as red, green and blue are matched once to the
// current palette's entries 1..241.
class ColourResolve : public ::testing::Test {
 protected:
  void SetUp() override {
    config_init();
    ResSystemInit();
    uint8_t rgb[768];
    for (int i = 0; i < 256; ++i) rgb[3 * i] = 0, rgb[3 * i + 1] = 255, rgb[3 * i + 2] = 0;
    const uint8_t named[][4] = {{0, 255, 0, 0}, {5, 200, 100, 50}, {9, 10, 10, 10}, {100, 240, 240, 240}, {250, 255, 255, 255}};
    for (const auto& n : named)
      for (int k = 0; k < 3; ++k) rgb[3 * n[0] + k] = n[k + 1];
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(ResBuildFile({{kResPaletteDay, 0, 0, ShadePaletteItem(rgb)}}, "palette", &file, &error)) << error;
    path_ = ::testing::TempDir() + std::to_string(getpid()) + "_resolve.res";
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    ASSERT_GE(ResOpenResFile(path_.c_str(), 0, false), 0);
    ShadeInit();
  }
  void TearDown() override {
    ResSystemTerm();
    std::remove(path_.c_str());
    config_term();
  }
  std::string path_;
};

TEST_F(ColourResolve, RgbColoursBecomeTheNearestPaletteIndexOnce) {
  p3d_build_model desc;
  std::string why;
  ASSERT_TRUE(p3d_parse_model_text("material colour 1 0\nmaterial colour 2 0\nmaterial colour 3 0\n"
                                   "material colour 4 77\nmaterial texture 5 1\nsub body\nvertex 0 0 0\n",
                                   "colours.txt", &desc, &why))
      << why;
  Model m;
  ASSERT_TRUE(p3d_build(desc, &m.data, &why)) << why;
  uint8_t* d = m.data.data();
  uint8_t* mat = d + (d[74] | d[75] << 8 | d[76] << 16 | uint32_t(d[77]) << 24);
  auto at = [&](int i) { return mat + i * P3D_MATERIAL_SIZE; };
  const float nan = std::nanf("");
  const float colours[3][3] = {{201, 99, 52}, {255, 255, 255}, {nan, -4, HUGE_VALF}};
  for (int i = 0; i < 3; ++i) {
    at(i)[P3D_MATERIAL_KIND] = kModelMaterialRgb;
    ModelMaterialSetRgb(at(i), colours[i]);
  }
  at(3)[P3D_MATERIAL_KIND] = kModelMaterialIndex;
  ColorTableResolve(&m);
  // White finds 100, not the light entry 250 that matches it exactly; a
  // value that is no colour counts as black (below 0 clamps, NaN and infinity
  // are 0), and
  // entry 0 is never chosen.
  const struct {
    uint8_t kind;
    uint32_t colour;
  } want[5] = {{2, 5}, {2, 100}, {2, 9}, {2, 77}, {0, 0}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(want[i].kind, at(i)[P3D_MATERIAL_KIND]) << i;
    EXPECT_EQ(want[i].colour, uint32_t(at(i)[P3D_MATERIAL_COLOUR] | at(i)[P3D_MATERIAL_COLOUR + 1] << 8)) << i;
  }
  // Resolved once: other bytes in the colour's place change nothing.
  const float black[3] = {0, 0, 0};
  ModelMaterialSetRgb(at(0), black);
  ColorTableResolve(&m);
  EXPECT_EQ(5, at(0)[P3D_MATERIAL_COLOUR]);
}

}  // namespace

namespace {

// Small pictures of the scenery renderers on a 160 x 120 page, named by what
// they show; the golden files are in testdata/.
class SceneryPictures : public Tower {
 protected:
  void SetUp() override {
    Tower::SetUp();
    // A tower: a grey shaft 20 m high, its wider cab above (colour 9), a
    // white light over the roof and the eye in the cab.
    WriteModel("tw_g0",
               "material colour 1 8\nmaterial colour 2 9\nsub body\n"
               "vertex 0 3 20\nvertex 0 -3 20\nvertex 0 -3 0\nvertex 0 3 0\n"
               "vertex 0 4.5 25\nvertex 0 -4.5 25\nvertex 0 -4.5 20\nvertex 0 4.5 20\n"
               "poly fill table 1 v 0 1 2 3\npoly fill table 2 v 4 5 6 7\n",
               {{31, 0, 0, 22.5f}, {8, 0, 0, 26.5f}});
    // A windsock: a pole (colour 3) and a sock (colour 12) 4 m along the
    // model's x from the pole's top, on the joint of parameter 1.
    WriteModel("ws_g0",
               "material colour 1 3\nmaterial colour 2 12\nsub body\n"
               "vertex -0.1 0 5\nvertex 0.1 0 5\nvertex 0.1 0 0\nvertex -0.1 0 0\n"
               "poly fill table 1 v 0 1 2 3\npoly fill table 1 v 3 2 1 0\n"
               "sub sock parent body joint rotate 1 rotz 90 at 0 0 4.8\n"
               "vertex 0 0 0.4\nvertex 0 -4 0.2\nvertex 0 -4 -0.2\nvertex 0 0 -0.4\n"
               "poly fill table 2 v 0 1 2 3\npoly fill table 2 v 3 2 1 0\n",
               {});
    uint8_t pal[768];
    for (int i = 0; i < 256; ++i) pal[3 * i] = pal[3 * i + 1] = pal[3 * i + 2] = uint8_t(i);
    LightRamps(pal);
    LightFrameSetup();
    Look(&page_.c);
  }
  void TearDown() override {
    LightsSetPhase(2);
    Tower::TearDown();
  }
  ObjComponent* Feature(const char* name, float x, float y, float z, float radius) {
    WorldObject* o = Object(x, y, z);
    FeatureRecord rec{};
    std::snprintf(rec.name, sizeof rec.name, "%s", name);
    rec.radius = radius;
    rec.range = 200.0f;
    rec.thresholds[0] = rec.thresholds[1] = -1;
    rec.levels = 1 << 16;
    return ObjRenderFeatureCreate(o, &rec, ObjPos(o));
  }
  static void Draw(ObjComponent* r) { ObjRenderOpsOf(r)->ObjRenderDraw(reinterpret_cast<ObjRender*>(r)); }
  g2test::TestCanvas page_{BMT_FLAT8, 160, 120};
};

TEST_F(SceneryPictures, TowerAt60MetresByNightWithItsRoofLight) {
  LightsSetPhase(5);
  Draw(Feature("tw_g", 60, 0, -15, 30));
  g2test::expect_golden_in("sim/scenery/testdata", page_.c, "tower_tw_g_60m_night.bmp");
}

TEST_F(SceneryPictures, WindsockAt12MetresInACalm) {
  Draw(Feature("ws_g", 12, 0, -3, 6));
  g2test::expect_golden_in("sim/scenery/testdata", page_.c, "windsock_ws_g_12m_calm.bmp");
}

TEST_F(SceneryPictures, LightRowOfApproachLights) {
  // Type 3 (white, 22.86 m apart, size 1.5) from 15 m ahead to 150 m, 4 m to
  // the left, 2 m below the eye: glows that shrink with the distance.
  uint32_t id = 0;
  WorldObject* o = ObjectNewId(&id);
  made_.push_back(id);
  const float a[3] = {15, 4, -2}, b[3] = {150, 4, -2}, mid[3] = {82.5f, 4, -2};
  ObjPosSegment* seg = ObjPosSegmentCreate(o, a, b);
  const float ra[3] = {-67.5f, 0, 0}, rb[3] = {67.5f, 0, 0};
  ObjComponent* row = ObjRenderLightRowCreate(o, ra, rb, 3, &seg->point, nullptr);
  ObjPosSegmentAttach(seg, row, mid, 0);
  Draw(row);
  g2test::expect_golden_in("sim/scenery/testdata", page_.c, "lightrow_type3_15m_to_150m.bmp");
}

}  // namespace
