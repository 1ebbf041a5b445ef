// The library's older joystick entry points, which read through a driver
// table. No part of this program installs a driver (its state stays 3), so
// they report no joystick; every value still passes through the recorder.
#pragma once
#include <cstdint>

constexpr int kJoyDriverNone = 3;

struct JoyDriver {
  uint8_t disabled[4] = {};                   // per axis
  void (*readAxes)(int16_t* raw) = nullptr;   // fills the raw axes
  uint8_t (*readHook)(int16_t* raw) = nullptr;  // called with the raw axes, or null for the buttons
  uint8_t (*readButtons)() = nullptr;
  int16_t calibration[4][2] = {};             // {minimum, maximum}
  int16_t centre[4] = {};
  int16_t raw[4] = {};
  int16_t previous[4] = {};
  int8_t rows[2][4] = {};                     // the last output values
  int toggle = 0;                             // the row written next
  // Configuration.
  int state = kJoyDriverNone;
  uint8_t centred[4] = {1, 1, 1, 0};
  int deadZone = 7;                           // percent
};

// The driver table; a driver that installs itself fills it.
JoyDriver& JoyDriverTable();
// Back to no driver (tests).
void JoyDriverReset();

void JoyReadPotsRaw(int16_t* out);  // 4 raw axes, or null
void JoyReadPots(int8_t* out);      // 4 axes, -128..127
uint8_t JoyReadButtons();
