// The player and aircraft task types: the Create handlers of the player's
// own aircraft ("TASKTYPE_PLAYER", "TASKTYPE_EJECTED_PLANE"), of the local
// player's aircraft in network and quick-start games ("TASKTYPE_MULTIPLAYER"),
// of the ejected pilot and the sixteen computer-flown types; the player's
// lines in scenario object lists. The real work is the aircraft's set-up.
#pragma once
#include <cstdint>
#include <string>

struct Task;
struct Script;

constexpr int kPlayerPlaneTypes = 17;
struct PlayerPlaneRow {
  const char* planeType;
  const char* model;
  const char* shadow;
  const char* cockpit;
};
// The row of a player plane-type index (0..16); index 13 (the ejected pilot)
// takes model "MA1A" at game tick 0 and "MA0A" later.
PlayerPlaneRow PlayerPlaneRowFor(int32_t index, int32_t gameTicks);

void PlayerSetTaskDefModel(const char* model, const char* shadow);
void PlayerCreate(Task* task, int32_t player);
void PlayerTaskCreate(Task* task);
void MultiplayerCreate(Task* task);
void PlayerSave(Task* task, std::string& text);
void PlayerLoad(Task* task, Script* script, const char*& cursor);
// The plane-type name a row's Create (replica: false) or CreateReplica
// (true) hands to the aircraft set-up; null for a row that is no aircraft type.
const char* AircraftTypePlaneName(const char* typeName, bool replica);

// Puts the handlers into the task-type table and the aircraft's answers into
// the modules below (the program calls it once at start-up).
void PlayerTaskTypesInstall();

// Gives the camera what it reads of the game (the program calls it once at start-up).
void PlayerCameraInstall();
