/*
 * Holds two screens, the main menu and the flight summary, each a loop mode built from a table of
 * clients. MainMenuStart may fade in a splash picture with a sound before it switches to the menu,
 * whose buttons lead to the other screens. The summary shows logbook records three to a page:
 * entering works out the page and fills the labels and remark fields, and leaving writes the
 * remarks back. Turning a page re-enters the same mode, so page number and keepPage travel through
 * g_summary. MakeTables must have run before either mode is used, and the functions that hand out
 * a mode see to that.
 */
#include "menus/mainmenu.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "config/config.h"
#include "g2/bmitem.h"
#include "g2/canvas.h"
#include "gadget/gadget.h"
#include "gadget/gadtext.h"
#include "menus/airport.h"
#include "menus/credits.h"
#include "menus/menulooks.h"
#include "menus/options.h"
#include "menus/uipoll.h"
#include "pilot/logtabs.h"
#include "platform/trace.h"
#include "res/resacc.h"
#include "shell/gametime.h"
#include "shell/loopmode.h"
#include "shell/screen.h"
#include "sound/mixer.h"
#include "sound/sndplay.h"
#include "standins/audio.h"
#include "pilot/logbook.h"
#include "pilot/pilotinfo.h"
#include "pilot/quickflight.h"
#include "standins/later.h"
#include "standins/world.h"
#include "widgets/widgetset.h"

