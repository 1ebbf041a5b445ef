/*
 * Gathers forces on a rigid body as acceleration and spin in body axes, then turns them into
 * motion and into the pilot's g load. The force functions add to the body and do nothing while
 * forcesOn is 0. SimIntegrate reads the acceleration without clearing it, so SimClearForces has to
 * run before the next tick's forces or the old ones act again. Spin is not cleared there and
 * carries over from tick to tick. SimTrackGLoad works from positions alone, so it belongs after
 * the move, once per tick.
 */
#include "4sim/4sim.h"

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kSpinToRadians = kPi / 2048.0;
// A step of 0.2 km/h, squared: slower objects do not creep.
constexpr double kMinStepSq = 0.034293552812071325;
// The inverse of kSimGravity (1 / 1.0888...), so an acceleration in cm per tick squared becomes a
// multiple of g.
constexpr double kGravityToG = 0.9183673469387754;
constexpr int32_t kComputerPlayer = 255;

// Control (exactly one of the two) with Z and K, and no other key.
constexpr int32_t kKeyOneControl = 252;
constexpr int32_t kKeyZ = 0x2C;
constexpr int32_t kKeyK = 0x25;

SimKeyboard g_keyboard{};

bool FastTravelHeld() {
  if (!g_keyboard.keyDown || !g_keyboard.keysDownCount) return false;
  // The count of three together with the three named keys proves that nothing else is held.
  return g_keyboard.keysDownCount() == 3 && g_keyboard.keyDown(kKeyOneControl) &&
         g_keyboard.keyDown(kKeyZ) && g_keyboard.keyDown(kKeyK);
}

