// The effects' inner loops on a 640 x 480 frame:
// - a 399-particle fireball drawn close up: fire-sprite pixels per second
//   beside memset of the same bytes (the aim: at least 1/8);
// - the weather draw: particle points projected per second beside a plain
//   rotate-and-divide of as many points (the aim: 1/3).
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "../common/rates.h"

#include "0file/0file.h"
#include "0task/0task.h"
#include "3fireball/3fireball.h"
#include "3fxglide/3fxglide.h"
#include "3view/3view.h"
#include "3weather/3weather.h"

namespace fs = std::filesystem;

namespace {

constexpr int kW = 640, kH = 480;
const PixelFormat k565{5, 6, 5, 11, 5, 0, {0, 0}};

// With z growing downward, 1 << 30 puts the ground far beneath the camera at z -20000.
int32_t GroundFarBelow(int32_t, int32_t, int32_t) { return 1 << 30; }

// One buffer serves all the drawing and the memset, so the rates compare work on the same memory.
std::vector<uint16_t>& Frame() {
  static std::vector<uint16_t> f(size_t(kW) * kH, 0x2104);
  return f;
}

// Only the state pointer outlives the local task; the view is built on first use and shared by
// later frames.
ViewState* View() {
  static ViewState* v = [] {
    Task t{};
    ViewTaskInit(&t);
    auto* view = static_cast<ViewState*>(t.data);
    view->position = Vec{0, 0, -20000};
    return view;
  }();
  return v;
}

void DrawFrame() { ViewDrawFrame(View(), ViewFrame{Frame().data(), kW, kW, kH, k565}); }

// The fire pictures in a directory of their own: discs of values 1..255.
void LoadFire() {
  // The process id keeps two runs at the same time out of each other's files.
  const fs::path dir = fs::temp_directory_path() / ("zfk_fx_bench_" + std::to_string(getpid()));
  fs::create_directories(dir / "FX");
  std::vector<char> b(kFireFileSize, 0);
  // The palette's 256 triples fill bytes 32 to 799, which is why the pictures start at 800. Entry
  // 100 becomes 100, 50, 0.
  for (int i = 0; i < 256; ++i) b[size_t(32 + 3 * i)] = char(i), b[size_t(33 + 3 * i)] = char(i / 2);
  for (int p = 0; p < 4; ++p)
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        // The centre lies between pixels, so the four middle ones have r of about 0.022 and get
        // 249. Values fall to 1 at the rim and are 0 outside it.
        const double r = std::hypot(x - 31.5, y - 31.5) / 31.5;
        b[size_t(800 + 4096 * p + 64 * y + x)] = char(r < 1 ? int((1 - r) * 254) + 1 : 0);
      }
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // loaded.
  std::ofstream(dir / "FX" / "FIREBALL.RAW", std::ios::binary).write(b.data(), std::streamsize(b.size()));
  // The loader is given a relative path, so the working directory moves for the load and returns
  // before the directory is deleted.
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  SetSearchPath("");
  FireballsLoad("FX\\");
  fs::current_path(old);
  fs::remove_all(dir);
}

void Fireball(benchmark::State& state) {
  TaskPoolInit();
  ViewSetHeightSource(&GroundFarBelow);
  LoadFire();
  // Parent and creator get a run function that does nothing; they exist only so that the fire has
  // tasks to belong to.
  Task* parent = TaskCreate(nullptr, [](Task* t) { t->run = [](Task*) {}; }, 100, 0);
  Task* creator = TaskCreate(parent, [](Task* t) { t->run = [](Task*) {}; }, 100, 0);
  // 4000 units below the camera (which looks down): 399 particles of type 0.
  Task* fire = FireballCreate(creator, Vec{0, 0, -16000}, 4, 5000);
  for (int i = 0; i < 5; ++i) FireballRun(fire);  // spread out a little
  // One untimed frame gives the pixel count. The timed loop never runs the fire, only draws it, so
  // that count holds for each frame.
  FxCounts = FxFrameCounts{};
  DrawFrame();
  const int64_t perFrame = FxCounts.firePixels;
  int64_t pixels = 0;
  for (auto _ : state) {
    DrawFrame();
    pixels += perFrame;
    benchmark::ClobberMemory();
  }
  state.counters["pixels/s"] = benchmark::Counter(double(pixels), benchmark::Counter::kIsRate);
  state.counters["pixels/frame"] = double(perFrame);
  TaskPoolInit();
}
BENCHMARK(Fireball)->Unit(benchmark::kMicrosecond);

