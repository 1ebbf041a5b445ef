/*
 * Turns a tower track's intent into its expected path: flight segments, plus marks that give the
 * time at which each pattern place is due. TowerBuildRoute picks the builders from the intent.
 * Arrivals go through TowerChooseEntry, which adds a joining leg and hands over to TowerBuildLegs
 * for the rest of the circuit. The builders work on one shared path and mostly append at its end,
 * so their order is the order of flight, and side and scale have to be right before legs are
 * added. TowerPlaceReached later compares an aircraft's position with a marked place.
 */
#include "atc/towerpath.h"

#include <algorithm>
#include <cmath>

#include "aircraft/aimodel.h"
#include "atc/airspace.h"
#include "atc/radioagent.h"

namespace {

constexpr double kDeg = 57.29577951308232;
constexpr double kMile = 1609.344;

double Rad(double d) { return d / kDeg; }
// Drops the flags above bit 8, so an intent can be compared as a whole value.
uint32_t Intent(const TowerTrack* t) { return t->state & 0x1FF; }
// The phase sits in the low four bits, where the final's descent search reads it back; model 3 in
// phase 5 gives 0x305.
uint32_t Word(const TowerTrack* t, uint32_t phase) { return static_cast<uint32_t>(t->model) << 8 | phase; }
// Unit of length for the pattern: 1609.344 m at scale 1, 2414.016 m at scale 1.5.
double L(const TowerTrack* t) { return t->scale * kMile; }
double H(const TowerTrack* t) { return RunwayGetHeading(t->runway); }
Dvec Aim(const RunwayEnd* r) { return TowerRunwayPoint(r, 0, 0.0, 0.0); }
double PatternAltitude(const TowerTrack* t) { return t->tower->elevation + 304.8; }

// The place id takes the track's present side, so side must be settled first. The time goes to the
// last mark, so it has to be set straight after the append.
void AddMark(TowerTrack* t, uint32_t cls, double gameTime) {
  PlaceHandle* h = PlaceNew(&t->tower->owner, TowerPlaceId(cls, t->side, t->runway));
  PathMarkAppend(t->path, h);
  PlaceFree(h);
  PathMarkSetLastTime(t->path, gameTime);
}

// The first place offered wins. A full circuit therefore reports the downwind, a base entry the
// base and a straight-in the final, unless a report was already there.
void ReportWhenNone(TowerTrack* t) {
  if (!t->report && PathHasMarks(t->path)) t->report = PlaceCopy(PathMarkLastPlace(t->path));
}

int32_t TowerTrackCheck(TowerTrack* t) { return t->tower->check ? t->tower->check(t) : 0; }

// The change is measured at the path's end and may be negative: an arrival ending at 600 m over a
// field at 4 m gets 308.8 - 600 = -291.2 m, a descent.
void ClimbToPattern(TowerTrack* t) {
  PathClimbFrom(t->path, 0, PatternAltitude(t) - PathEndPoint(t->path).z);
}

// Entries call this before adding marks of their own; later it would move a new mark instead of
// the one left from before.
void RetimeLastMark(TowerTrack* t) {
  if (PathHasMarks(t->path)) PathMarkSetLastTime(t->path, PathEndTime(t->path));
}

// Removes what an entry added: segments beyond the count, marks beyond theirs.
void Undo(TowerTrack* t, int32_t segs, int32_t marks, double lastMarkTime) {
  while (PathSegCount(t->path) > segs) PathDropLast(t->path);
  while (PathMarkCount(t->path) > marks) PathMarkDropLast(t->path);
  // RetimeLastMark had moved this surviving mark to the end of the rejected entry, so dropping
  // segments and marks alone would leave it with a wrong time.
  if (marks > 0) PathMarkSetLastTime(t->path, lastMarkTime);
}

}  // namespace

// Packs the class into the top four bits, 0x100 for the right side and the runway slot into the
// low three. Downwind on side 1, slot 1 is 0x4000 | 0x200 | 0x100 | 1 = 0x4301; finals carry no
// side, so either side gives 0x6001.
uint32_t TowerPlaceId(uint32_t cls, int32_t side, const RunwayEnd* runway) {
  uint32_t id = cls & 0xF000;
  if (cls != kPatternFinal && cls != kPatternShortFinal) {
    id |= 0x200;
    if (side == 1) id |= 0x100;
  }
  if (cls >= 0x2000 && runway) id |= static_cast<uint32_t>(runway->slot) & 7;
  return id;
}

