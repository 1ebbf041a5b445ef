// The ten outside view modes and the table of all thirteen.
#include <cmath>

#include "0kbd/0kbd.h"
#include "1model/1model.h"
#include "1model/1pbo.h"
#include "2world/2world.h"
#include "3camera/3camera.h"
#include "3view/3view.h"

// Pairs the function run on entering a mode with the one run for its updates. Rows stand in the
// order of the mode numbers, so a new mode must go in at its number. The two virtual cockpit modes
// share one pair.
const ViewModeEntry ViewModeTable[kViewModes] = {
    {&ViewForwardEnter, &ViewForwardUpdate},
    {&ViewVirtualEnter, &ViewVirtualUpdate},
    {&ViewVirtualEnter, &ViewVirtualUpdate},
    {&ViewExternalEnter, &ViewExternalUpdate},
    {&ViewStaticEnter, &ViewStaticUpdate},
    {&ViewChaseEnter, &ViewChaseUpdate},
    {&ViewBackEnter, &ViewBackUpdate},
    {&ViewFixedEnter, &ViewFixedUpdate},
    {&ViewSatelliteEnter, &ViewSatelliteUpdate},
    {&ViewAirFlybyEnter, &ViewAirFlybyUpdate},
    {&ViewGroundFlybyEnter, &ViewGroundFlybyUpdate},
    {&ViewPadlockEnter, &ViewPadlockUpdate},
    {&ViewFreeEnter, &ViewFreeUpdate},
};

