// Operation tables of the canvases: the canvas table chosen by gr_set_canvas and
// the primitive table chosen by the 2D system's canvas hook. Every slot is
// filled; slots a canvas kind does not support do nothing. Routines work on the
// current canvas and pick their fill-mode variant when called; the "get" slots
// return the variant for the current fill so callers fetch it once per object.
#pragma once
#include <cstdint>

#include "g2/canvas.h"

using gr_shade_fn = uint32_t (*)(fix level, uint32_t colour);
using gr_read_fn = uint32_t (*)(int x, int y);

struct gr_canvas_ops {
  gr_pixel_fn plot;                                   // native value (colour, x, y)
  gr_pixel_fn (*get_plot)();
  gr_pixel_fn plot_index;                             // palette index
  gr_pixel_fn (*get_plot_index)();
  gr_pixel_fn plot16;                                 // 16-bit colour
  gr_pixel_fn (*get_plot16)();
  gr_shade_fn shade;                                  // native colour at a 16.16 level
  gr_shade_fn (*get_shade)();
  gr_shade_fn shade_index;                            // palette index at a level
  gr_shade_fn (*get_shade_index)();
  gr_shade_fn shade_native;
  gr_shade_fn (*get_shade_native)();
  gr_read_fn read_index;                              // pixel as a palette index
  gr_read_fn (*get_read_index)();
  gr_read_fn read_raw;                                // raw pixel value
  gr_read_fn (*get_read_raw)();
  gr_blit_fn blit;                                    // whole bitmap at (x, y), unclipped
  gr_blit_fn (*get_blitter)(const gr_bitmap* bm);     // by type, fill and transparency
  gr_hline_fn hline;                                  // (x0, y, x1), x1 inclusive
  gr_hline_fn (*get_hline)();
  gr_vline_fn vline;                                  // (x, y0, y1), y1 inclusive
  gr_vline_fn (*get_vline)();
};

struct gr_point_fix {
  fix x, y;
};
using gr_line_fn = void (*)(const gr_point_fix* p0, const gr_point_fix* p1);
// Scaled blit to (x, y) of size w x h; a negative w mirrors. Returns 0 or 16.
using gr_scale_fn = int (*)(const gr_bitmap* bm, int x, int y, int w, int h);

// Polygon preparation operations; the polygon state belongs to the span code.
struct gr_poly_state;
using gr_poly_setup_fn = int (*)(gr_poly_state* state, const gr_bitmap* texture);

struct gr_prim_ops {
  gr_line_fn line;                      // between two 16.16 points, by fill
  gr_line_fn (*get_line)();
  gr_scale_fn scale_bitmap;             // not clipped
  gr_scale_fn (*get_scale_bitmap)();
  gr_scale_fn scale_bitmap_clipped;
  gr_scale_fn (*get_scale_bitmap_clipped)();
  gr_poly_setup_fn flat_setup;          // null: does nothing
  gr_poly_setup_fn gouraud_setup;
  gr_poly_setup_fn tex_setup;
  gr_poly_setup_fn persp_setup;
  gr_poly_setup_fn lit_tex_setup;
  gr_poly_setup_fn lit_persp_setup;
};

// Which canvas table gr_set_canvas installs (flag 0x10, type 2, type 3).
enum { GR_OPS_DEVICE = 0, GR_OPS_FLAT8 = 1, GR_OPS_FLAT16 = 2, GR_OPS_KINDS = 3 };
void gr_set_canvas_ops_table(int kind, const gr_canvas_ops* ops);

// The empty table: every slot does nothing (reads give 0, gets give no-ops).
extern const gr_canvas_ops gr_null_canvas_ops;
extern const gr_canvas_ops gr_flat8_canvas_ops;
extern const gr_canvas_ops gr_flat16_canvas_ops;

// The three primitive tables: for type 2, type 3 and type 5 (also the default).
enum { GR_PRIM_FLAT8 = 0, GR_PRIM_FLAT16 = 1, GR_PRIM_DEFAULT = 2, GR_PRIM_KINDS = 3 };
gr_prim_ops& gr_prim_table(int which);
void gr_init_prim_tables();                 // fills every slot: lines, scaled blits, polygon set-ups
int gr_prim_kind_for_type(int type);
const gr_prim_ops* gr_get_prim_ops();
void gr_set_prim_ops(const gr_prim_ops* ops);

// Blit tables, indexed type * 10 + fill * 2 + (flags & 1); 100 entries each.
constexpr int GR_BLIT_ENTRIES = BMT_TYPES * 10;
constexpr int gr_blit_index(int type, int fill, int flags) { return type * 10 + fill * 2 + (flags & BMF_TRANS); }
gr_blit_fn* gr_blit_table8();
gr_blit_fn* gr_blit_table16();
// Clipping blitter of a bitmap type (null: the type draws nothing when cut).
using gr_clip_blit_fn = void (*)(const gr_bitmap* bm, int x, int y, int outcode, gr_blit_fn blitter);
gr_clip_blit_fn gr_clip_blitter(int type);
