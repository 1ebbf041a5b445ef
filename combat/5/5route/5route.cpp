/*
 * Turns route, terrain and autopilot goals into a steering point and a style, which AiSteer then
 * flies; the speed modes write the throttle instead. z grows downward, so a smaller z is higher;
 * lengths are in centimetres and velocities per tick, 30 ticks to the second. Order matters within
 * a tick: the route step sets the point, the terrain step may replace it using the last ground
 * prediction, and AiSteer follows both. ComputerPilotsInstall hands these steps to the controls
 * and the aircraft as hooks.
 */
#include "5route/5route.h"

#include <cmath>

#include "0task/0task.h"
#include "2world/2world.h"
#include "5ai/5ai.h"
#include "5input/5input.h"
#include "5plane/5plane.h"
#include "5planectl/5planectl.h"
#include "5waypoint/5waypoint.h"
#include "5warn/5warn.h"
#include "5wingman/5wingman.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kActionEngineOff = 3;
// The prediction's skip count doubles per kilometre of height; from 33 km up
// 2^31 would overflow, so it stops at 2^30 (a year of ticks).
constexpr int32_t kMaxSkipPower = 30;

// Paces the completion of "Level"; one for the program (only the player levels).
int32_t g_levelCountdown = 0;

double Clamp(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }
Vec Row(const Matrix& m, int i) { return Vec{m.m[i][0], m.m[i][1], m.m[i][2]}; }
double GroundZ(double x, double y) { return double(WorldHeightAt(int32_t(x), int32_t(y), 0)); }
double HorizontalDistance(const Vec& a, const Vec& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
}
// RouteClimbLimit, TerrainWarningUpdate and AutopilotTerrainOverride test the same 128 directly,
// so a change here has to be made there too.
bool IsComputer(const Task* t) { return t->player >= 128; }
bool GearUp(const AircraftData* d) {
  return d->gearNose == 0.0 && d->gearLeft == 0.0 && d->gearRight == 0.0;
}
const Waypoint* CurrentWaypoint(const AircraftData* d) {
  const Route& r = d->route;
  if (r.count <= 0 || !r.waypoints) return nullptr;
  // Wraps both ways: with 4 waypoints, current 5 gives 1 and -1 gives 3.
  return &r.waypoints[((r.current % r.count) + r.count) % r.count];
}
// A new vertical offset dz' for the same run: the point's z moves by the difference.
void LimitSlope(Vec& S, const Vec& p, double climb, double descent) {
  const double dz = S.z - p.z;
  const double limited = ClampSlope(HorizontalDistance(p, S), dz, dz < 0.0 ? climb : descent);
  S.z += limited - dz;
}

}  // namespace

void RouteResetShared() { g_levelCountdown = 0; }

// ---------------------------------------------------------------- route

bool WaypointIsLow(Task* t) {
  AircraftData* d = PlaneData(t);
  if (!d || IsComputer(t)) return false;
  const Waypoint* w = CurrentWaypoint(d);
  if (!w) return false;
  // The type's height as a z offset. With aiHeightA 15000, a waypoint 14200 above its ground has
  // dw -14200, between -16000 and -14000, and counts as low. So does one within 1000 of its
  // ground, or one less than 15000 above the ground under the aircraft.
  const double m = -d->planeType->aiHeightA;
  const double hw = GroundZ(w->x, w->y);
  const double hp = GroundZ(t->position.x, t->position.y);
  const double dw = w->z - hw;
  if (w->action == kActionEngineOff) return false;
  return (m - 1000.0 < dw && dw < m + 1000.0) || (-1000.0 < dw && dw < 1000.0) ||
         w->z > hp + m;
}

bool AiRouteEngaged(Task* t) {
  AircraftData* d = PlaneData(t);
  if (!d) return false;
  if (IsComputer(t) || !d->autopilotOn || d->autopilotMode != 0) return d->pilot.routeEngaged != 0;
  // At a low waypoint AiSteerToPoint already follows the ground, so the terrain steps that ask
  // this function leave its point alone.
  return !WaypointIsLow(t);
}

