/*
 * Builds gadgets on top of regions: each record starts with its region, whose handlers forward
 * keys, mouse events and painting to the gadget's functions. Painting goes through gadget_draw,
 * which sets up a canvas in the gadget's own coordinates and calls its draw function; buttons then
 * draw a look, a chain of texts or bitmaps chosen by state. Mouse events reach ButtonTrack, which
 * updates the button's state, repaints it and sends a gadget message that a pushbutton turns into
 * its action. A shared record holds the current root, fonts, tab stops and the style in use, and a
 * null parent means the current root.
 */
#include "gadget/gadget.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "g2/bmitem.h"
#include "g2/font.h"
#include "g2/region.h"
#include "g2/screen.h"
#include "gadget/gadtext.h"
#include "gadget/hotkey.h"
#include "res/resacc.h"

namespace {

struct FontEntry {
  // Compared with the address of each new lock to notice that the resource has moved or been
  // loaded again.
  const void* data = nullptr;  // locked
  gr_font font;
};

// Main thread only, as the whole toolkit.
struct GadgetState {
  // Parent of gadgets created without one; set by gadget_set_root and cleared when that root is
  // destroyed.
  gadget_root* root = nullptr;
  uint32_t default_font = 408;
  std::vector<int16_t> tabs;
  // Style of the gadget last drawn. gadget_draw sets it before calling the draw function, and the
  // look functions read it from here.
  const gadget_style* style = nullptr;
  std::map<uint32_t, FontEntry> fonts;
};

GadgetState& S() {
  static GadgetState* s = new GadgetState;
  return *s;
}

// Separates clicks from presses in a button's `pressed` word, which holds both the buttons now
// down and the clicks still awaited.
constexpr uint16_t kClickBits = 0x1C00;

// Zeroed memory leaves the linked flag clear, which Make relies on. No constructor runs, and the
// record must be released with std::free.
template <class T>
T* Allocate() {
  void* p = std::calloc(1, sizeof(T));
  return static_cast<T*>(p);
}

// ---- gadget messages

void SetMessageValue(ui_event* e, uint16_t detail, uint16_t value) {
  // Each number is stored low byte first, so a value of 0x1234 puts 0x34 in detail[2] and 0x12 in
  // detail[3], as MessageValue expects.
  e->detail[0] = static_cast<uint8_t>(detail);
  e->detail[1] = static_cast<uint8_t>(detail >> 8);
  e->detail[2] = static_cast<uint8_t>(value);
  e->detail[3] = static_cast<uint8_t>(value >> 8);
}

uint16_t MessageValue(const ui_event* e) { return static_cast<uint16_t>(e->detail[2] | e->detail[3] << 8); }

// ---- region handlers of every gadget

bool KeyHandler(ui_event* e, ui_region*, void* data) {
  auto* g = static_cast<gadget_base*>(data);
  // The gadget's key function is asked only for keys with bit 0x100 set. Other keys, and those it
  // declines, go to the hotkeys.
  if ((e->data & 0x100) && g->key && g->key(e->data, g)) return true;
  HotkeyDispatch(e->data);
  return true;  // a gadget takes every cooked key that reaches it
}

bool MouseHandler(ui_event* e, ui_region*, void* data) {
  auto* g = static_cast<gadget_base*>(data);
  if (e->type != kUiMouseButton || !g->mouse) return false;
  // Passes only the low byte of the button bits, so anything in the high byte never reaches this
  // function.
  return g->mouse(e->x, e->y, static_cast<uint16_t>(e->data & 0xFF), g);
}

bool MotionHandler(ui_event* e, ui_region*, void* data) {
  auto* g = static_cast<gadget_base*>(data);
  return g->motion && g->motion(e->x, e->y, g);
}

// The region heads the gadget's record: the owner may put its own data in
// the region's user data (gadget_set_user_data) without losing the gadget.
void Paint(ui_region* region, const ui_rect* rect) { gadget_draw(reinterpret_cast<gadget_base*>(region), rect, 0); }

gadget_base* Make(gadget_base* g, ui_region* parent, int16_t x, int16_t y, int16_t w, int16_t h,
                  gadget_mouse_fn mouse, gadget_key_fn key, gadget_draw_fn draw, uint8_t style_index) {
  g->mouse = mouse;
  g->key = key;
  g->draw = draw;
  g->style_index = style_index;
  g->style = nullptr;  // no style table is installed in this system
  // Reads the flags before anything has set them, so storage supplied by a caller must be zeroed
  // or hold an earlier gadget. A record already linked keeps its region, and the given rectangle
  // is then ignored.
  if (!(g->flags & kGadgetLinked)) {
    const ui_rect rect{x, y, static_cast<int16_t>(x + w), static_cast<int16_t>(y + h)};
    ui_region_create(parent, &g->region, &rect, 0, 0, kRegionPaint, Paint, g);
    g->flags |= kGadgetLinked;
  }
  ui_install_handler(&g->region, kUiCookedKey, KeyHandler, g, nullptr);
  ui_install_handler(&g->region, kUiMouseButton, MouseHandler, g, nullptr);
  return g;
}

// ---- looks

const gadget_look* Select(const gadget_look* look, int32_t state) {
  // The first look whose mask has the state's bit wins, so order in the chain matters: state 2
  // tests for 4. States outside 0 to 15 have no bit and go straight to the fallback.
  if (state >= 0 && state < 16)
    for (const gadget_look* l = look; l; l = l->next)
      if (l->state_mask & (1u << state)) return l;
  // A look with an empty mask serves every state that no other look claims.
  for (const gadget_look* l = look; l; l = l->next)
    if (l->state_mask == 0) return l;
  return nullptr;
}

// The look stores the address of an int rather than a number, so drawing follows the variable's
// current value. No address counts as 0.
int IndexOf(uintptr_t index) { return index ? *reinterpret_cast<const int*>(index) : 0; }

// `buf` needs kLookTextMax + 1 bytes. `limit` bounds the read for text from resources, which may
// lack a terminating zero.
void CopyText(char* buf, const char* text, size_t limit) {
  size_t n = 0;
  while (n < kLookTextMax && n < limit && text[n]) ++n;
  std::memcpy(buf, text, n);
  buf[n] = 0;
}

// A format "in the manner of printf taking one int": one conversion of an
// int and nothing that would read another argument.
bool IntFormat(const char* f) {
  // "%5d" and "100%%" pass; "%s", "%ld" and "%*d" fail at the first character that is not allowed,
  // and "%d %d" fails for having two conversions. Text without a conversion also passes, since
  // printf ignores a spare argument.
  int conversions = 0;
  for (const char* p = f; *p; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    while (*p && std::strchr("-+ #0", *p)) ++p;
    while (*p >= '0' && *p <= '9') ++p;
    if (*p == '.') {
      ++p;
      while (*p >= '0' && *p <= '9') ++p;
    }
    if (!*p || !std::strchr("diouxXc", *p)) return false;
    ++conversions;
  }
  return conversions <= 1;
}

bool TextOfRef(uint32_t ref, char* buf) {
  auto* p = static_cast<const char*>(RefLock(ref));
  if (!p) return false;
  // Copied before the unlock, so the text does not depend on the resource staying in memory.
  CopyText(buf, p, RefSize(ref));
  ResUnlockById(ref >> 16);
  return true;
}

// The look's text in state s, formatted; false for looks without text.
bool LookText(const gadget_look* l, int32_t, char* buf) {
  // True means that the look is of a text type, even if the text is empty because a pointer or
  // resource is missing. Only false sends the caller on to bitmaps.
  buf[0] = 0;
  switch (l->type) {
    case kLookText:
      if (l->value) CopyText(buf, reinterpret_cast<const char*>(l->value), kLookTextMax);
      return true;
    case kLookNumber:
      std::snprintf(buf, kLookTextMax + 1, "%d", IndexOf(l->index));
      return true;
    case kLookTextIndex: {
      auto* strings = reinterpret_cast<const char* const*>(l->value);
      const int i = IndexOf(l->index);
      if (strings && i >= 0 && strings[i]) CopyText(buf, strings[i], kLookTextMax);
      return true;
    }
    case kLookFormat: {
      auto* format = reinterpret_cast<const char*>(l->value);
      if (!format) return true;
      // A format that would read what was not passed is shown as it stands.
      if (!IntFormat(format)) {
        CopyText(buf, format, kLookTextMax);
        return true;
      }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
      std::snprintf(buf, kLookTextMax + 1, format, IndexOf(l->index));
#pragma GCC diagnostic pop
      return true;
    }
    case kLookTextRes:
      TextOfRef(static_cast<uint32_t>(l->value), buf);
      return true;
    case kLookTextResIndex: {
      auto* refs = reinterpret_cast<const uint32_t*>(l->value);
      const int i = IndexOf(l->index);
      if (refs && i >= 0) TextOfRef(refs[i], buf);
      return true;
    }
    default: return false;
  }
}

const gr_font* LookFont(const gadget_look* l) {
  uint32_t id = 0;
  // Only these two types keep a font id in the low half of `index`; others may hold an address
  // there. After that come the style's font and then the default.
  if ((l->type == kLookText || l->type == kLookTextRes) && (l->index & 0xFFFF)) id = l->index & 0xFFFF;
  else if (S().style) id = gadget_style_font(S().style, 0);
  if (!id) id = S().default_font;
  return gadget_font(id);
}

// The bitmap a look draws in state s; `ref` is set when it was locked.
const gr_bitmap* LookBitmap(const gadget_look* l, int32_t s, uint32_t* ref) {
  *ref = 0;
  // Locks the item and sets `ref` only on success, so the caller unlocks exactly when `ref` is not
  // 0. A failed attach gives its lock back here.
  auto fromRef = [&](uint32_t r) -> const gr_bitmap* {
    if (!r) return nullptr;
    auto* item = static_cast<uint8_t*>(RefLock(r));
    if (!item) return nullptr;
    gr_bitmap* bm = BitmapItemBitmap(item);
    if (!bm) {
      std::string error;
      bm = BitmapItemAttach(item, RefSize(r), &error);
    }
    if (!bm) {
      ResUnlockById(r >> 16);
      return nullptr;
    }
    *ref = r;
    return bm;
  };
  switch (l->type) {
    case kLookBitmap: return reinterpret_cast<const gr_bitmap*>(l->value);
    case kLookBitmapRes: return fromRef(static_cast<uint32_t>(l->value));
    case kLookBitmapResIndex: {
      auto* refs = reinterpret_cast<const uint32_t*>(l->value);
      const int i = IndexOf(l->index);
      return refs && i >= 0 ? fromRef(refs[i]) : nullptr;
    }
    case kLookBitmapResState: {
      const uint32_t first = static_cast<uint32_t>(l->value);
      const uint32_t count = static_cast<uint32_t>(l->index);
      // The state is added to the item number in the low half of the reference. The last test
      // stops it from carrying into the resource number: item 0xFFFF with state 1 falls back to
      // the first item. A count of 0 sets no limit.
      if (s >= 0 && (count == 0 || static_cast<uint32_t>(s) < count) && (first & 0xFFFF) + s <= 0xFFFF) {
        // An item past the resource's last is missing: the first is drawn.
        if (const gr_bitmap* bm = fromRef(first + static_cast<uint32_t>(s))) return bm;
      }
      return fromRef(first);
    }
    case kLookBitmapState: {
      auto* array = reinterpret_cast<gr_bitmap* const*>(l->value);
      const uint32_t count = static_cast<uint32_t>(l->index);
      // Unlike the resource form, a state outside the count draws nothing rather than the first
      // bitmap.
      if (!array || s < 0 || (count != 0 && static_cast<uint32_t>(s) >= count)) return nullptr;
      return array[s];
    }
    default: return nullptr;
  }
}

// Takes bits 8 to 12 of the style and drops bit 10, so 0x0500 gives 1. DrawText centres for 0,
// aligns left for 1 and right for 2, and uses tab stops for 16.
int Placement(uint16_t style) { return ((style >> 8) & 0x1F) & ~4; }

// Draws the text piece by piece, since tabs and line ends are positions, not characters. The text
// may not be longer than kLookTextMax, the size of the piece buffer.
void DrawTabbed(const gr_font* font, const char* text, int x, int y) {
  const std::vector<int16_t>& tabs = S().tabs;
  char piece[kLookTextMax + 1];
  int px = x, tab = 0;
  size_t n = 0;
  for (const char* p = text;; ++p) {
    const char c = *p;
    if (c == '\t' || c == '\n' || c == 0) {
      piece[n] = 0;
      gr_draw_font_string(font, piece, px, y);
      n = 0;
      if (c == 0) break;
      if (c == '\n') {
        y += font->height;
        px = x;
        tab = 0;
      } else if (tab < static_cast<int>(tabs.size())) {
        // Stops count from the left edge, not from the end of the last piece: with x = 13 and a
        // first stop of 40, the text after the tab starts at 53. A line end starts again at the
        // first stop.
        px = x + tabs[static_cast<size_t>(tab++)];
      }
      continue;
    }
    piece[n++] = c;
  }
}

void DrawText(const gadget_look* l, const char* source, int x, int y, int w, int h) {
  const gr_font* font = LookFont(l);
  if (!font) return;
  const int place = Placement(l->style);
  if (place != 0 && place != 1 && place != 2 && place != 16) return;
  char text[kLookTextMax + 1];
  // text_wrap works on a writable buffer, so the source is copied first; it must fit in
  // kLookTextMax characters.
  std::memcpy(text, source, std::strlen(source) + 1);
  if (l->style & kLookWrap) text_wrap(font, text, w - (place == 0 ? 0 : 3));
  int tw = 0, th = 0;
  gr_font_string_size(font, text, &tw, &th);
  // Centres the text vertically: a height of 20 with text 8 high starts 6 down.
  const int ty = y + (h - th) / 2;
  gr_canvas* c = gr_get_canvas();
  if (!c) return;
  c->colour = l->text_colour;
  // A text wider than its rectangle starts at the left, so that only its
  // end is cut off: centred or right-aligned it would lose its beginning.
  switch (place) {
    case 0: gr_draw_font_string(font, text, tw > w ? x : x + (w - tw) / 2, ty); break;
    case 1: gr_draw_font_string(font, text, x + 3, ty); break;
    // Keeps 3 pixels free at each side: width 50 and text 20 wide start at x + 27. Text wider than
    // 44 would start at x + 3 instead.
    case 2: gr_draw_font_string(font, text, tw > w - 6 ? x + 3 : x + w - 3 - tw, ty); break;
    default: DrawTabbed(font, text, x + 3, ty); break;
  }
}

}  // namespace

