// The tower's sequencing: re-timing a track after its path changed, the
// landing-slot stretch, the conflict check against the other tracks with its
// resolutions (orbit, dogleg, altitude step, following a leader), and the
// advisory scan that scores every pair of tracks in contact.
#include "atc/towerseq.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "aircraft/aimodel.h"
#include "atc/aistats.h"
#include "atc/controllerradio.h"
#include "atc/path.h"
#include "atc/pathseg.h"
#include "atc/phrases.h"
#include "atc/radio.h"
#include "atc/radioagent.h"
#include "atc/runway.h"
#include "atc/step.h"
#include "atc/tower.h"

namespace {

constexpr double kDeg = 57.29577951308232;
// Stands for "no recheck pending" in a track's recheck time, so code tests recheck < kNever before
// it sets a timer.
constexpr double kNever = 1e100;
// Metres, equal to 1000 feet. TowerConflictScore widens it to twice this for its weakest kind of
// conflict.
constexpr double kSeparation = 304.8;
// Tracks whose resolutions keep changing one another are looked at this
// deep and no deeper.
constexpr int32_t kCheckDepth = 20;
constexpr int kStatTrafficReports = 18;

TowerSequence* Seq(const TowerTrack* t) { return t->tower ? t->tower->sequence : nullptr; }
int32_t Id(const TowerTrack* t) { return t && t->agent ? t->agent->Id() : 0; }
int32_t TowerId(const TowerTrack* t) {
  const TowerSequence* s = Seq(t);
  return s && s->radio ? s->radio->Id() : 0;
}
// Keeps bits 12 to 15 of the place id, so 0x4003 and 0x4010 both give class 0x4000.
uint32_t ClassOf(const PlaceHandle* h) { return PlaceGetId(h) & 0xF000; }

// Builds a separate list of pointers, leaving out tracks without a path and tracks that are not
// sequenced, so callers may use each path without testing it.
std::vector<TowerTrack*> Others(const TowerTrack* t) {
  std::vector<TowerTrack*> out;
  const TowerSequence* s = Seq(t);
  if (!s || !s->tracks) return out;
  for (TowerTrack* o : *s->tracks)
    if (o != t && o->path && o->sequenced) out.push_back(o);
  return out;
}

// The agent's own position wins over the planned one. The path is read only when the agent gives
// none, and a track with neither is placed at the origin.
Dvec Pos(const TowerTrack* t) {
  double p[3];
  if (t->agent && t->agent->Position(p)) return Dvec{p[0], p[1], p[2]};
  return t->path && !t->path->points.empty() ? PathPositionAt(t->path, PathNow()) : Dvec{0, 0, 0};
}

// Taking atan2 of x over y puts 0 degrees along +y and 90 along +x. Below 0.1 units a second of
// horizontal speed the direction means little, so the heading at the path's end is used.
double Heading(const TowerTrack* t) {
  if (!t->path || t->path->points.empty()) return 0.0;
  const Dvec v = PathVelocityAt(t->path, PathNow());
  if (v.x * v.x + v.y * v.y < 0.01) return PathEndHeading(t->path);
  return std::atan2(v.x, v.y) * kDeg;
}

bool Entering(const TowerTrack* t) {
  return PathHasMarks(t->path) && ClassOf(PathMarkFirstPlace(t->path)) == 0 && PathMarkCount(t->path) > 1;
}

uint32_t Word(const TowerTrack* t, uint32_t phase) { return static_cast<uint32_t>(t->model) << 8 | phase; }

// One line per model that gives the sequencing a rate or speed of 0 or less
// to divide by.
void BadModel(int32_t model, const char* what) {
  static std::set<std::pair<int32_t, std::string>> said;
  if (!said.insert({model, what}).second) return;
  std::fprintf(stderr, "aimodel.dat: model %d has %s of 0 or less: the tower does not wait for it\n", model, what);
  AtcTrace("tower model %d bad %s", model, what);
}

void PointStep(void* data);
void PlainRecheck(void* data);
void FollowRecheck(void* data);

// The data is an agent id packed into the pointer, not an address. An agent that is gone when the
// timer fires is simply not found.
void ForgetLater(void* data) {
  if (RadioAgent* a = RadioAgentById(static_cast<int32_t>(reinterpret_cast<intptr_t>(data)))) a->AgentForget(a);
}

// A track whose check returns true may have a new path that meets further tracks, the first one
// included, so the search goes on from that track. The recursion keeps the depth from growing past
// kCheckDepth, since two tracks could otherwise go on answering each other.
void CheckOthers(TowerTrack* t, int32_t depth) {
  for (TowerTrack* o : Others(t)) {
    if (PathIsHolding(o->path) || PathIsHolding(t->path) || !PathsConflictAny(o->path, t->path, kSeparation, false))
      continue;
    if (!TowerTrackCheck(o)) continue;
    // The outermost call has depth 0, so the deepest one has depth 19. The track found there keeps
    // its new path and is still scheduled below; only the search from it stops.
    if (depth + 1 >= kCheckDepth) {
      std::fprintf(stderr, "tower %d: the tracks' resolutions keep changing one another; stopped %d deep\n",
                   TowerId(t), kCheckDepth);
      AtcTrace("controller %d check depth aircraft=%d stopped=%d", TowerId(t), Id(o), kCheckDepth);
    } else {
      CheckOthers(o, depth + 1);
    }
    TowerTrackSchedule(o);
  }
}

double Delay(double when) { return std::max(0.0, when - PathNow()); }

void PointStep(void* data) {
  auto* t = static_cast<TowerTrack*>(data);
  // The last segment is never dropped, so the path keeps something to fly. Scheduling again sets
  // the timer for the next segment.
  if (PathSegCount(t->path) > 1) {
    PathDropFirst(t->path);
    TowerTrackSchedule(t);
  }
}

void PlainRecheck(void* data) {
  auto* t = static_cast<TowerTrack*>(data);
  // Must be cleared before the retime: TowerTrackCheck returns at once while a recheck is pending
  // without a leader.
  t->recheck = kNever;
  t->leader = nullptr;
  TowerTrackRetime(t);
}

// Tries the conflict with the leader again and reads the outcome from recheck and leader. No
// recheck means nothing is left to wait for, so the track is retimed in full. A recheck without a
// leader means a manoeuvre changed the path, so the others are checked against it. With both set,
// the track goes on following and only this timer is renewed.
void FollowRecheck(void* data) {
  auto* t = static_cast<TowerTrack*>(data);
  if (!t->leader) return;
  t->recheck = kNever;
  TowerResolveConflict(t, t->leader);
  if (t->recheck >= kNever) {
    t->leader = nullptr;
    TowerTrackRetime(t);
  } else if (!t->leader) {
    TowerTrackCheckOthers(t);
    TowerTrackSchedule(t);
  } else {
    AtcCancel(FollowRecheck, t);
    AtcAfter(FollowRecheck, t, Delay(t->recheck));
  }
}

}  // namespace

