// The flight sound manager's frame: 32 looping sound objects placed around
// the listener, each updated (spatialised, held or released) by the manager,
// and the mixer making the frame's 33 ms of 22,050 Hz 16-bit stereo on the
// null device, under clocks of the benchmark's own. Beside it, a memcpy of the
// same output bytes. The figure is real time over the time a frame takes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>
#include <unistd.h>

#include "audio/flsndmgr.h"
#include "audio/sndsynth.h"
#include "audio/sndworld.h"
#include "audio/stdsound.h"
#include "res/resacc.h"
#include "res/resfile.h"
#include "shell/gametime.h"
#include "sound/mixer.h"
#include "sound/sample.h"
#include "world/objects.h"

// ---- the world, as small as the sounds need it ----
namespace {
struct Place {
  float position[3] = {};
  float matrix[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  float velocity[3] = {};
};
std::map<WorldObject*, Place> g_places;
uint32_t g_now = 0;
uint32_t Clock(void*) { return g_now; }
}  // namespace

bool SoundWorldPlace(WorldObject* o, float position[3], const float (**matrix)[3], const float** velocity) {
  auto it = g_places.find(o);
  if (matrix) *matrix = nullptr;
  if (velocity) *velocity = nullptr;
  if (it == g_places.end()) return false;
  std::memcpy(position, it->second.position, sizeof it->second.position);
  if (matrix) *matrix = it->second.matrix;
  if (velocity) *velocity = it->second.velocity;
  return true;
}
WorldObject* SoundEngineHolder(int32_t) { return nullptr; }
float SoundEngineSpeed(WorldObject*, int32_t) { return 0.0f; }
int32_t SoundEngineCount(WorldObject*) { return 0; }
void SoundEngineOffset(WorldObject*, int32_t, float out[3]) { out[0] = out[1] = out[2] = 0.0f; }
float SoundGroundHeight(const float*) { return 0.0f; }
float SoundGroundSample(const float*, int* kind) {
  *kind = 0;
  return 0.0f;
}
WorldObject* SoundFlightCamera() { return nullptr; }
int32_t SoundViewCode(WorldObject*) { return 1; }
bool SoundCameraFollowsOther(WorldObject*) { return false; }
WorldObject* SoundPlayerAircraft() { return nullptr; }
float SoundAirspeed() { return 0.0f; }
float SoundRainAtAltitude(float) { return 0.0f; }
float SoundPlayerStress() { return 0.0f; }
void SoundFlightConditions(float* precipitation, bool* storm, int* timeKind) {
  *precipitation = 0.0f;
  *storm = false;
  *timeKind = 2;
}
// Every function of the world's boundary is faked here: one left out would
// bring in the module's own, and with it all its others.
std::vector<SoundTraffic> SoundTrafficNear(const float*, float) { return {}; }
bool SoundTrafficFind(int32_t, SoundTraffic*) { return false; }
WorldObject* SoundCameraSource(WorldObject*) { return nullptr; }

namespace {

constexpr int kSounds = 32;
constexpr uint32_t kFrameMs = 33;
constexpr size_t kFrameBytes = 22050 * kFrameMs / 1000 * 4;

void BM_ManagerFrameOf32Sounds(benchmark::State& state) {
  unsetenv("PLATFORM_SOUND_CAPTURE");
  setenv("PLATFORM_BACKEND", "null", 1);
  ResSystemInit();
  std::vector<ResWriteItem> items;
  for (int i = 0; i < 4; ++i)
    items.push_back({uint16_t(100 + i), 0, 0, SoundWaveImage(SynthTone(200.0 + 50 * i, 1000, 0.3))});
  std::vector<uint8_t> file;
  std::string error;
  ResBuildFile(items, "bench", &file, &error);
  const std::string path = "/tmp/audio_bench_" + std::to_string(getpid()) + ".res";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  ResOpenResFile(path.c_str(), 0, false);

  SoundMixer* mixer = nullptr;
  SoundMixerCreate(&mixer, 0);
  mixer->SetClock(Clock, nullptr);
  SoundFormat out;
  out.framesPerSecond = 22050;
  out.bitsPerSample = 16;
  out.channels = 2;
  mixer->Init(0, kSounds, &out);
  FlightSoundManager* manager = nullptr;
  SoundManagerCreate(&manager, 0);
  manager->UseMixer(mixer);
  static WorldObject listener{}, sources[kSounds]{};
  g_places[&listener] = Place{};
  manager->SetListener(&listener);
  GameTimeReset();
  for (int i = 0; i < kSounds; ++i) {
    Place p;
    p.position[0] = 20.0f * std::cos(i * 0.7);
    p.position[1] = 20.0f * std::sin(i * 0.7);
    p.velocity[0] = float(i % 7);
    g_places[&sources[i]] = p;
    SoundDesc d;
    d.soundId = d.alternateId = int16_t(100 + i % 4);
    d.priority = 500;
    d.looping = 1;
    d.volume = -600;
    d.positionObject = &sources[i];
    (new StandardSound(manager, &d))->Play();
  }
  for (auto _ : state) {
    g_now += kFrameMs;
    g_gameClock.time += kFrameMs / 1000.0;
    SchedRunDue();
    manager->Update();  // every sound, then the mixer's frame
  }
  state.counters["sounds"] = manager->ActiveCount();
  state.counters["times_real_time"] =
      benchmark::Counter(kFrameMs / 1000.0 * state.iterations(), benchmark::Counter::kIsRate);
  manager->Release();
  ResSystemTerm();
  SchedFree();
  std::remove(path.c_str());
}
BENCHMARK(BM_ManagerFrameOf32Sounds)->Unit(benchmark::kMicrosecond);

// The same output bytes, only copied.
void BM_MemcpyOfTheFrameBytes(benchmark::State& state) {
  std::vector<uint8_t> a(kFrameBytes, 1), b(kFrameBytes);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size());
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  state.counters["times_real_time"] =
      benchmark::Counter(kFrameMs / 1000.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MemcpyOfTheFrameBytes)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