double Clamp(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

void SimSetKeyboard(const SimKeyboard* keyboard) {
  g_keyboard = keyboard ? *keyboard : SimKeyboard{};
}

void SimResetGTracking(SimBody* body) {
  body->headValid = 0;
  body->headVelValid = 0;
  body->gLoad = 0.0;
  body->redout = 0.0;
  body->blackout = 0.0;
  VecZero(body->feltAccel);
  VecZero(body->rawAccel);
}

void SimClearForces(SimBody* body) { VecZero(body->accel); }

void SimBodyInit(SimBody* body) {
  body->spinX = body->spinY = body->spinZ = 0.0;
  SimResetGTracking(body);
  body->forcesOn = 0;
  body->density = 1.0;
  body->thrustFactor = 1.0;
  SimClearForces(body);
}

void SimApplyForce(SimBody* body, const Vec& force) {
  if (!body->forcesOn) return;
  body->accel.x += force.x * body->inverseMass;
  body->accel.y += force.y * body->inverseMass;
  body->accel.z += force.z * body->inverseMass;
}

double SimTorqueTerm(double a, double b, double gyration, double inverseInertia,
                     int32_t contactLever) {
  if (a == 0.0 || b == 0.0) return 0.0;
  // With a = 3, b = 5 and an inverse inertia of 0.5 this gives 1500. As a contact with a gyration
  // of 10 the lever becomes 1.5 + 5, and the result 3250.
  if (!contactLever) return 200.0 * a * b * inverseInertia;
  // Contacts act as if the point lay half a radius of gyration further out.
  double lever = a / 2.0;
  // Within 0.001 of the axis the lever stays as it is. Otherwise a tiny change of sign would swing
  // it by a whole radius of gyration.
  if (lever > 0.001) {
    lever += gyration / 2.0;
  } else if (lever < -0.001) {
    lever -= gyration / 2.0;
  }
  return 200.0 * lever * b * inverseInertia;
}

void SimApplyForceAt(SimBody* body, const Vec& r, const Vec& f, int32_t contactLever) {
  if (!body->forcesOn) return;
  SimApplyForce(body, f);
  // The three sums are the cross product r x f. SimTorqueTerm only multiplies, so the minus signs
  // are carried by the force components.
  body->spinX += SimTorqueTerm(r.y, f.z, body->gyrationX, body->inverseInertiaX, contactLever) +
                 SimTorqueTerm(r.z, -f.y, body->gyrationX, body->inverseInertiaX, contactLever);
  body->spinY += SimTorqueTerm(r.z, f.x, body->gyrationY, body->inverseInertiaY, contactLever) +
                 SimTorqueTerm(r.x, -f.z, body->gyrationY, body->inverseInertiaY, contactLever);
  body->spinZ += SimTorqueTerm(r.x, f.y, body->gyrationZ, body->inverseInertiaZ, contactLever) +
                 SimTorqueTerm(r.y, -f.x, body->gyrationZ, body->inverseInertiaZ, contactLever);
}

void SimApplyContact(SimBody* body, const SimContactRecord* contact, int32_t contactLever) {
  SimApplyForceAt(body, contact->point, contact->response, contactLever);
}

void SimApplyGravity(const Task* task, SimBody* body, double mass) {
  if (!body->forcesOn) return;
  // SimApplyForce multiplies by the body's inverse mass, so the result is exactly one g only when
  // `mass` matches it.
  Vec w{0.0, 0.0, mass * kSimGravity};
  MatRotate(w, task->orientation);
  SimApplyForce(body, w);
}

void SimSurfaceForce(SimBody* body, const SimSurface* surface, const Vec& air, double airspeed,
                     const Vec& offset) {
  if (VecIsZero(surface->normal) || airspeed == 0.0) return;
  // For a unit normal, k is the cosine between normal and air flow. Air (0, -10, 100) on a normal
  // along y gives k of about -0.0995; with coefficient 50 and density 1 the force is about -453
  // along the normal. The last factor falls from 1 with the air along the surface to 0.05 with the
  // air square on it.
  double k = VecDot(surface->normal, air) / airspeed;
  double magnitude =
      k * airspeed * surface->coefficient * body->density * (1.0 - 0.95 * std::fabs(k));
  Vec force = surface->normal;
  VecScale(force, magnitude);
  Vec at;
  VecAdd(at, surface->point, offset);
  SimApplyForceAt(body, at, force, 0);
}

void SimIntegrate(Task* task, SimBody* body) {
  Vec a = body->accel;
  // The acceleration is taken to world axes with the orientation it was gathered in, so this must
  // come before the turn at the end. The position then moves by the already updated velocity.
  MatRotateInv(a, task->orientation);
  VecAdd(task->velocity, task->velocity, a);

  Vec step = task->velocity;
  if (task->player != kComputerPlayer && FastTravelHeld()) VecScale(step, 100.0);
  // The limit is applied to the step after any fast-travel scaling. A slower object keeps its
  // velocity, so small accelerations still add up until it moves.
  if (VecLengthSq(step) > kMinStepSq) VecAdd(task->position, task->position, step);

  // Turned about the body's own axes: rotation x orientation.
  Matrix rotation;
  MatFromAngles(rotation, body->spinX * kSpinToRadians, body->spinY * kSpinToRadians,
                body->spinZ * kSpinToRadians);
  MatMultiply(task->orientation, task->orientation, rotation);
}

// Takes the pilot's acceleration as the second difference of the head's world position, so turning
// about the centre counts as well as flying a curve. The first call after a reset stores only a
// position and the second only a velocity; g is measured from the third on.
void SimTrackGLoad(SimBody* body, const Task* task) {
  Vec head = body->headOffset;
  MatRotateInv(head, task->orientation);
  Vec p;
  VecAdd(p, task->position, head);

  if (!body->headValid) {
    VecZero(body->feltAccel);
    VecZero(body->rawAccel);
    body->headPrevPos = p;
    body->headValid = 1;
    return;
  }

  Vec v;
  VecSub(v, p, body->headPrevPos);
  if (!body->headVelValid) {
    VecZero(body->feltAccel);
    VecZero(body->rawAccel);
    body->headPrevVel = v;
    body->headVelValid = 1;
  } else {
    Vec a;
    VecSub(a, v, body->headPrevVel);
    Vec felt = a;
    felt.z -= kSimGravity;  // felt: the reaction to gravity points up
    MatRotate(felt, task->orientation);
    MatRotate(a, task->orientation);
    double g = VecLength(felt) * kGravityToG;
    // The length has no sign; a felt acceleration towards the pilot's feet makes the load
    // negative.
    if (felt.y < 0.0) g = -g;
    body->feltAccel = felt;
    VecScale(body->feltAccel, 0.005);
    body->rawAccel = a;
    VecScale(body->rawAccel, 0.005);
    body->gLoad = g;
    body->headPrevVel = v;
  }
  body->headPrevPos = p;

  // At 10 g the level rises by 0.0063 a call and reaches 1 after about 159 calls; from the full
  // 3.0 it takes about 667 calls to fade. The clamp below stops the recovery at 0.
  if (body->gLoad > 9.1) {
    body->blackout += 0.007 * (body->gLoad - 9.1);
  } else {
    body->blackout -= 0.0045;
  }
  body->blackout = Clamp(body->blackout, 0.0, 3.0);
  if (body->gLoad < -3.8) {
    body->redout += 0.007 * (-3.8 - body->gLoad);
  } else {
    body->redout -= 0.0075;
  }
  body->redout = Clamp(body->redout, 0.0, 1.5);
}
