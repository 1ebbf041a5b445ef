// Stand-in of the tower for the traffic, installed with the traffic: the
// computer-flown aircraft fly the traffic's own clearances
// (AiClearanceStandin), so the tower only times their tracks and runs them
// along their marks.
#include "standins/tower.h"

#include "atc/aiaircraft.h"
#include "atc/path.h"
#include "atc/tower.h"
#include "standins/standin.h"

namespace {
bool FlownByTraffic(const RadioAgent* a) {
  if (!dynamic_cast<const AiAircraft*>(a)) return false;
  StandinLogOnce("TowerFlownByTraffic", "the tower's sequencing of computer-flown aircraft");
  return true;
}
}  // namespace

void TowerStandinsInstall() {
  TowerHooks hooks;
  hooks.flownByTraffic = FlownByTraffic;
  TowerSetHooks(hooks);
}