void TowerSequenceClearSlot(TowerSequence* seq, int32_t slot) {
  if (!seq || slot < 0 || slot >= 16) return;
  // Clears the row and the column, because pairs holds a separate entry for each direction: slot
  // as the track being told, and slot as the traffic.
  for (int32_t i = 0; i < 16; ++i) seq->pairs[slot][i] = seq->pairs[i][slot] = 0;
}

// Gives degrees from -180 to 180, negative to the left of heading. With heading 350 and a target
// at bearing 90, the difference is -260, which becomes 100 to the right. After fmod the value is
// within one turn of zero, so a single correction is enough.
double TowerRelativeBearing(const Dvec& from, double heading, const Dvec& to) {
  double d = std::fmod(std::atan2(to.x - from.x, to.y - from.y) * kDeg - heading, 360.0);
  if (d > 180.0) d -= 360.0;
  if (d < -180.0) d += 360.0;
  return d;
}

bool TowerTrackInPattern(const TowerTrack* t) {
  if (!t->path || !PathHasMarks(t->path)) return false;
  const uint32_t c = ClassOf(PathMarkFirstPlace(t->path));
  return c >= 0x2000 && c <= 0xb000 && c != 0x8000 && c != 0x9000;
}

// Looks from each airborne track in contact towards the pilot, and reports only where the pilot is
// within 70 degrees of that track's nose. Under 60.96 m (200 feet) the report is of kind 0; under
// 152.4 m (500 feet) it is of kind 1, and only for a track in the pattern.
void TowerReportPilotViolations(TowerTrack* pilot) {
  if (!pilot->agent || !pilot->tower || !pilot->tower->sequence) return;
  const Dvec p = Pos(pilot);
  for (TowerTrack* o : *pilot->tower->sequence->tracks) {
    if (o == pilot || !o->agent || !(o->state & kTowerInContact) || o->agent->AgentIsOnGround()) continue;
    const Dvec q = Pos(o);
    const double bearing = TowerRelativeBearing(q, Heading(o), p);
    if (!(bearing > -70.0 && bearing < 70.0)) continue;
    const double d = std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y) + (p.z - q.z) * (p.z - q.z));
    if (d < 60.96)
      PilotSlamReport(pilot->agent, o->agent, 0);
    else if (d < 152.4 && TowerTrackInPattern(o))
      PilotSlamReport(pilot->agent, o->agent, 1);
  }
}