// Overwrites the whole track without releasing its path or report, so a track already in use must
// pass through TowerTrackFree first.
void TowerTrackInit(TowerTrack* track, TowerController* tower, RunwayEnd* runway, int32_t model,
                    uint32_t intent) {
  *track = TowerTrack{};
  track->tower = tower;
  track->runway = runway;
  track->model = model;
  track->state = intent & 0x1FF;
  track->path = PathCreate();
  track->side = runway ? RunwayGetPatternSide(runway) : -1;
  // 55.88 m/s is 125 mph. Phase 5 is the one the base leg is flown in, and a model at exactly the
  // limit keeps the normal pattern.
  track->scale = AiModelEntryPhaseSpeed(model, 5) > 55.88f ? 1.5 : 1.0;
}

// Clearing the pointers means a second call passes null rather than freed memory. The track needs
// TowerTrackInit again before it can take a path.
void TowerTrackFree(TowerTrack* track) {
  PathFree(track->path);
  PlaceFree(track->report);
  track->path = nullptr;
  track->report = nullptr;
}

Dvec TowerRunwayPoint(const RunwayEnd* r, int32_t ref, double along, double right) {
  return RunwayPoint(r, ref, along, right);
}

// An intent outside these ranges leaves the path as it is. The mask 0x1F0 groups sixteen intents,
// so 0x52 is handled as 0x50, a departure.
void TowerBuildRoute(TowerTrack* t) {
  const uint32_t intent = Intent(t);
  if (intent == 0x40) {
    TowerBuildLegs(t, kPatternTouchdown);
  } else if ((intent & 0x1F0) == 0x50) {
    TowerBuildTouchAndGo(t);
    TowerBuildClimbOut(t);
    TowerDepartureTurn(t);
  } else if ((intent & 0x1F0) == 0x90) {
    TowerBuildTransit(t);
  } else if (intent == 0x60 || (intent >= 0x70 && intent <= 0x8f)) {
    // The entry is chosen from the path's end point, so the old plan has to be cut off before
    // TowerChooseEntry looks at it.
    PathTrimAfterNow(t->path);
    PathMarkTrim(t->path);
    TowerChooseEntry(t);
  } else if (intent == 0xc0) {
    // The instrument straight-in is flown even when it conflicts, and the
    // runway is booked for the full-stop landing at its end.
    PathTrimAfterNow(t->path);
    // The marks are cleared completely, unlike in the visual branch, so an old downwind mark does
    // not stay ahead of the new final.
    PathMarkClear(t->path);
    TowerEntryStraightIn(t, RunwayGetPatternSide(t->runway), true);
    RunwayScheduleLanding(t->runway, t->aircraft, PathEndTime(t->path), true);
  }
}

