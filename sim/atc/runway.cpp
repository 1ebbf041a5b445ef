/*
 * Models each runway end with its geometry, its suitability scores and a queue of the aircraft
 * that want it or are on it. RunwayNew or RunwayCreatePair makes the ends, RunwaySetThreshold
 * places them, and RunwayComplete then derives direction, length and heading, which the scores and
 * positions rely on. Aircraft join the queue through the wait, add, schedule and enter calls, and
 * their parked steps are resumed by ReleaseWaiters when the queue changes. An entry's occupancy is
 * a duration until its start is set, and an absolute end time from then on.
 */
#include "atc/runway.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "aircraft/aimodel.h"
#include "config/config.h"

namespace {

// Each hook may be null: the clock then reads 0, the wind is calm, the class is 0, the model is
// the player's, and a released step is dropped without being resumed.
RunwayEnv g_env;

constexpr float kDefaultPhase9Speed = 67.056f;

double Now() { return g_env.now ? g_env.now() : 0.0; }
int32_t ClassOf(const Agent* a) { return a && g_env.aircraftClass ? g_env.aircraftClass(a) : 0; }
int32_t ModelOf(const Agent* a) { return a && g_env.aircraftModel ? g_env.aircraftModel(a) : kAiPlayerModel; }

// Heading from the designator's number until the thresholds give the real one.
void Provisional(RunwayEnd* e) {
  // Only the leading digits count, so "27L" gives 270 degrees, and the remainder turns 36 into 0.
  // The direction has east as x and north as y.
  const int n = std::atoi(e->designator);
  e->heading = static_cast<float>(n % 36) * 10.0f;
  const double h = e->heading * M_PI / 180.0;
  e->direction[0] = static_cast<float>(std::sin(h));
  e->direction[1] = static_cast<float>(std::cos(h));
  e->direction[2] = 0.0f;
}

void Key(char* out, size_t size, const RunwayEnd* e, const char* what) {
  std::snprintf(out, size, "fbo_runway_%s_%s", e->designator, what);
}

// Sums how busy the end is: landings and takeoffs weigh 30, 60 or 120 by the model's force,
// unannounced entries 180, and crossings nothing.
float Load(const RunwayEnd* e) {
  float load = 0.0f;
  for (const RunwayUse* u = e->queue; u; u = u->next) {
    const uint8_t k = u->kind & 0xF;
    if (k == kRunwayLanding || k == kRunwayTakeoff) {
      const float force = AiModelForce(ModelOf(u->aircraft));
      load += force > 1779200.0f ? 120.0f : force > 88960.0f ? 60.0f : 30.0f;
    } else if (k == kRunwayUnannounced) {
      load += 180.0f;
    }
  }
  return load;
}

// The size of the cross product with the unit direction: wind (3, 4) on a runway pointing east (1,
// 0) gives 4. The sign is dropped, so both ends of a runway agree.
float Crosswind(const RunwayEnd* e) {
  float w[3] = {0.0f, 0.0f, 0.0f};
  if (g_env.surfaceWind) g_env.surfaceWind(w);
  return std::fabs(w[0] * e->direction[1] - w[1] * e->direction[0]);
}

// allowedClasses holds one bit per class: a mask of 5 admits classes 0 and 2. A null aircraft
// passes.
bool ClassAllowed(const RunwayEnd* e, const Agent* a) {
  return !a || (static_cast<uint32_t>(e->allowedClasses) >> (ClassOf(a) & 31) & 1u) != 0;
}

float Phase9Speed(const Agent* a) {
  return a ? AiModelEntryPhaseSpeed(ModelOf(a), 9) : kDefaultPhase9Speed;
}

uint32_t Word(const Agent* a, uint32_t phase) { return static_cast<uint32_t>(ModelOf(a)) << 8 | phase; }

// Zero means the end is refused; otherwise the score is the spare length in metres plus whole
// millions for an ILS and for load. A usable 2000 against a required 1500 gives 500, or 1000500
// with an ILS. Without windTest neither crosswind nor a short runway refuses, so the score can be
// negative.
float Landing(const RunwayEnd* e, const Agent* a, bool windTest) {
  if (!ClassAllowed(e, a)) return 0.0f;
  const float required = a ? AiModelLandingDistance(ModelOf(a)) * 1.2f : 0.0f;
  const float usable = RunwayUsableLength(e);
  if (windTest && (Crosswind(e) > Phase9Speed(a) * 0.35f || usable < required)) return 0.0f;
  const float load = Load(e);
  float m = usable - required;
  if (RunwayHasIls(e)) m += 1000000.0f;
  if (load > 240.0f) m += 1000000.0f;
  if (load > 480.0f) m += 1000000.0f;
  return m;
}

// Zero is the mark for no start time yet, so occupancy must be read through EndOf wherever the
// entry may not have started.
bool Started(const RunwayUse* u) { return u->start != 0.0f; }
bool On(const RunwayUse* u) { return (u->flags & kRunwayOn) != 0; }
uint8_t KindOf(const RunwayUse* u) { return u->kind & 0xF; }
// The entry's end time: its occupancy once started, else counted from now.
double EndOf(const RunwayUse* u) { return Started(u) ? u->occupancy : Now() + u->occupancy; }

// A landing needs only that nobody else is on the runway; the other kinds must also finish before
// any scheduled entry starts.
bool MayProceed(const RunwayEnd* e, const RunwayUse* u) {
  if (KindOf(u) == kRunwayLanding) {
    for (const RunwayUse* o = e->queue; o; o = o->next)
      if (o != u && On(o)) return false;
    return true;
  }
  return RunwayConflict(e, u) == nullptr;
}

void Resume(RunwayUse* u) {
  ScheduledStep* s = u->waiter;
  // Cleared before resuming, so that a step which waits again at once does not have its new
  // registration wiped.
  u->waiter = nullptr;
  if (s && g_env.resume) g_env.resume(s);
}

bool AnyoneOn(const RunwayEnd* e) {
  for (const RunwayUse* o = e->queue; o; o = o->next)
    if (On(o)) return true;
  return false;
}

// Resumes whoever may go next. A holding aircraft that cannot proceed yet blocks everyone.
// Otherwise landings come before takeoffs and takeoffs before crossings, with queue order deciding
// between equals. Crossings can share the runway, so the loop goes on after one; a landing or
// takeoff ends it.
void ReleaseWaiters(RunwayEnd* e) {
  for (;;) {
    for (const RunwayUse* u = e->queue; u; u = u->next)
      if ((u->flags & kRunwayHolding) && !MayProceed(e, u)) return;
    RunwayUse* chosen = nullptr;
    const bool someoneOn = AnyoneOn(e);
    for (RunwayUse* u = e->queue; u; u = u->next) {
      if (!u->waiter) continue;
      // With the runway occupied, RunwayConflict passes a takeoff only if that aircraft is itself
      // on the runway, so this serves the one lined up.
      if (someoneOn && KindOf(u) != kRunwayTakeoff) continue;
      if (!MayProceed(e, u)) continue;
      if (!chosen) chosen = u;
      else if (KindOf(u) == kRunwayLanding && KindOf(chosen) != kRunwayLanding) chosen = u;
      else if (KindOf(u) == kRunwayTakeoff && KindOf(chosen) == kRunwayCrossing) chosen = u;
    }
    if (!chosen) return;
    // Read before Resume, in case the hook runs the step at once and the entry is released.
    const bool crossing = KindOf(chosen) == kRunwayCrossing;
    Resume(chosen);
    if (!crossing) return;
  }
}

RunwayUse* Entry(const RunwayEnd* e, const Agent* a) { return RunwayFindUse(e, a); }

// Parks the step on the aircraft's entry, or resumes it straight away when the way is clear. An
// entry already queued keeps its own kind and place, and holds one waiter: a second wait replaces
// the first.
void Wait(RunwayEnd* e, ScheduledStep* step, const Agent* a, uint8_t kind) {
  RunwayUse* u = Entry(e, a);
  if (!u) u = RunwayUseFor(e, a, kind);
  bool go;
  if (kind == kRunwayLanding) go = RunwayLandingNumber(e, a) == 1 && !RunwayOccupant(e, a);
  else if (kind == kRunwayTakeoff) go = RunwayTakeoffConflict(e, a) == nullptr;
  else go = RunwayConflict(e, u) == nullptr;
  if (go) {
    u->waiter = step;
    Resume(u);
  } else {
    u->waiter = step;
  }
}

}  // namespace