// Returns 0 for a rate that is zero, negative or not finite, so a caller must test the result
// before dividing by it.
double TowerClimbRate(int32_t model) {
  const double r = AiModelVerticalRate(AiPhaseWordSetVertical(static_cast<uint32_t>(model) << 8 | 7, 1));
  if (!(r > 0.0) || !std::isfinite(r)) {
    BadModel(model, "a phase-7 climb rate");
    return 0.0;
  }
  return r;
}

// The order matters. Times come first because the conflict checks compare them; then the track
// settles its own path, the others are checked against the result, and the timers are set last
// from the final recheck and leader.
void TowerTrackRetime(TowerTrack* t) {
  if (!t->path) return;
  PathComputeTimes(t->path);
  TowerTrackCheck(t);
  TowerTrackCheckOthers(t);
  TowerTrackSchedule(t);
  AtcTrace("controller %d retime aircraft=%d end=%.1f leader=%d recheck=%.1f", TowerId(t), Id(t),
           PathEndTime(t->path), Id(t->leader), t->recheck < kNever ? t->recheck : -1.0);
}

// Cancels before it sets, so calling it again never leaves two timers of one kind for a track. The
// leader decides which recheck runs: FollowRecheck retries that one conflict, PlainRecheck starts
// over.
void TowerTrackSchedule(TowerTrack* t) {
  AtcCancel(PointStep, t);
  if (PathSegCount(t->path) > 1)
    AtcAfter(PointStep, t, Delay(PathTimeAfter(t->path, PathSegmentStartTime(t->path, 2), 4.0)));
  AtcCancel(PlainRecheck, t);
  AtcCancel(FollowRecheck, t);
  if (t->recheck < kNever) AtcAfter(t->leader ? FollowRecheck : PlainRecheck, t, Delay(t->recheck));
  TowerScheduleMarks(t);
}

// The callbacks use the raw track pointer, so these timers must be gone before the track is
// destroyed.
void TowerTrackUnschedule(TowerTrack* t) {
  AtcCancel(PointStep, t);
  AtcCancel(PlainRecheck, t);
  AtcCancel(FollowRecheck, t);
}

