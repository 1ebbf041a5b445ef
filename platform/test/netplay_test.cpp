/*
 * Checks network play on two transports with the same session calls: an in-process loopback, and
 * the real one over UDP on 127.0.0.1. Sessions are made by Host or Join, report what happened
 * through Poll, and leave the game when they are destroyed. On the loopback, events are there at
 * once and can be counted exactly. On the real transport they take time, so those tests poll in
 * bounded loops and run a blocking Join in a thread while another member answers.
 */
#include "platform/netplay.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <cstring>

#include "platform/clock.h"

namespace {

using platform::NetAddress;
using platform::NetEvent;

// Bytes not listed are zero. The loopback test expects List to return the whole block unchanged.
uint8_t kDesc[platform::kNetDescriptionSize] = {80, 0, 0, 0, 4};

// Without a port the default one is filled in. A port must be a whole number that fits: 0, 70000
// (above 65535) and 12x are refused, as is a missing host.
TEST(NetAddress, ParsesAndRefuses) {
  NetAddress a;
  std::string why;
  ASSERT_TRUE(platform::NetParseAddress("10.0.0.2:4000", a, why));
  EXPECT_EQ(a.host, "10.0.0.2");
  EXPECT_EQ(a.port, 4000);
  ASSERT_TRUE(platform::NetParseAddress("localhost", a, why));
  EXPECT_EQ(a.port, platform::kNetDefaultPort);
  for (const char* bad : {"", "h:", "h:0", "h:70000", "h:12x", ":5"}) {
    // Cleared on each round so that every refusal has to give its own reason.
    why.clear();
    EXPECT_FALSE(platform::NetParseAddress(bad, a, why)) << bad;
    EXPECT_FALSE(why.empty()) << bad;
  }
}

TEST(NetAddress, LobbyNeedsTheVariable) {
  NetAddress a;
  std::string why;
  unsetenv("PLATFORM_NET_LOBBY");
  EXPECT_FALSE(platform::NetLobbyAddress(a, why));
  EXPECT_NE(why.find("PLATFORM_NET_LOBBY"), std::string::npos);
  setenv("PLATFORM_NET_LOBBY", "127.0.0.1", 1);
  EXPECT_FALSE(platform::NetLobbyAddress(a, why));
  setenv("PLATFORM_NET_LOBBY", "127.0.0.1:3111", 1);
  EXPECT_TRUE(platform::NetLobbyAddress(a, why));
  EXPECT_EQ(a.port, 3111);
  unsetenv("PLATFORM_NET_LOBBY");
}

// Takes all waiting events. Counts after a call therefore cover only what arrived since that
// session was last drained.
std::vector<NetEvent> Drain(platform::NetSession& s) {
  std::vector<NetEvent> out;
  NetEvent e;
  while (s.Poll(e)) out.push_back(e);
  return out;
}

TEST(NetLoopback, MembersMessagesAndLeaving) {
  auto net = platform::NetLoopback::Create();
  std::string why;
  const NetAddress at{"game", 1};
  auto host = net->Host(at, kDesc, "HOST", why);
  ASSERT_TRUE(host);
  EXPECT_FALSE(net->Host(at, kDesc, "AGAIN", why));  // one game per address
  auto list = net->List(at, why);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].players, 1);
  EXPECT_EQ(std::memcmp(list[0].description, kDesc, sizeof kDesc), 0);
  auto a = net->Join(at, "A", why);
  auto b = net->Join(at, "B", why);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->LocalId(), 0);
  EXPECT_NE(a->LocalId(), b->LocalId());
  // Members are listed in the order they came, the host first, and the list includes the caller.
  EXPECT_EQ(b->Players(), (std::vector<int32_t>{host->LocalId(), a->LocalId(), b->LocalId()}));
  auto seen = Drain(*host);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].kind, NetEvent::Kind::PlayerJoined);
  EXPECT_EQ(seen[0].name, "A");
  // Throws away the news of B joining, so that the later check on A sees only the effect of the
  // message.
  Drain(*a);

  const uint8_t msg[3] = {1, 2, 3};
  // Receiver 0 means all other members.
  ASSERT_TRUE(a->Send(0, msg, 3, false));
  auto got = Drain(*host);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].player, a->LocalId());
  EXPECT_EQ(got[0].data, (std::vector<uint8_t>{1, 2, 3}));
  // Exactly one event: B, who came last, is told of no earlier joins and finds those members
  // through Players.
  EXPECT_EQ(Drain(*b).size(), 1u);
  EXPECT_TRUE(Drain(*a).empty());  // not to itself
  // Three refusals follow: an unknown receiver, an empty message and one that is a byte over the
  // limit.
  EXPECT_FALSE(a->Send(999, msg, 3, true));
  EXPECT_FALSE(a->Send(0, msg, 0, true));
  std::vector<uint8_t> big(platform::kNetMaxMessage + 1);
  EXPECT_FALSE(a->Send(0, big.data(), big.size(), true));

  // A filter that returns true drops the message; this one would drop them all.
  net->SetDropFilter([](int32_t, int32_t, const std::vector<uint8_t>&) { return true; });
  a->Send(0, msg, 3, false);
  EXPECT_TRUE(Drain(*host).empty());
  a->Send(0, msg, 3, true);  // guaranteed ones are never dropped
  EXPECT_EQ(Drain(*host).size(), 1u);
  net->SetDropFilter(nullptr);

  // Kept in a variable because the id is still needed for the checks after the disconnect.
  const int32_t aid = a->LocalId();
  // Cutting a member off looks different from each side: the others get PlayerLeft, the member
  // itself gets SessionLost.
  net->Disconnect(aid);
  auto left = Drain(*host);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].kind, NetEvent::Kind::PlayerLeft);
  EXPECT_EQ(left[0].player, aid);
  auto lost = Drain(*a);
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost[0].kind, NetEvent::Kind::SessionLost);
  std::string name;
  EXPECT_FALSE(host->PlayerName(aid, name));
  // Destroying the host's session is how it leaves. The game goes on with B as its one remaining
  // member.
  host.reset();
  auto rest = Drain(*b);  // the guaranteed message, A lost, the host gone
  // B was last drained after the first message. The dropped message left nothing, so three events
  // remain.
  ASSERT_EQ(rest.size(), 3u);
  EXPECT_EQ(rest[1].player, aid);
  EXPECT_EQ(rest[2].kind, NetEvent::Kind::PlayerLeft);
  EXPECT_EQ(b->Players().size(), 1u);
}

