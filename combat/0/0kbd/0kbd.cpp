/*
 * Turns window key events and the readings of one joystick into state that callers query between
 * polls. Key events touch only a held table; KbdPoll copies that into the current table after
 * moving the old one to the previous table, so answers stay fixed until the next poll. JoyInit
 * opens the first joystick, JoyPoll refreshes one shared state, and the Joy readers answer from
 * that state without asking the device. JoyInit or JoyRelease has to run before the first read,
 * because the static joystick state starts as zeros and not at rest.
 */
#include "0kbd/0kbd.h"

#include <cstring>
#include <string>

#include "0error/0error.h"
#include "0film/0film.h"
#include "0trace/0trace.h"
#include "platform/haptic.h"
#include "platform/joystick.h"
#include "platform/window.h"

namespace {

constexpr int32_t kLeftControl = 0x1D, kRightControl = 0x9D;
constexpr int32_t kLeftShift = 0x2A, kRightShift = 0x36;
constexpr int32_t kLeftAlt = 0x38, kRightAlt = 0xB8;

// All three tables are indexed by scan code, plus 0x80 for extended keys, and hold 0x80 for down
// and 0 for up.
struct Keyboard {
  uint8_t held[256] = {};      // as the window's events leave it
  uint8_t current[256] = {};   // at the last poll
  uint8_t previous[256] = {};  // at the poll before
  int32_t count = 0;
};

Keyboard g_kbd;

// The combined keys are matched before the table is indexed; any other code outside 0..255 reads
// as up.
int32_t Down(const uint8_t* state, int32_t code) {
  auto at = [state](int32_t c) { return (state[c] & 0x80) ? 1 : 0; };
  switch (code) {
    // Exactly one of the two: with both controls held, 1 != 1 gives 0.
    case kKeyOneControl: return at(kLeftControl) != at(kRightControl);
    case kKeyControl: return at(kLeftControl) | at(kRightControl);
    case kKeyShift: return at(kLeftShift) | at(kRightShift);
    case kKeyAlt: return at(kLeftAlt) | at(kRightAlt);
    default: return code >= 0 && code < 256 ? at(code) : 0;
  }
}

// Per code: unshifted and shifted character.
struct KeyChars {
  uint8_t code;
  char plain, shifted;
};
constexpr KeyChars kKeyMap[] = {
    {0x02, '1', '!'},  {0x03, '2', '@'},  {0x04, '3', '#'},   {0x05, '4', '$'},  {0x06, '5', '%'},
    {0x07, '6', '&'},  {0x08, '7', '/'},  {0x09, '8', '('},   {0x0A, '9', ')'},  {0x0B, '0', '='},
    {0x0C, '-', '_'},  {0x0D, '=', '+'},  {0x10, 'q', 'Q'},   {0x11, 'w', 'W'},  {0x12, 'e', 'E'},
    {0x13, 'r', 'R'},  {0x14, 't', 'T'},  {0x15, 'y', 'Y'},   {0x16, 'u', 'U'},  {0x17, 'i', 'I'},
    {0x18, 'o', 'O'},  {0x19, 'p', 'P'},  {0x1A, '[', '{'},   {0x1B, ']', '}'},  {0x1E, 'a', 'A'},
    {0x1F, 's', 'S'},  {0x20, 'd', 'D'},  {0x21, 'f', 'F'},   {0x22, 'g', 'G'},  {0x23, 'h', 'H'},
    {0x24, 'j', 'J'},  {0x25, 'k', 'K'},  {0x26, 'l', 'L'},   {0x27, ';', ':'},  {0x28, '\'', '"'},
    {0x2B, '\\', '|'}, {0x2C, 'z', 'Z'},  {0x2D, 'x', 'X'},   {0x2E, 'c', 'C'},  {0x2F, 'v', 'V'},
    {0x30, 'b', 'B'},  {0x31, 'n', 'N'},  {0x32, 'm', 'M'},   {0x33, ',', '<'},  {0x34, '.', '>'},
    {0x35, '/', '?'},  {0x37, '*', '*'},  {0x39, ' ', ' '},   {0x47, '7', '7'},  {0x48, '8', '8'},
    {0x49, '9', '9'},  {0x4A, '-', '-'},  {0x4B, '4', '4'},   {0x4C, '5', '5'},  {0x4D, '6', '6'},
    {0x4E, '+', '+'},  {0x4F, '1', '1'},  {0x50, '2', '2'},   {0x51, '3', '3'},  {0x52, '0', '0'},
    {0x53, ',', ','},  {0x8D, '=', '='},  {0xB4, '.', '.'},   {0xB6, '/', '/'},
};

void TraceKeys() {
  if (!GameTraceOn()) return;
  std::string down, pressed;
  char hex[8];
  for (int c = 0; c < 256; ++c) {
    if (!(g_kbd.current[c] & 0x80)) continue;
    std::snprintf(hex, sizeof hex, "%02x", c);
    down += (down.empty() ? "" : ",") + std::string(hex);
    // Newly pressed means down now and up at the poll before, so this must run after KbdPoll has
    // shifted the tables.
    if (!(g_kbd.previous[c] & 0x80)) pressed += (pressed.empty() ? "" : ",") + std::string(hex);
  }
  GameTrace("input", "kbd down=%s pressed=%s 252=%d 253=%d 254=%d 255=%d",
            down.empty() ? "-" : down.c_str(), pressed.empty() ? "-" : pressed.c_str(),
            KeyDown(252), KeyDown(253), KeyDown(254), KeyDown(255));
}

// ---- Joystick -------------------------------------------------------------

constexpr int32_t kAxisMax = 65535;
constexpr int32_t kAxisCentre = 32767;
constexpr int32_t kDeadZone = 500;  // of 10000: 5 percent of the travel each way

// The axis table: the state's fields, in the order the set-up walks them.
enum AxisField { kRx, kRy, kRz, kX, kY, kZ, kSlider2 };
// Must equal the number of AxisField entries: it sizes Joy::present and bounds the loop in
// JoyInit.
constexpr int kAxisRows = 7;

// A null device means no joystick, a null haptic no force feedback. The haptic is opened from the
// device, so it is closed first.
struct Joy {
  platform::Joystick* device = nullptr;
  platform::Haptic* haptic = nullptr;
  platform::JoystickInfo info;
  JoyState state{};
  bool present[kAxisRows] = {};
};

Joy g_joy;

// Axes rest at the centre, not at zero, since zero is one end of the range.
void StateAtRest(JoyState& s) {
  std::memset(&s, 0, sizeof s);
  s.lX = s.lY = s.lZ = s.lRx = s.lRy = s.lRz = kAxisCentre;
  s.rglSlider[0] = s.rglSlider[1] = kAxisCentre;
  for (uint32_t& pov : s.rgdwPOV) pov = platform::kJoystickHatCentred;
}

// The platform's raw travel -32768..32767 as a ranged axis 0..65535 with the
// dead zone: inside it the centre, outside it scaled so the ends stay the ends.
int32_t Ranged(int32_t raw) {
  // The zone is 1638.35 raw units. Each side has its own span because the halves differ by one:
  // 32767 gives 65535, -32768 gives 0, 10000 gives 32767 + 8802 = 41569 and 1000 gives the centre.
  const double zone = 32767.0 * kDeadZone / 10000.0;
  if (raw > zone) return kAxisCentre + int32_t((raw - zone) * (kAxisMax - kAxisCentre) / (32767.0 - zone) + 0.5);
  if (raw < -zone) return kAxisCentre - int32_t((-raw - zone) * kAxisCentre / (32768.0 - zone) + 0.5);
  return kAxisCentre;
}

// Which of the platform's six axes (X, Y, Z, Rz, slider 0, slider 1) a row reads; -1: none.
int PlatformAxis(int row) {
  switch (row) {
    case kX: return 0;
    case kY: return 1;
    case kZ: return 2;
    case kRz: return 3;
    case kSlider2: return 5;
    default: return -1;  // Rx, Ry: the platform has none
  }
}

// On a failed read `out` is left untouched, so the caller decides what state to show.
bool ReadInto(JoyState& out) {
  platform::JoystickState raw;
  if (platform::JoystickRead(g_joy.device, raw) != platform::JoystickResult::Ok) return false;
  // Rest values go in first, so hats and buttons the device lacks stay centred and up.
  StateAtRest(out);
  const int axes = g_joy.info.axes;
  auto axis = [&](int i) { return i < axes ? Ranged(raw.axes[i]) : kAxisCentre; };
  out.lX = axis(0);
  out.lY = axis(1);
  out.lZ = axis(2);
  out.lRz = axis(3);
  out.rglSlider[0] = axis(4);
  out.rglSlider[1] = axis(5);
  for (int h = 0; h < platform::kJoystickHats && h < g_joy.info.hats; ++h) out.rgdwPOV[h] = raw.hats[h];
  for (int b = 0; b < platform::kJoystickButtons && b < g_joy.info.buttons; ++b)
    out.rgbButtons[b] = raw.buttons[b] ? 0x80 : 0;
  return true;
}

// Maps 0 to -1 and 32767 to 0; 65535 gives 32768 / 32767, so the result can slightly exceed 1.
float Normal(int32_t v) { return float(double(v - kAxisCentre) / double(kAxisCentre)); }

void TraceJoy() {
  if (!GameTraceOn()) return;
  const JoyState& s = g_joy.state;
  uint32_t bits = 0;
  for (int b = 0; b < 32; ++b)
    if (s.rgbButtons[b] & 0x80) bits |= 1u << b;
  char hat[16];
  if (s.rgdwPOV[0] == platform::kJoystickHatCentred)
    std::snprintf(hat, sizeof hat, "centre");
  else
    std::snprintf(hat, sizeof hat, "%u", s.rgdwPOV[0]);
  GameTrace("input", "joy x=%d y=%d z=%d rz=%d s0=%d s1=%d hat=%s buttons=%08x", s.lX, s.lY,
            s.lZ, s.lRz, s.rglSlider[0], s.rglSlider[1], hat, bits);
}

// JoyInit relies on this not returning: it uses the device right after the checks.
[[noreturn]] void JoyFail(const char* text) { DeviceFailure("Joy Error!", text); }

}  // namespace

