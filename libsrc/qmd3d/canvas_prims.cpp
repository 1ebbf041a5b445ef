/*
 * Draws polygons, lines and dots on the current canvas in software, through a table of set-up
 * entries handed to the p3d library. A set-up entry chooses the drawing routine, clip type and fog
 * remap and records them in the shared g_sw; a later polygon call turns its points into screen
 * vertices and passes them to the recorded routine. That routine fans the polygon into triangles
 * directly, after clipping, or cell by cell. Set-up must therefore precede drawing. For polygons,
 * 0 means drawn and 16 means refused or nothing left.
 */
#include "qmd3d/canvas_prims.h"

#include <algorithm>
#include <cstring>

#include "g2/flat.h"
#include "g2/ops.h"
#include "g2/palette.h"
#include "g2/span.h"
#include "g2/state.h"
#include "qmd3d/pt_main.h"

namespace {

qmd3d_sw_state g_sw;

// Largest coordinate magnitude the clipper accepts; the difference of two such values still fits a
// signed 32-bit integer.
constexpr std::int32_t kCoordLimit = 0x1FFFFFFF;

// ---- screen clipper ----

inline std::uint32_t code_of(const gr_vertex* v, const gr_rect_fix& r) {
  // One bit per side: 1 left, 2 top, 4 right, 8 bottom, so beyond the upper left corner gives 3. A
  // vertex exactly on an edge counts as inside.
  std::uint32_t c = 0;
  if (v->x < r.left) c |= 1;
  else if (v->x > r.right) c |= 4;
  if (v->y < r.top) c |= 2;
  else if (v->y > r.bottom) c |= 8;
  return c;
}

// u·w and v·w change linearly across the screen where plain u and v do not, so cross can
// interpolate them. The flag keeps a vertex that is clipped against several cells from being
// multiplied twice.
inline void premultiply(gr_vertex* v) {
  if (v->flags & GR_VERTEX_UVW) return;
  v->u *= v->w;
  v->v *= v->w;
  v->flags |= GR_VERTEX_UVW;
}

// Divides u and v by w again (gr_unmultiply_uv).
void unmultiply(int n, gr_vertex** v) {
  for (int i = 0; i < n; ++i) {
    if (!(v[i]->flags & GR_VERTEX_UVW)) continue;
    const float inv = 1.0f / v[i]->w;
    v[i]->u *= inv;
    v[i]->v *= inv;
    v[i]->flags &= ~GR_VERTEX_UVW;
  }
}

inline float lerpf(float a, float b, float t) { return a + (b - a) * t; }

// Working memory of one gr_clip_vertices call: each pass reads one list of pointers and writes the
// other, and the pool holds the vertices made by cross.
struct Scratch {
  gr_vertex** list[2];
  int list_cap;
  gr_vertex* pool;
  int pool_used, pool_cap;
};

// Crossing of boundary b (0 left, 1 right, 2 top, 3 bottom) by edge p-q.
gr_vertex* cross(Scratch& s, int b, fix bound, const gr_vertex* p, const gr_vertex* q, int type,
                 const gr_rect_fix& r) {
  if (s.pool_used >= s.pool_cap) return nullptr;
  // The same point whichever polygon shares the edge: order by x, then y.
  if (q->x < p->x || (q->x == p->x && q->y < p->y)) std::swap(p, q);
  gr_vertex* n = &s.pool[s.pool_used++];
  *n = gr_vertex{};
  float t;
  // The ends lie on opposite sides of the bound, so the divisor is not zero. With p->x = 0, q->x =
  // 400 and bound 100, t is 0.25 and y moves a quarter of the way to q->y.
  if (b < 2) {
    t = float(double(bound) - p->x) / float(double(q->x) - p->x);
    n->x = bound;
    n->y = static_cast<fix>(p->y + (double(q->y) - p->y) * t);
    n->flags = code_of(n, r) & (2 | 8);
  } else {
    t = float(double(bound) - p->y) / float(double(q->y) - p->y);
    n->y = bound;
    n->x = static_cast<fix>(p->x + (double(q->x) - p->x) * t);
    n->flags = 0;
  }
  // Type 1 carries i; 3 carries u and v; 4 all three; 5 is u, v and w; 6 adds i to those and 7
  // also extra. What a type lacks stays zero.
  if (type == 1 || type == 4 || type >= 6) n->i = lerpf(p->i, q->i, t);
  if (type >= 3) {
    n->u = lerpf(p->u, q->u, t);
    n->v = lerpf(p->v, q->v, t);
  }
  if (type >= 5) {
    n->w = lerpf(p->w, q->w, t);
    // Both ends were premultiplied, so the new u and v are products too and need the same division
    // later.
    n->flags |= GR_VERTEX_UVW;
  }
  if (type == 7) n->extra = lerpf(p->extra, q->extra, t);
  return n;
}

// ---- clip-and-draw routines ----

int draw_fan(int n, gr_vertex** v) {
  if (n < 3 || n > QMD3D_MAX_POLY) return 16;
  // The rounded rows go to copies: the callers' vertices are shared with
  // neighbouring polygons and with the other screen cells of this one, which
  // must clip against the same edges, or pixels on them go missing.
  gr_vertex copy[QMD3D_MAX_POLY];
  for (int i = 0; i < n; ++i) {
    copy[i] = *v[i];
    // Rounds up to a multiple of 4096: 4097 becomes 8192, while 8192 stays.
    copy[i].y = static_cast<fix>((static_cast<std::uint32_t>(v[i]->y) + 4095u) & ~4095u);
  }
  gr_poly_state* s = gr_cur_poly();
  for (int i = 2; i < n; ++i) gr_draw_triangle(s, &copy[0], &copy[i - 1], &copy[i]);
  return 0;
}

// Clips to the canvas rectangle and fans what is left. The new vertices share a block with the
// list, so it is freed only after drawing, and also when nothing is left, since a refused clip may
// have allocated it.
int clip_draw(int n, gr_vertex** v) {
  gr_vertex** out = nullptr;
  const int m = gr_clip_vertices(n, g_sw.clip_type, v, &out);
  const int r = m >= 3 ? draw_fan(m, out) : 16;
  if (out && out != v) p3d_temp_free(out);
  return r;
}

// Cuts the polygon along a grid of cells 2^20 units wide by setting the canvas clip to one cell
// after another and clipping the same vertices each time. One drawn cell is enough for success.
int draw_tiled(int n, gr_vertex** v) {
  if (n < 3) return 16;
  gr_canvas* c = gr_get_canvas();
  if (!c) return 16;
  fix x0 = v[0]->x, x1 = v[0]->x, y0 = v[0]->y, y1 = v[0]->y;
  for (int i = 0; i < n; ++i) {
    // A stale flag would make premultiply skip a vertex whose u and v are still plain.
    v[i]->flags = 0;
    x0 = std::min(x0, v[i]->x);
    x1 = std::max(x1, v[i]->x);
    y0 = std::min(y0, v[i]->y);
    y1 = std::max(y1, v[i]->y);
  }
  // Equal top 12 bits mean the same cell: 0x00100000 and 0x001FFFFF match, 0x00200000 does not.
  const std::uint32_t cell = 0xFFF00000u;
  if ((std::uint32_t(x0) & cell) == (std::uint32_t(x1) & cell) && (std::uint32_t(y0) & cell) == (std::uint32_t(y1) & cell))
    return draw_fan(n, v);
  const gr_rect_fix saved = c->clip;
  // Only cells that meet the clip rectangle; each cell is limited to it, so
  // the tiles never widen what the caller allowed.
  const std::int64_t cx0 = std::max<std::int64_t>(x0, saved.left) >> 20, cx1 = std::min<std::int64_t>(x1, saved.right) >> 20;
  const std::int64_t cy0 = std::max<std::int64_t>(y0, saved.top) >> 20, cy1 = std::min<std::int64_t>(y1, saved.bottom) >> 20;
  int result = 16;
  for (std::int64_t cy = cy0; cy <= cy1; ++cy) {
    for (std::int64_t cx = cx0; cx <= cx1; ++cx) {
      // With x from 0x00080000 to 0x00280000 and a clip from 0 to 0x00240000, cx runs from 0 to 2
      // and the last cell is cut to 0x00200000..0x00240000.
      const fix l = std::max<fix>(fix(cx << 20), saved.left), t = std::max<fix>(fix(cy << 20), saved.top);
      const fix r = std::min<fix>(fix((cx + 1) << 20), saved.right), b = std::min<fix>(fix((cy + 1) << 20), saved.bottom);
      // A clip edge lying exactly on a cell border leaves a cell without width or height.
      if (l >= r || t >= b) continue;
      gr_set_clip(c, l, t, r, b);
      if (clip_draw(n, v) == 0) result = 0;
    }
  }
  // The clipper divides only the vertices that survive in a cell; those cut off keep their
  // products. The flag finds them here, so the caller gets plain u and v back.
  unmultiply(n, v);
  gr_set_clip(c, saved.left, saved.top, saved.right, saved.bottom);
  return result;
}

int pt_clip_draw(int n, gr_vertex** v) {
  gr_vertex** out = nullptr;
  const int m = gr_clip_vertices(n, g_sw.clip_type, v, &out);
  const int r = m >= 3 && pt_draw_3d(m, out) == 0 ? 0 : 16;
  if (out && out != v) p3d_temp_free(out);
  return r;
}

// Selected when set-up fails, so that polygons are refused instead of drawn with the previous
// set-up.
int draw_nothing(int, gr_vertex**) { return 16; }

// ---- set-up table ----

enum Op { OP_FLAT, OP_GOURAUD, OP_PERSP, OP_LIT_PERSP, OP_TEX, OP_LIT_TEX };

// Null, from a missing table or an empty slot, makes prepare_inner select draw_nothing.
gr_poly_setup_fn driver_op(Op op) {
  const gr_prim_ops* p = gr_get_prim_ops();
  if (!p) return nullptr;
  switch (op) {
    case OP_FLAT: return p->flat_setup;
    case OP_GOURAUD: return p->gouraud_setup;
    case OP_PERSP: return p->persp_setup;
    case OP_LIT_PERSP: return p->lit_persp_setup;
    case OP_TEX: return p->tex_setup;
    default: return p->lit_tex_setup;
  }
}

// While the context's fog remap is on, textures are drawn through it: an
// 8-bit page that copies texels remaps them instead; a 16-bit page looks the
// remapped index up in its colour table. Restored when the scope ends.
class FogScope {
 public:
  explicit FogScope(const std::uint8_t* fog) {
    c_ = fog ? gr_get_canvas() : nullptr;
    if (!c_) return;
    if (c_->bm.type == BMT_FLAT16) {
      base_ = gr_get_cur_color_table();
      if (!base_) return;
      // Joins both lookups: with fog[5] = 9, texel 5 takes the colour base_[9].
      for (int i = 0; i < 256; ++i) colours_[i] = base_[fog[i]];
      gr_select_color_table(colours_);
    } else if (c_->fill == FILL_COPY) {
      fill_ = c_->fill;
      param_ = c_->fill_param;
      c_->fill = FILL_REMAP;
      c_->fill_param = reinterpret_cast<std::uintptr_t>(fog);
      swapped_ = true;
    }
  }
  // base_ and swapped_ tell which change was made, at most one of the two. The fill goes back to
  // the canvas saved in c_, whichever is current by then.
  ~FogScope() {
    if (base_) gr_select_color_table(base_);
    if (swapped_) c_->fill = fill_, c_->fill_param = param_;
  }
  FogScope(const FogScope&) = delete;
  FogScope& operator=(const FogScope&) = delete;

