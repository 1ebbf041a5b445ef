/*
 * Finds the missile aimed at an aircraft, then releases decoys, steers computer pilots aside and
 * sounds the warnings; damage and low fuel are called out for the local player. WarningsUpdate
 * runs the steps in order and passes on one distance, where 0.0 means that there is nothing to
 * warn of. Spoken calls share one set of timers in game ticks, while the beep timer and the warned
 * flag belong to the aircraft and the missile.
 */
#include "5warn/5warn.h"

#include <cmath>

#include "0sfx/0sfx.h"
#include "0task/0task.h"
#include "5ai/5ai.h"
#include "5plane/5plane.h"
#include "5session/5pending.h"
#include "5session/5session.h"
#include "5weapon/5weapon.h"
#include "5weaptype/5weaptype.h"

namespace {

// Only the player's aircraft makes the spoken calls, so one set of timers
// serves the whole program.
struct WarnShared {
  int32_t decoyCall = 0;
  int32_t damageCall = 0;
  int32_t bingoCall = 0;
  double lastDamage = 0.0;
};
WarnShared g_warn;

int32_t Now() { return SchedGameTicks; }
bool IsComputer(const Task* t) { return t->player >= 128; }
bool IsPlayerOwned(const Task* t) { return t->player < 128; }
void Call(const char* text) { RadioQueue(3, text, 0, 100, 0, nullptr, nullptr, 0, 1); }

// A timed call: spoken when its timer lies in the past; a timer more than a
// period ahead (the game clock started again) is reset.
void TimedCall(int32_t& timer, int32_t period, const char* text) {
  // With a period of 60, a call at tick 100 sets the timer to 160 and the next can come at 161.
  if (timer < Now()) {
    Call(text);
    timer = Now() + period;
  } else if (timer > Now() + period) {
    timer = 0;
  }
}

// Returns 1 for radar, 2 for a seeker that flares answer, and 0 when the weapon or sensor number
// is outside its table.
int32_t SeekerKind(Task* weapon) {
  const int32_t type = WeaponTypeOf(weapon);
  if (type < 0 || type >= 28) return 0;
  const int32_t sensor = WeaponTypeGet(type).sensor;
  return sensor > 0 && sensor < 15 ? WeaponSensorGet(sensor).kind : 0;
}

}  // namespace

void WarningsReset() { g_warn = WarnShared{}; }
void WarnBingoTimerReset() { g_warn.bingoCall = 0; }

double WarnIncomingRange(Task* t) {
  Task* m = WeaponNearestIncoming(t);
  // The nearest missile counts only if this aircraft is its target.
  if (!m || WeaponTargetId(m) != t->id) return 0.0;
  const Session* s = SessionGet();
  if (!(s && s->gameMode == 2)) {
    // A missile close to its launcher is not yet announced: at launch from
    // short range it would be called before it left the rail.
    if (Task* launcher = TaskFindById(WeaponLauncherId(m)))
      if (VecDistance(m->position, launcher->position) < 50000.0) return 0.0;
  }
  return VecDistance(t->position, m->position);
}

bool WarnDecoy(Task* t, double distance) {
  AircraftData* d = PlaneData(t);
  if (!d) return false;
  int32_t k = 15;
  if (IsComputer(t)) {
    if (!(distance < 300000.0)) return false;
    const double skill = SessionAiSkill(t);
    // The value is a bit mask, so low skill reacts every 64th tick and high skill every 8th.
    // Adding defSerial below spreads the aircraft over different ticks.
    k = skill < 0.25 ? 63 : skill <= 0.5 ? 31 : skill < 0.75 ? 15 : 7;
  } else if (!(distance < 160000.0)) {
    return false;
  }
  if (((Now() + t->defSerial) & k) != 0) return false;
  Task* m = WeaponNearestIncoming(t);
  const int32_t kind = m ? SeekerKind(m) : 0;
  bool released = false;
  if (kind == 2 && d->stores.flares > 0) {
    d->controls.commands[kAiFlare] = 1;
    released = true;
  } else if (kind == 1 && d->stores.chaff > 0) {
    d->controls.commands[kAiChaff] = 1;
    released = true;
  }
  if (released && t->player == uint8_t(TaskLocalMachine)) TimedCall(g_warn.decoyCall, 60, "C_DECOY");
  return released;
}

bool WarnDefenceTurn(Task* t, double distance) {
  AircraftData* d = PlaneData(t);
  if (!d || distance == 0.0) return false;
  if (!IsComputer(t) || d->planeType->craft != CRAFT_PLANE) return false;
  // Skill widens the reaction range: 0.5 gives 150000 + 250000 = 400000.
  if (!(distance < 150000.0 + 500000.0 * SessionAiSkill(t))) return false;
  Task* m = WeaponNearestIncoming(t);
  if (!m || VecIsZero(m->velocity)) return false;
  Vec side;
  // Crossing with the vertical gives a level direction at right angles to the missile's path. A
  // missile flying straight up or down has none, hence the zero test.
  VecCross(side, Vec{0.0, 0.0, -1.0}, m->velocity);
  if (VecIsZero(side)) return false;
  VecSetLength(side, 100000.0);
  VecAdd(d->pilot.steeringPoint, t->position, side);
  return true;
}

