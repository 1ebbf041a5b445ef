/*
 * Reads up to four axes and a button byte through an installable driver table, and scales the axes
 * to -128..127. JoyReadPots builds on JoyReadPotsRaw, then applies calibration and a filter held
 * in the table's two rows. Values pass through the recorder before they are returned, so a
 * playback can replace them.
 */
#include "input/joyleg.h"

#include <algorithm>
#include <cstring>

#include "input/inglue.h"

namespace {

JoyDriver& Driver() {
  static JoyDriver* d = new JoyDriver;
  return *d;
}

// Packs the axes low byte first and unpacks them again afterwards, because a playback may have
// changed the bytes.
void RecordAxes(int16_t* axes, const char* type) {
  uint8_t bytes[8];
  for (int i = 0; i < 4; ++i) {
    bytes[2 * i] = static_cast<uint8_t>(axes[i]);
    bytes[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(axes[i]) >> 8);
  }
  InputRecord(bytes, 8, type);
  for (int i = 0; i < 4; ++i) axes[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
}

// A zero divisor counts as 1, as the scaling of a centred axis has it.
int32_t Div(int32_t a, int32_t b) { return a / (b == 0 ? 1 : b); }

}  // namespace

JoyDriver& JoyDriverTable() { return Driver(); }
void JoyDriverReset() { Driver() = JoyDriver{}; }

void JoyReadPotsRaw(int16_t* out) {
  JoyDriver& d = Driver();
  std::memcpy(d.previous, d.raw, sizeof d.raw);
  if (d.state == kJoyDriverNone) {
    if (out) std::fill(out, out + 4, int16_t{0});
    return;
  }
  if (d.readAxes) {
    d.readAxes(d.raw);
    RecordAxes(d.raw, "JoyReadPotsRaw");
    // A reading this far out is a glitch of the game port; keep the last one.
    if (d.raw[0] >= 7000 || d.raw[1] >= 7000) std::memcpy(d.raw, d.previous, sizeof d.raw);
  }
  if (out) std::memcpy(out, d.raw, sizeof d.raw);
}

void JoyReadPots(int8_t* out) {
  JoyDriver& d = Driver();
  JoyReadPotsRaw(nullptr);
  if (d.readHook) d.readHook(d.raw);
  uint8_t result[4];
  for (int i = 0; i < 4; ++i) {
    int32_t r = d.raw[i];
    int32_t value = 0;
    if (r != 0 && !d.disabled[i]) {
      int32_t lo = d.calibration[i][0], hi = d.calibration[i][1], c = d.centre[i];
      if (d.centred[i]) {
        if (r < c) {
          // With minimum 100, centre 600 and 7 % the edge is 565; raw 333 gives -232 * 128 / -465
          // = 63, negated to -63.
          int32_t edge = c + d.deadZone * (lo - c) / 100;
          if (r > edge) r = edge;
          value = -Div((r - edge) * 128, lo - edge);
        } else {
          int32_t edge = c + d.deadZone * (hi - c) / 100;
          if (r < edge) r = edge;
          value = Div((r - edge) * 127, hi - edge);
        }
        d.raw[i] = static_cast<int16_t>(r);
      } else {
        // An uncalibrated axis (minimum = maximum) must not divide by zero.
        value = Div((r - lo) * 255, hi - lo) - 128;
      }
    }
    int8_t v = static_cast<int8_t>(std::clamp(value, -128, 127));
    // While both rows agree their value is shown, so a change appears one call late and a spike of
    // a single reading is not shown: from 0, 0 the readings 50, 0 both show 0.
    int8_t shown = d.rows[0][i] == d.rows[1][i] ? d.rows[0][i] : v;
    d.rows[d.toggle][i] = v;
    result[i] = static_cast<uint8_t>(shown);
  }
  d.toggle ^= 1;
  InputRecord(result, 4, "JoyReadPots");
  if (out)
    for (int i = 0; i < 4; ++i) out[i] = static_cast<int8_t>(result[i]);
}

uint8_t JoyReadButtons() {
  JoyDriver& d = Driver();
  uint8_t buttons = 0;
  if (d.state != kJoyDriverNone) {
    // A hook takes precedence over readButtons; the null argument asks it for buttons instead of
    // axes.
    if (d.readHook) buttons = d.readHook(nullptr);
    else if (d.readButtons) buttons = d.readButtons();
  }
  InputRecord(&buttons, 1, "JoyReadButtons");
  return buttons;
}