void AiSteerToPoint(Task* t, double heightOffset, double lookAhead) {
  AircraftData* d = PlaneData(t);
  if (!d) return;
  ComputerPilotBlock& pb = d->pilot;
  const Vec p = t->position;
  Vec dir;
  VecSub(dir, pb.steeringPoint, p);
  if (VecIsZero(dir)) dir = Vec{100.0, 0.0, 0.0};
  Vec unit = dir;
  VecNormalize(unit);
  const double c = std::fmax(0.0, VecDot(unit, Row(t->orientation, 2)));
  // c is 1 with the nose on the point and 0 from 90 degrees off, so a turn aims up to 40000
  // higher; at 60 degrees off it is 20000.
  const double zt = heightOffset - (1.0 - c) * 40000.0;
  Vec S;
  if (IsComputer(t) && d->wingmanSlot == -1) {
    Vec step = unit;
    VecScale(step, lookAhead);
    VecAdd(S, p, step);
    S.z = GroundZ(S.x, S.y) + zt;
  } else {
    // One sample per 2500, so a lookAhead of 50000 takes 20; the minimum of 1 makes sure S gets
    // set.
    int32_t n = int32_t(lookAhead * 0.0004);
    if (n < 1) n = 1;
    double highest = 0.0;
    for (int32_t k = 1; k <= n; ++k) {
      Vec step = unit;
      VecScale(step, 2500.0 * k);
      VecAdd(S, p, step);
      const double g = GroundZ(S.x, S.y);
      if (k == 1 || g < highest) highest = g;
    }
    // Averaging with the previous call's highest ground spreads a sudden rise over two calls:
    // ground going from 0 to -10000 gives -5000, then -10000. The memory keeps the raw value, not
    // the average.
    S.z = (highest + pb.terrainMemory) / 2.0 + zt;
    pb.terrainMemory = highest;
  }
  if (d->planeType->craft == CRAFT_PLANE) LimitSlope(S, p, 70.0, 0.363);
  pb.steeringPoint = S;
}

void RouteClimbLimit(Task* t) {
  AircraftData* d = PlaneData(t);
  if (!d || t->player >= 128) return;
  ComputerPilotBlock& pb = d->pilot;
  const Vec p = t->position;
  Vec dir;
  VecSub(dir, pb.steeringPoint, p);
  if (VecIsZero(dir)) dir = Vec{100.0, 0.0, 0.0};
  VecSetLength(dir, 50000.0);
  Vec S;
  VecAdd(S, p, dir);
  S.z = -d->autopilotAltitude;
  // The allowed climb grows with speed: 600 per tick gives 414.81 * 0.0945, about 39 degrees.
  // Below about 238 it stays at 5, above about 926 at 70.
  const double degrees = Clamp((d->speed - 185.19) * 0.00135 * 70.0, 5.0, 70.0);
  LimitSlope(S, p, std::tan(degrees * kPi / 180.0), 0.839);
  pb.steeringPoint = S;
}

void AiFollowRoute(Task* t) {
  AircraftData* d = PlaneData(t);
  if (!d) return;
  ComputerPilotBlock& pb = d->pilot;
  // 1.
  if (AiCombatStep(t)) {
    pb.steeringState = kStyleCombat;
    return;
  }
  // 2.
  if (d->route.count <= 0 || !d->route.waypoints) {
    pb.steeringPoint = Vec{t->position.x + t->velocity.x, t->position.y + t->velocity.y, t->position.z};
    return;
  }
  // 3.
  RouteSteerTarget(t, pb.steeringPoint, d->routeSideOffset, d->routeHeightOffset);
  // A point equal to the position would give no direction to steer in.
  if (VecEqual(pb.steeringPoint, t->position)) pb.steeringPoint.x += 100.0;
  // 4.
  if (WaypointIsLow(t)) {
    AiSteerToPoint(t, -d->autopilotValues[0], 50000.0);
    pb.steeringState = kStyleLowRoute;
  } else {
    // Computer pilots come here at any height, as WaypointIsLow is false for them, and
    // RouteClimbLimit then leaves their point unchanged.
    RouteClimbLimit(t);
    pb.steeringState = kStyleRoute;
  }
}

