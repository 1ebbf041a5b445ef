// What the front end's screen files share with its task: making and
// invalidating items, the mouse buttons, the Esc handler, the keyboard focus,
// a text edit's end and the scenario list.
#pragma once
#include <cstdint>

#include "5menu/5menu.h"

MenuItem MenuItemMake(int x, int y, int w, int h, uint32_t flags, const char* label, MenuAction action = nullptr);
void MenuItemInvalidate(MenuItem* item);
// The button held now: 0 left, 1 right.
bool MenuButtonDown(int button);
void MenuEscSet(MenuAction esc);
void MenuKeyboardFocusSet(int32_t focus);
// Ends the current screen's text edit, if one runs.
void MenuEditEnd();
// The 640 x 480 mode of the menus.
void MenuModeSet();

void ScenarioListLoad();
int32_t ScenarioSlot(int32_t n);
// Entry 4 is "(Not Available)".
const char* ScenarioName(int32_t n);
// The current pilot's unlocked scenarios of the current disc (0 without a pilot).
int32_t ScenarioUnlockedCount();
// The briefing's day and time after the scenario clock moved.
void BriefingDayLabelRefresh();
// Starts a flight from the menus: the scenario selected and loaded, the
// menu task ended and the play task made in its place.
void MenuFlightStart(Task* menu, int32_t mode, int32_t scenario);
// The screen the next menu task resumes at.
void MenuResumeAt(MenuScreen* screen);
// Ends the program from the menus (the "/M" path's way out).
void MenuProgramEnd();
