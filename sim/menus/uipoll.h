// The interface poll client that every screen and the in-flight mode run
// each frame: keyboard and mouse events, the joystick's changes turned into
// control and cooked-key events, then the frame tick. Also the in-flight
// handlers that turn those events (and a mouse drag) into control values.
#pragma once
#include <cstdint>

#include "gadget/uievent.h"

struct LoopClient;
struct IJoystick;

int16_t UiPollFrame(LoopClient* client);
// Frames polled so far (the trace's frame count).
uint64_t UiPollFrameCount();

// Control event sub-kinds (the event's data); x and y carry the values.
constexpr uint16_t kControlStick = 0, kControlSecond = 1, kControlHat = 2, kControlButtonDown = 3;
// A button's release has sub-kind 1 like the second axis pair; detail[0]
// tells them apart.
constexpr uint16_t kControlButtonUp = 1;
constexpr uint8_t kControlIsButton = 1;

// Finds the first joystick and sets its axes up (half range 1000, centre 0
// for each axis without one).
void JoystickSetup();
// Uses `joystick` (or none) instead of the input manager's (tests).
void JoystickUse(IJoystick* joystick);
void JoystickPoll();
struct JoystickAxis {
  int32_t half, centre;
};
const JoystickAxis& JoystickAxisInfo(int axis);

// The control values the flight reads.
struct ControlValues {
  float stickX, stickY, secondX, secondY, hatX, hatY;
  uint8_t buttons[8];
};
const ControlValues& JoystickControls();

bool JoystickEventApply(ui_event* event, ui_region* region, void* data);
bool MouseStickButton(ui_event* event, ui_region* region, void* data);
bool MouseStickMove(ui_event* event, ui_region* region, void* data);
// The in-flight mode's handler of control, mouse-button and motion events.
bool InFlightEventHandler(ui_event* event, ui_region* region, void* data);

// Back to the state at start; events to `sink` instead of the interface (tests).
void UiPollReset();
void UiPollSetSink(void (*sink)(ui_event* event));
