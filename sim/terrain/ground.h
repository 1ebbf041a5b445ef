// Ground height under a point: the finest terrain tiles' height grid,
// interpolated on the triangles the renderer draws, with a travelling wave on
// water (surface kind 1).  Heights are world units.
#pragma once
#include <cstdint>

// The wave on water at game time t (seconds) and world x.
float TerrainWaterWave(float x, double t);

float TerrainGroundHeight(const float pos[3], float normal[3], int* kind);
float TerrainSampleHeight(const float pos[3], int* kind);
float TerrainCoarseHeight(const float pos[3]);
float TerrainHeightAtLevel(const float pos[3], int k);
void TerrainKeepAbove(float pos[3], float margin);
int TerrainNearestSample(const float pos[3], float* height);
