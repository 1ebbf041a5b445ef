// ModelDraw's vertex pass: a 2000-vertex mesh (one face, so the walk and the
// faces cost nothing) drawn in one view frame of 640 x 480, beside a plain
// rotate-and-divide of the same 2000 vertices. Rates are vertices per second;
// the ratio is printed at the end.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "1tex/1tex.h"
#include "3colour/3colour.h"
#include "3view/3modeldraw.h"
#include "3view/3view.h"

namespace {

// Draws one mesh through the whole view path and, for comparison, runs a bare matrix and divide
// over the same vertices. The static Scene writes a description to bytes, parses them into the
// mesh and hangs it on a task through a ModelRecord; Frame then has ViewDrawFrame draw it. Both
// loops count 2000 items an iteration, so their item rates compare directly.
constexpr int kVertices = 2000, kW = 640, kH = 480;

struct Scene {
  std::unique_ptr<PboMesh> mesh;
  ModelRecord model{};
  TexBlock block{};
  std::vector<uint8_t> page = std::vector<uint8_t>(65536, 2);
  std::vector<uint16_t> frame = std::vector<uint16_t>(size_t(kW) * kH);
  ViewState view{};
  Task* task = nullptr;
  Scene() {
    PboDescription d;
    d.radius = 400;
    // The points lie on a sphere of radius 300, inside the stated 400: a turns around the y axis
    // and b sets the height. Vertex 0 is (300, 0, 0).
    for (int i = 0; i < kVertices; ++i) {
      const double a = i * 0.7, b = i * 0.013;
      d.vertices.push_back({int16_t(300 * std::cos(a) * std::cos(b)), int16_t(300 * std::sin(b)),
                            int16_t(300 * std::sin(a) * std::cos(b)), 0});
      d.normals.push_back({int16_t(16384 * std::cos(a)), 0, int16_t(16384 * std::sin(a)), 0});
    }
    RasterFace f{};
    f.corner[1].vertex = f.corner[1].light = 1;
    f.corner[2].vertex = f.corner[2].light = 2;
    d.faces.push_back(f);
    PboBspNode root{};
    root.count[0] = root.count[1] = 1;
    d.nodes.push_back(root);
    d.parts.push_back({});
    std::vector<uint8_t> bytes = PboWrite(d);
    std::string error;
    mesh = PboParse(bytes.data(), bytes.size(), &error);
    block.pageBase = page.data();
    model.levels = 1;
    model.refs = 1;
    model.mesh[0] = mesh.get();
    model.texBlock[0] = &block;
    model.texSetKind = 1;
    TaskPoolInit();
    ColourInstallHooks();
    ViewSetHeightSource([](int32_t, int32_t, int32_t) { return int32_t(1 << 30); });
    // This task only serves to obtain an initialised ViewState. The state is copied out before
    // ViewTaskDestroy, after which t.data must not be read.
    Task t{};
    ViewTaskInit(&t);
    view = *static_cast<ViewState*>(t.data);
    ViewTaskDestroy(&t);
    task = TaskCreate(nullptr, nullptr, 100, 0);
    task->draw = &TaskDrawModel;
    task->model = &model;
    task->position = {0, 0, 3000};
    MatIdentity(task->orientation);
  }
  void Frame() {
    ViewFrame f{frame.data(), kW, kW, kH, PixelFormat{5, 6, 5, 11, 5, 0, {0, 0}}};
    ViewDrawFrame(&view, f);
  }
};
Scene& S() {
  static Scene s;
  return s;
}

void BM_ModelDraw(benchmark::State& state) {
  Scene& s = S();
  for (auto _ : state) {
    s.Frame();
    // Reading the last projected vertex tells the compiler that the result is used.
    benchmark::DoNotOptimize(ProjectedVertexTable[kVertices - 1]);
  }
  state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_ModelDraw);

// The same vertices turned by a 3 x 3 matrix and divided by their depth.
void BM_RotateAndDivide(benchmark::State& state) {
  Scene& s = S();
  const PboVertex* v = s.mesh->vertices;
  const float m[9] = {0.9f, 0.1f, 0.0f, -0.1f, 0.9f, 0.0f, 0.0f, 0.0f, 1.0f};
  std::vector<ProjectedVertex> out(kVertices);
  for (auto _ : state) {
    for (int i = 0; i < kVertices; ++i) {
      const float x = v[i].x, y = v[i].y, z = v[i].z;
      // With z between -300 and 300 the depth stays within 2700 and 3300, so the divisions below
      // never meet zero.
      const float d = m[6] * x + m[7] * y + m[8] * z + 3000.0f;
      // Vertex 0 has d = 3000: x = 320 + 270 * 478 / 3000 = 363.02, stored as 363, and y = 240 +
      // 30 * 478 / 3000 = 244.78, stored as 244, as the cast drops the fraction.
      out[size_t(i)].x = int16_t(320.0f + (m[0] * x + m[1] * y + m[2] * z) * 478.0f / d);
      out[size_t(i)].y = int16_t(240.0f - (m[3] * x + m[4] * y + m[5] * z) * 478.0f / d);
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_RotateAndDivide);

}  // namespace

BENCHMARK_MAIN();
