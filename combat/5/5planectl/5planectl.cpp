/*
 * Turns the aircraft's command bytes into changes of its record, and runs the hand pointer that
 * presses cockpit display buttons. PlaneControlFunctions compares this tick's bytes with the
 * previous ones, so that switches act once per press while levers and trims move as long as a
 * command is held. On the cockpit side, CockpitHandDraw moves the pointer and stores a click as
 * the pick in g_ctl, and PlaneMfdKeys hands that pick to the displays. The pick stays until
 * CockpitPickClear or another click replaces it. Ejection and the autopilot reset are reached
 * through function pointers, which may be null.
 */
#include "5planectl/5planectl.h"

#include <cstring>

#include "0error/0error.h"
#include "0file/0file.h"
#include "0kbd/0kbd.h"
#include "0mouse/0mouse.h"
#include "0trace/0trace.h"
#include "0vga/0vga.h"
#include "5chaff/5chaff.h"
#include "5flare/5flare.h"
#include "5mfd/5mfd.h"
#include "5plane/5plane.h"
#include "5sensor/5planesensor.h"
#include "5session/5session.h"

namespace {

struct ControlState {
  CockpitPick pick{-1, -1};
  // Means that loading was tried, not that it worked; handGood tells that.
  bool handRead = false;
  bool handGood = false;
  HandImage hand{};
  bool pointerSet = false;
  int pointerX = 0, pointerY = 0;
  double pointerRow = 0.0;  // the hand's row before truncation (scaled motion)
};
ControlState g_ctl;

// Called by the aircraft's own tick: the task's data is its record. (This
// module reads the record only; it links below the aircraft module.)
AircraftData* Data(Task* t) { return t ? static_cast<AircraftData*>(t->data) : nullptr; }

constexpr int kKeyLeftAlt = 0x38;
constexpr double kLeverSlack = 1e-9;

double Clamp(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

void ReadHand() {
  // Set before anything can fail, so a bad file is read and reported once, not on every frame.
  g_ctl.handRead = true;
  const int size = FileSize("MISC\\", "HAND", ".RAW");
  // A missing or short file leaves the cockpit without its hand; the game goes on.
  if (size != kHandFileBytes) {
    ReportWarning(
        ErrorFormat("\"MISC\\HAND.RAW\" is missing or not %d bytes: no cockpit hand", kHandFileBytes)
            .c_str());
    return;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  // A failed read leaves handGood false. Only the drawing is skipped then; the pointer and its
  // clicks still work.
  if (FileRead(bytes.data(), "MISC\\", "HAND", ".RAW", size, 0) != 0) return;
  const char* why = nullptr;
  g_ctl.handGood = HandImageParse(&g_ctl.hand, bytes.data(), bytes.size(), &why);
}

}  // namespace

CockpitPick& CockpitPickGet() { return g_ctl.pick; }
void CockpitPickClear() { g_ctl.pick = CockpitPick{-1, -1}; }

// Leaves the ejection and autopilot callbacks in place, as they are kept outside g_ctl.
void PlaneControlsReset() { g_ctl = ControlState{}; }

namespace {
void (*g_eject)(Task*) = nullptr;
void (*g_autopilotReset)(Task*) = nullptr;
}
void PlaneControlsSetEject(void (*eject)(Task*)) { g_eject = eject; }
void PlaneControlsSetAutopilotReset(void (*reset)(Task*)) { g_autopilotReset = reset; }

void PlaneControlFunctions(Task* t) {
  AircraftData* d = Data(t);
  if (!d) return;
  const uint8_t* now = d->controls.commands;
  const uint8_t* before = d->controls.previousCommands;
  auto held = [&](int c) { return now[c] != 0; };
  auto pressed = [&](int c) { return now[c] && !before[c]; };
  const double maxThrottle = d->planeType->maxThrottle;
  const bool inAir = !d->onGround;
  Session* s = SessionGet();
  const bool unlimited = SessionUnlimitedAmmo(t) != 0;
  // 1.
  const double step = (held(3) - held(4)) * 0.001 + (held(1) - held(2)) * 0.01;
  // Opposite commands cancel, and coarse and fine ones add up: 1 and 3 held together give 0.011 a
  // tick.
  d->throttleCommand += step;
  // 2.
  if (d->controls.throttleSetValid) {
    // An absolute setting replaces the stepped value and is used once. The flag is then cleared,
    // so that later steps start from it.
    d->throttleCommand = d->controls.throttleSet;
    d->controls.throttleSetValid = 0;
  }
  // 3. Past full dry power the lever goes straight to full afterburner and back.
  // Steps of 0.01 add up to a hair above 1 (0.1 + 90 x 0.01); that is full dry
  // power, not past it.
  if (d->throttleCommand > 1.0 + kLeverSlack) {
    // From 1.0, one coarse step gives 1.01 and jumps to maxThrottle. A step down returns to 1.0
    // only if the engine itself, d->throttle, is already above 1.0.
    if (step > 0) d->throttleCommand = maxThrottle;
    else if (step < 0 && d->throttle > 1.0) d->throttleCommand = 1.0;
  }
  // 4. Below 0.1 the lever is either off or at the start of the spool range.
  if (d->throttleCommand < 0.1 - kLeverSlack) {
    // From 0, a step up to 0.01 jumps to 0.1; from 0.1, a step down to 0.09 goes to 0. The lever
    // so never rests in between through steps.
    if (step > 0 && d->throttle < 0.1) d->throttleCommand = 0.1;
    else if (step < 0) d->throttleCommand = 0.0;
  }
  // 5.
  d->throttleCommand = Clamp(d->throttleCommand, 0.0, maxThrottle);
  // 6.
  d->airbrakeCommand = 0.0;
  // An ejected pilot has no aircraft systems to work; the steps from 18 on still run for him.
  if (d->planeType->craft != CRAFT_EJECTMAN) {
    // 7.
    if (held(6)) d->airbrakeCommand = 1.0;
    // 8.
    if (inAir) d->wheelBrake = 0;
    // 9.
    if (pressed(49)) d->sto = !d->sto;
    if (pressed(50)) d->soo = !d->soo;
    if (pressed(51)) d->nightVision = !d->nightVision;
    // 10.
    if (pressed(8)) d->flapsCommand = d->flapsCommand == 0.0 ? 1.0 : 0.0;
    // 11.
    if (pressed(9)) {
      // The doors open only in flight but can be closed anywhere.
      if (d->bayCommand == 0.0) {
        if (inAir) d->bayCommand = 1.0;
      } else {
        d->bayCommand = 0.0;
      }
    }
    // 12.
    if (pressed(7)) {
      // The key lowers the gear anywhere and raises it only in flight. On the ground with the gear
      // down it works the wheel brake instead, so the gear cannot fold under the aircraft.
      if (d->gearCommand == 0.0) d->gearCommand = 1.0;
      else if (inAir) d->gearCommand = 0.0;
      else d->wheelBrake = !d->wheelBrake;
    }
    // 13.
    if (pressed(10)) RadarSwitch(t, !d->radar.active);
    // 14.
    if (pressed(11) && inAir && d->stores.chaff > 0) {
      ChaffReleaseFrom(t);
      // Unlimited ammunition only stops the count from falling; a stock of 0 still releases
      // nothing.
      if (!unlimited) --d->stores.chaff;
    }
    // 15.
    if (pressed(12) && inAir && d->stores.flares > 0) {
      FlareLaunchFrom(t);
      if (!unlimited) --d->stores.flares;
    }
    // 16.
    if (pressed(13)) GroundSensorModeStep(t, 1);
    if (pressed(14)) GroundSensorModeStep(t, -1);
    // 17.
    if (pressed(15)) {
      if (!d->autopilotOn) {
        if (inAir) {
          d->autopilotOn = 1;
          // The steering memory is reset on engaging, so the autopilot does not start from the
          // values of an earlier use.
          if (g_autopilotReset) g_autopilotReset(t);
          // Mode 0 takes its altitude from the current waypoint. World z points down, so a z of
          // -3000 becomes an altitude of 3000.
          if (d->autopilotMode == 0 && d->route.count > 0 && d->route.waypoints)
            d->autopilotAltitude = -double(d->route.waypoints[d->route.current].z);
        }
      } else {
        d->autopilotOn = 0;
      }
    }
  }
  // 18.
  if (pressed(16)) d->hmd = !d->hmd;
  // 19.
  if (pressed(17)) {
    d->masterMode = 3;
    LandingAidsSelectRunway(t);
  }
  if (pressed(18)) d->masterMode = 2;
  // 20.
  for (int dir : {1, -1}) {
    if (!pressed(dir == 1 ? 19 : 20)) continue;
    WaypointsStep(&d->route, dir);
    // Done even with the autopilot off, so the altitude keeps up with the chosen waypoint.
    if (d->autopilotMode == 0 && d->route.count > 0 && d->route.waypoints)
      d->autopilotAltitude = -double(d->route.waypoints[d->route.current].z);
  }
  // 21.
  for (int dir : {1, -1}) {
    if (!pressed(dir == 1 ? 21 : 22)) continue;
    // The same two commands step through radar targets in master mode 0 and through the ground
    // list in mode 1. Other master modes ignore them.
    if (d->masterMode == 0) RadarSelectTarget(t, dir);
    else if (d->masterMode == 1 && d->groundSensor.mode >= 0 && d->groundSensor.mode <= 2)
      GroundListSelect(t, d->groundSensor.mode, dir);
  }
  // 22.
  if (pressed(23)) RadarRangeStep(t, 1);
  if (pressed(24)) RadarRangeStep(t, -1);
  if (pressed(25)) RadarModeStep(t);
  // 23.
  if (pressed(26)) {
    if (!d->controls.levelHold) {
      d->controls.levelHold = 1;
      if (g_autopilotReset) g_autopilotReset(t);
    } else {
      d->controls.levelHold = 0;
    }
  }
  // 24.
  if (pressed(31) && inAir && !(d->externalJettisonDone && d->internalJettisonDone) && !unlimited)
    d->jettisonActive = 1;
  // 25.
  if (pressed(32)) d->fuelDump = !d->fuelDump;
  // 26. In a network game a pilot who ejects gives the other side the kill.
  if (held(30) && d->planeType->canEject) {
    // The full damage to part 0 takes the place of the ejection callback here, so g_eject is not
    // called in game mode 2.
    if (s && s->gameMode == 2) d->damage.part[0] = 1.0;
    else if (g_eject) g_eject(t);
  }
  // 27.
  if (pressed(28)) {
    if (!d->autopilotOn) {
      if (inAir) {
        d->autopilotOn = 1;
        d->autopilotMode = 2;
      }
    } else {
      // Each of the three autopilot commands, 15, 27 and 28, switches off an engaged autopilot
      // whatever its mode; changing mode this way takes a second press.
      d->autopilotOn = 0;
    }
  }
  // 28.
  if (pressed(29)) d->jammerOn = !d->jammerOn;
  // 29.
  if (pressed(27)) {
    if (!d->autopilotOn) {
      if (inAir) {
        d->autopilotMode = 3;
        d->autopilotOn = 1;
        if (g_autopilotReset) g_autopilotReset(t);
      }
    } else {
      d->autopilotOn = 0;
    }
  }
  // 30.
  if (held(33)) d->rollTrim += 0.05;
  if (held(34)) d->pitchTrim += 0.05;
  if (held(35)) d->rollTrim -= 0.05;
  if (held(36)) d->pitchTrim -= 0.05;
  // At 0.05 a tick, a trim held from 0 reaches its limit of 20 after 400 ticks.
  d->rollTrim = Clamp(d->rollTrim, -20.0, 20.0);
  d->pitchTrim = Clamp(d->pitchTrim, -20.0, 20.0);
}

void PlaneMfdKeys(Task* t) {
  AircraftData* d = Data(t);
  if (!d) return;
  const CockpitPick pick = g_ctl.pick;
  if (d->selectedDisplay == 0) {
    if (pick.button >= 0) {
      MfdButtonPress(t, pick.display, pick.button);
      d->selectedDisplay = pick.display;
    } else {
      // Button -1 reports that nothing is pressed; the displays get their call on every tick
      // either way.
      MfdButtonPress(t, 0, -1);
    }
    return;
  }
  int32_t button = -1;
  if (KeyDown(kKeyLeftAlt)) {
    static const int32_t kKeys[20] = {0x02, 0x03, 0x04, 0x05, 0x06, 0x10, 0x11, 0x12, 0x13, 0x14,
                                      0x1E, 0x1F, 0x20, 0x21, 0x22, 0x2C, 0x2D, 0x2E, 0x2F, 0x30};
    // The position in kKeys is the button number. With several keys down the last match wins, so
    // the highest number counts.
    for (int32_t i = 0; i < 20; ++i)
      if (KeyDown(kKeys[i])) button = i;
  }
  // A click goes before the keyboard and also makes its display the selected one.
  if (pick.button >= 0) {
    MfdButtonPress(t, pick.display, pick.button);
    d->selectedDisplay = pick.display;
  } else {
    MfdButtonPress(t, d->selectedDisplay, button);
  }
}

bool HandImageParse(HandImage* out, const uint8_t* bytes, size_t size, const char** why) {
  // This test keeps the copies below inside the buffer: 32 + 768 + 96 x 48 is exactly 5408.
  if (size != size_t(kHandFileBytes)) {
    if (why) *why = "not 5408 bytes";
    return false;
  }
  const uint8_t* palette = bytes + kHandHeaderBytes;
  for (int i = 0; i < 16; ++i) {
    out->red[i] = palette[i * 3];
    out->green[i] = palette[i * 3 + 1];
    out->blue[i] = palette[i * 3 + 2];
  }
  std::memcpy(out->pixels, bytes + kHandHeaderBytes + kHandPaletteBytes, sizeof out->pixels);
  return true;
}

std::vector<uint8_t> HandImageEncode(const HandImage& image) {
  // The header and colours 16 to 255 stay zero, as HandImage does not hold them. Parsing the
  // result gives the same image back.
  std::vector<uint8_t> bytes(size_t(kHandFileBytes), 0);
  uint8_t* palette = bytes.data() + kHandHeaderBytes;
  for (int i = 0; i < 16; ++i) {
    palette[i * 3] = image.red[i];
    palette[i * 3 + 1] = image.green[i];
    palette[i * 3 + 2] = image.blue[i];
  }
  std::memcpy(bytes.data() + kHandHeaderBytes + kHandPaletteBytes, image.pixels,
              sizeof image.pixels);
  return bytes;
}

void HandImageDraw(const HandImage& image, uint16_t* pixels, int width, int height, int pitch,
                   int x, int y) {
  const int size = width < 640 ? 24 : 48;
  const int firstRow = width < 640 ? 0 : 48;
  uint16_t colours[16];
  for (int i = 0; i < 16; ++i) colours[i] = PackRgb16(image.red[i], image.green[i], image.blue[i]);
  for (int row = 0; row < size; ++row) {
    const int sy = y + row;
    // Clipping is done pixel by pixel, so the hand may hang over any edge of the frame.
    if (sy < 0 || sy >= height) continue;
    for (int column = 0; column < size; ++column) {
      const int sx = x + column;
      // Only the first 16 colours exist; any other index is left transparent.
      const uint8_t index = image.pixels[firstRow + row][column];
      if (index == 0 || index >= 16 || sx < 0 || sx >= width) continue;
      // The pitch counts 16-bit pixels, not bytes.
      pixels[size_t(sy) * size_t(pitch) + size_t(sx)] = colours[index];
    }
  }
}

void CockpitHandPosition(int* x, int* y) {
  const int w = VideoWidth(), h = VideoHeight();
  // The first call puts the pointer in the middle of the screen.
  if (!g_ctl.pointerSet) {
    g_ctl.pointerSet = true;
    g_ctl.pointerX = w / 2;
    g_ctl.pointerY = h / 2;
    g_ctl.pointerRow = g_ctl.pointerY;
  }
  int32_t dx = 0, dy = 0, buttons[kMouseButtons] = {};
  MouseRead(&dx, &dy, buttons);
  g_ctl.pointerX = int(Clamp(g_ctl.pointerX + dx, 0, w > 0 ? w - 1 : 0));
  // The fraction is kept between calls. With a scale of 0.4 and one count a call, the row goes
  // 0.4, 0.8, 1.2 and moves on the third; truncating each time would lose slow motion.
  g_ctl.pointerRow = Clamp(g_ctl.pointerRow + dy * MouseVerticalScale(), 0, h > 0 ? h - 1 : 0);
  g_ctl.pointerY = int(g_ctl.pointerRow);
  *x = g_ctl.pointerX;
  *y = g_ctl.pointerY;
}

static void CockpitHandStep(Task* t);

void CockpitHandDraw(Task* t) {
  // The step runs first, so the trace shows this frame's pointer and pick.
  CockpitHandStep(t);
  const AircraftData* d = Data(t);
  GameTrace("cockpit", "zoom %.3f active %d pointer %d,%d pick %d,%d radar %d/%d", MfdCockpitZoom(t),
            d ? d->selectedDisplay : 0, g_ctl.pointerX, g_ctl.pointerY, g_ctl.pick.display,
            g_ctl.pick.button, d ? d->radar.active : 0, d ? static_cast<int>(d->radar.displayRange) : 0);
}

static void CockpitHandStep(Task* t) {
  // 1.
  if (!KeyDown(kKeyLeftAlt)) return;
  // The file is read when Left Alt first brings up the hand, not at start-up.
  if (!g_ctl.handRead) ReadHand();
  int x = 0, y = 0;
  CockpitHandPosition(&x, &y);
  // 4, 5.
  if (g_ctl.handGood && VideoLock()) {
    HandImageDraw(g_ctl.hand, VideoBuffer(), VideoWidth(), VideoHeight(), VideoPitch(), x, y);
    VideoUnlock();
  }
  // 6.
  int32_t dx = 0, dy = 0, buttons[kMouseButtons] = {};
  // This second read is for the buttons; CockpitHandPosition has already used the motion.
  MouseRead(&dx, &dy, buttons);
  if (buttons[0] || buttons[1]) {
    // Starts from the present pick, which therefore stays if the lookup writes nothing.
    CockpitButtonPick found{g_ctl.pick.display, g_ctl.pick.button};
    CockpitButtonAtMouse(t, x, y, &found);
    g_ctl.pick = CockpitPick{found.panel, found.button};
  }
}
