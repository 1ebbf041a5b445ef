#include "standins/atc.h"

#include "standins/standin.h"

#include "atc/aiplan.h"
#include "atc/airport.h"
#include "atc/airspace.h"
#include "atc/airporttrace.h"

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
  AirspaceLoad();
  AiPlanLoad();
  for (int32_t i = 0; Airport* a = AirportByIndex(i); ++i) {
    AirportFlightStart(a);
    AirportTraceStart(a);
  }
}
void AiTerm() {
  StandinLog("AiTerm", kArea);
  for (int32_t i = 0; Airport* a = AirportByIndex(i); ++i) AirportFlightEnd(a);
  AirspaceFree();
  AiPlanFree();
}
// The traffic's data: the performance and density tables.
void AiDataFree() {
  StandinLog("AiDataFree", kArea);
  AiModelFree();
  DensityFree();
}
int PilotRadioRequest(void*, int) {
  StandinLog("PilotRadioRequest", kArea);
  return 0;
}
void PilotAcknowledge(void*) { StandinLog("PilotAcknowledge", kArea); }
void PilotClickMic(void*) { StandinLog("PilotClickMic", kArea); }
// The tower answers the contact key with one line on the tuned frequency:
// the demo aircraft's call sign, then a frequency.
void PilotContactController(void*) {
  StandinLog("PilotContactController", kArea);
  FlightSoundManager* m = SoundManagerCurrent();
  if (!m) return;
  static const ObjectIdentityOps identityOps = {[](const ObjectIdentity*) { return int32_t{6001}; },
                                                [](const ObjectIdentity*) { return int32_t{0}; },
                                                [](const ObjectIdentity*) { return int32_t{0}; }};
  static const ObjectIdentity identity{&identityOps};
  static const RadioObject aircraft{&identity};
  static const SpeakerAgentOps agentOps = {[](const SpeakerAgent*) { return int8_t{2}; },
                                           [](const SpeakerAgent*) { return int32_t{11}; }};
  static const SpeakerAgent agent{&agentOps};
  static const Speaker speaker{&agent};
  static const RadioToken tokens[3] = {
      {1008, reinterpret_cast<intptr_t>(&aircraft), 0}, {140, 0, 0}, {1006, 18300, 0}};
  SpokenMessage message{&speaker, 11, 2, VoiceGetRadioFrequency(m), tokens, 3, nullptr};
  VoiceTransmit(m, &message);
}

// What the world asks of the traffic: agents' states, the pilot, and the
// performance models' jet-wash figures.
void AgentGetWorldPosition(ObjComponent*, double out[3]) { out[0] = out[1] = out[2] = 0.0; }
void AgentGetWorldVelocity(ObjComponent*, double out[3]) { out[0] = out[1] = out[2] = 0.0; }
void AgentGetWorldAttitude(ObjComponent*, double out[3]) { out[0] = out[1] = out[2] = 0.0; }
ObjComponent* PilotCreate(WorldObject*) {
  StandinLog("PilotCreate", kArea);
  return nullptr;
}
std::vector<SoundTraffic> TrafficEnginesNear(const float*, float) {
  StandinLogOnce("TrafficEnginesNear", "traffic");
  return {};
}

bool TrafficEngineFind(int32_t, SoundTraffic*) { return false; }
