/*
 * Runs the one network session the program can have and keeps its state in g, on top of the
 * platform's transport. NetStartup comes first. NetEnumSessions then fills the list that
 * NetJoinGame indexes, while NetCreateGame hosts with the parameters stored beforehand by the
 * NetSet calls. A player who joins or leaves shows up here only as a message: the table changes
 * when the caller answers with NetPlayerAdd or NetPlayerForget. NetReceive refills the message
 * array from slot 0, so one batch has to be handled before the next call.
 */
#include "0net/0net.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "0error/0error.h"
#include "0trace/0trace.h"
#include "platform/msgbox.h"

namespace {

// The game's application identifier, the first thing a session description
// carries: a session of another program is not joined.
constexpr uint8_t kAppId[16] = {0x83, 0x0C, 0x2F, 0x1A, 0x82, 0x2F, 0xD1, 0x11,
                                0x98, 0x0B, 0x00, 0xA0, 0x24, 0x29, 0x32, 0x3C};
// The game group: every player entered into the table is in it. Not a player id.
constexpr int32_t kGameGroupId = 0x7FFF0001;
constexpr int kMaxSessions = 10;
// A name of 23 characters and its terminating NUL fill the 24 bytes of a slot's name.
constexpr int kMaxNameChars = 23;

// The 80-byte description, little-endian: size, flags, application id,
// maximum players, current players, the creator's name (32 bytes, the session
// shows as "ZFK - Game created by <name>"), user words 1 to 4.
constexpr int kDescSize = 0, kDescFlags = 4, kDescApp = 8, kDescMax = 24,
              kDescName = 32, kDescUser1 = 64, kDescUser2 = 68;

// Shifting byte by byte gives the same little-endian bytes on any processor: 80 becomes 50 00 00
// 00 in hexadecimal.
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void Put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

struct FoundSession {
  platform::NetSessionInfo info;
  char text[96];  // shown up to 63 characters
};

// Two descriptions are kept apart: nextDescription collects the parameters of a game still to be
// created and is not cleared between sessions, while description belongs to the session last
// hosted or joined.
struct State {
  bool available = false;
  // Set until NetStartup runs; while it is set, creating, joining, sending and receiving all
  // return 0.
  bool disabled = true;
  const char* connection = nullptr;
  bool lobby = false;
  platform::NetAddress lobbyAddress;
  std::unique_ptr<platform::NetSession> session;
  uint8_t nextDescription[platform::kNetDescriptionSize] = {};
  uint8_t description[platform::kNetDescriptionSize] = {};
  NetPlayerTable table{};
  int32_t changed[kNetPlayerSlots] = {};
  NetMessageSlot messages[kNetMessageSlots] = {};
  std::vector<FoundSession> sessions;
  // One entry more than kMaxSessions, so that a full list still ends in null.
  const char* sessionTexts[kMaxSessions + 1] = {};
  int32_t players[kNetPlayerSlots + 1] = {};
  int32_t localId = 0;
  bool answerPending = false;  // took the game over, not yet listening at its address
} g;

const char* const kConnections[] = {"UDP", nullptr};

void ErrorBox(const char* text) { platform::MessageBox("NETWORK ERROR", text); }

void ResetGameState() {
  g.table = NetPlayerTable{};
  g.table.groupId = kGameGroupId;
  // 0 is a real colour number, so a zeroed slot needs 255 to show that it has none.
  for (NetPlayerSlot& s : g.table.slots) s.number = 255;
  // After a reset each slot counts as changed, because whatever it held before is gone.
  for (int32_t& c : g.changed) c = 1;
  for (NetMessageSlot& m : g.messages) m.size = 0;
}

void Say(const std::string& why) { ReportWarning(("net: " + why).c_str()); }

}  // namespace

namespace {
int32_t g_refused = 0;
}  // namespace

int32_t NetRefusedCount() { return g_refused; }

// The text is cut at 255 characters, but the refusal is counted whatever its length.
void NetRefused(const char* format, ...) {
  ++g_refused;
  char buf[256];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  GameTrace("net", "refused %s", buf);
  std::fprintf(stderr, "zfk: net refused %s\n", buf);
}

