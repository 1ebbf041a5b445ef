// Session networking over UDP with ENet. Every machine listens on its own
// socket and holds one connection to every other member. A joiner asks any
// member it can reach (the address it was given) for a place: the answer
// carries its id, the description and the other members' addresses, and the
// joiner then connects to each of them and says who it is. Channel 0 carries
// guaranteed messages, channel 1 plain ones. Packets start with one byte
// saying what they are; game messages follow that byte unchanged.
#include <enet/enet.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>

#include "platform/netplay.h"

namespace platform {

namespace {

// Runs peer-to-peer sessions without a thread of its own: packets move only while a caller is
// inside one of these functions, so a session has to be polled regularly or its connections time
// out. EnetTransport opens the socket, does a joiner's first exchange and hands the ENet host to
// an EnetSession, which then owns it. Service turns ENet events into changes of members_, peerIds_
// and order_, which are kept in step, and into queued events for Poll. Whether a peer is in
// peerIds_ decides if its packets are taken as game messages or as requests.
constexpr uint8_t kQuery = 'Q', kQueryReply = 'q', kJoin = 'J', kWelcome = 'W', kRefuse = 'R',
                  kPeerHello = 'P', kGame = 'G';
constexpr int kNameBytes = 24;
constexpr uint32_t kConnectWaitMs = 3000;
constexpr int kPeerLimit = 16;
// The word a leaving member's goodbye carries; a connection that times out
// reports 0, so the two are told apart.
constexpr uint32_t kGoodbye = 1;

// ENet is started on first use and the outcome kept, so a failed start is not tried again.
// Shutdown is left to process exit.
bool EnetReady() {
  static int state = 0;  // 0 untried, 1 up, -1 failed
  if (state == 0) {
    state = enet_initialize() == 0 ? 1 : -1;
    if (state == 1) std::atexit(&enet_deinitialize);
  }
  return state == 1;
}

// Low byte first, whatever the machine: 0x1234 goes out as 34 12, which Reader::U16 puts back
// together.
void PutU16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void PutU32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
// Names take exactly 24 bytes in a packet, padded with zeros. snprintf cuts at 23 characters to
// keep the final zero, so a 30-character name arrives as its first 23.
void PutName(std::vector<uint8_t>& b, const std::string& name) {
  char n[kNameBytes] = {};
  std::snprintf(n, sizeof n, "%s", name.c_str());
  b.insert(b.end(), n, n + kNameBytes);
}

// Reads a packet field by field; any read past the end marks it bad.
struct Reader {
  const uint8_t* p;
  size_t n, at = 0;
  bool bad = false;
  bool Need(size_t k) {
    // Once bad is set it stays set, and later reads return zeros or leave their target alone, so
    // callers may read a whole packet and test bad once. A join packet is 1 + 24 + 2 = 27 bytes;
    // with 26, the read of the port sets it.
    if (at + k > n) bad = true;
    return !bad;
  }
  uint8_t U8() { return Need(1) ? p[at++] : 0; }
  uint16_t U16() {
    if (!Need(2)) return 0;
    uint16_t v = uint16_t(p[at] | p[at + 1] << 8);
    at += 2;
    return v;
  }
  uint32_t U32() {
    if (!Need(4)) return 0;
    uint32_t v = uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 | uint32_t(p[at + 2]) << 16 |
                 uint32_t(p[at + 3]) << 24;
    at += 4;
    return v;
  }
  std::string Name() {
    if (!Need(kNameBytes)) return {};
    const char* s = reinterpret_cast<const char*>(p + at);
    at += kNameBytes;
    // The last byte is never counted as text, so a name sent without its zero cannot run into the
    // next field.
    return std::string(s, strnlen(s, kNameBytes - 1));
  }
  void Bytes(uint8_t* out, size_t k) {
    if (Need(k)) std::memcpy(out, p + at, k), at += k;
  }
};

bool SendPacket(ENetPeer* peer, const std::vector<uint8_t>& bytes, bool guaranteed) {
  ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(),
                                          guaranteed ? ENET_PACKET_FLAG_RELIABLE : 0);
  if (!packet) return false;
  // A successful send passes the packet to ENet, which frees it; after a failure it is still ours
  // to destroy.
  if (enet_peer_send(peer, guaranteed ? 0 : 1, packet) < 0) {
    enet_packet_destroy(packet);
    return false;
  }
  return true;
}

bool Resolve(const NetAddress& a, ENetAddress& out, std::string& why) {
  if (enet_address_set_host(&out, a.host.c_str()) != 0) {
    why = "cannot resolve \"" + a.host + "\"";
    return false;
  }
  out.port = a.port;
  return true;
}

class EnetSession final : public NetSession {
 public:
  EnetSession(ENetHost* host, int32_t id, const std::string& name) : host_(host), id_(id), name_(name) {}
  ~EnetSession() override {
    // Say goodbye, so that the others see this machine leave at once rather
    // than after their connections time out.
    for (auto& [id, m] : members_) enet_peer_disconnect(m.peer, kGoodbye);
    ENetEvent ev;
    int open = static_cast<int>(members_.size());
    // Gives each socket up to 20 quiet rounds of 10 ms, about 200 ms, for the goodbyes to be
    // acknowledged. Packets that still arrive are freed unread, and the loop ends early once the
    // expected number of disconnects is counted.
    for (ENetHost* h : {host_, answer_}) {
      if (!h) continue;
      for (int i = 0; i < 20 && open > 0 && enet_host_service(h, &ev, 10) >= 0;) {
        if (ev.type == ENET_EVENT_TYPE_DISCONNECT) --open;
        if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
        if (ev.type == ENET_EVENT_TYPE_NONE) ++i;
      }
    }
    if (answer_) enet_host_destroy(answer_);
    enet_host_destroy(host_);
  }
  int32_t LocalId() const override { return id_; }
  void Description(uint8_t out[kNetDescriptionSize]) const override {
    std::memcpy(out, description_, kNetDescriptionSize);
  }
  std::vector<int32_t> Players() const override {
    std::vector<int32_t> out{id_};
    for (int32_t id : order_) out.push_back(id);
    return out;
  }
  bool PlayerName(int32_t id, std::string& name) const override {
    if (id == id_) return name = name_, true;
    auto it = members_.find(id);
    if (it == members_.end()) return false;
    name = it->second.name;
    return true;
  }
  bool Send(int32_t to, const void* data, size_t size, bool guaranteed) override {
    if (size == 0 || size > size_t(kNetMaxMessage)) return false;
    std::vector<uint8_t> bytes{kGame};
    bytes.insert(bytes.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    bool ok = true;
    if (to == 0) {
      // SendPacket stands before && ok so that one failed send does not skip the remaining
      // members.
      for (auto& [id, m] : members_) ok = SendPacket(m.peer, bytes, guaranteed) && ok;
    } else {
      auto it = members_.find(to);
      if (it == members_.end()) return false;
      ok = SendPacket(it->second.peer, bytes, guaranteed);
    }
    // Sends now instead of at the next Service. Members may be connected through either socket, so
    // both are flushed.
    enet_host_flush(host_);
    if (answer_) enet_host_flush(answer_);
    return ok;
  }
  bool Poll(NetEvent& out) override {
    // Takes in what has arrived without waiting. That can queue several events while one is
    // returned, so a caller drains them by polling until false.
    Service(0);
    if (queue_.empty()) return false;
    out = std::move(queue_.front());
    queue_.pop_front();
    return true;
  }

  // Handles what arrives for up to `waitMs`; stops at the first event when
  // waiting. Returns whether anything arrived.
  bool Service(uint32_t waitMs) {
    bool any = Service(host_, waitMs);
    if (answer_) any = Service(answer_, 0) || any;
    return any;
  }

  bool AnswerAtGameAddress(std::string& why) override {
    // The machine that opened the game already listens at its address, and so does a joiner that
    // has taken over; neither has anything to do.
    if (!joined_ || answer_) return true;
    // The machine that held the address may still be closing its socket:
    // callers ask again, a bind is tried at most every half second.
    if (tried_ && enet_time_get() - lastAnswerTry_ < kAnswerRetryMs) {
      why = "waiting to listen at " + NetAddressText(gameAddress_);
      return false;
    }
    tried_ = true;
    return TryAnswer(why);
  }
  void SetGameAddress(const NetAddress& a) { gameAddress_ = a; }

 private:
  static constexpr uint32_t kAnswerRetryMs = 500;

  bool TryAnswer(std::string& why) {
    lastAnswerTry_ = enet_time_get();
    ENetAddress a{};
    if (!Resolve(gameAddress_, a, why)) return false;
    answer_ = enet_host_create(&a, kPeerLimit, 2, 0, 0);
    if (!answer_) why = "cannot listen at " + NetAddressText(gameAddress_);
    return answer_ != nullptr;
  }

  bool Service(ENetHost* host, uint32_t waitMs) {
    ENetEvent ev;
    bool any = false;
    // Waits only for the first event, then takes the rest that is ready with no wait. Zero or an
    // error ends the loop.
    while (enet_host_service(host, &ev, any ? 0 : waitMs) > 0) {
      any = true;
      switch (ev.type) {
        case ENET_EVENT_TYPE_CONNECT:
          // Enter watches this map to learn that a connection it started is up; being connected
          // does not yet make a peer a member.
          connected_[ev.peer] = true;
          break;
        case ENET_EVENT_TYPE_DISCONNECT: {
          connected_.erase(ev.peer);
          auto it = peerIds_.find(ev.peer);
          if (it != peerIds_.end()) {
            const int32_t id = it->second;
            peerIds_.erase(it);
            members_.erase(id);
            for (size_t i = 0; i < order_.size(); ++i)
              if (order_[i] == id) order_.erase(order_.begin() + long(i));
            queue_.push_back(NetEvent{NetEvent::Kind::PlayerLeft, id, {}, {}});
            // A joiner whose last connection timed out is cut off from the
            // game: its session is lost. The machine that opened the game
            // keeps it while alone (others may join).
            if (joined_ && members_.empty() && ev.data != kGoodbye && !lost_) {
              lost_ = true;
              queue_.push_back(NetEvent{NetEvent::Kind::SessionLost, 0, {}, {}});
            }
          }
          break;
        }
        case ENET_EVENT_TYPE_RECEIVE:
          OnPacket(ev.peer, ev.packet->data, ev.packet->dataLength);
          enet_packet_destroy(ev.packet);
          break;
        default:
          break;
      }
    }
    return any;
  }

 public:
  // A joiner's start: the member that answered, and the others to reach.
  bool Enter(ENetPeer* first, const uint8_t* welcome, size_t size, std::string& why) {
    joined_ = true;
    Reader r{welcome, size};
    r.U8();
    id_ = static_cast<int32_t>(r.U32());
    r.Bytes(description_, kNetDescriptionSize);
    const int count = r.U8();
    struct Other {
      int32_t id;
      std::string name;
      ENetAddress address;
    };
    std::vector<Other> others;
    // Each entry takes 4 + 24 + 4 + 2 = 34 bytes. A short packet stops the loop, and the test
    // below then rejects the whole answer.
    for (int i = 0; i < count && !r.bad; ++i) {
      Other o;
      o.id = static_cast<int32_t>(r.U32());
      o.name = r.Name();
      o.address.host = r.U32();
      o.address.port = r.U16();
      others.push_back(o);
    }
    // Id 0 would clash with the 0 that means everyone in Send. count includes the member that
    // answered but not the joiner, so it has to stay below the limit.
    if (r.bad || id_ == 0 || count < 1 || count >= kNetMaxPlayers) {
      why = "the game's answer is damaged";
      return false;
    }
    // The first entry is the member that answered.
    AddMember(first, others[0].id, others[0].name, false);
    // The first member is registered before any waiting, because Service may already receive its
    // game messages here and OnPacket would refuse them from an unknown peer. Members found this
    // way raise no PlayerJoined, since they were in the game before the joiner; Players lists
    // them.
    for (size_t i = 1; i < others.size(); ++i) {
      ENetPeer* peer = enet_host_connect(host_, &others[i].address, 2, 0);
      if (!peer) continue;
      // Up to three seconds for each member, in steps of 50 ms. Service also handles the members
      // already connected, whose events wait in the queue for the first Poll.
      const uint32_t start = enet_time_get();
      while (!connected_.count(peer) && enet_time_get() - start < kConnectWaitMs) Service(50);
      if (!connected_.count(peer)) continue;  // it left meanwhile: its leave will come
      std::vector<uint8_t> hello{kPeerHello};
      PutU32(hello, uint32_t(id_));
      PutName(hello, name_);
      SendPacket(peer, hello, true);
      AddMember(peer, others[i].id, others[i].name, false);
    }
    enet_host_flush(host_);
    return true;
  }

  void SetDescription(const uint8_t d[kNetDescriptionSize]) { std::memcpy(description_, d, kNetDescriptionSize); }
  ENetHost* Host() { return host_; }

 private:
  struct Member {
    ENetPeer* peer;
    std::string name;
  };

  void AddMember(ENetPeer* peer, int32_t id, const std::string& name, bool announce) {
    members_[id] = Member{peer, name};
    peerIds_[peer] = id;
    order_.push_back(id);
    // A connection whose reliable traffic goes unanswered is given up after at most about five
    // seconds, where ENet by default allows up to thirty.
    enet_peer_timeout(peer, 32, 2000, 5000);
    if (announce) queue_.push_back(NetEvent{NetEvent::Kind::PlayerJoined, id, name, {}});
  }

  void OnPacket(ENetPeer* peer, const uint8_t* p, size_t n) {
    if (n == 0) return;
    auto known = peerIds_.find(peer);
    if (known != peerIds_.end()) {
      // Once a peer is a member, only game messages count; a second join or hello from it is
      // ignored.
      if (p[0] != kGame) return;
      NetEvent e{NetEvent::Kind::Message, known->second, {}, {}};
      e.data.assign(p + 1, p + n);
      queue_.push_back(std::move(e));
      return;
    }
    Reader r{p, n};
    switch (r.U8()) {
      case kQuery: {
        std::vector<uint8_t> reply{kQueryReply};
        reply.insert(reply.end(), description_, description_ + kNetDescriptionSize);
        PutU32(reply, uint32_t(members_.size() + 1));
        SendPacket(peer, reply, true);
        // The _later form lets the queued reply go out first; enet_peer_disconnect would throw it
        // away.
        enet_peer_disconnect_later(peer, 0);
        return;
      }
      case kJoin: {
        const std::string name = r.Name();
        const uint16_t port = r.U16();
        // Counts this machine as well. If the limit were 8, 7 other members would make 8 and the
        // next join would be refused.
        if (r.bad || members_.size() + 1 >= size_t(kNetMaxPlayers)) {
          std::vector<uint8_t> refuse{kRefuse};
          SendPacket(peer, refuse, true);
          enet_peer_disconnect_later(peer, 0);
          return;
        }
        // One above the highest id known here: with this machine as 1 and members 2 and 4, the
        // newcomer gets 5.
        int32_t id = id_;
        for (auto& [other, m] : members_) id = std::max(id, other);
        ++id;
        std::vector<uint8_t> w{kWelcome};
        PutU32(w, uint32_t(id));
        w.insert(w.end(), description_, description_ + kNetDescriptionSize);
        w.push_back(uint8_t(members_.size() + 1));
        PutU32(w, uint32_t(id_));
        PutName(w, name_);
        // The joiner is already connected to this member and does not use its address, so zeros
        // are sent.
        PutU32(w, 0);
        PutU16(w, 0);
        for (auto& [other, m] : members_) {
          PutU32(w, uint32_t(other));
          PutName(w, m.name);
          PutU32(w, listen_.count(other) ? listen_[other].host : m.peer->address.host);
          PutU16(w, listen_.count(other) ? listen_[other].port : m.peer->address.port);
        }
        SendPacket(peer, w, true);
        // The host part is the one seen from here; the port is the one the joiner says its socket
        // is bound to.
        ENetAddress reach = peer->address;
        reach.port = port;
        listen_[id] = reach;
        AddMember(peer, id, name, true);
        return;
      }
      case kPeerHello: {
        const int32_t id = static_cast<int32_t>(r.U32());
        const std::string name = r.Name();
        // An id that is taken is refused, as AddMember would overwrite the member that holds it.
        if (r.bad || id == 0 || id == id_ || members_.count(id) ||
            members_.size() + 1 >= size_t(kNetMaxPlayers)) {
          enet_peer_disconnect_later(peer, 0);
          return;
        }
        AddMember(peer, id, name, true);
        return;
      }
      default:
        // Nothing from a connection that has not said who it is.
        std::fprintf(stderr, "net refused a packet from a connection that did not join\n");
        return;
    }
  }

  ENetHost* host_;
  int32_t id_;
  std::string name_;
  uint8_t description_[kNetDescriptionSize] = {};
  std::map<int32_t, Member> members_;
  std::map<ENetPeer*, int32_t> peerIds_;
  std::map<ENetPeer*, bool> connected_;
  std::map<int32_t, ENetAddress> listen_;
  std::vector<int32_t> order_;
  std::deque<NetEvent> queue_;
  bool joined_ = false;
  bool lost_ = false;
  NetAddress gameAddress_;      // where a joiner found the game
  ENetHost* answer_ = nullptr;  // listening there after a take-over
  bool tried_ = false;
  uint32_t lastAnswerTry_ = 0;
};

// Waits for the first packet from `peer` on a host of its own.
bool AwaitPacket(ENetHost* host, ENetPeer* peer, std::vector<uint8_t>& out) {
  const uint32_t start = enet_time_get();
  ENetEvent ev;
  // Unsigned subtraction stays right when the clock wraps: from 0xFFFFFF00 to 0x100 is 0x200, or
  // 512 ms.
  while (enet_time_get() - start < kConnectWaitMs) {
    if (enet_host_service(host, &ev, 50) <= 0) continue;
    if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
      const bool mine = ev.peer == peer;
      if (mine) out.assign(ev.packet->data, ev.packet->data + ev.packet->dataLength);
      enet_packet_destroy(ev.packet);
      if (mine) return true;
    }
    if (ev.type == ENET_EVENT_TYPE_DISCONNECT && ev.peer == peer) return false;
  }
  return false;
}

bool AwaitConnect(ENetHost* host, ENetPeer* peer) {
  const uint32_t start = enet_time_get();
  ENetEvent ev;
  while (enet_time_get() - start < kConnectWaitMs) {
    if (enet_host_service(host, &ev, 50) <= 0) continue;
    if (ev.type == ENET_EVENT_TYPE_CONNECT && ev.peer == peer) return true;
    if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
    if (ev.type == ENET_EVENT_TYPE_DISCONNECT && ev.peer == peer) return false;
  }
  return false;
}

// A socket of this machine's own, on the address it is told to use (any port).
ENetHost* LocalHost(std::string& why) {
  NetAddress self;
  if (!NetDefaultAddress(self, why)) return nullptr;
  ENetAddress bind{};
  if (!Resolve(self, bind, why)) return nullptr;
  // Port 0 lets the system pick a free one, so several programs on one machine do not collide with
  // a game's listening port.
  bind.port = 0;
  ENetHost* h = enet_host_create(&bind, kPeerLimit, 2, 0, 0);
  if (!h) why = "cannot open a socket on " + self.host;
  return h;
}

class EnetTransport final : public NetTransport {
 public:
  std::unique_ptr<NetSession> Host(const NetAddress& address,
                                   const uint8_t description[kNetDescriptionSize],
                                   const std::string& name, std::string& why) override {
    if (!EnetReady()) return why = "the network does not start", nullptr;
    ENetAddress a{};
    if (!Resolve(address, a, why)) return nullptr;
    ENetHost* h = enet_host_create(&a, kPeerLimit, 2, 0, 0);
    if (!h) return why = "cannot listen at " + NetAddressText(address), nullptr;
    // The opener is 1, so joiners get ids from 2 up.
    auto s = std::make_unique<EnetSession>(h, 1, name);
    s->SetDescription(description);
    return s;
  }

