// What the flight asks of the weather: the wind at a place (with gusts, rising
// and sinking air and turbulence near the ground and in cloud), the rain at an
// altitude, and the visibility and temperature at an airport. All answers come
// from the flight's weather state, the ground under the place and five slow
// random oscillators running on game time. Main thread only.
#pragma once
#include <cstdint>

struct Airport;

enum WeatherOscillatorId { kOscGust, kOscVeer, kOscLiftScale, kOscCloudLift, kOscChurn, kOscCount };

struct WeatherOscillator {
  float minPeriod, maxPeriod;
  float start1, period1, amplitude1;
  float start2, period2, amplitude2;
};

void WeatherOscillatorsInit();
float WeatherOscillatorValue(int oscillator);

// The wind at a place (m/s; null: the region wind); the result is overwritten by the next call.
const float* WeatherWindAt(const float* position);
void WeatherWindAtAltitude(float altitude, float out[3]);
void WeatherLocalAir(const float position[3], float turbulence[3], float vertical[3]);
float WeatherRainAtAltitude(float altitude);
float WeatherVisibility(const Airport* airport);
float WeatherVisibilityAt(float elevation);
float VisibilityClass(float v);
void WeatherTemperature(const Airport* airport, float* temperature, float* dewPoint);
void WeatherTemperatureAt(float elevation, float* temperature, float* dewPoint);

// The temperature table of the sky resources (hour jitters, a low and high per phase).
void WeatherTemperaturesLoad();
float WeatherDayJitter();
float WeatherNightJitter();

// What the local air reads of the ground (height, normal, surface class: 1
// water); the terrain's by default. For tests.
using WeatherGroundFn = float (*)(const float position[3], float normal[3], int* kind);
void WeatherSetGround(WeatherGroundFn ground);
// The game clock the oscillators and the blend run on (seconds); for tests.
using WeatherClockFn = double (*)();
void WeatherSetClock(WeatherClockFn clock);
// The option "opt_air_turbulance", read at each query unless set for tests (-1: read it).
void WeatherSetTurbulenceOverride(int on);

// The options' turbulence switch (kept in the conditions record).
void WorldSetTurbulence(bool on);
