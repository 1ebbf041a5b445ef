// Flight paths: a timed chain of segments from a start point, with the world
// point and time of every joint, the marks (places passed and when) and the
// hold windows that stretch the path's clock. Controllers build paths leg by
// leg and everyone samples them at game times. Segment indices are 1-based;
// point i is the end of segment i, point 0 the start.
#pragma once
#include <cstdint>
#include <vector>

#include "aircraft/dvec.h"
#include "atc/pathseg.h"
#include "atc/place.h"

struct PathPoint {
  Dvec p{0.0, 0.0, 0.0};
  double time = 0.0;  // in the path's own clock
};

struct PathMark {
  PlaceHandle* place = nullptr;  // owned: one reference per mark
  double time = 0.0;             // in the path's own clock
};

struct FlightPath {
  std::vector<PathMark> marks;
  std::vector<PathSegment> segments;
  std::vector<PathPoint> points;  // segments.size() + 1 once started
  double holds[8];                // four window starts, then four ends
};

struct PathAttitude {
  double bank = 0.0, pitch = 0.0, heading = 0.0;  // degrees; heading mathematical
};

// Creation and release.
FlightPath* PathCreate();
void PathStart(FlightPath* path, const PathPoint& start, const PathSegment& seg, const PathPoint& end);
FlightPath* PathCopy(const FlightPath* path);
void PathClear(FlightPath* path);
void PathFree(FlightPath* path);

// Segments.
void PathSetStartPoint(FlightPath* path, const Dvec& p, double gameTime);
void PathAppend(FlightPath* path, const PathSegment& seg);
void PathAppendRaw(FlightPath* path, const PathSegment& seg, const Dvec& end);
void PathComputeTimes(FlightPath* path);
void PathRecompute(FlightPath* path, int32_t first);
void PathSetStartTime(FlightPath* path, double gameTime);
void PathSetSecondTime(FlightPath* path, double gameTime);
int32_t PathSplitAt(FlightPath* path, double gameTime);
void PathTrimAfterNow(FlightPath* path);
void PathDropFirst(FlightPath* path);
void PathDropLast(FlightPath* path);
int32_t PathDropAfterSplit(FlightPath* path, double gameTime);
int32_t PathSegCount(const FlightPath* path);
int32_t PathFirstIndex(const FlightPath* path);
int32_t PathNextIndex(const FlightPath* path, int32_t index);
int32_t PathPrevIndex(int32_t index);
PathSegment* PathGetSegment(FlightPath* path, int32_t index);
const PathSegment* PathGetSegment(const FlightPath* path, int32_t index);
void PathSetSegment(FlightPath* path, int32_t index, const PathSegment& seg);
const PathSegment* PathLastSegment(const FlightPath* path);
const PathSegment* PathFirstSegment(const FlightPath* path);
Dvec PathGetPoint(const FlightPath* path, int32_t index);
Dvec PathEndPoint(const FlightPath* path);
Dvec PathSecondPoint(const FlightPath* path);
double PathSegmentHeading(const FlightPath* path, int32_t index);
double PathFirstSegmentHeading(const FlightPath* path);
double PathEndHeading(const FlightPath* path);
double PathEndSpeed(const FlightPath* path);
// Game times.
double PathStartTime(const FlightPath* path);
double PathEndTime(const FlightPath* path);
double PathPointTime(const FlightPath* path, int32_t index);
double PathSegmentStartTime(const FlightPath* path, int32_t index);

// Marks (indices 1-based, times in game time).
void PathMarkAppend(FlightPath* path, const PlaceHandle* place);
void PathMarkPrepend(FlightPath* path, const PlaceHandle* place);
void PathMarkFirst(FlightPath* path, const PlaceHandle* place);
void PathMarkDropFirst(FlightPath* path);
void PathMarkDropLast(FlightPath* path);
void PathMarkClear(FlightPath* path);
int32_t PathMarkCount(const FlightPath* path);
bool PathHasMarks(const FlightPath* path);
const PlaceHandle* PathMarkPlace(const FlightPath* path, int32_t index);
const PlaceHandle* PathMarkFirstPlace(const FlightPath* path);
const PlaceHandle* PathMarkSecondPlace(const FlightPath* path);
const PlaceHandle* PathMarkLastPlace(const FlightPath* path);
int32_t PathMarkNext(const FlightPath* path, int32_t index);
double PathMarkTime(const FlightPath* path, int32_t index);
double PathMarkTimeBefore(const FlightPath* path, int32_t index);
double PathMarkFirstTime(const FlightPath* path);
double PathMarkLastTime(const FlightPath* path);
double PathMarkPrevTime(const FlightPath* path);
void PathMarkSetTime(FlightPath* path, int32_t index, double gameTime);
void PathMarkSetLastTime(FlightPath* path, double gameTime);
void PathMarkShiftFrom(FlightPath* path, int32_t index, double seconds);
void PathMarkShiftAfter(FlightPath* path, double gameTime, double seconds);
void PathMarkTrim(FlightPath* path);
int32_t PathCompareMarks(const FlightPath* a, const FlightPath* b);

