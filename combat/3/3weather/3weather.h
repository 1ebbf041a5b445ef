// Rain and snow: eighteen particles in a cube of 1000 units, the same offsets
// drawn in each of the 8 x 8 x 8 cubes around the camera, so that the camera
// sees a field of falling drops or flakes up to 4000 units deep while only
// eighteen move each tick. Rain is drawn as translucent streaks along its
// motion relative to the camera, snow as dots that stretch into streaks when
// the camera moves; both fade with distance. Also the translucent 2D line the
// simulation draws its rings with. Main thread: a task's run and draw.
#pragma once
#include <cstdint>

#include "0math/0math.h"

struct Task;

constexpr int kWeatherParticles = 18;
constexpr int kWeatherCells = 512;

// 17 packed colours: entry t is the colour scaled by (16 - t) / 16, the
// colour to add to a pixel that keeps t/16 of its old value.
using ColourRamp = uint16_t[17];

struct WeatherState {
  int32_t enabled, kind, count;
  Vec wind, lastCameraPos, cameraDelta, cameraVelocity;
  Matrix viewOrientation;
  int32_t nightVision, rampsNightVision, drawn;
  Vec particles[kWeatherParticles];
  Vec viewParticles[kWeatherParticles];
  Vec cells[kWeatherCells];
  ColourRamp snowRamp, rainRamp;
};
// The state, for tests.
WeatherState& Weather();

void WeatherInit(Task* task);
void WeatherSet(const Vec& wind, int32_t kind, double intensity);
void WeatherSetView(const Vec& cameraVelocity, const Matrix& orientation, int32_t nightVision);
void WeatherSetEnabled(int32_t on);
void WeatherColoursBuild(int32_t nightVision);
// A translucent line into the view window from transparency t0 (0..1) at
// (x0, y0) to t1 at (x1, y1) in sixteenths of the ramp; clipped to the window.
void RampLineDraw(int32_t x0, int32_t y0, int32_t x1, int32_t y1, double t0, double t1,
                  const uint16_t ramp[17]);
void WeatherRun(Task* task);
void WeatherDraw(Task* task);
void WeatherDestroy(Task* task);
// Tests: the streaks' cells worked out four at a time where the processor
// can (the default), or one particle at a time; returns the previous choice.
bool WeatherUseVectorCells(bool on);
// Moves a particle coordinate into 0 .. < 1000.
double WeatherWrap(double v);
