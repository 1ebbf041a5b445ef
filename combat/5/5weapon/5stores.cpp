// The stores record and the fire control of the ground and ship batteries.
#include <cmath>

#include "0error/0error.h"
#include "0trace/0trace.h"
#include "4attach/4attach.h"
#include "5explode/5explode.h"
#include "5gun/5gun.h"
#include "5plane/5plane.h"
#include "5session/5session.h"
#include "5tasktype/5tasktype.h"
#include "5weapon/5weapon.h"
#include "5weaptype/5weaptype.h"

namespace {

bool IsAircraftTask(const Task* t) { return t && (t->listMask & (1u << 3)) && t->data; }

bool GunsOnly() {
  const Session* s = SessionGet();
  if (!s) return false;
  return (s->gameMode == 3 && s->isQuickStartGunsOnly) || (s->gameMode == 2 && s->isNetworkGunsOnly);
}

// True once every 16 ticks, with defSerial shifting the phase so that batteries spread their work.
// With defSerial 5 it is due when the tick count modulo 16 is 11.
bool TickDue(const Task* t) { return ((SchedGameTicks + t->defSerial) & 15) == 0; }

}  // namespace

// Overwrites the slots without calling AttachRemove, so it belongs on a record with no models
// hung. An empty slot has type and rounds of -1.
void StoresInit(Stores* s) {
  s->selectedType = s->lastAirToAir = s->lastAirToGround = -1;
  s->fireTimer = (RandomInt() % 7 + 5) * 30;
  s->shotTimer = s->shotsLeft = 0;
  s->lockFlag = s->aimSolution = s->inRange = s->cannotFire = 0;
  s->slotCursor = 1;
  for (StoreSlot& slot : s->slots) slot = StoreSlot{0, -1, -1, nullptr};
}

void StoresLoad(Task* owner, Stores* s, int32_t slot, int32_t type) {
  if (slot < 0 || slot >= kStoreSlots || type < 0 || type >= kWeaponTypes) return;
  if (type != 1 && GunsOnly()) return;
  const WeaponType& w = WeaponTypeGet(type);
  s->slots[slot] = StoreSlot{1, type, w.rounds, nullptr};
  s->selectedType = type;
  if (!IsAircraftTask(owner) || w.kind != 1) return;
  auto* d = static_cast<AircraftData*>(owner->data);
  const PlaneType* pt = d->planeType;
  // The slot number doubles as the station number, and the slot is already loaded here: leaving
  // early only means that no model hangs on the aircraft.
  if (!pt || slot >= pt->stationCount || pt->stations[slot].kind != 0) return;
  const PlaneStation& st = pt->stations[slot];
  const TaskDef* def = TaskDefFind(w.name);
  Matrix pose;
  MatIdentity(pose);
  s->slots[slot].attached = AttachAdd(&d->attachments, def->modelName, Vec{st.x, st.y, st.z}, pose, 0);
}

void StoresClearSlot(Stores* s, int32_t slot) {
  if (slot < 0 || slot >= kStoreSlots) return;
  StoreSlot& k = s->slots[slot];
  // The model goes first, because resetting the slot drops the record's pointer to it.
  if (k.attached) AttachRemove(k.attached);
  k = StoreSlot{0, -1, -1, nullptr};
}

// Tells not carried (-1) from carried but empty (0); StoresCycleWeapon relies on the difference.
// Slots with 2 and 0 rounds give 2, and a lone slot with -1 rounds gives 0.
int32_t StoresCount(const Stores* s, int32_t type) {
  int32_t sum = -1;
  for (const StoreSlot& k : s->slots)
    if (k.inUse && k.type == type) sum = (sum < 0 ? 0 : sum) + (k.rounds > 0 ? k.rounds : 0);
  return sum;
}

int32_t StoresCountClass(const Stores* s, int32_t weaponClass) {
  int32_t sum = 0;
  for (int32_t t = 0; t < kWeaponTypes; ++t) {
    if (WeaponTypeGet(t).weaponClass != weaponClass) continue;
    const int32_t n = StoresCount(s, t);
    // Adding the -1 of a type that is not carried would lower the sum.
    if (n != -1) sum += n;
  }
  return sum;
}

double StoresWeight(const Stores* s) {
  double w = 0.0;
  for (const StoreSlot& k : s->slots)
    if (k.inUse && k.type >= 0 && k.type < kWeaponTypes && k.rounds > 0)
      w += k.rounds * WeaponTypeGet(k.type).weight;
  return w;
}

