/*
 * Keeps a flight path as a chain of motion segments joined by timed points, edits it, extends it
 * with wind-corrected turns and straights, and samples it for a given moment. A path with segments
 * has one more point than it has segments, and segment i, counted from 1, runs from point i - 1 to
 * point i. Points and marks store path time; game times are converted on the way in and out. The
 * builders continue from the heading and position at the path's end, and one that fails leaves the
 * chain at its old length. The smoothed queries blend neighbouring segments over a window of time,
 * so motion changes gradually at the joints. Raw appends and a moved start need PathComputeTimes
 * or PathRecompute afterwards.
 */
#include "atc/path.h"

#include <algorithm>
#include <cmath>

#include "aircraft/aimodel.h"

namespace {

constexpr double kDeg = 57.29577951308232;
// Seconds on either side of the sampled moment that Sample blends over.
constexpr double kHalfWidth = 4.0;

double Rad(double d) { return d / kDeg; }
// Compass sense: 0 along +y, 90 along +x, which is why dx comes first in atan2.
double Bearing(double dx, double dy) { return kDeg * std::atan2(dx, dy); }
double Dot2(double ax, double ay, double bx, double by) { return ax * bx + ay * by; }

// a brought into centre - 180 .. centre + 180.
double FoldNear(double a, double centre) {
  while (a > centre + 180.0) a -= 360.0;
  while (a < centre - 180.0) a += 360.0;
  return a;
}

// The segment's motion as appended: a straight of no duration moves nothing.
void SegMove(const PathSegment& s, PathDisp* d) {
  if (s.kind == kSegStraight && s.duration == 0.0) {
    *d = PathDisp{};
    return;
  }
  PathSegDisplacement(s, d);
  if (s.kind == kSegSpeedChange) d->duration = PathSegDuration(s);
}

// Segments describe motion through the air, so the wind of this moment is added for their
// duration. Recomputing a path later under another wind therefore moves its points.
Dvec EndAfter(const Dvec& from, const PathSegment& s) {
  PathDisp d;
  SegMove(s, &d);
  const PathWind w = PathWindNow();
  // A speed change is a run on the runway: the wheels keep it from drifting.
  const double t = s.kind == kSegSpeedChange ? 0.0 : std::max(0.0, d.duration);
  return Dvec{from.x + d.dx + w.x * t, from.y + d.dy + w.y * t, from.z + d.dz};
}

// A segment's own duration wins. Slow and fast legs without one take their distance over their
// speed, so both end points must be in place before this is called.
double SegTime(const PathSegment& s, const Dvec& p0, const Dvec& p1) {
  const double d = PathSegDuration(s);
  if (d > 0.0 || (s.kind != kSegSlow && s.kind != kSegFast)) return std::max(0.0, d);
  // The whole distance: a leg straight up (the airport's climb that finds
  // the airspace above it) would otherwise take no time at all. Taxi legs
  // are level, and keep their times.
  const double dist = std::sqrt((p1.x - p0.x) * (p1.x - p0.x) + (p1.y - p0.y) * (p1.y - p0.y) + (p1.z - p0.z) * (p1.z - p0.z));
  return dist / PathSegSpeed(s);
}

// Ground velocity of a straight on heading h at the word's speed.
void Ground(uint32_t word, double h, double* gx, double* gy) {
  const double v = AiModelPhaseSpeed(word);
  const PathWind w = PathWindNow();
  *gx = v * std::sin(Rad(h)) + w.x;
  *gy = v * std::cos(Rad(h)) + w.y;
}

// Speed over turn rate in radians: 60 at 3 degrees a second gives 60 / 0.05236, about 1146. A rate
// that is not positive gives 0.
double TurnRadius(uint32_t word) {
  const double rate = Rad(AiModelTurnRate(word, +1));
  return rate > 0.0 ? AiModelPhaseSpeed(word) / rate : 0.0;
}

// Keeps the first segs segments and the points that bound them, so even segs = 0 leaves the start
// point. Builders use it with a saved segment count to undo their appends.
void Truncate(FlightPath* path, size_t segs) {
  if (path->segments.size() <= segs) return;
  path->segments.resize(segs);
  path->points.resize(segs + 1);
}

// Splits segment i (0-based) at fraction f of its time, inserting the joint.
void SplitSegment(FlightPath* path, size_t i, double f) {
  // At 0 or 1 the cut still inserts a segment, one of no length, so the segment count grows by one
  // in every case.
  f = std::clamp(f, 0.0, 1.0);
  // Taken as copies: the split overwrites segment i and the inserts may move both vectors. The
  // joint must also be placed from the whole segment, before it is cut.
  const PathPoint a = path->points[i], b = path->points[i + 1];
  const PathSegment whole = path->segments[i];
  const double t = a.time + f * (b.time - a.time);
  PathPoint joint;
  joint.p = PathSegPositionAt(whole, a.p, b.p, a.time, t, b.time);
  joint.time = t;
  PathSegment rest;
  PathSegSplit(&path->segments[i], &rest, f);
  path->segments.insert(path->segments.begin() + static_cast<long>(i) + 1, rest);
  path->points.insert(path->points.begin() + static_cast<long>(i) + 1, joint);
}

// Marks own their places, so these are freed before the list forgets them.
void ReleaseMarks(FlightPath* path) {
  for (PathMark& m : path->marks) PlaceFree(m.place);
  path->marks.clear();
}

// Integral of the smoothing kernel 1 - 3s^2 + 2|s|^3, which falls to 0 at s = -1 and 1. F(1) -
// F(-1) = 0.5 + 0.5 = 1, so a window lying wholly inside the path has total weight 1.
double F(double s) { return s - s * s * s + 0.5 * s * s * s * s * (s < 0.0 ? -1.0 : 1.0); }
// Integral of s times the same kernel. Divided by the weight from F it gives the mean offset of a
// segment's share of the window.
double G(double s) { return 0.5 * s * s - 0.75 * s * s * s * s + 0.4 * std::pow(std::fabs(s), 5.0); }

// The smoothed value of a sampler: every overlapping segment weighted by the
// kernel and evaluated at its weighted mean time. Walks the segments once.
template <int N, class Fn>
void Sample(const FlightPath* path, double t, double out[N], Fn&& sampler) {
  for (int k = 0; k < N; ++k) out[k] = 0.0;
  if (path->segments.empty()) return;
  const double tp = PathHoldSmoothTime(path, t), w = kHalfWidth;
  double total = 0.0;
  double value[N];
  for (size_t i = 0; i < path->segments.size(); ++i) {
    const double t0 = path->points[i].time, t1 = path->points[i + 1].time;
    // Segments of no duration are skipped, as they would carry no weight; the builders and cuts do
    // leave such segments behind.
    if (t0 == t1 || t1 <= tp - w) continue;
    if (t0 >= tp + w) break;
    const double a = std::max((t0 - tp) / w, -1.0), b = std::min((t1 - tp) / w, 1.0);
    // omega is the segment's weight and mu / omega its mean offset in half widths. For a segment
    // starting exactly at tp and outlasting the window, a = 0 and b = 1: omega = 0.5, mu = 0.15,
    // so it is evaluated at tp + 4 * 0.3 = tp + 1.2 s.
    const double omega = F(b) - F(a), mu = G(b) - G(a);
    if (!(omega > 0.0)) continue;
    sampler(path->segments[i], path->points[i].p, path->points[i + 1].p, t0, tp + w * mu / omega, t1, value);
    // The whole window lies in this segment, so its value is the answer without blending.
    if (omega == 1.0) {
      for (int k = 0; k < N; ++k) out[k] = value[k];
      return;
    }
    for (int k = 0; k < N; ++k) out[k] += omega * value[k];
    total += omega;
  }
  // Near the start or end of the path part of the window is empty. Dividing by the weight found
  // keeps the result from shrinking towards zero; with no overlap at all the zeros stay.
  if (total > 0.0 && total < 0.999999999) {
    for (int k = 0; k < N; ++k) out[k] /= total;
  }
}

}  // namespace

