#include "standins/aircraft.h"

#include "shell/loopmode.h"
#include "standins/standin.h"

namespace {
const char* kPart = "0.5";

// A client with a keep counter skips its set-up and take-down while it is set.
// The exit leaves its counter set; the enter that follows clears it.
bool Kept(LoopClient* client, int step) {
  if (!client->keep || !*client->keep) return false;
  if (step < 0) *client->keep = 0;
  return true;
}
}  // namespace

void ForceFeedbackInit(int) { StandinLog("ForceFeedbackInit", kPart); }
void ForceFeedbackEnable(int) { StandinLog("ForceFeedbackEnable", kPart); }
void ForceFeedbackClose() { StandinLog("ForceFeedbackClose", kPart); }
void PlanePilesAdd() { StandinLog("PlanePilesAdd", kPart); }
void PlanePilesFree() { StandinLog("PlanePilesFree", kPart); }
void PlaneListBuild() { StandinLog("PlaneListBuild", kPart); }
void PlaneResOpen(const char*) { StandinLog("PlaneResOpen", kPart); }
void PlaneResClose() { StandinLog("PlaneResClose", kPart); }
void PlaneRepairAll() { StandinLog("PlaneRepairAll", kPart); }
void PlaneSetOnGround(void*, int) { StandinLog("PlaneSetOnGround", kPart); }
void FlightModelResetContacts(void*) { StandinLog("FlightModelResetContacts", kPart); }
void AvionicsReset(void*) { StandinLog("AvionicsReset", kPart); }
void FlightTextInitColors(int) { StandinLog("FlightTextInitColors", kPart); }
double AvionicsNextAtcFrequency(void*) {
  StandinLog("AvionicsNextAtcFrequency", kPart);
  return 0.0;
}
void CockpitSetComFrequency(double) { StandinLog("CockpitSetComFrequency", kPart); }

int16_t CameraClientEnter(LoopClient*) {
  StandinLog("Camera enter", kPart);
  return 0;
}
int16_t CameraClientExit(LoopClient*) {
  StandinLog("Camera exit", kPart);
  return 0;
}
int16_t PhysicsClientEnter(LoopClient*) {
  StandinLog("Physics enter", kPart);
  return 0;
}
int16_t PhysicsClientExit(LoopClient*) {
  StandinLog("Physics exit", kPart);
  return 0;
}
int16_t CockpitClientEnter(LoopClient*) {
  StandinLog("Cockpit enter", kPart);
  return 0;
}
int16_t CockpitClientFrame(LoopClient*) {
  StandinLogOnce("Cockpit frame", kPart);
  return 0;
}
int16_t CockpitClientExit(LoopClient*) {
  StandinLog("Cockpit exit", kPart);
  return 0;
}
int16_t MarqueeClientEnter(LoopClient* client) {
  if (Kept(client, -1)) return 0;
  StandinLog("Marquee enter", kPart);
  return 0;
}
int16_t MarqueeClientFrame(LoopClient*) {
  StandinLogOnce("Marquee frame", kPart);
  return 0;
}
int16_t MarqueeClientExit(LoopClient* client) {
  if (Kept(client, 1)) return 0;
  StandinLog("Marquee exit", kPart);
  return 0;
}
int16_t BoxClientFrame(LoopClient*) {
  StandinLogOnce("Box frame", kPart);
  return 0;
}