bool TowerTrackCheck(TowerTrack* t) {
  // A recheck without a leader marks a manoeuvre or a low climb still under way, and the track is
  // left alone until its time comes.
  if (!t->path || (t->recheck < kNever && !t->leader) || PathIsHolding(t->path)) return false;
  const double now = PathNow();
  bool result = false;
  // 1000 stands for having no landing number; TowerResolveConflict uses the same value for a track
  // without a runway.
  if (t->runway && t->aircraft && RunwayLandingNumber(t->runway, t->aircraft) != 1000) {
    const double slot = RunwayExpectedTime(t->runway, t->aircraft) + 15.0;
    if (slot > now + 900.0 && t->isAi && t->agent)
      AtcAfter(ForgetLater, reinterpret_cast<void*>(static_cast<intptr_t>(t->agent->Id())), 0.0);
    const double end = PathEndTime(t->path);
    // A path can only be made longer here. With the slot at 500 and the path ending at 470, 30
    // seconds are added; a path that ends late, or less than a second early, stays as it is.
    if (slot - 1.0 > end) result = TowerStretchPath(t, slot - end);
  }
  t->recheck = kNever;
  t->leader = nullptr;
  for (TowerTrack* o : Others(t)) {
    if (!PathsConflictAny(t->path, o->path, kSeparation, false)) continue;
    // Action is due 30 seconds before the closest approach. At time 100 an approach at 150 gives
    // 120, so the other track becomes leader with a recheck at 120; an approach at 131 or sooner
    // is resolved now. Among later conflicts the earliest is kept.
    const double when = ClosestApproach(t->path, o->path, kSeparation) - 30.0;
    if (when <= now + 1.0) {
      TowerResolveConflict(t, o);
      // The conflicts not yet looked at would be judged against a path that may just have changed,
      // so the scan stops here and waits for the recheck.
      if (t->recheck < kNever && !t->leader) return true;
    } else if (when < t->recheck) {
      t->leader = o;
      t->recheck = when;
      AtcTrace("controller %d leader aircraft=%d leader=%d recheck=%.1f", TowerId(t), Id(t), Id(o), when);
    }
  }
  return result;
}

void TowerTrackCheckOthers(TowerTrack* t) { CheckOthers(t, 0); }

// Adds x seconds by lengthening one straight segment at the last 0x4000 mark and one at the last
// 0xb000 mark. It returns false with the path untouched if a mark, a straight segment or a usable
// speed is lacking.
bool TowerStretchPath(TowerTrack* t, double x) {
  FlightPath* p = t->path;
  int32_t downwind = 0, shortFinal = 0;
  for (int32_t i = 1; i <= PathMarkCount(p); ++i) {
    const uint32_t c = ClassOf(PathMarkPlace(p, i));
    if (c == 0x4000) downwind = i;
    if (c == 0xb000) shortFinal = i;
  }
  if (!downwind || !shortFinal) {
    if (TowerSequence* s = Seq(t)) s->stretchFailed = true;
    return false;
  }
  const double tdw = PathMarkTime(p, downwind), tsf = PathMarkTime(p, shortFinal);
  int32_t d = 0, f = 0;
  for (int32_t i = 1; i <= PathSegCount(p); ++i) {
    if (!PathSegIsStraight(*PathGetSegment(p, i))) continue;
    const double start = PathSegmentStartTime(p, i);
    // The last straight segment starting no later than the mark wins. The small margin keeps a
    // segment that starts exactly at the mark from being lost to rounding.
    if (start < tdw + 0.0001) d = i;
    if (start < tsf + 0.0001) f = i;
  }
  if (!d || !f) return false;
  const double vd = PathSegSpeed(*PathGetSegment(p, d)), vf = PathSegSpeed(*PathGetSegment(p, f));
  // A model giving a leg no speed has no sensible share: the stretch fails.
  if (!(vd > 0.0) || !(vf > 0.0) || !std::isfinite(vd + vf)) {
    BadModel(t->model, "a leg speed");
    return false;
  }
  // The shares are chosen so that both legs grow by the same distance, which cancels out when they
  // are flown in opposite directions. For x = 30 with speeds 60 and 40, the first leg gets 12
  // seconds and the second 18, each worth 720 units of length.
  const double onDownwind = vf * x / (vd + vf), onFinal = x - onDownwind;
  PathSegSetDuration(PathGetSegment(p, d), PathSegDuration(*PathGetSegment(p, d)) + onDownwind);
  PathSegSetDuration(PathGetSegment(p, f), PathSegDuration(*PathGetSegment(p, f)) + onFinal);
  PathRecompute(p, d);
  PathMarkShiftFrom(p, downwind, onDownwind);
  PathMarkShiftFrom(p, shortFinal, onFinal);
  const double elevation = t->tower ? t->tower->elevation : 0.0;
  // Longer legs can leave the path ending at another height, so the end is brought back to the
  // tower's elevation.
  if (std::fabs(elevation - PathEndPoint(p).z) > 1e-6) PathClimbFrom(p, d, elevation - PathEndPoint(p).z);
  AtcTrace("controller %d stretch aircraft=%d seconds=%.2f downwind=%.2f final=%.2f", TowerId(t), Id(t), x,
           onDownwind, onFinal);
  return true;
}

