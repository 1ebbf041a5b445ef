// Seedable random generators whose seeds pass through the recorder.
#pragma once
#include <cstdint>

struct RndGen {
  uint32_t state;
  uint32_t (*next)(RndGen* gen);
  void (*seed)(RndGen* gen, uint32_t seed);
};

// Streams the seed as "RndSeed" (a playback substitutes the recorded one), then seeds.
void RndSeed(RndGen* gen, uint32_t seed);
// An integer in [low, high].
int32_t RndRange(RndGen* gen, int32_t low, int32_t high);

// The library's linear congruential generator: seed sets state = seed ^ (seed >> 16);
// each step state = state * 2053 + 13849 and yields state << 16.
uint32_t RndLcgNext(RndGen* gen);
void RndLcgSeed(RndGen* gen, uint32_t seed);
void RndLcgInit(RndGen* gen);  // functions set, state 0

// The library's one generator.
RndGen* RndLibGenerator();
