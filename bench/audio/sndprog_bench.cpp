// The sound player feeding one 22,050 Hz 16-bit mono stream from a radio
// transmission of 20 fragments (overlaps and pauses between them), the
// mixer running on the null device under a clock of the benchmark's own.
// Beside it, a memcpy of the same bytes. The figure is the transmission's
// length over the time it takes to play it through.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <unistd.h>

#include "audio/sndsynth.h"
#include "res/resacc.h"
#include "res/resfile.h"
#include "sound/mixer.h"
#include "sound/sample.h"
#include "sound/sndprog.h"

namespace {

uint32_t g_now = 0;
uint32_t Clock(void*) { return g_now; }
constexpr int kFragments = 20;

// 20 fragments of 300 to 490 ms; every other one runs 40 ms into the next.
std::vector<SoundItem> Transmission() {
  std::vector<SoundItem> items;
  for (int i = 0; i < kFragments; ++i)
    items.push_back({static_cast<uint16_t>(100 + i), i + 1 == kFragments ? 0 : (i % 2 ? 60 : -40)});
  return items;
}

std::string OpenFragments() {
  ResSystemInit();
  std::vector<ResWriteItem> items;
  for (int i = 0; i < kFragments; ++i) {
    std::vector<int16_t> pcm = SynthTone(200 + 20 * i, 300 + 10 * i, 0.5);
    // Twice the synthesiser's rate: each frame given twice.
    std::vector<int16_t> twice;
    for (int16_t s : pcm) twice.insert(twice.end(), {s, s});
    items.push_back({static_cast<uint16_t>(100 + i), 0, 0, SoundWaveImage(twice, 22050)});
  }
  std::vector<uint8_t> file;
  std::string error;
  ResBuildFile(items, "bench", &file, &error);
  const std::string path = "/tmp/sndprog_bench_" + std::to_string(getpid()) + ".res";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(file.data(), 1, file.size(), f);
  std::fclose(f);
  ResOpenResFile(path.c_str(), 0, false);
  return path;
}

void BM_PlayerFeedsATransmission(benchmark::State& state) {
  unsetenv("PLATFORM_SOUND_CAPTURE");
  setenv("PLATFORM_BACKEND", "null", 1);
  const std::string path = OpenFragments();
  SoundMixer* mixer = nullptr;
  SoundMixerCreate(&mixer, 0);
  mixer->SetClock(Clock, nullptr);
  SoundFormat out;
  out.framesPerSecond = 22050;
  out.bitsPerSample = 16;
  out.channels = 2;
  mixer->Init(0, 8, &out);
  const std::vector<SoundItem> items = Transmission();
  std::vector<uint8_t> buffer(1000 * 22050 / 1000 + 1024);
  uint32_t played = 0;  // ms of the mixer's clock the transmission took
  for (auto _ : state) {
    bool ended = false;
    SoundSample* s = SoundPlayItems(mixer, items.data(), static_cast<int>(items.size()), buffer.data(),
                                    static_cast<uint32_t>(buffer.size()),
                                    [](SoundSample*, void* user) { *static_cast<bool*>(user) = true; }, &ended);
    s->Play();
    const uint32_t start = g_now;
    while (!ended) {
      g_now += 33;
      mixer->Update();
    }
    played = g_now - start;
    s->Release();
  }
  const double seconds = played / 1000.0;
  state.counters["speech_seconds"] = seconds;
  state.counters["times_real_time"] =
      benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  mixer->Release();
  ResSystemTerm();
  std::remove(path.c_str());
}
BENCHMARK(BM_PlayerFeedsATransmission)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes (about 8 s of 16-bit mono) copied once.
void BM_MemcpyOfTheTransmissionBytes(benchmark::State& state) {
  const size_t bytes = 8 * 22050 * 2;
  std::vector<uint8_t> a(bytes, 1), b(bytes);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), bytes);
    benchmark::DoNotOptimize(b.data());
  }
  state.counters["times_real_time"] =
      benchmark::Counter(8.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MemcpyOfTheTransmissionBytes)->Unit(benchmark::kMicrosecond);

}  // namespace
