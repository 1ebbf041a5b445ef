// The traffic manager in the flight: starts and stops the computer-flown
// traffic (plans, radio, airspace rules, the airports' controllers, the
// density), runs the traffic ahead by the warm-up before the first frame,
// retires aircraft that stopped moving, and binds the aircraft agents to
// their world objects.
#pragma once
#include <cstdint>

class AiAircraft;
class RadioAgent;
struct AtcController;
struct PlaceHandle;
struct WorldObject;

void AiInit();
void AiTerm();
// The traffic's data: the performance and density tables.
void AiDataFree();

// The aircraft agent of a world object, or null.
AiAircraft* AiAircraftOfObject(WorldObject* object);
// The AI aircraft nearest to a point (world metres), or null.
WorldObject* AiNearestAircraft(const float at[3]);
