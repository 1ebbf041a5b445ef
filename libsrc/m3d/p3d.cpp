/*
 * Transforms points from object space to the screen, clips and culls polygons and lines, and hands
 * the survivors to driver functions. State sits in one global library record with a pointer to the
 * current context, and most calls need a context to have been begun. Setters for camera, zoom,
 * canvas and object mark matrices dirty; p3d_start_frame then rebuilds them, and must run before
 * points are transformed. The projection kind picks the transform functions, while the clip and
 * polygon modes pick the polygon handlers, so a change of mode goes through p3d_select_handlers.
 */
#include "m3d/p3d.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "g2/screen.h"
#include "m3d/p3d_clip.h"
#include "qm/message.h"
#include "qmalloc/qmalloc.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

p3d_library g_lib;

inline p3d_library& L() { return g_lib; }
inline p3d_context* C() { return g_lib.current; }

// Points are stepped by the run-time stride, which may exceed sizeof(p3d_point) when the caller
// keeps extra data per vertex. Plain array indexing would land inside the wrong point.
inline p3d_point* at(p3d_point* base, int i) {
  return reinterpret_cast<p3d_point*>(reinterpret_cast<char*>(base) + std::ptrdiff_t(i) * g_lib.stride);
}

// Truncation toward zero into 32 bits.  Points at or behind the eye give
// values far outside the range; they saturate instead of overflowing the
// conversion (such points are clipped away, or rejected by the screen
// clipper, before anything is drawn).
inline std::int32_t trunc32(double v) {
  if (v >= -2147483648.0 && v < 2147483648.0) return static_cast<std::int32_t>(v);
  if (v > 0) return INT32_MAX;
  return INT32_MIN;  // also NaN
}

// Rounds by adding a large constant and keeping the low word of the double:
// 2^52 + 2^49 rounds to the nearest unit, 2^60 + 2^57 to the nearest 256.
inline std::int32_t magic_low(double v, double k) {
  const double d = v + k;
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(d)));
}
constexpr double kMagicUnit = 4503599627370496.0 + 562949953421312.0;             // 2^52 + 2^49
constexpr double kMagic256 = 1152921504606846976.0 + 144115188075855872.0;        // 2^60 + 2^57

// Without a context or canvas the size is 0, so callers that divide by it need a canvas first.
inline int canvas_w(const p3d_context* c) { return c && c->canvas ? c->canvas->bm.w : 0; }
inline int canvas_h(const p3d_context* c) { return c && c->canvas ? c->canvas->bm.h : 0; }

// ---- outcode tests ----

inline std::uint32_t test_a(const p3d_point* p, float near_dist) {
  std::uint32_t cc = 0;
  if (p->x > p->z) cc |= P3D_CC_RIGHT;
  if (p->x < -p->z) cc |= P3D_CC_LEFT;
  if (p->y < -p->z) cc |= P3D_CC_TOP;
  if (p->y > p->z) cc |= P3D_CC_BOTTOM;
  if (p->z < near_dist) cc |= P3D_CC_NEAR;
  return cc;
}

// Same test as test_a, but the side planes have slopes kx and ky, which p3d_compute_projection
// sets for kinds 1 and 2. Points exactly on a side plane get no bit.
inline std::uint32_t test_b(const p3d_point* p, float near_dist) {
  const double kx = double(p->z) * g_lib.kx, ky = double(p->z) * g_lib.ky;
  std::uint32_t cc = 0;
  if (p->x < -kx) cc |= P3D_CC_LEFT;
  if (p->x > kx) cc |= P3D_CC_RIGHT;
  if (p->y < -ky) cc |= P3D_CC_TOP;
  if (p->y > ky) cc |= P3D_CC_BOTTOM;
  if (p->z < near_dist) cc |= P3D_CC_NEAR;
  return cc;
}

// Uses object_to_view as it stands, without looking at the dirty flags; p3d_start_frame must have
// refreshed it. For kinds 0 and 1 the result includes the projection scale.
inline void apply_otv(p3d_point* p, const m3_vector* v) {
  m3_vector r;
  m3_xform_apply(&r, &C()->object_to_view, v);
  p->x = r.x;
  p->y = r.y;
  p->z = r.z;
}

// ---- projection kind 0 ----
void xform0(int n, p3d_point* out, const m3_vector* in) {
  const p3d_context* c = C();
  for (int i = 0; i < n; ++i) {
    p3d_point* p = at(out, i);
    apply_otv(p, &in[i]);
    // Kind 0 writes its outcodes here rather than in project0, since the test needs just the
    // view-space point.
    if (c->clip_mode == 0) p->outcode = test_a(p, c->near_dist) | p3d_user_bits(c, p);
  }
}
void project0(int n, p3d_point* pts) {
  for (int i = 0; i < n; ++i) {
    p3d_point* p = at(pts, i);
    const double w = 1.0 / double(p->z);
    p->sv.w = static_cast<float>(w);
    // With a 640 wide canvas fx is 320 * 65536, so x/z = 1 lands 320 pixels right of the centre
    // 319.5, at 639.5. A z of 0 makes w infinite and trunc32 saturates the result.
    p->sv.x = trunc32(double(p->x) * w * g_lib.fx + g_lib.cx);
    p->sv.y = trunc32(double(p->y) * w * g_lib.fy + g_lib.cy);
  }
}