// Changes only t, never o, and reports through t's recheck and leader. A return without action
// leaves both fields as they were, which is how FollowRecheck, having cleared recheck first, can
// tell that t need not give way.
void TowerResolveConflict(TowerTrack* t, TowerTrack* o) {
  const double now = PathNow();
  const double elevation = t->tower ? t->tower->elevation : 0.0;
  const double z = PathPositionAt(t->path, now).z - elevation;
  const Dvec a = Pos(t), b = Pos(o);
  const double dA = TowerRelativeBearing(a, Heading(t), b), dB = TowerRelativeBearing(b, Heading(o), a);
  // Below 182.88 m (600 feet) above the tower no manoeuvre is tried. At a height of 82.88 m and a
  // climb rate of 5, the next look is 100 / 5 + 5 = 25 seconds away.
  if (z < 182.88) {
    // Looked at again once the aircraft is up; a model without a climb rate
    // is looked at again at once.
    const double rate = TowerClimbRate(t->model);
    t->recheck = now + (rate > 0.0 ? (182.88 - z) / rate : 0.0) + 5.0;
    AtcTrace("controller %d recheck aircraft=%d low=%.1f at=%.1f", TowerId(t), Id(t), z, t->recheck);
    return;
  }
  if (TowerTrackInPattern(t)) {
    if (!TowerTrackInPattern(o)) return;
    const int32_t nA = t->runway ? RunwayLandingNumber(t->runway, t->aircraft) : 1000;
    const int32_t nB = o->runway ? RunwayLandingNumber(o->runway, o->aircraft) : 1000;
    // Only tracks for the same runway matter, and the one with the lower landing number keeps its
    // path. When neither has a number, t circles only if o lies nearer to t's nose than t does to
    // o's, that is, when t is the one behind.
    if (t->runway != o->runway || nA < nB || (nA == 1000 && nB == 1000 && !(std::fabs(dB) > std::fabs(dA)))) return;
    TowerOrbit(t);
    t->leader = nullptr;
    return;
  }
  if (Entering(t)) {
    // An entering track gives way to one in the pattern, and to one outside it that lies from 0 to
    // 90 degrees to the right. Of two entering tracks, the one with the larger relative bearing
    // circles, so the same pair never makes both circle.
    if (((dA < 0.0 || dA > 90.0) && !TowerTrackInPattern(o) && !Entering(o)) || (Entering(o) && !(dA > dB))) return;
    TowerOrbit(t);
    t->leader = nullptr;
    return;
  }
  // Traffic 15 to 90 degrees to the left is passed above; traffic ahead or to the right is avoided
  // by a turn. Anything further round needs nothing from t.
  if (dA >= -90.0 && dA <= -15.0) {
    if (TowerAltitudeStep(t, o)) {
      t->leader = nullptr;
      return;
    }
  } else if (dA > -15.0 && dA < 90.0) {
    if (TowerDogleg(t)) {
      t->leader = nullptr;
      return;
    }
  } else {
    return;
  }
  // The manoeuvre could not be flown, so o is followed. A recheck set by TowerDogleg stays in
  // force and leads to another try.
  t->leader = o;
  AtcTrace("controller %d leader aircraft=%d leader=%d recheck=%.1f", TowerId(t), Id(t), Id(o),
           t->recheck < kNever ? t->recheck : -1.0);
}