// Picks an entry by the bearing of the path's end from the aim point, relative to the landing
// direction: 0 is ahead, 90 right, 180 on the approach side. Straight-in and base entries may
// refuse after undoing their work, and the next test then gets its turn; downwind and crossing
// entries always stand.
void TowerChooseEntry(TowerTrack* t) {
  const PlaceHandle* first = PathMarkFirstPlace(t->path);
  // A track whose next place is the downwind is already in the circuit and keeps the path it has.
  if (first && (PlaceGetId(first) & 0xF000) == kPatternDownwind) return;
  const Dvec e = PathEndPoint(t->path), a = Aim(t->runway);
  // atan2 with x first gives a compass bearing. Landing on 270 with the aircraft due north: 0 -
  // 270 + 720 = 450, which wraps to 90, on the right.
  double b = std::fmod(kDeg * std::atan2(e.x - a.x, e.y - a.y) - H(t) + 720.0, 360.0);
  if (b < 0.0) b += 360.0;
  const RunwayEnd* r = t->runway;
  if (b > 150 && b < 210 && TowerEntryStraightIn(t, t->side, false)) return;
  if (b > 90 && b <= 135 && RunwayPatternAllowed(r, 1) && TowerEntryBase(t, 1)) return;
  // Also catches a refused straight-in, since 150 to 210 lies inside this range. A base can
  // succeed there because it accepts a conflict that was resolved.
  if (b > 135 && b < 225 && TowerEntryBase(t, t->side)) return;
  if (b >= 225 && b < 270 && RunwayPatternAllowed(r, -1) && TowerEntryBase(t, -1)) return;
  // The aircraft is on the right. If that side is closed to patterns it crosses the field and
  // joins on the left; the next block mirrors this.
  if (b > 10 && b < 170) {
    if (RunwayPatternAllowed(r, 1)) TowerEntryDownwind(t, 1);
    else TowerEntryCrossing(t, -1);
    return;
  }
  if (b > 190 && b < 350) {
    if (RunwayPatternAllowed(r, -1)) TowerEntryDownwind(t, -1);
    else TowerEntryCrossing(t, 1);
    return;
  }
  // Left for bearings within 10 degrees of straight ahead or of the approach, where neither side
  // is clearly nearer.
  TowerEntryDownwind(t, t->side);
}

// Joins three pattern lengths before the aim point and flies to one length before it, then on to
// final. With unicom it refuses before touching the path, even when forced.
bool TowerEntryStraightIn(TowerTrack* t, int32_t side, bool forced) {
  if (t->tower->unicom) return false;
  const int32_t segs = PathSegCount(t->path), marks = PathMarkCount(t->path);
  const double lastTime = PathMarkLastTime(t->path);
  t->side = side;
  PathAddLegTo(t->path, Word(t, 2), TowerRunwayPoint(t->runway, 0, -3.0 * L(t), 0.0),
               TowerRunwayPoint(t->runway, 0, -L(t), 0.0), 1.524);
  ClimbToPattern(t);
  RetimeLastMark(t);
  TowerBuildLegs(t, kPatternFinal);
  // The check comes first in the condition, so it runs for a forced entry too; forcing only
  // ignores its answer.
  if (TowerTrackCheck(t) != 0 && !forced) {
    Undo(t, segs, marks, lastTime);
    return false;
  }
  return true;
}

// Comes in from three lengths out on the given side to the centre line one length before the aim
// point. Only an unresolved conflict, 2, refuses it, whereas a straight-in also gives way at 1.
bool TowerEntryBase(TowerTrack* t, int32_t side) {
  if (t->tower->unicom) return false;
  const int32_t segs = PathSegCount(t->path), marks = PathMarkCount(t->path);
  const double lastTime = PathMarkLastTime(t->path);
  t->side = side;
  PathAddLegTo(t->path, Word(t, 2), TowerRunwayPoint(t->runway, 0, -L(t), 3.0 * L(t) * side),
               TowerRunwayPoint(t->runway, 0, -L(t), 0.0), 321.8688);
  ClimbToPattern(t);
  RetimeLastMark(t);
  TowerBuildLegs(t, kPatternBase);
  if (TowerTrackCheck(t) == 2) {
    Undo(t, segs, marks, lastTime);
    return false;
  }
  return true;
}

void TowerEntryDownwind(TowerTrack* t, int32_t side) {
  t->side = side;
  const Dvec second = TowerRunwayPoint(t->runway, 1, 0.0, L(t) * side);
  PathAddLegTo(t->path, Word(t, 2), TowerRunwayPoint(t->runway, 1, 2.0 * L(t), 3.0 * L(t) * side), second, 804.672);
  PathAddTurnOntoLine(t->path, Word(t, 2), second, H(t) - 180.0 * side);
  ClimbToPattern(t);
  RetimeLastMark(t);
  TowerBuildLegs(t, kPatternDownwind);
  TowerTrackCheck(t);
}