// ---- creation and release ----

FlightPath* PathCreate() {
  auto* path = new FlightPath;
  PathHoldClear(path);
  return path;
}

// Replaces the chain but not the marks. The end point's position is taken as given, while its time
// is recalculated from the segment.
void PathStart(FlightPath* path, const PathPoint& start, const PathSegment& seg, const PathPoint& end) {
  PathClear(path);
  path->segments.push_back(seg);
  path->points.push_back(start);
  path->points.push_back(end);
  path->points[1].time = start.time + SegTime(seg, start.p, end.p);
}

FlightPath* PathCopy(const FlightPath* path) {
  if (!path) return nullptr;
  auto* copy = new FlightPath(*path);
  // The copied vector still points at the original's places. Each mark needs its own copy, or
  // freeing both paths would free a place twice.
  for (PathMark& m : copy->marks) m.place = PlaceCopy(m.place);
  return copy;
}

// Leaves marks and hold state alone; PathFree and PathMarkClear are what release the marks.
void PathClear(FlightPath* path) {
  path->segments.clear();
  path->points.clear();
}

void PathFree(FlightPath* path) {
  if (!path) return;
  ReleaseMarks(path);
  delete path;
}

// ---- segments ----

void PathSetStartPoint(FlightPath* path, const Dvec& p, double gameTime) {
  const double t = PathFromGameTime(path, gameTime);
  if (path->points.empty()) {
    path->points.push_back(PathPoint{p, t});
    return;
  }
  path->points[0].p = p;
}

// The end point follows from the segment and the present wind. Time grows by the segment's own
// duration alone, so a slow or fast leg without one gets its time from a later PathComputeTimes or
// PathRecompute.
void PathAppend(FlightPath* path, const PathSegment& seg) {
  if (path->points.empty()) path->points.push_back(PathPoint{Dvec{0.0, 0.0, 0.0}, PathFromGameTime(path, PathNow())});
  // A reference into the vector: the next point has to be complete before push_back, which may
  // move the storage.
  const PathPoint& last = path->points.back();
  PathPoint next;
  next.p = EndAfter(last.p, seg);
  next.time = last.time + std::max(0.0, PathSegDuration(seg));
  path->segments.push_back(seg);
  path->points.push_back(next);
}

// For legs whose end is known beforehand. The end's time stays 0 until PathComputeTimes or
// PathRecompute runs. On an empty path the start is placed at the same end, which gives a first
// leg of no length.
void PathAppendRaw(FlightPath* path, const PathSegment& seg, const Dvec& end) {
  if (path->points.empty()) path->points.push_back(PathPoint{end, PathFromGameTime(path, PathNow())});
  path->segments.push_back(seg);
  path->points.push_back(PathPoint{end, 0.0});
}

// Rebuilds the times forward from the first point's time and leaves positions alone.
void PathComputeTimes(FlightPath* path) {
  for (size_t i = 0; i < path->segments.size(); ++i) {
    path->points[i + 1].time =
        path->points[i].time + SegTime(path->segments[i], path->points[i].p, path->points[i + 1].p);
  }
}

// first counts from 1, and smaller values mean the whole path. Each step builds on the previous
// point, so the order must run forward.
void PathRecompute(FlightPath* path, int32_t first) {
  for (size_t i = static_cast<size_t>(std::max(first, 1)) - 1; i < path->segments.size(); ++i) {
    const PathSegment& s = path->segments[i];
    // Slow and fast legs keep their end points, since those are fixed places rather than results
    // of the motion.
    if (s.kind != kSegSlow && s.kind != kSegFast) path->points[i + 1].p = EndAfter(path->points[i].p, s);
    path->points[i + 1].time = path->points[i].time + SegTime(s, path->points[i].p, path->points[i + 1].p);
  }
}

// Shifts every point by the same amount, so durations are kept. Marks keep their times;
// PathMarkShiftFrom moves those.
void PathSetStartTime(FlightPath* path, double gameTime) {
  if (path->points.empty()) return;
  const double delta = PathFromGameTime(path, gameTime) - path->points[0].time;
  for (PathPoint& p : path->points) p.time += delta;
}

