// The front end: one task that runs a sequence of menu screens over a fixed
// 640 x 480 picture, with a back stack that Esc walks, the loading pictures
// shown while a flight is built, and the start of a flight from a menu.
#pragma once
#include <cstdint>
#include <vector>

struct Task;
struct MenuItem;
using MenuAction = void (*)(int32_t* result, Task* menu);

enum : uint32_t {
  kItemMedium = 0x1,
  kItemLarge = 0x2,
  kItemPicture = 0x4,
  kItemHidden = 0x8,
  kItemPassHighlight = 0x20,
  kItemRedrawLink = 0x40,
  kItemSelectable = 0x400,
  kItemTextField = 0x800,
  kItemCentred = 0x1000,
  kItemRight = 0x2000,
  kItemDimmed = 0x4000,
  kItemOnPress = 0x8000,
  kItemForward = 0x200000,
  kItemHighlighted = 0x20000000,
  kItemSelected = 0x40000000,
  kItemDirty = 0x80000000,
};

struct MenuItem {
  int32_t x, y, width, height;  // 1280 x 960 units
  int32_t normal, highlighted, selected;
  uint32_t flags;
  int32_t* value;
  const char** strings;
  int32_t count;
  int32_t link1, link2;
  int32_t up, down, left, right;
  const char* label;
  const char* help;
  MenuAction action;
  void (*init)(MenuItem* item);
};

struct MenuScreen {
  const char* name;  // for the trace
  const char* background;
  const char* tileMap;
  const char* sheet;
  const char* messageKey;
  int32_t focus, selected, editItem, defaultFocus, caret, helpLine;
  int32_t sheetWidth, sheetHeight;
  uint32_t flags;  // 1 tiles opaque, 4 the screen draws itself
  MenuAction enter, frame;
  void (*tick)();
  int32_t cursorShape;
  std::vector<MenuItem> items;
};

constexpr int kMenuStackMax = 30;
struct MenuStack {
  MenuScreen* entries[kMenuStackMax];
  int32_t count;
};

// The stack operations, by linear search from entry 0; 1 found, 0 not.
int32_t MenuStackTruncate(MenuStack& s, MenuScreen* screen, int32_t keep);
int32_t MenuStackReplaceAt(MenuStack& s, MenuScreen* screen, MenuScreen* with, int32_t distance);
MenuScreen* MenuStackAt(MenuStack& s, MenuScreen* screen, int32_t distance);
int32_t MenuStackInsertAfter(MenuStack& s, MenuScreen* screen, MenuScreen* with);
void MenuStackClear(MenuStack& s);
// The push of a screen shown: the top replaced when it is the screen already;
// a full stack replaces its top rather than writing past the end.
void MenuStackPush(MenuStack& s, MenuScreen* screen);
MenuStack& MenuStackGet();

void MenuTaskInit(Task* task);
bool MenuIsActive();
int32_t MenuRedrawAll();
int32_t MenuRequestRedraw();
void MenuShowScreen(MenuScreen* screen);
void MenuBack(int32_t* result, Task* task);
void MenuShowLoading(int32_t kind);
// The picture of a kind 2 or 3 loading picture waiting for the next menu
// task's start (null: none).
const char* MenuLoadingPending();
MenuScreen* MenuCurrentScreen();
// One level of popup over the current screen: its decoration dimmed, the
// popup's items drawn over the screen's picture; closing restores screen,
// Esc handler, focus and tiles.
void MenuPopupOpen(MenuScreen* popup, MenuAction esc, int32_t focus);
void MenuPopupClose();
bool MenuPopupIsOpen();
// The tests' way to a current screen without reading its files.
void MenuSetCurrentForTests(MenuScreen* screen);

// Key repeat of the menus: the codes held now (0-255, 256 and 257 the mouse
// buttons) in, the codes pressed this frame out.
struct MenuKeyRepeat {
  int32_t lastKey;
  bool repeating, waiting;
  uint32_t since;
};
void MenuKeyRepeatStep(MenuKeyRepeat& r, const std::vector<int32_t>& held, uint32_t nowMs, bool pressed[258]);

// The end of a scenario after its debriefing (outcome 0 running, 1
// completed, 2 deadline reached, 3 too many losses; `f4` counts it completed
// and the campaign complete): the progress recorded and the end screen put
// into the stack just above the main menu or the scenario choice. 1 when
// an end screen was placed.
int32_t MenuScenarioEndApply(int32_t outcome, bool f4);
// The screens by name, for the tests: "main", "campaign", "end", ...
MenuScreen* MenuScreenNamed(const char* name);

// The opponent row of the chosen quick-start scenario: row 0 until the
// scenario list gives rows.
int32_t QuickStartOpponentRow();
// Installs the front end as the game's menu task.
void MenuInstall();
