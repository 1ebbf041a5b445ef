/*
 * Brackets the drawing of a region: begin makes a sub-canvas and pushes it, end pops it and
 * restores the enclosing region. The public calls go through an operations table, either an
 * installed one or the built-in one. Nesting is kept in the shared g2 state, with each region
 * remembering the canvas it replaced, so regions must end in the reverse order of their beginning.
 * Palettes come from a resource here or from an installed loader.
 */
#include "g2/region.h"

#include "g2/internal.h"
#include "g2/palette.h"
#include "res/resacc.h"

namespace {

void builtin_begin(gr_region_draw* r, void*) {
  G2State& s = g2();
  // A nested region's coordinates are relative to the enclosing region; the outermost uses the
  // current canvas.
  gr_canvas* parent = s.region_enclosing ? s.region_enclosing : s.cur;
  r->enclosing = s.region_enclosing;
  if (!parent) return;
  gr_make_sub_canvas(parent, &r->canvas, r->x0, r->y0, r->x1 - r->x0, r->y1 - r->y0);
  s.region_enclosing = &r->canvas;
  gr_push_canvas(&r->canvas);
  // Goes through the table, so a replaced clear operation is honoured here too.
  if (r->flags & 1) gr_region_clear(r, nullptr);
}

void builtin_clear(gr_region_draw* r, const gr_region_rect* rect) {
  gr_canvas& c = r->canvas;
  // The caller's clip is put back at the end; the fill needs its own.
  const gr_rect_fix saved = c.clip;
  if (rect) gr_set_clip(&c, fix_from_int(rect->x0), fix_from_int(rect->y0), fix_from_int(rect->x1), fix_from_int(rect->y1));
  else gr_set_clip(&c, 0, 0, fix_from_int(c.bm.w), fix_from_int(c.bm.h));
  gr_canvas* cur = g2().cur;
  // The fill works on the current canvas, which may be another one when an outer region is
  // cleared.
  if (cur != &c) gr_set_canvas(&c);
  gr_fill_clip(0);
  if (cur != &c) gr_set_canvas(cur);
  c.clip = saved;
}

void builtin_end(gr_region_draw* r) {
  G2State& s = g2();
  // Also ignores an end for a region that is not the innermost.
  if (s.region_enclosing != &r->canvas) return;  // begin found no canvas to draw on
  gr_pop_canvas();
  gr_close_canvas(&r->canvas);
  s.region_enclosing = r->enclosing;
}

void builtin_set_palette(gr_region_draw*, uint32_t value) {
  if (value == 0) return;
  if (value < 65536) {
    gr_load_palette_resource(value);
    return;
  }
  if (auto loader = g2().region_palette_loader) loader(value);
}

const gr_region_ops kBuiltin = {builtin_begin, builtin_clear, builtin_end, builtin_set_palette};

const gr_region_ops* ops() {
  const G2State& s = g2();
  return s.region_ops ? s.region_ops : &kBuiltin;
}

}  // namespace

void gr_region_begin(gr_region_draw* r, const gr_region_rect* rect, int flags, void* argument) {
  r->x0 = rect->x0;
  r->y0 = rect->y0;
  r->x1 = rect->x1;
  r->y1 = rect->y1;
  r->flags = static_cast<uint8_t>(flags);
  r->palette = 0;
  if (ops()->begin) ops()->begin(r, argument);
}

void gr_region_clear(gr_region_draw* r, const gr_region_rect* rect) {
  if (ops()->clear) ops()->clear(r, rect);
}

void gr_region_end(gr_region_draw* r) {
  if (ops()->end) ops()->end(r);
}

void gr_region_set_palette(gr_region_draw* r, uint32_t value) {
  r->palette = value;
  if (ops()->set_palette) ops()->set_palette(r, value);
}

const gr_region_ops* gr_get_region_ops() { return ops(); }

void gr_set_region_ops(const gr_region_ops* table) {
  G2State& s = g2();
  s.region_ops = table;
  // Back on the built-in table, the next region starts from the current canvas, not from a stale
  // enclosing one.
  if (!table) s.region_enclosing = nullptr;
}

int gr_set_palette_block(const uint8_t* block, size_t size) {
  if (!block || size < 4) return 0;
  const uint32_t head = uint32_t(block[0]) | uint32_t(block[1]) << 8 | uint32_t(block[2]) << 16 | uint32_t(block[3]) << 24;
  const int start = static_cast<int>(head & 0xFFFF);
  int count = static_cast<int>(head >> 16);
  // Only the triples the block really holds are set: a count beyond them
  // would read past the resource.
  const size_t fit = (size - 4) / 3;
  if (static_cast<size_t>(count) > fit) count = static_cast<int>(fit);
  if (count > 0) gr_set_pal(start, count, block + 4);
  return count;
}

int gr_load_palette_resource(uint32_t id) {
  auto* data = static_cast<const uint8_t*>(ResLock(id));
  if (!data) return 0;
  // The block is read under the lock, and the palette has its data before the unlock.
  const int n = gr_set_palette_block(data, ResSize(id));
  ResUnlockById(id);
  return n;
}

void gr_set_region_palette_loader(gr_region_palette_loader_fn fn) { g2().region_palette_loader = fn; }
