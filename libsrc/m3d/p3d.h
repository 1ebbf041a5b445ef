// The 3D pipeline: view state, camera, transform stack, point transformation
// and projection, view-volume tests, handler slots through which polygons,
// lines and dots reach the current drawing driver, and the temporary vertex
// arena.
//
// One context is current at a time; every setter and frame function acts on
// it and must not be called without one.  Library-wide values (handler slots,
// projection constants, point stride) live in one record, p3d_lib(), which
// p3d_init resets.  Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "g2/arena.h"
#include "g2/canvas.h"
#include "g2/clip.h"
#include "m3d/m3.h"

// Outcode bits of a transformed point.
enum : std::uint32_t {
  P3D_CC_LEFT = 0x01,
  P3D_CC_RIGHT = 0x02,
  P3D_CC_TOP = 0x04,
  P3D_CC_BOTTOM = 0x08,
  P3D_CC_NEAR = 0x10,
  P3D_CC_USER0 = 0x20,  // user plane i: 0x20 << i
};

// Interpolation flags: which point attributes the clipper interpolates.
enum : std::int32_t { P3D_INTERP_I = 1, P3D_INTERP_U = 2, P3D_INTERP_V = 4 };

// gr_vertex flag bit 4: u and v hold u·w and v·w.
constexpr std::uint32_t GR_VERTEX_UVW = 0x10;

// A transformed point.  The default stride is 44 bytes: everything up to and
// including sv.v.  sv.extra and further attributes exist only when the point
// stride is larger; arrays of points are addressed at the stride, not by
// sizeof.
struct p3d_point {
  float x, y, z;           // view coordinates (x right, y down, z forward)
  std::uint32_t outcode;
  gr_vertex sv;            // screen position, w = 1/z, flags, i, u, v
};
constexpr int P3D_POINT_BASE_SIZE = 44;

// Attribute k of a point: 0 intensity, 1 u, 2 v, 3.. the floats after v.
inline float* p3d_point_attr(p3d_point* p, int k) { return &p->sv.i + k; }

struct p3d_plane {
  m3_vector n;
  float d;  // outside when n·p + d < 0
};

struct p3d_user_plane {
  p3d_plane world;
  p3d_plane view;  // in the scaled view space
};

// Polygon source: a texture bitmap pointer or a colour word.
using p3d_source = std::uintptr_t;

// Context flags.
enum : std::uint32_t {
  P3D_CTX_BEGUN = 0x01,
  P3D_CTX_SAVED = 0x02,
  P3D_CTX_BORROWED = 0x08,
  P3D_CTX_ALLOCATED = 0x10,
  P3D_CTX_STATIC = 0x20,
  P3D_CTX_KEPT = 0x40,
  P3D_CTX_TAKE_CANVAS = 0x80,
};

// Polygon mode bits.
enum : std::uint8_t {
  P3D_PM_KEEP = 0x03,      // non-zero: keep the current polygon handlers
  P3D_PM_LIT = 0x04,
  P3D_PM_LINEAR = 0x10,    // with P3D_PM_TEXTURE: linear instead of perspective
  P3D_PM_TEXTURE = 0x20,
  P3D_PM_CULL = 0x80,
};

struct p3d_context {
  gr_canvas* canvas;
  m3_vector scale;
  m3_xform base;
  m3_xform object;        // object to world; top of the transform stack
  m3_xform view;          // world to view
  m3_xform scaled_view;
  m3_xform object_to_view;
  m3_xform camera;        // camera to world
  m3_xform parallel;      // projection kind 3
  m3_vector camera_local; // camera position in object space (after frame start)
  m3_xform* stack_top;
  m3_xform* stack_base;
  std::int32_t stack_count;
  std::int32_t stack_capacity;
  float zoom;
  float aspect;
  m3_vector parallel_ref;
  float parallel_ref_depth;
  float parallel_rdepth;
  std::int32_t saved_stride;
  std::uint8_t saved_kind;
  std::uint8_t view_dirty;
  std::uint8_t object_dirty;
  p3d_user_plane* planes;
  std::int32_t plane_count;
  std::int32_t plane_capacity;
  p3d_plane view_planes[5];  // world space: left, right, top, bottom, near
  std::int32_t interp_flags;
  float near_dist;
  std::uint8_t clip_mode;    // 0 clip, 1 no clipping
  std::int32_t colour;
  p3d_source source;
  std::uint8_t parallel_flag;
  std::uint8_t poly_mode;
  std::uint32_t flags;
  // Whether first begin pushed a canvas that suspend must pop (a context
  // without a canvas pushes nothing).
  bool canvas_pushed;
  // The fog remap: while on, the software path draws texels and flat
  // colours through the table (an 8-bit page remaps the index, a 16-bit one
  // looks the remapped index up in its colour table).
  std::uint8_t fog_remap_on;
  std::uint8_t fog_remap[256];
};

