/*
 * Turns what the joystick and the mouse do into interface events, and those events into the
 * control values kept in g_poll. JoystickPoll compares a reading with the last one reported and
 * sends the differences; JoystickEventApply, reached through InFlightEventHandler, scales them by
 * the axis ranges found in JoystickSetup. A mouse drag enters the same path by sending stick
 * events of its own. UiPollFrame drives this once a call and closes with the frame tick.
 */
#include "menus/uipoll.h"

#include <algorithm>

#include "comtools/comtools.h"
#include "dispdev/dispdev.h"
#include "input/inputmgr.h"

namespace {

uint64_t g_frames = 0;

struct HatDirection {
  int16_t x, y;
  uint16_t key;  // cooked code, 0 none
};
// Indexed by HatDirectionOf: 0 centred, then up, right, down, left, with x growing to the right
// and y upwards.
constexpr HatDirection kHat[5] = {{0, 0, 0}, {0, 1, 0x848}, {1, 0, 0x84D}, {0, -1, 0x850}, {-1, 0, 0x84B}};

struct Poll {
  IJoystick* joystick = nullptr;
  // True when JoystickSetup took a reference of its own; a joystick handed to JoystickUse is
  // borrowed and is not released here.
  bool owned = false;
  // The values last sent. They start at 0, so a stick resting at 0 sends nothing on its first
  // poll.
  int32_t first[2] = {}, second[2] = {};
  int dir = 0, dirBefore = 0;
  int16_t pointX = 0, pointY = 0;
  int keyDir = 0;
  // The first hat reading, with -1 for none yet; 64 bits leave room for that mark beside the full
  // range of an unsigned 32-bit reading.
  int64_t initialHat = -1;
  bool hatMoved = false;
  uint8_t buttons[8] = {};
  bool dragging = false;
  int16_t dragX = 0, dragY = 0;
  JoystickAxis axes[4] = {{1000, 0}, {1000, 0}, {1000, 0}, {1000, 0}};
  ControlValues values{};
} g_poll;

// Readings are in hundredths of a degree, clockwise from up. A diagonal such as 4500 matches no
// case and counts as centred.
int HatDirectionOf(uint32_t reading) {
  switch (reading) {
    case 0: return 1;
    case 9000: return 2;
    case 18000: return 3;
    case 27000: return 4;
    default: return 0;
  }
}

void (*g_sink)(ui_event* event) = nullptr;

void Send(uint32_t type, uint16_t data, int16_t x, int16_t y, uint8_t detail = 0) {
  ui_event e;
  e.type = type;
  e.data = data;
  e.x = x;
  e.y = y;
  e.detail[0] = detail;
  // The event lives on this stack frame, so a sink that wants to keep it must copy it.
  if (g_sink) g_sink(&e);
  else ui_dispatch_event(&e);
}

int16_t Clamp16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767)); }

IDisplayDevice* Display() { return AppQuery<IDisplayDevice>(&IID_IDisplayDevice); }

}  // namespace

void JoystickUse(IJoystick* joystick) {
  if (g_poll.joystick && g_poll.owned) g_poll.joystick->Release();
  g_poll.joystick = joystick;
  g_poll.owned = false;
}

void JoystickSetup() {
  Poll& p = g_poll;
  for (JoystickAxis& a : p.axes) a = {1000, 0};
  if (!p.joystick) {
    if (IInputManager* manager = AppQuery<IInputManager>(&IID_IInputManager)) {
      InputDevicePos pos = nullptr;
      if (manager->FindFirstDevice(&pos, IID_IJoystick) == S_OK && !manager->IsEnd(pos)) {
        if (IInputDevice* device = manager->GetDevice(pos)) {
          p.joystick = static_cast<IJoystick*>(device);
          // The manager is released just below, so the device needs a reference of its own to
          // outlive this function.
          p.joystick->AddRef();
          p.owned = true;
        }
      }
      manager->Release();
    }
  }
  if (!p.joystick) return;
  for (int axis = 0; axis < 4; ++axis) {
    p.joystick->SetAxisRange(axis, -32768, 32767);
    p.joystick->SetAxisDeadZone(axis, axis == 3 ? 2000 : 1000);
    int32_t lo = 0, hi = 0;
    if (p.joystick->GetAxisRange(axis, &lo, &hi) != S_OK) continue;
    // Half the span, rounded up: for -32768..32767 it is 65535 / 2 + 1 = 32768, and the centre is
    // -1 / 2 = 0. It is kept at 1 or more because JoystickEventApply divides by it.
    const int32_t half = (hi - lo) / 2 + 1;
    p.axes[axis] = {half > 0 ? half : 1, (hi + lo) / 2};
  }
}

const JoystickAxis& JoystickAxisInfo(int axis) { return g_poll.axes[std::clamp(axis, 0, 3)]; }
const ControlValues& JoystickControls() { return g_poll.values; }