// Stretches or shortens the first segment's span in the point times without touching its stored
// duration, so PathComputeTimes would restore that span.
void PathSetSecondTime(FlightPath* path, double gameTime) {
  if (path->points.size() < 2) return;
  const double delta = PathFromGameTime(path, gameTime) - path->points[1].time;
  for (size_t i = 1; i < path->points.size(); ++i) path->points[i].time += delta;
}

// Returns the number of the segment that now ends at the joint, which is also the joint's point
// index, or 0 for an empty path or a time past the end. With points at 0, 10 and 20 a cut at 15
// halves segment 2 and returns 2. A time before the start cuts at the start.
int32_t PathSplitAt(FlightPath* path, double gameTime) {
  if (path->segments.empty()) return 0;
  const double t = PathFromGameTime(path, gameTime);
  if (t > path->points.back().time) return 0;
  size_t i = 0;
  while (path->points[i + 1].time < t) ++i;
  const double t0 = path->points[i].time, t1 = path->points[i + 1].time;
  SplitSegment(path, i, t1 > t0 ? (t - t0) / (t1 - t0) : 0.0);
  return static_cast<int32_t>(i) + 1;
}

// Drops what lies more than 4 s ahead. That equals the half width of the smoothing window, so the
// segments blended around the present are kept for whatever is appended next.
void PathTrimAfterNow(FlightPath* path) {
  if (path->segments.empty() || PathEndTime(path) <= PathNow() + 4.0) return;
  const int32_t joint = PathSplitAt(path, PathNow() + 4.0);
  if (joint > 0) Truncate(path, static_cast<size_t>(joint));
}

// The second point becomes the start and keeps its time, so the rest of the path is undisturbed.
// Marks are not touched.
void PathDropFirst(FlightPath* path) {
  if (path->segments.empty()) return;
  path->segments.erase(path->segments.begin());
  path->points.erase(path->points.begin());
}

void PathDropLast(FlightPath* path) {
  if (path->segments.empty()) return;
  path->segments.pop_back();
  path->points.pop_back();
}

// Returns the number of the empty slot, or 0 when the time is past the end. A cut inside segment 2
// gives the first half as 2, the slot as 3 and the second half as 4; everything after the cut is
// still there for the caller to keep or drop.
int32_t PathDropAfterSplit(FlightPath* path, double gameTime) {
  const int32_t joint = PathSplitAt(path, gameTime);
  if (joint == 0) return 0;
  // A second cut at the same time leaves a segment of no length after the
  // joint: its slot is the caller's to fill.
  SplitSegment(path, static_cast<size_t>(joint) - 1, 1.0);
  return joint + 1;
}

// Segment numbers run from 1 to this count, and 0 means none. PathNextIndex returns 0 after the
// last and PathPrevIndex 0 before the first, which ends a walk either way.
int32_t PathSegCount(const FlightPath* path) { return static_cast<int32_t>(path->segments.size()); }
int32_t PathFirstIndex(const FlightPath* path) { return path->segments.empty() ? 0 : 1; }
int32_t PathNextIndex(const FlightPath* path, int32_t index) { return index < PathSegCount(path) ? index + 1 : 0; }
int32_t PathPrevIndex(int32_t index) { return index - 1; }

// Null outside 1..count. The pointer leads into the vector, so an append, split or drop may
// invalidate it.
PathSegment* PathGetSegment(FlightPath* path, int32_t index) {
  return index >= 1 && index <= PathSegCount(path) ? &path->segments[static_cast<size_t>(index) - 1] : nullptr;
}
const PathSegment* PathGetSegment(const FlightPath* path, int32_t index) {
  return index >= 1 && index <= PathSegCount(path) ? &path->segments[static_cast<size_t>(index) - 1] : nullptr;
}
void PathSetSegment(FlightPath* path, int32_t index, const PathSegment& seg) {
  if (PathSegment* s = PathGetSegment(path, index)) *s = seg;
}
const PathSegment* PathLastSegment(const FlightPath* path) { return PathGetSegment(path, PathSegCount(path)); }
const PathSegment* PathFirstSegment(const FlightPath* path) { return PathGetSegment(path, 1); }

// Points count from 0, unlike segments. An index out of range gives the origin, which cannot be
// told from a real point there.
Dvec PathGetPoint(const FlightPath* path, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= path->points.size()) return Dvec{0.0, 0.0, 0.0};
  return path->points[static_cast<size_t>(index)].p;
}
Dvec PathEndPoint(const FlightPath* path) {
  return path->points.empty() ? Dvec{0.0, 0.0, 0.0} : path->points.back().p;
}
Dvec PathSecondPoint(const FlightPath* path) { return PathGetPoint(path, 1); }

// For slow and fast legs the direction comes from their end points, not from the segment itself.
// Without such a segment it is 0, so the builders start an empty path on heading 0.
double PathSegmentHeading(const FlightPath* path, int32_t index) {
  const PathSegment* s = PathGetSegment(path, index);
  if (!s) return 0.0;
  const double h = PathSegHeading(*s);
  if (s->kind != kSegSlow && s->kind != kSegFast) return h;
  const Dvec a = PathGetPoint(path, index - 1), b = PathGetPoint(path, index);
  return Bearing(b.x - a.x, b.y - a.y);
}
double PathFirstSegmentHeading(const FlightPath* path) { return PathSegmentHeading(path, 1); }
double PathEndHeading(const FlightPath* path) { return PathSegmentHeading(path, PathSegCount(path)); }
double PathEndSpeed(const FlightPath* path) {
  const PathSegment* s = PathLastSegment(path);
  return s ? PathSegSpeed(*s) : 0.0;
}

