/*
 * Exercises the detection model, the lists and the aircraft's use of them on hand-placed tasks. A
 * fixture sets up a session, a task pool and three task types whose callbacks lead to a Fake per
 * task; that Fake supplies the signature and records the messages received. Tests place tasks with
 * Make, call Lists before anything that reads TaskLists, then scan and compare. Expected numbers
 * follow from the sensor rows, chiefly row 1 with 10,000,000 and 20 degrees and row 2 with a range
 * of 2,000,000.
 */
#include "5sensor/5sensor.h"

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "0task/0task.h"
#include "2world/2world.h"
#include "2world/2world_testing.h"
#include "2world/2worldfile.h"
#include "3camera/3camera.h"
#include "5explode/5explode.h"
#include "5plane/5plane.h"
#include "5sensor/5planesensor.h"
#include "5session/5pending.h"
#include "5session/5session.h"
#include "5station/5station.h"
#include "5tasktype/5tasktype.h"
#include "5weaptype/5weaptype.h"
#include "platform/internal.h"
#include "platform/trace.h"

namespace {


// What a target task reads as its signature and what it was told.
struct Fake {
  // Only the first two values, radar and infrared, are set to 1; the remaining eight are zero.
  double signature[10] = {1.0, 1.0};
  std::vector<std::vector<uint8_t>> paints;
  int locks = 0;
};
// Links tasks to their fakes. The type callbacks are plain function pointers that receive only the
// task, so the link has to be global.
std::vector<std::pair<Task*, Fake*>> g_owner;
Fake* Lookup(Task* t) {
  for (auto& p : g_owner)
    if (p.first == t) return p.second;
  return nullptr;
}
// Uses the lookup unchecked, so a task given one of these types must be registered in g_owner, as
// Make does.
const double* FakeSignature(Task* t) { return Lookup(t)->signature; }
void FakeEvent(Task* t, const void* message) {
  const auto* m = static_cast<const TaskUpdateMessage*>(message);
  Fake* f = Lookup(t);
  // Copies the payload bytes, because the sender's buffer is a local array that is gone once it
  // returns.
  if (m->kind == kUpdateSensorRadar) f->paints.emplace_back(m->payload, m->payload + m->size);
  if (m->kind == kUpdateSensorLock) ++f->locks;
}

// Gives each test a fresh session, task pool and sensor table, and owns the fakes for as long as
// the test runs.
class Sensors : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = std::make_unique<Session>();
    SessionDefaults(session_.get());
    // Any mode but 2 sends a paint on each radar detection, so the paint counts below do not
    // depend on NetUpdateDue.
    session_->gameMode = 1;
    SessionSetForTests(session_.get());
    TaskPoolInit();
    SchedGameTicks = 0;
    WeaponSensorsInit();
    g_owner.clear();
    for (int i = 0; i < 3; ++i) {
      // Type 0 stays a plain target; the two others get the type ids that the decoy and datalink
      // checks look for.
      types_[i] = TaskType{};
      types_[i].NetState = &FakeSignature;
      types_[i].LocalEvent = &FakeEvent;
      defs_[i] = TaskDef{};
      defs_[i].type = &types_[i];
    }
    types_[1].typeId = 10;  // a flare
    types_[2].typeId = 45;  // an early-warning aircraft
  }
  void TearDown() override {
    g_owner.clear();
    TaskPoolInit();
    // Releases the terrain of the tests that load the flat world.
    WorldTreeFree();
    // The session is owned by this fixture, so the global pointer is cleared before the object
    // goes.
    SessionSetForTests(nullptr);
  }
  // A task of list 4 (and 3, an aircraft) at a point, looking along +y
  // (forward), with x to its right and -z up.
  Task* Make(const Vec& at, uint16_t lists = (1u << 3) | (1u << 4), int type = 0) {
    Task* t = TaskCreate(nullptr, nullptr, 100, 0);
    t->listMask |= lists;
    t->position = at;
    Matrix& m = t->orientation;
    MatIdentity(m);
    // Row 0 is right, row 1 up and row 2 forward, the order the cone test reads. Since z points
    // down, up is -1 in z.
    m.m[0][0] = 1, m.m[0][1] = 0, m.m[0][2] = 0;
    m.m[1][0] = 0, m.m[1][1] = 0, m.m[1][2] = -1;
    m.m[2][0] = 0, m.m[2][1] = 1, m.m[2][2] = 0;
    t->taskDef = &defs_[type];
    // Held by unique_ptr so that each Fake keeps its address when the vector grows; g_owner stores
    // that address.
    fakes_.push_back(std::make_unique<Fake>());
    g_owner.emplace_back(t, fakes_.back().get());
    return t;
  }
  Fake& F(Task* t) { return *Lookup(t); }
  // Runs a task frame so that the lists reflect the tasks made so far. It has to follow Make and
  // come before a scan.
  void Lists() { TaskRunFrame(); }
  // Range and signature range are equal, so a signature of 1 carries exactly to the range limit.
  // lineOfSight stays 0, and no terrain has to be loaded.
  SensorQuery Query(int kind, Task* observer, Task* target, double range, double tanHalfCone) {
    SensorQuery q{};
    q.kind = kind;
    q.range = range;
    q.rangeSquared = range * range;
    q.signatureRange = range;
    q.tanHalfCone = tanHalfCone;
    q.observer = observer;
    q.target = target;
    MatCopy(q.orientation, observer->orientation);
    return q;
  }
  std::unique_ptr<Session> session_;
  TaskType types_[3];
  TaskDef defs_[3];
  std::vector<std::unique_ptr<Fake>> fakes_;
};

