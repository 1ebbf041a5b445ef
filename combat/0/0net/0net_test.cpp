/*
 * Checks the session layer against an in-process loopback, with no real sockets. The fixture
 * installs the loopback as the transport before NetStartup; the layer under test is one machine,
 * and the sessions kept in others_ act as the rest. The tests cover the full player table, colour
 * numbers, oversized messages, game parameters, the switched-off network and the table's wire
 * format.
 */
#include "0net/0net.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// A game hosted here on the in-process loopback; other machines are raw
// sessions of the same loopback that the tests drive by hand.
class NetLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("PLATFORM_NET_ADDRESS");
    net_ = platform::NetLoopback::Create();
    platform::NetTransportSet(net_.get());
    NetStartup();
  }
  // The order matters: the sessions of the other machines and the layer's own are closed while the
  // loopback they came from is still installed.
  void TearDown() override {
    others_.clear();
    NetShutdown();
    platform::NetTransportSet(nullptr);
  }
  // A refused join still adds an entry, which is then null, so the indexes in others_ follow the
  // order of the calls.
  platform::NetSession* Join(const char* name) {
    std::string why;
    others_.push_back(net_->Join(platform::NetAddress{"127.0.0.1", platform::kNetDefaultPort}, name, why));
    return others_.back().get();
  }
  std::unique_ptr<platform::NetLoopback> net_;
  std::vector<std::unique_ptr<platform::NetSession>> others_;
};

TEST_F(NetLayer, NinthPlayerIsRefusedAndTheTableStays) {
  ASSERT_EQ(NetCreateGame("HOST"), 1);
  ASSERT_EQ(NetPlayerAdd(NetLocalPlayerId(), true), 1);
  for (int i = 0; i < 7; ++i) ASSERT_EQ(NetPlayerAdd(Join("P")->LocalId(), true), 1);
  EXPECT_EQ(NetPlayerTableGet().count, 8);
  // A copy of the whole table, so that a change to any field shows up in the byte comparison.
  NetPlayerTable before = NetPlayerTableGet();
  EXPECT_EQ(Join("NINTH"), nullptr);
  EXPECT_EQ(NetReceive(), 7);  // the seven joins, no ninth
  EXPECT_EQ(std::memcmp(&before, &NetPlayerTableGet(), sizeof before), 0);
  EXPECT_EQ(NetPlayerAdd(others_[3]->LocalId(), true), 1);  // already in: nothing changes
  EXPECT_EQ(std::memcmp(&before, &NetPlayerTableGet(), sizeof before), 0);
}

TEST_F(NetLayer, LowestFreeNumberIsGiven) {
  ASSERT_EQ(NetCreateGame("HOST"), 1);
  const int32_t a = Join("A")->LocalId(), b = Join("B")->LocalId(), c = Join("C")->LocalId();
  ASSERT_EQ(NetPlayerAdd(a, true), 1);
  ASSERT_EQ(NetPlayerAdd(b, true), 1);
  ASSERT_EQ(NetPlayerAdd(c, true), 1);
  EXPECT_EQ(NetPlayerTableGet().slots[2].number, 2);
  NetPlayerForget(b);  // numbers 0 and 2 taken
  // The local player takes slot 1, which B left free, and with it the free number 1.
  ASSERT_EQ(NetPlayerAdd(NetLocalPlayerId(), true), 1);
  EXPECT_EQ(NetPlayerTableGet().slots[NetLocalPlayerIndex()].number, 1);
  EXPECT_EQ(NetPlayerIndex(c), 2);
  EXPECT_EQ(NetPlayerIndex(b), -1);
  // Without a number the player still gets a slot, but keeps 255.
  ASSERT_EQ(NetPlayerAdd(b, false), 1);
  EXPECT_EQ(NetPlayerTableGet().slots[NetPlayerIndex(b)].number, 255);
  EXPECT_EQ(NetPlayerAdd(424242, true), 0);  // not in the session
}

