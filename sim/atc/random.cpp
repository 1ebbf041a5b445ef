/*
 * Keeps two generators in one state: RandomNext steps a 32-bit congruential state, and
 * RandomLagged XORs entries of a 55-word table that Prepare fills from RandomNext. RandomInit
 * picks the seed and must run before a flight's first draw for that seed to count.
 */
#include "atc/random.h"

#include <ctime>

#include "config/config.h"
#include "qm/dbglog.h"
#include "recorder/recorder.h"

namespace {

constexpr int kLaggedSize = 55;

struct RandomState {
  uint32_t seed = 0;
  uint32_t state = 0;
  uint32_t table[kLaggedSize] = {};
  int j = 0, k = 31;
  bool initialised = false;
} g_random;

void Prepare(uint32_t seed) {
  RandomSetSeed(seed);
  g_random.table[0] = 0x7fffffffu;
  for (int i = 1; i < kLaggedSize; ++i) g_random.table[i] = RandomNext();
  g_random.j = 0;
  g_random.k = 31;
  g_random.initialised = true;
}

void OverrideFrom(const char* key, uint32_t* seed) {
  int32_t value = 0;
  if (config_get_raw(key, nullptr, 0) && config_get_value(key, kConfigInt, &value))
    *seed = static_cast<uint32_t>(value);
}

}  // namespace

void RandomInit() {
  uint32_t seed = static_cast<uint32_t>(std::time(nullptr));
  OverrideFrom("TOWER_RANDOM_SEED", &seed);
  // Read last, so it wins when both keys are set.
  OverrideFrom("random", &seed);
  // Through the recorder, so that a recorded flight replays with its traffic.
  if (IRecorder* recorder = RecorderCurrent()) recorder->Stream(&seed, sizeof seed, "random seed");
  g_random.seed = seed;
  LogWrite(LogFormat("random seed %u", seed), __FILE__, __LINE__);
  Prepare(seed);
}

uint32_t RandomGetSeed() { return g_random.seed; }

void RandomSetSeed(uint32_t value) { g_random.state = value; }

uint32_t RandomNext() {
  // The shift drops the lowest bit, which merely alternates, and leaves 31 bits.
  g_random.state = g_random.state * 1664525u + 12345u;
  return g_random.state >> 1;
}

uint32_t RandomLagged() {
  // Without RandomInit the table comes from seed 1, which also resets the congruential state.
  if (!g_random.initialised) Prepare(1);
  if (++g_random.j == kLaggedSize) g_random.j = 0;
  if (++g_random.k == kLaggedSize) g_random.k = 0;
  uint32_t v = g_random.table[g_random.k] ^ g_random.table[g_random.j];
  g_random.table[g_random.j] = v;
  return v;
}