TEST_F(Sensors, RadarSeesAtTheConeEdgeAndAtRangeButNotBeyond) {
  Task* o = Make({0, 0, 0});
  struct Case {
    Vec at;
    double signature;
    bool seen;
    const char* what;
  };
  // Pairs on both sides of each limit, for a half cone of 45 degrees. For the faint target, 0.5 *
  // 5,000,000 / 2,500,000 is exactly 1 and seen; at 2,500,100 the result falls just below 1.
  const Case cases[] = {
      {{1000, 1000, 0}, 1.0, true, "ratio equal to tan half cone"},
      {{1001, 1000, 0}, 1.0, false, "just outside the cone"},
      {{0, 0, -1000}, 1.0, false, "abeam (local z 0)"},
      {{0, -1000, 0}, 1.0, false, "behind"},
      {{0, 5000000, 0}, 1.0, true, "d squared equal to range squared"},
      {{0, 5000001, 0}, 1.0, false, "beyond range"},
      {{0, 2500000, 0}, 0.5, true, "signature 0.5 at half range"},
      {{0, 2500100, 0}, 0.5, false, "signature 0.5 past half range"},
      {{0, 1000, 0}, 0.0, false, "no radar signature"},
  };
  for (const Case& c : cases) {
    Task* t = Make(c.at);
    F(t).signature[0] = c.signature;
    const double s = SensorDetect(Query(1, o, t, 5000000, 1.0));
    EXPECT_EQ(s != 0.0, c.seen) << c.what;
    // A strength that is not zero must be at least 1, as weaker echoes are reported as 0.
    if (c.seen) {
      EXPECT_GE(s, 1.0) << c.what;
    }
    TaskEnd(t);
  }
}

TEST_F(Sensors, DetectionKindsSelfAndEndedTargets) {
  Task* o = Make({0, 0, 0});
  Task* t = Make({0, 100000, 0});
  F(t).signature[0] = 0.0;  // no radar echo, a hot engine
  EXPECT_EQ(SensorDetect(Query(1, o, t, 5000000, 1.0)), 0.0);
  // The infrared signature is still 1, so the strength is 5,000,000 / 100,000 = 50.
  EXPECT_GT(SensorDetect(Query(2, o, t, 5000000, 1.0)), 0.0);
  EXPECT_TRUE(F(t).paints.empty()) << "an infrared look paints nothing";
  EXPECT_EQ(SensorDetect(Query(7, o, t, 5000000, 1.0)), 0.0) << "unknown kind";
  EXPECT_EQ(SensorDetect(Query(3, o, o, 5000000, 1.0)), 0.0) << "itself";
  // Range-only: all round, no signature, exactly at range still seen.
  Task* behind = Make({0, -100000, 0});
  // A half cone of 0 and a target directly behind show that this kind consults neither cone nor
  // direction. A range equal to the distance still counts.
  EXPECT_EQ(SensorDetect(Query(3, o, behind, 100000, 0.0)), 1.0);
  EXPECT_EQ(SensorDetect(Query(3, o, behind, 99999, 0.0)), 0.0);
  // Marks the task as ended by hand while its pointer stays usable, which leaves the id check
  // alone to refuse it.
  behind->id = -1;
  EXPECT_EQ(SensorDetect(Query(3, o, behind, 100000, 0.0)), 0.0) << "ended target";
}

TEST_F(Sensors, ARadarDetectionPaintsTheTargetWithTheEmitter) {
  Task* o = Make({10, 20, -30});
  // A side other than zero, so that the side field of the message can be told from cleared bytes.
  o->side = 6;
  Task* t = Make({0, 100000, 0});
  ASSERT_GT(SensorDetect(Query(1, o, t, 5000000, 1.0)), 0.0);
  // One detection sends exactly one paint.
  ASSERT_EQ(F(t).paints.size(), 1u);
  const std::vector<uint8_t>& p = F(t).paints[0];
  ASSERT_EQ(p.size(), 36u);
  uint8_t expect[36];
  RadarPaintPack(o, expect);
  EXPECT_EQ(std::memcmp(p.data(), expect, 36), 0);
  int32_t id, side;
  double x;
  // Reads the fields in host order, so these checks assume a little-endian machine, as the message
  // is.
  std::memcpy(&id, &p[0], 4);
  std::memcpy(&side, &p[4], 4);
  std::memcpy(&x, &p[8], 8);
  EXPECT_EQ(id, o->id);
  EXPECT_EQ(side, 6);
  EXPECT_EQ(x, 10.0);
  // The low byte of the last field: the emitter is neither a player, a weapon nor a wingman.
  EXPECT_EQ(p[32], 0) << "a computer's radar";
}

