/*
 * Manages canvases, their stack and hooks, and clips drawing before it reaches the pixel routines.
 * All of it works on the shared state behind g2(). gr_set_canvas is the pivot: it makes a canvas
 * current, picks the matching operation table and runs the hooks, and push and pop both go through
 * it. The drawing entries read that current canvas, return early when there is none, cut the shape
 * to its clip rectangle and call the chosen table or a function passed in.
 */
#include "g2/canvas.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "g2/internal.h"
#include "g2/ops.h"
#include "g2/screen.h"
#include "g2/state.h"
#include "qm/message.h"
#include "qmalloc/qmalloc.h"

using namespace g2i;

// A request for 0 bytes becomes 1, so the result does not depend on how the allocator treats zero.
void* gr_malloc(size_t n) { return MemAlloc(n == 0 ? 1 : n); }
void gr_free(void* p) { MemFree(p); }

void gr_fatal(const char* text) { ReportError(1, "%s", text); }

static void default_state(gr_canvas* c) {
  c->colour = 0;
  c->back_colour = 0;
  c->font = nullptr;
  c->fill = 0;
  c->fill_param = 0;
}

static bool is_screen_kind(const gr_bitmap& bm) { return (bm.flags & BMF_SCREEN) != 0; }

gr_canvas* gr_alloc_canvas(int type, int w, int h) {
  // The width and height are stored in int16_t fields, hence the limit of 32767.
  if (w < 0 || h < 0 || w > 32767 || h > 32767) return nullptr;
  auto* c = new (std::nothrow) gr_canvas;
  if (!c) return nullptr;
  gr_init_canvas(c, nullptr, type, w, h);
  if (is_screen_kind(c->bm)) {
    // A screen canvas borrows the front surface instead of owning pixels, which is why
    // gr_free_canvas does not free them.
    c->bm.bits = g2().screen.front;
    if (gr_register_bitmap(&c->bm)) c->bm.surface |= BMS_REGISTERED;
    return c;
  }
  // Other types, BMT_MONO among them, come back with the bits still null.
  if (c->bm.type == BMT_FLAT8 || c->bm.type == BMT_FLAT16 || c->bm.type == BMT_FLAT24) {
    // row * h is w * h times the pixel size for these types.
    c->bm.bits = static_cast<uint8_t*>(gr_malloc(static_cast<size_t>(c->bm.row) * static_cast<size_t>(h)));
  }
  return c;
}

void gr_init_canvas(gr_canvas* c, uint8_t* bits, int type, int w, int h) {
  gr_init_bitmap(&c->bm, bits, type, 0, w, h);
  default_state(c);
  c->bounds = {0, 0, fix_from_int(w), fix_from_int(h)};
  c->clip = c->bounds;
}

void gr_init_canvas_on_bitmap(const gr_bitmap* bm, gr_canvas* c) {
  c->bm = *bm;
  // The copied flag speaks for the source bitmap. It is cleared here and set again only if this
  // copy is registered itself.
  c->bm.surface = 0;
  if ((bm->surface & BMS_REGISTERED) && gr_register_bitmap(&c->bm)) c->bm.surface |= BMS_REGISTERED;
  default_state(c);
  c->bounds = {0, 0, fix_from_int(bm->w), fix_from_int(bm->h)};
  c->clip = c->bounds;
}

void gr_make_sub_canvas(const gr_canvas* parent, gr_canvas* c, int x, int y, int w, int h) {
  gr_make_sub_bitmap(&parent->bm, &c->bm, x, y, w, h);
  default_state(c);
  // The sub-canvas takes over fill mode and parameter, but not colours or font. Modes above 5 fall
  // back to 0.
  c->fill = parent->fill > 5 ? 0 : parent->fill;
  c->fill_param = parent->fill_param;
  const fix dx = fix_from_int(x), dy = fix_from_int(y);
  // The bounds are the parent's, moved into the new coordinates, not the window: a window at x 10
  // in a parent 100 wide gets -10 to 90. They must be set before gr_set_clip, which limits the
  // clip by them.
  c->bounds = {parent->bounds.left - dx, parent->bounds.top - dy, parent->bounds.right - dx, parent->bounds.bottom - dy};
  gr_set_clip(c, 0, 0, fix_from_int(w), fix_from_int(h));
}

