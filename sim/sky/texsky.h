// The textured sky: a few painted sky pieces high above the viewer (12000 m),
// one set of them chosen at random per flight from the phase's piece sets in
// "sky.res", turned to face the sun and recoloured to the flight's sky.
#pragma once
#include <cstdint>

#include "sky/skypieces.h"

// Starts the layer for the flight's phase, facing `sun` (a direction); false
// with a log line when the phase's sets or their pictures are missing.
bool TexturedSkyStart(const float sun[3]);
// Recolours the pieces from the zenith and horizon colours (0..255 RGB).
void TexturedSkyColors(const float zenith[3], const float horizon[3]);
void TexturedSkyDraw();
void TexturedSkyStop();

// What the tests read: whether a set is chosen, its piece count, and piece
// i's corners after the turns (x, y pairs).
bool TexturedSkyActive();
int TexturedSkyPieceCount();
void TexturedSkyCorners(int i, float out[4][2]);
// The remap the last TexturedSkyColors built.
const uint8_t* TexturedSkyRemap();