void KbdInit() {
  g_kbd = Keyboard{};
  // The grab task asks this keyboard for its key combination.
  ScreenGrabSetKeyTest(&KeyDown);
}

void KbdRelease() {
  ScreenGrabSetKeyTest(nullptr);
  g_kbd = Keyboard{};
}

// Call once per input step: a second poll with no events between makes both tables equal, and a
// fresh press no longer shows as a change. A key pressed and released between two polls is not
// seen at all.
void KbdPoll() {
  // The old current table must be saved before it is overwritten.
  std::memcpy(g_kbd.previous, g_kbd.current, sizeof g_kbd.current);
  std::memcpy(g_kbd.current, g_kbd.held, sizeof g_kbd.held);
  int32_t n = 0;
  for (uint8_t b : g_kbd.current) n += b != 0;
  g_kbd.count = n;
  TraceKeys();
}

int32_t KeyDown(int32_t code) { return Down(g_kbd.current, code); }
int32_t KeyWasDown(int32_t code) { return Down(g_kbd.previous, code); }

// Returns 0 for a code that is not in the table.
char KeyToChar(int32_t code, int32_t shifted) {
  for (const KeyChars& k : kKeyMap)
    if (k.code == code) return shifted ? k.shifted : k.plain;
  return 0;
}

int32_t KeysDownCount() { return g_kbd.count; }

