/*
 * Keeps one mouse cursor on screen by saving the pixels it covers, drawing its bitmap and putting
 * the pixels back before it moves. All functions share one state record that holds the cursor
 * chosen for the pointer, the cursor drawn and a busy count that blocks drawing while above zero.
 * Mouse callbacks, polls and stack changes choose a cursor and go through Erase and DrawAt, which
 * call the cursor's own draw function. Drawing code must pair ui_mouse_hide with ui_mouse_show,
 * and page copies must pair ui_cursor_copy_begin with ui_cursor_copy_end. The end holds bitmap
 * item access, pixel reads and the screen page record.
 */
#include "gadget/cursor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "dispdev/dispdev.h"
#include "g2/bmitem.h"
#include "g2/screen.h"
#include "gadget/uievent.h"
#include "input/mouse.h"
#include "qm/dbglog.h"
#include "res/resacc.h"

namespace {

// Marks "no rectangle" at depth 0. Overlaps recognises it by x1 and x2, so it must never be merged
// into a union.
constexpr ui_rect kEmptyRect{-32768, -32768, -32768, -32768};

struct SavedArea {
  gr_canvas* canvas = nullptr;  // where the pixels were taken from
  int x = 0, y = 0, w = 0, h = 0;  // clipped to that canvas
  int bytes = 1;
};

// One cursor on screen at a time. Main thread only: the mouse callback of
// another thread leaves everything to the next poll.
struct CursorState {
  // The cursor chosen for the pointer, which may differ from `drawn`: null after a hide took the
  // cursor off, and replaced by Choose before the screen is changed.
  gr_cursor* current = nullptr;
  ui_region* current_region = nullptr;
  gr_cursor* drawn = nullptr;
  ui_region* drawn_region = nullptr;
  // Top-left corner of the drawn bitmap, with the hotspot already subtracted, not the pointer
  // position.
  int16_t drawn_x = 0, drawn_y = 0;
  // Above zero, MouseHook, ui_update_cursor and ui_cursor_at_pos leave the screen alone. It counts
  // hides that took the cursor off and is also raised briefly around each redraw.
  int busy = 0;
  // Index of the entry of `protect` in force. Entries above it are stale and get overwritten by
  // later hides.
  int hide_depth = 0;
  std::vector<ui_rect> protect{kEmptyRect};  // entry d: union of the rectangles of hides 1..d
  std::vector<uint8_t> save;
  SavedArea saved;
  gr_canvas* canvas = nullptr;  // over the screen's front page
  gr_canvas* target = nullptr;  // a widget's off-screen canvas, or null
  gr_canvas* copy_source = nullptr;
  // Negative while no callback is installed, which is how ui_cursor_setup avoids installing a
  // second one.
  int mouse_id = -1;
  std::thread::id owner;
  bool started = false;
};

// Allocated on first use and never freed, so it stays valid for calls made while static objects
// are being destroyed.
CursorState& S() {
  static CursorState* s = new CursorState;
  return *s;
}

int PixelBytes(const gr_bitmap& bm) { return bm.type == BMT_FLAT16 || bm.type == BMT_SCREEN16 ? 2 : 1; }

// A running page copy takes precedence over a widget's canvas, and that over the screen. The
// result can be null when no canvas could be made.
gr_canvas* Target() {
  CursorState& s = S();
  if (s.copy_source) return s.copy_source;
  return s.target ? s.target : s.canvas;
}

uint32_t Pointer() {
  int16_t x = 0, y = 0;
  MouseGetPos(&x, &y);
  return ui_point_pack(x, y);
}

// The right and bottom edges are exclusive: a 4 x 4 cursor at (9, 9) gives {9, 9, 13, 13}.
ui_rect CursorRect(const gr_cursor* c, int x, int y) {
  return {static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(x + c->w),
          static_cast<int16_t>(y + c->h)};
}

bool Overlaps(const ui_rect& a, const ui_rect& b) {
  if (a.x1 == -32768 && a.x2 == -32768) return false;  // the empty entry
  return rect_overlaps(&a, &b);
}

// Clears `drawn` before calling the draw function, so a nested Erase finds nothing to do. The
// stored corner and region are passed on, because `current` may already be another cursor.
void Erase() {
  CursorState& s = S();
  if (!s.drawn) return;
  gr_cursor* c = s.drawn;
  s.drawn = nullptr;
  if (c->draw) c->draw(kCursorErase, s.drawn_region, c, ui_point_pack(s.drawn_x, s.drawn_y));
  s.drawn_region = nullptr;
}

// Records the cursor as drawn even when it has no draw function. The caller must have erased the
// previous one, since drawing replaces the single set of saved pixels.
void DrawAt(gr_cursor* c, ui_region* region, int16_t x, int16_t y) {
  CursorState& s = S();
  if (!c) return;
  if (c->draw) c->draw(kCursorDraw, region, c, ui_point_pack(x, y));
  s.drawn = c;
  s.drawn_region = region;
  s.drawn_x = x;
  s.drawn_y = y;
}

void Choose(uint32_t pos) {
  CursorState& s = S();
  s.current = ui_find_cursor(pos, &s.current_region);
}

// Picks a region only if its top entry is a real cursor. No stack, an empty stack and a null on
// top all count as having none, so such a region lets one behind it supply the cursor.
int FindVisit(ui_region* region, uint32_t, void* data) {
  ui_cursor_stack* st = region->cursors;
  if (!st || st->count <= 0 || !st->items[st->count - 1]) return 0;
  *static_cast<ui_region**>(data) = region;
  return 1;
}

// Starts with room for five entries, the bottom one already filled, possibly with null. The stack
// owns its array but not the cursors in it.
ui_cursor_stack* MakeStack(gr_cursor* bottom) {
  auto* st = new (std::nothrow) ui_cursor_stack{5, 1, nullptr};
  if (!st) return nullptr;
  st->items = new (std::nothrow) gr_cursor*[5];
  if (!st->items) {
    delete st;
    return nullptr;
  }
  st->items[0] = bottom;
  return st;
}

// Doubles the array when full, from 5 to 10 entries and so on. If allocation fails the stack is
// left as it was.
bool Grow(ui_cursor_stack* st) {
  if (st->count < st->capacity) return true;
  auto* items = new (std::nothrow) gr_cursor*[static_cast<size_t>(st->capacity) * 2];
  if (!items) return false;
  std::copy(st->items, st->items + st->count, items);
  delete[] st->items;
  st->items = items;
  st->capacity *= 2;
  return true;
}

// Moves the cursor at once for a mouse event, using the cursor last chosen. It does not look up
// regions, so a crossing into another region takes effect when ui_cursor_at_pos chooses again.
void MouseHook(const MouseRecord* record, void*) {
  CursorState& s = S();
  // Only the thread that owns the cursor draws it; on the window thread of
  // the multi-threaded shell the next poll moves it (ui_cursor_at_pos).
  if (!record || std::this_thread::get_id() != s.owner || s.busy > 0) return;
  if (!s.current) {
    Erase();
    return;
  }
  const int16_t x = static_cast<int16_t>(record->x - s.current->hot_x);
  const int16_t y = static_cast<int16_t>(record->y - s.current->hot_y);
  // An unchanged corner returns early, which avoids flicker from needless erasing and drawing.
  if (s.drawn) {
    if (s.drawn_x == x && s.drawn_y == y) return;
    Erase();
  }
  // Tested after the erase on purpose: a cursor moving into the hidden rectangle leaves the screen
  // and stays off until a show draws it.
  if (Overlaps(s.protect[static_cast<size_t>(s.hide_depth)], CursorRect(s.current, x, y))) return;
  DrawAt(s.current, s.current_region, x, y);
}

void HookSetup() { ui_cursor_setup(); }
void HookUpdate(int16_t x, int16_t y) { ui_cursor_at_pos(ui_point_pack(x, y)); }
void HookTakedown() { ui_cursor_shutdown(); }

}  // namespace

