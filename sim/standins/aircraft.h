// Stand-ins of the aircraft services.
#pragma once
#include <cstdint>

struct LoopClient;

void ForceFeedbackInit(int port);
void ForceFeedbackEnable(int on);
void ForceFeedbackClose();
void PlanePilesAdd();
void PlanePilesFree();
void PlaneListBuild();
void PlaneResOpen(const char* name);
void PlaneResClose();
void PlaneRepairAll();
void PlaneSetOnGround(void* plane, int flag);
void FlightModelResetContacts(void* state);
void AvionicsReset(void* avionics);
double AvionicsNextAtcFrequency(void* pilot);
void CockpitSetComFrequency(double mhz);

// The cockpit's entries the views call.
void CockpitSetView(int kind);
void CockpitToggleText();
void CockpitRefreshPanel();
float CockpitComFrequency();

// The in-flight clients of this service.
int16_t PhysicsClientEnter(LoopClient* client);
int16_t PhysicsClientExit(LoopClient* client);
int16_t CockpitClientEnter(LoopClient* client);
int16_t CockpitClientFrame(LoopClient* client);
int16_t CockpitClientExit(LoopClient* client);
