// The "LoadSave" screen: the log files listed by pilot name, opened, made
// and deleted, with the tabs to the pilot screen and the flight summary.
#include <cstdio>
#include <cstring>
#include <string>

#include "config/config.h"
#include "g2/bmitem.h"
#include "g2/canvas.h"
#include "g2/font.h"
#include "gadget/gadget.h"
#include "gadget/hotkey.h"
#include "menus/mainmenu.h"
#include "menus/uipoll.h"
#include "pilot/logbook.h"
#include "pilot/logtabs.h"
#include "pilot/pilotinfo.h"
#include "platform/files.h"
#include "platform/trace.h"
#include "res/resacc.h"
#include "shell/gametime.h"
#include "shell/loopmode.h"
#include "shell/screen.h"
#include "standins/audio.h"
#include "standins/world.h"
#include "widgets/widgetset.h"

namespace {

constexpr int kRows = 8;
// 16-bit colours with five bits of red, six of green and five of blue.
constexpr uint16_t kGreen = 0x07E0, kBlack = 0x0000, kWhite = 0xFFFF;

// Outlives the screen's exit, so mode and offset carry over when the screen switches to itself.
// offset is the listing index of the top row, and rows says how many of the eight rows are in use.
struct LoadSaveState {
  uint8_t mode = 2;  // 1 delete, 2 open
  int32_t offset = 0;
  int found = 0;
  int rows = 0;
  char names[kRows][32] = {};
  char pilots[kRows][128] = {};
  std::string rowTexts[kRows];
  int slot = -1;
  uint32_t font = 0;  // the default font of the screen below
} g_ls;

LogTabs g_tabs;
std::string g_buttonTexts[3];
gadget_look g_buttonLooks[3][3];
gadget_look g_rowLooks[kRows][3];
ButtonDesc g_rowDescs[kRows];
ButtonSet g_rowSet;
ButtonDesc g_buttonDescs[8];
ButtonSet g_buttonSet;
BackgroundDesc g_background{MakeRef(kLogBackground, 0), 0, 0, 0, nullptr};

// Look 2 keeps the colour it was made with.
void Colour(gadget_look looks[3], uint16_t c) {
  looks[0].text_colour = c;
  looks[1].text_colour = c;
}

// The open button lit green in open mode, the delete button in delete mode.
void ModeColours() {
  Colour(g_buttonLooks[0], g_ls.mode == 1 ? kWhite : kGreen);
  Colour(g_buttonLooks[2], g_ls.mode == 1 ? kGreen : kWhite);
  // The set's buttons hold a colour of their own, so changing the looks alone would not show. Open
  // is button 4 and delete button 6, after the four tabs, as LoadSaveEnter lays them out; both
  // must change if that order does. Before the set has buttons there is nothing to update.
  if (g_buttonSet.buttons) {
    g_buttonSet.buttons[4].look.text_colour = g_buttonLooks[0][0].text_colour;
    g_buttonSet.buttons[6].look.text_colour = g_buttonLooks[2][0].text_colour;
  }
  ButtonSetMarkDirty(&g_buttonSet);
}

// A place is two signed 16-bit numbers, low byte first: 2C 01 gives x = 300. A missing or short
// item returns -1 and leaves *y as it was. The upper half of a Ref is the resource id, which the
// unlock wants.
int16_t PlaceX(Ref ref, int16_t* y = nullptr) {
  auto* at = static_cast<const uint8_t*>(RefLock(ref));
  int16_t x = -1;
  if (at && RefSize(ref) >= 4) {
    x = static_cast<int16_t>(at[0] | at[1] << 8);
    if (y) *y = static_cast<int16_t>(at[2] | at[3] << 8);
  }
  if (at) ResUnlockById(ref >> 16);
  return x;
}

// The widest text a row's button may show: the row ends as far in from the
// panel's right edge as it starts from its left; -1 when the panel is unknown.
int RowTextLimit(int row) {
  // Item 0 of the places is the panel, 1 to 3 are the open, new and delete buttons, and the rows
  // follow from 4. With the panel at 100, 400 wide, and the row at 120, the margin is 20 and the
  // limit 100 + 400 - 20 - 120 - 3 = 357.
  const int16_t panelX = PlaceX(MakeRef(kLogListPlaces, 0));
  const int16_t rowX = PlaceX(MakeRef(kLogListPlaces, static_cast<uint16_t>(4 + row)));
  const Ref pic = MakeRef(kLogListPictures, 0);
  auto* item = static_cast<uint8_t*>(RefLock(pic));
  if (!item) return -1;
  gr_bitmap* bm = BitmapItemBitmap(item);
  std::string error;
  // The item may not have its bitmap attached yet, so it is attached here when needed. The width
  // is read before the unlock.
  if (!bm) bm = BitmapItemAttach(item, RefSize(pic), &error);
  const int panelW = bm ? bm->w : -1;
  ResUnlockById(kLogListPictures);
  // Also catches the -1 that PlaceX returns for an unknown place.
  if (panelX < 0 || rowX < panelX || panelW <= 0) return -1;
  // The button's frame and its centred text's spare pixel.
  return panelX + panelW - (rowX - panelX) - rowX - 3;
}

// "  <name>  ", the name cut short where the whole would pass `limit` pixels.
std::string RowText(const char* name, int limit) {
  // Room for 127 characters, four spaces and the end mark.
  char text[160];
  int length = static_cast<int>(strnlen(name, 127));
  std::snprintf(text, sizeof text, "  %.*s  ", length, name);
  const gr_font* font = gadget_font(gadget_get_default_font());
  // At each measuring, text holds exactly `length` characters of the name. If that is too wide,
  // the text is made again one shorter and the loop's step brings length into line. With no font
  // or no limit the name stays whole; if nothing fits, the four spaces remain.
  for (int w = 0, h = 0; font && limit > 0 && length > 0; --length) {
    gr_font_string_size(font, text, &w, &h);
    if (w <= limit) break;
    std::snprintf(text, sizeof text, "  %.*s  ", length - 1, name);
  }
  return text;
}

// Reads the logs directory anew and fills the rows from g_ls.offset. LoadSaveEnter must have set
// the list's font first, because RowText measures with the default font.
void FillList() {
  const int n = LogbookList();
  g_ls.found = n;
  if (g_ls.offset < 0) g_ls.offset = 0;
  // Keeps the last rows filled: with 20 logs an offset of 14 becomes 12, and with 5 logs it
  // becomes 0. Callers may therefore move the offset freely and leave the limits to this.
  if (n < kRows) {
    g_ls.rows = n;
    g_ls.offset = 0;
  } else {
    g_ls.rows = kRows;
    if (n - kRows < g_ls.offset) g_ls.offset = n - kRows;
  }
  // Goes over all eight rows, so rows no longer in use lose their old names.
  for (int i = 0; i < kRows; ++i) {
    g_ls.names[i][0] = 0;
    g_ls.pilots[i][0] = 0;
    g_ls.rowTexts[i].clear();
    if (i >= g_ls.rows) continue;
    std::snprintf(g_ls.names[i], sizeof g_ls.names[i], "%s", LogbookListName(g_ls.offset + i));
    // The pilot's name is the first 128 bytes of a log, read straight from the file so that the
    // open log in memory is not disturbed. A short file is ended where the reading stopped, a full
    // read at byte 127. A file that does not open leaves the name empty.
    if (std::FILE* f = platform::OpenFile(std::string("logs\\") + g_ls.names[i], "rb")) {
      const size_t got = std::fread(g_ls.pilots[i], 1, sizeof g_ls.pilots[i], f);
      std::fclose(f);
      if (got < sizeof g_ls.pilots[i]) g_ls.pilots[i][got] = 0;
      g_ls.pilots[i][127] = 0;
    }
    // A long pilot name is cut to the panel instead of running past it.
    g_ls.rowTexts[i] = RowText(g_ls.pilots[i][0] ? g_ls.pilots[i] : "The Unknown Pilot", RowTextLimit(i));
    // With no log open the current name is empty and matches no row.
    const bool current = std::strcmp(g_ls.names[i], LogbookCurrentName()) == 0;
    LogTextLooks(g_rowLooks[i], g_ls.rowTexts[i].c_str(), current ? kGreen : kWhite);
    g_rowDescs[i].look = g_rowLooks[i][0];
  }
  g_rowSet.count = g_ls.rows;
  platform::TraceLine(UiPollFrameCount(), "loadsave",
                      ("logs " + std::to_string(n) + " offset " + std::to_string(g_ls.offset)).c_str());
}

void RowClicked(uint32_t, uint32_t row, gadget_base*) {
  if (row >= static_cast<uint32_t>(g_ls.rows)) return;
  const std::string name = g_ls.names[row];
  // Delete mode lasts for one row. Entering the screen again lists the logs anew, and FillList
  // pulls the offset back if the list became too short for it.
  if (g_ls.mode == 1) {
    LogbookDelete(name.c_str());
    g_ls.mode = 2;
    LoopModeSwitch(LoadSaveMode());
    return;
  }
  // In open mode the screen stays and only the rows are made again, so the green moves to the new
  // log. The texts must be filled before the set is rebuilt from them. If the log could not be
  // read, no log is open and no row turns green.
  LogbookOpen(name.c_str());
  FillList();
  ButtonSetRebuild(&g_rowSet);
  LogScreenDraw(&g_rowSet, nullptr);
  ButtonSetRedraw(&g_rowSet);
}

void TabPilot(uint32_t, uint32_t, gadget_base* w) {
  LogRelease(w, 4);
  PilotInfoShow();
}
void TabSummary(uint32_t, uint32_t, gadget_base* w) {
  LogRelease(w, 4);
  FlightInfoSwitch();
}
void TabBack(uint32_t, uint32_t, gadget_base* w) {
  LogRelease(w, 4);
  LoopModePop(0);
}
void OpenAction(uint32_t, uint32_t, gadget_base*) {
  g_ls.mode = 2;
  ModeColours();
}
void NewAction(uint32_t, uint32_t, gadget_base*) {
  LogbookCreate(nullptr, nullptr);
  g_ls.mode = 2;
  PilotInfoShow();
}
// Deletes nothing yet; the next click on a row does.
void DeleteAction(uint32_t, uint32_t, gadget_base*) {
  g_ls.mode = 1;
  ModeColours();
}
void PilotButton(uint32_t, uint32_t, gadget_base* w) {
  LogRelease(w, 4);
  PilotInfoShow();
}

bool ScrollKey(uint16_t, uint32_t, void* data) {
  // Data of 1 moves seven rows up the list, -1 seven down. Seven of eight keeps one row in view:
  // from offset 0 to 7, the old bottom row becomes the top one. The offset may leave the list
  // here, and FillList corrects it when the screen is entered again.
  g_ls.offset += reinterpret_cast<intptr_t>(data) >= 0 ? -7 : 7;
  LoopModeSwitch(LoadSaveMode());
  return true;
}

int16_t LoadSaveEnter(LoopClient*) {
  platform::TraceLine(UiPollFrameCount(), "screen", "LoadSave");
  if (g_ls.slot < 0) g_ls.slot = ResOpenResFile("rlogbook.res", 0, false);
  g_tabs.Make(0);
  static const uint16_t kTexts[3] = {6, 8, 7};  // open, new, delete
  for (int i = 0; i < 3; ++i) {
    g_buttonTexts[i] = "  " + LogText(kTexts[i]) + "  ";
    LogTextLooks(g_buttonLooks[i], g_buttonTexts[i].c_str(), kWhite);
  }
  ModeColours();
  static const widget_action_fn kTabs[4] = {nullptr, TabPilot, TabSummary, TabBack};
  // Tab 0 stands for this screen and has no action.
  for (int i = 0; i < 4; ++i)
    g_buttonDescs[i] = ButtonDesc{MakeRef(kLogPlaces, static_cast<uint16_t>(i)), 0, 0, g_tabs.looks[i][0], kTabs[i], 0, 0};
  static const widget_action_fn kButtons[3] = {OpenAction, NewAction, DeleteAction};
  for (int i = 0; i < 3; ++i)
    g_buttonDescs[4 + i] = ButtonDesc{MakeRef(kLogListPlaces, static_cast<uint16_t>(1 + i)), 0, 0,
                                      g_buttonLooks[i][0], kButtons[i], 0, 0};
  g_buttonDescs[7] = ButtonDesc{MakeRef(kLogPlaces, 4), 0, 0, g_tabs.looks[4][0], PilotButton, 0, 0};
  g_buttonSet = ButtonSet{8, g_buttonDescs, nullptr, 0, 0, 0};
  // Remembered before 401 replaces it, and only if none is held, so the list's own font is not
  // taken for the earlier one. LoadSaveExit puts it back and sets 0 again.
  if (!g_ls.font) g_ls.font = gadget_get_default_font();
  gadget_set_default_font(401);
  ShadeSelectMenuTable();
  // Must come before FillList, which colours the current log's row. The name is ended by hand at
  // 15 characters.
  if (!LogbookCurrentName()[0]) {
    char log[16] = "";
    if (config_get_raw("CurrentLog", log, 16)) {
      log[15] = 0;
      LogbookOpen(log);
    }
  }
  for (int i = 0; i < kRows; ++i) {
    g_rowDescs[i] = ButtonDesc{MakeRef(kLogListPlaces, static_cast<uint16_t>(4 + i)), 0, 0, g_rowLooks[i][0],
                               RowClicked, static_cast<uint32_t>(i), 0};
  }
  // The count starts at 0 and FillList sets the real one, along with each used row's look.
  g_rowSet = ButtonSet{0, g_rowDescs, nullptr, 0, 0, 0};
  FillList();
  HotkeyInstall(0x2949, 1, ScrollKey, reinterpret_cast<void*>(intptr_t{1}));
  HotkeyInstall(0x2951, 1, ScrollKey, reinterpret_cast<void*>(intptr_t{-1}));
  return 0;
}

int16_t LoadSaveExit(LoopClient*) {
  if (g_ls.slot >= 0) ResCloseFile(g_ls.slot);
  g_ls.slot = -1;
  // Key, modifier and function must match those installed in LoadSaveEnter.
  HotkeyRemove(0x2949, 1, ScrollKey);
  HotkeyRemove(0x2951, 1, ScrollKey);
  // The font came from this screen's file: the next screen gets the one from before.
  if (g_ls.font) gadget_set_default_font(g_ls.font);
  g_ls.font = 0;
  return 0;
}

// The list's panel, drawn once under the rows.
int16_t LoadSaveDlgEnter(LoopClient*) {
  const Ref point = MakeRef(kLogListPlaces, 0);
  auto* at = static_cast<const uint8_t*>(RefLock(point));
  // A missing place draws the panel at 0, 0.
  int16_t x = 0, y = 0;
  if (at && RefSize(point) >= 4) {
    x = static_cast<int16_t>(at[0] | at[1] << 8);
    y = static_cast<int16_t>(at[2] | at[3] << 8);
  }
  if (at) ResUnlockById(kLogListPlaces);
  const Ref pic = MakeRef(kLogListPictures, 0);
  if (auto* item = static_cast<uint8_t*>(RefLock(pic))) {
    gr_bitmap* bm = BitmapItemBitmap(item);
    std::string error;
    if (!bm) bm = BitmapItemAttach(item, RefSize(pic), &error);
    if (bm) gr_draw_bitmap(bm, x, y);
    ResUnlockById(kLogListPictures);
  }
  // A click on a row measures the panel again after this, so RowTextLimit cannot count on the
  // bitmap attached here.
  ResDrop(kLogListPictures);
  return 0;
}

int16_t ScreenDrawEnter(LoopClient*) {
  LogScreenDraw(&g_rowSet, nullptr);
  LogScreenDraw(&g_buttonSet, nullptr);
  return 0;
}

// The order matters for drawing: background, panel, rows, then the buttons. LoadSaveEnter stands
// first because it fills the sets that the two Button clients work on.
LoopClient g_clients[] = {
    {LoadSaveEnter, nullptr, LoadSaveExit, nullptr, nullptr, "LoadSave"},
    {nullptr, GameTimeClientFrame, nullptr, nullptr, nullptr, "GameTime"},
    {ScrBegFlipEnter, ScrBegNoFlipFrame, nullptr, nullptr, nullptr, "ScrBegNoFlip"},
    {BackgroundClientEnter, nullptr, BackgroundClientExit, &g_background, nullptr, "Background"},
    {LoadSaveDlgEnter, nullptr, nullptr, nullptr, nullptr, "LoadSaveDlg"},
    {ButtonClientEnter, ButtonClientFrame, ButtonClientExit, &g_rowSet, nullptr, "Button"},
    {ButtonClientEnter, ButtonClientFrame, ButtonClientExit, &g_buttonSet, nullptr, "Button"},
    {ScreenDrawEnter, nullptr, nullptr, nullptr, nullptr, "ScreenDraw"},
    {nullptr, UiPollFrame, nullptr, nullptr, nullptr, "UiPoll"},
    {SoundClientEnter, SoundClientFrame, SoundClientExit, nullptr, nullptr, "SoundManager"},
    {ScrEndFlipEnter, ScrEndNoFlipFrame, nullptr, nullptr, nullptr, "ScrEndNoFlip"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, ""},
};
LoopMode g_mode = {LOOPMODE_HIDE_CURSOR, g_clients};

}  // namespace

LoopMode* LoadSaveMode() { return &g_mode; }
int32_t LoadSaveScrollOffset() { return g_ls.offset; }

// Keeps the scroll offset, while LoadSavePush starts at the top; both put the screen back in open
// mode, so an unfinished delete does not carry over.
void LoadSaveShow() {
  g_ls.mode = 2;
  LoopModeSwitch(&g_mode);
}

void LoadSavePush() {
  g_ls.mode = 2;
  g_ls.offset = 0;
  LoopModePush(&g_mode);
}