// A UDP port nobody holds now, as the system hands one out: tests run side
// by side in processes whose ids are neighbours, so a port worked out from
// the id can be another test's.
uint16_t FreePort() {
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  // Without a socket the port is derived from the process id and lies between 20000 and 39999.
  if (fd < 0) return static_cast<uint16_t>(20000 + getpid() % 20000);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t n = sizeof a;
  uint16_t port = 0;
  // Binding to port 0 lets the system choose; getsockname then tells which port it chose, in
  // network byte order.
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
    port = ntohs(a.sin_port);
  // The port has to be released here so that the host under test can bind it.
  close(fd);
  return port ? port : static_cast<uint16_t>(20000 + getpid() % 20000);
}
// Chosen on the first call and the same for the rest of the process.
uint16_t TestPort() {
  static const uint16_t port = FreePort();
  return port;
}

// Polls for about 3 seconds (300 rounds of 10 ms) until an event of the wanted kind comes. Events
// of other kinds met on the way are discarded, so wait for things in the order they happen. Use
// out only after a true result.
bool WaitFor(platform::NetSession& s, NetEvent::Kind kind, NetEvent& out) {
  for (int i = 0; i < 300; ++i) {
    while (s.Poll(out))
      if (out.kind == kind) return true;
    usleep(10000);
  }
  return false;
}

