#include "standins/atc.h"

#include "standins/standin.h"

namespace {
const char* kArea = "air traffic control";
}

void AiInit() { StandinLog("AiInit", kArea); }
void AiTerm() { StandinLog("AiTerm", kArea); }
void AiModelPhase0Speed(float) { StandinLog("AiModelPhase0Speed", kArea); }
void AiModelPhase9Speed(float) { StandinLog("AiModelPhase9Speed", kArea); }
int AirportGetKind(const char*) {
  StandinLog("AirportGetKind", kArea);
  return 1;
}
int PilotRadioRequest(void*, int) {
  StandinLog("PilotRadioRequest", kArea);
  return 0;
}
void PilotAcknowledge(void*) { StandinLog("PilotAcknowledge", kArea); }
void PilotClickMic(void*) { StandinLog("PilotClickMic", kArea); }
void PilotContactController(void*) { StandinLog("PilotContactController", kArea); }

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
