// Polygons and pixels per second of each span kind on a 640x480 8-bit canvas,
// next to a plain memory fill of the same pixels.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "g2/canvas.h"
#include "g2/ops.h"
#include "g2/palette.h"
#include "g2/span.h"
#include "g2/state.h"

namespace {

// Draws the same grid of triangle pairs with different polygon setups and reports polygons and
// pixels per second. Scene resets the global state, then installs the 8-bit driver, a shade table,
// a texture and the canvas that the drawing calls use. DrawSquares takes the setup function and
// fill mode as parameters, so the cases differ in nothing else. The memset case covers the same
// area for comparison.
constexpr int kW = 640, kH = 480;

struct Scene {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(kW * kH);
  std::vector<uint8_t> shade = std::vector<uint8_t>(16 * 256);
  std::vector<uint8_t> texels = std::vector<uint8_t>(64 * 64);
  gr_canvas canvas{};
  gr_bitmap tex{};
  Scene() {
    g2_reset();
    gr_set_canvas_ops_table(GR_OPS_FLAT8, &gr_flat8_canvas_ops);
    gr_span_reset();
    // The cast keeps the low byte, so each of the 16 rows of 256 holds 0 to 255 in order.
    for (int i = 0; i < 16 * 256; ++i) shade[i] = uint8_t(i);
    gr_set_shade_table(shade.data(), 16);
    // Wraps at 256: texel 40 is 280 - 256 = 24.
    for (int i = 0; i < 64 * 64; ++i) texels[i] = uint8_t(i * 7);
    gr_init_bitmap(&tex, texels.data(), BMT_FLAT8, 0, 64, 64);
    gr_init_canvas(&canvas, pixels.data(), BMT_FLAT8, kW, kH);
    gr_set_canvas(&canvas);
    canvas.colour = 5;
  }
};

// Takes whole pixels and stores them as 16.16 fixed point; fields not named here stay zero.
gr_vertex V(int x, int y, float u, float v, float i) {
  gr_vertex r{};
  r.x = x << 16;
  r.y = y << 16;
  r.u = u;
  r.v = v;
  r.i = i;
  return r;
}

// Pairs of triangles making 64x64-pixel squares across the canvas.
void DrawSquares(benchmark::State& state, int (*setup)(gr_poly_state*, const gr_bitmap*), int fill = FILL_COPY) {
  Scene sc;
  sc.canvas.fill = fill;
  gr_poly_state* s = gr_cur_poly();
  int64_t polys = 0;
  for (auto _ : state) {
    // Inside the timed loop, but once per 140 triangles, so its cost is spread thin.
    setup(s, &sc.tex);
    // Only whole squares fit: 10 across and 7 down, which leaves the lowest 32 rows undrawn.
    for (int y = 0; y + 64 <= kH; y += 64)
      for (int x = 0; x + 64 <= kW; x += 64) {
        const gr_vertex a = V(x, y, 0, 0, 0.1f), b = V(x + 64, y, 1, 0, 0.9f), c = V(x + 64, y + 64, 1, 1, 0.5f),
                        d = V(x, y + 64, 0, 1, 0.3f);
        gr_draw_triangle(s, &a, &b, &c);
        gr_draw_triangle(s, &a, &c, &d);
        polys += 2;
      }
    benchmark::DoNotOptimize(sc.pixels.data());
  }
  // Counted by area, 10 * 7 * 4096 = 286720 per pass, so the diagonal the two triangles share is
  // not counted twice.
  const int64_t pixels = int64_t(state.iterations()) * (kW / 64) * (kH / 64) * 64 * 64;
  state.counters["polys/s"] = benchmark::Counter(double(polys), benchmark::Counter::kIsRate);
  state.counters["pixels/s"] = benchmark::Counter(double(pixels), benchmark::Counter::kIsRate);
}

void BM_Flat(benchmark::State& st) { DrawSquares(st, gr_flat_setup); }
void BM_Gouraud(benchmark::State& st) { DrawSquares(st, gr_gouraud_setup); }
void BM_LinearPow2(benchmark::State& st) { DrawSquares(st, gr_tex_setup); }
void BM_LitPow2(benchmark::State& st) { DrawSquares(st, gr_lit_tex_setup); }
// Same setup as BM_LinearPow2, so the gap between the two is the price of the fill mode.
void BM_GenericXor(benchmark::State& st) { DrawSquares(st, gr_tex_setup, FILL_XOR); }

// The same pixels with a plain memory fill.
void BM_MemsetSamePixels(benchmark::State& state) {
  std::vector<uint8_t> pixels(kW * kH);
  for (auto _ : state) {
    // 448 rows of 640 bytes, the same 286720 pixels as the squares.
    for (int y = 0; y < (kH / 64) * 64; ++y) std::memset(pixels.data() + y * kW, 5, (kW / 64) * 64);
    benchmark::DoNotOptimize(pixels.data());
  }
  const int64_t px = int64_t(state.iterations()) * (kW / 64) * (kH / 64) * 64 * 64;
  state.counters["pixels/s"] = benchmark::Counter(double(px), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Flat);
BENCHMARK(BM_Gouraud);
BENCHMARK(BM_LinearPow2);
BENCHMARK(BM_LitPow2);
BENCHMARK(BM_GenericXor);
BENCHMARK(BM_MemsetSamePixels);

}  // namespace

BENCHMARK_MAIN();
