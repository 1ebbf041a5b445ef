/*
 * Shows a list of text rows as a loop mode of its own, drawn over a picture of the screen that
 * raised it. A show call records the request, grabs the screen and pushes the mode; entering reads
 * the look from a resource and builds a button per visible row, plus two arrows when the rows do
 * not all fit. Clicking a row passes its index to the caller's function and pops the mode, while a
 * click elsewhere pops it without a result. Everything is kept in one global state, so there is a
 * single list at a time, and leaving the mode frees what was built.
 */
#include "menus/popup.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "g2/canvas.h"
#include "gadget/gadget.h"
#include "gadget/uievent.h"
#include "menus/uipoll.h"
#include "platform/trace.h"
#include "res/resacc.h"
#include "shell/gametime.h"
#include "shell/loopmode.h"
#include "shell/screen.h"
#include "standins/audio.h"
#include "widgets/widget.h"

namespace {

// Decoded form of the pop-up resource. A negative x or y means the resource fixes no place and the
// caller's is used.
struct PopupLook {
  int16_t x, y, visible;
  uint16_t colour;
  uint32_t up, down, row;
};

// Holds the caller's pointers without copying the texts: the array and its strings must stay valid
// until the list closes, as each scroll reads them again.
struct PopupRequest {
  uint16_t resource = 0;
  int16_t x = 0, y = 0;
  const char* const* texts = nullptr;
  int32_t rows = 0;
  int32_t first = 0;
  PopupResultFn result = nullptr;
};

// The widgets live inside the buttons and arrows arrays, and each row button's overlay points into
// texts, so the widgets have to be destroyed before the arrays are freed.
struct PopupState {
  PopupRequest request;
  gr_bitmap* below = nullptr;  // the picture of the screen that raised the list
  bool shown = false;
  int32_t rows = 0, visible = 0, first = 0;
  gadget_look* texts = nullptr;  // the visible rows' text looks
  WidgetPush* buttons = nullptr;
  WidgetPush* arrows = nullptr;  // absent when every row fits
  int32_t handler = -1;
  bool taken = false;  // a row or an arrow took the last button event
} g_popup;

// Little-endian and sign-extended: the bytes FF FF give -1, which is how a resource can carry a
// negative place.
int16_t I16(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The size is checked before any field is read, and the lock is released whether or not the
// resource is long enough. On failure *out is left as it was.
bool ReadLook(uint16_t resource, PopupLook* out) {
  const Ref ref = MakeRef(resource, 0);
  auto* p = static_cast<const uint8_t*>(RefLock(ref));
  if (!p) {
    std::fprintf(stderr, "Popup: the pop-up resource %u is missing\n", resource);
    return false;
  }
  const bool ok = RefSize(ref) >= kPopupResourceSize;
  if (ok) *out = PopupLook{I16(p), I16(p + 2), I16(p + 4), static_cast<uint16_t>(p[6] | p[7] << 8), U32(p + 10),
                           U32(p + 14), U32(p + 18)};
  else std::fprintf(stderr, "Popup: the pop-up resource %u is shorter than %u bytes\n", resource, kPopupResourceSize);
  ResUnlockById(resource);
  return ok;
}

void PictureSize(uint32_t ref, int* w, int* h) {
  gadget_look look;
  gadget_look_init(&look);
  look.type = kLookBitmapRes;
  look.value = ref;
  *w = *h = 0;
  gadget_look_size(&look, w, h);
}

gadget_look StateLook(uint32_t first) {
  gadget_look look;
  gadget_look_init(&look);
  look.type = kLookBitmapResState;
  look.value = first;
  look.index = 3;
  return look;
}

// Points the text looks at the rows from first on; the buttons show them through their overlays,
// so a redraw is enough and no widget is rebuilt. With first 4, button 2 shows row 6.
void FillRows() {
  PopupState& s = g_popup;
  for (int32_t n = 0; n < s.visible; ++n) {
    const int32_t row = s.first + n;
    s.texts[n].value = reinterpret_cast<uintptr_t>(row < s.rows && s.request.texts ? s.request.texts[row] : "");
    if (s.buttons[n].base.flags & kGadgetLinked) gadget_redraw(&s.buttons[n].base, s.buttons[n].state);
  }
  platform::TraceLine(UiPollFrameCount(), "popup", "rows %d visible %d first %d", s.rows, s.visible, s.first);
}

void RowClicked(uint32_t, uint32_t n, gadget_base*) {
  PopupState& s = g_popup;
  // Marks the click as used, so that RootButton does not also close the list on the release.
  s.taken = true;
  const int32_t row = s.first + static_cast<int32_t>(n);
  if (row >= s.rows) return;
  platform::TraceLine(UiPollFrameCount(), "popup", "chosen %d", row);
  // The caller's function runs before the mode is popped, while the request and the widgets still
  // exist.
  if (s.request.result) s.request.result(row);
  LoopModePop(0);
}

void Scroll(uint32_t, uint32_t down, gadget_base*) {
  PopupState& s = g_popup;
  s.taken = true;
  // The same function serves both arrows; down is the number given at creation, 0 for the upper
  // arrow and 1 for the lower.
  s.first = PopupScroll(s.first, s.rows, s.visible, down != 0);
  FillRows();
}

// A button release that no row or arrow took closes the list without a result.
bool RootButton(ui_event* event, ui_region*, void*) {
  PopupState& s = g_popup;
  // A new press forgets the previous click. Without this, one use of an arrow would keep later
  // clicks outside the list from closing it.
  if (event->data & (kWidgetLeftDown | kWidgetRightDown)) s.taken = false;
  if ((event->data & (kWidgetLeftUp | kWidgetRightUp)) && !s.taken && s.shown) {
    // Cleared before the pop, so a further release arriving before the mode is left cannot pop a
    // second mode.
    s.shown = false;
    platform::TraceLine(UiPollFrameCount(), "popup", "closed");
    LoopModePop(0);
    return true;
  }
  return false;
}

int16_t PopupEnter(LoopClient*) {
  PopupState& s = g_popup;
  platform::TraceLine(UiPollFrameCount(), "screen", "Popup");
  if (s.below) {
    ScreenLock();
    gr_draw_bitmap(s.below, 0, 0);
    ScreenUnlock();
  }
  PopupLook look{};
  // Set, and the root handler installed, before the resource is read: if that fails there are no
  // rows, but a click can still close the mode.
  s.shown = true;
  if (gadget_root* root = gadget_get_root())
    ui_install_handler(&root->base.region, kUiMouseButton, RootButton, nullptr, &s.handler);
  if (!ReadLook(s.request.resource, &look)) return 0;
  s.rows = std::max(0, s.request.rows);
  s.visible = PopupVisibleRows(s.rows, look.visible);
  s.first = PopupClampFirst(s.request.first, s.rows, s.visible);
  // One negative coordinate is enough to drop both: a resource place of (-1, 40) uses the
  // request's x and y.
  const int16_t x = look.x < 0 || look.y < 0 ? s.request.x : look.x;
  int16_t y = look.x < 0 || look.y < 0 ? s.request.y : look.y;
  int rowW = 0, rowH = 0, upW = 0, upH = 0;
  PictureSize(look.row, &rowW, &rowH);
  PictureSize(look.up, &upW, &upH);
  if (s.visible > 0) {
    // Zeroed memory matters: the flags read as not linked until a button is created, and the later
    // loops skip buttons that are not linked.
    s.texts = static_cast<gadget_look*>(std::calloc(static_cast<size_t>(s.visible), sizeof(gadget_look)));
    s.buttons = static_cast<WidgetPush*>(std::calloc(static_cast<size_t>(s.visible), sizeof(WidgetPush)));
  }
  // The rows need both arrays, so if either is missing both are given up and a visible count of 0
  // makes the row loops do nothing.
  if (s.visible > 0 && (!s.texts || !s.buttons)) {
    std::free(s.texts), std::free(s.buttons);
    s.texts = nullptr, s.buttons = nullptr;
    s.visible = 0;
  }
  if (s.visible < s.rows) {
    s.arrows = static_cast<WidgetPush*>(std::calloc(2, sizeof(WidgetPush)));
    if (s.arrows) {
      const gadget_look up = StateLook(look.up), down = StateLook(look.down);
      WidgetPushCreate(&s.arrows[0], nullptr, x, y, 0, 0, &up, Scroll, 0, 0, 0);
      // The lower arrow sits below the last visible row. With y 50, an upper arrow 10 high and 5
      // rows of 12, it lands at 50 + 10 + 60 = 120.
      WidgetPushCreate(&s.arrows[1], nullptr, x, static_cast<int16_t>(y + upH + s.visible * rowH), 0, 0, &down, Scroll,
                       0, 1, 0);
    }
    // Moves the rows below the upper arrow. This has to follow the creation of the arrows, which
    // are placed from the old y.
    y = static_cast<int16_t>(y + upH);
  }
  for (int32_t n = 0; n < s.visible; ++n) {
    gadget_look_init(&s.texts[n]);
    s.texts[n].type = kLookText;
    s.texts[n].text_colour = look.colour;
    // An empty text until FillRows sets the real one, so the look is valid if the button is drawn
    // on creation.
    s.texts[n].value = reinterpret_cast<uintptr_t>("");
    gadget_look row = StateLook(look.row);
    row.overlay = &s.texts[n];
    WidgetPushCreate(&s.buttons[n], nullptr, x, static_cast<int16_t>(y + n * rowH), static_cast<int16_t>(rowW),
                     static_cast<int16_t>(rowH), &row, RowClicked, 0, static_cast<uint32_t>(n), 0);
  }
  if (s.arrows)
    for (int i = 0; i < 2; ++i)
      if (s.arrows[i].base.flags & kGadgetLinked) gadget_redraw(&s.arrows[i].base, 0);
  FillRows();
  // Composed on the page while entering; from now on the rows and arrows
  // draw straight on the screen, as the page is not copied again.
  for (int32_t n = 0; n < s.visible; ++n)
    if (s.buttons[n].base.flags & kGadgetLinked) s.buttons[n].base.flags |= kGadgetScreenDraw;
  for (int i = 0; s.arrows && i < 2; ++i)
    if (s.arrows[i].base.flags & kGadgetLinked) s.arrows[i].base.flags |= kGadgetScreenDraw;
  return 0;
}

int16_t PopupExit(LoopClient*) {
  PopupState& s = g_popup;
  s.shown = false;
  if (s.arrows) {
    for (int i = 0; i < 2; ++i)
      if (s.arrows[i].base.flags & kGadgetLinked) WidgetPushDestroy(&s.arrows[i], false);
    std::free(s.arrows);
    s.arrows = nullptr;
  }
  // Needs the visible count from entering, so that is zeroed only after this loop.
  for (int32_t n = 0; s.buttons && n < s.visible; ++n)
    if (s.buttons[n].base.flags & kGadgetLinked) WidgetPushDestroy(&s.buttons[n], false);
  std::free(s.buttons);
  std::free(s.texts);
  s.buttons = nullptr;
  s.texts = nullptr;
  s.visible = 0;
  if (gadget_root* root = gadget_get_root())
    if (s.handler >= 0) ui_remove_handler(&root->base.region, s.handler);
  s.handler = -1;
  if (s.below) gr_free_bitmap(s.below);
  s.below = nullptr;
  return 0;
}

// Clients of the mode, closed by an empty entry. The list has no frame function: once entered, it
// changes only through its button callbacks and the root handler.
LoopClient g_clients[] = {
    {nullptr, GameTimeClientFrame, nullptr, nullptr, nullptr, "GameTime"},
    {ScrBegFlipEnter, ScrBegNoFlipFrame, nullptr, nullptr, nullptr, "ScrBegNoFlip"},
    {PopupEnter, nullptr, PopupExit, nullptr, nullptr, "Popup"},
    {nullptr, UiPollFrame, nullptr, nullptr, nullptr, "UiPoll"},
    {SoundClientEnter, SoundClientFrame, SoundClientExit, nullptr, nullptr, "SoundManager"},
    {ScrEndFlipEnter, ScrEndNoFlipFrame, nullptr, nullptr, nullptr, "ScrEndNoFlip"},
    {nullptr, nullptr, nullptr, nullptr, nullptr, ""},
};
LoopMode g_mode = {LOOPMODE_HIDE_CURSOR, g_clients};

}  // namespace

int32_t PopupVisibleRows(int32_t rows, int32_t most) { return std::max(0, rows > most ? most : rows); }

// The last useful start is rows - visible: with 12 rows and 5 visible, 9 becomes 7. Taking the
// maximum with 0 last also covers lists shorter than the window.
int32_t PopupClampFirst(int32_t first, int32_t rows, int32_t visible) {
  return std::max(0, std::min(first, rows - visible));
}

// Moves a page less one row, so one row stays in view as a link. With 12 rows and 5 visible, going
// down gives 0, 4, 7, the last step being clamped from 8.
int32_t PopupScroll(int32_t first, int32_t rows, int32_t visible, bool down) {
  return PopupClampFirst(down ? first + visible - 1 : first - visible + 1, rows, visible);
}

// Gives the size without showing the list, counting the arrows only when they would appear. With
// arrows 10 high and rows 12 high, 12 rows with 5 visible take 10 + 10 + 60 = 80, while 3 rows
// that all fit take 36.
bool PopupMeasure(uint16_t resource, int32_t rows, int16_t* w, int16_t* h) {
  PopupLook look{};
  if (!ReadLook(resource, &look)) return false;
  int rowW = 0, rowH = 0, upW = 0, upH = 0, downW = 0, downH = 0;
  PictureSize(look.row, &rowW, &rowH);
  PictureSize(look.up, &upW, &upH);
  PictureSize(look.down, &downW, &downH);
  const int32_t visible = PopupVisibleRows(rows, look.visible);
  *w = static_cast<int16_t>(rowW);
  *h = static_cast<int16_t>(visible < rows ? upH + downH + visible * rowH : rows * rowH);
  return rowW > 0 && rowH > 0;
}

void PopupShowAt(uint16_t resource, int16_t x, int16_t y, const char* const* texts, int32_t rows, int32_t first,
                 PopupResultFn result) {
  PopupState& s = g_popup;
  s.request = PopupRequest{resource, x, y, texts, rows, first, result};
  // The screen below as it is now: the list is drawn over it, whatever the
  // screen below does on leaving.
  if (s.below) gr_free_bitmap(s.below);
  s.below = nullptr;
  // Without a canvas or memory for the copy, below stays null and PopupEnter skips drawing the
  // background.
  if (const gr_canvas* screen = gr_get_canvas()) {
    s.below = gr_alloc_bitmap(screen->bm.type, 0, screen->bm.w, screen->bm.h);
    if (s.below) gr_grab_bitmap(s.below, 0, 0);
  }
  LoopModePush(&g_mode);
}

// For resources that carry their own place; one with a negative coordinate puts the list at 0, 0.
void PopupShow(uint16_t resource, const char* const* texts, int32_t rows, int32_t first, PopupResultFn result) {
  PopupShowAt(resource, 0, 0, texts, rows, first, result);
}

LoopMode* PopupMode() { return &g_mode; }
