// The menus' contents: every entry's label, how it is drawn and what it does.
// Most items edit one session variable directly; the variable's name goes
// into the "option" trace line with its new value.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "0film/0film.h"
#include "0force/0force.h"
#include "0kbd/0kbd.h"
#include "0mouse/0mouse.h"
#include "0task/0task.h"
#include "0trace/0trace.h"
#include "0vga/0vga.h"
#include "2world/2world.h"
#include "3glow/3glow.h"
#include "5dropdown/5dropdown.h"
#include "5input/5input.h"
#include "5menu/5arming.h"
#include "5menu/5menu.h"
#include "5plane/5plane.h"
#include "5play/5play.h"
#include "5session/5pending.h"
#include "5session/5root.h"
#include "5session/5session.h"
#include "5sol/5sol.h"
#include "5tasktype/5tasktype.h"
#include "0file/0file.h"

namespace {

using Var = int32_t Session::*;

Session& S() {
  static Session none{};
  Session* s = SessionGet();
  return s ? *s : none;
}

struct VarName {
  Var var;
  const char* name;
};
const VarName kNames[] = {
    {&Session::isOnlyRunwayStartPoint, "isOnlyRunwayStartPoint"},
    {&Session::isPauseOnDropdown, "isPauseOnDropdown"},
    {&Session::isNoFadeOuts, "isNoFadeOuts"},
    {&Session::isEasyLanding, "isEasyLanding"},
    {&Session::isNoWind, "isNoWind"},
    {&Session::isNoTurbulence, "isNoTurbulence"},
    {&Session::isEasyAiming, "isEasyAiming"},
    {&Session::eDamageLevel, "eDamageLevel"},
    {&Session::unlimitedAmmo, "unlimitedAmmo"},
    {&Session::eDifficulty, "eDifficulty"},
    {&Session::isNoCameraShaking, "isNoCameraShaking"},
    {&Session::isNoHeadTilting, "isNoHeadTilting"},
    {&Session::isShowExternRadar, "isShowExternRadar"},
    {&Session::isShowMinimalStatus, "isShowMinimalStatus"},
    {&Session::isShowTextMessages, "isShowTextMessages"},
    {&Session::eInputDevice, "eInputDevice"},
    {&Session::nMouseSensitivityY, "nMouseSensitivityY"},
    {&Session::nMouseSensitivityX, "nMouseSensitivityX"},
    {&Session::nMouseInertia, "nMouseInertia"},
    {&Session::nKeyboardSensitivity, "nKeyboardSensitivity"},
    {&Session::nJoystickSensitivity, "nJoystickSensitivity"},
    {&Session::nRudderSensitivity, "nRudderSensitivity"},
    {&Session::nJoystickSlack, "nJoystickSlack"},
    {&Session::isForceFeedback, "isForceFeedback"},
    {&Session::nCurrentScreenMode, "nCurrentScreenMode"},
    {&Session::isScreenHalfSize, "isScreenHalfSize"},
    {&Session::isScreenEveryLine, "isScreenEveryLine"},
    {&Session::nCurrentObjectDetail, "nCurrentObjectDetail"},
    {&Session::nCurrentTerrainDetail, "nCurrentTerrainDetail"},
    {&Session::isShowParticles, "isShowParticles"},
    {&Session::isEnableLensFlares, "isEnableLensFlares"},
    {&Session::isTransparentTrail, "isTransparentTrail"},
    {&Session::isTransparentShadow, "isTransparentShadow"},
    {&Session::isTransparentFireBall, "isTransparentFireBall"},
    {&Session::nMusicVolume, "nMusicVolume"},
    {&Session::nSFXVolume, "nSFXVolume"},
    {&Session::nSpeechVolume, "nSpeechVolume"},
    {&Session::isReverseStereo, "isReverseStereo"},
    {&Session::isSpeech, "isSpeech"},
    {&Session::isMute, "isMute"},
};

void Option(Var var) {
  for (const VarName& n : kNames)
    if (n.var == var) {
      GameTrace("option", "%s %d", n.name, S().*var);
      return;
    }
}

const DropdownState& St() { return DropdownGetState(); }

int32_t PanelLeft(int32_t x) { return x - int32_t(std::trunc(1.84 * St().charWidth)); }

void Label(const Graf2dContext& ctx, int32_t x, int32_t y, const char* text, int32_t colour) {
  TextDraw(ctx, x, y, text, colour + 0x80, 0);
  DropdownTextsRecord().push_back(DropdownDrawnText{x, y, text, colour});
}

// ---- draw variants ----

void DrawLabel(const Graf2dContext& ctx, int32_t, int32_t x, int32_t* y, int32_t hi,
               DropdownEntry* e) {
  Label(ctx, x, *y, e->label, DropdownLabelColour(hi));
  *y += St().lineHeight + 2;
}

void DrawHeading(const Graf2dContext& ctx, int32_t, int32_t x, int32_t* y, int32_t hi,
                 DropdownEntry* e) {
  Label(ctx, x, *y, e->label, hi ? 0x11 : 0x12);
  *y += St().lineHeight + 2;
}

void DrawSeparator(const Graf2dContext& ctx, int32_t menu, int32_t x, int32_t* y, int32_t,
                   DropdownEntry*) {
  const int32_t right = x + DropdownInfo[menu].width * St().charWidth;
  DropdownFillRect(ctx, PanelLeft(x), *y, right, *y, 0, 0, 0, 1);
  DropdownFillRect(ctx, PanelLeft(x), *y + 1, right, *y + 1, 255, 255, 255, 1);
  *y += 5;
}

// A marked line: the mark in the check-mark column, then the label.
void Marked(const Graf2dContext& ctx, int32_t x, int32_t* y, const char* mark, const char* text,
            int32_t markColour, int32_t textColour) {
  Label(ctx, x - St().checkWidth, *y, mark, markColour);
  Label(ctx, x, *y, text, textColour);
  *y += St().lineHeight + 2;
}

int32_t GreyColour(int32_t hi) { return hi ? 0x17 : 0x18; }

template <Var V>
void DrawCheck(const Graf2dContext& ctx, int32_t, int32_t x, int32_t* y, int32_t hi,
               DropdownEntry* e) {
  const int32_t c = DropdownLabelColour(hi);
  Marked(ctx, x, y, S().*V ? "[" : "\\", e->label, c, c);
}

template <Var V, bool (*Grey)(), bool Inverted = false>
void DrawGreyCheck(const Graf2dContext& ctx, int32_t, int32_t x, int32_t* y, int32_t hi,
                   DropdownEntry* e) {
  const int32_t c = Grey() ? GreyColour(hi) : DropdownLabelColour(hi);
  const bool set = Inverted ? S().*V == 0 : S().*V != 0;
  Marked(ctx, x, y, set ? "[" : "\\", e->label, c, c);
}

template <Var V, int32_t Value>
void DrawRadio(const Graf2dContext& ctx, int32_t, int32_t x, int32_t* y, int32_t hi,
               DropdownEntry* e) {
  const int32_t c = DropdownLabelColour(hi);
  Marked(ctx, x, y, S().*V == Value ? "]" : " ", e->label, c, c);
}

template <Var V, int32_t Min, int32_t Max>
void DrawSlider(const Graf2dContext& ctx, int32_t, int32_t x, int32_t* y, int32_t hi,
                DropdownEntry* e) {
  Label(ctx, x, *y, e->label, DropdownLabelColour(hi));
  *y += St().lineHeight + 2;
  const bool active = hi && St().slider.value != nullptr;
  DropdownSliderDraw(ctx, x, y, Min, Max, S().*V, active ? 1 : 0);
}

// ---- action variants ----

template <Var V>
void ActToggle(int32_t, int32_t, DropdownEntry*) {
  S().*V ^= 1;
  Option(V);
}

template <Var V, int32_t Value>
void ActRadio(int32_t, int32_t, DropdownEntry*) {
  S().*V = Value;
  Option(V);
}

template <Var V, int32_t Min, int32_t Max, int32_t Step>
void ActSlider(int32_t, int32_t, DropdownEntry*) {
  DropdownGetState().slider = DropdownSlider{&(S().*V), Min, Max, Step};
  GameTrace("dropdown", "slider select %d", S().*V);
}

void OpenMenu(int32_t menu, int32_t, DropdownEntry*) {
  DropdownGetState().selected[menu] = 1;
}

// Re-initialises the player's controls for the current device.
void ControlsRestart() {
  Task* player = TaskFindPlayer(TaskLocalMachine);
  AircraftData* d = player ? PlaneData(player) : nullptr;
  if (d) ControlsInit(&d->controls, 1, S().eInputDevice);
}

// ---- the Game menu ----

template <int32_t N>
void DrawTicks(const Graf2dContext& ctx, int32_t, int32_t x, int32_t* y, int32_t hi,
               DropdownEntry* e) {
  const int32_t c = DropdownLabelColour(hi);
  Marked(ctx, x, y, SchedGetTicksPerFrame() == N ? "]" : " ", e->label, c, c);
}
template <int32_t N>
void ActTicks(int32_t, int32_t, DropdownEntry*) {
  SchedSetTicksPerFrame(N);
  GameTrace("option", "ticksPerFrame %d", N);
}

bool NotScenario() { return S().gameMode != 1; }

void DrawPauseGame(const Graf2dContext& ctx, int32_t, int32_t x, int32_t* y, int32_t hi,
                   DropdownEntry* e) {
  const int32_t c = DropdownLabelColour(hi);
  const int32_t mark = S().gameMode == 2 ? GreyColour(hi) : c;
  Marked(ctx, x, y, S().isPauseOnDropdown ? "[" : "\\", e->label, mark, c);
}
void ActPauseGame(int32_t m, int32_t i, DropdownEntry* e) {
  ActToggle<&Session::isPauseOnDropdown>(m, i, e);
  SchedSetPaused(S().isPauseOnDropdown != 0);
}

// ---- the Cheats and Skill menus ----

template <int32_t L>
void ActDamage(int32_t, int32_t, DropdownEntry*) {
  SessionSetDamageLevel(L);
  Option(&Session::eDamageLevel);
  ControlsRestart();
}
template <int32_t L>
void ActSkill(int32_t, int32_t, DropdownEntry*) {
  SessionSetDifficulty(L);
  Option(&Session::eDifficulty);
}

// ---- the Controls menu ----

template <int32_t D>
void ActDevice(int32_t, int32_t, DropdownEntry*) {
  S().eInputDevice = D;
  Option(&Session::eInputDevice);
  ControlsRestart();
}

int32_t Step() { return KeyDown(kKeyControl) ? -1 : 1; }

void JoyButtons(int32_t* buttons, bool* hat) {
  int32_t b = 0, axes = 0, hats = 0, twist = 0;
  JoyGetCaps(&b, &axes, &hats, &twist);
  *buttons = b > 0 ? b : 2;
  *hat = hats > 0;
}

int32_t& JoySlot() { return S().joystickMenuOptions[0]; }
int32_t& MouseSelected() { return S().joystickMenuOptions[1]; }

// The joystick slot the items show and edit, within the mapping.
int32_t JoySlotShown() {
  int32_t b;
  bool hat;
  JoyButtons(&b, &hat);
  int32_t& slot = JoySlot();
  if (slot < 0 || slot >= kJoystickFunctions) slot = 4;
  if (!hat && slot < 4) slot = 4;
  return slot;
}
int32_t MouseShown() {
  int32_t& sel = MouseSelected();
  if (sel < 0 || sel >= kMouseFunctions) sel = 0;
  return sel;
}

const char* FunctionName(int32_t index) {
  return index >= 0 && index < kInputFunctions ? InputFunctionTable[index].name : "<None>";
}

void DrawValue(const Graf2dContext& ctx, int32_t, int32_t x, int32_t* y, int32_t hi,
               DropdownEntry* e) {
  Label(ctx, x, *y, DropdownValueText(e).c_str(), DropdownLabelColour(hi));
  *y += St().lineHeight + 2;
}

void ActJoySlot(int32_t, int32_t, DropdownEntry* e) {
  int32_t b;
  bool hat;
  JoyButtons(&b, &hat);
  JoySlot() = JoystickSlotNext(JoySlot(), Step(), b, hat);
  GameTrace("option", "joystickSlot %d \"%s\"", JoySlot(), DropdownValueText(e).c_str());
}
void ActJoyFunction(int32_t, int32_t, DropdownEntry*) {
  int32_t& f = S().joystickFunctions[JoySlotShown()];
  f = (f + Step() + kInputFunctions) % kInputFunctions;
  GameTrace("option", "joystickFunctions %d %d", JoySlot(), f);
}
void ActMouseButton(int32_t, int32_t, DropdownEntry* e) {
  MouseSelected() = MouseButtonNext(MouseShown(), Step(), MouseButtonCount());
  GameTrace("option", "mouseButton %d \"%s\"", MouseSelected(), DropdownValueText(e).c_str());
}
void ActMouseFunction(int32_t, int32_t, DropdownEntry*) {
  int32_t& f = S().mouseFunctions[MouseShown()];
  f = (f + Step() + kInputFunctions) % kInputFunctions;
  GameTrace("option", "mouseFunctions %d %d", MouseSelected(), f);
}

void ActCentre(int32_t, int32_t, DropdownEntry*) {
  JoyCalibrateCentre();
  GameTrace("option", "joystickCentre");
}

bool NoForce() { return !JoyHasForceFeedback(); }
void ActForce(int32_t m, int32_t i, DropdownEntry* e) {
  ActToggle<&Session::isForceFeedback>(m, i, e);
  ForceSetEnabled(S().isForceFeedback);
  if (!S().isForceFeedback) ForceStopAll();
}

const char kValueButton[] = "Button XY";
const char kValueAction[] = "Action";

const DropdownEntry kMousePool[7] = {
    {"Pitch Sensitivity", &DrawSlider<&Session::nMouseSensitivityY, 0, 100>,
     &ActSlider<&Session::nMouseSensitivityY, 0, 100, 2>, kDropSlider},
    {"Roll Sensitivity", &DrawSlider<&Session::nMouseSensitivityX, 0, 100>,
     &ActSlider<&Session::nMouseSensitivityX, 0, 100, 2>, kDropSlider},
    {"Inertia", &DrawSlider<&Session::nMouseInertia, 0, 100>,
     &ActSlider<&Session::nMouseInertia, 0, 100, 2>, kDropSlider},
    {"", &DrawSeparator, nullptr, kDropSeparator},
    {"Button Mapping", &DrawHeading, nullptr, kDropLine},
    {kValueButton, &DrawValue, &ActMouseButton, kDropLine},
    {kValueAction, &DrawValue, &ActMouseFunction, kDropLine},
};
const DropdownEntry kKeyboardPool[1] = {
    {"Sensitivity", &DrawSlider<&Session::nKeyboardSensitivity, 0, 100>,
     &ActSlider<&Session::nKeyboardSensitivity, 0, 100, 2>, kDropSlider},
};
const DropdownEntry kJoystickPool[10] = {
    {"Center", &DrawLabel, &ActCentre, kDropLine},
    {"XY Sensitivity", &DrawSlider<&Session::nJoystickSensitivity, 0, 100>,
     &ActSlider<&Session::nJoystickSensitivity, 0, 100, 2>, kDropSlider},
    {"Rudder Sensitivity", &DrawSlider<&Session::nRudderSensitivity, 0, 100>,
     &ActSlider<&Session::nRudderSensitivity, 0, 100, 2>, kDropSlider},
    {"Slack", &DrawSlider<&Session::nJoystickSlack, 0, 100>,
     &ActSlider<&Session::nJoystickSlack, 0, 100, 2>, kDropSlider},
    {"", &DrawSeparator, nullptr, kDropSeparator},
    {"Force Feedback", &DrawGreyCheck<&Session::isForceFeedback, &NoForce>, &ActForce, kDropLine},
    {"", &DrawSeparator, nullptr, kDropSeparator},
    {"Button Mapping", &DrawHeading, nullptr, kDropLine},
    {kValueButton, &DrawValue, &ActJoySlot, kDropLine},
    {kValueAction, &DrawValue, &ActJoyFunction, kDropLine},
};

// ---- the Mode menu ----

VideoModeSizeEntry CurrentSize() { return VideoModeSize(VideoModeIndex()); }
bool BigPixelsGrey() {
  const VideoModeSizeEntry m = CurrentSize();
  return m.width < 640 || m.height < 400 || S().eRenderMode == SESSION_RENDER_MODE_3DFX;
}
bool BlackLinesGrey() {
  const VideoModeSizeEntry m = CurrentSize();
  return !(m.width >= 640 && m.height >= 400 && S().isScreenHalfSize &&
           S().eRenderMode == SESSION_RENDER_MODE_SOFTWARE);
}

int32_t ModeOf(const DropdownEntry* e) { return e->label ? e->label[0] - 'A' : 0; }

void DrawMode(const Graf2dContext& ctx, int32_t, int32_t x, int32_t* y, int32_t hi,
              DropdownEntry* e) {
  const int32_t i = ModeOf(e);
  const VideoModeSizeEntry size = VideoModeSize(i);
  char text[48];
  std::snprintf(text, sizeof text, "%d x %d x 16", size.width, size.height);
  const int32_t c = DropdownLabelColour(hi);
  Marked(ctx, x, y, VideoModeIndex() == i ? "]" : " ", text, c, c);
}
void RequestMode() {
  const Session& s = S();
  DisplayModeRequest(s.nCurrentScreenMode, s.isScreenHalfSize, s.isScreenEveryLine, s.isPageFlip);
}
void ActMode(int32_t, int32_t, DropdownEntry* e) {
  const int32_t i = ModeOf(e);
  const Session& s = S();
  DisplayModeRequest(i, s.isScreenHalfSize, s.isScreenEveryLine, s.isPageFlip);
  S().nCurrentScreenMode = i;
  Option(&Session::nCurrentScreenMode);
}
void ActBigPixels(int32_t m, int32_t i, DropdownEntry* e) {
  ActToggle<&Session::isScreenHalfSize>(m, i, e);
  RequestMode();
}
void ActBlackLines(int32_t m, int32_t i, DropdownEntry* e) {
  ActToggle<&Session::isScreenEveryLine>(m, i, e);
  RequestMode();
}

// ---- the Graphics menu ----

bool CardMode() { return S().eRenderMode == SESSION_RENDER_MODE_3DFX; }
void ActLensFlares(int32_t m, int32_t i, DropdownEntry* e) {
  ActToggle<&Session::isEnableLensFlares>(m, i, e);
  GlowSetEnabled(S().isEnableLensFlares);
}

// ---- the Help menu ----

template <int32_t Page>
void ActPage(int32_t, int32_t, DropdownEntry*) {
  DropdownState& s = DropdownGetState();
  // The bar is clean when the player comes back from the page.
  std::fill(std::begin(s.selected), std::end(s.selected), 0);
  s.opened = 0;
  s.page = Page;
  if (Page == 3) s.creditsOffset = 0.0;
  GameTrace("dropdown", "page %d", Page);
}

constexpr DropdownEntry Title(const char* label) { return {label, &DrawLabel, &OpenMenu, kDropLine}; }
constexpr DropdownEntry Sep() { return {"", &DrawSeparator, nullptr, kDropSeparator}; }
constexpr DropdownEntry Head(const char* label) { return {label, &DrawHeading, nullptr, kDropLine}; }

}  // namespace

