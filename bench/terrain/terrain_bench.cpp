// A 640x480 8-bit terrain frame of the demo region from 300 units over DEMA
// beside a memset of the same 307,200 bytes (the frame should stay within
// 1,000 of them), and the ground height under a moving point beside a plain
// bilinear lookup in a 9 x 9 array (at least 1/20 of its rate).  Needs the
// demo data (the demo_data target); the directory may be given as the first
// argument.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "config/config.h"
#include "g2/g2_test_util.h"
#include "g2/span.h"
#include "m3d/p3d.h"
#include "qmd3d/canvas_prims.h"
#include "qmd3d/pt_main.h"
#include "terrain/geotiles.h"
#include "terrain/ground.h"
#include "terrain/texcache.h"
#include "terrain/trender.h"
#include "world/objgrid.h"

// Options are the options screens'; the benchmark draws in perspective mode 1.
int32_t OptionsGetValue(int) { return 1; }
// Drops the value: OptionsGetValue answers 1 whatever is set.
void OptionsSetValue(int, int32_t, int) {}
// What the object grid calls upward (no features are loaded here).
bool ObjRenderIsVisible(ObjComponent*) { return true; }
float ObjRenderGetRadius(ObjComponent*) { return 0.0f; }
float ObjRenderGetExtent(ObjComponent*) { return 0.0f; }
// An empty box at the origin, in keeping with the zero radius and extent above.
void ObjRenderGetBounds(ObjComponent*, float min[3], float max[3]) {
  for (int i = 0; i < 3; ++i) min[i] = max[i] = 0.0f;
}
// This and the two below fill all three elements, so a caller never reads an unset vector.
void AgentGetWorldPosition(ObjComponent*, double out[3]) { out[0] = out[1] = out[2] = 0.0; }
void AgentGetWorldVelocity(ObjComponent*, double out[3]) { out[0] = out[1] = out[2] = 0.0; }
void AgentGetWorldAttitude(ObjComponent*, double out[3]) { out[0] = out[1] = out[2] = 0.0; }
bool SndManagerExists() { return false; }
const char* SndSampleText(int32_t) { return nullptr; }
const float* AcModelGetPosition(AcModelState*) { return nullptr; }
float* AcModelJetwash(AcModelState*) { return nullptr; }
float BodyGetEngineRpm(ObjComponent*, int32_t) { return 0.0f; }
float AiModelPerfFloat0(int32_t) { return 0.0f; }
float AiModelMaxPower(int32_t) { return 0.0f; }

