#include "aircraft/damage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "aircraft/aimodel.h"
#include "aircraft/avionics.h"
#include "aircraft/engine.h"
#include "aircraft/physics.h"
#include "aircraft/plane.h"
#include "aircraft/planepile.h"
#include "aircraft/planestate.h"
#include "config/config.h"
#include "gadget/hotkey.h"
#include "pilot/logbook.h"
#include "res/resacc.h"
#include "res/resfile.h"
#include "world/objfact.h"
#include "shell/gametime.h"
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

// A fuselage, a left and a right wing box, an engine, a tank and a fixed wheel.
void WritePlane(const fs::path& path) {
  Bytes count(2);
  ResPut16(count.data(), 8);
  Bytes engine = Box(kPartEngine, 96, 0, 100.0f, 1.5f, 0.0f);
  engine[42] = 0;
  for (auto [at, v] : {std::pair{44, 100.0f}, {48, 1.0f}, {52, 10.0f}, {56, 0.9f}, {60, 20.0f}, {64, 20.0f},
                       {68, 2700.0f}, {72, 2e-6f}, {76, 0.02f}, {80, 5.0f}})
    PutF(engine, static_cast<size_t>(at), v);
  Bytes tank = Box(kPartTank, 47, 0, 0.0f, 0.0f, 0.0f);
  PutF(tank, 43, 50.0f);
  std::vector<Bytes> parts = {count, Bytes(12, 0), Box(kPartBody, 66, 0, 400.0f, 0, 0),
                              Box(kPartBallast, 42, 1, 50.0f, 0, 4.0f), Box(kPartBallast, 42, 2, 50.0f, 0, -4.0f),
                              engine, tank, Box(kPartGear, 101, 0, 10.0f, 0.0f, 0.0f)};
  std::vector<ResWriteItem> items(5);
  items[0].id = 2134;
  items[0].data = Floats({1.0f, 1e6f, 1e6f, 1e6f});
  items[1].id = 2137;
  items[1].data = Floats({1.0f, 1.0f, 1.0f});
  items[2].id = 2138;
  items[2].flags = kResFlagCompound;
  items[2].data = ResBuildCompound(parts);
  items[3].id = 2131;  // an initial trim past its limit
  items[3].data = Floats({0.8f});
  // The performance record: 2700 at most; phase 0 at 100 kt on 75 %, phase 5 at 70 kt on 50 %.
  items[4].id = 2051;
  items[4].data = Floats({0, 0, 2700.0f, 0, 0, 0, 0});
  items[4].data.resize(76, 0);
  ResPut32(items[4].data.data() + 28, 100 | 75 << 10);
  ResPut32(items[4].data.data() + 28 + 5 * 4, 70 | 50 << 10);
  Bytes file;
  std::string error;
  ASSERT_TRUE(ResBuildFile(items, "damage test", &file, &error)) << error;
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
}

