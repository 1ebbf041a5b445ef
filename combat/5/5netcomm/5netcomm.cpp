/*
 * Keeps a network game's players in step. The host owns the player table and sends it out, clients
 * send it their state, deaths, colour and kills, and machines exchange updates about tasks. One
 * run of the network task first delivers the task updates kept from the run before, then receives
 * and sorts new messages, counts silence, sends a table or heartbeat, and resends what is
 * unacknowledged. All of this shares the state in g. NetTaskInit comes first, then NetStartHost or
 * NetStartJoin opens a game; until then the run leaves the network alone.
 */
#include "5netcomm/5netcomm.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "0error/0error.h"
#include "0trace/0trace.h"
#include "0win/0win.h"
#include "platform/trace.h"
#include "5session/5pending.h"
#include "5session/5root.h"
#include "5session/5session.h"
#include "5tasktype/5tasktype.h"

namespace {

constexpr const char* kSource = "5netcomm";
// Received ids remembered for spotting repeats. The ring overwrites its oldest entry, so a repeat
// arriving after 50 newer acknowledged messages would be taken as new.
constexpr int kRingSize = 50;
// Counted in runs of the network task, like the silence limits below. With one try every ten runs,
// a message gets at most 30 sends.
constexpr int kResendTicks = 300;
constexpr int kSilenceLimit = 300;
// A player whose table state is loading may stay quiet six times as long before being timed out.
constexpr int kSilenceLimitLoading = 1800;

struct RingEntry {
  int32_t inUse;
  int32_t sender;
  int32_t id;
};

// The whole state of the protocol apart from the player table and the lobby hook. NetProtocolReset
// replaces it entirely, while ProtocolResetForGame clears only the delivery and silence parts.
struct Protocol {
  int32_t role = 0;  // 1 host
  bool inGame = false;
  bool closed = false;
  // Changes made between runs raise the pending pair. NetTaskRun copies it into the step pair at
  // its start and clears it at its end, so message handling within a run raises the step pair to
  // get a table or redraw out in that same run.
  bool pendingTable = false, pendingRedraw = false;
  bool stepTable = false, stepRedraw = false;
  // Set once the host has sent a table while loading; further tables then wait until it has left
  // that state.
  bool tableHold = false;
  // Task updates are padded to the longest length sent so far in this game, so this only grows
  // until the next game starts.
  int32_t longestUpdate = 0;
  int32_t netTicks = 0;
  NetReliableSlot reliable[kNetReliableSlots] = {};
  // The slot the last ResendPending found oldest, or -1 when there was none or it has since been
  // refilled. QueueReliable gives it up first when no slot is free.
  int32_t oldest = -1;
  RingEntry ring[kRingSize] = {};
  int32_t ringNext = 0;
  // Runs since each table slot was last heard from; -1 means the slot is not being timed.
  int32_t silence[kNetPlayerSlots] = {-1, -1, -1, -1, -1, -1, -1, -1};
  int32_t localState = 0;
  int32_t localDeaths = 0;
  // 255 means no colour chosen yet.
  int32_t localColour = 255;
  // Ids of acknowledged messages are this base plus the counter, which wraps at 10000.
  int32_t idBase = 0;
  int32_t counter = 0;
  int32_t lastKiller = -1;
  int32_t tracedCount = -1, tracedSlot = -1, tracedSent = -1;  // what the trace last said of the table
} g;

// Minimum sizes of the kinds (header included).
int32_t KindSize(int32_t kind) {
  switch (kind) {
    case NET_MSG_TABLE: return kNetHeaderBytes + kNetPlayerTableBytes;
    case NET_MSG_UPDATE: return kNetHeaderBytes + kNetUpdateHeaderBytes;
    // Two state bytes follow the twelve that Header writes. Deaths carry a colour byte as well,
    // and a kill a four-byte player id.
    case NET_MSG_STATE: return 14;
    case NET_MSG_DEATHS: return 15;
    case NET_MSG_KILL: return 16;
    case NET_MSG_HEARTBEAT:
    case NET_MSG_HEARTBEAT_REPLY:
    case NET_MSG_REJECT:
    case NET_MSG_STATE_REQUEST:
    case 0:  // an acknowledgement, once its 128 is taken off
      return kNetHeaderBytes;
    // OnPlayerMessage takes the negative size as an unknown kind and refuses the message.
    default: return -1;
  }
}

// A target of 0 addresses the protocol itself; a task update puts its task id there. The id stays
// 0 except in acknowledgements, since QueueReliable writes its own id into the copy it keeps.
void Header(uint8_t* m, int32_t target, int32_t kind, int32_t id = 0) {
  NetPut32(m, uint32_t(target));
  NetPut32(m + 4, uint32_t(kind));
  NetPut32(m + 8, uint32_t(id));
}


// A definition by name, or null: a name from another machine that this one
// does not define is refused, not fatal as the loader's lookup is.
const TaskDef* FindDef(const char* name) {
  for (int32_t i = 0; i < TaskDefCount(); ++i)
    if (std::strcmp(TaskDefGet(i)->name, name) == 0) return TaskDefGet(i);
  return nullptr;
}

bool InTable(int32_t id) { return NetPlayerIndex(id) >= 0; }

// Tells a stranger to leave. Players in the table are passed over, so a caller can use this
// without checking the sender first.
void Reject(int32_t sender) {
  if (InTable(sender)) return;
  uint8_t m[kNetHeaderBytes];
  Header(m, 0, NET_MSG_REJECT);
  NetSend(sender, NET_SEND_HIGHPRIORITY, m, sizeof m);
}

// Sends a bare header without acknowledgement, which suits heartbeats: a lost one is made good by
// the next.
void SendSmall(int32_t to, int32_t kind) {
  uint8_t m[kNetHeaderBytes];
  Header(m, 0, kind);
  NetSend(to, NET_SEND_HIGHPRIORITY, m, sizeof m);
}

// Queues a request to each other player in the table. A client answers with its state, deaths and
// colour, and those answers make the host send a fresh table.
void SendStateRequest() {
  uint8_t m[kNetHeaderBytes];
  Header(m, 0, NET_MSG_STATE_REQUEST);
  NetSendReliable(0, m, sizeof m);
}

void SendTable() {
  uint8_t m[kNetHeaderBytes + kNetPlayerTableBytes];
  Header(m, 0, NET_MSG_TABLE);
  NetPlayerTableWrite(NetPlayerTableGet(), m + kNetHeaderBytes);
  NetSendReliable(0, m, sizeof m);
  // The table goes out often (every state answer marks it changed); the
  // trace shows when its players change.
  if (NetPlayerTableGet().count != g.tracedSent)
    GameTrace("net", "table sent count %d", NetPlayerTableGet().count);
  g.tracedSent = NetPlayerTableGet().count;
}

// The front end's lobby, installed by the menus (null: no lobby to refresh).
void (*g_lobbyRefresh)(int32_t role) = nullptr;
void LobbyRefresh(int32_t role) {
  if (g_lobbyRefresh) g_lobbyRefresh(role);
}

// Before its first table a client knows no host (id 0): a send to player 0
// would go to everyone, so nothing goes; the host's state request asks again.
void SendToHost(const uint8_t* m, int32_t length) {
  if (NetPlayerTableGet().hostId != 0) NetSendReliable(NetPlayerTableGet().hostId, m, length);
}

void RefreshIfMenus() {
  if (MenuTaskActive()) LobbyRefresh(g.role);
}

// Forgets the deliveries, received ids and silence counts of the last game, as they refer to
// players who may no longer exist. The local state, deaths and colour are left as they were.
void ProtocolResetForGame() {
  g.longestUpdate = 0;
  for (NetReliableSlot& s : g.reliable) s.inUse = 0;
  for (RingEntry& r : g.ring) r = RingEntry{};
  g.ringNext = 0;
  g.oldest = -1;
  for (int32_t& s : g.silence) s = -1;
}

bool NetworkOn() {
  const Session* s = SessionGet();
  return s && s->isNetworkOn;
}

const char* PilotName() {
  const PlayerRecord* p = SessionCurrentPlayer();
  return p ? p->name : "";
}

// ---- acknowledged delivery

void QueueReliable(int32_t player, const uint8_t* message, int32_t length) {
  // Nothing is queued for nobody, for a player who has gone or for this machine itself. The host
  // relies on the last case: what it sends to the host's id ends here.
  if (player == 0 || !NetPlayerExists(player) || player == NetLocalPlayerId()) return;
  if (length < kNetHeaderBytes || length > kNetMessageBytes) return;
  int slot = -1;
  for (int i = 0; i < kNetReliableSlots && slot < 0; ++i)
    if (!g.reliable[i].inUse) slot = i;
  // With no free slot, the message the last resend pass found oldest is overwritten.
  if (slot < 0) slot = g.oldest;
  if (slot < 0) {
    // Every slot was queued since the last resend pass: rather than ending
    // the game, the oldest message makes room (it is resent no more).
    int32_t best = -1;
    for (int i = 0; i < kNetReliableSlots; ++i)
      if (best < 0 || g.reliable[i].queuedAt < g.reliable[best].queuedAt) best = i;
    slot = best;
    NetRefused("a full send queue: the oldest message to %d is dropped", g.reliable[slot].player);
  }
  NetReliableSlot& s = g.reliable[slot];
  s.inUse = 1;
  s.queuedAt = g.netTicks;
  s.length = length;
  s.sendFlags = 0;
  s.player = player;
  std::memcpy(s.message, message, size_t(length));
  // The raised kind asks the receiver for an acknowledgement. Nothing is sent here: ResendPending
  // makes the first send as well as the repeats.
  NetPut32(s.message + 4, NetGet32(message + 4) + NET_MSG_ACK);
  NetPut32(s.message + 8, uint32_t(g.idBase + g.counter));
  g.counter = (g.counter + 1) % 10000;
  // The slot now holds the newest message. Were it still marked oldest, the next message to find
  // the queue full would overwrite this one.
  if (slot == g.oldest) g.oldest = -1;
}

// Tries each slot once in ten runs, which spreads the traffic: slot 13 goes out when the tick
// count ends in 3. It also notes the oldest surviving message for QueueReliable.
void ResendPending() {
  const int32_t phase = g.netTicks % 10;
  int32_t greatest = 0, oldest = -1;
  for (int j = 0; j < kNetReliableSlots; ++j) {
    NetReliableSlot& s = g.reliable[j];
    if (!s.inUse) continue;
    const int32_t age = g.netTicks - s.queuedAt;
    // Giving up on old messages and departed players keeps them from holding slots that no
    // acknowledgement would free.
    if (age >= kResendTicks || !NetPlayerExists(s.player)) {
      s.inUse = 0;
      continue;
    }
    // Ties keep the earlier slot.
    if (oldest < 0 || age > greatest) {
      oldest = j;
      greatest = age;
    }
    // A send that fails outright frees the slot at once instead of waiting for the age limit.
    if (j % 10 == phase && !NetSend(s.player, s.sendFlags, s.message, s.length)) s.inUse = 0;
  }
  g.oldest = oldest;
}

// True when the record is finished with.
bool ReceiveReliable(NetMessageSlot& m, int32_t index) {
  // The plain kind is written back into the message, so OnPlayerMessage handles it like any
  // unacknowledged one. A kind of 0 after the subtraction is an acknowledgement.
  const int32_t kind = int32_t(NetGet32(m.data + 4)) - NET_MSG_ACK;
  NetPut32(m.data + 4, uint32_t(kind));
  const int32_t id = int32_t(NetGet32(m.data + 8));
  if (kind == 0) {
    // Both id and player must match: the answer of one player must not stop the resends to
    // another.
    for (NetReliableSlot& s : g.reliable)
      if (s.inUse && int32_t(NetGet32(s.message + 8)) == id && s.player == m.sender) {
        s.inUse = 0;
        break;
      }
    NetMessageDone(index);
    return true;
  }
  bool duplicate = false;
  // Ids are each sender's own: the same number from two machines is two messages.
  for (const RingEntry& r : g.ring)
    if (r.inUse && r.id == id && r.sender == m.sender) duplicate = true;
  if (!duplicate) {
    g.ring[g.ringNext] = RingEntry{1, m.sender, id};
    g.ringNext = (g.ringNext + 1) % kRingSize;
  }
  // Repeats are acknowledged too, since a repeat may mean that the earlier acknowledgement was
  // lost and the sender is still trying.
  if (NetPlayerExists(m.sender)) {
    uint8_t ack[kNetHeaderBytes];
    Header(ack, 0, NET_MSG_ACK, id);
    NetSend(m.sender, NET_SEND_HIGHPRIORITY, ack, sizeof ack);
  }
  // A repeat ends here. A new message keeps its slot and goes on to OnPlayerMessage, which decides
  // when to release it.
  if (duplicate) NetMessageDone(index);
  return duplicate;
}

// ---- messages from players

bool TableIsSound(const NetPlayerTable& t, int32_t sender, const char*& why) {
  // Checks a whole table before any of it is used. On failure, why receives the text for the
  // refusal; on success it is left untouched.
  if (t.count < 0 || t.count > kNetPlayerSlots) return why = "a player table with a bad count", false;
  // Only the machine that the table names as host may send it.
  if (t.hostId != sender) return why = "a player table not from the host it names", false;
  for (int i = 0; i < kNetPlayerSlots; ++i) {
    const NetPlayerSlot& s = t.slots[i];
    // An id of 0 marks an empty slot, whose other fields are not looked at.
    if (s.id == 0) continue;
    if (s.state > NET_STATE_DEAD) return why = "a player table with a bad state", false;
    if (s.number > 7 && s.number != 255) return why = "a player table with a bad colour", false;
    if (!std::memchr(s.name, 0, sizeof s.name)) return why = "a player table with an unterminated name", false;
    // Players are looked up by id, so an id held by two slots would make their slot ambiguous.
    for (int k = 0; k < i; ++k)
      if (t.slots[k].id == s.id) return why = "a player table with a repeated id", false;
  }
  return true;
}

// Reads into a scratch table and replaces the live one only after the checks, so a refused table
// changes nothing.
void ApplyPlayerTable(const uint8_t* body, int32_t sender) {
  NetPlayerTable next{};
  NetPlayerTableRead(body, next);
  const char* why = nullptr;
  if (!TableIsSound(next, sender, why)) {
    NetRefused("%s (from %d)", why, sender);
    return;
  }
  NetPlayerTable& t = NetPlayerTableGet();
  const int32_t local = NetLocalPlayerId();
  int32_t previousColour = -1;
  // The local colour must be saved before the assignment below overwrites the slot.
  for (const NetPlayerSlot& s : t.slots)
    if (s.id == local && local != 0) previousColour = s.number;
  // The group id is this machine's own handle for sending, so it survives the replacement.
  next.groupId = t.groupId;
  t = next;
  int32_t* changed = NetSlotChangedFlags();
  for (int i = 0; i < kNetPlayerSlots; ++i) changed[i] = 1;
  const int32_t mine = NetLocalPlayerIndex();
  if (mine >= 0) {
    // A colour already chosen here outlasts the table, which the host may have sent before hearing
    // of the change. If the slot held 5 and the table says 3, it stays 5.
    if (g.localColour != 255 && previousColour >= 0) t.slots[mine].number = uint8_t(previousColour);
    // The slot index doubles as the owner number in task ids, so it must follow the table before
    // updates are checked against it.
    TaskLocalMachine = mine;
    // With no choice made here, the colour the host put in the slot becomes the local one.
    if (g.localColour == 255) g.localColour = t.slots[mine].number;
  }
  if (t.count != g.tracedCount || mine != g.tracedSlot)
    GameTrace("net", "table from %d count %d slot %d", sender, t.count, mine);
  g.tracedCount = t.count;
  g.tracedSlot = mine;
}

// A task update kept for the next step's dispatch, once it has passed its checks.
bool UpdateIsSound(const NetMessageSlot& m, const char*& why) {
  const int32_t target = int32_t(NetGet32(m.data));
  const int32_t kind = int32_t(NetGet32(m.data + 16));
  const int32_t length = m.size - kNetHeaderBytes - kNetUpdateHeaderBytes;
  // A task id holds its owner's slot in the millions: task 3000017 belongs to slot 3.
  const int32_t owner = target / 1000000;
  if (target <= 0) return why = "a task update for no task", false;
  if (kind < UPDATE_POSITION || kind > UPDATE_LOCKWARNING) return why = "a task update of unknown kind", false;
  // Kinds up to UPDATE_DIE report on the sender's own tasks; later ones are events for a task
  // owned by the receiver. From slot 2, a position for 2000005 passes and one for 3000017 is
  // refused, while slot 3 accepts an event for 3000017.
  if (kind <= UPDATE_DIE) {
    if (owner != NetPlayerIndex(m.sender)) return why = "a task update for a task that is not the sender's", false;
  } else if (owner != TaskLocalMachine) {
    return why = "an event for a task that is not this machine's", false;
  }
  if (kind == UPDATE_POSITION) {
    NetPositionPacket p;
    if (!NetReadPosition(m.data + kNetHeaderBytes + kNetUpdateHeaderBytes, length, p))
      return why = "a garbled position", false;
    // A position may have to create the replica, so its definition must exist here and be able to
    // make one.
    const TaskDef* def = FindDef(p.name);
    if (!def || !def->type || !def->type->CreateReplica)
      return why = "a position of an unknown definition", false;
  }
  return true;
}

// Each path releases the message slot through NetMessageDone, except that of an accepted task
// update, which stays in place for the next run.
void OnPlayerMessage(NetMessageSlot& m, int32_t index) {
  const int32_t target = int32_t(NetGet32(m.data));
  const int32_t kind = int32_t(NetGet32(m.data + 4));
  const int32_t sender = m.sender;
  const int32_t slot = NetPlayerIndex(sender);
  const bool host = g.role == 1;
  if (KindSize(kind) < 0) {
    NetRefused("a message of unknown kind %d from %d", kind, sender);
    NetMessageDone(index);
    return;
  }
  // Only too short is refused. Longer is normal for task updates, which are padded.
  if (m.size < KindSize(kind)) {
    NetRefused("a message of kind %d shorter than its kind (%d bytes) from %d", kind, m.size, sender);
    NetMessageDone(index);
    return;
  }
  if (target != 0 || kind == NET_MSG_UPDATE) {
    // A task update.
    if (kind != NET_MSG_UPDATE) {
      NetRefused("a message of kind %d with a target from %d", kind, sender);
      NetMessageDone(index);
      return;
    }
    // Outside game mode 2 there are no tasks to update, so these are dropped without a trace.
    if (SessionGetGameMode() != 2) {
      NetMessageDone(index);
      return;
    }
    if (slot < 0) {
      if (host)
        Reject(sender);
      else
        NetRefused("a task update from %d, who is not in the table", sender);
      NetMessageDone(index);
      return;
    }
    const char* why = nullptr;
    if (!UpdateIsSound(m, why)) {
      NetRefused("%s (from %d)", why, sender);
      NetMessageDone(index);
      return;
    }
    // An accepted update counts as a sign of life, just as a heartbeat does.
    g.silence[slot] = 0;
    return;  // kept for NetDispatchUpdates
  }
  switch (kind) {
    case NET_MSG_TABLE:
      if (host) {
        Reject(sender);
        NetRefused("a player table from %d, not the host", sender);
      } else {
        ApplyPlayerTable(m.data + kNetHeaderBytes, sender);
        g.stepRedraw = true;
      }
      break;
    case NET_MSG_HEARTBEAT:
      if (host && slot >= 0) {
        uint8_t r[kNetHeaderBytes];
        Header(r, 0, NET_MSG_HEARTBEAT_REPLY);
        // The silence count restarts only if the reply could be sent, so a player the host cannot
        // reach still runs into the time-out.
        if (NetSend(sender, NET_SEND_HIGHPRIORITY, r, sizeof r)) g.silence[slot] = 0;
      }
      break;
    case NET_MSG_HEARTBEAT_REPLY:
      if (host)
        Reject(sender);
      else if (slot >= 0)
        g.silence[slot] = 0;
      break;
    case NET_MSG_REJECT:
      // Only the host of this game may send this machine away.
      if (host || sender != NetPlayerTableGet().hostId) {
        NetRefused("a reject from %d, not the host", sender);
        break;
      }
      GameTrace("net", "rejected by %d", sender);
      NetLeaveGame();
      g.closed = true;
      break;
    case NET_MSG_STATE:
    case NET_MSG_DEATHS:
      if (!host) break;
      Reject(sender);
      if (slot >= 0) {
        NetPlayerSlot& s = NetPlayerTableGet().slots[slot];
        if (kind == NET_MSG_STATE) {
          // Only the low state byte is used; the kind has a second one that is not read.
          const uint8_t state = m.data[12];
          if (state > NET_STATE_DEAD) {
            NetRefused("a player state %d from %d", state, sender);
            break;
          }
          s.state = state;
          GameTrace("net", "state %d slot %d", state, slot);
        } else {
          // Deaths and colour share one message, so a change of either sends both.
          const uint8_t colour = m.data[14];
          if (colour > 7 && colour != 255) {
            NetRefused("a colour %d from %d", colour, sender);
            break;
          }
          // Low byte first and signed: bytes 44 and 1 give 44 + 256 = 300.
          s.deaths = int16_t(m.data[12] | m.data[13] << 8);
          s.number = colour;
        }
        NetSlotChangedFlags()[slot] = 1;
        g.stepTable = true;
        g.silence[slot] = 0;
      }
      break;
    case NET_MSG_STATE_REQUEST:
      if (host) break;
      if (slot >= 0) g.silence[slot] = 0;
      // Each of the three calls sends its own acknowledged answer to the host.
      NetSetPlayerState(g.localState);
      NetSendDeaths(int32_t(g.localDeaths));
      // 255 is passed as -1, which NetSetColour narrows back to 255, so an unchosen colour stays
      // unchosen.
      NetSetColour(g.localColour == 255 ? -1 : g.localColour);
      break;
    case NET_MSG_KILL:
      if (!host) break;
      {
        // The kill names its player by id, since ids are the same on every machine; the host looks
        // up the slot for itself.
        const int32_t credited = NetPlayerIndex(int32_t(NetGet32(m.data + 12)));
        if (credited < 0) {
          Reject(sender);
          NetRefused("a kill for a player not in the table, from %d", sender);
          break;
        }
        g.silence[credited] = 0;
        ++NetPlayerTableGet().slots[credited].kills;
        NetSlotChangedFlags()[credited] = 1;
        g.stepTable = true;
      }
      break;
    default:
      break;
  }
  NetMessageDone(index);
}

void MigrateHost();

void OnSystemMessage(NetMessageSlot& m, int32_t index) {
  // The fields are copied out first because the slot is released before they are acted on.
  const int32_t type = int32_t(NetGet32(m.data));
  const int32_t player = int32_t(NetGet32(m.data + 4));
  const int32_t playerType = int32_t(NetGet32(m.data + 8));
  const bool whole = m.size >= 12;
  NetMessageDone(index);
  if (!whole) return;
  switch (type) {
    case NET_SYS_CREATEPLAYER:
      // The host alone adds players; clients learn of them from its next table.
      if (g.role == 1 && playerType == kNetPlayerTypePlayer && NetPlayerAdd(player, true)) {
        g.silence[NetPlayerIndex(player)] = 0;
        SendStateRequest();
        g.stepTable = g.stepRedraw = true;
      }
      break;
    case NET_SYS_DESTROYPLAYER:
      if (g.role == 1) {
        const int32_t slot = NetPlayerIndex(player);
        if (slot >= 0) {
          g.silence[slot] = -1;
          if (NetPlayerForget(player)) {
            SendStateRequest();
            g.stepTable = g.stepRedraw = true;
          }
        }
      } else if (player == NetPlayerTableGet().hostId) {
        if (NetPlayerForget(player)) {
          MigrateHost();
          g.stepTable = g.stepRedraw = true;
        }
      }
      break;
    case NET_SYS_SESSIONLOST:
      GameTrace("net", "session lost");
      FatalError("NETWORK - SESSION LOST", kSource, __LINE__);
    default:
      break;
  }
}

// ---- time-outs and the new host

bool CheckTimeouts() {
  const NetPlayerTable& t = NetPlayerTableGet();
  bool changed = false;
  for (int i = 0; i < kNetPlayerSlots; ++i) {
    const int32_t id = t.slots[i].id;
    if (id == 0 || g.silence[i] == -1) continue;
    const int32_t limit = t.slots[i].state == NET_STATE_LOADING ? kSilenceLimitLoading : kSilenceLimit;
    // A player who has left the session is treated as having been silent for the full limit.
    if (!NetPlayerExists(id)) g.silence[i] = limit;
    if (g.silence[i] < limit) ++g.silence[i];
    if (g.silence[i] < limit) continue;
    if (g.role == 1) {
      // The host hears no messages from itself, so its own slot may reach the limit; it is merely
      // set back to 0.
      if (id != NetLocalPlayerId()) {
        GameTrace("net", "time-out slot %d id %d", i, id);
        if (NetPlayerRemove(id)) changed = true;
      }
      // Restarting the count gives a player who could not be removed another full period before
      // the next try.
      g.silence[i] = 0;
    } else if (id == t.hostId) {
      GameTrace("net", "time-out of the host %d", id);
      // In the menus there is no running game to carry on, so losing the host closes it instead of
      // choosing a new one.
      if (MenuTaskActive()) {
        g.closed = true;
        return true;
      }
      if (NetPlayerForget(id)) {
        MigrateHost();
        changed = true;
      }
    }
  }
  return changed;
}

// If a live player sits in a lower slot, that one is named host and nothing else changes.
// Otherwise this machine takes over: it rebuilds the table from the players still in the group,
// restores its own entry and asks the others for theirs.
void MigrateHost() {
  NetPlayerTable& t = NetPlayerTableGet();
  const int32_t mine = NetLocalPlayerIndex();
  int32_t candidate = 0;
  for (int i = 0; i < mine && i < kNetPlayerSlots; ++i)
    if (t.slots[i].id != 0 && NetPlayerExists(t.slots[i].id)) candidate = t.slots[i].id;
  if (candidate != 0 && candidate != t.hostId) {
    t.hostId = candidate;
    GameTrace("net", "new host %d", candidate);
    return;
  }
  const int32_t oldHost = t.hostId;
  NetPlayerRemove(oldHost);
  int32_t present[kNetPlayerSlots + 1];
  // The matching below zeroes each entry it finds in the table, so it needs a copy. What is left
  // nonzero afterwards is in the group but not in the table, and gets added.
  std::memcpy(present, NetEnumGroupPlayers(t.groupId), sizeof present);
  int32_t count = 0;
  for (int i = 0; i < kNetPlayerSlots; ++i) {
    const int32_t id = t.slots[i].id;
    if (id == 0) continue;
    bool found = false;
    for (int k = 0; k < kNetPlayerSlots; ++k)
      if (present[k] == id) present[k] = 0, found = true;
    if (found) {
      ++count;
    } else if (NetPlayerForget(id)) {
      g.silence[i] = -1;
    }
  }
  for (int k = 0; k < kNetPlayerSlots; ++k)
    if (present[k] != 0 && NetPlayerAdd(present[k], true)) ++count;
  t.count = count;
  g.pendingTable = g.pendingRedraw = true;
  const int32_t slot = NetLocalPlayerIndex();
  if (slot >= 0) {
    // Its own entry is refilled from local values, since the table holds only what the old host
    // last sent.
    t.slots[slot].state = uint8_t(g.localState);
    t.slots[slot].number = uint8_t(g.localColour);
    t.slots[slot].deaths = int16_t(g.localDeaths);
  }
  // Clients refuse a table that does not name its sender as host, so this must be set before the
  // next one goes out.
  t.hostId = NetLocalPlayerId();
  g.role = 1;
  GameTrace("net", "new host %d (this machine)", t.hostId);
  NetAnswerAtGameAddress();
  SendStateRequest();
}

// Picks up players in the session whose arrival message did not lead to a table entry. The list
// ends at the first 0.
void AddMissingPlayers() {
  const int32_t* players = NetEnumPlayers();
  for (int i = 0; i < kNetPlayerSlots && players[i] != 0; ++i) {
    if (NetPlayerIndex(players[i]) >= 0) continue;
    g.stepTable = g.stepRedraw = true;
    if (NetPlayerAdd(players[i], true)) {
      g.silence[NetPlayerIndex(players[i])] = 0;
      SendStateRequest();
    }
  }
}

}  // namespace