// ---- projection kind 1: scaled view coordinates over z are 16.16 offsets ----
void xform_plain(int n, p3d_point* out, const m3_vector* in) {
  for (int i = 0; i < n; ++i) apply_otv(at(out, i), &in[i]);
}
void project1(int n, p3d_point* pts) {
  const p3d_context* c = C();
  // Limits are 16.16 like sv.x, and 64 bits wide because a canvas size of 32768 or more shifted by
  // 16 would not fit in 32.
  const std::int64_t wmax = std::int64_t(canvas_w(c)) << 16, hmax = std::int64_t(canvas_h(c)) << 16;
  for (int i = 0; i < n; ++i) {
    p3d_point* p = at(pts, i);
    const double w = 1.0 / double(p->z);
    p->sv.w = static_cast<float>(w);
    p->sv.x = trunc32(double(p->x) * w + g_lib.cx);
    p->sv.y = trunc32(double(p->y) * w + g_lib.cy);
    if (c->clip_mode != 1) {
      std::uint32_t cc;
      // Far enough in front of the eye the screen position alone decides the side bits. Nearer
      // points, and those behind the eye, have a quotient that is huge or of the wrong sign, so
      // they are tested in view space instead.
      if (p->z > 128.0f) {
        cc = 0;
        if (p->sv.x < 0) cc |= P3D_CC_LEFT;
        else if (p->sv.x > wmax) cc |= P3D_CC_RIGHT;
        if (p->sv.y < 0) cc |= P3D_CC_TOP;
        else if (p->sv.y > hmax) cc |= P3D_CC_BOTTOM;
      } else {
        cc = test_b(p, c->near_dist);
      }
      p->outcode = cc | p3d_user_bits(c, p);
    }
  }
}
// One-pass form of xform_plain plus project1, used by p3d_transform_points when present. It rounds
// to nearest where project1 truncates, so the two can differ in the low bits.
void combined1(int n, p3d_point* out, const m3_vector* in) {
  const p3d_context* c = C();
  const bool codes = c->clip_mode != 1;
  // Limits carry 8 fraction bits here, to match qx and qy.
  const std::int64_t wmax = std::int64_t(canvas_w(c)) << 8, hmax = std::int64_t(canvas_h(c)) << 8;
  for (int i = 0; i < n; ++i) {
    p3d_point* p = at(out, i);
    apply_otv(p, &in[i]);
    const double w = 1.0 / double(p->z);
    p->sv.w = static_cast<float>(w);
    const double sx = double(p->x) * w + g_lib.cx, sy = double(p->y) * w + g_lib.cy;
    if (!codes) {
      p->sv.x = magic_low(sx, kMagicUnit);
      p->sv.y = magic_low(sy, kMagicUnit);
      continue;
    }
    // Rounded to 1/256 pixel; kept in 16.16 with the low 8 bits clear.
    const std::int32_t qx = magic_low(sx, kMagic256), qy = magic_low(sy, kMagic256);
    p->sv.x = static_cast<std::int32_t>(static_cast<std::uint32_t>(qx) << 8);
    p->sv.y = static_cast<std::int32_t>(static_cast<std::uint32_t>(qy) << 8);
    std::uint32_t cc = 0;
    if (p->z > 0.5f) {
      // Position plus half a pixel, compared unsigned: negative is left/top.
      const std::int64_t hx = std::int64_t(qx) + 128, hy = std::int64_t(qy) + 128;
      if (hx < 0) cc |= P3D_CC_LEFT;
      else if (hx > wmax) cc |= P3D_CC_RIGHT;
      if (hy < 0) cc |= P3D_CC_TOP;
      else if (hy > hmax) cc |= P3D_CC_BOTTOM;
    } else {
      cc = test_b(p, c->near_dist);
    }
    p->outcode = cc | p3d_user_bits(c, p);
  }
}

// ---- projection kind 2: unscaled view space, slopes carry the field of view ----
void project2(int n, p3d_point* pts) {
  project0(n, pts);
  const p3d_context* c = C();
  if (c->clip_mode == 1) return;
  for (int i = 0; i < n; ++i) {
    p3d_point* p = at(pts, i);
    p->outcode = test_b(p, c->near_dist) | p3d_user_bits(c, p);
  }
}

// ---- projection kind 3: parallel ----
void xform3(int n, p3d_point* out, const m3_vector* in) {
  const m3_xform& x = C()->object_to_view;
  for (int i = 0; i < n; ++i) {
    p3d_point* p = at(out, i);
    const m3_vector& v = in[i];
    p->x = static_cast<float>(double(x.m.v[0].x) * v.x + double(x.m.v[1].x) * v.y + double(x.m.v[2].x) * v.z + x.t.x);
    p->y = static_cast<float>(double(x.m.v[0].y) * v.x + double(x.m.v[1].y) * v.y + double(x.m.v[2].y) * v.z + x.t.y);
    p->z = x.t.z;
  }
}
void project3(int n, p3d_point* pts) {
  const float w = C()->parallel_rdepth;
  for (int i = 0; i < n; ++i) {
    p3d_point* p = at(pts, i);
    // Subtracting 32768, half a pixel in 16.16, matches the 0.5 taken off the centre in the other
    // kinds. The subtraction is unsigned because a saturated INT32_MIN would overflow as a signed
    // value.
    p->sv.x = static_cast<std::int32_t>(static_cast<std::uint32_t>(trunc32(p->x)) - 32768u);
    p->sv.y = static_cast<std::int32_t>(static_cast<std::uint32_t>(trunc32(p->y)) - 32768u);
    p->sv.w = w;
  }
}

struct KindHandlers {
  p3d_xform_fn xform;
  p3d_project_fn project;
  p3d_xform_fn combined;
};
// Indexed by projection kind. A null third entry makes p3d_transform_points run the transform and
// the projection one after the other.
constexpr KindHandlers kKinds[4] = {
    {xform0, project0, nullptr},
    {xform_plain, project1, combined1},
    {xform_plain, project2, nullptr},
    {xform3, project3, nullptr},
};

// ---- polygon handlers ----

// Back-face test over the view-space points; kept when p0·N > 0.
bool front_facing(int n, p3d_point** pts) {
  double nx = 0, ny = 0, nz = 0;
  for (int i = 0, j = n - 1; i < n; j = i++) {
    const p3d_point* a = pts[i];
    const p3d_point* b = pts[j];
    nx += (double(b->y) - a->y) * (double(b->z) + a->z);
    ny += (double(b->z) - a->z) * (double(b->x) + a->x);
    nz += (double(b->y) + a->y) * (double(b->x) - a->x);
  }
  const p3d_point* p0 = pts[0];
  return p0->x * nx + p0->y * ny + p0->z * nz > 0;
}

// 16 is the result when nothing reaches the driver: no handler set, polygon culled, or clipped
// away entirely.
inline int draw(int n, p3d_point** pts) { return g_lib.poly_draw ? g_lib.poly_draw(n, pts) : 16; }

int poly_draw(int n, p3d_point** pts) { return draw(n, pts); }
int poly_clip(int n, p3d_point** pts) {
  p3d_point** out;
  n = p3d_clip_polygon(n, pts, &out);
  return n ? draw(n, out) : 16;
}
int poly_cull(int n, p3d_point** pts) { return front_facing(n, pts) ? draw(n, pts) : 16; }
// Culling comes first, so the clipper does no work on polygons that face away.
int poly_cull_clip(int n, p3d_point** pts) { return front_facing(n, pts) ? poly_clip(n, pts) : 16; }

int src_draw(int n, p3d_point** pts, p3d_source s) {
  p3d_force_texture(s);
  return draw(n, pts);
}
int src_clip(int n, p3d_point** pts, p3d_source s) {
  p3d_point** out;
  n = p3d_clip_polygon(n, pts, &out);
  if (!n) return 16;
  // The source is switched once something is left to draw; a polygon clipped away leaves the
  // current source and the set-up flag alone.
  p3d_force_texture(s);
  return draw(n, out);
}
int src_cull(int n, p3d_point** pts, p3d_source s) { return front_facing(n, pts) ? src_draw(n, pts, s) : 16; }
int src_cull_clip(int n, p3d_point** pts, p3d_source s) {
  return front_facing(n, pts) ? src_clip(n, pts, s) : 16;
}

