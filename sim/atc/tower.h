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

// The tower's track for an aircraft, null when it keeps none (or the agent is
// no tower).
TowerTrack* TowerFindTrack(RadioAgent* tower, const RadioAgent* aircraft);
int32_t TowerTrackCount(RadioAgent* tower);
// Whether the tower's track path flies the aircraft (its sequencing and
// exchanges clear it), rather than the aircraft's own path.
bool TowerSteers(RadioAgent* tower, const RadioAgent* aircraft);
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
