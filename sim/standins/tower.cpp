// Stand-ins of the tower for the traffic and of the radar's vector search,
// installed with the traffic: the computer-flown aircraft fly the traffic's
// own clearances (AiClearanceStandin), so the tower only times their tracks
// and runs them along their marks; the vector to give is the base vector.
#include "standins/tower.h"

#include "atc/aiaircraft.h"
#include "atc/path.h"
#include "atc/radar.h"
#include "atc/tower.h"
#include "standins/standin.h"

namespace {
bool FlownByTraffic(const RadioAgent* a) {
  if (!dynamic_cast<const AiAircraft*>(a)) return false;
  StandinLogOnce("TowerFlownByTraffic", "the tower's sequencing of computer-flown aircraft");
  return true;
}

double FindVector(RadarClient* c) {
  StandinLogOnce("RadarFindVector", "radar vectoring");
  c->V = static_cast<uint16_t>((c->R & ~3u) | (c->V & 3u));
  return 1200.0;
}
}  // namespace

void TowerStandinsInstall() {
  TowerHooks hooks;
  hooks.flownByTraffic = FlownByTraffic;
  TowerSetHooks(hooks);
  RadarHooks radar;
  radar.findVector = FindVector;
  RadarSetHooks(radar);
}