// ---- byte order

void NetPut32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t NetGet32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
// Copies the bits through an integer, so the value keeps its exact pattern and the byte order is
// that of NetPut32.
void NetPutFloat(uint8_t* p, float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  NetPut32(p, u);
}
float NetGetFloat(const uint8_t* p) {
  const uint32_t u = NetGet32(p);
  float v;
  std::memcpy(&v, &u, 4);
  return v;
}
// Sent as two 32-bit halves, the low one first.
void NetPutDouble(uint8_t* p, double v) {
  uint64_t u;
  std::memcpy(&u, &v, 8);
  NetPut32(p, uint32_t(u));
  NetPut32(p + 4, uint32_t(u >> 32));
}
double NetGetDouble(const uint8_t* p) {
  const uint64_t u = uint64_t(NetGet32(p)) | uint64_t(NetGet32(p + 4)) << 32;
  double v;
  std::memcpy(&v, &u, 8);
  return v;
}
// Nine doubles row by row, then the count: 76 bytes in all. Row 1, column 2 lies at 8 * (3 + 2) =
// 40.
void NetPutMatrix(uint8_t* p, const Matrix& m) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) NetPutDouble(p + 8 * (3 * r + c), m.m[r][c]);
  NetPut32(p + 72, uint32_t(m.count));
}
void NetGetMatrix(const uint8_t* p, Matrix& m) {
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m.m[r][c] = NetGetDouble(p + 8 * (3 * r + c));
  m.count = int32_t(NetGet32(p + 72));
}