const DropdownMenuInfo DropdownInfo[kDropdownMenus] = {
    {11, 1, 1}, {11, 1, 2}, {11, 1, 4}, {11, 2, 3}, {11, 2, 1}, {8, 2, 1},
    {12, 2, 0}, {11, 2, 0}, {12, 2, 0}, {13, 2, 0}, {11, 2, 0}, {6, 1, 0},
};

DropdownEntry DropdownMenus[kDropdownMenus][kDropdownEntries] = {
    {Title("Demo"), {"Quit", &DrawLabel, &DropdownQuit, kDropLine}},
    {Title("Dogfight"), {"Restart", &DrawLabel, &DropdownRestart, kDropLine}, Sep(),
     {"Quit", &DrawLabel, &DropdownQuit, kDropLine}},
    {Title("Network"), {"Quit", &DrawLabel, &DropdownQuit, kDropLine}},
    {Title("Game"),
     Head("Time Factor"),
     {"Normal", &DrawTicks<1>, &ActTicks<1>, kDropLine},
     {"Normal x 2", &DrawTicks<2>, &ActTicks<2>, kDropLine},
     {"Normal x 3", &DrawTicks<3>, &ActTicks<3>, kDropLine},
     {"Normal x 4", &DrawTicks<4>, &ActTicks<4>, kDropLine},
     Sep(),
     Head("Gameplay"),
     {"Start On Runway", &DrawGreyCheck<&Session::isOnlyRunwayStartPoint, &NotScenario>,
      &ActToggle<&Session::isOnlyRunwayStartPoint>, kDropLine},
     Sep(),
     Head("Menus"),
     {"Pause Game", &DrawPauseGame, &ActPauseGame, kDropLine}},
    {Title("Cheats"),
     Head("View"),
     {"No Fadeouts", &DrawCheck<&Session::isNoFadeOuts>, &ActToggle<&Session::isNoFadeOuts>,
      kDropLine},
     Sep(),
     Head("Physics"),
     {"Easy Landings", &DrawCheck<&Session::isEasyLanding>, &ActToggle<&Session::isEasyLanding>,
      kDropLine},
     {"No Wind", &DrawCheck<&Session::isNoWind>, &ActToggle<&Session::isNoWind>, kDropLine},
     {"No Turbulence", &DrawCheck<&Session::isNoTurbulence>,
      &ActToggle<&Session::isNoTurbulence>, kDropLine},
     Sep(),
     Head("Cannon"),
     {"Easy Aiming", &DrawCheck<&Session::isEasyAiming>, &ActToggle<&Session::isEasyAiming>,
      kDropLine},
     Sep(),
     Head("Damage Level"),
     {"Realistic", &DrawRadio<&Session::eDamageLevel, 0>, &ActDamage<0>, kDropLine},
     {"Invulnerable", &DrawRadio<&Session::eDamageLevel, 1>, &ActDamage<1>, kDropLine},
     Sep(),
     Head("Supplies"),
     {"Unlimited Ammo", &DrawCheck<&Session::unlimitedAmmo>, &ActToggle<&Session::unlimitedAmmo>,
      kDropLine}},
    {Title("Skill"),
     Head("Enemy Skill"),
     {"Rookie", &DrawRadio<&Session::eDifficulty, 0>, &ActSkill<0>, kDropLine},
     {"Novice", &DrawRadio<&Session::eDifficulty, 1>, &ActSkill<1>, kDropLine},
     {"Average", &DrawRadio<&Session::eDifficulty, 2>, &ActSkill<2>, kDropLine},
     {"Veteran", &DrawRadio<&Session::eDifficulty, 3>, &ActSkill<3>, kDropLine},
     {"Ace", &DrawRadio<&Session::eDifficulty, 4>, &ActSkill<4>, kDropLine}},
    {Title("View"),
     Head("Camera"),
     {"No Shaking", &DrawCheck<&Session::isNoCameraShaking>,
      &ActToggle<&Session::isNoCameraShaking>, kDropLine},
     {"No Head Tilting", &DrawCheck<&Session::isNoHeadTilting>,
      &ActToggle<&Session::isNoHeadTilting>, kDropLine},
     Sep(),
     Head("View"),
     {"HMD Radars", &DrawCheck<&Session::isShowExternRadar>,
      &ActToggle<&Session::isShowExternRadar>, kDropLine},
     {"External HMD", &DrawCheck<&Session::isShowMinimalStatus>,
      &ActToggle<&Session::isShowMinimalStatus>, kDropLine},
     {"Enable Messages", &DrawCheck<&Session::isShowTextMessages>,
      &ActToggle<&Session::isShowTextMessages>, kDropLine}},
    {Title("Controls"),
     Head("Input Device"),
     {"Keyboard", &DrawRadio<&Session::eInputDevice, 2>, &ActDevice<2>, kDropLine},
     {"Mouse", &DrawRadio<&Session::eInputDevice, 1>, &ActDevice<1>, kDropLine},
     {"Joystick", &DrawRadio<&Session::eInputDevice, 3>, &ActDevice<3>, kDropLine},
     Sep(),
     Head("Settings")},
    {Title("Mode"), Head("Screen Resolution")},
    {Title("Graphics"),
     Head("Detail"),
     {"Object Complexity", &DrawSlider<&Session::nCurrentObjectDetail, 0, 100>,
      &ActSlider<&Session::nCurrentObjectDetail, 0, 100, 2>, kDropSlider},
     {"Terrain Complexity", &DrawSlider<&Session::nCurrentTerrainDetail, 110, 402>,
      &ActSlider<&Session::nCurrentTerrainDetail, 110, 402, 8>, kDropSlider},
     Sep(),
     Head("Features"),
     {"Enable Particles", &DrawCheck<&Session::isShowParticles>,
      &ActToggle<&Session::isShowParticles>, kDropLine},
     {"Enable Lensflares", &DrawCheck<&Session::isEnableLensFlares>, &ActLensFlares, kDropLine},
     Sep(),
     Head("Transparency"),
     {"Smoke", &DrawGreyCheck<&Session::isTransparentTrail, &CardMode>,
      &ActToggle<&Session::isTransparentTrail>, kDropLine},
     {"Shadows", &DrawCheck<&Session::isTransparentShadow>,
      &ActToggle<&Session::isTransparentShadow>, kDropLine},
     {"Explosions", &DrawGreyCheck<&Session::isTransparentFireBall, &CardMode>,
      &ActToggle<&Session::isTransparentFireBall>, kDropLine}},
    {Title("Sound"),
     Head("Volume Control"),
     {"Music Track", &DrawSlider<&Session::nMusicVolume, 0, 256>,
      &ActSlider<&Session::nMusicVolume, 0, 256, 5>, kDropSlider},
     {"Sound Effects", &DrawSlider<&Session::nSFXVolume, 0, 256>,
      &ActSlider<&Session::nSFXVolume, 0, 256, 5>, kDropSlider},
     {"Speech", &DrawSlider<&Session::nSpeechVolume, 0, 256>,
      &ActSlider<&Session::nSpeechVolume, 0, 256, 5>, kDropSlider},
     Sep(),
     Head("Stereo"),
     {"Reverse Channels", &DrawCheck<&Session::isReverseStereo>,
      &ActToggle<&Session::isReverseStereo>, kDropLine},
     Sep(),
     Head("Speech"),
     {"Enable Messages", &DrawCheck<&Session::isSpeech>, &ActToggle<&Session::isSpeech>, kDropLine},
     Sep(),
     Head("Master Volume"),
     {"Mute", &DrawCheck<&Session::isMute>, &ActToggle<&Session::isMute>, kDropLine}},
    {Title("Help"),
     {"Keys...", &DrawLabel, &ActPage<1>, kDropLine},
     Sep(),
     {"About...", &DrawLabel, &ActPage<2>, kDropLine},
     {"Credits...", &DrawLabel, &ActPage<3>, kDropLine}},
};