// Used when the aircraft's own side is closed. It passes over the runway from 2.5 lengths on the
// far side to 2.5 on the pattern side, beyond the downwind line, which leaves room to turn back
// onto it.
void TowerEntryCrossing(TowerTrack* t, int32_t side) {
  t->side = side;
  const Dvec to = TowerRunwayPoint(t->runway, 1, -0.5 * L(t), 2.5 * L(t) * side);
  if (PathAddLegTo(t->path, Word(t, 2), TowerRunwayPoint(t->runway, 1, -0.5 * L(t), -2.5 * L(t) * side), to, 804.672))
    PathAddStraightAbeam(t->path, Word(t, 2), to, 0);
  ClimbToPattern(t);
  // The teardrop: away from the downwind, then round onto it.
  PathAddTurnToTrack(t->path, Word(t, 2), -side, H(t) - 135.0 * side);
  // For heading 270 and side -1 the turn before this ends on 405, that is 45 degrees, so it meets
  // the eastbound downwind at 45 degrees.
  PathAddTurnOntoLine(t->path, Word(t, 2), TowerRunwayPoint(t->runway, 1, 0.0, L(t) * side), H(t) - 180.0 * side);
  TowerBuildLegs(t, kPatternDownwind);
  TowerTrackCheck(t);
}

// cls names the first leg to build, and the cases fall through to final, so the path must already
// end where that leg can begin. Short final stands apart: the circuit stops before it, and a
// separate call with that class adds what follows the approach.
void TowerBuildLegs(TowerTrack* t, uint32_t cls) {
  const int32_t s = t->side;
  const double h = H(t);
  FlightPath* p = t->path;
  // The downwind begins with the turn onto it: its climb to pattern altitude
  // starts there when the circuit comes through the crosswind.
  int32_t downwindFrom = 0;
  switch (cls) {
    case kPatternTouchdown:
      TowerBuildTouchAndGo(t);
      [[fallthrough]];
    case kPatternUpwind:
      PathAddTurnToTrackShortest(p, Word(t, 7), h);
      TowerBuildClimbOut(t);
      PathAddTurnToTrackShortest(p, Word(t, 7), h + 90.0 * s);
      [[fallthrough]];
    case kPatternCrosswind:
      // Abeam the point, turning so as to roll out on the downwind line.
      downwindFrom = PathSegCount(p) + 1;
      PathAddTurnOntoLine(p, Word(t, 7), TowerRunwayPoint(t->runway, 1, 0.0, L(t) * s), h + 180.0 * s);
      AddMark(t, kPatternCrosswind, PathEndTime(p));
      [[fallthrough]];
    case kPatternDownwind: {
      const int32_t first = downwindFrom ? downwindFrom : PathSegCount(p) + 1;
      // Points count from 0 and segments from 1, so point first - 1 is where segment first begins.
      // Its height is read here as the base for the climb.
      const double z = PathGetPoint(p, first - 1).z;
      PathAddTurnToTrackShortest(p, Word(t, 4), h + 180.0 * s);
      PathAddStraightAbeam(p, Word(t, 4), TowerRunwayPoint(t->runway, 0, 0.0, L(t) * s), 1);
      // Level the downwind at pattern altitude before the base turn descends.
      if (PathSegCount(p) >= first) PathClimbFrom(p, first, PatternAltitude(t) - z);
      PathAddTurnOntoLine(p, Word(t, 5), TowerRunwayPoint(t->runway, 0, -L(t), 0.0), h + 270.0 * s);
      AddMark(t, kPatternDownwind, PathEndTime(p));
      ReportWhenNone(t);
      [[fallthrough]];
    }
    case kPatternBase: {
      PathAddTurnToTrackShortest(p, Word(t, 5), h + 270.0 * s);
      PathAddTurnOntoLine(p, Word(t, 5), Aim(t->runway), h);
      AddMark(t, kPatternBase, PathEndTime(p));
      ReportWhenNone(t);
      [[fallthrough]];
    }
    case kPatternFinal: {
      // The descent runs from the base turn, or from here on a straight-in.
      int32_t from = PathSegCount(p) + 1;
      // Walks back over the trailing base and final segments, so that the descent starts at the
      // base turn. On a straight-in the last segment is in phase 2, the loop stops at once and the
      // descent covers just the segments added below.
      for (int32_t i = PathSegCount(p); i >= 1; --i) {
        const PathSegment* seg = PathGetSegment(p, i);
        if ((seg->word & 0xF) != 5 && (seg->word & 0xF) != 6) break;
        from = i;
      }
      PathAddLegTo(p, Word(t, 6), TowerRunwayPoint(t->runway, 0, -L(t), 0.0), Aim(t->runway), 0.1);
      PathAddStraightAbeam(p, Word(t, 6), Aim(t->runway), 1);
      const double end = PathEndTime(p);
      // Keeps the marks in order on a short final. With the end at 500 s, a base mark at 490 moves
      // to 480, ahead of final at 490 and short final at 500.
      if (PathHasMarks(p) && PathMarkLastTime(p) + 20.0 > end) PathMarkSetLastTime(p, end - 20.0);
      AddMark(t, kPatternFinal, end - 10.0);
      ReportWhenNone(t);
      AddMark(t, kPatternShortFinal, end);
      // The legs descend on their own; what is left to the field comes on top.
      if (from <= PathSegCount(p)) PathClimbFrom(p, from, t->tower->elevation - PathEndPoint(p).z);
      const Dvec e = PathEndPoint(p), a = Aim(t->runway);
      if (t->isAi && std::hypot(e.x - a.x, e.y - a.y) > 5.0) t->forget = true;
      break;
    }
    case kPatternShortFinal: {
      PathAppend(p, PathSegStraight(h, 2.0, Word(t, 9)));
      AddMark(t, kPatternShortFinal, PathEndTime(p));
      const uint32_t intent = Intent(t);
      // The intent decides what follows the landing: a full stop, the departure route, or a
      // touch-and-go with another circuit.
      if (intent == 0x60 || intent == 0xc0) {
        TowerBuildFullStop(t);
      } else if ((intent & 0x1F0) == 0x50) {
        TowerBuildRoute(t);
      } else {
        TowerBuildTouchAndGo(t);
        TowerBuildLegs(t, kPatternUpwind);
      }
      break;
    }
    default: break;
  }
  // Done after the switch so that a report made above is included. The bit lies just above the
  // three slot bits and leaves the slot intact.
  if (t->tower->unicom && t->report) PlaceSet(t->report, PlaceGetId(t->report) | 0x8);
}

