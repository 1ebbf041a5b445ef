/*
 * Turns keyboard, mouse and joystick state into an aircraft's ControlInput each tick.
 * ControlsUpdate asks the aircraft hook for the record, saves the old commands, clears the new
 * ones and branches by controller. For the player, ControlsFromPlayer reads the mouse or joystick
 * first and then lays the keys, the autopilot and the blackout over it. The key ramps and the last
 * throttle position are shared, which suits a single player aircraft. Separate helpers calibrate
 * the joystick and order targets by distance.
 */
#include "5input/5input.h"

#include <cmath>
#include <cstring>

#include "0error/0error.h"
#include "0kbd/0kbd.h"
#include "0mouse/0mouse.h"
#include "0task/0task.h"
#include "5radio/5radio.h"
#include "5session/5session.h"

// The session stores row numbers, so moving a row would change what saved mappings do. Row and
// code differ: row 1, "Look Up", is code 39. Codes without a row, such as 3 or 33, cannot be
// mapped to a button.
const InputFunction InputFunctionTable[kInputFunctions] = {
    {"<None>", 0},        {"Look Up", 39},      {"Look Down", 40},    {"Look Left", 37},
    {"Look Right", 38},   {"Fire Weapon", 43},  {"Fire Gun", 44},     {"Target+", 21},
    {"Target-", 22},      {"A2A Weapon+", 45},  {"A2G Weapon+", 47},  {"A2A Weapon-", 46},
    {"A2G Weapon-", 48},  {"Chaff", 11},        {"Flare", 12},        {"ECM", 29},
    {"Gear", 7},          {"Flaps", 8},         {"Hatch", 9},         {"Airbrake", 6},
    {"Center View", 41},  {"Radar", 10},        {"Radar Mode", 25},   {"Range+", 23},
    {"Range-", 24},       {"ATG Disc.+", 13},   {"ATG Disc.-", 14},   {"Thrust+", 1},
    {"Thrust-", 2},       {"HMD", 16},          {"STO", 49},          {"SOO", 50},
    {"Night Vision", 51}, {"Autopilot", 15},    {"SLS", 17},          {"Nav. Mode", 18},
    {"Waypoint+", 19},    {"Waypoint-", 20},    {"Level", 26},        {"Autothrottle", 27},
    {"Match Target", 28},
};

