// Clipping of polygons and segments of transformed points against the view
// planes of the current projection and the context's user planes, in view
// space.  New points come from a fixed pool; result lists are library-wide and
// valid until the next clip call.  Main thread only.
#pragma once

#include <cstdint>

#include "m3d/p3d.h"

// New points per clip call.  A convex polygon gains at most two per plane, so
// the pool serves the five view planes and eleven user planes; a polygon that
// would need more is refused (nothing left) instead of overrunning the pool.
constexpr int P3D_CLIP_POOL = 32;
constexpr int P3D_CLIP_POOL_FLOATS = 16;  // point fields and five further attributes
// Entries of each result list; a pass that would produce more refuses the
// polygon the same way.
constexpr int P3D_CLIP_LIST = 128;
// Further attributes (after v) the pool points can carry.
constexpr int P3D_CLIP_EXTRA_ATTRS = 5;
// Outcode bits left for user planes (0x20 << i must fit in 32 bits).
constexpr int P3D_MAX_USER_PLANES = 27;

// Clip mode 1: count and the input list unchanged.  Otherwise the clipped count
// (0 when nothing is left) and *result set.
int p3d_clip_polygon(int count, p3d_point** points, p3d_point*** result);
// The clipping itself, whatever the clip mode.
int p3d_clip_polygon_planes(int count, p3d_point** points, p3d_point*** result);
// false when the segment is wholly outside; else the clipped pair in result
// (a new point takes the place of the end it replaced).
bool p3d_clip_line(p3d_point* const pair[2], p3d_point* result[2]);
// OR of the outcodes; the AND is kept (p3d_clip_and()).
std::uint32_t p3d_clip_codes(int count, p3d_point** points);
std::uint32_t p3d_clip_and();
// For each point (at the point stride): keeps the five view bits and sets
// 0x20 << i for each user plane i with n·p + d < 0 in its view form.
void p3d_user_plane_codes(int count, p3d_point* points);
// Interpolation factor of the last intersection.
float p3d_clip_last_t();
// Clears the pool and lists (p3d_init calls it).
void p3d_clip_reset();

// Internal to the pipeline: user-plane bits of one point.
std::uint32_t p3d_user_bits(const p3d_context* ctx, const p3d_point* p);
