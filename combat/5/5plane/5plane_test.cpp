/*
 * Exercises the aircraft task by writing AircraftData fields by hand, calling one step such as
 * PlaneFuelUpdate or PlaneWeapons directly, and reading the record back, so the values a full tick
 * would compute must be supplied by the test. Pure rule functions are checked from tables without
 * a fixture. The Aircraft fixture supplies what the steps share: plane and weapon types, a
 * session, an empty task pool, the tick counter and a root task that parents the aircraft. Cockpit
 * builds on it with a video mode, a keyboard, a camera and a temporary data directory, so that
 * PlaneDraw can render and its pixels can be counted.
 */
#include "5plane/5plane.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "0active/0active.h"
#include "0file/0file.h"
#include "0kbd/0kbd.h"
#include "0vga/0vga.h"
#include "0win/0win.h"
#include "5overlay/5overlay.h"
#include "platform/internal.h"
#include "platform/trace.h"
#include "platform/window.h"
#include "0error/0error_testing.h"
#include "0script/0script.h"
#include "0sfx/0sfx.h"
#include "0task/0task.h"
#include "5planectl/5planectl.h"
#include "5play/5play.h"
#include "5planetype/5planetype_testing.h"
#include "5session/5session.h"
#include "5tasktype/5tasktype.h"
#include "3camera/3camera.h"
#include "5weapon/5weapon.h"
#include "5weaptype/5weaptype.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Milliseconds of the fake clock. It sits at namespace scope so that the lambdas in Unpause can
// use it without a capture.
uint32_t g_now = 0;

// One frame with nothing to run: game time runs from then on.
void Unpause() {
  // While the fake clock is installed, a wait only adds to g_now, so the frame passes without real
  // time going by. Clearing the clock afterwards keeps the fake one from reaching later frames.
  SchedSetClock([] { return g_now; }, [](uint32_t ms) { g_now += ms; });
  SchedSetPaused(false);
  TaskRunFrame();
  SchedSetClock(nullptr, nullptr);
}

void InitX32(Task* t) { PlaneTaskInit(t, "X32", ""); }
// Returns an index rather than the slot pointer, by subtracting the start of the slot array. Tests
// add their own attachment last and find it again by this index, because the stores already take
// up some of the slots.
int AttachIndex(AttachList* list, int32_t type) {
  Matrix pose;
  MatIdentity(pose);
  return int(AttachAdd(list, "", Vec{0, 0, 0}, pose, type) - list->slots);
}
void InitHind(Task* t) { PlaneTaskInit(t, "HIND", ""); }
// Bit 2 of the list mask is what makes these tasks ground targets for the raid test. Hostile sets
// bit 3 for the aircraft list in the same way.
void InitGround(Task* t) { t->listMask |= 1u << 2; }

// Gives each test a fresh world. Every task that Make creates hangs under root_, and its
// initialiser defaults to the X32, an aeroplane; pass InitHind for a helicopter.
class Aircraft : public ::testing::Test {
 protected:
  void SetUp() override {
    // Types and weapons come before any task, since PlaneTaskInit looks a plane type up by name.
    // The aeroplane count is process-wide, so PlaneReset must clear it or aircraft of an earlier
    // test would be counted.
    LoadPlaneTypes();
    DefineDemoWeapons();
    session_ = std::make_unique<Session>();
    SessionDefaults(session_.get());
    // Mode 1 is the scenario game. Tests that need quick start, where fuel does not run down and
    // raids do not happen, switch to mode 3 themselves.
    session_->gameMode = 1;
    SessionSetForTests(session_.get());
    TaskPoolInit();
    ClusterReset();
    PlaneReset();
    SchedGameTicks = 0;
    root_ = TaskCreate(nullptr, nullptr, 5000, 0);
  }
  void TearDown() override {
    // Tasks end while the session is still installed. The session pointer is then cleared before
    // the fixture's destructor frees the object it points to.
    TaskEnd(root_);
    TaskPoolInit();
    ClusterReset();
    SessionSetForTests(nullptr);
    SchedGameTicks = 0;
  }
  Task* Make(TaskFn init = &InitX32) { return TaskCreate(root_, init, 5000, 0); }
  std::unique_ptr<Session> session_;
  Task* root_ = nullptr;
};

}  // namespace

