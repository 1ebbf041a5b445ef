#include "standins/later.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/config.h"
#include "g2/canvas.h"
#include "gadget/gadget.h"
#include "shell/dofly.h"
#include "gadget/hotkey.h"
#include "qmd3d/qmd3d_hw.h"
#include "shell/loopmode.h"
#include "shell/screen.h"
#include "standins/audio.h"
#include "standins/standin.h"
#include "widgets/widgetset.h"

namespace {

// Options by index; those the shell uses are tied to their configuration keys.
const char* OptionKey(int index) {
  switch (index) {
    case 22: return "opt_video_resolution";
    case 25: return "opt_perspective";
    case 26: return "opt_hw_acceleration";
    default: return nullptr;
  }
}

// The menu's one button, "Fly", put up by the "Button" client: it starts a
// flight. Normal, pointer over and pressed each have their look (16-bit
// colours of the menu page).
gadget_look g_flyLooks[3];

void FlyAction(uint32_t, uint32_t, gadget_base*) {
  StandinLog("Fly button clicked", "main menu");
  DoFlySwitch(nullptr);
}

ButtonDesc g_menuButtons[1];
ButtonSet g_menuButtonSet;

void MakeFlyLooks() {
  const uint16_t fills[3] = {0x3186, 0x5AEB, 0xFD20};
  for (int i = 0; i < 3; ++i) {
    gadget_look& l = g_flyLooks[i];
    gadget_look_init(&l);
    l.type = kLookText;
    l.value = reinterpret_cast<uintptr_t>("  Fly  ");
    l.text_colour = i == kWidgetPressed ? 0x0000 : 0xFFFF;
    l.fill_colour = fills[i];
    l.style = kLookFrame;
    l.state_mask = static_cast<uint16_t>(1u << i);
    l.next = i < 2 ? &g_flyLooks[i + 1] : nullptr;
  }
  g_menuButtons[0] = ButtonDesc{0, 300, 232, g_flyLooks[0], FlyAction, 0, 0};
  g_menuButtonSet = ButtonSet{1, g_menuButtons, nullptr, 0, 0, 0};
}

// The button is drawn into the page as the menu is entered (the page is
// composed once); its state changes then draw straight on the screen.
int16_t ScreenDrawEnter(LoopClient*) {
  if (!g_menuButtonSet.buttons) return 0;
  ButtonSetRedraw(&g_menuButtonSet);
  g_menuButtonSet.redraw = 0;
  for (int32_t i = 0; i < g_menuButtonSet.made; ++i) g_menuButtonSet.buttons[i].base.flags |= kGadgetScreenDraw;
  return 0;
}

// The menu stand-in: a page in one colour with a lighter band, composed once,
// and the button.
int16_t MenuEnter(LoopClient*) {
  StandinLog("MainMenu enter", "main menu");
  gr_canvas* c = gr_get_canvas();
  if (!c || !c->bm.bits || c->bm.type != BMT_FLAT16) return 0;
  for (int y = 0; y < c->bm.h; ++y) {
    auto* row = reinterpret_cast<uint16_t*>(c->bm.bits + static_cast<size_t>(y) * c->bm.row);
    uint16_t colour = (y >= 200 && y < 280) ? 0x7BEF : 0x0010;
    for (int x = 0; x < c->bm.w; ++x) row[x] = colour;
  }
  return 0;
}

int16_t MenuExit(LoopClient*) {
  StandinLog("MainMenu exit", "main menu");
  return 0;
}

int16_t SummaryEnter(LoopClient*) {
  StandinLog("FlightInfo enter", "main menu");
  return 0;
}

// The summary has nothing to show yet: it leaves at its first frame.
int16_t SummaryFrame(LoopClient*) { return LoopModePop(0); }

LoopClient g_menuClients[] = {
    {ScrBegFlipEnter, ScrBegNoFlipFrame, nullptr, nullptr, nullptr, "ScrBegNoFlip"},
    {MenuEnter, nullptr, MenuExit, nullptr, nullptr, "MainMenu"},
    {nullptr, UiPollClientFrame, nullptr, nullptr, nullptr, "UiPoll"},
    {ButtonClientEnter, ButtonClientFrame, ButtonClientExit, &g_menuButtonSet, nullptr, "Button"},
    {ScreenDrawEnter, nullptr, nullptr, nullptr, nullptr, "ScreenDraw"},
    {SoundClientEnter, SoundClientFrame, SoundClientExit, nullptr, nullptr, "SoundManager"},
    {ScrEndFlipEnter, ScrEndNoFlipFrame, nullptr, nullptr, nullptr, "ScrEndNoFlip"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, ""},
};
LoopMode g_menuMode = {LOOPMODE_HIDE_CURSOR, g_menuClients};

LoopClient g_summaryClients[] = {
    {ScrBegFlipEnter, ScrBegNoFlipFrame, nullptr, nullptr, nullptr, "ScrBegNoFlip"},
    {SummaryEnter, nullptr, nullptr, nullptr, nullptr, "FlightInfo"},
    {nullptr, UiPollClientFrame, nullptr, nullptr, nullptr, "UiPoll"},
    {ScrEndFlipEnter, ScrEndNoFlipFrame, nullptr, nullptr, nullptr, "ScrEndNoFlip"},
    {nullptr, SummaryFrame, nullptr, nullptr, nullptr, "Leave"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, ""},
};
LoopMode g_summaryMode = {LOOPMODE_HIDE_CURSOR, g_summaryClients};

}  // namespace