// ---- driver interface ----
using p3d_setup_fn = void (*)(p3d_source source);
using p3d_poly_fn = int (*)(int count, p3d_point** points);
using p3d_poly_src_fn = int (*)(int count, p3d_point** points, p3d_source source);
using p3d_line_fn = int (*)(p3d_point* a, p3d_point* b);
using p3d_dot_fn = int (*)(p3d_point* p);
using p3d_xform_fn = void (*)(int count, p3d_point* out, const m3_vector* in);
using p3d_project_fn = void (*)(int count, p3d_point* points);

constexpr int P3D_SETUP_ENTRIES = 32;

// Library-wide values.
struct p3d_library {
  p3d_context* current = nullptr;
  // Handler slots.
  p3d_xform_fn xform = nullptr;
  p3d_project_fn project = nullptr;
  p3d_xform_fn combined = nullptr;
  p3d_poly_fn poly = nullptr;
  p3d_poly_src_fn poly_src = nullptr;
  p3d_poly_fn poly_draw = nullptr;
  p3d_setup_fn setup = nullptr;
  p3d_line_fn line = nullptr;
  p3d_dot_fn dot = nullptr;
  // Projection constants.
  std::int32_t cx = 0, cy = 0;  // screen centre, 16.16
  float fx = 0, fy = 0;         // projection factors
  float kx = 1, ky = 1;         // frustum slopes
  std::int32_t stride = 44;
  std::uint8_t kind = 255;      // current projection kind, 255 none yet
  bool setup_dirty = false;
  bool parallel_forced_clip = false;  // entering kind 3 set the clip mode to 1
  // Driver primitive table.
  const p3d_setup_fn* setup_table = nullptr;
  p3d_poly_fn drv_poly = nullptr;
  p3d_line_fn drv_line = nullptr;
  p3d_dot_fn drv_dot = nullptr;
  // Defaults fixed by p3d_init.
  std::int32_t def_stack_depth = 8;
  std::int32_t def_plane_capacity = 4;
  std::uint8_t def_kind = 0;
  std::int32_t def_point_size = 44;
  std::int32_t def_slots = 8;
  m3_xform def_base{};
  void** slots = nullptr;
  // The library's static context and whether it is taken.
  p3d_context static_ctx{};
  bool static_taken = false;
};
p3d_library& p3d_lib();

// ---- library and contexts ----
// Each argument -1 for its default (8, 4, 0, 8, 44).
void p3d_init(int stack_depth, int plane_capacity, int default_kind, int context_slots, int point_size);
void p3d_term();
p3d_context* p3d_alloc_context(p3d_context* ctx, std::uint32_t flags);
bool p3d_begin_context(p3d_context* ctx);
p3d_context* p3d_begin_new_context();
void p3d_end_context();
void p3d_finish_context(p3d_context* ctx, bool keep);
bool p3d_free_context(p3d_context* ctx);
bool p3d_borrow_context(p3d_context* ctx);
void p3d_release_borrowed();
p3d_context* p3d_get_context();