// Bit 0 of the index means clip and bit 1 means cull, as computed in p3d_select_handlers. The
// order of both tables has to follow that.
constexpr p3d_poly_fn kPolyHandlers[4] = {poly_draw, poly_clip, poly_cull, poly_cull_clip};
constexpr p3d_poly_src_fn kSrcHandlers[4] = {src_draw, src_clip, src_cull, src_cull_clip};
constexpr std::int32_t kInterpByKind[16] = {0, 1, 7, 1, 0, 1, 7, 1, 6, 7, 7, 7, 6, 7, 7, 7};

// ---- contexts ----

void update_view(p3d_context* c) {
  m3_xform_mul_inverse(&c->view, &c->base, &c->camera);
  c->view_dirty = c->object_dirty = 1;
}

// The vectors are matrix columns: world x becomes view z (depth), world y becomes -x, world z
// becomes -y. So the world has x forward, y left and z up, while view space has x right and y
// down, as on the screen.
void default_base(m3_xform* b) {
  b->m.v[0] = {0, 0, 1};
  b->m.v[1] = {-1, 0, 0};
  b->m.v[2] = {0, -1, 0};
  b->t = {0, 0, 0};
}

void release_arrays(p3d_context* c) {
  MemFree(c->stack_base);
  MemFree(c->planes);
  c->stack_base = c->stack_top = nullptr;
  c->planes = nullptr;
  c->stack_count = c->stack_capacity = c->plane_count = c->plane_capacity = 0;
}

// Clears the whole context first, flags and array pointers included, so callers set flags
// afterwards and must not pass a context that still owns arrays. The stack gets at least one
// entry. If either allocation fails, both arrays are released and false is returned.
bool context_init(p3d_context* c) {
  std::memset(static_cast<void*>(c), 0, sizeof *c);
  c->base = g_lib.def_base;
  m3_xform_identity(&c->object);
  m3_xform_identity(&c->camera);
  update_view(c);
  c->scale = {1, 1, 1};
  c->stack_capacity = g_lib.def_stack_depth > 0 ? g_lib.def_stack_depth : 1;
  c->stack_base = static_cast<m3_xform*>(MemAlloc(sizeof(m3_xform) * c->stack_capacity));
  c->stack_top = c->stack_base;
  c->plane_capacity = g_lib.def_plane_capacity;
  c->planes = c->plane_capacity > 0
                  ? static_cast<p3d_user_plane*>(MemAlloc(sizeof(p3d_user_plane) * c->plane_capacity))
                  : nullptr;
  c->zoom = 1.0f;
  c->aspect = 1.0f;
  c->saved_kind = g_lib.def_kind;
  c->saved_stride = g_lib.def_point_size;
  c->near_dist = 0.0001f;
  for (int i = 0; i < 256; ++i) c->fog_remap[i] = static_cast<std::uint8_t>(i);
  if (!c->stack_base || (c->plane_capacity > 0 && !c->planes)) {
    release_arrays(c);
    return false;
  }
  return true;
}

// Stride and kind live in the library while a context runs, so they are copied back here for
// context_resume. The canvas is popped only if resuming pushed one, which keeps the canvas stack
// balanced.
void context_suspend(p3d_context* c) {
  c->saved_stride = g_lib.stride;
  c->saved_kind = g_lib.kind;
  if (c->canvas_pushed) gr_pop_canvas();
  c->canvas_pushed = false;
  c->flags &= ~P3D_CTX_BEGUN;
  if (g_lib.current == c) g_lib.current = nullptr;
}

void context_resume(p3d_context* c) {
  // Must come first: p3d_set_projection and the calls after it work on the current context.
  g_lib.current = c;
  c->flags |= P3D_CTX_BEGUN | P3D_CTX_SAVED;
  if (c->canvas) {
    gr_push_canvas(c->canvas);
    c->canvas_pushed = true;
  }
  p3d_set_projection(c->saved_kind);
  g_lib.stride = c->saved_stride;
  // p3d_set_projection returns early when the kind equals that of the previous context, so the
  // projection values and handlers are refreshed explicitly for this one.
  p3d_compute_projection();
  p3d_select_handlers(P3D_SEL_ALL);
}

void context_first_begin(p3d_context* c) {
  g_lib.current = c;
  // A kept context retains the canvas it was given unless it asks to take one; any other picks up
  // the canvas active at its first begin.
  if (!(c->flags & P3D_CTX_KEPT) || (c->flags & P3D_CTX_TAKE_CANVAS)) p3d_set_canvas(gr_get_canvas());
  context_resume(c);
}

// ---- world-space plane tests ----
inline double plane_dist(const p3d_plane& pl, const m3_vector& p) {
  return double(pl.n.x) * p.x + double(pl.n.y) * p.y + double(pl.n.z) * p.z + pl.d;
}

// The plane passes through e and its normal has unit length, so plane_dist gives true distances
// that can be compared with a sphere's radius.
void set_plane(p3d_plane* pl, const m3_vector& n_raw, const m3_vector& e) {
  m3_vector n;
  m3_vec_normalize(&n, &n_raw);
  pl->n = n;
  pl->d = -m3_vec_dot(&n, &e);
}

}  // namespace

p3d_library& p3d_lib() { return g_lib; }

// ---- library and contexts ----

void p3d_init(int stack_depth, int plane_capacity, int default_kind, int context_slots, int point_size) {
  if (g_lib.slots) MemFree(g_lib.slots);
  g_lib = p3d_library{};
  g_lib.def_stack_depth = stack_depth < 0 ? 8 : stack_depth;
  g_lib.def_plane_capacity = plane_capacity < 0 ? 4 : plane_capacity;
  g_lib.def_kind = static_cast<std::uint8_t>(default_kind < 0 || default_kind > 3 ? 0 : default_kind);
  g_lib.def_slots = context_slots < 0 ? 8 : context_slots;
  // A point must hold at least the fields up to v.
  g_lib.def_point_size = point_size < P3D_POINT_BASE_SIZE ? P3D_POINT_BASE_SIZE : (point_size + 3) & ~3;
  g_lib.stride = g_lib.def_point_size;
  default_base(&g_lib.def_base);
  // 255 matches no real kind, so the first p3d_set_projection cannot take its early return and
  // does install the handlers.
  g_lib.kind = 255;
  g_lib.slots = static_cast<void**>(MemCalloc(g_lib.def_slots > 0 ? g_lib.def_slots : 1, sizeof(void*)));
  p3d_clip_reset();
  pt_gradients() = PtGradients{};
  pt_screen() = pt_screen_consts{};
  pt_view_prescaled() = false;
}

