// The simulator's random numbers: a congruential generator for general use and
// a lagged generator for the traffic decisions, sharing one seed.
#pragma once
#include <cstdint>

void RandomInit();
uint32_t RandomGetSeed();
void RandomSetSeed(uint32_t value);
uint32_t RandomNext();
uint32_t RandomLagged();