// ---- view, camera and modes ----
gr_canvas* p3d_get_canvas();
void p3d_set_canvas(gr_canvas* canvas);
float p3d_get_zoom();
void p3d_set_zoom(float zoom);
float p3d_zoom_from_fov(float degrees);
void p3d_set_view_xform(const m3_xform* camera);
void p3d_set_camera_pos(const m3_vector* pos);
const m3_xform* p3d_get_view_xform();
const m3_vector* p3d_get_camera_pos();
const m3_vector* p3d_get_camera_local();
int p3d_get_projection();
void p3d_set_projection(int kind);
int p3d_get_clip_mode();
void p3d_set_clip_mode(int mode);
void p3d_set_poly_mode(int mode);
void p3d_set_texture(p3d_source source);
void p3d_force_texture(p3d_source source);
void p3d_set_color(std::int32_t colour);
void p3d_set_interp_flags(std::int32_t flags);
// The context's fog remap switch and table (256 entries); null when off.
bool p3d_get_fog_remap();
void p3d_set_fog_remap(bool on);
const std::uint8_t* p3d_get_fog_remap_table();
void p3d_set_fog_remap_table(const std::uint8_t table[256]);
// The table the software path applies now: the context's while its switch is on.
const std::uint8_t* p3d_active_fog_remap();
float p3d_get_near();
void p3d_set_near(float distance);
void p3d_set_parallel(int flag);
void p3d_refresh();
void p3d_reselect_all();
float p3d_get_pixel_scale();
float p3d_project_size(float distance, float size);
m3_vector* p3d_unproject(m3_vector* dst, float depth, float sx, float sy);
void p3d_get_frustum_corners(m3_vector corners[4]);
void p3d_compute_projection();
void p3d_compute_view_planes();

// ---- frames and object transforms ----
void p3d_start_frame();
void p3d_end_frame();
void p3d_push_xform();
void p3d_end_object();
void p3d_start_object_at(const m3_vector* point);
void p3d_start_object_axis(const m3_vector* point, m3_angle angle, int axis);
void p3d_start_object_angles(const m3_vector* point, const m3_angvec* angles, int order_flags);
void p3d_start_object_xform(const m3_xform* xform);
m3_vector* p3d_rotate_to_view(m3_vector* dst, const m3_vector* v);
m3_vector* p3d_rotate_to_object(m3_vector* dst, const m3_vector* v);

// ---- points, polygons, lines and tests ----
// Writes count points at the point stride.
void p3d_transform_points(int count, p3d_point* out, const m3_vector* in);
// Through the selected polygon handlers: the driver's result, or 16.
int p3d_draw_poly(int count, p3d_point** points);
int p3d_draw_poly_source(int count, p3d_point** points, p3d_source source);
int p3d_draw_line(p3d_point* a, p3d_point* b);
int p3d_draw_dot(p3d_point* p);
std::uint32_t p3d_point_outcode(const m3_vector* p);
std::uint32_t p3d_sphere_outcode(const m3_vector* centre, float radius, std::uint32_t* crossing);
std::uint32_t p3d_box_outcode(const m3_vector* min, const m3_vector* max, int* count);
void p3d_push_user_plane(const p3d_plane* plane);
void p3d_pop_user_plane();
void p3d_update_user_planes();
bool p3d_check_facing(const m3_vector* point, const m3_vector* normal);
bool p3d_check_poly_facing(const m3_vector* p0, const m3_vector* p1, const m3_vector* p2);
int p3d_draw_wire_cube(float half_size);
int p3d_draw_wire_box(const m3_vector* min, const m3_vector* max);
int p3d_draw_wire_cylinder(float radius, float height);

// ---- portal-mapper texture vectors ----
// Gradient block: values at pixel (0, 0), steps per pixel in x, steps per row;
// each triple u/z, v/z, 1/z.
struct PtGradients {
  double value[3];
  double dx[3];
  double dy[3];
};
struct pt_screen_consts {
  double half_w, half_h;
  double inv_half_w, inv_half_h;
};
PtGradients& pt_gradients();
pt_screen_consts& pt_screen();
bool& pt_view_prescaled();
void pt_set_texture_vectors(const m3_vector* origin, const m3_vector* u_axis, const m3_vector* v_axis);

// ---- driver interface ----
void p3d_set_driver_prims(const p3d_setup_fn* setup_table, p3d_poly_fn poly, p3d_line_fn line, p3d_dot_fn dot);
enum : int {
  P3D_SEL_POLY = 1,
  P3D_SEL_POLY_SRC = 2,
  P3D_SEL_SETUP = 4,
  P3D_SEL_LINE = 8,
  P3D_SEL_DOT = 16,
  P3D_SEL_ALL = 255,
};
void p3d_select_handlers(int what);
// Screen parts of count points, for the polygon drivers.
void p3d_points_to_screen(int count, p3d_point** points, gr_vertex** out);

// The temporary vertex arena lives in g2 (g2/arena.h), below both users.
