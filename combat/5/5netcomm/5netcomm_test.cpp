/*
 * Drives the network protocol from the local machine's side over an in-memory loopback transport,
 * with raw peers and hand-built messages at the other end. The fixture builds a session, one task
 * definition, a stepped clock and the loopback; a test then hosts or joins, queues or injects
 * messages, and calls Step to let the protocol and the peers read what has arrived. Results are
 * read from the player table, the resend slots, the refusal count and the global records that the
 * task handlers fill. Those globals are shared by the tests and cleared in SetUp, so a test that
 * needs a fresh count relies on the fixture.
 */
#include "5netcomm/5netcomm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "0error/0error_testing.h"
#include "0task/0task.h"
#include "5session/5root.h"
#include "5session/5session.h"
#include "5tasktype/5tasktype.h"

namespace {

const platform::NetAddress kAt{"127.0.0.1", platform::kNetDefaultPort};

// A raw machine of the loopback, driven by the test: it answers every
// acknowledged message and keeps what it received.
struct Peer {
  std::unique_ptr<platform::NetSession> s;
  // Holds whole messages, header included, in order of arrival. Resent copies are kept too, which
  // lets a test count resends.
  std::vector<std::vector<uint8_t>> got;
  bool ack = true;
  // With -1 the comparison value is 127, which no acknowledged kind can equal, so nothing is held
  // back.
  int32_t keepKind = -1;  // acknowledged messages of this kind are not answered
  int32_t Id() const { return s->LocalId(); }
  void Pump() {
    platform::NetEvent e;
    while (s->Poll(e)) {
      // Dropping anything under 12 bytes here lets the tests read the kind and id of any entry in
      // got without a length check.
      if (e.kind != platform::NetEvent::Kind::Message || e.data.size() < 12) continue;
      const uint32_t kind = NetGet32(e.data.data() + 4);
      // An acknowledged message travels as its kind plus 128, so a kill notice (9) arrives as 137.
      // The bare 128 is itself an acknowledgement and is excluded, otherwise two ends could answer
      // each other forever.
      if (ack && kind > 128 && kind < 256 && int32_t(kind) != keepKind + 128) {
        uint8_t a[12];
        NetPut32(a, 0);
        NetPut32(a + 4, 128);
        // The id in bytes 8 to 11 is copied back unchanged; it is what ties the answer to one
        // pending message.
        std::memcpy(a + 8, e.data.data() + 8, 4);
        s->Send(e.player, a, 12, false);
      }
      got.push_back(e.data);
    }
  }
  void Send(int32_t to, const std::vector<uint8_t>& m) { s->Send(to, m.data(), m.size(), false); }
};

// Header layout: target at byte 0, kind at 4, id at 8, all little-endian. The rest stays zero, so
// callers only write the fields they care about. The size must be at least 12.
std::vector<uint8_t> Msg(int32_t target, int32_t kind, int32_t id, size_t size = 12) {
  std::vector<uint8_t> m(size, 0);
  NetPut32(m.data(), uint32_t(target));
  NetPut32(m.data() + 4, uint32_t(kind));
  NetPut32(m.data() + 8, uint32_t(id));
  return m;
}

std::vector<int32_t> g_replicaKinds;
std::vector<int32_t> g_localKinds;
int g_replicasMade = 0;
// Clearing run leaves the replica with no per-frame work, so what the tests see comes from the
// update handlers alone.
void ReplicaCreate(Task* t) {
  ++g_replicasMade;
  t->run = nullptr;
}
void ReplicaUpdate(Task*, const void* m) {
  g_replicaKinds.push_back(static_cast<const TaskUpdateMessage*>(m)->kind);
}
DamageMessage g_lastDamage{};
void LocalEvent(Task*, const void* m) {
  // DamageMessage and TaskUpdateMessage both begin with stamp and kind, so the kind can be read
  // before it is known which of the two was passed.
  const int32_t kind = static_cast<const TaskUpdateMessage*>(m)->kind;
  g_localKinds.push_back(kind);
  if (kind == UPDATE_RECIEVEDAMAGE) g_lastDamage = *static_cast<const DamageMessage*>(m);
}
void Idle(Task* t) { t->run = nullptr; }

uint32_t g_ms = 0;
// Each reading moves the clock on by 1 ms, so code that waits for time to pass gets there without
// real delay.
uint32_t FakeNow() { return g_ms += 1; }
void FakeSleep(uint32_t ms) { g_ms += ms; }

Task* g_play = nullptr;
Task* PlayTask() { return g_play; }

class Protocol : public ::testing::Test {
 protected:
  void SetUp() override {
    // A value set in the developer's environment must not reach the tests.
    unsetenv("PLATFORM_NET_ADDRESS");
    session_ = std::make_unique<Session>();
    session_->isNetworkOn = 1;
    // Mode 2 is the network game; tests that need the behaviour outside one set it to 1.
    session_->gameMode = 2;
    std::snprintf(session_->players[0].name, 32, "ME");
    session_->players[0].used = 1;
    SessionSetForTests(session_.get());
    TaskDefsReset();
    SchedSetClock(&FakeNow, &FakeSleep);
    TaskPoolInit();
    TaskType h{};
    h.CreateReplica = &ReplicaCreate;
    h.ReplicaUpdate = &ReplicaUpdate;
    h.LocalEvent = &LocalEvent;
    h.Create = &Idle;
    TaskTypeInstall("TASKTYPE_X32", h);
    const std::string defs = "DefineTaskDef(\"X32\", \"TASKTYPE_X32\", \"\", \"\", 0, \"X-32\");\r\n";
    TaskDefsReadText("MISC\\OBJECT.FLP", defs.data(), defs.size());
    // Static because only its address is handed over, and it must still exist after SetUp returns.
    static const GameHooks hooks{nullptr, nullptr, &PlayTask, nullptr, nullptr, nullptr};
    GameSetHooks(&hooks);
    g_play = TaskCreate(nullptr, &Idle, 100, 0);
    net_ = platform::NetLoopback::Create();
    // The transport has to be in place before NetStartup and before any test hosts or joins.
    platform::NetTransportSet(net_.get());
    NetProtocolReset();
    NetStartup();
    g_replicaKinds.clear();
    g_localKinds.clear();
    g_replicasMade = 0;
  }
  void TearDown() override {
    // Peers hold sessions of the loopback, so they go first. The transport pointer is cleared
    // below before the fixture's members, net_ among them, are destroyed.
    peers_.clear();
    NetShutdown();
    platform::NetTransportSet(nullptr);
    GameSetHooks(nullptr);
    TaskPoolInit();
    SchedSetClock(nullptr, nullptr);
    TaskDefsReset();
    SessionSetForTests(nullptr);
  }
  // Every caller sets up a host first, since the peer joins at kAt. Peers are held by pointer, so
  // a returned reference stays valid when a later call makes the vector grow.
  Peer& AddPeer(const char* name) {
    std::string why;
    peers_.push_back(std::make_unique<Peer>());
    peers_.back()->s = net_->Join(kAt, name, why);
    return *peers_.back();
  }
  // One pass is one protocol tick. Peers are pumped after the protocol has run, so an
  // acknowledgement they send is read by the protocol in the next pass; a round trip therefore
  // needs at least two.
  void Step(int n = 1) {
    for (int i = 0; i < n; ++i) {
      TaskRunFrame();  // the task lists, for TaskFindById
      NetTaskRun(nullptr);
      for (auto& p : peers_) p->Pump();
    }
  }
  // Counts occupied resend slots, all of them for -1 or those of one kind. The kind is given
  // without the 128 that the queued copy carries.
  int InUse(int32_t kind = -1) {
    int n = 0;
    for (int i = 0; i < kNetReliableSlots; ++i)
      n += NetReliableSlots()[i].inUse != 0 &&
           (kind < 0 || NetGet32(NetReliableSlots()[i].message + 4) == uint32_t(kind + 128));
    return n;
  }
  std::unique_ptr<Session> session_;
  std::unique_ptr<platform::NetLoopback> net_;
  std::vector<std::unique_ptr<Peer>> peers_;
};

TEST_F(Protocol, AcknowledgedBroadcastTakesOneSlotPerClient) {
  ASSERT_EQ(NetStartHost(), 1);
  AddPeer("A");
  AddPeer("B");
  AddPeer("C");
  Step(20);  // the three are entered, their state requests answered
  ASSERT_EQ(NetPlayerTableGet().count, 4);
  // A kill notice stands for any acknowledged message: the host's periodic
  // state requests go on beside it.
  const auto m = Msg(0, NET_MSG_KILL, 0, 16);
  // Player 0 addresses everyone. The broadcast is split into one pending copy per client, each
  // with its own id, so that each client's answer frees only its own copy.
  NetSendReliable(0, m.data(), 16);
  ASSERT_EQ(InUse(NET_MSG_KILL), 3);
  std::set<int32_t> ids, players;
  for (int i = 0; i < kNetReliableSlots; ++i)
    if (NetReliableSlots()[i].inUse && NetGet32(NetReliableSlots()[i].message + 4) == NET_MSG_KILL + 128u) {
      ids.insert(int32_t(NetGet32(NetReliableSlots()[i].message + 8)));
      players.insert(NetReliableSlots()[i].player);
    }
  EXPECT_EQ(ids.size(), 3u);
  EXPECT_EQ(players, (std::set<int32_t>{peers_[0]->Id(), peers_[1]->Id(), peers_[2]->Id()}));
  EXPECT_EQ(NetGet32(m.data() + 4), uint32_t(NET_MSG_KILL));  // the caller's copy stays
  Step(12);
  EXPECT_EQ(InUse(NET_MSG_KILL), 0);
  // One client's acknowledgements are lost: its copy alone stays, resent every 10 ticks.
  peers_[1]->keepKind = NET_MSG_KILL;
  peers_[1]->got.clear();
  NetSendReliable(0, m.data(), 16);
  Step(12);
  EXPECT_EQ(InUse(NET_MSG_KILL), 1);
  Step(20);
  // 32 ticks have passed since sending: the first copy plus resends 10 ticks apart gives at least
  // three, with some room for where the ticks fall.
  int copies = 0;
  for (auto& g : peers_[1]->got) copies += NetGet32(g.data() + 4) == NET_MSG_KILL + 128u;
  EXPECT_GE(copies, 3);
  // Once the peer answers again, the next resend is acknowledged; 12 passes cover the 10-tick
  // interval and the way back.
  peers_[1]->keepKind = -1;
  Step(12);
  EXPECT_EQ(InUse(NET_MSG_KILL), 0);
}

TEST_F(Protocol, PendingMessageIsDroppedAfter300TicksOrWhenItsPlayerGoes) {
  ASSERT_EQ(NetStartHost(), 1);
  Peer& a = AddPeer("A");
  Step(10);
  a.keepKind = NET_MSG_KILL;
  const auto m = Msg(0, NET_MSG_KILL, 0, 16);
  NetSendReliable(a.Id(), m.data(), 16);
  // The tick of queueing picks out this message, as the host's own state requests occupy slots of
  // the same array. The loop runs to 320, a little beyond the expected 300, so a message that is
  // never freed ends the test with a failure instead of hanging it.
  const int32_t queuedAt = NetTickCount();
  int32_t freedAt = -1;
  for (int i = 0; i < 320 && freedAt < 0; ++i) {
    Step();
    bool any = false;
    for (int k = 0; k < kNetReliableSlots; ++k)
      any |= NetReliableSlots()[k].inUse && NetReliableSlots()[k].queuedAt == queuedAt;
    if (!any) freedAt = NetTickCount();
  }
  EXPECT_EQ(freedAt - queuedAt, 300);
  NetSendReliable(a.Id(), m.data(), 16);
  // The second copy is still pending when its player leaves, so its slot must be freed by the
  // departure and not by age.
  net_->Disconnect(a.Id());
  Step();
  EXPECT_EQ(NetPlayerIndex(a.Id()), -1);
  EXPECT_EQ(InUse(), 0);
}

TEST_F(Protocol, AFullQueueDropsItsOldestMessage) {
  ASSERT_EQ(NetStartHost(), 1);
  Peer& a = AddPeer("A");
  Step(2);
  const int32_t before = NetRefusedCount();
  const auto m = Msg(0, NET_MSG_STATE_REQUEST, 0);
  // 51 messages go into 50 slots with no Step between them, so no acknowledgement can free one.
  // The last displaces the oldest, which counts as one refusal.
  for (int i = 0; i < kNetReliableSlots + 1; ++i) NetSendReliable(a.Id(), m.data(), 12);
  EXPECT_EQ(InUse(), kNetReliableSlots);
  EXPECT_EQ(NetRefusedCount(), before + 1);
}

TEST_F(Protocol, DuplicatesAreHandledOnceAndIdsAreEachSendersOwn) {
  ASSERT_EQ(NetStartHost(), 1);
  Peer& a = AddPeer("A");
  Peer& b = AddPeer("B");
  Step(3);
  // A state message is the header plus two bytes, the first being the new state. The id is chosen
  // by the test so that it can be repeated.
  auto state = [](int32_t id, uint8_t v) {
    auto m = Msg(0, NET_MSG_STATE + 128, id, 14);
    m[12] = v;
    return m;
  };
  a.Send(NetLocalPlayerId(), state(77, 3));
  Step();
  EXPECT_EQ(NetPlayerTableGet().slots[NetPlayerIndex(a.Id())].state, 3);
  a.Send(NetLocalPlayerId(), state(77, 4));  // the same id again: a resend, not handled
  Step();
  EXPECT_EQ(NetPlayerTableGet().slots[NetPlayerIndex(a.Id())].state, 3);
  b.Send(NetLocalPlayerId(), state(77, 1));  // another sender's 77
  Step();
  EXPECT_EQ(NetPlayerTableGet().slots[NetPlayerIndex(b.Id())].state, 1);
}

// The host (slot 0) goes; the local client sits in slot `GetParam()`.
class Migration : public Protocol, public ::testing::WithParamInterface<int> {};

TEST_P(Migration, HostLostChoosesTheNextHost) {
  std::string why;
  uint8_t desc[80] = {};
  NetBuildDescription(desc, "HOST");
  // The host is a raw session of the loopback, so the test decides what it sends and when it
  // vanishes.
  auto host = net_->Host(kAt, desc, "HOST", why);
  ASSERT_TRUE(host);
  Peer& x = AddPeer("X");
  Peer& y = AddPeer("Y");
  ASSERT_TRUE(NetEnumSessions());
  ASSERT_EQ(NetStartJoin(0), 1);
  const int local = GetParam();
  std::vector<int32_t> order{x.Id(), y.Id()};
  // Puts this machine at the wanted slot among the two peers: for 2 the order is X, local, Y in
  // slots 1, 2, 3, as order[i] fills slot i + 1.
  order.insert(order.begin() + (local - 1), NetLocalPlayerId());
  NetPlayerTable t{};
  t.count = 4;
  t.hostId = host->LocalId();
  t.slots[0] = NetPlayerSlot{host->LocalId(), 1, 0, 0, 0, "HOST"};
  for (int i = 0; i < 3; ++i) t.slots[i + 1] = NetPlayerSlot{order[size_t(i)], 1, uint8_t(i + 1), 0, 0, "P"};
  auto m = Msg(0, NET_MSG_TABLE, 0, 12 + kNetPlayerTableBytes);
  NetPlayerTableWrite(t, m.data() + 12);
  host->Send(NetLocalPlayerId(), m.data(), m.size(), false);
  Step();
  ASSERT_EQ(NetLocalPlayerIndex(), local);
  // The task system's machine number follows the slot in the received table; it is also the
  // millions part of the ids of this machine's tasks.
  EXPECT_EQ(TaskLocalMachine, local);
  net_->Disconnect(host->LocalId());
  Step();
  if (local == 1) {
    EXPECT_EQ(NetIsHost(), 1);
    EXPECT_EQ(NetHostId(), NetLocalPlayerId());
  } else {
    EXPECT_EQ(NetIsHost(), 0);
    // order[local - 2] is the player one slot below this machine: X in slot 1 for local 2, Y in
    // slot 2 for local 3.
    EXPECT_EQ(NetHostId(), order[size_t(local - 2)]);
  }
}
INSTANTIATE_TEST_SUITE_P(Slots, Migration, ::testing::Values(1, 2, 3));

TEST_F(Protocol, ClientTimesOutTheSilentHost) {
  std::string why;
  uint8_t desc[80] = {};
  NetBuildDescription(desc, "HOST");
  auto host = net_->Host(kAt, desc, "HOST", why);
  ASSERT_TRUE(NetEnumSessions());
  ASSERT_EQ(NetStartJoin(0), 1);
  NetPlayerTable t{};
  t.count = 2;
  t.hostId = host->LocalId();
  t.slots[0] = NetPlayerSlot{host->LocalId(), 1, 0, 0, 0, "HOST"};
  t.slots[1] = NetPlayerSlot{NetLocalPlayerId(), 1, 1, 0, 0, "ME"};
  auto m = Msg(0, NET_MSG_TABLE, 0, 12 + kNetPlayerTableBytes);
  NetPlayerTableWrite(t, m.data() + 12);
  host->Send(NetLocalPlayerId(), m.data(), m.size(), false);
  Step();
  // The table's arrival does not start the watch: a state request or reply does.
  host->Send(NetLocalPlayerId(), Msg(0, NET_MSG_HEARTBEAT_REPLY, 0).data(), 12, false);
  Step();
  EXPECT_EQ(NetSilence(0), 1);
  // The count stands at 1, so 298 more passes bring it to 299, the last tick on which the host is
  // still waited for. The next one reaches 300.
  Step(298);
  EXPECT_EQ(NetIsHost(), 0);
  Step();
  EXPECT_EQ(NetIsHost(), 1);  // the only other: this machine hosts
}

TEST_F(Protocol, StateNamesAndEmptyKillSlot) {
  EXPECT_STREQ(NetPlayerStateName(2), "Waiting in lobby");
  EXPECT_STREQ(NetPlayerStateName(7), "");
  ASSERT_EQ(NetStartHost(), 1);
  NetCreditKill(5);  // nobody there
  NetCreditKill(-3);
  // A credit for an empty or negative slot must neither queue a message nor touch the table.
  EXPECT_EQ(InUse(), 0);
  for (const NetPlayerSlot& s : NetPlayerTableGet().slots) EXPECT_EQ(s.kills, 0);
  // The host's own kill shows in its table at once, with no Step in between.
  NetCreditKill(NetLocalPlayerIndex());
  EXPECT_EQ(NetPlayerTableGet().slots[NetLocalPlayerIndex()].kills, 1);
}

TEST_F(Protocol, HostingNeedsTheNetworkSwitch) {
  session_->isNetworkOn = 0;
  EXPECT_EQ(NetStartHost(), 0);
  EXPECT_EQ(NetStartJoin(0), 0);
}

// ---- hostile input

struct Bad {
  const char* what;
  // Receives the id of the connection that will carry the message, the real host's id and this
  // machine's id. A plain function pointer suffices because the makers capture nothing.
  std::vector<uint8_t> (*make)(int32_t sender, int32_t host, int32_t local);
};

// Builds a valid two-player table and lets spoil alter it before it is written out, so that each
// bad table differs from a good one in a single respect. An empty spoil gives the good one.
std::vector<uint8_t> Table(int32_t host, int32_t local, void (*spoil)(NetPlayerTable&)) {
  NetPlayerTable t{};
  t.count = 2;
  t.hostId = host;
  t.slots[0] = NetPlayerSlot{host, 1, 0, 0, 0, "HOST"};
  t.slots[1] = NetPlayerSlot{local, 1, 1, 0, 0, "ME"};
  spoil(t);
  auto m = Msg(0, NET_MSG_TABLE, 0, 12 + kNetPlayerTableBytes);
  NetPlayerTableWrite(t, m.data() + 12);
  return m;
}

std::vector<uint8_t> Position(int32_t target, const char* name, double spoilX) {
  // The longest update: 12 bytes of header, 8 of stamp and update kind, 148 of payload, 168 in
  // all. The payload starts at byte 20.
  auto m = Msg(target, NET_MSG_UPDATE, 0, 12 + 8 + 148);
  NetPut32(m.data() + 16, UPDATE_POSITION);
  // At most 25 bytes are copied, the size of the field. A shorter name is ended by the zeros
  // already there; a 30-character one fills the field and leaves no terminator.
  std::memcpy(m.data() + 20, name, std::min<size_t>(std::strlen(name), 25));
  Matrix id{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 0};
  id.m[0][0] = spoilX;
  // The matrix follows 25 bytes of name, 12 of position and 12 of velocity, hence 49. With spoilX
  // 1.0 it is the identity; a NaN makes just this one number bad.
  NetPutMatrix(m.data() + 20 + 49, id);
  return m;
}

const Bad kAtClient[] = {
    {"short", [](int32_t, int32_t, int32_t) { return std::vector<uint8_t>(7, 1); }},
    {"unknown kind", [](int32_t, int32_t, int32_t) { return Msg(0, 42, 0); }},
    {"table shorter than its kind", [](int32_t, int32_t, int32_t) { return Msg(0, NET_MSG_TABLE, 0, 100); }},
    {"table count 9", [](int32_t, int32_t h, int32_t l) { return Table(h, l, [](NetPlayerTable& t) { t.count = 9; }); }},
    {"state 5", [](int32_t, int32_t h, int32_t l) { return Table(h, l, [](NetPlayerTable& t) { t.slots[1].state = 5; }); }},
    {"colour 8", [](int32_t, int32_t h, int32_t l) { return Table(h, l, [](NetPlayerTable& t) { t.slots[0].number = 8; }); }},
    {"unterminated name", [](int32_t, int32_t h, int32_t l) {
       return Table(h, l, [](NetPlayerTable& t) { std::memset(t.slots[0].name, 'A', 24); }); }},
    {"repeated id", [](int32_t, int32_t h, int32_t l) {
       // The count is raised to 3 so that the copied slot lies within the part of the table in
       // use.
       return Table(h, l, [](NetPlayerTable& t) { t.slots[2] = t.slots[1]; t.count = 3; }); }},
    {"table not from its host", [](int32_t s, int32_t, int32_t l) { return Table(s + 1000, l, [](NetPlayerTable&) {}); }},
    {"reject not from the host", [](int32_t, int32_t, int32_t) { return Msg(0, NET_MSG_REJECT, 0); }},
};

// The host's table reaches the client; then a rogue in the session sends each
// bad message in turn: one refusal each, the game stays on and keeps its table.
TEST_F(Protocol, ClientRefusesHostileMessages) {
  std::string why;
  uint8_t desc[80] = {};
  NetBuildDescription(desc, "HOST");
  auto host = net_->Host(kAt, desc, "HOST", why);
  Peer& rogue = AddPeer("ROGUE");
  ASSERT_TRUE(NetEnumSessions());
  ASSERT_EQ(NetStartJoin(0), 1);
  auto good = Table(host->LocalId(), NetLocalPlayerId(), [](NetPlayerTable&) {});
  host->Send(NetLocalPlayerId(), good.data(), good.size(), false);
  Step();
  ASSERT_EQ(NetLocalPlayerIndex(), 1);
  for (const Bad& b : kAtClient) {
    const int32_t before = NetRefusedCount();
    // Tables come from the host's own connection (so only their contents are
    // wrong); the reject from the rogue.
    const bool fromHost = std::string(b.what).find("table") != std::string::npos ||
                          std::string(b.what) == "short" || std::string(b.what) == "unknown kind";
    auto m = b.make(fromHost ? host->LocalId() : rogue.Id(), host->LocalId(), NetLocalPlayerId());
    (fromHost ? host.get() : rogue.s.get())->Send(NetLocalPlayerId(), m.data(), m.size(), false);
    Step();
    // Exactly one more: a message must be refused, and not counted twice on its way through the
    // checks.
    EXPECT_EQ(NetRefusedCount(), before + 1) << b.what;
    EXPECT_FALSE(NetIsClosed()) << b.what;
    EXPECT_EQ(NetLocalPlayerIndex(), 1) << b.what;
    EXPECT_EQ(NetPlayerTableGet().count, 2) << b.what;
  }
}

TEST_F(Protocol, HostRefusesForgedUpdates) {
  ASSERT_EQ(NetStartHost(), 1);
  Peer& a = AddPeer("A");
  Step(3);
  const int32_t slot = NetPlayerIndex(a.Id());
  ASSERT_EQ(slot, 1);
  // A task id is the owner's slot times 1000000 plus a number, so 1000005 belongs to slot 1, the
  // peer, and 5 to slot 0, this host. Positions and deaths may come only from the owner, while
  // events such as damage go to it.
  const int32_t own = slot * 1000000 + 5, mine = 0 * 1000000 + 5;
  struct Case {
    const char* what;
    std::vector<uint8_t> m;
  };
  auto event = [](int32_t target, int32_t kind) {
    // 36 bytes of payload are the size of a damage record, so these cases are refused for their
    // kind or target and not for their length.
    auto m = Msg(target, NET_MSG_UPDATE, 0, 20 + 36);
    NetPut32(m.data() + 16, uint32_t(kind));
    return m;
  };
  const Case cases[] = {
      {"position of another machine's task", Position(2 * 1000000 + 5, "X32", 1.0)},
      {"die of this machine's task", event(mine, UPDATE_DIE)},
      {"damage for the sender's own task", event(own, UPDATE_RECIEVEDAMAGE)},
      {"unknown definition", Position(own, "NOSUCH", 1.0)},
      {"unterminated name", Position(own, "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXX", 1.0)},
      {"not finite", Position(own, "X32", std::numeric_limits<double>::quiet_NaN())},
      {"update kind 9", event(own, 9)},
      {"short update", Msg(own, NET_MSG_UPDATE, 0, 18)},
  };
  // The cases share one running game; that no replica appears and the table keeps its two players
  // shows that none leaves a trace for the next.
  for (const Case& c : cases) {
    const int32_t before = NetRefusedCount();
    a.Send(NetLocalPlayerId(), c.m);
    Step(2);
    EXPECT_EQ(NetRefusedCount(), before + 1) << c.what;
    EXPECT_EQ(g_replicasMade, 0) << c.what;
    EXPECT_EQ(NetPlayerTableGet().count, 2) << c.what;
  }
  // A sound one makes its replica.
  a.Send(NetLocalPlayerId(), Position(own, "X32", 1.0));
  Step(2);
  EXPECT_EQ(g_replicasMade, 1);
}

TEST_F(Protocol, UpdatesFromStrangersDrawAReject) {
  ASSERT_EQ(NetStartHost(), 1);
  Peer& a = AddPeer("A");
  Step(2);
  // Removes the peer from the player table while its connection stays open, so its update arrives
  // from a sender without a slot.
  NetPlayerForget(a.Id());
  a.got.clear();
  a.Send(NetLocalPlayerId(), Position(1000005, "X32", 1.0));
  Step();
  bool rejected = false;
  for (auto& m : a.got) rejected |= NetGet32(m.data() + 4) == uint32_t(NET_MSG_REJECT);
  EXPECT_TRUE(rejected);
  EXPECT_EQ(g_replicasMade, 0);
}

// ---- task updates

TEST_F(Protocol, FirstPositionMakesOneReplicaAndTheNextGoesToIt) {
  ASSERT_EQ(NetStartHost(), 1);
  Peer& a = AddPeer("A");
  Step(3);
  const int32_t id = 1000000 + 9;
  a.Send(NetLocalPlayerId(), Position(id, "X32", 1.0));
  // Both are sent before a Step and are read in the same pass, so the second must find the replica
  // that the first has only just made.
  a.Send(NetLocalPlayerId(), Position(id, "X32", 1.0));
  Step(2);
  EXPECT_EQ(g_replicasMade, 1);
  EXPECT_EQ(g_replicaKinds.size(), 2u);
  Task* r = TaskFindById(id);
  ASSERT_NE(r, nullptr);
  a.Send(NetLocalPlayerId(), Position(id, "X32", 1.0));
  Step(2);
  EXPECT_EQ(g_replicasMade, 1);
  EXPECT_EQ(g_replicaKinds.size(), 3u);
  // Other kinds for ids without a task are dropped.
  auto die = Msg(id + 1, NET_MSG_UPDATE, 0, 20);
  NetPut32(die.data() + 16, UPDATE_DIE);
  a.Send(NetLocalPlayerId(), die);
  Step(2);
  EXPECT_EQ(g_replicasMade, 1);
}

TEST_F(Protocol, EventsForLocalTasksAreDeliveredAtOnce) {
  session_->gameMode = 1;  // also outside network games
  Task* t = TaskCreateFromDef(g_play, "X32");
  uint8_t payload[36] = {};
  // Bytes 0 to 23 hold the three doubles of the offset, 24 to 31 the strength, and 32 to 35 the
  // player slot, left at zero and so read back as slot 0.
  NetPutDouble(payload + 24, 250.0);
  NetSendTaskUpdate(t, UPDATE_RECIEVEDAMAGE, payload, 36, 0);
  EXPECT_EQ(g_localKinds, (std::vector<int32_t>{UPDATE_RECIEVEDAMAGE}));
  EXPECT_DOUBLE_EQ(g_lastDamage.strength, 250.0);  // as the record blasts of this machine give
  EXPECT_EQ(g_lastDamage.attacker, 0);
  NetSendTaskUpdate(t, UPDATE_POSITION, payload, 36, 0);
  NetSendTaskUpdate(t, UPDATE_DIE, nullptr, 0, 1);
  // Position and die updates are meant for other machines' replicas, so the local handler has seen
  // only the damage.
  EXPECT_EQ(g_localKinds.size(), 1u);
}

TEST_F(Protocol, UpdatesAreSentAtTheLongestLengthWithZeroPadding) {
  ASSERT_EQ(NetStartHost(), 1);
  Peer& a = AddPeer("A");
  Step(3);
  Task* t = TaskCreateFromDef(g_play, "X32");
  uint8_t payload[148];
  // A non-zero fill makes stray payload bytes visible if they end up in the padding.
  std::memset(payload, 0xAB, sizeof payload);
  a.got.clear();
  NetSendTaskUpdate(t, UPDATE_POSITION, payload, 148, 0);
  NetSendTaskUpdate(t, UPDATE_POSITION, payload, 125, 0);
  // Pumped directly and not through Step, so no periodic message of the host gets in among the two
  // updates.
  a.Pump();
  ASSERT_EQ(a.got.size(), 2u);
  EXPECT_EQ(a.got[0].size(), 168u);
  EXPECT_EQ(a.got[1].size(), 168u);
  // 125 payload bytes from byte 20 on end at byte 144; the remaining 23 up to 167 are padding.
  for (size_t i = 145; i < 168; ++i) EXPECT_EQ(a.got[1][i], 0) << i;
  EXPECT_EQ(NetGet32(a.got[1].data()), uint32_t(t->id));
}

TEST_F(Protocol, AgesGiveDelaysAgainstTheFastestUpdate) {
  Task* t = TaskCreateFromDef(g_play, "X32");
  NetReplicaState s;
  NetReplicaInit(&s);
  t->velocity = Vec{2.0, 0.0, 0.0};
  t->orientation = s.orientation;
  uint8_t packet[kNetPositionBytes];
  t->position = Vec{};
  ASSERT_TRUE(NetPackPosition(t, packet, "X32"));
  // The sender's tick counter need not agree with the local one, so an age means something only
  // against the smallest seen. 105 comes first and sets the minimum, 103 lowers it, both giving
  // delay 0; 108 is then 5 ticks late, and at velocity 2 the position is carried forward to 10.
  const int32_t ages[3] = {105, 103, 108}, delays[3] = {0, 0, 5}, minimum[3] = {105, 103, 103};
  for (int i = 0; i < 3; ++i) {
    SchedTicksRun = 1000;
    const TaskUpdateMessage u{1000 - ages[i], UPDATE_POSITION, packet, kNetPositionBytes};
    ASSERT_TRUE(NetApplyPosition(t, &s, &u));
    EXPECT_EQ(s.minimumAge, minimum[i]);
    EXPECT_DOUBLE_EQ(s.position.x, 2.0 * delays[i]) << i;
  }
  EXPECT_EQ(s.first, 0);
  packet[0] = 'X';
  std::memset(packet, 'X', kNetDefNameBytes);  // an unterminated name changes nothing
  const TaskUpdateMessage bad{1000, UPDATE_POSITION, packet, kNetPositionBytes};
  EXPECT_FALSE(NetApplyPosition(t, &s, &bad));
  // The bad packet's stamp gives an age of 0, which would have become the new minimum had any of
  // it been applied.
  EXPECT_EQ(s.minimumAge, 103);
}

TEST_F(Protocol, PositionsTruncateTowardZeroAndLongNamesAreNotSent) {
  Task* t = TaskCreateFromDef(g_play, "X32");
  t->position = Vec{-3.7, 2.9, 1e12};
  uint8_t packet[kNetPositionBytes];
  ASSERT_TRUE(NetPackPosition(t, packet, "X32"));
  // The three coordinates follow the 25-byte name directly, at 25, 29 and 33. The third, 1e12,
  // does not fit an int32 and is held at the largest value.
  EXPECT_EQ(int32_t(NetGet32(packet + 25)), -3);
  EXPECT_EQ(int32_t(NetGet32(packet + 29)), 2);
  EXPECT_EQ(int32_t(NetGet32(packet + 33)), 2147483647);
  NetPositionPacket back;
  ASSERT_TRUE(NetReadPosition(packet, kNetPositionBytes, back));
  EXPECT_STREQ(back.name, "X32");
  // 25 characters would fill the field and leave no room for the terminator, so 24 is the longest
  // name that can be sent.
  EXPECT_FALSE(NetPackPosition(t, packet, "ABCDEFGHIJKLMNOPQRSTUVWXY"));  // 25 characters
  EXPECT_TRUE(NetPackPosition(t, packet, "ABCDEFGHIJKLMNOPQRSTUVWX"));
}

TEST_F(Protocol, StaggeredUpdates) {
  Task* t = TaskCreateFromDef(g_play, "X32");
  t->defSerial = 3;
  std::vector<int32_t> due;
  for (int32_t tick = 0; tick < 24; ++tick) {
    SchedGameTicks = tick;
    if (NetUpdateDue(t, 8)) due.push_back(tick);
  }
  // The due ticks are those where tick plus defSerial is a multiple of the period: 5 + 3 = 8, 13 +
  // 3 = 16, 21 + 3 = 24. Tasks with different serials thus send on different ticks.
  EXPECT_EQ(due, (std::vector<int32_t>{5, 13, 21}));
  session_->gameMode = 1;
  // Tick 5 was due above, so the false result comes from the game mode alone.
  SchedGameTicks = 5;
  EXPECT_FALSE(NetUpdateDue(t, 8));
}

}  // namespace