// Queries at a game time, smoothed over 4 s either side (a zero result on an
// empty path).
PathAttitude PathAttitudeAt(const FlightPath* path, double t);
Dvec PathPositionAt(const FlightPath* path, double t);
Dvec PathVelocityAt(const FlightPath* path, double t);
double PathPhaseFlagAt(const FlightPath* path, double t);
double PathPowerAt(const FlightPath* path, double t);
Dvec PathPositionExact(const FlightPath* path, double t);
double PathHeadingAtEnd(const FlightPath* path);
// The segment word at a game time, 0 beyond the end.
uint32_t PathSegmentWordAt(const FlightPath* path, double t);

// Builders.
bool PathAddStraightAbeam(FlightPath* path, uint32_t word, const Dvec& target, int32_t flag);
bool PathAddStraightDistance(FlightPath* path, uint32_t word, double distance);
void PathAddTurnToTrack(FlightPath* path, uint32_t word, int32_t direction, double track);
void PathAddTurnToTrackShortest(FlightPath* path, uint32_t word, double track);
void PathAddTurnOntoLine(FlightPath* path, uint32_t word, const Dvec& x, double track);
// Always joins (the last strategy cannot fail); the result says so.
bool PathAddLegTo(FlightPath* path, uint32_t word, const Dvec& from, const Dvec& to, double tolerance);
void PathClimbToAltitude(FlightPath* path, double altitude);
// first: 1-based segment, or 0 for the segment after now + 4 s.
void PathClimbFrom(FlightPath* path, int32_t first, double change);

// The strategies of PathAddLegTo, open for the tests: each appends and
// reports success, removing what it added when it fails.
bool PathLegJoinIntercept(FlightPath* path, uint32_t word, const Dvec& from, const Dvec& to);
bool PathLegJoinGeneral(FlightPath* path, uint32_t word, const Dvec& from, const Dvec& to, double tolerance);
void PathLegJoinTurns(FlightPath* path, uint32_t word, const Dvec& from, const Dvec& to);
// The S-manoeuvre that moves sideways by |j| in a cross wind c; false when it
// has no answer (a wind at or beyond the speed, an unsettled solution).
bool PathTurnGeometry(uint32_t word, double j, double c, double* delta, double* t);

// Hold windows and the path clock.
void PathHoldClear(FlightPath* path);
void PathHoldSet(FlightPath* path, double start, double end);
void PathHoldEndIn(FlightPath* path);
bool PathIsHolding(const FlightPath* path);
double PathHoldStartBefore(const FlightPath* path);
double PathHoldEndAfter(const FlightPath* path);
double PathToGameTime(const FlightPath* path, double t);
double PathFromGameTime(const FlightPath* path, double t);
double PathTimeAfter(const FlightPath* path, double t, double seconds);
void PathShiftTimes(FlightPath* path, double seconds);
double PathHoldSmoothTime(const FlightPath* path, double t);
double PathHoldMovingFraction(const FlightPath* path, double t);

// Predictions (height differences count three times).
double ClosestApproachEntry(const Dvec& start, const Dvec& end, double d);
bool WithinDistance(const Dvec& start, const Dvec& end, double d);
bool SegmentPassesNear(const Dvec& a, const Dvec& b, const Dvec& point, double d);
struct PathPiece {
  Dvec p0, p1;
  double t0, t1;  // game times
};
bool PathPieceConflict(const PathPiece& a, const PathPiece& b, double d, double* time);
bool PathsConflict(const FlightPath* a, const FlightPath* b, double d, bool holdOnly, double* time);
bool PathsConflictAny(const FlightPath* a, const FlightPath* b, double d, bool holdOnly);
double ClosestApproach(const FlightPath* a, const FlightPath* b, double d);
double PathTimeToClose(const FlightPath* a, const FlightPath* b, double t, double margin);

// Debugging: the path's points as connected 3-D lines (each point joined to
// the next) in the current 3-D frame, in the current colour.
void PathDraw3D(const FlightPath* path);
