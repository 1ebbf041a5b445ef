// The card's texture load: 64 pages reduced 2 x 2 by nearest colour (the
// 5-6-5 cache warm, as after the first pages of a set), beside a plain loop
// that sums the same 4 MB. Both count bytes of page read.
//
// Then the frame rates a player sees: the program flies the demo's test
// flight at 640x480 on the card and in software (NO3DFX), on the display the
// bench runs on (run it under xvfb-run where there is none); each rate is
// the frames between two runs of different lengths over the time between
// them, so that start-up and loading cancel out. QM_DEMO and QM_BIN name
// another build's demo set and programs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "3dfx/3dfx.h"

namespace {

constexpr int kPages = 64;

struct Pages {
  std::vector<uint8_t> bytes;
  uint8_t palette[128][3];
  Pages() : bytes(size_t(kPages) * 65536) {
    std::mt19937 rng(7);
    // Textures are smooth: runs of one colour with a few neighbours.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(((i / 64 + rng() % 3) % 120 + 4) * 2);
    for (int i = 0; i < 128; ++i)
      palette[i][0] = uint8_t(i * 2), palette[i][1] = uint8_t(255 - i), palette[i][2] = uint8_t(i * 7);
  }
};

Pages& Data() {
  static Pages p;
  return p;
}

void ReduceAll(const Pages& p, std::vector<uint8_t>& out) {
  for (int page = 0; page < kPages; ++page) {
    const uint8_t* base = p.bytes.data() + size_t(page) * 65536;
    for (int y = 0; y < 128; ++y)
      for (int x = 0; x < 128; ++x)
        out[size_t(page) * 16384 + size_t(y * 128 + x)] =
            uint8_t(GlideTexReduce(base + y * 512 + x * 2, 2, false));
  }
}

void BM_Reduce64Pages(benchmark::State& state) {
  Pages& p = Data();
  std::vector<uint8_t> out(size_t(kPages) * 16384);
  GlideReduceBegin(p.palette, false);
  ReduceAll(p, out);  // warms the cache
  for (auto _ : state) {
    ReduceAll(p, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.bytes.size()));
}
BENCHMARK(BM_Reduce64Pages)->Unit(benchmark::kMillisecond);

void BM_Sum4MB(benchmark::State& state) {
  Pages& p = Data();
  for (auto _ : state) {
    uint64_t sum = 0;
    for (uint8_t b : p.bytes) sum += b;
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.bytes.size()));
}
BENCHMARK(BM_Sum4MB)->Unit(benchmark::kMillisecond);

// ---- frames per second of the program

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// The demo set and the programs: QM_DEMO and QM_BIN when set, else this build's.
std::string DemoDir() {
  const char* v = std::getenv("QM_DEMO");
  return v && *v ? v : QM_DEMO_DIR;
}
std::string BinDir() {
  const char* v = std::getenv("QM_BIN");
  return v && *v ? v : QM_BIN_DIR;
}

// A copy of the demo set whose session opens the given screen mode.
bool MakeGame(const std::filesystem::path& dir, int screenMode) {
  std::error_code ec;
  std::filesystem::copy(DemoDir(), dir, std::filesystem::copy_options::recursive, ec);
  if (ec) return false;
  std::ifstream in(std::string(QM_SOURCE_DIR) + "/data/demo/zfk/session.txt");
  if (!in) return false;
  std::stringstream text;
  text << in.rdbuf() << "nCurrentScreenMode = " << screenMode << ";\n";
  const std::filesystem::path session = dir / "session.txt";
  std::ofstream(session) << text.str();
  std::ofstream(dir / "keys.txt") << "9 key down 1c\n10 key up 1c\n";  // Return: the test flight
  const std::string cmd = "PLATFORM_BACKEND=null " + Quote(BinDir() + "/zfkdemo") +
                          " session " + Quote(session.string()) + " " + Quote((dir / "SESSION.FLP").string()) +
                          " >/dev/null";
  return std::system(cmd.c_str()) == 0;
}

// Seconds of one run of `frames` frames; negative when it failed.
double RunFlight(const std::filesystem::path& dir, int frames, const char* args, bool trace) {
  const std::string cmd =
      "cd " + Quote(dir.string()) +
      " && PLATFORM_BACKEND=sdl2 PLATFORM_CLOCK_STEP_MS=33 PLATFORM_SOUND_DEVICE=none"
      " PLATFORM_DIALOG_ANSWERS=cancel,cancel,cancel,cancel PLATFORM_REGISTRY_FILE=registry.txt"
      " PLATFORM_INPUT_SCRIPT=keys.txt PLATFORM_FRAME_LIMIT=" + std::to_string(frames) +
      (trace ? " PLATFORM_TRACE=trace.txt" : "") + " " + Quote(BinDir() + "/zfk") +
      " window " + args + " >stdout.txt 2>stderr.txt";
  const auto start = std::chrono::steady_clock::now();
  const int status = std::system(cmd.c_str());
  const auto end = std::chrono::steady_clock::now();
  if (status != 0) return -1.0;
  return std::chrono::duration<double>(end - start).count();
}

bool TraceHasCard(const std::filesystem::path& dir) {
  std::ifstream in(dir / "trace.txt");
  std::string line;
  while (std::getline(in, line))
    if (line.find(" glide ") != std::string::npos) return true;
  return false;
}

void PrintFramesPerSecond() {
  if (!std::getenv("DISPLAY")) {
    std::printf("frames per second: no display (run under xvfb-run)\n");
    return;
  }
  char pattern[] = "/tmp/zfk_glide_bench.XXXXXX";
  if (!mkdtemp(pattern)) return;
  const std::filesystem::path root(pattern);
  constexpr int kShort = 60, kLong = 360;
  struct Mode {
    const char* name;
    int screenMode;
    const char* args;
  } modes[] = {{"Glide", 0, ""}, {"software", 4, "no3dfx"}};
  for (const Mode& m : modes) {
    const std::filesystem::path dir = root / m.name;
    if (!MakeGame(dir, m.screenMode)) {
      std::printf("%s frames per second: the demo game could not be set up\n", m.name);
      continue;
    }
    const double a = RunFlight(dir, kShort, m.args, true);
    const double b = RunFlight(dir, kLong, m.args, false);
    if (a < 0 || b < 0 || b <= a) {
      std::printf("%s frames per second: the flight did not run (see %s)\n", m.name,
                  (dir / "stderr.txt").c_str());
      return;  // kept for a look
    }
    if (m.screenMode == 0 && !TraceHasCard(dir)) {
      std::printf("Glide frames per second: no card (no GL context here)\n");
      continue;
    }
    std::printf("%s frames per second (640x480 test flight): %.1f\n", m.name, (kLong - kShort) / (b - a));
  }
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}

}  // namespace

// The ratio of the reduction's byte rate to the plain loop's (aim: 1/8 or more),
// then the frame rates.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  struct Ratio : benchmark::ConsoleReporter {
    double reduce = 0, sum = 0;
    void ReportRuns(const std::vector<Run>& runs) override {
      ConsoleReporter::ReportRuns(runs);
      for (const Run& r : runs) {
        const double rate = r.counters.count("bytes_per_second") ? double(r.counters.at("bytes_per_second")) : 0;
        if (r.benchmark_name().find("Reduce") != std::string::npos) reduce = rate;
        if (r.benchmark_name().find("Sum") != std::string::npos) sum = rate;
      }
    }
  } reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (reporter.sum > 0) std::printf("reduction / plain loop: 1/%.1f\n", reporter.sum / reporter.reduce);
  PrintFramesPerSecond();
  benchmark::Shutdown();
  return 0;
}
