// Weapon tasks: launch, flight, steering, seeker, fuse and dispensers.
#include "5weapon/5weapon.h"

#include <cmath>

#include "0error/0error.h"
#include "0force/0force.h"
#include "0sfx/0sfx.h"
#include "0trace/0trace.h"
#include "2world/2world.h"
#include "2world/2worldfile.h"
#include "4sim/4collide.h"
#include "5explode/5explode.h"
#include "5gun/5gun.h"
#include "5play/5play.h"
#include "5plane/5plane.h"
#include "5sensor/5sensor.h"
#include "5session/5pending.h"
#include "5session/5session.h"
#include "5tasktype/5tasktype.h"
#include "5weaptype/5weaptype.h"
#include "5weapview/5weapview.h"

namespace {

constexpr double kGravity = 1.088888888888889;  // 980 / 900 cm per tick squared
constexpr double kPi = 3.14159265358979323846;

WeaponData* Data(Task* t) { return static_cast<WeaponData*>(t->data); }

void (*g_hitHook)(Task*, Task*) = nullptr;

// WeaponCreate sets this destroy pointer, which makes it the mark of a task whose data is
// WeaponData. WeaponDestroy nulls data, so a destroyed weapon no longer passes.
bool IsWeaponTask(const Task* t) { return t && t->destroy == &WeaponDestroy && t->data; }

bool NetworkGame() {
  const Session* s = SessionGet();
  return s && s->gameMode == 2;
}

void SetFrame(Matrix& m, const Vec& direction) {
  Vec fwd = direction;
  VecNormalize(fwd);
  const Vec ref = fwd.z > 0.5 || fwd.z < -0.5 ? Vec{0, 1, 0} : Vec{0, 0, 1};
  Vec right, up;
  VecCross(right, fwd, ref);
  VecNormalize(right);
  VecCross(up, fwd, right);
  MatIdentity(m);
  const Vec rows[3] = {right, up, fwd};
  for (int i = 0; i < 3; ++i) {
    m.m[i][0] = rows[i].x;
    m.m[i][1] = rows[i].y;
    m.m[i][2] = rows[i].z;
  }
}

Vec Forward(const Task* t) { return Vec{t->orientation.m[2][0], t->orientation.m[2][1], t->orientation.m[2][2]}; }

// The weapon's end: by fuse, ground or burn-out ("how" in the trace).
void End(Task* t, const char* how) {
  WeaponData* d = Data(t);
  if (NetworkGame()) NetSendTaskUpdate(t, 1, nullptr, 0, 1);
  // Pairs with the +1 in WeaponLaunch. A launched weapon ended without this would hold its place
  // in the count, and at kWeaponsLiveMax launches are refused.
  WeaponsLiveCountAdd(-1);
  GameTrace("weapon-", "%d %s type %d at %.0f %.0f %.0f", t->id, how, d->type, t->position.x, t->position.y,
            t->position.z);
  TaskEnd(t);
}

// Reads the weapon's data, so it must run before End. The player comes from the copy made at
// launch, which holds even when the launcher is gone.
void Explode(Task* t, const Vec& at, int32_t kind) {
  WeaponData* d = Data(t);
  ExplosionCreate(at, t->velocity, kind, WeaponTypeGet(d->type).damage, 0, d->launcherPlayer);
}

void CountHit(Task* t, bool burst) {
  WeaponData* d = Data(t);
  Task* launcher = TaskHandleGet(&d->launcher);
  if (!launcher || launcher->player == kPlayerComputer) return;
  const Session* s = SessionGet();
  PlayerRecord* pr = SessionCurrentPlayer();
  if (WeaponTypeGet(d->type).guidance == 2) {
    if (burst) return;
    if (pr) ++pr->bombsHit;
    CountScenario(SC_BOMBS_HIT);
  } else if (s && s->gameMode == 3) {
    if (PlayData* p = PlayGetData()) ++p->missilesHit;
  } else {
    if (pr) ++pr->missilesHit;
    CountScenario(SC_MISSILES_HIT);
  }
}

// Turns the nose towards the aim point, yaw first, then pitch, both from the offset in the
// weapon's frame as it was before the yaw. L grows with the motor, so a weapon at half thrust has
// half the turn limit.
void Steer(Task* t, WeaponData* d, Task* target) {
  const WeaponType& w = WeaponTypeGet(d->type);
  const Vec rel = WeaponSteerAim(t, d->type, target);
  Vec local = rel;
  MatRotate(local, t->orientation);
  const double L = w.turnLimit * d->motor;
  double a = std::atan2(local.x, local.z);
  // The angle is wrapped to 0..2 pi and then taken the short way round: -0.3 becomes about 5.98,
  // and yaw is -min(0.3, L).
  if (a < 0.0) a += 2.0 * kPi;
  const double yaw = a < kPi ? std::fmin(a, L) : -std::fmin(2.0 * kPi - a, L);
  // A twentieth of the new rate is mixed in each tick, which smooths the turn. With a steady 0.04
  // the rate goes 0.002, 0.0039 and on towards 0.04.
  d->yawRate = yaw * 0.05 + d->yawRate * 0.95;
  Matrix r;
  MatRotationY(r, d->yawRate);
  MatMultiply(t->orientation, t->orientation, r);
  double b = std::atan2(local.y, local.z);
  if (b < 0.0) b += 2.0 * kPi;
  const double pitch = b < kPi ? -std::fmin(b, L) : std::fmin(2.0 * kPi - b, L);
  d->pitchRate = pitch * 0.05 + d->pitchRate * 0.95;
  MatRotationX(r, d->pitchRate);
  MatMultiply(t->orientation, t->orientation, r);
}

void SeekerTrack(Task* t, WeaponData* d, Task* target) {
  const double s = WeaponSeekerCheck(d->type, t, target, t->orientation, 0);
  // A target the seeker cannot see is dropped only when the grace ticks have run out; WeaponRun
  // counts them down.
  if (s == 0.0 && d->seekerGrace == 0) {
    TaskHandleClear(&d->target);
    return;
  }
  // Countermeasures get a roll at each halving of the distance: below 200000, 100000, 50000 and
  // 25000. The next step, 12500, is under 20000 and closes the stage for good. It is a loop so
  // that a weapon passing two marks in one tick rolls for both.
  while (d->proximityStage == 1 && VecDistance(target->position, t->position) < d->stageDistance) {
    d->stageDistance *= 0.5;
    if (d->stageDistance < 20000.0) d->proximityStage = 0;
    if ((target->listMask & (1u << 3)) && !TaskIsRemote(target) && target->data &&
        static_cast<const AircraftData*>(target->data)->jammerOn && (RandomInt() & 3) == 0) {
      TaskHandleClear(&d->target);
      return;
    }
    if (RandomInt() & 1) {
      SensorScan(t, &d->seeker, t->orientation, 0);
      int32_t count = 0;
      Task* decoy = nullptr;
      for (int32_t i = 0; i < d->seeker.count; ++i) {
        Task* c = TaskHandleGet(&d->seeker.contacts[i]);
        if (!c || !(d->seeker.strengths[i] > s) || !c->taskDef) continue;
        const int32_t id = c->taskDef->type->typeId;
        if (id == 9 || id == 10) {
          ++count;
          decoy = c;
        }
      }
      // The draw asks for more than 2, 3 or 4 such contacts, so fewer than three never work. The
      // last one found becomes the target; firstTarget is left alone.
      if (decoy && count > RandomInt() % 3 + 2) TaskHandleSet(&d->target, decoy);
    }
  }
}

// True when the weapon ended.
bool Fuse(Task* t, WeaponData* d) {
  const WeaponType& w = WeaponTypeGet(d->type);
  // The fuse looks at firstTarget, which SeekerTrack does not change, so a weapon that lost its
  // lock or follows a decoy can still hit the target it was launched at.
  Task* first = TaskHandleGet(&d->firstTarget);
  if (w.guidance == 1 && first) {
    Vec rel;
    VecSub(rel, first->position, t->position);
    if (VecLength(rel) < 1500.0) {
      Vec local = rel;
      MatRotate(local, t->orientation);
      // Abeam (more than 26.6 degrees off the nose) or behind. A target
      // exactly abeam (z = 0) is abeam, not a division by zero.
      const double side = std::sqrt(local.x * local.x + local.y * local.y);
      // While the target is still ahead the weapon flies on and may hit it directly. At 1000 ahead
      // and 400 aside the ratio is 0.4 and it waits; at 600 aside, 0.6, it bursts.
      if (local.z <= 0.0 || side / local.z > 0.5) {
        Explode(t, t->position, 0);
        CountHit(t, true);
        End(t, "burst");
        return true;
      }
    }
  }
  int32_t mask = w.weaponClass == 2 || w.weaponClass == 4 ? 1 : 0;
  if (d->groundProbe.nearFlag) mask |= 2;
  Vec start, hit;
  // WeaponRun has just added velocity to position, so start is where the weapon was a tick ago.
  // Testing the whole segment keeps a fast weapon from jumping over a thin target.
  VecSub(start, t->position, t->velocity);
  Task* launcher = TaskHandleGet(&d->launcher);
  int32_t struck = 0;
  Task* victim = first;
  if (first) {
    struck = CollideSegment(&hit, start, t->position, first, nullptr, nullptr);
  } else if (mask) {
    struck = CollideSegmentAll(&hit, start, t->position, mask, nullptr, nullptr, launcher, &victim);
  }
  if (struck) {
    WeaponCallHitHook(launcher, victim);
    Explode(t, hit, 0);
    CountHit(t, false);
    End(t, "hit");
    return true;
  }
  if (d->type == 20 || d->type == 21 || d->type == 22) {
    // z grows downwards, so a z larger than the ground height is below ground. These three types,
    // the ones Dispense releases, use the probe's height instead of the stepped search further
    // down.
    if (t->position.z > d->groundProbe.groundHeight && d->groundProbe.groundHeight != kWorldNoTerrain) {
      t->position.z = d->groundProbe.groundHeight;
      Explode(t, t->position, w.groundExplosion);
      End(t, "ground");
      return true;
    }
    return false;
  }
  if (!d->groundProbe.nearFlag) return false;
  const Vec& v = t->velocity;
  const double h = std::sqrt(v.x * v.x + v.y * v.y);
  // Walks the tick's path in horizontal steps of 500. At 1500 per tick that is 3 steps, each with
  // a third of the fall; a weapon with little horizontal speed still gets one step, and h = 0
  // leaves only the fall.
  int32_t n = int32_t(h * 0.002);
  if (n < 1) n = 1;
  const Vec step{h > 0.0 ? 500.0 * v.x / h : 0.0, h > 0.0 ? 500.0 * v.y / h : 0.0, v.z / n};
  Vec p = start;
  for (int32_t k = 0; k < n; ++k) {
    VecAdd(p, p, step);
    WorldSample sample;
    WorldSampleAt(&sample, int32_t(p.x), int32_t(p.y), 0, 1, 0);
    if (sample.height == kWorldNoTerrain || !(p.z > sample.height)) continue;
    p.z = sample.height;
    t->position = p;
    const bool water = sample.material && sample.material->bytes[0] == kWorldMaterialWater;
    Explode(t, p, water ? 3 : w.groundExplosion);
    End(t, "ground");
    return true;
  }
  return false;
}

Vec RandomDirection(double down) {
  const int32_t r1 = RandomInt(), r2 = RandomInt(), r3 = RandomInt(), r4 = RandomInt();
  const int32_t r5 = RandomInt(), r6 = RandomInt();
  // The z part is at least down, which is above 0 in both calls, so the vector points to the
  // ground and cannot have zero length. A larger down makes it steeper.
  Vec d{double(r1 - r2), double(r3 - r4), std::fabs(double(r5 - r6)) + down};
  VecNormalize(d);
  return d;
}

// Releases the smaller weapons one at a time. releaseDelay skips as many calls as its value, so 4
// gives one release every 5 ticks, and released counts up to the type's limit even when
// WeaponLaunch returns null. Type 16 drops type 22; 17 and 25 drop type 20, which in turn fires
// type 21.
void Dispense(Task* t, WeaponData* d) {
  const double above = d->groundProbe.groundHeight - t->position.z;
  if (d->type == 16) {
    if (d->released >= 25 || !(above < 32500.0)) return;
    if (d->releaseDelay) {
      --d->releaseDelay;
      return;
    }
    const Vec dir = RandomDirection(1000.0);
    Vec v = dir;
    VecScale(v, 69.44444444444444);
    VecAdd(v, v, t->velocity);
    WeaponLaunch(t, 22, -1.0, t->position, dir, v, nullptr, nullptr, 0);
    ++d->released;
    d->releaseDelay = 4;
  } else if (d->type == 17 || d->type == 25) {
    if (d->released >= 6 || !(above < 25000.0)) return;
    if (d->releaseDelay) {
      --d->releaseDelay;
      return;
    }
    WeaponLaunch(t, 20, -1.0, t->position, Vec{0, 0, 1}, t->velocity, nullptr, nullptr, 0);
    ++d->released;
    d->releaseDelay = 9;
  } else if (d->type == 20) {
    if (d->released >= 4 || d->motor != 1.0) return;
    if (d->releaseDelay) {
      --d->releaseDelay;
      return;
    }
    const int32_t mode = RandomInt() % 3;
    Task* found = nullptr;
    const int32_t n = TaskLists.listCount[6];
    for (int32_t i = 0; i < n && !found; ++i) {
      Task* v = TaskLists.list[6][i];
      if (v->priority == -1 || v->id == -1) continue;
      const double dx = v->position.x - t->position.x, dy = v->position.y - t->position.y;
      if (!(std::sqrt(dx * dx + dy * dy) < 35000.0)) continue;
      // The mode varies the pick: the first vehicle in reach with a higher serial than the last
      // one, with a lower one, or the same again. With no match the shot goes off in a random
      // downward direction.
      const bool pick = mode == 0 ? v->defSerial > d->lastVehicle
                        : mode == 1 ? v->defSerial < d->lastVehicle
                                    : v->defSerial == d->lastVehicle;
      if (pick) found = v;
    }
    if (found) {
      Vec dir;
      VecSub(dir, found->position, t->position);
      VecNormalize(dir);
      WeaponLaunch(t, 21, -1.0, t->position, dir, t->velocity, found, nullptr, 0);
      d->lastVehicle = found->defSerial;
    } else {
      WeaponLaunch(t, 21, -1.0, t->position, RandomDirection(100000.0), t->velocity, nullptr, nullptr, 0);
    }
    ++d->released;
    d->releaseDelay = 15;
  }
}

void Trace(Task* t, WeaponData* d) {
  if (!GameTraceOn()) return;
  Task* target = TaskHandleGet(&d->target);
  GameTrace("weapon", "%d type %d at %.0f %.0f %.0f speed %.1f motor %.3f target %d grace %d life %d", t->id,
            d->type, t->position.x, t->position.y, t->position.z, VecLength(t->velocity), d->motor,
            target ? target->id : -1, d->seekerGrace, d->life);
}

}  // namespace

