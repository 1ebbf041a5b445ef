// Stand-in of the world conditions of the next or current flight, until the
// world conditions land: the record the quick flight screen writes and the
// logbook's flight time reads.
#pragma once
#include <cstdint>

struct WorldConditions {
  uint8_t phase = 2;        // time of day: 0 dawn .. 4 dusk, 5 night
  uint8_t weatherKind = 0;  // 0 to 4; 4 counts as weather time
  float cloudBase = 3000.0f, cloudTop = 5000.0f;  // feet
  float windSpeed = 0.0f;
  int32_t windDirection = 0;  // 0 to 7
  float precipitation = 0.0f;  // 0 to 1
  float haze = 0.0f;
  int32_t lightning = 0;
};

WorldConditions* WorldConditionsGet();
// The weather kind of the current flight (0 to 4).
int32_t WorldWeatherKind();