// ---- task updates

namespace {
PlaneSensorEventFn g_sensorHook = nullptr;
}  // namespace

void PlaneLocalEventSetSensorHook(PlaneSensorEventFn hook) { g_sensorHook = hook; }
PlaneSensorEventFn PlaneLocalEventSensorHook() { return g_sensorHook; }

// Hands an update to the task's type: replicas get ReplicaUpdate, tasks owned here get LocalEvent.
// It serves both updates from the network and events this machine raises for its own tasks. A type
// without the handler ignores the update.
void NetDeliverUpdate(Task* task, const TaskUpdateMessage* update) {
  const TaskType* type = task->taskDef ? task->taskDef->type : nullptr;
  if (!type) return;
  if (TaskIsRemote(task)) {
    if (type->ReplicaUpdate) type->ReplicaUpdate(task, update);
    return;
  }
  if (!type->LocalEvent) return;
  if (update->kind != UPDATE_RECIEVEDAMAGE) {
    type->LocalEvent(task, update);
    return;
  }
  // The local handlers take damage as the record the blasts of this machine give them.
  if (update->size < kNetDamageBytes || !update->payload) {
    NetRefused("a damage event of %d bytes for %d", update->size, task->id);
    return;
  }
  const uint8_t* p = update->payload;
  // The payload holds the offset in its first 24 bytes, the strength in the next 8 and an integer
  // at 32. Stamp and kind come first in the record, as in an ordinary update.
  const DamageMessage m{update->stamp, UPDATE_RECIEVEDAMAGE,
                        Vec{NetGetDouble(p), NetGetDouble(p + 8), NetGetDouble(p + 16)},
                        NetGetDouble(p + 24), int32_t(NetGet32(p + 32))};
  // One value that is not finite would spread through whatever the handler calculates from it.
  if (!std::isfinite(m.offset.x) || !std::isfinite(m.offset.y) || !std::isfinite(m.offset.z) ||
      !std::isfinite(m.strength)) {
    NetRefused("a damage event with numbers that are not finite for %d", task->id);
    return;
  }
  type->LocalEvent(task, &m);
}