int32_t DropdownLabelColour(int32_t highlighted) {
  if (!highlighted) return 0x14;
  return DropdownGetState().pressed ? 0x16 : 0x13;
}

std::string DropdownValueText(const DropdownEntry* e) {
  const bool joystick = e->action == &ActJoySlot || e->action == &ActJoyFunction;
  const bool button = e->label == kValueButton;
  char text[48];
  if (joystick) {
    const int32_t slot = JoySlotShown();
    if (!button) return FunctionName(S().joystickFunctions[slot]);
    // The hat's slots as the joystick reads them: left, right, down, up.
    static const char* const kPov[4] = {"POV Left", "POV Right", "POV Down", "POV Up"};
    if (slot < 4) return kPov[slot];
    std::snprintf(text, sizeof text, "%s %d", "Button", slot - 3);
    return text;
  }
  const int32_t sel = MouseShown();
  if (!button) return FunctionName(S().mouseFunctions[sel]);
  static const char* const kMouse[3] = {"Left", "Right", "Center"};
  if (sel < 3) return kMouse[sel];
  std::snprintf(text, sizeof text, "%s %d", "Button", sel + 1);
  return text;
}

const DropdownEntry* DropdownControlsPool(int32_t device, int32_t* count) {
  switch (device) {
    case 1:
      *count = 7;
      return kMousePool;
    case 2:
      *count = 1;
      return kKeyboardPool;
    case 3:
      *count = 10;
      return kJoystickPool;
    default:
      *count = 0;
      return nullptr;
  }
}

