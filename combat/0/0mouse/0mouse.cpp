#include "0mouse/0mouse.h"

#include "0trace/0trace.h"
#include "0vga/0vga.h"
#include "0win/0win.h"
#include "platform/window.h"

namespace {

// The platform's pointer has left, right and middle buttons.
constexpr int kPlatformButtons = 3;

struct Mouse {
  bool on = false;
  int32_t buttonCount = 0;
  int lastX = 0, lastY = 0;  // where the pointer was at the last poll
  bool placed = false;       // lastX, lastY are a real position
  MouseState state{};
  uint8_t previous[4] = {};
  double verticalScale = 1.0;
};

Mouse g_mouse;

platform::Window* Window() { return GetMainWindow(); }

void Centre(int& x, int& y) {
  x = VideoWidth() > 0 ? VideoWidth() / 2 : 320;
  y = VideoHeight() > 0 ? VideoHeight() / 2 : 240;
}

void Trace() {
  if (!GameTraceOn()) return;
  const MouseState& s = g_mouse.state;
  GameTrace("input", "mouse dx=%d dy=%d buttons=%d,%d,%d", s.lX, s.lY, (s.rgbButtons[0] >> 7) & 1,
            (s.rgbButtons[1] >> 7) & 1, (s.rgbButtons[2] >> 7) & 1);
}

}  // namespace

void MouseDeviceInit() {
  g_mouse = Mouse{};
  platform::Window* w = Window();
  if (!w) return;
  uint8_t held = 0;
  if (!platform::WindowGetMousePos(w, &g_mouse.lastX, &g_mouse.lastY, &held)) return;
  g_mouse.on = true;
  g_mouse.buttonCount = kPlatformButtons;
  if (IsFullScreen()) {
    Centre(g_mouse.lastX, g_mouse.lastY);
    platform::WindowSetMousePos(w, g_mouse.lastX, g_mouse.lastY);
  }
  g_mouse.placed = platform::WindowGetFirstMousePos(w, nullptr, nullptr);
}

void MouseRelease() { g_mouse = Mouse{}; }

void MouseSaveButtons() {
  for (int i = 0; i < 4; ++i) g_mouse.previous[i] = g_mouse.state.rgbButtons[i];
}

void MousePoll() {
  MouseState& s = g_mouse.state;
  s = MouseState{};
  platform::Window* w = Window();
  int x = 0, y = 0;
  uint8_t held = 0;
  if (g_mouse.on && w && platform::WindowGetMousePos(w, &x, &y, &held)) {
    // A window's pointer is nowhere until it is first seen: its motion is
    // measured from there, not from the corner (a jump of the cockpit hand
    // and a full stick for one tick).
    if (!g_mouse.placed && platform::WindowGetFirstMousePos(w, &g_mouse.lastX, &g_mouse.lastY))
      g_mouse.placed = true;
    if (!g_mouse.placed) g_mouse.lastX = x, g_mouse.lastY = y;
    s.lX = x - g_mouse.lastX;
    s.lY = y - g_mouse.lastY;
    for (int i = 0; i < kPlatformButtons; ++i) s.rgbButtons[i] = (held >> i) & 1 ? 0x80 : 0;
    if (IsFullScreen()) {
      Centre(x, y);
      platform::WindowSetMousePos(w, x, y);
    }
    g_mouse.lastX = x;
    g_mouse.lastY = y;
  }
  Trace();
}

int32_t MouseRead(int32_t* dx, int32_t* dy, int32_t buttons[kMouseButtons]) {
  if (dx) *dx = g_mouse.state.lX;
  if (dy) *dy = g_mouse.state.lY;
  const int32_t n = MouseButtonCount();
  for (int32_t i = 0; i < n && buttons; ++i) buttons[i] = (g_mouse.state.rgbButtons[i] & 0x80) ? 1 : 0;
  return n;
}

int32_t MouseButtonCount() {
  return g_mouse.buttonCount < kMouseButtons ? g_mouse.buttonCount : kMouseButtons;
}

int32_t MouseButtonWasDown(int32_t button) {
  if (button < 0 || button >= kMouseButtons) return 0;
  return (g_mouse.previous[button] & 0x80) ? 1 : 0;
}

const MouseState& MouseGetState() { return g_mouse.state; }

void MouseReset() { g_mouse = Mouse{}; }

void MouseSetVerticalScale(double scale) {
  // A scale that is not a positive number would stop or reverse the hand.
  g_mouse.verticalScale = scale > 0.0 && scale < 16.0 ? scale : 1.0;
}

double MouseVerticalScale() { return g_mouse.verticalScale; }