void p3d_term() {
  MemFree(g_lib.slots);
  g_lib.slots = nullptr;
}

// With a null ctx the built-in static context is used if free, otherwise one comes from the heap.
// A context supplied by the caller gets neither ownership flag, so p3d_free_context releases its
// arrays but not its memory. The static slot is marked taken only after initialisation succeeds.
p3d_context* p3d_alloc_context(p3d_context* ctx, std::uint32_t flags) {
  std::uint32_t own = 0;
  if (!ctx) {
    if (!g_lib.static_taken) {
      ctx = &g_lib.static_ctx;
      own = P3D_CTX_STATIC;
    } else {
      ctx = static_cast<p3d_context*>(MemAlloc(sizeof(p3d_context)));
      if (!ctx) return nullptr;
      own = P3D_CTX_ALLOCATED;
    }
  }
  if (!context_init(ctx)) {
    if (own == P3D_CTX_ALLOCATED) MemFree(ctx);
    return nullptr;
  }
  if (own == P3D_CTX_STATIC) g_lib.static_taken = true;
  ctx->flags = own | flags;
  return ctx;
}

bool p3d_begin_context(p3d_context* ctx) {
  if (g_lib.current) context_suspend(g_lib.current);
  // P3D_CTX_SAVED is set by the first resume, so it tells a context with saved state from one
  // never begun.
  if (ctx->flags & P3D_CTX_SAVED)
    context_resume(ctx);
  else
    context_first_begin(ctx);
  return true;
}

p3d_context* p3d_begin_new_context() {
  p3d_context* c = p3d_alloc_context(nullptr, 0);
  if (!c) return nullptr;
  p3d_begin_context(c);
  return c;
}

// With keep, the context stays SAVED and a later begin resumes it. Otherwise SAVED is cleared
// first, because p3d_free_context refuses contexts that have it; unless the context is flagged
// KEPT, the pointer is then invalid.
void p3d_finish_context(p3d_context* ctx, bool keep) {
  if (!ctx) ctx = g_lib.current;
  if (!ctx) return;
  // A context that is not current is suspended already; the current one, if
  // any, stays current.
  if (ctx == g_lib.current) context_suspend(ctx);
  if (keep) return;
  ctx->flags &= ~(P3D_CTX_BEGUN | P3D_CTX_SAVED);
  if (!(ctx->flags & P3D_CTX_KEPT)) p3d_free_context(ctx);
}

void p3d_end_context() { p3d_finish_context(nullptr, false); }

bool p3d_free_context(p3d_context* ctx) {
  if (!ctx || (ctx->flags & (P3D_CTX_SAVED | P3D_CTX_BORROWED))) return false;
  release_arrays(ctx);
  if (ctx->flags & P3D_CTX_STATIC) {
    g_lib.static_taken = false;
    ctx->flags = 0;
  } else if (ctx->flags & P3D_CTX_ALLOCATED) {
    MemFree(ctx);
  } else {
    ctx->flags = 0;
  }
  return true;
}

// Makes ctx current without pushing its canvas or restoring its kind and stride. It fails while
// another context is current, and the BORROWED flag blocks freeing until p3d_release_borrowed.
bool p3d_borrow_context(p3d_context* ctx) {
  if (g_lib.current) return false;
  g_lib.current = ctx;
  ctx->flags |= P3D_CTX_BORROWED;
  return true;
}

void p3d_release_borrowed() {
  if (g_lib.current && (g_lib.current->flags & P3D_CTX_BORROWED)) {
    g_lib.current->flags &= ~P3D_CTX_BORROWED;
    g_lib.current = nullptr;
  }
}

p3d_context* p3d_get_context() { return g_lib.current; }

// ---- view, camera and modes ----

gr_canvas* p3d_get_canvas() { return C()->canvas; }

void p3d_set_canvas(gr_canvas* canvas) {
  p3d_context* c = C();
  c->canvas = canvas;
  const gr_screen* s = gr_get_screen();
  // The aspect is 16.16 and comes from the screen, not the canvas; 0 or no screen counts as 1.0.
  const fix aspect = s ? s->aspect : 0;
  c->aspect = aspect ? float(aspect / 65536.0) : 1.0f;
  p3d_compute_projection();
  p3d_compute_view_planes();
}

float p3d_get_zoom() { return C()->zoom; }
void p3d_set_zoom(float zoom) {
  C()->zoom = zoom;
  p3d_compute_projection();
  p3d_compute_view_planes();
}
// degrees * pi / 360 is half the angle in radians, so 90 degrees gives 1 / tan(45°) = 1.
float p3d_zoom_from_fov(float degrees) { return float(1.0 / std::tan(double(degrees) * kPi / 360.0)); }

void p3d_set_view_xform(const m3_xform* camera) {
  C()->camera = *camera;
  update_view(C());
  p3d_compute_view_planes();
}
void p3d_set_camera_pos(const m3_vector* pos) {
  C()->camera.t = *pos;
  update_view(C());
  p3d_compute_view_planes();
}
const m3_xform* p3d_get_view_xform() { return &C()->camera; }
const m3_vector* p3d_get_camera_pos() { return &C()->camera.t; }
const m3_vector* p3d_get_camera_local() { return &C()->camera_local; }

int p3d_get_projection() { return g_lib.kind; }

// An unknown or unchanged kind is ignored. Kind 3 turns clipping off, since its points get no
// outcodes, and notes that it did so; leaving it then resets the clip mode and the parallel flag
// to 0. Without a context only the function pointers change, and the scales wait for
// context_resume.
void p3d_set_projection(int kind) {
  if (kind < 0 || kind > 3 || kind == g_lib.kind) return;
  const KindHandlers& h = kKinds[kind];
  g_lib.xform = h.xform;
  g_lib.project = h.project;
  g_lib.combined = h.combined;
  const int was = g_lib.kind;
  g_lib.kind = static_cast<std::uint8_t>(kind);
  p3d_context* c = C();
  if (c) {
    if (kind == 3) {
      c->parallel_flag = 1;
      c->clip_mode = 1;
      g_lib.parallel_forced_clip = true;
    } else if (was == 3 && g_lib.parallel_forced_clip) {
      c->parallel_flag = 0;
      c->clip_mode = 0;
      g_lib.parallel_forced_clip = false;
    }
    p3d_compute_projection();
    p3d_select_handlers(P3D_SEL_POLY | P3D_SEL_POLY_SRC | P3D_SEL_SETUP | P3D_SEL_LINE | P3D_SEL_DOT);
  }
}