// Limits against the bounds and not the previous clip, so a narrowed clip can be widened again.
void gr_set_clip(gr_canvas* c, fix left, fix top, fix right, fix bottom) {
  c->clip.left = std::max(left, c->bounds.left);
  c->clip.top = std::max(top, c->bounds.top);
  c->clip.right = std::min(right, c->bounds.right);
  c->clip.bottom = std::min(bottom, c->bounds.bottom);
}

void gr_close_canvas(gr_canvas* c) {
  if (g2().setup && (c->bm.surface & BMS_REGISTERED)) gr_unregister_bitmap(&c->bm);
}

void gr_free_canvas(gr_canvas* c) {
  if (!c) return;
  gr_close_canvas(c);
  if (is_screen_kind(c->bm)) {
    if (c->bm.surface & BMS_REGISTERED) gr_unregister_bitmap(&c->bm);
  } else {
    gr_free(c->bm.bits);
  }
  G2State& s = g2();
  // A freed canvas must not stay current.
  if (s.cur == c) {
    s.cur = nullptr;
    s.cur_ops = &gr_null_canvas_ops;
  }
  delete c;
}

const gr_canvas_ops* gr_set_canvas(gr_canvas* c) {
  G2State& s = g2();
  s.cur = c;
  const gr_canvas_ops* ops = nullptr;
  if (c) {
    // The device flag is tested before the type, so a FLAT8 surface with BMF_DEVICE still gets the
    // device table.
    if (c->bm.flags & BMF_DEVICE) ops = s.canvas_tables[GR_OPS_DEVICE];
    else if (c->bm.type == BMT_FLAT8) ops = s.canvas_tables[GR_OPS_FLAT8];
    else if (c->bm.type == BMT_FLAT16) ops = s.canvas_tables[GR_OPS_FLAT16];
  }
  // Canvases without a table are not drawn on.
  s.cur_ops = ops ? ops : &gr_null_canvas_ops;
  // Hooks run last, when the current canvas and its table are already in place. A null canvas runs
  // none.
  if (c) {
    for (int i = 0; i < s.num_hooks; ++i) s.hooks[i].fn(c);
  }
  return s.cur_ops;
}

gr_canvas* gr_get_canvas() { return g2().cur; }
const gr_canvas_ops* gr_get_canvas_ops() { return g2().cur_ops; }

int gr_push_canvas(gr_canvas* c) {
  G2State& s = g2();
  if (s.stack_top >= CANVAS_STACKSIZE) gr_fatal("gr_push_canvas(): CANVAS_STACKSIZE exceeded!\n");
  // The stack holds the canvas that was current before the push, possibly null; the new one is
  // only made current. gr_fatal does not return, so the index is in range here.
  s.stack[s.stack_top++] = s.cur;
  gr_set_canvas(c);
  return 0;
}

gr_canvas* gr_pop_canvas() {
  G2State& s = g2();
  if (s.stack_top <= 0) gr_fatal("gr_pop_canvas(): top of canvas stack already reached!\n");
  gr_canvas* c = s.stack[--s.stack_top];
  gr_set_canvas(c);
  return c;
}

int gr_canvas_stack_depth() { return g2().stack_top; }

int gr_add_canvas_hook(gr_canvas_hook_fn fn, void*) {
  G2State& s = g2();
  if (s.num_hooks >= GR_MAX_CANVAS_HOOKS || !fn) return -1;
  // The handle comes from a running counter and not from the slot, so removing a hook does not
  // free its number for the next one.
  const int handle = s.next_hook_handle++;
  s.hooks[s.num_hooks++] = {handle, fn};
  return handle;
}

void gr_remove_canvas_hook(int handle) {
  G2State& s = g2();
  for (int i = 0; i < s.num_hooks; ++i) {
    if (s.hooks[i].handle != handle) continue;
    // Closing the gap keeps the remaining hooks in the order they were added, which is the order
    // gr_set_canvas calls them in.
    for (int j = i + 1; j < s.num_hooks; ++j) s.hooks[j - 1] = s.hooks[j];
    --s.num_hooks;
    return;
  }
}

