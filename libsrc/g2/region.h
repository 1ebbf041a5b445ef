// The drawing bracket of interface regions: a sub-canvas pushed for the time a
// region draws itself.
#pragma once
#include <cstdint>

#include "g2/canvas.h"

struct gr_region_draw {
  int16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // x1, y1 exclusive
  uint8_t flags = 0;                       // bit 0: clear when begun
  uint32_t palette = 0;                    // 0 none, < 65536 a palette resource id, else a Ref
  gr_canvas canvas;
  gr_canvas* enclosing = nullptr;          // the enclosing region's canvas before this one
};

struct gr_region_rect {
  int16_t x0, y0, x1, y1;
};

struct gr_region_ops {
  void (*begin)(gr_region_draw* region, void* argument);
  void (*clear)(gr_region_draw* region, const gr_region_rect* rect);
  void (*end)(gr_region_draw* region);
  void (*set_palette)(gr_region_draw* region, uint32_t value);
};

void gr_region_begin(gr_region_draw* region, const gr_region_rect* rect, int flags, void* argument);
void gr_region_clear(gr_region_draw* region, const gr_region_rect* rect);
void gr_region_end(gr_region_draw* region);
void gr_region_set_palette(gr_region_draw* region, uint32_t value);
const gr_region_ops* gr_get_region_ops();
void gr_set_region_ops(const gr_region_ops* ops);

// Loads a palette resource (id below 65536) or an image item's palette (a Ref)
// and sets it; installed by the resource side, null until then.
using gr_region_palette_loader_fn = void (*)(uint32_t value);
void gr_set_region_palette_loader(gr_region_palette_loader_fn fn);
