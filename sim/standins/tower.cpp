// Stand-ins of the tower's sequencing and radio exchanges, installed with the
// traffic: a track is re-timed by recomputing its path's times and
// scheduling its marks, the exchanges end at once (nothing is said).
#include "standins/tower.h"

#include "atc/path.h"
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
}  // namespace

void TowerStandinsInstall() {
  TowerHooks hooks;
  hooks.retime = Retime;
  hooks.exchange = Exchange;
  TowerSetHooks(hooks);
}
