// The sky's background passes at 640 x 480 on an 8-bit page, from 250 m over
// the demo's sky data, looking level: a clear day (sky bands and the sun) and
// dusk (the twilight band, its flat sky and the stars), against a memset of
// the same page. The goal for the clear day: at most 20 memsets.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <unistd.h>

#include "config/config.h"
#include "g2/g2_test_util.h"
#include "g2/span.h"
#include "m3d/p3d.h"
#include "qmd3d/canvas_prims.h"
#include "qmd3d/pt_main.h"
#include "res/resacc.h"
#include "sky/sky.h"
#include "terrain/tlights.h"
#include "world/shadtab.h"
#include "world/worldcond.h"

namespace {

// The flight's sky for a phase, as the world's set-up makes it.
bool SkyFor(int phase) {
  static bool once = false;
  if (!once) {
    once = true;
    config_init();
    ResSystemInit();
    g2test::install_flat_drivers();
    gr_span_reset();
    p3d_init(-1, -1, -1, -1, int(sizeof(p3d_point)));
    pt_init();
    qmd3d_install_canvas_prims();
    // QM_DEMO names another build's demo data.
    const char* demo = std::getenv("QM_DEMO") ? std::getenv("QM_DEMO") : QM_DEMO_DIR;
    if (chdir(demo) != 0 || !SkyResOpen()) {
      std::fprintf(stderr, "sky bench: no \"sky.res\" in %s (build demo_data first)\n", demo);
      return false;
    }
  }
  SkyLayersStop();
  WorldConditionsReset();
  WorldGetConditions()->TimeOfDay = uint8_t(phase);
  WorldConditionsApply();
  WeatherState& w = *WorldWeatherState();
  SunPositionSet(w.latitude);
  if (phase == kPhaseDusk) StarsLoad();
  LightsSetPhase(w.phase);
  Shadtab(phase == kPhaseDay ? 0 : phase == kPhaseSunrise || phase == kPhaseSunset ? 2 : 1);
  SkyLightSelect(1);
  SkyColorsSetup();
  SkyLayersSetup();
  return true;
}

void Background(benchmark::State& state, int phase) {
  if (!SkyFor(phase)) {
    state.SkipWithError("no sky data");
    return;
  }
  g2test::TestCanvas canvas(BMT_FLAT8, 640, 480);
  gr_set_canvas(&canvas.c);
  p3d_begin_new_context();
  m3_xform camera;
  camera.m.v[0] = {1, 0, 0};
  camera.m.v[1] = {0, 1, 0};
  camera.m.v[2] = {0, 0, 1};
  camera.t = {0, 0, 250};
  p3d_set_view_xform(&camera);
  p3d_set_zoom(1.0f);
  p3d_set_projection(1);
  p3d_start_frame();
  for (auto _ : state) {
    SkyDrawBackground();
    benchmark::DoNotOptimize(canvas.c.bm.bits);
  }
  p3d_end_context();
}

void ClearDay(benchmark::State& state) { Background(state, kPhaseDay); }
void Dusk(benchmark::State& state) { Background(state, kPhaseDusk); }

void Memset(benchmark::State& state) {
  std::vector<uint8_t> page(640 * 480);
  for (auto _ : state) {
    std::memset(page.data(), 7, page.size());
    benchmark::DoNotOptimize(page.data());
  }
}

}  // namespace

BENCHMARK(ClearDay)->Unit(benchmark::kMicrosecond);
BENCHMARK(Dusk)->Unit(benchmark::kMicrosecond);
BENCHMARK(Memset)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
