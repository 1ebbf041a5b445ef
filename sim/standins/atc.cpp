#include "standins/atc.h"

#include "standins/standin.h"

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

// An airport whose file lacks a key its record needs (a cut or damaged
// "fbo.cfg") would stand at the region's origin without a word: said once an
// airport, on the debug log and stderr, with the file.
void AirportSayIncomplete(const char* ident, const char* lacks) {
  static std::set<std::string> said;
  if (!said.insert(ident).second) return;
  const char* file = RegionCurrent().lastAirportFile;
  char text[600];
  if (file[0])
    std::snprintf(text, sizeof text, "airport %s: \"%s\" is unreadable: %s; its record is incomplete", ident,
                  file, lacks);
  else
    std::snprintf(text, sizeof text, "airport %s: no \"fbo.cfg\"; its record is incomplete", ident);
  LogWrite(text, __FILE__, __LINE__);
  std::fprintf(stderr, "%s\n", text);
}
}

void AiInit() { StandinLog("AiInit", kArea); }
void AiTerm() { StandinLog("AiTerm", kArea); }
// An airport record: its ident, its "fbo_type", its "fbo_sign_resid" and its
// "fbo_center" (x, y and elevation).
struct Airport {
  char ident[5];
  int32_t kind;
  uint32_t sign;
  float center[3];
};

Airport* AirportCreate(const char* ident) {
  StandinLog("AirportCreate", kArea);
  auto* a = new Airport{};
  std::snprintf(a->ident, sizeof a->ident, "%s", ident ? ident : "");
  a->kind = 1;
  const char* lacks = nullptr;
  if (!config_get_raw("fbo_name", nullptr, 0)) lacks = "no \"fbo_name\"";
  if (!config_get_value("fbo_type", kConfigInt, &a->kind) && !lacks) lacks = "no \"fbo_type\"";
  char sign[32] = "";
  unsigned signId = 0;
  if (config_get_raw("fbo_sign_resid", sign, sizeof sign - 1)) a->sign = static_cast<uint32_t>(std::strtoul(sign, nullptr, 0));
  if (std::sscanf(sign, "0x%x", &signId) != 1 && !lacks) lacks = "no \"fbo_sign_resid\" of the form 0x<hex>";
  // Three floats; a missing key or missing values leave 0.
  int count = 3;
  config_get_values("fbo_center", kConfigFloat, a->center, &count);
  if (count != 3 && !lacks) lacks = "no \"fbo_center\" of three numbers";
  if (lacks) AirportSayIncomplete(a->ident, lacks);
  return a;
}
void AirportFree(Airport* airport) { delete airport; }
Airport* AirportFind(const char* ident) {
  for (int32_t i = 0; ident && AirportByIndex(i); ++i)
    if (strcasecmp(AirportByIndex(i)->ident, ident) == 0) return AirportByIndex(i);
  return nullptr;
}
const char* AirportGetIdent(const Airport* airport) { return airport ? airport->ident : ""; }
uint32_t AirportGetSignResId(const Airport* airport) { return airport ? airport->sign : 0; }
int AirportGetKind(const Airport* airport) {
  StandinLog("AirportGetKind", kArea);
  return airport ? airport->kind : 1;
}
void BeaconsLoad() { StandinLog("BeaconsLoad", kArea); }
void BeaconsFree() { StandinLog("BeaconsFree", kArea); }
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

float RunwayGetMagHeading(const RunwayEnd*) {
  StandinLogOnce("RunwayGetMagHeading", kArea);
  return 0.0f;
}
int32_t RunwayGetPosition(const RunwayEnd*) {
  StandinLogOnce("RunwayGetPosition", kArea);
  return 0;
}
int32_t PlaceGetSoundGroup(const Place*) {
  StandinLogOnce("PlaceGetSoundGroup", kArea);
  return 0;
}
int32_t PlaceTaxiDesignation(const Place*) {
  StandinLogOnce("PlaceTaxiDesignation", kArea);
  return 0;
}
const RunwayEnd* PlaceGetRunway(const Place*) {
  StandinLogOnce("PlaceGetRunway", kArea);
  return nullptr;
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
// The airport's reference point as its "fbo_center" gave it.
void AirportGetCenter(const Airport* airport, float out[3]) {
  StandinLogOnce("AirportGetCenter", kArea);
  for (int i = 0; i < 3; ++i) out[i] = airport ? airport->center[i] : 0.0f;
}

std::vector<SoundTraffic> TrafficEnginesNear(const float*, float) {
  StandinLogOnce("TrafficEnginesNear", "traffic");
  return {};
}

bool TrafficEngineFind(int32_t, SoundTraffic*) { return false; }