void RunwayEnvSet(const RunwayEnv& env) { g_env = env; }
const RunwayEnv& RunwayEnvGet() { return g_env; }

RunwayEnd* RunwayNew(const char* designator) {
  auto* e = new RunwayEnd{};
  // At most three characters are kept, enough for "27L". This comes first because the provisional
  // heading and the configuration keys are both built from the designator.
  std::memcpy(e->designator, designator ? designator : "", std::min<size_t>(3, designator ? std::strlen(designator) : 0));
  e->designator[3] = '\0';
  Provisional(e);
  RunwayReadConfig(e);
  return e;
}

RunwayEnd* RunwayCreatePair(const char* designator) {
  RunwayEnd* a = RunwayNew(designator);
  RunwayEnd* b = RunwayNew(RunwayReciprocalName(designator).c_str());
  a->reciprocal = b;
  b->reciprocal = a;
  return a;
}

std::string RunwayReciprocalName(const char* designator) {
  char buffer[8];
  int n = 0;
  char c = 0;
  // "09" has no letter: only the number is read, and none is written.
  const int got = std::sscanf(designator ? designator : "", "%d%c", &n, &c);
  if (got < 2) c = 0;
  if (c == 'L') c = 'R';
  else if (c == 'R') c = 'L';
  // Adds 18 within 1 to 36: 9 gives 26 + 1 = 27, and 27 gives 44 % 36 + 1 = 9, so "09L" pairs with
  // "27R". Other letters, such as C, are kept.
  const int r = (((n + 17) % 36) + 36) % 36 + 1;
  if (c) std::snprintf(buffer, sizeof buffer, "%02d%c", r, c);
  else std::snprintf(buffer, sizeof buffer, "%02d", r);
  return buffer;
}