void AiHoldHeading(Vec& out, Task* t) {
  AircraftData* d = PlaneData(t);
  if (!d) {
    VecZero(out);
    return;
  }
  ComputerPilotBlock& pb = d->pilot;
  // AiSteerToPoint works in place on the pilot block, so both fields it writes are saved and put
  // back; a changed terrainMemory would skew the next averaged height.
  const Vec kept = pb.steeringPoint;
  const double memory = pb.terrainMemory;
  pb.steeringPoint = Vec{t->position.x + 100000.0 * t->velocity.x,
                         t->position.y + 100000.0 * t->velocity.y, t->position.z};
  AiSteerToPoint(t, -d->autopilotValues[0], 50000.0);
  out = pb.steeringPoint;
  pb.steeringPoint = kept;
  pb.terrainMemory = memory;
}

// ---------------------------------------------------------------- terrain

void PredictPosition(Task* t, Vec& out, double seconds) {
  out = t->velocity;
  VecScale(out, 30.0 * seconds);
  VecAdd(out, out, t->position);
}

// Bisects the path and returns the squared distance from origin to the point that hit, or 0 for
// none. The midpoint is tested first, then the near half before the far one. The depth limit
// allows at most 63 tested points for a player and 31 otherwise.
double TerrainHitSearch(const Vec& end, const Vec& start, const Vec& origin, double referenceZ,
                        int32_t depth, int32_t playerFlag, double span) {
  const Vec M{(start.x + end.x) * 0.5, (start.y + end.y) * 0.5, (start.z + end.z) * 0.5};
  // Drops the whole stretch when its midpoint is higher than ground rising 2.5 per unit of span
  // from the reference could reach, with 3500 to spare.
  if (M.z < referenceZ - 2.5 * span - 3500.0) return 0.0;
  const double g = GroundZ(M.x, M.y);
  if (M.z > g - 3500.0) {
    Vec d;
    VecSub(d, M, origin);
    return VecLengthSq(d);
  }
  if (depth >= (playerFlag ? 5 : 4)) return 0.0;
  const double r = TerrainHitSearch(M, start, origin, referenceZ, depth + 1, playerFlag, span * 0.5);
  if (r != 0.0) return r;
  return TerrainHitSearch(end, M, origin, g, depth + 1, playerFlag, span * 0.5);
}

void TerrainWarningUpdate(Task* t) {
  AircraftData* d = PlaneData(t);
  if (!d) return;
  ComputerPilotBlock& pb = d->pilot;
  // 1.
  if (!GearUp(d)) {
    pb.timeToImpact = 0.0;
    d->groundProximity = 0.0;
    return;
  }
  // 2.
  if (pb.checkCountdown != 0) {
    // The countdown is set only after a search without a hit, so the warning values kept meanwhile
    // are zeros. After a hit it is 0 and the next tick searches again.
    --pb.checkCountdown;
    return;
  }
  // 3.
  const bool player = t->player < 128 || d->wingmanSlot != -1;
  const double T = player ? 6.0 : 7.0;
  const Vec p = t->position;
  const double zg = p.z + d->heightAboveGround;
  Vec P;
  PredictPosition(t, P, T);
  const double D = HorizontalDistance(p, P);
  // 4.
  const double r = TerrainHitSearch(P, p, p, zg, 0, player ? 1 : 0, D);
  if (r == 0.0) {
    // 5.
    int32_t n = int32_t(d->heightAboveGround / 100000.0) - 2;
    if (n > kMaxSkipPower) n = kMaxSkipPower;
    // At 10 km n is 8 and 256 ticks are skipped; at 2.5 km n is 0 and one is; below 2 km n is
    // negative and none are.
    pb.checkCountdown = n >= 0 ? int32_t(1) << n : 0;
    pb.timeToImpact = 0.0;
    d->groundProximity = 0.0;
    return;
  }
  // 6.
  const double dist = std::sqrt(r);
  Vec ahead;
  VecSub(ahead, P, p);
  const double full = VecLength(ahead);
  if (!VecIsZero(ahead)) VecSetLength(ahead, dist);
  VecAdd(pb.impactPoint, p, ahead);
  pb.escapePoint = pb.impactPoint;
  if (pb.impactPoint.z > p.z) pb.escapePoint.z = p.z;
  // Raised by 1000 plus the path left beyond the hit, so a nearer hit asks for a steeper pull-up:
  // with 109179 of path and a hit three quarters along, by about 28300.
  pb.escapePoint.z -= 1000.0 + (full - dist);
  pb.timeToImpact = d->speed > 0.0 ? dist / d->speed / 30.0 : 5.0;
  // Full warning up to 4 seconds, then fading to 0 at T: 4.5 seconds with T 6 gives 1 - 0.5 / 2 =
  // 0.75.
  d->groundProximity =
      pb.timeToImpact <= 4.0 ? 1.0 : Clamp(1.0 - (pb.timeToImpact - 4.0) / (T - 4.0), 0.0, 1.0);
  pb.steeringState = kStyleUrgent;
}