namespace {

// Asks just whether the key is there; its value is not looked at.
bool Defined(const char* key) { return config_get_raw(key, nullptr, 0); }

// A resource file kept open while a screen is current (-1: none).
struct ResSlot {
  int slot = -1;
  void Open(const char* name) {
    // An open slot is kept, whatever name is passed, so a repeated Open does not lose the first
    // file.
    if (slot < 0) slot = ResOpenResFile(name, 0, false);
  }
  void Close() {
    if (slot >= 0) ResCloseFile(slot);
    slot = -1;
  }
};

// The picture of a bitmap item while it is locked; null when the item is
// missing or not a bitmap (said once on stderr).
const gr_bitmap* LockBitmap(Ref ref, const char* what) {
  auto* item = static_cast<uint8_t*>(RefLock(ref));
  if (!item) {
    std::fprintf(stderr, "%s: picture %u.%u is missing\n", what, ref >> 16, ref & 0xFFFF);
    return nullptr;
  }
  gr_bitmap* bm = BitmapItemBitmap(item);
  std::string error;
  if (!bm) bm = BitmapItemAttach(item, RefSize(ref), &error);
  if (!bm) {
    std::fprintf(stderr, "%s: picture %u.%u: %s\n", what, ref >> 16, ref & 0xFFFF, error.c_str());
    // Callers unlock only when they get a picture, so a failed attach has to undo the lock here.
    ResUnlockById(ref >> 16);
  }
  return bm;
}

// A text of the logbook texts ("" when it is missing).
std::string SummaryText(uint16_t item) {
  const Ref ref = MakeRef(kSummaryTextsId, item);
  auto* p = static_cast<const char*>(RefLock(ref));
  if (!p) return "";
  // The length is bounded by the resource's size, in case the text has no terminator. It is copied
  // out before the lock is given up.
  std::string text(p, strnlen(p, RefSize(ref)));
  ResUnlockById(ref >> 16);
  return text;
}

// ---- the main menu

struct MainMenuState {
  ResSlot file;
  // Stays true until Fly has found a CurrentLog entry and opened that log.
  bool firstFly = true;
  SoundSample* splash = nullptr;  // the splash sound while it plays
} g_menu;

constexpr int32_t kSplashVolume = -300;
constexpr int32_t kSplashFadeMs = 1000;
constexpr int kSampleVolumeRamp = 0;  // a sample ramp's property: its volume

// The splash sound lets go of its sample when it ends, by itself or faded out.
void SplashEnded(SoundSample* sample, void* user) {
  auto* menu = static_cast<MainMenuState*>(user);
  // An end reported for a sample the menu no longer holds must not release anything.
  if (menu->splash != sample) return;
  SoundPlayDisown(sample);
  menu->splash = nullptr;
  sample->Release();
}

void SplashSoundStart() {
  FlightSoundManager* m = SoundManagerCurrent();
  // While one splash sound is held a second is not started, since the state has room for one
  // pointer.
  if (!m || g_menu.splash) return;
  g_menu.splash = SoundPlayResource(m->GetMixer(), kMenuSplashSound, SplashEnded, &g_menu);
  if (!g_menu.splash) return;
  g_menu.splash->SetVolume(kSplashVolume);
  // Played only after the pointer is stored: SplashEnded compares against it, and an end that came
  // earlier would find no match and leave the sample unreleased.
  g_menu.splash->Play();
}

gadget_look g_menuLooks[5][3];
ButtonDesc g_menuButtons[5];
ButtonSet g_menuButtonSet;
BoxSet g_menuLabelSet{0, nullptr, nullptr, 0, 0};  // the menu's picture carries its texts
BackgroundDesc g_menuBackground{MakeRef(kMenuPictureId, 0), 0, 0, 0, nullptr};

void MenuRelease(gadget_base* widget, int kind) { WidgetPushSetSound(reinterpret_cast<WidgetPush*>(widget), kind); }

// The first flight needs a logbook. Without a CurrentLog entry the default log is opened, and
// created if the entry is still not there; the pilot then sees the pilot screen before the
// airport. In that case firstFly stays true, so the next Fly checks again and opens the log that
// has been chosen by then. Later flights go straight to the airport screen.
void FlyAction(uint32_t, uint32_t, gadget_base* w) {
  MenuRelease(w, 3);
  if (g_menu.firstFly) {
    char log[16] = "";
    if (!config_get_raw("CurrentLog", nullptr, 0)) {
      LogbookOpen("DEFAULT.LOG");
      if (!config_get_raw("CurrentLog", nullptr, 0)) LogbookCreate("DEFAULT.LOG");
      // The pilot screen first, the airport screen after it.
      PilotInfoPush();
      LoopModePushOnly(AirportScreenMode(false));
      return;
    }
    config_get_raw("CurrentLog", log, sizeof log);
    // Ends the text in case the value filled the buffer; the name has room for 15 characters.
    log[15] = 0;
    LogbookOpen(log);
    g_menu.firstFly = false;
  }
  AirportScreenPush(false);
}
void QuickAction(uint32_t, uint32_t, gadget_base* w) {
  MenuRelease(w, 3);
  QuickFlightOpen();
}
void OptionsAction(uint32_t, uint32_t, gadget_base* w) {
  MenuRelease(w, 3);
  OptionsPush();
}
void CreditsAction(uint32_t, uint32_t, gadget_base* w) {
  MenuRelease(w, 3);
  CreditsEnterMode();
}
void ExitAction(uint32_t, uint32_t, gadget_base* w) {
  MenuRelease(w, 3);
  LoopModePop(0);
}

// The index ties three things together: text i, action i and place item i belong to one button, so
// reordering one array means reordering the others and the resource.
void MakeMenuButtons() {
  static const char* const kTexts[5] = {"  Fly  ", "  Quick flight  ", "  Options  ", "  Credits  ", "  Exit  "};
  static const widget_action_fn kActions[5] = {FlyAction, QuickAction, OptionsAction, CreditsAction, ExitAction};
  for (int i = 0; i < 5; ++i) {
    MenuTextLooks(g_menuLooks[i], kTexts[i]);
    g_menuButtons[i] = ButtonDesc{MakeRef(kMenuButtonsId, static_cast<uint16_t>(i)), 0, 0, g_menuLooks[i][0],
                                  kActions[i], 0, 0};
  }
  g_menuButtonSet = ButtonSet{5, g_menuButtons, nullptr, 0, 0, 0};
}

int16_t MainMenuEnter(LoopClient*) {
  platform::TraceLine(UiPollFrameCount(), "screen", "MainMenu");
  MenuSetCursor(MakeRef(400, 0));
  ShadeSelectMenuTable();
  // MainMenuStart has closed its own use of this file by now, and MainMenuMode never opened it, so
  // the menu opens it for itself.
  g_menu.file.Open("rmainmen.res");
  return 0;
}

int16_t MainMenuExit(LoopClient*) {
  // The splash sound does not stop short: it fades out, and stops at silence
  // so that its end lets go of it. Its end may come on the mixer's threads,
  // under the mixer's lock: the sample is held while the fade is set.
  SoundSample* splash = nullptr;
  if (FlightSoundManager* m = SoundManagerCurrent(); m && m->GetMixer()) {
    std::lock_guard<std::recursive_timed_mutex> lock(m->GetMixer()->Mutex());
    // Null when the sound has already ended or was never started; then there is nothing to fade.
    if ((splash = g_menu.splash)) splash->AddRef();
  }
  if (splash) {
    splash->RampProperty(kSampleVolumeRamp, -10000, kSplashFadeMs, kRampEndStop);
    // Gives back just the reference added above. The one from the start is released by SplashEnded
    // when the fade has run out.
    splash->Release();
  }
  g_menu.file.Close();
  return 0;
}

// The page is composed once as the screen is entered: the buttons are drawn
// into it and their state changes then draw straight on the screen.
int16_t ScreenDrawEnter(LoopClient* c) {
  auto* set = static_cast<ButtonSet*>(c->data);
  if (!set || !set->buttons) return 0;
  ButtonSetRedraw(set);
  // The buttons have just been drawn, so the pending redraw is cleared to avoid drawing them
  // again.
  set->redraw = 0;
  for (int32_t i = 0; i < set->made; ++i) set->buttons[i].base.flags |= kGadgetScreenDraw;
  return 0;
}

// ScreenDraw follows Button because it works on the buttons that client has made. The row with an
// empty name ends the table.
LoopClient g_menuClients[] = {
    {MainMenuEnter, nullptr, MainMenuExit, nullptr, nullptr, "MainMenu"},
    {ScrBegFlipEnter, ScrBegNoFlipFrame, nullptr, nullptr, nullptr, "ScrBegNoFlip"},
    {BackgroundClientEnter, nullptr, BackgroundClientExit, &g_menuBackground, nullptr, "Background"},
    {nullptr, UiPollFrame, nullptr, nullptr, nullptr, "UiPoll"},
    {ButtonClientEnter, ButtonClientFrame, ButtonClientExit, &g_menuButtonSet, nullptr, "Button"},
    {ScreenDrawEnter, nullptr, nullptr, &g_menuButtonSet, nullptr, "ScreenDraw"},
    {BoxSetClientEnter, BoxSetClientFrame, BoxSetClientExit, &g_menuLabelSet, nullptr, "Box"},
    {SoundClientEnter, SoundClientFrame, SoundClientExit, nullptr, nullptr, "SoundManager"},
    {ScrEndFlipEnter, ScrEndNoFlipFrame, nullptr, nullptr, nullptr, "ScrEndNoFlip"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, ""},
};
LoopMode g_menuMode = {LOOPMODE_HIDE_CURSOR, g_menuClients};

// ---- the flight summary

constexpr int kSummaryFields = 5;  // aircraft type, aircraft id, departure, arrival, time

struct SummaryState {
  ResSlot file;
  int pages = 1;
  // Counted from 1, while first below counts records from 0: page 3 begins at record 6.
  int page = 1;
  bool keepPage = false;
  // How many records the page shows, 0 to 3. FlightInfoExit relies on it to know which remarks to
  // write back.
  int shown = 0;
  int first = 0;  // the record index of the page's first record
  std::string captions[kSummaryFields];
  // The labels point into these strings, so they have to live as long as the page and may not be
  // changed while it is shown.
  std::string fields[3][kSummaryFields];
  // The remark fields are given these buffers as their text, and FlightInfoExit reads them back.
  char remarks[3][256] = {};
  uint32_t font = 0;  // the default font of the screen below
} g_summary;

// Three records of five fields in one row: field f of record i is at i * 5 + f, so the last field
// of the third record is at 14. The place items use the same number.
gadget_look g_fieldLooks[3 * kSummaryFields];
BoxDesc g_fieldDescs[3 * kSummaryFields];
BoxSet g_fieldSet;
EditControlDesc g_remarkDescs[3];
EditControlSet g_remarkSet;
gadget_style g_remarkStyle{};

gadget_look g_summaryLooks[5][3];
ButtonDesc g_summaryButtons[5];
ButtonSet g_summaryButtonSet;
BackgroundDesc g_summaryBackground{MakeRef(kSummaryPageId, 15), 0, 0, 0, nullptr};

void NextAction(uint32_t, uint32_t, gadget_base* w) {
  MenuRelease(w, 4);
  if (g_summary.page >= g_summary.pages) return;
  ++g_summary.page;
  // Set before the switch, because the page entry would otherwise go to the last page. Changing
  // page this early does not disturb the remarks: FlightInfoExit saves them by first and shown,
  // which are still those of the old page.
  g_summary.keepPage = true;
  FlightInfoSwitch();
}
void PreviousAction(uint32_t, uint32_t, gadget_base* w) {
  MenuRelease(w, 4);
  // Before the first page comes the pilot screen, so going back from there leaves the summary.
  if (g_summary.page <= 1) {
    PilotInfoShow();
    return;
  }
  --g_summary.page;
  g_summary.keepPage = true;
  FlightInfoSwitch();
}
void DoneAction(uint32_t, uint32_t, gadget_base* w) {
  MenuRelease(w, 4);
  LoopModePop(0);
}
void LogbookAction(uint32_t, uint32_t, gadget_base* w) {
  MenuRelease(w, 4);
  LoadSaveShow();
}
void PilotAction(uint32_t, uint32_t, gadget_base* w) {
  MenuRelease(w, 4);
  PilotInfoShow();
}

void MakeSummaryButtons() {
  static const char* const kTexts[5] = {"  Next  ", "  Previous  ", "  Done  ", "  Logbook  ", "  Pilot  "};
  static const widget_action_fn kActions[5] = {NextAction, PreviousAction, DoneAction, LogbookAction, PilotAction};
  for (int i = 0; i < 5; ++i) {
    MenuTextLooks(g_summaryLooks[i], kTexts[i]);
    g_summaryButtons[i] = ButtonDesc{MakeRef(kSummaryPlacesId, static_cast<uint16_t>(i)), 0, 0,
                                     g_summaryLooks[i][0], kActions[i], 0, 0};
  }
  g_summaryButtonSet = ButtonSet{5, g_summaryButtons, nullptr, 0, 0, 0};
}

int16_t FlightInfoEnter(LoopClient*) {
  platform::TraceLine(UiPollFrameCount(), "screen", "FlightInfo");
  g_summary.file.Open("rlogbook.res");
  static const uint16_t kCaptions[kSummaryFields] = {21, 22, 23, 24, 25};
  for (int f = 0; f < kSummaryFields; ++f) g_summary.captions[f] = SummaryText(kCaptions[f]);
  // Read before it is changed on the next line, so that FlightInfoExit can give the screen below
  // its font back.
  g_summary.font = gadget_get_default_font();
  gadget_set_default_font(404);
  ShadeSelectMenuTable();
  MenuSetCursor(MakeRef(400, 0));
  // Starts from an empty style on each entry, so that nothing from an earlier visit is left in it.
  g_remarkStyle = gadget_style{};
  g_remarkStyle.entry[15] = g_remarkStyle.entry[16] = 404;
  g_remarkStyle.entry[1] = 0x0000;
  g_remarkStyle.entry[2] = 20;
  g_remarkStyle.entry[4] = 0xF81F;
  return 0;
}

int16_t FlightInfoExit(LoopClient*) {
  g_summary.file.Close();
  // The edited remarks go back into their records, and the log is written
  // so that they survive whatever comes next.
  for (int i = 0; i < g_summary.shown; ++i) LogbookSetRemarks(g_summary.first + i, g_summary.remarks[i]);
  // A page without records has nothing to save, so the log is not written.
  if (g_summary.shown > 0) LogbookWrite();
  // With no records counted as shown, a further exit could not write old buffers into the log.
  g_summary.shown = 0;
  if (g_summary.font) gadget_set_default_font(g_summary.font);
  return 0;
}

// Pages of three records, the last page shown unless a page button asked to
// keep the current one; each shown record gets its frame on the page.
int16_t FlightInfoPageEnter(LoopClient*) {
  const int records = LogbookRecordCount();
  // Rounds up: 7 records give (7 + 2) / 3 = 3 pages and 6 give 2. An empty log still has one page,
  // so the page number stays valid.
  g_summary.pages = records > 0 ? (records + 2) / 3 : 1;
  if (g_summary.keepPage) {
    // Used up at once, so that the next ordinary entry shows the last page again.
    g_summary.keepPage = false;
    // The number of records may have changed since the page was chosen, so it is brought back into
    // range.
    if (g_summary.page > g_summary.pages) g_summary.page = g_summary.pages;
    if (g_summary.page < 1) g_summary.page = 1;
  } else {
    g_summary.page = g_summary.pages;
  }
  // Pages before the last are full; the last takes the rest. With 7 records and 3 pages that is 7
  // - 6 = 1, and with 6 records and 2 pages 6 - 3 = 3.
  g_summary.shown = records <= 0 ? 0 : g_summary.page < g_summary.pages ? 3 : records - 3 * (g_summary.pages - 1);
  g_summary.first = 3 * (g_summary.page - 1);
  platform::TraceLine(UiPollFrameCount(), "summary", "page %d of %d shows %d", g_summary.page, g_summary.pages,
                      g_summary.shown);
  for (int i = 0; i < g_summary.shown; ++i) {
    // The three frames are items 5, 6 and 7, drawn 118 pixels apart at 64, 182 and 300.
    const Ref ref = MakeRef(kSummaryFramesId, static_cast<uint16_t>(5 + i));
    if (const gr_bitmap* bm = LockBitmap(ref, "FlightInfo")) {
      gr_draw_bitmap(bm, 20, 64 + i * 118);
      ResUnlockById(ref >> 16);
    }
  }
  // The shown records' fields as labels and their remarks as text fields.
  // Past records keep the aircraft they were flown in: the configuration's
  // current aircraft is not read into them.
  for (int i = 0; i < g_summary.shown; ++i) {
    const int32_t r = g_summary.first + i;
    const char* values[kSummaryFields] = {LogbookGetAircraftType(r), LogbookGetAircraftId(r), LogbookGetDeparture(r),
                                          LogbookGetArrival(r), LogbookGetTimeText(r)};
    for (int f = 0; f < kSummaryFields; ++f) {
      g_summary.fields[i][f] = g_summary.captions[f] + " " + values[f];
      gadget_look& look = g_fieldLooks[i * kSummaryFields + f];
      gadget_look_init(&look);
      look.type = kLookText;
      // Taken after the string has been assembled, since assigning to it may move its characters.
      // The looks are therefore rebuilt on each entry.
      look.value = reinterpret_cast<uintptr_t>(g_summary.fields[i][f].c_str());
      look.style = kLookLeft;
      g_fieldDescs[i * kSummaryFields + f] =
          BoxDesc{MakeRef(kSummaryFieldsId, static_cast<uint16_t>(i * kSummaryFields + f)), look, nullptr, 0};
    }
    // Copied into the edit buffer and cut to 255 characters, so the record itself is untouched
    // until the screen is left.
    std::snprintf(g_summary.remarks[i], sizeof g_summary.remarks[i], "%s", LogbookGetRemarks(r));
    g_remarkDescs[i] = EditControlDesc{MakeRef(kSummaryRemarksId, static_cast<uint16_t>(i)), g_summary.remarks[i], 256,
                                       nullptr, nullptr, nullptr};
  }
  // The sets count just the shown records: two records make 10 labels and 2 remark fields, and an
  // empty log makes none. They are filled here because the Box and EditControls rows come later in
  // the table.
  g_fieldSet = BoxSet{g_summary.shown * kSummaryFields, g_fieldDescs, nullptr, 0, 0};
  g_remarkSet = EditControlSet{g_summary.shown, g_remarkDescs, &g_remarkStyle, nullptr, 0, 0};
  return 0;
}

// The remark fields' state words start from -5, a state no pointer event
// gives; the last shown remark takes the keyboard.
constexpr int32_t kRemarkIdleState = -5;
int16_t SummaryEndEnter(LoopClient*) {
  LogScreenDraw(nullptr, &g_remarkSet);
  // There may be no fields at all, as on the page of an empty log.
  if (g_remarkSet.fields)
    for (int32_t i = 0; i < g_remarkSet.made; ++i) g_remarkSet.fields[i].button.state = kRemarkIdleState;
  if (g_remarkSet.fields && g_remarkSet.made > 0) {
    gadget_text* last = &g_remarkSet.fields[g_remarkSet.made - 1];
    // Only a field that is linked gets the focus.
    if (last->button.base.flags & kGadgetLinked) gadget_text_focus(last);
  }
  return 0;
}

// FlightInfo comes first, since the page's labels need the captions it loads; FlightInfoPage comes
// after Background so that the frames lie on top of it, and before the clients that use its label
// and remark sets. The end step follows EditControls, whose fields it changes.
LoopClient g_summaryClients[] = {
    {FlightInfoEnter, nullptr, FlightInfoExit, nullptr, nullptr, "FlightInfo"},
    {nullptr, GameTimeClientFrame, nullptr, nullptr, nullptr, "GameTime"},
    {ScrBegFlipEnter, ScrBegNoFlipFrame, nullptr, nullptr, nullptr, "ScrBegNoFlip"},
    {BackgroundClientEnter, nullptr, BackgroundClientExit, &g_summaryBackground, nullptr, "Background"},
    {FlightInfoPageEnter, nullptr, nullptr, nullptr, nullptr, "FlightInfoPage"},
    {ButtonClientEnter, ButtonClientFrame, ButtonClientExit, &g_summaryButtonSet, nullptr, "Button"},
    {ScreenDrawEnter, nullptr, nullptr, &g_summaryButtonSet, nullptr, "ScreenDraw"},
    {BoxSetClientEnter, BoxSetClientFrame, BoxSetClientExit, &g_fieldSet, nullptr, "Box"},
    {EditControlsClientEnter, EditControlsClientFrame, EditControlsClientExit, &g_remarkSet, nullptr, "EditControls"},
    {nullptr, UiPollFrame, nullptr, nullptr, nullptr, "UiPoll"},
    {SummaryEndEnter, nullptr, nullptr, nullptr, nullptr, "End loop SU"},
    {SoundClientEnter, SoundClientFrame, SoundClientExit, nullptr, nullptr, "SoundManager"},
    {ScrEndFlipEnter, ScrEndNoFlipFrame, nullptr, nullptr, nullptr, "ScrEndNoFlip"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, ""},
};
LoopMode g_summaryMode = {LOOPMODE_HIDE_CURSOR, g_summaryClients};

bool g_tablesMade = false;
void MakeTables() {
  // The tables are built once, whichever screen is asked for first.
  if (g_tablesMade) return;
  MakeMenuButtons();
  MakeSummaryButtons();
  g_tablesMade = true;
}

}  // namespace