void RunwayReadConfig(RunwayEnd* e) {
  char key[64], text[80];
  Key(key, sizeof key, e, "pattern");
  e->patternSide = -1;
  e->patternRestricted = 0;
  // A side alone is a preference; any text after it makes it binding, so "right only" forbids left
  // patterns while "right" allows both. Without the key the side is left (-1) and unrestricted.
  if (config_get_raw(key, text, sizeof text - 1)) {
    if (std::strncmp(text, "right", 5) == 0) {
      e->patternSide = 1;
      e->patternRestricted = text[5] != '\0';
    } else if (std::strncmp(text, "left", 4) == 0) {
      e->patternRestricted = text[4] != '\0';
    }
  }
  Key(key, sizeof key, e, "ILS");
  if (config_get_raw(key, text, sizeof text - 1)) {
    // A key that is there but says no number ("yes") still gives an ILS.
    e->ils = static_cast<float>(std::atof(text));
    if (e->ils == 0.0f) e->ils = 120.0f;
  }
  Key(key, sizeof key, e, "landing");
  float f = 0.0f;
  if (config_get_value(key, kConfigFloat, &f)) e->landingOffset = f;
  Key(key, sizeof key, e, "flags");
  int32_t mask = -1;
  if (config_get_value(key, kConfigInt, &mask)) e->allowedClasses = mask;
}

// The end owns its threshold: the former one is freed here, the last in RunwayFree. Direction,
// length and heading stay as they were until RunwayComplete runs again.
void RunwaySetThreshold(RunwayEnd* e, PlaceHandle* threshold) {
  PlaceFree(e->threshold);
  e->threshold = threshold;
}

void RunwaySetWidth(RunwayEnd* e, float feet) {
  e->width = feet * 0.3048f;
  if (e->reciprocal) e->reciprocal->width = e->width;
}

bool RunwayThresholdPosition(const RunwayEnd* e, float out[3]) { return e && PlacePosition(e->threshold, out); }