double PathStartTime(const FlightPath* path) { return PathPointTime(path, 0); }
// In game time, as are the other time getters here; 0 stands for a missing point.
double PathEndTime(const FlightPath* path) {
  return path->points.empty() ? 0.0 : PathToGameTime(path, path->points.back().time);
}
double PathPointTime(const FlightPath* path, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= path->points.size()) return 0.0;
  return PathToGameTime(path, path->points[static_cast<size_t>(index)].time);
}
double PathSegmentStartTime(const FlightPath* path, int32_t index) { return PathPointTime(path, index - 1); }

// ---- marks ----

void PathMarkAppend(FlightPath* path, const PlaceHandle* place) {
  path->marks.push_back(PathMark{PlaceCopy(place), path->points.empty() ? 0.0 : path->points.back().time});
}
void PathMarkPrepend(FlightPath* path, const PlaceHandle* place) {
  path->marks.insert(path->marks.begin(),
                     PathMark{PlaceCopy(place), path->points.empty() ? 0.0 : path->points.front().time});
}
// The old marks are freed before the new place is copied, so place must not be one of this path's
// own.
void PathMarkFirst(FlightPath* path, const PlaceHandle* place) {
  ReleaseMarks(path);
  PathMarkAppend(path, place);
}
void PathMarkDropFirst(FlightPath* path) {
  if (path->marks.empty()) return;
  PlaceFree(path->marks.front().place);
  path->marks.erase(path->marks.begin());
}
void PathMarkDropLast(FlightPath* path) {
  if (path->marks.empty()) return;
  PlaceFree(path->marks.back().place);
  path->marks.pop_back();
}
void PathMarkClear(FlightPath* path) { ReleaseMarks(path); }
int32_t PathMarkCount(const FlightPath* path) { return static_cast<int32_t>(path->marks.size()); }
bool PathHasMarks(const FlightPath* path) { return !path->marks.empty(); }
// The place still belongs to the path and is gone once its mark is dropped; callers that keep it
// need a PlaceCopy.
const PlaceHandle* PathMarkPlace(const FlightPath* path, int32_t index) {
  return index >= 1 && index <= PathMarkCount(path) ? path->marks[static_cast<size_t>(index) - 1].place : nullptr;
}
const PlaceHandle* PathMarkFirstPlace(const FlightPath* path) { return PathMarkPlace(path, 1); }
const PlaceHandle* PathMarkSecondPlace(const FlightPath* path) { return PathMarkPlace(path, 2); }
const PlaceHandle* PathMarkLastPlace(const FlightPath* path) { return PathMarkPlace(path, PathMarkCount(path)); }
int32_t PathMarkNext(const FlightPath* path, int32_t index) { return index < PathMarkCount(path) ? index + 1 : 0; }
double PathMarkTime(const FlightPath* path, int32_t index) {
  if (index < 1 || index > PathMarkCount(path)) return 0.0;
  return PathToGameTime(path, path->marks[static_cast<size_t>(index) - 1].time);
}
double PathMarkTimeBefore(const FlightPath* path, int32_t index) { return PathMarkTime(path, index - 1); }
double PathMarkFirstTime(const FlightPath* path) { return PathMarkTime(path, 1); }
double PathMarkLastTime(const FlightPath* path) { return PathMarkTime(path, PathMarkCount(path)); }
// With fewer than two marks there is no previous one, and the present stands in for it.
double PathMarkPrevTime(const FlightPath* path) {
  return PathMarkCount(path) > 1 ? PathMarkTime(path, PathMarkCount(path) - 1) : PathNow();
}
void PathMarkSetTime(FlightPath* path, int32_t index, double gameTime) {
  if (index >= 1 && index <= PathMarkCount(path))
    path->marks[static_cast<size_t>(index) - 1].time = PathFromGameTime(path, gameTime);
}
void PathMarkSetLastTime(FlightPath* path, double gameTime) { PathMarkSetTime(path, PathMarkCount(path), gameTime); }
void PathMarkShiftFrom(FlightPath* path, int32_t index, double seconds) {
  for (int32_t i = std::max(index, 1); i <= PathMarkCount(path); ++i)
    path->marks[static_cast<size_t>(i) - 1].time += seconds;
}
// The comparison uses game time while the shift is applied to the stored path time. Each mark is
// tested once, before its own shift.
void PathMarkShiftAfter(FlightPath* path, double gameTime, double seconds) {
  for (int32_t i = 1; i <= PathMarkCount(path); ++i) {
    if (PathMarkTime(path, i) >= gameTime) path->marks[static_cast<size_t>(i) - 1].time += seconds;
  }
}
// Drops marks that the shortened path no longer reaches, but keeps the first one at or past the
// end and pulls it back to it. With the end at 100, marks at 80, 110 and 130 become 80 and 100. At
// least one mark survives.
void PathMarkTrim(FlightPath* path) {
  if (path->marks.empty()) return;
  const double end = PathEndTime(path);
  while (path->marks.size() > 1 && PathMarkTime(path, PathMarkCount(path) - 1) >= end) PathMarkDropLast(path);
  PathMarkSetLastTime(path, end);
}
// Tells which route passes the other's first place: k when a's first place is mark k of b, -k when
// b's first is mark k of a. If a starts at B and b runs A, B, C the result is 2. Equal first
// places, no match or missing marks give 0.
int32_t PathCompareMarks(const FlightPath* a, const FlightPath* b) {
  if (!PathHasMarks(b) || !PathHasMarks(a)) return 0;
  if (PlaceEqual(PathMarkFirstPlace(a), PathMarkFirstPlace(b))) return 0;
  for (int32_t k = 1; k <= PathMarkCount(b); ++k)
    if (PlaceEqual(PathMarkFirstPlace(a), PathMarkPlace(b, k))) return k;
  for (int32_t k = 1; k <= PathMarkCount(a); ++k)
    if (PlaceEqual(PathMarkFirstPlace(b), PathMarkPlace(a, k))) return -k;
  return 0;
}

// ---- queries ----

