// The joystick service: picks the backend that matches the platform's and
// keeps the acquired state of every open device. One lock guards both.
#include <cstdio>
#include <mutex>
#include <string>

#include "joystick_backend.h"
#include "platform/backend.h"

namespace platform {

// The device handle belongs to the backend that opened it. `acquired` starts false and drops again
// when input is lost, so a caller must acquire before reading.
struct Joystick {
  void* device = nullptr;
  bool acquired = false;
};

namespace {

// `open` counts the handles given out and not yet closed; while it is above zero the backend stays
// in place.
struct JoystickService {
  std::mutex lock;
  std::string backendName;
  std::unique_ptr<internal::JoystickBackend> backend;
  int open = 0;
};

// Never deleted, so handles can still be closed during static destruction.
JoystickService& Service() {
  static JoystickService* s = new JoystickService;
  return *s;
}

// Lock held. The backend follows the platform's; it is only replaced while
// no device is open, so open handles always belong to the backend in use.
internal::JoystickBackend& Backend(JoystickService& s) {
  std::string name(BackendName());
  if (!s.backend || (name != s.backendName && s.open == 0)) {
    // The old backend is destroyed before the new one is made, so the two never exist side by
    // side. Only JoystickList and JoystickOpen come through here, so a changed platform backend
    // takes effect at the first such call with no device open.
    s.backend.reset();
    s.backend = name == "null" ? internal::MakeNullJoystickBackend() : internal::MakeSdl2JoystickBackend();
    s.backendName = name;
  }
  return *s.backend;
}

}  // namespace

std::vector<JoystickInfo> JoystickList() {
  JoystickService& s = Service();
  std::lock_guard<std::mutex> guard(s.lock);
  return Backend(s).List();
}

// The count rises only once the backend has delivered a device, so a failed open does not pin the
// backend.
Joystick* JoystickOpen(int index) {
  JoystickService& s = Service();
  std::lock_guard<std::mutex> guard(s.lock);
  void* device = Backend(s).Open(index);
  if (!device) return nullptr;
  ++s.open;
  return new Joystick{device, false};
}

void JoystickClose(Joystick* joystick) {
  if (!joystick) return;
  JoystickService& s = Service();
  std::lock_guard<std::mutex> guard(s.lock);
  // Uses s.backend directly, not Backend(): an open handle keeps `open` above zero, so this is
  // still the backend that made the device.
  s.backend->Close(joystick->device);
  --s.open;
  delete joystick;
}

// Also the way back after InputLost: once the device is attached again, this lets JoystickRead
// work. While it is unplugged the result is false.
bool JoystickAcquire(Joystick* joystick) {
  if (!joystick) return false;
  JoystickService& s = Service();
  std::lock_guard<std::mutex> guard(s.lock);
  joystick->acquired = s.backend->Attached(joystick->device);
  return joystick->acquired;
}

// A loss is reported once as InputLost; further reads give NotAcquired until JoystickAcquire
// succeeds. The local `state` keeps a failed read from leaving partial data in `out`, which is
// written only on Ok.
JoystickResult JoystickRead(Joystick* joystick, JoystickState& out) {
  if (!joystick) return JoystickResult::Failed;
  JoystickService& s = Service();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!joystick->acquired) return JoystickResult::NotAcquired;
  JoystickState state;
  if (!s.backend->Attached(joystick->device) || !s.backend->Read(joystick->device, state)) {
    joystick->acquired = false;
    return JoystickResult::InputLost;
  }
  out = state;
  return JoystickResult::Ok;
}

}  // namespace platform

// ---- Force feedback ---------------------------------------------------------

namespace platform {

// Owns the force-feedback device, which is released with it. Calls on an open Haptic go straight
// to the device without taking the service lock.
struct Haptic {
  std::unique_ptr<internal::HapticDevice> device;
};

namespace {

template <typename T>
T Clamp(T v, T lo, T hi) {
  return v < lo ? lo : v > hi ? hi : v;
}

// Out-of-range values are brought into range here, so that every backend
// gets what haptic.h promises.
HapticEffect Checked(const HapticEffect& in) {
  // Works on a copy, so the caller's effect keeps its values. Kind, duration and period pass
  // through as given.
  HapticEffect e = in;
  e.gain = Clamp<uint32_t>(e.gain, 0, 10000);
  // % keeps the sign of a negative direction, hence the added turn: -9000 becomes 27000. The
  // second % brings values that were already in range back down.
  e.direction = ((e.direction % 36000) + 36000) % 36000;
  e.level = Clamp<int32_t>(e.level, -10000, 10000);
  for (HapticCondition& c : e.axes) {
    c.offset = Clamp<int32_t>(c.offset, -10000, 10000);
    c.positiveCoefficient = Clamp<int32_t>(c.positiveCoefficient, -10000, 10000);
    c.negativeCoefficient = Clamp<int32_t>(c.negativeCoefficient, -10000, 10000);
    c.positiveSaturation = Clamp<uint32_t>(c.positiveSaturation, 0, 10000);
    c.negativeSaturation = Clamp<uint32_t>(c.negativeSaturation, 0, 10000);
    c.deadBand = Clamp<uint32_t>(c.deadBand, 0, 10000);
  }
  e.magnitude = Clamp<uint32_t>(e.magnitude, 0, 10000);
  e.offset = Clamp<int32_t>(e.offset, -10000, 10000);
  e.phase %= 36000;
  return e;
}

}  // namespace

bool HapticSupported(Joystick* joystick) {
  if (!joystick) return false;
  JoystickService& s = Service();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.backend->HapticSupported(joystick->device);
}

// Support is asked first, so OpenHaptic is not called on a backend that reports none. Null covers
// both a missing feature and a failed open.
Haptic* HapticOpen(Joystick* joystick) {
  if (!joystick) return nullptr;
  JoystickService& s = Service();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!s.backend->HapticSupported(joystick->device)) return nullptr;
  auto device = s.backend->OpenHaptic(joystick->device);
  if (!device) return nullptr;
  return new Haptic{std::move(device)};
}

