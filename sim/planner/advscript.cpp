/*
 * Parses a binary adventure script into a table of entries and, on each AdvScriptRun, judges them
 * against the aircraft's position and speed. The simulation is reached only through the callbacks
 * of AdvWorld, which must be set before parsing because airport references are resolved then. An
 * entry's conditions can mark it as failed, its area gates the goal, and a met goal leads to a
 * verdict that also weighs the entry's prerequisites. All entries share one clock, one failure
 * timer and one engine event. AdvScriptResetClock sets the moment from which time limits count.
 */
#include "planner/advscript.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "m3d/m3.h"
#include "platform/trace.h"

namespace {

// There is one script at a time. A negative `failureTimer` means that no draw is scheduled;
// `engineEvent` stays set until an engine goal takes it; `frame` counts runs and numbers the trace
// lines when the world has no frame callback.
struct Script {
  AdvScriptEntry entries[kAdvMaxEntries];
  int count = 0;
  double clock = 0.0;
  int32_t engineEvent = 0;
  double failureTimer = -1.0;
  int32_t markers = 0;
  uint64_t frame = 0;
} g_script;

// Callbacks may be left empty: each is checked before it is called.
AdvWorld g_world;

double Now() { return g_world.gameTime ? g_world.gameTime() : 0.0; }
uint64_t Frame() { return g_world.frame ? g_world.frame() : g_script.frame; }

// Reads the script's fields in order; any read past the end fails the rest.
struct Reader {
  const uint8_t* p;
  size_t left;
  bool ok = true;
  // A short read zeroes the output and clears `ok` for good, so later reads give 0 too and callers
  // can check once after a run of fields.
  bool Take(void* out, size_t n) {
    if (!ok || left < n) {
      ok = false;
      std::memset(out, 0, n);
      return false;
    }
    std::memcpy(out, p, n);
    p += n;
    left -= n;
    return true;
  }
  int32_t I32() {
    uint8_t b[4];
    Take(b, 4);
    // Bytes are joined low first whatever the host's order, and widened to unsigned before the
    // shift so that the top byte cannot overflow an int.
    return static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
  }
  uint16_t U16() {
    uint8_t b[2];
    Take(b, 2);
    return static_cast<uint16_t>(b[0] | b[1] << 8);
  }
  float F32() {
    const uint32_t bits = static_cast<uint32_t>(I32());
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
};

void Why(char* why, int length, const char* format, int a, int b = 0) {
  // Both numbers are always passed; a format that uses fewer ignores the rest.
  if (why && length > 0) std::snprintf(why, size_t(length), format, a, b);
}

// Reads one entry into `e`; false with the reason on a fault.
bool ParseEntry(Reader& r, AdvScriptEntry& e, int n, char* why, int whyLength) {
  // Fields that the entry's codes do not read stay 0, which also means no sound, not done and not
  // failed.
  std::memset(&e, 0, sizeof e);
  const int32_t code = r.I32();
  e.kind = code == 1 ? kAdvCounted : code == 3 ? kAdvAnnounce : kAdvSingle;
  if (code >= 1 && code <= 3) {
    const int32_t m = r.I32();
    const int32_t kept = m < 0 ? 0 : m > kAdvMaxPrereqs ? kAdvMaxPrereqs : m;
    for (int i = 0; i < kept; ++i) e.prereqs[i] = r.I32();
    // An announcement's prerequisites are read only to get past them in the data, then dropped.
    e.prereqCount = e.kind == kAdvAnnounce ? 0 : kept;
    if (e.kind == kAdvAnnounce) std::memset(e.prereqs, 0, sizeof e.prereqs);
  }
  if (code == 1) e.repeatTarget = r.I32();
  const int32_t area = r.I32();
  switch (area) {
    case 1: e.areaKind = kAdvAreaNone; break;
    case 2:
      e.areaKind = kAdvAreaQuad;
      for (float& v : e.areaPoints) v = r.F32();
      e.areaLow = r.F32();
      e.areaHigh = r.F32();
      break;
    case 3: e.areaKind = kAdvAreaLand; break;
    // Both codes carry an airport reference, resolved here once. One that gives no airport leaves
    // null, which AdvEntryInArea treats as outside.
    case 4:
    case 5: {
      const uint32_t ref = static_cast<uint32_t>(r.I32());
      e.areaKind = area == 4 ? kAdvAreaAirport4 : kAdvAreaAirport;
      e.airport = r.ok && g_world.airportByRef ? g_world.airportByRef(ref) : nullptr;
      break;
    }
    case 6:
      e.areaKind = kAdvAreaCylinder;
      e.areaPoints[0] = r.F32();
      e.areaPoints[1] = r.F32();
      e.radius = r.F32();
      e.areaLow = r.F32();
      e.areaHigh = r.F32();
      break;
    default:
      // Data that ended early reads as area 0 and lands here. It is let through so that the goal's
      // check reports the real reason.
      if (!r.ok) break;
      Why(why, whyLength, "entry %d: area code %d (1 to 6)", n, area);
      return false;
  }
  const int32_t conditions = r.I32();
  // Testing `ok` ends the loop when the data runs out, however large the stated count. The entry
  // has one condition sound, so the last condition's sound is the one kept.
  for (int i = 0; r.ok && i < conditions; ++i) {
    const int32_t type = r.I32();
    if (type == 1) {
      e.conditions |= kAdvCondRadio;
    } else if (type == 2) {
      e.conditions |= kAdvCondTime;
      e.timeLimit = r.F32();
    } else if (type == 3) {
      e.conditions |= kAdvCondFailures;
    } else if (r.ok) {
      Why(why, whyLength, "entry %d: condition type %d (1 to 3)", n, type);
      return false;
    }
    e.conditionSound = r.U16();
  }
  // Codes 0 and 1 are not goals but an optional prefix giving the sound's source, a fixed point or
  // the aircraft; the goal's own code follows.
  int32_t goal = r.I32();
  if (goal == 0) {
    e.hasSource = 1;
    for (float& v : e.source) v = r.F32();
    goal = r.I32();
  } else if (goal == 1) {
    e.hasSource = 1;
    e.sourceIsAircraft = 1;
    goal = r.I32();
  }
  switch (goal) {
    case 2: e.goalKind = kAdvGoalRest; break;
    case 3:
      e.goalKind = kAdvGoalBand;
      e.goalLow = r.F32();
      e.goalHigh = r.F32();
      break;
    case 4:
      e.goalKind = kAdvGoalClimb;
      e.goalLow = r.F32();
      break;
    case 5: e.goalKind = kAdvGoalEngine; break;
    case 6:
      e.goalKind = kAdvGoalFaster;
      e.goalSpeed = r.F32();
      break;
    case 7: e.goalKind = kAdvGoalCrash; break;
    case 8: e.goalKind = kAdvGoalAtOnce; break;
    default:
      // An unknown goal reads no arguments and has no sounds.
      e.goalKind = kAdvGoalRest;
      if (!r.ok) Why(why, whyLength, "entry %d: the data ends inside it", n);
      return r.ok;
  }
  e.successSound = r.U16();
  // Engine goals have no failure sound in the data; the field stays 0, which Verdict treats as
  // silence.
  if (goal != 5) e.failureSound = r.U16();
  if (!r.ok) {
    Why(why, whyLength, "entry %d: the data ends inside it", n);
    return false;
  }
  return true;
}

// Records and traces the result and plays the sound. Marking the entry as done is left to the
// caller, since a counted entry can pass and still go on.
void Verdict(int i, int passed, uint16_t sound, bool positioned) {
  AdvScriptEntry& e = g_script.entries[i];
  e.passed = passed;
  platform::TraceLine(Frame(), "adv", "verdict %d %d %u", i, passed, sound);
  if (g_world.playSound && sound) g_world.playSound(i, sound, positioned);
}

// 1 all satisfied, 0 one waits, -1 one failed.
int Prerequisites(const AdvScriptEntry& e) {
  int result = 1;
  for (int k = 0; k < e.prereqCount; ++k) {
    // A reference below 100 asks that the entry has passed, one from 100 up that entry r - 100 is
    // not done yet: 3 needs entry 3 passed, 103 waits once entry 3 is done. A failed entry decides
    // at once, even after one that waits. AdvScriptParse has already checked the indices.
    const int32_t r = e.prereqs[k];
    const AdvScriptEntry& other = g_script.entries[r < 100 ? r : r - 100];
    if (r < 100) {
      if (!other.done) result = result < 0 ? result : 0;
      else if (!other.passed) return -1;
    } else if (other.done) {
      result = result < 0 ? result : 0;
    }
  }
  return result;
}

// Draws at most once a second, with a failure when the draw is below 0.2. The first call only
// schedules: called at 10.0 it sets 11.0, and a call at 11.3 draws and sets 12.3.
void FailureStep(AdvScriptEntry& e, int i) {
  const double now = Now();
  const double next = now + 1.0;
  if (g_script.failureTimer < 0.0) {
    g_script.failureTimer = next;
    return;
  }
  if (now <= g_script.failureTimer) return;
  g_script.failureTimer = next;
  const float draw = static_cast<float>(g_world.random ? g_world.random() : 0u) / 2147483520.0f;
  if (draw < 0.2f) {
    if (g_world.failRandomSystem) g_world.failRandomSystem();
    platform::TraceLine(Frame(), "adv", "failure %d", i);
    if (g_world.playSound && e.conditionSound) g_world.playSound(i, e.conditionSound, false);
  }
}

// Only marks the entry as failed; the verdict comes when the goal is met. A limit of 60 still
// holds at 60.0 and fails just after. With `sound` false the caller plays the condition sound with
// its verdict instead.
void Conditions(AdvScriptEntry& e, int i, bool sound, double elapsed) {
  if ((e.conditions & kAdvCondTime) && !e.failed && !(e.timeLimit >= elapsed)) {
    e.failed = 1;
    platform::TraceLine(Frame(), "adv", "late %d", i);
    if (sound && g_world.playSound && e.conditionSound) g_world.playSound(i, e.conditionSound, false);
  }
  if ((e.conditions & kAdvCondRadio) && !e.failed && g_world.radioRuleBroken && g_world.radioRuleBroken()) e.failed = 1;
}

bool GoalMet(AdvScriptEntry& e, const float pos[3], float speed, bool counted) {
  switch (e.goalKind) {
    case kAdvGoalRest:
      // Rest means a speed below 0.5 for more than 5 seconds without a break; one faster run
      // restarts the wait. Counted entries need no ground contact, and clear the timer so that the
      // next repeat takes its own 5 seconds.
      if (speed < 0.5f && (counted || (g_world.groundContact && g_world.groundContact()))) {
        if (!e.restRunning) {
          e.restRunning = 1;
          e.restStart = Now();
        } else if (Now() - e.restStart > 5.0) {
          if (counted) e.restRunning = 0;
          return true;
        }
      } else {
        e.restRunning = 0;
      }
      return false;
    case kAdvGoalBand: return e.goalLow < pos[2] && pos[2] < e.goalHigh;
    case kAdvGoalClimb: return pos[2] > e.goalLow;
    case kAdvGoalEngine:
      if (!g_script.engineEvent) return false;
      // The first entry that asks uses the event up, so one engine change meets one goal.
      g_script.engineEvent = 0;
      return true;
    case kAdvGoalFaster: return speed > e.goalSpeed;
    case kAdvGoalCrash: return g_world.brokenUp && g_world.brokenUp();
    case kAdvGoalAtOnce: return true;
  }
  return false;
}

bool BrokenUp() { return g_world.brokenUp && g_world.brokenUp(); }

// Conditions are checked before the area, so the time limit also runs while the aircraft is
// elsewhere. Once the goal is met the entry is done whatever the outcome, so it is judged once.
void RunSingle(AdvScriptEntry& e, int i, const float pos[3], float speed, double elapsed) {
  if (e.done) return;
  Conditions(e, i, true, elapsed);
  if (!AdvEntryInArea(e, pos)) {
    g_script.failureTimer = -1.0;
    return;
  }
  if (e.conditions & kAdvCondFailures) FailureStep(e, i);
  if (!GoalMet(e, pos, speed, false)) return;
  e.done = 1;
  // A wrecked aircraft fails every goal except the crash goal, which needs the wreck.
  if (e.goalKind != kAdvGoalCrash && BrokenUp()) return Verdict(i, 0, e.failureSound, true);
  if (e.failed) return Verdict(i, 0, e.failureSound, false);
  // With a prerequisite still waiting the entry ends without a verdict, and `passed` stays 0.
  const int p = Prerequisites(e);
  if (p < 0) Verdict(i, 0, e.failureSound, true);
  else if (p > 0) Verdict(i, 1, e.successSound, true);
  else platform::TraceLine(Frame(), "adv", "done %d", i);
}

void RunCounted(AdvScriptEntry& e, int i, const float pos[3], float speed, double elapsed) {
  // A pending sound holds the entry until AdvEntrySoundDone, so no repeat is counted meanwhile;
  // failures can still be drawn inside the area.
  if (e.done || e.soundPending) {
    if (!e.done && (e.conditions & kAdvCondFailures) && AdvEntryInArea(e, pos)) FailureStep(e, i);
    else g_script.failureTimer = -1.0;
    return;
  }
  Conditions(e, i, false, elapsed);
  if (!AdvEntryInArea(e, pos)) {
    g_script.failureTimer = -1.0;
    return;
  }
  if (e.conditions & kAdvCondFailures) FailureStep(e, i);
  if (GoalMet(e, pos, speed, true)) {
    // The repeat counts before the prerequisites are looked at, so it counts even while one of
    // them waits.
    if (e.goalKind != kAdvGoalCrash && e.repeatTarget > 0) ++e.repeatCount;
    if (e.goalKind == kAdvGoalCrash) e.done = 1;
    if (BrokenUp()) {
      e.soundPending = e.done = 1;
      Verdict(i, 0, e.failureSound, true);
    } else if (e.failed) {
      e.soundPending = e.done = 1;
      // Conditions was called without sound, so the condition's own sound is played here.
      Verdict(i, 0, e.conditionSound, false);
    } else {
      const int p = Prerequisites(e);
      if (p < 0) {
        e.soundPending = e.done = 1;
        Verdict(i, 0, e.failureSound, true);
      } else if (p > 0) {
        // `done` stays clear on a pass, which lets the entry repeat after its sound.
        e.soundPending = 1;
        Verdict(i, 1, e.successSound, true);
      }
    }
  }
  // With a target of 3 the third met goal ends the entry; a target of 0 sets no limit.
  if (e.repeatTarget != 0 && e.repeatCount == e.repeatTarget) e.done = 1;
}

// Whether a point lies to the left of the edge a-b, as the vector library's
// rotation by the edge's 16-bit angle sees it.
bool LeftOf(float xa, float ya, float xb, float yb, const float pos[3]) {
  const double l = std::hypot(double(xb) - xa, double(yb) - ya);
  // An edge without length has no side and so excludes nothing.
  if (l <= 0.0) return false;
  double angle = std::asin((double(yb) - ya) / l);
  // asin covers only edges towards positive x; the others are mirrored. An edge from (0,0) to
  // (-1,1) gives 45 degrees, corrected to 135.
  if (xb - xa < 0.0f) angle = M_PI - angle;
  // Half a turn is 32768 units, and the minus sign turns the edge onto the x axis. The step
  // through int32_t lets large angles wrap: 225 degrees is -40960, which becomes 24576 in 16 bits.
  const m3_angle a = static_cast<m3_angle>(static_cast<int32_t>(-angle * 32768.0 / M_PI));
  const m3_vector offset{pos[0] - xa, pos[1] - ya, 0.0f};
  m3_vector rotated;
  m3_vec_rotate_z(&rotated, &offset, a);
  return rotated.y > 0.0f;
}

}  // namespace

void AdvScriptSetWorld(const AdvWorld& world) { g_world = world; }

// Drops the former script before reading. After a false return call AdvScriptClear before the next
// run, since entries read before the fault stay counted. Null data counts as empty and fails.
bool AdvScriptParse(const uint8_t* data, size_t size, char* why, int whyLength) {
  g_script.clock = 0.0;
  g_script.engineEvent = 0;
  g_script.count = 0;
  g_script.failureTimer = -1.0;
  Reader r{data, data ? size : 0};
  const int32_t count = r.I32();
  if (!r.ok || count <= 0 || count > kAdvMaxEntries) {
    Why(why, whyLength, !r.ok ? "no entry count" : "%d entries (1 to %d)", count, kAdvMaxEntries);
    return false;
  }
  for (int n = 0; n < count; ++n) {
    if (!ParseEntry(r, g_script.entries[n], n, why, whyLength)) return false;
    ++g_script.count;
  }
  // A reference to an entry the table does not hold would read past it.
  for (int n = 0; n < g_script.count; ++n) {
    // Prerequisites may name later entries, so they can be checked only once the whole table is
    // read.
    const AdvScriptEntry& e = g_script.entries[n];
    for (int k = 0; k < e.prereqCount; ++k) {
      const int32_t ref = e.prereqs[k];
      const int32_t target = ref < 100 ? ref : ref - 100;
      if (target < 0 || target >= g_script.count) {
        Why(why, whyLength, "entry %d: a prerequisite names entry %d, which the script does not have", n, target);
        return false;
      }
    }
  }
  return true;
}

void AdvScriptClear() { g_script.count = 0; }

// Moves the start of the time limits to now and cancels a scheduled failure draw; the entries keep
// their progress.
void AdvScriptResetClock() {
  g_script.clock = Now();
  g_script.failureTimer = -1.0;
}

void AdvNoteEngineChange() { g_script.engineEvent = 1; }

void AdvScriptRun() {
  ++g_script.frame;
  if (g_script.count == 0) return;
  float pos[3] = {0, 0, 0};
  float speed = 0.0f;
  // Without an aircraft nothing is judged in this run, announcements included.
  if (!g_world.aircraft || !g_world.aircraft(pos, &speed)) return;
  const double elapsed = Now() - g_script.clock;
  // Entries run in index order, so one sees the results of earlier entries in the same run and
  // those of later ones in the next.
  for (int i = 0; i < g_script.count; ++i) {
    AdvScriptEntry& e = g_script.entries[i];
    if (e.kind == kAdvAnnounce) {
      if (!e.done) {
        e.done = 1;
        platform::TraceLine(Frame(), "adv", "announce %d %u", i, e.successSound);
        if (g_world.playSound && e.successSound) g_world.playSound(i, e.successSound, true);
      }
    } else if (e.kind == kAdvSingle) {
      RunSingle(e, i, pos, speed, elapsed);
    } else {
      RunCounted(e, i, pos, speed, elapsed);
    }
  }
}

// To be called when an entry's sound has ended, so that a counted entry can go on. An index
// outside the current script is ignored.
void AdvEntrySoundDone(int entry) {
  if (entry >= 0 && entry < g_script.count) g_script.entries[entry].soundPending = 0;
}

// Returns the new setting, which neither parsing nor clearing a script changes.
int AdvToggleMarkers() { return g_script.markers = !g_script.markers; }
int AdvMarkersOn() { return g_script.markers; }

bool AdvEntryInArea(const AdvScriptEntry& e, const float pos[3]) {
  switch (e.areaKind) {
    case kAdvAreaNone: return true;
    case kAdvAreaQuad: {
      if (pos[2] < e.areaLow || pos[2] > e.areaHigh) return false;
      const float* p = e.areaPoints;
      // The corners must run clockwise, seen with x to the right and y up, so that the inside is
      // right of each edge; being left of one edge is enough to be outside.
      for (int k = 0; k < 4; ++k) {
        const int m = (k + 1) % 4;
        if (LeftOf(p[2 * k], p[2 * k + 1], p[2 * m], p[2 * m + 1], pos)) return false;
      }
      return true;
    }
    case kAdvAreaCylinder:
      if (pos[2] < e.areaLow || pos[2] > e.areaHigh) return false;
      return std::hypot(pos[0] - e.areaPoints[0], pos[1] - e.areaPoints[1]) <= e.radius;
    // Without the water callback every point counts as land.
    case kAdvAreaLand: return !(g_world.overWater && g_world.overWater(pos));
    case kAdvAreaAirport: return e.airport && g_world.onAirport && g_world.onAirport(e.airport, pos);
    default: return false;  // kind 4 never holds the aircraft
  }
}

int AdvScriptCount() { return g_script.count; }
// Gives null outside the script. The pointer leads into the table itself, which the next parse
// overwrites.
const AdvScriptEntry* AdvScriptEntryAt(int index) {
  return index >= 0 && index < g_script.count ? &g_script.entries[index] : nullptr;
}
double AdvScriptClock() { return g_script.clock; }
double AdvScriptFailureTimer() { return g_script.failureTimer; }
