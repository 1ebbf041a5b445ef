// Stand-ins of the shell's and toolkit's services that land later: gadgets and
// the root gadget, options, the main menu and the flight summary, the
// logbook, quick flight, the planner and its map track, adventures, the
// interface poll client and the widget clients.
#pragma once
#include <cstdint>

#include "gadget/region.h"
#include "gadget/uievent.h"

struct LoopClient;
struct LoopMode;

// The root gadget: a region over the whole screen whose cooked keys go to its
// key callback and then to the hot-key table.
struct GadgetRoot {
  ui_region region;
  ui_root root;
  bool (*keyCallback)(uint16_t key);
  int32_t keyHandler;
};
GadgetRoot* GadgetRootCreate(int width, int height, uint32_t cursorRef);
void GadgetRootDestroy(GadgetRoot* root);
void gadget_set_root(GadgetRoot* root);
GadgetRoot* gadget_get_root();
void gadget_init();
void gadget_term();
void GadgetSetDefaultFont(uint32_t ref);

// Options: values by index (22 the flying screen size, 26 the 3D device).
void OptionsInit();
int32_t OptionsGetValue(int index);
void OptionsSetValue(int index, int32_t value, int save);
// The chosen 3D device (1 the first) or 0 for software.
int HwDeviceSelected();
void OptionsPush();

// Main menu and flight summary.
void MainMenuStart();
LoopMode* FlightInfoMode();

void LogbookSetDeparture(const char* ident);
void LogbookSetArrival(const char* ident);
void LogbookNextFlight();
void LogbookClose();

void QuickFlightOpen();
bool QuickFlightIsActive();
void PlannerPushInFlight();
void MapTrackReset(int points);
void MapTrackAdd(const float pos[3]);
void AdventureBegin();
void AdventureEnd();
bool AdventureIsActive();
void AdventureToggleMarkers();

void JoystickSetup();
int16_t UiPollClientFrame(LoopClient* client);
bool InFlightEventHandler(ui_event* event, ui_region* region, void* data);
int16_t SmokedButtonsClientEnter(LoopClient* client);
int16_t SmokedButtonsClientFrame(LoopClient* client);
int16_t SmokedButtonsClientExit(LoopClient* client);
