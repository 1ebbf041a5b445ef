#include "qm/rndgen.h"

#include "qm/reclink.h"

void RndSeed(RndGen* gen, uint32_t seed) {
  if (IRecorderLink* recorder = RecorderFind()) recorder->Stream(&seed, sizeof seed, "RndSeed");
  gen->seed(gen, seed);
}

int32_t RndRange(RndGen* gen, int32_t low, int32_t high) {
  // Every call draws, so that later values do not depend on the ranges asked for.
  uint64_t product = gen->next(gen);
  if (high <= low) return low;  // a reversed range has only its lower bound
  uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(high) - low + 1);
  product *= span;
  return static_cast<int32_t>(static_cast<int64_t>(low) + static_cast<int64_t>(product >> 32));
}

uint32_t RndLcgNext(RndGen* gen) {
  gen->state = gen->state * 2053u + 13849u;
  return gen->state << 16;
}

void RndLcgSeed(RndGen* gen, uint32_t seed) { gen->state = seed ^ (seed >> 16); }

void RndLcgInit(RndGen* gen) {
  gen->state = 0;
  gen->next = RndLcgNext;
  gen->seed = RndLcgSeed;
}

RndGen* RndLibGenerator() {
  static RndGen gen{0, RndLcgNext, RndLcgSeed};
  return &gen;
}