TEST_F(NetLayer, OversizedMessageIsDroppedAndTheNextRead) {
  ASSERT_EQ(NetCreateGame("HOST"), 1);
  platform::NetSession* a = Join("A");
  // 400 bytes are over the limit of 312, while 12 fit.
  std::vector<uint8_t> big(400, 1), small(12, 2);
  a->Send(NetLocalPlayerId(), big.data(), big.size(), false);
  a->Send(NetLocalPlayerId(), small.data(), small.size(), false);
  EXPECT_EQ(NetReceive(), 2);  // the join, then the small one
  EXPECT_EQ(NetMessageGet(0)->sender, 0);
  // Reading one byte is enough, since the type is little-endian and 3 fits in the lowest byte.
  EXPECT_EQ(int32_t(NetMessageGet(0)->data[0]), NET_SYS_CREATEPLAYER);
  EXPECT_EQ(NetMessageGet(1)->sender, a->LocalId());
  EXPECT_EQ(NetMessageGet(1)->size, 12);
  EXPECT_EQ(NetMessageGet(1)->data[0], 2);
}

TEST_F(NetLayer, GameParametersTravelInTheDescription) {
  NetSetGameScenario(1, 3);
  NetSetGameHour(14);
  NetSetGameDay(2);
  NetSetKillLimit(10);
  NetSetGunsOnly(1);
  ASSERT_EQ(NetCreateGame("HOST"), 1);
  EXPECT_EQ(NetSessionDescription()[64], 7);
  // A joiner reads them from the session it joined.
  NetCloseGame();
  std::string why;
  // Stands in for another machine's game. With the layer's own session closed,
  // NetSessionDescription returns the bytes for the next game, which still hold the parameters and
  // the name HOST. The array is static because its pointer is used after the lambda has returned.
  auto host = net_->Host(platform::NetAddress{"127.0.0.1", platform::kNetDefaultPort}, [] {
    static uint8_t d[80];
    std::memcpy(d, NetSessionDescription(), 80);
    return d;
  }(), "OTHER", why);
  ASSERT_TRUE(host);
  const char* const* list = NetEnumSessions();
  ASSERT_TRUE(list && list[0]);
  // The name comes from the description, not from the player name OTHER. Eight places less the one
  // host leave 7, padded to two characters.
  EXPECT_STREQ(list[0], "1. ZFK - Game created by HOST. Slots:  7");
  ASSERT_EQ(NetJoinGame(0, "ME"), 1);
  int32_t disc = -1, scenario = -1;
  NetGetGameScenario(&disc, &scenario);
  EXPECT_EQ(disc, 1);
  EXPECT_EQ(scenario, 3);
  EXPECT_EQ(NetGetGameHour(), 14);
  EXPECT_EQ(NetGetGameDay(), 2);
  EXPECT_EQ(NetGetKillLimit(), 10);
  EXPECT_EQ(NetGetGunsOnly(), 1);
  EXPECT_EQ(NetJoinGame(3, "ME"), 0);  // no such session
}

TEST_F(NetLayer, NetworkOffSendsNothing) {
  ASSERT_EQ(NetCreateGame("HOST"), 1);
  platform::NetSession* a = Join("A");
  // The session stays open, so the zeros below come from the switch and not from a missing
  // session.
  NetDisable();
  const uint8_t m[12] = {};
  EXPECT_EQ(NetSend(a->LocalId(), 0, m, 12), 0);
  platform::NetEvent e;
  EXPECT_FALSE(a->Poll(e));
  EXPECT_EQ(NetPlayerAdd(a->LocalId(), true), 0);
  EXPECT_EQ(NetReceive(), 0);
}

TEST(NetPlayerTableBytes, RoundTrip) {
  NetPlayerTable t{};
  t.count = 2;
  t.groupId = 77;
  t.hostId = 5;
  // A negative and a two-byte score show that both the sign and the high byte survive.
  t.slots[1] = NetPlayerSlot{123456, 3, 6, -2, 300, "PILOT"};
  uint8_t bytes[kNetPlayerTableBytes];
  NetPlayerTableWrite(t, bytes);
  // Slot 1 starts after the 12 header bytes and one slot of 34, at offset 46.
  EXPECT_EQ(bytes[12 + 34], 0x40);  // 123456 = 0x1E240, little-endian
  NetPlayerTable back{};
  NetPlayerTableRead(bytes, back);
  EXPECT_EQ(back.slots[1].id, 123456);
  EXPECT_EQ(back.slots[1].kills, -2);
  EXPECT_EQ(back.slots[1].deaths, 300);
  EXPECT_STREQ(back.slots[1].name, "PILOT");
  EXPECT_EQ(back.hostId, 5);
}

}  // namespace