Vec WeaponSteerAim(Task* t, int32_t type, Task* target) {
  const WeaponType& w = WeaponTypeGet(type);
  Vec rel;
  VecSub(rel, target->position, t->position);
  if (w.guidance == 1) {
    const double s = VecLength(t->velocity);
    double lead = s > 0.0 ? VecLength(rel) / s : 0.0;
    if (lead < 0.0) lead = 0.0;
    // Lead is the flight time in ticks at the present speed. The test and the replacement are
    // separate draws of 0 to 22.5, so a lead over 22.5 is always replaced: 60000 away at speed
    // 1000 gives 60, which becomes something from 0 to 22.5.
    if (RandomUnit() * 0.75 * 30.0 < lead) lead = RandomUnit() * 0.75 * 30.0;
    Vec tv = target->velocity;
    VecScale(tv, lead);
    VecAdd(rel, rel, tv);
  }
  if (type == 19) {
    Vec local = rel;
    MatRotate(local, t->orientation);
    // Type 19 aims 200000 higher, z being down, while the target is behind or more than 500000
    // away over the ground.
    if (local.z < 0.0 || std::sqrt(rel.x * rel.x + rel.y * rel.y) > 500000.0) rel.z -= 200000.0;
  }
  return rel;
}

Task* WeaponLaunch(Task* launcher, int32_t type, double range, const Vec& position, const Vec& direction,
                   const Vec& velocity, Task* target, const Vec* targetPoint, int32_t hold) {
  // Checked before the task is made, so a refused launch leaves nothing to undo. Callers must
  // expect null.
  if (WeaponsLiveCount() >= kWeaponsLiveMax) return nullptr;
  if (type < 0 || type >= kWeaponTypes) return nullptr;
  const WeaponType& w = WeaponTypeGet(type);
  Task* play = PlayGetTask();
  Task* t = TaskCreateFromDef(play, w.name);
  if (!t || !IsWeaponTask(t)) {
    if (t) TaskEnd(t);
    return nullptr;
  }
  WeaponsLiveCountAdd(1);
  WeaponData* d = Data(t);
  if (w.guidance == 2) t->draw = &WeaponDrawAlongVelocity;
  t->position = position;
  t->velocity = velocity;
  d->launchTick = SchedGameTicks;
  SetFrame(t->orientation, direction);
  TaskHandleSet(&d->launcher, launcher);
  SensorStateInit(&d->seeker, w.sensor, 1.0);
  GroundProbeInit(position, &d->groundProbe);
  d->trail = w.trail == 1 ? WeaponTrailCreate(t, w.trailLength) : nullptr;
  d->type = type;
  d->launchDelay = w.launchDelay;
  d->life = 0;
  d->seekerGrace = w.seekerGrace;
  d->motor = 0.0;
  d->hold = hold;
  d->proximityStage = 1;
  d->stageDistance = 200000.0;
  d->range = range == -1.0 ? w.maxRange : range;
  d->released = d->releaseDelay = d->warned = 0;
  d->lastVehicle = 0;
  d->pitchRate = d->yawRate = 0.0;
  d->ballisticVelocity = velocity;
  TaskHandleClear(&d->target);
  TaskHandleClear(&d->firstTarget);
  if ((w.guidance == 1 || w.guidance == 3) && target) {
    TaskHandleSet(&d->target, target);
    TaskHandleSet(&d->firstTarget, target);
  }
  d->targetPoint = w.guidance == 2 && targetPoint ? *targetPoint : Vec{0, 0, 0};
  d->launcherPlayer = launcher ? int32_t(int8_t(launcher->player)) : -1;
  if (d->launcherPlayer != -1 && launcher && launcher->player != kPlayerComputer) {
    int32_t p[1] = {int32_t(w.weight) * 3 + 1500};
    if (w.weaponClass == 3) p[0] /= 2;
    ForcePlayEffect(0, nullptr, p, nullptr, 0);
  }
  GameTrace("weapon+", "%d type %d %s launcher %d target %d range %.0f at %.0f %.0f %.0f", t->id, type, w.name,
            launcher ? launcher->id : -1, target ? target->id : -1, d->range, position.x, position.y,
            position.z);
  return t;
}