// Mixes two rows of 16-bit pixels by table lookup. The table has 16 levels of 512 entries, 256 for
// a pixel's low byte and 256 for its high byte, and the four entries found are added. At step 5
// the old pixel uses level 10, from entry 5120, and the new one level 5, from entry 2560. The step
// must lie in 0 to 15, or the lookup leaves the table.
void SplashBlend(uint16_t* out, const uint16_t* from, const uint16_t* to, int count, int step, const uint16_t* table) {
  const uint16_t* fading = table + (15 - step) * 512;
  const uint16_t* rising = table + step * 512;
  for (int i = 0; i < count; ++i) {
    const uint16_t a = from[i], b = to[i];
    out[i] = static_cast<uint16_t>(fading[a & 0xFF] + fading[256 + (a >> 8)] + rising[b & 0xFF] + rising[256 + (b >> 8)]);
  }
}

void SplashFadeIn(const gr_bitmap* picture) {
  gr_canvas* c = gr_get_canvas();
  const uint16_t* table = ShadeFadeTable();
  // The blend works on 16-bit pixels alone; with another depth, or without a table or picture, the
  // function returns and leaves the screen as it is.
  if (!c || !c->bm.bits || c->bm.type != BMT_FLAT16 || !picture || picture->type != BMT_FLAT16 || !table) return;
  const int w = c->bm.w, h = c->bm.h;
  // The screen as it was, then the picture cut or padded (black) to its size.
  std::vector<uint16_t> before(static_cast<size_t>(w) * h), after(static_cast<size_t>(w) * h, 0);
  ScreenLock();
  for (int y = 0; y < h; ++y)
    std::memcpy(&before[static_cast<size_t>(y) * w], c->bm.bits + static_cast<size_t>(y) * c->bm.row, w * 2u);
  ScreenUnlock();
  // Copies no more rows and columns than both sizes have, so a larger picture is cut and a smaller
  // one leaves the zeros around it.
  for (int y = 0; y < h && y < picture->h; ++y)
    std::memcpy(&after[static_cast<size_t>(y) * w], picture->bits + static_cast<size_t>(y) * picture->row,
                static_cast<size_t>(std::min<int>(w, picture->w)) * 2u);
  // Step 0 gives the old screen the highest level and the picture the lowest; step 15 turns this
  // round.
  for (int step = 0; step < 16; ++step) {
    // Locked anew for each step, and the row addresses are worked out inside the lock.
    ScreenLock();
    for (int y = 0; y < h; ++y) {
      auto* row = reinterpret_cast<uint16_t*>(c->bm.bits + static_cast<size_t>(y) * c->bm.row);
      SplashBlend(row, &before[static_cast<size_t>(y) * w], &after[static_cast<size_t>(y) * w], w, step, table);
    }
    ScreenUnlock();
  }
}

