// The drawing bracket of interface regions: a sub-canvas pushed for the time a
// region draws itself.
#pragma once
#include <cstddef>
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

// Sets the palette entries of a palette block: start index (low 16 bits) and
// count (high 16 bits) of a little-endian 32-bit word, then RGB triples; only
// the triples within size are set.  Returns the number of entries set.
int gr_set_palette_block(const uint8_t* block, size_t size);
// The same from a palette resource (locked for the time it is read); 0 when
// the resource is missing.
int gr_load_palette_resource(uint32_t id);

// Sets the palette of an image item (a Ref, 65536 and above) for the
// built-in set-palette operation.  Where an image item keeps its palette
// offset belongs to the image items' own layout, so its reader installs it;
// null until then (nothing is set).
using gr_region_palette_loader_fn = void (*)(uint32_t value);
void gr_set_region_palette_loader(gr_region_palette_loader_fn fn);
