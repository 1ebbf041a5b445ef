/*
 * Turns strengths in percent and directions in degrees into effects on one platform haptic device.
 * The functions share a single stick record, so the port must be chosen before InitStick opens the
 * device, and the springs and the jolt do nothing until that has succeeded. An effect is created
 * at its first use and updated in place through its stored id after that. The enabled flag decides
 * whether a created effect also runs.
 */
#include "aircraft/iforce.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/haptic.h"
#include "platform/joystick.h"
#include "qm/dynload.h"

namespace {

// One stick at a time: the port chosen, its device and the effects made on it.
struct Stick {
  // Index into the platform's joystick list; CloseStick keeps it while resetting the rest.
  int32_t port = 0;
  platform::Joystick* device = nullptr;
  platform::Haptic* haptic = nullptr;
  bool enabled = false;
  // Effect ids; a negative one means not created yet, which is how callers choose between
  // HapticCreate and HapticUpdate.
  int spring = -1, jolt = -1;
  // Kept between calls because XSpring and YSpring each fill one axis of the same effect, and each
  // update sends both axes.
  platform::HapticEffect springEffect;
  // 1 when the port is outside the list, 2 when the device cannot be opened or has no haptics.
  int32_t error = 0;
};
Stick g_stick;

// Hundredths of a percent, clamped first: -30 gives -3000 and 150 gives 10000.
int32_t Percent(int32_t v) { return std::clamp(v, -100, 100) * 100; }
// Clamps before the cast, so a negative share becomes 0 instead of wrapping to a huge unsigned
// value.
uint32_t Share(int32_t v) { return static_cast<uint32_t>(std::clamp(v, 0, 100)) * 100; }

void SetSpringAxis(int axis, int32_t centre, int32_t strength, int32_t saturation) {
  if (!g_stick.haptic) return;
  platform::HapticEffect& e = g_stick.springEffect;
  // The kind becomes Spring just below, so this runs once per fresh effect. If creation fails, a
  // later call still keeps the axis already set.
  if (g_stick.spring < 0 && e.kind != platform::HapticKind::Spring) {
    // A new spring holds nothing on the axis not yet given.
    for (platform::HapticCondition& axisCondition : e.axes)
      axisCondition.positiveSaturation = axisCondition.negativeSaturation = 0;
  }
  e.kind = platform::HapticKind::Spring;
  e.duration = platform::kHapticInfinite;
  platform::HapticCondition& c = e.axes[axis];
  c.offset = Percent(centre);
  c.positiveCoefficient = c.negativeCoefficient = Percent(strength);
  c.positiveSaturation = c.negativeSaturation = Share(saturation);
  if (g_stick.spring < 0) {
    g_stick.spring = platform::HapticCreate(g_stick.haptic, e);
    // A spring created while forces are off waits for EnableForces to run it.
    if (g_stick.spring >= 0 && g_stick.enabled) platform::HapticRun(g_stick.haptic, g_stick.spring, 1);
  } else {
    platform::HapticUpdate(g_stick.haptic, g_stick.spring, e);
  }
}

int32_t InitStick(int32_t) {
  std::vector<platform::JoystickInfo> list = platform::JoystickList();
  // The comma stores the error code and returns 0. With one stick listed, port 1 fails here
  // because 1 >= 1.
  if (g_stick.port < 0 || g_stick.port >= static_cast<int32_t>(list.size())) return g_stick.error = 1, 0;
  g_stick.device = platform::JoystickOpen(g_stick.port);
  if (!g_stick.device || !platform::HapticSupported(g_stick.device)) return g_stick.error = 2, 0;
  g_stick.haptic = platform::HapticOpen(g_stick.device);
  if (!g_stick.haptic) return g_stick.error = 2, 0;
  platform::HapticSetAutocenter(g_stick.haptic, false);
  platform::HapticSetGain(g_stick.haptic, 10000);
  return 1;
}
int32_t GetStickStatus() { return g_stick.haptic ? 1 : 0; }
int32_t Echo(int32_t v) { return v; }
int32_t GetStickError() { return g_stick.error; }
// Restarts the spring only; a jolt requested while forces were off is not played later.
int32_t EnableForces() {
  g_stick.enabled = true;
  if (g_stick.haptic && g_stick.spring >= 0) platform::HapticRun(g_stick.haptic, g_stick.spring, 1);
  return 1;
}
int32_t DisableForces() {
  g_stick.enabled = false;
  if (g_stick.haptic) {
    if (g_stick.spring >= 0) platform::HapticStop(g_stick.haptic, g_stick.spring);
    if (g_stick.jolt >= 0) platform::HapticStop(g_stick.haptic, g_stick.jolt);
  }
  return 1;
}
// The ids must go with the effects, or the next call would update one that no longer exists.
int32_t ClearForces() {
  if (g_stick.haptic) platform::HapticDestroyAll(g_stick.haptic);
  g_stick.spring = g_stick.jolt = -1;
  g_stick.springEffect = platform::HapticEffect{};
  return 1;
}
// The haptic side was opened from the joystick, so it closes first. The reset also turns forces
// off.
int32_t CloseStick() {
  if (g_stick.haptic) platform::HapticClose(g_stick.haptic);
  if (g_stick.device) platform::JoystickClose(g_stick.device);
  const int32_t port = g_stick.port;
  g_stick = Stick{};
  g_stick.port = port;
  return 1;
}
int32_t SetJoystickPort(int32_t port) {
  g_stick.port = port;
  return 1;
}
// A jolt: a constant force of `strength` percent from `direction` degrees.
int32_t Jolt(int32_t strength, int32_t direction, int32_t duration) {
  if (!g_stick.haptic) return 0;
  platform::HapticEffect e;
  e.kind = platform::HapticKind::Constant;
  e.duration = static_cast<uint32_t>(std::max(duration, 0));
  // The double remainder handles negative angles: -90 becomes 270, stored as 27000.
  e.direction = (direction % 360 + 360) % 360 * 100;
  e.level = Percent(strength);
  if (g_stick.jolt < 0) g_stick.jolt = platform::HapticCreate(g_stick.haptic, e);
  else platform::HapticUpdate(g_stick.haptic, g_stick.jolt, e);
  if (g_stick.jolt >= 0 && g_stick.enabled) platform::HapticRun(g_stick.haptic, g_stick.jolt, 1);
  return g_stick.jolt >= 0;
}
// Effects this simulator never asks for: accepted, nothing played.
int32_t Accept1(int32_t) { return 1; }
int32_t Accept2(int32_t, int32_t) { return 1; }
int32_t Accept3(int32_t, int32_t, int32_t) { return 1; }
int32_t Accept0() { return 1; }
int32_t XSpring(int32_t centre, int32_t strength, int32_t saturation) {
  SetSpringAxis(0, centre, strength, saturation);
  return 1;
}
int32_t YSpring(int32_t centre, int32_t strength, int32_t saturation) {
  SetSpringAxis(1, centre, strength, saturation);
  return 1;
}
// Zero strength and saturation empty this axis while the effect and the other axis stay.
int32_t XSpringClear() { return XSpring(0, 0, 0); }
int32_t YSpringClear() { return YSpring(0, 0, 0); }

// Drops the signature, so whoever calls through the pointer must cast back to the same parameter
// list.
template <typename F>
void* Fn(F f) {
  return reinterpret_cast<void*>(f);
}

}  // namespace