// The task owns the data, which WeaponDestroy frees. The type stays 0 until WeaponLaunch sets it
// with the rest of the flight state. Side 9 belongs to neither group in TaskIsHostile, so a weapon
// does not count as hostile to a battery.
void WeaponCreate(Task* t) {
  auto* d = new WeaponData{};
  t->data = d;
  t->run = &WeaponRun;
  t->destroy = &WeaponDestroy;
  t->draw = &WeaponDraw;
  t->listMask |= (1u << 4) | (1u << 8);
  t->side = 9;
  SignatureInit(&d->signature, 0.5, 0.5);
  d->wobbleTarget = d->wobble = 0.0;
  d->launcherPlayer = -1;
  d->type = 0;
}

void WeaponDestroy(Task* t) {
  ModelRelease(t->model);
  t->model = nullptr;
  delete Data(t);
  t->data = nullptr;
}

// Order matters: steering turns the nose, then motor and velocity are worked out, the weapon
// moves, and the ground probe is updated for the new place before Fuse and Dispense read it.
void WeaponRun(Task* t) {
  if (!SchedIsRunning()) return;
  WeaponData* d = Data(t);
  const WeaponType& w = WeaponTypeGet(d->type);
  if (w.wobble != 0.0) {
    if ((((SchedGameTicks + t->defSerial) >> 5) & 1) == 0) d->wobbleTarget = RandomUnit() * 2.0 - 1.0;
    d->wobble = d->wobble * 0.95 + d->wobbleTarget * 0.05;
  }
  if (w.wobble != 0.0 || w.roll != 0.0) {
    Matrix r;
    MatRotationZ(r, (w.wobble * d->wobble + w.roll * 0.25) * 0.2);
    MatMultiply(t->orientation, t->orientation, r);
  }
  TaskHandleRefresh(&d->target);
  TaskHandleRefresh(&d->firstTarget);
  TaskHandleRefresh(&d->launcher);
  if (Task* target = TaskHandleGet(&d->target)) {
    if ((w.guidance == 1 || w.guidance == 3) && d->motor > 0.05) Steer(t, d, target);
    if (w.guidance == 1) SeekerTrack(t, d, target);
  }
  if (d->seekerGrace) --d->seekerGrace;
  if (d->launchDelay && !d->hold) {
    if (--d->launchDelay == 0) {
      // Ticks to cover the range plus an allowance for the build-up of thrust. Range 100000, top
      // speed 1000 and ramp 20 give 115, and the next line adds 0 to 11.
      d->life = int32_t(d->range / w.maxSpeed + w.motorRamp * 0.75);
      d->life += int32_t(RandomUnit() * d->life * 0.1);
      if (w.motorSound == 1) {
        SfxPlayAt(t, nullptr, 15, &WeaponMotorSound);
        SfxPlayAt(t, nullptr, 16, nullptr);
      } else if (w.motorSound == 2) {
        SfxPlayAt(t, nullptr, 16, &WeaponMotorSound);
      }
    }
  }
  if (d->launchDelay == 0 && w.maxSpeed != 0.0) {
    d->motor += 1.0 / w.motorRamp;
    if (d->motor > 1.0) d->motor = 1.0;
    if (d->motor < 0.0) d->motor = 0.0;
  }
  // A life of 0 means no limit, not an expired one: before the launch delay has run out nothing
  // counts down.
  if (d->life) {
    if (--d->life == 0) {
      End(t, "burn-out");
      return;
    }
  }
  d->ballisticVelocity.z += kGravity;
  VecScale(d->ballisticVelocity, w.drag);
  if (w.guidance == 2) {
    const double speed = VecLength(d->ballisticVelocity);
    Vec dd;
    VecSub(dd, d->targetPoint, t->position);
    const double h = std::fmin(std::sqrt(dd.x * dd.x + dd.y * dd.y), 5000.0);
    // Aims above the point by half the horizontal distance, at most 2500, so the bomb comes in
    // from above; the allowance shrinks to 0 overhead. At 1000 away it is 500.
    dd.z -= 0.5 * h;
    if (!VecIsZero(dd) && speed > 0.0) {
      // The nudge is 2 percent of the speed, and restoring the length afterwards makes it change
      // the direction only.
      VecSetLength(dd, speed * 0.02);
      VecAdd(d->ballisticVelocity, d->ballisticVelocity, dd);
      VecSetLength(d->ballisticVelocity, speed);
    }
    t->velocity = d->ballisticVelocity;
  } else {
    // Thrust takes over from free fall: motor 0 is purely ballistic, 0.25 is three quarters
    // ballistic plus a quarter of top speed along the nose, and 1 is all nose.
    Vec b = d->ballisticVelocity;
    VecScale(b, 1.0 - d->motor);
    Vec f = Forward(t);
    VecScale(f, d->motor * w.maxSpeed);
    VecAdd(t->velocity, b, f);
  }
  VecAdd(t->position, t->position, t->velocity);
  GroundProbeUpdate(t->position, &d->groundProbe);
  Trace(t, d);
  // Once Fuse returns true the task has been ended, and neither t nor d may be touched.
  if (Fuse(t, d)) return;
  if (w.trail == 1) WeaponTrailPoint(t, d->trail, d->motor, w.trailSize);
  Dispense(t, d);
  if (NetUpdateDue(t, 8)) {
    uint8_t payload[kWeaponUpdateBytes];
    WeaponPackUpdate(t, d, payload);
    NetSendTaskUpdate(t, 0, payload, 131, 0);
  }
}

