/*
 * Turns a world position into a tile and a grid place, reads samples 64 units apart and scales
 * them to world heights. The low two bits of a sample are its surface kind, and kind 1 adds a wave
 * driven by the shared game clock. Most queries use the finest level; one reads level-0 block
 * maxima instead. With no region open, heights are 0.
 */
#include "terrain/ground.h"

#include <cmath>

#include "shell/gametime.h"
#include "terrain/geotiles.h"

namespace {

// A plain cast would turn -0.5 into 0 and pick the tile on the wrong side of the origin; floor
// gives -1.
int32_t Floor(float v) { return int32_t(std::floor(v)); }

float Scaled(float sample) { return sample * TerrainHeightScale() + TerrainHeightBase(); }

}  // namespace

// The x factor is about pi / 8, so a wave is 16 units long; at a fixed x it repeats after about
// 7.8 seconds.
float TerrainWaterWave(float x, double t) {
  return 0.2f * float(std::sin(0.39269875 * (double(x) + 0.05 * t) + 0.7853975 * t));
}

int TerrainNearestSample(const float pos[3], float* height) {
  // Without terrain (a region without tiles) the ground is level at 0.
  if (!TerrainTilesReady()) {
    if (height) *height = 0.0f;
    return 0;
  }
  const int lmax = TerrainMaxLevel();
  const int32_t X = Floor(pos[0] + 32.0f), Y = Floor(pos[1] + 32.0f);
  const TerrainTile* t = TerrainTileGet(lmax, X >> (14 - lmax), Y >> (14 - lmax));
  // t->x is the requested column even on a shared blank tile. With lmax 5, X = 16808 is sample 262
  // in tile 32, so column 262 - 256 = 6.
  const int32_t column = (X >> 6) - (t->x << (8 - lmax)), row = (Y >> 6) - (t->y << (8 - lmax));
  const uint16_t s = t->Sample(row, column);
  if (height) *height = Scaled(float(s));
  return s & 3;
}

float TerrainGroundHeight(const float pos[3], float normal[3], int* kind) {
  if (!TerrainTilesReady()) {
    if (kind) *kind = 0;
    if (normal) normal[0] = 0.0f, normal[1] = 0.0f, normal[2] = 1.0f;
    return 0.0f;
  }
  const int lmax = TerrainMaxLevel();
  const int32_t tx = Floor(pos[0]) >> (14 - lmax), ty = Floor(pos[1]) >> (14 - lmax);
  const TerrainTile* t = TerrainTileGet(lmax, tx, ty);
  // The surface kind of the nearest sample: in this tile's grid, whose last
  // row and column are the next tile's first.
  const int32_t X = Floor(pos[0] + 32.0f), Y = Floor(pos[1] + 32.0f);
  const uint16_t nearest = t->Sample((Y >> 6) - (ty << (8 - lmax)), (X >> 6) - (tx << (8 - lmax)));
  const int k = nearest & 3;
  if (kind) *kind = k;
  if (k == 1) {
    if (normal) normal[0] = 0.0f, normal[1] = 0.0f, normal[2] = 1.0f;
    return Scaled(float(nearest)) + TerrainWaterWave(pos[0], g_gameClock.time);
  }
  const float m = pos[0] / 64.0f, q = pos[1] / 64.0f;
  const int32_t A = Floor(m), V = Floor(q);
  // The mask fits tiles of 8 cells a side, which is lmax 5, and also holds for negative positions.
  const int c = A & 7, w = V & 7;
  const float fx = m - float(A), fy = q - float(V);
  const float h00 = t->Sample(w, c), h10 = t->Sample(w, c + 1), h01 = t->Sample(w + 1, c), h11 = t->Sample(w + 1, c + 1);
  // The diagonal of the grid cell: block 2 cells cover 2 x 2 grid cells.
  const bool other = t->blocks > 2 && (t->Cell(2, c >> 1, w >> 1).detail & 1);
  float base, dx, dy;
  if (!other) {
    if (fx > fy) base = h00, dx = h10 - h00, dy = h11 - h10;
    else base = h00, dx = h11 - h01, dy = h01 - h00;
  } else if (fx > 1.0f - fy) {
    // The plane is extended back to corner (0, 0). With h11 = 400 and the rest 0, base is -400,
    // and (0.8, 0.4) gives -400 + 320 + 160 = 80.
    dx = h11 - h01, dy = h11 - h10, base = h11 - dx - dy;
  } else {
    base = h00, dx = h10 - h00, dy = h01 - h00;
  }
  if (normal) {
    const float s = TerrainHeightScale();
    // The z part is 64, the sample spacing, so the length cannot be zero.
    float n[3] = {-dx * s, -dy * s, 64.0f};
    const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (int i = 0; i < 3; ++i) normal[i] = n[i] / len;
  }
  return Scaled(base + fx * dx + fy * dy);
}

float TerrainSampleHeight(const float pos[3], int* kind) {
  float h = 0.0f;
  const int k = TerrainNearestSample(pos, &h);
  if (kind) *kind = k;
  return k == 1 ? h + TerrainWaterWave(pos[0], g_gameClock.time) : h;
}

float TerrainCoarseHeight(const float pos[3]) {
  if (!TerrainTilesReady()) return 0.0f;
  const int lmax = TerrainMaxLevel();
  const int32_t X = Floor(pos[0]), Y = Floor(pos[1]);
  const TerrainTile* t = TerrainTileGet(lmax, X >> (14 - lmax), Y >> (14 - lmax));
  return Scaled(t->Sample((Y >> 6) & 7, (X >> 6) & 7));
}

float TerrainHeightAtLevel(const float pos[3], int k) {
  if (!TerrainTilesReady()) return 0.0f;
  // Truncation puts -100 in column 0, not -1, which is why i and j are clamped below.
  const int32_t c = int32_t(pos[0] / 16384.0f), r = int32_t(pos[1] / 16384.0f);
  const TerrainTile* t = TerrainTileGet(0, c, r);
  if (k < 0 || k >= t->blocks) return Scaled(0.0f);
  const float z = float(16384 >> k);
  int32_t i = int32_t((pos[0] - 16384.0f * float(c)) / z), j = int32_t((pos[1] - 16384.0f * float(r)) / z);
  // Points west or south of the region's origin truncate to column 0: kept in the block.
  const int32_t side = 1 << k;
  i = i < 0 ? 0 : i >= side ? side - 1 : i;
  j = j < 0 ? 0 : j >= side ? side - 1 : j;
  return Scaled(t->Cell(k, i, j).maximum);
}

void TerrainKeepAbove(float pos[3], float margin) {
  const float g = TerrainGroundHeight(pos, nullptr, nullptr);
  if (pos[2] < g + margin) pos[2] = g + margin;
}
