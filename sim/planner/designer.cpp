/*
 * Runs the screen on which the flight in progress is saved as an adventure. Entering the mode
 * opens the resource files and fills the descriptors for the text fields and buttons, which the
 * later clients in the list then use through pointers. The Save button passes the typed texts on:
 * the failures are scheduled on the player's aircraft, the adventure is written, and the mode is
 * popped. Cancel only pops it. All of the screen's state lives in file-scope objects, so it
 * outlasts the calls that fill it.
 */
#include "planner/designer.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "aircraft/damage.h"
#include "aircraft/plane.h"
#include "audio/flsndmgr.h"
#include "gadget/gadget.h"
#include "menus/menulooks.h"
#include "menus/uipoll.h"
#include "pilot/logtabs.h"
#include "planner/adventure.h"
#include "platform/trace.h"
#include "res/resacc.h"
#include "shell/gametime.h"
#include "shell/loopmode.h"
#include "shell/screen.h"
#include "widgets/widgetset.h"

namespace {

constexpr int kFailureFieldSize = 8;
constexpr int kNameFieldSize = 32;

struct DesignerState {
  int slots[3] = {-1, -1, -1};
  char failures[4][kFailureFieldSize] = {};
  char name[kNameFieldSize] = "";
  uint32_t font = 0;
} g_ds;

gadget_style g_style{};
EditControlDesc g_editDescs[5];
EditControlSet g_editSet;
gadget_look g_looks[2][3];
// The button looks are built from these strings' characters, so the strings are kept at file scope
// rather than in DesignerEnter.
std::string g_texts[2];
ButtonDesc g_buttonDescs[2];
ButtonSet g_buttonSet;
BackgroundDesc g_background{MakeRef(kDesignerPicture, 0), 0, 0, 0, nullptr};

void Release(gadget_base* w) { WidgetPushSetSound(reinterpret_cast<WidgetPush*>(w), 3); }

void Save() {
  const char* const fields[4] = {g_ds.failures[0], g_ds.failures[1], g_ds.failures[2], g_ds.failures[3]};
  AdventureDesignerSaveAs(g_ds.name, fields);
  LoopModePop(0);
}

void SaveAction(uint32_t, uint32_t, gadget_base* w) {
  Release(w);
  Save();
}
void CancelAction(uint32_t, uint32_t, gadget_base* w) {
  Release(w);
  LoopModePop(0);
}

int16_t DesignerEnter(LoopClient*) {
  platform::TraceLine(UiPollFrameCount(), "screen", "Adventure Designer");
  const char* const files[3] = {"rdesignr.res", "rfltplan.res", "rmodview.res"};
  // A slot of 0 or more is already open and is not opened twice. The first file is opened without
  // a check because the screen's own resources are in it; the other two are opened only if valid.
  for (int i = 0; i < 3; ++i)
    if (g_ds.slots[i] < 0 && (i == 0 || ResFileIsValid(files[i]))) g_ds.slots[i] = ResOpenResFile(files[i], 0, false);
  // Must be read before the default is changed, since DesignerExit restores this value.
  g_ds.font = gadget_get_default_font();
  gadget_set_default_font(401);
  // Only the failures start empty on each entry; the name typed last time is kept.
  std::memset(g_ds.failures, 0, sizeof g_ds.failures);
  g_style = gadget_style{};
  g_style.entry[15] = g_style.entry[16] = 401;
  g_style.entry[1] = 0x0004;  // (0, 0, 32)
  g_style.entry[2] = g_style.entry[4] = 0xFF14;
  for (int i = 0; i < 5; ++i) {
    char* buffer = i < 4 ? g_ds.failures[i] : g_ds.name;
    g_editDescs[i] = EditControlDesc{MakeRef(kDesignerFields, static_cast<uint16_t>(i)), buffer,
                                     static_cast<int16_t>(i < 4 ? kFailureFieldSize : kNameFieldSize),
                                     nullptr, nullptr, nullptr};
  }
  g_editSet = EditControlSet{5, g_editDescs, &g_style, nullptr, 0, 0};
  static const widget_action_fn kActions[2] = {SaveAction, CancelAction};
  for (int i = 0; i < 2; ++i) {
    const Ref ref = MakeRef(kDesignerTexts, static_cast<uint16_t>(i));
    auto* p = static_cast<const char*>(RefLock(ref));
    // The string is copied before the unlock and bounded by the item's size in case it has no
    // terminator. If the item cannot be locked, a built-in label is used.
    g_texts[i] = "  " + (p ? std::string(p, strnlen(p, RefSize(ref))) : std::string(i ? "Cancel" : "Save")) + "  ";
    if (p) ResUnlockById(kDesignerTexts);
    MenuTextLooks(g_looks[i], g_texts[i].c_str());
    g_buttonDescs[i] = ButtonDesc{MakeRef(kDesignerPlaces, static_cast<uint16_t>(i)), 0, 0, g_looks[i][0], kActions[i], 0, 0};
  }
  g_buttonSet = ButtonSet{2, g_buttonDescs, nullptr, 0, 0, 0};
  return 0;
}

int16_t DesignerExit(LoopClient*) {
  for (int& slot : g_ds.slots) {
    if (slot >= 0) ResCloseFile(slot);
    slot = -1;
  }
  if (g_ds.font) gadget_set_default_font(g_ds.font);
  return 0;
}

int16_t DesignerScreenDraw(LoopClient*) {
  LogScreenDraw(&g_buttonSet, &g_editSet);
  return 0;
}

// The fields are redrawn once everything else is on the page; the name takes the keyboard.
int16_t DesignerEndLoop(LoopClient*) {
  // The name field takes the focus only when all five fields exist and this one is linked.
  if (g_editSet.fields && g_editSet.made == 5 && (g_editSet.fields[4].button.base.flags & kGadgetLinked))
    gadget_text_focus(&g_editSet.fields[4]);
  g_editSet.redraw = 1;
  return 0;
}

// Each row gives an enter, a frame and an exit function, then the data they work on. DesignerEnter
// must stay ahead of the Button and EditControls rows, whose sets it fills. The screen draw and
// the end step sit in the enter column, so they are not repeated each frame.
LoopClient g_clients[] = {
    {DesignerEnter, nullptr, DesignerExit, nullptr, nullptr, "Adventure Designer"},
    {nullptr, GameTimeClientFrame, nullptr, nullptr, nullptr, "GameTime"},
    {ScrBegFlipEnter, ScrBegNoFlipFrame, nullptr, nullptr, nullptr, "ScrBegNoFlip"},
    {BackgroundClientEnter, nullptr, BackgroundClientExit, &g_background, nullptr, "Background"},
    {ButtonClientEnter, ButtonClientFrame, ButtonClientExit, &g_buttonSet, nullptr, "Button"},
    {EditControlsClientEnter, EditControlsClientFrame, EditControlsClientExit, &g_editSet, nullptr, "EditControls"},
    {DesignerScreenDraw, nullptr, nullptr, nullptr, nullptr, "ScreenDraw"},
    {nullptr, UiPollFrame, nullptr, nullptr, nullptr, "UiPoll"},
    {SoundClientEnter, SoundClientFrame, SoundClientExit, nullptr, nullptr, "SoundManager"},
    {DesignerEndLoop, nullptr, nullptr, nullptr, nullptr, "End Loop"},
    {ScrEndFlipEnter, ScrEndNoFlipFrame, nullptr, nullptr, nullptr, "ScrEndNoFlip"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, ""},
};
LoopMode g_mode = {LOOPMODE_HIDE_CURSOR, g_clients};

// Gives PlaneFailPart the signature of DesignerFailFn, so that AdventureDesignerSchedule can be
// handed another function in its place.
void FailPart(PlaneComponent* plane, uint8_t kind, int32_t number, float time) {
  PlaneFailPart(plane, kind, number, time);
}

}  // namespace