// Steps through the types, wrapping at both ends, until one is carried. Returns its rounds, or the
// keepEmpty value itself for a carried type with none left, or -1 with nothing selected. A start
// of -1 works both ways: step 1 gives type 0, step -1 gives the last type.
int32_t StoresCycleWeapon(Stores* s, int32_t weaponClass, int32_t step, int32_t keepEmpty) {
  for (int32_t i = 0; i < kWeaponTypes; ++i) {
    s->selectedType += step;
    if (s->selectedType >= kWeaponTypes) s->selectedType = 0;
    if (s->selectedType < 0) s->selectedType = kWeaponTypes - 1;
    const WeaponType& w = WeaponTypeGet(s->selectedType);
    // A weaponClass of 0 accepts every class, and types of class 1 pass whatever class is asked
    // for.
    if (!(weaponClass == 0 || w.weaponClass == weaponClass || w.weaponClass == 1)) continue;
    const int32_t n = StoresCount(s, s->selectedType);
    if (n > 0) return n;
    if (n == 0 && keepEmpty) return keepEmpty;
  }
  s->selectedType = -1;
  return -1;
}

bool TaskIsHostile(const Task* a, const Task* b) {
  if (!a || !b) return false;
  auto enemy = [](uint8_t s) { return s == 6 || s == 7 || s == 8; };
  return (a->side == 3 && enemy(b->side)) || (b->side == 3 && enemy(a->side));
}

// Solves |d + v*t| = speed*t for t, the time until a round meets a target in straight flight. With
// the target 1000 ahead going away at 10 and speed 50, a = -2400, b = 20000, c = 1000000; the
// roots are about -16.7 and 25, and after 25 both are at 1250. A result of 0 means no solution,
// and BatteryGunFire then aims at the present position.
double InterceptTime(const Vec& shooter, const Vec& target, double speed, const Vec& v) {
  Vec d;
  VecSub(d, target, shooter);
  if (!(speed > 0.0)) return 0.0;
  if (VecIsZero(v)) return VecLength(d) / speed;
  const double a = VecLengthSq(v) - speed * speed;
  const double b = 2.0 * VecDot(d, v);
  const double c = VecLengthSq(d);
  // |v| = s: the equation is linear; a negative root is no intercept ahead.
  if (std::fabs(a) < 1e-9) {
    if (b == 0.0) return 0.0;
    const double t = -c / b;
    return t > 0.0 ? t : 0.0;
  }
  const double disc = b * b - 4.0 * a * c;
  if (disc < 0.0) return 0.0;
  const double r = std::sqrt(disc);
  const double t = std::fmax((-b + r) / (2.0 * a), (-b - r) / (2.0 * a));
  return t > 0.0 ? t : 0.0;
}

void StoresAcquireTarget(Task* battery, Stores* s, TaskHandle* handle) {
  if (!TickDue(battery)) return;
  TaskHandleRefresh(handle);
  // A held target is kept only while fireTimer is 0; during the pause between bursts the search
  // runs anew.
  if (TaskHandleGet(handle) && s->fireTimer == 0) return;
  if (s->selectedType < 0) return;
  const WeaponType& w = WeaponTypeGet(s->selectedType);
  double minR, maxR;
  if (w.kind == 0) {
    minR = 0.0;
    maxR = w.roundSpeed * w.roundLife + 50000.0;
  } else {
    minR = w.minRange;
    maxR = w.maxRange;
  }
  TaskHandleClear(handle);
  double best = maxR * maxR;
  const int32_t n = TaskLists.listCount[3];
  for (int32_t i = 0; i < n; ++i) {
    Task* c = TaskLists.list[3][i];
    if (c->priority == -1 || c->id == -1) continue;
    const double d2 = VecDistance(c->position, battery->position) * VecDistance(c->position, battery->position);
    if (!(d2 < best && d2 < maxR * maxR && d2 > minR * minR && TaskIsHostile(battery, c))) continue;
    TaskHandleSet(handle, c);
    best = d2;
    // One time in six the search stops at the candidate just taken, so the choice is not always
    // the nearest.
    if (RandomInt() % 6 == 0) break;
  }
}

void StoresFireAt(Task* battery, Stores* s, GunRounds* rounds, Task* target) {
  if (s->selectedType < 0 || StoresCount(s, s->selectedType) < 1) return;
  if (WeaponTypeGet(s->selectedType).kind == 0)
    BatteryGunFire(battery, s, rounds, target);
  else
    BatteryMissileFire(battery, s, target);
}

