// The textured sky's piece sets as "sky.res" stores them, read by the sky and
// checked by the tool that writes them.
#pragma once
#include <cstdint>
#include <vector>

// One piece of a set as stored: a rectangle of the sky plane (metres from the
// viewer), its turn about the vertical (degrees), tilts (metres at 12000 m,
// used when `tilt` is non-zero), its picture (resource id << 16 | item) and
// how often the picture repeats across it.
struct SkyPiece {
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  float turn = 0;
  float tiltX = 0, tiltY = 0;
  int32_t texture = 0;
  int32_t uExtent = 1, vExtent = 1;
  int32_t tilt = 0;
};
constexpr int kSkyPieceBytes = 44;
constexpr int kSkyPieceSets = 3;
constexpr int kSkyPiecesPerSet = 5;

// The piece-set resource of a time-of-day phase.
int TexturedSkyResource(int phase);
// The sets of a piece-set resource: sets end with the word -1 and the list
// with -2; at most three sets of five pieces are kept. A resource cut short
// (no end marks) is read as far as its bytes go.
std::vector<std::vector<SkyPiece>> TexturedSkyParse(const uint8_t* data, uint32_t size);

