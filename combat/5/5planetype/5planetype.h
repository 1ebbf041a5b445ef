// Plane types: the physical profile of every aircraft (aeroplane, helicopter,
// ejected pilot), defined by "MISC\PTYPE.FLP" with the command DefinePlaneType,
// read once at start-up and never changed. Lengths in cm, speeds in cm per tick.
#pragma once
#include <cstdint>

#include "0math/0math.h"
#include "4sim/4simpoint.h"

struct Script;

constexpr int kPlaneTypeMax = 25;
constexpr int kPlaneSimpointMax = 32;
constexpr int kPlaneAttachMax = 35;
constexpr int kPlaneViewCount = 10;
constexpr int kPlaneStationMax = 20;
constexpr int kPlaneLoadoutMax = 16;
constexpr int kPlaneLoadoutStations = kPlaneStationMax;
constexpr int kPlaneLoadoutTypes = 28;  // the weapon types a loadout may name
constexpr int kPlaneDamageParts = 11;
constexpr int kPlaneEffectTrails = 4;
constexpr int kPlaneLimitCount = 40;

enum : int32_t { CRAFT_PLANE = 0, CRAFT_HELICOPTER = 1, CRAFT_EJECTMAN = 2 };

struct PlaneAttachment {
  double x, y, z;
  char model[32];
  int32_t type;  // ATTACH_TYPE_* or PLANETYPE_ATTACH_TYPE_*
};

struct PlaneView {
  double x, y, z;  // script value / 1000
  double a, b;     // script value / 10000
  int32_t n;
};

struct PlaneStation {
  int32_t kind;
  double x, y, z;
};

struct PlaneDamagePart {
  float x, y, z;
  int32_t blast;       // read by the blast damage
  int32_t trailKind;   // DAMAGE_TRAIL_*
  int32_t trailWidth;  // scaled by the part's damage
  int32_t trailFlag;
};

struct PlaneEffectTrail {
  double x, y, z;
  int32_t value;
  int32_t width;
  int32_t type;  // TRAIL_TYPE_*
};

struct PlaneLimit {
  double angle[5];  // radians
  double fraction;
};

struct PlaneType {
  char name[32];
  double emptyMass;
  double normalMass;
  double fuelCapacity;
  double fuelPerHour;
  double thrust;
  double topSpeedLow;
  double topSpeedHigh;
  double topSpeedAltitude;
  double cruiseSpeed;
  double dampingSpan;
  double dampingPitch;
  double aiSteer;
  double gyrationX, gyrationY, gyrationZ;
  double pitchAuthority;
  double yawAuthority;
  double wingArea;
  double wingX, wingY, wingZ;
  double engineX, engineY, engineZ;
  double rollAuthority;
  double maxThrottle;
  double spareValue;
  double thrustVectoring;
  double tailArea;
  double tailX, tailY, tailZ;
  double finArea;
  double finY, finZ;
  double sideArea;
  double stallSpeed;
  double zeroLiftSpeed;
  int32_t craft;  // CRAFT_*
  int32_t role;   // TYPE_*
  int32_t canEject;
  double radarSignature;
  double signatureA, signatureB;
  SimContactPoint simpoints[kPlaneSimpointMax];
  int32_t simpointCount;
  PlaneAttachment attachments[kPlaneAttachMax];
  int32_t attachCount;
  PlaneView views[kPlaneViewCount];  // the first is the eye point
  Vec spareVector;
  Vec cameraPoints[2];
  int32_t stationCount, loadoutCount;
  PlaneStation stations[kPlaneStationMax];
  int32_t loadouts[kPlaneLoadoutMax][kPlaneLoadoutStations];  // WEAPON_TYPE_* per station
  PlaneDamagePart damageParts[kPlaneDamageParts];
  PlaneEffectTrail effectTrails[kPlaneEffectTrails];
  PlaneLimit limits[kPlaneLimitCount];
  double aiHeightA, aiHeightB;
  int32_t decoyLoad1, decoyLoad2;
};

// Reads "MISC\PTYPE.FLP".
void PlaneTypesLoad();
// Defines the constants and the command on an open script and runs it.
void PlaneTypesRun(Script* script);
// The profile of that exact name; a name not defined is fatal.
const PlaneType* PlaneTypeFind(const char* name);
int32_t PlaneTypeCount();
const PlaneType* PlaneTypeGet(int32_t index);
// Empties the table (the program loads it once; tests start over).
void PlaneTypesReset();
