#include "aircraft/damage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "aircraft/plane.h"
#include "aircraft/planepile.h"
#include "config/config.h"
#include "res/resacc.h"
#include "res/resfile.h"
#include "world/objfact.h"
#include "world/objpos.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

void PutF(Bytes& b, size_t at, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  ResPut32(b.data() + at, bits);
}
Bytes Floats(std::initializer_list<float> v) {
  Bytes b(v.size() * 4);
  size_t at = 0;
  for (float f : v) PutF(b, (at++) * 4, f);
  return b;
}
Bytes Box(uint8_t type, size_t size, int8_t group, float mass, float x, float y) {
  Bytes r(size, 0);
  r[0] = type;
  r[1] = static_cast<uint8_t>(group);
  PutF(r, 2, mass);
  PutF(r, 6, x);
  PutF(r, 10, y);
  for (size_t at : {18, 22, 26}) PutF(r, at, 1.0f);
  return r;
}

// A fuselage, a left and a right wing box, an engine and a tank.
void WritePlane(const fs::path& path) {
  Bytes count(2);
  ResPut16(count.data(), 7);
  Bytes engine = Box(kPartEngine, 96, 0, 100.0f, 1.5f, 0.0f);
  engine[42] = 0;
  for (auto [at, v] : {std::pair{44, 100.0f}, {48, 1.0f}, {52, 10.0f}, {56, 0.9f}, {60, 20.0f}, {64, 20.0f},
                       {68, 2700.0f}, {72, 2e-6f}, {76, 0.02f}, {80, 5.0f}})
    PutF(engine, static_cast<size_t>(at), v);
  Bytes tank = Box(kPartTank, 47, 0, 0.0f, 0.0f, 0.0f);
  PutF(tank, 43, 50.0f);
  std::vector<Bytes> parts = {count, Bytes(12, 0), Box(kPartBody, 66, 0, 400.0f, 0, 0),
                              Box(kPartBallast, 42, 1, 50.0f, 0, 4.0f), Box(kPartBallast, 42, 2, 50.0f, 0, -4.0f),
                              engine, tank};
  std::vector<ResWriteItem> items(3);
  items[0].id = 2134;
  items[0].data = Floats({1.0f, 1e6f, 1e6f, 1e6f});
  items[1].id = 2137;
  items[1].data = Floats({1.0f, 1.0f, 1.0f});
  items[2].id = 2138;
  items[2].flags = kResFlagCompound;
  items[2].data = ResBuildCompound(parts);
  Bytes file;
  std::string error;
  ASSERT_TRUE(ResBuildFile(items, "damage test", &file, &error)) << error;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
}

struct Damage : ::testing::Test {
  fs::path old = fs::current_path();
  fs::path dir = fs::temp_directory_path() / ("damage_" + std::to_string(::getpid()));
  WorldObject* object = nullptr;
  PlaneComponent* plane = nullptr;
  void SetUp() override {
    fs::create_directories(dir / "plnpile");
    WritePlane(dir / "plnpile" / "Box.res");
    fs::current_path(dir);
    ResSystemInit();
    config_init();
    PlanePilesAdd();
    ASSERT_GE(PlaneResOpen("Box"), 0) << PlaneResError();
    object = ObjectNewId(nullptr);
    ObjPosMovingCreate(object);
    plane = reinterpret_cast<PlaneComponent*>(PlaneCreate(object, 2053));
    ASSERT_EQ(PlanePlayer(), plane);
  }
  void TearDown() override {
    DebrisDeleteAll();
    if (object) ObjectDelete(object->id);
    ObjectFlushDeleted();
    PlaneResClose();
    PlanePilesFree();
    config_term();
    fs::current_path(old);
    fs::remove_all(dir);
  }
  int Parts() {
    int n = 0;
    for (AcPart* p = plane->fm.parts; p; p = p->next) ++n;
    return n;
  }
};

TEST(Failure, CountsDownThenActsUntilCleared) {
  AcFailure f{kFailEngine, 1.0f, 0.0f};
  EXPECT_FALSE(FailureTick(&f, 0.6));
  EXPECT_EQ(FailureActive(&f), 0);
  EXPECT_TRUE(FailureTick(&f, 0.6));
  EXPECT_EQ(FailureActive(&f), kFailEngine);
  EXPECT_FALSE(FailureTick(&f, 0.6));  // already gone off
  FailureClear(&f);
  EXPECT_EQ(FailureActive(&f), 0);
  AcFailure none{};
  EXPECT_FALSE(FailureTick(&none, 5.0));
}

