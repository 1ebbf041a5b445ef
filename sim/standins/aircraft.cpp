#include "standins/aircraft.h"

#include "shell/loopmode.h"
#include "world/objfact.h"
#include "aircraft/camclient.h"
#include "aircraft/camera.h"
#include "aircraft/statusbox.h"
#include "standins/standin.h"

namespace {
const char* kArea = "aircraft";

}  // namespace

void ForceFeedbackInit(int) { StandinLog("ForceFeedbackInit", kArea); }
void ForceFeedbackEnable(int) { StandinLog("ForceFeedbackEnable", kArea); }
void ForceFeedbackClose() { StandinLog("ForceFeedbackClose", kArea); }
void PlanePilesAdd() { StandinLog("PlanePilesAdd", kArea); }
void PlanePilesFree() { StandinLog("PlanePilesFree", kArea); }
void PlaneListBuild() { StandinLog("PlaneListBuild", kArea); }
void PlaneResOpen(const char*) { StandinLog("PlaneResOpen", kArea); }
void PlaneResClose() { StandinLog("PlaneResClose", kArea); }
void PlaneRepairAll() { StandinLog("PlaneRepairAll", kArea); }
void PlaneSetOnGround(void*, int) { StandinLog("PlaneSetOnGround", kArea); }
void FlightModelResetContacts(void*) { StandinLog("FlightModelResetContacts", kArea); }
void AvionicsReset(void*) { StandinLog("AvionicsReset", kArea); }
double AvionicsNextAtcFrequency(void*) {
  StandinLog("AvionicsNextAtcFrequency", kArea);
  return 0.0;
}
void CockpitSetComFrequency(double) { StandinLog("CockpitSetComFrequency", kArea); }

int16_t PhysicsClientEnter(LoopClient*) {
  StandinLog("Physics enter", kArea);
  return 0;
}
int16_t PhysicsClientExit(LoopClient*) {
  StandinLog("Physics exit", kArea);
  return 0;
}
int16_t CockpitClientEnter(LoopClient*) {
  StandinLog("Cockpit enter", kArea);
  return 0;
}
int16_t CockpitClientFrame(LoopClient*) {
  StandinLogOnce("Cockpit frame", kArea);
  return 0;
}
int16_t CockpitClientExit(LoopClient*) {
  StandinLog("Cockpit exit", kArea);
  return 0;
}
// The aircraft's components of the factories: none is made (the factories
// then file the aircraft without them); the start kinds do nothing.
ObjComponent* AiBodyCreate(WorldObject*) {
  StandinLogOnce("AiBodyCreate", kArea);
  return nullptr;
}
ObjComponent* ViewerBodyCreate(WorldObject*) {
  StandinLog("ViewerBodyCreate", kArea);
  return nullptr;
}
ObjComponent* PlaneCreate(WorldObject*, int32_t) {
  StandinLog("PlaneCreate", kArea);
  return nullptr;
}
ObjComponent* PlaneCreateCopy(WorldObject*, const void*) {
  StandinLog("PlaneCreateCopy", kArea);
  return nullptr;
}
bool PlaneHasEngine(ObjComponent*, int32_t) { return false; }
void PlaneStartParked(WorldObject*) { StandinLog("PlaneStartParked", kArea); }
void PlaneStartOnRunway(WorldObject*) { StandinLog("PlaneStartOnRunway", kArea); }
void PlaneStartInFlight(WorldObject*, int32_t) { StandinLog("PlaneStartInFlight", kArea); }
void PlaneStartOnApproach(WorldObject*, int32_t) { StandinLog("PlaneStartOnApproach", kArea); }
void PlaneStartKind4(WorldObject*) { StandinLog("PlaneStartKind4", kArea); }
float PlaneWheelOffset(WorldObject*) { return 0.0f; }
ObjComponent* AvionicsCreate(WorldObject*) {
  StandinLog("AvionicsCreate", kArea);
  return nullptr;
}
float BodyGetEngineRpm(ObjComponent*, int32_t) { return 0.0f; }
const float* AcModelGetPosition(AcModelState*) {
  static const float nowhere[3] = {0, 0, 0};
  return nowhere;
}
float* AcModelJetwash(AcModelState*) {
  static float force[3];
  return force;
}

// The cockpit's entries the views call: log only.
void CockpitSetView(int) { StandinLog("CockpitSetView", kArea); }
void CockpitToggleText() { StandinLog("CockpitToggleText", kArea); }
void CockpitRefreshPanel() { StandinLogOnce("CockpitRefreshPanel", kArea); }
float CockpitComFrequency() {
  StandinLog("CockpitComFrequency", kArea);
  return 0.0f;
}
// The parked-aircraft states: neither holds.
bool PlaneParkedWithEngineRunning(WorldObject*) {
  StandinLogOnce("PlaneParkedWithEngineRunning", kArea);
  return false;
}
bool PlaneNeedsEngineStart(WorldObject*) {
  StandinLogOnce("PlaneNeedsEngineStart", kArea);
  return false;
}
// The flight keys' joystick: no button held, axes at rest.
CamStickState PhysicsStickState() {
  StandinLogOnce("PhysicsStickState", kArea);
  return CamStickState{false, false, 0.0f, 0.0f};
}
// Scenery objects near a point: none; the aircraft last heard: none.
void TerrainQueryObjects(const float*, float, void (*)(WorldObject*, void*), void*) {
  StandinLog("TerrainQueryObjects", kArea);
}
WorldObject* RadioTrafficViewTarget() {
  StandinLog("RadioTrafficViewTarget", kArea);
  return nullptr;
}
