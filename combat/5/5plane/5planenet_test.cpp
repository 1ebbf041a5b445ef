/*
 * Drives aircraft replicas and local aircraft events through hand-built messages, with no network
 * involved. The fixture sets up types, weapons, a session in game mode 2, a simulated clock and a
 * root task, and the tests create their aircraft under that root. Replica tests feed
 * PlaneReplicaUpdate and step frames to watch silence, stamps, gun rounds and the die message.
 * Local tests feed PlaneLocalEvent and check kill credit, the sensor hook and the message list.
 * Stamps within a test must not go backwards unless rejection is what is being tested.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "0task/0task.h"
#include "5netcomm/5netcomm.h"
#include "5plane/5plane.h"
#include "5planetype/5planetype_testing.h"
#include "5session/5pending.h"
#include "5session/5session.h"

namespace {

// Simulated milliseconds: the sleep callback in SetUp adds to them, so frames pass without real
// waiting.
uint32_t g_ms = 0;
void InitReplica(Task* t) { PlaneReplicaInit(t, "X32", ""); }
void InitX32(Task* t) { PlaneTaskInit(t, "X32", ""); }

class AircraftNet : public ::testing::Test {
 protected:
  // The session and clock are in place before the first task is created, and one frame is run so
  // that each test starts from a running root.
  void SetUp() override {
    LoadPlaneTypes();
    DefineDemoWeapons();
    session_ = std::make_unique<Session>();
    SessionDefaults(session_.get());
    // Kill credit in PlaneLocalEvent is given only in mode 2.
    session_->gameMode = 2;
    SessionSetForTests(session_.get());
    SchedSetClock([] { return g_ms; }, [](uint32_t ms) { g_ms += ms; });
    TaskPoolInit();
    PlaneReset();
    NetProtocolReset();
    TaskLocalMachine = 0;
    root_ = TaskCreate(nullptr, nullptr, 5000, 0);
    SchedSetPaused(false);
    TaskRunFrame();
  }
  // The tasks go first, while the session still exists; the global session pointer is cleared
  // before the fixture frees the object.
  void TearDown() override {
    TaskEnd(root_);
    TaskPoolInit();
    SchedSetClock(nullptr, nullptr);
    SessionSetForTests(nullptr);
    TaskLocalMachine = 0;
  }
  // An id such as 1000005 belongs to owner 1, while the local machine is 0.
  Task* MakeReplica(int32_t id) {
    Task* t = TaskCreateWithId(root_, &InitReplica, 5000, 0, id);
    TaskRunFrame();
    return t;
  }
  // Smallest position payload the tests need: name at 0, x at 25, orientation at 49, radar byte at
  // 136. The rest is zero, so the gun-fired word says no shot.
  static std::vector<uint8_t> Position(int32_t x, uint8_t radar) {
    std::vector<uint8_t> p(148, 0);
    std::memcpy(p.data(), "X32", 3);
    NetPut32(p.data() + 25, uint32_t(x));
    // With the identity matrix the third row is (0, 0, 1), so the nose points along +z.
    Matrix m{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 0};
    NetPutMatrix(p.data() + 49, m);
    p[136] = radar;
    return p;
  }
  std::unique_ptr<Session> session_;
  Task* root_ = nullptr;
};

TEST_F(AircraftNet, ReplicaEndsAfter150QuietTicks) {
  Task* r = MakeReplica(1000005);
  ASSERT_EQ(TaskFindById(1000005), r);
  for (int i = 0; i < 150; ++i) TaskRunFrame();
  EXPECT_EQ(TaskFindById(1000005), r);
  // The first of these frames takes the counter past the limit; the second leaves room for the
  // ending.
  TaskRunFrame();
  TaskRunFrame();
  EXPECT_EQ(TaskFindById(1000005), nullptr);
}

TEST_F(AircraftNet, OlderStampsChangeNothingAndDoNotKeepTheReplicaAlive) {
  Task* r = MakeReplica(1000006);
  auto p = Position(500, 128);
  SchedTicksRun = 100;
  const TaskUpdateMessage first{90, UPDATE_POSITION, p.data(), 148};
  PlaneReplicaUpdate(r, &first);
  EXPECT_DOUBLE_EQ(r->position.x, 500.0);
  EXPECT_NEAR(PlaneSignatureGet(r)[0], 128 / 255.0, 1e-12);
  // 100 frames, a stale message, then 52 more make 152 runs since the applied update. Had stamp 80
  // reset the counter, it would stand near 52 and the replica would still be there.
  for (int i = 0; i < 100; ++i) TaskRunFrame();
  auto q = Position(9000, 255);
  const TaskUpdateMessage older{80, UPDATE_POSITION, q.data(), 148};
  PlaneReplicaUpdate(r, &older);
  EXPECT_NEAR(PlaneSignatureGet(r)[0], 128 / 255.0, 1e-12);
  for (int i = 0; i < 52; ++i) TaskRunFrame();
  EXPECT_EQ(TaskFindById(1000006), nullptr);  // 150 ticks after the one applied
}

// The gun-fired word adds one round of the sent type at the replica, along its
// nose with its velocity; the round flies on each tick until its life is
// spent. A word of 0 adds none, nor does a type outside the weapon table.
TEST_F(AircraftNet, AGunShotInAnUpdateFliesAsOneRoundOfTheReplica) {
  Task* r = MakeReplica(1000008);
  auto p = Position(500, 255);
  NetPut32(p.data() + 33, uint32_t(-100000));  // 1 km up; the nose points down (+z)
  const TaskUpdateMessage quiet{10, UPDATE_POSITION, p.data(), 148};
  PlaneReplicaUpdate(r, &quiet);
  ASSERT_NE(PlaneReplicaRounds(r), nullptr);
  EXPECT_EQ(PlaneReplicaRounds(r)->count, 0);
  NetPut32(p.data() + 138, 1);
  p[142] = 200;
  // Only the shot is refused: the rest of this update is applied and its stamp is kept, so the
  // next one must not be older than 11.
  const TaskUpdateMessage bad{11, UPDATE_POSITION, p.data(), 148};
  PlaneReplicaUpdate(r, &bad);
  EXPECT_EQ(PlaneReplicaRounds(r)->count, 0);
  p[142] = 1;
  const TaskUpdateMessage shot{12, UPDATE_POSITION, p.data(), 148};
  PlaneReplicaUpdate(r, &shot);
  const GunRounds* g = PlaneReplicaRounds(r);
  ASSERT_EQ(g->count, 1);
  EXPECT_EQ(g->rounds[0].type, 1);
  EXPECT_GT(g->rounds[0].velocity.z, 0.0);
  EXPECT_DOUBLE_EQ(g->rounds[0].velocity.x, 0.0);
  // Copied, because g points at the live rounds and the next frame moves them.
  const Vec before = g->rounds[0].position;
  TaskRunFrame();
  ASSERT_EQ(g->count, 1);
  EXPECT_NEAR(g->rounds[0].position.z - before.z, g->rounds[0].velocity.z, 1e-6);
  // The cap of 100 frames stays below the 150 quiet ticks, so the replica itself must still exist
  // at the end.
  for (int i = 0; i < 100 && g->count > 0; ++i) TaskRunFrame();
  EXPECT_EQ(g->count, 0);
  EXPECT_EQ(TaskFindById(1000008), r);
}

TEST_F(AircraftNet, DieUpdateEndsTheReplica) {
  Task* r = MakeReplica(1000007);
  // A die message needs no payload, since the position branch is the only one that reads it.
  const TaskUpdateMessage die{5, UPDATE_DIE, nullptr, 0};
  PlaneReplicaUpdate(r, &die);
  TaskRunFrame();
  EXPECT_EQ(TaskFindById(1000007), nullptr);
}

TEST_F(AircraftNet, KillIsCreditedOnceAndNeverToTheOwnPlayer) {
  Task* t = TaskCreate(root_, &InitX32, 5000, 0);
  t->player = 0;
  // A strength of 1e9 destroys the aircraft in one hit, so each call can cross the 1.0 mark at
  // once.
  auto damage = [](int32_t attacker) { return DamageMessage{1, UPDATE_RECIEVEDAMAGE, Vec{}, 1e9, attacker}; };
  const DamageMessage self = damage(0);
  NetForgetLastKiller();
  PlaneLocalEvent(t, &self);
  EXPECT_GE(PlaneData(t)->damage.part[0], 1.0);
  EXPECT_EQ(NetLastKiller(), -1);
  // Repairs the aircraft so that the second hit crosses from below 1.0 again.
  PlaneData(t)->damage.part[0] = 0.0;
  const DamageMessage hit = damage(3);
  PlaneLocalEvent(t, &hit);
  EXPECT_EQ(NetLastKiller(), 3);
  NetForgetLastKiller();
  PlaneLocalEvent(t, &hit);  // already destroyed: no second credit
  EXPECT_EQ(NetLastKiller(), -1);
}

int g_sensorEvents = 0;
void CountSensorEvent(Task*, const TaskUpdateMessage*) { ++g_sensorEvents; }

TEST_F(AircraftNet, PaintsAndLocksGoToTheSensors) {
  Task* t = TaskCreate(root_, &InitX32, 5000, 0);
  PlaneLocalEventSetSensorHook(&CountSensorEvent);
  g_sensorEvents = 0;
  const TaskUpdateMessage paint{1, UPDATE_SENSORRADAR, nullptr, 0}, lock{1, UPDATE_LOCKWARNING, nullptr, 0};
  PlaneLocalEvent(t, &paint);
  PlaneLocalEvent(t, &lock);
  EXPECT_EQ(g_sensorEvents, 2);
  // The hook outlives the test, so it has to be cleared here as well.
  PlaneLocalEventSetSensorHook(nullptr);
  PlaneLocalEvent(t, &lock);  // without the sensors: dropped quietly
  EXPECT_EQ(g_sensorEvents, 2);
}

TEST_F(AircraftNet, MessageEventsJoinTheMessageList) {
  Task* t = TaskCreate(root_, &InitX32, 5000, 0);
  std::vector<uint8_t> p(212, 0);
  NetPut32(p.data(), 2);
  NetPut32(p.data() + 4, 17);
  NetPut32(p.data() + 8, 18);
  const TaskUpdateMessage u{1, UPDATE_MESSAGE, p.data(), 212};
  const int32_t before = PlaneData(t)->messages.count;
  PlaneLocalEvent(t, &u);
  ASSERT_EQ(PlaneData(t)->messages.count, before + 1);
  // Phrase i sits at byte 4 + 4 * i, so the 18 written at byte 8 is phrase 1.
  EXPECT_EQ(PlaneData(t)->messages.messages[before].phrases[1], 18);
  NetPut32(p.data(), 51);  // more words than a record holds
  PlaneLocalEvent(t, &u);
  EXPECT_EQ(PlaneData(t)->messages.count, before + 1);
}

}  // namespace