int p3d_get_clip_mode() { return C()->clip_mode; }
// Mode 1 selects the handlers that do not clip; any other value selects those that do.
void p3d_set_clip_mode(int mode) {
  C()->clip_mode = static_cast<std::uint8_t>(mode);
  p3d_select_handlers(P3D_SEL_POLY | P3D_SEL_POLY_SRC);
}
void p3d_set_poly_mode(int mode) {
  if (C()->poly_mode == std::uint8_t(mode)) return;
  C()->poly_mode = static_cast<std::uint8_t>(mode);
  p3d_select_handlers(P3D_SEL_POLY | P3D_SEL_POLY_SRC | P3D_SEL_SETUP);
}
void p3d_set_texture(p3d_source source) {
  if (C()->source == source) return;
  C()->source = source;
  g_lib.setup_dirty = true;
}
void p3d_force_texture(p3d_source source) {
  C()->source = source;
  g_lib.setup_dirty = true;
}
void p3d_set_color(std::int32_t colour) {
  C()->colour = colour;
  if (gr_canvas* cv = gr_get_canvas()) cv->colour = static_cast<std::uint32_t>(colour);
}
// Lasts until the next P3D_SEL_SETUP selection, which overwrites the flags from the polygon mode.
// Set them after changing the mode, projection or parallel flag.
void p3d_set_interp_flags(std::int32_t flags) { C()->interp_flags = flags; }
bool p3d_get_fog_remap() { return C()->fog_remap_on != 0; }
void p3d_set_fog_remap(bool on) {
  if ((C()->fog_remap_on != 0) == on) return;
  C()->fog_remap_on = on ? 1 : 0;
  g_lib.setup_dirty = true;  // the set-up picks its writer by the switch
}
const std::uint8_t* p3d_get_fog_remap_table() { return C()->fog_remap; }
void p3d_set_fog_remap_table(const std::uint8_t table[256]) {
  std::memcpy(C()->fog_remap, table, sizeof C()->fog_remap);
  g_lib.setup_dirty = true;
}
const std::uint8_t* p3d_active_fog_remap() {
  const p3d_context* c = g_lib.current;
  return c && c->fog_remap_on ? c->fog_remap : nullptr;
}
float p3d_get_near() { return C()->near_dist; }
void p3d_set_near(float distance) {
  C()->near_dist = distance;
  p3d_compute_view_planes();
}
void p3d_set_parallel(int flag) {
  C()->parallel_flag = static_cast<std::uint8_t>(flag);
  p3d_select_handlers(P3D_SEL_SETUP | P3D_SEL_LINE | P3D_SEL_DOT);
}
void p3d_refresh() {
  if (C()) p3d_select_handlers(P3D_SEL_ALL);
}
void p3d_reselect_all() { p3d_select_handlers(P3D_SEL_ALL); }

float p3d_get_pixel_scale() { return float(canvas_w(C()) * double(C()->zoom) * 0.5); }
// Width in pixels of an object of the given size: 640 pixels, zoom 1, size 2 at distance 10 gives
// 640 * 2 / 20 = 64. The distance must not be 0.
float p3d_project_size(float distance, float size) {
  return float(canvas_w(C()) * double(size) * C()->zoom / (2.0 * distance));
}

// Inverts the projection into axes of x forward, y left, z up, relative to the eye. On a 640 wide
// canvas with zoom 1, sx = 639.5 at depth 10 gives y = -(320 * 2 * 10) / 640 = -10, that is 45
// degrees to the right. It needs a canvas and a non-zero zoom.
m3_vector* p3d_unproject(m3_vector* dst, float depth, float sx, float sy) {
  const p3d_context* c = C();
  const double wz = canvas_w(c) * double(c->zoom);
  const double cx = g_lib.cx / 65536.0, cy = g_lib.cy / 65536.0;
  *dst = {depth, float(-(sx - cx) * 2.0 * depth / wz), float(-(sy - cy) * 2.0 * depth * c->aspect / wz)};
  return dst;
}

// Directions from the eye, not positions, in the order top left, top right, bottom right, bottom
// left. The transposed view matrix turns them into world space, which relies on that matrix being
// a pure rotation. p3d_compute_view_planes depends on the order.
void p3d_get_frustum_corners(m3_vector corners[4]) {
  const p3d_context* c = C();
  const double iz = 1.0 / c->zoom;
  const double f = canvas_h(c) * double(c->aspect) / (canvas_w(c) * double(c->zoom));
  const float sx[4] = {-1, 1, 1, -1}, sy[4] = {-1, -1, 1, 1};
  for (int i = 0; i < 4; ++i) {
    const m3_vector d = {float(sx[i] * iz), float(sy[i] * f), 1.0f};
    m3_mat_tmul_vec(&corners[i], &c->view.m, &d);
  }
}

void p3d_compute_projection() {
  p3d_context* c = C();
  if (!c) return;
  const double W = canvas_w(c), H = canvas_h(c);
  const double zoom = c->zoom, aspect = c->aspect;
  // Centre of the pixel grid in 16.16: 640 pixels gives 319.5, stored as 20938752.
  g_lib.cx = trunc32((W * 0.5 - 0.5) * 65536.0);
  g_lib.cy = trunc32((H * 0.5 - 0.5) * 65536.0);
  switch (g_lib.kind) {
    case 0:
      c->scale = {float(zoom), float(W * zoom / (H * aspect)), 1.0f};
      g_lib.fx = float(W * 32768.0);
      g_lib.fy = float(H * 32768.0);
      g_lib.kx = g_lib.ky = 1.0f;
      break;
    case 1:
      c->scale = {float(zoom * 65536.0 * W * 0.5), float(zoom * 65536.0 * W / (2.0 * aspect)), 1.0f};
      g_lib.kx = float(W * 32768.0);
      g_lib.ky = float(H * 32768.0);
      break;
    case 2:
      c->scale = {1, 1, 1};
      g_lib.fx = float(zoom * 65536.0 * W * 0.5);
      g_lib.fy = float(zoom * 65536.0 * W / (2.0 * aspect));
      g_lib.kx = float(1.0 / zoom);
      g_lib.ky = float(H * aspect / (W * zoom));
      break;
    default:  // 3 and none: unchanged
      break;
  }
  // Has to precede the plane update: plane_to_view reads scaled_view and rebuilds it only when
  // view_dirty is set.
  c->view_dirty = c->object_dirty = 1;
  p3d_update_user_planes();
}

