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
