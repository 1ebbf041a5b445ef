// Session networking: addresses, the transport in use and the in-process loopback.
#include "platform/netplay.h"

#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>

namespace platform {

// Turns address text into host and port, chooses the transport that sessions run on, and offers a
// loopback that runs whole sessions inside one process. In the loopback, groups are keyed by
// address text and members by id; a LoopSession holds its id and a pointer to the shared Loopback,
// which keeps the rest. Sending puts an event straight into the receiver's queue, and Poll takes
// from the session's own queue. There is no locking, so calls have to come from one thread at a
// time.
NetTransport& NetEnetTransport();  // netplay_enet.cpp

namespace {
// Null means the ENet transport. The pointer is not owned, so whoever sets one must keep it alive
// until it is replaced.
NetTransport* g_transport = nullptr;
}  // namespace

NetTransport& NetTransportGet() { return g_transport ? *g_transport : NetEnetTransport(); }
void NetTransportSet(NetTransport* transport) { g_transport = transport; }

bool NetParseAddress(const char* text, NetAddress& out, std::string& why) {
  if (!text || !*text) {
    why = "empty address";
    return false;
  }
  std::string s(text);
  const size_t colon = s.rfind(':');
  NetAddress a;
  a.port = kNetDefaultPort;
  if (colon == std::string::npos) {
    a.host = s;
  } else {
    a.host = s.substr(0, colon);
    const std::string port = s.substr(colon + 1);
    char* end = nullptr;
    const long p = std::strtol(port.c_str(), &end, 10);
    // strtol alone would accept "80x" as 80 and an empty string as 0. A number too large for long
    // is clamped, so it also fails the range test.
    if (port.empty() || *end || p < 1 || p > 65535) {
      why = "bad port \"" + port + "\" in \"" + s + "\"";
      return false;
    }
    a.port = static_cast<uint16_t>(p);
  }
  if (a.host.empty()) {
    why = "no host in \"" + s + "\"";
    return false;
  }
  out = a;
  return true;
}

std::string NetAddressText(const NetAddress& a) { return a.host + ":" + std::to_string(a.port); }

bool NetDefaultAddress(NetAddress& out, std::string& why) {
  const char* v = std::getenv("PLATFORM_NET_ADDRESS");
  if (!v || !*v) {
    out = NetAddress{"127.0.0.1", kNetDefaultPort};
    return true;
  }
  if (NetParseAddress(v, out, why)) return true;
  why = "PLATFORM_NET_ADDRESS: " + why;
  return false;
}

bool NetLobbyAddress(NetAddress& out, std::string& why) {
  const char* v = std::getenv("PLATFORM_NET_LOBBY");
  if (!v || !*v) {
    why = "PLATFORM_NET_LOBBY is not set";
    return false;
  }
  // The parser would quietly fill in the default port, but a lobby must name its own, so a missing
  // colon is refused first.
  if (!std::strchr(v, ':')) {
    why = "PLATFORM_NET_LOBBY needs <address>:<port>, not \"" + std::string(v) + "\"";
    return false;
  }
  if (NetParseAddress(v, out, why)) return true;
  why = "PLATFORM_NET_LOBBY: " + why;
  return false;
}

// ---- the in-process loopback

namespace {

class Loopback;

struct LoopGroup {
  uint8_t description[kNetDescriptionSize] = {};
  std::vector<int32_t> members;  // in join order
};

// lost marks a member cut off by Disconnect. The entry stays until its session is destroyed, so
// that events already queued can still be polled.
struct LoopMember {
  std::string name;
  std::string group;
  std::deque<NetEvent> queue;
  bool lost = false;
};

class LoopSession final : public NetSession {
 public:
  LoopSession(Loopback* net, int32_t id) : net_(net), id_(id) {}
  ~LoopSession() override;
  int32_t LocalId() const override { return id_; }
  void Description(uint8_t out[kNetDescriptionSize]) const override;
  std::vector<int32_t> Players() const override;
  bool PlayerName(int32_t id, std::string& name) const override;
  bool Send(int32_t to, const void* data, size_t size, bool guaranteed) override;
  bool Poll(NetEvent& out) override;

 private:
  // Not owned: the destructor calls into it, so the Loopback must outlive its sessions.
  Loopback* net_;
  int32_t id_;
};

class Loopback final : public NetLoopback {
 public:
  std::unique_ptr<NetSession> Host(const NetAddress& address,
                                   const uint8_t description[kNetDescriptionSize],
                                   const std::string& name, std::string& why) override {
    const std::string key = NetAddressText(address);
    // Tested before groups_[key] below, which would otherwise pick up the running game's group and
    // overwrite its description.
    if (groups_.count(key)) {
      why = "address " + key + " is in use";
      return nullptr;
    }
    LoopGroup& g = groups_[key];
    std::memcpy(g.description, description, kNetDescriptionSize);
    return Enter(key, name);
  }
  std::vector<NetSessionInfo> List(const NetAddress& address, std::string& why) override {
    std::vector<NetSessionInfo> out;
    auto it = groups_.find(NetAddressText(address));
    if (it == groups_.end()) {
      why = "no game at " + NetAddressText(address);
      return out;
    }
    NetSessionInfo info;
    info.address = address;
    std::memcpy(info.description, it->second.description, kNetDescriptionSize);
    info.players = static_cast<int32_t>(it->second.members.size());
    out.push_back(info);
    return out;
  }
  std::unique_ptr<NetSession> Join(const NetAddress& address, const std::string& name,
                                   std::string& why) override {
    const std::string key = NetAddressText(address);
    auto it = groups_.find(key);
    if (it == groups_.end()) {
      why = "no game at " + key;
      return nullptr;
    }
    if (it->second.members.size() >= size_t(kNetMaxPlayers)) {
      why = "the game at " + key + " is full";
      return nullptr;
    }
    return Enter(key, name);
  }
  void SetDropFilter(DropFilter filter) override { drop_ = filter; }
  void Disconnect(int32_t player) override {
    auto it = members_.find(player);
    if (it == members_.end() || it->second.lost) return;
    // Leave does nothing for a member already marked lost, so it has to run first; otherwise the
    // others would not get PlayerLeft.
    Leave(player);
    it->second.lost = true;
    it->second.queue.push_back(NetEvent{NetEvent::Kind::SessionLost, 0, {}, {}});
  }

