// The cockpit views: the fixed forward view, the virtual cockpit with head
// movement and snap viewpoints, and the virtual padlock.
#include <cmath>

#include "0kbd/0kbd.h"
#include "0mouse/0mouse.h"
#include "0vga/0vga.h"
#include "3camera/3camera.h"
#include "3view/3view.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTiltLimit = 0.2617993878;

double Clamp(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }
const CameraHooks& H() { return CameraGetHooks(); }

void GlowInside() {
  if (H().glowOutsideView) H().glowOutsideView(0);
}

// A true result also promises that a->head is not null, so callers need no further test. A null
// task or a missing hook gives false.
bool Aircraft(Task* t, CameraAircraft* a) { return t && H().aircraft && H().aircraft(t, a) && a->head; }

// v rotated into the world by the task's orientation, plus its position.
Vec ToWorld(const Task* t, Vec v) {
  MatRotateInv(v, t->orientation);
  VecAdd(v, v, t->position);
  return v;
}

}  // namespace

// The eye point is taken once on entry. For a task that fails these tests forwardEye keeps its old
// value, which ViewForwardUpdate then does not read because it makes the same tests.
void ViewForwardEnter(CameraState* c) {
  Task* t = TaskHandleGet(&c->followed);
  CameraAircraft a{};
  if (t && (t->listMask & (1u << 3)) && Aircraft(t, &a)) c->forwardEye = a.viewpoints[0].eye;
  GlowInside();
}

void ViewForwardUpdate(CameraState* c) {
  Task* t = TaskHandleGet(&c->followed);
  if (!t) return;
  c->velocity = t->velocity;
  CameraAircraft a{};
  if ((t->listMask & (1u << 3)) && Aircraft(t, &a)) {
    Vec e;
    VecAdd(e, a.head->headPosition, c->forwardEye);
    c->position = ToWorld(t, e);
  } else {
    c->position = t->position;
  }
  c->orientation = t->orientation;
  CameraApply(c);
}

void ViewVirtualEnter(CameraState* c) {
  GlowInside();
  Task* t = TaskHandleGet(&c->followed);
  CameraAircraft a{};
  if (!Aircraft(t, &a)) return;
  if (H().resetViewState) H().resetViewState(t);
  a.head->snapIndex = 0;
  a.head->lastSnap = 0;
  c->virtualEye = a.viewpoints[0].eye;
}