void TerrainAvoidSteer(Task* t) {
  AircraftData* d = PlaneData(t);
  if (!d || !GearUp(d) || d->groundProximity == 0.0 || !AiRouteEngaged(t)) return;
  ComputerPilotBlock& pb = d->pilot;
  const double w = d->groundProximity;
  // Both points share x and y, so the blend in effect moves only the height.
  pb.steeringPoint = Vec{pb.impactPoint.x + w * (pb.escapePoint.x - pb.impactPoint.x),
                         pb.impactPoint.y + w * (pb.escapePoint.y - pb.impactPoint.y),
                         pb.impactPoint.z + w * (pb.escapePoint.z - pb.impactPoint.z)};
}

void AutopilotTerrainOverride(Task* t) {
  AircraftData* d = PlaneData(t);
  if (!d || t->player >= 128 || d->planeType->craft != CRAFT_PLANE || d->onGround || !GearUp(d) ||
      !AiRouteEngaged(t))
    return;
  const double w = d->groundProximity;
  // With the player's T of 6, 0.5 means 5 seconds to impact and the 0.9 below 4.2 seconds. The
  // negated test also returns on NaN.
  if (!(w >= 0.5)) return;
  if (w >= 0.9) d->pilot.steeringPoint = d->pilot.escapePoint;
  else TerrainAvoidSteer(t);
  d->pilot.steeringState = kStyleUrgent;
  d->pilot.steeringFlag = 0;
  AiSteer(t);
}

// ---------------------------------------------------------------- autopilot

bool AutopilotLevel(Task* t) {
  AircraftData* d = PlaneData(t);
  if (!d) return false;
  if (d->onGround) {
    d->controls.levelHold = 0;
    return false;
  }
  const Vec v = t->velocity;
  Vec h{v.x, v.y, 0.0};
  const bool moving = !VecIsZero(h);
  if (moving) VecNormalize(h);
  const bool level = std::fabs(t->orientation.m[0][2]) <= 0.009 && VecDot(v, h) >= 0.9996 &&
                     t->orientation.m[1][2] <= -0.9996 && d->groundProximity == 0.0;
  if (level) {
    // From 0, the first level tick makes the countdown -1, the second loads 10 and ten more bring
    // it to 0, so completion comes on the twelfth. Ticks that are not level leave it unchanged.
    if (g_levelCountdown < 0) {
      g_levelCountdown = 10;
      return false;
    }
    if (--g_levelCountdown == 0) {
      d->controls.throttleSet = 1.0;
      d->controls.throttleSetValid = 1;
      return true;
    }
    return false;
  }
  ComputerPilotBlock& pb = d->pilot;
  if (d->groundProximity != 0.0) {
    pb.steeringPoint = pb.escapePoint;
  } else {
    if (!moving) h = Vec{1.0, 0.0, 0.0};
    pb.steeringPoint = Vec{t->position.x + 1000000.0 * h.x, t->position.y + 1000000.0 * h.y,
                           t->position.z};
  }
  pb.steeringFlag = 0;
  pb.steeringState = kStyleRoute;
  AiSteer(t);
  return false;
}

