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
#include "menus/mainmenu.h"

namespace {

// The pilot screen stand-in leaves at its first frame, so that the mode
// placed under it (the airport screen) follows.
int16_t PilotInfoFrame(LoopClient*) { return LoopModePop(0); }
LoopClient g_pilotClients[] = {
    {nullptr, PilotInfoFrame, nullptr, nullptr, nullptr, "PilotInfo"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, ""},
};
LoopMode g_pilotMode = {0, g_pilotClients};

}  // namespace

void LogbookSetDeparture(const char*) { StandinLog("LogbookSetDeparture", "logbook"); }
void LogbookSetArrival(const char*) { StandinLog("LogbookSetArrival", "logbook"); }
void LogbookSetAircraft(int32_t) { StandinLog("LogbookSetAircraft", "logbook"); }
void LogbookNextFlight() { StandinLog("LogbookNextFlight", "logbook"); }
void LogbookClose() { StandinLog("LogbookClose", "logbook"); }
void QuickFlightOpen() {
  StandinLog("QuickFlightOpen", "quick flight");
  // Started with "quick": the menu stands in for the screen.
  if (!LoopModeCurrent()) LoopModeSwitch(MainMenuMode());
}
bool QuickFlightIsActive() { return false; }
void PlannerPushInFlight() { StandinLog("PlannerPushInFlight", "flight planner"); }
void MapTrackReset(int) { StandinLog("MapTrackReset", "moving map"); }
void MapTrackAdd(const float*) { StandinLogOnce("MapTrackAdd", "moving map"); }
void AdventureBegin() { StandinLog("AdventureBegin", "adventures"); }
void AdventureEnd() { StandinLog("AdventureEnd", "adventures"); }
bool AdventureIsActive() { return false; }
void AdventureToggleMarkers() { StandinLog("AdventureToggleMarkers", "adventures"); }

void LogbookOpen(const char* name) { StandinLog(name, "logbook: LogbookOpen"); }
void LogbookCreate(const char* name) { StandinLog(name, "logbook: LogbookCreate"); }
int LogbookRecordCount() { return 0; }
void LoadSaveShow() { StandinLog("LoadSaveShow", "logbook"); }
void PilotInfoPush() {
  StandinLog("PilotInfo", "pilot info");
  LoopModePush(&g_pilotMode);
}
void PilotInfoShow() { StandinLog("PilotInfoShow", "pilot info"); }
void LessonsPush() { StandinLog("UILessons", "lessons"); }
void KeyrackPush() { StandinLog("UIKeyrack", "aircraft rack"); }
void AirportPickerPush() { StandinLog("FBO selector", "flight planner"); }
void PlannerPush() { StandinLog("PlannerPush", "flight planner"); }
void AdventuresPush() { StandinLog("AdventuresPush", "adventures"); }
void ModelViewerPush() { StandinLog("ModView", "model viewer"); }