// Events for a task owned here are delivered on the spot, without the network. Positions and
// deaths of own tasks, and events for replicas, go out if a game is running.
void NetSendTaskUpdate(Task* task, int32_t kind, const void* payload, int32_t length,
                       int32_t acknowledged) {
  if (!task || task->id == -1) return;  // an ended task takes nothing
  if (length < 0 || length > kNetMaxPayload || (length > 0 && !payload)) {
    NetRefused("a task update of %d bytes is not sent", length);
    return;
  }
  uint8_t m[kNetMessageBytes] = {};  // the padding past the update is zeros
  // The sender's tick count, from which NetApplyPosition works out how late a position is.
  NetPut32(m + 12, uint32_t(SchedTicksRun));
  NetPut32(m + 16, uint32_t(kind));
  if (length > 0) std::memcpy(m + 20, payload, size_t(length));
  if (!TaskIsRemote(task) && kind != UPDATE_POSITION && kind != UPDATE_DIE) {
    const TaskUpdateMessage u{SchedTicksRun, kind, m + 20, length};
    NetDeliverUpdate(task, &u);
    return;
  }
  if (NetIsDisabled() || !g.inGame) return;
  Header(m, task->id, NET_MSG_UPDATE);
  const int32_t own = kNetHeaderBytes + kNetUpdateHeaderBytes + length;
  // If a position of 125 bytes has gone out (20 + 125 = 145), a later event with 36 bytes of
  // payload is sent as 145 too, not 56. Receivers can therefore test only for a minimum length.
  if (own > g.longestUpdate) g.longestUpdate = own;
  if (!acknowledged) {
    // Sent once to the whole group; a failure marks the game closed.
    if (!NetSend(NetPlayerTableGet().groupId, 0, m, g.longestUpdate)) NetMarkClosed();
  } else {
    // Each other player in the table gets a copy, and those who do not own the target of an event
    // refuse it.
    NetSendReliable(0, m, g.longestUpdate);
  }
}

