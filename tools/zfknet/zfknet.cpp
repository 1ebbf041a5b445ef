// zfknet <address>:<port> [seed]: joins the zfk network game hosted there as
// a player named ROGUE, answers what a player must (acknowledgements,
// heartbeats) and sends one of each bad message: while the host waits in its
// lobby or its loading handshake, the garbled lobby messages (a player state
// out of range, a team colour out of range, a state message cut short); once
// the host flies, one
// too short, one too long, one of an unknown kind, a forged player table, a
// forged reject, a garbled position, and random bytes that are no message.
// Prints "sent <what>" for each; exit 0 when all went out, 1 otherwise.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "0net/0net.h"
#include "platform/netplay.h"

namespace {

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
std::vector<uint8_t> Msg(int32_t target, int32_t kind, size_t size = 12) {
  std::vector<uint8_t> m(size, 0);
  Put32(m.data(), uint32_t(target));
  Put32(m.data() + 4, uint32_t(kind));
  return m;
}

bool KnownKind(uint32_t kind) {
  if (kind >= 128 && kind < 256) kind -= 128;
  return kind <= 9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: zfknet <address>:<port> [seed]\n");
    return 2;
  }
  platform::NetAddress at;
  std::string why;
  if (!platform::NetParseAddress(argv[1], at, why)) {
    std::fprintf(stderr, "zfknet: %s\n", why.c_str());
    return 2;
  }
  std::mt19937 random(argc > 2 ? unsigned(std::atoi(argv[2])) : 1u);
  auto session = platform::NetTransportGet().Join(at, "ROGUE", why);
  if (!session) {
    std::fprintf(stderr, "zfknet: %s\n", why.c_str());
    return 1;
  }
  int32_t host = 0, slot = -1;
  bool flying = false, waiting = false;
  int sent = 0, flyingFor = 0, lobbySent = 0, waitingFor = 0;
  for (int tick = 0; tick < 6000; ++tick) {  // 10 ms each
    platform::NetEvent e;
    while (session->Poll(e)) {
      if (e.kind != platform::NetEvent::Kind::Message || e.data.size() < 12) continue;
      const uint32_t kind = Get32(e.data.data() + 4);
      if (kind > 128 && kind < 256) {
        auto ack = Msg(0, 128);
        std::memcpy(ack.data() + 8, e.data.data() + 8, 4);
        session->Send(e.player, ack.data(), ack.size(), false);
      }
      if ((kind & 127) == 1 && e.data.size() >= 12 + size_t(kNetPlayerTableBytes)) {
        NetPlayerTable t{};
        NetPlayerTableRead(e.data.data() + 12, t);
        host = t.hostId;
        for (int i = 0; i < kNetPlayerSlots; ++i) {
          if (t.slots[i].id == session->LocalId()) slot = i;
          if (t.slots[i].id == host && t.slots[i].state == 1) flying = true;
          if (t.slots[i].id == host) waiting = t.slots[i].state == 2 || t.slots[i].state == 3;
        }
      }
    }
    if (host != 0 && tick % 20 == 0) {
      auto beat = Msg(0, 3);
      session->Send(host, beat.data(), beat.size(), false);
    }
    if (waiting && !flying && slot >= 0 && ++waitingFor % 30 == 0 && lobbySent < 3) {
      std::vector<uint8_t> m;
      const char* what = "";
      switch (lobbySent) {
        case 0: what = "lobby-state"; m = Msg(0, 6, 14); m[12] = 9; break;
        case 1: what = "lobby-colour"; m = Msg(0, 7, 15); m[14] = 12; break;
        default: what = "lobby-short"; m = Msg(0, 6, 13); m[12] = 2; break;
      }
      // Guaranteed, so that each one reaches the host: the transport throttles
      // unguaranteed sends while the host is slow (as at its flight's start
      // on a loaded machine) and dropped some of them before they left.
      if (!session->Send(host, m.data(), m.size(), true)) {
        std::fprintf(stderr, "zfknet: sending %s failed\n", what);
        return 1;
      }
      std::printf("sent %s\n", what);
      std::fflush(stdout);
      ++lobbySent;
    }
    if (flying && slot >= 0 && ++flyingFor % 30 == 0 && sent < 7) {
      std::vector<uint8_t> m;
      const char* what = "";
      switch (sent) {
        case 0: what = "short"; m.assign(7, 1); break;
        case 1: what = "oversized"; m = Msg(0, 3, 400); break;
        case 2: what = "unknown"; m = Msg(0, 42); break;
        case 3: {
          what = "forged-table";
          m = Msg(0, 1, 12 + kNetPlayerTableBytes);
          NetPlayerTable t{};
          t.count = 1;
          t.hostId = session->LocalId();
          t.slots[0] = NetPlayerSlot{session->LocalId(), 1, 0, 0, 0, "ROGUE"};
          NetPlayerTableWrite(t, m.data() + 12);
          break;
        }
        case 4: what = "forged-reject"; m = Msg(0, 5); break;
        case 5: {
          what = "garbled-position";
          m = Msg(slot * 1000000 + 1, 2, 20 + 148);
          std::memcpy(m.data() + 20, "X32", 3);
          const double nan = std::numeric_limits<double>::quiet_NaN();
          std::memcpy(m.data() + 20 + 49, &nan, 8);
          break;
        }
        default: {
          what = "random";
          do {
            m.resize(12 + random() % 280);
            for (uint8_t& b : m) b = uint8_t(random());
          } while (KnownKind(Get32(m.data() + 4)));
          break;
        }
      }
      // Guaranteed, so that each one reaches the host: the transport throttles
      // unguaranteed sends while the host is slow (as at its flight's start
      // on a loaded machine) and dropped some of them before they left.
      if (!session->Send(host, m.data(), m.size(), true)) {
        std::fprintf(stderr, "zfknet: sending %s failed\n", what);
        return 1;
      }
      std::printf("sent %s\n", what);
      std::fflush(stdout);
      ++sent;
    }
    if (sent == 7 && lobbySent == 3 && flyingFor > 300) return 0;
    usleep(10000);
  }
  std::fprintf(stderr, "zfknet: %s\n", !lobbySent ? "the host never waited in its lobby"
                                       : flying ? "not all messages went out" : "the host never flew");
  return 1;
}