 private:
  gr_canvas* c_ = nullptr;
  const std::uint16_t* base_ = nullptr;
  std::uint16_t colours_[256] = {};
  std::int32_t fill_ = 0;
  std::uintptr_t param_ = 0;
  bool swapped_ = false;
};

void prepare_inner(Op op, p3d_source src, int (*routine)(int, gr_vertex**), int clip_type, std::uint32_t attrs);

void prepare(Op op, p3d_source src, int (*routine)(int, gr_vertex**), int clip_type, std::uint32_t attrs) {
  const std::uint8_t* fog = p3d_active_fog_remap();
  const bool textured = op >= OP_PERSP;
  // Kept for qmd3d_canvas_poly, which opens its own scope around each draw. Untextured ops store
  // null because their colour is already remapped below.
  g_sw.fog = textured ? fog : nullptr;
  if (!textured) {
    // A flat colour on an 8-bit page is an index: remapped here.
    gr_canvas* c = gr_get_canvas();
    if (fog && c && c->bm.type != BMT_FLAT16) src = fog[src & 0xFF];
  }
  // Open during set-up too, so the driver's function sees the same fill or colour table as the
  // later draw.
  FogScope scope(g_sw.fog);
  prepare_inner(op, src, routine, clip_type, attrs);
}

// src is a colour for the untextured ops and the address of a gr_bitmap for the others. A
// perspective texture is offered to the portal mappers first; only if they decline does the
// driver's set-up run.
void prepare_inner(Op op, p3d_source src, int (*routine)(int, gr_vertex**), int clip_type, std::uint32_t attrs) {
  g_sw.portal = false;
  const bool textured = op >= OP_PERSP;
  const gr_bitmap* tex = textured ? reinterpret_cast<const gr_bitmap*>(src) : nullptr;
  if (!textured) {
    if (gr_canvas* c = gr_get_canvas()) c->colour = static_cast<std::uint32_t>(src);
  }
  if ((op == OP_PERSP || op == OP_LIT_PERSP) && pt_take_texture(tex, op == OP_LIT_PERSP)) {
    g_sw.portal = true;  // the portal mappers draw it, clipped once to the canvas
    g_sw.routine = pt_clip_draw;
    g_sw.clip_type = op == OP_LIT_PERSP ? 6 : 5;
    g_sw.tex = tex;
    return;
  }
  const gr_poly_setup_fn fn = driver_op(op);
  if (!fn || (textured && !tex) || fn(gr_cur_poly(), tex) != 0) {
    g_sw.routine = draw_nothing;  // no span loop for this canvas or texture
    return;
  }
  g_sw.routine = routine;
  g_sw.clip_type = clip_type;
  g_sw.attrs = attrs;
  g_sw.tex = tex;
  g_sw.tex_w = tex ? tex->w : 0;
  g_sw.tex_h = tex ? tex->h : 0;
  g_sw.levels = float(gr_get_shade_levels());
  gr_cur_poly()->ew.mask = attrs;
}

// A table slot receives only the source, so the other choices are fixed per instantiation: R
// indexes kRoutines, T is the clip type and A the attribute mask, 1 for lit, 6 for texture, 7 for
// both.
template <Op O, int R, int T, std::uint32_t A>
void entry(p3d_source src) {
  constexpr int (*kRoutines[])(int, gr_vertex**) = {draw_fan, clip_draw, draw_tiled};
  prepare(O, src, kRoutines[R], T, A);
}
void entry_none(p3d_source) {
  g_sw.portal = false;
  g_sw.routine = draw_nothing;
}

// Indexes into kRoutines in entry; both must keep the same order.
enum { FAN = 0, CLIP_FAN = 1, TILED = 2 };

// Entry 2·kind + parallel flag.
const p3d_setup_fn kSetupTable[P3D_SETUP_ENTRIES] = {
    entry<OP_FLAT, FAN, QMD3D_CLIP_NONE, 0>,          entry<OP_FLAT, CLIP_FAN, 0, 0>,            // 0 flat
    entry<OP_GOURAUD, FAN, QMD3D_CLIP_NONE, 1>,       entry<OP_GOURAUD, CLIP_FAN, 1, 1>,         // 1 lit
    entry_none, entry_none, entry_none, entry_none,   entry_none, entry_none, entry_none, entry_none,
    entry_none, entry_none, entry_none, entry_none,                                               // 2-7
    entry<OP_PERSP, TILED, 5, 6>,                     entry<OP_TEX, TILED, 5, 6>,                // 8 texture
    entry<OP_LIT_PERSP, TILED, 6, 7>,                 entry<OP_LIT_TEX, TILED, 6, 7>,            // 9 lit texture
    entry_none, entry_none, entry_none, entry_none,                                               // 10, 11
    entry<OP_TEX, FAN, QMD3D_CLIP_NONE, 6>,           entry<OP_TEX, CLIP_FAN, 3, 6>,             // 12 linear
    entry<OP_LIT_TEX, FAN, QMD3D_CLIP_NONE, 7>,       entry<OP_LIT_TEX, CLIP_FAN, 4, 7>,         // 13 lit linear
    entry_none, entry_none, entry_none, entry_none,                                               // 14, 15
};

// Callback for ClipLineFix; the first two values of each clipped end are its x and y.
int line_draw(ClipPointFix* p0, ClipPointFix* p1, int) {
  const gr_prim_ops* p = gr_get_prim_ops();
  if (!p || !p->line) return 16;
  const gr_point_fix a = {p0->w[0], p0->w[1]}, b = {p1->w[0], p1->w[1]};
  p->line(&a, &b);
  return 0;
}

}  // namespace

