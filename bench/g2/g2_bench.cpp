// Fill, line and blit rates of the flat drivers on 640x480 canvases, each next
// to a plain memset or memcpy of the same bytes. Rates are in pixels/s.
#include <benchmark/benchmark.h>

#include "../common/rates.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "../common/aligned_pair.h"
#include "g2/canvas.h"
#include "g2/ops.h"
#include "g2/span.h"
#include "g2/state.h"

namespace {

// Times the flat 8-bit and 16-bit drivers over a whole canvas and sets plain memory loops beside
// them. A drawing benchmark first builds a Setup, which resets the library's global state and
// makes its own canvas and operation tables current; the gr_ calls in the loop then draw without
// being handed a canvas. Rates count pixels, not bytes, so a 16-bit case moves twice the memory
// for the same count. After the run, Print sets two of the 8-bit results against their memory
// counterparts.
constexpr int kW = 640, kH = 480;

struct Setup {
  // The canvas and the source picture 64-byte aligned and apart modulo 4 KB,
  // as BM_Memcpy's buffers are.
  bench::AlignedPair pair;
  // Both pointers are taken from pair in the initialiser list, so pair has to stay declared above
  // them: members are initialised in declaration order.
  uint8_t* pixels;
  uint8_t* source;
  gr_canvas canvas;
  gr_bitmap bitmap;
  uint16_t ctab[256];
  explicit Setup(int type)
      : pair(static_cast<size_t>(kW) * kH * (type == BMT_FLAT16 ? 2 : 1)), pixels(pair.first()), source(pair.second()) {
    g2_reset();
    gr_set_canvas_ops_table(GR_OPS_FLAT8, &gr_flat8_canvas_ops);
    gr_set_canvas_ops_table(GR_OPS_FLAT16, &gr_flat16_canvas_ops);
    std::memset(source, 7, pair.size());
    gr_init_canvas(&canvas, pixels, type, kW, kH);
    gr_init_bitmap(&bitmap, source, type, 0, kW, kH);
    // Each entry repeats its index in both bytes: 9 gives 0x0909, and 255 gives 0xFFFF, the
    // largest value a uint16_t holds.
    for (int i = 0; i < 256; ++i) ctab[i] = static_cast<uint16_t>(i * 0x101);
    gr_set_color_table(ctab, 0);
    gr_set_canvas(&canvas);
    gr_set_prim_ops(&gr_prim_table(gr_prim_kind_for_type(type)));
    canvas.colour = 0x55;
  }
};

void set_rate(benchmark::State& state, int64_t pixels_per_iteration) {
  // kIsRate divides by the elapsed time, so the counter needs the total over all iterations.
  state.counters["pixels/s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * pixels_per_iteration), benchmark::Counter::kIsRate);
}

void BM_FillRect(benchmark::State& state) {
  Setup s(static_cast<int>(state.range(0)));
  s.canvas.fill = static_cast<int32_t>(state.range(1));
  for (auto _ : state) {
    gr_fill_rect(0, 0, kW, kH);
    benchmark::DoNotOptimize(s.pixels);
  }
  set_rate(state, int64_t{kW} * kH);
}
BENCHMARK(BM_FillRect)->ArgsProduct({{BMT_FLAT8, BMT_FLAT16}, {FILL_COPY, FILL_XOR}});

void BM_Memset(benchmark::State& state) {
  // Bytes per pixel: with 2 the fill covers 614400 bytes but still counts 307200 pixels, as a
  // 16-bit canvas does.
  const int bpp = static_cast<int>(state.range(0));
  std::vector<uint8_t> px(static_cast<size_t>(kW) * kH * bpp);
  for (auto _ : state) {
    std::memset(px.data(), 0x55, px.size());
    benchmark::DoNotOptimize(px.data());
  }
  set_rate(state, int64_t{kW} * kH);
}
BENCHMARK(BM_Memset)->Arg(1)->Arg(2);

void BM_Blit(benchmark::State& state) {
  Setup s(static_cast<int>(state.range(0)));
  // The flag is the only difference between the two cases; the source bytes are 7 in both.
  if (state.range(1)) s.bitmap.flags |= BMF_TRANS;
  for (auto _ : state) {
    gr_draw_bitmap(&s.bitmap, 0, 0);
    benchmark::DoNotOptimize(s.pixels);
  }
  set_rate(state, int64_t{kW} * kH);
}
BENCHMARK(BM_Blit)->ArgsProduct({{BMT_FLAT8, BMT_FLAT16}, {0, 1}});

void BM_Blit8To16(benchmark::State& state) {
  Setup s(BMT_FLAT16);
  // An 8-bit source of its own, because the one in Setup has the canvas's 16-bit type.
  std::vector<uint8_t> src(static_cast<size_t>(kW) * kH, 9);
  gr_bitmap bm;
  gr_init_bitmap(&bm, src.data(), BMT_FLAT8, 0, kW, kH);
  for (auto _ : state) {
    gr_draw_bitmap(&bm, 0, 0);
    benchmark::DoNotOptimize(s.pixels);
  }
  set_rate(state, int64_t{kW} * kH);
}
BENCHMARK(BM_Blit8To16);

void BM_Memcpy(benchmark::State& state) {
  const int bpp = static_cast<int>(state.range(0));
  bench::AlignedPair buffers(static_cast<size_t>(kW) * kH * bpp, 7);
  for (auto _ : state) {
    std::memcpy(buffers.first(), buffers.second(), buffers.size());
    benchmark::DoNotOptimize(buffers.first());
  }
  set_rate(state, int64_t{kW} * kH);
}
BENCHMARK(BM_Memcpy)->Arg(1)->Arg(2);

// Lines fanning out from the centre; the rate counts pixels drawn.
void BM_Lines(benchmark::State& state) {
  Setup s(static_cast<int>(state.range(0)));
  int64_t pixels = 0;
  // Fetched after Setup has chosen the table for this type, and outside the loop so that the
  // lookup is not timed.
  const gr_line_fn line = gr_get_prim_ops()->get_line();
  for (auto _ : state) {
    for (int i = 0; i < kW; i += 8) {
      // Points are 16.16 fixed point. The far ends step down the canvas diagonal: i = 0 ends at
      // (0, 0) and i = 632 at (632, 473).
      const gr_point_fix a{(kW / 2) << 16, (kH / 2) << 16}, b{i << 16, (i * (kH - 1) / kW) << 16};
      line(&a, &b);
      // One pixel per step of the longer axis plus the first: the line to (0, 0) counts max(320,
      // 240) + 1 = 321. The sum runs over all iterations, so it is not multiplied by them later.
      pixels += std::max(std::abs(i - kW / 2), std::abs(i * (kH - 1) / kW - kH / 2)) + 1;
    }
    benchmark::DoNotOptimize(s.pixels);
  }
  state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(pixels), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Lines)->Arg(BMT_FLAT8)->Arg(BMT_FLAT16);

// Small flat triangles: 8x8 squares of two triangles each over the whole
// canvas, where the set-up outweighs the pixels. The figure that matters is
// the share of a plain memset of the same spans, one call per span
// ("of_span_memset"); the spans are recorded from one drawing first.
struct RecordedSpan {
  // Both ends are inclusive, so a span is x1 - x0 + 1 pixels long.
  int x0, y, x1;
};
// Global because record_span is installed as a plain function pointer and has no other way to
// reach its list.
std::vector<RecordedSpan> g_spans;
void record_span(int x0, int y, int x1) { g_spans.push_back({x0, y, x1}); }

// The corners of every square, made once: the loop measures the drawing.
std::vector<gr_vertex> small_triangle_corners() {
  constexpr int kSide = 8;
  std::vector<gr_vertex> v;
  // 80 by 60 squares give 4800 groups of four corners, clockwise from the top left, and so 9600
  // triangles.
  for (int y = 0; y + kSide <= kH; y += kSide)
    for (int x = 0; x + kSide <= kW; x += kSide) {
      gr_vertex a{}, b{}, c{}, d{};
      a.x = x << 16, a.y = y << 16;
      b.x = (x + kSide) << 16, b.y = y << 16;
      c.x = (x + kSide) << 16, c.y = (y + kSide) << 16;
      d.x = x << 16, d.y = (y + kSide) << 16;
      v.insert(v.end(), {a, b, c, d});
    }
  return v;
}

// Expects the corners in groups of four and cuts each square along the diagonal from its first to
// its third corner.
template <class Fn>
void each_small_triangle(const std::vector<gr_vertex>& v, Fn fn) {
  for (size_t i = 0; i + 4 <= v.size(); i += 4) {
    fn(v[i], v[i + 1], v[i + 2]);
    fn(v[i], v[i + 2], v[i + 3]);
  }
}

// Nanoseconds of one memset per recorded span, the median of several rounds.
double span_memset_ns(uint8_t* pixels, int bpp) {
  std::vector<double> rounds;
  for (int r = 0; r < 15; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    constexpr int kRepeat = 20;
    for (int k = 0; k < kRepeat; ++k) {
      // Rows are kW pixels apart without padding: y = 2, x0 = 8 at 2 bytes per pixel starts at
      // byte (1280 + 8) * 2 = 2576.
      for (const RecordedSpan& sp : g_spans)
        std::memset(pixels + (static_cast<size_t>(sp.y) * kW + sp.x0) * bpp, 0x55,
                    static_cast<size_t>(sp.x1 - sp.x0 + 1) * bpp);
      benchmark::DoNotOptimize(pixels);
    }
    rounds.push_back(std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() / kRepeat);
  }
  // Only the middle element has to be in its sorted place: index 7 of the 15 rounds.
  std::nth_element(rounds.begin(), rounds.begin() + rounds.size() / 2, rounds.end());
  return rounds[rounds.size() / 2];
}

void BM_SmallFlatTriangles(benchmark::State& state) {
  const int type = static_cast<int>(state.range(0));
  Setup s(type);
  gr_poly_state* ps = gr_cur_poly();
  gr_span_reset();
  gr_flat_setup(ps, nullptr);
  // The library may call this function several times while it settles the iteration count, and
  // once more per canvas type; without the clear, spans of earlier calls would pile up.
  g_spans.clear();
  const gr_hline_fn hline = ps->hline;
  const int direct = ps->flat_direct;
  ps->hline = record_span;
  ps->flat_direct = 0;  // through the line, so that it sees every span
  const std::vector<gr_vertex> corners = small_triangle_corners();
  each_small_triangle(corners, [&](const gr_vertex& a, const gr_vertex& b, const gr_vertex& c) { gr_draw_triangle(ps, &a, &b, &c); });
  // Both fields must be back before the timed loop, or it would append to g_spans instead of
  // drawing.
  ps->hline = hline;
  ps->flat_direct = direct;
  int64_t pixels = 0;
  for (const RecordedSpan& sp : g_spans) pixels += sp.x1 - sp.x0 + 1;
  const double memset_ns = span_memset_ns(s.pixels, type == BMT_FLAT16 ? 2 : 1);
  int64_t triangles = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    each_small_triangle(corners, [&](const gr_vertex& a, const gr_vertex& b, const gr_vertex& c) {
      gr_draw_triangle(ps, &a, &b, &c);
      ++triangles;
    });
    benchmark::DoNotOptimize(s.pixels);
  }
  const double ns =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
  // Time of one memset pass over the time of one drawing pass: 20 us against 50 us gives 0.4, and
  // 1 would mean as fast as memset.
  state.counters["of_span_memset"] = ns > 0 ? memset_ns * static_cast<double>(state.iterations()) / ns : 0;
  state.counters["tris/s"] = benchmark::Counter(static_cast<double>(triangles), benchmark::Counter::kIsRate);
  state.counters["pixels/s"] =
      benchmark::Counter(static_cast<double>(pixels * state.iterations()), benchmark::Counter::kIsRate);
  state.counters["span_memset_pixels/s"] = pixels / memset_ns * 1e9;
  state.counters["spans"] = static_cast<double>(g_spans.size());
}
BENCHMARK(BM_SmallFlatTriangles)->Arg(BMT_FLAT8)->Arg(BMT_FLAT16);

}  // namespace

namespace {
void Print(const bench::Rates& rates) {
  // The names are built from the registered arguments, so these strings must change with them: for
  // the fill, canvas type and then fill mode; for memset, bytes per pixel.
  bench::PrintRatio(rates, "8-bit horizontal fill 640x480", "BM_FillRect/2/0", "BM_Memset/1", "pixels/s",
                    "at least 0.8");
  bench::PrintRatio(rates, "8-bit blit 640x480", "BM_Blit/2/0", "BM_Memcpy/1", "pixels/s", "-");
}
}  // namespace
BENCH_MAIN_PRINTING(Print)

