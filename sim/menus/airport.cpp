/*
 * Runs the screen of the current airport as a loop mode with twelve buttons that lead to the other
 * screens. On entry the airport's kind picks the art; the background and the quick flight button
 * are pointed at it and the matching resource file is opened, before the clients further down the
 * table draw. The sign is drawn over the page once, from a position stored in a resource. The
 * button actions set the release sound and then push, open or pop a mode. The chosen art and the
 * open file are shared through g_air.
 */
#include "menus/airport.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/config.h"
#include "g2/bmitem.h"
#include "g2/canvas.h"
#include "menus/menulooks.h"
#include "menus/options.h"
#include "menus/uipoll.h"
#include "platform/trace.h"
#include "res/resacc.h"
#include "shell/dofly.h"
#include "shell/loopmode.h"
#include "shell/screen.h"
#include "standins/atc.h"
#include "standins/audio.h"
#include "pilot/logbook.h"
#include "pilot/pilotinfo.h"
#include "pilot/keyrack.h"
#include "pilot/lessons.h"
#include "pilot/modview.h"
#include "pilot/quickflight.h"
#include "planner/adventure.h"
#include "standins/later.h"
#include "planner/planner.h"
#include "widgets/widgetset.h"
#include "world/regions.h"
#include "world/worldcond.h"