qmd3d_sw_state& qmd3d_sw() { return g_sw; }
void qmd3d_sw_reset() { g_sw = qmd3d_sw_state{}; }

const p3d_setup_fn* qmd3d_canvas_setup_table() { return kSetupTable; }

void qmd3d_install_canvas_prims() {
  // The span preparations behind the primitive tables' polygon slots.
  for (int k = 0; k < GR_PRIM_KINDS; ++k) gr_span_fill_prim_table(gr_prim_table(k), k);
  p3d_set_driver_prims(kSetupTable, qmd3d_canvas_poly, qmd3d_canvas_line, qmd3d_canvas_dot);
  p3d_reselect_all();
}

int qmd3d_draw_poly(int count, gr_vertex** v) {
  if (!g_sw.routine) return 16;
  return g_sw.routine(count, v);
}

int qmd3d_canvas_poly(int count, p3d_point** points) {
  p3d_library& l = p3d_lib();
  // A pending set-up runs first because it decides the routine and fog used below. It precedes the
  // count check, so a refused polygon clears the mark too.
  if (l.setup_dirty) {
    if (l.setup) l.setup(l.current ? l.current->source : 0);
    l.setup_dirty = false;
  }
  if (count < 3 || count > QMD3D_MAX_POLY) return 16;
  gr_vertex* list[QMD3D_MAX_POLY];
  p3d_points_to_screen(count, points, list);
  FogScope scope(g_sw.fog);
  return qmd3d_draw_poly(count, list) == 0 ? 0 : 16;
}