// The sound is started before the fade, because the fade runs to its end before this function goes
// on. With no_splash defined, picture and sound are both left out and the menu comes at once.
void MainMenuStart() {
  MakeTables();
  if (!Defined("no_splash")) {
    g_menu.file.Open("rmainmen.res");
    SplashSoundStart();
    ShadeSelectMenuTable();
    const Ref ref = MakeRef(kMenuSplashId, 0);
    if (const gr_bitmap* bm = LockBitmap(ref, "MainMenu")) {
      SplashFadeIn(bm);
      ResUnlockById(ref >> 16);
    }
    ResDrop(kMenuSplashId);
    // Closed here so that MainMenuEnter, which keeps its own slot open until the exit, starts from
    // a free one.
    g_menu.file.Close();
  }
  LoopModeSwitch(&g_menuMode);
}

// Gives the menu without the splash, for callers that place the mode themselves.
LoopMode* MainMenuMode() {
  MakeTables();
  return &g_menuMode;
}

LoopMode* FlightInfoMode() {
  MakeTables();
  return &g_summaryMode;
}
// Also serves to turn pages: switching to the mode again runs the page entry with the new number.
void FlightInfoSwitch() { LoopModeSwitch(FlightInfoMode()); }
// Worked out at the last entry of the summary; before the first one it is 1.
int FlightInfoPageCount() { return g_summary.pages; }
int FlightInfoCurrentPage() { return g_summary.page; }