PathAttitude PathAttitudeAt(const FlightPath* path, double t) {
  // Shared by the calls of one sample, which run in time order, so angles can be related to those
  // of the segment before. Angles are averaged as plain numbers: 350 and 10 in equal parts would
  // come out as 180.
  double prev = 0.0, out[3];
  Sample<3>(path, t, out,
            [&prev](const PathSegment& s, const Dvec& p0, const Dvec& p1, double t0, double ts, double t1,
                    double* v) { PathSegAttitudeAt(s, p0, p1, t0, ts, t1, v, &prev); });
  return PathAttitude{out[0], out[1], out[2]};
}

Dvec PathPositionAt(const FlightPath* path, double t) {
  double out[3];
  Sample<3>(path, t, out, [](const PathSegment& s, const Dvec& p0, const Dvec& p1, double t0, double ts, double t1,
                             double* v) {
    const Dvec p = PathSegPositionAt(s, p0, p1, t0, ts, t1);
    v[0] = p.x, v[1] = p.y, v[2] = p.z;
  });
  return Dvec{out[0], out[1], out[2]};
}

Dvec PathVelocityAt(const FlightPath* path, double t) {
  double out[3];
  Sample<3>(path, t, out, [](const PathSegment& s, const Dvec& p0, const Dvec& p1, double t0, double ts, double t1,
                             double* v) {
    const Dvec p = PathSegVelocityAt(s, p0, p1, t0, ts, t1);
    v[0] = p.x, v[1] = p.y, v[2] = p.z;
  });
  // The segments give speed per unit of path time. While a hold slows the path, the velocity is
  // scaled down by the same share, so a held aircraft does not report motion.
  const double moving = PathHoldMovingFraction(path, t);
  if (moving < 1.0) {
    for (double& v : out) v *= moving;
  }
  return Dvec{out[0], out[1], out[2]};
}

// Each segment has one constant flag, so near a joint the result is a weighted value between the
// two.
double PathPhaseFlagAt(const FlightPath* path, double t) {
  double out[1];
  Sample<1>(path, t, out, [](const PathSegment& s, const Dvec&, const Dvec&, double, double, double, double* v) {
    v[0] = PathSegPhaseFlagAt(s);
  });
  return out[0];
}

double PathPowerAt(const FlightPath* path, double t) {
  double out[1];
  Sample<1>(path, t, out, [](const PathSegment& s, const Dvec&, const Dvec&, double, double, double, double* v) {
    v[0] = PathSegPowerAt(s);
  });
  return out[0];
}

// The unsmoothed position on the segment itself, so it can differ from PathPositionAt near joints.
// Before the start it gives the start point; past the end, or without segments, the origin.
Dvec PathPositionExact(const FlightPath* path, double t) {
  if (path->segments.empty()) return Dvec{0.0, 0.0, 0.0};
  const double tp = PathFromGameTime(path, t);
  if (tp > path->points.back().time) return Dvec{0.0, 0.0, 0.0};
  if (tp <= path->points[0].time) return path->points[0].p;
  size_t i = 0;
  while (path->points[i + 1].time < tp) ++i;
  return PathSegPositionAt(path->segments[i], path->points[i].p, path->points[i + 1].p, path->points[i].time, tp,
                           path->points[i + 1].time);
}

// At a joint the earlier segment answers, and before the start the first one does. Past the end or
// without segments the result is 0.
uint32_t PathSegmentWordAt(const FlightPath* path, double t) {
  if (path->segments.empty()) return 0;
  const double tp = PathFromGameTime(path, t);
  if (tp > path->points.back().time) return 0;
  size_t i = 0;
  while (path->points[i + 1].time < tp) ++i;
  return AiPathSegmentFlags(path->segments[i]);
}

// The direction of travel over the ground, where PathEndHeading gives where the nose points.
// Heading 0 at speed 100 with a wind of 10 towards +x gives atan2(10, 100), about 5.7 degrees.
// Folding keeps it within 180 degrees of the heading, so differences between the two stay small.
double PathHeadingAtEnd(const FlightPath* path) {
  const PathSegment* s = PathLastSegment(path);
  if (!s) return 0.0;
  const double h = PathEndHeading(path);
  if (s->kind == kSegSlow || s->kind == kSegFast) return h;
  const double v = PathSegSpeed(*s);
  const PathWind w = PathWindNow();
  const double gx = v * std::sin(Rad(h)) + w.x, gy = v * std::cos(Rad(h)) + w.y;
  if (gx == 0.0 && gy == 0.0) return h;
  return FoldNear(Bearing(gx, gy), h);
}

// ---- builders ----

bool PathAddStraightAbeam(FlightPath* path, uint32_t word, const Dvec& target, int32_t flag) {
  const double h = PathEndHeading(path);
  double gx, gy;
  Ground(word, h, &gx, &gy);
  const double g2 = gx * gx + gy * gy;
  if (!(g2 > 0.0)) return false;
  const Dvec e = PathEndPoint(path);
  // The projection of the way to the target on the ground velocity: 2000 ahead at ground speed 50
  // gives 2000 * 50 / 2500 = 40 s. With flag 0 the straight ends about 19.1 s sooner, here after
  // 20.9 s. A target already abeam or behind adds nothing and returns false.
  double t = Dot2(target.x - e.x, target.y - e.y, gx, gy) / g2;
  if (flag == 0) t -= 19.09859317102744;
  if (!(t > 0.0)) return false;
  PathAppend(path, PathSegStraight(h, t, word));
  return true;
}

// The distance is measured over the ground, so it is divided by the ground speed, not the
// airspeed.
bool PathAddStraightDistance(FlightPath* path, uint32_t word, double distance) {
  const double h = PathEndHeading(path);
  double gx, gy;
  Ground(word, h, &gx, &gy);
  const double g = std::hypot(gx, gy);
  if (!(distance > 0.0) || !(g > 0.0)) return false;
  PathAppend(path, PathSegStraight(h, distance / g, word));
  return true;
}