// ---- fonts

const gr_font* gadget_font(uint32_t id) {
  if (!id) return nullptr;
  GadgetState& s = S();
  const void* data = ResLock(id);
  if (!data) return nullptr;
  FontEntry& e = s.fonts[id];
  // The lock just taken tells where the data is now. If it has not moved, the extra lock is
  // returned, so each cached font holds one lock however often it is asked for.
  if (e.data == data) {
    ResUnlockById(id);  // the entry keeps its own lock
  } else {
    // The data moved: the lock held for the old address is released, the new one is kept and the
    // font is attached again.
    if (e.data) ResUnlockById(id);
    e.data = data;
    gr_font_attach(&e.font, data, ResSize(id), id);
  }
  return e.font.ok ? &e.font : nullptr;
}

// Font pointers handed out by gadget_font are invalid after this, as clearing the map destroys the
// entries they point to.
void gadget_fonts_release() {
  for (auto& [id, e] : S().fonts)
    if (e.data) ResUnlockById(id);
  S().fonts.clear();
}

// ---- the library

void gadget_init() {
  HotkeyTableInit();
  // Only registers the table of cursor functions; the cursor state is set up when the setup hook
  // is called.
  ui_set_cursor_hooks(ui_cursor_event_hooks());
}

void gadget_term() {
  HotkeyTableClear();
  gadget_fonts_release();
  S().tabs.clear();
  S().style = nullptr;
}