struct BoxPlane : ::testing::Test {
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
    PlaneStateSetAvionicsIo(nullptr, 0, nullptr);
    PlaneSetAvionicsRepair(nullptr);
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

TEST_F(BoxPlane, AGroupWithNoPartsLeftOnlyLosesItsBit) {
  EXPECT_FALSE(PlaneBreakParts(&plane->fm, 3));
  EXPECT_EQ(plane->fm.intactGroups, 15 & ~8);
  EXPECT_EQ(Parts(), 6);
}

TEST_F(BoxPlane, AnOverStressedWingBreaksOffAsDebrisAndARepairRestoresIt) {
  const float before = plane->fm.mass;
  // The left wing box takes a load far past its limit in one step.
  plane->fm.stressLimits[1] = 10.0f;
  plane->fm.position = {0, 0, 500.0f};
  plane->fm.velocity = {60.0f, 0, 0};
  plane->fm.parts->next->step = [](AcPart* part, AcModelState* state, float) {
    const m3_vector force{0, 0, 5000.0f}, at{0, 4.0f, 0};
    AcModelApplyForce(state, part->group, &at, &force);
  };
  // The wheel is held against a wall: it stays so through the break, and the
  // scenery query needs no new set-up (which would skip a frame of hits).
  AcPart* wheel = plane->fm.gears[0];
  ASSERT_NE(wheel, nullptr);
  plane->fm.scenerySetUp = 1;
  plane->fm.anyContact = 1;
  wheel->contact = 1;
  wheel->contactNormal = {-1.0f, 0, 0};
  wheel->contactPoint = {-1.0f, 0, 500.0f};  // the wheel lies behind the wall's face
  AcModelStep(&plane->fm, 0.025f);
  EXPECT_EQ(plane->fm.intactGroups, 15 & ~2);
  EXPECT_EQ(Parts(), 5);
  EXPECT_EQ(plane->fm.scenerySetUp, 1);
  EXPECT_EQ(wheel->contact, 1);
  EXPECT_EQ(wheel->contactNormal.x, -1.0f);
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
  EXPECT_EQ(Parts(), 6);
  EXPECT_FLOAT_EQ(plane->fm.mass, before);
  EXPECT_EQ(plane->fm.flapsBroken, 0);
  EXPECT_EQ(plane->fm.engines[0]->failure.kind, 0);
  ObjectFlushDeleted();
  EXPECT_EQ(ObjectFind(object->id + 1), nullptr);  // the debris went with the repair
}

// Each start kind puts the aircraft in its state: engine speed and throttle,
// gear, trim, contact, and in the air the speed along the nose.
TEST_F(BoxPlane, EachStartKindSetsEngineThrottleTrimAndMotion) {
  ObjPosStatic* pos = ObjPos(object);
  const float north[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};  // nose along +y
  ObjPosOpsOf(pos)->ObjPosSetMatrix(pos, north);
  const struct {
    const char* what;
    void (*start)(WorldObject*);
    float w, throttle, trim, speed;
    int32_t contact;
  } cases[] = {
      {"parked", PlaneStartParked, 0.0f, 0.1f, 0.5f, 0.0f, 1},
      {"runway", PlaneStartOnRunway, 10.0f, 0.1f, 0.5f, 0.0f, 1},
      {"in flight", [](WorldObject* o) { PlaneStartInFlight(o, kAiPlayerModel * 256 + 0); }, 2025.0f * kRpmToRadPerSec,
       0.75f, 0.0f, 100.0f * 0.508f, 0},
      {"approach", [](WorldObject* o) { PlaneStartOnApproach(o, kAiPlayerModel * 256 + 5); },
       1350.0f * kRpmToRadPerSec, 0.5f, 0.3f, 70.0f * 0.508f, 0},
      {"standing", PlaneStartKind4, 0.0f, 0.1f, 0.5f, 0.0f, 1},
  };
  for (const auto& c : cases) {
    plane->fm.velocity = {5.0f, 5.0f, 5.0f};
    plane->fm.angularRate = {1.0f, 1.0f, 1.0f};
    plane->mixture[0] = 0.2f;
    plane->fm.tanks[0]->fuel = 1.0f;
    c.start(object);
    EXPECT_FLOAT_EQ(plane->fm.engines[0]->es.w, c.w) << c.what;
    EXPECT_FLOAT_EQ(plane->throttle[0], c.throttle) << c.what;
    EXPECT_FLOAT_EQ(plane->elevatorTrim, c.trim) << c.what;
    EXPECT_EQ(plane->fm.contactState, c.contact) << c.what;
    EXPECT_EQ(plane->mixture[0], 1.0f) << c.what;
    EXPECT_EQ(plane->fm.tanks[0]->fuel, 50.0f) << c.what;
    EXPECT_NEAR(plane->fm.velocity.x, 0.0f, 1e-5f) << c.what;
    EXPECT_NEAR(plane->fm.velocity.y, c.speed, 1e-4f) << c.what;
    EXPECT_EQ(plane->fm.velocity.z, 0.0f) << c.what;
    EXPECT_EQ(m3_vec_length(&plane->fm.angularRate), 0.0f) << c.what;
    EXPECT_NEAR(ObjPosOpsOf(pos)->ObjPosGetVelocity(pos)[1], c.speed, 1e-4f) << c.what;
  }
}

// The parked start toggles the parking brake: set on a new aircraft, off
// again at a second parked start; the runway start toggles it too, the
// others leave it.
TEST_F(BoxPlane, AParkedStartTogglesTheParkingBrake) {
  ASSERT_EQ(plane->parkingBrake, 0);
  PlaneStartParked(object);
  EXPECT_EQ(plane->parkingBrake, 1);
  PlaneStartParked(object);
  EXPECT_EQ(plane->parkingBrake, 0);
  PlaneStartOnRunway(object);
  EXPECT_EQ(plane->parkingBrake, 1);
  PlaneStartKind4(object);
  PlaneStartInFlight(object, kAiPlayerModel * 256);
  EXPECT_EQ(plane->parkingBrake, 1);
}

// The repair mends the avionics with the aircraft: the electrical failure
// goes and the radios a power failure cleared are tuned again.
TEST_F(BoxPlane, ARepairRetunesAndUnfailsTheAvionics) {
  AvionicsCreate(object);
  Avionics* a = AvionicsOf(object);
  ASSERT_NE(a, nullptr);
  a->com[0].present = 1;
  ASSERT_TRUE(AvionicsFailElectrical(a, 0.0));
  AvionicsPowerFail(a);
  ASSERT_TRUE(AvionicsElectricalFailed(a));
  ASSERT_LT(a->com[0].frequency, 0.0f);
  PlaneRepairAll();
  EXPECT_EQ(a->failure.kind, 0);
  EXPECT_FALSE(AvionicsElectricalFailed(a));
  EXPECT_GT(a->com[0].frequency, 0.0f);
}

// The carburettor heat is one switch, the avionics': the key turns it over,
// the panel's knob sets it, and the engines read it.
TEST_F(BoxPlane, TheCarbHeatKeyAndThePanelSetTheSwitchTheEnginesRead) {
  ObjComponent* d = AvionicsCreate(object);
  const auto* ops = reinterpret_cast<const DeviceOps*>(d->ops);
  HotkeyTableInit();
  hotkey_context = 1;
  PhysicsClientEnter(nullptr);
  ASSERT_NE(plane->fm.env.carbHeat, nullptr);
  EXPECT_FALSE(plane->fm.env.carbHeat(&plane->fm));
  HotkeyDispatch(0x168);
  EXPECT_EQ(ops->DeviceGetCarbHeat(d), 1);
  EXPECT_TRUE(plane->fm.env.carbHeat(&plane->fm));
  ops->DeviceSetCarbHeat(d, 0);  // the knob pushed in
  EXPECT_FALSE(plane->fm.env.carbHeat(&plane->fm));
  HotkeyDispatch(0x168);
  EXPECT_TRUE(plane->fm.env.carbHeat(&plane->fm));
  PhysicsClientExit(nullptr);
  // A piece without avionics has no heat.
  AcModelState bare{};
  EXPECT_FALSE(plane->fm.env.carbHeat(&bare));
}

// The logged flight is closed when the aircraft goes, before the logbook
// moves on to the next flight: its time is the flight's.
TEST_F(BoxPlane, TheLoggedFlightClosesWithTheAircraft) {
  LogbookClear();
  LogbookResetFlightTime();
  g_gameClock.time = 5.0;
  LogbookFlightTimeStart(&plane->base, 0);
  g_gameClock.time = 25.0;
  ObjectDelete(object->id);
  ObjectFlushDeleted();
  object = nullptr;
  EXPECT_EQ(PlanePlayer(), nullptr);
  EXPECT_STREQ(LogbookGetTimeText(0), "00:00:20");
  LogbookClear();
  LogbookResetFlightTime();
  g_gameClock = GameClock{};
}

TEST_F(BoxPlane, RandomFailuresComeAtTheMeanRateAndPickRealParts) {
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

// ---- the aircraft in adventure files ----

struct Saved {
  std::FILE* f = std::tmpfile();
  ~Saved() { std::fclose(f); }
  long Size() {
    std::fseek(f, 0, SEEK_END);
    return std::ftell(f);
  }
};

TEST_F(BoxPlane, SavingAndLoadingRestoresEngineFuelGearAndFailuresExactly) {
  AcModelState& s = plane->fm;
  s.engines[0]->es.w = 251.25f;
  s.engines[0]->es.stopped = 1;
  s.tanks[0]->fuel = 17.5f;
  s.tanks[0]->failure = AcFailure{kFailLeak, 3.5f, 1.0f};
  s.gears[0]->retraction = 0.25f;
  s.gears[0]->damaged = 1;
  s.contactState = 1;
  s.intactGroups = 13;
  plane->throttle[0] = 0.8f;
  plane->parkingBrake = 1;
  plane->flapNotch = 2;
  Saved file;
  ASSERT_TRUE(PlaneStateSave(file.f, plane, "test.adv"));
  // 60 + (4 + 789) + 4 + part blocks + (4 + 16) + (4 + 137) + (4 + 32)
  EXPECT_EQ(file.Size(), 60 + 793 + 4 + (4 + 229) + (4 + 205) * 2 + (4 + 320) + (4 + 218) + (4 + 290) + 20 + 141 + 36);

  s.engines[0]->es.w = 0.0f;
  s.engines[0]->es.stopped = 0;
  s.tanks[0]->fuel = 50.0f;
  FailureClear(&s.tanks[0]->failure);
  s.gears[0]->retraction = 0.0f;
  s.gears[0]->damaged = 0;
  s.contactState = 0;
  s.intactGroups = 15;
  plane->throttle[0] = 0.1f;
  plane->parkingBrake = 0;
  plane->flapNotch = 0;
  std::rewind(file.f);
  ASSERT_TRUE(PlaneStateLoad(file.f, plane, "test.adv"));
  EXPECT_EQ(s.engines[0]->es.w, 251.25f);
  EXPECT_EQ(s.engines[0]->es.stopped, 1);
  EXPECT_EQ(s.tanks[0]->fuel, 17.5f);
  EXPECT_EQ(s.tanks[0]->failure.kind, kFailLeak);
  EXPECT_EQ(s.tanks[0]->failure.countdown, 3.5f);
  EXPECT_EQ(s.gears[0]->retraction, 0.25f);
  EXPECT_EQ(s.gears[0]->damaged, 1);
  EXPECT_EQ(s.contactState, 1);
  EXPECT_EQ(s.intactGroups, 13);
  EXPECT_EQ(plane->throttle[0], 0.8f);
  EXPECT_EQ(plane->parkingBrake, 1);
  EXPECT_EQ(plane->flapNotch, 2);
}

TEST_F(BoxPlane, AShortOrDamagedBlockChangesNothing) {
  Saved file;
  plane->fm.engines[0]->es.w = 100.0f;
  ASSERT_TRUE(PlaneStateSave(file.f, plane, "test.adv"));
  const long size = file.Size();
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  std::rewind(file.f);
  ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), file.f), bytes.size());
  plane->fm.engines[0]->es.w = 7.0f;
  for (size_t keep : {size_t{30}, size_t{400}, bytes.size() - 1}) {
    std::FILE* cut = std::tmpfile();
    std::fwrite(bytes.data(), 1, keep, cut);
    std::rewind(cut);
    EXPECT_FALSE(PlaneStateLoad(cut, plane, "cut.adv")) << keep;
    std::fclose(cut);
    EXPECT_EQ(plane->fm.engines[0]->es.w, 7.0f) << keep;
  }
  // A block length far beyond any aircraft is refused before it is read.
  std::vector<uint8_t> bad = bytes;
  ResPut32(bad.data() + 60, 0x7FFFFFFF);
  std::FILE* damaged = std::tmpfile();
  std::fwrite(bad.data(), 1, bad.size(), damaged);
  std::rewind(damaged);
  EXPECT_FALSE(PlaneStateLoad(damaged, plane, "bad.adv"));
  std::fclose(damaged);
  EXPECT_EQ(plane->fm.engines[0]->es.w, 7.0f);
}