// Works on this end alone, so the reciprocal needs its own call, and both thresholds must have
// positions. Height is left out of the length.
bool RunwayComplete(RunwayEnd* e) {
  float a[3], b[3];
  if (!RunwayThresholdPosition(e, a) || !RunwayThresholdPosition(e->reciprocal, b)) return false;
  const float dx = b[0] - a[0], dy = b[1] - a[1];
  const float len = std::sqrt(dx * dx + dy * dy);
  if (len <= 0.0f) return false;
  e->direction[0] = dx / len;
  e->direction[1] = dy / len;
  e->direction[2] = 0.0f;
  e->length = len;
  // With x before y the angle runs clockwise from north: dx = 100, dy = 0 gives 90.
  float h = static_cast<float>(std::atan2(dx, dy) * 180.0 / M_PI);
  while (h < 0.0f) h += 360.0f;
  while (h >= 360.0f) h -= 360.0f;
  e->heading = h;
  // -1 marks a width never set. The geometry is already stored here; false reports that the
  // default width was filled in, and a second call returns true.
  if (e->width == -1.0f) {
    e->width = 30.48f;
    return false;
  }
  return true;
}

// Frees this end and its queue without resuming the waiters. The reciprocal has to be freed by its
// own call.
void RunwayFree(RunwayEnd* e) {
  if (!e) return;
  PlaceFree(e->threshold);
  while (RunwayUse* u = e->queue) {
    e->queue = u->next;
    delete u;
  }
  delete e;
}

const char* RunwayGetName(const RunwayEnd* e) { return e ? e->designator : ""; }
// Taken from the designator and not from the thresholds, so 36 gives 360 here where the
// provisional heading is 0.
float RunwayGetMagHeading(const RunwayEnd* e) { return e ? static_cast<float>(std::atoi(e->designator)) * 10.0f : 0.0f; }
// The character code of the side letter; a two-digit designator has its terminator there and gives
// 0.
int32_t RunwayGetPosition(const RunwayEnd* e) { return e ? static_cast<unsigned char>(e->designator[2]) : 0; }
float RunwayUsableLength(const RunwayEnd* e) { return e->length - e->landingOffset; }
float RunwayClearWidth(const RunwayEnd* e) { return e->width + 30.48f; }
bool RunwayPatternAllowed(const RunwayEnd* e, int32_t side) { return !e->patternRestricted || e->patternSide == side; }

// Only the sideways distance from the centre line decides, so points on its extension count as
// well. near tells whether the point is within 152.4 m of the threshold; it is left unwritten when
// there is no point or no threshold position.
bool RunwayContainsObject(const RunwayEnd* e, const float p[3], bool* near) {
  float t[3];
  if (!p || !RunwayThresholdPosition(e, t)) return false;
  const float rx = p[0] - t[0], ry = p[1] - t[1], rz = p[2] - t[2];
  if (near) *near = rx * rx + ry * ry + rz * rz < 23225.76f;
  // The whole width either side of the centre line, not half of it: an
  // aircraft at the edge lights is still on the runway for its queue.
  return std::fabs(rx * e->direction[1] - ry * e->direction[0]) < e->width;
}

Dvec RunwayPoint(const RunwayEnd* e, double mark, double along, double side) {
  float a[3], b[3];
  if (!RunwayThresholdPosition(e, a)) return Dvec{0.0, 0.0, 0.0};
  if (!RunwayThresholdPosition(e->reciprocal, b)) std::memcpy(b, a, sizeof b);
  double f = 0.0;
  // mark runs from 0 at the landing offset to 2 at the far threshold, and a negative mark means
  // this threshold itself. With a length of 2000 and an offset of 200, mark 0 gives 0.1, mark 1
  // gives 0.55 (1100 m) and mark 2 gives 1.
  if (mark >= 0.0) f = mark * 0.5 + (e->length > 0.0f ? double(e->landingOffset) / e->length : 0.0) * (1.0 - mark * 0.5);
  double out[3];
  for (int i = 0; i < 3; ++i) out[i] = a[i] + (double(b[i]) - a[i]) * f + along * e->direction[i];
  // A positive side lies to the right of the direction: heading north, it adds to x, which is
  // east.
  return Dvec{out[0] + side * e->direction[1], out[1] - side * e->direction[0], out[2]};
}

