// Stand-ins of the air traffic control services, and the voice library's
// loading, which is whole.
#pragma once
#include <cstdint>
#include <vector>

#include "atc/airport.h"
#include "audio/sndworld.h"

struct RunwayEnd;
struct Place;
struct Airport;

void AiInit();
void AiTerm();
// The pilot's radio keys.
#include "radio/pilot.h"

// The computer-flown traffic's aircraft for their engine sounds: none flies
// yet, so none is near and no key is found.
std::vector<SoundTraffic> TrafficEnginesNear(const float at[3], float range);
bool TrafficEngineFind(int32_t key, SoundTraffic* out);