// Puts a full circle four seconds ahead, so the track leaves it on the heading it entered with.
// Marks after that moment move by the time the circle takes, and the recheck falls at its start.
void TowerOrbit(TowerTrack* t) {
  FlightPath* p = t->path;
  const double at = PathNow() + 4.0;
  const int32_t slot = PathDropAfterSplit(p, at);
  double turn = 0.0;
  if (slot > 0) {
    const double h = PathSegmentHeading(p, slot - 1);
    PathSetSegment(p, slot, PathSegTurn(h, h + 360.0, Word(t, 3)));
    PathComputeTimes(p);
    turn = PathPointTime(p, slot) - PathPointTime(p, slot - 1);
    t->recheck = PathPointTime(p, slot - 1);
  } else {
    // The path ends before the split: the circle goes on its end.
    const double h = PathEndHeading(p), end = PathEndTime(p);
    PathAppend(p, PathSegTurn(h, h + 360.0, Word(t, 3)));
    PathComputeTimes(p);
    turn = PathEndTime(p) - end;
    t->recheck = end;
  }
  PathMarkShiftAfter(p, at, turn);
  AtcTrace("controller %d orbit aircraft=%d seconds=%.1f recheck=%.1f", TowerId(t), Id(t), turn, t->recheck);
}

// Climbs to 152.4 m (500 feet) above the other track, then works back to the height the path ended
// at before. The climb is tried on the live path, with a copy kept for undoing it.
bool TowerAltitudeStep(TowerTrack* t, TowerTrack* o) {
  FlightPath* p = t->path;
  const double target = Pos(o).z + 152.4;
  FlightPath* before = PathCopy(p);
  const double endZ = PathEndPoint(p).z;
  const int32_t joint = PathSplitAt(p, PathNow() + 4.0);
  int32_t found = -1;
  if (joint > 0 && joint < PathSegCount(p)) {
    PathClimbFrom(p, joint + 1, target - endZ);
    // The first point within a millimetre of the target ends the climb; it also sets the recheck
    // time.
    for (int32_t k = joint + 1; k <= PathSegCount(p) && found < 0; ++k)
      if (PathGetPoint(p, k).z >= target - 0.001) found = k;
  }
  if (found < 0) {
    // Swapping puts the old segments and points back into the live path, and the altered ones are
    // freed with the copy.
    std::swap(p->segments, before->segments);
    std::swap(p->points, before->points);
    PathFree(before);
    return false;
  }
  PathFree(before);
  if (found < PathSegCount(p)) PathClimbFrom(p, found + 1, endZ - PathEndPoint(p).z);
  t->recheck = PathPointTime(p, found);
  AtcTrace("controller %d altitude step aircraft=%d target=%.1f recheck=%.1f", TowerId(t), Id(t), target,
           t->recheck);
  return true;
}