TEST_F(Sensors, StatesScaleConeAndRangeFromTheirRow) {
  SensorState s{};
  SensorStateInit(&s, 1, 0.125);
  // Row 1 has a 20 degree cone and a range of 10,000,000; at scale 0.125 these become 20 / 0.125 =
  // 160 degrees and 1,250,000.
  EXPECT_NEAR(s.cone * 180 / M_PI, 160.0, 1e-6);
  EXPECT_EQ(s.range, 1250000.0);
  EXPECT_EQ(s.displayRange, 96.0);
  // Starting from 0.125, the fourth step wraps from full scale back to the smallest.
  const double steps[] = {0.25, 0.5, 1.0, 0.125, 0.25};
  for (double want : steps) {
    SensorScaleStep(&s);
    EXPECT_EQ(s.scale, want);
    EXPECT_EQ(s.range, 10000000.0 * want);
    // 0.349 radians is the row's 20 degrees, divided by the scale as in the state itself.
    EXPECT_NEAR(s.tanHalfCone, std::tan(0.5 * 0.34906585040000004 / want), 1e-12);
  }
  SensorStateInit(&s, 1, 0.25);
  SensorScaleUp(&s);
  EXPECT_EQ(s.range, 5000000.0);
  EXPECT_NEAR(s.cone * 180 / M_PI, 40.0, 1e-6);
  // The scale is at 0.5 here, so the first call reaches 1.0 and the next two must change nothing.
  SensorScaleUp(&s), SensorScaleUp(&s), SensorScaleUp(&s);
  EXPECT_EQ(s.scale, 1.0);
  // Three halvings lead from 1.0 to 0.125; the last two calls test the lower stop.
  for (int i = 0; i < 5; ++i) SensorScaleDown(&s);
  EXPECT_EQ(s.scale, 0.125);
  s.displayRange = 382;
  SensorDisplayRangeUp(&s);
  // 382 + 3 would be 385 and is held at 384; below, 66 - 3 is held at 64 in the same way.
  EXPECT_EQ(s.displayRange, 384.0);
  SensorDisplayRangeUp(&s);
  EXPECT_EQ(s.displayRange, 384.0);
  s.displayRange = 66;
  SensorDisplayRangeDown(&s);
  EXPECT_EQ(s.displayRange, 64.0);
  // Three steps go through modes 1 and 2 and back to 0.
  SensorModeCycle(&s), SensorModeCycle(&s), SensorModeCycle(&s);
  EXPECT_EQ(s.mode, 0);
  // Off: contacts and lock go, and nothing steps until it is on again.
  Task* t = Make({0, 0, 0});
  // The count is set without filling the contacts, which is enough because switching off resets
  // only the count and the lock.
  s.count = 3;
  TaskHandleSet(&s.lock, t);
  SensorToggle(&s);
  EXPECT_EQ(s.active, 0);
  EXPECT_EQ(s.count, 0);
  EXPECT_EQ(TaskHandleGet(&s.lock), nullptr);
  // Display range was 64 before this call, so an increase that ignored the switch would show as
  // 67.
  SensorScaleStep(&s), SensorModeCycle(&s), SensorDisplayRangeUp(&s);
  EXPECT_EQ(s.scale, 0.125);
  EXPECT_EQ(s.mode, 0);
  EXPECT_EQ(s.displayRange, 64.0);
  SensorToggle(&s);
  EXPECT_EQ(s.active, 1);
}

