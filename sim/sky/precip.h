// What the tests read of the precipitation particles and the ground-fog layer
// (the entry points are in world/skylayers.h).
#pragma once
#include <cstdint>

struct PrecipParticle {
  float p[3];     // relative to the camera, metres
  float prev[3];
};

int PrecipCount();
const PrecipParticle* PrecipParticles();
// The table level 0..15 of the streak's motion this frame (metres): longer
// streaks are fainter.
int PrecipStreakLevel(float speed);
// Moves particle i out of the box: 14.14 m from the camera toward the motion,
// within 90 degrees of it in heading and in pitch.
void PrecipRespawn(int i);
// The heading and pitch (radians) the last draw took from the relative motion.
void PrecipMotionAngles(float* heading, float* pitch);
// The depth the streak tables were built for (0 none) and the bright colour.
int PrecipTablesDepth();
uint32_t PrecipBrightColour();
// Table j of the built set: 256 bytes at 8 bits, 512 16-bit entries above.
const void* PrecipBlendTable(int j);
// The palette index the streaks blend toward.
int PrecipStreakIndex();

// The picture the ground fog uses this flight (a resource id, 0 before the start).
uint32_t GroundFogTexture();
// The squares the last GroundFogDraw drew.
int GroundFogSquaresDrawn();