TEST(NetEnet, JoinSendLeave) {
  setenv("PLATFORM_NET_ADDRESS", "127.0.0.1", 1);
  auto& net = platform::NetTransportGet();
  const NetAddress at{"127.0.0.1", TestPort()};
  std::string why;
  auto host = net.Host(at, kDesc, "HOST", why);
  ASSERT_TRUE(host) << why;
  // A join waits for the answer, so the joiner runs in a thread while the
  // host is polled here as its game would.
  std::unique_ptr<platform::NetSession> a;
  // Atomic because the joining thread sets it while this thread reads it.
  std::atomic<bool> done{false};
  std::thread t([&] {
    std::string w;
    a = net.Join(at, "A", w);
    done = true;
  });
  // Polls the host for up to about 2 seconds (400 rounds of 5 ms) and stops early once the join
  // has returned. The events are thrown away, including the news of A joining.
  for (int i = 0; i < 400 && !done; ++i) {
    NetEvent e;
    while (host->Poll(e)) {
    }
    usleep(5000);
  }
  // The session pointer is written by the thread, so it may be read only after this.
  t.join();
  ASSERT_TRUE(a);
  NetEvent e;
  const uint8_t msg[2] = {7, 9};
  ASSERT_TRUE(a->Send(host->LocalId(), msg, 2, true));
  ASSERT_TRUE(WaitFor(*host, NetEvent::Kind::Message, e));
  EXPECT_EQ(e.player, a->LocalId());
  EXPECT_EQ(e.data, (std::vector<uint8_t>{7, 9}));
  const int32_t aid = a->LocalId();
  a.reset();
  ASSERT_TRUE(WaitFor(*host, NetEvent::Kind::PlayerLeft, e));
  EXPECT_EQ(e.player, aid);
  // A host that leaves says goodbye: the last joiner sees it go, and its
  // session is not lost (only a time-out of its last connection loses it).
  done = false;
  // A thread object can be assigned again only once it has been joined; assigning over a running
  // one would end the program.
  t = std::thread([&] {
    std::string w;
    a = net.Join(at, "B", w);
    done = true;
  });
  for (int i = 0; i < 400 && !done; ++i) {
    while (host->Poll(e)) {
    }
    usleep(5000);
  }
  t.join();
  ASSERT_TRUE(a);
  host.reset();
  ASSERT_TRUE(WaitFor(*a, NetEvent::Kind::PlayerLeft, e));
  // Keeps watching for another 200 ms (20 rounds of 10 ms), since a lost session could be reported
  // later than the host's goodbye.
  for (int i = 0; i < 20; ++i) {
    while (a->Poll(e)) EXPECT_NE(e.kind, NetEvent::Kind::SessionLost);
    usleep(10000);
  }
  unsetenv("PLATFORM_NET_ADDRESS");
}

// A joiner that takes the game over listens where the game was found once
// the old host's socket is free (asked again meanwhile), and a later joiner
// reaching that address gets into the game through it.
TEST(NetEnet, TheMachineThatTakesOverAnswersAtTheGamesAddress) {
  setenv("PLATFORM_NET_ADDRESS", "127.0.0.1", 1);
  auto& net = platform::NetTransportGet();
  // Takes a port of its own instead of TestPort, so the sockets of the previous test play no part.
  const NetAddress at{"127.0.0.1", FreePort()};
  std::string why;
  auto host = net.Host(at, kDesc, "HOST", why);
  ASSERT_TRUE(host) << why;
  // Joins in a thread while another member is polled. That member is a parameter because the host
  // answers the first join and B, after taking over, the second.
  auto join = [&](std::unique_ptr<platform::NetSession>& member, const char* name,
                  platform::NetSession& answering) {
    std::atomic<bool> done{false};
    std::thread t([&] {
      std::string w;
      member = net.Join(at, name, w);
      done = true;
    });
    NetEvent e;
    for (int i = 0; i < 400 && !done; ++i) {
      while (answering.Poll(e)) {
      }
      usleep(5000);
    }
    t.join();
  };
  std::unique_ptr<platform::NetSession> b, c;
  join(b, "B", *host);
  ASSERT_TRUE(b);
  EXPECT_FALSE(b->AnswerAtGameAddress(why));  // the host still listens there
  host.reset();
  NetEvent e;
  // B must first learn that the host has gone before it tries to take its place.
  ASSERT_TRUE(WaitFor(*b, NetEvent::Kind::PlayerLeft, e));
  bool answering = false;
  // The address may not be free at once, so B asks again for up to about 2 seconds (100 rounds of
  // 20 ms).
  for (int i = 0; i < 100 && !answering; ++i) {
    answering = b->AnswerAtGameAddress(why);
    usleep(20000);
  }
  ASSERT_TRUE(answering) << why;
  // C uses the same address as B did, but now it is B that lets it in.
  join(c, "C", *b);
  ASSERT_TRUE(c);
  std::string name;
  // B must know the newcomer by name, which shows that C entered B's game and not one of its own.
  EXPECT_TRUE(b->PlayerName(c->LocalId(), name));
  EXPECT_EQ(name, "C");
  EXPECT_NE(c->LocalId(), b->LocalId());
  unsetenv("PLATFORM_NET_ADDRESS");
}

// No thread is needed here, as nobody has to be polled: Join gives up by itself, returns no
// session and says why.
TEST(NetEnet, NobodyThere) {
  std::string why;
  auto& net = platform::NetTransportGet();
  auto s = net.Join(NetAddress{"127.0.0.1", FreePort()}, "X", why);
  EXPECT_FALSE(s);
  EXPECT_NE(why.find("no game answers"), std::string::npos) << why;
}

}  // namespace
