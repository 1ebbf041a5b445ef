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

void AvionicsReset(void*) { StandinLog("AvionicsReset", kArea); }
double AvionicsNextAtcFrequency(void*) {
  StandinLog("AvionicsNextAtcFrequency", kArea);
  return 0.0;
}
void CockpitSetComFrequency(double) { StandinLog("CockpitSetComFrequency", kArea); }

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
ObjComponent* AvionicsCreate(WorldObject*) {
  StandinLog("AvionicsCreate", kArea);
  return nullptr;
}
// The cockpit's entries the views call: log only.
void CockpitSetView(int) { StandinLog("CockpitSetView", kArea); }
void CockpitToggleText() { StandinLog("CockpitToggleText", kArea); }
void CockpitRefreshPanel() { StandinLogOnce("CockpitRefreshPanel", kArea); }
float CockpitComFrequency() {
  StandinLog("CockpitComFrequency", kArea);
  return 0.0f;
}
// The aircraft last heard: none.
WorldObject* RadioTrafficViewTarget() {
  StandinLog("RadioTrafficViewTarget", kArea);
  return nullptr;
}