  std::vector<NetSessionInfo> List(const NetAddress& address, std::string& why) override {
    std::vector<NetSessionInfo> out;
    if (!EnetReady()) return why = "the network does not start", out;
    ENetAddress a{};
    if (!Resolve(address, a, why)) return out;
    ENetHost* h = LocalHost(why);
    if (!h) return out;
    ENetPeer* peer = enet_host_connect(h, &a, 2, 0);
    std::vector<uint8_t> reply;
    if (peer && AwaitConnect(h, peer)) {
      std::vector<uint8_t> q{kQuery};
      SendPacket(peer, q, true);
      enet_host_flush(h);
      if (AwaitPacket(h, peer, reply)) {
        Reader r{reply.data(), reply.size()};
        NetSessionInfo info;
        info.address = address;
        const bool kind = r.U8() == kQueryReply;
        r.Bytes(info.description, kNetDescriptionSize);
        info.players = static_cast<int32_t>(r.U32());
        if (kind && !r.bad) out.push_back(info);
      }
      // The host is destroyed just below, so there is no time for an acknowledged disconnect; the
      // _now form notifies the peer at once.
      enet_peer_disconnect_now(peer, 0);
    }
    if (out.empty() && why.empty()) why = "no game answers at " + NetAddressText(address);
    enet_host_destroy(h);
    return out;
  }

