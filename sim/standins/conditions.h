// Stand-in of the world conditions' weather kind, until the world conditions land.
#pragma once
#include <cstdint>

// The weather kind of the current flight (0 to 4; 4 counts as weather time).
int32_t WorldWeatherKind();