void OptionsInit() { StandinLog("OptionsInit", "options"); }

int32_t OptionsGetValue(int index) {
  const char* key = OptionKey(index);
  int32_t value = index == 25 ? 1 : 0;  // the option table's defaults
  if (key) config_get_value(key, kConfigInt, &value);
  return value;
}

void OptionsSetValue(int index, int32_t value, int save) {
  const char* key = OptionKey(index);
  if (!key) return;
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  // Option changes are saved with the file's level.
  config_set_text(key, text, save ? 6 : 3);
  if (save) config_set_level(key, 6);
}

// The option's device, when detection lists it (0: software).
int HwDeviceSelected() {
  const int count = qmd3d_detect_devices();
  const int32_t chosen = OptionsGetValue(26);
  if (count < 1 || chosen < 1) return 0;
  return chosen < count ? chosen : count;
}
void OptionsPush() { StandinLog("OptionsPush", "options"); }

void MainMenuStart() {
  StandinLog("MainMenuStart", "main menu");
  MakeFlyLooks();
  LoopModeSwitch(&g_menuMode);
}

LoopMode* FlightInfoMode() { return &g_summaryMode; }

void LogbookSetDeparture(const char*) { StandinLog("LogbookSetDeparture", "logbook"); }
void LogbookSetArrival(const char*) { StandinLog("LogbookSetArrival", "logbook"); }
void LogbookSetAircraft(int32_t) { StandinLog("LogbookSetAircraft", "logbook"); }
void LogbookNextFlight() { StandinLog("LogbookNextFlight", "logbook"); }
void LogbookClose() { StandinLog("LogbookClose", "logbook"); }
void QuickFlightOpen() {
  StandinLog("QuickFlightOpen", "quick flight");
  MainMenuStart();
}
bool QuickFlightIsActive() { return false; }
void PlannerPushInFlight() { StandinLog("PlannerPushInFlight", "flight planner"); }
void MapTrackReset(int) { StandinLog("MapTrackReset", "moving map"); }
void MapTrackAdd(const float*) { StandinLogOnce("MapTrackAdd", "moving map"); }
void AdventureBegin() { StandinLog("AdventureBegin", "adventures"); }
void AdventureEnd() { StandinLog("AdventureEnd", "adventures"); }
bool AdventureIsActive() { return false; }
void AdventureToggleMarkers() { StandinLog("AdventureToggleMarkers", "adventures"); }

void JoystickSetup() { StandinLog("JoystickSetup", "interface poll"); }

int16_t UiPollClientFrame(LoopClient*) {
  StandinLogOnce("UiPoll frame", "interface poll");
  ui_poll();
  return 0;
}

bool InFlightEventHandler(ui_event*, ui_region*, void*) { return false; }

