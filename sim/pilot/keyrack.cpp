/*
 * Runs the key rack, a screen where the aircraft hang as keys on a board, up to eight a page, and
 * a click on one makes it the current aircraft. Entering opens the rack's resource file, and
 * BuildPage then composes three images a key and fills the button set that the Button client works
 * from. Pick stores the choice and leaves the mode; the page buttons change the page number and
 * switch to the same mode again. Leaving frees the images and reopens the configured aircraft's
 * file. The state sits in g_rack, whose page number has to survive that switch.
 */
#include "pilot/keyrack.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "aircraft/planepile.h"
#include "config/config.h"
#include "g2/bmitem.h"
#include "g2/canvas.h"
#include "menus/menulooks.h"
#include "menus/uipoll.h"
#include "pilot/logtabs.h"
#include "platform/trace.h"
#include "res/resacc.h"
#include "shell/gametime.h"
#include "shell/loopmode.h"
#include "shell/screen.h"
#include "standins/atc.h"
#include "standins/audio.h"
#include "standins/world.h"
#include "widgets/widgetset.h"

namespace {

// Resources of "rkeyrack.res".
constexpr uint16_t kBoard = 600;      // item 0: the board
constexpr uint16_t kPoints = 601;     // 0, 1 the page buttons; 2 + j slot j's hanging point
constexpr uint16_t kHooks = 602;      // j: slot j's hook point
constexpr uint16_t kKeyPlaces = 603;  // j: slot j's key button
constexpr uint16_t kHookPictures = 604;
constexpr uint16_t kPageFaces = 605;  // 0-2 next page, 3-5 previous page
// Resources of each aircraft's file.
constexpr uint16_t kDescription = 2050;
constexpr uint16_t kTagLooks = 2110;  // items 0-2: the tag normal, lit, pressed

// Which aircraft of the page hangs in slot j. It must stay a permutation of 0..7, or an aircraft
// would be shown twice and another not at all.
constexpr int kOrder[kKeyrackSlots] = {0, 1, 2, 6, 7, 3, 5, 4};

struct Key {
  // Owned bitmaps for the normal, lit and pressed states, null where none is built.
  gr_bitmap* images[3] = {};
};

struct RackState {
  int page = 0;
  int slot = -1;
  // Entries of `key` in use. They are packed, so entry n need not belong to slot n.
  int keys = 0;
  Key key[kKeyrackSlots];
  // Room for a full page of keys and the two page buttons.
  ButtonDesc descs[kKeyrackSlots + 2];
  char chosen[80] = "";
} g_rack;

ButtonSet g_buttonSet;
BackgroundDesc g_background{MakeRef(kBoard, 0), 0, 0, 0, nullptr};

// Reads a point of two little-endian 16-bit numbers. x and y stay untouched when it returns false,
// and the lock is given back either way.
bool Point(Ref ref, int* x, int* y) {
  auto* p = static_cast<const uint8_t*>(RefLock(ref));
  if (!p) return false;
  const bool ok = RefSize(ref) >= 4;
  if (ok) {
    *x = static_cast<int16_t>(p[0] | p[1] << 8);
    *y = static_cast<int16_t>(p[2] | p[3] << 8);
  }
  ResUnlockById(ref >> 16);
  return ok;
}

// A locked bitmap item as a bitmap (null when missing or damaged).
const gr_bitmap* Picture(Ref ref) {
  // On success the item stays locked, and the caller must unlock its resource when done with the
  // bitmap; on failure the lock is given back here.
  auto* item = static_cast<uint8_t*>(RefLock(ref));
  if (!item) return nullptr;
  std::string error;
  const gr_bitmap* bm = BitmapItemBitmap(item);
  if (!bm) bm = BitmapItemAttach(item, RefSize(ref), &error);
  if (!bm) {
    std::fprintf(stderr, "UIKeyrack: picture %u.%u: %s\n", ref >> 16, ref & 0xFFFF, error.c_str());
    ResUnlockById(ref >> 16);
  }
  return bm;
}

void FreeKeys() {
  // Walks all slots, not just `keys`, and clears the pointers, so a second call does no harm. The
  // button looks point at these arrays and must not be drawn afterwards.
  for (Key& k : g_rack.key)
    for (gr_bitmap*& bm : k.images) {
      if (bm) gr_free_bitmap(bm);
      bm = nullptr;
    }
  g_rack.keys = 0;
}

// One of a key's images: the hook at the top, the tag hanging below it; the
// rest stays transparent so the board shows between them.
gr_bitmap* KeyImage(const gr_bitmap* tag, const gr_bitmap* hook, int hookX, int hookY, int hangX, int hangY) {
  // The image starts at the hook's height, and the tag hangs this many rows lower. With hookY 20,
  // hangY 50 and a tag 100 high, the drop is 30 and the image is 130 high.
  const int drop = std::max(0, hangY - hookY);
  int h = tag->h + drop;
  const gr_canvas* screen = gr_get_canvas();
  // Cuts the image at the screen's bottom edge: from hookY 400 on a 480-line screen, 80 of 130
  // rows remain. At least one row is kept.
  if (screen && hookY + h > screen->bm.h) h = std::max(1, screen->bm.h - hookY);
  gr_bitmap* bm = gr_alloc_bitmap(tag->type, tag->flags | BMF_TRANS, tag->w, h);
  if (!bm) return nullptr;
  gr_canvas canvas;
  gr_init_canvas_on_bitmap(bm, &canvas);
  gr_push_canvas(&canvas);
  gr_fill_clip(0);
  gr_draw_bitmap(tag, 0, drop);
  // The image's left edge stands at hangX, so the hook is shifted by the difference.
  if (hook) gr_draw_bitmap(hook, hookX - hangX, 0);
  gr_pop_canvas();
  return bm;
}

// `index` is the aircraft's place in the plane list, as BuildPage put it in the button's
// description. The file is opened first because the name saved is the one PlaneCurrentName then
// gives.
void Pick(uint32_t, uint32_t index, gadget_base* w) {
  const char* name = PlaneListName(static_cast<int>(index));
  if (!name) return;
  PlaneResOpen(name);
  config_set_value("plane", kConfigText, PlaneCurrentName());
  platform::TraceLine(UiPollFrameCount(), "keyrack", "pick %s", PlaneCurrentName());
  WidgetPushSetSound(reinterpret_cast<WidgetPush*>(w), 5);
  LoopModePop(0);
}

// Declared ahead because BuildPage needs them, while their bodies need g_mode, which is defined
// further down.
void NextPage(uint32_t, uint32_t, gadget_base* w);
void PreviousPage(uint32_t, uint32_t, gadget_base* w);

gadget_look PageLook(uint16_t first) {
  gadget_look look;
  gadget_look_init(&look);
  look.type = kLookBitmapResState;
  look.value = MakeRef(kPageFaces, first);
  look.index = 3;
  return look;
}

void BuildPage() {
  const int count = PlaneListCount();
  const int pages = KeyrackPages(count);
  int made = 0;
  // Cleared first, so the last visit's name cannot linger if the setting gives nothing.
  g_rack.chosen[0] = 0;
  config_get_raw("plane", g_rack.chosen, 79);
  const int kind = AirportGetKind(AirportCurrent());
  // At an airport of kind 3 or 7 the rack leaves out aircraft without the flag that KeyrackCapable
  // tests.
  const bool filtered = kind == 3 || kind == 7;
  for (int j = 0; g_rack.page < pages && j < kKeyrackSlots; ++j) {
    const int index = KeyrackIndex(g_rack.page, j, count);
    // Must go on rather than stop, since kOrder does not rise steadily: with four aircraft, slots
    // 3 and 4 ask for 6 and 7 and stay empty, but slot 5 holds number 3.
    if (index < 0) continue;
    const char* name = PlaneListName(index);
    // The description and tag pictures below carry the same resource numbers in each aircraft's
    // file, so this file must be the open one while its key is built.
    if (PlaneResOpen(name) < 0) {
      std::fprintf(stderr, "UIKeyrack: %s: %s\n", PlaneResFileName(), PlaneResError());
      continue;
    }
    if (filtered) {
      auto* d = static_cast<const uint8_t*>(ResLock(kDescription));
      const bool capable = d && KeyrackCapable(d, ResSize(kDescription));
      if (d) ResUnlockById(kDescription);
      if (!capable) continue;
    }
    int hookX = 0, hookY = 0, hangX = 0, hangY = 0;
    if (!Point(MakeRef(kHooks, static_cast<uint16_t>(j)), &hookX, &hookY) ||
        !Point(MakeRef(kPoints, static_cast<uint16_t>(2 + j)), &hangX, &hangY)) {
      std::fprintf(stderr, "UIKeyrack: slot %d's hook or hanging point is missing or short\n", j);
      continue;
    }
    const gr_bitmap* hook = Picture(MakeRef(kHookPictures, static_cast<uint16_t>(j)));
    const bool chosen = strcasecmp(name, g_rack.chosen) == 0;
    // The chosen aircraft's key uses the lit tag in its normal state as well, giving looks 1, 1, 2
    // instead of 0, 1, 2.
    const uint16_t looks[3] = {static_cast<uint16_t>(chosen ? 1 : 0), 1, 2};
    Key& key = g_rack.key[made];
    bool ok = true;
    for (int s = 0; s < 3 && ok; ++s) {
      const gr_bitmap* tag = Picture(MakeRef(kTagLooks, looks[s]));
      if (!tag) {
        std::fprintf(stderr, "UIKeyrack: %s has no tag look %u\n", name, looks[s]);
        ok = false;
        break;
      }
      key.images[s] = KeyImage(tag, hook, hookX, hookY, hangX, hangY);
      // KeyImage has drawn the tag into a bitmap of its own, so the lock can go before the next
      // look is fetched.
      ResUnlockById(kTagLooks);
      ok = key.images[s] != nullptr;
    }
    if (hook) ResUnlockById(kHookPictures);
    if (!ok) {
      // Frees the images already made and leaves `made` alone, so the next aircraft reuses this
      // entry.
      for (gr_bitmap*& bm : key.images)
        if (bm) gr_free_bitmap(bm), bm = nullptr;
      continue;
    }
    gadget_look look;
    gadget_look_init(&look);
    look.type = kLookBitmapState;
    // The look refers to the array inside g_rack, not to a copy, so the images must outlive the
    // buttons.
    look.value = reinterpret_cast<uintptr_t>(key.images);
    look.index = 3;
    g_rack.descs[made] =
        ButtonDesc{MakeRef(kKeyPlaces, static_cast<uint16_t>(j)), 0, 0, look, Pick, static_cast<uint32_t>(index), 0};
    ++made;
  }
  g_rack.keys = made;
  int buttons = made;
  if (pages >= 2 && g_rack.page < pages) {
    // The first page has just the next button and a middle page has both. On the last page the
    // previous button moves to point 0, the place the next button would have had.
    const bool first = g_rack.page == 0, last = g_rack.page == pages - 1;
    if (!last) g_rack.descs[buttons++] = ButtonDesc{MakeRef(kPoints, 0), 0, 0, PageLook(0), NextPage, 0, 0};
    if (!first)
      g_rack.descs[buttons++] = ButtonDesc{MakeRef(kPoints, last ? 0 : 1), 0, 0, PageLook(3), PreviousPage, 0, 0};
  }
  g_buttonSet = ButtonSet{buttons, g_rack.descs, nullptr, 0, 0, 0};
  platform::TraceLine(UiPollFrameCount(), "keyrack", "page %d of %d keys %d buttons %d", g_rack.page, pages, made,
                      buttons - made);
}

int16_t KeyrackEnter(LoopClient*) {
  platform::TraceLine(UiPollFrameCount(), "screen", "UIKeyrack %d", g_rack.page);
  MenuSetCursor(MakeRef(400, 0));
  g_rack.slot = ResOpenResFile("rkeyrack.res", 0, false);
  if (g_rack.slot < 0) std::fprintf(stderr, "UIKeyrack: rkeyrack.res cannot be opened\n");
  ShadeSelectMenuTable();
  // Must follow the opening of the rack's file, which holds the hooks and points it reads. If that
  // failed, slots whose points cannot be read are reported and left out.
  BuildPage();
  return 0;
}

int16_t KeyrackExit(LoopClient*) {
  if (g_rack.slot >= 0) ResCloseFile(g_rack.slot);
  g_rack.slot = -1;
  FreeKeys();
  // Building the keys opened every aircraft's file: the chosen one is open again.
  char plane[80] = "";
  // Read afresh, not taken from g_rack.chosen, because Pick may have changed the setting since the
  // page was built.
  config_get_raw("plane", plane, 79);
  PlaneResOpen(plane);
  return 0;
}

int16_t ScreenDraw(LoopClient*) {
  LogScreenDraw(&g_buttonSet, nullptr);
  return 0;
}

// The rack's own client stands ahead of Background and Button, which use the file it opens and the
// button set it fills. The entry without functions ends the table.
LoopClient g_clients[] = {
    {KeyrackEnter, nullptr, KeyrackExit, nullptr, nullptr, "UIKeyrack"},
    {nullptr, GameTimeClientFrame, nullptr, nullptr, nullptr, "GameTime"},
    {ScrBegFlipEnter, ScrBegNoFlipFrame, nullptr, nullptr, nullptr, "ScrBegNoFlip"},
    {BackgroundClientEnter, nullptr, BackgroundClientExit, &g_background, nullptr, "Background"},
    {ButtonClientEnter, ButtonClientFrame, ButtonClientExit, &g_buttonSet, nullptr, "Button"},
    {ScreenDraw, nullptr, nullptr, nullptr, nullptr, "ScreenDraw"},
    {nullptr, UiPollFrame, nullptr, nullptr, nullptr, "UiPoll"},
    {SoundClientEnter, SoundClientFrame, SoundClientExit, nullptr, nullptr, "SoundManager"},
    {ScrEndFlipEnter, ScrEndNoFlipFrame, nullptr, nullptr, nullptr, "ScrEndNoFlip"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, ""},
};
LoopMode g_mode = {LOOPMODE_HIDE_CURSOR, g_clients};

void NextPage(uint32_t, uint32_t, gadget_base* w) {
  WidgetPushSetSound(reinterpret_cast<WidgetPush*>(w), 3);
  // Needs no upper limit, because BuildPage offers this button on no last page.
  ++g_rack.page;
  LoopModeSwitch(&g_mode);
}
void PreviousPage(uint32_t, uint32_t, gadget_base* w) {
  WidgetPushSetSound(reinterpret_cast<WidgetPush*>(w), 3);
  if (g_rack.page > 0) --g_rack.page;
  LoopModeSwitch(&g_mode);
}

}  // namespace

int KeyrackIndex(int page, int slot, int count) {
  if (page < 0 || slot < 0 || slot >= kKeyrackSlots) return -1;
  // On page 1, slot 3 gives 8 + 6 = 14; with 12 aircraft that lies past the end and the result is
  // -1.
  const int index = page * kKeyrackSlots + kOrder[slot];
  return index < count ? index : -1;
}

// Twenty aircraft give 20 / 8 + 1 = 3 pages, and an empty list still has one.
int KeyrackPages(int count) { return count < 0 ? 1 : count / kKeyrackSlots + 1; }

bool KeyrackCapable(const uint8_t* description, uint32_t size) {
  // A description too short to hold the flag byte marks no capability.
  return description && size > 4 && (description[4] & 2) != 0;
}

void KeyrackEnterMode() {
  // A fresh visit starts at the first page, whereas the page buttons switch modes directly and
  // keep the number.
  g_rack.page = 0;
  LoopModePush(&g_mode);
}

LoopMode* KeyrackMode() { return &g_mode; }