// Turns 45 degrees right and straight back to the old heading, which shifts the track sideways,
// then flies on straight for what remains of the old duration.
bool TowerDogleg(TowerTrack* t) {
  FlightPath* p = t->path;
  const double now = PathNow(), end = PathEndTime(p);
  int32_t k = 0;
  for (int32_t i = 1; i <= PathSegCount(p) && !k; ++i)
    if (PathPointTime(p, i) >= now + 5.0) k = i;
  if (!k) return false;
  const PathSegment seg = *PathGetSegment(p, k);
  if (!PathSegIsStraight(seg)) {
    // A dogleg needs a straight segment to start from. The recheck is set 4 seconds before the
    // turn ends, and the false result makes the caller keep o as leader, so FollowRecheck tries
    // again then.
    t->recheck = PathPointTime(p, k) - 4.0;
    return false;
  }
  const double h = PathSegHeading(seg);
  // Read before the trim, which alters the path these values describe.
  const double start = PathStartTime(p), endZ = PathEndPoint(p).z;
  PathTrimAfterNow(p);
  const int32_t first = PathSegCount(p) + 1;
  PathAppend(p, PathSegTurn(h, h + 45.0, Word(t, 2)));
  PathAppend(p, PathSegTurn(h + 45.0, h, Word(t, 2)));
  PathComputeTimes(p);
  const int32_t n = PathSegCount(p);
  const double turn = PathPointTime(p, n) - PathPointTime(p, n - 1);
  // Both turns cover the same angle, so one is timed and counted twice. At time 100, with an old
  // end of 200 and turns of 10 seconds, 200 - 104 - 20 leaves 76 seconds of straight flight; with
  // nothing left, no straight is added.
  const double rest = end - (now + 4.0) - 2.0 * turn;
  const double back = PathPointTime(p, n);
  if (rest > 0.0) {
    PathAppend(p, PathSegStraight(h, rest, seg.word));
    PathComputeTimes(p);
  }
  PathClimbFrom(p, first, endZ - PathEndPoint(p).z);
  PathMarkShiftAfter(p, now + 4.0, PathStartTime(p) - start);
  t->recheck = back;
  AtcTrace("controller %d dogleg aircraft=%d heading=%.1f recheck=%.1f", TowerId(t), Id(t), h, back);
  return true;
}

// A negative score is a wait in seconds before the pair is worth scoring again; a positive one
// ranks it. Distance here is at most 3218.688, less than the gaps between the three base values,
// so a closer pair ranks higher within its kind but never overtakes a stronger kind.
double TowerConflictScore(const TowerTrack* a, const TowerTrack* b) {
  if (PathIsHolding(a->path) || PathIsHolding(b->path)) return -10.0;
  const Dvec pa = Pos(a), pb = Pos(b);
  const double r = std::sqrt((pa.x - pb.x) * (pa.x - pb.x) + (pa.y - pb.y) * (pa.y - pb.y) + (pa.z - pb.z) * (pa.z - pb.z));
  const double q = TowerRelativeBearing(pa, Heading(a), pb);
  // The seconds a 223.52 m/s closure needs to cover the distance beyond 2 miles.
  if (r > 3218.688) return -(r - 3218.688) * 3600.0 / 804672.0;
  // Traffic well behind waits a second for each 3 degrees beyond 120, so a bearing of 150 gives
  // -10.
  if (std::fabs(q) > 120.0) return -(std::fabs(q) - 120.0) / 3.0;
  const bool leader = b == a->leader;
  const bool near = PathsConflictAny(a->path, b->path, kSeparation, false);
  if (leader && near) return 48280.32 - r;
  if (leader || near) return 32186.88 - r;
  if (PathsConflictAny(a->path, b->path, 609.6, false)) return 16093.44 - r;
  return -5.0;
}

