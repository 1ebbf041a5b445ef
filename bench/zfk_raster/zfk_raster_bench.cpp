// The world's triangle fillers and face family A filling a 640 x 480 frame
// with two triangles, on the fast path (corners inside) and the clipped path
// (corners outside), beside memset of the same 614,400 bytes. Rates are in
// pixels per second (memset: bytes per second / 2); the ratios to memset are
// printed at the end.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "3raster/3raster.h"

namespace {

constexpr int kW = 640, kH = 480;

struct Scene {
  std::vector<uint16_t> frame = std::vector<uint16_t>(kW * kH);
  std::vector<uint8_t> shades = std::vector<uint8_t>(kShadeTableBytes);
  std::vector<uint8_t> store = std::vector<uint8_t>(2 * 65536);
  uint8_t* page;
  Scene() {
    ReciprocalTableBuild();
    RasterSetFrame(reinterpret_cast<uint8_t*>(frame.data()), kW * 2, kW, kH,
                   BlendMaskFor(11, 5, 0));
    for (size_t i = 0; i < shades.size(); ++i) shades[i] = uint8_t(i * 7);
    auto a = reinterpret_cast<uintptr_t>(store.data());
    page = store.data() + ((65536 - (a & 65535)) & 65535);
    for (int i = 0; i < 65536; ++i) page[i] = uint8_t(((i * 13) ^ (i >> 8)) & 0xFE) | 2;
  }
};
Scene& S() {
  static Scene s;
  return s;
}

// The two triangles: corners inside the window, or reaching past it on every side.
struct Corners {
  int x[3], y[3];
};
const Corners kFast[2] = {{{0, 639, 0}, {0, 0, 479}}, {{639, 0, 639}, {0, 479, 479}}};
const Corners kClipped[2] = {{{-40, 700, -40}, {-30, -30, 520}},
                             {{700, -40, 700}, {-30, 520, 520}}};

RasterTriangle Tri(const Corners& c, const uint8_t* colours) {
  RasterTriangle t{};
  for (int i = 0; i < 3; ++i) {
    t.x[i] = c.x[i];
    t.y[i] = c.y[i];
    t.u[i] = c.x[i] / 2;
    t.v[i] = c.y[i] / 2;
    t.l[i] = 60 + 60 * i;
    t.z[i] = 40 * i;
  }
  t.page = S().page;
  t.colours = colours;
  return t;
}

void Report(benchmark::State& state) {
  state.counters["pixels"] =
      benchmark::Counter(double(state.iterations()) * kW * kH, benchmark::Counter::kIsRate);
}

void Memset(benchmark::State& state) {
  for (auto _ : state) {
    std::memset(S().frame.data(), int(state.iterations() & 255), size_t(kW) * kH * 2);
    benchmark::DoNotOptimize(S().frame.data());
    benchmark::ClobberMemory();
  }
  Report(state);  // 614,400 bytes = 307,200 pixels an iteration
}
BENCHMARK(Memset);

template <void (*Fill)(const RasterTriangle&), bool kWholeTable>
void Filler(benchmark::State& state) {
  const Corners* c = state.range(0) ? kClipped : kFast;
  const uint8_t* colours =
      kWholeTable ? S().shades.data() : S().shades.data() + 5 * kShadeBlockBytes;
  RasterTriangle a = Tri(c[0], colours), b = Tri(c[1], colours);
  for (auto _ : state) {
    Fill(a);
    Fill(b);
    benchmark::ClobberMemory();
  }
  Report(state);
}
BENCHMARK(Filler<&RasterTriFixedHaze, false>)
    ->Name("RasterTriFixedHaze")
    ->ArgName("clipped")
    ->Arg(0)
    ->Arg(1);
BENCHMARK(Filler<&RasterTriHazeRamp, true>)
    ->Name("RasterTriHazeRamp")
    ->ArgName("clipped")
    ->Arg(0)
    ->Arg(1);
BENCHMARK(Filler<&RasterTriSeeThrough, false>)
    ->Name("RasterTriSeeThrough")
    ->ArgName("clipped")
    ->Arg(0)
    ->Arg(1);

void FamilyA(benchmark::State& state) {
  const Corners* c = state.range(0) ? kClipped : kFast;
  // Corners 0, 1, 2 of each face run counter-clockwise on the screen.
  RasterFace faces[2]{};
  const int order[2][3] = {{0, 2, 1}, {0, 1, 2}};
  for (int f = 0; f < 2; ++f) {
    for (int i = 0; i < 3; ++i) {
      int k = order[f][i];
      uint16_t v = uint16_t(f * 3 + i);
      ProjectedVertexTable[v] = {int16_t(c[f].x[k]), int16_t(c[f].y[k])};
      VertexLightTable[v] = uint16_t(60 + 60 * k);
      faces[f].corner[i] = FaceCorner{v, v, int16_t(c[f].x[k] / 2), int16_t(c[f].y[k] / 2)};
    }
  }
  FaceShadeTable = S().shades.data();
  ModelHazeLevel = 100;
  for (auto _ : state) {
    RasterFacesA(faces, S().page, 0, 2);
    benchmark::ClobberMemory();
  }
  Report(state);
}
BENCHMARK(FamilyA)->Name("RasterFacesA")->ArgName("clipped")->Arg(0)->Arg(1);

// What the world filler's pixels cannot do without: per pixel, one texel read,
// one colour read at an address made from that texel and the dithered row, and
// one store, from words made beforehand (texel index low, colour row offset
// high) in the filler's own access pattern, so that no stepping is left. The
// words of one row stay in the first-level cache: each row adds its texel row
// to them. And the texel read with a store alone. These bound the fillers'
// rate on the machine at hand.
struct Lookups {
  std::vector<uint32_t> row = std::vector<uint32_t>(kW);
  Lookups() {
    for (int x = 0; x < kW; ++x) {
      const int32_t p = (60 + 120 * x / kW) * 32, d = (157 * x) & 255;
      row[size_t(x)] = uint32_t((x / 2) & 255) | uint32_t(std::min((p + d) >> 8, 31)) << 24;
    }
  }
};

void LookupFloor(benchmark::State& state) {
  static Lookups l;
  const uint8_t* pg = S().page;
  const uint8_t* blk = S().shades.data() + 5 * kShadeBlockBytes;
  const uint32_t* words = l.row.data();  // a local: the stores could alias the vector's own
  for (auto _ : state) {
    auto* dst = reinterpret_cast<uint8_t*>(S().frame.data());
    for (int y = 0; y < kH; ++y, dst += 2 * kW) {
      const uint32_t texelRow = uint32_t(y / 2) << 8;
      for (int x = 0; x < kW; ++x) {
        const uint32_t w = words[x] + texelRow;
        uint16_t c;
        std::memcpy(&c, blk + (w >> 16) + pg[w & 0xFFFF], 2);
        std::memcpy(dst + 2 * x, &c, 2);
      }
    }
    benchmark::ClobberMemory();
  }
  Report(state);
}
BENCHMARK(LookupFloor);

void TexelReadOnly(benchmark::State& state) {
  static Lookups l;
  const uint8_t* pg = S().page;
  const uint32_t* words = l.row.data();
  for (auto _ : state) {
    uint16_t* dst = S().frame.data();
    for (int y = 0; y < kH; ++y, dst += kW) {
      const uint32_t texelRow = uint32_t(y / 2) << 8;
      for (int x = 0; x < kW; ++x) dst[x] = pg[(words[x] + texelRow) & 0xFFFF];
    }
    benchmark::ClobberMemory();
  }
  Report(state);
}
BENCHMARK(TexelReadOnly);

// Prints each benchmark's pixel rate as a fraction of memset's.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      auto it = r.counters.find("pixels");
      if (it != r.counters.end() && r.run_type == Run::RT_Iteration)
        rates_.emplace_back(r.benchmark_name(), double(it->second));
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    double memset = 0;
    for (auto& [name, rate] : rates_)
      if (name == "Memset") memset = rate;
    if (memset <= 0) return;
    std::printf("\nMpixel/s and ratio to memset's %.0f Mpixel/s:\n", memset / 1e6);
    for (auto& [name, rate] : rates_)
      std::printf("  %-32s %8.0f  1/%.1f\n", name.c_str(), rate / 1e6, memset / rate);
  }

 private:
  std::vector<std::pair<std::string, double>> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