void HapticClose(Haptic* haptic) { delete haptic; }

bool HapticSetGain(Haptic* haptic, uint32_t gain) {
  return haptic && haptic->device->SetGain(Clamp<uint32_t>(gain, 0, 10000));
}

bool HapticSetAutocenter(Haptic* haptic, bool on) { return haptic && haptic->device->SetAutocenter(on); }

// -1 stands for a null handle as well as a refused effect. The calls below turn away negative ids,
// so a failed result can be passed on to them without reaching the device.
int HapticCreate(Haptic* haptic, const HapticEffect& effect) {
  return haptic ? haptic->device->Create(Checked(effect)) : -1;
}

bool HapticUpdate(Haptic* haptic, int id, const HapticEffect& effect) {
  return haptic && id >= 0 && haptic->device->Update(id, Checked(effect));
}

bool HapticRun(Haptic* haptic, int id, uint32_t iterations) {
  return haptic && id >= 0 && haptic->device->Run(id, iterations);
}

bool HapticStop(Haptic* haptic, int id) { return haptic && id >= 0 && haptic->device->Stop(id); }

// `playing` is optional, and when given it is always written: false on failure, even if the device
// had set its flag.
bool HapticStatus(Haptic* haptic, int id, bool* playing) {
  bool on = false;
  bool ok = haptic && id >= 0 && haptic->device->Status(id, &on);
  if (playing) *playing = ok && on;
  return ok;
}

void HapticDestroy(Haptic* haptic, int id) {
  if (haptic && id >= 0) haptic->device->Destroy(id);
}

void HapticDestroyAll(Haptic* haptic) {
  if (!haptic) return;
  // Ids are small and handed out from 0; the device forgets unknown ones.
  for (int id = 0; id < internal::kHapticMaxEffects; ++id) haptic->device->Destroy(id);
}

namespace internal {

std::string HapticEffectText(const HapticEffect& e) {
  // The effect kind is used directly as an index, so this order must follow the enumerators of
  // HapticKind.
  static const char* const kKinds[] = {"constant", "spring", "sine", "square",
                                       "triangle", "sawtoothup", "sawtoothdown"};
  char text[512];
  char duration[16];
  if (e.duration == kHapticInfinite)
    std::snprintf(duration, sizeof duration, "infinite");
  else
    std::snprintf(duration, sizeof duration, "%u", e.duration);
  // `n` marks where the text ends so far, and the part specific to the kind is appended there.
  int n = std::snprintf(text, sizeof text, "%s duration=%s gain=%u direction=%d",
                        kKinds[static_cast<int>(e.kind)], duration, e.gain, e.direction);
  if (e.kind == HapticKind::Constant) {
    std::snprintf(text + n, sizeof text - size_t(n), " level=%d", e.level);
  } else if (e.kind == HapticKind::Spring) {
    // `n` must grow with each axis, or y would overwrite x. Each axis lists offset, both
    // coefficients, both saturations and dead band, as in " x=0,5000,5000,10000,10000,0".
    for (int a = 0; a < 2; ++a) {
      const HapticCondition& c = e.axes[a];
      n += std::snprintf(text + n, sizeof text - size_t(n), " %s=%d,%d,%d,%u,%u,%u", a ? "y" : "x",
                         c.offset, c.positiveCoefficient, c.negativeCoefficient,
                         c.positiveSaturation, c.negativeSaturation, c.deadBand);
    }
  } else {
    std::snprintf(text + n, sizeof text - size_t(n), " magnitude=%u offset=%d phase=%u period=%u",
                  e.magnitude, e.offset, e.phase, e.period);
  }
  return text;
}

}  // namespace internal
}  // namespace platform