namespace {

// Extended codes, which keeps the arrows apart from the keypad keys that turn the pilot's head.
constexpr int32_t kUp = 0xC8, kDown = 0xD0, kLeft = 0xCB, kRight = 0xCD;
constexpr int32_t kPageDown = 0xD1, kPageUp = 0xC9;
constexpr int32_t kKeyZ = 0x2C, kKeyX = 0x2D, kTab = 0x0F;
// About 1.67 degrees, the turn of one tick at full rate, so a full circle takes 216 ticks.
constexpr double kOrbitStep = 0.029088820866666667;  // pi / 108
constexpr double kPitchLimit = 1.55334303428;        // 89 degrees
// The look-at reference: its up row is almost world up, with a tiny y part
// that keeps a straight-down view defined.
constexpr double kReferenceAngle = 4.7123889804;

double Clamp(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

const CameraHooks& H() { return CameraGetHooks(); }
// Without the hook the menu counts as closed and the arrow keys stay active.
bool Dropdown() { return H().dropdownOpen && H().dropdownOpen(); }

void GlowOutside() {
  if (H().glowOutsideView) H().glowOutsideView(1);
}

// Can be null once the task is gone. The update functions then return early and leave the camera
// where it was.
Task* Followed(CameraState* c) { return TaskHandleGet(&c->followed); }

// Radius of the first mesh of the task's model; 0 without a model (the callers
// that need it fall back to 1000 units per distance unit).
double ModelRadius(const Task* t) {
  if (!t || !t->model || !t->model->mesh[0]) return 0.0;
  return double(t->model->mesh[0]->radius);
}
// Tells a missing model from one whose radius is 0, which ModelRadius alone can't do.
bool HasModel(const Task* t) { return t && t->model && t->model->mesh[0]; }

// Sets only the orientation and takes the target before the eye. Call it after the eye has been
// lifted off the ground, or the view would aim from the wrong point.
void LookAt(CameraState* c, const Vec& target, const Vec& eye) {
  Matrix reference;
  MatRotationX(reference, kReferenceAngle);
  ViewLookAt(&c->orientation, reference, target, eye);
}

// The rows of an orientation are the object's axes in world space: 0 right, 1 up, 2 forward.
Vec Row(const Matrix& m, int i) { return {m.m[i][0], m.m[i][1], m.m[i][2]}; }

// Changes only the rates, once per frame, and OrbitStep limits them afterwards. Held for 30 frames
// from rest, an arrow reaches the full rate of 1; after release the rate fades by a fifteenth per
// frame, so the orbit glides to a stop. Two opposite keys cancel out but still hold off the
// fading.
void OrbitInput(CameraOrbit& o) {
  if (!SchedIsFirstTick()) return;
  bool pitch = false, heading = false, zoom = false;
  if (!Dropdown() && KeyDown(kKeyOneControl)) {
    if (KeyDown(kUp)) o.pitchRate += 1.0 / 30.0, pitch = true;
    if (KeyDown(kDown)) o.pitchRate -= 1.0 / 30.0, pitch = true;
    if (KeyDown(kLeft)) o.headingRate += 1.0 / 30.0, heading = true;
    if (KeyDown(kRight)) o.headingRate -= 1.0 / 30.0, heading = true;
  }
  if (KeyDown(kPageDown)) o.zoomRate += 0.05, zoom = true;
  if (KeyDown(kPageUp)) o.zoomRate -= 0.05, zoom = true;
  if (!pitch) o.pitchRate *= 0.9333333333333333;
  if (!heading) o.headingRate *= 0.9333333333333333;
  if (!zoom) o.zoomRate *= 0.9;
}

// Runs on each tick, unlike the input, so the motion doesn't depend on the frame rate. Zoom
// multiplies: at full rate a distance of 3 becomes 3.09 after one tick, and the limits are 1000
// and 30000 units.
void OrbitStep(CameraOrbit& o) {
  o.pitchRate = Clamp(o.pitchRate, -1.0, 1.0);
  o.pitch = Clamp(o.pitch + o.pitchRate * kOrbitStep, -kPitchLimit, kPitchLimit);
  o.headingRate = Clamp(o.headingRate, -1.0, 1.0);
  o.heading += o.headingRate * kOrbitStep;
  o.zoomRate = Clamp(o.zoomRate, -1.0, 1.0);
  o.distance = Clamp(o.distance * (1.0 + 0.03 * o.zoomRate), 1.0, 30.0);
}

// Starts from a point dist units south and turns it by pitch and heading. A pitch of 22 degrees at
// 3000 units and heading 0 gives about 2782 units south and 1124 up, which is a negative z.
Vec OrbitOffset(const CameraOrbit& o, double dist) {
  Matrix m;
  MatFromAngles(m, o.pitch, 0.0, o.heading);
  Vec v{0.0, -dist, 0.0};
  MatRotate(v, m);
  return v;
}

// Page Down and Page Up on the first tick of a frame; without input the rate decays.
void ZoomInput(double& rate, double decay) {
  if (!SchedIsFirstTick()) return;
  bool zoom = false;
  if (KeyDown(kPageDown)) rate += 0.05, zoom = true;
  if (KeyDown(kPageUp)) rate -= 0.05, zoom = true;
  if (!zoom) rate *= decay;
}

// Places a fly-by point ahead of the followed task's path, `side` model
// radii beside it.
Vec FlybyAhead(CameraState* c, double sideFactor, Vec* base) {
  // Returns an offset and hands the aim point back through base, so the caller adds the two and
  // can measure the distance.
  Task* t = Followed(c);
  CameraAimPoint(base, t);
  Vec dir = t->velocity;
  const double speed = VecLength(dir);
  // A standing task would otherwise cause a division by zero. Below a speed of 10 the direction of
  // the nose replaces that of the path.
  if (speed != 0.0) VecScale(dir, 1.0 / speed);
  if (speed < 10.0) dir = Row(t->orientation, 2);
  // Counting slow tasks as 80 keeps the point at least 85 x 80 = 6800 units ahead.
  const double s = speed < 80.0 ? 80.0 : speed;
  Vec ahead = dir, side = dir;
  VecSetLength(ahead, 85.0 * s);
  // A task without a model is flown by at 1000 units, as External keeps it.
  const double r = HasModel(t) ? ModelRadius(t) : 1000.0;
  VecSetLength(side, sideFactor * r);
  // Adds the path direction turned a quarter in the horizontal plane: a path along +x moves the
  // point to +y. The height of the side vector is left out, so a vertical path gets no sideways
  // shift.
  ahead.x -= side.y;
  ahead.y += side.x;
  return ahead;
}

}  // namespace

// ---- External ----

void ViewExternalEnter(CameraState* c) {
  // Angles and distance are kept, so coming back to this view shows the same side as before.
  c->external.pitchRate = c->external.headingRate = 0.0;
  GlowOutside();
}

void ViewExternalUpdate(CameraState* c) {
  OrbitInput(c->external);
  OrbitStep(c->external);
  Task* t = Followed(c);
  if (!t) return;
  c->velocity = t->velocity;
  Vec base;
  CameraAimPoint(&base, t);
  double dist = 1000.0 * c->external.distance;
  const double r = ModelRadius(t);
  if (HasModel(t) && dist < 1.2 * r) {
    // The stored distance is raised too, so zooming goes on from what is seen. A radius of 4000
    // gives 4.8 and 4800 units.
    c->external.distance = 0.0012 * r;
    dist = 1.2 * r;
  }
  Vec eye = OrbitOffset(c->external, dist);
  VecAdd(eye, eye, base);
  CameraKeepAboveGround(&eye);
  c->position = eye;
  LookAt(c, base, eye);
  // Has to come before CameraApply, which uses up the shake amplitude and sets it back to 0.
  CameraShakeFromSpeed(c);
  CameraApply(c);
}

// ---- Static ----

void ViewStaticEnter(CameraState* c) {
  c->still.pitchRate = c->still.headingRate = 0.0;
  // A minimum for entering only; zooming may bring the camera closer afterwards, down to 1000
  // units.
  if (1000.0 * c->still.distance < 5000.0) c->still.distance = 5.0;
  GlowOutside();
}

void ViewStaticUpdate(CameraState* c) {
  OrbitInput(c->still);
  OrbitStep(c->still);
  VecZero(c->velocity);
  // The centre is a stored point and not a task, so this view works after the followed task has
  // ended.
  const Vec base = c->staticPoint;
  Vec eye = OrbitOffset(c->still, 1000.0 * c->still.distance);
  VecAdd(eye, eye, base);
  CameraKeepAboveGround(&eye);
  c->position = eye;
  LookAt(c, base, eye);
  CameraApply(c);
}

// ---- Chase ----

void ViewChaseEnter(CameraState* c) {
  GlowOutside();
  Task* t = Followed(c);
  if (!t) return;
  // Behind and slightly above in the task's own axes, turned into world space. Starting from the
  // ideal direction spares the view a swing in from an old one.
  Vec d{0.0, 0.15, -1.0};
  VecNormalize(d);
  MatRotateInv(d, t->orientation);
  c->chaseDirection = d;
  c->chaseUp = Row(t->orientation, 1);
}

void ViewChaseUpdate(CameraState* c) {
  // 1.
  if (SchedIsFirstTick()) {
    bool zoom = false;
    if (KeyDown(kPageDown)) c->chaseZoomRate += 0.05, zoom = true;
    if (KeyDown(kPageUp)) c->chaseZoomRate -= 0.05, zoom = true;
    if (!zoom) c->chaseZoomRate *= 0.94;
  }
  // Applied on each tick, while the key input above counts once per frame. The unit is model
  // radii.
  c->chaseDistance = Clamp(c->chaseDistance * (1.0 + 0.03 * c->chaseZoomRate), 1.0, 30.0);
  Task* t = Followed(c);
  if (!t) return;
  // 2.
  c->velocity = t->velocity;
  Vec desired{0.0, 0.15, -1.0};
  VecNormalize(desired);
  MatRotateInv(desired, t->orientation);
  const Vec up0 = Row(t->orientation, 1);
  // 3.
  if (SchedIsFirstTick()) {
    // Moves the direction 4 percent and the up vector 3 percent towards their goals per frame, so
    // the camera trails behind turns; a small lag halves in about 17 frames. Blending shortens
    // unit vectors, hence the normalising.
    Vec d = c->chaseDirection, u = c->chaseUp;
    VecScale(d, 0.96);
    Vec w = desired;
    VecScale(w, 0.04);
    VecAdd(d, d, w);
    VecNormalize(d);
    c->chaseDirection = d;
    VecScale(u, 0.97);
    Vec w2 = up0;
    VecScale(w2, 0.03);
    VecAdd(u, u, w2);
    VecNormalize(u);
    c->chaseUp = u;
  }
  // 4.
  Vec forward = c->chaseDirection;
  VecNegate(forward);
  Vec u = c->chaseUp;
  // Pulls the up vector towards world up, so the camera takes on just part of the bank. Even for
  // an inverted task with up z = 1 the result is 1 - 3 = -2, which still points up.
  u.z -= 3.0;
  VecNormalize(u);
  Vec right, up;
  // The first cross product makes right square to the view, the second builds an up square to
  // both, because the blended up vector rarely is.
  VecCross(right, u, forward);
  VecNormalize(right);
  VecCross(up, forward, right);
  VecNormalize(up);
  const Vec rows[3] = {right, up, forward};
  for (int r = 0; r < 3; ++r) {
    c->orientation.m[r][0] = rows[r].x;
    c->orientation.m[r][1] = rows[r].y;
    c->orientation.m[r][2] = rows[r].z;
  }
  c->orientation.count = 0;
  // 5. Without a model the chase stands 1000 units per distance unit off.
  Vec eye;
  CameraAimPoint(&eye, t);
  Vec off = c->chaseDirection;
  VecScale(off, (HasModel(t) ? ModelRadius(t) : 1000.0) * c->chaseDistance);
  VecAdd(eye, eye, off);
  CameraKeepAboveGround(&eye);
  c->position = eye;
  CameraShakeFromSpeed(c);
  CameraApply(c);
}

// ---- Back and Fixed ----

void ViewBackEnter(CameraState*) { GlowOutside(); }

void ViewBackUpdate(CameraState* c) {
  Task* t = Followed(c);
  if (!t) return;
  CameraAircraft a{};
  const bool aircraft = H().aircraft && H().aircraft(t, &a);
  c->velocity = t->velocity;
  // The offset is in the task's axes. A task that is no aircraft has none, so the camera sits at
  // its position.
  Vec p = aircraft ? a.rearOffset : Vec{};
  MatRotateInv(p, t->orientation);
  VecAdd(c->position, p, t->position);
  Matrix back;
  // Half a turn about the y axis makes the view face aft.
  MatRotationY(back, 3.1415926536);
  MatMultiply(c->orientation, t->orientation, back);
  CameraApply(c);
}

void ViewFixedEnter(CameraState*) { GlowOutside(); }

void ViewFixedUpdate(CameraState* c) {
  Task* t = Followed(c);
  if (!t) return;
  CameraAircraft a{};
  const bool aircraft = H().aircraft && H().aircraft(t, &a);
  c->velocity = t->velocity;
  // The mask keeps the index within the two offsets.
  Vec p = aircraft ? a.fixedOffset[c->fixedVariant & 1] : Vec{};
  MatRotateInv(p, t->orientation);
  VecAdd(c->position, p, t->position);
  c->orientation = t->orientation;
  CameraApply(c);
}

// ---- Satellite ----

void ViewSatelliteEnter(CameraState*) { GlowOutside(); }

void ViewSatelliteUpdate(CameraState* c) {
  ZoomInput(c->satelliteZoomRate, 0.9);
  // Limits the height to between 1.1 and 100 radii, so the eye stays outside the model's sphere.
  c->satelliteHeight = Clamp(c->satelliteHeight * (1.0 + 0.03 * c->satelliteZoomRate), 1.1, 100.0);
  Task* t = Followed(c);
  if (!t) return;
  c->velocity = t->velocity;
  Vec base;
  CameraAimPoint(&base, t);
  const double r = HasModel(t) ? ModelRadius(t) : 1000.0;
  Vec eye = base;
  eye.z -= c->satelliteHeight * r;
  CameraKeepAboveGround(&eye);
  c->position = eye;
  LookAt(c, base, eye);
  CameraApply(c);
}

// ---- the fly-bys ----

void ViewAirFlybyEnter(CameraState* c) {
  GlowOutside();
  if (!Followed(c)) return;
  Vec base;
  const Vec ahead = FlybyAhead(c, 1.3, &base);
  VecAdd(c->airFlybyPoint, base, ahead);
  // The distance at placement, which the update uses to tell when the target has passed.
  c->airFlybyDistance = VecLength(ahead);
}

void ViewAirFlybyUpdate(CameraState* c) {
  Task* t = Followed(c);
  if (!t) return;
  VecZero(c->velocity);
  Vec target;
  CameraAimPoint(&target, t);
  Vec d;
  VecSub(d, target, c->airFlybyPoint);
  // The target first nears the point and then leaves it. Once it is farther off than at placement,
  // setting the same mode and set again runs the enter function and places a new point ahead.
  // Comparing squares saves the root.
  if (VecLengthSq(d) > c->airFlybyDistance * c->airFlybyDistance)
    CameraSetMode(c, c->viewMode, c->browseSet);
  // A copy, so lifting the eye over the terrain doesn't shift the stored point.
  Vec eye = c->airFlybyPoint;
  CameraKeepAboveGround(&eye);
  c->position = eye;
  LookAt(c, target, eye);
  CameraApply(c);
}

void ViewGroundFlybyEnter(CameraState* c) {
  GlowOutside();
  if (!Followed(c)) return;
  Vec base;
  const Vec ahead = FlybyAhead(c, 1.5, &base);
  Vec p;
  VecAdd(p, base, ahead);
  // The height comes from the terrain and not from the path: 200 units above ground, less z being
  // higher.
  p.z = double(CameraGroundHeight(p.x, p.y)) - 200.0;
  c->groundFlybyPoint = p;
  // Measured in the plane only, as the height was replaced; the update has to compare in the same
  // way.
  c->groundFlybyDistance = std::sqrt((p.x - base.x) * (p.x - base.x) + (p.y - base.y) * (p.y - base.y));
}

void ViewGroundFlybyUpdate(CameraState* c) {
  Task* t = Followed(c);
  if (!t) return;
  VecZero(c->velocity);
  Vec target;
  CameraAimPoint(&target, t);
  const double dx = target.x - c->groundFlybyPoint.x, dy = target.y - c->groundFlybyPoint.y;
  if (dx * dx + dy * dy > c->groundFlybyDistance * c->groundFlybyDistance)
    CameraSetMode(c, c->viewMode, c->browseSet);
  Vec eye = c->groundFlybyPoint;
  CameraKeepAboveGround(&eye);
  c->position = eye;
  LookAt(c, target, eye);
  CameraApply(c);
}

// ---- Padlock ----

void ViewPadlockEnter(CameraState*) { GlowOutside(); }

void ViewPadlockUpdate(CameraState* c) {
  Task* eyeTask = TaskHandleGet(&c->followed);
  Task* look = TaskHandleGet(&c->partner);
  // Exchanges the local pointers only; the handles keep their tasks, so the keys can still switch
  // between the two halves.
  if (c->padlockSwapped == 1) std::swap(eyeTask, look);
  if (!eyeTask || !look) return;
  c->velocity = eyeTask->velocity;
  Vec e, l;
  CameraAimPoint(&e, eyeTask);
  e.z -= c->padlockLift;
  CameraAimPoint(&l, look);
  Vec dir;
  // Points from the watched object to the eye object. The camera goes further along it, which puts
  // the eye object in the foreground with the other behind it.
  VecSub(dir, e, l);
  // Two tasks at one point give no direction: the camera then looks down on
  // the eye object from above instead of taking a direction of 0/0.
  if (VecLengthSq(dir) == 0.0) dir = Vec{0.0, 0.0, -1.0};
  VecNormalize(dir);
  // Positive z is down, so this stops the camera from going below the lifted aim point. The vector
  // isn't normalised again: (0.6, 0, 0.8) becomes (0.6, 0, 0), and the camera stands at 0.6 of the
  // distance.
  if (c->padlockKeepAbove == 1) dir.z = Clamp(dir.z, -1.0, 0.0);
  const double dist =
      HasModel(eyeTask) ? ModelRadius(eyeTask) * c->padlockDistance : 1000.0 * c->padlockDistance;
  Vec eye = dir;
  VecScale(eye, dist);
  VecAdd(eye, eye, e);
  CameraKeepAboveGround(&eye);
  c->position = eye;
  LookAt(c, l, eye);
  CameraApply(c);
}

// ---- Free ----

void ViewFreeEnter(CameraState* c) {
  TaskHandleClear(&c->followed);
  GlowOutside();
}

// Works directly on the view and copies the result back to the camera at the end. It runs once per
// frame, so its speeds are per frame.
void ViewFreeUpdate(CameraState* c) {
  if (!SchedIsFirstTick() || !c->view) return;
  ViewState* v = c->view;
  // 1.
  const bool alt = KeyDown(kKeyAlt) != 0;
  // With Alt held the arrows slide the camera instead of turning it, and an open menu blocks both.
  // Z and X work regardless.
  const bool blocked = Dropdown() || alt;
  const int32_t ud = blocked ? 0 : KeyDown(kUp) - KeyDown(kDown);
  const int32_t lr = blocked ? 0 : KeyDown(kLeft) - KeyDown(kRight);
  const int32_t zx = KeyDown(kKeyZ) - KeyDown(kKeyX);
  // 2.
  if (ud == 0) c->freePitchRate *= 0.92;
  else c->freePitchRate += ud * 0.08;
  c->freePitchRate = Clamp(c->freePitchRate, -1.0, 1.0);
  // The pitch stays within 60 degrees up or down, at no more than 0.03 rad per frame.
  c->freePitch = Clamp(c->freePitch + c->freePitchRate * 0.03, -1.0471975512, 1.0471975512);
  // 3.
  if (lr == 0) c->freeHeadingRate *= 0.92;
  else c->freeHeadingRate += lr * 0.08;
  c->freeHeadingRate = Clamp(c->freeHeadingRate, -1.0, 1.0);
  c->freeHeading += c->freeHeadingRate * 0.03;
  // 4.
  auto push = [&](int row, double amount) {
    // Adds along one axis of the view as it was in the last frame, since the new orientation is
    // built further down.
    c->freeVelocity.x += v->orientation.m[row][0] * amount;
    c->freeVelocity.y += v->orientation.m[row][1] * amount;
    c->freeVelocity.z += v->orientation.m[row][2] * amount;
  };
  if (alt && !Dropdown()) {
    push(0, (KeyDown(kRight) - KeyDown(kLeft)) * c->freeSpeed);
    push(1, (KeyDown(kUp) - KeyDown(kDown)) * c->freeSpeed);
  }
  // 5.
  if (zx != 0) push(2, zx * c->freeSpeed);
  // 6.
  VecScale(c->freeVelocity, 0.5);
  // Halving after each push makes a held key settle at freeSpeed: at speed 4 the steps are 2, 3,
  // 3.5 and so on towards 4. After release the motion dies out by halves.
  VecAdd(v->position, v->position, c->freeVelocity);
  // 7.
  Matrix h, p;
  MatRotationZ(h, c->freeHeading);
  // An unrotated view looks along z, straight down, so a quarter turn is taken off to make pitch 0
  // level.
  MatRotationX(p, c->freePitch - 1.5707963268);
  MatMultiply(v->orientation, h, p);
  // 8.
  for (int32_t i = 0; i < 10; ++i)
    if (KeyDown(2 + i)) c->freeSpeed = std::pow(4.0, i);
  // 9.
  VecZero(c->velocity);
  // Keeps the camera state in step with the view, which was changed directly here.
  c->position = v->position;
  c->orientation = v->orientation;
  // 10.
  if (KeyDown(kTab)) {
    // Levels the view and stops its turning. The orientation was already built above, so it shows
    // from the next frame.
    c->freePitch = c->freePitchRate = c->freeHeadingRate = 0.0;
    c->freeHeading = KeyDown(kKeyControl) ? 1.5707963268 : 0.0;
  }
}
