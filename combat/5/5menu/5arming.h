// The armament behind the arming screen: the ten weapons a pilot may load,
// the two pylon layouts of the X-32B and X-35B, the load rule, the read-outs,
// the pictures drawn over the screen and the conversion of the pylons into
// the aircraft's stores and the pilot record's weapon configuration.
//
// Weights are kilograms.
#pragma once
#include <cstdint>

struct Task;
struct PlaneType;

struct ArmingEntry {
  int32_t picture;  // cell of the weapon picture grid
  int32_t key;      // weapon type
  const char* name;
  const char* description;
};

struct ArmingPylon {
  int32_t x, y;  // top-left of the 96 x 16 slot, menu pixels
  double capacity;
  int32_t internalBay;
  const ArmingEntry* loaded;
};

constexpr int32_t kArmingPylons = 8;
constexpr int32_t kArmingCatalogue = 10;
constexpr int32_t kArmingRocketPodKey = 26;

struct ArmingState {
  int32_t pylonCount = kArmingPylons;
  ArmingPylon* pylons = nullptr;  // the current layout
  int32_t layout = 0;             // 0 X-35B, 1 X-32B
  const ArmingEntry* dragged = nullptr;
  ArmingPylon* under = nullptr;
  int32_t dropAllowed = 1;
  int32_t dragX = 0, dragY = 0;  // from the mouse to the picture's top-left
  double total = 0.0;
  double maxLoad = 0.0;
  double fullFuel = 0.0;
  int32_t fuelBar = 0;
  int32_t aircraftFrame = 0;  // 1 X-32B, 0 X-35B
  int32_t highSignature = 0;
  char load[32] = "", max[32] = "", weight[32] = "", speed[32] = "", range[32] = "";
  char radar[32] = "";
};
ArmingState& ArmingGet();

// What the armament does to the player's aircraft, installed by the program
// (the aircraft modules sit above the menus). Null entries do nothing.
struct ArmingAircraftHooks {
  const PlaneType* (*planeType)(Task* aircraft);
  void (*clearSlot)(Task* aircraft, int32_t slot);
  void (*load)(Task* aircraft, int32_t slot, int32_t key);
  void (*setFuel)(Task* aircraft, double kilograms);
};
void ArmingSetAircraftHooks(const ArmingAircraftHooks* hooks);  // null clears them

const ArmingEntry* ArmingCatalogueAt(int32_t index);
const ArmingEntry* ArmingCatalogueFind(int32_t key);
// Count per load times unit weight of the entry's weapon type.
double ArmingWeaponWeight(const ArmingEntry* entry);
// The pylon table of a layout (0 X-35B, 1 X-32B), for the tests.
ArmingPylon* ArmingLayout(int32_t layout);

void ArmingLayoutSelect();
// 1 allowed, 0 not, left in the drop-allowed flag too; both null: the totals
// and read-outs recomputed.
int32_t ArmingCheck(ArmingPylon* pylon, const ArmingEntry* weapon);
void ArmingApply();
// The pilot's weapon configuration into the player aircraft's stores.
void PlayerAircraftArm();
// Whether the briefing offers ARM PLANE (set by PlayerAircraftArm).
bool ArmingSelectable();
// The maximum load of the current aircraft, for the route's fuel estimate.
double ArmingMaximumLoad();
// The arming screen, a popup over the briefing.
struct MenuScreen;
MenuScreen* ArmingScreenGet();
void ArmingOpen();
void ArmingClose();
// The briefing's ARM PLANE action.
void ArmPlaneOpen(int32_t* result, Task* menu);
void ArmingShowWeapon(const ArmingEntry* entry);
void ArmingDrawOverlays();
void ArmingPickFromList(int32_t index);
// FuelLoad (percent of full fuel) to the bar and back: the bar spans 20 % to
// 100 % of full fuel.
int32_t ArmingFuelBarOf(int32_t fuelLoad);
int32_t ArmingFuelLoadOf(int32_t bar);
