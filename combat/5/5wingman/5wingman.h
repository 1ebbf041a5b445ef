// The player's wingmen: up to three computer-flown aircraft made with the
// player's, keeping station in a formation on their leader, engaging and
// firing by the modes the player orders over the radio, looking behind on a
// timer, landing and taking off with the player, and talking on radio
// channel 1 (their chatter: 5wingchat.cpp). They fly through the computer
// pilot: this module only sets the steering point, its style, the velocity
// to match and the target in the aircraft's computer-pilot block.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "0event/0event.h"
#include "0math/0math.h"
#include "0task/0task.h"

constexpr int kWingmen = 4;
constexpr int kChatterCodes = 20;

struct ChatterTimer {
  int32_t uses, interval, last;
};

struct WingmanRecord {
  TaskHandle aircraft;
  int32_t checkSixInterval;  // 0..3, 5 only on command
  int32_t lastCheckSix;
  int32_t slot;
  int32_t mode;       // 0 formation, 1 my target, 2 at will, 3 when tracked, 6 waiting/landed
  int32_t formation;  // 0..5, 7 after a landing
  int32_t fireMode;   // 0 my target, 1 at will, 3 my command
  int32_t separation; // 0 close, 1 normal, 2 wide, 3 display
  EventQueue calls;   // delayed commands and radio calls (10)
  ChatterTimer chatter[kChatterCodes];
  int32_t combat;
  int32_t playerAirborne;
  int32_t commandReceived;
  int32_t checkSixPending;
  int32_t radar, radio, ecm;
  double damageReported;
  TaskHandle myTarget;
  int32_t searchSteps;
  TaskHandle shotTarget;
  int32_t shotClass;  // 1 gun, 2 missile, 3 bomb
};

// What the computer pilot answers for the wingmen; installed by it. Null
// entries: no target found, nothing fired, no threat seen, a point steered
// to as it is.
struct WingmanPilotHooks {
  // Sets a terrain-aware steering point toward the current one.
  void (*steerToPoint)(Task* aircraft, double height, double lookAhead);
  bool (*setTarget)(Task* aircraft, int32_t hostileOnly);
  void (*pursueTarget)(Task* aircraft);
  int32_t (*maybeDropTarget)(Task* aircraft);  // 0: gave up, no weapons
  bool (*damagedDescend)(Task* aircraft);
  int32_t (*fireWeapon)(Task* aircraft);       // class released: 1 gun, 2 missile, 3 bomb
  double (*incomingRange)(Task* aircraft);     // 0: no missile homes on it
  bool (*decoy)(Task* aircraft, double range);
  bool (*defenceTurn)(Task* aircraft, double range);
  bool (*incomingMissile)(Task* aircraft, double range);
  bool (*damageWarning)(Task* aircraft);
  // The one-shot requests the aircraft's controls take like a pilot's keys.
  void (*hatchToggle)(Task* aircraft);
  void (*nextTarget)(Task* aircraft);
  void (*fire)(Task* aircraft);
};
void WingmanSetPilotHooks(const WingmanPilotHooks* hooks);  // null clears them

// The taskdef names by plane type 0..16.
extern const char* const WingmanPlaneDefs[17];
extern const double WingmanFormationTable[6][4][3];
extern const double WingmanSeparationScale[4];
extern const int32_t WingmanCheckSixInterval[4];

void WingmenReset();
bool WingmanCreate(Task* parent, Task* leader, int32_t n, int32_t planeType, int32_t load);
int32_t WingmanCount();
Task* WingmanGetTask(int32_t slot);
int32_t WingmanGetCommand(Task* aircraft);
void WingmanRelease(Task* aircraft);
void WingmanAddressMaskSet(int32_t mask);
int32_t WingmanAddressMask();
int32_t WingmanLeaderSlot();
void WingmanCommand(int32_t command);
bool WingmanSetMode(int32_t value, int32_t slot);
bool WingmanSetFormation(int32_t value, int32_t slot);
bool WingmanSetFireMode(int32_t value, int32_t slot);
bool WingmanSetSeparation(int32_t value, int32_t slot);
void WingmanCheckSix(int32_t slot);
void WingmanSetRoute(Task* aircraft, Task* leader, int32_t n);
void WingmanSteerLow(Task* aircraft, Task* leader);
// The per-tick steps of a wingman's computer control, in this order:
// WingmanThink, WingmanReactToThreats, (the computer pilot's steering),
// WingmanCombatTick.
void WingmanThink(Task* aircraft);
void WingmanReactToThreats(Task* aircraft);
void WingmanCombatTick(Task* aircraft);
int32_t WingmanCombatStatus(Task* aircraft);
WingmanRecord* WingmanGet(int32_t slot);  // null outside the count
// The formation station of a slot on its leader (offset in the leader's frame).
Vec WingmanStation(const Task* leader, int32_t formation, int32_t separation, int32_t slot);

// ---- radio chatter ----
void WingmanSay(Task* aircraft, int32_t code);
bool WingmanChatterAllowed(int32_t code, int32_t slot);
void WingmanChatterRestart(int32_t code, int32_t slot);
int32_t WingmanChatterCheck(struct SpeechMessage* message);
std::string WingmanStatusReport(Task* aircraft, int32_t flags);
// The spoken bearing, range and angels of b seen from a, in a voice.
std::string RadioPositionCall(const Task* a, const Task* b, const char* voice);
Task* WingmanFindBandit(Task* aircraft);
void WingmanSelfCalls(Task* aircraft);
void WingmanCallHit(Task* shooter, Task* hit);
// Pushes a chatter code's builder on a slot's delayed calls.
void WingmanPushBuilder(int32_t slot, int32_t code, int32_t delay);
// Every keyword the chatter can build.
std::vector<std::string> WingmanKeywords();