void ui_cursor_init(gr_cursor* cursor, const gr_bitmap* bitmap, uint32_t hotspot) {
  if (!cursor) return;
  *cursor = gr_cursor{};
  cursor->draw = ui_cursor_draw;
  // Copies the bitmap record but not its pixels, which must outlive the cursor. Without a bitmap
  // the cursor is 0 x 0.
  if (bitmap) cursor->bitmap = *bitmap;
  cursor->hot_x = ui_point_x(hotspot);
  cursor->hot_y = ui_point_y(hotspot);
  cursor->w = cursor->bitmap.w;
  cursor->h = cursor->bitmap.h;
}

void ui_cursor_draw(int op, ui_region*, gr_cursor* cursor, uint32_t pos) {
  CursorState& s = S();
  if (!cursor) return;
  IDisplayDevice* device = ui_display_device();
  if (device) device->Lock();
  const int x = ui_point_x(pos), y = ui_point_y(pos);
  if (op == kCursorDraw) {
    gr_canvas* c = Target();
    s.saved = SavedArea{};
    if (c && c->bm.bits) {
      const int bytes = PixelBytes(c->bm);
      // Clips the save area to the canvas. A 4-wide cursor at x = -2 gives x0 = 0 and x1 = 2, so
      // two columns are saved, while the bitmap is still drawn at -2.
      const int x0 = std::max(x, 0), y0 = std::max(y, 0);
      const int x1 = std::min(x + cursor->w, static_cast<int>(c->bm.w));
      const int y1 = std::min(y + cursor->h, static_cast<int>(c->bm.h));
      if (x1 > x0 && y1 > y0) {
        // Sized for the whole unclipped cursor at 4 bytes a pixel, which covers the 1 or 2 bytes
        // used: 4 x 4 needs 72. The buffer only grows.
        const size_t need = static_cast<size_t>(cursor->w) * cursor->h * 4 + 8;
        if (s.save.size() < need) s.save.resize(need);
        // Remembers the canvas itself, so the erase goes back to where the pixels came from even
        // if Target() would now answer differently.
        s.saved = {c, x0, y0, x1 - x0, y1 - y0, bytes};
        const size_t line = static_cast<size_t>(x1 - x0) * bytes;
        for (int r = 0; r < y1 - y0; ++r)
          std::memcpy(s.save.data() + r * line, c->bm.bits + static_cast<size_t>(y0 + r) * c->bm.row + x0 * bytes, line);
      }
      gr_push_canvas(c);
      gr_draw_bitmap(&cursor->bitmap, x, y);
      gr_pop_canvas();
    }
  } else {
    // A width of 0 means nothing was saved, as when the cursor lay wholly outside the canvas, and
    // the erase then copies nothing.
    const SavedArea& a = s.saved;
    if (a.canvas && a.canvas->bm.bits && a.w > 0) {
      const size_t line = static_cast<size_t>(a.w) * a.bytes;
      for (int r = 0; r < a.h; ++r)
        std::memcpy(a.canvas->bm.bits + static_cast<size_t>(a.y + r) * a.canvas->bm.row + a.x * a.bytes,
                    s.save.data() + r * line, line);
    }
  }
  if (device) {
    device->Unlock();
    // During a page copy the pixels change in the source canvas, not on the display, so
    // ui_cursor_copy_end reports the rectangle instead.
    if (!s.copy_source) device->UpdateRect(x, y, x + cursor->w, y + cursor->h);
  }
}

