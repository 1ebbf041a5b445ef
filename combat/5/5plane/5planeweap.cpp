// The aircraft's weapons: selection, jettison, the cannon, lock-on, the
// in-range cues and the launches; the loadout, the attacker count and the
// rearming.
#include <cmath>

#include "0error/0error.h"
#include "0force/0force.h"
#include "0sfx/0sfx.h"
#include "0trace/0trace.h"
#include "4attach/4attach.h"
#include "5gun/5gun.h"
#include "5play/5play.h"
#include "5plane/5plane.h"
#include "5sensor/5planesensor.h"
#include "5session/5pending.h"
#include "5session/5session.h"
#include "5weapon/5weapon.h"
#include "5weaptype/5weaptype.h"
#include "5weapview/5weapview.h"

namespace {

constexpr const char* kSource = "../5/5plane";
constexpr int32_t kSfxInRange = 38;
constexpr int32_t kSfxRearm = 43;

// Ids of 128 and above get no launch or gun statistics, no force effect and no lock target for
// their gun rounds.
bool Player(const Task* t) { return t->player < 128; }

Vec Axis(const Task* t, int row) { return Vec{t->orientation.m[row][0], t->orientation.m[row][1], t->orientation.m[row][2]}; }

// World z grows downward, so a positive z in row 1, the aircraft's up axis, means that its top
// points at the ground.
bool Inverted(const Task* t) { return t->orientation.m[1][2] > 0.0; }

// A slot of -1 or past the type's stations counts as external, so the bay door test never holds it
// back.
bool Internal(const AircraftData* d, int32_t slot) {
  return slot >= 0 && slot < d->planeType->stationCount && d->planeType->stations[slot].kind != 0;
}

// Turns the station's offset from aircraft axes into world axes; callers add the aircraft's
// position. An invalid slot gives a zero offset, so the shot then starts from the aircraft's own
// position.
Vec StationWorld(const Task* t, const AircraftData* d, int32_t slot) {
  Vec offset{0, 0, 0};
  if (slot >= 0 && slot < d->planeType->stationCount) {
    const PlaneStation& st = d->planeType->stations[slot];
    offset = Vec{st.x, st.y, st.z};
    MatRotateInv(offset, t->orientation);
  }
  return offset;
}

// A slot of the type on an internal or external station with rounds.
int32_t JettisonSlot(const AircraftData* d, int32_t type, bool internal) {
  for (int32_t k = 0; k < kStoreSlots; ++k) {
    const StoreSlot& s = d->stores.slots[k];
    if (s.inUse && s.type == type && s.rounds > 0 && Internal(d, k) == internal) return k;
  }
  return -1;
}

// Up to 28 tries for a weapon to throw off; the slot, -1 none.
int32_t JettisonFind(AircraftData* d, bool internal) {
  for (int32_t i = 0; i < kWeaponTypes; ++i) {
    // The search moves the real selection. After a hit, selectedType is the type to throw off, and
    // PlaneWeapons reads it back from there in step 8; JettisonFind itself returns only the slot.
    StoresCycleWeapon(&d->stores, 0, 1, 0);
    const int32_t s = d->stores.selectedType;
    // The internal pass skips type 1, the cannon, so that the gun stays aboard.
    if (s < 0 || (internal && s == 1)) continue;
    const int32_t slot = JettisonSlot(d, s, internal);
    if (slot >= 0) return slot;
  }
  return -1;
}

void Select(Task* t, AircraftData* d, int32_t mode, int32_t weaponClass, int32_t step, int32_t u) {
  Stores& s = d->stores;
  // Only a press in the mode already active steps through the weapons. From mode 1, the first
  // air-to-air press just switches to mode 0 and brings back lastAirToAir; the second press moves
  // on to another weapon.
  if (d->masterMode == mode) {
    StoresCycleWeapon(&s, weaponClass, step, u);
    if (mode == 1) PlaneGroundModeForWeapon(&d->groundSensor, &s);
    return;
  }
  d->masterMode = mode;
  const int32_t last = mode == 0 ? s.lastAirToAir : s.lastAirToGround;
  if (last != -1) {
    s.selectedType = last;
  } else {
    StoresCycleWeapon(&s, weaponClass, step, u);
    if (mode == 1) PlaneGroundModeForWeapon(&d->groundSensor, &s);
  }
  (void)t;
}

// Guidance 2 counts as a bomb in every game mode. Other launches go to the play data in game mode
// 3, and otherwise to the player record and the scenario.
void CountLaunch(Task* t, const WeaponType& w) {
  if (!Player(t)) return;
  const Session* s = SessionGet();
  PlayerRecord* pr = SessionCurrentPlayer();
  if (w.guidance == 2) {
    if (pr) ++pr->bombsFired;
    CountScenario(SC_BOMBS_FIRED);
  } else if (s && s->gameMode == 3) {
    if (PlayData* p = PlayGetData()) ++p->missilesFired;
  } else {
    if (pr) ++pr->missilesFired;
    CountScenario(SC_MISSILES_FIRED);
  }
}

// True only on the tick a command goes on; a command held down gives one press.
bool Pressed(const AircraftData* d, int c) { return d->controls.commands[c] && !d->controls.previousCommands[c]; }

}  // namespace