// The fields are written one by one because the struct in memory may carry padding. On the wire,
// 12 header bytes and 8 slots of 34 bytes make exactly 284.
void NetPlayerTableWrite(const NetPlayerTable& t, uint8_t out[kNetPlayerTableBytes]) {
  Put32(out, uint32_t(t.count));
  Put32(out + 4, uint32_t(t.groupId));
  Put32(out + 8, uint32_t(t.hostId));
  uint8_t* p = out + 12;
  for (const NetPlayerSlot& s : t.slots) {
    Put32(p, uint32_t(s.id));
    p[4] = s.state;
    p[5] = s.number;
    Put16(p + 6, uint16_t(s.kills));
    Put16(p + 8, uint16_t(s.deaths));
    std::memcpy(p + 10, s.name, 24);
    p += 34;
  }
}

void NetPlayerTableRead(const uint8_t in[kNetPlayerTableBytes], NetPlayerTable& t) {
  t.count = int32_t(Get32(in));
  t.groupId = int32_t(Get32(in + 4));
  t.hostId = int32_t(Get32(in + 8));
  const uint8_t* p = in + 12;
  for (NetPlayerSlot& s : t.slots) {
    s.id = int32_t(Get32(p));
    s.state = p[4];
    s.number = p[5];
    // The cast back to int16_t restores the sign: the bytes FE FF read as 0xFFFE and become -2.
    s.kills = int16_t(Get16(p + 6));
    s.deaths = int16_t(Get16(p + 8));
    std::memcpy(s.name, p + 10, 24);
    p += 34;
  }
}

namespace {
// Both listing and hosting get their address here, so a lobby start redirects the two together.
bool SearchAddress(platform::NetAddress& at, std::string& why) {
  if (g.lobby) return at = g.lobbyAddress, true;
  return platform::NetDefaultAddress(at, why);
}
}  // namespace

void NetStartup() {
  g.available = NetEnumConnections();
  g.connection = nullptr;
  g.session.reset();
  g.disabled = false;
  // A lobby address from before is dropped here, so NetOpenLobby has to be called after NetStartup
  // to have an effect.
  g.lobby = false;
  ResetGameState();
}

void NetShutdown() {
  NetCloseGame();
  NetReleaseDirectPlay();
}

// One connection stands for every way of reaching the others: UDP.
bool NetEnumConnections() { return true; }
const char* const* NetConnectionList() { return g.available ? kConnections : nullptr; }

void NetSelectConnection(const char* connection) {
  if (!connection) {
    g.disabled = true;
    return;
  }
  g.connection = connection;
  g.disabled = false;
}


// The returned array and its texts live in g and last until the next call. The text numbered 1 is
// index 0 for NetJoinGame. The list is cleared first, so a failed search leaves nothing to join.
// Finding no session is not a failure: the result is then an array whose first entry is null.
const char* const* NetEnumSessions() {
  g.sessions.clear();
  platform::NetAddress at;
  std::string why;
  if (!SearchAddress(at, why)) {
    Say(why);
    ErrorBox("UNABLE TO ACCESS GAMEDATA");
    return nullptr;
  }
  for (const platform::NetSessionInfo& info : platform::NetTransportGet().List(at, why)) {
    if (g.sessions.size() >= size_t(kMaxSessions)) break;
    FoundSession f;
    f.info = info;
    // The 32-byte name field can be full with no NUL in it; the extra byte guarantees one.
    char name[33];
    std::memcpy(name, info.description + kDescName, 32);
    name[32] = 0;
    const int32_t max = int32_t(Get32(info.description + kDescMax));
    const int slot = int(g.sessions.size()) + 1;
    if (name[0])
      std::snprintf(f.text, sizeof f.text, "%d. ZFK - Game created by %.23s. Slots: %2d", slot, name,
                    max - info.players);
    else
      std::snprintf(f.text, sizeof f.text, "Unknown session");
    f.text[63] = 0;
    g.sessions.push_back(f);
  }
  if (g.sessions.empty() && !why.empty()) Say(why);
  // The pointers are taken only after the loop, since adding to the vector can move its entries
  // and the text arrays inside them.
  for (size_t i = 0; i <= size_t(kMaxSessions); ++i)
    g.sessionTexts[i] = i < g.sessions.size() ? g.sessions[i].text : nullptr;
  return g.sessionTexts;
}