double WeaponSeekerCheck(int32_t type, Task* observer, Task* target, const Matrix& orientation,
                         int32_t lineOfSight) {
  const WeaponType& w = WeaponTypeGet(type);
  if (w.sensor == 0 || !target || !(target->listMask & w.targetMask)) return 0.0;
  // Looked up afresh at each call, which is how the shortened range of BatteryMissileFire reaches
  // the query.
  const WeaponSensor& row = WeaponSensorGet(w.sensor);
  SensorQuery q{};
  q.kind = row.kind;
  q.lineOfSight = lineOfSight;
  q.range = row.range;
  q.rangeSquared = row.range * row.range;
  q.signatureRange = row.range;
  q.cone = row.cone;
  q.tanHalfCone = row.tanHalfCone;
  q.observer = observer;
  q.target = target;
  q.orientation = orientation;
  return SensorDetect(q);
}

int32_t WeaponTargetId(Task* t) {
  // Replica data is another struct, so the remote case must be settled before Data is used.
  if (TaskIsRemote(t)) return t->data ? static_cast<WeaponReplicaData*>(t->data)->targetId : -1;
  if (!IsWeaponTask(t)) return -1;
  Task* target = TaskHandleGet(&Data(t)->target);
  return target ? target->id : -1;
}

int32_t WeaponLauncherId(Task* t) {
  if (TaskIsRemote(t) || !IsWeaponTask(t)) return -1;
  Task* l = TaskHandleGet(&Data(t)->launcher);
  return l ? l->id : -1;
}

