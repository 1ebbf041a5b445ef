// The keyboard and the joystick of zfk, read by polling. Keys are numbered as
// DirectInput numbers them: the set-1 scan code, plus 0x80 for an extended
// (E0) key, so Right Ctrl is 0x9D and Pause 0xC5; four further codes stand for
// modifier pairs. The window gives its key events to this module, which keeps
// the keys held now; a poll takes that as the current state, and the state of
// the poll before is kept beside it, so presses and releases are per poll.
// Main thread only.
#pragma once
#include <cstdint>

namespace platform {
struct Event;
struct Joystick;
struct Haptic;
}  // namespace platform

// Codes for modifier pairs: exactly one Control key, either Control key,
// either Shift key, either Alt key.
constexpr int32_t kKeyOneControl = 252;
constexpr int32_t kKeyControl = 253;
constexpr int32_t kKeyShift = 254;
constexpr int32_t kKeyAlt = 255;

void KbdInit();
void KbdRelease();
// The current state becomes the previous one; the keys held now become the current state.
void KbdPoll();
// 1 when the key (or modifier pair) was down at the last poll, else 0.
int32_t KeyDown(int32_t code);
// The same at the poll before.
int32_t KeyWasDown(int32_t code);
// The key's character, unshifted or shifted; 0 for a key without one.
char KeyToChar(int32_t code, int32_t shifted);
// The number of keys down at the last poll (modifier pairs not counted).
int32_t KeysDownCount();

// The window's key events: key down and up (repeats ignored), and losing the
// focus, which releases every key.
void KbdWindowEvent(const platform::Event& event);

// The joystick state in the standard 80-byte layout: axes in 0..65535 (32767
// at rest), the hats in hundredths of a degree (0xFFFFFFFF centred), buttons
// down when bit 7 is set.
struct JoyState {
  int32_t lX, lY, lZ, lRx, lRy, lRz;
  int32_t rglSlider[2];
  uint32_t rgdwPOV[4];
  uint8_t rgbButtons[32];
};

// Opens the first attached joystick: axis ranges 0..65535, a dead zone of 5
// percent, force-feedback gain 1.0 when it has force feedback. Without a
// joystick there is nothing to read. A device that fails its set-up shows a
// "Joy Error!" box and ends the program.
void JoyInit();
void JoyRelease();
bool JoyPresent();
bool JoyHasForceFeedback();
// Reads the joystick; a failed read leaves it at rest until it reads again.
void JoyPoll();
// x = (X - 32767) / 32767 and y likewise; the first two buttons, 0 or 1.
void JoyReadXY(float* x, float* y, int32_t* button0, int32_t* button1);
// Button i in bit i; X, Y, Z, twist, slider 1, slider 2 as (value - 32767) /
// 32767; the first hat in degrees (far above 360 when centred).
void JoyReadAll(uint32_t* buttons, float axes[6], float* hat);
void JoyGetCaps(int32_t* buttons, int32_t* axes, int32_t* hats, int32_t* twist);
// True when the device can be read (re-acquiring it once when input was lost).
bool JoyCheck();
// Force-feedback gain 0..1 (only with force feedback).
void JoySetGain(double gain);
platform::Joystick* JoyDevice();
// The force-feedback side of the device; null without force feedback.
platform::Haptic* JoyHaptic();
const JoyState& JoyGetState();

// Forgets every key and the joystick. For tests.
void KbdReset();
