// Joysticks and game controllers: the devices attached when the list is taken,
// opened by their place in it and read as six absolute axes, two point-of-view
// hats and 32 buttons. A device starts unacquired: the first read fails until
// JoystickAcquire succeeds, and a device that is unplugged fails its reads and
// must be acquired again.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

constexpr int kJoystickAxes = 6;  // X, Y, Z, Rz, slider 0, slider 1
constexpr int kJoystickHats = 2;
constexpr int kJoystickButtons = 32;
constexpr uint32_t kJoystickHatCentred = 0xFFFFFFFFu;

struct JoystickInfo {
  std::string name;
  int axes = 0;  // the first `axes` of the six exist
  int hats = 0;
  int buttons = 0;
};

struct JoystickState {
  int32_t axes[kJoystickAxes] = {};  // -32768..32767, 0 at rest
  // Hundredths of a degree clockwise from straight ahead, or kJoystickHatCentred.
  uint32_t hats[kJoystickHats] = {kJoystickHatCentred, kJoystickHatCentred};
  bool buttons[kJoystickButtons] = {};
};

enum class JoystickResult { Ok, NotAcquired, InputLost, Failed };

struct Joystick;  // opaque

// The attached devices; a device's index is its place in this list.
std::vector<JoystickInfo> JoystickList();
// Opens the device at `index` of the last list; null when there is none.
Joystick* JoystickOpen(int index);
void JoystickClose(Joystick* joystick);
// Acquires the device for reading; false while it is unplugged.
bool JoystickAcquire(Joystick* joystick);
// The device's present state; `out` is left as it was unless Ok.
JoystickResult JoystickRead(Joystick* joystick, JoystickState& out);

}  // namespace platform
