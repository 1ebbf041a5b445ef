// What goes wrong with the aircraft: groups that break off under load and fly
// on as debris, failures of tanks, engines, gear and electrics drawn at random
// or ordered, and the repair of everything.
#pragma once
#include <cstdint>

#include "aircraft/acmodel.h"

struct PlaneComponent;
struct WorldObject;

enum AcFailureKind : uint8_t { kFailNone = 0, kFailLeak = 1, kFailEngine = 2, kFailGear = 3, kFailElectrical = 4 };

bool FailureTick(AcFailure* failure, double dt);
uint8_t FailureActive(const AcFailure* failure);
void FailureClear(AcFailure* failure);

bool PlaneBreakParts(AcModelState* state, int32_t group);
// Repairs the player's aircraft, its avionics with it (retuned, unfailed).
void PlaneRepairAll();
// The avionics' repair of an aircraft object, given by the avionics when they
// are made (they are linked above the aircraft); none: a repair leaves them be.
void PlaneSetAvionicsRepair(void (*repair)(WorldObject* aircraft));
void PlaneFailureCheck(PlaneComponent* plane, float dt);
void PlaneFailPart(PlaneComponent* plane, uint8_t kind, int32_t slot, float delay);
bool PlaneFailRandom(PlaneComponent* plane);
bool PlaneFailRandomTank(PlaneComponent* plane, double delay);
bool PlaneFailRandomEngine(PlaneComponent* plane, double delay);
bool PlaneFailRandomGear(PlaneComponent* plane, double delay);
void PlaneFailElectrical(PlaneComponent* plane, double delay);

// The shell's calls on the player's aircraft object.
void PlaneSetOnGround(void* object, int onGround);
void FlightModelResetContacts(void* object);