// Builds the packet NetReadPosition takes apart: name at 0, whole-number position at 25, velocity
// as floats at 37, orientation at 49. A change to one layout must be made in both.
bool NetPackPosition(Task* task, uint8_t* packet, const char* name) {
  if (!name || std::strlen(name) >= size_t(kNetDefNameBytes)) {
    NetRefused("the definition name \"%s\" does not fit a position", name ? name : "");
    return false;
  }
  std::memset(packet, 0, kNetPositionBytes);
  std::memcpy(packet, name, std::strlen(name));
  // Toward zero: the receiver's replica sits within a unit of the owner's.
  const double pos[3] = {task->position.x, task->position.y, task->position.z};
  for (int i = 0; i < 3; ++i) {
    // -7.9 goes out as -7, and a value that is not finite as 0.
    const double v = std::isfinite(pos[i]) ? std::trunc(pos[i]) : 0.0;
    // The clamp comes before the cast because converting a double outside the range of int32_t is
    // undefined.
    NetPut32(packet + 25 + 4 * i, uint32_t(int32_t(std::fmax(-2147483648.0, std::fmin(2147483647.0, v)))));
  }
  NetPutFloat(packet + 37, float(task->velocity.x));
  NetPutFloat(packet + 41, float(task->velocity.y));
  NetPutFloat(packet + 45, float(task->velocity.z));
  NetPutMatrix(packet + 49, task->orientation);
  return true;
}

