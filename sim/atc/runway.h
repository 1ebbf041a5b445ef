// Runway ends: created in pairs (an end and its reciprocal), placed by their
// thresholds, read from the airport's keys, and the use queue through which
// landing, departing and crossing aircraft get onto a runway one at a time.
#pragma once
#include <cstdint>
#include <string>

#include "aircraft/dvec.h"

#include "atc/place.h"

struct Agent;          // an aircraft agent; the runway only compares and asks about it
struct ScheduledStep;  // a controller step resumed when its aircraft may go

struct RunwayUse {
  RunwayUse* next = nullptr;
  const Agent* aircraft = nullptr;
  ScheduledStep* waiter = nullptr;
  uint8_t kind = 0;   // low 4 bits: 0 landing, 1 take-off, 2 crossing, 3 unannounced
  uint8_t flags = 0;  // bit 0 on the runway, bit 1 holding it
  float start = 0.0f;
  float occupancy = 0.0f;  // seconds; once started, the end time
};

enum : uint8_t { kRunwayLanding = 0, kRunwayTakeoff = 1, kRunwayCrossing = 2, kRunwayUnannounced = 3 };
enum : uint8_t { kRunwayOn = 1, kRunwayHolding = 2 };

struct RunwayEnd {
  char designator[4] = {};
  PlaceHandle* threshold = nullptr;  // owned
  RunwayEnd* reciprocal = nullptr;
  float direction[3] = {};
  float heading = 0.0f;  // degrees true
  float length = 0.0f;
  float width = -1.0f;
  float landingOffset = 0.0f;
  int16_t patternSide = -1;  // -1 left, +1 right
  int16_t patternRestricted = 0;
  float ils = 0.0f;
  uint8_t active = 0;
  int32_t allowedClasses = -1;
  RunwayUse* queue = nullptr;
  int32_t slot = 0;  // its slot in the airport, 0..7
};

// What the runways ask of the rest of the program. Unset entries answer as
// if there were no aircraft model, no wind and no clock.
struct RunwayEnv {
  double (*now)() = nullptr;
  int32_t (*aircraftClass)(const Agent* aircraft) = nullptr;
  int32_t (*aircraftModel)(const Agent* aircraft) = nullptr;
  void (*surfaceWind)(float out[3]) = nullptr;
  void (*resume)(ScheduledStep* step) = nullptr;
};
void RunwayEnvSet(const RunwayEnv& env);
const RunwayEnv& RunwayEnvGet();

RunwayEnd* RunwayNew(const char* designator);
RunwayEnd* RunwayCreatePair(const char* designator);
// The reciprocal's designator.
std::string RunwayReciprocalName(const char* designator);
void RunwayReadConfig(RunwayEnd* end);
void RunwaySetThreshold(RunwayEnd* end, PlaceHandle* threshold);  // takes the handle
void RunwaySetWidth(RunwayEnd* end, float feet);
bool RunwayComplete(RunwayEnd* end);
void RunwayFree(RunwayEnd* end);