void AdventureDesignerPush() { LoopModePush(&g_mode); }
LoopMode* AdventureDesignerMode() { return &g_mode; }

void AdventureDesignerFileName(const char* typed, char* out, size_t size) {
  std::string name = typed ? typed : "";
  // Upper-casing comes first so that an extension typed in small letters is recognised: "trip" and
  // "trip.adv" both give "TRIP.ADV". The cast is needed because toupper is undefined for negative
  // char values.
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (name.find(".ADV") == std::string::npos) name += ".ADV";
  std::snprintf(out, size, "%s", name.c_str());
}

int AdventureDesignerSchedule(PlaneComponent* plane, const char* const fields[4], DesignerFailFn fail) {
  static const int kOrder[4] = {0, 3, 2, 1};
  int scheduled = 0;
  for (int item : kOrder) {
    const char* text = fields[item];
    if (!text || !text[0]) continue;
    float time = 0.0f;
    int number = 0;
    // The time is required and the number optional: "90 2" gives 90 and 2, "90" gives 90 and 0.
    // Text with no leading time, blanks included, is reported and skipped while the other fields
    // still count.
    if (std::sscanf(text, "%f %d", &time, &number) < 1) {
      std::fprintf(stderr, "Adventure Designer: \"%s\" is no time: no failure scheduled\n", text);
      continue;
    }
    // The kind is the field's index plus one, so field 3 is kind 4. With a null function nothing
    // is scheduled, but the field is still traced and counted.
    if (fail) fail(plane, static_cast<uint8_t>(item + 1), number, time);
    platform::TraceLine(UiPollFrameCount(), "adv", "schedule %d %d %.1f", item + 1, number, time);
    ++scheduled;
  }
  return scheduled;
}

bool AdventureDesignerSaveAs(const char* typed, const char* const fields[4]) {
  // A full name field of 31 characters plus ".ADV" and the final zero needs 36 bytes, and there
  // are 40.
  char name[kNameFieldSize + 8];
  AdventureDesignerFileName(typed, name, sizeof name);
  // Done before the save, as a failure scheduled afterwards could not be in the file. Without a
  // player aircraft the fields are ignored and the save is still tried.
  if (PlaneComponent* plane = PlanePlayer()) AdventureDesignerSchedule(plane, fields, FailPart);
  const bool ok = AdventureSaveState(name);
  platform::TraceLine(UiPollFrameCount(), "adv", "design %s %d", name, ok ? 1 : 0);
  return ok;
}
