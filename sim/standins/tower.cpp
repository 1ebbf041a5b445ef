// Stand-ins of the tower's sequencing and radio exchanges and of the radar's
// vector search, installed with the traffic: a track is re-timed by
// recomputing its path's times and scheduling its marks, the exchanges end
// at once (nothing is said), and the vector to give is the base vector.
#include "standins/tower.h"

#include "atc/path.h"
#include "atc/radar.h"
#include "atc/tower.h"
#include "standins/standin.h"

namespace {
const char* kArea = "tower sequencing and exchanges";

void Retime(TowerTrack* t) {
  if (!t->isAi) return;
  PathComputeTimes(t->path);
  TowerScheduleMarks(t);
}

void Exchange(TowerTrack*, int32_t) { StandinLogOnce("TowerExchange", kArea); }

double FindVector(RadarClient* c) {
  StandinLogOnce("RadarFindVector", "radar vectoring");
  c->V = static_cast<uint16_t>((c->R & ~3u) | (c->V & 3u));
  return 1200.0;
}
}  // namespace

void TowerStandinsInstall() {
  TowerHooks hooks;
  hooks.retime = Retime;
  hooks.exchange = Exchange;
  TowerSetHooks(hooks);
  RadarHooks radar;
  radar.findVector = FindVector;
  RadarSetHooks(radar);
}
