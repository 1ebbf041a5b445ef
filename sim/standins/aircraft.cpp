#include "standins/aircraft.h"

#include "shell/loopmode.h"
#include "world/objfact.h"
#include "standins/standin.h"

namespace {
const char* kArea = "aircraft";

// A client with a keep counter skips its set-up and take-down while it is set.
// The exit leaves its counter set; the enter that follows clears it.
bool Kept(LoopClient* client, int step) {
  if (!client->keep || !*client->keep) return false;
  if (step < 0) *client->keep = 0;
  return true;
}
}  // namespace

void AvionicsReset(void*) { StandinLog("AvionicsReset", kArea); }
void FlightTextInitColors(int) { StandinLog("FlightTextInitColors", kArea); }
double AvionicsNextAtcFrequency(void*) {
  StandinLog("AvionicsNextAtcFrequency", kArea);
  return 0.0;
}
void CockpitSetComFrequency(double) { StandinLog("CockpitSetComFrequency", kArea); }

int16_t CameraClientEnter(LoopClient*) {
  StandinLog("Camera enter", kArea);
  return 0;
}
int16_t CameraClientExit(LoopClient*) {
  StandinLog("Camera exit", kArea);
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
int16_t MarqueeClientEnter(LoopClient* client) {
  if (Kept(client, -1)) return 0;
  StandinLog("Marquee enter", kArea);
  return 0;
}
int16_t MarqueeClientFrame(LoopClient*) {
  StandinLogOnce("Marquee frame", kArea);
  return 0;
}
int16_t MarqueeClientExit(LoopClient* client) {
  if (Kept(client, 1)) return 0;
  StandinLog("Marquee exit", kArea);
  return 0;
}
int16_t BoxClientFrame(LoopClient*) {
  StandinLogOnce("Box frame", kArea);
  return 0;
}

// The aircraft's components of the factories that have not landed: none is made.
ObjComponent* AvionicsCreate(WorldObject*) {
  StandinLog("AvionicsCreate", kArea);
  return nullptr;
}
ObjComponent* CameraControllerCreate(WorldObject*, CameraProvider) {
  StandinLog("CameraControllerCreate", kArea);
  return nullptr;
}
void CamSetScale(ObjComponent*, float) {}
void CamSetMode(ObjComponent*, uint8_t) {}
void CamSetSource(ObjComponent*, ObjPosStatic*) {}
void CamSetTarget(ObjComponent*, ObjPosStatic*) {}