void gadget_set_default_font(uint32_t id) { S().default_font = id; }
uint32_t gadget_get_default_font() { return S().default_font; }
const gadget_style* gadget_current_style() { return S().style; }

void gadget_set_tab_stops(int count, const int16_t* offsets) {
  // A null pointer or a count of 0 or less leaves no tab stops.
  S().tabs.assign(offsets, offsets + (offsets && count > 0 ? count : 0));
}

gadget_base* gadget_create(gadget_base* storage, gadget_base* parent, int16_t x, int16_t y, int16_t w, int16_t h,
                           gadget_mouse_fn mouse, gadget_key_fn key, gadget_draw_fn draw, uint8_t style_index) {
  if (!parent) parent = S().root ? &S().root->base : nullptr;
  if (!parent) return nullptr;
  // Only a record allocated here may later be destroyed with `free_record`, since that calls
  // std::free.
  gadget_base* g = storage ? storage : Allocate<gadget_base>();
  if (!g) return nullptr;
  return Make(g, &parent->region, x, y, w, h, mouse, key, draw, style_index);
}

int gadget_destroy(gadget_base* g, bool free_record) {
  if (!g) return -1;
  ui_region_destroy(&g->region, false);
  // Clearing both marks lets the same storage be used again: Make creates a new region, and a
  // motion handler is installed anew.
  g->flags &= static_cast<uint8_t>(~kGadgetLinked);
  g->motion_installed = false;
  if (free_record) std::free(g);
  return kUiOk;
}

