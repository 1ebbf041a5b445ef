// The sky's background passes at 640 x 480 on an 8-bit page, from 250 m over
// the demo's sky data, looking level: a clear day (sky bands, the textured
// sky and the sun) and dusk (the twilight band, its flat sky and the stars),
// against a memset of the same page. The goal for the clear day: at most 20
// memsets. ClearDayLookingUp is the clear day seen 0.5 radians up, where the
// textured sky's pieces fill most of the view.
// And a whole frame of broken cloud by day (weather kind 2): the demo
// region's terrain from 322 m over it, the sky and the cloud field's clouds
// drawn as the flight draws them. The goal: at most 1,200 memsets.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "config/config.h"
#include "g2/g2_test_util.h"
#include "g2/span.h"
#include "m3d/p3d.h"
#include "qmd3d/canvas_prims.h"
#include "qmd3d/pt_main.h"
#include "res/resacc.h"
#include "scenery/drawlist.h"
#include "sky/cloudfield.h"
#include "sky/sky.h"
#include "sky/texsky.h"
#include "terrain/geotiles.h"
#include "terrain/texcache.h"
#include "terrain/tlights.h"
#include "terrain/trender.h"
#include "world/objects.h"
#include "world/objgrid.h"
#include "world/shadtab.h"
#include "world/worldcond.h"

namespace {

const char* DemoDir() { return std::getenv("QM_DEMO") ? std::getenv("QM_DEMO") : QM_DEMO_DIR; }

// The flight's sky for a phase and weather kind, as the world's set-up makes it.
bool SkyFor(int phase, int weather = 0, bool texture = false) {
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
    const char* demo = DemoDir();
    if (chdir(demo) != 0 || !SkyResOpen()) {
      std::fprintf(stderr, "sky bench: no \"sky.res\" in %s (build demo_data first)\n", demo);
      return false;
    }
  }
  SkyLayersStop();
  WorldConditionsReset();
  WorldConditions* c = WorldGetConditions();
  c->TimeOfDay = uint8_t(phase);
  if (weather) c->Weather = uint8_t(weather), c->CloudBase = 3000.0f, c->CloudTop = 5000.0f, c->WindSpeed = 15.0f;
  c->SkyTextureOn = texture ? 1 : 0;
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

void Background(benchmark::State& state, int phase, float pitch, bool texture) {
  if (!SkyFor(phase, 0, texture)) {
    state.SkipWithError("no sky data");
    return;
  }
  g2test::TestCanvas canvas(BMT_FLAT8, 640, 480);
  gr_set_canvas(&canvas.c);
  p3d_begin_new_context();
  m3_xform camera;  // looking along +x, up by the pitch
  const float cp = std::cos(pitch), sp = std::sin(pitch);
  camera.m.v[0] = {cp, 0, sp};
  camera.m.v[1] = {0, 1, 0};
  camera.m.v[2] = {-sp, 0, cp};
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

void ClearDay(benchmark::State& state, float pitch) {
  Background(state, kPhaseDay, pitch, true);
  if (!TexturedSkyActive()) state.SkipWithError("the textured sky did not start");
}
void ClearDay(benchmark::State& state) { ClearDay(state, 0.0f); }
void ClearDayLookingUp(benchmark::State& state) { ClearDay(state, 0.5f); }
void Dusk(benchmark::State& state) { Background(state, kPhaseDusk, 0.0f, false); }

// The demo region's terrain (its tiles and ground textures), the object grid
// the clouds are filed in, and the terrain frame's sky and object passes.
bool RegionFor() {
  static bool started = false, ok = false;
  if (started) return ok;
  started = true;
  const std::string region = std::string(DemoDir()) + "/regions/sanfran/";
  config_set_text("reg_mirr_x", "1 1", kConfigLevelSwitch);
  config_set_text("reg_mirr_y", "1 1", kConfigLevelSwitch);
  TerrainTilesInit(1 << 24, (region + "geos/").c_str(), 2, 2, 0.25f, 0.0f);
  TexCacheInit(9000000, (region + "maps/").c_str(), 2, 2, (region + "cd/").c_str());
  ObjGridCreate();
  RenderClientEnter(nullptr);
  ok = TerrainTilesReady() && TexCacheReady();
  return ok;
}

void BrokenCloudFrame(benchmark::State& state) {
  if (!SkyFor(kPhaseDay, 2) || !RegionFor()) {
    state.SkipWithError("no demo sky or terrain");
    return;
  }
  g2test::TestCanvas canvas(BMT_FLAT8, 640, 480);
  gr_set_canvas(&canvas.c);
  TerrainRenderContext rc;
  rc.camera.m.v[0] = {1, 0, 0};
  rc.camera.m.v[1] = {0, 1, 0};
  rc.camera.m.v[2] = {0, 0, 1};
  rc.camera.t = {0, 0, 322};
  for (auto _ : state) {
    p3d_begin_new_context();
    TerrainRenderFrame(&rc);
    p3d_end_context();
    benchmark::DoNotOptimize(canvas.c.bm.bits);
  }
  state.counters["clouds"] = CloudFieldCount();
  state.counters["cells"] = TerrainLastFrame().cellsListed;
  SkyLayersStop();
  ObjectFlushDeleted();
}

void Memset(benchmark::State& state) {
  std::vector<uint8_t> page(640 * 480);
  for (auto _ : state) {
    std::memset(page.data(), 7, page.size());
    benchmark::DoNotOptimize(page.data());
  }
}

}  // namespace

BENCHMARK(ClearDay)->Unit(benchmark::kMicrosecond);
BENCHMARK(ClearDayLookingUp)->Unit(benchmark::kMicrosecond);
BENCHMARK(Dusk)->Unit(benchmark::kMicrosecond);
BENCHMARK(BrokenCloudFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(Memset)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