void NetBuildDescription(uint8_t* d, const char* playerName) {
  Put32(d + kDescSize, 80);
  Put32(d + kDescFlags, 4);  // kept alive
  std::memcpy(d + kDescApp, kAppId, 16);
  Put32(d + kDescMax, kNetPlayerSlots);
  // The buffer is reused from game to game, so the whole field is cleared lest the tail of a
  // longer, earlier name stay behind the new one. The user words are not touched and keep the
  // game's parameters.
  std::memset(d + kDescName, 0, 32);
  std::snprintf(reinterpret_cast<char*>(d + kDescName), 32, "%s", playerName ? playerName : "");
}

// The parameters must be set before this call. The host gets no slot in the table here; it has to
// be added with NetPlayerAdd like any other player.
int32_t NetCreateGame(const char* playerName) {
  NetCloseGame();
  ResetGameState();
  platform::NetAddress at;
  std::string why;
  uint8_t* d = g.nextDescription;
  NetBuildDescription(d, playerName);
  if (!g.disabled && SearchAddress(at, why))
    g.session = platform::NetTransportGet().Host(at, d, playerName ? playerName : "", why);
  if (!g.session) {
    if (g.disabled) why = "the network is off";
    Say(why);
    ErrorBox("UNABLE TO START GAME");
    return 0;
  }
  // From here on the running game has its own copy, so later NetSet calls affect only the next
  // game.
  std::memcpy(g.description, d, sizeof g.description);
  g.localId = g.session->LocalId();
  g.table.hostId = g.localId;
  GameTrace("net", "host at %s id %d", platform::NetAddressText(at).c_str(), g.localId);
  return 1;
}

// The index refers to the last NetEnumSessions. The current session is closed before the checks,
// so a refused join also leaves the player without a game. Each refusal only sets the reason and
// falls through to the common failure below.
int32_t NetJoinGame(int32_t index, const char* playerName) {
  NetCloseGame();
  ResetGameState();
  std::string why;
  if (g.disabled) {
    why = "the network is off";
  } else if (index < 0 || size_t(index) >= g.sessions.size()) {
    why = "no game to join";
  } else if (std::memcmp(g.sessions[size_t(index)].info.description + kDescApp, kAppId, 16) != 0) {
    why = "the session found is not a game of this program";
  } else {
    g.session = platform::NetTransportGet().Join(g.sessions[size_t(index)].info.address,
                                                 playerName ? playerName : "", why);
  }
  if (!g.session) {
    Say(why);
    ErrorBox("UNABLE TO JOIN GAME");
    return 0;
  }
  // The game parameters of the joined session become readable through the NetGet calls only after
  // this.
  g.session->Description(g.description);
  g.localId = g.session->LocalId();
  g.table.hostId = 0;
  GameTrace("net", "join %s id %d",
            platform::NetAddressText(g.sessions[size_t(index)].info.address).c_str(), g.localId);
  return 1;
}

// Only the session, the local id and the pending answer go; the table, the messages and the
// description stay until a new game resets or overwrites them.
void NetCloseGame() {
  if (!g.session) return;
  g.session.reset();
  g.localId = 0;
  g.answerPending = false;
}

namespace {
// Asked again at every receive until it listens: the old host's socket may
// take a moment to close.
void TryAnswer(bool first) {
  std::string why;
  if (g.session->AnswerAtGameAddress(why)) {
    g.answerPending = false;
    GameTrace("net", "answering at the game's address");
  } else if (first) {
    // Only the first failure is traced, because NetReceive repeats the attempt at each call and
    // would fill the trace.
    GameTrace("net", "cannot answer at the game's address yet: %s", why.c_str());
  }
}
}  // namespace

void NetAnswerAtGameAddress() {
  if (!g.session) return;
  // Set before the attempt, because a success clears it again.
  g.answerPending = true;
  TryAnswer(true);
}