// The start value doubles as a limit: weapons at 1073741824 or farther are not reported. Returns
// null when nothing nearer is homing on the task.
Task* WeaponNearestIncoming(Task* task) {
  Task* best = nullptr;
  double bestD = 1073741824.0;
  const int32_t n = TaskLists.listCount[8];
  for (int32_t i = 0; i < n; ++i) {
    Task* w = TaskLists.list[8][i];
    if (w->priority == -1 || w->id == -1 || WeaponTargetId(w) != task->id) continue;
    const double d = VecDistance(w->position, task->position);
    if (d < bestD) {
      bestD = d;
      best = w;
    }
  }
  return best;
}

int32_t WeaponTypeOf(Task* t) {
  if (t && TaskIsRemote(t))  // weapon replicas stand in the weapon list (8)
    return t->data && (t->listMask & (1u << 8)) ? static_cast<WeaponReplicaData*>(t->data)->type : -1;
  return IsWeaponTask(t) ? Data(t)->type : -1;
}

int32_t* WeaponWarnedFlag(Task* t) {
  if (t && TaskIsRemote(t))
    return t->data && (t->listMask & (1u << 8)) ? &static_cast<WeaponReplicaData*>(t->data)->warned : nullptr;
  return IsWeaponTask(t) ? &Data(t)->warned : nullptr;
}