// Climbs to 182.88 m above the field; a rate of 5 m/s from the ground takes about 36.6 s. If the
// path is already that high, or the model gives no positive rate, no segment is added, but the
// upwind mark still is.
void TowerBuildClimbOut(TowerTrack* t) {
  const double height = t->tower->elevation + 182.88 - PathEndPoint(t->path).z;
  if (height > 0.0) {
    const uint32_t word = AiPhaseWordSetVertical(Word(t, 7), 1);
    const double rate = AiModelVerticalRate(word);
    if (rate > 0.0) {
      PathSegment s = PathSegStraight(H(t), height / rate, word);
      PathSegWindCorrect(&s);
      PathAppend(t->path, s);
      // The climb-out ends at its height whatever the wind did to its time.
      t->path->points.back().p.z = t->tower->elevation + 182.88;
    }
  }
  AddMark(t, kPatternUpwind, PathEndTime(t->path));
}

// The touchdown mark is timed before the roll is appended, so its 4.5 s count from the start of
// the roll. Taxiing comes last, which leaves the exit mark at the end of the roll.
void TowerBuildFullStop(TowerTrack* t) {
  AddMark(t, kPatternTouchdown, PathEndTime(t->path) + 4.5);
  PathAppend(t->path, PathSegSpeedChange(H(t), -1.0, 10.16, t->model));
  AddMark(t, kPatternRunwayExit, PathEndTime(t->path));
  if (t->tower->routeToParking) t->tower->routeToParking(t);
}

void TowerBuildTouchAndGo(TowerTrack* t) {
  AddMark(t, kPatternTouchdown, PathEndTime(t->path) + 4.5);
  // Below 5.18 m/s the roll is taken to begin from a standstill, which also serves a take-off from
  // the threshold.
  const double v = PathEndSpeed(t->path);
  PathAppend(t->path, PathSegSpeedChange(H(t), v >= 5.18 ? v : 0.0, -1.0, t->model));
  // A touchdown mark beyond a short roll's end is brought back to the end.
  if (PathMarkLastTime(t->path) > PathEndTime(t->path)) PathMarkSetLastTime(t->path, PathEndTime(t->path));
  AddMark(t, kPatternRunwayExit, PathEndTime(t->path));
}