  // What the sessions use.
  void Leave(int32_t id) {
    auto mit = members_.find(id);
    if (mit == members_.end() || mit->second.lost) return;
    auto git = groups_.find(mit->second.group);
    if (git == groups_.end()) return;
    auto& m = git->second.members;
    // After an erase the index steps back to look at the element that moved in. At index 0 it
    // wraps round, and ++i brings it back to 0.
    for (size_t i = 0; i < m.size(); ++i)
      if (m[i] == id) m.erase(m.begin() + long(i)), --i;
    for (int32_t other : m) members_[other].queue.push_back(NetEvent{NetEvent::Kind::PlayerLeft, id, {}, {}});
    // Frees the address for a new Host. This comes last because m refers into the group.
    if (m.empty()) groups_.erase(git);
  }
  void Forget(int32_t id) { members_.erase(id); }
  const LoopGroup* GroupOf(int32_t id) const {
    auto mit = members_.find(id);
    if (mit == members_.end() || mit->second.lost) return nullptr;
    auto git = groups_.find(mit->second.group);
    return git == groups_.end() ? nullptr : &git->second;
  }
  // True for self's own id too, which lets a session look up its own name; Deliver therefore rules
  // out sending to oneself separately.
  bool Known(int32_t self, int32_t id) const {
    const LoopGroup* g = GroupOf(self);
    if (!g) return false;
    for (int32_t m : g->members)
      if (m == id) return true;
    return false;
  }
  const std::string& NameOf(int32_t id) { return members_[id].name; }
  bool Deliver(int32_t from, int32_t to, const void* data, size_t size, bool guaranteed) {
    if (!Known(from, to) || to == from) return false;
    NetEvent e{NetEvent::Kind::Message, from, {}, {}};
    e.data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    // A dropped plain message still reports success, as a sender over UDP could not tell either.
    // Guaranteed messages bypass the filter.
    if (!guaranteed && drop_ && drop_(from, to, e.data)) return true;
    members_[to].queue.push_back(std::move(e));
    return true;
  }
  bool Take(int32_t id, NetEvent& out) {
    auto it = members_.find(id);
    if (it == members_.end() || it->second.queue.empty()) return false;
    out = std::move(it->second.queue.front());
    it->second.queue.pop_front();
    return true;
  }

 private:
  std::unique_ptr<NetSession> Enter(const std::string& key, const std::string& name) {
    // Ids count up from 1 and are not reused, and 0 stays free to mean everyone in Send.
    const int32_t id = nextId_++;
    LoopGroup& g = groups_[key];
    // Runs before the newcomer is added to the list, so it gets no PlayerJoined for itself.
    for (int32_t other : g.members) {
      members_[other].queue.push_back(NetEvent{NetEvent::Kind::PlayerJoined, id, name, {}});
    }
    g.members.push_back(id);
    LoopMember& m = members_[id];
    m.name = name;
    m.group = key;
    return std::make_unique<LoopSession>(this, id);
  }

  std::map<std::string, LoopGroup> groups_;
  std::map<int32_t, LoopMember> members_;
  int32_t nextId_ = 1;
  DropFilter drop_ = nullptr;
};

LoopSession::~LoopSession() {
  // Leave needs the member's entry to find its group, so Forget comes second.
  net_->Leave(id_);
  net_->Forget(id_);
}

void LoopSession::Description(uint8_t out[kNetDescriptionSize]) const {
  const LoopGroup* g = net_->GroupOf(id_);
  if (g)
    std::memcpy(out, g->description, kNetDescriptionSize);
  else
    std::memset(out, 0, kNetDescriptionSize);
}

std::vector<int32_t> LoopSession::Players() const {
  const LoopGroup* g = net_->GroupOf(id_);
  return g ? g->members : std::vector<int32_t>{};
}

bool LoopSession::PlayerName(int32_t id, std::string& name) const {
  if (!net_->Known(id_, id)) return false;
  name = net_->NameOf(id);
  return true;
}

bool LoopSession::Send(int32_t to, const void* data, size_t size, bool guaranteed) {
  if (size == 0 || size > size_t(kNetMaxMessage)) return false;
  if (to != 0) return net_->Deliver(id_, to, data, size, guaranteed);
  const LoopGroup* g = net_->GroupOf(id_);
  if (!g) return false;
  // A copy keeps this loop valid if the drop filter called from Deliver changes the group.
  const std::vector<int32_t> members = g->members;
  for (int32_t m : members)
    if (m != id_) net_->Deliver(id_, m, data, size, guaranteed);
  return true;
}

bool LoopSession::Poll(NetEvent& out) { return net_->Take(id_, out); }

}  // namespace

std::unique_ptr<NetLoopback> NetLoopback::Create() { return std::make_unique<Loopback>(); }

}  // namespace platform
