#include "qmd3d/pt_main.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "g2/fix.h"
#include "g2/palette.h"

const std::uint8_t* pt_remap_table = nullptr;

namespace {

enum Writer { W_PLAIN, W_REMAP, W_TRANS, W_LIT, W_BLEND };

struct EdgeRow {
  std::int32_t x0, x1;
  std::int32_t u, v;    // affine path: texture position at the left edge (16.16)
  std::int32_t l0, l1;  // light at the left and right edge (12.20)
};

struct PtState {
  bool open = false;
  float run_mult[32] = {};
  std::int32_t recip[2049] = {};
  std::vector<EdgeRow> rows;
  int first = 0, last = -1;
  // Selected texture and loops.
  const gr_bitmap* tex = nullptr;
  const std::uint8_t* bits = nullptr;
  std::uint32_t umask = 0, vmask = 0;
  int wlog = 0;
  float scale_u = 0, scale_v = 0;
  std::uint8_t lit = 0;
  Writer writer = W_PLAIN;
  const std::uint8_t* remap = nullptr;
  const std::uint8_t* shade = nullptr;
  int levels = 16;
  const std::uint8_t* blend = nullptr;
};

PtState g;

bool pow2(int v) { return v > 0 && (v & (v - 1)) == 0; }

// The edge table covers every row of the tallest canvas drawn into.
void ensure_rows(int rows) {
  const std::size_t want = std::size_t(std::max(rows, PT_MIN_ROWS));
  if (g.rows.size() < want) g.rows.resize(want);
}

inline std::int32_t ceil16(std::int64_t v) { return std::int32_t((v + 0xFFFF) >> 16); }

// Light step: truncated, and 1 more when negative.
inline std::int32_t light_step(std::int64_t diff, std::int64_t span) {
  if (span == 0) return 0;
  std::int64_t s = diff / span;
  if (diff < 0) s += 1;
  return std::int32_t(s);
}

inline std::uint8_t level_of(std::int32_t light) {
  // Light 1.0 or more would address a row past the table: the top row holds it.
  std::int32_t lv = light < 0 ? 0 : (light >> 16) & 0xFF;
  return std::uint8_t(std::min(lv, g.levels - 1));
}

// Writes count pixels of one run: u and v advance linearly, the light by its
// per-pixel step.
void write_run(std::uint8_t* dst, int count, std::int32_t u0, std::int32_t v0, std::int32_t du, std::int32_t dv,
               std::int32_t light, std::int32_t dl) {
  // Positions wrap: only their low bits address the texture.
  std::uint32_t u = std::uint32_t(u0), v = std::uint32_t(v0);
  const std::uint32_t su = std::uint32_t(du), sv = std::uint32_t(dv);
  const std::uint8_t* bits = g.bits;
  const std::uint32_t um = g.umask, vm = g.vmask;
  const int wl = g.wlog;
  auto fetch = [&]() {
    const std::uint8_t t = bits[(((v >> 16) & vm) << wl) + ((u >> 16) & um)];
    u += su;
    v += sv;
    return t;
  };
  switch (g.writer) {
    case W_PLAIN:
      for (int i = 0; i < count; ++i) dst[i] = fetch();
      break;
    case W_REMAP: {
      const std::uint8_t* remap = g.remap;
      for (int i = 0; i < count; ++i) dst[i] = remap[fetch()];
      break;
    }
    case W_TRANS:
      for (int i = 0; i < count; ++i)
        if (const std::uint8_t t = fetch()) dst[i] = t;
      break;
    case W_LIT:
      for (int i = 0; i < count; ++i, light += dl) dst[i] = g.shade[level_of(light) * 256 + fetch()];
      break;
    case W_BLEND:
      for (int i = 0; i < count; ++i) {
        const std::uint8_t t = fetch();
        if (g.blend) dst[i] = g.blend[t * 256 + dst[i]];
        else if (t) dst[i] = t;
      }
      break;
  }
}

// ---- edges ----

struct EdgePoint {
  std::int64_t x, y;     // 16.16
  double a, b;           // affine path: u, v in 16.16 texels
  std::int64_t l;        // light 12.20
};

void walk_edge(const EdgePoint& p, const EdgePoint& q, bool left, bool lit) {
  const EdgePoint& top = p.y <= q.y ? p : q;
  const EdgePoint& bot = p.y <= q.y ? q : p;
  std::int32_t r0 = ceil16(top.y), r1 = ceil16(bot.y);
  if (r0 == r1) return;
  const std::int64_t dy = bot.y - top.y;
  const std::int64_t slope = ((bot.x - top.x) << 16) / dy;
  const std::int64_t frac = (std::int64_t(r0) << 16) - top.y;
  std::int64_t x = top.x + ((slope * frac) >> 16);
  std::int64_t lslope = 0, l = 0;
  if (lit) {
    lslope = light_step((bot.l - top.l) << 16, dy);
    l = top.l + ((lslope * frac) >> 16);
  }
  // Rows outside the table are not drawn (callers clip, this keeps it so).
  const int rows = int(g.rows.size());
  for (std::int32_t r = r0; r < r1; ++r, x += slope, l += lslope) {
    if (r < 0 || r >= rows) continue;
    EdgeRow& e = g.rows[std::size_t(r)];
    if (left) {
      e.x0 = ceil16(x);
      e.l0 = std::int32_t(l);
    } else {
      e.x1 = ceil16(x);
      e.l1 = std::int32_t(l);
    }
  }
  g.first = std::max(0, std::min(g.first, r0));
  g.last = std::min(rows, std::max(g.last, r1));
}

// Fills the edge table of a convex polygon; false when no row is covered.
bool build_edges(int n, const EdgePoint* pts, bool lit) {
  g.first = int(g.rows.size());
  g.last = -1;
  // Downward edges fill the left x when the polygon runs anticlockwise on the
  // screen; the other winding swaps the sides rather than drawing nothing.
  double area = 0;
  for (int i = 0; i < n; ++i) {
    const EdgePoint& a = pts[i];
    const EdgePoint& b = pts[(i + 1) % n];
    area += double(a.x) * double(b.y) - double(b.x) * double(a.y);
  }
  const bool down_left = area <= 0;
  for (int i = 0; i < n; ++i) {
    const EdgePoint& a = pts[i];
    const EdgePoint& b = pts[(i + 1) % n];
    const bool down = b.y > a.y;
    walk_edge(a, b, down == down_left, lit);
  }
  return g.first < g.last;
}

// ---- perspective spans ----

struct Persp {
  double val[3], dx[3], dy[3];
};

// The row's values at x = 0: (value + y·step) first, as the whole sum would.
struct RowBase {
  double a, b, c;
};
inline RowBase row_base(const Persp& p, double y) {
  return {p.val[0] + y * p.dy[0], p.val[1] + y * p.dy[1], p.val[2] + y * p.dy[2]};
}

// std::nearbyint under the default rounding (halves to even), without the
// library call it costs on the baseline instruction set: below 2^51 in size,
// adding and taking off 1.5 * 2^52 rounds to an integer in the current mode
// (the build keeps strict floating point, so the two are not folded); larger
// values, infinities and NaN are what nearbyint returns for them.
inline double round_even(double x) {
  constexpr double kShift = 6755399441055744.0;  // 1.5 * 2^52
  if (!(std::fabs(x) < 2251799813685248.0)) return x;  // 2^51
  const double r = (x + kShift) - kShift;
  return r == 0 ? std::copysign(0.0, x) : r;
}

// The quotient of a step over a run, truncated as the 64-bit division does;
// in 32 bits when both fit (every step but one across a wrap), which is
// several times cheaper.
inline std::int64_t step_div(std::int64_t d, int n) {
  if (d < INT32_MIN || d > INT32_MAX) return d / n;
  const std::int32_t d32 = std::int32_t(d);
  // Whole runs are 8 pixels: a constant divisor is a shift.
  return n == 8 ? d32 / 8 : d32 / n;
}

inline void uv_at(const Persp& p, const RowBase& r, double x, std::int32_t* u, std::int32_t* v) {
  const double a = r.a + x * p.dx[0];
  const double b = r.b + x * p.dx[1];
  const double c = r.c + x * p.dx[2];
  if (c == 0) {
    *u = *v = 0;
    return;
  }
  // Both quotients in one vector division (each lane as the scalar one).
  typedef double Pair __attribute__((vector_size(16)));
  const Pair q = Pair{a, b} / Pair{c, c};
  const double uu = round_even(q[0]), vv = round_even(q[1]);
  // Wrapping only uses the low bits; keep the conversion defined.
  *u = std::int32_t(std::int64_t(std::clamp(uu, -9.0e15, 9.0e15)));
  *v = std::int32_t(std::int64_t(std::clamp(vv, -9.0e15, 9.0e15)));
}

void persp_span(std::uint8_t* dst, int y, int x0, int n, const Persp& p, std::int32_t light, std::int32_t dl) {
  int runs[PT_MAX_RUNS];
  if (n > PT_MAX_SPAN) n = PT_MAX_SPAN;
  const int k = pt_span_runs(n, reinterpret_cast<std::uintptr_t>(dst), runs);
  const RowBase rb = row_base(p, y);
  // Every run's end first: the divisions do not wait on each other nor on the
  // pixels, so they overlap; then the runs are written.
  std::int32_t us[PT_MAX_RUNS + 1], vs[PT_MAX_RUNS + 1];
  uv_at(p, rb, x0, &us[0], &vs[0]);
  int pos = 0;
  for (int r = 0; r < k; ++r) {
    const int len = runs[r];
    const bool last = r == k - 1;
    // A run ends where the next begins; the last one ends on its last pixel.
    const int end_px = last ? pos + len - 1 : pos + len;
    const int div = last ? len - 1 : len;
    us[r + 1] = us[r];
    vs[r + 1] = vs[r];
    if (div > 0) uv_at(p, rb, x0 + end_px, &us[r + 1], &vs[r + 1]);
    pos += len;
  }
  pos = 0;
  for (int r = 0; r < k; ++r) {
    const int len = runs[r];
    const int div = r == k - 1 ? len - 1 : len;
    const std::int32_t u = us[r], v = vs[r];
    const std::int32_t du = div > 0 ? std::int32_t(step_div(std::int64_t(us[r + 1]) - u, div)) : 0;
    const std::int32_t dv = div > 0 ? std::int32_t(step_div(std::int64_t(vs[r + 1]) - v, div)) : 0;
    write_run(dst + pos, len, u, v, du, dv, light + dl * pos, dl);
    pos += len;
  }
}

void draw_rows_persp(const Persp& p, bool lit) {
  gr_canvas* c = gr_get_canvas();
  const int h = std::min<int>(c->bm.h, g.last);
  for (int y = std::max(g.first, 0); y < h; ++y) {
    EdgeRow& e = g.rows[std::size_t(y)];
    const int x0 = std::max(e.x0, 0), x1 = std::min<int>(e.x1, c->bm.w);
    if (x0 >= x1) continue;
    std::int32_t dl = 0, l = 0;
    if (lit) {
      dl = light_step(std::int64_t(e.l1) - e.l0, std::int64_t(e.x1) - e.x0);
      l = e.l0 + dl * (x0 - e.x0);
    }
    persp_span(c->bm.bits + std::ptrdiff_t(y) * c->bm.row + x0, y, x0, x1 - x0, p, l, dl);
  }
}

bool canvas_ok() {
  const gr_canvas* c = gr_get_canvas();
  return c && c->bm.type == BMT_FLAT8 && c->bm.bits;
}

void require_flat8() {
  if (!canvas_ok()) gr_fatal("Tried to run portal texture mappers in non-flat 8 mode!\n");
}

void to_edge_points(int n, gr_vertex* const* v, EdgePoint* out, bool lit) {
  for (int i = 0; i < n; ++i) {
    out[i].x = v[i]->x;
    out[i].y = v[i]->y;
    out[i].a = out[i].b = 0;
    out[i].l = lit ? std::int64_t(double(v[i]->i) * 1048576.0) : 0;
  }
}

constexpr int kMaxPoints = 128;

}  // namespace