// False for a short packet, an unterminated name, or a velocity or orientation out of bounds. out
// may already be partly filled by then, so use it only after true.
bool NetReadPosition(const uint8_t* packet, int32_t length, NetPositionPacket& out) {
  if (length < kNetPositionBytes) return false;
  if (!std::memchr(packet, 0, kNetDefNameBytes)) return false;
  std::memcpy(out.name, packet, kNetDefNameBytes);
  for (int i = 0; i < 3; ++i) out.position[i] = int32_t(NetGet32(packet + 25 + 4 * i));
  for (int i = 0; i < 3; ++i) out.velocity[i] = NetGetFloat(packet + 37 + 4 * i);
  NetGetMatrix(packet + 49, out.orientation);
  for (float v : out.velocity)
    if (!std::isfinite(v)) return false;
  // The entries of a rotation do not exceed 1 in size, so a bound of 2 leaves room for rounding.
  for (auto& row : out.orientation.m)
    for (double v : row)
      if (!std::isfinite(v) || std::fabs(v) > 2.0) return false;
  return true;
}

// Must run before the first position arrives: first makes that one move the task directly, and the
// huge minimumAge lets its age become the first minimum.
void NetReplicaInit(NetReplicaState* s, Task* task) {
  s->first = 1;
  s->minimumAge = 1000000000;
  s->position = task ? task->position : Vec{};
  s->velocity = task ? task->velocity : Vec{};
  s->orientation = Matrix{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 0};
}

// Sets the target that NetReplicaSmooth blends toward. False means the packet was unusable; true
// covers a position that was skipped as well as one applied.
bool NetApplyPosition(Task* task, NetReplicaState* s, const TaskUpdateMessage* update) {
  NetPositionPacket p;
  if (!update || !update->payload || !NetReadPosition(update->payload, update->size, p)) return false;
  // When the tick's due time is more than 50 behind its tick time, the position is skipped. The
  // wide types keep the difference signed.
  if (int64_t(SchedTickDueTime()) - int64_t(SchedTickTime()) < -50) return true;
  // The two machines' tick counts need not start together, so an age means little by itself. The
  // smallest seen stands for the fastest trip, and only the excess counts as delay: ages 105, 103
  // and 108 give delays of 0, 0 and 5.
  const int32_t age = SchedTicksRun - update->stamp;
  if (age < s->minimumAge) s->minimumAge = age;
  const int32_t delay = age - s->minimumAge;
  s->position = Vec{double(p.position[0]), double(p.position[1]), double(p.position[2])};
  s->velocity = Vec{double(p.velocity[0]), double(p.velocity[1]), double(p.velocity[2])};
  s->orientation = p.orientation;
  // Moves the target to where the task should be by now: at velocity 20 and a delay of 5, that is
  // 100 further on.
  s->position.x += s->velocity.x * delay;
  s->position.y += s->velocity.y * delay;
  s->position.z += s->velocity.z * delay;
  // The first position is taken over whole, because blending from the place of creation would
  // slide the replica across the world.
  if (s->first) {
    task->position = Vec{double(p.position[0]), double(p.position[1]), double(p.position[2])};
    task->velocity = s->velocity;
    task->orientation = p.orientation;
    s->first = 0;
  }
  GameTrace("update", "%d stamp %d age %d delay %d at %d %d %d", task->id, update->stamp, age,
            delay, p.position[0], p.position[1], p.position[2]);
  return true;
}

// Moves a replica by its velocity and then a tenth of the way to the target. A gap of 10 becomes
// 9, then 8.1, so corrections show as a drift and not a jump.
void NetReplicaSmooth(Task* task, NetReplicaState* s) {
  VecAdd(task->position, task->position, task->velocity);
  // Before its first position the replica only coasts: there is nothing to blend toward.
  if (s->first) return;
  // The target coasts too, so between packets it keeps pace with the moving task.
  VecAdd(s->position, s->position, s->velocity);
  auto mix = [](double a, double b) { return 0.9 * a + 0.1 * b; };
  task->position = Vec{mix(task->position.x, s->position.x), mix(task->position.y, s->position.y),
                       mix(task->position.z, s->position.z)};
  task->velocity = Vec{mix(task->velocity.x, s->velocity.x), mix(task->velocity.y, s->velocity.y),
                       mix(task->velocity.z, s->velocity.z)};
  // Blending two rotations shortens their rows, so each is brought back to length 1.
  for (int r = 0; r < 3; ++r) {
    double len = 0.0;
    for (int c = 0; c < 3; ++c) {
      task->orientation.m[r][c] = mix(task->orientation.m[r][c], s->orientation.m[r][c]);
      len += task->orientation.m[r][c] * task->orientation.m[r][c];
    }
    len = std::sqrt(len);
    // A row of zeros has no direction to restore, and dividing by its length would spoil it.
    if (len > 0.0)
      for (int c = 0; c < 3; ++c) task->orientation.m[r][c] /= len;
  }
}