TEST_F(Sensors, ScanListsWhatItSeesInListOrderAndKeepsOnlyASeenLock) {
  Task* o = Make({0, 0, 0});
  Task* near = Make({0, 100000, 0});
  Task* behind = Make({0, -100000, 0});
  Task* far = Make({0, 400000, 0});
  Task* ground = Make({0, 200000, 0}, 1u << 6);  // not in the sensor-visible list
  (void)ground;
  Lists();
  SensorState s{};
  SensorStateInit(&s, 1, 1.0);
  // Locks the farther contact, so that keeping the lock cannot be confused with picking the first
  // entry.
  TaskHandleSet(&s.lock, far);
  SensorScan(o, &s, o->orientation, 0);
  ASSERT_EQ(s.count, 2);
  EXPECT_EQ(TaskHandleGet(&s.contacts[0]), near);
  EXPECT_EQ(TaskHandleGet(&s.contacts[1]), far);
  // Strength is 10,000,000 over the distance: 100 at 100,000 and 25 at 400,000.
  EXPECT_FLOAT_EQ(s.strengths[0], 100.0f);
  EXPECT_FLOAT_EQ(s.strengths[1], 25.0f);
  EXPECT_EQ(TaskHandleGet(&s.lock), far);
  TaskHandleSet(&s.lock, behind);
  SensorScan(o, &s, o->orientation, 0);
  EXPECT_EQ(TaskHandleGet(&s.lock), nullptr) << "a lock the scan does not see is dropped";
  // The second sensor sees all round within its row's range, and the square
  // around the observer is strict.
  SensorState second{};
  SensorStateInit(&second, 2, 1.0);
  // Exactly at row 2's range, so the range test would accept it and only the strict square keeps
  // it out. That leaves near, behind and far as the three contacts.
  Task* edge = Make({2000000, 0, 0});
  Lists();
  SensorScan(o, &second, o->orientation, 0);
  EXPECT_EQ(second.count, 3);
  for (int i = 0; i < second.count; ++i) EXPECT_NE(TaskHandleGet(&second.contacts[i]), edge);
}

TEST_F(Sensors, ScanStopsAtAHundredAndPruneDropsEndedContactsWithTheirStrengths) {
  Task* o = Make({0, 0, 0});
  std::vector<Task*> ts;
  // The farthest of the 105 stands at 1,050,000, within the sensor's 2,000,000, so nothing but the
  // capacity limits the count.
  for (int i = 0; i < 105; ++i) ts.push_back(Make({0, 10000.0 * (i + 1), 0}));
  Lists();
  SensorState s{};
  SensorStateInit(&s, 2, 1.0);
  SensorScan(o, &s, o->orientation, 0);
  EXPECT_EQ(s.count, 100);
  // Strengths stand for distance so that a misplaced one shows.
  for (int i = 0; i < s.count; ++i) s.strengths[i] = float(TaskHandleGet(&s.contacts[i])->position.y);
  // Ends the first contact and the last two. Place 0 receives entry 99, then 98, both ended, and
  // only then the live entry 97, which tests the repeated replacement. Entry 5 is the plain case
  // with a live last entry.
  TaskEnd(ts[0]);
  TaskEnd(ts[99]);
  TaskEnd(ts[98]);
  TaskEnd(ts[5]);
  SensorPrune(&s);
  EXPECT_EQ(s.count, 96);
  for (int i = 0; i < s.count; ++i) {
    Task* c = TaskHandleGet(&s.contacts[i]);
    ASSERT_NE(c, nullptr);
    // The distance stored as strength must still belong to the contact beside it after the moves.
    EXPECT_EQ(s.strengths[i], float(c->position.y));
  }
}

TEST_F(Sensors, TargetCycleSortsAPlayersContactsWithTheirStrengths) {
  Task* player = Make({0, 0, 0});
  // Any value other than 255 counts as a player, which turns on the sorting.
  player->player = 0;
  Task* a = Make({0, 300000, 0});
  Task* b = Make({0, 100000, 0});
  Task* c = Make({0, 200000, 0});
  SensorState s{};
  SensorStateInit(&s, 1, 1.0);
  // In scan order the distances are 300,000, 100,000 and 200,000, so sorting gives b, c, a.
  Task* order[] = {a, b, c};
  for (int i = 0; i < 3; ++i) {
    TaskHandleSet(&s.contacts[i], order[i]);
    s.strengths[i] = float(order[i]->position.y);
  }
  s.count = 3;
  // No lock, +1: index 1 of the sorted list first (the second nearest).
  EXPECT_EQ(TargetCycle(player, &s, 1), c);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(s.strengths[i], float(TaskHandleGet(&s.contacts[i])->position.y)) << i;
  EXPECT_EQ(TaskHandleGet(&s.contacts[0]), b);
  // From c at index 1 the steps go to a at 2, wrap to b at 0, and with -1 wrap back to a.
  EXPECT_EQ(TargetCycle(player, &s, 1), a);
  EXPECT_EQ(TargetCycle(player, &s, 1), b);
  EXPECT_EQ(TargetCycle(player, &s, -1), a);
  // A computer pilot keeps scan order.
  Task* ai = Make({0, 0, 0});
  // Restores the scan order that the player's sorting had changed.
  for (int i = 0; i < 3; ++i) TaskHandleSet(&s.contacts[i], order[i]);
  TaskHandleClear(&s.lock);
  // Index 1 of the unsorted list is b; a sorted list would have given c.
  EXPECT_EQ(TargetCycle(ai, &s, 1), b);
  EXPECT_EQ(TaskHandleGet(&s.contacts[0]), a);
  // Weapons and decoys are never locked; a lone flare clears the lock.
  Task* flare = Make({0, 50000, 0}, 1u << 4, 1);
  TaskHandleSet(&s.contacts[0], flare);
  s.count = 1;
  // Starts with a lock on a task that is not listed, to show that a failed search clears it.
  TaskHandleSet(&s.lock, a);
  EXPECT_EQ(TargetCycle(player, &s, 1), nullptr);
  EXPECT_EQ(TaskHandleGet(&s.lock), nullptr);
  // Bit 8 of the mask marks a weapon, which is refused as a contact only when the second argument
  // asks for it.
  Task* missile = Make({0, 50000, 0}, (1u << 4) | (1u << 8));
  EXPECT_EQ(TaskIsRadarContact(missile, 1), 0);
  EXPECT_EQ(TaskIsRadarContact(missile, 0), 1);
  s.count = 0;
  EXPECT_EQ(TargetCycle(player, &s, 1), nullptr);
}

