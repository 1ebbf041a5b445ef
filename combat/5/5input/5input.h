// Control input: every aircraft carries a ControlInput record that
// ControlsUpdate fills once per tick from the player's keyboard, mouse or
// joystick, or from the computer pilot: stick, rudder, a throttle set point
// and a row of command bytes. Also the table of the 41 input functions a
// mouse or joystick button can be mapped to.
#pragma once
#include <cstdint>

struct Task;
struct TaskHandle;

constexpr int kCommandCount = 52;
constexpr int kInputFunctions = 41;

struct ControlInput {
  int32_t controller;   // 0 nobody (throttle 0), 1 the player, 2 the computer pilot
  int32_t inputDevice;  // the player's: 1 mouse, 2 keyboard, 3 joystick; 0 for computer pilots
  double stickX;        // roll, positive to the right; -50..50 after each update
  double stickY;        // pitch, positive pulled back; -50..50 after each update
  double mouseX;        // smoothed mouse share of stickX, kept from tick to tick
  double mouseY;
  double rudder;        // positive to the right; not clamped
  double throttleSet;   // set point requested this tick
  uint8_t throttleSetValid;
  uint8_t dssFlag;
  uint8_t levelHold;
  uint8_t commands[kCommandCount];
  uint8_t previousCommands[kCommandCount];
};

struct InputFunction {
  const char* name;
  int32_t code;  // command code
};
// Indexed by what the session stores for a mapped button.
extern const InputFunction InputFunctionTable[kInputFunctions];

void ControlsInit(ControlInput* input, int32_t controller, int32_t inputDevice);
// The per-tick step of an aircraft task (its record and state come from the
// aircraft hook below; without one nothing happens).
void ControlsUpdate(Task* task);
// The table index of a command code; an unknown code is fatal.
int32_t InputFunctionIndex(int32_t code);
// Stores the joystick's readings as the centre calibrations of the session.
void JoyCalibrateCentre();
// Sort comparator of two TaskHandle pointers by their tasks' squared
// distance from the reference task.
int TargetDistanceCompare(const void* a, const void* b);
void TargetDistanceSetReference(Task* task);

// The three device steps and the computer pilot's step, as ControlsUpdate uses them.
struct ControlsAircraft;
void ControlsFromPlayer(Task* task, ControlInput* input, ControlsAircraft* aircraft);
void ControlsFromMouse(ControlInput* input);
void ControlsFromJoystick(ControlInput* input, ControlsAircraft* aircraft);
void ControlsFromComputer(Task* task, ControlInput* input);

// What the controls read, and switch, of an aircraft task. The aircraft
// module fills it.
struct ControlsAircraft {
  ControlInput* input;      // inside the aircraft's private data
  int32_t* autopilotOn;     // switched off by the throttle keys and on the ground
  int32_t autopilotMode;    // 0 route, 1 orbit, 2 target, 3 ground point
  int32_t onGround;
  double throttleCommand;   // the throttle lever
  double maxThrottle;       // the plane type's (afterburner)
  double blackout;          // the pilot's, of the rigid body
};

// Calls up to the modules above: the aircraft's state, the computer pilot's
// steps and the in-game drop-down menu. A null entry does nothing (no
// aircraft, no computer steering, the menu closed).
struct ControlsHooks {
  bool (*aircraft)(Task* task, ControlsAircraft* out);
  int32_t (*cruise)(Task* task);            // level steering; non-zero once level
  void (*warnings)(Task* task);             // the in-flight warnings
  void (*computerPilot)(Task* task);        // a computer-flown aircraft's steering
  void (*autopilot)(Task* task, int32_t mode);
  bool (*dropdownOpen)();
};
void ControlsSetHooks(const ControlsHooks* hooks);  // null: none
// Sets only the four computer-pilot entries (cruise, warnings, computerPilot,
// autopilot) of `hooks`, keeping the aircraft and menu entries; null clears them.
void ControlsSetPilotHooks(const ControlsHooks* hooks);

// The keyboard ramps and the last throttle-axis position are process-wide; for tests.
void ControlsResetShared();
double ControlsRollRamp();
