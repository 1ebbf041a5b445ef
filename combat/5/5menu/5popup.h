// The popups of the front end. The frame of a popup over a menu screen: the
// screen's tiles dimmed, the popup's frame tiles put into the tile map, its
// items drawn over the screen's picture; closing clears the popup's text and
// restores the screen. A yes/no question at a tile position the caller
// chooses, and the aircraft preparation shown over the briefing after a
// mission.
#pragma once
#include <cstdint>

#include "5menu/5menu.h"

struct PopupFrame {
  int32_t column, row;    // where the frame goes in the 40 x 30 tile map
  int32_t columns, rows;  // at most 40 x 30
};
// The frame's tiles: an edge of frame tiles round a panel.
void PopupFrameShow(const PopupFrame& frame);
// Opens `popup` over the current screen with its frame, Esc handler and focus.
void PopupOpen(MenuScreen* popup, const PopupFrame& frame, MenuAction esc, int32_t focus);
// Clears the popup's text region (1280 x 960 units) and closes it.
void PopupClose(int32_t x, int32_t y, int32_t width, int32_t height);
// A popup screen record: no background, no enter callback.
MenuScreen PopupScreen(const char* name);

void QuestionOpen(int32_t column, int32_t row, const char* question, MenuAction yes, MenuAction no);
void QuestionClose();
bool QuestionIsOpen();
MenuScreen* QuestionScreen();

// The aircraft preparation shown on the return to the planner: its record
// ("PLEASE WAIT, PREPARING PLANE." and DONE), the frame it opens in and its
// handlers (the frame callback runs once: an hour of preparation).
void PreparationOpen();
MenuScreen* PreparationPopup();
PopupFrame PreparationFrame();
void PlanePreparingFrame(int32_t* result, Task* menu);
void PlanePreparedDone(int32_t* result, Task* menu);