void TowerBuildFreeFlight(TowerTrack* t, const Dvec& position, const Dvec& velocity) {
  const double now = PathNow();
  const Dvec end{position.x + velocity.x * 60.0, position.y + velocity.y * 60.0, position.z + velocity.z * 60.0};
  PathClear(t->path);
  PathSetStartPoint(t->path, position, now);
  t->path->points[0].time = PathFromGameTime(t->path, now);
  // A slow leg carries the two points; its time is set to the minute.
  PathAppendRaw(t->path, PathSegSlow(), end);
  t->path->points[1].time = t->path->points[0].time + 60.0;
  if (PathHasMarks(t->path)) PathMarkShiftFrom(t->path, 1, 30.0);
}

// Replaces the path but keeps its marks from the runway exit on. A roll at 30 m/s slows to 5.08,
// while one already at 3 stays at 3.
void TowerBuildRollOut(TowerTrack* t, const Dvec& position, double speed) {
  const double now = PathNow();
  PathClear(t->path);
  PathSetStartPoint(t->path, position, now);
  t->path->points[0].time = PathFromGameTime(t->path, now);
  PathAppend(t->path, PathSegSpeedChange(H(t), speed, speed < 5.08 ? speed : 5.08, t->model));
  // Places before the exit are behind a landed aircraft. Without an exit mark the loop empties the
  // list.
  while (PathHasMarks(t->path) && (PlaceGetId(PathMarkFirstPlace(t->path)) & 0xF000) != kPatternRunwayExit)
    PathMarkDropFirst(t->path);
  if (PathHasMarks(t->path)) PathMarkSetTime(t->path, 1, PathEndTime(t->path));
  if (t->tower->routeToParking) t->tower->routeToParking(t);
}

void TowerBuildDeparture(TowerTrack* t) {
  PathAddStraightDistance(t->path, Word(t, 2), 24140.16);
  PathClimbToAltitude(t->path, t->assignedAltitude);
  // Out of the tower's care once the path leaves its airspace; without one,
  // now.
  double when = PathNow();
  if (t->tower->airport) {
    // Every region of the field's that the path starts in (its D inside its C).
    for (int32_t n = 0; n < 8; ++n) {
      // The search stops at the first region of another airport, and the latest exit time wins.
      const AirspaceFacility* f = AirspaceFind(t->path, n);
      if (!f || f->airport != t->tower->airport) break;
      when = std::max(when, AirspaceExitTime(t->path, n));
    }
    AirspaceReset();
  }
  // The tenth of a second keeps the new mark behind the last one.
  if (PathHasMarks(t->path) && when <= PathMarkLastTime(t->path)) when = PathMarkLastTime(t->path) + 0.1;
  AddMark(t, kPatternNone, when);
  AddMark(t, kPatternLeaving, when + 30.0);
  AddMark(t, kPatternNone, PathEndTime(t->path));
}

void TowerBuildTransit(TowerTrack* t) {
  // Without airspace regions the transit is out of the tower's care in a minute.
  const double when = PathNow() + 60.0;
  PathMarkClear(t->path);
  AddMark(t, kPatternNone, when);
  AddMark(t, kPatternLeaving, when + 30.0);
  AddMark(t, kPatternNone, PathEndTime(t->path));
}

// Tries the turn on the path itself and keeps a copy that ends before it. On a conflict the copy
// replaces t->path, so a pointer to the path taken before this call may be dangling afterwards.
void TowerDepartureTurn(TowerTrack* t) {
  FlightPath* straight = PathCopy(t->path);
  PathAddTurnToTrackShortest(t->path, Word(t, 2), t->requestedHeading);
  TowerBuildDeparture(t);
  if (!t->tower->conflictsAny || !t->tower->conflictsAny(t, t->path)) {
    PathFree(straight);
    return;
  }
  PathFree(t->path);
  t->path = straight;
  t->state |= kTowerStraightOut;
  TowerBuildDeparture(t);
}

