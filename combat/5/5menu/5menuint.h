// What the front end's screen files share with its task: making, drawing and
// invalidating items, its input this frame, the Esc handler, the keyboard
// focus and cursor, a text edit's end, the scenario list and the screens they
// hand over to.
#pragma once
#include <cstdint>

#include "5menu/5menu.h"

// A menu item in 1280 x 960 units (no links, normal picture frames).
MenuItem MenuItemMake(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t flags, const char* label,
                      MenuAction action = nullptr);
void MenuItemInvalidate(MenuItem* item);
void MenuItemDraw(MenuItem& item);
void MenuItemDrawText(MenuItem& item);
// The button held now: 0 left, 1 right.
bool MenuButtonDown(int button);
struct MenuInput {
  int32_t mouseX, mouseY;  // menu pixels
  int32_t buttons[3], buttonsBefore[3];
  bool moved;
};
MenuInput MenuInputGet();
void MenuEscSet(MenuAction esc);
void MenuKeyboardFocusSet(int32_t focus);
void MenuSetCursorShape(int32_t shape);
// Ends the current screen's text edit, if one runs (the text kept).
void MenuEditEnd();
// The 640 x 480 mode of the menus.
void MenuModeSet();
Task* MenuTaskGet();

void ScenarioListLoad();
// The scenario list's slot of a scenario (0..3).
int32_t ScenarioSlot(int32_t n);
// The name in a slot of the scenario list; entry 4 is "(Not Available)".
const char* ScenarioName(int32_t n);
// The current pilot's unlocked scenarios of the current disc (0 without a pilot).
int32_t ScenarioUnlockedCount();
// The briefing's day and time shown again after the scenario clock moved.
void BriefingDayLabelRefresh();
// Starts a flight from the menus: the scenario selected and loaded, the
// menu task ended and the play task made in its place.
void MenuFlightStart(Task* menu, int32_t mode, int32_t scenario);
// The screen the next menu task resumes at.
void MenuResumeAt(MenuScreen* screen);
// Ends the program from the menus (the "/M" path's way out).
void MenuProgramEnd();
MenuScreen* MenuBriefingScreen();
MenuScreen* MenuMainScreen();

// The debriefing, put above the briefing by the take-off so that the menus
// come back on it after the flight (5debrief.cpp).
MenuScreen* DebriefingScreen();
// Set by the debriefing on its way back: the briefing's next frame opens
// the aircraft preparation.
bool& BriefingReturningFromMission();
// The outcome of the scenario so far (0 running, 1 completed, 2 deadline,
// 3 losses), installed by the program (the simulation sits above the menus).
void DebriefingSetOutcomeSource(int32_t (*outcome)());

// The movie that the movie screen plays (-1 none; -1 again after a play) and
// the screen itself: shown, it plays the movie when movies are on and the
// display is full screen, then goes back to the screen that showed it.
int32_t& MovieIndex();
MenuScreen* MovieScreen();
