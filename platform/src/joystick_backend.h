// Inside of the joystick service: what a backend does for it, and the joystick
// lines of the headless harness's input script.
#pragma once
#include <memory>
#include <vector>

#include "platform/joystick.h"

namespace platform::internal {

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
};

std::unique_ptr<JoystickBackend> MakeNullJoystickBackend();
std::unique_ptr<JoystickBackend> MakeSdl2JoystickBackend();

// The joysticks the input script names (0 when none): they are attached from
// the start, with six axes, two hats and 32 buttons.
int HarnessJoystickCount();
// Joystick `index` as the script has set it by the frames presented so far.
// False when the script does not name it.
bool HarnessJoystickState(int index, JoystickState& out, bool& attached);

}  // namespace platform::internal
