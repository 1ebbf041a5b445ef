// Force feedback of zfk: three effects designed in the project "MISC\FORCE.IFR"
// and played on the joystick's force-feedback side: the missile jolt
// ("MissileForce", a constant force), the centring spring ("StickForce") and
// the vibration ("VibrateForce", a periodic force).
//
// The project is a script with one DefineForceEffect per effect:
//   DefineForceEffect("name", kind, duration, gain, direction, parameters...);
// kind FORCE_CONSTANT (magnitude), FORCE_SPRING (for X then Y: offset,
// positive and negative coefficient, positive and negative saturation, dead
// band), or a periodic kind FORCE_SINE, FORCE_SQUARE, FORCE_TRIANGLE,
// FORCE_SAWTOOTHUP, FORCE_SAWTOOTHDOWN (magnitude, offset, phase, period);
// duration and period in microseconds (duration INFINITE: until stopped),
// gain 0..10000, direction and phase in hundredths of a degree, magnitudes,
// offsets and coefficients -10000..10000, saturations and dead band 0..10000.
#pragma once
#include <cstdint>
#include <string>

#include "platform/haptic.h"

constexpr int kForceSlots = 3;

// The effects as the project describes them. For the project writer and tests.
struct ForceProject {
  bool defined[kForceSlots] = {};
  platform::HapticEffect effects[kForceSlots];
};

// Reads a project's text; on a fault, false and `fault` says what is wrong.
bool ForceProjectRead(const char* path, const std::string& text, ForceProject* project,
                      std::string* fault);
// The project as text, read back by ForceProjectRead to the same effects.
std::string ForceProjectText(const ForceProject& project);
// The slot of an effect name, or -1.
int ForceSlotOf(const char* name);
const char* ForceSlotName(int slot);

// Loads the project and makes the three effects (only on a joystick with
// force feedback). A missing or damaged project shows the "Force Feedback
// Project Error!" box, naming the file and the fault, and ends the program.
void ForceLoadProject();
void ForceRelease();
// Plays an effect with some of its designed values replaced; each pointer may
// be null (keep the design). Slot 0: parameters[0] magnitude (clamped to
// 0..10000, in the caller's array too), direction (-1 keeps). Slot 1:
// parameters[1..4] the coefficients X+, X-, Y+, Y-. Slot 2: parameters[0]
// magnitude, period (-1 keeps); update only changes a running vibration.
void ForcePlayEffect(int32_t slot, const int32_t* direction, int32_t* parameters,
                     const int32_t* period, int32_t updateOnly);
void ForceStopEffect(int32_t slot);
bool ForceEffectAvailable(int32_t slot);
// True while effects play: force feedback is on and its joystick is there.
bool ForceReady();
void ForceSetEnabled(int32_t on);
void ForceStopAll();

// Forgets the effects and the enabled flag. For tests.
void ForceReset();