gr_cursor* ui_find_cursor(uint32_t pos, ui_region** region) {
  if (region) *region = nullptr;
  ui_root* root = ui_get_root();
  if (!root) return nullptr;
  ui_cursor_stack* global = root->cursors;
  // A second global entry overrides every region. With just the default there, regions are asked
  // first and the default is the last resort.
  if (global && global->count > 1) {
    if (region) *region = root->region;
    return global->items[global->count - 1];
  }
  if (!root->region) return nullptr;
  ui_region* found = nullptr;
  if (ui_region_walk_point(root->region, pos, FindVisit, kWalkFrontToBack, &found) && found) {
    if (region) *region = found;
    return found->cursors->items[found->cursors->count - 1];
  }
  return global && global->count > 0 ? global->items[0] : nullptr;
}

// Takes the cursor off when it touches the rectangle or when no rectangle is given, and then
// leaves the busy count raised for the matching show. Otherwise the count drops back and only the
// entry in `protect` keeps the cursor out.
int ui_mouse_hide(const ui_rect* rect) {
  CursorState& s = S();
  ++s.busy;
  if (!rect || !s.drawn) {
    Erase();
    s.current = nullptr;
    return kUiOk;
  }
  const ui_rect& prev = s.protect[static_cast<size_t>(s.hide_depth)];
  ui_rect u = *rect;
  // Merges with the enclosing hide: {10, 10, 20, 20} and {30, 5, 40, 15} give {10, 5, 40, 20}.
  // Depth 0 holds the empty marker, whose -32768 would pull the union to the far corner, so it is
  // skipped.
  if (s.hide_depth > 0)
    u = {std::min(prev.x1, u.x1), std::min(prev.y1, u.y1), std::max(prev.x2, u.x2), std::max(prev.y2, u.y2)};
  ++s.hide_depth;
  // Growing the vector invalidates `prev`, so the union has to be finished before this point.
  if (s.protect.size() <= static_cast<size_t>(s.hide_depth))
    s.protect.reserve(s.protect.size() * 2), s.protect.push_back(u);
  else
    s.protect[static_cast<size_t>(s.hide_depth)] = u;
  if (Overlaps(u, CursorRect(s.drawn, s.drawn_x, s.drawn_y))) {
    Erase();
    s.current = nullptr;
    return kUiOk;
  }
  --s.busy;
  return kUiNotFound;
}