namespace {

// Not const, because main may replace it before the benchmarks run. It must end in a slash, as
// StartRegion appends "geos/", "maps/" and "cd/" directly.
std::string g_region = std::string(QM_DEMO_DIR) + "/regions/sanfran/";

// Loads the region once for TerrainFrame and GroundHeight. The outcome is remembered either way:
// after a failure later calls return false at once instead of trying again.
bool StartRegion() {
  static bool started = false, ok = false;
  if (started) return ok;
  started = true;
  config_init();
  config_set_text("reg_mirr_x", "1 1", kConfigLevelSwitch);
  config_set_text("reg_mirr_y", "1 1", kConfigLevelSwitch);
  TerrainTilesInit(1 << 24, (g_region + "geos/").c_str(), 2, 2, 0.25f, 0.0f);
  TexCacheInit(9000000, (g_region + "maps/").c_str(), 2, 2, (g_region + "cd/").c_str());
  ok = TerrainTilesReady() && TexCacheReady();
  return ok;
}

void TerrainFrame(benchmark::State& state) {
  if (!StartRegion()) {
    state.SkipWithError(("no demo terrain in " + g_region).c_str());
    return;
  }
  // The library calls a benchmark function several times while it settles the iteration count, so
  // the drawing set-up is guarded to run once. It is kept out of StartRegion because GroundHeight
  // draws nothing.
  static bool pipeline = false;
  if (!pipeline) {
    pipeline = true;
    g2test::install_flat_drivers();
    gr_span_reset();
    p3d_init(-1, -1, -1, -1, int(sizeof(p3d_point)));
    pt_init();
    qmd3d_install_canvas_prims();
  }
  g2test::TestCanvas canvas(BMT_FLAT8, 640, 480);
  gr_set_canvas(&canvas.c);
  TerrainRenderContext rc;
  rc.camera.m.v[0] = {1, 0, 0};
  rc.camera.m.v[1] = {0, 1, 0};
  rc.camera.m.v[2] = {0, 0, 1};
  rc.camera.t = {0, 0, 322};
  for (auto _ : state) {
    // The context is opened and closed for each frame, so its cost is part of the figure.
    p3d_begin_new_context();
    TerrainRenderFrame(&rc);
    p3d_end_context();
    benchmark::DoNotOptimize(canvas.c.bm.bits);
  }
  // Read after the loop, so it describes the last frame; the camera never moves between frames.
  state.counters["cells"] = TerrainLastFrame().cellsListed;
}

void Memset(benchmark::State& state) {
  std::vector<uint8_t> page(640 * 480);
  for (auto _ : state) {
    std::memset(page.data(), 7, page.size());
    benchmark::DoNotOptimize(page.data());
  }
}

void GroundHeight(benchmark::State& state) {
  if (!StartRegion()) {
    state.SkipWithError(("no demo terrain in " + g_region).c_str());
    return;
  }
  float pos[3] = {0, 0, 0};
  float sum = 0;
  int i = 0;
  for (auto _ : state) {
    // Walks a grid of points: x advances 1.37 a query, and after 3,000 queries returns to 0 while
    // y advances 0.71. Query 3,001 is at (1.37, 0.71); the walk covers about 4,109 by 2,129 units
    // before it repeats.
    pos[0] = float(i % 3000) * 1.37f;
    pos[1] = float(i / 3000 % 3000) * 0.71f;
    ++i;
    sum += TerrainGroundHeight(pos, nullptr, nullptr);
  }
  // Using the sum keeps the compiler from discarding the lookups as unused.
  benchmark::DoNotOptimize(sum);
}

void Bilinear(benchmark::State& state) {
  float grid[9][9];
  for (int r = 0; r < 9; ++r)
    for (int c = 0; c < 9; ++c) grid[r][c] = float(r * 7 + c * 3);
  float sum = 0;
  int i = 0;
  for (auto _ : state) {
    // Both coordinates stay between 0 and 7.99, so the cell index is at most 7 and the neighbour
    // at +1 at most 8, the last of the 9 x 9 array.
    const float x = float(i % 800) * 0.01f, y = float(i / 800 % 800) * 0.01f;
    ++i;
    const int c = int(x), r = int(y);
    const float fx = x - float(c), fy = y - float(r);
    // Blends along x in two rows, then between the rows along y. For i = 250, x = 2.5 and y = 0:
    // halfway between grid[0][2] = 6 and grid[0][3] = 9, giving 7.5.
    sum += (grid[r][c] * (1 - fx) + grid[r][c + 1] * fx) * (1 - fy) + (grid[r + 1][c] * (1 - fx) + grid[r + 1][c + 1] * fx) * fy;
    benchmark::DoNotOptimize(sum);
  }
}

BENCHMARK(TerrainFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(Memset)->Unit(benchmark::kMicrosecond);
BENCHMARK(GroundHeight);
BENCHMARK(Bilinear);

}  // namespace

int main(int argc, char** argv) {
  // A first argument that doesn't start with '-' is the data directory. It is taken out before
  // Initialize sees the list: the program name is copied over it and argv moves up one, so {bench,
  // dir, --flag} becomes {bench, --flag}. g_region has to be set here because StartRegion uses it
  // only once.
  if (argc > 1 && argv[1][0] != '-') {
    g_region = std::string(argv[1]) + "/regions/sanfran/";
    argv[1] = argv[0];
    --argc;
    ++argv;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