// The table fits 1 + id % (count - 1): id 8 of 4 loadouts gives 1 + 8 % 3 = 3, and id 5 of 3 gives
// 1 + 5 % 2 = 2. The highest number, equal to the count, does not come up for counts above 1.
// Counts of 0 and 1 must give loadout 1 without dividing by zero or by a negative number.
TEST(AircraftRules, LoadoutFromIdAndCount) {
  struct Case {
    int32_t id, count, loadout;
  } cases[] = {{7, 4, 2}, {6, 4, 1}, {8, 4, 3}, {7, 1, 1}, {7, 2, 1}, {7, 0, 1}, {5, 3, 2}, {4, 3, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(PlaneLoadoutFor(c.id, c.count), c.loadout) << c.id << " of " << c.count;
}

// The stick fades linearly over 10 g past each limit: at 13 g, 5 above the limit of 8, half of a
// pull of 10 is left, and from 18 g nothing. The negative side runs from -3 to -13 in the same
// way. Only the stick that would increase the load is cut, so pushing at 13 g or pulling at -8 g
// passes unchanged, as does a load exactly at a limit.
TEST(AircraftRules, GLimiterTakesPitchAwayAbove8AndBelowMinus3) {
  struct Case {
    double stick, g, result;
  } cases[] = {{10, 13, 5},  {10, 18, 0},   {10, 25, 0}, {10, 8, 10},   {-10, 13, -10},
               {-10, -8, -5}, {-10, -13, 0}, {10, -8, 10}, {-10, -3, -10}};
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(PlaneGLimit(c.stick, c.g), c.result) << "stick " << c.stick << " at " << c.g;
}

TEST_F(Aircraft, SetUpByCraftAndTheAeroplaneCount) {
  Task* jet = Make();
  Task* heli = Make(&InitHind);
  const AircraftData* j = PlaneData(jet);
  const AircraftData* h = PlaneData(heli);
  ASSERT_TRUE(j && h);
  // An aeroplane starts in flight with its gear up, a helicopter with all three legs down, which
  // is why the legs sum to 3.
  EXPECT_EQ(j->gearCommand, 0.0);
  EXPECT_EQ(j->gearNose + j->gearLeft + j->gearRight, 0.0);
  EXPECT_EQ(h->gearCommand, 1.0);
  EXPECT_EQ(h->gearNose + h->gearLeft + h->gearRight, 3.0);
  for (const Task* t : {jet, heli}) {
    EXPECT_DOUBLE_EQ(t->velocity.y, 500.0);
    EXPECT_DOUBLE_EQ(PlaneData(t)->throttle, 0.9);
    EXPECT_DOUBLE_EQ(PlaneData(t)->throttleCommand, 0.9);
    EXPECT_EQ(PlaneData(t)->controls.controller, 2);
    EXPECT_EQ(PlaneData(t)->masterMode, 2);
    // 0x18 is bits 3 and 4; both must be set, whatever other lists the task is in.
    EXPECT_EQ(t->listMask & 0x18, 0x18);
  }
  EXPECT_DOUBLE_EQ(j->fuel, 3000.0);  // half of 6000
  // Only aeroplanes count; the count goes down as they end.
  EXPECT_EQ(PlaneCountAeroplanes(), 1);
  Task* second = Make();
  EXPECT_EQ(PlaneCountAeroplanes(), 2);
  TaskEnd(second);
  TaskEnd(heli);
  EXPECT_EQ(PlaneCountAeroplanes(), 1);
}

TEST_F(Aircraft, FarComputerAircraftSleepsAndMovesAlongItsRouteEvery61Ticks) {
  Unpause();
  SchedGameTicks = 0;
  Task* jet = Make();
  AircraftData* d = PlaneData(jet);
  // A straight route east, 1 km up.
  Waypoint points[2] = {{0, 0, 0, 0, -100000}, {0, 10000000, 10000000, 0, -100000}};
  std::snprintf(d->route.name, sizeof d->route.name, "QUICKSTART");
  d->route.count = 2;
  d->route.waypoints = new Waypoint[2]{points[0], points[1]};
  jet->position = Vec{0, 0, -100000};
  Task* player = TaskCreate(root_, nullptr, 5000, 0);
  ActiveReset();
  // The box lies 500 km to the west with a radius of 10 km, so the jet at the origin is far
  // outside it. Position and radius are written again after ActiveBoxAdd, so they hold whatever
  // the add itself stored.
  player->activeBox.position = Vec{-50000000, 0, 0};
  player->activeBox.radius = 1000000;
  ActiveBoxAdd(&player->activeBox);
  player->activeBox.position = Vec{-50000000, 0, 0};
  player->activeBox.radius = 1000000;
  // One ordinary tick outside every box is enough: PlaneRun replaces the task's own run function,
  // removes its draw function and drops the priority to 0.
  PlaneRun(jet);
  EXPECT_EQ(jet->run, &PlaneDormantRun);
  EXPECT_EQ(jet->draw, nullptr);
  EXPECT_EQ(jet->priority, 0);
  // The timer is set well above the 62 dormant ticks that follow.
  d->dormantTimer = 1000;  // no raid in this test
  const double speed = d->planeType->cruiseSpeed;
  // The sleeping aircraft does not creep along. It stands still for 60 calls, then the 61st places
  // it where 61 ticks at cruise speed, in cm per tick, would have brought it, and the counter
  // starts again from 0.
  for (int i = 0; i < 60; ++i) PlaneDormantRun(jet);
  EXPECT_DOUBLE_EQ(jet->position.x, 0.0);
  PlaneDormantRun(jet);
  EXPECT_NEAR(jet->position.x, 61 * speed, 1.0);  // placed on whole units
  EXPECT_EQ(jet->stateTicks, 0);
  // The box comes near: it wakes, 500 m above the ground at least.
  player->activeBox.position = jet->position;
  jet->recheck = 1;
  PlaneDormantRun(jet);
  EXPECT_EQ(jet->run, &PlaneRun);
  EXPECT_EQ(jet->priority, 5000);
  // Because z points down, at least 500 m up means a z of -50000 or less.
  EXPECT_LE(jet->position.z, -50000.0);
  // The box is a member of the player's task record, so it leaves the list before TearDown ends
  // that task.
  ActiveBoxRemove(&player->activeBox);
}

TEST_F(Aircraft, SignatureFromGearStoresBayAndSpeed) {
  // The plane type is a shared record, changed here to get round numbers. The checks below are
  // EXPECTs, which carry on after a failure, so the restoring line at the end is still reached.
  auto* type = const_cast<PlaneType*>(PlaneTypeFind("X32"));
  const double saved = type->signatureA;
  type->signatureA = 0.5;
  Task* jet = Make();
  AircraftData* d = PlaneData(jet);
  jet->position = Vec{0, 0, -100000};
  jet->velocity = Vec{0, 0, 0};
  // Three of the four wing stations are loaded: 0.4 x 3/4 on the clean value.
  d->gearNose = d->gearLeft = d->gearRight = d->bayDoor = d->airbrake = 0.0;
  jet->velocity = Vec{500, 0, 0};
  PlaneSignatureCompute(jet, d);
  EXPECT_NEAR(d->signature.radar, 0.45 + 0.3, 1e-12);
  // With the stores gone, their share of the signature is 0 and each case shows the effect of
  // gear, bay, airbrake and speed alone.
  for (int32_t i = 0; i < kStoreSlots; ++i) StoresClearSlot(&d->stores, i);
  struct Case {
    double speed, gear, bay, airbrake, radar;
  } cases[] = {
      {500, 0, 0, 0, 0.45},                 // 0.9 x the base value at speed
      {500, 1, 0, 0, 0.75},                 // the gear adds 0.3
      {500, 0, 1, 1, 0.95},                 // bay 0.3, airbrake 0.2
      {50, 0, 0, 0, 0.45 * 50 * 0.0108},    // slower than 92.6 shows less
      {500, 1, 1, 1, 1.0},                  // never above 1
  };
  for (const Case& c : cases) {
    jet->velocity = Vec{c.speed, 0, 0};
    d->gearNose = d->gearLeft = d->gearRight = c.gear;
    d->bayDoor = c.bay;
    d->airbrake = c.airbrake;
    PlaneSignatureCompute(jet, d);
    EXPECT_NEAR(d->signature.radar, c.radar, 1e-12) << c.speed << " " << c.gear << " " << c.bay;
  }
  // Infra-red: the afterburner counts eight times per step.
  d->throttle = 1.5;
  jet->velocity = Vec{d->planeType->topSpeedHigh, 0, 0};
  PlaneSignatureCompute(jet, d);
  EXPECT_NEAR(d->signature.infraRed, 0.2 + 0.8 * 5.0 * d->planeType->signatureB, 1e-12);
  type->signatureA = saved;
}

TEST_F(Aircraft, FuelBurnDumpAndWhoBurns) {
  Task* jet = Make();
  AircraftData* d = PlaneData(jet);
  const double perHour = d->planeType->fuelPerHour;
  // A computer pilot does not burn fuel.
  d->throttle = 1.0;
  PlaneFuelUpdate(jet, d);
  EXPECT_EQ(d->fuelFlow, 0.0);
  // Player 0 is the local player; a new aircraft is computer-flown until this is set.
  jet->player = 0;
  d->throttle = 1.5;
  PlaneFuelUpdate(jet, d);
  // An hour has 3600 x 30 = 108000 ticks, which turns the hourly figure into fuel per tick. Full
  // afterburner burns three times the hourly rate.
  EXPECT_DOUBLE_EQ(d->fuelFlow, 3.0 * perHour / 108000.0);
  d->throttle = 0.0;
  d->fuelDump = 1;
  // Dumping takes about 3.92 a tick, so 10 units last two ticks, leaving 6.08 and then 2.16. The
  // third call would go below zero: the fuel must stop at exactly 0, and the flow and the dump
  // switch must go off with it.
  d->fuel = 10.0;
  PlaneFuelUpdate(jet, d);
  EXPECT_DOUBLE_EQ(d->fuelFlow, 3.919111111111111);
  PlaneFuelUpdate(jet, d);
  PlaneFuelUpdate(jet, d);
  EXPECT_EQ(d->fuel, 0.0);
  EXPECT_EQ(d->fuelFlow, 0.0);
  EXPECT_EQ(d->fuelDump, 0);
  // Quick start never runs dry.
  session_->gameMode = 3;
  d->fuel = 10.0;
  d->throttle = 1.0;
  PlaneFuelUpdate(jet, d);
  EXPECT_EQ(d->fuel, 10.0);
}

TEST_F(Aircraft, GearAttachmentsFollowTheLegs) {
  Task* jet = Make();
  AircraftData* d = PlaneData(jet);
  const int front = AttachIndex(&d->attachments, 0);
  const int left = AttachIndex(&d->attachments, 1);
  const int support = AttachIndex(&d->attachments, 3);
  AttachSlot* s = d->attachments.slots;
  struct Case {
    double gear;
    bool shown;
    double wheelAngle, offsetC;
  } cases[] = {{1.0, true, 4 * kPi / 2, 0.0}, {0.75, true, 3.5 * kPi / 2, -65.0},
               {0.5, false, 0, 0}, {0.0, false, 0, 0}};
  for (const Case& c : cases) {
    d->gearNose = d->gearLeft = d->gearRight = c.gear;
    // Offsets are cleared before each case so that what is read comes from this call and not from
    // the previous gear position.
    for (AttachSlot* a : {&s[front], &s[left], &s[support]}) a->offset = Vec{0, 0, 0};
    PlaneAttachAnimate(d);
    EXPECT_EQ(s[front].shown, c.shown) << c.gear;
    EXPECT_EQ(s[left].shown, c.shown) << c.gear;
    EXPECT_EQ(s[support].shown, c.shown) << c.gear;
    if (!c.shown) continue;
    Matrix expected;
    MatRotationX(expected, c.wheelAngle);
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(s[left].orientation.m[r][k], expected.m[r][k], 1e-12);
    EXPECT_DOUBLE_EQ(s[left].offset.z, c.offsetC);
  }
  // A broken nose leg stays up and does not steer.
  d->gearNose = 1.0;
  d->yawInput = 1.0;
  // Part 8 is the nose leg's damage. With the gear value at 1 and full yaw, an intact leg would be
  // down and steered; the damaged one must show a plain quarter turn about the first axis.
  d->damage.part[8] = 0.5;
  PlaneAttachAnimate(d);
  Matrix up;
  MatFromAngles(up, kPi / 2, 0.0, 0.0);
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(s[front].orientation.m[r][k], up.m[r][k], 1e-12);
}

TEST_F(Aircraft, LightsFlashFourTicksInThirtyOutOfStep) {
  Task* a = Make();
  Task* b = Make();
  int light[2];  // after the stores shown on the wings
  // Each light index is taken right after its slot is added, one per aircraft, since the two lists
  // are separate.
  for (int i = 0; i < 2; ++i) {
    PlaneData(i ? b : a)->lightsOn = 1;
    light[i] = AttachIndex(&PlaneData(i ? b : a)->attachments, -4);
  }
  std::string pattern[2];
  // The loop runs the global tick counter itself, because the flashing is read from game time.
  // Sixty ticks are two periods, so eight lit ticks are four in thirty, and the two halves of the
  // pattern must be equal.
  for (SchedGameTicks = 0; SchedGameTicks < 60; ++SchedGameTicks) {
    for (int i = 0; i < 2; ++i) {
      AircraftData* d = PlaneData(i ? b : a);
      PlaneAttachAnimate(d);
      pattern[i] += d->attachments.slots[light[i]].shown ? '*' : '.';
    }
  }
  for (const std::string& p : pattern) {
    EXPECT_EQ(std::count(p.begin(), p.end(), '*'), 8) << p;
    EXPECT_EQ(p.substr(0, 30), p.substr(30)) << p;
  }
  // Both aircraft see the same ticks, so a difference can only come from the phase each one holds
  // for its lifetime.
  EXPECT_NE(pattern[0], pattern[1]);
  PlaneData(a)->lightsOn = 0;
  PlaneAttachAnimate(PlaneData(a));
  EXPECT_EQ(PlaneData(a)->attachments.slots[light[0]].shown, 0);
}

TEST_F(Aircraft, UnknownAttachTypeIsFatal) {
  Task* jet = Make();
  AircraftData* d = PlaneData(jet);
  AttachIndex(&d->attachments, 19);
  // FatalCatcher turns the fatal error into an exception for the time of this test. Type 19 lies
  // in the gap between the known types -6..18 and 21..24.
  FatalCatcher catcher;
  try {
    PlaneAttachAnimate(d);
    FAIL() << "attach type 19 animated";
  } catch (const FatalCaught& f) {
    EXPECT_NE(f.message.find("Illegal attach type 19"), std::string::npos) << f.message;
  }
}

TEST(AircraftSound, JetAndRotorTables) {
  struct Jet {
    double t;
    // Volume rises to 128 at throttle 0.6 and to its ceiling of 256 at 1.0, with straight lines
    // between: 0.8 is half way and gives 192. The afterburner voice is silent up to 1.0, then
    // climbs to 256 at the maximum throttle passed in, so 1.25 of 1.5 gives 128. The frequency
    // keeps rising after the volume has stopped.
    JetSoundLevels l;
  } jets[] = {{0.0, {0, 128, 0}},     {0.3, {64, 160, 0}},   {0.6, {128, 192, 0}},
              {0.8, {192, 208, 0}},   {1.0, {256, 224, 0}},  {1.25, {256, 248, 128}},
              {1.5, {256, 272, 256}}};
  for (const Jet& j : jets) {
    const JetSoundLevels l = PlaneJetSoundLevels(j.t, 1.5);
    EXPECT_EQ(l.volume, j.l.volume) << j.t;
    EXPECT_EQ(l.frequency, j.l.frequency) << j.t;
    EXPECT_EQ(l.afterburner, j.l.afterburner) << j.t;
  }
  struct Rotor {
    double t;
    RotorSoundLevels l;
  } rotors[] = {{0.3, {64, 160}}, {0.6, {128, 192}}, {0.9, {200, 216}}, {1.2, {0, 256}}};
  for (const Rotor& r : rotors) {
    const RotorSoundLevels l = HeliRotorSoundLevels(r.t);
    EXPECT_EQ(l.volume, r.l.volume) << r.t;
    EXPECT_EQ(l.frequency, r.l.frequency) << r.t;
  }
}

TEST_F(Aircraft, CockpitHalvesTheAfterburnerAndSilencesTheOutsideEngine) {
  Task* jet = Make();
  PlaneData(jet)->throttle = 1.5;
  Task* camera = TaskCreate(root_, &CameraTaskInit, 5000, 0);
  SfxInstance sound;
  sound.sfx.voiceCount = 3;
  struct Case {
    int32_t view, inside, outside, afterburner;
  } cases[] = {{0, 256, 0, 128}, {2, 256, 0, 128}, {4, 0, 256, 256}};
  for (const Case& c : cases) {
    CameraGet(0)->viewMode = c.view;
    PlaneJetSoundUpdate(&sound, jet);
    EXPECT_EQ(sound.sfx.voices[0].volume, c.inside) << c.view;
    EXPECT_EQ(sound.sfx.voices[1].volume, c.outside) << c.view;
    EXPECT_EQ(sound.sfx.voices[2].volume, c.afterburner) << c.view;
    EXPECT_EQ(sound.sfx.voices[0].pitch, 272);
    EXPECT_EQ(sound.sfx.voices[1].pitch, 272);
  }
  TaskEnd(camera);
}

TEST_F(Aircraft, ListLinesKeepTheRoutePositionToAThousandth) {
  Task* jet = Make();
  AircraftData* d = PlaneData(jet);
  jet->side = 6;
  jet->cluster = 2;
  d->route.position = 2.71828;
  d->routeSideOffset = 150.7;
  d->routeHeightOffset = -20000.4;
  std::string text;
  PlaneSave(jet, text);
  // The position is stored in whole thousandths, 2.71828 as 2718, and the offsets are rounded to
  // whole centimetres: 150.7 becomes 151 and -20000.4 becomes -20000.
  EXPECT_EQ(text, "6,\r\n2,\r\n\"\",\r\n2718,\r\n151,-20000\r\n");
  Task* copy = Make();
  Script* s = ScriptOpenText("S3\\SCENE.SOL", 10, text.data(), text.size());
  // The cursor points into the script's own text, so the script is closed only after the load is
  // done with it.
  const char* cursor = s->text.c_str();
  PlaneLoad(copy, s, cursor);
  ScriptClose(s);
  const AircraftData* c = PlaneData(copy);
  EXPECT_EQ(copy->side, 6);
  EXPECT_EQ(copy->cluster, 2);
  EXPECT_NEAR(c->route.position, 2.71828, 0.001);
  EXPECT_EQ(c->routeSideOffset, 151.0);
  EXPECT_EQ(c->routeHeightOffset, -20000.0);
  // A loaded aeroplane flies along its nose at 500.
  EXPECT_DOUBLE_EQ(VecLength(copy->velocity), 500.0);
  std::string again;
  PlaneSave(copy, again);
  // Saving the loaded copy must give the same text: after the first rounding, repeated saves and
  // loads do not drift.
  EXPECT_EQ(again, text);
}

TEST_F(Aircraft, LoadedHelicopterHovers) {
  const std::string text = "5,\r\n0,\r\n\"\",\r\n0,\r\n0,0\r\n";
  Task* heli = Make(&InitHind);
  Script* s = ScriptOpenText("S3\\SCENE.SOL", 10, text.data(), text.size());
  const char* cursor = s->text.c_str();
  PlaneLoad(heli, s, cursor);
  ScriptClose(s);
  // Set-up alone leaves a helicopter at speed 500 and throttle 0.9, so these values show that the
  // load replaces them.
  EXPECT_DOUBLE_EQ(VecLength(heli->velocity), 0.0);
  EXPECT_DOUBLE_EQ(PlaneData(heli)->throttle, 0.6);
  EXPECT_DOUBLE_EQ(PlaneData(heli)->throttleCommand, 0.6);
}

TEST_F(Aircraft, AbstractRaidOfAHostileAircraftRemovesAboutHalfTheFriendlyGround) {
  // A fixed seed makes the random choice of victims repeat from run to run.
  RandomSeed(7);
  *ClusterGet(1) = ClusterDefinedRecord(1, 4, 0, 0, 0, 0, 0);  // available, quota reached
  auto ground = [&](int side, double x) {
    Task* g = TaskCreate(root_, &InitGround, 5000, 0);
    g->side = uint8_t(side);
    g->position = Vec{x, 0, 0};
    return g;
  };
  std::vector<Task*> friendly, hostile, far;
  // Neutral, friendly and normal sides take turns, all within 600 m of the origin. The far group
  // stands 1 cm beyond 10 km, and the hostile group at the origin itself, so range and side are
  // tested apart.
  for (int i = 0; i < 60; ++i) friendly.push_back(ground(i % 3 == 0 ? 1 : i % 3 == 1 ? 3 : 5, 1000.0 * i));
  for (int i = 0; i < 10; ++i) hostile.push_back(ground(6, 0));
  for (int i = 0; i < 10; ++i) far.push_back(ground(3, 1000001.0));
  auto alive = [](const std::vector<Task*>& v) {
    int n = 0;
    // An ended task is recognised by its priority of -1; the records are still read after the
    // raid.
    for (const Task* t : v) n += t->priority != -1;
    return n;
  };
  Task* own = Make();
  own->side = 3;
  own->cluster = 1;
  EXPECT_EQ(PlaneAbstractRaid(own), 0);
  Task* enemy = Make();
  enemy->side = 6;
  enemy->cluster = 1;
  session_->gameMode = 3;  // never in quick start
  EXPECT_EQ(PlaneAbstractRaid(enemy), 0);
  session_->gameMode = 1;
  const int removed = PlaneAbstractRaid(enemy);
  EXPECT_EQ(removed, 60 - alive(friendly));
  // With an even chance for each of 60 targets the mean is 30 and the standard deviation about
  // 3.9. The band from 18 to 42 is three deviations either way.
  EXPECT_GE(removed, 18);
  EXPECT_LE(removed, 42);
  EXPECT_EQ(alive(hostile), 10);
  EXPECT_EQ(alive(far), 10);
}

namespace {

// The fixture asks for 640 x 480, so this list must contain it.
std::vector<platform::DisplayMode> Modes() { return {{640, 480, 16}, {512, 384, 16}}; }
void InitCockpitX32(Task* t) { PlaneTaskInit(t, "X32", "V32A"); }

// The cockpit view of the player's aircraft drawn into a 640 x 480 frame.
class Cockpit : public Aircraft {
 protected:
  void SetUp() override {
    Aircraft::SetUp();
    platform::internal::ResetForTests();
    AppStateReset();
    VideoSetModeSource(&Modes);
    VideoInit();
    VideoSetMode(VideoModeFind(640, 480), 1, 0, 1, 0);
    // The process id in the name keeps test programs running at the same time out of each other's
    // directories.
    dir_ = std::filesystem::temp_directory_path() / ("zfk_cockpit_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_ / "MISC");
    // The plane type's cockpit model, the jet's model and the texture list (the
    // cockpit displays find their pages in it) come from the demo set.
    for (const char* f : {"PBT", "PBO", "FIXED"})
      std::filesystem::copy(std::filesystem::path(QM_DEMO_DIR) / f, dir_ / f,
                            std::filesystem::copy_options::recursive);
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    SetSearchPath("");
    // Row 48 + i, column i holds colour 2, pure red, for 48 pixels. Drawn at 640 x 480, the hand
    // can then be found by counting red pixels and by checking both ends of the diagonal.
    HandImage hand{};
    hand.red[2] = 255;
    for (int i = 0; i < 48; ++i) hand.pixels[48 + i][i] = 2;  // a diagonal
    const std::vector<uint8_t> bytes = HandImageEncode(hand);
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before anything draws the hand.
    std::ofstream(dir_ / "MISC" / "HAND.RAW", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    PlaneControlsReset();
    TunnelVisionReset();
    KbdReset();
    KbdInit();
    jet_ = Make(&InitCockpitX32);
    jet_->player = 0;
    camera_ = TaskCreate(root_, &CameraTaskInit, 5000, 0);
    // The cockpit is drawn for the aircraft the camera follows, so the handle and view mode 1 are
    // both needed before the first PlaneDraw.
    TaskHandleSet(&CameraGet(0)->followed, jet_);
    CameraGet(0)->viewMode = 1;
  }
  // Undoes SetUp from the top down. The working directory goes back before the temporary one is
  // deleted, and the base class comes last because it ends the root task that the jet and camera
  // hang under.
  void TearDown() override {
    TaskEnd(camera_);
    KbdReset();
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
    VideoReset();
    VideoSetModeSource(nullptr);
    AppStateReset();
    platform::internal::ResetForTests();
    Aircraft::TearDown();
  }
  // 0x38 is the scan code of Left Alt. The event is followed by a poll so that the key state is
  // current when the next draw reads it.
  void LeftAlt(bool down) {
    platform::Event e;
    e.type = down ? platform::EventType::KeyDown : platform::EventType::KeyUp;
    e.scanCode = 0x38;
    KbdWindowEvent(e);
    KbdPoll();
  }
  // Colour-2 pixels of the hand in the frame.
  int HandPixels() {
    int n = 0;
    // A failed lock gives -1, a count that neither the expected 0 nor the expected 48 can match by
    // accident.
    if (!VideoLock()) return -1;
    const uint16_t red = PackRgb16(255, 0, 0);
    for (int y = 0; y < VideoHeight(); ++y)
      for (int x = 0; x < VideoWidth(); ++x) n += VideoBuffer()[y * VideoPitch() + x] == red;
    VideoUnlock();
    return n;
  }
  std::filesystem::path dir_, old_;
  Task* jet_ = nullptr;
  Task* camera_ = nullptr;
};

}  // namespace

TEST_F(Cockpit, HandWhileLeftAltIsHeldAndTheGOverlay) {
  PlaneDraw(jet_);
  EXPECT_EQ(HandPixels(), 0) << "no hand without Left Alt";
  LeftAlt(true);
  PlaneDraw(jet_);
  // The large hand's diagonal from the pointer (the middle of the screen) on.
  EXPECT_EQ(HandPixels(), 48);
  ASSERT_TRUE(VideoLock());
  EXPECT_EQ(VideoBuffer()[240 * VideoPitch() + 320], PackRgb16(255, 0, 0));
  // The diagonal has 48 pixels, so the last lies 47 to the right of and below the pointer at (320,
  // 240).
  EXPECT_EQ(VideoBuffer()[287 * VideoPitch() + 367], PackRgb16(255, 0, 0));
  VideoUnlock();
  LeftAlt(false);
  // Blacking out closes the view from 0.75 on, fully at 1; redding out likewise.
  AircraftData* d = PlaneData(jet_);
  struct Case {
    double blackout, redout, progress;
  } cases[] = {{0.875, 0.0, 0.5}, {1.0, 0.0, 1.0}, {0.0, 0.8, 0.2}, {0.5, 0.5, 0.0}};
  for (const Case& c : cases) {
    TunnelVisionReset();
    d->body.blackout = c.blackout;
    d->body.redout = c.redout;
    PlaneDraw(jet_);
    EXPECT_NEAR(TunnelVisionProgress(), c.progress, 1e-12) << c.blackout << " " << c.redout;
  }
}

// What is drawn follows the camera (a view key, the aircraft in sight): the
// draw's rotor jitter must leave the game's random sequence alone.
TEST_F(Cockpit, DrawingTakesNothingFromTheGamesGenerator) {
  Unpause();
  // The generator is restarted to learn its first number and restarted again before the draws. If
  // drawing took even one number, the final RandomInt would return a later one.
  RandomReset();
  const int32_t first = RandomInt();
  RandomReset();
  AircraftData* d = PlaneData(jet_);
  d->throttle = 1.0;
  const double before = d->mainRotorAngle;
  PlaneDraw(jet_);
  PlaneDraw(jet_);
  EXPECT_GT(d->mainRotorAngle, before + 6.0);  // the rotors still turn, 3 a draw and jittered
  EXPECT_EQ(RandomInt(), first);
}

TEST_F(Aircraft, RotorsSwapAtSpeedAndHandsRestUnderTheAutopilot) {
  Task* heli = Make(&InitHind);
  AircraftData* d = PlaneData(heli);
  const int moving = AttachIndex(&d->attachments, 21);
  const int still = AttachIndex(&d->attachments, 22);
  const int arm = AttachIndex(&d->attachments, 11);
  const int foot = AttachIndex(&d->attachments, 13);
  AttachSlot* s = d->attachments.slots;
  // The values sit on either side of the switch: at exactly 1.2 the moving rotor is already shown,
  // and the two are not shown together.
  for (double speed : {1.19, 1.2}) {
    d->mainRotorSpeed = speed;
    PlaneAttachAnimate(d);
    EXPECT_EQ(s[moving].shown, speed >= 1.2) << speed;
    EXPECT_EQ(s[still].shown, speed < 1.2) << speed;
  }
  d->pitchInput = 1.0;
  d->yawInput = 1.0;
  PlaneAttachAnimate(d);
  EXPECT_DOUBLE_EQ(s[arm].offset.z, -3.0);
  EXPECT_DOUBLE_EQ(s[foot].offset.y, -3.0);
  d->autopilotOn = 1;
  // The stick and pedal inputs are still at 1 here, so the zero offsets come from the autopilot
  // alone.
  PlaneAttachAnimate(d);
  EXPECT_DOUBLE_EQ(s[arm].offset.z, 0.0);
  EXPECT_DOUBLE_EQ(s[foot].offset.y, 0.0);
}

TEST_F(Aircraft, ModelModifiersFromControlsThrottleAndSpeed) {
  Task* jet = Make();
  AircraftData* d = PlaneData(jet);
  ModelModifier e[kModifierEntries];
  const PlaneLimit& l0 = d->planeType->limits[0];
  // Full pitch: the pitch coefficient, held at the surface's limit.
  d->pitchInput = 1.0;
  PlaneModelModifiers(jet, e);
  EXPECT_EQ(e[0].kind, 2);
  // With the input at 1.0 the product is the coefficient itself, so the result is the smaller of
  // the coefficient and the limit.
  EXPECT_DOUBLE_EQ(e[0].a, std::min(l0.angle[1], l0.angle[0]));
  struct Nozzle {
    double throttle, value;
  } nozzles[] = {{0.6, 1.0}, {0.5, 1.0}, {1.0, 1.0 - d->planeType->limits[14].fraction},
                 {1.5, 1.0}};
  for (const Nozzle& n : nozzles) {
    d->throttle = n.throttle;
    PlaneModelModifiers(jet, e);
    EXPECT_EQ(e[14].kind, 3);
    EXPECT_DOUBLE_EQ(e[14].a, n.value) << n.throttle;
  }
  // The speed-dependent pair: folded below 0.7 of 463, open from 1.
  struct Pair {
    double speed, first, second;
  } pairs[] = {{0.0, -0.5, 0.5}, {0.7 / 0.00216, -0.5, 0.5}, {0.85 / 0.00216, -0.25, 0.25},
               {600.0, 0.0, 0.0}};
  for (const Pair& p : pairs) {
    d->speed = p.speed;
    PlaneModelModifiers(jet, e);
    EXPECT_NEAR(e[31].a, p.first, 1e-9) << p.speed;
    EXPECT_NEAR(e[32].a, p.second, 1e-9) << p.speed;
  }
  // Entries that carry nothing leave the model at rest.
  for (int i = 23; i <= 26; ++i) EXPECT_EQ(e[i].kind, 1) << i;
  SchedGameTicks = 15;
  PlaneModelModifiers(jet, e);
  EXPECT_NEAR(e[20].a, kPi, 1e-12);  // half a turn of 30 ticks
}

namespace {
// Laid out like the start of a SignatureBlock, radar first and infra-red second, which is how the
// pointer from NetState is read.
double g_targetSignature[2] = {1.0, 1.0};
const double* TargetSignature(Task*) { return g_targetSignature; }
// Flying north, level: rows right, up, forward.
void FlyNorth(Task* t) {
  MatIdentity(t->orientation);
  // The right row stays as in the identity. Up is -z because z points down, and forward is +y,
  // which is north.
  t->orientation.m[1][0] = 0, t->orientation.m[1][1] = 0, t->orientation.m[1][2] = -1;
  t->orientation.m[2][0] = 0, t->orientation.m[2][1] = 1, t->orientation.m[2][2] = 0;
  t->position = Vec{0, 0, -300000};
  t->velocity = Vec{0, 600, 0};
}
// The local player's jet (side 3) flying north, 3 km above the ground.
AircraftData* PlayerFlyingNorth(Task* jet) {
  jet->player = 0;
  jet->side = 3;
  FlyNorth(jet);
  AircraftData* d = PlaneData(jet);
  // Set by hand, because the tests call PlaneWeapons alone and no full tick runs to measure the
  // height.
  d->heightAboveGround = 300000;
  return d;
}
// A hostile jet (side 6, in the aircraft list) at a position; its task type
// and definition live as long as the record.
struct Hostile {
  TaskType type{};
  TaskDef def{};
  Task* Make(Task* root, const Vec& at) {
    type.NetState = &TargetSignature;
    def.type = &type;
    Task* t = TaskCreate(root, nullptr, 100, 0);
    // The task points into this object, so a test must end the target before its Hostile goes out
    // of scope. Several targets from one Hostile share the same type and definition.
    t->taskDef = &def;
    t->listMask |= 1u << 3;
    t->side = 6;
    t->position = at;
    return t;
  }
};
}  // namespace

// The cannon fires only in the air (but an ejected pilot's pistol); the ADDER
// in the bay waits for the doors to be fully open; rearming fills the stores,
// the decoys and the fuel.
TEST_F(Aircraft, WeaponsFireInTheAirTheBayWaitsAndRearmingFillsUp) {
  WeaponSensorsInit();
  WeaponModuleInstall();
  WeaponsLiveCountClear();
  PlaySetTaskForTests(root_);
  Task* jet = Make();
  AircraftData* d = PlaneData(jet);
  FlyNorth(jet);
  d->heightAboveGround = 300000;
  EXPECT_EQ(PlaneCannonRounds(jet), 1850);
  d->controls.commands[44] = 1;  // Fire Gun held
  d->onGround = 1;
  PlaneWeapons(jet);
  EXPECT_EQ(d->gun.rounds.count, 0);
  d->onGround = 0;
  PlaneWeapons(jet);
  // One burst is a single entry in the rounds in flight, yet takes 4 to 8 rounds from the supply,
  // so the two counts are checked separately.
  EXPECT_EQ(d->gun.rounds.count, 1);
  EXPECT_GE(1850 - PlaneCannonRounds(jet), 4);
  EXPECT_LE(1850 - PlaneCannonRounds(jet), 8);
  d->controls.commands[44] = 0;
  // The ADDER (slot 1, in the bay), fired with the doors shut and then open.
  d->stores.selectedType = 6;
  // Down now and up on the tick before: a fresh press of the launch command.
  d->controls.commands[43] = 1;
  d->controls.previousCommands[43] = 0;
  d->bayDoor = 0.5;
  PlaneWeapons(jet);
  EXPECT_EQ(d->stores.cannotFire, 1);
  EXPECT_EQ(WeaponsLiveCount(), 0);
  d->bayDoor = 1.0;
  PlaneWeapons(jet);
  EXPECT_EQ(d->stores.cannotFire, 0);
  EXPECT_EQ(WeaponsLiveCount(), 1);
  EXPECT_EQ(StoresCount(&d->stores, 6), 0);
  // Rearming.
  d->stores.chaff = d->stores.flares = 0;
  d->damage.part[3] = 0.5;
  // The supply is in seconds of flight at the hourly rate: 1800 gives half an hour's fuel, and 120
  // further down gives a thirtieth of an hour's.
  session_->nFuelSupplyMultiplayer = 1800;
  PlaneRearmAtBase(jet, d);
  EXPECT_EQ(StoresCount(&d->stores, 6), 1);
  EXPECT_EQ(PlaneCannonRounds(jet), 1850);
  EXPECT_EQ(d->stores.chaff, d->planeType->decoyLoad1);
  EXPECT_EQ(d->stores.flares, d->planeType->decoyLoad2);
  EXPECT_EQ(d->damage.part[3], 0.0);
  EXPECT_DOUBLE_EQ(d->fuel, 1800 * d->planeType->fuelPerHour / 3600.0);
  // A network respawn refills stores and fuel only: damage stays as it was.
  d->stores.selectedType = 6;
  d->controls.previousCommands[43] = 0;
  PlaneWeapons(jet);
  ASSERT_EQ(StoresCount(&d->stores, 6), 0);
  d->damage.part[3] = 0.25;
  d->fuel = 1.0;
  session_->nFuelSupplyMultiplayer = 120;
  PlaneRespawnRefill(jet, d);
  EXPECT_EQ(StoresCount(&d->stores, 6), 1);
  EXPECT_EQ(PlaneCannonRounds(jet), 1850);
  EXPECT_DOUBLE_EQ(d->fuel, 120 * d->planeType->fuelPerHour / 3600.0);
  EXPECT_EQ(d->damage.part[3], 0.25);
  // The play task is the root, which TearDown ends, so the pointer is cleared first.
  PlaySetTaskForTests(nullptr);
}

// The player's rounds and missiles go to the mission's counters the
// debriefing shows, in a scenario game only; the record keeps its totals.
TEST_F(Aircraft, ThePlayersShotsCountForTheMissionInScenarioGames) {
  WeaponSensorsInit();
  WeaponModuleInstall();
  WeaponsLiveCountClear();
  PlaySetTaskForTests(root_);
  for (int32_t mode : {1, 3}) {
    session_->gameMode = mode;
    for (int32_t& c : session_->scenarioCounters) c = 0;
    PlayerRecord* pr = SessionCurrentPlayer();
    ASSERT_NE(pr, nullptr);
    pr->gunFired = pr->missilesFired = 0;
    Task* jet = Make();
    AircraftData* d = PlayerFlyingNorth(jet);
    d->onGround = 0;
    d->controls.commands[44] = 1;  // Fire Gun held
    PlaneWeapons(jet);
    d->controls.commands[44] = 0;
    // The burst length varies, so the rounds fired are measured from the supply and then compared
    // with the counters.
    const int32_t fired = 1850 - PlaneCannonRounds(jet);
    // Rounds must really have left the gun, or the zero counters expected in mode 3 would prove
    // nothing.
    ASSERT_GE(fired, 4);
    d->stores.selectedType = 6;  // the ADDER, bay open
    d->bayDoor = 1.0;
    d->controls.commands[43] = 1;
    d->controls.previousCommands[43] = 0;
    PlaneWeapons(jet);
    const int32_t* c = session_->scenarioCounters;
    if (mode == 1) {
      EXPECT_EQ(c[SC_GUN_FIRED], fired);
      EXPECT_EQ(c[SC_MISSILES_FIRED], 1);
      EXPECT_EQ(pr->gunFired, fired);
      EXPECT_EQ(pr->missilesFired, 1);
    } else {
      EXPECT_EQ(c[SC_GUN_FIRED], 0);
      EXPECT_EQ(c[SC_MISSILES_FIRED], 0);
    }
    EXPECT_EQ(c[SC_BOMBS_FIRED], 0);
    TaskEnd(jet);
  }
  PlaySetTaskForTests(nullptr);
}

// With an ARCHER's seeker on a hostile jet in range the tone repeats every
// 46 ticks; the nose seeker loses a jet behind.
TEST_F(Aircraft, TheInRangeToneRepeatsEvery46Ticks) {
  WeaponSensorsInit();
  Task* jet = Make();
  AircraftData* d = PlayerFlyingNorth(jet);
  Hostile hostile;
  Task* target = hostile.Make(root_, Vec{0, 500000, -300000});
  TaskHandleSet(&d->radar.lock, target);
  d->stores.selectedType = 5;
  std::vector<int32_t> tones;
  // Only the weapon step runs, so neither jet moves and the target stays 5 km ahead. The timer
  // reads 45 on the tick a tone starts and runs down to 0 before the next, which gives a period of
  // 46; 140 ticks are enough for four tones.
  for (int32_t tick = 0; tick < 140; ++tick) {
    PlaneWeapons(jet);
    ASSERT_EQ(d->stores.lockFlag, 1) << tick;
    ASSERT_EQ(d->stores.inRange, 1) << tick;
    if (d->timers[kTimerTone] == 45) tones.push_back(tick);
  }
  EXPECT_EQ(tones, (std::vector<int32_t>{0, 46, 92, 138}));
  // "C_LOCKON": once per new lock, not while the target is in range. Out of
  // range (too close), a new lock calls, a held one does not, a new target does.
  const std::string file = (std::filesystem::temp_directory_path() /
                            ("zfk_lockon_" + std::to_string(getpid()))).string();
  // The trace path is set before the platform reset and removed before the later one, so each
  // reset sees the setting meant to follow it.
  setenv("PLATFORM_TRACE", file.c_str(), 1);
  platform::internal::ResetForTests();
  target->position = Vec{0, 10000, -300000};  // inside the minimum range
  Task* second = hostile.Make(root_, Vec{0, 12000, -300000});
  auto tick = [&] {
    // Stands in for the start of an aircraft's tick: the lock and its flag are remembered before
    // the weapon step, which compares against them to tell a new lock from a held one.
    d->lockTargetAtTickStart = TaskHandleGet(&d->radar.lock);
    d->previousLockFlag = d->stores.lockFlag;
    PlaneWeapons(jet);
  };
  d->stores.lockFlag = 0;
  tick();  // a new lock: the call
  ASSERT_EQ(d->stores.lockFlag, 1);
  ASSERT_EQ(d->stores.inRange, 0);
  tick();  // held: no call
  TaskHandleSet(&d->radar.lock, second);
  // The tick helper cannot be used here, since it would record the second jet as the target at the
  // start of the tick and the change would look like a held lock.
  d->lockTargetAtTickStart = target;  // the lock moved to another target this tick
  d->previousLockFlag = 1;
  PlaneWeapons(jet);  // a changed target: the call
  target->position = second->position = Vec{0, 500000, -300000};
  tick();  // in range: no call
  // The trace is flushed before the file is read, so that lines still buffered are counted too.
  platform::TraceFlush();
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  size_t calls = 0;
  for (size_t at = text.str().find("C_LOCKON"); at != std::string::npos; at = text.str().find("C_LOCKON", at + 1))
    ++calls;
  EXPECT_EQ(calls, 2u) << text.str();
  unsetenv("PLATFORM_TRACE");
  platform::internal::ResetForTests();
  std::filesystem::remove(file);
  TaskEnd(second);
  // Behind the jet the nose seeker sees nothing.
  target->position = Vec{0, -500000, -300000};
  PlaneWeapons(jet);
  EXPECT_EQ(d->stores.lockFlag, 0);
  TaskEnd(target);
}

// The AIM-9X's seeker looks where the pilot's head looks in the cockpit
// views; every other seeker looks along the nose.
TEST_F(Aircraft, TheAim9XSearchesWithTheHead) {
  WeaponSensorsInit();
  Task* jet = Make();
  AircraftData* d = PlayerFlyingNorth(jet);
  Hostile hostile;
  // 60 degrees right of the nose, 5 km out: outside the 45-degree half cone.
  Task* target = hostile.Make(root_, Vec{500000 * std::sin(kPi / 3), 500000 * std::cos(kPi / 3), -300000});
  TaskHandleSet(&d->radar.lock, target);
  // Station 5 is given a weapon of type 15, so that selecting this type has a store behind it.
  d->stores.slots[5] = StoreSlot{1, 15, 1, nullptr};
  CameraState* camera = CameraGet(0);
  const int32_t savedMode = camera->viewMode;
  camera->viewMode = 1;
  const struct {
    int32_t type;
    double look;
    int32_t lock;
  } cases[] = {{15, 0.0, 0}, {15, 1.0 / 3.0, 1}, {5, 1.0 / 3.0, 0}};
  for (const auto& c : cases) {
    d->stores.selectedType = c.type;
    d->head.look2 = c.look;
    PlaneWeapons(jet);
    EXPECT_EQ(d->stores.lockFlag, c.lock) << c.type << " head " << c.look;
  }
  // The camera state is not part of the fixture, so the view mode is put back for the tests that
  // follow.
  camera->viewMode = savedMode;
  TaskEnd(target);
}