int ui_mouse_show(const ui_rect* rect) {
  CursorState& s = S();
  // With nothing drawn the show applies whatever its rectangle, because the cursor may have gone
  // off by moving into it.
  const bool applies = !rect || !s.drawn || Overlaps(*rect, CursorRect(s.drawn, s.drawn_x, s.drawn_y));
  ++s.busy;
  // The count includes this call's own raise, so 2 means one hide is outstanding. After two hides
  // the first show sees 3 and draws nothing, leaving 1; the second sees 2, draws and leaves 0.
  if (applies && s.busy <= 2) {
    Erase();
    // Read afresh, as the pointer may have moved while the cursor was hidden.
    const uint32_t p = Pointer();
    Choose(p);
    if (s.current)
      DrawAt(s.current, s.current_region, static_cast<int16_t>(ui_point_x(p) - s.current->hot_x),
             static_cast<int16_t>(ui_point_y(p) - s.current->hot_y));
  }
  if (s.hide_depth > 0) --s.hide_depth;
  // A hide that let the cursor stay left no raise behind, although a move
  // into its rectangle can make its show apply: the count never goes below 0.
  s.busy = std::max(0, s.busy - (applies ? 2 : 1));
  return applies ? kUiOk : kUiNotFound;
}

int ui_update_cursor() {
  CursorState& s = S();
  const uint32_t p = Pointer();
  Choose(p);
  if (!s.current) return kUiMissing;
  // Redraws only for a different cursor; mere movement is left to MouseHook and ui_cursor_at_pos.
  // The raised count keeps a mouse callback from drawing in between.
  if (s.busy == 0 && s.current != s.drawn) {
    ++s.busy;
    Erase();
    DrawAt(s.current, s.current_region, static_cast<int16_t>(ui_point_x(p) - s.current->hot_x),
           static_cast<int16_t>(ui_point_y(p) - s.current->hot_y));
    --s.busy;
  }
  return kUiOk;
}

void ui_cursor_at_pos(uint32_t pos) {
  CursorState& s = S();
  // Dropping the choice is harmless here, since the show that ends the hide chooses again.
  if (s.busy > 0) {
    s.current = nullptr;
    return;
  }
  Choose(pos);
  // Moves or swaps a cursor that is on screen but never brings back one that is off, so a cursor
  // kept out of a hidden rectangle stays out.
  if (!s.current || !s.drawn) return;
  const int16_t x = static_cast<int16_t>(ui_point_x(pos) - s.current->hot_x);
  const int16_t y = static_cast<int16_t>(ui_point_y(pos) - s.current->hot_y);
  if (x == s.drawn_x && y == s.drawn_y && s.current == s.drawn) return;
  ++s.busy;
  Erase();
  DrawAt(s.current, s.current_region, x, y);
  --s.busy;
}