void NetReleaseDirectPlay() {}

int32_t NetOpenLobby() {
  platform::MessageBox("ZFK", "Opening lobby");
  std::string why;
  if (!platform::NetLobbyAddress(g.lobbyAddress, why)) {
    Say(why + ": a lobby start has no game to go to");
    return 0;
  }
  g.lobby = true;
  return 1;
}

// At most 8 ids go into 9 zeroed entries, so the terminating zero is there even for a full
// session. The next call overwrites the array.
const int32_t* NetEnumPlayers() {
  for (int32_t& p : g.players) p = 0;
  if (g.session) {
    int n = 0;
    for (int32_t id : g.session->Players())
      if (n < kNetPlayerSlots) g.players[n++] = id;
  }
  return g.players;
}

// The game group holds every player of the session.
const int32_t* NetEnumGroupPlayers(int32_t) { return NetEnumPlayers(); }

bool NetPlayerExists(int32_t id) {
  std::string name;
  return g.session && id != 0 && g.session->PlayerName(id, name);
}

// Returns 1 when the player is in the table afterwards, also if it was there before; an existing
// entry keeps its slot and number. The session must know the id, and a name longer than 23
// characters is refused rather than cut.
int32_t NetPlayerAdd(int32_t id, bool withNumber) {
  if (g.disabled || !g.session) return 0;
  std::string name;
  if (!g.session->PlayerName(id, name) || name.size() > size_t(kMaxNameChars)) return 0;
  for (const NetPlayerSlot& s : g.table.slots)
    if (s.id == id) return 1;
  for (int i = 0; i < kNetPlayerSlots; ++i) {
    NetPlayerSlot& s = g.table.slots[i];
    if (s.id != 0) continue;
    s = NetPlayerSlot{};
    s.id = id;
    std::snprintf(s.name, sizeof s.name, "%s", name.c_str());
    g.changed[i] = 1;
    s.number = 255;
    if (withNumber) {
      // Finds the lowest number no other player holds: with 0 and 2 taken it gives 1. The seven
      // other slots cannot use up eight numbers, so the search ends with a free one.
      int n = 0;
      for (; n < kNetPlayerSlots; ++n) {
        bool used = false;
        for (int k = 0; k < kNetPlayerSlots; ++k)
          if (k != i && g.table.slots[k].id != 0 && g.table.slots[k].number == n) used = true;
        if (!used) break;
      }
      s.number = uint8_t(n < kNetPlayerSlots ? n : i);
    }
    ++g.table.count;
    GameTrace("net", "player %d slot %d name %s number %d", id, i, s.name, s.number);
    return 1;
  }
  return 0;
}

int32_t NetPlayerForget(int32_t id) {
  for (int i = 0; i < kNetPlayerSlots; ++i) {
    NetPlayerSlot& s = g.table.slots[i];
    // Id 0 marks a free slot, so it must not match one, or count would drop for a player who was
    // not there.
    if (id == 0 || s.id != id) continue;
    s = NetPlayerSlot{};
    s.number = 255;
    --g.table.count;
    g.changed[i] = 1;
    GameTrace("net", "player %d slot %d gone", id, i);
    return 1;
  }
  return 0;
}

int32_t NetPlayerRemove(int32_t id) { return NetPlayerForget(id); }

int32_t NetPlayerIdAt(int32_t slot) {
  return slot >= 0 && slot < kNetPlayerSlots ? g.table.slots[slot].id : 0;
}

int32_t NetPlayerIndex(int32_t id) {
  if (id == 0) return -1;
  for (int i = 0; i < kNetPlayerSlots; ++i)
    if (g.table.slots[i].id == id) return i;
  return -1;
}

int32_t NetLocalPlayerIndex() { return NetPlayerIndex(g.localId); }
int32_t NetLocalPlayerId() { return g.localId; }
NetPlayerTable& NetPlayerTableGet() { return g.table; }
int32_t* NetSlotChangedFlags() { return g.changed; }

