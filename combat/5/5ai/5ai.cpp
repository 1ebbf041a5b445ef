/*
 * Flies and fights for the computer's aircraft by setting the same stick, throttle and command
 * buttons that the aircraft's controls carry. AiCombatStep checks the weapons, picks a target and
 * lets AiPursueTarget place a steering point behind it, which AiManoeuvreStep then bends. AiSteer
 * turns that point into stick and throttle, while AiFireWeapon decides separately about buttons
 * for weapons and bay doors. The steps share the pilot block of the aircraft: steering point,
 * style, manoeuvre state, timers and the previous commands. Many decisions run only on some ticks,
 * shifted by the task's serial so that aircraft do not all act together.
 */
#include "5ai/5ai.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "0task/0task.h"
#include "0trace/0trace.h"
#include "2world/2world.h"
#include "5plane/5plane.h"
#include "5sensor/5sensor.h"
#include "5session/5session.h"
#include "5waypoint/5waypoint.h"
#include "5weapon/5weapon.h"
#include "5weaptype/5weaptype.h"

namespace {

// The largest int32_t, so the test `landingWaitEnd < now` cannot succeed until a real deadline has
// been stored.
constexpr int32_t kNoWaitEnd = 2147483647;
constexpr int32_t kActionEngineOff = 3;
constexpr int32_t kActionBomb = 4;
// A pitch or roll authority below this counts as this: a plane type with no
// authority would divide the commands by zero.
constexpr double kMinAuthority = 0.001;

double Clamp(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }
double Sign(double v) { return v < 0.0 ? -1.0 : 1.0; }

// The rows of an orientation are the body's axes in world coordinates: 0 side, 1 up, 2 forward.
Vec Row(const Matrix& m, int i) { return Vec{m.m[i][0], m.m[i][1], m.m[i][2]}; }
Vec Sub(const Vec& a, const Vec& b) { return Vec{a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec Add(const Vec& a, const Vec& b) { return Vec{a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec Scaled(const Vec& a, double s) { return Vec{a.x * s, a.y * s, a.z * s}; }
Vec Cross(const Vec& a, const Vec& b) {
  Vec o;
  VecCross(o, a, b);
  return o;
}
Vec Unit(const Vec& v) {
  Vec o = v;
  // A zero vector stays zero instead of being divided by its own length; callers rely on this for
  // degenerate cross products.
  if (!VecIsZero(o)) VecNormalize(o);
  return o;
}
Vec WithLength(const Vec& v, double length) {
  Vec o = v;
  if (!VecIsZero(o)) VecSetLength(o, length);
  return o;
}
// M v for a frame of three rows.
Vec InFrame(const Vec rows[3], const Vec& v) {
  return Vec{VecDot(rows[0], v), VecDot(rows[1], v), VecDot(rows[2], v)};
}
double Dist2(const Vec& a, const Vec& b) {
  const Vec d = Sub(a, b);
  return VecLengthSq(d);
}
double HorizontalDistance(const Vec& a, const Vec& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
}
// World z points down, so a height above ground is this value minus the object's z. The
// coordinates are cut to whole numbers for the lookup.
double GroundZ(double x, double y) { return double(WorldHeightAt(int32_t(x), int32_t(y), 0)); }

// The helicopter's cyclic. Its nose holds no angle by itself (the rotor
// thrust is the only pitching moment), so the cyclic flies a speed, not a
// flight path: the wanted ground speed along each horizontal axis of the nose
// grows with the distance to the point (1/200 of it a tick, at most
// `maxSpeed`), the speed error gives the wanted nose and bank angle (sine 0.02
// per cm a tick, at most 0.25, about 14 degrees) and the angle error the
// stick. Near the point it comes to a hover over it and holds it there.
constexpr double kHoldDistanceGain = 0.005;
constexpr double kHoldSpeedGain = 0.02;
constexpr double kHoldAngleLimit = 0.25;
constexpr double kHoldStickGain = 100.0;
// The speed flown towards a landing point: 40 km/h, where the approach's
// speed-limited collective (75.93 - speed) x 0.0021390 + 0.85 still allows
// 0.93, above the hover.
constexpr double kApproachSpeed = 37.04;

void HelicopterCyclic(Task* t, const Vec& S, double maxSpeed, double* pitch, double* roll) {
  Vec fw = Row(t->orientation, 2);
  fw.z = 0.0;
  // A nose pointing straight up or down has no horizontal direction, so a fixed one stands in and
  // the frame stays valid.
  fw = VecIsZero(fw) ? Vec{1.0, 0.0, 0.0} : Unit(fw);
  const Vec rt{-fw.y, fw.x, 0.0};
  const Vec d = Sub(S, t->position);
  const Vec& v = t->velocity;
  // For a helicopter at rest and level with the point 2000 cm ahead, the wanted speed is 10 cm a
  // tick, the wanted nose sine 0.02 x (0 - 10) = -0.2 and the pitch stick -20. Past the point the
  // wanted speed changes sign, which brakes it.
  const double wantF = Clamp(kHoldDistanceGain * VecDot(d, fw), -maxSpeed, maxSpeed);
  const double wantR = Clamp(kHoldDistanceGain * VecDot(d, rt), -maxSpeed, maxSpeed);
  const double noseUp =
      Clamp(kHoldSpeedGain * (VecDot(v, fw) - wantF), -kHoldAngleLimit, kHoldAngleLimit);
  const double bankRight =
      Clamp(kHoldSpeedGain * (wantR - VecDot(v, rt)), -kHoldAngleLimit, kHoldAngleLimit);
  const Vec W{0.0, 0.0, -1.0};
  const double f = VecDot(W, Row(t->orientation, 2));  // nose-up sine
  const double r = VecDot(W, Row(t->orientation, 0));  // right-wing-up sine
  *pitch = Clamp(kHoldStickGain * (noseUp - f), -50.0, 50.0);
  *roll = Clamp(kHoldStickGain * (r + bankRight), -50.0, 50.0);
}

int32_t Now() { return SchedGameTicks; }
bool IsComputer(const Task* t) { return t->player >= 128; }
bool HasPlayerIndex(const Task* t, const AircraftData* d) {
  return t->player < 128 || d->wingmanSlot != -1;
}
int32_t Serial(const Task* t) { return t->defSerial; }
void Press(AircraftData* d, int32_t code) { d->controls.commands[code] = 1; }

Task* TargetOf(AircraftData* d) {
  TaskHandleRefresh(&d->pilot.target);
  return TaskHandleGet(&d->pilot.target);
}
Task* LockOf(AircraftData* d) {
  TaskHandleRefresh(&d->radar.lock);
  return TaskHandleGet(&d->radar.lock);
}
bool Live(const Task* t) { return t && t->priority != -1 && t->id != -1; }

const Waypoint* CurrentWaypoint(const AircraftData* d) {
  const Route& r = d->route;
  if (r.count <= 0 || !r.waypoints) return nullptr;
  // The C++ remainder keeps the sign of `current`; the second step brings it into range. With 4
  // waypoints, -1 becomes 3.
  const int32_t i = ((r.current % r.count) + r.count) % r.count;
  return &r.waypoints[i];
}
bool AtLandingWaypoint(const AircraftData* d) {
  const Waypoint* w = CurrentWaypoint(d);
  return w && w->action == kActionEngineOff;
}

// The bank of the forward axis from the vertical plane (0 wings level, up to
// 2 past inverted), and whether the aircraft is inverted (b2 > 0).
double BankMeasure(const Task* t, double* b2Out) {
  const Vec F = Row(t->orientation, 2);
  // The double cross product is the downward direction square to the nose, so its part along the
  // body's up axis is positive only when inverted. With the nose straight up or down it is zero
  // and the bank reads 0.
  const Vec B = Unit(Cross(Cross(Vec{0.0, 0.0, -1.0}, F), F));
  double b = VecDot(B, Row(t->orientation, 0));
  const double b2 = VecDot(B, Row(t->orientation, 1));
  // Past inverted the sine would shrink again; folding it keeps the measure growing, so a sine of
  // 0.5 becomes 1.5 and -0.5 becomes -1.5.
  if (b2 > 0.0) b = b < 0.0 ? -2.0 - b : 2.0 - b;
  if (b2Out) *b2Out = b2;
  return b;
}

// Rolls against the bank with the square of its size, divided by the size of the steering command,
// so that levelling acts mainly while little steering is asked. With k 0.2 and bank 0.5, a command
// of 0.1 gives -0.5; a command above 0.8 counts as 10 and gives only -0.005.
double WingLevelTerm(const Task* t, double k, double roll, double pitch) {
  const double b = BankMeasure(t, nullptr);
  double n = std::sqrt(roll * roll + pitch * pitch);
  if (n > 0.8) n = 10.0;
  if (n == 0.0) n = 0.0001;
  return Clamp(-k * std::fabs(b) * b / n, -2.0, 2.0);
}

}  // namespace

// ---------------------------------------------------------------- steering

double ClampSlope(double a, double b, double k) {
  // Zero is tested first, so the ratio never divides by it.
  if (a == 0.0 || std::fabs(b / a) <= k) return b;
  return k * a * Sign(b);
}

// Moves the throttle a little each call towards the wanted speed. The speed gained since the last
// call counts five times against the error, which eases the throttle before the speed is reached.
// It stores the speed for the next difference, so a second call in one tick would see no
// acceleration.
void SpeedHoldThrottle(Task* t, double wanted, double* throttle, int32_t* airbrake) {
  AircraftData* d = PlaneData(t);
  if (!d) return;
  const double V = d->speed;
  const double T = d->throttle;
  const double a = (V - d->pilot.previousSpeed) * 5.0;
  d->pilot.previousSpeed = V;
  // At 500 with 600 wanted and the speed steady, the throttle rises by 100 x 0.00036 = 0.036. If
  // the speed already grew by 10 since the last call, it rises by half that.
  const double step = Clamp(((wanted - V) - a) * 0.00036, -2.0, 2.0);
  const double v = T + step;
  double out = v >= 1.0 ? 1.0 : v < 0.7 ? 0.7 : v;
  const double shortBy = wanted - V;
  const int32_t brake = out <= 0.7 || shortBy < -16.5 ? 1 : 0;
  // Maximum throttle starts at a shortfall above 138.89 and lasts until it drops to 92.59. The gap
  // keeps the throttle from flickering around a single limit.
  if ((shortBy > 138.89 && T >= 1.0) || (shortBy > 92.59 && T > 1.0))
    out = d->planeType->maxThrottle;
  if (throttle) *throttle = out;
  if (airbrake) *airbrake = brake;
}

void AutopilotReset(Task* t) {
  AircraftData* d = PlaneData(t);
  if (!d) return;
  ComputerPilotBlock& p = d->pilot;
  // Starting from the present speed and height makes the first differences of SpeedHoldThrottle
  // and of the helicopter's collective zero instead of a jump.
  p.previousSpeed = d->speed;
  p.previousHeight = p.terrainMemory = t->position.z;
  // Through the attacker count: a cleared handle would leave the old target
  // counting this aircraft among its attackers.
  PlaneClearTarget(t);
  TaskHandleClear(&p.target);
  p.landingState = p.descentFlag = 0;
  p.steeringState = 0;
  p.missileTimer = 0;
  p.manoeuvreTimer = 0;
  p.previousRoll = p.previousPitch = 0.0;
  p.landingWaitEnd = kNoWaitEnd;
}

void AiSteer(Task* t) {
  AircraftData* d = PlaneData(t);
  if (!d) return;
  if (d->planeType->craft == CRAFT_PLANE) AiSteerPlane(t);
  else if (d->planeType->craft == CRAFT_HELICOPTER) AiSteerHelicopter(t);
}

// Measures the error to the steering point in a frame along the flight path, forms roll and pitch
// as ratios of sideways and upward error to forward distance, then scales and damps them.
// kStyleUrgent goes straight to the stick and leaves the throttle alone; the other styles also set
// throttle and airbrake and pass through the bank limiter.
void AiSteerPlane(Task* t) {
  AircraftData* d = PlaneData(t);
  if (!d) return;
  ComputerPilotBlock& pb = d->pilot;
  ControlInput& c = d->controls;
  const Vec p = t->position, v = t->velocity, S = pb.steeringPoint, Vt = pb.steeringDirection;
  const int32_t s = pb.steeringState;
  // 1. The steering frame follows the velocity.
  Vec M[3];
  // Without a velocity there is no flight path to build the frame on, so the body's own axes take
  // its place.
  if (!VecIsZero(v)) {
    M[2] = Unit(v);
    M[0] = Unit(Cross(Row(t->orientation, 1), M[2]));
    M[1] = Cross(M[2], M[0]);
  } else {
    M[0] = Row(t->orientation, 0);
    M[1] = Row(t->orientation, 1);
    M[2] = Row(t->orientation, 2);
  }
  const Vec d1 = InFrame(M, Sub(S, p));
  Vec dv = d1;
  double roll = 0.0, pitch = 0.0, damping = 0.0015;
  bool close = false;
  if (s == kStyleUrgent) {
    // 2.
    if (dv.z < 1.0) {
      // A point abeam or behind gives no usable ratio, so the stick goes to a full fixed
      // deflection towards its side.
      roll = dv.x >= 0.0 ? 50.0 : -50.0;
      pitch = dv.y >= 0.0 ? 80.0 : -80.0;
    } else {
      roll = 25.0 * dv.x / dv.z;
      pitch = 40.0 * dv.y / dv.z;
    }
  } else {
    // 3.
    if (pb.steeringFlag && (s == 0 || s == 1 || s == 3)) {
      // Station keeping begins nearer than it ends: in style 3 it starts within 40000 cm and lasts
      // to 50000, in the others 50000 and 60000. The flag saved at the end of the last call
      // selects the limit, so the aircraft does not switch at every small change of distance.
      const double D2 = Dist2(S, p);
      if (s == 3) close = pb.closeFlag ? D2 < 2.5e9 : D2 < 1.6e9;
      else close = pb.closeFlag ? D2 < 3.6e9 : D2 < 2.5e9;
    }
    // 4. The target 3 s ahead against the aircraft 0.75 s ahead.
    if (s == kStyleCombat && !close)
      dv = InFrame(M, Sub(Add(S, Scaled(Vt, 90.0)), Add(p, Scaled(v, 22.5))));
    // 5.
    double throttle = 0.0;
    int32_t brake = 0;
    if (pb.steeringFlag && VecDot(v, Vt) > 0.0) {
      const Vec e = InFrame(M, Sub(Add(S, Scaled(Vt, 150.0)), Add(p, Scaled(v, 150.0))));
      // Both positions are carried 150 ticks ahead, so a gap that is already closing asks for less
      // speed. A remaining 20000 cm ahead asks for 100 more than the present speed.
      double wanted = d->speed + 0.005 * e.z;
      const double floor = HasPlayerIndex(t, d) ? 324.07 : 601.85;
      if (wanted < floor) wanted = floor;
      SpeedHoldThrottle(t, wanted, &throttle, &brake);
    } else {
      SpeedHoldThrottle(t, d->autopilotValues[1], &throttle, &brake);
      pb.previousSpeed = d->speed;
    }
    c.throttleSet = throttle;
    c.throttleSetValid = 1;
    if (brake) Press(d, kAiAirbrake);
    if (!close) {
      // 6.
      const double cf = VecDot(Unit(Sub(S, p)), Row(t->orientation, 2));
      // The point is abeam or behind, where the ratios are useless. The aircraft flies at a
      // substitute point instead: 100000 cm to the side the target is on, 40000 ahead and 25000
      // up, taken from its horizontal heading.
      if (cf <= 0.01) {
        Vec hf = Row(t->orientation, 2);
        hf.z = 0.0;
        hf = VecIsZero(hf) ? Vec{1.0, 0.0, 0.0} : Unit(hf);
        const Vec q{-hf.y, hf.x, 0.0};
        Vec T = VecDot(Sub(S, p), q) > 0.0 ? Add(p, Scaled(q, 100000.0)) : Sub(p, Scaled(q, 100000.0));
        T.z = p.z - 25000.0;
        T.x += 40000.0 * hf.x;
        T.y += 40000.0 * hf.y;
        const Vec tv = InFrame(M, Sub(T, p));
        // The turn point lies 400 m ahead; a velocity far off the nose could
        // still bring its forward distance to 0.
        const double tz = std::fabs(tv.z) < 1.0 ? (tv.z < 0.0 ? -1.0 : 1.0) : tv.z;
        roll = tv.x / tz;
        pitch = tv.y / tz;
        // Instead of pushing the nose down, the aircraft rolls with at least 0.4 until the point
        // lies above it in its own frame.
        if (pitch < 0.0) {
          pitch = 0.0;
          if (std::fabs(roll) < 0.4) roll = roll < 0.0 ? -0.4 : 0.4;
        }
      } else {
        const bool facing = cf > 0.6;
        const double cc = cf < 0.2 ? 0.2 : cf;
        double z = dv.z;
        // The forward distance counts as at least 50000 cm, which keeps the stick calm close in. A
        // side error of 5000 at 10000 ahead, with the nose on the point, gives a roll of 0.2
        // instead of 1.0.
        if (std::fabs(z) < 50000.0) z = z < 0.0 ? -50000.0 : 50000.0;
        if (s == kStyleCombat) {
          roll = 3.0 * dv.x / std::fabs(z);
          pitch = 2.0 * dv.y / std::fabs(z);
        } else {
          roll = 2.0 * cc * dv.x / std::fabs(z);
          pitch = 2.0 * cc * dv.y / std::fabs(z);
        }
        if (facing) roll += WingLevelTerm(t, 0.2, roll, pitch);
      }
    } else {
      // 7. Station keeping.
      const Vec e = InFrame(M, Sub(Add(S, Scaled(Vt, 90.0)), Add(p, Scaled(v, 22.5))));
      // Beyond 10000 cm ahead or behind, the sideways error is reduced in proportion to the
      // distance.
      double zs = std::fabs(d1.z) * 0.0001;
      if (zs < 1.0) zs = 1.0;
      const double w = e.x / zs;
      // The fourth power leaves a wide quiet zone: a side error of 750 gives about 0.044, and from
      // 1500 on the roll stays at 0.7.
      roll = std::fabs(w) < 1500.0 ? 0.7 * Sign(w) * std::pow(std::fabs(w) / 1500.0, 4.0)
                                   : 0.7 * Sign(w);
      double g = e.z;
      if (std::fabs(g) < 500.0) g = g > 0.0 ? 500.0 : -500.0;
      if (VecDot(Unit(Sub(p, S)), Vt) < 0.8 && g < 0.0) g = -g;
      pitch = e.y / g;
      // Small height errors are weakened by their square; at 250 cm only a quarter of the pitch is
      // left.
      if (std::fabs(e.y) < 500.0) pitch *= (0.002 * e.y) * (0.002 * e.y);
      double b2 = 0.0;
      BankMeasure(t, &b2);
      const double term = WingLevelTerm(t, 0.04, roll, pitch);
      // While upright, a levelling term of 0.3 or more is left out so that it does not overrule
      // the station keeping. When inverted it is added whatever its size.
      if (!(b2 <= 0.0 && std::fabs(term) >= 0.3)) roll += term;
    }
    // 9. Bank limiter.
    const double L = d->planeType->aiSteer;
    // Zero switches the limiter off. With a limit of 60, a bank above 0.9 refuses further roll to
    // that side, and the damping of 1.0 then subtracts the whole previous roll, which turns the
    // stick back.
    if (L != 0.0) {
      const double b = BankMeasure(t, nullptr);
      if (std::fabs(b) > 0.015 * L && ((b >= 0.0 && roll > 0.0) || (b < 0.0 && roll < 0.0))) {
        roll = 0.0;
        damping = 1.0;
      }
    }
    // 10.
    roll = 25.0 * roll / std::fmax(d->rollAuthority, kMinAuthority);
    // Dividing by the authority gives an aircraft that answers weakly a larger stick for the same
    // wanted turn.
    pitch = 40.0 * pitch / std::fmax(d->pitchAuthority, kMinAuthority);
  }
  // 11.
  roll -= damping * pb.previousRoll;
  pitch -= 0.003 * pb.previousPitch;
  c.stickX = roll;
  c.stickY = pitch;
  c.rudder = 0.0;
  // The damped commands are what is kept, so each call subtracts a part of what was really sent,
  // not of the raw wish.
  pb.previousRoll = roll;
  pb.previousPitch = pitch;
  pb.closeFlag = close ? 1 : 0;
}

// Flies a helicopter and steps it through a landing: approach at 100 m above the ground, climb
// over the point, descend, wait on the ground, then leave for the next waypoint. landingState and
// descentFlag hold the progress between calls, and the height of the steering point is rewritten
// on the way.
void AiSteerHelicopter(Task* t) {
  AircraftData* d = PlaneData(t);
  if (!d) return;
  ComputerPilotBlock& pb = d->pilot;
  ControlInput& c = d->controls;
  const Vec p = t->position, v = t->velocity;
  const int32_t now = Now();
  const double h = GroundZ(p.x, p.y);
  const double above = h - p.z;  // height above ground
  // 1. Take-off after a landing.
  if (pb.landingWaitEnd < now && AtLandingWaypoint(d)) {
    // The wait has run out. Moving on to the next waypoint and clearing the landing state together
    // keeps the helicopter from starting to land here again.
    WaypointsStep(&d->route, 1);
    pb.landingState = pb.descentFlag = 0;
    pb.landingWaitEnd = kNoWaitEnd;
  }
  // 2. Waiting on the ground.
  if (pb.descentFlag && d->onGround && pb.landingWaitEnd != kNoWaitEnd) {
    c.rudder = 0.0;
    // While the wait runs, nothing below may compute a new collective, or the helicopter would
    // lift off early.
    return;
  }
  // 3. The ratio's forward distance is at least one unit: a point exactly
  // abeam would divide by zero.
  auto frame = [&](Vec& dv, double& ratio) {
    dv = Sub(pb.steeringPoint, p);
    MatRotate(dv, t->orientation);
    ratio = dv.x / std::fmax(std::fabs(dv.z), 1.0);
  };
  Vec dv;
  double ratio = 0.0;
  frame(dv, ratio);
  const double L = HorizontalDistance(p, pb.steeringPoint);
  const bool landing = AtLandingWaypoint(d);
  // 4.
  if (pb.landingState == 0 && landing && L < 300.0 && above > 9000.0 && above < 11000.0)
    pb.landingState = 1;
  // Drifting 500 m away or rising above 400 m gives the landing up, and the approach starts again
  // from the beginning.
  if (L > 50000.0 || above > 40000.0) pb.landingState = pb.descentFlag = 0;
  // 5. The approach.
  double lo = 0.8, hi = 1.0;
  bool highApproach = false;
  if (L < 300000.0 && landing) {
    if (pb.landingState == 0) {
      pb.steeringPoint.z = h - 10000.0;
      lo = 0.78;
      hi = Clamp((75.93 - d->speed) * 0.0021390 + 0.85, 0.78, 1.0);
      if (above > 12000.0) {
        lo = 0.6;
        hi = 1.0;
        highApproach = true;
      }
    } else {
      // The flag stays set once 130 m has been passed, so the limits below remain in force all the
      // way down.
      if (above > 13000.0) pb.descentFlag = 1;
      if (pb.descentFlag) {
        lo = 0.0;
        hi = above > 10000.0 ? 0.75 : above >= 9000.0 ? 1.0 : 0.82;
      }
      c.rudder = 0.0;
      pb.routeEngaged = 0;
      // The point is set far above the helicopter, so the collective always pushes up against
      // `hi`. At 100 m the wish is about 0.036 more per call; the limits on `hi`, not the point,
      // therefore shape the descent.
      pb.steeringPoint.z = h - 100000.0;
    }
    // The point's height has changed, so its body-axis offset and ratio have to be taken again
    // before the yaw and roll use them.
    frame(dv, ratio);
  }
  const Vec S = pb.steeringPoint;
  // 6. Collective.
  const double vz = (p.z - pb.previousHeight) * 200.0;
  pb.previousHeight = p.z;
  // z points down, so a point above gives a positive change: 10000 cm above with no vertical
  // movement adds 0.004 to the throttle. The climb or sink since the last call, times 200, works
  // as damping.
  double col = Clamp(((S.z - p.z) - vz) * (-0.00036) / 900.0, -1.0, 1.0);
  col += d->throttle;
  // A sink above 55.56 cm a tick adds collective directly: at 65.56 it is 0.5 more, far beyond
  // what the height error gives.
  if (v.z > 55.56) col += (v.z - 55.56) * 0.05;
  col = Clamp(col, lo, hi);
  if (d->onGround && pb.landingState == 1 && landing) {
    // Touchdown: 900 ticks are 30 seconds at 1/30 s each. The collective is zeroed after the
    // clamp, because `lo` could otherwise hold it up.
    pb.landingWaitEnd = now + 900;
    col = 0.0;
  }
  c.throttleSet = col;
  c.throttleSetValid = 1;
  // 7. Roll and yaw.
  const Vec W{0.0, 0.0, -1.0};
  const double f = VecDot(W, Row(t->orientation, 2));
  const double e = VecDot(W, Unit(Sub(S, p)));
  const double r = VecDot(W, Row(t->orientation, 0));
  const double levelRoll = Clamp(100.0 * r, -50.0, 50.0);
  double roll = levelRoll;
  // Turns are left out during the landing and while the nose is more than about 15 degrees off the
  // horizon (sine 0.2588); the roll then only levels. The 0.9396 below likewise leaves out a point
  // almost straight above or below, whose sideways direction says little.
  if (!(highApproach || pb.landingState || std::fabs(f) >= 0.2588)) {
    if (std::fabs(e) < 0.9396 && above > 1000.0)
      c.rudder = dv.z <= 0.0 ? (dv.x > 0.0 ? 50.0 : -50.0) : Clamp(100.0 * ratio, -50.0, 50.0);
    if (!(std::fabs(ratio) <= 0.176 || std::fabs(e) >= 0.9396 || above < 10000.0)) {
      roll = Clamp((0.173 - std::fabs(r)) * ratio * 100.0, -50.0, 50.0);
      if (std::fabs(r) >= 0.173) roll = -roll;
    }
  }
  // 8. The cyclic flies towards the point at the cruise speed, towards a
  // landing point at the approach speed; there and while it lands it holds
  // the helicopter over the point with the roll as well. No pitch within 1 m
  // of the ground.
  const bool approach = landing && L < 300000.0;
  double holdPitch = 0.0, holdRoll = 0.0;
  HelicopterCyclic(t, S, landing ? kApproachSpeed : d->planeType->cruiseSpeed, &holdPitch,
                   &holdRoll);
  c.stickX = approach ? holdRoll : roll;
  if (above > 100.0) c.stickY = holdPitch;
  // 9. Gear.
  if (above > 5000.0) {
    // The button toggles, so it is pressed only when the gear stands at one end of its travel.
    // Pressing it while the gear is moving could turn it back.
    if (d->gearNose == 1.0) Press(d, kAiGear);
  } else if (d->gearNose == 0.0) {
    Press(d, kAiGear);
  }
}

// ---------------------------------------------------------------- combat

void StoresRoundCounts(const Stores* stores, int32_t* total, int32_t* missiles, int32_t* rounds) {
  int32_t m = 0, g = 0;
  for (int32_t type = 0; type < kWeaponTypes; ++type) {
    const int32_t n = StoresCount(stores, type);
    // A count of -1 marks a type to leave out; adding it would lower the sums.
    if (n == -1) continue;
    const int32_t cls = WeaponTypeGet(type).weaponClass;
    // Class 2 counts as missiles and class 1 as rounds. Other classes are in none of the sums, so
    // a total of 0 does not mean that nothing is carried.
    if (cls == 2) m += n;
    if (cls == 1) g += n;
  }
  if (total) *total = m + g;
  if (missiles) *missiles = m;
  if (rounds) *rounds = g;
}

int32_t PlaneIsLockedOn(Task* t) {
  const AircraftData* d = PlaneData(t);
  return d ? d->warnings.lockWarning : 0;
}

// Returns whether the pilot may go on fighting. Missiles settle it at once; without them a less
// skilled pilot may lose heart, and one with no rounds left has to give its target up.
bool AiMaybeDropTarget(Task* t) {
  AircraftData* d = PlaneData(t);
  if (!d) return false;
  int32_t total = 0, missiles = 0, rounds = 0;
  StoresRoundCounts(&d->stores, &total, &missiles, &rounds);
  if (missiles > 0) return true;
  const double skill = SessionAiSkill(t);
  // Comes round once in 1024 ticks, about 34 seconds, on a tick that depends on the serial. With
  // skill 0.2, a draw from 21 to 99 drops the target.
  if (((Now() + Serial(t)) & 1023) == 0 && skill < 0.5) {
    const int32_t r = RandomInt() % 100;
    if (r > 100.0 * skill) {
      PlaneClearTarget(t);
      return false;
    }
  }
  if (missiles == 0 && rounds == 0) {
    PlaneClearTarget(t);
    return false;
  }
  return true;
}

// Finds the nearest hostile that does not already have too many attackers. With `commit` zero it
// only reports the choice; otherwise it also moves the target handle and the attacker counts.
Task* AiSetTarget(Task* t, int32_t commit) {
  AircraftData* d = PlaneData(t);
  if (!d) return nullptr;
  // Skill widens the limit on attackers: 0 allows a target with fewer than 2, 0.5 fewer than 4, 1
  // fewer than 6.
  const double limit = 4.0 * SessionAiSkill(t) + 2.0;
  auto candidate = [&](Task* c) {
    if (!Live(c) || c == t || !(c->listMask & 8) || !TaskIsHostile(t, c)) return false;
    const AircraftData* cd = PlaneData(c);
    return !cd || cd->attackers < limit;
  };
  // Compares squared distances and starts from the squared range, so one test covers both the
  // range and the nearest. On a tie the earlier contact stays.
  auto nearest = [&](TaskHandle* list, int32_t count, double range, double* best) {
    Task* found = nullptr;
    *best = range * range;
    for (int32_t i = 0; i < count; ++i) {
      Task* c = TaskHandleGet(&list[i]);
      if (!candidate(c)) continue;
      const double d2 = Dist2(c->position, t->position);
      if (d2 < *best) {
        *best = d2;
        found = c;
      }
    }
    return found;
  };
  double best = 0.0;
  const double near = d->pilot.searchRange ? 2000000.0 : 1500000.0;
  Task* result = nearest(d->secondSensor.contacts, d->secondSensor.count, near, &best);
  // Anything the second sensor holds in range wins. Only without it do the warning receiver's
  // emitters compete with the radar's contacts.
  if (!result) {
    double emitterBest = 4000000.0 * 4000000.0;
    Task* emitter = nullptr;
    for (int32_t i = 0; i < d->warnings.count && i < kRwrEmitters; ++i) {
      Task* c = TaskFindById(d->warnings.emitters[i].emitterId);
      if (!candidate(c)) continue;
      const double d2 = Dist2(c->position, t->position);
      if (d2 < emitterBest) {
        emitterBest = d2;
        emitter = c;
      }
    }
    double radarBest = 0.0;
    Task* contact = nearest(d->radar.contacts, d->radar.count, 4000000.0, &radarBest);
    // The emitter wins only when strictly nearer, so a task found both ways is taken as the radar
    // contact.
    result = emitter && (!contact || emitterBest < radarBest) ? emitter : contact;
  }
  if (commit) {
    Task* current = TargetOf(d);
    // An unchanged target is left alone, or the attacker count and the manoeuvre would start over
    // at each call. On a change the old one is released before the handle is overwritten, and the
    // new one is counted after it, because both helpers are given only the aircraft.
    if (result != current) {
      if (current) PlaneClearTarget(t);
      if (result) {
        TaskHandleSet(&d->pilot.target, result);
        d->pilot.manoeuvreState = -1;
        PlaneTargetAddAttacker(t);
      }
    }
  }
  return result;
}

// One combat tick for a computer pilot. It returns false when there is nothing to fight with or no
// target, so the caller can tell that the steering point was not set here.
bool AiCombatStep(Task* t) {
  AircraftData* d = PlaneData(t);
  if (!d || !IsComputer(t)) return false;
  if (!AiMaybeDropTarget(t)) return false;
  AiSetTarget(t, 1);
  if (!TargetOf(d)) return false;
  // A fighting pilot flies in air-to-air mode: only there does "Target+"
  // select the radar's target (set-up leaves every aircraft in navigation,
  // and the pilot selects its weapons without the buttons that switch modes).
  d->masterMode = 0;
  AiPursueTarget(t);
  return true;
}

void AiPursueTarget(Task* t) {
  AircraftData* d = PlaneData(t);
  if (!d) return;
  Task* target = TargetOf(d);
  if (!target) return;
  ComputerPilotBlock& pb = d->pilot;
  // A target at rest has no tail to get behind: the pilot flies straight at it, without the flag
  // for a moving point and without manoeuvres.
  if (VecIsZero(target->velocity)) {
    pb.steeringFlag = 0;
    pb.steeringDirection = Vec{0.0, 0.0, 10.0};
    pb.steeringPoint = target->position;
    return;
  }
  const double skill = SessionAiSkill(t);
  // Skill sets how often the pilot reacts: below 0.25 once in 32 ticks, from 0.75 on every tick.
  // On the ticks between, the old steering point stays.
  const int32_t m = skill < 0.25 ? 31 : skill < 0.5 ? 15 : skill < 0.75 ? 7 : 0;
  if (((Now() + Serial(t)) & m) != 0) return;
  // 1.
  double D = 40000.0;
  const int32_t sel = d->stores.selectedType;
  if (sel >= 0 && sel < kWeaponTypes) {
    const int32_t cls = WeaponTypeGet(sel).weaponClass;
    if (cls == 1) D = 30000.0;
    if (cls == 2) D = std::fmax(PlaneWeaponMinRange(t), 50000.0);
  }
  // 2.
  pb.steeringFlag = 1;
  pb.steeringDirection = target->velocity;
  // The aim lies behind the target along its path: 40000 cm with class 1 selected, at least 60000
  // with class 2 and 50000 otherwise.
  pb.steeringPoint = Sub(target->position, WithLength(target->velocity, D + 10000.0));
  // 3. Several attackers spread out.
  const AircraftData* td = PlaneData(target);
  if (td && td->attackers > 1) {
    // The serial gives each attacker its own place. Serial 5 gives 3000 x (5 - 3) = 6000 sideways
    // and -1500 x (2 - 3) = 1500 in z, which is lower, both on top of the route offsets.
    const int32_t n = Serial(t);
    const double side = d->routeSideOffset + 3000.0 * ((n & 7) - 3);
    const double height = d->routeHeightOffset - 1500.0 * (((n >> 1) & 7) - 3);
    const Vec sv = Cross(target->velocity, Vec{0.0, 0.0, 0.1});
    if (side != 0.0 && !VecIsZero(sv)) pb.steeringPoint = Add(pb.steeringPoint, WithLength(sv, side));
    pb.steeringPoint.z += height != 0.0 ? height : 0.1;
  }
  // 4.
  AiManoeuvreStep(t);
}

// Reports the pilot's target as a threat within 2 km when it sits behind on a similar heading
// (less than 60 degrees apart), or, with `nearFlag`, when it is within 200 m at any angle.
bool AiTailThreat(Task* t, int32_t nearFlag) {
  AircraftData* d = PlaneData(t);
  if (!d) return false;
  Task* target = TargetOf(d);
  if (!target) return false;
  const double d2 = Dist2(target->position, t->position);
  if (d2 >= 4e10) return false;
  const Vec fwd = Row(t->orientation, 2);
  const double c = VecDot(fwd, Row(target->orientation, 2));
  const double z = VecDot(Sub(target->position, t->position), fwd);
  const bool threat = (nearFlag && d2 <= 4e8) || (c > 0.5 && z < 0.0);
  // A timer of 0 has already run out, so AiJinkPoint draws a fresh point at once when the evasion
  // begins.
  if (threat && d->pilot.manoeuvreState != 8) d->pilot.manoeuvreTimer = 0;
  return threat;
}

void AiJinkPoint(Vec& out, Task* t) {
  AircraftData* d = PlaneData(t);
  if (!d) {
    VecZero(out);
    return;
  }
  ComputerPilotBlock& pb = d->pilot;
  // The same point is kept until the timer ends. A new one on each call would cancel itself out
  // and leave the aircraft flying almost straight.
  if (pb.manoeuvreTimer < Now()) {
    Task* target = TargetOf(d);
    const Matrix& o = target ? target->orientation : t->orientation;
    // The offsets shrink with the cosine between the two noses: largest when they line up, zero
    // when they cross at a right angle.
    const double c = VecDot(Row(t->orientation, 2), Row(o, 2));
    double a = RandomUnit() * c * 500000.0;
    double b = RandomUnit() * c * 250000.0;
    if (!(RandomInt() > 15000)) a = -a;
    if (!(RandomInt() > 15000)) b = -b;
    pb.anchor = Add(t->position, Add(Scaled(Row(o, 0), a), Scaled(Row(o, 1), b)));
    pb.manoeuvreTimer = Now() + int32_t(RandomUnit() * 150.0);
  }
  out = pb.anchor;
}

bool AiTargetInReach(Task* t) {
  AircraftData* d = PlaneData(t);
  if (!d) return false;
  const int32_t sel = d->stores.selectedType;
  if (sel < 0 || sel >= kWeaponTypes) return false;
  const WeaponType& w = WeaponTypeGet(sel);
  // The distance is measured to the steering point, which usually lies behind the target, not to
  // the target itself.
  const double d2 = Dist2(d->pilot.steeringPoint, t->position);
  if (w.kind == 1 && w.sensor != 0) {
    const double range = WeaponSensorGet(w.sensor).range;
    return range * range > d2;
  }
  // Kind 0 reaches 150000 cm (1500 m), here squared.
  if (w.kind == 0) return d2 < 2.25e10;
  return false;
}

// Shifts the point by a quarter of its distance, square to the line of approach: states 0 and 1 go
// to opposite sides, 2 and 3 are an opposite pair built on the world's y axis. Other states leave
// the cross product zero and so add no shift.
void AiOffsetApproach(const Vec& position, const Vec& point, Vec& out, int32_t state,
                      double minimumHeight) {
  const Vec d = Sub(point, position);
  const double L = VecLength(d);
  Vec C{};
  switch (state) {
    case 0: C = Cross(Vec{0.0, 0.0, -1.0}, d); break;
    case 1: C = Scaled(Cross(Vec{0.0, 0.0, -1.0}, d), -1.0); break;
    case 2: C = Cross(Vec{0.0, 1.0, 0.0}, d); break;
    case 3: C = Scaled(Cross(Vec{0.0, 1.0, 0.0}, d), -1.0); break;
    default: break;
  }
  Vec result = Add(point, WithLength(C, L / 4.0));
  const double g = GroundZ(position.x, position.y) - minimumHeight;
  if (g < position.z) result.z += g;
  // Written last, because AiManoeuvreStep passes the same vector as `point` and `out`.
  out = result;
}

// Moves the steering point off by a random aiming error that grows with distance, with lack of
// skill and with the angle between the two flight paths.
void AiGunTrack(Task* t) {
  AircraftData* d = PlaneData(t);
  if (!d) return;
  Task* target = TargetOf(d);
  if (!target) return;
  ComputerPilotBlock& pb = d->pilot;
  const double s = SessionAiSkill(t);
  // 1.
  const int32_t e = int32_t((1.0 - s) * 15000.0);
  // Skill 1 gives draws from 0 to 2499, skill 0 from 0 to 17499. K below is minus half that span,
  // so the errors spread evenly to both sides, up to about 8750 for skill 0.
  const int32_t n = e + 2500 > 0 ? e + 2500 : 1;
  const int32_t r1 = RandomInt() % n, r2 = RandomInt() % n, r3 = RandomInt() % n;
  // 2.
  const Vec A = Unit(VecIsZero(t->velocity) ? Row(t->orientation, 2) : t->velocity);
  const Vec B = VecIsZero(pb.steeringDirection) ? A : Unit(pb.steeringDirection);
  const double c = VecDot(A, B);
  // 3.
  const double L = VecDistance(pb.steeringPoint, t->position);
  const double K = -1250.0 - e / 2;
  // 4.
  const double k = 1.0 - std::fabs(c);
  // On parallel paths k is 0 and the error vanishes. With skill 0, k 0.5 and a distance of 20000
  // cm it reaches about 8750 cm.
  double X = k * (r1 + K) * L * 0.0001;
  double Y = k * (r2 + K) * L * 0.0001;
  const double Z = k * r3;
  // 5.
  if (std::fabs(X) < 100.0) X += 1000.0 * s - 2.0 * RandomUnit() * 1000.0 * s;
  // 6. In the target's frame.
  const Vec V = Unit(target->velocity);
  if (VecIsZero(V)) return;
  const Vec a = Unit(Cross(Row(target->orientation, 1), V));
  const Vec b = Unit(Cross(V, a));
  const double above = GroundZ(t->position.x, t->position.y) - t->position.z;
  // Near the ground the error is made to point only to the target's upper side, so that it does
  // not lead the pilot downwards.
  if (above < d->planeType->aiHeightA + 5000.0) Y = std::fabs(Y);
  pb.steeringPoint = Add(pb.steeringPoint, Add(Scaled(a, X), Add(Scaled(V, Z), Scaled(b, Y))));
}

// Picks the next manoeuvre state. A target in reach means gun tracking (6); otherwise the choice
// depends on the present state and a draw from 0 to 99.
void AiManoeuvreChoose(Task* t) {
  AircraftData* d = PlaneData(t);
  if (!d) return;
  int32_t& state = d->pilot.manoeuvreState;
  if (AiTargetInReach(t)) {
    state = 6;
    return;
  }
  const int32_t r = RandomInt() % 100;
  switch (state) {
    case 0: case 1: case 2: case 3: case 7: state = 6; break;
    case 6: break;
    case 4: state = r < 80 ? 6 : 7; break;
    case 5: state = r < 25 ? 0 : r < 50 ? 1 : r < 75 ? 2 : 3; break;
    default:
      if (r < 80) {
        // Draws from 0 to 79 spread evenly over the offset approaches: 0 to 19 give 0, 60 to 79
        // give 3.
        state = r / 20;
      } else if (r < 90) {
        d->pilot.anchor = t->position;
        // Lower z is higher up, so the climb ends between 1000 and 1999 m above the present
        // height.
        d->pilot.anchor.z -= 100000.0 + 100.0 * (RandomInt() % 1000);
        state = 5;
      } else {
        Task* target = TargetOf(d);
        const AircraftData* td = target ? PlaneData(target) : nullptr;
        state = td && td->attackers >= 1 ? 4 : (RandomInt() & 3);
      }
      break;
  }
}

// Bends the steering point that AiPursueTarget has just set, according to the manoeuvre state. It
// has to run after that point is renewed, because most states add to it and the shifts would
// otherwise pile up.
void AiManoeuvreStep(Task* t) {
  AircraftData* d = PlaneData(t);
  if (!d) return;
  ComputerPilotBlock& pb = d->pilot;
  // The switch works on the state at entry. A threat noticed in this call is stored as 8 but flown
  // as a jink only from the next one.
  const int32_t before = pb.manoeuvreState;
  bool leftJink = false;
  if (AiTailThreat(t, 0)) pb.manoeuvreState = 8;
  else if (before == 8) leftJink = true;
  const bool aeroplane = d->planeType->craft == CRAFT_PLANE;
  switch (before) {
    case 0: case 1: case 2: case 3:
      // A new state may be chosen here, yet `before` is still passed on, so this call's offset
      // belongs to the old manoeuvre.
      if (AiTargetInReach(t)) AiManoeuvreChoose(t);
      AiOffsetApproach(t->position, pb.steeringPoint, pb.steeringPoint, before,
                       d->planeType->aiHeightA);
      break;
    case 4:
      // Aims 2 km further along the target's path and lets go once within 500 m of that point.
      pb.steeringPoint = Add(pb.steeringPoint, WithLength(pb.steeringDirection, 200000.0));
      if (Dist2(pb.steeringPoint, t->position) < 2.5e9) AiManoeuvreChoose(t);
      break;
    case 5:
      pb.steeringPoint.z -= 100000.0;
      // Smaller z is higher: the climb is over when the aircraft has risen past the anchor.
      if (pb.anchor.z > t->position.z) AiManoeuvreChoose(t);
      break;
    case 6: AiGunTrack(t); break;
    case 8:
      if (!leftJink) {
        AiJinkPoint(pb.steeringPoint, t);
        break;
      }
      if (aeroplane) AiManoeuvreChoose(t);
      break;
    default:  // 7, -1 (a new target), 9 (after fleeing)
      // A helicopter gets no new manoeuvre here and keeps flying to the point AiPursueTarget set.
      if (aeroplane) AiManoeuvreChoose(t);
      break;
  }
}

// ---------------------------------------------------------------- weapons

namespace {
// Null means that no wingman orders exist, and AiMayFire then goes by its general rules.
int32_t (*g_wingmanCommand)(Task* aircraft) = nullptr;
}  // namespace

void AiSetWingmanCommand(int32_t (*command)(Task* aircraft)) { g_wingmanCommand = command; }

// Decides whether the radar's selected task may be fired at, and presses the next-target button
// when it is the wrong one. The selection can change only after the button has been handled, so
// those calls answer false.
bool AiMayFire(Task* t, int32_t missiles) {
  AircraftData* d = PlaneData(t);
  if (!d) return false;
  Task* selected = LockOf(d);
  // A wingman told to fire at the leader's target engages that one only.
  if (d->wingmanSlot != -1 && g_wingmanCommand && g_wingmanCommand(t) == 1) {
    Task* target = TargetOf(d);
    if (!target) return false;
    if (target == selected) return true;
    Press(d, kAiTargetNext);
    return false;
  }
  // Pressing once in 16 ticks gives the selection time to change before it is judged again.
  const bool every16 = (Now() & 15) == 0;
  if (!TaskIsHostile(t, selected)) {
    if (every16) Press(d, kAiTargetNext);
    return false;
  }
  // With missiles aboard a hostile lock is enough; it need not be the pilot's own target.
  if (missiles) return true;
  Task* target = TargetOf(d);
  if (every16 && target && target != selected) {
    Press(d, kAiTargetNext);
    return false;
  }
  return true;
}

// Chooses at most one shot per call and only presses buttons. The result is kept in fireResult: 0
// nothing, 1 a shot with the class 1 weapon, 2 a shot with the weapon in range, 3 a bomb.
int32_t AiFireWeapon(Task* t) {
  AircraftData* d = PlaneData(t);
  if (!d) return 0;
  int32_t total = 0, missiles = 0, rounds = 0;
  StoresRoundCounts(&d->stores, &total, &missiles, &rounds);
  const double s = SessionAiSkill(t);
  const int32_t n = Serial(t), now = Now();
  // "Hatch" toggles the doors' command: pressed again while they still move
  // it would turn them back, so the pilot presses it only to change it.
  auto closeBay = [&] {
    if (d->bayDoor != 0.0 && d->bayCommand != 0.0) Press(d, kAiHatch);
  };
  // 1.
  if (total == 0) {
    closeBay();
    return d->pilot.fireResult = 0;
  }
  Task* T = LockOf(d);
  // Asked also without a lock: with none the pilot cycles the radar until it holds one.
  if (!AiMayFire(t, missiles) || !T) {
    // 2.
    closeBay();
  } else if (!d->stores.inRange) {
    // 3.
    if (((now + 137 * n) & 11) == 0) {
      // The mask 11 tests bits 0, 1 and 3, so this branch runs on phases 0 and 4 of each 16 ticks.
      // A weapon that could fire is changed for another, as the lock is out of its range; one that
      // cannot fire has its bay opened first.
      if (!d->stores.cannotFire) StoresCycleWeapon(&d->stores, 2, 1, 0);
      else if (d->bayDoor != 1.0 && d->bayCommand != 1.0) Press(d, kAiHatch);
    } else {
      const double d2 = Dist2(T->position, t->position);
      Vec rel = Sub(T->position, t->position);
      MatRotate(rel, t->orientation);
      // Between 30 m and 1000 m, ahead, and within a cone whose tangent is the root of 0.002,
      // about 2.6 degrees off the nose.
      if (d2 > 9e6 && d2 < 1e10 && rel.z > 0.0 && rel.x * rel.x + rel.y * rel.y < 0.002 * rel.z * rel.z) {
        StoresCycleWeapon(&d->stores, 1, 1, 0);
        Press(d, kAiFireWeapon);
        return d->pilot.fireResult = 1;
      }
    }
  } else if (d->pilot.missileTimer < now) {
    // 4.
    if (WeaponCountHoming(T) < s + 1.0 && Dist2(T->position, t->position) > 1.6e9 &&
        WorldLineOfSight(t->position, T->position)) {
      // The conditions above hold back extra missiles: with skill 0 none may be homing on the
      // target already, with 0.5 one may. The target must also be more than 400 m away and in line
      // of sight.
      Press(d, kAiFireWeapon);
      Press(d, kAiTargetNext);
      // The pause before the next shot runs from 420 ticks (14 s) at skill 0 to 120 (4 s) at skill
      // 1.
      d->pilot.missileTimer = now + int32_t((1.0 - s) * 300.0 + 120.0);
      return d->pilot.fireResult = 2;
    }
  }
  // 5. Bombing.
  if (((now + 99 * n) & 31) == 0) {
    // Needs no radar lock: the aim is a bombing waypoint within 700 m, looked at once in 32 ticks.
    const Waypoint* w = CurrentWaypoint(d);
    if (w && w->action == kActionBomb &&
        Dist2(Vec{double(w->x), double(w->y), double(w->z)}, t->position) < 4.9e9) {
      StoresCycleWeapon(&d->stores, 3, 1, 0);
      // The cycling may end with no weapon selected, and then there is nothing to drop.
      if (d->stores.selectedType >= 0) {
        Press(d, kAiFireWeapon);
        return d->pilot.fireResult = 3;
      }
    }
  }
  return d->pilot.fireResult = 0;
}

// Gives a computer pilot without missiles and rounds something to do: jink when its target
// threatens it, otherwise run from the nearest hostile within 5 km. The search does not commit, so
// no attacker is counted for it.
void AiUnarmedEvade(Task* t) {
  AircraftData* d = PlaneData(t);
  if (!d || !IsComputer(t)) return;
  int32_t total = 0, missiles = 0, rounds = 0;
  StoresRoundCounts(&d->stores, &total, &missiles, &rounds);
  if (missiles + rounds != 0) return;
  Task* T = AiSetTarget(t, 0);
  if (!T) return;
  ComputerPilotBlock& pb = d->pilot;
  if (AiTailThreat(t, 1)) {
    AiJinkPoint(pb.steeringPoint, t);
    pb.steeringState = kStyleCombat;
    pb.manoeuvreState = 8;
  } else if (Dist2(T->position, t->position) < 500000.0 * 500000.0) {
    // The huge factor puts the point so far off that the heading hardly changes on the way, and
    // with z zeroed the aircraft keeps its height.
    Vec away = Scaled(Sub(t->position, T->position), 1e6);
    away.z = 0.0;
    pb.steeringPoint = Add(t->position, away);
    pb.steeringState = kStyleCombat;
    pb.manoeuvreState = 9;
  }
}

// Steps the radar's scale every eighth tick until a live hostile shows among the contacts, then
// leaves it there.
void AiRadarSearch(Task* t) {
  AircraftData* d = PlaneData(t);
  if (!d || !IsComputer(t)) return;
  if (((Now() + Serial(t)) & 7) != 0) return;
  for (int32_t i = 0; i < d->radar.count; ++i) {
    Task* c = TaskHandleGet(&d->radar.contacts[i]);
    if (Live(c) && TaskIsHostile(t, c)) return;
  }
  SensorScaleStep(&d->radar);
}

bool AiEjectCheck(Task* t) {
  AircraftData* d = PlaneData(t);
  const Session* s = SessionGet();
  if (!d || !IsComputer(t) || !s || s->gameMode != 1 || !(d->damage.part[0] > 0.6)) return false;
  Press(d, kAiEject);
  return true;
}

bool AiDamagedDescend(Task* t) {
  AircraftData* d = PlaneData(t);
  const Session* s = SessionGet();
  if (!d || d->controls.controller != 2 || !s || s->gameMode != 1 || !(d->damage.part[0] > 0.8))
    return false;
  const Vec p = t->position;
  const double h = GroundZ(p.x, p.y);
  const double dz = p.z - h;
  ComputerPilotBlock& pb = d->pilot;
  // The point lies on the ground, shifted in proportion to the height: at 10000 cm a draw of 0.9
  // moves it by 4000. It is drawn again on each call, so the dive wanders.
  pb.steeringPoint = Vec{p.x + (RandomUnit() - 0.5) * dz, p.y + (RandomUnit() - 0.5) * dz, h};
  TaskHandleClear(&pb.target);
  pb.steeringState = kStyleUrgent;
  // The route is released so that it does not set its own point over the one for the dive.
  pb.routeEngaged = 0;
  return true;
}

// Writes one line about the pilot's decisions. Empty values appear as - or -1, so the line keeps
// the same number of fields.
void AiTrace(Task* t) {
  if (!GameTraceOn()) return;
  AircraftData* d = PlaneData(t);
  if (!d) return;
  const ComputerPilotBlock& pb = d->pilot;
  std::string buttons;
  for (int32_t code = 1; code < kCommandCount; ++code) {
    if (!d->controls.commands[code]) continue;
    if (!buttons.empty()) buttons += ',';
    buttons += std::to_string(code);
  }
  if (buttons.empty()) buttons = "-";
  // The handles are read without the refresh that TargetOf and LockOf do, so tracing does not
  // alter them.
  Task* target = TaskHandleGet(&d->pilot.target);
  Task* lock = TaskHandleGet(&d->radar.lock);
  char throttle[32];
  if (d->controls.throttleSetValid) std::snprintf(throttle, sizeof throttle, "%.5f", d->controls.throttleSet);
  else std::snprintf(throttle, sizeof throttle, "-");
  GameTrace("ai",
            "%d at %.0f %.0f %.0f height %.0f target %d lock %d state %d style %d point %.0f %.0f %.0f "
            "close %d moving %d "
            "roll %.4f pitch %.4f yaw %.4f throttle %s buttons %s fire %d landing %d/%d/%d",
            t->id, t->position.x, t->position.y, t->position.z, d->heightAboveGround,
            target ? target->id : -1, lock ? lock->id : -1, pb.manoeuvreState,
            pb.steeringState, pb.steeringPoint.x, pb.steeringPoint.y, pb.steeringPoint.z,
            pb.closeFlag, pb.steeringFlag, d->controls.stickX, d->controls.stickY,
            d->controls.rudder, throttle, buttons.c_str(), pb.fireResult, pb.landingState,
            pb.descentFlag, pb.landingWaitEnd == kNoWaitEnd ? -1 : pb.landingWaitEnd);
}