void PathAddTurnToTrack(FlightPath* path, uint32_t word, int32_t direction, double track) {
  const double h0 = PathEndHeading(path);
  const double target = PathWindCorrectedHeading(track, AiModelPhaseSpeed(word));
  // fmod leaves a value between -360 and 360, and the sign is then forced to the direction asked
  // for. From 350 to 10 turning up, -340 becomes 20 and the turn runs 350 to 370; turning down,
  // -340 stands. Headings may thus leave 0..360 on purpose, since the difference carries the way
  // round.
  double d = std::fmod(target - h0, 360.0);
  if (direction > 0 && d < 0.0) d += 360.0;
  if (direction < 0 && d > 0.0) d -= 360.0;
  PathAppend(path, PathSegTurn(h0, h0 + d, word));
}

void PathAddTurnToTrackShortest(FlightPath* path, uint32_t word, double track) {
  const double h0 = PathEndHeading(path);
  const double target = PathWindCorrectedHeading(track, AiModelPhaseSpeed(word));
  double d = std::fmod(target - h0, 360.0);
  // The result lies above -180 and up to 180, so an exact reversal turns towards increasing
  // headings.
  if (d > 180.0) d -= 360.0;
  if (d <= -180.0) d += 360.0;
  PathAppend(path, PathSegTurn(h0, h0 + d, word));
}

// Finds how long to stay on the present heading so that the turn ends on the line through x. A
// turn covers the same displacement wherever it begins, so delaying it by t just moves its end by
// t times the ground velocity.
void PathAddTurnOntoLine(FlightPath* path, uint32_t word, const Dvec& x, double track) {
  const double h0 = PathEndHeading(path);
  const double target = PathWindCorrectedHeading(track, AiModelPhaseSpeed(word));
  double d = std::fmod(target - h0, 360.0);
  if (d > 180.0) d -= 360.0;
  if (d < -180.0) d += 360.0;
  const PathSegment t1 = PathSegTurn(h0, h0 + d, word);
  // The unit vector to the right of the track; the offsets below are measured along it.
  const double nx = std::cos(Rad(track)), ny = -std::sin(Rad(track));
  double gx, gy;
  Ground(word, h0, &gx, &gy);
  const Dvec y = EndAfter(PathEndPoint(path), t1);
  const double ng = Dot2(nx, ny, gx, gy);
  // When the present heading hardly crosses the line, the time to reach it would be huge or
  // undefined. The turn then starts at once and may end beside the line, which PathAddLegTo checks
  // for.
  if (std::fabs(ng) > 8.9408) {
    const double t = Dot2(nx, ny, x.x - y.x, x.y - y.y) / ng;
    if (t > 0.0) PathAppend(path, PathSegStraight(h0, t, word));
  }
  PathAppend(path, t1);
}

// Solves a sideways shift by |j| made of a turn out and an equal turn back, each covering half. In
// still air with radius 1000, j = -1000 needs 1000 * (1 - cos a) = 500, so delta is 60 degrees and
// t is 0. With j = -3000 two right-angle turns cover 2000, and at speed 50 the other 1000 takes t
// = 20 s. delta is relative to the leg's heading.
bool PathTurnGeometry(uint32_t word, double j, double c, double* delta, double* t) {
  const double v = AiModelPhaseSpeed(word);
  const double omega = Rad(AiModelTurnRate(word, +1));
  if (!(v > 0.0) || !(omega > 0.0)) return false;
  const double r = v / omega;
  const double m = j >= 0.0 ? c : -c;
  const double sigma = j < 0.0 ? 1.0 : -1.0;
  // At or beyond the speed the crossing wind leaves no crab angle: clamped.
  const double a0 = std::asin(std::clamp(-m / v, -1.0, 1.0));
  auto A = [&](double a) { return r * (1.0 - std::cos(a)) + m * a / omega; };
  const double w = A(a0) + std::fabs(j) / 2.0, u90 = A(M_PI / 2.0);
  if (u90 >= w) {
    double a = M_PI / 2.0;
    // Newton's method from 90 degrees down to the angle whose shift is w, accepted within 0.001.
    for (int step = 0;; ++step) {
      const double err = A(a) - w;
      if (std::fabs(err) < 0.001) break;
      const double slope = r * std::sin(a) + m / omega;
      // An unsettled or stalled solution fails this manoeuvre.
      if (step >= 50 || slope == 0.0 || !std::isfinite(a)) return false;
      a -= err / slope;
    }
    *t = 0.0;
    *delta = sigma * (a - a0) * kDeg;
    return std::isfinite(*delta);
  }
  if (!(v + m > 0.0)) return false;
  *t = 2.0 * (w - u90) / (v + m);
  *delta = sigma * (90.0 - a0 * kDeg);
  return std::isfinite(*t) && std::isfinite(*delta);
}