int pt_span_runs(int n, std::uintptr_t address, int runs[PT_MAX_RUNS]) {
  if (n <= 0) return 0;
  if (n < 12) {
    runs[0] = n;
    return 1;
  }
  int k = 0;
  if (n < 23) {
    for (int i = 0; i < (n - 1) / 8; ++i) runs[k++] = 8;
    runs[k++] = (n - 1) % 8 + 1;
    return k;
  }
  static const int kFirst[8] = {8, 7, 6, 9, 8, 7, 6, 9};
  const int f = kFirst[address % 8];
  runs[k++] = f;
  const int eights = (n - f - 6) / 8;
  for (int i = 0; i < eights; ++i) runs[k++] = 8;
  runs[k++] = n - f - 8 * eights;
  return k;
}

void pt_init() {
  for (int i = 0; i < 32; ++i) g.run_mult[i] = float(i);
  g.recip[0] = 0x7fffffff;
  for (int i = 1; i <= 2048; ++i) g.recip[i] = (1 << 24) / i;
  ensure_rows(PT_MIN_ROWS);
  g.open = true;
}

bool pt_initialised() { return g.open; }

void pt_reset() {
  g = PtState{};
  pt_remap_table = nullptr;
}

void pt_set_screen_size(int width, int height) {
  if (width <= 0 || height <= 0) return;
  pt_screen_consts& s = pt_screen();
  s.half_w = width / 2.0;
  s.half_h = height / 2.0;
  s.inv_half_w = 2.0 / width;
  s.inv_half_h = 2.0 / height;
  ensure_rows(height);
}