// Scores a departure: the takeoff distance with a tenth to spare is held against the full length,
// without the landing offset, and the crosswind limit is a quarter of the phase 9 speed. Zero
// again means refused.
float RunwayMeasureWind(const RunwayEnd* e, const Agent* a) {
  if (!ClassAllowed(e, a)) return 0.0f;
  const float required = a ? AiModelTakeoffDistance(ModelOf(a)) * 1.1f : 0.0f;
  if (Crosswind(e) > Phase9Speed(a) * 0.25f || e->length < required) return 0.0f;
  const float load = Load(e);
  float m = e->length - required;
  if (load >= 480.0f) m += 2000000.0f;
  else if (load >= 240.0f) m += 1000000.0f;
  return m;
}
float RunwayMeasureLanding(const RunwayEnd* e, const Agent* a) { return Landing(e, a, true); }
float RunwayMeasureTakeoff(const RunwayEnd* e, const Agent* a) { return Landing(e, a, false); }
float RunwayMeasureIls(const RunwayEnd* e, const Agent* a) { return RunwayHasIls(e) ? Landing(e, a, true) : 0.0f; }

RunwayUse* RunwayFindUse(const RunwayEnd* e, const Agent* a) {
  for (RunwayUse* u = e->queue; u; u = u->next)
    if (u->aircraft == a) return u;
  return nullptr;
}

// Adds an entry at the tail, which makes queue order the order of arrival that landing numbers are
// counted by. It does not look for an existing entry, so callers check first. The occupancy set
// here is a duration.
RunwayUse* RunwayUseFor(RunwayEnd* e, const Agent* a, uint8_t kind) {
  auto* u = new RunwayUse{};
  u->aircraft = a;
  u->kind = kind;
  switch (kind & 0xF) {
    case kRunwayLanding: u->occupancy = RunwayLandingTime(e, a, true); break;
    case kRunwayTakeoff: u->occupancy = RunwayTakeoffTime(e, a, false); break;
    case kRunwayCrossing: u->occupancy = RunwayCrossTime(e); break;
    default: u->occupancy = 180.0f; break;
  }
  RunwayUse** at = &e->queue;
  while (*at) at = &(*at)->next;
  *at = u;
  return u;
}

// A width of 30.48 gives 113.96 / 5.08 + 20, about 42.4 seconds.
float RunwayCrossTime(const RunwayEnd* e) { return (e->width + 30.48f + 53.0f) / 5.08f + 20.0f; }

float RunwayTakeoffTime(const RunwayEnd* e, const Agent* a, bool quick) {
  const float acc = AiModelAcceleration(Word(a, 8));
  const float t = acc > 0.0f ? AiModelEntryPhaseSpeed(ModelOf(a), 8) / acc : 0.0f;
  // The longer form adds half a crossing time and 5 seconds.
  if (quick) return 20.0f + t;
  return 20.0f + t + RunwayCrossTime(e) * 0.5f + 5.0f;
}

float RunwayLandingTime(const RunwayEnd* e, const Agent* a, bool rollOut) {
  const float dec = AiModelDeceleration(Word(a, 9));
  // The roll's duration: the speed over the magnitude of the (negative)
  // deceleration. Taken with its sign, the landing time would shrink the
  // longer the roll.
  const float s = dec != 0.0f ? AiModelEntryPhaseSpeed(ModelOf(a), 9) / std::fabs(dec) : 0.0f;
  // With a roll of 30 seconds, a usable 2000 m and a width of 30.48 this comes to 10 + 30 + 21.2 +
  // 393.7 + 20, about 475 seconds.
  if (rollOut) return 10.0f + s + RunwayCrossTime(e) * 0.5f + RunwayUsableLength(e) / 5.08f + 20.0f;
  const float acc = AiModelAcceleration(Word(a, 8));
  const float t = acc > 0.0f ? AiModelEntryPhaseSpeed(ModelOf(a), 8) / acc : 0.0f;
  return 0.5f * t + 10.0f + 0.5f * s + 20.0f;
}