int ui_cursor_push(ui_region* region, gr_cursor* cursor) {
  if (!region) return kUiMissing;
  if (!region->cursors) {
    // The bottom entry is reserved for the default, so the pushed cursor lands at index 1 and a
    // later pop can remove it.
    region->cursors = MakeStack(nullptr);
    if (!region->cursors) return kUiNoMemory;
  }
  ui_cursor_stack* st = region->cursors;
  if (!Grow(st)) return kUiNoMemory;
  st->items[st->count++] = cursor;
  ui_update_cursor();
  return kUiOk;
}

int ui_cursor_pop(ui_region* region) {
  if (!region) return kUiMissing;
  ui_cursor_stack* st = region->cursors;
  // The default is never popped; ui_cursor_set is the way to replace it.
  if (!st || st->count <= 1) return kUiBadRequest;
  --st->count;
  ui_update_cursor();
  return kUiOk;
}

int ui_cursor_set(ui_region* region, gr_cursor* cursor) {
  if (!region) return kUiMissing;
  if (!region->cursors) {
    region->cursors = MakeStack(cursor);
    if (!region->cursors) return kUiNoMemory;
  } else {
    // Replaces only the default, so a pushed cursor stays visible until it is popped.
    region->cursors->items[0] = cursor;
  }
  ui_update_cursor();
  return kUiOk;
}

int ui_root_cursor_init(ui_root* root, gr_cursor* default_cursor) {
  if (!root) return kUiMissing;
  // Any earlier stack is freed first. If the new one cannot be made, the root is left with a null
  // stack, which ui_find_cursor accepts.
  ui_cursor_stack_free(root->cursors);
  root->cursors = MakeStack(default_cursor);
  return root->cursors ? kUiOk : kUiNoMemory;
}

void ui_cursor_stack_free(ui_cursor_stack* stack) {
  if (!stack) return;
  delete[] stack->items;
  delete stack;
}

// Call it while the region still exists, because Erase passes the region to the cursor's draw
// function. The region's stack is left as it is.
void ui_cursor_forget_region(ui_region* region) {
  CursorState& s = S();
  if (s.current_region == region) s.current = nullptr, s.current_region = nullptr;
  // Its cursor may belong to the region's owner: take it off the screen now.
  if (s.drawn && s.drawn_region == region) Erase();
}

void ui_setup_cursor_canvas(uint32_t packed_size) {
  CursorState& s = S();
  // The cursor must be off before the old canvas is freed, since its saved pixels refer to that
  // canvas.
  ui_mouse_hide(nullptr);
  const gr_screen* screen = gr_get_screen();
  int w = ui_point_x(packed_size), h = ui_point_y(packed_size);
  if (w == -1) w = screen ? screen->w : 0;
  if (h == -1) h = screen ? screen->h : 0;
  if (s.canvas) gr_free_canvas(s.canvas);
  s.canvas = nullptr;
  if (screen && screen->front && w > 0 && h > 0) s.canvas = gr_alloc_canvas(BMT_PLANAR, w, h);
  if (w > 0 && h > 0) {
    MouseSetScreenSize(w, h);
    MouseConstrain(0, 0, w, h);
  }
  ui_mouse_show(nullptr);
}

void ui_cursor_setup() {
  CursorState& s = S();
  s.save.assign(16 * 16 * 4 + 8, 0);
  s.drawn = nullptr;
  s.current = nullptr;
  s.busy = 0;
  s.hide_depth = 0;
  s.protect.assign(1, kEmptyRect);
  s.protect.reserve(5);
  // The calling thread becomes the owner, the only one whose mouse callbacks draw.
  s.owner = std::this_thread::get_id();
  const gr_screen* screen = gr_get_screen();
  if (s.canvas) gr_free_canvas(s.canvas);
  s.canvas = screen && screen->front && screen->w > 0 ? gr_alloc_canvas(BMT_PLANAR, screen->w, screen->h) : nullptr;
  if (s.mouse_id < 0) MouseSetCallback(MouseHook, nullptr, &s.mouse_id);
  s.started = true;
}

