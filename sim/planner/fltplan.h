// The flight plan: the planner's route over the region map with the map view
// it was made in, kept as "*.pln" files in "plans" (with a display name) and
// at the head of adventure files (without one).
#pragma once
#include <cstdint>
#include <cstdio>

constexpr int kPlanNameSize = 32;
constexpr int kPlanHeaderSize = 44;
constexpr int kPlanLegSize = 48;
constexpr int kPlanMaxLegs = 100;       // room in the block
constexpr int kPlannerMaxPoints = 21;   // the start and 20 more on the map
constexpr int kPlanRegionSize = 16;

// Point kinds.
enum : uint32_t { kPlanPointMap = 3, kPlanPointAirport = 4 };

// Leg 0 is the start; leg n is the way from point n - 1 to point n.
struct PlanLeg {
  int32_t distance;          // nautical miles, truncated
  int32_t course;            // degrees from the region's north, truncated
  int32_t airport;           // index in the region's airport table, -1 on the map
  uint8_t pattern;           // enter the airport's pattern
  int32_t patternAltitude;   // feet
  uint8_t stopOver;          // land there
  float minutes;
  char timeText[10];
  float pos[3];              // world metres
  uint32_t kind;             // kPlanPoint*
};

struct PlanBlock {
  char name[kPlanNameSize];
  int32_t legCount;
  uint16_t mapFlags;
  uint16_t zoom;
  int32_t scroll;            // x low 16 bits, y high 16 bits, signed
  char region[kPlanRegionSize];
  uint8_t reserved[16];
  PlanLeg legs[kPlanMaxLegs];
};

void PlanLegToBytes(const PlanLeg& leg, uint8_t out[kPlanLegSize]);
void PlanLegFromBytes(const uint8_t in[kPlanLegSize], PlanLeg* leg);
void PlanHeaderToBytes(const PlanBlock& plan, uint8_t out[kPlanHeaderSize]);
// The header only; the count is taken as it stands (PlanCountValid says
// whether the block can hold it).
void PlanHeaderFromBytes(const uint8_t in[kPlanHeaderSize], PlanBlock* plan);
inline bool PlanCountValid(int32_t count) { return count >= 0 && count <= kPlanMaxLegs; }
inline int16_t PlanScrollX(int32_t scroll) { return static_cast<int16_t>(static_cast<uint32_t>(scroll) & 0xffff); }
inline int16_t PlanScrollY(int32_t scroll) { return static_cast<int16_t>(static_cast<uint32_t>(scroll) >> 16); }
inline int32_t PlanScrollMake(int x, int y) {
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16) | static_cast<uint16_t>(x));
}

// Reads the block from an open file (the display name first when asked). A
// leg count outside 0..100 refuses the block (false, logged naming `name`,
// the block untouched past its header); legs missing at the end of a short
// file are left as they were.
bool PlanRead(std::FILE* file, bool withName, PlanBlock* plan, const char* name = nullptr);
// The block as bytes (the display name first when asked).
int PlanBytes(const PlanBlock& plan, bool withName, uint8_t* out, int size);
bool PlanWrite(std::FILE* file, bool withName, const PlanBlock& plan);

// The current plan.
PlanBlock* PlanCurrent();
void PlanClear();
bool PlanLoadFile(const char* name, bool inPlans);
// Writes the current plan (its region the configuration's "region").
bool PlanWriteFile(const char* path, bool withName);
// Names the plan and writes it to the first free "plans\fplanNNN.pln"; false
// (logged) when none of 000..999 is free or it cannot be written. The path
// written goes to `written` when given.
bool PlanSaveNew(const char* displayName, char* written = nullptr, int writtenSize = 0);
// The planner takes a plan marked loaded over when it is next entered.
void PlanMarkLoaded();
bool PlanTakeLoaded();
void PlanSetFromPlanner(int32_t legCount, uint16_t mapFlags, uint16_t zoom, const PlanLeg* legs, int32_t scroll);

const PlanLeg* PlanGetLegs();
int32_t PlanGetScroll();
uint16_t PlanGetMapFlags();
uint16_t PlanGetZoom();
int32_t PlanGetLegCount();

// The plans in "plans": their file names with the display name and region of
// each header. Files that cannot be opened or read, or whose leg count the
// block cannot hold, are left out (logged by name).
int PlanListBuild();
int PlanListCount();
const char* PlanListName(int index);
const char* PlanListDisplayName(int index);
const char* PlanListRegion(int index);
void PlanListFree();
std::FILE* PlanOpen(const char* fileName, const char* mode);
