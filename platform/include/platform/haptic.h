// Force feedback on a joystick: effects made once on the device, then
// updated in place, started, stopped and released. Values follow the
// force-feedback conventions of joysticks: magnitudes and coefficients
// -10000..10000, saturations, dead bands and gains 0..10000, directions in
// hundredths of a degree clockwise from straight ahead (where the force comes
// from), times in milliseconds.
#pragma once
#include <cstdint>

namespace platform {

struct Joystick;
struct Haptic;  // opaque; the force-feedback side of one open joystick

constexpr uint32_t kHapticInfinite = 0xFFFFFFFFu;  // a duration or a count of runs

enum class HapticKind : uint8_t { Constant, Spring, Sine, Square, Triangle, SawtoothUp, SawtoothDown };

struct HapticCondition {  // one axis of a spring
  int32_t offset = 0;                 // centre, -10000..10000
  int32_t positiveCoefficient = 0;    // -10000..10000
  int32_t negativeCoefficient = 0;
  uint32_t positiveSaturation = 10000;  // 0..10000
  uint32_t negativeSaturation = 10000;
  uint32_t deadBand = 0;                // 0..10000
};

struct HapticEffect {
  HapticKind kind = HapticKind::Constant;
  uint32_t duration = kHapticInfinite;  // ms
  uint32_t gain = 10000;                // the effect's own gain, 0..10000
  int32_t direction = 0;                // hundredths of a degree
  int32_t level = 0;                    // Constant: magnitude -10000..10000
  HapticCondition axes[2];              // Spring: X, Y
  uint32_t magnitude = 0;               // periodic kinds: 0..10000
  int32_t offset = 0;                   //   -10000..10000
  uint32_t phase = 0;                   //   hundredths of a degree, 0..35999
  uint32_t period = 0;                  //   ms
};

// Whether the joystick has force feedback.
bool HapticSupported(Joystick* joystick);
// The force-feedback side of an open joystick; null without force feedback.
Haptic* HapticOpen(Joystick* joystick);
void HapticClose(Haptic* haptic);  // releases its effects
// The device's overall gain, 0..10000.
bool HapticSetGain(Haptic* haptic, uint32_t gain);
// Auto-centring spring of the device on or off.
bool HapticSetAutocenter(Haptic* haptic, bool on);
// Makes an effect; its id (0 and up), or -1 when the device refuses it.
int HapticCreate(Haptic* haptic, const HapticEffect& effect);
// Gives a made effect new values; a running effect goes on with them.
bool HapticUpdate(Haptic* haptic, int id, const HapticEffect& effect);
// Starts an effect for a number of runs (kHapticInfinite: until stopped).
bool HapticRun(Haptic* haptic, int id, uint32_t iterations);
bool HapticStop(Haptic* haptic, int id);
// True when the effect exists; `playing` tells whether it runs.
bool HapticStatus(Haptic* haptic, int id, bool* playing);
void HapticDestroy(Haptic* haptic, int id);
// Releases every effect made on the device.
void HapticDestroyAll(Haptic* haptic);

}  // namespace platform
