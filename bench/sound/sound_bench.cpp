// Mixing cost: one second of 22,050 Hz 16-bit stereo output from 1 to 64
// playing channels (mono 22,050 Hz sources at a slightly other rate, so every
// channel is resampled), on the null device under a clock of the benchmark's own.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "sound/mixer.h"
#include "sound/sample.h"

namespace {

uint32_t gNow = 0;
uint32_t Clock(void*) { return gNow; }

void BM_MixOneSecond(benchmark::State& state) {
  unsetenv("PLATFORM_SOUND_CAPTURE");
  setenv("PLATFORM_BACKEND", "null", 1);
  const int channels = static_cast<int>(state.range(0));
  SoundMixer* mixer = nullptr;
  SoundMixerCreate(&mixer, 0);
  mixer->SetClock(Clock, nullptr);
  SoundFormat out;
  out.framesPerSecond = 22050;
  out.bitsPerSample = 16;
  out.channels = 2;
  mixer->Init(0, channels, &out);
  std::vector<int16_t> tone(22050);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>(8000 * std::sin(i * 0.05));
  SoundFormat in = out;
  in.channels = 1;
  in.blockBytes = 2;
  std::vector<SoundSample*> samples;
  for (int c = 0; c < channels; ++c) {
    SoundSample* s = mixer->CreateSample(0, tone.data(), 44100, 22050, &in);
    s->SetVolume(100);
    s->SetPan((c % 5 - 2) * 1000);
    s->SetFrequency(22050 + 37 * c);
    s->PlayLooped();
    samples.push_back(s);
  }
  for (auto _ : state) {
    gNow += 1000;
    mixer->Update();  // the null device mixes the second that passed
  }
  state.counters["channels"] = channels;
  state.counters["seconds_per_channel_second"] = benchmark::Counter(
      static_cast<double>(channels) * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  for (SoundSample* s : samples) s->Release();
  mixer->Release();
}

BENCHMARK(BM_MixOneSecond)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