  std::unique_ptr<NetSession> Join(const NetAddress& address, const std::string& name,
                                   std::string& why) override {
    if (!EnetReady()) return why = "the network does not start", nullptr;
    ENetAddress a{};
    if (!Resolve(address, a, why)) return nullptr;
    ENetHost* h = LocalHost(why);
    if (!h) return nullptr;
    ENetPeer* peer = enet_host_connect(h, &a, 2, 0);
    if (!peer || !AwaitConnect(h, peer)) {
      enet_host_destroy(h);
      return why = "no game answers at " + NetAddressText(address), nullptr;
    }
    // The socket was bound to port 0, so its real port has to be asked for. Other members will
    // connect to it.
    ENetAddress mine{};
    enet_socket_get_address(h->socket, &mine);
    std::vector<uint8_t> j{kJoin};
    PutName(j, name);
    PutU16(j, mine.port);
    SendPacket(peer, j, true);
    enet_host_flush(h);
    std::vector<uint8_t> answer;
    // No packet in time leaves answer empty, which the message below reports as no answer, unlike
    // a refusal.
    if (!AwaitPacket(h, peer, answer) || answer.empty() || answer[0] != kWelcome) {
      why = answer.size() && answer[0] == kRefuse ? "the game at " + NetAddressText(address) + " is full"
                                                  : "the game at " + NetAddressText(address) + " did not answer";
      enet_peer_disconnect_now(peer, 0);
      enet_host_destroy(h);
      return nullptr;
    }
    // The session owns h from here on, so a failed Enter needs no cleanup: destroying s also
    // destroys the host. The id stays 0 until Enter reads the one assigned.
    auto s = std::make_unique<EnetSession>(h, 0, name);
    s->SetGameAddress(address);
    if (!s->Enter(peer, answer.data(), answer.size(), why)) return nullptr;
    return s;
  }
};

}  // namespace

NetTransport& NetEnetTransport() {
  // Built on first use, so it is ready even for callers that run during static initialization.
  static EnetTransport transport;
  return transport;
}

}  // namespace platform