void ui_cursor_shutdown() {
  CursorState& s = S();
  if (!s.started) return;
  // Erasing needs the canvas, so it comes before the canvas is freed.
  Erase();
  if (s.mouse_id >= 0) MouseUnsetCallback(s.mouse_id);
  if (s.canvas) gr_free_canvas(s.canvas);
  // Also resets `mouse_id` and `started`, so a second shutdown does nothing and a later setup
  // installs the callback again.
  s = CursorState{};
  s.protect.assign(1, kEmptyRect);
}

const ui_cursor_hooks* ui_cursor_event_hooks() {
  static const ui_cursor_hooks hooks{HookSetup, HookUpdate, HookTakedown};
  return &hooks;
}

void ui_cursor_copy_begin(gr_canvas* source) {
  CursorState& s = S();
  if (!source) return;
  // The copy paints over the screen: a cursor there needs no erasing.
  s.drawn = nullptr;
  s.saved = SavedArea{};
  if (s.busy > 0) return;
  const uint32_t p = Pointer();
  Choose(p);
  if (!s.current) return;
  // Must be set before drawing: it directs Target() to the source and suppresses the display
  // update.
  s.copy_source = source;
  ++s.busy;
  DrawAt(s.current, s.current_region, static_cast<int16_t>(ui_point_x(p) - s.current->hot_x),
         static_cast<int16_t>(ui_point_y(p) - s.current->hot_y));
  --s.busy;
}

void ui_cursor_copy_end() {
  CursorState& s = S();
  if (!s.copy_source) return;
  gr_cursor* drawn = s.drawn;
  ui_region* region = s.drawn_region;
  // The source gets its pixels back; the saved pixels are also what lies
  // under the cursor on the screen, which is now a copy of the source.
  if (drawn) {
    ui_cursor_draw(kCursorErase, region, drawn, ui_point_pack(s.drawn_x, s.drawn_y));
    // The next erase must write to the screen's canvas, not to the source. This works because the
    // copy made both hold the same pixels under the cursor.
    if (s.saved.canvas == s.copy_source) s.saved.canvas = s.target ? s.target : s.canvas;
    if (IDisplayDevice* device = ui_display_device())
      device->UpdateRect(s.drawn_x, s.drawn_y, s.drawn_x + drawn->w, s.drawn_y + drawn->h);
  }
  s.copy_source = nullptr;
}

void ui_cursor_mode_reset() {
  CursorState& s = S();
  // Cleared before the canvas is rebuilt; otherwise the hide there would paint the old screen's
  // pixels.
  s.drawn = nullptr;  // the old screen is gone with what was under the cursor
  s.saved = SavedArea{};
  if (s.started) ui_setup_cursor_canvas(0xFFFFFFFFu);
}

void ui_cursor_set_target(gr_canvas* canvas) {
  // The hide restores the old canvas before the switch, and the show then saves from the new one.
  ui_mouse_hide(nullptr);
  S().target = canvas;
  ui_mouse_show(nullptr);
}

bool ui_cursor_drawn(int16_t* x, int16_t* y, gr_cursor** cursor) {
  CursorState& s = S();
  // Position is written even when nothing is drawn; it is then the last corner used, so check the
  // result first.
  if (x) *x = s.drawn_x;
  if (y) *y = s.drawn_y;
  if (cursor) *cursor = s.drawn;
  return s.drawn != nullptr;
}

int ui_cursor_busy() { return S().busy; }

// ---- bitmaps