// Turns out to an intercept heading, flies straight if needed, then turns onto the leg's heading.
// On failure the path is as it was before.
bool PathLegJoinIntercept(FlightPath* path, uint32_t word, const Dvec& p, const Dvec& q) {
  const size_t keep = path->segments.size();
  const double v = AiModelPhaseSpeed(word);
  const double len = std::hypot(q.x - p.x, q.y - p.y);
  if (!(len > 0.0) || !(v > 0.0)) return false;
  const double ux = (q.x - p.x) / len, uy = (q.y - p.y) / len;
  const double nx = uy, ny = -ux;
  double track = Bearing(ux, uy);
  const double h0 = PathEndHeading(path);
  const PathWind wind = PathWindNow();
  // Folded near the present heading so that h - h0 is the short way round, and the track near h so
  // that the angles below can be subtracted directly.
  const double h = FoldNear(PathWindCorrectedHeading(track, v), h0);
  track = FoldNear(track, h);
  const double s = h > h0 ? 1.0 : -1.0;
  const Dvec e = PathEndPoint(path);
  // Where a plain turn onto the leg would end. Its offset j from the line is what the manoeuvre
  // has to take out.
  const Dvec x = EndAfter(e, PathSegTurn(h0, h, word));
  const double j = Dot2(x.x - p.x, x.y - p.y, nx, ny);
  const double k = j > 0.0 ? 1.0 : -1.0;
  const double c = Dot2(wind.x, wind.y, nx, ny);
  const double d = k * (h - h0);
  double hi, t;
  // The plain turn already bends towards the line, so it is carried past h by delta and then
  // brought back.
  if (d < 0.0) {
    double delta;
    if (!PathTurnGeometry(word, j, c, &delta, &t)) return false;
    hi = h + delta;
  } else if (d > 90.0) {
    // Here the heading square to the track lies between h0 and h. The two turns together equal the
    // plain turn, and a straight inserted at that heading alone moves the end onto the line.
    hi = track - 90.0 * s;
    const double div = c + k * v;
    // The aircraft must close with the line: otherwise no positive time.
    if (!(k * div > 0.0)) return false;
    t = j / div;
  } else {
    // The first turn goes away from h. A turn from h to h0 has the same displacement as one from
    // h0 to h, so the aircraft is treated as having left xm on heading h and being at e by now.
    const Dvec xm{2.0 * e.x - x.x, 2.0 * e.y - x.y, 0.0};
    const double jm = Dot2(xm.x - p.x, xm.y - p.y, nx, ny);
    double delta;
    if (!PathTurnGeometry(word, jm, c, &delta, &t)) return false;
    hi = h + delta;
  }
  if (!std::isfinite(hi) || !std::isfinite(t)) return false;
  PathAppend(path, PathSegTurn(h0, hi, word));
  if (t > 0.0) PathAppend(path, PathSegStraight(hi, t, word));
  PathAppend(path, PathSegTurn(hi, h, word));
  const Dvec end = PathEndPoint(path);
  // The end must lie at least a turn radius short of q, leaving room for the next turn. The
  // appended segments are taken back otherwise.
  if (!(Dot2(end.x - q.x, end.y - q.y, ux, uy) <= -TurnRadius(word))) {
    Truncate(path, keep);
    return false;
  }
  return true;
}

// Seeks a turn, a straight and a turn that end at p on the heading of the leg to q. The straight's
// track is improved round by round, because changing it also moves the ends of both turns. False
// leaves the path unchanged.
bool PathLegJoinGeneral(FlightPath* path, uint32_t word, const Dvec& p, const Dvec& q, double tolerance) {
  const double v = AiModelPhaseSpeed(word);
  const double h0 = PathEndHeading(path);
  const Dvec e = PathEndPoint(path);
  const PathWind wind = PathWindNow();
  double c = Bearing(p.x - e.x, p.y - e.y);
  double ea = FoldNear(PathWindCorrectedHeading(c, v), h0);
  const double n = FoldNear(PathWindCorrectedHeading(Bearing(q.x - p.x, q.y - p.y), v), ea);
  double a = ea, dx = 0.0, dy = 0.0;
  for (int iter = 1;; ++iter) {
    a = FoldNear(PathWindCorrectedHeading(c, v), ea);
    const PathSegment a1 = PathSegTurn(h0, a, word), a2 = PathSegTurn(a, n, word);
    PathDisp d1, d2;
    PathSegDisplacement(a1, &d1);
    PathSegDisplacement(a2, &d2);
    const double dur = d1.duration + d2.duration;
    // The point that the two turns reach without a straight, relative to p. The straight must make
    // up the opposite of this, so its bearing is the next guess for the track.
    dx = e.x + d1.dx + d2.dx + wind.x * dur - p.x;
    dy = e.y + d1.dy + d2.dy + wind.y * dur - p.y;
    // The miss measured across the track: what lies along it can be covered by the straight's
    // length.
    if (std::fabs(std::sin(Rad(c)) * dy - std::cos(Rad(c)) * dx) < tolerance) break;
    const double c2 = FoldNear(Bearing(-dx, -dy), c);
    // The allowed change halves each round; after 32 rounds nothing is left.
    const uint32_t budget = iter - 1 < 32 ? (360000000u >> (iter - 1)) : 0u;
    if (!(std::fabs(c2 - c) < 1e-6 * static_cast<double>(budget))) return false;
    ea = a;
    c = c2;
  }
  double gx, gy;
  Ground(word, a, &gx, &gy);
  const double g2 = gx * gx + gy * gy;
  const double t = g2 > 0.0 ? -(dx * gx + dy * gy) / g2 : 0.0;
  PathAppend(path, PathSegTurn(h0, a, word));
  if (t > 0.0) PathAppend(path, PathSegStraight(a, t, word));
  PathAppend(path, PathSegTurn(a, n, word));
  return true;
}

namespace {

// Fallback that turns the long way round onto the leg, more than half a circle, so that many
// headings are passed at which a straight towards p can be inserted.
void JoinTurns(FlightPath* path, uint32_t word, const Dvec& p, const Dvec& q, int depth) {
  const double v = AiModelPhaseSpeed(word);
  const double h0 = PathEndHeading(path);
  const double he = PathHeadingAtEnd(path);
  const double track = FoldNear(Bearing(q.x - p.x, q.y - p.y), he);
  const double tl = track > he ? track - 360.0 : track + 360.0;
  const double h = FoldNear(PathWindCorrectedHeading(tl, v), tl);
  const PathSegment f = PathSegTurn(h0, h, word);
  const Dvec e = PathEndPoint(path);
  const Dvec x = EndAfter(e, f);
  const double dx = p.x - x.x, dy = p.y - x.y;
  // A straight at heading m inside the turn shifts its end straight towards p. The loops bring m
  // by whole circles into the range the turn sweeps, if it fits there.
  double m = PathWindCorrectedHeading(Bearing(dx, dy), v);
  while (m < h0 && m < h) m += 360.0;
  while (m > h0 && m > h) m -= 360.0;
  if ((m - h0) * (m - h) < 0.0 && h != h0) {
    PathSegment f1 = f, f2;
    // The turn is cut at the fraction where it passes m: from 0 to -200 with m = -50 that is a
    // quarter of it.
    PathSegSplit(&f1, &f2, (m - h0) / (h - h0));
    double gx, gy;
    Ground(word, m, &gx, &gy);
    const double g2 = gx * gx + gy * gy;
    const double t = g2 > 0.0 ? (dx * gx + dy * gy) / g2 : 0.0;
    PathAppend(path, f1);
    if (t > 0.0) PathAppend(path, PathSegStraight(m, t, word));
    PathAppend(path, f2);
    return;
  }
  // A 45-degree step at a time, at most eight, then the straights solve it.
  if (std::fabs(tl - he) < 224.999 && depth < 8) {
    PathAddTurnToTrackShortest(path, word, tl > he ? he - 45.0 : he + 45.0);
    JoinTurns(path, word, p, q, depth + 1);
    return;
  }
  double ax, ay, bx, by;
  Ground(word, h0, &ax, &ay);
  Ground(word, h, &bx, &by);
  double t1 = 0.0, t2 = 0.0;
  // Solves t1 * a + t2 * b = (dx, dy) for a straight before and one after the turn. Near-parallel
  // ground velocities have no usable solution, and times that are not positive are left out, so
  // the end may then miss p.
  const double det = ax * by - ay * bx;
  if (std::fabs(det) > 1e-9) {
    t1 = (dx * by - dy * bx) / det;
    t2 = (ax * dy - ay * dx) / det;
  }
  if (t1 > 0.0) PathAppend(path, PathSegStraight(h0, t1, word));
  PathAppend(path, f);
  if (t2 > 0.0) PathAppend(path, PathSegStraight(h, t2, word));
}

}  // namespace

