// The planner map's frame: map units 0..1280 on both axes over the inner
// nine tenths of the world square, map y growing southwards. Set from the
// world's extent once the scenario's world files are loaded; the cockpit's
// moving map, the briefing and the planner convert through it.
#pragma once
#include <cstdint>

struct MapBounds {
  int32_t x0, x1;  // world x at map x 0 and 1280
  int32_t y0, y1;  // world y at map y 0 and 1280 (y0 the larger)
};

// From the world centre and its half extent (WorldCentre, kWorldHalfExtent).
void MapBoundsCompute();
// From an explicit extent (tools and tests).
void MapBoundsFromExtent(int32_t minX, int32_t minY, int32_t maxX, int32_t maxY);
const MapBounds& MapBoundsGet();
void MapFromWorld(int32_t* mapX, int32_t* mapY, int32_t worldX, int32_t worldY);
void MapToWorld(int32_t* worldX, int32_t* worldY, int32_t mapX, int32_t mapY);
