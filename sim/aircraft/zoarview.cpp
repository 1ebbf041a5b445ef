/*
 * Steers a free camera during flight from the stick and the held view keys. ZoarViewStep reads the
 * camera owner's position and matrix, lets ZoarCameraStep change copies of them and writes both
 * back. g_wasActive carries the mode from one frame to the next, so that the velocity is restored
 * once, on the frame the camera is left.
 */
#include "aircraft/zoarview.h"

#include "aircraft/camera.h"
#include "aircraft/physics.h"
#include "aircraft/plane.h"
#include "aircraft/viewkeys.h"
#include "platform/trace.h"
#include "shell/dofly.h"
#include "shell/gametime.h"
#include "world/objects.h"
#include "world/objpos.h"

namespace {
bool g_wasActive = false;
constexpr float kKeyDeflection = 0.25f;
}  // namespace

ZoarInput ZoarViewInput() {
  // The physics step, which reads the stick, waits while the free camera is on.
  PhysicsStickPoll();
  const float* raw = PlaneStickRaw();
  const uint32_t buttons = PlaneStickButtons();
  ZoarInput in;
  // Opposite keys cancel, and the key's share is added on top of the stick's.
  in.u = raw[0] + kKeyDeflection * float(ViewFlag(1) - ViewFlag(0));
  in.w = raw[1] + kKeyDeflection * float(ViewFlag(3) - ViewFlag(2));
  in.altitude = (buttons & 1u) != 0;
  in.rotate = (buttons & 2u) != 0;
  return in;
}

bool ZoarViewStep() {
  if (!ZoarActive()) {
    if (g_wasActive) {
      g_wasActive = false;
      // Runs only on the first step after the free camera ends; later steps find g_wasActive
      // false.
      ObjectVelocityWithWind(DoFlyPlane());
    }
    return false;
  }
  g_wasActive = true;
  ObjComponent* controller = CameraCurrent();
  ObjPosStatic* pos = controller ? ObjPos(controller->owner) : nullptr;
  // Still true with nothing to move: the free camera is on, so the controller must not place the
  // viewer.
  if (!pos) return true;
  const ObjPosOps* ops = ObjPosOpsOf(pos);
  float at[3], m[3][3];
  ops->ObjPosGetWorld(pos, at);
  const float(*now)[3] = ops->ObjPosGetMatrix(pos);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m[r][c] = now[r][c];
  // The elapsed game time goes in with the input, and at and m come back changed.
  ZoarCameraStep(at, m, ZoarViewInput(), static_cast<float>(g_gameClock.step));
  ops->ObjPosSetWorld(pos, at);
  ops->ObjPosSetMatrix(pos, m);
  if (platform::TraceEnabled())
    platform::TraceLine(static_cast<uint64_t>(g_gameClock.frames), "zoar", "at %.2f %.2f %.2f forward %.4f %.4f %.4f",
                        at[0], at[1], at[2], m[0][0], m[0][1], m[0][2]);
  return true;
}
