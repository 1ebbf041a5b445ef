// The software polygon path: the primitive table through which the 3D
// pipeline draws on the flat canvases when Direct3D is not drawing.  It picks
// the canvas driver's polygon set-up per polygon kind, clips screen vertices
// against the canvas clip rectangle where the 3D clipper has not, draws
// perspective-textured polygons in 16 by 16 pixel cells and hands triangles to
// the driver's triangle routines.  Main thread only.
#pragma once

#include <cstdint>

#include "g2/canvas.h"
#include "g2/clip.h"
#include "m3d/p3d.h"

// Clipper attribute types: 0 none, 1 intensity, 3 u v, 4 u v intensity,
// 5 u v w perspective, 6 the same and intensity, 7 and the further float.
enum : int { QMD3D_CLIP_NONE = -1 };

// Screen vertices handed to the clip-and-draw routine.  The 3D clipper can
// hand over up to its list size, so the list is sized for that rather than
// for 32 points; longer polygons are refused (nothing drawn).
constexpr int QMD3D_MAX_POLY = 128;

void qmd3d_install_canvas_prims();
const p3d_setup_fn* qmd3d_canvas_setup_table();

int qmd3d_canvas_poly(int count, p3d_point** points);
int qmd3d_canvas_line(p3d_point* a, p3d_point* b);
int qmd3d_canvas_dot(p3d_point* p);
int qmd3d_draw_poly(int count, gr_vertex** vertices);

// Screen point of qmd3d_draw_bitmap_poly: every field 16.16, u and v in texels.
struct qmd3d_screen_point {
  std::int32_t x, y, u, v, w, i;
};
int qmd3d_draw_bitmap_poly(const gr_bitmap* bitmap, int count, const qmd3d_screen_point* points);

// Clips screen vertices to the canvas clip rectangle.  *result null on entry:
// a scratch block is taken from the temporary arena when clipping is needed
// and *result points at it (give it back with p3d_temp_free after drawing);
// with nothing to clip *result is the input list.  Returns the clipped count,
// 0 when nothing is left (or the arena has no room).
int gr_clip_vertices(int count, int type, gr_vertex** vertices, gr_vertex*** result);

// State of the path, for its tests.
struct qmd3d_sw_state {
  int (*routine)(int count, gr_vertex** v) = nullptr;
  int clip_type = QMD3D_CLIP_NONE;
  std::uint32_t attrs = 0;
  const gr_bitmap* tex = nullptr;
  float tex_w = 0, tex_h = 0, levels = 16;
  bool portal = false;
  // The fog remap the textured set-up was made with (drawn through it too).
  const std::uint8_t* fog = nullptr;
};
qmd3d_sw_state& qmd3d_sw();
void qmd3d_sw_reset();
