/*
 * Runs the pilot page of the logbook. On entry the log's three header texts and nine totals are
 * copied into g_pi, and tables are filled from which the button, box and edit clients build their
 * gadgets. The edit fields work directly on the copies, and leaving the page hands those back to
 * the log and writes it. One key moves the focus from field to field, and from the last on to the
 * flight summary.
 */
#include "pilot/pilotinfo.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "g2/canvas.h"
#include "gadget/gadtext.h"
#include "menus/mainmenu.h"
#include "menus/uipoll.h"
#include "pilot/logbook.h"
#include "pilot/logtabs.h"
#include "platform/trace.h"
#include "res/resacc.h"
#include "shell/gametime.h"
#include "shell/loopmode.h"
#include "shell/screen.h"
#include "standins/audio.h"
#include "standins/world.h"
#include "widgets/widgetset.h"

namespace {

constexpr int kValues = 9;

// Looks and edit descriptors hold bare pointers into these buffers and strings, so they must stay
// in place and not be reassigned while the page is up.
struct PilotScreen {
  char name[128] = {};
  char textA[16] = {};
  char textB[16] = {};
  std::string values[kValues];
  std::string labels[12];
  int slot = -1;
  uint32_t font = 0;  // the default font of the screen below
} g_pi;

LogTabs g_tabs;
gadget_style g_style{};
ButtonDesc g_buttonDescs[5];
ButtonSet g_buttonSet;
// The 12 labels come first, then the 9 values: value j is box 12 + j at layout item 3 + j, so the
// last is box 20 at item 11.
gadget_look g_boxLooks[21];
BoxDesc g_boxDescs[21];
BoxSet g_boxSet;
EditControlDesc g_editDescs[3];
EditControlSet g_editSet;
BackgroundDesc g_background{MakeRef(kLogBackground, 0), 0, 0, 0, nullptr};

void TextLook(gadget_look* look, const char* text) {
  gadget_look_init(look);
  look->type = kLookText;
  look->value = reinterpret_cast<uintptr_t>(text);
  look->style = kLookLeft;
}

// Has to run before the boxes are set up, because assigning a string can move the text a look
// points to. Header texts too long for their buffers are cut to 127 or 15 characters.
void FillTexts() {
  std::snprintf(g_pi.name, sizeof g_pi.name, "%s", LogbookPilotName());
  std::snprintf(g_pi.textA, sizeof g_pi.textA, "%s", LogbookPilotTextA());
  std::snprintf(g_pi.textB, sizeof g_pi.textB, "%s", LogbookPilotTextB());
  static void (*const kFormat[kValues])(char*) = {LogbookTakeoffsText, LogbookLandingsText, LogbookSingleEngineText,
                                                  LogbookMultiEngineText, LogbookTotalTimeText, LogbookDayText,
                                                  LogbookNightText, LogbookWeatherText, LogbookCrashesText};
  for (int j = 0; j < kValues; ++j) {
    char work[32] = {};
    // The formatters are given no length: a text has to fit 31 characters and its terminator.
    kFormat[j](work);
    g_pi.values[j] = work;
  }
}

void TabLogbook(uint32_t, uint32_t, gadget_base* w) {
  LogRelease(w, 4);
  LoadSaveShow();
}
void TabSummary(uint32_t, uint32_t, gadget_base* w) {
  LogRelease(w, 4);
  FlightInfoSwitch();
}
void TabBack(uint32_t, uint32_t, gadget_base* w) {
  LogRelease(w, 4);
  LoopModePop(0);
}
// Left button: the flight summary; right button: the logbook files.
void NextAction(uint32_t flags, uint32_t, gadget_base* w) {
  LogRelease(w, 4);
  if (flags & kWidgetRightUp) LoadSaveShow();
  else if (flags & kWidgetLeftUp) FlightInfoSwitch();
}

int16_t PilotInfoEnter(LoopClient*) {
  platform::TraceLine(UiPollFrameCount(), "screen", "PilotInfo");
  // Comes first because the tab labels and LogText read from this file; a slot that is already
  // open is kept.
  if (g_pi.slot < 0) g_pi.slot = ResOpenResFile("rlogbook.res", 0, false);
  g_tabs.Make(1);
  static const widget_action_fn kTabs[4] = {TabLogbook, nullptr, TabSummary, TabBack};
  for (int i = 0; i < 4; ++i)
    g_buttonDescs[i] = ButtonDesc{MakeRef(kLogPlaces, static_cast<uint16_t>(i)), 0, 0, g_tabs.looks[i][0], kTabs[i], 0, 0};
  g_buttonDescs[4] = ButtonDesc{MakeRef(kLogPlaces, 4), 0, 0, g_tabs.looks[4][0], NextAction, 0, 0};
  g_buttonSet = ButtonSet{5, g_buttonDescs, nullptr, 0, 0, 0};
  // Saved before the page sets its own font, so PilotInfoExit can give the old one back.
  g_pi.font = gadget_get_default_font();
  gadget_set_default_font(404);
  ShadeSelectMenuTable();
  g_style = gadget_style{};
  g_style.entry[15] = g_style.entry[16] = 404;
  g_style.entry[1] = 0x0000;          // text
  g_style.entry[2] = 20;              // selected text
  g_style.entry[4] = 0xF81F;          // selection fill and caret
  FillTexts();
  for (int k = 0; k < 12; ++k) {
    g_pi.labels[k] = LogText(static_cast<uint16_t>(9 + k));
    TextLook(&g_boxLooks[k], g_pi.labels[k].c_str());
    g_boxDescs[k] = BoxDesc{MakeRef(kLogPilotLabels, static_cast<uint16_t>(k)), g_boxLooks[k], nullptr, 0};
  }
  for (int j = 0; j < kValues; ++j) {
    TextLook(&g_boxLooks[12 + j], g_pi.values[j].c_str());
    g_boxDescs[12 + j] = BoxDesc{MakeRef(kLogPilotFields, static_cast<uint16_t>(3 + j)), g_boxLooks[12 + j], nullptr, 0};
  }
  g_boxSet = BoxSet{21, g_boxDescs, nullptr, 0, 0};
  // The sizes below repeat those of the arrays in g_pi, terminator included, and have to change
  // with them. Each field's index travels as callback data and tells PilotInfoEditKey where it is.
  char* const buffers[3] = {g_pi.name, g_pi.textA, g_pi.textB};
  const int16_t sizes[3] = {128, 16, 16};
  for (int i = 0; i < 3; ++i)
    g_editDescs[i] = EditControlDesc{MakeRef(kLogPilotFields, static_cast<uint16_t>(i)), buffers[i], sizes[i],
                                     PilotInfoEditKey, reinterpret_cast<void*>(static_cast<intptr_t>(i)), nullptr};
  g_editSet = EditControlSet{3, g_editDescs, &g_style, nullptr, 0, 0};
  return 0;
}

int16_t PilotInfoExit(LoopClient*) {
  if (g_pi.slot >= 0) ResCloseFile(g_pi.slot);
  g_pi.slot = -1;
  // The edited texts go into the log whichever way the screen is left.
  LogbookSetHeader(g_pi.name, g_pi.textA, g_pi.textB);
  LogbookWrite();
  if (g_pi.font) gadget_set_default_font(g_pi.font);
  return 0;
}

int16_t ScreenDrawEnter(LoopClient*) {
  LogScreenDraw(&g_buttonSet, &g_editSet);
  return 0;
}

int16_t PilotInfoEndSetup(LoopClient*) {
  // Done last, once the fields are made and draw on the screen, so typing starts in the name.
  if (g_editSet.fields && g_editSet.made > 0 && (g_editSet.fields[0].button.base.flags & kGadgetLinked))
    gadget_text_focus(&g_editSet.fields[0]);
  return 0;
}

// PilotInfoEnter stands before the clients that build from its tables, and ScreenDraw after them,
// since it changes the gadgets they made.
LoopClient g_clients[] = {
    {PilotInfoEnter, nullptr, PilotInfoExit, nullptr, nullptr, "PilotInfo"},
    {nullptr, GameTimeClientFrame, nullptr, nullptr, nullptr, "GameTime"},
    {ScrBegFlipEnter, ScrBegNoFlipFrame, nullptr, nullptr, nullptr, "ScrBegNoFlip"},
    {BackgroundClientEnter, nullptr, BackgroundClientExit, &g_background, nullptr, "Background"},
    {ButtonClientEnter, ButtonClientFrame, ButtonClientExit, &g_buttonSet, nullptr, "Button"},
    {BoxSetClientEnter, BoxSetClientFrame, BoxSetClientExit, &g_boxSet, nullptr, "Box"},
    {EditControlsClientEnter, EditControlsClientFrame, EditControlsClientExit, &g_editSet, nullptr, "EditControls"},
    {ScreenDrawEnter, nullptr, nullptr, nullptr, nullptr, "ScreenDraw"},
    {nullptr, UiPollFrame, nullptr, nullptr, nullptr, "UiPoll"},
    {SoundClientEnter, SoundClientFrame, SoundClientExit, nullptr, nullptr, "SoundManager"},
    {ScrEndFlipEnter, ScrEndNoFlipFrame, nullptr, nullptr, nullptr, "ScrEndNoFlip"},
    {PilotInfoEndSetup, nullptr, nullptr, nullptr, nullptr, "EndMode setup"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, ""},
};
LoopMode g_mode = {LOOPMODE_HIDE_CURSOR, g_clients};

}  // namespace