const char* RunwayGetName(const RunwayEnd* end);
float RunwayGetMagHeading(const RunwayEnd* end);
int32_t RunwayGetPosition(const RunwayEnd* end);
inline float RunwayGetHeading(const RunwayEnd* e) { return e->heading; }
inline float RunwayGetLength(const RunwayEnd* e) { return e->length; }
inline float RunwayGetWidth(const RunwayEnd* e) { return e->width; }
inline const float* RunwayGetDirection(const RunwayEnd* e) { return e->direction; }
inline float RunwayGetIlsFrequency(const RunwayEnd* e) { return e->ils; }
inline bool RunwayHasIls(const RunwayEnd* e) { return e->ils != 0.0f; }
inline bool RunwayIsActive(const RunwayEnd* e) { return e->active != 0; }
inline void RunwaySetActive(RunwayEnd* e, bool on) { e->active = on ? 1 : 0; }
inline RunwayEnd* RunwayGetReciprocal(const RunwayEnd* e) { return e->reciprocal; }
inline PlaceHandle* RunwayGetThreshold(const RunwayEnd* e) { return e->threshold; }
inline PlaceHandle* RunwayGetFarThreshold(const RunwayEnd* e) { return e->reciprocal ? e->reciprocal->threshold : nullptr; }
inline int32_t RunwayGetPatternSide(const RunwayEnd* e) { return e->patternSide; }
// The threshold's position; false while it has none.
bool RunwayThresholdPosition(const RunwayEnd* end, float out[3]);
float RunwayUsableLength(const RunwayEnd* end);
float RunwayClearWidth(const RunwayEnd* end);
bool RunwayPatternAllowed(const RunwayEnd* end, int32_t side);
// Within the runway's width of its centre line; near: within 152.4 m of the
// threshold.
bool RunwayContainsObject(const RunwayEnd* end, const float position[3], bool* near);
// mark < 0: the threshold; 0 the touchdown point; 1 halfway from it to the
// far threshold; 2 the far threshold; moved along the direction and to the
// right (the origin while the runway has no threshold).
Dvec RunwayPoint(const RunwayEnd* end, double mark, double along, double side);

float RunwayMeasureWind(const RunwayEnd* end, const Agent* aircraft);
float RunwayMeasureLanding(const RunwayEnd* end, const Agent* aircraft);
float RunwayMeasureTakeoff(const RunwayEnd* end, const Agent* aircraft);
float RunwayMeasureIls(const RunwayEnd* end, const Agent* aircraft);

RunwayUse* RunwayUseFor(RunwayEnd* end, const Agent* aircraft, uint8_t kind);
RunwayUse* RunwayFindUse(const RunwayEnd* end, const Agent* aircraft);
float RunwayCrossTime(const RunwayEnd* end);
float RunwayTakeoffTime(const RunwayEnd* end, const Agent* aircraft, bool quick);
float RunwayLandingTime(const RunwayEnd* end, const Agent* aircraft, bool rollOut);
void RunwayScheduleLanding(RunwayEnd* end, const Agent* aircraft, double time, bool rollOut);
void RunwaySetEnd(RunwayEnd* end, const Agent* aircraft, float seconds);
double RunwayExpectedTime(const RunwayEnd* end, const Agent* aircraft);
int32_t RunwayLandingNumber(const RunwayEnd* end, const Agent* aircraft);
const Agent* RunwayNthLanding(const RunwayEnd* end, int32_t n);
const Agent* RunwayLandingConflict(const RunwayEnd* end, const Agent* aircraft);
const Agent* RunwayConflict(const RunwayEnd* end, const RunwayUse* entry);
const Agent* RunwayTakeoffConflict(RunwayEnd* end, const Agent* aircraft);
const Agent* RunwayOccupant(const RunwayEnd* end, const Agent* except);
bool RunwayIsLanding(const RunwayEnd* end, const Agent* aircraft);
bool RunwayIsTakingOff(const RunwayEnd* end, const Agent* aircraft);
bool RunwayIsCrossing(const RunwayEnd* end, const Agent* aircraft);
bool RunwayIsOnRunway(const RunwayEnd* end, const Agent* aircraft);
void RunwayWaitLanding(RunwayEnd* end, ScheduledStep* step, const Agent* aircraft);
void RunwayWaitTakeoff(RunwayEnd* end, ScheduledStep* step, const Agent* aircraft);
void RunwayWaitTakeoffSlot(RunwayEnd* end, ScheduledStep* step, const Agent* aircraft);
void RunwayWaitCrossing(RunwayEnd* end, ScheduledStep* step, const Agent* aircraft);
void RunwayAddTakeoff(RunwayEnd* end, const Agent* aircraft);
void RunwayAddCrossing(RunwayEnd* end, const Agent* aircraft);
void RunwayEnter(RunwayEnd* end, const Agent* aircraft);
void RunwayLeaveHold(RunwayEnd* end, const Agent* aircraft);
void RunwayRelease(RunwayEnd* end, const Agent* aircraft);
