// What the screens kept in their own files need of the menu task: its input
// this frame, its Esc handler and cursor, the item drawing, and the screens
// they hand over to.
#pragma once
#include <cstdint>

#include "5menu/5menu.h"

struct MenuInput {
  int32_t mouseX, mouseY;  // menu pixels
  int32_t buttons[3], buttonsBefore[3];
  bool moved;
};
MenuInput MenuInputGet();
void MenuSetEsc(MenuAction esc);
void MenuSetCursorShape(int32_t shape);
void MenuItemDraw(MenuItem& item);
void MenuItemDrawText(MenuItem& item);
Task* MenuTaskGet();
MenuScreen* MenuBriefingScreen();
// The briefing's day and time shown again from the scenario clock.
void BriefingDayLabelRefresh();
// The scenario list: its slot of a scenario (0..3), read again.
int32_t MenuScenarioSlot(int32_t scenario);
void MenuScenarioListLoad();
MenuScreen* MenuMainScreen();
// Text editing of the current screen ended, the text kept.
void MenuEditEnd();
// The name of a scenario (0..3) in the scenario list.
const char* MenuScenarioName(int32_t scenario);
// A menu item in 1280 x 960 units (no links, normal picture frames).
MenuItem MenuItemMake(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t flags, const char* label,
                      MenuAction action = nullptr);
// A popup's frame of panel tiles with an edge, pasted into the tile map at a
// cell and its cells marked.
void MenuTileFramePaste(int32_t column, int32_t row, int32_t columns, int32_t rows);

// The debriefing, put above the briefing by the take-off so that the menus
// come back on it after the flight (5debrief.cpp).
MenuScreen* DebriefingScreen();
// Set by the debriefing on its way back: the briefing's next frame opens
// the aircraft preparation.
bool& BriefingReturningFromMission();
// The outcome of the scenario so far (0 running, 1 completed, 2 deadline,
// 3 losses), installed by the program (the simulation sits above the menus).
void DebriefingSetOutcomeSource(int32_t (*outcome)());