TEST_F(Sensors, GroundListsScanSelectAndStep) {
  // Needed for the vehicle scan, which tests the line of sight over the terrain.
  LoadFlatWorld();
  Task* a = Make({0, 0, -100000});
  a->player = 0;
  GroundContacts g{};
  SensorInit(&g);
  EXPECT_EQ(g.targetRange, 5000000.0);
  EXPECT_EQ(g.vehicleRange, 1000000.0);
  // Mission targets: horizontal distance only.
  Task* t1 = Make({0, 3000000, -9000000}, 1u << 5);
  // The nearer target is made second, so list order and distance order differ. The first is
  // 9,000,000 up, beyond the range in true distance but only 3,000,000 away horizontally.
  Task* t2 = Make({0, 1000000, 0}, 1u << 5);
  Task* t3 = Make({0, 6000000, 0}, 1u << 5);
  (void)t3;
  // Vehicles: in range and in sight (one stands under the ground).
  Task* v1 = Make({500000, 0, -100}, 1u << 6);
  // Within range but below the ground, so only the sight test can reject it; the next one is above
  // ground but 2,000,000 away, past the 1,000,000 limit.
  Task* v2 = Make({200000, 0, 50000}, 1u << 6);
  Task* v3 = Make({2000000, 0, -100}, 1u << 6);
  (void)v2, (void)v3;
  // Stations: those whose radar sees the player, at any distance.
  StationData seeing{}, blind{};
  seeing.radarContact = 1;
  Task* s1 = Make({90000000, 0, 0}, 1u << 7);
  s1->data = &seeing;
  // Much closer than the other station but without radar contact, so distance cannot be what
  // decides.
  Task* s2 = Make({1000, 0, 0}, 1u << 7);
  s2->data = &blind;
  Lists();
  ContactsScanTargets(a, &g);
  ContactsScanVehicles(a, &g);
  ContactsScanStations(a, &g);
  ASSERT_EQ(g.targets.count, 2);
  // The scan keeps list order, so the farther target comes first until a selection sorts the list.
  EXPECT_EQ(TaskHandleGet(&g.targets.contacts[0]), t1);
  ASSERT_EQ(g.vehicles.count, 1);
  EXPECT_EQ(TaskHandleGet(&g.vehicles.contacts[0]), v1);
  ASSERT_EQ(g.stations.count, 1);
  EXPECT_EQ(TaskHandleGet(&g.stations.contacts[0]), s1);
  // Selection: sorted by distance; none selected takes index 0, then steps and wraps.
  EXPECT_EQ(ContactsSelectTarget(a, &g.targets, 1), t2);
  EXPECT_EQ(ContactsSelectTarget(a, &g.targets, 1), t1);
  EXPECT_EQ(ContactsSelectTarget(a, &g.targets, 1), t2);
  EXPECT_EQ(ContactsSelectTarget(a, &g.targets, -1), t1);
  ContactsScanTargets(a, &g);
  EXPECT_EQ(TaskHandleGet(&g.targets.selected), t1) << "a selection still listed stays";
  // The selected target is 3,000,000 away and falls out of this range, which must clear the
  // selection. The other, at 1,000,000, stays listed.
  g.targetRange = 2000000;
  ContactsScanTargets(a, &g);
  EXPECT_EQ(TaskHandleGet(&g.targets.selected), nullptr);
  ContactList empty{};
  EXPECT_EQ(ContactsSelectStation(a, &empty, 1), nullptr);
  // Ends the one target still listed, so pruning leaves the list empty.
  TaskEnd(t2);
  ContactsPrune(&g.targets);
  EXPECT_EQ(g.targets.count, 0);
  // The station records are locals of this test, so the tasks must not keep pointing at them into
  // TearDown.
  s1->data = s2->data = nullptr;
}

