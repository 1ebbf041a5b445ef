// The scene's wind with gusts: one wind vector, two perpendicular vectors of
// its length, and a table of slowly varying random values that the game tick
// walks through. The flight model asks every tick (damped near the ground);
// smoke, the wind sock, weather and sound ask undamped. Main thread only.
#pragma once
#include <cstdint>

#include "0math/0math.h"

constexpr int kTurbulenceEntries = 1024;

// Fills the table (the game's generator seeded with 2001) and sets a zero wind.
void TurbulenceInit();
// A zero vector is kept as (1, 0, 0): the gust directions need a length.
void WindSet(const Vec& wind);
void WindGet(Vec& out);
// The wind with gusts at `height` (world units) for the current game tick;
// with damping there is none below 300 units and it grows to full at 1500.
void TurbulenceGet(Vec& out, int32_t nearGroundDamping, double height);
// The table, for tests.
const double* TurbulenceTable();
