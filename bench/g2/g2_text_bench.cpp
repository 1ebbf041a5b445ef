// Run-length sprites and string drawing on 640x480 8-bit canvases, each next
// to a memset or memcpy of the same bytes. Rates are in pixels/s.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../common/aligned_pair.h"
#include "g2/canvas.h"
#include "g2/font.h"
#include "g2/ops.h"
#include "g2/rsd.h"
#include "g2/state.h"

namespace {

// Measures run-length sprites and font strings on an 8-bit canvas, with a memset or memcpy as the
// yardstick for each. Canvas8 resets the global drawing state and makes its own canvas current, so
// it has to exist before a blitter is looked up or a string is drawn. Three generated pictures
// drive the same sprite_blit with different run structures, and encoding happens before the timed
// loop. All of these pictures avoid the value 0.
constexpr int kW = 640, kH = 480;

struct Canvas8 {
  std::vector<uint8_t> pixels;
  gr_canvas canvas;
  Canvas8() {
    g2_reset();
    gr_set_canvas_ops_table(GR_OPS_FLAT8, &gr_flat8_canvas_ops);
    // The buffer gets its full size before its address goes into the canvas; resizing it later
    // could leave that address dangling.
    pixels.assign(static_cast<size_t>(kW) * kH, 0);
    gr_init_canvas(&canvas, pixels.data(), BMT_FLAT8, kW, kH);
    gr_set_canvas(&canvas);
    canvas.colour = 9;
  }
};

void set_rate(benchmark::State& state, int64_t pixels) {
  state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(state.iterations() * pixels),
                                                  benchmark::Counter::kIsRate);
}

// Runs inside rows: each row is a few runs of up to 200 pixels.
std::vector<uint8_t> runs_picture() {
  std::vector<uint8_t> px(static_cast<size_t>(kW) * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) px[y * kW + x] = static_cast<uint8_t>(1 + (x / 200 + y / 60) % 5);
  return px;
}
// Runs of 1000 to 3000 pixels that cross rows (the contiguous case).
std::vector<uint8_t> long_runs_picture() {
  std::vector<uint8_t> px(static_cast<size_t>(kW) * kH);
  // The value moves on at every multiple of 1000, by 2 instead of 1 at multiples of 3000. Runs are
  // therefore 1000 pixels, longer than a 640-pixel row, and the last is 200.
  for (size_t i = 0; i < px.size(); ++i)
    px[i] = static_cast<uint8_t>(1 + (i / 1000 + i / 3000) % 7);
  return px;
}
// Literal-heavy: no two neighbours alike, no gaps.
std::vector<uint8_t> literal_picture() {
  std::vector<uint8_t> px(static_cast<size_t>(kW) * kH);
  // The sum grows by 7 or 8 per pixel, never a multiple of 250, so neighbours always differ;
  // values stay within 1 to 250.
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(1 + (i * 7 + i / 3) % 250);
  return px;
}

void sprite_blit(benchmark::State& state, const std::vector<uint8_t>& picture) {
  Canvas8 c;
  std::vector<uint8_t> stream = rsd_encode(picture.data(), kW, kH, 0);
  gr_bitmap b;
  gr_init_bitmap(&b, stream.data(), BMT_RSPRITE, BMF_TRANS, kW, kH);
  // Looked up once, after the canvas is current, so the loop times the blit alone.
  const gr_blit_fn blit = gr_get_canvas_ops()->get_blitter(&b);
  for (auto _ : state) {
    blit(&b, 0, 0);
    benchmark::DoNotOptimize(c.pixels.data());
  }
  // Counts the pixels of the decoded picture, not the bytes of the stream, so the three pictures
  // compare directly.
  set_rate(state, int64_t(kW) * kH);
}

void BM_SpriteBlitRowRuns(benchmark::State& state) { sprite_blit(state, runs_picture()); }
void BM_SpriteBlitLongRuns(benchmark::State& state) { sprite_blit(state, long_runs_picture()); }
void BM_SpriteBlitLiterals(benchmark::State& state) { sprite_blit(state, literal_picture()); }

void BM_MemsetFrame(benchmark::State& state) {
  std::vector<uint8_t> d(static_cast<size_t>(kW) * kH);
  for (auto _ : state) {
    std::memset(d.data(), static_cast<int>(state.iterations() & 0xFF), d.size());
    benchmark::DoNotOptimize(d.data());
  }
  set_rate(state, int64_t(kW) * kH);
}

void BM_MemcpyFrame(benchmark::State& state) {
  const std::vector<uint8_t> picture = literal_picture();
  bench::AlignedPair buffers(picture.size());
  std::memcpy(buffers.second(), picture.data(), picture.size());
  for (auto _ : state) {
    std::memcpy(buffers.first(), buffers.second(), buffers.size());
    benchmark::DoNotOptimize(buffers.first());
  }
  set_rate(state, int64_t(kW) * kH);
}

// A 1-bit font of 16-pixel-high glyphs 9 wide, every bit set.
std::vector<uint8_t> bench_font() {
  FontItemSource s;
  s.first = 32;
  s.height = 16;
  for (int c = 32; c <= 127; ++c) s.starts.push_back(static_cast<uint16_t>((c - 32) * 9));
  // One start more than there are glyphs, so the last glyph has an end too: 'A' (65) runs from 297
  // to 306, and 127 ends at 864.
  s.starts.push_back(static_cast<uint16_t>(96 * 9));
  // Rounded up to whole bytes: 864 bits take 108 bytes per row, 1728 for the 16 rows.
  s.row = static_cast<uint16_t>((96 * 9 + 7) / 8);
  s.strip.assign(static_cast<size_t>(s.row) * s.height, 0xFF);
  return FontItemWrite(s);
}

void BM_DrawString(benchmark::State& state) {
  Canvas8 c;
  const std::vector<uint8_t> item = bench_font();
  gr_font f;
  gr_font_attach(&f, item.data(), item.size(), 1);
  std::string text;
  for (int line = 0; line < 28; ++line)
    text += "The quick brown fox jumps over the lazy dog 0123456789 ABCDEFGHIJKLMNO\n";
  int w = 0, h = 0;
  gr_font_string_size(&f, text.c_str(), &w, &h);
  // The measured box is cut to the canvas, so text beyond its edges does not raise the rate.
  const int64_t glyph_pixels = int64_t(std::min(w, kW)) * std::min(h, kH);
  for (auto _ : state) {
    gr_draw_font_string(&f, text.c_str(), 0, 0);
    benchmark::DoNotOptimize(c.pixels.data());
  }
  set_rate(state, glyph_pixels);
}

void BM_MemsetGlyphPixels(benchmark::State& state) {
  // As many bytes as the string's glyph pixels (71 glyphs x 9 x 16 x 28 lines, cut at 640).
  std::vector<uint8_t> d(static_cast<size_t>(kW) * 28 * 16);
  for (auto _ : state) {
    std::memset(d.data(), 9, d.size());
    benchmark::DoNotOptimize(d.data());
  }
  set_rate(state, static_cast<int64_t>(d.size()));
}

}  // namespace

// Benchmarks run in registration order, which puts each yardstick right after the sprite cases it
// belongs to in the report.
BENCHMARK(BM_SpriteBlitRowRuns);
BENCHMARK(BM_SpriteBlitLongRuns);
BENCHMARK(BM_MemsetFrame);
BENCHMARK(BM_SpriteBlitLiterals);
BENCHMARK(BM_MemcpyFrame);
BENCHMARK(BM_DrawString);
BENCHMARK(BM_MemsetGlyphPixels);
BENCHMARK_MAIN();