void JoystickPoll() {
  Poll& p = g_poll;
  if (!p.joystick) return;
  DIJoystickState state;
  // The device is read with the display's surfaces unlocked.
  IDisplayDevice* display = Display();
  const int32_t locks = display ? display->UnlockAll() : 0;
  const HRESULT read = p.joystick->ReadState(&state);
  if (display) {
    display->RestoreLocks(locks);
    display->Release();
  }
  if (read < 0) return;  // the device answered with an error
  if (state.axes[0] != p.first[0] || state.axes[1] != p.first[1]) {
    p.first[0] = state.axes[0];
    p.first[1] = state.axes[1];
    Send(kUiControl, kControlStick, Clamp16(p.first[0]), Clamp16(p.first[1]));
  }
  // Axis 3 is this pair's x and axis 2 its y; JoystickEventApply relies on the same order.
  if (state.axes[3] != p.second[0] || state.axes[2] != p.second[1]) {
    p.second[0] = state.axes[3];
    p.second[1] = state.axes[2];
    Send(kUiControl, kControlSecond, Clamp16(p.second[0]), Clamp16(p.second[1]));
  }
  const uint32_t hat = state.pov[0];
  const int dir = HatDirectionOf(hat);
  if (p.initialHat < 0) p.initialHat = hat;
  else if (static_cast<uint32_t>(p.initialHat) != hat) p.hatMoved = true;
  const HatDirection& h = kHat[dir];
  // A direction counts once two polls in a row agree. For centred, up, up the third poll sends; a
  // fourth does not, as dirBefore is then up too. Comparing with the point last sent keeps a
  // one-poll flicker from sending the same direction twice.
  if (dir == p.dir && dir != p.dirBefore && (h.x != p.pointX || h.y != p.pointY)) {
    p.pointX = h.x;
    p.pointY = h.y;
    Send(kUiControl, kControlHat, h.x, h.y);
    if (dir != p.keyDir) {
      // The old key is released before the new one is pressed, even when there was none and the
      // code is 0. Bit 0x100 marks the press.
      Send(kUiCookedKey, kHat[p.keyDir].key, 0, 0);
      if (h.key) Send(kUiCookedKey, static_cast<uint16_t>(h.key | 0x100), 0, 0);
      p.keyDir = dir;
    }
  }
  p.dirBefore = p.dir;
  p.dir = dir;
  // A button skipped here keeps its old state in p.buttons, so one still held when the hat centres
  // is reported then. Waiting for hatMoved keeps a hat that has read the same direction since the
  // first poll from blocking these buttons for good.
  for (int b = 0; b < 8; ++b) {
    // The first four buttons wait while the hat is held off its centre.
    if (b < 4 && dir != 0 && p.hatMoved) continue;
    const uint8_t down = (state.buttons[b] & 0x80) ? 1 : 0;
    if (down == p.buttons[b]) continue;
    p.buttons[b] = down;
    Send(kUiControl, down ? kControlButtonDown : kControlButtonUp, static_cast<int16_t>(b), 0, kControlIsButton);
  }
}

int16_t UiPollFrame(LoopClient*) {
  ++g_frames;
  ui_poll();
  // During a drag the mouse owns the stick, and a joystick reading would overwrite its position.
  if (!g_poll.dragging) JoystickPoll();
  ui_event tick;
  tick.type = kUiFrameTick;
  tick.data = 0;
  ui_dispatch_event(&tick);
  return 0;
}

uint64_t UiPollFrameCount() { return g_frames; }

bool JoystickEventApply(ui_event* e, ui_region*, void*) {
  if (!e || e->type != kUiControl) return false;
  Poll& p = g_poll;
  // This must be tested before the switch, since a button's release shares the value 1 with
  // kControlSecond.
  const bool button = e->detail[0] == kControlIsButton;
  if (button) {
    if (e->x >= 0 && e->x < 8) p.values.buttons[e->x] = e->data == kControlButtonDown ? 1 : 0;
    return true;
  }
  switch (e->data) {
    case kControlStick:
      p.values.stickX = static_cast<float>(e->x - p.axes[0].centre) / static_cast<float>(p.axes[0].half);
      p.values.stickY = static_cast<float>(e->y - p.axes[1].centre) / static_cast<float>(p.axes[1].half);
      return true;
    case kControlSecond:
      p.values.secondX = static_cast<float>(e->x - p.axes[3].centre) / static_cast<float>(p.axes[3].half);
      p.values.secondY = static_cast<float>(e->y - p.axes[2].centre) / static_cast<float>(p.axes[2].half);
      return true;
    case kControlHat:
      p.values.hatX = e->x;
      p.values.hatY = e->y;
      return true;
    default:
      return false;
  }
}

bool MouseStickButton(ui_event* e, ui_region*, void*) {
  if (!e || e->type != kUiMouseButton) return false;
  if (e->data & 0x0A) {
    g_poll.dragging = true;
    g_poll.dragX = e->x;
    g_poll.dragY = e->y;
    return true;
  }
  if (e->data & 0x14) {
    g_poll.dragging = false;
    return true;
  }
  return false;
}

bool MouseStickMove(ui_event* e, ui_region*, void*) {
  if (!e || e->type != kUiMouseMotion || !g_poll.dragging) return false;
  const JoystickAxis& ax = g_poll.axes[0];
  const JoystickAxis& ay = g_poll.axes[1];
  // Each pixel is worth 0.005 of the half range, so 200 pixels from the press reach full
  // deflection and 50 give a quarter of it.
  const double x = std::clamp((e->x - g_poll.dragX) * 0.005 * ax.half, -double(ax.half), double(ax.half));
  const double y = std::clamp((e->y - g_poll.dragY) * 0.005 * ay.half, -double(ay.half), double(ay.half));
  Send(kUiControl, kControlStick, Clamp16(static_cast<int32_t>(x)), Clamp16(static_cast<int32_t>(y)));
  return true;
}

bool InFlightEventHandler(ui_event* e, ui_region* region, void* data) {
  if (!e) return false;
  switch (e->type) {
    case kUiControl: return JoystickEventApply(e, region, data);
    case kUiMouseButton: return MouseStickButton(e, region, data);
    case kUiMouseMotion: return MouseStickMove(e, region, data);
    default: return false;
  }
}

void UiPollSetSink(void (*sink)(ui_event* event)) { g_sink = sink; }

void UiPollReset() {
  // Comes before the state is overwritten, or an owned joystick's reference would be lost without
  // its Release. The sink is left as it is.
  JoystickUse(nullptr);
  g_poll = Poll{};
  g_frames = 0;
}