// This covers the full 307200 pixels, 614400 bytes, however many the fire touches; the comparison
// is by rate, not by time per frame.
void FireMemset(benchmark::State& state) {
  // The pixels of one fireball frame, as memset of whole rows.
  const int64_t perFrame = int64_t(kW) * kH;
  int64_t pixels = 0;
  for (auto _ : state) {
    std::memset(Frame().data(), 0x5A, size_t(perFrame) * 2);
    pixels += perFrame;
    benchmark::ClobberMemory();
  }
  state.counters["pixels/s"] = benchmark::Counter(double(pixels), benchmark::Counter::kIsRate);
}
BENCHMARK(FireMemset)->Unit(benchmark::kMicrosecond);

// This function's name hides the weather state's accessor, hence the leading :: on its calls.
void Weather(benchmark::State& state) {
  TaskPoolInit();
  ViewSetHeightSource(&GroundFarBelow);
  Task w{};
  WeatherInit(&w);
  WeatherSetEnabled(1);
  ::Weather().lastCameraPos = Vec{0, 0, 0};
  WeatherSet(Vec{5, 5, 0}, 1, 1.0);
  WeatherSetView(Vec{20, 0, 0}, ::Weather().viewOrientation, 0);
  // The task is made without an init function and given its draw function by hand, so that the
  // view's frame reaches the weather.
  Task* t = TaskCreate(nullptr, nullptr, 100, (1 << 30) + 100000);
  t->draw = &WeatherDraw;
  int64_t projections = 0;
  for (auto _ : state) {
    // Counters are cleared and added up per frame, so the total stays right if the number of
    // projected points changes between frames.
    FxCounts = FxFrameCounts{};
    DrawFrame();
    projections += FxCounts.weatherProjections;
    benchmark::ClobberMemory();
  }
  state.counters["points/s"] = benchmark::Counter(double(projections), benchmark::Counter::kIsRate);
  TaskPoolInit();
}
BENCHMARK(Weather)->Unit(benchmark::kMicrosecond);

void PlainProjection(benchmark::State& state) {
  // As many points rotated by a matrix and divided by their depth.
  std::vector<Vec> points(4096);
  // Depth runs from 100 to 3790, so the divide never meets zero. The remainders by 97 and 89 do
  // not repeat as a pair within 4096 points.
  for (size_t i = 0; i < points.size(); ++i)
    points[i] = Vec{double(i % 97) * 40 - 2000, double(i % 89) * 40 - 2000, 100 + double(i % 83) * 45};
  // A turn about the z axis with unit rows (0.64 + 0.36 = 1), which leaves depth unchanged.
  const double m[3][3] = {{0.8, 0.6, 0}, {-0.6, 0.8, 0}, {0, 0, 1}};
  int64_t projections = 0;
  int64_t sum = 0;
  for (auto _ : state) {
    for (const Vec& p : points) {
      const double x = m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z;
      const double y = m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z;
      const double z = m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z;
      // The first point, (-2000, -2000, 100), turns to x -2800 and y -400 and lands at -13120,
      // 2160: off the screen, but well within an int32_t.
      sum += int32_t(320 + 480 * x / z) + int32_t(240 - 480 * y / z);
    }
    projections += int64_t(points.size());
    benchmark::DoNotOptimize(sum);
  }
  state.counters["points/s"] = benchmark::Counter(double(projections), benchmark::Counter::kIsRate);
}
BENCHMARK(PlainProjection)->Unit(benchmark::kMicrosecond);

}  // namespace

// Each ratio is printed only if its plain loop gave a rate, which also keeps the division from
// zero. The aims read as 0.125 and 0.333 in the printed form.
int main(int argc, char** argv) {
  const bench::Rates rates = bench::RunKeepingRates(&argc, argv);
  const double memsetRate = bench::Rate(rates, "FireMemset", "pixels/s");
  const double plain = bench::Rate(rates, "PlainProjection", "points/s");
  if (memsetRate > 0)
    std::printf("fireball pixels / memset pixels: %.3f (aim: at least 1/8)\n",
                bench::Rate(rates, "Fireball", "pixels/s") / memsetRate);
  if (plain > 0)
    std::printf("weather projections / plain projections: %.3f (aim: 1/3)\n",
                bench::Rate(rates, "Weather", "points/s") / plain);
  return 0;
}
