// The arrival airport: when the aircraft stands on the ground, the nearest
// airport of the region (within 4 km) becomes the current one and the
// logbook's arrival.
#pragma once
#include <cstdint>

void DoFlyArrival();

// The index of the nearest of `count` centres (x, y, z each) within 4 km of
// `pos` (horizontally), or -1.
int32_t ArrivalNearest(const float pos[3], const float* centres, int32_t count);
