// One frame of the demo panel's gauges on an 8-bit 640x480 page (every gauge
// reads its value and draws, the needles turned), next to one copy of the
// 640x480 panel picture onto the same page.
// Figure to keep: the gauges of one frame in under a tenth of a 60 Hz frame
// (1.67 ms).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "aircraft/avionics.h"
#include "aircraft/gauges.h"
#include "g2/bmitem.h"
#include "g2/ops.h"
#include "res/resacc.h"

namespace {

constexpr uint16_t kGauges = 2310;
const Ref kPicture = MakeRef(2320, 0);

void Attach(void* data, uint32_t size) {
  std::string error;
  BitmapItemAttach(static_cast<uint8_t*>(data), size, &error);
}
void SelectPrim(gr_canvas* c) { gr_set_prim_ops(&gr_prim_table(gr_prim_kind_for_type(c->bm.type))); }

struct Page {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(640 * 480, 0);
  gr_canvas canvas;
  int slot = -1;
  bool Open(benchmark::State& state) {
    gr_set_canvas_ops_table(GR_OPS_FLAT8, &gr_flat8_canvas_ops);
    gr_add_canvas_hook(SelectPrim, nullptr);
    gr_init_canvas(&canvas, pixels.data(), BMT_FLAT8, 640, 480);
    gr_set_canvas(&canvas);
    ResSystemInit();
    ResSetTypeHook(2, Attach);
    if (!ResFileIsValid(QM_DEMO_PANELS)) {
      state.SkipWithError("the demo panels are missing (build demo_data)");
      return false;
    }
    slot = ResOpenResFile(QM_DEMO_PANELS, 0, false);
    return true;
  }
  ~Page() {
    if (slot >= 0) ResCloseFile(slot);
  }
};

void DemoPanelGauges(benchmark::State& state) {
  Page page;
  if (!page.Open(state)) return;
  WorldObject object{};
  auto* avionics = reinterpret_cast<Avionics*>(AvionicsCreate(&object));
  GaugePanel panel;
  void* item = RefLock(kPicture);
  panel.picture = item ? BitmapItemBitmap(item) : nullptr;
  panel.avionics = avionics;
  Gauge* gauges = GaugesLoad(kGauges, &panel);
  if (!gauges || !panel.picture) {
    state.SkipWithError("the demo panel has no gauges");
    return;
  }
  for (auto _ : state) {
    GaugesDraw(gauges);
    benchmark::DoNotOptimize(page.pixels.data());
  }
  state.counters["gauges"] = GaugeCount(gauges);
  GaugesFree(gauges);
  ResUnlockById(kPicture >> 16);
  avionics->ops->base.ObjCompDestroy(reinterpret_cast<ObjComponent*>(avionics));
}
BENCHMARK(DemoPanelGauges)->Unit(benchmark::kMicrosecond);

void PanelPictureCopy(benchmark::State& state) {
  Page page;
  if (!page.Open(state)) return;
  void* item = RefLock(kPicture);
  const gr_bitmap* picture = item ? BitmapItemBitmap(item) : nullptr;
  if (!picture) {
    state.SkipWithError("the demo panel picture is missing");
    return;
  }
  for (auto _ : state) {
    gr_draw_bitmap(picture, 0, 0);
    benchmark::DoNotOptimize(page.pixels.data());
  }
  ResUnlockById(kPicture >> 16);
}
BENCHMARK(PanelPictureCopy)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
