// The tower's sequencing and its radio exchanges: every change to a track's
// expected path re-times it against the runway's landing slot and the other
// tracks' paths (orbit, dogleg, altitude step, or following a leader), a
// standing advisory scan reports the most pressing traffic, and the step
// sequences that answer the aircraft's calls.
#pragma once
#include <cstdint>
#include <vector>

#include "atc/towerpath.h"

struct ScheduledStep;
class ControllerRadio;

// Per tower: the advisory pair table (entry [A][B] by pair-table slots: bit 0
// reserved, bit 1 B already reported to A, bits 2-7 whole seconds before the
// pair is scored again) and the advisory step's state.
struct TowerSequence {
  ControllerRadio* radio = nullptr;            // the tower on the radio
  std::vector<TowerTrack*>* tracks = nullptr;  // its tracks, newest first
  uint8_t pairs[16][16] = {};
  double lastScan = 0.0;
  int32_t counter = 0;
  bool stretchFailed = false;  // the last stretch found no downwind or short final
};
enum : uint8_t { kPairReserved = 1, kPairReported = 2 };
// A track taking a slot: its row and column start clear.
void TowerSequenceClearSlot(TowerSequence* seq, int32_t slot);

// The re-timing after every change to a track's path: times, the check, the
// others' checks, the scheduled point step, re-check and marks.
void TowerTrackRetime(TowerTrack* track);
// True when it had to change the path or failed to resolve a conflict.
bool TowerTrackCheck(TowerTrack* track);
void TowerTrackCheckOthers(TowerTrack* track);
void TowerTrackSchedule(TowerTrack* track);
// The track is going: nothing of the sequencing runs for it any more.
void TowerTrackUnschedule(TowerTrack* track);
bool TowerStretchPath(TowerTrack* track, double seconds);
void TowerResolveConflict(TowerTrack* track, TowerTrack* other);
void TowerOrbit(TowerTrack* track);
bool TowerAltitudeStep(TowerTrack* track, TowerTrack* other);
bool TowerDogleg(TowerTrack* track);
// Whether the track flies the circuit (its first mark a pattern leg or the runway).
bool TowerTrackInPattern(const TowerTrack* track);
// Violation reports against the pilot of `pilot`'s track: every other
// airborne track in contact that has the pilot within 70 degrees of its nose
// reports kind 0 closer than 60.96 m, or kind 1 closer than 152.4 m while it
// flies the circuit.
void TowerReportPilotViolations(TowerTrack* pilot);
// The model's phase-7 climb rate (m/s); 0 when the model gives none (logged
// once per model).
double TowerClimbRate(int32_t model);
// Relative bearing (-180..180, positive right) of `to` seen from `from` with
// heading `heading` (compass degrees).
double TowerRelativeBearing(const Dvec& from, double heading, const Dvec& to);

// The advisory scan: (A, B) the pair to report, false when none.
bool TowerPickTraffic(TowerSequence* seq, double now, TowerTrack** a, TowerTrack** b);
double TowerConflictScore(const TowerTrack* a, const TowerTrack* b);
// The tower's advisory step sequence (started at activation; data: the
// tower's TowerSequence).
int32_t TowerTrafficStep(ScheduledStep* step);

// The exchanges: entry reply 0, landing sequence 1, takeoff 2, frequency
// change 3, turn approval 4, monitoring 5.
void TowerExchangeStart(TowerTrack* track, int32_t which);
// Appends the pattern instructions to the transmission under way.
void TowerPatternInstructions(TowerTrack* track);
// The departure heading: the requested one for departures (0x50, 0x80
// types), -1 for other intents.
double TowerDepartureHeading(const TowerTrack* track);
