// Span and scanline routines of the flat canvases: the triangle set-up and
// walk, the polygon preparation operations of the primitive table (flat,
// Gouraud, linear and lit linear texture; the perspective ones prepare the
// same spans for tiled drawing) and the span loops behind them.
//
// Texture addresses, masks, shifts and lookup tables are held in the polygon
// state and passed to the loops; every span is cut to the canvas clip
// rectangle before a pixel is written, so a polygon that reaches here unclipped
// cannot write outside the canvas.  Main thread only.
#pragma once

#include <cstdint>

#include "g2/canvas.h"
#include "g2/clip.h"
#include "g2/ops.h"

using gr_edge_setup_fn = void (*)(const gr_vertex* top, const gr_vertex* bottom, EdgeWalker* state);

// Which span loop a preparation chose.
enum gr_span_kind : int {
  GR_SPAN_NONE = 0,
  GR_SPAN_HLINE,        // flat: the canvas's horizontal line
  GR_SPAN_SHADE8,       // Gouraud: shade table row by level, one colour
  GR_SPAN_POW2,         // opaque power-of-two texture, stored
  GR_SPAN_POW2_LUT,     // the same through a 256-byte table (remap or shade row)
  GR_SPAN_POW2_PLOT,    // power-of-two texture, texel 0 skipped, palette-index plot
  GR_SPAN_POW2_BLEND,   // power-of-two texture, texel 0 skipped, blend table of the texel
  GR_SPAN_GENERIC,      // any 8-bit texture through the palette-index plot
  GR_SPAN_TEX16,        // 16-bit texels through the native plot, key skipped
  GR_SPAN_LIT_POW2,     // power-of-two texels through the carrying shade loop
  GR_SPAN_LIT,          // 8-bit texel shaded to a native colour, native plot
  GR_SPAN_LIT16,        // 16-bit texel shaded natively, native plot
  GR_SPAN_POW2_TRANS,   // power-of-two texture, texel 0 skipped, stored on an 8-bit page
};

// Step variables of the 8-bit stepping loops (scaled rows and affine
// triangles): the texel pointer moves by a whole-texel step chosen by the v
// fraction's carry, plus one texel on the u fraction's carry.
struct gr_step_loop {
  const std::uint8_t* bits = nullptr;  // texture
  int w = 0, h = 0, row = 0;
  fix du = 0, dv = 0;
  std::uint32_t ufrac_step = 0;        // du << 16
  std::uint32_t vfrac_step = 0;        // dv << 16
  std::ptrdiff_t step[2] = {};         // without and with a v carry
  const std::uint8_t* remap = nullptr; // remap loops: the canvas's table
};

void gr_step_prepare(gr_step_loop* loop, const gr_bitmap* texture, fix du, fix dv, const std::uint8_t* remap);
// The four loops write count pixels to dst from the texel at (u, v): copy,
// copy skipping texel 0, remap, remap skipping texel 0.  When a texel of the
// run would lie outside the texture, the whole run reads the first texel for
// those, as the generic row does, instead of stepping out of the bitmap.
// Remap loops without a table leave dst alone.
void gr_step_copy(std::uint8_t* dst, int count, fix u, fix v, const gr_step_loop* loop);
void gr_step_copy_trans(std::uint8_t* dst, int count, fix u, fix v, const gr_step_loop* loop);
void gr_step_remap(std::uint8_t* dst, int count, fix u, fix v, const gr_step_loop* loop);
void gr_step_remap_trans(std::uint8_t* dst, int count, fix u, fix v, const gr_step_loop* loop);

struct gr_poly_state {
  EdgeWalker ew;  // first: span callbacks receive the walker
  gr_edge_setup_fn first_setup = nullptr;   // edges from the top vertex towards the next
  gr_edge_setup_fn second_setup = nullptr;  // edges towards the previous vertex
  gr_span_kind kind = GR_SPAN_NONE;
  gr_canvas* canvas = nullptr;
  const gr_bitmap* tex = nullptr;
  std::uint32_t colour = 0;
  const std::uint8_t* lut = nullptr;   // remap table or shade row of the lookup loop
  gr_pixel_fn plot = nullptr;          // palette-index or native plot
  gr_hline_fn hline = nullptr;
  gr_shade_fn shade = nullptr;
  // Power-of-two addressing.
  std::uint32_t umask = 0, vmask = 0;
  int vshift = 0;
  // Lit power-of-two textures: each triangle whose levels share one shade row
  // is drawn through that row as a lookup table.
  bool lit_pow2 = false;
  float levels = 16;  // shade levels, the scale of the intensity
  // Marked for the stepping loops: the triangle set-up fills the step
  // variables from du/dx, dv/dx and the texture's row bytes.
  bool stepping = false;
  gr_step_loop step;
  // Flat polygons on the flat drivers' copy lines: the spans store the canvas
  // colour themselves (1 8-bit, 2 16-bit), 0 through the canvas's line.
  int flat_direct = 0;
};

// The library's polygon state (reset by gr_span_reset).
gr_poly_state* gr_cur_poly();
void gr_span_reset();

// Preparation operations (primitive table slots 10, 12, 16, 22, 24, 30).  They
// use the current canvas; 0 when prepared, -1 when the canvas or texture has
// no span loop (nothing will be drawn).
int gr_flat_setup(gr_poly_state* s, const gr_bitmap* texture);
int gr_gouraud_setup(gr_poly_state* s, const gr_bitmap* texture);
int gr_tex_setup(gr_poly_state* s, const gr_bitmap* texture);
int gr_lit_tex_setup(gr_poly_state* s, const gr_bitmap* texture);
// Perspective set-ups: no portal mapper takes the polygon here, so they prepare
// the linear spans for the tiled drawing of the 3D renderer.
int gr_persp_setup(gr_poly_state* s, const gr_bitmap* texture);
int gr_lit_persp_setup(gr_poly_state* s, const gr_bitmap* texture);

// Fills the polygon set-up slots of a primitive table (GR_PRIM_*).
void gr_span_fill_prim_table(gr_prim_ops& ops, int which);

// Triangle routines: gradients, sort and walk.
void tri_setup_gradients(gr_poly_state* s, const gr_vertex* a, const gr_vertex* b, const gr_vertex* c);
// Rotates (keeping the cyclic order) so that the topmost vertex comes first;
// of equal y the later argument wins.
void tri_sort(const gr_vertex* in[3], const gr_vertex* out[3]);
void tri_walk(gr_poly_state* s, const gr_vertex* t, const gr_vertex* n, const gr_vertex* p);
// All three.
void gr_draw_triangle(gr_poly_state* s, const gr_vertex* a, const gr_vertex* b, const gr_vertex* c);

// Share of the polygon's opaque texels that equal the canvas pixel beneath,
// 16.16; 0 when no opaque texel was met.  Draws nothing.
fix gr_poly_match_ratio(const gr_bitmap* texture, int count, const gr_vertex* const* vertices);