void RunwayScheduleLanding(RunwayEnd* e, const Agent* a, double time, bool rollOut) {
  RunwayUse* u = Entry(e, a);
  if (!u) u = RunwayUseFor(e, a, kRunwayLanding);
  // The runway is reserved from 10 seconds before touchdown, and RunwayExpectedTime adds them
  // back: a time of 500 is stored as 490. Occupancy is rebuilt from the start, so scheduling again
  // does not accumulate.
  u->start = static_cast<float>(time - 10.0);
  u->occupancy = u->start + RunwayLandingTime(e, a, rollOut);
  ReleaseWaiters(e);
}

void RunwaySetEnd(RunwayEnd* e, const Agent* a, float seconds) {
  // Stored as given: an absolute end time for a started entry, a duration for one that has not
  // started.
  if (RunwayUse* u = Entry(e, a)) u->occupancy = seconds;
  ReleaseWaiters(e);
}

double RunwayExpectedTime(const RunwayEnd* e, const Agent* a) {
  if (const RunwayUse* u = Entry(e, a)) return u->start + 10.0;
  double latest = 0.0;
  // Entries without a start are passed over, since their occupancy is a duration and cannot be
  // compared with times.
  for (const RunwayUse* u = e->queue; u; u = u->next)
    if (Started(u) && u->occupancy > latest) latest = u->occupancy;
  return 10.0 + latest;
}

// Landings already on the runway are not counted: with A on it and B and C queued behind, C is
// number 2. An aircraft without an entry gets 1000.
int32_t RunwayLandingNumber(const RunwayEnd* e, const Agent* a) {
  int32_t n = 1;
  for (const RunwayUse* u = e->queue; u; u = u->next) {
    if (u->aircraft == a) return n;
    if (KindOf(u) == kRunwayLanding && !On(u)) ++n;
  }
  return 1000;
}

// Counted as the landing numbers are (1 first, those on the runway passed
// over), so that number N follows the aircraft of number N - 1 and not itself.
const Agent* RunwayNthLanding(const RunwayEnd* e, int32_t n) {
  for (const RunwayUse* u = e->queue; u; u = u->next)
    if (KindOf(u) == kRunwayLanding && !On(u) && --n == 0) return u->aircraft;
  return nullptr;
}

const Agent* RunwayLandingConflict(const RunwayEnd* e, const Agent* a) {
  const RunwayUse* mine = Entry(e, a);
  if (!mine) return nullptr;
  for (const RunwayUse* u = e->queue; u; u = u->next)
    if (u != mine && KindOf(u) == kRunwayLanding && u->start < mine->occupancy + 10.0f) return u->aircraft;
  return nullptr;
}

// Returns the aircraft that stands in the entry's way. At time 100 a crossing of 42 seconds ends
// at 142, so a landing starting at 130 conflicts and one starting at 150 does not. Two crossings
// never conflict, and an occupant is ignored when the entry is on the runway too.
const Agent* RunwayConflict(const RunwayEnd* e, const RunwayUse* entry) {
  const double end = EndOf(entry);
  for (const RunwayUse* u = e->queue; u; u = u->next) {
    if (u == entry) continue;
    if (KindOf(u) == kRunwayCrossing && KindOf(entry) == kRunwayCrossing) continue;
    if (On(u)) {
      if (!On(entry)) return u->aircraft;
    } else if (Started(u) && u->start < end) {
      return u->aircraft;
    }
  }
  return nullptr;
}

// Stricter than RunwayConflict: another aircraft holding or on the runway blocks even a takeoff
// already lined up. It also changes the entry, stretching a started takeoff's end to the latest
// end among the occupants, so that scheduled entries are tested against that later time.
const Agent* RunwayTakeoffConflict(RunwayEnd* e, const Agent* a) {
  RunwayUse* mine = Entry(e, a);
  if (!mine) return nullptr;
  for (const RunwayUse* u = e->queue; u; u = u->next)
    if (u != mine && (u->flags & kRunwayHolding)) return u->aircraft;
  for (const RunwayUse* u = e->queue; u; u = u->next)
    if (u != mine && On(u) && Started(mine) && u->occupancy > mine->occupancy) mine->occupancy = u->occupancy;
  const double end = EndOf(mine);
  for (const RunwayUse* u = e->queue; u; u = u->next)
    if (u != mine && (On(u) || (Started(u) && u->start < end))) return u->aircraft;
  return nullptr;
}

