// The mouse of zfk, read by polling as relative motion and buttons: the
// motion is how far the pointer went since the last poll. In full screen the
// pointer is put back in the middle of the picture after every poll, so the
// motion never stops at an edge. Main thread only.
#pragma once
#include <cstdint>

constexpr int kMouseButtons = 4;  // read at most

// The mouse state in the standard 16-byte layout: relative X, Y, wheel, and
// four buttons (bit 7 set while down).
struct MouseState {
  int32_t lX, lY, lZ;
  uint8_t rgbButtons[4];
};

// Sets the mouse up on the main window (no window: no mouse, nothing moves).
void MouseDeviceInit();
void MouseRelease();
// The current buttons become the previous ones; called right before MousePoll.
void MouseSaveButtons();
void MousePoll();
// The motion of the last poll and, for each button below the button count,
// 1 when down; returns the number of buttons filled.
int32_t MouseRead(int32_t* dx, int32_t* dy, int32_t buttons[kMouseButtons]);
int32_t MouseButtonCount();
// 1 when the button was down at the previous poll.
int32_t MouseButtonWasDown(int32_t button);
const MouseState& MouseGetState();

// How far the cockpit's hand moves down the picture for each unit of the
// mouse's vertical motion: 1.5 on half-size screens that double their lines
// (`isScreenHalfSize` without `isScreenEveryLine`), else 1. Set by the root
// task on draw ticks.
void MouseSetVerticalScale(double scale);
double MouseVerticalScale();

// Forgets the device. For tests.
void MouseReset();