TEST_F(BoxPlane, OnlyPartsOfTheSameTypeAtTheSamePlaceAreRestoredAndLaterBlocksStayInStep) {
  Saved file;
  plane->fm.tanks[0]->fuel = 12.0f;
  plane->throttle[0] = 0.7f;
  ASSERT_TRUE(PlaneStateSave(file.f, plane, "test.adv"));
  // The aircraft now lacks its left wing box: every part after it has moved up a place.
  ASSERT_TRUE(PlaneBreakParts(&plane->fm, 1));
  plane->fm.tanks[0]->fuel = 40.0f;
  plane->throttle[0] = 0.2f;
  std::rewind(file.f);
  ASSERT_TRUE(PlaneStateLoad(file.f, plane, "test.adv"));
  EXPECT_EQ(plane->fm.tanks[0]->fuel, 40.0f);  // the saved tank image sits at another place
  EXPECT_EQ(plane->throttle[0], 0.7f);         // the controls after the part blocks are read from their place
}

}  // namespace

namespace {
int g_avionicsMark = 0;
bool AvionicsSave(std::FILE* f, WorldObject*) { return std::fputc(0x5a, f) != EOF; }
bool AvionicsTake(const uint8_t* block, size_t size, WorldObject*) {
  g_avionicsMark = size == 1 ? block[0] : -1;
  return g_avionicsMark == 0x5a;
}
}  // namespace