const Agent* RunwayOccupant(const RunwayEnd* e, const Agent* except) {
  for (const RunwayUse* u = e->queue; u; u = u->next)
    if (On(u) && u->aircraft != except) return u->aircraft;
  return nullptr;
}

bool RunwayIsLanding(const RunwayEnd* e, const Agent* a) {
  const RunwayUse* u = Entry(e, a);
  return u && KindOf(u) == kRunwayLanding;
}
bool RunwayIsTakingOff(const RunwayEnd* e, const Agent* a) {
  const RunwayUse* u = Entry(e, a);
  return u && KindOf(u) == kRunwayTakeoff;
}
bool RunwayIsCrossing(const RunwayEnd* e, const Agent* a) {
  const RunwayUse* u = Entry(e, a);
  return u && KindOf(u) == kRunwayCrossing;
}
bool RunwayIsOnRunway(const RunwayEnd* e, const Agent* a) {
  const RunwayUse* u = Entry(e, a);
  return u && On(u);
}

void RunwayWaitLanding(RunwayEnd* e, ScheduledStep* s, const Agent* a) { Wait(e, s, a, kRunwayLanding); }
void RunwayWaitTakeoff(RunwayEnd* e, ScheduledStep* s, const Agent* a) { Wait(e, s, a, kRunwayTakeoff); }
void RunwayWaitTakeoffSlot(RunwayEnd* e, ScheduledStep* s, const Agent* a) { Wait(e, s, a, kRunwayTakeoff); }
void RunwayWaitCrossing(RunwayEnd* e, ScheduledStep* s, const Agent* a) { Wait(e, s, a, kRunwayCrossing); }
void RunwayAddTakeoff(RunwayEnd* e, const Agent* a) {
  if (!Entry(e, a)) RunwayUseFor(e, a, kRunwayTakeoff);
}
void RunwayAddCrossing(RunwayEnd* e, const Agent* a) {
  if (!Entry(e, a)) RunwayUseFor(e, a, kRunwayCrossing);
}

// Puts the aircraft on the runway, as unannounced if it had no entry. All kinds but crossings also
// hold, which blocks other takeoffs until RunwayLeaveHold or RunwayRelease.
void RunwayEnter(RunwayEnd* e, const Agent* a) {
  RunwayUse* u = Entry(e, a);
  if (!u) u = RunwayUseFor(e, a, kRunwayUnannounced);
  const bool was = On(u);
  u->flags |= kRunwayOn;
  if (KindOf(u) != kRunwayCrossing) u->flags |= kRunwayHolding;
  if (!was) {
    const float now = static_cast<float>(Now());
    // Moves the end by as much as the start, keeping the duration: 490 to 580 entered at 495
    // becomes 495 to 585. An unstarted entry's duration becomes an end time. Entering again
    // changes neither.
    if (Started(u)) u->occupancy += now - u->start;
    else u->occupancy += now;
    u->start = now;
  }
  if (KindOf(u) == kRunwayTakeoff && u->waiter && !RunwayTakeoffConflict(e, a)) Resume(u);
}

// Ends the hold only; the aircraft still counts as on the runway until RunwayRelease.
void RunwayLeaveHold(RunwayEnd* e, const Agent* a) {
  if (RunwayUse* u = Entry(e, a)) u->flags &= static_cast<uint8_t>(~kRunwayHolding);
  ReleaseWaiters(e);
}

void RunwayRelease(RunwayEnd* e, const Agent* a) {
  for (RunwayUse** at = &e->queue; *at; at = &(*at)->next) {
    if ((*at)->aircraft != a) continue;
    RunwayUse* u = *at;
    *at = u->next;
    delete u;  // its waiter ends with it
    break;
  }
  // Runs after the entry is unlinked, so the departed aircraft no longer blocks those waiting.
  ReleaseWaiters(e);
}
