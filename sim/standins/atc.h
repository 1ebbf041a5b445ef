// Stand-ins of the air traffic control services, and the voice library's
// loading, which is whole.
#pragma once
#include <cstdint>
#include <vector>

#include "audio/sndworld.h"

struct RunwayEnd;
struct Place;
struct Airport;

void AiInit();
void AiTerm();
int AirportGetKind(const Airport* airport);
const char* AirportGetIdent(const Airport* airport);
// The airport sign picture's Ref ("fbo_sign_resid"), 0 for none.
uint32_t AirportGetSignResId(const Airport* airport);
int PilotRadioRequest(void* pilot, int flag);
void PilotAcknowledge(void* pilot);
void PilotClickMic(void* pilot);
void PilotContactController(void* pilot);

// The first five entries of the table handed to the voice library.
float RunwayGetMagHeading(const RunwayEnd* end);
int32_t RunwayGetPosition(const RunwayEnd* end);
int32_t PlaceGetSoundGroup(const Place* place);
int32_t PlaceTaxiDesignation(const Place* place);
const RunwayEnd* PlaceGetRunway(const Place* place);

// The computer-flown traffic's aircraft for their engine sounds: none flies
// yet, so none is near and no key is found.
std::vector<SoundTraffic> TrafficEnginesNear(const float at[3], float range);
bool TrafficEngineFind(int32_t key, SoundTraffic* out);