void gadget_draw(gadget_base* g, const ui_rect* rect, int32_t state) {
  if (!g || !g->draw || !rect) return;
  ui_rect clip;
  // `rect` is in the same coordinates as the gadget's region rectangle. Nothing is drawn or hidden
  // when the two do not meet.
  if (!rect_intersect(g->region.r, rect, &clip)) return;
  ui_rect scr;
  ui_region_screen_rect(&g->region, &clip, &scr);
  S().style = g->style;
  // Gadgets with this flag draw straight to the screen: region operations are switched off, a
  // screen canvas is pushed and the cursor is hidden over the area. The end undoes these in
  // reverse order, so the cursor returns while the canvas is still there.
  const bool screen = g->flags & kGadgetScreenDraw;
  const gr_region_ops* ops = nullptr;
  gr_canvas* screenCanvas = nullptr;
  if (screen) {
    ops = gr_get_region_ops();
    gr_set_region_ops(nullptr);
    const gr_screen* sc = gr_get_screen();
    if (sc && sc->front) screenCanvas = gr_alloc_canvas(BMT_PLANAR, sc->w, sc->h);
    if (screenCanvas) gr_push_canvas(screenCanvas);
    ui_mouse_hide(&scr);
  }
  gr_region_draw bracket;
  const gr_region_rect r{scr.x1, scr.y1, scr.x2, scr.y2};
  gr_canvas* before = gr_get_canvas();
  gr_region_begin(&bracket, &r, 0, nullptr);
  gr_canvas* area = gr_get_canvas();
  // An unchanged canvas means that the bracket supplied no area to draw in. The gadget's function
  // is skipped, but the bracket is still ended.
  if (area && area != before) {
    // The gadget draws at its own coordinates; what lies outside the
    // bracket is clipped away.
    gr_canvas own;
    // Places the gadget's origin relative to the clipped area. A gadget at 100 whose area starts
    // at 110 gets -10, so its own x = 10 falls on the area's first column.
    gr_make_sub_canvas(area, &own, g->region.abs_x - scr.x1, g->region.abs_y - scr.y1,
                       g->region.r->x2 - g->region.r->x1, g->region.r->y2 - g->region.r->y1);
    gr_push_canvas(&own);
    g->draw(state, g);
    gr_pop_canvas();
    gr_close_canvas(&own);
  }
  gr_region_end(&bracket);
  if (screen) {
    ui_mouse_show(&scr);
    if (screenCanvas) {
      gr_pop_canvas();
      gr_free_canvas(screenCanvas);
    }
    gr_set_region_ops(ops);
  }
}