void IForceProvide() {
  const char* lib = "iforce.dll";
  const struct {
    const char* name;
    void* fn;
  } entries[] = {
      {"_InitStick", Fn(InitStick)},         {"_GetStickStatus", Fn(GetStickStatus)},
      {"_Echo", Fn(Echo)},                   {"_GetStickError", Fn(GetStickError)},
      {"_EnableForces", Fn(EnableForces)},   {"_DisableForces", Fn(DisableForces)},
      {"_ClearForces", Fn(ClearForces)},     {"_CloseStick", Fn(CloseStick)},
      {"_SetJoystickPort", Fn(SetJoystickPort)}, {"_Jolt", Fn(Jolt)},
      {"_ButtonReflexJolt", Fn(Accept3)},    {"_ButtonReflexClear", Fn(Accept0)},
      {"_XVibration", Fn(Accept2)},          {"_XVibrationClear", Fn(Accept0)},
      {"_YVibration", Fn(Accept2)},          {"_YVibrationClear", Fn(Accept0)},
      {"_Buffeting", Fn(Accept1)},           {"_BuffetingClear", Fn(Accept0)},
      {"_VectorForce", Fn(Accept2)},         {"_VectorForceClear", Fn(Accept0)},
      {"_XYVectorForce", Fn(Accept2)},       {"_XSpring", Fn(XSpring)},
      {"_XSpringClear", Fn(XSpringClear)},   {"_YSpring", Fn(YSpring)},
      {"_YSpringClear", Fn(YSpringClear)},
  };
  for (const auto& e : entries) DynLoadProvide(lib, e.name, e.fn);
}