void KbdWindowEvent(const platform::Event& event) {
  using platform::EventType;
  switch (event.type) {
    case EventType::KeyDown:
    case EventType::KeyUp: {
      // Codes are kept to 1..0x7F so that adding the extended bit below stays inside the 256
      // entries.
      if (event.repeat || event.scanCode == 0 || event.scanCode > 0x7F) return;
      // For example, scan code 0x1D is the left control, and with the extended flag it becomes
      // 0x9D, the right one.
      const int code = event.scanCode | (event.extended ? 0x80 : 0);
      g_kbd.held[code] = event.type == EventType::KeyDown ? 0x80 : 0;
      break;
    }
    // The current table keeps its keys until the next KbdPoll, where they show as ordinary
    // releases.
    case EventType::Deactivate:
      // Key-up events of keys let go while the window is in the background
      // never come; nothing may stay held.
      std::memset(g_kbd.held, 0, sizeof g_kbd.held);
      break;
    default:
      break;
  }
}

// Can be called again, since it releases the old device first. Having no joystick is not an error:
// the device stays null and the state at rest. A joystick that is listed but cannot be opened or
// acquired is fatal.
void JoyInit() {
  JoyRelease();
  StateAtRest(g_joy.state);
  std::vector<platform::JoystickInfo> list = platform::JoystickList();
  if (list.empty()) return;
  // Only the first joystick is used.
  g_joy.info = list[0];
  g_joy.device = platform::JoystickOpen(0);
  if (!g_joy.device) JoyFail("Failed to create device.");
  // The ranges: a row the device lacks is marked absent.
  for (int row = 0; row < kAxisRows; ++row) {
    const int a = PlatformAxis(row);
    // With three axes, X, Y and Z are present, but Rz reads index 3 and is absent, so JoyGetCaps
    // reports no twist.
    g_joy.present[row] = a >= 0 && a < g_joy.info.axes;
  }
  if (!platform::JoystickAcquire(g_joy.device)) JoyFail("Could not acquire joystic device");
  if (platform::HapticSupported(g_joy.device)) {
    g_joy.haptic = platform::HapticOpen(g_joy.device);
    if (g_joy.haptic) {
      platform::HapticSetAutocenter(g_joy.haptic, false);  // a failure is ignored
      // Needs g_joy.haptic already set, as JoySetGain does nothing without it.
      JoySetGain(1.0);
    }
  }
}