// Sets the ground sensor to the mode that suits the selected weapon. Types not listed leave the
// mode as the pilot set it.
void PlaneGroundModeForWeapon(GroundContacts* g, const Stores* s) {
  switch (s->selectedType) {
    case 16: g->mode = 3; break;
    case 17: g->mode = 1; break;
    case 18: g->mode = 0; break;
    case 19: g->mode = 2; break;
    case 23: g->mode = 0; break;
    case 24: g->mode = 0; break;
    case 25: g->mode = 1; break;
    case 26: g->mode = 3; break;
    default: break;
  }
}

// Needs a selected weapon: selectedType goes to the type table without a test for -1. PlaneWeapons
// calls it only after its own test for a negative type.
double PlaneWeaponMinRange(Task* t) {
  const AircraftData* d = PlaneData(t);
  const WeaponType& w = WeaponTypeGet(d->stores.selectedType);
  if (w.kind == 1) {
    if (w.guidance == 0 || w.guidance == 1 || w.guidance == 3) return w.minRange;
    if (w.guidance == 2) return 0.0;
    FatalError("OOPS!", kSource, 5712);
  }
  if (w.kind == 0) return 0.0;
  FatalError("OOPS!", kSource, 5720);
}

double PlaneWeaponMaxRange(Task* t) {
  const AircraftData* d = PlaneData(t);
  const WeaponType& w = WeaponTypeGet(d->stores.selectedType);
  if (w.kind == 1) {
    if (w.guidance == 0 || w.guidance == 1 || w.guidance == 3) {
      // The range grows with height, between half and all of maxRange. The factor reaches 0.5 at a
      // height of 400000 and 1.0 at 800000; at 600000 it is 0.75.
      double f = d->heightAboveGround * 0.00000125;
      f = f < 0.5 ? 0.5 : f > 1.0 ? 1.0 : f;
      return f * w.maxRange;
    }
    // For guidance 2 the range is the present distance to the aim point, so it changes as the
    // aircraft moves.
    if (w.guidance == 2) return VecDistance(t->position, d->groundSensor.aimPoint);
    FatalError("OOPS!", kSource, 5762);
  }
  // A round's reach is its speed times its life.
  if (w.kind == 0) return w.roundSpeed * w.roundLife;
  FatalError("OOPS!", kSource, 5775);
}

void PlaneStoresExpend(Task* t, AircraftData* d, int32_t type, int32_t slot, int32_t count, int32_t jettisoned) {
  // The cursor is set before the tests below, so it also changes with unlimited ammunition or an
  // invalid slot.
  d->stores.slotCursor = type == 26 ? slot : 1;
  if (SessionUnlimitedAmmo(t)) return;
  if (slot < 0 || slot >= kStoreSlots) return;
  StoreSlot& s = d->stores.slots[slot];
  s.rounds -= count;
  // A burst may be larger than what is left: 3 rounds less a burst of 8 gives -5, which becomes 0.
  if (s.rounds < 0) s.rounds = 0;
  // An empty type 26 stays on its station, because its rounds leave it one by one as type 27; it
  // comes off only when jettisoned. Other types lose their attached object with the last round.
  if ((type != 26 || jettisoned) && s.rounds == 0 && s.attached) {
    AttachRemove(s.attached);
    s.attached = nullptr;
  }
}