void p3d_compute_view_planes() {
  p3d_context* c = C();
  if (!c || !c->canvas) return;  // no frustum without a canvas
  m3_vector k[4], x;
  p3d_get_frustum_corners(k);
  const m3_vector& e = c->camera.t;
  // The corner order of each cross product makes the normals point into the frustum, so a negative
  // distance means outside. The planes are left, right, top, bottom, then near.
  set_plane(&c->view_planes[0], *m3_vec_cross(&x, &k[3], &k[0]), e);
  set_plane(&c->view_planes[1], *m3_vec_cross(&x, &k[1], &k[2]), e);
  set_plane(&c->view_planes[2], *m3_vec_cross(&x, &k[0], &k[1]), e);
  set_plane(&c->view_planes[3], *m3_vec_cross(&x, &k[2], &k[3]), e);
  p3d_plane& nr = c->view_planes[4];
  nr.n = {c->view.m.v[0].z, c->view.m.v[1].z, c->view.m.v[2].z};
  // Moves the plane near_dist ahead of the eye along the normal.
  nr.d = float(-double(m3_vec_dot(&nr.n, &e)) - double(m3_vec_dot(&nr.n, &nr.n)) * c->near_dist);
}

// ---- frames and object transforms ----

static void compute_parallel_xform(p3d_context* c) {
  m3_vector r;
  if (c->parallel_ref_depth != 0.0f)
    r = {0, 0, float(0.5 * c->parallel_ref_depth)};
  else
    m3_xform_apply(&r, &c->view, &c->parallel_ref);
  const double g = 1.0 / r.z;
  c->parallel_rdepth = float(g);
  const double W = canvas_w(c), H = canvas_h(c);
  const double A = double(c->zoom) * 65536.0 * W, B = A * 0.5, Cc = A / (2.0 * c->aspect);
  m3_xform& p = c->parallel;
  p.m.v[0] = {float(B * g), 0, 0};
  p.m.v[1] = {0, float(Cc * g), 0};
  p.m.v[2] = {float(-B * r.x * g * g), float(-Cc * r.y * g * g), 0};
  p.t = {float(W * 32768.0 + B * r.x * g), float(H * 32768.0 + Cc * r.y * g), r.z};
}

void p3d_start_frame() {
  p3d_context* c = C();
  if (!c->view_dirty && !c->object_dirty) return;
  // The eye in object space, used by p3d_check_facing, depends on both camera and object, so it is
  // redone when either changed.
  m3_xform_apply_inverse(&c->camera_local, &c->object, &c->camera.t);
  // The view goes first, as object_to_view is built from scaled_view. Code that sets view_dirty
  // must set object_dirty too, or the product below would stay stale.
  if (c->view_dirty) {
    if (g_lib.kind == 3) {
      compute_parallel_xform(c);
      m3_xform_mul(&c->scaled_view, &c->parallel, &c->view);
    } else {
      c->scaled_view = c->view;
      m3_mat_scale_rows(&c->scaled_view.m, &c->scale);
      m3_vec_mul_elems_in_place(&c->scaled_view.t, &c->scale);
    }
    c->view_dirty = 0;
  }
  if (c->object_dirty) {
    m3_xform_mul(&c->object_to_view, &c->scaled_view, &c->object);
    c->object_dirty = 0;
  }
}

void p3d_end_frame() {}

// Saves the object transform without changing it, so nothing becomes dirty. Growing may move the
// array, which is why stack_top is recomputed from the base.
void p3d_push_xform() {
  p3d_context* c = C();
  if (c->stack_count >= c->stack_capacity) {
    const std::int32_t cap = c->stack_capacity ? c->stack_capacity * 2 : 1;
    // The stack came from MemAlloc: it grows through the same allocator.
    auto* grown = static_cast<m3_xform*>(MemRealloc(c->stack_base, sizeof(m3_xform) * cap));
    if (!grown) ReportError(1, "p3d_push_xform(): out of memory growing the transform stack\n");
    c->stack_base = grown;
    c->stack_capacity = cap;
  }
  c->stack_base[c->stack_count++] = c->object;
  c->stack_top = c->stack_base + c->stack_count;
}

void p3d_end_object() {
  p3d_context* c = C();
  if (c->stack_count <= 0) {
    // Unpaired pop: a caller error; keep the transform rather than read below the stack.
    CriticalMsg("p3d_end_object: transform stack empty", "p3d", __LINE__);
    return;
  }
  c->object = c->stack_base[--c->stack_count];
  c->stack_top = c->stack_base + c->stack_count;
  c->object_dirty = 1;
}

// The point is given in the axes of the enclosing object, so nested objects accumulate. Pair each
// start with one p3d_end_object.
void p3d_start_object_at(const m3_vector* point) {
  p3d_push_xform();
  p3d_context* c = C();
  m3_vector t;
  m3_xform_apply(&t, &c->object, point);
  c->object.t = t;
  c->object_dirty = 1;
}

void p3d_start_object_axis(const m3_vector* point, m3_angle angle, int axis) {
  // Already marks the object dirty, so the rotation below needs no flag of its own. Any axis other
  // than 0 or 1 turns about z.
  p3d_start_object_at(point);
  m3_matrix& m = C()->object.m;
  switch (axis) {
    case 0: m3_mat_rotate_x(&m, &m, angle); break;
    case 1: m3_mat_rotate_y(&m, &m, angle); break;
    default: m3_mat_rotate_z(&m, &m, angle); break;
  }
}

void p3d_start_object_angles(const m3_vector* point, const m3_angvec* angles, int order_flags) {
  m3_xform x;
  m3_mat_from_angles_ordered(&x.m, angles, order_flags);
  x.t = *point;
  p3d_start_object_xform(&x);
}

void p3d_start_object_xform(const m3_xform* xform) {
  p3d_push_xform();
  p3d_context* c = C();
  // The product is written over one of its operands, so it works from a copy.
  const m3_xform prev = c->object;
  m3_xform_mul(&c->object, &prev, xform);
  c->object_dirty = 1;
}

// Applies the matrix without translation. It includes the projection scale, so the result is not a
// unit vector for kinds 0 and 1 even if v is.
m3_vector* p3d_rotate_to_view(m3_vector* dst, const m3_vector* v) {
  return m3_mat_mul_vec(dst, &C()->object_to_view.m, v);
}
m3_vector* p3d_rotate_to_object(m3_vector* dst, const m3_vector* v) {
  return m3_mat_tmul_vec(dst, &C()->object.m, v);
}

// ---- points, polygons, lines, tests ----

void p3d_transform_points(int count, p3d_point* out, const m3_vector* in) {
  if (g_lib.combined) {
    g_lib.combined(count, out, in);
  } else if (g_lib.xform) {
    g_lib.xform(count, out, in);
    g_lib.project(count, out);
  }
}

int p3d_draw_poly(int count, p3d_point** points) {
  return g_lib.poly ? g_lib.poly(count, points) : 16;
}
int p3d_draw_poly_source(int count, p3d_point** points, p3d_source source) {
  return g_lib.poly_src ? g_lib.poly_src(count, points, source) : 16;
}