TEST_F(Damage, AGroupWithNoPartsLeftOnlyLosesItsBit) {
  EXPECT_FALSE(PlaneBreakParts(&plane->fm, 3));
  EXPECT_EQ(plane->fm.intactGroups, 15 & ~8);
  EXPECT_EQ(Parts(), 5);
}

TEST_F(Damage, AnOverStressedWingBreaksOffAsDebrisAndARepairRestoresIt) {
  const float before = plane->fm.mass;
  // The left wing box takes a load far past its limit in one step.
  plane->fm.stressLimits[1] = 10.0f;
  plane->fm.position = {0, 0, 500.0f};
  plane->fm.velocity = {60.0f, 0, 0};
  plane->fm.parts->next->step = [](AcPart* part, AcModelState* state, float) {
    const m3_vector force{0, 0, 5000.0f}, at{0, 4.0f, 0};
    AcModelApplyForce(state, part->group, &at, &force);
  };
  AcModelStep(&plane->fm, 0.025f);
  EXPECT_EQ(plane->fm.intactGroups, 15 & ~2);
  EXPECT_EQ(Parts(), 4);
  EXPECT_FLOAT_EQ(plane->fm.mass, before - 50.0f);
  EXPECT_EQ(plane->fm.damping.x, 2.0f);
  // The debris (the next object made) flies with the broken part.
  WorldObject* debris = ObjectFind(object->id + 1);
  ASSERT_NE(debris, nullptr);
  auto* copy = reinterpret_cast<PlaneComponent*>(debris->components[kObjSlotBody]);
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy->fm.parts, nullptr);
  EXPECT_EQ(copy->fm.parts->group, 1);
  EXPECT_EQ(copy->fm.intactGroups, 2);
  EXPECT_TRUE(BodyIsFlightModelled(&copy->base));

  plane->fm.engines[0]->failure = AcFailure{kFailEngine, -1.0f, 0.0f};
  plane->fm.flapsBroken = 1;
  PlaneRepairAll();
  EXPECT_EQ(plane->fm.intactGroups, 15);
  EXPECT_EQ(Parts(), 5);
  EXPECT_FLOAT_EQ(plane->fm.mass, before);
  EXPECT_EQ(plane->fm.flapsBroken, 0);
  EXPECT_EQ(plane->fm.engines[0]->failure.kind, 0);
  ObjectFlushDeleted();
  EXPECT_EQ(ObjectFind(object->id + 1), nullptr);  // the debris went with the repair
}

TEST_F(Damage, RandomFailuresComeAtTheMeanRateAndPickRealParts) {
  // No retractable gear: a gear failure has no candidate.
  EXPECT_FALSE(PlaneFailRandomGear(plane, 0.0));
  ASSERT_TRUE(PlaneFailRandomTank(plane, 0.0));
  EXPECT_EQ(plane->fm.tanks[0]->failure.kind, kFailLeak);
  EXPECT_EQ(plane->fm.tanks[0]->failure.rate, 1.0f);
  EXPECT_FALSE(PlaneFailRandomTank(plane, 0.0));  // the only tank already leaks
  PlaneRepairAll();
  // A mean time of 0.001 h (3.6 s): something fails within a minute of frames.
  config_set_text("engine_mtbf", "0.001", kConfigLevelTyped);
  bool failed = false;
  for (int frame = 0; frame < 1800 && !failed; ++frame) {
    PlaneFailureCheck(plane, 1.0f / 30.0f);
    failed = plane->fm.engines[0]->failure.kind != 0 || plane->fm.tanks[0]->failure.kind != 0;
  }
  config_unset("engine_mtbf");
  EXPECT_TRUE(failed);
  PlaneRepairAll();
  EXPECT_EQ(plane->fm.engines[0]->failure.kind + plane->fm.tanks[0]->failure.kind, 0);
  // Ordered failures: an empty slot does nothing.
  PlaneFailPart(plane, kFailEngine, 5, 2.0f);
  PlaneFailPart(plane, kFailEngine, 0, 2.0f);
  EXPECT_EQ(plane->fm.engines[0]->failure.countdown, 2.0f);
}

}  // namespace