int32_t WeaponCountHoming(Task* task) {
  int32_t count = 0;
  const int32_t n = TaskLists.listCount[8];
  for (int32_t i = 0; i < n; ++i) {
    Task* w = TaskLists.list[8][i];
    if (w->priority == -1 || w->id == -1) continue;
    if (WeaponTargetId(w) == task->id) ++count;
  }
  return count;
}

void WeaponModuleInstall() {
  static const char* const kRows[] = {
      "TASKTYPE_ALAMO",   "TASKTYPE_ARCHER",    "TASKTYPE_ADDER",   "TASKTYPE_FAB500",   "TASKTYPE_SA3",
      "TASKTYPE_SAN9",    "TASKTYPE_SA12",      "TASKTYPE_SA19",    "TASKTYPE_MATRAR530", "TASKTYPE_MATRAR550",
      "TASKTYPE_AIM120C", "TASKTYPE_AIM9X",     "TASKTYPE_AGM154A", "TASKTYPE_AGM154B",  "TASKTYPE_AGM154C",
      "TASKTYPE_AGM88C",  "TASKTYPE_BLU108B",   "TASKTYPE_BLU108",  "TASKTYPE_BLU97",    "TASKTYPE_GBU31",
      "TASKTYPE_GBU32",   "TASKTYPE_CBU97B",    "TASKTYPE_ROCKETPOD", "TASKTYPE_ROCKET"};
  for (const char* name : kRows) {
    TaskType h{};
    h.Create = &WeaponCreate;
    h.NetState = &WeaponSignature;
    h.CreateReplica = &WeaponCreateReplica;
    h.ReplicaUpdate = &WeaponReplicaUpdate;
    TaskTypeInstall(name, h);
  }
  GunModuleInstall();
}

// The gun module gets the same hook, so one call covers both; null switches it off here.
void WeaponSetHitHook(void (*hit)(Task*, Task*)) {
  g_hitHook = hit;
  GunSetHitHook(hit);
}

// The hook is limited to game mode 1 and needs a launcher that still exists; hits without one are
// passed over silently.
void WeaponCallHitHook(Task* launcher, Task* hit) {
  const Session* s = SessionGet();
  if (g_hitHook && launcher && s && s->gameMode == 1) g_hitHook(launcher, hit);
}