// True once every period ticks, with the task's serial shifting the tick so that tasks do not all
// send together. The mask needs a power of two: for period 8 and serial 3, tick 5 is due, as 5 + 3
// = 8.
bool NetUpdateDue(Task* task, int32_t period) {
  if (SessionGetGameMode() != 2) return false;
  return ((SchedGameTicks + task->defSerial) & (period - 1)) == 0;
}

// Delivers the task updates OnPlayerMessage accepted in the previous run and frees their slots. It
// must come before NetReceive and the sorting loop, which would otherwise meet these messages a
// second time.
void NetDispatchUpdates() {
  // Replicas made in this pass are not in the task lists until the next tick.
  Task* made[kNetMessageSlots] = {};
  int32_t madeIds[kNetMessageSlots] = {};
  int madeCount = 0;
  for (int i = 0; i < kNetMessageSlots; ++i) {
    NetMessageSlot* m = NetMessageGet(i);
    if (m->size == 0 || m->sender == 0) continue;
    const int32_t target = int32_t(NetGet32(m->data));
    const TaskUpdateMessage u{int32_t(NetGet32(m->data + 12)), int32_t(NetGet32(m->data + 16)),
                              m->data + 20, m->size - kNetHeaderBytes - kNetUpdateHeaderBytes};
    Task* t = TaskFindById(target);
    // Without this search, a second update for the same new task would create a second replica. A
    // priority of -1 marks a task that has ended.
    for (int k = 0; k < madeCount && !t; ++k)
      if (madeIds[k] == target && made[k]->priority != -1) t = made[k];
    // Only a position carries the definition's name, so only it can create a replica. Other
    // updates for an unknown task are dropped.
    if (!t && u.kind == UPDATE_POSITION) {
      NetPositionPacket p;
      Task* parent = GameHooksGet().playGetTask ? GameHooksGet().playGetTask() : nullptr;
      if (parent && NetReadPosition(u.payload, u.size, p) && FindDef(p.name) &&
          FindDef(p.name)->type && FindDef(p.name)->type->CreateReplica) {
        // The replica takes the owner's task id, so later updates find it by the same number.
        t = TaskCreateFromDefWithData(parent, p.name, target);
        if (t) {
          GameTrace("replica+", "%d %s owner %d", target, p.name, target / 1000000);
          made[madeCount] = t;
          madeIds[madeCount++] = target;
        }
      }
    }
    if (t) NetDeliverUpdate(t, &u);
    NetMessageDone(i);
  }
}

// ---- the protocol's interface

void NetProtocolReset() {
  // The lobby hook is held outside g and stays installed.
  g = Protocol{};
}

void NetTaskInit(Task* task) {
  task->run = &NetTaskRun;
  task->destroy = &NetTaskDestroy;
  task->draw = nullptr;
  g.inGame = false;
  g.netTicks = 0;
  NetStartup();
}

void NetTaskDestroy(Task*) { NetShutdown(); }

// One run of the protocol, in a fixed order: kept updates, new messages, time-outs, tables or
// heartbeats, then resends. If the game has been closed by then, it is left at the end.
void NetTaskRun(Task*) {
  ++g.netTicks;
  g.stepTable = g.pendingTable;
  g.stepRedraw = g.pendingRedraw;
  if (NetAvailable() && g.inGame && !NetIsDisabled() && !g.closed) {
    NetDispatchUpdates();
    NetReceive();
    // The flags are cleared before the messages are handled, so they then show what changed in
    // this run.
    int32_t* changed = NetSlotChangedFlags();
    for (int i = 0; i < kNetPlayerSlots; ++i) changed[i] = 0;
    // The conditions are tested again for each message, because handling one may close the game.
    for (int i = 0; i < kNetMessageSlots && !NetIsDisabled() && !g.closed; ++i) {
      NetMessageSlot* m = NetMessageGet(i);
      if (m->size == 0) continue;
      // A sender of 0 marks a message from the network system, which has its own layout and no
      // header.
      if (m->sender == 0) {
        OnSystemMessage(*m, i);
        continue;
      }
      // This must come before the kind is read, as a shorter message does not hold one.
      if (m->size < kNetHeaderBytes) {
        NetRefused("a message of %d bytes from %d, shorter than a header", m->size, m->sender);
        NetMessageDone(i);
        continue;
      }
      // Kinds in this range ask for, or are, an acknowledgement. ReceiveReliable returns false
      // only for a new message, which then goes on as a plain one.
      if (NetGet32(m->data + 4) >= uint32_t(NET_MSG_ACK) && NetGet32(m->data + 4) < 2u * NET_MSG_ACK) {
        if (ReceiveReliable(*m, i)) continue;
      }
      OnPlayerMessage(*m, i);
    }
    if (!NetIsDisabled() && !g.closed) {
      if (CheckTimeouts()) g.stepTable = g.stepRedraw = true;
      if (g.role == 1) {
        if ((g.netTicks & 32) && !NetIsDisabled()) {
          AddMissingPlayers();
          SendStateRequest();
        }
        if (g.stepTable) {
          const int32_t own = NetLocalPlayerIndex();
          const bool loading = own >= 0 && NetPlayerTableGet().slots[own].state == NET_STATE_LOADING;
          if (!g.tableHold) {
            SendTable();
            // One table still goes out while the host loads, so that the others see that state and
            // allow it the longer silence.
            if (loading) g.tableHold = true;
          } else if (!loading) {
            SendTable();
            g.tableHold = false;
          }
        }
      } else if ((g.netTicks & 16) && NetPlayerTableGet().hostId != 0) {
        SendSmall(NetPlayerTableGet().hostId, NET_MSG_HEARTBEAT);
      }
      if (g.stepRedraw && MenuTaskActive()) LobbyRefresh(g.role);
      // Comes last, so that messages queued earlier in this run can already be sent in it.
      ResendPending();
    }
  }
  if (!NetIsDisabled() && !g.closed) {
    g.pendingTable = g.pendingRedraw = false;
    return;
  }
  // Reached when the game was closed or the network disabled during play. NetLeaveGame clears
  // inGame, so this happens once per game; after a launch from a lobby, the whole program ends
  // with it.
  if (g.inGame) {
    NetLeaveGame();
    if (LobbyLaunchGet().given) {
      NetReleaseDirectPlay();
      if (Task* root = GameRootTask()) TaskEnd(root);
    }
  }
  g.pendingTable = g.pendingRedraw = false;
}

int32_t NetStartHost() {
  if (!NetworkOn()) return 0;
  ProtocolResetForGame();
  if (!NetCreateGame(PilotName())) return 0;
  if (!NetPlayerAdd(NetLocalPlayerId(), true)) {
    // The game already exists by now, so it has to be closed again.
    NetLeaveGame();
    return 0;
  }
  TaskLocalMachine = NetLocalPlayerIndex();
  LobbyRefresh(1);
  // Cleared only after the game is made, since closed may still be set from leaving the last one.
  g.tableHold = g.closed = false;
  g.role = 1;
  g.inGame = true;
  // The last five digits of the player id keep the ids of different machines apart: player 1234567
  // gives 34567 * 10000 = 345670000, and the counter fills the last four digits. The largest,
  // 999999999, fits in an int32_t.
  g.idBase = (NetLocalPlayerId() % 100000) * 10000;
  g.counter = 0;
  g.pendingTable = g.pendingRedraw = false;
  GameTrace("net", "host slot %d id %d", TaskLocalMachine, NetLocalPlayerId());
  // A script that starts the other machines waits for this line.
  platform::TraceFlush();
  return 1;
}