// ---- clipped drawing ----

int gr_draw_bitmap(const gr_bitmap* bm, int x, int y) {
  G2State& s = g2();
  if (!s.cur) return GR_CLIP_NONE;
  return gr_draw_bitmap_with(bm, x, y, s.cur_ops->get_blitter(bm));
}

int gr_draw_bitmap_with(const gr_bitmap* bm, int x, int y, gr_blit_fn blitter) {
  G2State& s = g2();
  if (!s.cur) return GR_CLIP_NONE;
  const gr_canvas& c = *s.cur;
  // Sorts out bitmaps that miss the clip entirely, which gr_clip_blit does not do itself. With the
  // clip starting at 0, an 8-wide bitmap at x -8 is dropped, while at -7 one column remains.
  if (x >= clip_r(c) || y >= clip_b(c) || x + bm->w <= clip_l(c) || y + bm->h <= clip_t(c)) return GR_CLIP_NONE;
  return gr_clip_blit(bm, x, y, blitter);
}

int gr_clip_blit(const gr_bitmap* bm, int x, int y, gr_blit_fn blitter) {
  G2State& s = g2();
  if (!s.cur) return GR_CLIP_NONE;
  const gr_canvas& c = *s.cur;
  // Sides add up: an 8x8 bitmap at (12, 12) on a 16x16 clip gives 4 | 8 = 12.
  int out = 0;
  if (x < clip_l(c)) out |= GR_CLIP_LEFT;
  if (x + bm->w > clip_r(c)) out |= GR_CLIP_RIGHT;
  if (y < clip_t(c)) out |= GR_CLIP_TOP;
  if (y + bm->h > clip_b(c)) out |= GR_CLIP_BOTTOM;
  if (out == 0) {
    blitter(bm, x, y);
  } else if (gr_clip_blit_fn clipper = gr_clip_blitter(bm->type)) {
    // A type without a clipper draws nothing when cut, yet the outcode is still returned.
    clipper(bm, x, y, out, blitter);
  }
  return out;
}

int gr_draw_hline(int x0, int y, int x1) {
  G2State& s = g2();
  if (!s.cur) return GR_CLIP_NONE;
  const gr_canvas& c = *s.cur;
  const int l = clip_l(c), r = clip_r(c);
  // x1 is the last pixel drawn while the clip's right edge is exclusive, so the two tests differ
  // in form.
  if (y < clip_t(c) || y >= clip_b(c) || x0 >= r || x1 < l) return GR_CLIP_NONE;
  int res = 0;
  if (x1 > r - 1) {
    x1 = r - 1;
    res = GR_CLIP_RIGHT;
  }
  if (x0 < l) {
    x0 = l;
    // Only one side is reported and the right wins: -3 to 20 on a width of 10 draws 0 to 9 and
    // returns 4.
    if (!res) res = GR_CLIP_LEFT;
  }
  s.cur_ops->hline(x0, y, x1);
  return res;
}

int gr_draw_vline(int x, int y0, int y1) {
  G2State& s = g2();
  if (!s.cur) return GR_CLIP_NONE;
  const gr_canvas& c = *s.cur;
  const int t = clip_t(c), b = clip_b(c);
  if (y1 < t || y0 >= b || x < clip_l(c) || x >= clip_r(c)) return GR_CLIP_NONE;
  int res = 0;
  if (y1 > b - 1) {
    y1 = b - 1;
    res = GR_CLIP_BOTTOM;
  }
  if (y0 < t) {
    y0 = t;
    // As with the horizontal line, one side is reported; here the bottom wins over the top.
    if (!res) res = GR_CLIP_TOP;
  }
  s.cur_ops->vline(x, y0, y1);
  return res;
}