int p3d_draw_line(p3d_point* a, p3d_point* b) {
  p3d_point* ends[2] = {a, b};
  if (C()->clip_mode != 1) {
    // The clipper gets its own input array because it writes the surviving ends into the other
    // one.
    p3d_point* const in[2] = {a, b};
    if (!p3d_clip_line(in, ends)) return 16;
  }
  return g_lib.line ? g_lib.line(ends[0], ends[1]) : 16;
}

int p3d_draw_dot(p3d_point* p) { return g_lib.dot ? g_lib.dot(p) : 16; }

namespace {
// Bits of the world-space tests: view planes from near down to left, then the
// user planes from last to first, shifting left before each.
template <typename Behind>
std::uint32_t world_bits(const p3d_context* c, Behind behind) {
  std::uint32_t bits = 0;
  for (int j = 4; j >= 0; --j) bits = (bits << 1) | (behind(c->view_planes[j]) ? 1u : 0u);
  const int n = c->plane_count < P3D_MAX_USER_PLANES ? c->plane_count : P3D_MAX_USER_PLANES;
  for (int k = n - 1; k >= 0; --k) bits = (bits << 1) | (behind(c->planes[k].world) ? 1u : 0u);
  return bits;
}
}  // namespace

std::uint32_t p3d_point_outcode(const m3_vector* p) {
  return world_bits(C(), [&](const p3d_plane& pl) { return plane_dist(pl, *p) < 0; });
}

// The result has a bit for each plane the sphere lies wholly behind; crossing has one for each
// plane that any part of it is behind, wholly hidden spheres included. User planes need unit
// normals for the radius to be meaningful.
std::uint32_t p3d_sphere_outcode(const m3_vector* centre, float radius, std::uint32_t* crossing) {
  const p3d_context* c = C();
  if (crossing) *crossing = world_bits(c, [&](const p3d_plane& pl) { return plane_dist(pl, *centre) - radius < 0; });
  return world_bits(c, [&](const p3d_plane& pl) { return plane_dist(pl, *centre) + radius < 0; });
}

std::uint32_t p3d_box_outcode(const m3_vector* mn, const m3_vector* mx, int* count) {
  int n = 0;
  const std::uint32_t bits = world_bits(C(), [&](const p3d_plane& pl) {
    // The corner with the smallest distance: if even that one is in front, the whole box is. The
    // opposite corner, far_c, has the largest distance, and when it too is behind, the box is
    // fully outside. A count of 0 therefore means no plane cuts or hides the box.
    const m3_vector near_c = {pl.n.x < 0 ? mx->x : mn->x, pl.n.y < 0 ? mx->y : mn->y, pl.n.z < 0 ? mx->z : mn->z};
    if (plane_dist(pl, near_c) >= 0) return false;
    ++n;
    const m3_vector far_c = {pl.n.x < 0 ? mn->x : mx->x, pl.n.y < 0 ? mn->y : mx->y, pl.n.z < 0 ? mn->z : mx->z};
    return plane_dist(pl, far_c) < 0;
  });
  if (count) *count = n;
  return bits;
}

namespace {
void plane_to_view(p3d_context* c, p3d_user_plane* up) {
  if (g_lib.kind == 3) return;
  if (c->view_dirty) p3d_start_frame();
  m3_vector n;
  m3_mat_mul_vec(&n, &c->view.m, &up->world.n);
  // View points are multiplied by the scale, so normals are divided by it. Together with the shift
  // in d this gives a view point the same signed distance as its world point has.
  n = {n.x / c->scale.x, n.y / c->scale.y, n.z / c->scale.z};
  up->view.n = n;
  up->view.d = float(up->world.d - double(m3_vec_dot(&n, &c->scaled_view.t)));
}
}  // namespace

void p3d_push_user_plane(const p3d_plane* plane) {
  p3d_context* c = C();
  if (c->plane_count >= P3D_MAX_USER_PLANES) {
    // No outcode bit left for it.
    CriticalMsg("p3d_push_user_plane: too many user planes", "p3d", __LINE__);
    return;
  }
  if (c->plane_count >= c->plane_capacity) {
    const std::int32_t cap = c->plane_capacity ? c->plane_capacity * 2 : 1;
    auto* grown = static_cast<p3d_user_plane*>(MemRealloc(c->planes, sizeof(p3d_user_plane) * cap));
    if (!grown) ReportError(1, "p3d_push_user_plane(): out of memory growing the user planes\n");
    c->planes = grown;
    c->plane_capacity = cap;
  }
  p3d_user_plane* up = &c->planes[c->plane_count++];
  up->world = *plane;
  // plane_to_view leaves the plane untouched for kind 3, so this gives the view form a defined
  // value.
  up->view = *plane;
  plane_to_view(c, up);
}

void p3d_pop_user_plane() {
  p3d_context* c = C();
  if (c->plane_count > 0) --c->plane_count;
}

void p3d_update_user_planes() {
  p3d_context* c = C();
  for (int i = 0; i < c->plane_count; ++i) plane_to_view(c, &c->planes[i]);
}

// Works in object space with camera_local, which is current only after p3d_start_frame. True means
// the normal points towards the eye.
bool p3d_check_facing(const m3_vector* point, const m3_vector* normal) {
  const m3_vector& e = C()->camera_local;
  const m3_vector d = {point->x - e.x, point->y - e.y, point->z - e.z};
  return m3_vec_dot(&d, normal) < 0;
}

// No eye position is subtracted, so the points must be relative to the eye. The points (0,0,1),
// (1,0,1), (0,1,1) give n = (0,0,-1) and a product of -1: facing, in agreement with front_facing.
bool p3d_check_poly_facing(const m3_vector* p0, const m3_vector* p1, const m3_vector* p2) {
  m3_vector a, b, n;
  m3_vec_sub(&a, p2, p1);
  m3_vec_sub(&b, p1, p0);
  m3_vec_cross(&n, &a, &b);
  return m3_vec_dot(p0, &n) < 0;
}

