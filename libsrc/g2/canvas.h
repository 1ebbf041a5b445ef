// Bitmaps, canvases, the canvas stack and the clipped drawing entry points.
#pragma once
#include <cstddef>
#include <cstdint>

#include "g2/fix.h"

// Pixel format codes of gr_bitmap::type.
enum : uint8_t {
  BMT_PLANAR = 0,     // the screen, planar VGA 8-bit
  BMT_MONO = 1,       // 1 bit per pixel, most significant bit first
  BMT_FLAT8 = 2,      // 8-bit palette indices
  BMT_FLAT16 = 3,     // 16-bit colour, 5-5-5 or 5-6-5 as the screen
  BMT_RSPRITE = 4,    // run-length sprite
  BMT_FLAT24 = 5,     // 24-bit colour
  BMT_SCREEN8 = 6,    // banked screen kinds
  BMT_SCREEN16 = 7,
  BMT_SCREEN24 = 8,
  BMT_TRANS8 = 9,     // 8-bit drawn translucently by the texture mappers
  BMT_DEVICE = 10,    // a surface of the display device
  BMT_SCREENFMT = 11, // the screen's memory format
  BMT_TYPES = 10,     // types the blit tables cover
};

// gr_bitmap::flags
enum : uint8_t {
  BMF_TRANS = 0x01,   // colour 0 (or a clear bit) is not drawn
  BMF_SCREEN = 0x04,  // the pixels are a display surface
  BMF_DEVICE = 0x10,  // draw through the display device
  BMF_POW2 = 0x20,    // row = 2^wlog, power-of-two width and height
};
constexpr uint8_t BMS_REGISTERED = 0x80;  // gr_bitmap::surface

struct gr_bitmap {
  uint8_t* bits = nullptr;
  uint8_t type = 0;
  uint8_t align = 0;    // 8-bit: colour-table slot; 1-bit: first bit; planar: first plane
  uint8_t flags = 0;
  uint8_t surface = 0;  // BMS_REGISTERED while tracked by the display device
  int16_t w = 0, h = 0;
  uint16_t row = 0;
  uint8_t wlog = 0, hlog = 0;
  int16_t cache_slot = -1;  // the 3D texture cache's slot while cached (flag 0x40)
};

struct gr_rect_fix {
  fix left, top, right, bottom;  // right and bottom exclusive
};

struct gr_font;

// Fill modes of every 2D drawing routine.
enum : int32_t { FILL_COPY = 0, FILL_REMAP = 1, FILL_XOR = 2, FILL_BLEND = 3, FILL_SOLID = 4 };

struct gr_canvas {
  gr_bitmap bm;
  uint32_t colour = 0;
  uint32_t back_colour = 0;
  gr_font* font = nullptr;
  int32_t fill = 0;
  uintptr_t fill_param = 0;  // remap table address (fill 1) or fill colour (fill 4)
  gr_rect_fix clip{};
  gr_rect_fix bounds{};
};

constexpr int CANVAS_STACKSIZE = 16;
constexpr int GR_MAX_CANVAS_HOOKS = 8;

struct gr_canvas_ops;
using gr_blit_fn = void (*)(const gr_bitmap* bm, int x, int y);
using gr_hline_fn = void (*)(int x0, int y, int x1);
using gr_vline_fn = void (*)(int x, int y0, int y1);
using gr_pixel_fn = void (*)(uint32_t colour, int x, int y);
using gr_canvas_hook_fn = void (*)(gr_canvas* canvas);

// Results of the clipped entries: 0 whole, GR_CLIP_NONE nothing, else the outcode
// of the cut sides.
enum : int { GR_CLIP_LEFT = 1, GR_CLIP_TOP = 2, GR_CLIP_RIGHT = 4, GR_CLIP_BOTTOM = 8, GR_CLIP_NONE = 16 };