// The right and bottom edges are exclusive. Unlike the lines, a rectangle that was cut still
// returns 0.
int gr_fill_rect(int x1, int y1, int x2, int y2) {
  G2State& s = g2();
  if (!s.cur) return GR_CLIP_NONE;
  const gr_canvas& c = *s.cur;
  const int l = clip_l(c), t = clip_t(c), r = clip_r(c), b = clip_b(c);
  if (x1 >= r || y1 >= b || l >= x2 || t >= y2) return GR_CLIP_NONE;
  gr_fill_rect_unclipped(std::max(x1, l), std::max(y1, t), std::min(x2, r), std::min(y2, b));
  return 0;
}

void gr_fill_rect_unclipped(int x1, int y1, int x2, int y2) {
  G2State& s = g2();
  if (!s.cur) return;
  const gr_hline_fn hline = s.cur_ops->get_hline();
  // The span function takes an inclusive end, hence x2 - 1. Nothing is clipped here, so callers
  // must pass a rectangle inside the canvas.
  for (int y = y1; y < y2; ++y) hline(x1, y, x2 - 1);
}

void gr_fill_clip(uint32_t colour) {
  G2State& s = g2();
  if (!s.cur) return;
  gr_canvas& c = *s.cur;
  // The span functions have no colour argument, so the canvas lends its own colour for the fill
  // and gets it back afterwards.
  const uint32_t saved = c.colour;
  c.colour = colour;
  gr_fill_rect_unclipped(clip_l(c), clip_t(c), clip_r(c), clip_b(c));
  c.colour = saved;
}

int gr_draw_rect(int x1, int y1, int x2, int y2) {
  G2State& s = g2();
  if (!s.cur) return GR_CLIP_NONE;
  const gr_canvas& c = *s.cur;
  if (x1 >= clip_r(c) || y1 >= clip_b(c) || clip_l(c) >= x2 || clip_t(c) >= y2) return GR_CLIP_NONE;
  // The box routine takes inclusive corners. Each edge goes through the clipped entries by itself,
  // and their outcodes are dropped.
  gr_draw_box_with(x1, y1, x2 - 1, y2 - 1, gr_draw_hline, gr_draw_vline);
  return 0;
}

void gr_draw_box_with(int x1, int y1, int x2, int y2, gr_box_hline_fn hline, gr_box_vline_fn vline) {
  // The horizontal edges own the corners and the vertical ones run from y1 + 1 to y2 - 1, so no
  // pixel is drawn twice, which would cancel out under an XOR fill. Heights of one and two rows
  // return early because no side pixels remain.
  if (y2 >= y1 && x1 < x2) {
    hline(x1, y1, x2);
    if (y2 == y1) return;
    hline(x1, y2, x2);
    if (y2 == y1 + 1) return;
    vline(x1, y1 + 1, y2 - 1);
    vline(x2, y1 + 1, y2 - 1);
  } else if (x1 == x2 && y2 >= y1) {
    // A box one pixel wide is a single vertical line; reversed corners draw nothing.
    vline(x1, y1, y2);
  }
}

static bool in_clip(const gr_canvas& c, int x, int y) {
  return x >= clip_l(c) && x < clip_r(c) && y >= clip_t(c) && y < clip_b(c);
}

uint32_t gr_get_pixel(int x, int y) {
  G2State& s = g2();
  if (!s.cur) return 0;
  return gr_get_pixel_with(s.cur_ops->get_read_index(), x, y);
}

// A pixel outside the clip reads as 0, which a caller cannot tell from a real colour 0.
uint32_t gr_get_pixel_with(uint32_t (*read)(int x, int y), int x, int y) {
  G2State& s = g2();
  if (!s.cur || !in_clip(*s.cur, x, y)) return 0;
  return read(x, y);
}

int gr_set_pixel(uint32_t colour, int x, int y) {
  G2State& s = g2();
  if (!s.cur) return GR_CLIP_NONE;
  return gr_set_pixel_with(s.cur_ops->get_plot_index(), colour, x, y);
}

// The clip test comes before the plot function, which is given no chance to see a coordinate
// outside.
int gr_set_pixel_with(gr_pixel_fn plot, uint32_t colour, int x, int y) {
  G2State& s = g2();
  if (!s.cur || !in_clip(*s.cur, x, y)) return GR_CLIP_NONE;
  plot(colour, x, y);
  return 0;
}