void ViewVirtualUpdate(CameraState* c) {
  Task* t = TaskHandleGet(&c->followed);
  CameraAircraft a{};
  if (!Aircraft(t, &a)) return;
  HeadState& h = *a.head;
  const bool padlock = c->viewMode == VIEW_VIRTUAL_PADLOCK;
  // 1.
  double blend = padlock ? 0.0 : h.snapBlend;
  // 2.
  const double p = (1.0 - blend) * h.look1 + blend * h.snapAngle1;
  const double y = (1.0 - blend) * h.look2 + blend * h.snapAngle2;
  // 3.
  if ((H().noHeadTilting && H().noHeadTilting()) || padlock) VecZero(h.tiltInput);
  // 4.
  c->velocity = t->velocity;
  // 5.
  Matrix head, r, tmp;
  MatFromAngles(head, p * kPi, y * kPi, 0.0);
  // 6.
  h.tilt1 = Clamp(0.9 * h.tilt1 + 0.225 * h.tiltInput.y, -kTiltLimit, kTiltLimit);
  MatRotationX(r, h.tilt1 * (1.0 - blend));
  MatMultiply(tmp, head, r);
  head = tmp;
  // 7.
  h.tilt2 = Clamp(0.9 * h.tilt2 - 2.25 * h.tiltInput.z, -kTiltLimit, kTiltLimit);
  MatRotationX(r, h.tilt2 * (1.0 - blend));
  MatMultiply(tmp, r, head);
  head = tmp;
  // 8.
  h.tilt3 = Clamp(0.9 * h.tilt3 + 1.5 * h.tiltInput.x, -kTiltLimit, kTiltLimit);
  MatRotationZ(r, h.tilt3 * (1.0 - blend));
  MatMultiply(tmp, r, head);
  head = tmp;
  // 9.
  MatMultiply(c->orientation, t->orientation, head);
  // 10.
  h.rate1 *= 0.92;
  h.rate2 *= 0.92;
  // 11.
  if (SchedIsFirstTick() && !(H().dropdownOpen && H().dropdownOpen())) {
    const double d1 = (int(h.lookControls[2]) - int(h.lookControls[3])) * 0.025;
    const double d2 = (int(h.lookControls[1]) - int(h.lookControls[0])) * 0.025;
    h.rate1 += d1;
    h.rate2 += d2;
    if (d1 != 0.0 || d2 != 0.0) {
      h.slewing = 0;
      c->browseSet = 0;
    }
  }
  // 12.
  if (padlock) CameraHeadTrackTarget(t, &a, c);
  h.look1 += 0.03 * h.rate1;
  h.look2 += 0.03 * h.rate2;
  // 13.
  h.look2 = Clamp(h.look2, -1.0, 1.0);
  if (h.look1 < -0.5) h.look1 = -0.5;
  // The upper limit of look1 shrinks as the head turns: 0.27 (48.6 degrees) at look2 = 0, down to
  // 0.081 (14.6 degrees) at 1 or -1.
  const double down = 0.27 * (1.0 - 0.7 * std::fabs(h.look2));
  if (h.look1 > down) h.look1 = down;
  // 14.
  Vec e = c->virtualEye;
  e.x += 20.0 * h.look2;
  VecAdd(e, e, h.headPosition);
  c->position = ToWorld(t, e);
  // 15.
  const int32_t i = h.snapIndex;
  if (i >= 1 && i <= 6) {
    const CameraViewpoint& v = a.viewpoints[i];
    // The blend covers 8 percent of the remaining gap per update: from 0 it goes to 0.08, then
    // 0.1536, and passes 0.98 after 47 updates. In padlock mode it restarts from 0, so it stays at
    // 0.08.
    blend = blend + 0.08 * (1.0 - blend);
    Vec d;
    VecSub(d, v.eye, h.headOffset);
    const double d1 = v.pitch - h.snapAngle1, d2 = v.yaw - h.snapAngle2;
    // Arrival is judged on the gaps before this step, and step 16 cancels it while the blend is
    // below 0.98, so both conditions must hold.
    if (VecLengthSq(d) < 1.0 && std::fabs(d1) < 0.005 && std::fabs(d2) < 0.005) h.snapReached = i;
    VecScale(h.headOffset, 0.92);
    Vec w = v.eye;
    VecScale(w, 0.08);
    VecAdd(h.headOffset, h.headOffset, w);
    h.snapAngle1 += 0.08 * d1;
    h.snapAngle2 += 0.08 * d2;
  } else {
    blend *= 0.92;
  }
  // 16.
  if (blend < 0.98) h.snapReached = 0;
  blend = Clamp(blend, 0.0, 1.0);
  h.snapBlend = blend;
  // 17.
  if (KeyDown(kKeyAlt)) {
    int32_t dx = 0, dy = 0, buttons[kMouseButtons] = {};
    MouseRead(&dx, &dy, buttons);
    const int32_t w = VideoWidth(), hgt = VideoHeight();
    CockpitPointer[1] += int32_t(dx * w * 0.00078125);
    CockpitPointer[0] += int32_t(dy * hgt * 0.0010416666666666667);
    CockpitPointer[1] = int32_t(Clamp(CockpitPointer[1], 0, w > 0 ? w - 1 : 0));
    CockpitPointer[0] = int32_t(Clamp(CockpitPointer[0], 0, hgt > 0 ? hgt - 1 : 0));
  }
  // 18.
  if (blend >= 0.99) {
    // The free look has at most 1 percent of the weight here, so resetting it causes no visible
    // jump.
    h.look1 = h.look2 = 0.0;
    // The world is left out only under a panel that covers the view: with
    // nothing drawn in its place the frame would keep the last picture.
    if (c->view && H().panelCoversView && H().panelCoversView(t)) c->view->filled = 1;
  }
  // 19.
  const Vec snap = ToWorld(t, h.headOffset);
  for (int k = 0; k < 3; ++k) {
    double* pos = k == 0 ? &c->position.x : k == 1 ? &c->position.y : &c->position.z;
    const double s = k == 0 ? snap.x : k == 1 ? snap.y : snap.z;
    *pos = (1.0 - blend) * *pos + blend * s;
  }
  // 20.
  CameraShakeFromLoad(c, a.loadFactor);
  CameraApply(c);
}

