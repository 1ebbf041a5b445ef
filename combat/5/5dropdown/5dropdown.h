// The in-game drop-down menu: a task of the play scene that owns a menu bar
// over the running (or paused) game, twelve drop-down panels of items that
// edit the session's options, the "Game Paused" line, and three full pages
// opened from the Help menu (keyboard help, about box, scrolling credits).
// Esc opens and closes it; the arrows walk the bar and the panels; Space or
// Enter activates. Other modules ask DropdownIsOpen before they react to the
// keyboard. Main thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "4graf2d/4graf2d.h"

struct Task;

constexpr int kDropdownMenus = 12;
constexpr int kDropdownEntries = 20;

struct DropdownEntry;
using DropdownDrawFn = void (*)(const Graf2dContext& ctx, int32_t menu, int32_t x, int32_t* y,
                                int32_t highlighted, DropdownEntry* entry);
using DropdownActionFn = void (*)(int32_t menu, int32_t entry, DropdownEntry* item);

// Kinds of an entry.
constexpr int32_t kDropLine = 1, kDropSeparator = 2, kDropSlider = 3;

struct DropdownEntry {
  const char* label;
  DropdownDrawFn draw;       // null: unused
  DropdownActionFn action;   // null: not selectable (the title is the exception)
  int32_t kind;
};

struct DropdownMenuInfo {
  int32_t width;         // panel width in character widths
  int32_t defaultEntry;  // selected when the panel opens by walking the bar
  int32_t mask;          // 0 always, 1 scenario, 2 quick start, 4 network, 3 scenario or quick start
};

struct DropdownSlider {
  int32_t* value;  // null: no slider active
  int32_t minimum, maximum, step;
};

struct DropdownState {
  int32_t open;
  int32_t hotMenu;
  int32_t selected[20];  // per menu: 0 closed, else the highlighted entry
  int32_t opened;
  int32_t page;  // 0 menus, 1 keyboard help, 2 about, 3 credits
  int32_t pressed;
  DropdownSlider slider;
  double helpTarget, helpScroll;
  double creditsOffset;
  int32_t pauseLatch, upLatch, downLatch;
  // Metrics of the last draw.
  int32_t charWidth, lineHeight, checkWidth, separatorHeight, sliderHeight, sliderWidth;
  std::string credits;  // the expanded credits text
};

extern DropdownEntry DropdownMenus[kDropdownMenus][kDropdownEntries];
extern const DropdownMenuInfo DropdownInfo[kDropdownMenus];
DropdownState& DropdownGetState();

// ---- the task (5dropdown.cpp) ----
void DropdownTaskInit(Task* task);
bool DropdownIsOpen();
void DropdownUpdate(Task* task);
void DropdownOverlayDraw(Task* task);
void DropdownRelease(Task* task);
bool DropdownMenuVisible(int32_t menu);
void ScreenModeMenuBuild();
void ControlsMenuBuild();
// The bar and the panel of the hot menu.
void DropdownMenuBarDraw(const Graf2dContext& ctx);
// Sets the metrics for a context (character width, line height, ...).
void DropdownSetMetrics(const Graf2dContext& ctx);

// ---- drawing operations ----
void DropdownFillRect(const Graf2dContext& ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                      int32_t r, int32_t g, int32_t b, int32_t tint);
struct DropdownRgb {
  uint8_t r, g, b;
};
void DropdownBevelBox(const Graf2dContext& ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                      DropdownRgb fill, DropdownRgb light, DropdownRgb dark, int32_t tint);
void DropdownSliderDraw(const Graf2dContext& ctx, int32_t x, int32_t* y, int32_t minimum,
                        int32_t maximum, int32_t value, int32_t active);

// Every item text the last bar drew (marks included), for the trace and tests.
struct DropdownDrawnText {
  int32_t x, y;
  std::string text;
  int32_t colour;
};
const std::vector<DropdownDrawnText>& DropdownLastTexts();
std::vector<DropdownDrawnText>& DropdownTextsRecord();

// ---- items (5dropitems.cpp) ----
// The text of the label colour: 0x14, 0x13 highlighted, 0x16 highlighted and pressed.
int32_t DropdownLabelColour(int32_t highlighted);
// The text a value item shows.
std::string DropdownValueText(const DropdownEntry* entry);
// The three settings pools copied by ControlsMenuBuild (mouse 7, keyboard 1, joystick 10).
const DropdownEntry* DropdownControlsPool(int32_t device, int32_t* count);
// The mapping steps as the items take them (step -1 while Ctrl is held).
int32_t JoystickSlotNext(int32_t slot, int32_t step, int32_t buttons, bool hat);
int32_t MouseButtonNext(int32_t selected, int32_t step, int32_t count);
void DropdownQuit(int32_t menu, int32_t entry, DropdownEntry* item);
void DropdownRestart(int32_t menu, int32_t entry, DropdownEntry* item);

// ---- pages (5droppages.cpp) ----
void KeysHelpDraw(const Graf2dContext& ctx);
void AboutDraw(const Graf2dContext& ctx);
void CreditsDraw(const Graf2dContext& ctx);
// Loads "MISC\CREDITS.FLP" into the state (expanded); a missing file is the
// file layer's fatal error.
void CreditsLoad();
// One credits line as it is drawn: its text, style, y, and whether it is boxed.
struct CreditsLine {
  std::string text;
  int32_t style;
  int32_t y;
  bool boxed;
};
// Lays the credits text out from the first line's y (no drawing).
void CreditsLayout(const std::string& text, int32_t firstY, int32_t lineHeight,
                   void (*line)(const CreditsLine& out, void* user), void* user);

// Back to the start state. For tests.
void DropdownReset();