// The avionics' own block follows the controls; it is read with the rest
// before anything changes, so a short or refused one changes nothing.
TEST_F(BoxPlane, TheAvionicsBlockEndsTheAircraftBlock) {
  PlaneStateSetAvionicsIo(AvionicsSave, 1, AvionicsTake);
  Saved file;
  plane->fm.engines[0]->es.w = 100.0f;
  ASSERT_TRUE(PlaneStateSave(file.f, plane, "test.adv"));
  const long size = file.Size();
  std::rewind(file.f);
  g_avionicsMark = 0;
  plane->fm.engines[0]->es.w = 7.0f;
  EXPECT_TRUE(PlaneStateLoad(file.f, plane, "test.adv"));
  EXPECT_EQ(g_avionicsMark, 0x5a);
  EXPECT_EQ(plane->fm.engines[0]->es.w, 100.0f);
  // Without its last byte the avionics block is short; a wrong byte is refused.
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  std::rewind(file.f);
  ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), file.f), bytes.size());
  for (int damage : {0, 1}) {
    Saved bad;
    std::vector<uint8_t> b = bytes;
    if (damage) b.back() = 0x11;
    else b.pop_back();
    std::fwrite(b.data(), 1, b.size(), bad.f);
    std::rewind(bad.f);
    plane->fm.engines[0]->es.w = 7.0f;
    g_avionicsMark = 0;
    EXPECT_FALSE(PlaneStateLoad(bad.f, plane, "test.adv")) << damage;
    EXPECT_EQ(plane->fm.engines[0]->es.w, 7.0f) << damage;
    EXPECT_EQ(g_avionicsMark, damage ? 0x11 : 0) << damage;
  }
  PlaneStateSetAvionicsIo(nullptr, 0, nullptr);
}