int32_t JoystickSlotNext(int32_t slot, int32_t step, int32_t buttons, bool hat) {
  // The mapping holds the hat's four slots and 32 buttons: the cycle stays in it.
  const int32_t b = std::clamp(buttons > 0 ? buttons : 2, 1, kJoystickFunctions - 4);
  const int32_t base = hat ? 0 : 4;
  const int32_t length = hat ? b + 4 : b;
  return ((std::max(slot - base, 0) + step + length) % length + length) % length + base;
}

int32_t MouseButtonNext(int32_t selected, int32_t step, int32_t count) {
  // A mouse that reports no buttons, or more than the mapping's four, keeps
  // the cycle within the mapping.
  const int32_t c = std::clamp(count, 1, kMouseFunctions);
  return ((selected + step + c) % c + c) % c;
}

void ScreenModeMenuBuild() {
  static char labels[18][32];
  const int32_t n = VideoModeCount();
  DropdownEntry* rows = &DropdownMenus[8][2];
  // Entries 2 to 19 only: with more than 14 modes the trailing items are
  // left out rather than written past the menu.
  for (int i = 0; i < 18; ++i) {
    DropdownEntry& e = rows[i];
    labels[i][0] = 0;
    e = DropdownEntry{labels[i], nullptr, nullptr, kDropLine};
    if (i < n) {
      labels[i][0] = char('A' + i);
      labels[i][1] = 0;
      e.draw = &DrawMode;
      e.action = &ActMode;
    } else if (i == n) {
      e.draw = &DrawSeparator;
      e.kind = kDropSeparator;
    } else if (i == n + 1) {
      std::snprintf(labels[i], sizeof labels[i], "%s", "Lo-res emulation");
      e.draw = &DrawHeading;
    } else if (i == n + 2) {
      std::snprintf(labels[i], sizeof labels[i], "%s", "Big Pixels");
      e.draw = &DrawGreyCheck<&Session::isScreenHalfSize, &BigPixelsGrey>;
      e.action = &ActBigPixels;
    } else if (i == n + 3) {
      std::snprintf(labels[i], sizeof labels[i], "%s", "Black Lines");
      e.draw = &DrawGreyCheck<&Session::isScreenEveryLine, &BlackLinesGrey, true>;
      e.action = &ActBlackLines;
    }
  }
}

