// The "QuickFlight" screen: aircraft, start airport, time of day, clouds,
// weather, precipitation, wind, haze, lightning and fuel on one screen, then
// fly. The full screen (main menu, "quick") flies itself; the short one (the
// airport screen) returns to the screen that opened it.
#pragma once
#include <cstdint>

struct LoopMode;

struct QuickFlightChoices {
  int32_t airport;
  int32_t timeOfDay;      // 0 to 5
  int32_t clouds;         // 0 to 3
  int32_t weather;        // 0 to 4
  int32_t fuel;           // 0 to 4
  int32_t precipitation;  // 0 to 3
  int32_t windSpeed;      // 0 to 3
  int32_t aircraft;
  int32_t windDirection;  // 0 to 7
  int32_t haze;           // 0 to 4
  int32_t lightning;      // 0 or 1
};

enum QuickFlightChoice : int {
  kQfTimeOfDay, kQfClouds, kQfWeather, kQfPrecipitation, kQfFuel, kQfWindSpeed, kQfLightning, kQfHaze, kQfSliders
};

void QuickFlightOpen();
void QuickFlightOpenFromAirport();
bool QuickFlightIsActive();
void QuickFlightClearActive();
LoopMode* QuickFlightMode();

// The current choices, and the refresh of one slider's choice with its
// coupling to the others (weather, precipitation, lightning).
QuickFlightChoices& QuickFlightCurrent();
void QuickFlightRefresh(int choice);
void QuickFlightResetChoices();
// The start fill fraction of the fuel choice (-1: full tanks that never empty).
float QuickFlightFuelFraction(int32_t fuel);

// A random flight: what the draw needs to know of the region and the planes.
struct RndGen;
struct QuickFlightRandomWorld {
  int32_t airports;
  int32_t aircraft;
  int (*airportKind)(int32_t airport);
  bool (*capable)(int32_t aircraft);  // may start at the small fields (kinds 3 and 7)
};
// The choices drawn in the screen's order from `from` (the start is at the
// airport drawn); the coupling of weather, precipitation and lightning is
// left to the refresh that follows.
QuickFlightChoices QuickFlightRandomDraw(RndGen* gen, const QuickFlightChoices& from, const QuickFlightRandomWorld& world);