int qmd3d_canvas_line(p3d_point* a, p3d_point* b) {
  ClipPointFix p0 = {{a->sv.x, a->sv.y, 0, 0, 0, 0}}, p1 = {{b->sv.x, b->sv.y, 0, 0, 0, 0}};
  return ClipLineFix(&p0, &p1, line_draw, CLIP_ATTR_NONE);
}

// Plots in the canvas's current colour, which the untextured set-ups write.
int qmd3d_canvas_dot(p3d_point* p) {
  const gr_canvas* c = gr_get_canvas();
  if (!c) return 16;
  const ClipPointFix pt = {{p->sv.x, p->sv.y, 0, 0, 0, 0}};
  return gr_plot_fix(c->colour, &pt);
}

int qmd3d_draw_bitmap_poly(const gr_bitmap* bitmap, int count, const qmd3d_screen_point* pts) {
  if (count < 3 || count > QMD3D_MAX_POLY || !bitmap) return 16;
  // Slot 25 is kind 12 with the parallel flag: linear texture, clipped fan, type 3. It must run
  // before the loop, which divides by the levels and texture size it stores.
  kSetupTable[2 * 12 + 1](reinterpret_cast<p3d_source>(bitmap));
  auto* vs = static_cast<gr_vertex*>(p3d_temp_alloc(sizeof(gr_vertex) * count));
  if (!vs) return 16;
  gr_vertex* list[QMD3D_MAX_POLY];
  for (int i = 0; i < count; ++i) {
    gr_vertex& v = vs[i];
    v = gr_vertex{};
    v.x = pts[i].x;
    v.y = pts[i].y;
    v.i = float(pts[i].i / 65536.0 / g_sw.levels);
    // Texels in 16.16 become a fraction of the texture: 0x200000 is 32 texels, or 0.5 at a width
    // of 64. A size of 0 counts as 1 to avoid dividing by zero.
    v.u = float(pts[i].u / 65536.0 / (g_sw.tex_w ? g_sw.tex_w : 1));
    v.v = float(pts[i].v / 65536.0 / (g_sw.tex_h ? g_sw.tex_h : 1));
    v.w = float(pts[i].w / 65536.0);
    list[i] = &v;
  }
  const int r = qmd3d_draw_poly(count, list);
  p3d_temp_free(vs);
  return r;
}

