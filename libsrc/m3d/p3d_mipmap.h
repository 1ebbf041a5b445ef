// The model renderer's polygon callback that picks a mip-map level by the
// polygon's texel-to-pixel ratio.
#pragma once

#include <cstdint>

#include "g2/canvas.h"
#include "m3d/p3d.h"

// Byte of the model polygon record that holds its vertex count (at most 64).
constexpr int P3D_POLYGON_COUNT_OFFSET = 5;
constexpr int P3D_POLYGON_MAX_POINTS = 64;

// polygon: the model's polygon record (its vertex count is read from it);
// points: its transformed points, u and v in texture units (0..1 over the
// texture).  Without a chain, mode bits 0-2 select 1 flat in colour, 2 the
// outline; other values draw nothing and are returned.  With a chain (the
// headers of gr_make_mipmaps) the polygon is clipped and drawn with the level
// whose texels come nearest to one per pixel, or flat in the first texel of
// the last level when even that is too fine.  Otherwise the driver's result,
// or 16 when nothing was drawn.
int gr_draw_mipmapped_poly(const void* polygon, p3d_point** points, const gr_bitmap* chain, std::int32_t colour,
                           int mode);

// The level gr_draw_mipmapped_poly draws a clipped polygon with, or -1 when
// the chain runs out (drawn flat).  For its tests.
int gr_mipmap_pick_level(int count, p3d_point* const* points, const gr_bitmap* chain);