bool WarnIncomingMissile(Task* t, double distance) {
  AircraftData* d = PlaneData(t);
  if (!d || distance == 0.0) return false;
  // Urgency: 0 at a distance of 500000, 0.5 at 250000, close to 1 at the aircraft; farther away it
  // is negative and nothing sounds.
  const double u = 1.0 - distance * 0.000002;
  if (t->player == uint8_t(TaskLocalMachine)) {
    Task* m = WeaponNearestIncoming(t);
    // The flag belongs to the missile, so each one is announced once however long it follows.
    int32_t* warned = m ? WeaponWarnedFlag(m) : nullptr;
    if (warned && !*warned && u > 0.0) {
      Call(SeekerKind(m) == 1 ? "C_INCOMING| |C_RADAR| |C_MISSILE" : "C_INCOMING| |C_IR| |C_MISSILE");
      *warned = 1;
    }
  }
  if (u > 0.0 && d->timers[kTimerMissileBeep] == 0) {
    SfxPlayAt(t, nullptr, SFX_WARNING_SOUND, nullptr);
    // The pause shrinks from about 15 ticks at the edge of the range to about 3 close by.
    d->timers[kTimerMissileBeep] = int32_t((0.5 - 0.4 * u) * 30.0);
  }
  return u > 0.0;
}

double PlaneTotalDamage(const AircraftData* d) {
  double total = 0.0;
  for (double part : d->damage.part) total += part;
  return total;
}

bool PlaneFuelBelow(Task* t, double ticks) {
  const AircraftData* d = PlaneData(t);
  if (!d) return false;
  // An hour has 108000 ticks at 30 a second. A use of 1080 an hour is 0.01 a tick, so 8 units of
  // fuel last 800 ticks.
  const double rate = d->planeType->fuelPerHour / 108000.0;
  // Without consumption there is no time to compute, so the fuel amount itself is compared and the
  // division avoided.
  if (rate == 0.0) return d->fuel < ticks;
  return d->fuel / rate < ticks;
}

void WarnDamageCall(Task* t) {
  const AircraftData* d = PlaneData(t);
  if (!d || t->player != uint8_t(TaskLocalMachine)) return;
  const double total = PlaneTotalDamage(d);
  if (total > g_warn.lastDamage) {
    g_warn.lastDamage = total;
    TimedCall(g_warn.damageCall, 60, "C_DAMAGE");
  } else if (total < g_warn.lastDamage) {
    // A fall, as after a change of aircraft, clears the mark, so damage still present counts as a
    // rise at the next update.
    g_warn.lastDamage = 0.0;
  }
}

bool WarnDamage(Task* t) {
  AircraftData* d = PlaneData(t);
  if (!d) return false;
  const double total = PlaneTotalDamage(d);
  const bool raised = total > d->damageWarned;
  // This mark is kept per aircraft and follows the total down as well as up, independent of the
  // timer for the spoken call.
  d->damageWarned = total;
  return raised;
}

void WarnBingoCall(Task* t) {
  const AircraftData* d = PlaneData(t);
  const Session* s = SessionGet();
  if (!d || !s || t->player != uint8_t(TaskLocalMachine)) return;
  bool bingo = false;
  if (s->gameMode == 2) {
    bingo = PlaneFuelBelow(t, 900.0);
  } else if (s->gameMode == 1 && d->route.count > 0 && d->route.waypoints) {
    const Waypoint& w = d->route.waypoints[0];
    const double distance = VecDistance(t->position, Vec{double(w.x), double(w.y), double(w.z)});
    // The distance to the first waypoint becomes flight ticks at 648.148 units a tick: 648148
    // units need fuel for 1000 ticks.
    bingo = PlaneFuelBelow(t, distance / 648.148);
  }
  if (bingo) TimedCall(g_warn.bingoCall, 9000, "C_BINGO| |C_FUEL");
}

void WarningsUpdate(Task* t) {
  AircraftData* d = PlaneData(t);
  if (!d) return;
  // 1.
  const double distance = WarnIncomingRange(t);
  // 2.
  bool turn = false;
  if (distance != 0.0) {
    if (d->controls.dssFlag || IsComputer(t)) {
      WarnDecoy(t, distance);
      // The result is kept because a turn has just set the steering point, and AiUnarmedEvade is
      // then skipped.
      turn = WarnDefenceTurn(t, distance);
    }
    WarnIncomingMissile(t, distance);
  }
  // 3.
  AiEjectCheck(t);
  AiRadarSearch(t);
  // 4.
  if (!turn) AiUnarmedEvade(t);
  // 5.
  if (IsPlayerOwned(t)) {
    WarnDamageCall(t);
    WarnBingoCall(t);
  }
}