void PlaneGunFire(AircraftData* d, Task* t, int32_t slot, int32_t type, int32_t burst) {
  // Gives 4 to 7 ticks between bursts. PlaneWeapons counts down before it tests the trigger, so a
  // value of 4 lets the gun fire again on the fourth tick after this one.
  d->gun.coolDown = (RandomInt() & 3) + 4;
  d->gun.sentFired = 1;
  d->gun.sentType = type;
  Vec muzzle = StationWorld(t, d, slot);
  VecAdd(muzzle, muzzle, t->position);
  Task* target = Player(t) ? TaskHandleGet(&d->radar.lock) : nullptr;
  GunFire(&d->gun.rounds, type, muzzle, Axis(t, 2), t->velocity, target);
  // One sound serves successive bursts: a new one starts only while none is held.
  if (!d->gunSound) d->gunSound = SfxPlayAt(t, nullptr, 17, &PlaneGunSoundUpdate);
  GameTrace("gun", "%d fired type %d burst %d rounds %d live %d", t->id, type, burst,
            slot >= 0 ? d->stores.slots[slot].rounds : -1, d->gun.rounds.count);
  if (Player(t)) {
    int32_t p[1] = {250};
    ForcePlayEffect(0, nullptr, p, nullptr, 0);
    const Session* s = SessionGet();
    if (s && s->gameMode == 3) {
      if (PlayData* pd = PlayGetData()) pd->gunShotsFired += burst;
    } else {
      if (PlayerRecord* pr = SessionCurrentPlayer()) pr->gunFired += burst;
      CountScenario(SC_GUN_FIRED, burst);
    }
  }
}