void CameraHeadTrackTarget(Task* aircraft, CameraAircraft* data, CameraState* c) {
  Task* partner = TaskHandleValid(&c->partner) ? TaskHandleGet(&c->partner) : nullptr;
  if (!partner || !data->head) return;
  Vec d;
  VecSub(d, partner->position, aircraft->position);
  MatRotate(d, aircraft->orientation);
  const double horizontal = std::sqrt(d.x * d.x + d.z * d.z);
  // A partner at the aircraft's own point gives no direction (0/0): the head
  // keeps its rates rather than taking NaN for good.
  if (horizontal == 0.0 && d.y == 0.0) return;
  const double pitch = -std::atan2(d.y, horizontal);
  const double yaw = MathAtan2(d.z, -d.x) - kPi / 2;
  HeadState& h = *data->head;
  // ViewVirtualUpdate adds 0.03 of the rate, so the head closes 20 * 0.03 = 60 percent of the gap
  // per update, before its limits: a gap of 0.1 gives a rate of 2 and a step of 0.06.
  h.rate1 = 20.0 * (pitch / kPi - h.look1);
  h.rate2 = 20.0 * (yaw / kPi - h.look2);
}

void CameraHeadSlew(HeadState* h) {
  if (!h->slewing) return;
  const double d1 = h->slewTarget1 - h->look1, d2 = h->slewTarget2 - h->look2;
  h->look1 += 0.05 * d1;
  h->look2 += 0.05 * d2;
  if (std::fabs(d1) + std::fabs(d2) < 0.001) h->slewing = 0;
}

void CameraSelectLookDirection(Task* aircraft, CameraAircraft* data, CameraState* c, int32_t k) {
  if (!data->head || k < 0 || k >= kCameraViewpoints) return;
  HeadState& h = *data->head;
  // 1.
  const CameraViewpoint& v = data->viewpoints[k];
  // 2.
  if (h.snapReached != h.snapIndex && k != h.snapIndex) h.snapReached = 0;
  // 3.
  const bool alt = KeyDown(kKeyAlt) != 0;
  // With Alt held, a new direction is taken only from a snap view that is at least 80 percent
  // blended in. Otherwise the view stays, though lastSnap is still recorded below.
  if (!alt || (h.snapBlend >= 0.8 && h.snapIndex >= 1 && h.snapIndex <= 6 &&
               c->viewMode == VIEW_VIRTUAL)) {
    // 4.
    TaskHandleSet(&c->followed, aircraft);
    // 5.
    if ((c->viewMode != VIEW_VIRTUAL && c->viewMode != VIEW_VIRTUAL_PADLOCK) || KeyDown(kKeyControl)) {
      // The head is placed at once here instead of slewing. The values are written after
      // CameraSetMode so that nothing it sets can replace them.
      CameraSetMode(c, VIEW_VIRTUAL, 0);
      h.snapAngle1 = h.look1 = v.pitch;
      h.snapAngle2 = h.look2 = v.yaw;
      h.rate1 = h.rate2 = 0.0;
      h.headOffset = v.eye;
      h.snapBlend = v.startBlend;
    }
    // 6.
    if (k == 0 || k >= 7) {
      h.slewing = 1;
      h.slewTarget1 = v.pitch;
      h.slewTarget2 = v.yaw;
      // Viewpoint 8 can be reached from either side, so the target takes the side the head is on:
      // with a target of 0.9 and look2 at -0.3 it becomes -0.9, a turn of 0.6 instead of 1.2.
      if (k == 8 && h.slewTarget2 * h.look2 < 0) h.slewTarget2 = -h.slewTarget2;
    }
    // 7.
    if (h.snapBlend >= 0.99) {
      // The snap view still hides the free look, so the free look can jump to its target and the
      // fading snap then uncovers the right direction.
      h.look1 = h.slewTarget1;
      h.look2 = h.slewTarget2;
    }
    h.snapIndex = k;
    c->viewMode = VIEW_VIRTUAL;
    c->browseSet = 0;
  }
  // 8.
  if (k >= 1 && k <= 6) h.lastSnap = k;
}