gr_bitmap* ui_get_res_bitmap(uint32_t ref) {
  // On success the resource stays locked and the caller must unlock it. A failed header check
  // releases the lock here.
  if (!ref) return nullptr;
  auto* item = static_cast<uint8_t*>(RefLock(ref));
  if (!item) {
    LogWrite(LogFormat("cursor %u.%u: no such item; no cursor", ref >> 16, ref & 0xFFFF), __FILE__, __LINE__);
    return nullptr;
  }
  // The item's own 32-bit pointer field is never used: the bitmap is kept
  // beside the item once its header has been checked against the item.
  gr_bitmap* bm = BitmapItemBitmap(item);
  if (!bm) {
    std::string error;
    bm = BitmapItemAttach(item, RefSize(ref), &error);
    if (!bm) {
      LogWrite(LogFormat("cursor %u.%u: %s; no cursor", ref >> 16, ref & 0xFFFF, error.c_str()), __FILE__, __LINE__);
      ResUnlockById(ref >> 16);
      return nullptr;
    }
  }
  return bm;
}

int32_t ui_get_cursor_hotspot(uint32_t ref, uint32_t* out) {
  if (!ref) return -1;
  auto* item = static_cast<uint8_t*>(RefLock(ref));
  if (!item) return -1;
  int16_t x = 0, y = 0;
  // The size is checked before the header is read. Both outcomes release the lock, and a failure
  // leaves `out` untouched.
  const bool ok = RefSize(ref) >= kBitmapItemHeaderSize;
  if (ok) BitmapItemHotspot(item, &x, &y);
  ResUnlockById(ref >> 16);
  if (!ok) return -1;
  if (out) *out = ui_point_pack(x, y);
  return 0;
}

int32_t gr_get_bitmap_pixel(const gr_bitmap* bm, int x, int y) {
  if (!bm || !bm->bits) return -1;
  // Points outside the bitmap would read outside its pixels.
  if (x < 0 || y < 0 || x >= bm->w || y >= bm->h) return -1;
  const uint8_t* row = bm->bits + static_cast<size_t>(y) * bm->row;
  switch (bm->type) {
    case BMT_FLAT8: case BMT_TRANS8: return row[x];
    // Low byte first: the bytes 0x78 0x56 give 0x5678.
    case BMT_FLAT16: return row[2 * x] | row[2 * x + 1] << 8;
    case BMT_MONO: {
      // Most significant bit first, as the 1-bit drawing puts pixels.
      const int bit = x + bm->align;
      return (row[bit >> 3] >> (7 - (bit & 7))) & 1;
    }
    default: return -1;
  }
}

// ---- the screen record

gr_screen_pages* gr_alloc_screen(int memory_w, int memory_h) {
  const gr_screen* screen = gr_get_screen();
  if (!screen || memory_w < screen->w || memory_h < screen->h) return nullptr;
  auto* rec = new (std::nothrow) gr_screen_pages{};
  if (!rec) return nullptr;
  rec->front = new gr_bitmap;
  gr_init_bitmap(rec->front, screen->front, BMT_PLANAR, 0, screen->w, screen->h);
  // A back page needs memory for two full heights: a 200-line screen needs 400 lines. Otherwise
  // `back` stays null.
  if (memory_h >= 2 * screen->h && screen->back) {
    rec->back = new gr_bitmap;
    gr_init_bitmap(rec->back, screen->back, BMT_PLANAR, 0, screen->w, screen->h);
  }
  gr_init_canvas_on_bitmap(rec->front, &rec->canvas1);
  gr_init_canvas_on_bitmap(rec->front, &rec->canvas2);
  rec->first_canvas = &rec->canvas1;
  return rec;
}

void gr_set_screen(gr_screen_pages* screen) {
  if (screen) gr_set_canvas(screen->first_canvas);
}

void gr_free_screen(gr_screen_pages* screen) {
  if (!screen) return;
  // The canvases live inside the record, so neither may remain current once it is deleted.
  if (gr_get_canvas() == &screen->canvas1 || gr_get_canvas() == &screen->canvas2) gr_set_canvas(nullptr);
  gr_close_canvas(&screen->canvas1);
  gr_close_canvas(&screen->canvas2);
  delete screen->front;
  delete screen->back;
  delete screen;
}