// Nested counters: fireTimer is the pause between bursts, shotTimer the gap between shots,
// shotsLeft the rest of the burst. Each moves at most one step per call, so the rate of fire
// depends on how often this is called. It takes no rounds from the slots.
void BatteryGunFire(Task* b, Stores* s, GunRounds* rounds, Task* target) {
  const int32_t type = s->selectedType;
  if (type != 2 && type != 3) return;
  if (s->fireTimer) --s->fireTimer;
  if (s->fireTimer) return;
  if (s->shotTimer) --s->shotTimer;
  if (s->shotTimer) return;
  if (s->shotsLeft) --s->shotsLeft;
  const WeaponType& w = WeaponTypeGet(type);
  if (type == 3) {
    Vec off{double((RandomInt() % 100) * 100 - 5000), double((RandomInt() % 100) * 100 - 5000),
            double((RandomInt() % 500) * 100 - 5000)};
    MatRotateInv(off, target->orientation);
    Vec burst;
    VecAdd(burst, target->position, off);
    // z grows downwards. A target at least 20000 above the battery gets the burst at its own
    // height; a lower one gets it 20000 higher: battery at 0, target at -10000 and no offset give
    // -30000.
    if (target->position.z - b->position.z <= -20000.0)
      burst.z = target->position.z;
    else
      burst.z -= 20000.0;
    ExplosionCreate(burst, Vec{0, 0, 0}, 4, w.damage, 0, -1);
    s->shotTimer = 22;
    if (s->shotsLeft == 0) {
      s->shotsLeft = 25;
      s->fireTimer = (RandomInt() % 6 + 6) * 30;
    }
    return;
  }
  const Session* ses = SessionGet();
  const double skill = (ses ? ses->eDifficulty : 0) * 0.25;
  // At distance 100000 the error is up to 2000 per axis at difficulty 0 and up to 1000 at 4.
  const double spread = VecDistance(b->position, target->position) * 0.01 * (2.0 - skill);
  Vec err;
  err.x = RandomUnit() * 2.0 * spread - spread;
  err.y = RandomUnit() * 2.0 * spread - spread;
  err.z = RandomUnit() * 2.0 * spread - spread;
  const double t = InterceptTime(b->position, target->position, w.roundSpeed, target->velocity);
  Vec aim = target->velocity;
  VecScale(aim, t);
  VecAdd(aim, aim, target->position);
  if (target->position.z - b->position.z > -20000.0) aim.z = b->position.z - 20000.0;
  VecAdd(aim, aim, err);
  Vec dir;
  VecSub(dir, aim, b->position);
  VecNormalize(dir);
  GunFire(rounds, 2, b->position, dir, b->velocity, target);
  s->shotTimer = 7;
  if (s->shotsLeft == 0) {
    s->fireTimer = (RandomInt() % 4 + 4) * 30;
    s->shotsLeft = RandomInt() % 10 + 15;
  }
}

int32_t BatteryRadarNearby(Task* battery) {
  const int32_t n = TaskLists.listCount[7];
  for (int32_t i = 0; i < n; ++i) {
    Task* t = TaskLists.list[7][i];
    if (t->priority == -1 || t->id == -1 || !t->data) continue;
    if (*static_cast<const int32_t*>(t->data) != 1) continue;
    const double dx = t->position.x - battery->position.x, dy = t->position.y - battery->position.y;
    // This is 300000 squared, measured on the ground plane; height is ignored.
    if (dx * dx + dy * dy < 90000000000.0) return 1;
  }
  return 0;
}

void BatteryMissileFire(Task* b, Stores* s, Task* target) {
  if (s->fireTimer) --s->fireTimer;
  if (s->fireTimer) return;
  if (!TickDue(b)) return;
  const int32_t type = s->selectedType;
  int32_t radarHelp = 1;
  if (b->listMask & (1u << 7)) radarHelp = BatteryRadarNearby(b);
  Vec fwd;
  VecSub(fwd, target->position, b->position);
  VecNormalize(fwd);
  // Picks a reference axis well away from fwd; a parallel one would make the cross product zero
  // and leave right impossible to normalize.
  const Vec ref = std::fabs(fwd.z) > 0.5 ? Vec{0, 1, 0} : Vec{0, 0, 1};
  Vec right, up;
  VecCross(right, fwd, ref);
  VecNormalize(right);
  VecCross(up, fwd, right);
  Matrix frame;
  MatIdentity(frame);
  const Vec rows[3] = {right, up, fwd};
  for (int i = 0; i < 3; ++i) {
    frame.m[i][0] = rows[i].x;
    frame.m[i][1] = rows[i].y;
    frame.m[i][2] = rows[i].z;
  }
  WeaponSensor& row = WeaponSensorGet(WeaponTypeGet(type).sensor);
  const double saved = row.range;
  // WeaponSeekerCheck reads this same shared row, so the cut to a quarter reaches it without a
  // parameter. The range must be put back before any return, or later checks with this sensor
  // would stay short.
  if (!radarHelp) row.range *= 0.25;
  const double seen = WeaponSeekerCheck(type, b, target, frame, 1);
  row.range = saved;
  if (seen == 0.0) return;
  const Vec at{b->position.x, b->position.y, b->position.z - 400.0};
  // Only a missile that was made leaves the stores: with 100 weapons live
  // nothing flies, and the battery tries again on its next turn.
  if (!WeaponLaunch(b, type, -1.0, at, Vec{0, 0, -1}, b->velocity, target, nullptr, 0)) return;
  const int32_t slot = StoresFindSlot(s, type, 0);
  if (slot >= 0 && s->slots[slot].rounds > 0) --s->slots[slot].rounds;
  s->fireTimer = (RandomInt() % 20 + 20) * 30;
}