void JoyRelease() {
  if (g_joy.haptic) platform::HapticClose(g_joy.haptic);
  if (g_joy.device) platform::JoystickClose(g_joy.device);
  g_joy = Joy{};
  // The fresh Joy holds a zeroed state, which Normal would turn into -1 on each axis.
  StateAtRest(g_joy.state);
}

bool JoyPresent() { return g_joy.device != nullptr; }
bool JoyHasForceFeedback() { return g_joy.haptic != nullptr; }

void JoyPoll() {
  if (!g_joy.device) return;
  if (!ReadInto(g_joy.state)) {
    // A failed read leaves the stick at rest and the buttons up: a lost
    // joystick must not steer (cleared to zero, every axis would read full
    // deflection and the hat "up").
    StateAtRest(g_joy.state);
    platform::JoystickAcquire(g_joy.device);  // for the next poll
  }
  TraceJoy();
}

void JoyReadXY(float* x, float* y, int32_t* button0, int32_t* button1) {
  const JoyState& s = g_joy.state;
  if (x) *x = Normal(s.lX);
  if (y) *y = Normal(s.lY);
  if (button0) *button0 = (s.rgbButtons[0] & 0x80) ? 1 : 0;
  if (button1) *button1 = (s.rgbButtons[1] & 0x80) ? 1 : 0;
}

// Each output pointer may be null and is then skipped. Bit b of the mask is button b, for the
// first 32 buttons.
void JoyReadAll(uint32_t* buttons, float axes[6], float* hat) {
  const JoyState& s = g_joy.state;
  if (buttons) {
    uint32_t bits = 0;
    for (int b = 0; b < 32; ++b)
      if (s.rgbButtons[b] & 0x80) bits |= 1u << b;
    *buttons = bits;
  }
  if (axes) {
    axes[0] = Normal(s.lX);
    axes[1] = Normal(s.lY);
    axes[2] = Normal(s.lZ);
    axes[3] = Normal(s.lRz);
    axes[4] = Normal(s.rglSlider[0]);
    axes[5] = Normal(s.rglSlider[1]);
  }
  // Hundredths become whole units, so 9000 gives 90. The centred value is scaled the same way, not
  // singled out.
  if (hat) *hat = float(double(s.rgdwPOV[0]) * 0.01);
}

void JoyGetCaps(int32_t* buttons, int32_t* axes, int32_t* hats, int32_t* twist) {
  const bool on = g_joy.device != nullptr;
  if (buttons) *buttons = on ? g_joy.info.buttons : 0;
  if (axes) *axes = on ? g_joy.info.axes : 0;
  if (hats) *hats = on ? g_joy.info.hats : 0;
  if (twist) *twist = on && g_joy.present[kRz] ? 1 : 0;
}

// Reads into a scratch state, so the polled one does not change. After a failed read it acquires
// the device once and tries again.
bool JoyCheck() {
  if (!g_joy.device) return false;
  JoyState scratch;
  if (ReadInto(scratch)) return true;
  return platform::JoystickAcquire(g_joy.device) && ReadInto(scratch);
}

void JoySetGain(double gain) {
  if (!g_joy.haptic) return;
  // A gain of 0.25 becomes 2500, and anything above 1 ends at 10000. The limits come before the
  // cast because converting a negative or NaN double to unsigned is undefined.
  double g = gain * 10000.0;
  if (!(g > 0)) g = 0;  // a negative or NaN gain is no force
  if (g > 10000) g = 10000;
  platform::HapticSetGain(g_joy.haptic, uint32_t(g));
}

// The device and haptic pointers still belong to this code and are closed by JoyRelease, which
// JoyInit also calls, so they must not be kept across either.
platform::Joystick* JoyDevice() { return g_joy.device; }
platform::Haptic* JoyHaptic() { return g_joy.haptic; }
const JoyState& JoyGetState() { return g_joy.state; }

// Resets the joystick as well as the keyboard; afterwards KbdInit and JoyInit are needed to use
// them again.
void KbdReset() {
  KbdRelease();
  JoyRelease();
}
