// Session networking: up to eight machines in one game session, each connected
// to every other. A session carries an 80-byte description that its creator
// fills and every joiner receives; players have ids (non-zero, unique modulo
// 100000) given by the machine that answers the join. Messages are plain
// (may be lost: the game resends) or guaranteed; the sender of a received
// message is the connection it came from, never a field of the message.
// Two transports: UDP through ENet, and an in-process loopback that runs
// several machines in one test without sockets or time.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

constexpr int kNetDescriptionSize = 80;
constexpr int kNetMaxPlayers = 8;
constexpr int kNetMaxMessage = 1024;  // longer sends are refused
constexpr uint16_t kNetDefaultPort = 29130;

struct NetAddress {
  std::string host;  // numeric or a name
  uint16_t port = 0;
};
// "<host>:<port>" or "<host>" (the default port). False with a reason.
bool NetParseAddress(const char* text, NetAddress& out, std::string& why);
std::string NetAddressText(const NetAddress& address);
// Where games are hosted and looked for: PLATFORM_NET_ADDRESS, else
// 127.0.0.1 at the default port. False (with a reason) when the variable is malformed.
bool NetDefaultAddress(NetAddress& out, std::string& why);
// The lobby's game for a "/M" start: PLATFORM_NET_LOBBY=<host>:<port>.
// False when it is absent or malformed.
bool NetLobbyAddress(NetAddress& out, std::string& why);

struct NetEvent {
  enum class Kind { Message, PlayerJoined, PlayerLeft, SessionLost };
  Kind kind = Kind::Message;
  int32_t player = 0;  // the sender, or the player who joined or left
  std::string name;    // PlayerJoined: the player's name
  std::vector<uint8_t> data;
};

struct NetSessionInfo {
  NetAddress address;
  uint8_t description[kNetDescriptionSize] = {};
  int32_t players = 0;
};

// One machine's membership of a session. Destroying it leaves the session.
class NetSession {
 public:
  virtual ~NetSession() = default;
  virtual int32_t LocalId() const = 0;
  virtual void Description(uint8_t out[kNetDescriptionSize]) const = 0;
  // Every player known, this one included, in the order they joined.
  virtual std::vector<int32_t> Players() const = 0;
  // False when the player is not (or no longer) in the session.
  virtual bool PlayerName(int32_t id, std::string& name) const = 0;
  // To one player, or with `to` 0 to every other player. False when the
  // player is unknown, the size is 0 or above kNetMaxMessage, or the send fails.
  virtual bool Send(int32_t to, const void* data, size_t size, bool guaranteed) = 0;
  // Services the connections and hands out the next waiting event; false when none waits.
  virtual bool Poll(NetEvent& out) = 0;
  // A member that has taken the game over from the machine that opened it
  // answers at the address the game was found at, so that machines joining
  // later (told that address) find it. False with a reason when it cannot
  // listen there (yet: ask again); true at once for the opener and the loopback.
  virtual bool AnswerAtGameAddress(std::string& why) {
    (void)why;
    return true;
  }
};

class NetTransport {
 public:
  virtual ~NetTransport() = default;
  // Opens a session at `address`, this machine its first player.
  virtual std::unique_ptr<NetSession> Host(const NetAddress& address,
                                           const uint8_t description[kNetDescriptionSize],
                                           const std::string& name, std::string& why) = 0;
  // The session answering at `address` (at most one), or none.
  virtual std::vector<NetSessionInfo> List(const NetAddress& address, std::string& why) = 0;
  virtual std::unique_ptr<NetSession> Join(const NetAddress& address, const std::string& name,
                                           std::string& why) = 0;
};

// The transport in use: ENet unless a test installed another (null restores ENet).
NetTransport& NetTransportGet();
void NetTransportSet(NetTransport* transport);

// The in-process loopback: sessions "hosted" at an address string are found
// there by joiners of the same object. Guaranteed and plain messages both
// arrive, in order, at the receiver's next Poll, unless the drop filter says
// otherwise. `Disconnect` makes a member vanish as a lost machine would.
class NetLoopback : public NetTransport {
 public:
  static std::unique_ptr<NetLoopback> Create();
  // Called for every plain message: true drops it. Null: none dropped.
  using DropFilter = bool (*)(int32_t from, int32_t to, const std::vector<uint8_t>& data);
  virtual void SetDropFilter(DropFilter filter) = 0;
  // The others see the player leave; the session's own Poll reports SessionLost.
  virtual void Disconnect(int32_t player) = 0;
};

}  // namespace platform