namespace {
// Transforms and draws a wire shape: corners in object space, edges as index pairs.
int draw_wire(int npts, const m3_vector* corners, int nedges, const std::uint8_t (*edges)[2]) {
  const std::size_t bytes = std::size_t(npts) * g_lib.stride;
  auto* buf = static_cast<p3d_point*>(p3d_temp_alloc(bytes));
  if (!buf) return 16;
  p3d_transform_points(npts, buf, corners);
  for (int i = 0; i < nedges; ++i) p3d_draw_line(at(buf, edges[i][0]), at(buf, edges[i][1]));
  p3d_temp_free(buf);
  return 0;
}
// Corners 0 to 3 ring the low z face and 4 to 7 the high z face, with corner i + 4 above corner i.
// The corner list in p3d_draw_wire_box must keep this order.
constexpr std::uint8_t kBoxEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                           {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
}  // namespace

int p3d_draw_wire_box(const m3_vector* mn, const m3_vector* mx) {
  const m3_vector k[8] = {{mn->x, mn->y, mn->z}, {mx->x, mn->y, mn->z}, {mx->x, mx->y, mn->z},
                          {mn->x, mx->y, mn->z}, {mn->x, mn->y, mx->z}, {mx->x, mn->y, mx->z},
                          {mx->x, mx->y, mx->z}, {mn->x, mx->y, mx->z}};
  return draw_wire(8, k, 12, kBoxEdges);
}

int p3d_draw_wire_cube(float half_size) {
  const m3_vector mn = {-half_size, -half_size, -half_size}, mx = {half_size, half_size, half_size};
  return p3d_draw_wire_box(&mn, &mx);
}

int p3d_draw_wire_cylinder(float radius, float height) {
  m3_vector k[32];
  for (int i = 0; i < 16; ++i) {
    const double a = i * 2.0 * kPi / 16.0;
    const float x = float(radius * std::cos(a)), y = float(radius * std::sin(a));
    k[i] = {x, y, 0};
    k[16 + i] = {x, y, height};
  }
  std::uint8_t edges[48][2];
  for (int i = 0; i < 16; ++i) {
    // Adding 15 instead of subtracting 1 keeps the index from going negative: i = 0 pairs with 15.
    // Each i adds a bottom edge, a top edge and an upright.
    const int prev = (i + 15) % 16;
    edges[3 * i][0] = std::uint8_t(prev);
    edges[3 * i][1] = std::uint8_t(i);
    edges[3 * i + 1][0] = std::uint8_t(16 + prev);
    edges[3 * i + 1][1] = std::uint8_t(16 + i);
    edges[3 * i + 2][0] = std::uint8_t(i);
    edges[3 * i + 2][1] = std::uint8_t(16 + i);
  }
  return draw_wire(32, k, 48, edges);
}

// ---- texture vectors ----

namespace {
PtGradients g_grad;
pt_screen_consts g_screen;
bool g_prescaled = false;
}  // namespace

PtGradients& pt_gradients() { return g_grad; }
pt_screen_consts& pt_screen() { return g_screen; }
bool& pt_view_prescaled() { return g_prescaled; }

// For a plane P + u*A + v*B seen through the ray (x, y, 1), the products with B×P, P×A and A×B are
// in the ratio u : v : 1. Each is linear in x and y, so it is kept as a start value with two
// per-pixel steps, and u and v come from dividing by the third.
void pt_set_texture_vectors(const m3_vector* P, const m3_vector* A, const m3_vector* B) {
  auto cross = [](const m3_vector& a, const m3_vector& b, double out[3]) {
    out[0] = double(a.y) * b.z - double(a.z) * b.y;
    out[1] = double(a.z) * b.x - double(a.x) * b.z;
    out[2] = double(a.x) * b.y - double(a.y) * b.x;
  };
  double bp[3], pa[3], ab[3];
  cross(*B, *P, bp);
  cross(*P, *A, pa);
  cross(*A, *B, ab);
  const double* t[3] = {bp, pa, ab};
  PtGradients& g = g_grad;
  for (int k = 0; k < 3; ++k) {
    g.dx[k] = t[k][0];
    g.dy[k] = t[k][1];
    g.value[k] = t[k][2];
    if (g_prescaled) {
      // Prescaled x and y carry an extra 65536, which enters the third component twice and the
      // others once; one factor is removed so that all three match.
      g.value[k] = g.value[k] * (1.0 / 65536.0) - g_screen.half_w * g.dx[k] - g_screen.half_h * g.dy[k];
    } else {
      // Pixel 0 corresponds to -1 in both directions. This must use the steps before they are
      // converted to per-pixel units below.
      g.value[k] -= g.dx[k] + g.dy[k];
      g.dx[k] *= g_screen.inv_half_w;
      g.dy[k] *= g_screen.inv_half_h;
    }
    g.value[k] += 0.5 * (g.dx[k] + g.dy[k]);  // refer to the pixel centre
    // Only the u and v rows go to 16.16; the divisor stays unscaled, so the quotients come out as
    // fixed point.
    if (k < 2) {
      g.value[k] *= 65536.0;
      g.dx[k] *= 65536.0;
      g.dy[k] *= 65536.0;
    }
  }
}

// ---- driver interface ----

void p3d_set_driver_prims(const p3d_setup_fn* setup_table, p3d_poly_fn poly, p3d_line_fn line, p3d_dot_fn dot) {
  g_lib.setup_table = setup_table;
  g_lib.drv_poly = poly;
  g_lib.drv_line = line;
  g_lib.drv_dot = dot;
}

void p3d_select_handlers(int what) {
  p3d_library& l = L();
  const p3d_context* c = l.current;
  const std::uint8_t mode = c ? c->poly_mode : 0;
  const int clip = c ? c->clip_mode : 0;
  const int parallel = c ? (c->parallel_flag ? 1 : 0) : 0;
  l.poly_draw = l.drv_poly;
  if ((what & (P3D_SEL_POLY | P3D_SEL_POLY_SRC)) && (mode & P3D_PM_KEEP) == 0) {
    // With clipping on and P3D_PM_CULL set the index is 1 + 2 = 3, the handler that culls and then
    // clips. P3D_PM_KEEP skips this block and leaves the installed handlers in place.
    const int idx = (clip != 1 ? 1 : 0) + 2 * ((mode & P3D_PM_CULL) ? 1 : 0);
    if (what & P3D_SEL_POLY) l.poly = kPolyHandlers[idx];
    if (what & P3D_SEL_POLY_SRC) l.poly_src = kSrcHandlers[idx];
  }
  if (what & P3D_SEL_SETUP) {
    const int kind = (mode >> 2) & 15;
    // The table holds pairs per kind, perspective then parallel: kind 5 with the parallel flag set
    // reads entry 11.
    l.setup = l.setup_table ? l.setup_table[2 * kind + parallel] : nullptr;
    if (l.current) l.current->interp_flags = kInterpByKind[kind];
    l.setup_dirty = true;
  }
  if (what & P3D_SEL_LINE) l.line = l.drv_line;
  if (what & P3D_SEL_DOT) l.dot = l.drv_dot;
}

// Hands out pointers into the points, not copies, so they last only as long as the points do.
void p3d_points_to_screen(int count, p3d_point** points, gr_vertex** out) {
  for (int i = 0; i < count; ++i) out[i] = &points[i]->sv;
}