// Picks the highest scoring ordered pair: a is the track to be told and must be in contact, while
// b is the traffic and need not be. Each byte in pairs holds flags in its low two bits and a
// countdown in seconds in the upper six.
bool TowerPickTraffic(TowerSequence* seq, double now, TowerTrack** outA, TowerTrack** outB) {
  if (!seq || !seq->tracks) return false;
  const int32_t d = static_cast<int32_t>(std::max(0.0, std::floor(now - seq->lastScan)));
  for (const TowerTrack* t : *seq->tracks)
    if (t->state & 0x100) return false;
  double best = -1e10;
  TowerTrack *ca = nullptr, *cb = nullptr;
  for (TowerTrack* a : *seq->tracks) {
    if (!(a->state & kTowerInContact) || a->slot < 0 || a->slot >= 16 || !a->path || !a->sequenced) continue;
    for (TowerTrack* b : *seq->tracks) {
      if (b == a || b->slot < 0 || b->slot >= 16 || !b->path || !b->sequenced) continue;
      uint8_t& e = seq->pairs[a->slot][b->slot];
      if (e & (kPairReserved | kPairReported)) continue;
      const int32_t countdown = e >> 2;
      if (d < countdown) {
        // A pair still waiting is not scored, only counted down by the whole seconds since the
        // last scan. An entry of 40 holds a countdown of 10, and after 4 seconds it becomes 24, a
        // countdown of 6.
        e = static_cast<uint8_t>((e & 3) | ((countdown - d) << 2));
        continue;
      }
      const double s = TowerConflictScore(a, b);
      AtcTrace("controller %d advisory pair a=%d b=%d score=%.2f", seq->radio ? seq->radio->Id() : 0, Id(a), Id(b), s);
      if (s < 0.0) {
        // Six bits hold at most 63, so longer waits wrap: a score of -70 is stored as 6 seconds
        // and the pair is merely scored again sooner.
        e = static_cast<uint8_t>((e & 3) | ((static_cast<int32_t>(-s) % 64) << 2));
        continue;
      }
      e &= 3;
      if (s > best) best = s, ca = a, cb = b;
    }
  }
  if (!(best > 0.0)) return false;
  *outA = ca;
  *outB = cb;
  return true;
}

// Runs in two passes. The first finds a pair and asks for a turn on the channel; the next scans
// again, so the report rests on current positions and may concern another pair.
int32_t TowerTrafficStep(ScheduledStep* step) {
  auto* seq = static_cast<TowerSequence*>(step->data);
  RadioChannel* ch = seq->radio ? seq->radio->AgentGetChannel() : nullptr;
  if (!ch) {
    StepEnd(step);
    return 0;
  }
  const double now = PathNow();
  TowerTrack *a = nullptr, *b = nullptr;
  const bool found = TowerPickTraffic(seq, now, &a, &b);
  // Set after the scan, which measures its countdowns from the previous value.
  seq->lastScan = now;
  if (!found) {
    seq->counter = 0;
    StepResumeAfter(step, 5.0);
    return 0;
  }
  if (seq->counter == 0) {
    seq->counter = 1;
    RadioRequestTurnSimple(ch, step, 3);
    return 0;
  }
  AiStatsBump(kStatTrafficReports, a->agent);
  RadioTransmitStart(ch, seq->radio, a->agent, -1);
  PhraseArgs args;
  const uint32_t first = PathHasMarks(b->path) ? ClassOf(PathMarkFirstPlace(b->path)) : 0;
  // Traffic whose first mark has one of these pattern classes is described by its place; other
  // traffic is given by relative bearing and horizontal distance, without the height difference.
  if (TowerTrackInPattern(b) && (first == 0x4000 || first == 0x5000 || first == 0x6000 || first == 0xb000)) {
    args.agent = b->agent;
    PhraseSay(ch, Phrase::kTowerAgent209, args);
    args.place = PathMarkFirstPlace(b->path);
    PhraseSay(ch, Phrase::kTowerPlace135, args);
  } else {
    const Dvec pa = Pos(a), pb = Pos(b);
    args.number = TowerRelativeBearing(pa, Heading(a), pb);
    args.number2 = std::hypot(pa.x - pb.x, pa.y - pb.y);
    PhraseSay(ch, Phrase::kTowerTrafficAt, args);
  }
  // Keeps the pair out of later scans until TowerSequenceClearSlot clears it. Only this direction
  // is marked, so b can still be told about a.
  seq->pairs[a->slot][b->slot] |= kPairReported;
  RadioTransmitEnd(ch);
  AtcTrace("controller %d traffic aircraft=%d traffic=%d", seq->radio->Id(), Id(a), Id(b));
  // Staying at 1 lets the next pass speak at once if another pair is waiting.
  seq->counter = 1;
  RadioRequestTurnSimple(ch, step, 3);
  return 0;
}
