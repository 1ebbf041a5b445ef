// The traffic's services as the shell and the sound reach them (the traffic
// manager, sim/traffic), and the voice library's loading, which is whole.
#pragma once
#include <cstdint>
#include <vector>

#include "atc/airport.h"
#include "audio/sndworld.h"
#include "traffic/traffic.h"

struct RunwayEnd;
struct Place;
struct Airport;

// The pilot's radio keys.
#include "radio/pilot.h"

// The computer-flown traffic's aircraft for their engine sounds.
std::vector<SoundTraffic> TrafficEnginesNear(const float at[3], float range);
bool TrafficEngineFind(int32_t key, SoundTraffic* out);