void pt_reset_spans(int, int, int rows) { ensure_rows(rows); }

void pt_draw_deferred() {}

void pt_set_blend_table(const std::uint8_t* table) { g.blend = table; }

bool pt_select_loops(const gr_bitmap* t) {
  require_flat8();
  if (!t || !t->bits || !pow2(t->w) || !pow2(t->h) || t->row != (1u << t->wlog)) return false;
  g.tex = t;
  g.bits = t->bits;
  g.umask = std::uint32_t(t->w - 1);
  g.vmask = std::uint32_t(t->h - 1);
  g.wlog = t->wlog;
  g.shade = static_cast<const std::uint8_t*>(gr_get_shade_table());
  g.levels = std::max(1, gr_get_shade_levels());
  g.remap = pt_remap_table;
  if (t->type == BMT_TRANS8) g.writer = W_BLEND;
  else if (t->flags & BMF_TRANS) g.writer = W_TRANS;
  else if (g.lit && g.shade) g.writer = W_LIT;
  else g.writer = g.remap ? W_REMAP : W_PLAIN;
  return true;
}

void pt_select_lit_texture(const gr_bitmap* t) {
  g.scale_u = float(t->w) * 65536.0f;
  g.scale_v = float(t->h) * 65536.0f;
  g.lit = 1;
  pt_select_loops(t);
}