// Success means only that the session was joined. The local slot and the host's id arrive with the
// first table.
int32_t NetStartJoin(int32_t session) {
  if (!NetworkOn()) return 0;
  ProtocolResetForGame();
  if (!NetJoinGame(session, PilotName())) return 0;
  LobbyRefresh(0);
  g.inGame = true;
  g.role = 0;
  g.closed = g.tableHold = false;
  g.idBase = (NetLocalPlayerId() % 100000) * 10000;
  g.counter = 0;
  g.pendingTable = g.pendingRedraw = false;
  // Lets ApplyPlayerTable take up the colour the host assigns.
  g.localColour = 255;
  return 1;
}

void NetLeaveGame() {
  if (g.inGame) GameTrace("net", "leave");
  NetCloseGame();
  g.closed = true;
  g.inGame = false;
}

// Only raises the flag, so it can be used in the middle of a send; NetTaskRun leaves the game at
// the end of its run.
int32_t NetMarkClosed() {
  g.closed = true;
  return 1;
}
bool NetIsClosed() { return g.closed; }
int32_t NetIsHost() { return g.role; }
bool NetInGame() { return g.inGame; }

// The host writes its own table entry, while a client reports to the host and sees the change in
// the next table. The state is remembered even outside a game, for answering requests and for
// taking over as host.
void NetSetPlayerState(int32_t state) {
  g.pendingTable = g.pendingRedraw = true;
  g.localState = state & 0xFF;
  if (!g.inGame) return;
  if (g.role != 1) {
    uint8_t m[14];
    Header(m, 0, NET_MSG_STATE);
    m[12] = uint8_t(state);
    m[13] = uint8_t(state >> 8);
    SendToHost(m, sizeof m);
    return;
  }
  const int32_t own = NetLocalPlayerIndex();
  if (own >= 0) {
    NetPlayerTableGet().slots[own].state = uint8_t(state);
    NetSlotChangedFlags()[own] = 1;
  }
  GameTrace("net", "state %d slot %d", state, own);
  RefreshIfMenus();
}

// Both roles update their own table entry at once. On the host the message that follows goes
// nowhere, as QueueReliable drops what is addressed to this machine.
void NetSendDeaths(int32_t deaths) {
  g.pendingTable = g.pendingRedraw = true;
  g.localDeaths = int16_t(deaths);
  const int32_t own = NetLocalPlayerIndex();
  if (NetPlayerTableGet().count > 0 && own >= 0) {
    NetPlayerTableGet().slots[own].deaths = int16_t(deaths);
    NetSlotChangedFlags()[own] = 1;
    RefreshIfMenus();
  }
  if (!g.inGame) return;
  uint8_t m[15];
  Header(m, 0, NET_MSG_DEATHS);
  m[12] = uint8_t(deaths);
  m[13] = uint8_t(deaths >> 8);
  m[14] = uint8_t(g.localColour);
  SendToHost(m, sizeof m);
}

void NetSetColour(int32_t colour) {
  g.pendingTable = g.pendingRedraw = true;
  // Narrowing turns -1 into 255, the value for no colour.
  g.localColour = uint8_t(colour);
  if (!g.inGame) return;
  if (g.role == 1) {
    const int32_t own = NetLocalPlayerIndex();
    if (own >= 0) {
      NetPlayerTableGet().slots[own].number = uint8_t(g.localColour);
      NetSlotChangedFlags()[own] = 1;
      RefreshIfMenus();
    }
    return;
  }
  uint8_t m[15];
  // There is no kind for colour alone, so the remembered deaths go along and the host's count
  // stays right.
  Header(m, 0, NET_MSG_DEATHS);
  m[12] = uint8_t(g.localDeaths);
  m[13] = uint8_t(g.localDeaths >> 8);
  m[14] = uint8_t(g.localColour);
  SendToHost(m, sizeof m);
}

// Only the host raises the count. A client reports the kill and waits for the table, so no kill is
// counted twice.
void NetCreditKill(int32_t slot) {
  g.pendingTable = g.pendingRedraw = true;
  const int32_t p = NetPlayerIdAt(slot);
  // An empty slot (or one outside the table) has nobody to credit.
  if (p == 0 || p == -1) return;
  if (g.role == 1) {
    ++NetPlayerTableGet().slots[slot].kills;
    NetSlotChangedFlags()[slot] = 1;
    RefreshIfMenus();
  }
  if (!g.inGame) return;
  uint8_t m[16];
  Header(m, 0, NET_MSG_KILL);
  NetPut32(m + 12, uint32_t(p));
  SendToHost(m, sizeof m);
}

const char* NetPlayerStateName(int32_t state) {
  static const char* const k[] = {"Connecting", "Playing", "Waiting in lobby", "Loading", "Dead"};
  return state >= 0 && state < 5 ? k[state] : "";
}

// Player 0 means everyone: each occupied slot gets its own copy with its own id, acknowledged
// separately. The result is 1 even if nothing was queued, so it says nothing about delivery.
int32_t NetSendReliable(int32_t player, const void* message, int32_t length) {
  const auto* m = static_cast<const uint8_t*>(message);
  if (player != 0) {
    QueueReliable(player, m, length);
    return 1;
  }
  for (int i = 0; i < kNetPlayerSlots; ++i) QueueReliable(NetPlayerIdAt(i), m, length);
  return 1;
}

// Null outside game mode 2, so callers must test the result before indexing it.
const NetPlayerSlot* NetPlayerSlots() {
  return SessionGetGameMode() == 2 ? NetPlayerTableGet().slots : nullptr;
}

void NetSetLastKiller(int32_t slot) { g.lastKiller = slot; }
int32_t NetLastKiller() { return g.lastKiller; }
void NetForgetLastKiller() { g.lastKiller = -1; }

const NetReliableSlot* NetReliableSlots() { return g.reliable; }
int32_t NetTickCount() { return g.netTicks; }
int32_t NetHostId() { return NetPlayerTableGet().hostId; }
// -1 stands both for a slot that is not being timed and for one outside the table.
int32_t NetSilence(int32_t slot) { return slot >= 0 && slot < kNetPlayerSlots ? g.silence[slot] : -1; }

// ---- the front end's lobby

void NetSetLobbyRefresh(void (*refresh)(int32_t role)) { g_lobbyRefresh = refresh; }