int gadget_redraw(gadget_base* g, int32_t state) {
  if (!g) return kUiMissing;
  gadget_draw(g, g->region.r, state);
  // Children and the regions in front are drawn over it, the gadget itself
  // not again.
  const uint32_t flags = g->region.flags;
  // Without the paint flag the update skips this gadget. The saved flags must be put back
  // afterwards, or it would no longer be painted.
  g->region.flags &= ~kRegionPaint;
  ui_region_update(&g->region, g->region.r);
  g->region.flags = flags;
  return kUiOk;
}

void gadget_set_motion_handler(gadget_base* g, gadget_motion_fn motion) {
  if (!g) return;
  g->motion = motion;
  // The region handler is installed once and calls whatever `motion` holds, so later calls just
  // replace the function, and null switches it off.
  if (!g->motion_installed) {
    ui_install_handler(&g->region, kUiMouseMotion, MotionHandler, g, nullptr);
    g->motion_installed = true;
  }
}

void* gadget_get_user_data(const gadget_base* g) { return g ? g->region.user_data : nullptr; }
void gadget_set_user_data(gadget_base* g, void* data) {
  if (g) g->region.user_data = data;
}

// ---- the root gadget

gadget_root* gadget_create_root(gadget_root* storage, int16_t w, int16_t h, uint32_t cursor_ref, uint8_t style_index) {
  gadget_root* root = storage;
  if (!root) {
    root = Allocate<gadget_root>();
    if (!root) return nullptr;
    root->allocated = 1;
  }
  // Marks the interface root and the cursor as owned by this record, so gadget_destroy_root frees
  // them.
  root->borrowed = 0;
  root->cursor_ref = cursor_ref;
  root->cursor = nullptr;
  if (cursor_ref) {
    // This lock is kept for the root's lifetime because the cursor uses the item's pixels.
    if (gr_bitmap* bm = ui_get_res_bitmap(cursor_ref)) {
      root->cursor = new (std::nothrow) gr_cursor{};
      // If this allocation fails, `cursor_ref` stays set, so the lock is still released when the
      // root is destroyed.
      if (root->cursor) {
        // The change to `align` is made on a copy, leaving the bitmap kept beside the item as it
        // was for its other users.
        gr_bitmap copy = *bm;
        copy.align = 1;  // cursors draw through the screen palette's colour table
        int16_t hx = 0, hy = 0;
        BitmapItemHotspot(RefGet(cursor_ref), &hx, &hy);
        ui_cursor_init(root->cursor, &copy, ui_point_pack(hx, hy));
      }
    } else {
      root->cursor_ref = 0;  // nothing is locked
    }
  }
  root->root = new (std::nothrow) ui_root;
  Make(&root->base, nullptr, 0, 0, w, h, nullptr, nullptr, nullptr, style_index);
  if (root->root) {
    ui_root_init(root->root, &root->base.region, root->cursor);
    // The grab call names no root, so the new root is made current just for it and the previous
    // one is put back.
    ui_root* current = ui_get_root();
    ui_set_root(root->root);
    ui_grab_events(&root->base.region, kUiAllEvents);
    ui_set_root(current);
  }
  return root;
}