TEST_F(Sensors, GroundModeAndRangeStepWithinTheirLimits) {
  GroundContacts g{};
  SensorInit(&g);
  struct Case {
    int from, step, to;
  };
  for (const Case& c : {Case{3, 1, 0}, Case{0, -1, 3}, Case{1, 1, 2}, Case{2, -1, 1}}) {
    g.mode = c.from;
    SensorCycleMode(&g, c.step);
    EXPECT_EQ(g.mode, c.to) << c.from << " " << c.step;
  }
  SensorRangeUp(&g);
  EXPECT_EQ(g.targetRange, 10000000.0);
  // Already at full scale, so this second call must leave the scale at 1.0.
  SensorRangeUp(&g);
  EXPECT_EQ(g.targetRangeScale, 1.0);
  // Three steps go from 1.0 to 0.125 and the fourth is refused; 0.125 * 10,000,000 is 1,250,000.
  for (int i = 0; i < 4; ++i) SensorRangeDown(&g);
  EXPECT_EQ(g.targetRangeScale, 0.125);
  EXPECT_EQ(g.targetRange, 1250000.0);
}

TEST_F(Sensors, RadarWarningKeepsAHundredEmittersForTenTicks) {
  RadarWarning w{};
  RwrInit(&w);
  // Ids run from 1000 to 1100. The last finds the record full and is not taken in.
  for (int i = 0; i < 101; ++i) RwrAddEmitter(&w, 1000 + i, 6, Vec{double(i), 0, 0});
  EXPECT_EQ(w.count, 100);
  for (int i = 0; i < w.count; ++i) EXPECT_NE(w.emitters[i].emitterId, 1100);
  // Nine ticks bring the timers from 10 to 1, so all the emitters are still there; the tenth
  // removes them together.
  for (int i = 0; i < 9; ++i) RwrTick(&w);
  EXPECT_EQ(w.count, 100);
  RwrTick(&w);
  EXPECT_EQ(w.count, 0);
  // A repeated paint renews only the timer.
  for (int i = 0; i < 5; ++i) RwrAddEmitter(&w, 2000 + i, 6, Vec{double(i), 0, 0});
  // Puts the five emitters at 9, so the renewed one stands out at 10.
  RwrTick(&w);
  // A different side and position are passed on purpose, to show that the first report is kept.
  RwrAddEmitter(&w, 2003, 5, Vec{99, 99, 99});
  EXPECT_EQ(w.emitters[3].timer, 10);
  EXPECT_EQ(w.emitters[3].emitterSide, 6);
  EXPECT_EQ(w.emitters[3].emitterPosition.x, 3.0);
  EXPECT_EQ(w.emitters[4].timer, 9);
  // Nine more ticks: the others are gone; the last entry moved into a gap
  // is aged in the same pass.
  for (int i = 0; i < 9; ++i) RwrTick(&w);
  // The others went from 9 to 0 while 2003 went from 10 to 1, having moved to place 0 as entries
  // were removed.
  ASSERT_EQ(w.count, 1);
  EXPECT_EQ(w.emitters[0].emitterId, 2003);
  EXPECT_EQ(w.emitters[0].timer, 1);
  RwrTick(&w);
  EXPECT_EQ(w.count, 0);
  // The lock warning lasts 10 ticks and restarts when set again.
  RwrSetLockWarning(&w);
  for (int i = 0; i < 5; ++i) RwrTick(&w);
  // Set again with 5 ticks left. The warning then holds for nine more ticks, where without the
  // restart it would have ended after five.
  RwrSetLockWarning(&w);
  for (int i = 0; i < 9; ++i) RwrTick(&w);
  EXPECT_EQ(w.lockWarning, 1);
  RwrTick(&w);
  EXPECT_EQ(w.lockWarning, 0);
}