// Clips against one side after another and returns the vertex count, 0 if refused or nothing is
// left. The result is either v itself or a temporary block that the caller must free after use,
// even when the count is 0.
int gr_clip_vertices(int count, int type, gr_vertex** v, gr_vertex*** result) {
  *result = v;
  const gr_canvas* c = gr_get_canvas();
  if (count < 1 || !c) return 0;
  const gr_rect_fix r = {c->clip.left, c->clip.top, c->clip.right, c->clip.bottom};
  std::uint32_t cc_or = 0, cc_and = ~0u;
  for (int i = 0; i < count; ++i) {
    if (v[i]->x > kCoordLimit || v[i]->x < -kCoordLimit || v[i]->y > kCoordLimit || v[i]->y < -kCoordLimit) return 0;
    const std::uint32_t cc = code_of(v[i], r);
    v[i]->flags = (v[i]->flags & 0xF0) | cc;
    cc_or |= cc;
    cc_and &= cc;
  }
  // A bit common to every vertex puts the whole polygon beyond one side; no bit at all means it
  // needs no clipping, and the input list is returned.
  if (cc_and) return 0;
  if (!cc_or) return count;

  // Two lists and the new vertices in one scratch block.  A convex polygon
  // gains at most one vertex per boundary; the lists also hold what a
  // non-convex one can make, and running out of new vertices refuses it.
  Scratch s{};
  // A pass writes at most two vertices per edge. Four vertices give lists of 16 pointers.
  s.list_cap = 2 * count + 8;
  s.pool_cap = 36;
  const std::size_t lists = sizeof(gr_vertex*) * std::size_t(s.list_cap) * 2;
  auto* block = static_cast<std::uint8_t*>(p3d_temp_alloc(lists + sizeof(gr_vertex) * s.pool_cap));
  if (!block) return 0;
  s.list[0] = reinterpret_cast<gr_vertex**>(block);
  s.list[1] = s.list[0] + s.list_cap;
  s.pool = reinterpret_cast<gr_vertex*>(block + lists);
  *result = s.list[0];

  if (type >= 5)
    for (int i = 0; i < count; ++i) premultiply(v[i]);
  gr_vertex** in = v;
  int which = 0, n = count;
  // Same order as the boundary numbers cross expects: left, right, top, bottom.
  const std::uint32_t bits[4] = {1, 4, 2, 8};
  const fix bounds[4] = {r.left, r.right, r.top, r.bottom};
  for (int b = 0; b < 4 && n > 0; ++b) {
    if (!(cc_or & bits[b])) continue;
    gr_vertex** out = s.list[which];
    int m = 0;
    // Starting from the last vertex includes the closing edge.
    gr_vertex* prev = in[n - 1];
    for (int i = 0; i < n; ++i) {
      gr_vertex* cur = in[i];
      const bool cur_in = !(cur->flags & bits[b]);
      // The crossing goes in before cur, which keeps the order around the outline. A triangle with
      // one vertex outside loses it and gains two crossings, giving four vertices.
      if ((prev->flags ^ cur->flags) & bits[b]) {
        gr_vertex* nv = cross(s, b, bounds[b], prev, cur, type, r);
        if (!nv || m >= s.list_cap) return 0;
        out[m++] = nv;
      }
      if (cur_in) {
        if (m >= s.list_cap) return 0;
        out[m++] = cur;
      }
      prev = cur;
    }
    n = m;
    in = out;
    // The next pass reads the list just written, so it must write to the other one.
    which ^= 1;
    // Codes are taken afresh because a pass can remove the only vertices beyond a later side,
    // which is then skipped.
    cc_or = 0;
    for (int i = 0; i < n; ++i) {
      const std::uint32_t cc = code_of(in[i], r);
      in[i]->flags = (in[i]->flags & 0xF0) | cc;
      cc_or |= cc;
    }
  }
  // The final list always sits in the first list.
  if (in != s.list[0]) std::memcpy(s.list[0], in, sizeof(gr_vertex*) * std::size_t(n));
  if (type >= 5) unmultiply(n, s.list[0]);
  return n;
}