void gadget_set_root(gadget_root* root) {
  // Keeps the cursor off for the whole switch. The canvas setup hides and shows too, but its show
  // finds this hide outstanding and draws nothing, so the cursor appears once, at the last show,
  // chosen from the new root.
  ui_mouse_hide(nullptr);
  ui_set_root(root ? root->root : nullptr);
  S().root = root;
  ui_update_cursor();
  ui_setup_cursor_canvas(0xFFFFFFFFu);
  ui_mouse_show(nullptr);
}

gadget_root* gadget_get_root() { return S().root; }

void gadget_destroy_root(gadget_root* root) {
  if (!root) return;
  // Cleared first, so that nothing created from here on takes the dying root as its default
  // parent.
  if (S().root == root) S().root = nullptr;
  gadget_destroy(&root->base, false);
  // A borrowed root leaves its interface root, cursor and resource lock alone; only the pointers
  // to them are cleared below.
  if (!root->borrowed) {
    if (root->root) {
      ui_root_end(root->root);
      delete root->root;
    }
    if (root->cursor_ref) ResUnlockById(root->cursor_ref >> 16);
    delete root->cursor;
  }
  root->root = nullptr;
  root->cursor = nullptr;
  if (root->allocated) std::free(root);
}

// ---- looks

void gadget_look_init(gadget_look* look) {
  if (look) *look = gadget_look{};
}

void gadget_look_draw(const gadget_look* look, int32_t state, int x, int y, int w, int h) {
  const gadget_look* l = Select(look, state);
  gr_canvas* c = gr_get_canvas();
  if (!l || !c) return;
  const int frame = l->style & 3;
  if (frame == 1 || frame == 2) {
    c->colour = gadget_style_color(S().style, 0);
    gr_draw_rect(x, y, x + w, y + h);
    // The frame takes one pixel on each side: a 40 x 20 look at (0, 0) leaves 38 x 18 at (1, 1)
    // for fill and content.
    ++x, ++y, w -= 2, h -= 2;
  }
  // Fills only when style bits 4 to 7 are 0. A fill colour of 0 means no fill, so colour 0 cannot
  // be used as a background.
  if (((l->style >> 4) & 0xF) == 0 && l->fill_colour) {
    c->colour = l->fill_colour;
    gr_fill_rect(x, y, x + w, y + h);
  }
  // A custom function draws after the frame and fill and replaces the text and bitmap steps.
  if (l->type == kLookCustom) {
    if (l->value) reinterpret_cast<gadget_look_fn>(l->value)(l, state);
    return;
  }
  char text[kLookTextMax + 1];
  if (LookText(l, state, text)) {
    DrawText(l, text, x, y, w, h);
    return;
  }
  uint32_t ref = 0;
  if (const gr_bitmap* bm = LookBitmap(l, state, &ref)) gr_draw_bitmap(bm, x, y);
  // Unlocked only after drawing, which reads the item's pixels.
  if (ref) ResUnlockById(ref >> 16);
}

// Measures the given look itself for state 0, without searching the chain for one that matches. A
// custom look has no size of its own, so only a frame counts.
void gadget_look_size(const gadget_look* look, int* w, int* h) {
  int cw = 0, ch = 0;
  if (look) {
    char text[kLookTextMax + 1];
    uint32_t ref = 0;
    if (LookText(look, 0, text)) {
      if (const gr_font* font = LookFont(look)) {
        gr_font_string_size(font, text, &cw, &ch);
        // Adds the 3 pixels that DrawText leaves before left-aligned text, or 1 for centred text.
        cw += Placement(look->style) == 0 ? 1 : 3;
      }
    } else if (const gr_bitmap* bm = LookBitmap(look, 0, &ref)) {
      cw = bm->w;
      ch = bm->h;
    }
    if (ref) ResUnlockById(ref >> 16);
    const int frame = look->style & 3;
    if (frame == 1 || frame == 2) cw += 2, ch += 2;
  }
  if (w) *w = cw;
  if (h) *h = ch;
}

