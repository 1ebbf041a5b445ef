#include "aircraft/collide.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include "aircraft/parts.h"
#include "config/config.h"
#include "m3d/p3d_model_build.h"
#include "res/datapath.h"
#include "scenery/irenmode.h"
#include "scenery/models.h"
#include "terrain/tlights.h"
#include "world/objgrid.h"
#include "world/objpos.h"
#include "world/objrec.h"

namespace {

namespace fs = std::filesystem;

// A wall across the x axis at x = 0, facing -x: 20 wide (y -10..10), 10 high.
const char* kWall = R"(
material colour 1 15
sub body
vertex 0 10 10
vertex 0 -10 10
vertex 0 -10 0
vertex 0 10 0
poly fill table 1 v 0 1 2 3
)";

std::vector<uint8_t> WallBytes() {
  p3d_build_model desc;
  std::string why;
  EXPECT_TRUE(p3d_parse_model_text(kWall, "wall.txt", &desc, &why)) << why;
  std::vector<uint8_t> out;
  EXPECT_TRUE(p3d_build(desc, &out, &why)) << why;
  return out;
}

// A scenery wall at a place, filed in a grid layer, and an aircraft with one
// contact point 2 units ahead of its centre of mass, flown by hand.
class SceneryCollision : public ::testing::Test {
 protected:
  void SetUp() override {
    config_init();
    dir_ = fs::temp_directory_path() / ("collide_test_" + std::to_string(getpid()));
    fs::create_directories(dir_);
    const std::vector<uint8_t> wall = WallBytes();
    std::ofstream(dir_ / "wall0.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(wall.data()), std::streamsize(wall.size()));
    Datapath path{};
    DatapathAddDir(&path, dir_.string().c_str());
    ModelsInit(&path, 1 << 20);
    DatapathFree(&path);
    ObjGridCreate();

    aircraft_ = Keep(ObjectNewId(nullptr));
    aircraftPos_ = ObjPositionStaticCreate(aircraft_);
    ObjRenderBaseCreate(aircraft_, 6.0f, aircraftPos_);
    s_ = AcModelState{};
    part_ = AcPart{};
    part_.type = kPartContactPoint;
    part_.offset = {2.0f, 0.0f, 1.0f};
    s_.parts = &part_;
    s_.contactParts[0] = &part_;
    s_.contactCount = 1;
    s_.owner = aircraft_;
    s_.env.options = kAcOptCollisions;
  }
  void TearDown() override {
    s_.parts = nullptr;
    for (uint32_t id : made_) ObjectDelete(id);
    ObjectFlushDeleted();
    ObjGridFree();
    ModelsTerm();
    config_term();
    fs::remove_all(dir_);
  }
  WorldObject* Keep(WorldObject* o) {
    made_.push_back(o->id);
    return o;
  }
  // A wall of the given radius at (x, y, 0), turned by `heading` degrees.
  void AddWall(int layer, float x, float y, float radius, float heading = 0.0f) {
    WorldObject* o = Keep(ObjectNewId(nullptr));
    ObjPosStatic* pos = ObjPositionStaticCreate(o);
    const float at[3] = {x, y, 0.0f};
    const float c = std::cos(heading * 0.0174533f), s = std::sin(heading * 0.0174533f);
    const float m[3][3] = {{c, s, 0}, {-s, c, 0}, {0, 0, 1}};
    ObjPosOpsOf(pos)->ObjPosSetWorld(pos, at);
    ObjPosOpsOf(pos)->ObjPosSetMatrix(pos, m);
    FeatureRecord rec{};
    rec.radius = radius;
    const float lo[3] = {0, -10, 0}, hi[3] = {0, 10, 10};
    std::copy(lo, lo + 3, rec.boundsMin);
    std::copy(hi, hi + 3, rec.boundsMax);
    std::snprintf(rec.name, sizeof rec.name, "wall");
    ObjComponent* renderer = ObjRenderFeatureCreate(o, &rec, pos);
    entries_.push_back(std::make_unique<ObjGridEntry>());
    ObjGridEntry& e = *entries_.back();
    e.renderer = renderer;
    float local[2];
    e.tile[0] = ObjPosTileOf(x, &local[0]);
    e.tile[1] = ObjPosTileOf(y, &local[1]);
    e.centre[0] = x, e.centre[1] = y;
    e.radius = e.extent = radius;
    ObjGridInsert(layer, &e);
  }
  // The aircraft's place this frame (heading along +x), then the frame's collision.
  void Frame(float x, float y) {
    const float at[3] = {x, y, 0.0f};
    ObjPosOpsOf(aircraftPos_)->ObjPosSetWorld(aircraftPos_, at);
    s_.position = {x, y, 0.0f};
    AcModelCollideScenery(&s_, aircraftPos_);
  }

  fs::path dir_;
  std::vector<uint32_t> made_;
  std::vector<std::unique_ptr<ObjGridEntry>> entries_;
  WorldObject* aircraft_ = nullptr;
  ObjPosStatic* aircraftPos_ = nullptr;
  AcPart part_{};
  AcModelState s_;
};

TEST_F(SceneryCollision, APointSweptThroughAWallTouchesItAndIsHeldOutside) {
  AddWall(1, 100.0f, 0.0f, 10.0f);
  Frame(90.0f, 0.0f);  // sets the query up: nothing hit yet
  EXPECT_EQ(s_.scenerySetUp, 1);
  EXPECT_FLOAT_EQ(s_.sceneryRadius, 6.0f);
  Frame(95.0f, 0.0f);  // the point at 97: short of the wall
  EXPECT_FALSE(part_.contact);
  EXPECT_FLOAT_EQ(s_.previousTransform[9], 95.0f);
  Frame(99.0f, 0.0f);  // the point from 97 to 101: through the wall
  ASSERT_TRUE(part_.contact);
  EXPECT_TRUE(s_.anyContact);
  EXPECT_NEAR(part_.contactNormal.x, -1.0f, 1e-5f);
  EXPECT_NEAR(part_.contactPoint.x, 100.0f, 1e-3f);
  EXPECT_NEAR(part_.contactPoint.z, 1.0f, 1e-3f);
  // Only the way along the wall is kept: the next sweep starts outside it.
  EXPECT_LT(s_.previousTransform[9], 98.0f + 1e-3f);
  // The gear and skid models see the depth behind the wall.
  m3_vector n;
  uint8_t surface = 9;
  const m3_vector inside{101.0f, 0.0f, 1.0f}, outside{99.5f, 0.0f, 1.0f};
  EXPECT_NEAR(PartContactDepth(&part_, &inside, &n, &surface), 1.0f, 1e-4f);
  EXPECT_EQ(surface, 0);
  EXPECT_NEAR(n.x, -1.0f, 1e-5f);
  EXPECT_TRUE(part_.contact);
  // Still inside next frame: touched again from the held place.
  Frame(99.5f, 0.0f);
  EXPECT_TRUE(part_.contact);
  // Pushed back out: the plane lets go of it.
  EXPECT_LT(PartContactDepth(&part_, &outside, &n, &surface), 0.0f);
  EXPECT_FALSE(part_.contact);
}

TEST_F(SceneryCollision, TheWallIsFoundInItsOwnFrameAndMissedBesideIt) {
  AddWall(3, 100.0f, 0.0f, 10.0f, 90.0f);  // turned: now across the y axis, facing -y
  Frame(100.0f, -20.0f);
  Frame(96.0f, -20.0f);  // sweeping along x, beside it
  EXPECT_FALSE(part_.contact);
  // Sweeping north through it (the aircraft still heads along +x, the point 2 ahead).
  Frame(98.0f, -3.0f);
  Frame(98.0f, 3.0f);
  ASSERT_TRUE(part_.contact);
  EXPECT_NEAR(part_.contactNormal.y, -1.0f, 1e-4f);
  EXPECT_NEAR(part_.contactPoint.y, 0.0f, 1e-3f);
}

TEST_F(SceneryCollision, WhatIsSearched) {
  struct Case {
    const char* what;
    int layer;
    float radius;
    uint32_t options;
    bool models;
    bool hit;
  } cases[] = {
      {"layer 1", 1, 10.0f, 0, true, true},
      {"layer 3", 3, 10.0f, 0, true, true},
      {"aircraft with collisions on", 4, 10.0f, kAcOptCollisions, true, true},
      {"aircraft with collisions off", 4, 10.0f, 0, true, false},
      {"a small object with collisions on", 1, 3.0f, kAcOptCollisions, true, true},
      {"a small object with collisions off", 1, 3.0f, 0, true, false},
      {"models not drawn", 1, 10.0f, kAcOptCollisions, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    AddWall(c.layer, 100.0f, 0.0f, c.radius);
    s_.env.options = c.options;
    if (!c.models) RenderToggleKey(845);
    Frame(95.0f, 0.0f);
    Frame(99.0f, 0.0f);
    if (!c.models) RenderToggleKey(845);
    EXPECT_EQ(part_.contact != 0, c.hit);
  }
}

TEST_F(SceneryCollision, AHitFacingTheOtherWayInTheSameFrameIsIgnored) {
  const m3_vector a{0, 0, 0}, b{2, 0, 0}, west{-1, 0, 0}, east{1, 0, 0}, north{0, 1, 0};
  AcSceneryHit first{&a, &b, &west, 0.5f, 0};
  PartSceneryHit(0, &first, &s_);
  ASSERT_TRUE(part_.contact);
  AcSceneryHit back{&a, &b, &east, 0.75f, 0};
  PartSceneryHit(0, &back, &s_);
  EXPECT_NEAR(part_.contactNormal.x, -1.0f, 1e-6f);
  EXPECT_NEAR(part_.contactPoint.x, 1.0f, 1e-6f);
  // Another wall at an angle is taken.
  AcSceneryHit corner{&a, &b, &north, 0.25f, 0};
  PartSceneryHit(0, &corner, &s_);
  EXPECT_NEAR(part_.contactNormal.y, 1.0f, 1e-6f);
  EXPECT_NEAR(part_.contactPoint.x, 0.5f, 1e-6f);
  // Without any contact in the state, the part's is stale.
  s_.anyContact = 0;
  EXPECT_FALSE(PartGetContact(&part_, &s_));
  EXPECT_FALSE(part_.contact);
}

}  // namespace
