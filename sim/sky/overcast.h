// What the tests read of the overcast deck (the entry points are in
// world/skylayers.h).
#pragma once
#include <cstdint>

struct WorldObject;

constexpr int kDeckTiles = 5;
constexpr float kDeckTile = 16384.0f;
constexpr float kDeckSubCell = 4096.0f;

// The grid's south-west corner (metres) and whether it has been filled.
void OvercastOrigin(double out[2], bool* filled);
// Tile (a, b)'s cloud entry e (0, 1): its object (null when none) and sub-cell.
WorldObject* OvercastTileCloud(int a, int b, int e, int* column, int* row);
// Sub-cells of tile (a, b) taken, as bits 4 * row + column.
uint32_t OvercastTileOccupancy(int a, int b);
// Tile clouds alive.
int OvercastCloudCount();
// The pictures of this flight: the deck from above and from below.
void OvercastTextures(uint32_t* above, uint32_t* below);
// Squares of the deck plane drawn by the last OvercastDeckDraw, and its height
// (0 when no plane was drawn).
int OvercastSquaresDrawn(float* height);

// The squares the last StormDeckDraw drew (its ceiling from below counts as one).
int StormDeckSquaresDrawn();
// The flash squares the last LightningDrawFlashes drew.
int LightningFlashesDrawn();