namespace {

struct AirportScreen {
  AirportArt art{"smair", kAirportArtA, 47};
  int slot = -1;
} g_air;

BackgroundDesc g_background{MakeRef(kAirportArtA, 0), 0, 0, 0, nullptr};
gadget_look g_faces[12][3];
gadget_look g_quickFace;
ButtonDesc g_buttons[12];
ButtonSet g_buttonSet;
int32_t g_result = 0;  // the last button result (6 options, 8 fly)

// The cast holds only for push buttons, so these actions must not be attached to another kind of
// widget.
void Release(gadget_base* w) { WidgetPushSetSound(reinterpret_cast<WidgetPush*>(w), 3); }

void QuickAction(uint32_t, uint32_t, gadget_base* w) {
  Release(w);
  QuickFlightOpenFromAirport();
}
void ReturnAction(uint32_t, uint32_t, gadget_base* w) {
  Release(w);
  LoopModePop(0);
}
void OptionsAction(uint32_t, uint32_t, gadget_base* w) {
  Release(w);
  g_result = 6;
  OptionsPush();
}
void LessonsAction(uint32_t, uint32_t, gadget_base* w) {
  Release(w);
  LessonsEnterMode();
}
void PickerAction(uint32_t, uint32_t, gadget_base* w) {
  Release(w);
  AirportPickerPush();
}
void RackAction(uint32_t, uint32_t, gadget_base* w) {
  Release(w);
  KeyrackEnterMode();
}
void PlannerAction(uint32_t, uint32_t, gadget_base* w) {
  Release(w);
  PlannerPush();
}
void LogbookAction(uint32_t, uint32_t, gadget_base* w) {
  Release(w);
  LoadSavePush();
}
void AdventuresAction(uint32_t, uint32_t, gadget_base* w) {
  Release(w);
  AdventuresPush();
}
void FlyAction(uint32_t, uint32_t, gadget_base* w) {
  Release(w);
  g_result = 8;
  DoFlyPush(nullptr);
}
void ViewerAction(uint32_t, uint32_t, gadget_base* w) {
  Release(w);
  ModViewPush();
}
void HelpAction(uint32_t, uint32_t, gadget_base* w) {
  Release(w);
  HelpOpenFile("aerolune2.hlp");
}

struct ButtonRow {
  uint16_t place;  // item of the places resource
  const char* text;
  widget_action_fn action;
};
// Row 0 has to stay the quick flight button: AirportScreenEnter rewrites the look of g_buttons[0]
// by index. A null text selects a bitmap face. The place is an item number and not the row: Fly is
// row 9 but uses item 12.
const ButtonRow kRows[12] = {
    {16, nullptr, QuickAction},          {3, "  Return  ", ReturnAction},
    {0, "  Options  ", OptionsAction},   {4, "  Lessons  ", LessonsAction},
    {5, "  Airports  ", PickerAction},   {6, "  Aircraft  ", RackAction},
    {7, "  Flight planner  ", PlannerAction}, {8, "  Logbook  ", LogbookAction},
    {11, "  Adventures  ", AdventuresAction}, {12, "  Fly  ", FlyAction},
    {14, "  Model viewer  ", ViewerAction},   {10, "  Help  ", HelpAction},
};

// Called from both AirportScreenMode and AirportScreenEnter, whichever comes first; the flag keeps
// a later call from putting the starting quick face back over the one chosen for the airport.
void MakeTables() {
  static bool made = false;
  if (made) return;
  made = true;
  for (int i = 0; i < 12; ++i) {
    gadget_look look;
    if (kRows[i].text) {
      MenuTextLooks(g_faces[i], kRows[i].text);
      look = g_faces[i][0];
    } else {
      gadget_look_init(&g_quickFace);
      g_quickFace.type = kLookBitmapRes;
      // Only a starting value: the entry of the screen replaces it with the face of the airport's
      // art.
      g_quickFace.value = MakeRef(kAirportFaces, 47);
      look = g_quickFace;
    }
    // The look is copied into the button, so a later change has to go to g_buttons[i].look;
    // changing g_quickFace would have no effect.
    g_buttons[i] = ButtonDesc{MakeRef(kAirportPlaces, kRows[i].place), 0, 0, look, kRows[i].action, 0, 0};
  }
  g_buttonSet = ButtonSet{12, g_buttons, nullptr, 0, 0, 0};
}

int16_t AirportScreenEnter(LoopClient*) {
  QuickFlightClearActive();
  MakeTables();
  const int kind = AirportGetKind(AirportCurrent());
  // The present art goes in as the fallback, so the big or small choice of AirportScreenMode
  // counts only for kinds outside 0 to 11. With kind 12 after a big push the file stays "bgair";
  // with kind 0 it becomes "smair".
  g_air.art = AirportArtForKind(kind, g_air.art);
  platform::TraceLine(UiPollFrameCount(), "screen", "UIAirport %s %u", g_air.art.file, g_air.art.background);
  // Set here because the Background client's row comes later in the table and takes its picture
  // from this descriptor.
  g_background.picture = MakeRef(g_air.art.background, 0);
  g_buttons[0].look.value = MakeRef(kAirportFaces, g_air.art.quickFace);
  const std::string file = std::string(g_air.art.file) + ".res";
  g_air.slot = ResOpenResFile(file.c_str(), 0, false);
  MenuSetCursor(MakeRef(400, 0));
  return 0;
}

int16_t AirportScreenExit(LoopClient*) {
  if (g_air.slot >= 0) ResCloseFile(g_air.slot);
  // Back to -1, so that a second exit does not close a slot that may by then belong to another
  // file.
  g_air.slot = -1;
  return 0;
}

// The airport's sign at the place kept in the faces resource.
int16_t AirportSignDraw(LoopClient*) {
  const uint32_t sign = AirportGetSignResId(AirportCurrent());
  if (sign == 0) return 0;
  const Ref place = MakeRef(kAirportFaces, 15);
  auto* at = static_cast<const uint8_t*>(RefLock(place));
  // A place needs four bytes, two for each coordinate. An item that is there but too short has
  // been locked and must be unlocked; a null one has not.
  if (!at || RefSize(place) < 4) {
    if (at) ResUnlockById(place >> 16);
    std::fprintf(stderr, "UIAirport: the sign's place %u.%u is missing or short\n", place >> 16, place & 0xFFFF);
    return 0;
  }
  // Two little-endian 16-bit numbers, read bytewise so that neither alignment nor the machine's
  // byte order matters: bytes 44 and 1 give 44 + 256 = 300.
  const int16_t x = static_cast<int16_t>(at[0] | at[1] << 8), y = static_cast<int16_t>(at[2] | at[3] << 8);
  ResUnlockById(place >> 16);
  const Ref ref = static_cast<Ref>(sign);
  auto* item = static_cast<uint8_t*>(RefLock(ref));
  if (!item) {
    std::fprintf(stderr, "UIAirport: sign %u.%u is missing\n", ref >> 16, ref & 0xFFFF);
    return 0;
  }
  std::string error;
  const gr_bitmap* bm = BitmapItemBitmap(item);
  // A sign whose item already carries a bitmap is used as it is; otherwise one is attached, and
  // error says why when that fails.
  if (!bm) bm = BitmapItemAttach(item, RefSize(ref), &error);
  if (bm) gr_draw_bitmap(bm, x, y);
  else std::fprintf(stderr, "UIAirport: sign %u.%u: %s\n", ref >> 16, ref & 0xFFFF, error.c_str());
  ResUnlockById(ref >> 16);
  // The sign's pixels are on the canvas by now, so the resource is not needed until the next
  // entry.
  ResDrop(ref >> 16);
  return 0;
}

// Draws the buttons into the page first and sets the flag afterwards, so that later state changes
// go straight to the screen. It needs the buttons the Button client made, hence its later row.
int16_t ScreenDrawEnter(LoopClient* c) {
  auto* set = static_cast<ButtonSet*>(c->data);
  if (!set || !set->buttons) return 0;
  ButtonSetRedraw(set);
  set->redraw = 0;
  for (int32_t i = 0; i < set->made; ++i) set->buttons[i].base.flags |= kGadgetScreenDraw;
  return 0;
}

// The order matters: the art is chosen before Background and Button use it, and the sign comes
// after the background so that it is not painted over. The mode holds just a pointer to the table,
// so the empty row marks its end.
LoopClient g_clients[] = {
    {AirportScreenEnter, nullptr, AirportScreenExit, nullptr, nullptr, "UIAirport"},
    {ScrBegFlipEnter, ScrBegNoFlipFrame, nullptr, nullptr, nullptr, "ScrBegNoFlip"},
    {BackgroundClientEnter, nullptr, BackgroundClientExit, &g_background, nullptr, "Background"},
    {ButtonClientEnter, ButtonClientFrame, ButtonClientExit, &g_buttonSet, nullptr, "Button"},
    {AirportSignDraw, nullptr, nullptr, nullptr, nullptr, "FBO_Sign"},
    {ScreenDrawEnter, nullptr, nullptr, &g_buttonSet, nullptr, "ScreenDraw"},
    {nullptr, UiPollFrame, nullptr, nullptr, nullptr, "UiPoll"},
    {SoundClientEnter, SoundClientFrame, SoundClientExit, nullptr, nullptr, "SoundManager"},
    {ScrEndFlipEnter, ScrEndNoFlipFrame, nullptr, nullptr, nullptr, "ScrEndNoFlip"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, ""},
};
LoopMode g_mode = {LOOPMODE_HIDE_CURSOR, g_clients};

}  // namespace

AirportArt AirportArtForKind(int kind, const AirportArt& kept) {
  switch (kind) {
    case 3: return {"smair", kAirportArtB, 50};
    case 4: case 5: case 6: case 9: case 11: return {"bgair", kAirportArtA, 47};
    case 7: return {"bgair", kAirportArtB, 50};
    case 0: case 1: case 2: case 8: case 10: return {"smair", kAirportArtA, 47};
    // Negative kinds land here too and keep the file and background already in use.
    default: return {kept.file, kept.background, 47};
  }
}

// Hands out the one shared mode, so the latest call decides the file name. The background and the
// quick face are settled later, when the screen is entered.
LoopMode* AirportScreenMode(bool big) {
  MakeTables();
  g_air.art.file = big ? "bgair" : "smair";
  return &g_mode;
}

void AirportScreenPush(bool big) { LoopModePush(AirportScreenMode(big)); }
const AirportArt& AirportScreenArt() { return g_air.art; }