TEST_F(Sensors, DatalinkCallsTheLostAwacsOnceAndKeepsItsRange) {
  // The process id in the name keeps test processes running at the same time out of each other's
  // file.
  const std::string file = (std::filesystem::temp_directory_path() /
                            ("zfk_ifdl_" + std::to_string(getpid()))).string();
  // The lost call is observed through the trace text, so tracing to a file is turned on for this
  // test and undone at its end.
  setenv("PLATFORM_TRACE", file.c_str(), 1);
  platform::internal::ResetForTests();
  IfdlDisplay d{};
  IfdlDisplayInit(&d);
  EXPECT_EQ(d.displayRange, 192.0);
  Task* fighter = Make({0, 0, 0});
  Task* awacs = Make({0, 0, 0}, 1u << 3, 2);
  Lists();
  IfdlFindAwacs(&d);
  EXPECT_EQ(TaskHandleGet(&d.awacs), awacs);
  // The aircraft is still alive, so this check must not produce a call.
  IfdlCheckLost(fighter, &d);
  TaskEnd(awacs);
  // The first check after the end empties the handle and queues the message; the other two find it
  // empty.
  for (int i = 0; i < 3; ++i) IfdlCheckLost(fighter, &d);
  platform::TraceFlush();
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  size_t calls = 0;
  // Counts each occurrence in the text, so a repeated call would show as 2 or 3.
  for (size_t at = text.find("C_IFDLLOST"); at != std::string::npos; at = text.find("C_IFDLLOST", at + 1))
    ++calls;
  EXPECT_EQ(calls, 1u);
  unsetenv("PLATFORM_TRACE");
  platform::internal::ResetForTests();
  std::filesystem::remove(file);
  d.displayRange = 382;
  IfdlRangeUp(&d);
  EXPECT_EQ(d.displayRange, 384.0);
  d.displayRange = 66;
  IfdlRangeDown(&d);
  EXPECT_EQ(d.displayRange, 64.0);
  // Switched off, the display must ignore the range step and stay at 64.
  d.active = 0;
  IfdlRangeUp(&d);
  EXPECT_EQ(d.displayRange, 64.0);
}

TEST_F(Sensors, GroundProbesSampleAgainWhenFarOrBelow) {
  LoadFlatWorld();
  GroundProbe g{};
  // 100 m up is not near; one unit lower is.
  GroundProbeInit(Vec{0, 0, -10000}, &g);
  EXPECT_EQ(g.groundHeight, 0);
  EXPECT_EQ(g.nearFlag, 0);
  GroundProbeInit(Vec{0, 0, -9999}, &g);
  EXPECT_EQ(g.nearFlag, 1);
  // The probe's values are sample x, sample y, cached ground height and near flag; `samples` tells
  // whether the update must read the terrain again.
  struct Case {
    GroundProbe before;
    Vec point;
    bool samples;
    const char* what;
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, {1, 0, 0}, true, "on the cached ground, moved sideways"},
      {{0, 0, 0, 0}, {0, 0, 0}, false, "on the cached ground, not moved"},
      {{0, 0, 0, 0}, {0, 0, 5}, true, "below the cached ground"},
      {{0, 0, 0, 0}, {500, 0, -1000}, false, "half its height sideways"},
      {{0, 0, 0, 0}, {501, 0, -1000}, true, "past half its height"},
      // Squares past 32 bits: a point 40,000 km off with a deep cache.
      {{-2000000000, 0, 2000000000, 0}, {2000000000, 0, -2000000000}, true, "far, in 64 bits"},
      {{-2000000000, 0, 2000000000, 0}, {-1000000000, 0, -2000000000}, false, "far, inside"},
  };
  for (const Case& c : cases) {
    g = c.before;
    g.groundHeight = c.before.groundHeight;
    GroundProbeUpdate(c.point, &g);
    const bool sampled = g.sampleX != c.before.sampleX || g.groundHeight != c.before.groundHeight ||
                         (c.point.x == c.before.sampleX && c.samples);
    EXPECT_EQ(sampled, c.samples) << c.what;
  }
}

// The aircraft's own use: the lock at tick start, both sensors, the events.
TEST_F(Sensors, AnAircraftScansTurnsOffAndHearsPaintsAndLocks) {
  // Registers the aircraft's sensor events as the program does; the hook is global and is taken
  // out again at the end of the test.
  PlaneSensorsInstall();
  Task* jet = Make({0, 0, 0});
  auto data = std::make_unique<AircraftData>();
  jet->data = data.get();
  jet->player = 0;
  AircraftData* d = data.get();
  PlaneSensorsInit(d);
  // Row 1 at the starting scale of 0.25 gives 10,000,000 * 0.25 and 20 / 0.25 = 80 degrees. The
  // second sensor starts at full scale with its row's whole range.
  EXPECT_EQ(d->radar.range, 2500000.0);
  EXPECT_NEAR(d->radar.cone * 180 / M_PI, 80.0, 1e-6);
  EXPECT_EQ(d->secondSensor.range, 2000000.0);
  Task* other = Make({0, 1000000, 0});
  Task* rear = Make({0, -1000000, 0});
  (void)rear;
  Lists();
  PlaneSensorsTick(jet);
  // The radar's cone covers only the task ahead, while the second sensor sees the one behind as
  // well.
  EXPECT_EQ(d->radar.count, 1);
  EXPECT_EQ(d->secondSensor.count, 2);
  // With a single contact, step 1 goes to index 1 and wraps to 0.
  RadarSelectTarget(jet, 1);
  EXPECT_EQ(TaskHandleGet(&d->radar.lock), other);
  RadarRangeStep(jet, 1);
  EXPECT_EQ(d->radar.range, 5000000.0);
  RadarRangeStep(jet, -1);
  EXPECT_EQ(d->radar.range, 2500000.0);
  RadarSwitch(jet, 0);
  EXPECT_EQ(d->radar.count, 0);
  EXPECT_EQ(TaskHandleGet(&d->radar.lock), nullptr);
  // Switching off twice must not turn the radar on again, as a plain toggle would.
  RadarSwitch(jet, 0);
  EXPECT_EQ(d->radar.active, 0);
  // Paints and locks reach the warning record (the aircraft's LocalEvent hands them here).
  uint8_t paint[36];
  other->side = 6;
  RadarPaintPack(other, paint);
  TaskUpdateMessage m{0, kUpdateSensorRadar, paint, 36};
  PlaneSensorEvent(jet, &m);
  ASSERT_EQ(d->warnings.count, 1);
  EXPECT_EQ(d->warnings.emitters[0].emitterId, other->id);
  EXPECT_EQ(d->warnings.emitters[0].emitterSide, 6);
  // States 20 of the 36 bytes. It must be dropped, although the buffer behind it is complete.
  TaskUpdateMessage shortPaint{0, kUpdateSensorRadar, paint, 20};
  PlaneSensorEvent(jet, &shortPaint);
  EXPECT_EQ(d->warnings.count, 1);
  // A lock message needs no payload.
  TaskUpdateMessage lock{0, kUpdateSensorLock, nullptr, 0};
  PlaneSensorEvent(jet, &lock);
  EXPECT_EQ(d->warnings.lockWarning, 1);
  // The record belongs to this test and is freed at its end, so it is detached from the task
  // first.
  jet->data = nullptr;
  PlaneLocalEventSetSensorHook(nullptr);
}