void PlaneWeapons(Task* t) {
  AircraftData* d = PlaneData(t);
  if (!d) return;
  Stores& st = d->stores;
  const int32_t u = SessionUnlimitedAmmo(t) ? 1 : 0;
  // The cues are cleared before anything can return, so a tick that ends early, on the ground or
  // with no weapon selected, leaves none of them on from the tick before.
  st.lockFlag = st.aimSolution = st.inRange = st.cannotFire = 0;
  d->gun.firedThisTick = 0;
  d->gun.sentFired = 0;
  int32_t jettisonShot = 0;
  int32_t jettisonSlot = -1;
  // 2.
  if (!d->jettisonActive) {
    // Selection is closed during a jettison because JettisonFind uses selectedType for its own
    // search.
    if (Pressed(d, 45)) Select(t, d, 0, 2, 1, u);
    if (Pressed(d, 46)) Select(t, d, 0, 2, -1, u);
    if (Pressed(d, 47)) Select(t, d, 1, 3, 1, u);
    if (Pressed(d, 48)) Select(t, d, 1, 3, -1, u);
  }
  // 3.
  if (d->jettisonActive) {
    if (d->jettisonInterval > 0) --d->jettisonInterval;
    if (!d->externalJettisonDone && d->jettisonInterval == 0) {
      jettisonSlot = JettisonFind(d, false);
      if (jettisonSlot >= 0) {
        jettisonShot = 1;
      } else {
        // The external pass ends the jettison when nothing is left outside. The bay is emptied
        // only after the command is given again, since jettisonActive must be set once more to
        // reach the internal branch.
        d->jettisonActive = 0;
        d->externalJettisonDone = 1;
      }
    } else if (d->externalJettisonDone && !d->internalJettisonDone && d->jettisonInterval == 0) {
      // The doors take time to open, so this branch repeats each tick and searches the bay only
      // when bayDoor is exactly 1.0.
      d->bayCommand = 1.0;
      if (d->bayDoor == 1.0) {
        jettisonSlot = JettisonFind(d, true);
        if (jettisonSlot >= 0) {
          jettisonShot = 1;
        } else {
          d->jettisonActive = 0;
          d->internalJettisonDone = 1;
          d->bayCommand = 0.0;
        }
      }
    }
  }
  // 4.
  const bool ejected = d->planeType->craft == CRAFT_EJECTMAN;
  // On the ground, selection and the jettison search above still run, but nothing fires. An
  // ejected pilot is exempt and may shoot while standing.
  if (d->onGround && !ejected) return;
  // 5.
  const bool single = ejected;
  // A burst is 4 to 8 rounds for a non-negative random number: 13 % 5 + 4 is 7. The ejected pilot
  // fires single shots.
  const int32_t burst = single ? 1 : RandomInt() % 5 + 4;
  // 6.
  ++d->gun.rounds.ticksSinceShot;
  if (d->gun.coolDown > 0) --d->gun.coolDown;
  // 7.
  const int32_t cannonSlot = StoresFindSlot(&st, 1, 1);
  const bool cannonRounds = StoresCount(&st, 1) > 0;
  // The pistol too needs a round: its six would otherwise never run out.
  if ((d->controls.commands[44] && (cannonRounds || u) && !single && d->gun.coolDown == 0) ||
      (single && Pressed(d, 44) && (cannonRounds || u))) {
    // A held trigger repeats the cannon as often as coolDown allows, while the single-shot pistol
    // needs a new press for each round.
    PlaneGunFire(d, t, cannonSlot, 1, burst);
    PlaneStoresExpend(t, d, 1, cannonSlot, burst, jettisonShot);
    d->gun.firedThisTick = 1;
  }
  // 8.
  const int32_t s = st.selectedType;
  if (s < 0) return;
  if (StoresCount(&st, s) <= 0 && !u) return;
  // A jettison must use the slot its search found, as StoresFindSlot knows nothing of the internal
  // or external pass.
  const int32_t slot = jettisonShot ? jettisonSlot : StoresFindSlot(&st, s, u);
  const WeaponType& w = WeaponTypeGet(s);
  Task* lock = TaskHandleGet(&d->radar.lock);
  double minR = 0.0, maxR = 0.0;
  // 9.
  if (w.kind == 1) {
    minR = PlaneWeaponMinRange(t);
    maxR = PlaneWeaponMaxRange(t);
    if (w.guidance == 1 && lock) {
      // Type 15 looks along the pilot's head instead of the aircraft's nose, so its seeker check
      // follows where the pilot is looking.
      Matrix o;
      if (s == 15)
        PlaneHeadOrientation(t, o);
      else
        MatCopy(o, t->orientation);
      if (WeaponSeekerCheck(s, t, lock, o, 0) != 0.0) {
        st.lockFlag = 1;
        if (TaskIsHostile(t, lock)) NetSendTaskUpdate(lock, kUpdateSensorLock, nullptr, 0, 0);
      }
    } else if (w.guidance == 2) {
      // Only sensor mode 0 offers a selected target; in other modes the aim solution is asked for
      // with a null target.
      Task* target = d->groundSensor.mode == 0 ? TaskHandleGet(&d->groundSensor.targets.selected) : nullptr;
      if (WeaponAimSolution(t, target, s)) st.aimSolution = 1;
    }
  }
  // 10.
  if (w.kind == 1 && Internal(d, slot) && d->bayDoor != 1.0) st.cannotFire = 1;
  // Bombs and jettisoned stores are held back while the aircraft is upside down, when they would
  // fall towards it.
  if (w.kind == 1 && w.guidance == 2 && Inverted(t)) st.cannotFire = 1;
  if (jettisonShot && Inverted(t)) st.cannotFire = 1;
  // 11.
  if (!st.cannotFire) {
    if (st.lockFlag) {
      // lockFlag is set only with a non-null lock, so lock can be used here without another test.
      const double dd = VecDistance(lock->position, t->position);
      const double d2 = dd * dd;
      if (d2 > minR * minR && d2 < maxR * maxR && TaskIsHostile(t, lock)) st.inRange = 1;
    } else if (st.aimSolution) {
      // An aim solution is enough by itself; minR and maxR are not compared for it.
      st.inRange = 1;
    } else if (w.guidance == 3 && w.kind == 1) {
      Task* station = TaskHandleGet(&d->groundSensor.stations.selected);
      if (station && TaskIsHostile(t, station)) {
        const double dd = VecDistance(station->position, t->position);
        if (dd * dd > minR * minR && dd * dd < maxR * maxR) st.inRange = 1;
      }
    }
  }
  // 12.
  if (t->player != kPlayerComputer) {
    if (st.inRange && d->timers[kTimerTone] == 0) {
      SfxPlayAt(t, nullptr, kSfxInRange, &SfxCockpitLevelUpdate);
      // The cue repeats while the target stays in range, after 45 further ticks have counted the
      // timer down to 0.
      d->timers[kTimerTone] = 45;
    } else if (d->timers[kTimerTone] > 0) {
      --d->timers[kTimerTone];
    }
  }
  // 13.
  if (t->player != kPlayerComputer && !st.inRange && st.lockFlag &&
      (!d->previousLockFlag || lock != d->lockTargetAtTickStart))
    RadioQueue(3, "C_LOCKON", 0, 100, 0, nullptr, nullptr, 0, 1);
  // 14.
  if (!(d->controls.commands[43] || jettisonShot)) return;
  if (w.kind == 0) {
    // The selected gun shares coolDown with the cannon, and firedThisTick keeps both from firing
    // in one tick.
    if ((!d->gun.firedThisTick && !single && d->gun.coolDown == 0) || (single && Pressed(d, 43))) {
      PlaneGunFire(d, t, slot, s, burst);
      PlaneStoresExpend(t, d, s, slot, burst, jettisonShot);
    }
    return;
  }
  // Missiles and bombs need a fresh press for each launch, so holding the trigger does not empty
  // the racks.
  if (st.cannotFire || !(Pressed(d, 43) || jettisonShot)) return;
  // Unlimited ammunition can bring a type without rounds this far, so the slot may still be -1.
  if (slot < 0) return;
  Task* target = nullptr;
  const Vec* point = nullptr;
  // Without a lock the missile still leaves, but with a null target.
  if (w.guidance == 1 && !jettisonShot && st.lockFlag) target = lock;
  if (w.guidance == 2) point = &d->groundSensor.aimPoint;
  if (w.guidance == 3 && !jettisonShot) target = TaskHandleGet(&d->groundSensor.stations.selected);
  Vec at = StationWorld(t, d, slot);
  VecAdd(at, at, t->position);
  VecAdd(at, at, t->velocity);
  Vec v = t->velocity;
  if (Internal(d, slot)) {
    Vec up = Axis(t, 1);
    // A store from the bay is pushed along the aircraft's own down axis, so that it drops clear of
    // the fuselage.
    VecScale(up, -27.777777777777778);
    VecAdd(v, v, up);
  }
  // Set only when a store really goes. A jettison blocked by inverted flight leaves the interval
  // at 0 and tries again on the next tick.
  if (jettisonShot) d->jettisonInterval = 15;
  int32_t launched = s;
  // Type 26 fires its rounds as type 27; only a jettison throws off type 26 itself.
  if (s == 26 && !jettisonShot) launched = 27;
  Task* weapon = WeaponLaunch(t, launched, maxR, at, Axis(t, 2), v, target, point, jettisonShot);
  // The whole load goes with it, so the slot is emptied before PlaneStoresExpend, which then sees
  // 0 and removes the attached object.
  if (s == 26 && jettisonShot && slot >= 0) d->stores.slots[slot].rounds = 0;
  CountLaunch(t, w);
  if (weapon) TaskHandleSet(&d->lastWeapon, weapon);
  PlaneStoresExpend(t, d, s, slot, 1, jettisonShot);
}

