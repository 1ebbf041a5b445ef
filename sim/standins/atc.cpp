#include "standins/atc.h"

#include "standins/standin.h"

namespace {
const char* kPart = "0.6";
}

void AiInit() { StandinLog("AiInit", kPart); }
void AiTerm() { StandinLog("AiTerm", kPart); }
void AiModelPhase0Speed(float) { StandinLog("AiModelPhase0Speed", kPart); }
void AiModelPhase9Speed(float) { StandinLog("AiModelPhase9Speed", kPart); }
int AirportGetKind(const char*) {
  StandinLog("AirportGetKind", kPart);
  return 1;
}
int PilotRadioRequest(void*, int) {
  StandinLog("PilotRadioRequest", kPart);
  return 0;
}
void PilotAcknowledge(void*) { StandinLog("PilotAcknowledge", kPart); }
void PilotClickMic(void*) { StandinLog("PilotClickMic", kPart); }
void PilotContactController(void*) { StandinLog("PilotContactController", kPart); }
void RandomInit() { StandinLog("RandomInit", kPart); }
uint32_t RandomGetSeed() { return 0; }

float RunwayGetMagHeading(const RunwayEnd*) {
  StandinLogOnce("RunwayGetMagHeading", kPart);
  return 0.0f;
}
int32_t RunwayGetPosition(const RunwayEnd*) {
  StandinLogOnce("RunwayGetPosition", kPart);
  return 0;
}
int32_t PlaceGetSoundGroup(const Place*) {
  StandinLogOnce("PlaceGetSoundGroup", kPart);
  return 0;
}
int32_t PlaceTaxiDesignation(const Place*) {
  StandinLogOnce("PlaceTaxiDesignation", kPart);
  return 0;
}
const RunwayEnd* PlaceGetRunway(const Place*) {
  StandinLogOnce("PlaceGetRunway", kPart);
  return nullptr;
}
