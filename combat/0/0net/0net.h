// The session layer of zfk's network games: the connection, the sessions
// found, creating or joining the game, the table of its eight players, the
// fixed array of received messages and sending. What the messages mean is
// the network protocol's (5netcomm). Main thread only.
#pragma once
#include <cstdint>

#include "platform/netplay.h"

struct NetPlayerSlot {
  int32_t id;      // 0: free
  uint8_t state;   // the protocol's player state 0..4
  uint8_t number;  // colour number 0..7, 255 none
  int16_t kills;
  int16_t deaths;
  char name[24];
};
constexpr int kNetPlayerSlots = 8;

struct NetPlayerTable {
  int32_t count;
  int32_t groupId;
  int32_t hostId;  // the local player on the machine that created the game, else 0
  NetPlayerSlot slots[kNetPlayerSlots];
};
constexpr int kNetPlayerTableBytes = 284;  // on the wire, field by field
void NetPlayerTableWrite(const NetPlayerTable& table, uint8_t out[kNetPlayerTableBytes]);
void NetPlayerTableRead(const uint8_t in[kNetPlayerTableBytes], NetPlayerTable& table);

// Received messages: sender 0 is a system message (below).
constexpr int kNetMessageSlots = 100;
constexpr int kNetMessageBytes = 312;
struct NetMessageSlot {
  int32_t sender;
  uint16_t size;  // 0: handled or empty
  uint8_t data[kNetMessageBytes];
};

// System messages: int32 type, int32 player id, int32 player type (1 a player).
enum NetSystemType : int32_t {
  NET_SYS_CREATEPLAYER = 3,
  NET_SYS_DESTROYPLAYER = 5,
  NET_SYS_HOST = 0x101,
  NET_SYS_SESSIONLOST = 0x31,
};
constexpr int32_t kNetPlayerTypePlayer = 1;
// Send flags.
constexpr int32_t NET_SEND_GUARANTEED = 1;
constexpr int32_t NET_SEND_HIGHPRIORITY = 8;

void NetStartup();
void NetShutdown();
bool NetEnumConnections();
// The connections found (one: UDP), null-terminated; null when none.
const char* const* NetConnectionList();
// Null keeps the previous one and switches the network off.
void NetSelectConnection(const char* connection);
// The sessions found ("%d. %s. Slots: %2d"), null-terminated; null when the
// search failed ("UNABLE TO ACCESS GAMEDATA").
const char* const* NetEnumSessions();
int32_t NetCreateGame(const char* playerName);
int32_t NetJoinGame(int32_t sessionIndex, const char* playerName);
void NetCloseGame();
// This machine took the game over: it answers where the game was found, so
// that later joiners, told that address, reach it (traced either way).
void NetAnswerAtGameAddress();
void NetReleaseDirectPlay();
// A "/M" start: the lobby's game at PLATFORM_NET_LOBBY becomes where sessions
// are looked for. 0 when the variable is absent or malformed (said on stderr).
int32_t NetOpenLobby();

// Ids of the session's players (9 entries, zero-terminated).
const int32_t* NetEnumPlayers();
const int32_t* NetEnumGroupPlayers(int32_t group);
bool NetPlayerExists(int32_t id);
int32_t NetPlayerAdd(int32_t id, bool withNumber);
int32_t NetPlayerRemove(int32_t id);
int32_t NetPlayerForget(int32_t id);
int32_t NetPlayerIdAt(int32_t slot);
int32_t NetPlayerIndex(int32_t id);
int32_t NetLocalPlayerIndex();
int32_t NetLocalPlayerId();

NetPlayerTable& NetPlayerTableGet();
// One per slot, set when the slot is filled or freed.
int32_t* NetSlotChangedFlags();

// Fills the message slots from slot 0 with what waits; returns how many.
int32_t NetReceive();
NetMessageSlot* NetMessageGet(int32_t slot);
void NetMessageDone(int32_t slot);
int32_t NetSend(int32_t to, int32_t flags, const void* data, int32_t size);

bool NetIsDisabled();
void NetDisable();
bool NetAvailable();

void NetSetGameScenario(int32_t disc, int32_t scenario);
void NetSetGameHour(int32_t hour);
void NetSetGameDay(int32_t day);
void NetSetGunsOnly(int32_t flag);
void NetSetKillLimit(int32_t kills);
void NetGetGameScenario(int32_t* disc, int32_t* scenario);
int32_t NetGetGameHour();
int32_t NetGetGameDay();
int32_t NetGetGunsOnly();
int32_t NetGetKillLimit();
// Fills the fixed fields of a game's description (the game parameters' bytes stay).
void NetBuildDescription(uint8_t* description, const char* playerName);
// The 80-byte description of the session in use (or the one the next game gets).
const uint8_t* NetSessionDescription();

// "net refused <reason>" on the trace and on stderr: outside input that was not taken.
void NetRefused(const char* format, ...) __attribute__((format(printf, 1, 2)));
// How many refusals there were since the program started.
int32_t NetRefusedCount();
