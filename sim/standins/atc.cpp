#include "standins/atc.h"

#include "standins/standin.h"
#include "standins/tower.h"

#include "atc/aiplan.h"
#include "atc/airport.h"
#include "atc/airspace.h"
#include "atc/airporttrace.h"
#include "radio/radioworld.h"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <strings.h>

#include "aircraft/aimodel.h"
#include "atc/density.h"
#include "audio/flsndmgr.h"
#include "audio/voicemgr.h"
#include "config/config.h"
#include "engspkr/voiceabi.h"
#include "qm/dbglog.h"
#include "world/objfact.h"
#include "world/regions.h"
#include "world/worldcond.h"

namespace {
const char* kArea = "air traffic control";
}

void AiInit() {
  StandinLog("AiInit", kArea);
  TowerStandinsInstall();
  RadioWorldStart();
  AirspaceLoad();
  AiPlanLoad();
  // The walk stops at the first index without an airport, so airports must be numbered from 0
  // without gaps.
  for (int32_t i = 0; Airport* a = AirportByIndex(i); ++i) {
    AirportFlightStart(a);
    AirportTraceStart(a);
  }
}
void AiTerm() {
  StandinLog("AiTerm", kArea);
  for (int32_t i = 0; Airport* a = AirportByIndex(i); ++i) AirportFlightEnd(a);
  RadioWorldStop();
  AirspaceFree();
  AiPlanFree();
}
// The traffic's data: the performance and density tables.
void AiDataFree() {
  StandinLog("AiDataFree", kArea);
  AiModelFree();
  DensityFree();
}
// What the world asks of the traffic: agents' states, the pilot, and the
// performance models' jet-wash figures.
void AgentGetWorldPosition(ObjComponent*, double out[3]) { out[0] = out[1] = out[2] = 0.0; }
void AgentGetWorldVelocity(ObjComponent*, double out[3]) { out[0] = out[1] = out[2] = 0.0; }
void AgentGetWorldAttitude(ObjComponent*, double out[3]) { out[0] = out[1] = out[2] = 0.0; }
std::vector<SoundTraffic> TrafficEnginesNear(const float*, float) {
  StandinLogOnce("TrafficEnginesNear", "traffic");
  return {};
}

// Leaves the output untouched, so callers must go by the false result.
bool TrafficEngineFind(int32_t, SoundTraffic*) { return false; }