char PilotInfoEditKey(gadget_text* field, int sub_code, uint16_t key, void* data) {
  // Any other event or key returns 0 and changes nothing; this key returns 1 even when there is no
  // next field to go to.
  if (sub_code != kTextExit || key != 0x10D) return 0;
  gadget_text_unfocus(field);
  const intptr_t i = reinterpret_cast<intptr_t>(data);
  // Field 0 passes to 1 and 1 to 2, provided the next one was made and is linked; field 2 leads to
  // the flight summary.
  if (i < 2 && g_editSet.fields && i + 1 < g_editSet.made &&
      (g_editSet.fields[i + 1].button.base.flags & kGadgetLinked)) {
    gadget_text_focus(&g_editSet.fields[i + 1]);
    platform::TraceLine(UiPollFrameCount(), "pilot", ("focus " + std::to_string(i + 1)).c_str());
  } else if (i == 2) {
    FlightInfoSwitch();
  }
  return 1;
}

// An index outside 0-8 gives an empty text. The pointer is good until the next entry refills the
// values.
const char* PilotInfoValueText(int j) { return j >= 0 && j < kValues ? g_pi.values[j].c_str() : ""; }
LoopMode* PilotInfoMode() { return &g_mode; }
void PilotInfoShow() { LoopModeSwitch(&g_mode); }
void PilotInfoPush() { LoopModePush(&g_mode); }