void PlaneLoadStores(Task* t, int32_t loadout, int32_t internalOnly) {
  // Also called by the set-up, before the task is an aircraft for PlaneData.
  auto* d = (t->listMask & (1u << 3)) ? static_cast<AircraftData*>(t->data) : nullptr;
  if (!d || !d->planeType) return;
  const PlaneType* pt = d->planeType;
  const int32_t n = pt->stationCount < kStoreSlots ? pt->stationCount : kStoreSlots;
  for (int32_t i = 0; i < n; ++i) {
    // Each station is cleared first, so a loadout number out of range leaves the aircraft unarmed
    // instead of keeping old stores.
    StoresClearSlot(&d->stores, i);
    const int32_t type = loadout >= 0 && loadout < kPlaneLoadoutMax ? pt->loadouts[loadout][i] : 0;
    if (type != 0 && (!internalOnly || pt->stations[i].kind != 0)) StoresLoad(t, &d->stores, i, type);
  }
}

double PlaneStoresWeight(Task* t) {
  const AircraftData* d = PlaneData(t);
  return d ? StoresWeight(&d->stores) : 0.0;
}

bool PlaneGunFiredThisTick(Task* t) {
  const AircraftData* d = PlaneData(t);
  // sentFired is set for the cannon and for a selected gun; firedThisTick would cover the cannon
  // alone.
  return d && d->gun.sentFired;
}