void pt_select_texture(const gr_bitmap* t) {
  g.scale_u = float(t->w) * 65536.0f;
  g.scale_v = float(t->h) * 65536.0f;
  g.lit = 0;
  const gr_canvas* c = gr_get_canvas();
  pt_remap_table = c && c->fill == FILL_REMAP ? reinterpret_cast<const std::uint8_t*>(c->fill_param) : nullptr;
  pt_select_loops(t);
}

bool pt_take_texture(const gr_bitmap* t, bool lit) {
  if (!g.open || !canvas_ok() || !t || !t->bits || t->type != BMT_FLAT8 || (t->flags & BMF_TRANS)) return false;
  const gr_canvas* c = gr_get_canvas();
  if (c->fill != FILL_COPY && c->fill != FILL_REMAP) return false;
  if (!pow2(t->w) || !pow2(t->h) || t->row != (1u << t->wlog)) return false;
  if (c->fill == FILL_REMAP && !c->fill_param) return false;
  if (lit) pt_select_lit_texture(t);
  else pt_select_texture(t);
  return true;
}

int pt_draw_3d(int n, gr_vertex** v) {
  if (n < 3 || n > kMaxPoints || !g.tex || !canvas_ok()) return 1;
  ensure_rows(gr_get_canvas()->bm.h);
  EdgePoint pts[kMaxPoints];
  const bool lit = g.lit && g.writer == W_LIT;
  to_edge_points(n, v, pts, lit);
  if (!build_edges(n, pts, lit)) return 1;
  // The three points spanning the largest triangle carry the gradients.
  int bi = 0, bj = 1, bk = 2;
  if (n > 3) {
    double best = -1;
    for (int i = 0; i < n; ++i)
      for (int j = i + 1; j < n; ++j)
        for (int k = j + 1; k < n; ++k) {
          const double ax = double(v[j]->x) - v[i]->x, ay = double(v[j]->y) - v[i]->y;
          const double bx = double(v[k]->x) - v[i]->x, by = double(v[k]->y) - v[i]->y;
          const double a2 = (ax * by - ay * bx) * (ax * by - ay * bx);
          if (a2 > best) {
            best = a2;
            bi = i, bj = j, bk = k;
          }
        }
  }
  const gr_vertex* q[3] = {v[bi], v[bj], v[bk]};
  double f[3][3], px[3], py[3];
  for (int i = 0; i < 3; ++i) {
    px[i] = q[i]->x / 65536.0;
    py[i] = q[i]->y / 65536.0;
    f[0][i] = double(q[i]->u) * g.scale_u * q[i]->w;
    f[1][i] = double(q[i]->v) * g.scale_v * q[i]->w;
    f[2][i] = q[i]->w;
  }
  const double d1x = px[1] - px[0], d1y = py[1] - py[0], d2x = px[2] - px[0], d2y = py[2] - py[0];
  const double den = d1x * d2y - d2x * d1y;
  if (den == 0) return 1;
  Persp p;
  for (int a = 0; a < 3; ++a) {
    const double e1 = f[a][1] - f[a][0], e2 = f[a][2] - f[a][0];
    p.dx[a] = (e1 * d2y - e2 * d1y) / den;
    p.dy[a] = (e2 * d1x - e1 * d2x) / den;
    p.val[a] = f[a][0] - p.dx[a] * px[0] - p.dy[a] * py[0];
  }
  draw_rows_persp(p, lit);
  return 0;
}