namespace {

// DirectInput key numbers the fixed layout uses.
enum Key : int32_t {
  kEsc = 0x01, k1 = 0x02, k9 = 0x0A, k0 = 0x0B, kMinus = 0x0C, kEquals = 0x0D, kBack = 0x0E,
  kTab = 0x0F, kW = 0x11, kE = 0x12, kR = 0x13, kT = 0x14, kO = 0x18, kReturn = 0x1C,
  kLCtrl = 0x1D, kA = 0x1E, kS = 0x1F, kD = 0x20, kF = 0x21, kG = 0x22, kH = 0x23, kJ = 0x24,
  kL = 0x26, kGrave = 0x29, kZ = 0x2C, kX = 0x2D, kC = 0x2E, kB = 0x30, kN = 0x31, kM = 0x32,
  kComma = 0x33, kPeriod = 0x34, kLAlt = 0x38, kSpace = 0x39, kPadDecimal = 0x53,
  kRCtrl = 0x9D, kUp = 0xC8, kLeft = 0xCB, kRight = 0xCD, kDown = 0xD0,
};

ControlsHooks g_hooks{};

// Shared by every aircraft (only the player's uses them).
double g_rollRamp = 0.0;
double g_pitchRamp = 0.0;
float g_lastThrottleAxis = 0.0f;

// Kept here because a sort comparator gets only the two elements.
Task* g_reference = nullptr;

int32_t K(int32_t code) { return KeyDown(code); }

double Clamp(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

// The command byte of a mapped button. A mapping outside the table (a session
// changed by hand) counts as "<None>".
uint8_t& Mapped(ControlInput* input, int32_t index) {
  const int32_t code = index >= 0 && index < kInputFunctions ? InputFunctionTable[index].code : 0;
  return input->commands[code];
}

// Rescales what lies outside the slack, so the output starts from 0 at its edge and still reaches
// 1: with slack 0.1, 0.55 gives 0.45 / 0.9 = 0.5. The slack must stay below 1.
double DeadZone(double v, double slack) {
  if (v > slack) return (v - slack) / (1.0 - slack);
  if (v < -slack) return (v + slack) / (1.0 - slack);
  return 0.0;
}

void Set(ControlInput* input, int32_t code) { input->commands[code] = 1; }

}  // namespace

void ControlsSetHooks(const ControlsHooks* hooks) { g_hooks = hooks ? *hooks : ControlsHooks{}; }

// ControlsSetHooks replaces the whole set, these four included, so a call to it must come before
// this one, not after.
void ControlsSetPilotHooks(const ControlsHooks* hooks) {
  const ControlsHooks none{};
  const ControlsHooks& h = hooks ? *hooks : none;
  g_hooks.cruise = h.cruise;
  g_hooks.warnings = h.warnings;
  g_hooks.computerPilot = h.computerPilot;
  g_hooks.autopilot = h.autopilot;
}

void ControlsResetShared() {
  g_rollRamp = g_pitchRamp = 0.0;
  g_lastThrottleAxis = 0.0f;
}

double ControlsRollRamp() { return g_rollRamp; }

void ControlsInit(ControlInput* input, int32_t controller, int32_t inputDevice) {
  input->controller = controller;
  input->inputDevice = inputDevice;
  input->stickX = input->stickY = input->mouseX = input->mouseY = input->rudder =
      input->throttleSet = 0.0;
  input->throttleSetValid = input->dssFlag = input->levelHold = 0;
  std::memset(input->commands, 0, sizeof input->commands);
  // The 1s stand only until the first ControlsUpdate, which copies commands over them; the byte
  // set below then arrives as held.
  std::memset(input->previousCommands, 1, sizeof input->previousCommands);
  // Fire Weapon starts "down": a held trigger at hand-over fires nothing until let go.
  input->commands[43] = 1;
}

int32_t InputFunctionIndex(int32_t code) {
  for (int32_t i = 0; i < kInputFunctions; ++i)
    if (InputFunctionTable[i].code == code) return i;
  FatalError(ErrorFormat("Illegal input function %d", code).c_str(), "../5/5input", 1181);
}

void ControlsFromMouse(ControlInput* input) {
  const Session* s = SessionGet();
  if (!s) return;
  int32_t mx = 0, my = 0, buttons[kMouseButtons] = {};
  const int32_t n = MouseRead(&mx, &my, buttons);
  // k is the share of the old value that is kept. Inertia 0 gives k = 0 and g = 1, so no
  // smoothing; inertia 50 gives k of about 0.87 and g = 2.5, a slower response with a larger gain.
  const double k = std::pow(s->nMouseInertia * 0.0098, 0.2);
  const double g = s->nMouseInertia * 0.03 + 1.0;
  for (int32_t i = 0; i < n && i < kMouseFunctions; ++i)
    Mapped(input, s->mouseFunctions[i]) = buttons[i] && !KeyDown(kKeyAlt) ? 1 : 0;
  input->mouseX = k * input->mouseX + mx * (1.0 - k) * (s->nMouseSensitivityX + 5) * 0.02 * g;
  input->mouseY = k * input->mouseY + my * (1.0 - k) * (s->nMouseSensitivityY + 5) * 0.1 * g;
}

void ControlsFromJoystick(ControlInput* input, ControlsAircraft* aircraft) {
  const Session* s = SessionGet();
  if (!s || !JoyPresent()) return;
  uint32_t bits = 0;
  float axes[6] = {};
  float hat = 0;
  JoyReadAll(&bits, axes, &hat);
  int32_t buttonCount = 0, axisCount = 0, hatCount = 0, twist = 0;
  JoyGetCaps(&buttonCount, &axisCount, &hatCount, &twist);

  const double slack = s->nJoystickSlack * 0.002;
  const double x = DeadZone(axes[0] - s->nJoystickCalibrateX * 0.000001, slack);
  const double y = DeadZone(axes[1] - s->nJoystickCalibrateY * 0.000001, slack);
  input->stickX = x * 50.0 * (s->nJoystickSensitivity + 5) * 0.05;
  input->stickY = y * 50.0 * (s->nJoystickSensitivity + 5) * 0.05;

  // Joystick mappings: the hat's left, right, down, up, then buttons 0..31.
  for (int32_t i = 0; i < buttonCount && i < 32; ++i)
    Mapped(input, s->joystickFunctions[4 + i]) = (bits >> i) & 1u;

  if (axisCount > 3 || (axisCount == 3 && !twist)) {
    const float t = float((1.0 - axes[2]) * 0.5);
    // Compared with the last position acted on, so slow movement adds up until it counts, while a
    // resting lever leaves the keys in charge.
    if (std::fabs(t - g_lastThrottleAxis) > 0.02f) {
      g_lastThrottleAxis = t;
      double set;
      if (t < 0.1f) {
        // The lowest tenth holds at 0.6 and closes fully only if the throttle is already below 0.6
        // or Ctrl is down.
        set = (aircraft && aircraft->throttleCommand < 0.6) || KeyDown(kKeyControl) ? 0.0 : 0.6;
      } else if (t > 0.95f) {
        set = aircraft ? aircraft->maxThrottle : 1.0;
      } else if (t > 0.9f) {
        set = 1.0;
      } else {
        // t = 0.5 gives 0.6 + 0.4 * 0.5 = 0.8; 1.0 is reached at t = 0.9, where the branch above
        // takes over.
        set = Clamp(0.6 + (t - 0.1) * 0.5, 0.6, 1.0);
      }
      input->throttleSet = set;
      input->throttleSetValid = 1;
    }
  }

  if (twist) {
    const double r = DeadZone(axes[3] - s->joystickCalibrate[1] * 0.000001, slack);
    input->rudder = r * 50.0 * (s->nRudderSensitivity + 5) * 0.05;
  }

  if (hatCount > 0) {
    // Only the four exact directions count; a diagonal such as 45 presses nothing. The hat comes
    // after the buttons, whose loop may write 0 to the same command.
    if (hat == 0.0f) Mapped(input, s->joystickFunctions[3]) = 1;
    else if (hat == 90.0f) Mapped(input, s->joystickFunctions[1]) = 1;
    else if (hat == 180.0f) Mapped(input, s->joystickFunctions[2]) = 1;
    else if (hat == 270.0f) Mapped(input, s->joystickFunctions[0]) = 1;
  }
}

void ControlsFromPlayer(Task* task, ControlInput* input, ControlsAircraft* aircraft) {
  const Session* s = SessionGet();
  if (!s) return;
  const int32_t ctrl = K(kKeyControl), alt = K(kKeyAlt), shift = K(kKeyShift);
  const int32_t bothCtrl = K(kLCtrl) && K(kRCtrl);
  const int32_t left = K(kLeft), right = K(kRight), up = K(kUp), down = K(kDown);
  // While the radio command menu is open, Ctrl with a digit, Grave or
  // Backspace picks there: the call must not move the throttle or drop the
  // autopilot.
  const bool radioMenu = RadioCrew().menuOwnsKeys && RadioCrew().menuOwnsKeys();

  // 1-3: the arrow keys' ramps.
  const int32_t dx = right - left, dy = down - up, dz = K(kPeriod) - K(kComma);
  // At sensitivity 50 the deflection starts from a base of 30 and the ramp gains 1/30 a tick, so a
  // held arrow gives about 30.67 on the first tick and 50 on the thirtieth.
  const double ks = s->nKeyboardSensitivity * 0.01;
  const double base = 40.0 * ks + 10.0;
  const double rate = 1.0 / ((1.5 - ks) * 30.0);
  g_rollRamp = Clamp(g_rollRamp + (dx || dz ? rate : -10.0 * rate), 0.0, 1.0);
  g_pitchRamp = Clamp(g_pitchRamp + (dy ? rate : -10.0 * rate), 0.0, 1.0);

  // 4: the pointing device.
  input->stickX = input->stickY = 0.0;
  // The devices go first: their button loops write 0 as well as 1 and would wipe commands set by
  // keys.
  if (input->inputDevice == 1) ControlsFromMouse(input);
  if (input->inputDevice == 3) ControlsFromJoystick(input, aircraft);

  // 5: steering, fire and weapon keys, unless the drop-down menu is open.
  if (!(g_hooks.dropdownOpen && g_hooks.dropdownOpen())) {
    if (bothCtrl) {
      if (right && !left) Set(input, 33);
      if (left && !right) Set(input, 35);
      if (up && !down) Set(input, 36);
      if (down && !up) Set(input, 34);
    } else if (!ctrl) {
      input->stickX += dx * (base + (50.0 - base) * g_rollRamp);
      input->stickY += dy * (base + (50.0 - base) * g_pitchRamp);
    }
    if (K(kSpace)) Set(input, ctrl ? 44 : 43);
    if (K(kReturn)) Set(input, ctrl ? 46 : 45);
    if (K(kBack) && !shift && !radioMenu) Set(input, ctrl ? 48 : 47);
  }
  // 6.
  if (ctrl && K(kT)) Set(input, 49);
  if (ctrl && K(kO)) Set(input, 50);
  // 7: the keyboard rudder.
  if (dz) {
    // Step 1 raised the ramp for the rudder keys too. Without an arrow it drops to 0 here, so the
    // rudder keys alone give just the base, 30 at sensitivity 50.
    g_rollRamp = Clamp(g_rollRamp + (dx ? rate : -100.0 * rate), 0.0, 1.0);
    input->rudder += dz * (base + (50.0 - base) * g_rollRamp);
  }
  // 8: looking around.
  if (ctrl) {
    if (left) Set(input, 37);
    if (right) Set(input, 38);
    if (up) Set(input, 39);
    if (down) Set(input, 40);
  }
  // 9: the switches, once per frame.
  if (SchedIsFirstTick() && !alt) {
    if (K(kH)) Set(input, 9);
    if (K(kG)) Set(input, 7);
    if (K(kR)) Set(input, ctrl ? 25 : 10);
    if (K(kC)) Set(input, 11);
    if (K(kZ)) Set(input, 12);
    if (K(kD)) Set(input, ctrl ? 14 : 13);
    if (K(kS) && !ctrl) Set(input, 17);
    if (K(kN)) Set(input, ctrl ? 51 : 18);
    if (K(kA)) Set(input, 15);
    if (K(kPadDecimal)) Set(input, 16);
    if (K(kW)) Set(input, ctrl ? 20 : 19);
    if (K(kTab)) Set(input, ctrl ? 22 : 21);
    if (K(kX)) Set(input, ctrl ? 24 : 23);
    if (bothCtrl) {
      if (K(kE)) Set(input, 30);
      if (K(kW)) Set(input, 31);
      if (K(kJ)) Set(input, 32);
    }
    if (K(kM)) Set(input, 28);
    if (K(kT) && !ctrl) Set(input, 27);
    if (K(kF)) Set(input, 8);
  }
  // 10: the throttle keys.
  int32_t* autopilot = aircraft ? aircraft->autopilotOn : nullptr;
  // Read once before the keys: the press that switches the autopilot off does not also move the
  // throttle in that tick. A held Minus acts from the next one.
  const bool autopilotOn = autopilot && *autopilot;
  int32_t throttleRow = (K(kGrave) && !radioMenu) || K(kMinus) || K(kEquals);
  for (int32_t code = k1; code <= k0 && !radioMenu; ++code) throttleRow |= K(code);
  if (!autopilotOn) {
    if (K(kB) && !K(kLAlt)) Set(input, 6);
    if (!alt && !shift && !radioMenu) {
      // -1 means no key, since 0 is a real set point. Later tests win: 4 gives 0.6 + 0.04 * 4 =
      // 0.76, but 4 and 0 together give 1.0.
      double set = -1.0;
      if (K(kGrave)) set = ctrl ? 0.0 : 0.6;
      for (int32_t code = k1; code <= k9; ++code)
        if (K(code)) set = 0.6 + 0.04 * (code - k1 + 1);
      if (K(k0)) set = ctrl ? (aircraft ? aircraft->maxThrottle : 1.0) : 1.0;
      if (set >= 0.0) {
        input->throttleSet = set;
        input->throttleSetValid = 1;
      }
    }
    if (shift) Set(input, 42);
    if (K(kO) && !ctrl) Set(input, 5);
    if (K(kMinus)) Set(input, ctrl ? 3 : 1);
    if (K(kEquals)) Set(input, ctrl ? 4 : 2);
  } else if (throttleRow && !alt && !shift) {
    *autopilot = 0;
  }
  // 11.
  if (!K(kLAlt)) {
    // Read anew, as step 10 may just have switched the autopilot off. A set pointer also means
    // that aircraft is not null.
    const bool holding = autopilot && *autopilot && aircraft->autopilotMode <= 1;
    if (K(kL) && !holding) Set(input, 26);
    if (K(kE)) Set(input, 29);
    if (K(kA)) Set(input, 15);
  }
  // 12: the autopilot steers like a pilot.
  if (autopilot && *autopilot) {
    if (aircraft->onGround)
      *autopilot = 0;
    else if (g_hooks.autopilot)
      g_hooks.autopilot(task, aircraft->autopilotMode);
  }
  // 13: blacking out takes the pilot's authority.
  if (!SessionNoFadeOuts()) {
    // Full authority up to a blackout of 0.5, half at 1.0 and none from 1.5 on.
    const double f = Clamp(1.5 - (aircraft ? aircraft->blackout : 0.0), 0.0, 1.0);
    input->stickX *= f;
    input->stickY *= f;
    input->rudder *= f;
  }
  // 14.
  if (input->inputDevice == 1) {
    input->stickX += input->mouseX;
    input->stickY += input->mouseY;
  } else {
    // The mouse share outlives the tick as smoothing memory; clearing it here keeps an old value
    // from returning after a device change.
    input->mouseX = input->mouseY = 0.0;
  }
}

void ControlsFromComputer(Task* task, ControlInput*) {
  if (g_hooks.computerPilot) g_hooks.computerPilot(task);
}

void ControlsUpdate(Task* task) {
  ControlsAircraft aircraft{};
  // This struct is filled anew each tick, but its pointers lead into the aircraft's own state, so
  // what is written through them lasts.
  if (!task || !g_hooks.aircraft || !g_hooks.aircraft(task, &aircraft) || !aircraft.input) return;
  ControlInput* input = aircraft.input;
  // Must come before the clearing, or the commands of the last tick would be lost and a held key
  // could not be told from a fresh press.
  std::memcpy(input->previousCommands, input->commands, sizeof input->commands);
  std::memset(input->commands, 0, sizeof input->commands);
  input->stickX = input->stickY = input->rudder = input->throttleSet = 0.0;
  input->throttleSetValid = 0;
  switch (input->controller) {
    case 1:
      ControlsFromPlayer(task, input, &aircraft);
      if (input->levelHold) {
        if (std::fabs(input->stickX) > 5.0 || std::fabs(input->stickY) > 5.0) input->levelHold = 0;
        if (g_hooks.cruise && g_hooks.cruise(task)) input->levelHold = 0;
      }
      if (g_hooks.warnings) g_hooks.warnings(task);
      break;
    case 2:
      ControlsFromComputer(task, input);
      break;
    case 0:
      input->throttleSet = 0.0;
      input->throttleSetValid = 1;
      break;
    default:
      break;
  }
  // Keys, joystick and mouse add up, so their sum can pass 50.
  input->stickX = Clamp(input->stickX, -50.0, 50.0);
  input->stickY = Clamp(input->stickY, -50.0, 50.0);
}

void JoyCalibrateCentre() {
  Session* s = SessionGet();
  if (!s || !JoyPresent()) return;
  float axes[6] = {};
  JoyReadAll(nullptr, axes, nullptr);
  int32_t count = 0, twist = 0;
  JoyGetCaps(nullptr, &count, nullptr, &twist);
  int32_t* centres[6] = {&s->nJoystickCalibrateX, &s->nJoystickCalibrateY,
                         &s->joystickCalibrate[0], &s->joystickCalibrate[1],
                         &s->joystickCalibrate[2], &s->joystickCalibrate[3]};
  // Stored in millionths, the unit ControlsFromJoystick takes off again: 0.5 becomes 500000.
  for (int32_t i = 0; i < count && i < 6; ++i) *centres[i] = int32_t(double(axes[i]) * 1000000.0);
  // The twist is read from axis 3 even when the axis count is 3, where the loop stops short of it.
  if (twist) s->joystickCalibrate[1] = int32_t(double(axes[3]) * 1000000.0);
}

void TargetDistanceSetReference(Task* task) { g_reference = task; }

// A handle without a task, or a missing reference, counts as distance 0, so dead targets sort
// ahead of farther live ones. Squares keep the order without a root, and the result is a sign,
// since a difference cut to int would lose small gaps.
int TargetDistanceCompare(const void* a, const void* b) {
  auto distance = [](const void* h) {
    Task* t = TaskHandleGet(const_cast<TaskHandle*>(static_cast<const TaskHandle*>(h)));
    if (!t || !g_reference) return 0.0;
    const double x = t->position.x - g_reference->position.x;
    const double y = t->position.y - g_reference->position.y;
    const double z = t->position.z - g_reference->position.z;
    return x * x + y * y + z * z;
  };
  const double da = distance(a), db = distance(b);
  return da < db ? -1 : da == db ? 0 : 1;
}
