// The joystick service: picks the backend that matches the platform's and
// keeps the acquired state of every open device. One lock guards both.
#include <mutex>
#include <string>

#include "joystick_backend.h"
#include "platform/backend.h"

namespace platform {

struct Joystick {
  void* device = nullptr;
  bool acquired = false;
};

namespace {

struct JoystickService {
  std::mutex lock;
  std::string backendName;
  std::unique_ptr<internal::JoystickBackend> backend;
  int open = 0;
};

JoystickService& Service() {
  static JoystickService* s = new JoystickService;
  return *s;
}

// Lock held. The backend follows the platform's; it is only replaced while
// no device is open, so open handles always belong to the backend in use.
internal::JoystickBackend& Backend(JoystickService& s) {
  std::string name(BackendName());
  if (!s.backend || (name != s.backendName && s.open == 0)) {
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
  s.backend->Close(joystick->device);
  --s.open;
  delete joystick;
}

bool JoystickAcquire(Joystick* joystick) {
  if (!joystick) return false;
  JoystickService& s = Service();
  std::lock_guard<std::mutex> guard(s.lock);
  joystick->acquired = s.backend->Attached(joystick->device);
  return joystick->acquired;
}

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