// Canvases and the stack.
gr_canvas* gr_alloc_canvas(int type, int w, int h);
void gr_init_canvas(gr_canvas* canvas, uint8_t* bits, int type, int w, int h);
void gr_init_canvas_on_bitmap(const gr_bitmap* bm, gr_canvas* canvas);
void gr_make_sub_canvas(const gr_canvas* parent, gr_canvas* canvas, int x, int y, int w, int h);
void gr_set_clip(gr_canvas* canvas, fix left, fix top, fix right, fix bottom);
void gr_close_canvas(gr_canvas* canvas);
void gr_free_canvas(gr_canvas* canvas);
const gr_canvas_ops* gr_set_canvas(gr_canvas* canvas);
gr_canvas* gr_get_canvas();
const gr_canvas_ops* gr_get_canvas_ops();
int gr_push_canvas(gr_canvas* canvas);
gr_canvas* gr_pop_canvas();
int gr_canvas_stack_depth();
int gr_add_canvas_hook(gr_canvas_hook_fn fn, void* ignored);
void gr_remove_canvas_hook(int handle);

// Clipped drawing on the current canvas.
int gr_draw_bitmap(const gr_bitmap* bm, int x, int y);
int gr_draw_bitmap_with(const gr_bitmap* bm, int x, int y, gr_blit_fn blitter);
int gr_clip_blit(const gr_bitmap* bm, int x, int y, gr_blit_fn blitter);
int gr_draw_hline(int x0, int y, int x1);
int gr_draw_vline(int x, int y0, int y1);
int gr_fill_rect(int x1, int y1, int x2, int y2);
void gr_fill_rect_unclipped(int x1, int y1, int x2, int y2);
void gr_fill_clip(uint32_t colour);
int gr_draw_rect(int x1, int y1, int x2, int y2);
using gr_box_hline_fn = int (*)(int x0, int y, int x1);
using gr_box_vline_fn = int (*)(int x, int y0, int y1);
void gr_draw_box_with(int x1, int y1, int x2, int y2, gr_box_hline_fn hline, gr_box_vline_fn vline);
uint32_t gr_get_pixel(int x, int y);
int gr_set_pixel(uint32_t colour, int x, int y);
int gr_set_pixel_with(gr_pixel_fn plot, uint32_t colour, int x, int y);
uint32_t gr_get_pixel_with(uint32_t (*read)(int x, int y), int x, int y);

// Bitmaps.
uint8_t gr_screen_bitmap_type(int code);
void gr_init_bitmap(gr_bitmap* bm, uint8_t* bits, int type, int flags, int w, int h);
gr_bitmap* gr_alloc_bitmap(int type, int flags, int w, int h);
void gr_free_bitmap(gr_bitmap* bm);
void gr_make_sub_bitmap(const gr_bitmap* source, gr_bitmap* bm, int x, int y, int w, int h);
void gr_unlock_bitmap(gr_bitmap* bm);
void gr_grab_bitmap(gr_bitmap* bm, int x, int y);
void gr_mirror_bitmap(gr_bitmap* bm);

// Mip-map chains: one allocation of the headers followed by the levels.
gr_bitmap* gr_make_mipmaps(const uint8_t* pixels, int type, int flags, int w, int h, const uint8_t* palette);
int gr_mipmap_levels(int w, int h);
void gr_scale_pixels(uint8_t* dst, int dw, int dh, const uint8_t* src, int sw, int sh, const uint8_t* palette);
int gr_nearest_colour(float r, float g, float b, const uint8_t* palette);

// Palette-to-15/16-bit colour tables (256 entries) and the slot table.
uint16_t* gr_make_pal15_table(const uint8_t* rgb);
uint16_t* gr_make_pal16_table(const uint8_t* rgb);
void gr_fill_pal15_table(uint16_t* table, const uint8_t* rgb);
void gr_fill_pal16_table(uint16_t* table, const uint8_t* rgb);
void gr_set_color_table(const uint16_t* table, int index);
const uint16_t* gr_get_color_table(int index);

// Memory of the library (the allocator is the application's).
void* gr_malloc(size_t n);
void gr_free(void* p);

// Fatal report of the library ("... exceeded!" and the like): never returns.
[[noreturn]] void gr_fatal(const char* text);
