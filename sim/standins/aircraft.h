// Stand-ins of the aircraft services.
#pragma once
#include <cstdint>

#include "aircraft/damage.h"
#include "aircraft/forcefb.h"
#include "aircraft/physics.h"
#include "aircraft/planepile.h"

struct LoopClient;

void AvionicsReset(void* avionics);
void FlightTextInitColors(int flag);
double AvionicsNextAtcFrequency(void* pilot);
void CockpitSetComFrequency(double mhz);

// The in-flight clients of this service.
int16_t CameraClientEnter(LoopClient* client);
int16_t CameraClientExit(LoopClient* client);
int16_t CockpitClientEnter(LoopClient* client);
int16_t CockpitClientFrame(LoopClient* client);
int16_t CockpitClientExit(LoopClient* client);
int16_t MarqueeClientEnter(LoopClient* client);
int16_t MarqueeClientFrame(LoopClient* client);
int16_t MarqueeClientExit(LoopClient* client);
int16_t BoxClientFrame(LoopClient* client);