int32_t PlaneCannonRounds(Task* t) {
  const AircraftData* d = PlaneData(t);
  if (!d) return 0;
  const int32_t n = StoresCount(&d->stores, 1);
  return n < 0 ? 0 : n;
}

void CannonRoundsMove(Task* t, bool easyAiming) {
  AircraftData* d = PlaneData(t);
  if (d) GunRoundsUpdate(&d->gun.rounds, t, 0, easyAiming ? 1 : 0);
}

// Call this before pilot.target changes and PlaneTargetAddAttacker after it, or the target's
// attacker count drifts. Targets that are not aircraft have no count.
void PlaneClearTarget(Task* t) {
  AircraftData* d = PlaneData(t);
  if (!d) return;
  TaskHandleRefresh(&d->pilot.target);
  Task* target = TaskHandleGet(&d->pilot.target);
  if (!target) return;
  if (AircraftData* td = PlaneData(target)) --td->attackers;
  TaskHandleClear(&d->pilot.target);
}

void PlaneTargetAddAttacker(Task* t) {
  AircraftData* d = PlaneData(t);
  if (!d) return;
  TaskHandleRefresh(&d->pilot.target);
  Task* target = TaskHandleGet(&d->pilot.target);
  if (!target) return;
  if (AircraftData* td = PlaneData(target)) ++td->attackers;
}

namespace {
// The network fuel supply counts seconds of flight.
double NetworkFuelSupply(const AircraftData* d) {
  const Session* s = SessionGet();
  // 600 seconds at a fuelPerHour of 3600 give 600 units of fuel. Without a session the supply is
  // 0.
  return (s ? s->nFuelSupplyMultiplayer : 0) * d->planeType->fuelPerHour / 3600.0;
}
}  // namespace

void PlaneRearmAtBase(Task* t, AircraftData* d) {
  for (double& p : d->damage.part) p = 0.0;
  PlaneLoadStores(t, 0, 0);
  d->stores.chaff = d->planeType->decoyLoad1;
  d->stores.flares = d->planeType->decoyLoad2;
  d->fuel = NetworkFuelSupply(d);
}

// Gives back weapons and fuel only; unlike PlaneRearmAtBase it leaves damage, chaff and flares
// alone.
void PlaneRespawnRefill(Task* t, AircraftData* d) {
  if (!t || !d) return;
  PlaneLoadStores(t, 0, 0);
  d->fuel = NetworkFuelSupply(d);
}

void PlaneRearmQuickStart(Task* t, AircraftData* d) {
  PlaneLoadStores(t, 0, 0);
  d->stores.chaff = d->planeType->decoyLoad1;
  d->stores.flares = d->planeType->decoyLoad2;
  d->fuel = 0.5;
}

void PlaneBaseCheck(Task* t) {
  AircraftData* d = PlaneData(t);
  if (!d) return;
  Task* start = StartPointNetwork();
  if (!start) return;
  const double dist = VecDistance(t->position, start->position);
  if (dist >= 5000.0) {
    d->nearBase = 0;
    return;
  }
  // nearBase allows one rearming per visit: the aircraft must get 5000 or more away before it is
  // served again.
  if (d->nearBase) return;
  PlaneRearmAtBase(t, d);
  d->nearBase = 1;
  SfxPlayAt(t, nullptr, kSfxRearm, &SfxCockpitLevelUpdate);
}