// Only the slots below the returned count belong to this batch. Once 100 are filled the loop
// stops, and what still waits is left in the session for the next call.
int32_t NetReceive() {
  if (g.disabled || !g.session) return 0;
  if (g.answerPending) TryAnswer(false);
  int32_t n = 0;
  platform::NetEvent e;
  while (n < kNetMessageSlots && g.session && g.session->Poll(e)) {
    NetMessageSlot& m = g.messages[n];
    if (e.kind == platform::NetEvent::Kind::Message) {
      // The slot is not used up, so the next event goes into the same one and the batch has no
      // gap.
      if (e.data.size() > size_t(kNetMessageBytes)) {
        NetRefused("oversized message of %zu bytes from %d", e.data.size(), e.player);
        continue;
      }
      m.sender = e.player;
      m.size = uint16_t(e.data.size());
      std::memcpy(m.data, e.data.data(), e.data.size());
      ++n;
      continue;
    }
    // Any event that is neither a message, a join nor a leave is reported as a lost session.
    int32_t type = NET_SYS_SESSIONLOST;
    if (e.kind == platform::NetEvent::Kind::PlayerJoined) type = NET_SYS_CREATEPLAYER;
    if (e.kind == platform::NetEvent::Kind::PlayerLeft) type = NET_SYS_DESTROYPLAYER;
    m.sender = 0;
    m.size = 12;
    Put32(m.data, uint32_t(type));
    Put32(m.data + 4, uint32_t(e.player));
    Put32(m.data + 8, uint32_t(kNetPlayerTypePlayer));
    ++n;
  }
  return n;
}

NetMessageSlot* NetMessageGet(int32_t slot) {
  return slot >= 0 && slot < kNetMessageSlots ? &g.messages[slot] : nullptr;
}

void NetMessageDone(int32_t slot) {
  if (slot >= 0 && slot < kNetMessageSlots) g.messages[slot].size = 0;
}

// Of the flags only NET_SEND_GUARANTEED reaches the session.
int32_t NetSend(int32_t to, int32_t flags, const void* data, int32_t size) {
  if (g.disabled || !g.session || size <= 0) return 0;
  // The group id exists only in this layer; the session is given 0 in its place.
  if (to == kGameGroupId) to = 0;
  return g.session->Send(to, data, size_t(size), (flags & NET_SEND_GUARANTEED) != 0) ? 1 : 0;
}

bool NetIsDisabled() { return g.disabled; }
void NetDisable() { g.disabled = true; }
bool NetAvailable() { return g.available; }

// Both values share one byte: disc 1 and scenario 3 give 1 * 4 + 3 = 7. The scenario must be 0 to
// 3 and the disc 0 to 63, or NetGetGameScenario cannot take them apart again.
void NetSetGameScenario(int32_t disc, int32_t scenario) {
  g.nextDescription[kDescUser1] = uint8_t(disc * 4 + scenario);
}
void NetSetGameHour(int32_t hour) { g.nextDescription[kDescUser1 + 1] = uint8_t(hour); }
void NetSetGameDay(int32_t day) { g.nextDescription[kDescUser1 + 2] = uint8_t(day); }
void NetSetGunsOnly(int32_t flag) { g.nextDescription[kDescUser1 + 3] = uint8_t(flag); }
void NetSetKillLimit(int32_t kills) { g.nextDescription[kDescUser2] = uint8_t(kills); }
// Undoes the packing: 7 / 4 is disc 1 and 7 % 4 is scenario 3. Either pointer may be null.
void NetGetGameScenario(int32_t* disc, int32_t* scenario) {
  const uint8_t b = g.description[kDescUser1];
  if (disc) *disc = b / 4;
  if (scenario) *scenario = b % 4;
}
int32_t NetGetGameHour() { return g.description[kDescUser1 + 1]; }
int32_t NetGetGameDay() { return g.description[kDescUser1 + 2]; }
int32_t NetGetGunsOnly() { return g.description[kDescUser1 + 3]; }
int32_t NetGetKillLimit() { return g.description[kDescUser2]; }
const uint8_t* NetSessionDescription() { return g.session ? g.description : g.nextDescription; }
