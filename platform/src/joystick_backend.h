// Inside of the joystick service: what a backend does for it, and the joystick
// lines of the headless harness's input script.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/haptic.h"
#include "platform/joystick.h"

namespace platform::internal {

// Effect ids of one device are 0..kHapticMaxEffects-1.
constexpr int kHapticMaxEffects = 64;

// The force-feedback side of one open device. Values arrive checked against
// the ranges of haptic.h.
class HapticDevice {
 public:
  virtual ~HapticDevice() = default;
  virtual bool SetGain(uint32_t gain) = 0;
  virtual bool SetAutocenter(bool on) = 0;
  virtual int Create(const HapticEffect& effect) = 0;  // -1: refused
  virtual bool Update(int id, const HapticEffect& effect) = 0;
  virtual bool Run(int id, uint32_t iterations) = 0;
  virtual bool Stop(int id) = 0;
  virtual bool Status(int id, bool* playing) = 0;
  virtual void Destroy(int id) = 0;
};

class JoystickBackend {
 public:
  virtual ~JoystickBackend() = default;
  virtual std::vector<JoystickInfo> List() = 0;
  // A device of the last list, or null.
  virtual void* Open(int index) = 0;
  virtual void Close(void* device) = 0;
  virtual bool Attached(void* device) = 0;
  // False when the device cannot be read (unplugged).
  virtual bool Read(void* device, JoystickState& out) = 0;
  // Force feedback of an open device; a backend without any keeps these.
  virtual bool HapticSupported(void* /*device*/) { return false; }
  virtual std::unique_ptr<HapticDevice> OpenHaptic(void* /*device*/) { return nullptr; }
};

// "constant duration=... gain=... direction=... level=..." and the like: an
// effect as one line of text (the null backend's record, messages).
std::string HapticEffectText(const HapticEffect& effect);

std::unique_ptr<JoystickBackend> MakeNullJoystickBackend();
std::unique_ptr<JoystickBackend> MakeSdl2JoystickBackend();

// The joysticks the input script names (0 when none): they are attached from
// the start, with six axes, two hats and 32 buttons.
int HarnessJoystickCount();
// Joystick `index` as the script has set it by the frames presented so far.
// False when the script does not name it.
bool HarnessJoystickState(int index, JoystickState& out, bool& attached);

}  // namespace platform::internal