void pt_draw_poly(const gr_bitmap* t, int n, p3d_point** points, std::uint8_t lit) {
  require_flat8();
  if (n < 3 || n > kMaxPoints || !t) return;
  // The loops are specialised again only when the texture or the lit flag changed.
  const bool same = t == g.tex && (lit != 0) == (g.lit != 0) && g.remap == pt_remap_table;
  g.lit = lit;
  if (!same && !pt_select_loops(t)) return;
  if (!g.tex) return;
  ensure_rows(gr_get_canvas()->bm.h);
  gr_vertex* vs[kMaxPoints];
  for (int i = 0; i < n; ++i) vs[i] = &points[i]->sv;
  EdgePoint pts[kMaxPoints];
  const bool use_light = lit && g.writer == W_LIT;
  to_edge_points(n, vs, pts, use_light);
  if (!build_edges(n, pts, use_light)) return;
  const PtGradients& gr = pt_gradients();
  Persp p;
  for (int a = 0; a < 3; ++a) {
    p.val[a] = gr.value[a];
    p.dx[a] = gr.dx[a];
    p.dy[a] = gr.dy[a];
  }
  draw_rows_persp(p, use_light);
}

void pt_draw_poly_fan(const gr_bitmap* t, int n, p3d_point** points, std::uint8_t lit) {
  require_flat8();
  if (n < 3 || !t) return;
  // The loops are specialised again only when the texture or the lit flag changed.
  const bool same = t == g.tex && (lit != 0) == (g.lit != 0) && g.remap == pt_remap_table;
  g.lit = lit;
  if (!same && !pt_select_loops(t)) return;
  if (!g.tex) return;
  gr_canvas* c = gr_get_canvas();
  ensure_rows(c->bm.h);
  const double su = double(t->w) * 65536.0, sv = double(t->h) * 65536.0;
  const bool use_light = lit && g.writer == W_LIT;
  for (int i = 2; i < n; ++i) {
    gr_vertex* tri[3] = {&points[0]->sv, &points[i - 1]->sv, &points[i]->sv};
    EdgePoint pts[3];
    to_edge_points(3, tri, pts, use_light);
    if (!build_edges(3, pts, use_light)) continue;
    // Constant gradients of u and v over the triangle's screen plane.
    double px[3], py[3], fu[3], fv[3];
    for (int k = 0; k < 3; ++k) {
      px[k] = tri[k]->x / 65536.0;
      py[k] = tri[k]->y / 65536.0;
      fu[k] = tri[k]->u * su;
      fv[k] = tri[k]->v * sv;
    }
    const double d1x = px[1] - px[0], d1y = py[1] - py[0], d2x = px[2] - px[0], d2y = py[2] - py[0];
    const double den = d1x * d2y - d2x * d1y;
    if (den == 0) continue;
    const double dudx = ((fu[1] - fu[0]) * d2y - (fu[2] - fu[0]) * d1y) / den;
    const double dudy = ((fu[2] - fu[0]) * d1x - (fu[1] - fu[0]) * d2x) / den;
    const double dvdx = ((fv[1] - fv[0]) * d2y - (fv[2] - fv[0]) * d1y) / den;
    const double dvdy = ((fv[2] - fv[0]) * d1x - (fv[1] - fv[0]) * d2x) / den;
    const std::int32_t du = std::int32_t(std::nearbyint(dudx)), dv = std::int32_t(std::nearbyint(dvdx));
    const int h = std::min<int>(c->bm.h, g.last);
    for (int y = std::max(g.first, 0); y < h; ++y) {
      EdgeRow& e = g.rows[std::size_t(y)];
      const int x0 = std::max(e.x0, 0), x1 = std::min<int>(e.x1, c->bm.w);
      if (x0 >= x1) continue;
      const double u0 = fu[0] + (x0 - px[0]) * dudx + (y - py[0]) * dudy;
      const double v0 = fv[0] + (x0 - px[0]) * dvdx + (y - py[0]) * dvdy;
      std::int32_t dl = 0, l = 0;
      if (use_light) {
        dl = light_step(std::int64_t(e.l1) - e.l0, std::int64_t(e.x1) - e.x0);
        l = e.l0 + dl * (x0 - e.x0);
      }
      std::uint8_t* dst = c->bm.bits + std::ptrdiff_t(y) * c->bm.row + x0;
      std::int32_t u = std::int32_t(std::int64_t(std::nearbyint(u0))), v = std::int32_t(std::int64_t(std::nearbyint(v0)));
      // Runs of at most 64 pixels: the texel buffer's size.
      for (int pos = 0, left = x1 - x0; left > 0;) {
        const int len = std::min(left, 64);
        write_run(dst + pos, len, u, v, du, dv, l + dl * pos, dl);
        u = std::int32_t(std::uint32_t(u) + std::uint32_t(du) * std::uint32_t(len));
        v = std::int32_t(std::uint32_t(v) + std::uint32_t(dv) * std::uint32_t(len));
        pos += len;
        left -= len;
      }
    }
  }
}