void PathLegJoinTurns(FlightPath* path, uint32_t word, const Dvec& p, const Dvec& q) { JoinTurns(path, word, p, q, 0); }

// Tries the manoeuvres from simplest to most general and cuts the path back between attempts. The
// last one is taken without a check, so the result is true in every case, even where p is not met
// within the tolerance.
bool PathAddLegTo(FlightPath* path, uint32_t word, const Dvec& p, const Dvec& q, double tolerance) {
  const size_t keep = path->segments.size();
  const double len = std::hypot(q.x - p.x, q.y - p.y);
  if (len > 0.0) {
    const double ux = (q.x - p.x) / len, uy = (q.y - p.y) / len;
    PathAddTurnOntoLine(path, word, p, Bearing(ux, uy));
    const Dvec e = PathEndPoint(path);
    const double along = Dot2(e.x - p.x, e.y - p.y, ux, uy);
    const double across = Dot2(e.x - p.x, e.y - p.y, uy, -ux);
    // The plain turn counts if it ends past p, at least a turn radius before q and close enough to
    // the line.
    if (along >= 0.0 && len - along >= TurnRadius(word) && std::fabs(across) <= tolerance) return true;
    Truncate(path, keep);
  }
  if (PathLegJoinIntercept(path, word, p, q)) return true;
  Truncate(path, keep);
  if (PathLegJoinGeneral(path, word, p, q, tolerance)) return true;
  Truncate(path, keep);
  PathLegJoinTurns(path, word, p, q);
  return true;
}

// Puts the climb as late as possible by working back from the end. Nothing before the joint 4 s
// ahead is altered, and a path ending sooner is left as it is.
void PathClimbToAltitude(FlightPath* path, double altitude) {
  const int32_t joint = PathSplitAt(path, PathNow() + 4.0);
  if (joint == 0) return;
  double d = altitude - path->points.back().p.z;
  for (size_t j = path->segments.size(); j-- > static_cast<size_t>(joint) && std::fabs(d) >= 0.01;) {
    // d is what is still to be gained before this point. For 300 in all, if the last segment takes
    // 200, its end rises by 300 and its start by 100, which the segment before then has to supply.
    path->points[j + 1].p.z += d;
    PathSegment probe = path->segments[j];
    double left = d;
    const double f = PathSegApplyClimb(&probe, &left);
    if (f > 0.0 && f < 1.0) {
      // Only the last part is needed: that part climbs, the first stays level.
      const double z0 = path->points[j].p.z;
      // The climbing share f comes last, so the cut is at 1 - f: with f = 0.25 the first three
      // quarters stay level. The joint is then set to the segment's start height, as the split had
      // interpolated it towards the raised end.
      SplitSegment(path, j, 1.0 - f);
      path->points[j + 1].p.z = z0;
      PathSegApplyClimb(&path->segments[j + 1], &left);
      path->segments[j + 1].word = AiPhaseWordSetVertical(path->segments[j + 1].word, d > 0.0 ? 1 : -1);
      d = 0.0;
      break;
    }
    path->segments[j] = probe;
    d = left;
  }
}

// The counterpart of PathClimbToAltitude: it climbs as early as possible, working forward. first
// counts from 1; 0 or less starts at the joint 4 s ahead.
void PathClimbFrom(FlightPath* path, int32_t first, double change) {
  size_t start;
  if (first <= 0) {
    const int32_t joint = PathSplitAt(path, PathNow() + 4.0);
    if (joint == 0) return;
    start = static_cast<size_t>(joint);
  } else {
    start = static_cast<size_t>(first) - 1;
  }
  double left = change;
  for (size_t i = start; i < path->segments.size(); ++i) {
    // A remainder of 0.1 or less is not worth another climb segment and is left out.
    if (std::fabs(left) > 0.1) {
      PathSegment probe = path->segments[i];
      double rest = left;
      const double f = PathSegApplyClimb(&probe, &rest);
      if (f > 0.0 && f < 1.0) {
        // Only the first part is needed: it climbs, the rest stays level.
        SplitSegment(path, i, f);
        path->segments[i].word = AiPhaseWordSetVertical(path->segments[i].word, left > 0.0 ? 1 : -1);
        left = 0.0;
      } else {
        path->segments[i] = probe;
        left = rest;
      }
    }
    // Raises each end by what has been gained so far. For a change of 300 where the first segment
    // takes 200, its end rises by 200 and the points after the climb by 300. After a split this is
    // the joint; the level rest is visited next with nothing left to climb.
    path->points[i + 1].p.z += change - left;
  }
}
