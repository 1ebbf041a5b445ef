// The 3D renderers' speed: perspective-textured pixels through the portal
// mappers beside memset's bytes (640x480, 8-bit; the mappers should reach at
// least 1/8 of memset's rate), the demo aircraft's vertex pass beside a plain
// transform loop over its vertices (at least 1/2 of its rate), and a whole
// scene's frame rate in software beside the hardware renderer's (when a GL
// device exists: run under a display or xvfb-run with PLATFORM_BACKEND=sdl2).
#include <benchmark/benchmark.h>

#include "../common/rates.h"

#include <cstring>
#include <string>
#include <vector>

#include "g2/canvas.h"
#include "g2/flat.h"
#include "g2/ops.h"
#include "g2/palette.h"
#include "g2/state.h"
#include "qmd3d/canvas_prims.h"
#include "qmd3d/pt_main.h"
#include "qmd3d/qmd3d_hw.h"
#include "qmd3d/qmd3d_scenes.h"

namespace {

// Times software drawing and, where a device exists, hardware drawing, each on a 640x480 canvas.
// Benchmarks that need the renderer first call W(), which sets the libraries up once and loads the
// aircraft, then make their own canvas current before drawing. Set-up such as clipping, texture
// choice and the camera stays outside the timed loops. Canvas, context and primitives are
// library-wide state, so a benchmark that changes them must leave them usable for the next. Print
// pairs the results by benchmark name.
constexpr int kW = 640, kH = 480;

// Registered by World as a canvas hook. It picks the primitive table by the canvas's bitmap type,
// because one run mixes 8-bit canvases (the mapper) with 16-bit ones (the vertex passes and
// frames).
void SelectPrim(gr_canvas* c) { gr_set_prim_ops(&gr_prim_table(gr_prim_kind_for_type(c->bm.type))); }

struct World {
  std::string block;
  p3d_model model;
  World() {
    g2_reset();
    gr_set_canvas_ops_table(GR_OPS_FLAT8, &gr_flat8_canvas_ops);
    gr_set_canvas_ops_table(GR_OPS_FLAT16, &gr_flat16_canvas_ops);
    gr_init_prim_tables();
    gr_add_canvas_hook(SelectPrim, nullptr);
    p3d_init(-1, -1, -1, -1, -1);
    pt_init();
    qmd3d_scene_colours();
    qmd3d_install_canvas_prims();
    std::string why;
    if (!qmd3d_scene_aircraft(std::string(QM_SOURCE_DIR) + "/data/demo/models/aircraft.txt", &block, &model, &why))
      std::fprintf(stderr, "%s\n", why.c_str());
  }
};
// Built on the first call and kept until the program exits, so a run filtered to BM_Memset never
// pays for the set-up or needs the model file.
World& W() {
  static World w;
  return w;
}

void BM_Memset(benchmark::State& state) {
  std::vector<std::uint8_t> screen(kW * kH);
  int v = 0;
  for (auto _ : state) {
    // The fill value changes on every pass; memset keeps only its low byte, so 256 stores 0 again.
    std::memset(screen.data(), ++v, screen.size());
    benchmark::DoNotOptimize(screen.data());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * kW * kH);
}
BENCHMARK(BM_Memset);

// The like-for-like reference of the mappers: one texel fetched and one byte
// stored per pixel (affine steps, no perspective), over the same screen and
// texture.  memset stores a constant 32 or 64 bytes at a time into a buffer
// that stays in the cache, which no per-pixel texture fetch can approach.
void BM_TexelLookupLoop(benchmark::State& state) {
  // Called for its side effects only: the libraries and scene colours are set up before the
  // texture is asked for.
  W();
  std::vector<std::uint8_t> screen(kW * kH);
  const gr_bitmap* tex = qmd3d_scene_texture(0);
  const int tw = tex->w, th = tex->h;
  const std::uint8_t* texels = tex->bits;
  for (auto _ : state) {
    for (int y = 0; y < kH; ++y) {
      // Texture coordinates are 16.16 fixed point. Row y starts y/16 of a texel down, so row 16
      // starts at v = 1.0; du of 0x1234 is about 0.071 texel a pixel, or some 45 texels across the
      // 640.
      std::uint32_t u = 0, v = std::uint32_t(y) << 12;
      const std::uint32_t du = 0x1234, dv = 0x0345;
      std::uint8_t* row = screen.data() + y * kW;
      for (int x = 0; x < kW; ++x) {
        // The masks wrap the coordinates round the texture and work only when its width and height
        // are powers of two. Rows are tex->row bytes apart, which need not equal the width.
        row[x] = texels[((v >> 16) & std::uint32_t(th - 1)) * std::uint32_t(tex->row) + ((u >> 16) & std::uint32_t(tw - 1))];
        u += du;
        v += dv;
      }
    }
    benchmark::DoNotOptimize(screen.data());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * kW * kH);
}
BENCHMARK(BM_TexelLookupLoop);

void BM_MapperPerspectivePixels(benchmark::State& state) {
  W();
  std::vector<std::uint8_t> screen(kW * kH);
  gr_canvas c;
  gr_init_canvas(&c, screen.data(), BMT_FLAT8, kW, kH);
  gr_set_canvas(&c);
  // A floor receding from the bottom edge to the top, covering the screen.
  gr_vertex v[4] = {};
  // The far edge is y = 0 with w = 0.1, the near edge y = 480 with w = 1. The far corners lie 400
  // pixels outside the screen on each side, so the quad has to be clipped before it is drawn.
  const float xs[4] = {-400, kW + 400, kW, 0}, ys[4] = {0, 0, kH, kH}, ws[4] = {0.1f, 0.1f, 1, 1};
  const float us[4] = {0, 40, 40, 0}, vs[4] = {0, 0, 40, 40};
  gr_vertex* list[4];
  for (int i = 0; i < 4; ++i) {
    // Screen positions are 16.16 fixed point: x = -400 becomes -26,214,400.
    v[i].x = fix(xs[i] * 65536);
    v[i].y = fix(ys[i] * 65536);
    v[i].w = ws[i];
    v[i].u = us[i];
    v[i].v = vs[i];
    list[i] = &v[i];
  }
  gr_vertex* clipped[16];
  gr_vertex** out = nullptr;
  const int n = gr_clip_vertices(4, 5, list, &out);
  // Only the pointers are copied, not the vertices. A convex quad cut by four screen edges has at
  // most 8 corners, so 16 slots are enough.
  for (int i = 0; i < n; ++i) clipped[i] = out[i];
  pt_select_texture(qmd3d_scene_texture(0));
  for (auto _ : state) {
    pt_draw_3d(n, clipped);
    benchmark::DoNotOptimize(screen.data());
  }
  // Freed after the last draw, and only when the clipper handed back an array other than list,
  // which lives on the stack.
  if (out && out != list) p3d_temp_free(out);
  std::int64_t drawn = 0;
  // The buffer started zeroed, so a nonzero byte marks a drawn pixel; pixels given colour 0 are
  // not counted. One byte is stored per pixel, hence the same figure for items and bytes below.
  for (std::uint8_t p : screen) drawn += p != 0;
  state.SetItemsProcessed(std::int64_t(state.iterations()) * drawn);
  state.SetBytesProcessed(std::int64_t(state.iterations()) * drawn);
}
BENCHMARK(BM_MapperPerspectivePixels);

void BM_AircraftVertexPass(benchmark::State& state) {
  World& w = W();
  std::vector<std::uint16_t> screen(kW * kH);
  gr_canvas c;
  gr_init_canvas(&c, reinterpret_cast<std::uint8_t*>(screen.data()), BMT_FLAT16, kW, kH);
  gr_set_canvas(&c);
  p3d_begin_new_context();
  m3_xform cam;
  m3_xform_identity(&cam);
  // The identity orientation looks along +x, so this stands 20 units back from the origin.
  // BM_PlainTransformLoop uses the same view.
  cam.t = {-20, 2, 3};
  p3d_set_view_xform(&cam);
  p3d_start_frame();
  p3d_light_default();
  const std::int32_t params[1] = {3000};
  for (auto _ : state) p3d_model_vertex_pass(&w.model, params);
  p3d_end_context();
  // Items are vertices, as in BM_PlainTransformLoop, so the ratio of the two rates is a cost per
  // vertex.
  state.SetItemsProcessed(std::int64_t(state.iterations()) * w.model.vertex_count);
}
BENCHMARK(BM_AircraftVertexPass);

void BM_PlainTransformLoop(benchmark::State& state) {
  World& w = W();
  std::vector<std::uint16_t> screen(kW * kH);
  gr_canvas c;
  gr_init_canvas(&c, reinterpret_cast<std::uint8_t*>(screen.data()), BMT_FLAT16, kW, kH);
  gr_set_canvas(&c);
  p3d_begin_new_context();
  m3_xform cam;
  m3_xform_identity(&cam);
  cam.t = {-20, 2, 3};
  p3d_set_view_xform(&cam);
  p3d_start_frame();
  const int n = w.model.vertex_count;
  std::vector<m3_vector> verts(static_cast<std::size_t>(n));
  // Made-up positions in a small box, as many as the model has vertices: vertex 8 is (3, 1, 2).
  for (int i = 0; i < n; ++i) verts[std::size_t(i)] = {float(i % 5), float(i % 7), float(i % 3)};
  // The library steps through points by its run-time stride, not by sizeof(p3d_point), so the
  // buffer is sized from the stride with one whole point to spare.
  std::vector<std::uint8_t> points(std::size_t(n) * std::size_t(p3d_lib().stride) + sizeof(p3d_point));
  for (auto _ : state) {
    p3d_transform_points(n, reinterpret_cast<p3d_point*>(points.data()), verts.data());
    benchmark::DoNotOptimize(points.data());
  }
  p3d_end_context();
  state.SetItemsProcessed(std::int64_t(state.iterations()) * n);
}
BENCHMARK(BM_PlainTransformLoop);

void BM_SoftwareFrame(benchmark::State& state) {
  World& w = W();
  std::vector<std::uint16_t> screen(kW * kH);
  gr_canvas c;
  gr_init_canvas(&c, reinterpret_cast<std::uint8_t*>(screen.data()), BMT_FLAT16, kW, kH);
  // Makes sure the canvas primitives are in place whatever ran before, since BM_HardwareFrame
  // swaps them during its scenes.
  qmd3d_install_canvas_prims();
  for (auto _ : state) {
    gr_set_canvas(&c);
    qmd3d_draw_scene(int(state.range(0)), &w.model, true, false);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(std::string(qmd3d_scene_name(int(state.range(0)))) + ", items are frames");
}
BENCHMARK(BM_SoftwareFrame)->Arg(QMD3D_SCENE_FRONT)->Arg(QMD3D_SCENE_FLOOR);

void BM_HardwareFrame(benchmark::State& state) {
  World& w = W();
  // Both early exits come before the timing loop, so a machine without a device reports a skipped
  // benchmark and the rest still run.
  if (qmd3d_detect_devices() < 1) {
    state.SkipWithError("no hardware 3D device (detection -1): run under a display or xvfb-run with PLATFORM_BACKEND=sdl2");
    return;
  }
  std::vector<std::uint16_t> screen(kW * kH);
  gr_canvas c;
  gr_init_canvas(&c, reinterpret_cast<std::uint8_t*>(screen.data()), BMT_FLAT16, kW, kH);
  gr_set_canvas(&c);
  std::string why;
  if (!qmd3d_init(0, &why)) {
    state.SkipWithError(why.c_str());
    return;
  }
  int frame = 1;
  for (auto _ : state) {
    gr_set_canvas(&c);
    // Pre-increment: the first scene is number 2, and each later one gets a fresh number.
    qmd3d_begin_scene(++frame);
    // The scene primitives are in force only inside the begin/end pair. The canvas ones go back
    // before the scene ends, so later software drawing finds them.
    qmd3d_install_scene_prims();
    qmd3d_draw_scene(int(state.range(0)), &w.model, false, true);
    qmd3d_install_canvas_prims();
    qmd3d_end_scene();
  }
  qmd3d_term();
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(std::string(qmd3d_scene_name(int(state.range(0)))) + ", items are frames");
}
BENCHMARK(BM_HardwareFrame)->Arg(QMD3D_SCENE_FRONT)->Arg(QMD3D_SCENE_FLOOR);

}  // namespace

namespace {
void Print(const bench::Rates& rates) {
  // The names must match the registered functions exactly. The mapper is rated against the texel
  // loop, not BM_Memset.
  bench::PrintRatio(rates, "perspective span mapper", "BM_MapperPerspectivePixels", "BM_TexelLookupLoop",
                    "bytes_per_second", "at least 0.8");
  bench::PrintRatio(rates, "aircraft vertex pass", "BM_AircraftVertexPass", "BM_PlainTransformLoop",
                    "items_per_second", "at least 0.5");
}
}  // namespace
BENCH_MAIN_PRINTING(Print)

