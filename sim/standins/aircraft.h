// Stand-ins of the aircraft services.
#pragma once
#include <cstdint>

#include "aircraft/damage.h"
#include "aircraft/forcefb.h"
#include "aircraft/physics.h"
#include "aircraft/planepile.h"

struct LoopClient;

void AvionicsReset(void* avionics);
double AvionicsNextAtcFrequency(void* pilot);
void CockpitSetComFrequency(double mhz);

// The cockpit's entries the views call.
void CockpitSetView(int kind);
void CockpitToggleText();
void CockpitRefreshPanel();
float CockpitComFrequency();

// The in-flight clients of this service.
int16_t CockpitClientEnter(LoopClient* client);
int16_t CockpitClientFrame(LoopClient* client);
int16_t CockpitClientExit(LoopClient* client);
