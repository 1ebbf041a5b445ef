// The object pass of the demo airport at night at 640 x 480 (16-bit page):
// 40 scenery features (tower, hangars, windsock, slope lights from the demo's
// models) and 60 light rows drawn from a viewer on the apron, against a
// memset of the same page. The goal: at most 300 memsets.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/config.h"
#include "g2/g2_test_util.h"
#include "g2/span.h"
#include "m3d/p3d.h"
#include "qmd3d/canvas_prims.h"
#include "qmd3d/pt_main.h"
#include "res/datapath.h"
#include "scenery/irenmode.h"
#include "scenery/models.h"
#include "scenery/scenery.h"
#include "terrain/lightpts.h"
#include "terrain/tlights.h"
#include "world/objgrid.h"
#include "world/objpos.h"

namespace {

// Builds a night airport once and then times drawing all of it, beside a memset of a page of equal
// size. Airport fills the static Scene on its first call and returns the same one afterwards, so
// repeated benchmark calls neither load the models nor create the objects again. ObjectPassNight
// sets the camera afresh in each iteration, then asks every renderer whether it is visible and
// draws those that are.
struct Scene {
  std::vector<ObjRender*> renderers;
  bool ready = false;
};

Scene& Airport() {
  static Scene s;
  if (s.ready) return s;
  s.ready = true;
  config_init();
  g2test::install_flat_drivers();
  gr_span_reset();
  p3d_init(-1, -1, -1, -1, int(sizeof(p3d_point)));
  pt_init();
  qmd3d_install_canvas_prims();
  ObjGridCreate();
  Datapath path{};
  DatapathAddDir(&path, (std::string(QM_DEMO_DIR) + "/regions/sanfran/gen/").c_str());
  ModelsInit(&path, 2000000);
  DatapathFree(&path);
  uint8_t palette[768];
  // The products wrap to a byte: entry 100 becomes 100, 44, 188.
  for (int i = 0; i < 256; ++i) palette[3 * i] = uint8_t(i), palette[3 * i + 1] = uint8_t(i * 3), palette[3 * i + 2] = uint8_t(i * 7);
  LightRamps(palette);
  LightsSetPhase(5);
  // 40 features in rows along the apron.
  const char* names[4] = {"tw_a", "hangar", "ws_a", "va_a"};
  for (int i = 0; i < 40; ++i) {
    WorldObject* o = ObjectNewId(nullptr);
    ObjPosStatic* p = ObjPositionStaticCreate(o);
    // Four rows of ten, 40 apart along x and 60 along y: feature 23 stands at (180, 0, 0).
    const float at[3] = {60.0f + float(i % 10) * 40.0f, -120.0f + float(i / 10) * 60.0f, 0.0f};
    ObjPosOpsOf(p)->ObjPosSetWorld(p, at);
    FeatureRecord rec{};
    std::snprintf(rec.name, sizeof rec.name, "%s", names[i % 4]);
    rec.radius = 20.0f;
    rec.range = 20.0f;
    rec.thresholds[0] = rec.thresholds[1] = -1;
    rec.levels = 1 << 16;
    s.renderers.push_back(reinterpret_cast<ObjRender*>(ObjRenderFeatureCreate(o, &rec, p)));
  }
  // 60 rows: runway edges, centre lines, thresholds, approach rows and taxiways.
  for (int i = 0; i < 60; ++i) {
    // Cycles through types 0 to 10, so all eleven occur at least five times among the 60 rows.
    const int type = i % 11;
    const float y = -300.0f + float(i) * 10.0f;
    const float a[3] = {100.0f, y, 0.3f}, b[3] = {1400.0f, y + 5.0f, 0.3f};
    WorldObject* o = ObjectNewId(nullptr);
    ObjPosSegment* p = ObjPosSegmentCreate(o, a, b);
    float mid[3], ra[3], rb[3];
    // The row takes its ends as offsets from its midpoint: with y = 0 the midpoint is (750, 2.5,
    // 0.3) and the ends are about (-650, -2.5, 0) and (650, 2.5, 0). The midpoint itself goes to
    // the attach call below.
    for (int k = 0; k < 3; ++k) mid[k] = (a[k] + b[k]) / 2, ra[k] = a[k] - mid[k], rb[k] = b[k] - mid[k];
    ObjComponent* r = ObjRenderLightRowCreate(o, ra, rb, type, &p->point, nullptr);
    ObjPosSegmentAttach(p, r, mid, 0);
    s.renderers.push_back(reinterpret_cast<ObjRender*>(r));
  }
  return s;
}

void ObjectPassNight(benchmark::State& state) {
  // Called before the canvas is made current, because building the scene installs the drivers, and
  // outside the loop so that loading is not timed.
  Scene& s = Airport();
  g2test::TestCanvas canvas(BMT_FLAT16, 640, 480);
  gr_set_canvas(&canvas.c);
  int drawn = 0;
  for (auto _ : state) {
    p3d_begin_new_context();
    m3_xform camera;
    camera.m.v[0] = {1, 0, 0};
    camera.m.v[1] = {0, 1, 0};
    camera.m.v[2] = {0, 0, 1};
    // An unrotated camera 2 units above the plane the features stand on.
    camera.t = {0, 0, 2};
    p3d_set_view_xform(&camera);
    p3d_set_zoom(1.0f);
    p3d_set_projection(1);
    LightFrameSetup();
    // Reset in each pass, so the reported count is that of the last pass and not a running total.
    ObjRenderResetDrawCount();
    for (ObjRender* r : s.renderers) {
      const ObjRenderOps* ops = ObjRenderOpsOf(&r->base);
      // The visibility test is part of the measured cost, also for objects that are then skipped.
      if (ops->ObjRenderIsVisible(r)) ops->ObjRenderDraw(r);
    }
    drawn = ObjRenderDrawCount();
    p3d_end_context();
    benchmark::DoNotOptimize(canvas.c.bm.bits);
  }
  state.counters["drawn"] = drawn;
}

void Memset(benchmark::State& state) {
  // 614400 bytes, as many as the 16-bit 640x480 page.
  std::vector<uint8_t> page(640 * 480 * 2);
  for (auto _ : state) {
    std::memset(page.data(), 7, page.size());
    benchmark::DoNotOptimize(page.data());
  }
}

}  // namespace

// Both cases report in microseconds, so dividing the two times gives the cost in memsets.
BENCHMARK(ObjectPassNight)->Unit(benchmark::kMicrosecond);
BENCHMARK(Memset)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