void gadget_fit_size(gadget_widget* widget, int* w, int* h) {
  if (!widget) return;
  int nw = 0, nh = 0;
  gadget_look_size(&widget->push.button.look, &nw, &nh);
  // Zero or less asks for the natural size plus a margin on both sides: with a look 30 wide, 0
  // gives 30 and -4 gives 38. Positive sizes stay as they are.
  if (w && *w <= 0) *w = nw - 2 * *w;
  if (h && *h <= 0) *h = nh - 2 * *h;
}

void gadget_fit_size_states(gadget_widget* widget, int* w, int* h) {
  if (!widget) return;
  int nw = 0, nh = 0;
  if (widget->index) {
    // Runs the widget's index through all its values and keeps the largest width and height, which
    // may come from different values. This works through looks that read the same int, and the old
    // value is restored at the end.
    const int saved = *widget->index;
    for (int v = 0; v < widget->count; ++v) {
      *widget->index = v;
      int cw = 0, ch = 0;
      gadget_look_size(&widget->push.button.look, &cw, &ch);
      nw = std::max(nw, cw);
      nh = std::max(nh, ch);
    }
    *widget->index = saved;
  } else {
    gadget_look_size(&widget->push.button.look, &nw, &nh);
  }
  if (w && *w <= 0) *w = nw - 2 * *w;
  if (h && *h <= 0) *h = nh - 2 * *h;
}

// ---- buttons

namespace {

// Whether mouse button i is still held by the event's buttons byte (1 left,
// 4 right or middle).
bool Held(const ui_event* e, int i) { return e->buttons & (i == 0 ? 1 : 4); }

// Turns one mouse event into a new button state and a message. A press inside sets the pressed
// state and a release inside reports it; leaving shows the button as normal but remembers the
// press. The state is stored before the message goes out, so its receiver sees the new one.
bool ButtonTrack(ui_event* e, ui_region* region, void* data) {
  auto* b = static_cast<gadget_button*>(data);
  ui_event m;
  m.x = e->x;
  m.y = e->y;
  m.type = kUiGadgetMessage;
  m.data = 0;
  uint16_t value = 0;
  ui_rect scr;
  ui_region_screen_rect(region, region->r, &scr);
  const bool inside = rect_contains_point(&scr, ui_point_pack(e->x, e->y));
  uint16_t bits = e->data;
  const int32_t old = b->state;
  int32_t state = b->state;
  if (!inside) {
    // Outside the button only clicks still count, so a release there reports nothing.
    bits &= kClickBits;
    state = kButtonNormal;
    if (b->motion_grabbed) {
      ui_release_events(region, kUiMouseMotion);
      b->motion_grabbed = 0;
    }
  } else {
    // A press whose release went elsewhere is not held any more: only the
    // buttons still down count as pressed again on the way back in.
    for (int i = 0; i < 3; ++i)
      if (!Held(e, i) && !(bits & ui_up_bit(i))) b->pressed &= static_cast<uint16_t>(~ui_down_bit(i));
    // Coming back in with a button still held counts as a new press, so the button looks pressed
    // again and a release will report.
    if (state != kButtonPressed) bits |= static_cast<uint16_t>(b->pressed & ~kClickBits);
    if (!b->motion_grabbed && ui_grab_events(region, kUiMouseMotion) == kUiOk) b->motion_grabbed = 1;
  }
  for (int i = 0; i < 3; ++i) {
    const uint16_t d = ui_down_bit(i), u = ui_up_bit(i), c = ui_click_bit(i);
    if (bits & d) {
      state = kButtonPressed;
      b->pressed |= d;
    }
    if (bits & u) {
      // A release counts only if the press began on this button. It also arms the click bit, so
      // that a click which follows is accepted.
      if (state == kButtonPressed && (b->pressed & d)) {
        value |= u;
        b->pressed |= c;
        gadget_style_palette(b->base.style, 18);
      }
      b->pressed &= static_cast<uint16_t>(~d);
      // With another mouse button still down the state stays pressed.
      if ((b->pressed & ~kClickBits) == 0) state = kButtonNormal;
    }
    // Reported once per armed release; a click without one is ignored.
    if ((bits & c) && (b->pressed & c)) {
      value |= c;
      b->pressed &= static_cast<uint16_t>(~c);
    }
  }
  if (e->buttons == 0 && !inside) {
    // Outside with nothing held, remembered presses are dropped, so re-entry does not show the
    // button pressed. Armed clicks are kept.
    b->pressed &= kClickBits;
    state = kButtonNormal;
  }
  if (state != kButtonPressed && inside) {
    if (old != kButtonOver) gadget_style_palette(b->base.style, 17);
    state = kButtonOver;
  }
  if (b->button_flags & kButtonReportPresses) value |= bits & 0x2A;
  bool held = false;
  if (state != old) {
    // Updates are held only when a repaint and a message both happen, and are released after the
    // message has been handled.
    if (value) {
      ui_hold_updates();
      held = true;
    }
    b->state = state;
    ui_region_update(region, region->r);
  }
  // Sent last: nothing of the button's record is read after the dispatch, only local variables.
  if (value) {
    SetMessageValue(&m, 0, value);
    ui_dispatch_to_region(&m, region);
  }
  if (held) ui_release_updates(true);
  return inside;
}

bool PushMessage(ui_event* e, ui_region*, void* data) {
  auto* p = static_cast<gadget_pushbutton*>(data);
  // Accepts only messages with data 0, the kind ButtonTrack sends, and passes the released or
  // clicked bits to the action.
  if (e->data == 0 && p->action) p->action(MessageValue(e), 0, &p->button.base);
  return false;
}

}  // namespace