void AutopilotHeadingHold(Task* t) {
  AircraftData* d = PlaneData(t);
  if (!d) return;
  if (d->onGround) {
    d->autopilotOn = 0;
    return;
  }
  const double a = d->autopilotValues[2] * kPi / 180.0;
  // 0 degrees points along +y and 90 along +x, hence sine for x and cosine for y.
  d->pilot.steeringPoint = Vec{t->position.x + 100000.0 * std::sin(a),
                               t->position.y + 100000.0 * std::cos(a), -d->autopilotAltitude};
  d->pilot.steeringState = kStyleRoute;
  d->pilot.steeringFlag = 0;
  AiSteer(t);
}

namespace {
void HoldSpeed(Task* t, AircraftData* d, double wanted) {
  double throttle = 0.0;
  int32_t brake = 0;
  SpeedHoldThrottle(t, wanted, &throttle, &brake);
  d->controls.throttleSet = throttle;
  d->controls.throttleSetValid = 1;
  if (brake) d->controls.commands[kAiAirbrake] = 1;
}
}  // namespace

void AutothrottleMatchTarget(Task* t) {
  AircraftData* d = PlaneData(t);
  if (!d) return;
  if (d->onGround) {
    d->autopilotOn = 0;
    return;
  }
  TaskHandleRefresh(&d->radar.lock);
  Task* lock = TaskHandleGet(&d->radar.lock);
  // Without a locked target there is no speed to match, so the mode switches itself off.
  if (!lock) {
    d->autopilotOn = 0;
    return;
  }
  const AircraftData* ld = PlaneData(lock);
  HoldSpeed(t, d, ld ? ld->speed : VecLength(lock->velocity));
}

void AutothrottleHold(Task* t) {
  AircraftData* d = PlaneData(t);
  if (!d) return;
  if (d->onGround) {
    d->autopilotOn = 0;
    return;
  }
  HoldSpeed(t, d, d->autopilotValues[1]);
}

void AutopilotModeStep(Task* t, int32_t mode) {
  AircraftData* d = PlaneData(t);
  if (!d) return;
  switch (mode) {
    case 0:
      if (d->route.count > 0 && d->route.waypoints) {
        AiFollowRoute(t);
        TerrainAvoidSteer(t);
        AiSteer(t);
      }
      break;
    case 1: AutopilotHeadingHold(t); break;
    case 2: AutothrottleMatchTarget(t); break;
    case 3: AutothrottleHold(t); break;
    default: break;
  }
}

// ---------------------------------------------------------------- the pilot

void ComputerPilotTick(Task* t) {
  // A wingman's own behaviour sets its steering point and target.
  if (const AircraftData* d = PlaneData(t); d && d->wingmanSlot != -1) {
    // This branch returns before AiFollowRoute and TerrainAvoidSteer, which could overwrite the
    // wingman's own point.
    WingmanThink(t);
    WingmanReactToThreats(t);
    AiSteer(t);
    WingmanCombatTick(t);
    AiTrace(t);
    return;
  }
  AiFollowRoute(t);
  WarningsUpdate(t);
  TerrainAvoidSteer(t);
  AiSteer(t);
  AiFireWeapon(t);
  AiTrace(t);
}

void ComputerPilotReset(Task* t) {
  AutopilotReset(t);
  WarnBingoTimerReset();
}

namespace {
int32_t LevelStep(Task* t) { return AutopilotLevel(t) ? 1 : 0; }
}  // namespace

void ComputerPilotsInstall() {
  // Static, so the addresses handed over stay valid after the return. Entries go by position and
  // must follow the struct's field order.
  static const ControlsHooks controls{nullptr, &LevelStep, &WarningsUpdate, &ComputerPilotTick,
                                      &AutopilotModeStep, nullptr};
  ControlsSetPilotHooks(&controls);
  static const PlanePilotHooks pilot{&TerrainWarningUpdate, &AutopilotTerrainOverride,
                                     &ComputerPilotReset};
  PlaneSetPilotHooks(&pilot);
  PlaneControlsSetAutopilotReset(&ComputerPilotReset);
}
