/*
 * Converts between world positions and the 1280-unit planner map by linear scaling over one shared
 * frame, g_bounds. The frame comes from the world or from an explicit extent, and both conversions
 * use whichever was set last. World y falls as map y grows; the signed height b.y1 - b.y0 carries
 * this through without a special case.
 */
#include "5mapbounds/5mapbounds.h"

#include "2world/2world.h"

namespace {
MapBounds g_bounds{0, 1280, 1280, 0};

// Far outside the map the products still fit: values are kept to int32.
int32_t Trunc(double v) {
  // The negated comparison sends a NaN here too.
  if (!(v > -2147483648.0)) return INT32_MIN;
  if (v >= 2147483647.0) return INT32_MAX;
  return int32_t(v);
}
}  // namespace

void MapBoundsFromExtent(int32_t minX, int32_t minY, int32_t maxX, int32_t maxY) {
  // With max above min both quotients are negative, so subtracting them moves x0 inwards: 0 to
  // 33554432 gives e = -1677721 and x0 = 1677721. The 64-bit difference cannot overflow.
  const int64_t e = (int64_t(minX) - maxX) / 20, f = (int64_t(minY) - maxY) / 20;
  g_bounds.x0 = int32_t(minX - e);
  g_bounds.x1 = int32_t(maxX + e);
  g_bounds.y1 = int32_t(minY - f);
  g_bounds.y0 = int32_t(maxY + f);
}

void MapBoundsCompute() {
  const auto& c = WorldCentre();
  MapBoundsFromExtent(c[0] - kWorldHalfExtent, c[1] - kWorldHalfExtent, c[0] + kWorldHalfExtent,
                      c[1] + kWorldHalfExtent);
}

const MapBounds& MapBoundsGet() { return g_bounds; }

void MapFromWorld(int32_t* mapX, int32_t* mapY, int32_t worldX, int32_t worldY) {
  const MapBounds& b = g_bounds;
  // Bounds that coincide (never computed from a world) map everything to 0.
  const double w = double(b.x1) - b.x0, h = double(b.y1) - b.y0;
  *mapX = w == 0.0 ? 0 : Trunc(1280.0 / w * (double(worldX) - b.x0));
  *mapY = h == 0.0 ? 0 : Trunc(1280.0 / h * (double(worldY) - b.y0));
}

void MapToWorld(int32_t* worldX, int32_t* worldY, int32_t mapX, int32_t mapY) {
  const MapBounds& b = g_bounds;
  *worldX = Trunc(b.x0 + double(Trunc(mapX * ((double(b.x1) - b.x0) * 0.00078125))));
  *worldY = Trunc(b.y0 + double(Trunc((double(b.y1) - b.y0) * 0.00078125 * mapY)));
}