void gadget_button_draw(int32_t state, gadget_base* g) {
  (void)state;
  auto* b = reinterpret_cast<gadget_button*>(g);
  const int w = g->region.r->x2 - g->region.r->x1, h = g->region.r->y2 - g->region.r->y1;
  // The state comes from the button, not from the argument, because Paint always passes 0.
  // Coordinates start at (0, 0) as gadget_draw has set up a canvas for the gadget.
  gadget_look_draw(&b->look, (b->button_flags & kButtonAlwaysNormal) ? 0 : b->state, 0, 0, w, h);
}

int gadget_button_init(gadget_base* parent, gadget_button* b, const ui_rect* rect, const gadget_look* look) {
  if (!b || !rect) return kUiMissing;
  if (!parent) parent = S().root ? &S().root->base : nullptr;
  if (!parent) return kUiMissing;
  Make(&b->base, &parent->region, rect->x1, rect->y1, static_cast<int16_t>(rect->x2 - rect->x1),
       static_cast<int16_t>(rect->y2 - rect->y1), nullptr, nullptr, gadget_button_draw, 0);
  int r = ui_install_handler(&b->base.region, kUiMouseButton | kUiMouseMotion, ButtonTrack, b, nullptr);
  if (r != kUiOk) return r;
  // Copies only the first look of the chain. Looks linked behind it, and the texts or bitmaps they
  // point to, must outlive the button.
  if (look) b->look = *look;
  else gadget_look_init(&b->look);
  b->state = kButtonNormal;
  b->pressed = 0;
  b->motion_grabbed = 0;
  b->button_flags = 0;
  return kUiOk;
}

gadget_pushbutton* gadget_create_pushbutton(gadget_pushbutton* storage, gadget_base* parent, int16_t x, int16_t y,
                                            int16_t w, int16_t h, const gadget_look* look, gadget_action_fn action,
                                            uint8_t style_index) {
  if (!parent && !S().root) return nullptr;
  gadget_pushbutton* p = storage ? storage : Allocate<gadget_pushbutton>();
  if (!p) return nullptr;
  // A width or height of 0 or less is taken from the look's natural size; a negative value adds no
  // margin here.
  if (w <= 0 || h <= 0) {
    int nw = 0, nh = 0;
    gadget_look_size(look, &nw, &nh);
    if (w <= 0) w = static_cast<int16_t>(nw);
    if (h <= 0) h = static_cast<int16_t>(nh);
  }
  const ui_rect rect{x, y, static_cast<int16_t>(x + w), static_cast<int16_t>(y + h)};
  if (gadget_button_init(parent, &p->button, &rect, look) != kUiOk) {
    if (!storage) std::free(p);
    return nullptr;
  }
  // Set afterwards because gadget_button_init always makes the gadget with style 0.
  p->button.base.style_index = style_index;
  p->reserved0 = 0;
  p->reserved1 = 0;
  p->action = action;
  // Receives the message that ButtonTrack dispatches to this same region, which is how a release
  // reaches `action`.
  ui_install_handler(&p->button.base.region, kUiGadgetMessage, PushMessage, p, nullptr);
  return p;
}
