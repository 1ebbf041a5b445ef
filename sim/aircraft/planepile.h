// The plane piles: the directories holding one resource file per aircraft
// type, the sorted list of the planes found there, and the one open plane
// file from which the flight model, the flap table and the factories read.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "aircraft/acmodel.h"

constexpr int kPlaneNameSize = 12;  // names of up to 11 characters

void PlanePilesAdd();
void PlanePilesFree();
void PlaneListBuild();
int PlaneListCount();
const char* PlaneListName(int index);
void PlaneDirOpen();
bool PlaneDirNext();
// Opens "<name>.res" from the piles; the slot, negative when it cannot be
// opened (then PlaneResError says why).
int PlaneResOpen(const char* name);
void PlaneResClose();
int PlaneResSlot();
const char* PlaneCurrentName();
// The file name last asked for ("<name>.res") and why it could not be opened
// (empty when it was).
const char* PlaneResFileName();
const char* PlaneResError();

// The flight model's resources of the open plane file, locked while held.
struct PlaneResources {
  AcPlaneData data;
  std::vector<PartItem> items;
  std::vector<uint32_t> lockedRefs;
  float values[7][4] = {};
  PlaneResources() = default;
  PlaneResources(const PlaneResources&) = delete;
  PlaneResources& operator=(const PlaneResources&) = delete;
  ~PlaneResources();
};
// Reads the plane resources of the open file into `out`; false with `error`
// set when the parts resource is damaged (absent ones stay null).
bool PlaneResourcesRead(PlaneResources* out, std::string* error);
// Whether the open plane can stand still on a surface of the ground (kind 1
// water, any other land): on water it needs floats, on land wheels; its
// other contacts touching the ground count as a crash.
constexpr int kSurfaceWater = 1;
bool PlaneCanStandOn(int surface);
// Opens the first aircraft of the list that can stand on the surface in
// place of the open one when that cannot (said on the debug log, and to the
// pilot when "plane" names the one chosen); with none able the open one stays.
void PlayerPlaneFitSurface(int surface);
// The flap table (resource 2135) in degrees; the default 0/10/20/30 when absent.
std::vector<float> PlaneFlapTable();