// The side comes from the id's 0x100 bit, not from the track, and the result is not wrapped: a
// right crosswind on runway heading 270 gives 360.
double TowerLegHeading(const TowerTrack* t, uint32_t id) {
  const uint32_t cls = id & 0xF000;
  const double s = (id & 0x100) ? 1.0 : -1.0, h = H(t);
  switch (cls) {
    case kPatternUpwind: return h;
    case kPatternCrosswind: return h + 90.0 * s;
    case kPatternDownwind: return h + 180.0 * s;
    case kPatternBase: return h + 270.0 * s;
    case kPatternFinal:
    case kPatternTouchdown:
    case kPatternRunwayExit:
    case kPatternShortFinal: return h;
    // Only kPatternNone has a class below 0x1000, so it yields 10000, which cannot be mistaken for
    // a heading. Leaving and taxi places give 0.
    default: return cls < 0x1000 ? 10000.0 + cls : 0.0;
  }
}

// Measures the aircraft along the runway and across it, with cs positive on the pattern side.
// Landing west with side -1, an aircraft 1600 m south has C = -1600 and cs = 1600, inside the
// downwind band.
bool TowerPlaceReached(const TowerTrack* t, uint32_t id, const TowerAircraft& a) {
  const uint32_t cls = id & 0xF000;
  if (cls < 0x1000) return true;
  const RunwayEnd* r = t->runway;
  if (!r) return false;
  const double hx = std::sin(Rad(RunwayGetHeading(r))), hy = std::cos(Rad(RunwayGetHeading(r)));
  const Dvec threshold = TowerRunwayPoint(r, -1, 0.0, 0.0), far = TowerRunwayPoint(r, 2, 0.0, 0.0);
  auto along = [&](const Dvec& p) { return p.x * hx + p.y * hy; };
  auto cross = [&](const Dvec& p) { return p.x * hy - p.y * hx; };
  const double A = along(a.position), AT = along(threshold), AF = along(far);
  const double C = cross(a.position) - cross(threshold);
  const double h = a.position.z - threshold.z, w = RunwayGetWidth(r) * 0.5;
  const double cs = C * t->side;
  const bool air = !a.onGround;
  switch (cls) {
    case kPatternLeaving: return a.onGround ? std::fabs(C) > w : (t->state & 0x2000) == 0;
    case kPatternUpwind: return air && std::fabs(C) <= 0.1 * (A - AT) + h + w && h < 396.24;
    case kPatternCrosswind:
      // Heights count from the threshold: 213.36 to 396.24 m is 700 to 1300 ft, a band around the
      // 1000 ft pattern.
      return cs >= 0 && cs <= 3218.688 && A >= (AT + AF) / 2 && A <= AF + 3218.688 && h > 213.36 && h < 396.24;
    case kPatternDownwind:
      return cs >= 804.672 && cs <= 3218.688 && A <= AF + 3218.688 && h > 213.36 && h < 396.24;
    case kPatternBase: return cs >= 0 && cs <= 3218.688 && A <= AT && h > 213.36 && h < 396.24;
    case kPatternFinal:
      // The corridor widens by 0.2 m for each metre before the threshold. At 1400 m out, 96 m up
      // and a half width of 15 m it reaches 391 m to either side.
      return air && std::fabs(C) <= h + w + 0.2 * std::fmax(0.0, AT - A) && h < 396.24;
    case kPatternTouchdown:
    case kPatternRunwayExit: return a.onGround && std::fabs(C) <= w && A >= AT;
    case kPatternTaxiNode:
    case kPatternTaxiEdge: return a.onGround && !(std::fabs(C) <= w && A >= AT && A <= AF);
    case kPatternShortFinal: return air && std::fabs(C) <= h + w && h < 15.24;
    default: return false;
  }
}

// Without an agent the result is the origin and airborne, so callers can't tell it from a real
// position there.
TowerAircraft TowerWhere(const TowerTrack* t) {
  TowerAircraft a;
  double p[3] = {0, 0, 0};
  if (t->agent && t->agent->Position(p)) a.position = Dvec{p[0], p[1], p[2]};
  a.onGround = t->agent && t->agent->AgentIsOnGround();
  return a;
}
