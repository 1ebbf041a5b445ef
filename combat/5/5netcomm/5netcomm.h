// The network game protocol of zfk and the task updates that travel in it.
// Up to eight machines, one of them the host, exchange messages through the
// session layer (0net): acknowledged delivery with resends, suppression of
// duplicates, the host's player table and its propagation, keep-alives and
// time-outs, a new host when the host goes away. Every game object is owned
// by the machine that made it; the owner keeps the other machines' replicas
// up to date with task updates. Every received message is outside input: its
// size, counts and indices are checked and a bad one is refused with a
// "net refused <reason>" line while the game goes on. Main thread only.
#pragma once
#include <cstdint>
#include <string>

#include "0math/0math.h"
#include "0net/0net.h"
#include "0task/0task.h"

constexpr int kNetHeaderBytes = 12;
enum NetMessageKind : int32_t {
  NET_MSG_TABLE = 1,
  NET_MSG_UPDATE = 2,
  NET_MSG_HEARTBEAT = 3,
  NET_MSG_HEARTBEAT_REPLY = 4,
  NET_MSG_REJECT = 5,
  NET_MSG_STATE = 6,
  NET_MSG_DEATHS = 7,
  NET_MSG_STATE_REQUEST = 8,
  NET_MSG_KILL = 9,
  NET_MSG_ACK = 128,
};

// ---- task updates

enum NetUpdateKind : int32_t {
  UPDATE_POSITION = 0,
  UPDATE_DIE = 1,
  UPDATE_MESSAGE = 2,
  UPDATE_RECIEVEDAMAGE = 3,
  UPDATE_SENSORRADAR = 4,
  UPDATE_LOCKWARNING = 5,
};
constexpr int kNetUpdateHeaderBytes = 8;
constexpr int kNetPositionBytes = 125;
constexpr int kNetDefNameBytes = 25;
constexpr int kNetMaxPayload = kNetMessageBytes - kNetHeaderBytes - kNetUpdateHeaderBytes;

// A task update as a ReplicaUpdate or LocalEvent handler receives it: the
// payload bytes are read field by field by the task type. A receive-damage
// event (kind 3) for a task of this machine comes as a DamageMessage instead.
struct TaskUpdateMessage {
  int32_t stamp;  // the sender's tick
  int32_t kind;
  const uint8_t* payload;
  int32_t size;
};

// Receive-damage update (task update kind 3): what a LocalEvent handler is
// given. On the wire: three doubles, a double, an int32 (36 bytes).
struct DamageMessage {
  int32_t stamp;
  int32_t kind;  // 3: receive damage
  Vec offset;    // from the target's position to the blast centre
  double strength;
  int32_t attacker;  // the attacker's player slot, -1 none
};
constexpr int32_t kNetDamageBytes = 36;

// The sensors' handler of the radar paints and lock warnings (kinds 4 and 5)
// that reach an aircraft of this machine; installed by the sensors.
using PlaneSensorEventFn = void (*)(Task* task, const TaskUpdateMessage* message);
void PlaneLocalEventSetSensorHook(PlaneSensorEventFn hook);  // null: none
PlaneSensorEventFn PlaneLocalEventSensorHook();

struct NetPositionPacket {
  char name[kNetDefNameBytes];
  int32_t position[3];
  float velocity[3];
  Matrix orientation;
};

struct NetReplicaState {
  int32_t first;
  int32_t minimumAge;
  Vec position;
  Vec velocity;
  Matrix orientation;
};

// Little-endian field writers and readers of the wire formats.
void NetPut32(uint8_t* p, uint32_t v);
uint32_t NetGet32(const uint8_t* p);
void NetPutFloat(uint8_t* p, float v);
float NetGetFloat(const uint8_t* p);
void NetPutDouble(uint8_t* p, double v);
double NetGetDouble(const uint8_t* p);
void NetPutMatrix(uint8_t* p, const Matrix& m);  // 76 bytes
void NetGetMatrix(const uint8_t* p, Matrix& m);

// An event for a task of this machine is delivered before this returns (also
// outside network games); position and die updates, and events for other
// machines' tasks, go out as messages.
void NetSendTaskUpdate(Task* task, int32_t kind, const void* payload, int32_t length,
                       int32_t acknowledged);
// Fills the first 125 bytes of a position payload; false (nothing written)
// when the name does not fit the 25-byte field.
bool NetPackPosition(Task* task, uint8_t* packet, const char* name);
// Reads a packet; false when the name is unterminated or a number is not finite.
bool NetReadPosition(const uint8_t* packet, int32_t length, NetPositionPacket& out);
// Applies a position update (its first 125 payload bytes); false, with
// nothing changed, when they are garbled.
bool NetApplyPosition(Task* task, NetReplicaState* state, const TaskUpdateMessage* update);
// The start values; with the task, its position and velocity (a replica
// coasts on them until its first update is applied).
void NetReplicaInit(NetReplicaState* state, Task* task = nullptr);
void NetReplicaSmooth(Task* task, NetReplicaState* state);
bool NetUpdateDue(Task* task, int32_t period);
void NetDispatchUpdates();
void NetDeliverUpdate(Task* task, const TaskUpdateMessage* update);

// ---- the protocol

// Player states.
enum NetPlayerState : int32_t {
  NET_STATE_CONNECTING = 0,
  NET_STATE_PLAYING = 1,
  NET_STATE_LOBBY = 2,
  NET_STATE_LOADING = 3,
  NET_STATE_DEAD = 4,
};

void NetTaskInit(Task* task);
void NetTaskRun(Task* task);
void NetTaskDestroy(Task* task);
int32_t NetStartHost();
int32_t NetStartJoin(int32_t session);
void NetLeaveGame();
int32_t NetMarkClosed();
bool NetIsClosed();
int32_t NetIsHost();
bool NetInGame();
void NetSetPlayerState(int32_t state);
void NetSendDeaths(int32_t deaths);
void NetSetColour(int32_t colour);
void NetCreditKill(int32_t slot);
const char* NetPlayerStateName(int32_t state);
int32_t NetSendReliable(int32_t player, const void* message, int32_t length);
// The eight slots of the player table (null outside a network game).
const NetPlayerSlot* NetPlayerSlots();
// The slot of the player whose shot last destroyed the local aircraft (-1 none).
void NetSetLastKiller(int32_t slot);
int32_t NetLastKiller();
void NetForgetLastKiller();

// What the protocol's tests read of its state.
struct NetReliableSlot {
  int32_t inUse;
  int32_t queuedAt;
  int32_t length;
  int32_t sendFlags;
  int32_t player;
  uint8_t message[kNetMessageBytes];
};
constexpr int kNetReliableSlots = 50;
const NetReliableSlot* NetReliableSlots();
int32_t NetTickCount();
int32_t NetHostId();
int32_t NetSilence(int32_t slot);
// The protocol's state as after start-up, for tests (no session is touched).
void NetProtocolReset();

// The front end's lobby refresh, called whenever the player table changed
// while the menus run (null: none).
void NetSetLobbyRefresh(void (*refresh)(int32_t role));