namespace {
std::vector<std::pair<int32_t, float>> g_sounds;
void RecordSound(int32_t which, float value, const m3_vector*) { g_sounds.emplace_back(which, value); }
}  // namespace

// A loaded aircraft leaves the sounds of the flight it was in: the rolling,
// stall and water sounds are switched off; a load that fails leaves them be.
TEST_F(BoxPlane, ALoadSilencesTheSoundsOfTheFlightItLeaves) {
  Saved file;
  ASSERT_TRUE(PlaneStateSave(file.f, plane, "test.adv"));
  plane->fm.env.sound = RecordSound;
  g_sounds.clear();
  Saved empty;
  EXPECT_FALSE(PlaneStateLoad(empty.f, plane, "empty.adv"));
  EXPECT_TRUE(g_sounds.empty());
  std::rewind(file.f);
  ASSERT_TRUE(PlaneStateLoad(file.f, plane, "test.adv"));
  auto heard = [](int32_t which, float value) {
    for (auto [w, v] : g_sounds)
      if (w == which && v == value) return true;
    return false;
  };
  EXPECT_TRUE(heard(kAcSndGroundRoll, -1.0f));
  EXPECT_TRUE(heard(kAcSndStall, 0.0f));
  EXPECT_TRUE(heard(kAcSndWaterRun, 0.0f));
  EXPECT_TRUE(heard(kAcSndEngineQuiet, 0.0f));
  plane->fm.env.sound = nullptr;
}

// A file that cannot be written to is reported, not taken for saved.
TEST_F(BoxPlane, AFailedWriteIsReported) {
  const fs::path path = dir / "readonly.adv";
  std::ofstream(path).put('x');
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(PlaneStateSave(f, plane, "readonly.adv"));
  std::fclose(f);
  EXPECT_FALSE(PlaneStateSave(nullptr, plane, "none.adv"));
}