void DropdownQuit(int32_t, int32_t, DropdownEntry*) {
  Task* play = PlayGetTask();
  if (!play) return;
  Task* parent = play->parent;
  GameTrace("dropdown", "quit");
  // The flight is over: the pilot's records take its counters.
  PlayRecordScenario();
  TaskEnd(play);
  // The menus run in mode 0.
  SessionSetGameMode(0);
  MenuShowLoading(4);
  MenuTaskCreate(parent);
}

void DropdownRestart(int32_t, int32_t, DropdownEntry*) {
  Task* play = PlayGetTask();
  if (!play) return;
  GameTrace("dropdown", "restart");
  TaskEnd(play);
  MenuShowLoading(1);
  // Ending the play task released the world with its terrain task; the new
  // flight needs the scenario's ground again, as a flight from the menus gets it.
  WorldFilesLoad(GetScenarioDir(), "SCENE");
  MissionLogClear();
  PlayResetScenarioStats();
  // The scene's lighting is read again by the new play task's scene load.
  if (SessionGetGameMode() == 1 && FileFind(nullptr, GetScenarioDir(), "RESTART", ".SOL")) {
    WorldRootCreate();
    SolLoad(WorldRootTask(), "RESTART");
  }
  const GameHooks& hooks = GameHooksGet();
  if (hooks.playStart && GameRootTask())
    TaskCreate(GameRootTask(), hooks.playStart, 100, int32_t(0xC0000000u));
  PlayerAircraftArm();
}
