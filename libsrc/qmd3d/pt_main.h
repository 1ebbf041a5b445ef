// The portal texture mappers: texture-mapped polygons drawn in software into
// 8-bit canvases.  Perspective-correct polygons (one division per 8-pixel
// run), affine triangle fans, per-vertex light through the shading table, an
// optional 256-entry remap and transparent texels.  Two callers: the software
// polygon path's perspective set-ups (8-bit canvas, opaque flat 8-bit
// texture, fill 0 or 1) and the terrain renderer, which sets the gradient
// block itself and calls pt_draw_poly / pt_draw_poly_fan.
//
// The span coverage mode is not built: every caller turns it off each frame,
// so pt_reset_spans only notes the screen and pt_draw_deferred has nothing to
// draw.  Main thread only; all state is module-global.
#pragma once

#include <cstdint>

#include "g2/canvas.h"
#include "g2/clip.h"
#include "m3d/p3d.h"

// Rows of the edge table before it grows.  It is sized for the tallest canvas
// drawn into, so no row is ever written past its end.
constexpr int PT_MIN_ROWS = 768;

void pt_init();
bool pt_initialised();
void pt_set_screen_size(int width, int height);
void pt_reset_spans(int x0, int x1, int rows);
void pt_draw_deferred();

// Terrain path: the gradient block as it stands (pt_gradients()).
void pt_draw_poly(const gr_bitmap* texture, int count, p3d_point** points, std::uint8_t lit);
void pt_draw_poly_fan(const gr_bitmap* texture, int count, p3d_point** points, std::uint8_t lit);

// 3D set-up operations: select the texture and install the polygon routine.
void pt_select_lit_texture(const gr_bitmap* texture);
void pt_select_texture(const gr_bitmap* texture);
// Chooses the pixel writer for the texture on the current canvas (fatal when
// the canvas is not flat 8-bit).  False when the texture fails the
// power-of-two check (the previous selection stays).
bool pt_select_loops(const gr_bitmap* texture);
// The installed polygon routine: (count, screen vertices) with u and v over
// the whole texture 0..1 and w = 1/z; non-zero when no row was covered.
int pt_draw_3d(int count, gr_vertex** vertices);

// The software path asks here whether the mappers take a perspective polygon:
// true (and the texture selected) when they are open, the canvas is flat
// 8-bit with fill 0 or 1 and the texture an opaque power-of-two flat 8-bit
// bitmap.
bool pt_take_texture(const gr_bitmap* texture, bool lit);

// The 256-entry remap applied to every texel (none: null).
extern const std::uint8_t* pt_remap_table;
// The 65,536-byte blend table of translucent textures (type 9), indexed by
// texel · 256 + screen pixel; none: they draw as transparent textures.
void pt_set_blend_table(const std::uint8_t* table);

// The run lengths the perspective span driver cuts a span of n pixels (at
// most PT_MAX_SPAN) at destination address `address` into; returns the
// number of runs.
constexpr int PT_MAX_SPAN = 4096;
constexpr int PT_MAX_RUNS = PT_MAX_SPAN / 8 + 2;
int pt_span_runs(int n, std::uintptr_t address, int runs[PT_MAX_RUNS]);

// Back to the state before pt_init (tests).
void pt_reset();
