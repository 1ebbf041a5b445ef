#include "standins/later.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/config.h"
#include "g2/canvas.h"
#include "gadget/hotkey.h"
#include "qmd3d/qmd3d_hw.h"
#include "shell/loopmode.h"
#include "shell/screen.h"
#include "standins/audio.h"
#include "standins/standin.h"

namespace {

GadgetRoot* g_currentRoot = nullptr;

bool RootKeys(ui_event* event, ui_region*, void* data) {
  auto* root = static_cast<GadgetRoot*>(data);
  if (root->keyCallback && root->keyCallback(event->data)) return true;
  return HotkeyDispatch(event->data) == kUiOk;
}

// Options by index; those the shell uses are tied to their configuration keys.
const char* OptionKey(int index) {
  switch (index) {
    case 22: return "opt_video_resolution";
    case 25: return "opt_perspective";
    case 26: return "opt_hw_acceleration";
    default: return nullptr;
  }
}

// The menu stand-in: a page in one colour with a lighter band, composed once.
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

GadgetRoot* GadgetRootCreate(int width, int height, uint32_t) {
  StandinLog("GadgetRootCreate", "gadgets");
  auto* root = new GadgetRoot{};
  ui_rect rect{0, 0, static_cast<int16_t>(width), static_cast<int16_t>(height)};
  ui_region_create(nullptr, &root->region, &rect, 0, 0, 0, nullptr, nullptr);
  ui_root_init(&root->root, &root->region, nullptr);
  ui_install_handler(&root->region, kUiCookedKey, RootKeys, root, &root->keyHandler);
  // Events reach regions through the grab chain: the root region heads it.
  ui_root* current = ui_get_root();
  ui_set_root(&root->root);
  ui_grab_events(&root->region, kUiAllEvents);
  ui_set_root(current);
  return root;
}

void GadgetRootDestroy(GadgetRoot* root) {
  if (!root) return;
  StandinLog("GadgetRootDestroy", "gadgets");
  if (g_currentRoot == root) g_currentRoot = nullptr;
  ui_root_end(&root->root);
  ui_region_destroy(&root->region, false);
  delete root;
}

void gadget_set_root(GadgetRoot* root) {
  g_currentRoot = root;
  ui_set_root(root ? &root->root : nullptr);
}

GadgetRoot* gadget_get_root() { return g_currentRoot; }
void gadget_init() { StandinLog("gadget_init", "gadgets"); }
void gadget_term() { StandinLog("gadget_term", "gadgets"); }
void GadgetSetDefaultFont(uint32_t) { StandinLog("GadgetSetDefaultFont", "gadgets"); }

void OptionsInit() { StandinLog("OptionsInit", "options"); }

int32_t OptionsGetValue(int index) {
  const char* key = OptionKey(index);
  int32_t value = 0;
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
  LoopModeSwitch(&g_menuMode);
}

LoopMode* FlightInfoMode() { return &g_summaryMode; }

void LogbookSetDeparture(const char*) { StandinLog("LogbookSetDeparture", "logbook"); }
void LogbookSetArrival(const char*) { StandinLog("LogbookSetArrival", "logbook"); }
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

int16_t SmokedButtonsClientEnter(LoopClient*) {
  StandinLog("SmokedButtons enter", "game widgets");
  return 0;
}
int16_t SmokedButtonsClientFrame(LoopClient*) {
  StandinLogOnce("SmokedButtons frame", "game widgets");
  return 0;
}
int16_t SmokedButtonsClientExit(LoopClient*) {
  StandinLog("SmokedButtons exit", "game widgets");
  return 0;
}