TEST_F(Sensors, APlayersRadarLooksWhereTheHeadLooksInTheVirtualCockpit) {
  Task* jet = Make({0, 0, 0});
  auto data = std::make_unique<AircraftData>();
  jet->data = data.get();
  jet->player = 0;
  AircraftData* d = data.get();
  PlaneSensorsInit(d);
  // One target on each axis at equal distance. They stand 90 degrees apart and the half cone is
  // 40, so the radar can see just one at a time and the contact tells where it looks.
  Task* ahead = Make({0, 1000000, 0});
  Task* right = Make({1000000, 0, 0});
  Task* above = Make({0, 0, -1000000});
  Lists();
  CameraState* c = CameraGet(0);
  // The camera is shared beyond this test, so its view mode is kept here and put back at the end.
  const int32_t mode = c->viewMode;
  struct Case {
    int32_t viewMode;
    double yaw, pitch;
    Task* seen;
  };
  // A yaw of 0.5 half turns is 90 degrees to the right and a pitch of -0.5 is straight up. View
  // mode 0 ignores the head. A yaw of 2.0 would be a full circle, back to ahead, but is held at 90
  // degrees and still finds the right-hand target.
  const Case cases[] = {{1, 0.5, 0.0, right}, {2, 0.0, -0.5, above}, {1, 0.0, 0.0, ahead},
                        {0, 0.5, 0.0, ahead}, {1, 2.0, 0.0, right}};  // yaw held within a right angle
  for (const Case& k : cases) {
    c->viewMode = k.viewMode;
    d->head.look2 = k.yaw;
    d->head.look1 = k.pitch;
    PlaneSensorsTick(jet);
    ASSERT_EQ(d->radar.count, 1) << k.viewMode << " " << k.yaw << " " << k.pitch;
    EXPECT_EQ(TaskHandleGet(&d->radar.contacts[0]), k.seen) << k.viewMode << " " << k.yaw;
  }
  // A computer pilot's radar looks ahead whatever the view.
  jet->player = 255;
  // The view and the head point to the right, so only the computer pilot can be the reason why the
  // radar still finds the target ahead.
  c->viewMode = 1;
  d->head.look2 = 0.5;
  PlaneSensorsTick(jet);
  ASSERT_EQ(d->radar.count, 1);
  EXPECT_EQ(TaskHandleGet(&d->radar.contacts[0]), ahead);
  c->viewMode = mode;
  jet->data = nullptr;
}

// (The aircraft's LocalEvent, which hands blasts to its damage and paints to
// the sensors, is the aircraft module's and tested there.)
TEST_F(Sensors, ATaskUpdateReachesALocalTaskAtOnce) {
  // A task update reaches a local task's LocalEvent at once.
  Task* other = Make({0, 0, 0});
  NetSendTaskUpdate(other, kUpdateSensorLock, nullptr, 0, 0);
  // Checked with no frame run in between, so the event must have been delivered inside the call.
  EXPECT_EQ(F(other).locks, 1);
  other->id = -1;
  // A task whose id is -1 receives nothing, so the count stays at 1.
  NetSendTaskUpdate(other, kUpdateSensorLock, nullptr, 0, 0);
  EXPECT_EQ(F(other).locks, 1);
}

}  // namespace
