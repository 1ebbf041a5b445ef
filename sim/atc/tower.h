// The tower controller: one track per aircraft near the field (intent,
// runway, expected path with its marks), the requests it hears, the progress
// of each track along its marks, and the calls on the guard frequency to an
// aircraft that entered its airspace without calling. At a field without a
// tower the same record works as a unicom: it keeps the tracks and report
// points and gives no clearances.
#pragma once
#include <cstdint>

#include "atc/towerpath.h"

class RadioAgent;
struct AtcController;

// What the tower's sequencing and radio exchanges do until they are built
// (null entries do nothing): the re-timing of a track after its path
// changed, the start of an exchange (entry reply 0, landing sequence 1,
// takeoff 2, frequency change 3, turn approval 4, monitoring 5) and the
// ground controller's separation run.
struct TowerHooks {
  void (*retime)(TowerTrack* track) = nullptr;
  void (*exchange)(TowerTrack* track, int32_t which) = nullptr;
  void (*groundSeparation)(AtcController* ground) = nullptr;
};
void TowerSetHooks(const TowerHooks& hooks);
const TowerHooks& TowerGetHooks();

// The tower's track for an aircraft, null when it keeps none (or the agent is
// no tower).
TowerTrack* TowerFindTrack(RadioAgent* tower, const RadioAgent* aircraft);
int32_t TowerTrackCount(RadioAgent* tower);
// The marks are run at their times from the first on (AI tracks).
void TowerScheduleMarks(TowerTrack* track);
void TowerMarkReached(TowerTrack* track);
// The player's track against the aircraft's position: the first mark's
// place id after the marks it has reached are consumed.
uint32_t TowerTrackAdvance(TowerTrack* track);
void TowerTrackUpdate(TowerTrack* track);
RunwayEnd* TowerRunwayFor(RadioAgent* tower, RadioAgent* aircraft);
// The intent after a touch-and-go or a landing.
uint32_t TowerNextIntent(uint32_t intent);
