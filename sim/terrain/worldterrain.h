// The World client's start of the terrain tiles for the loaded region: the
// region's "geos" directory, its size and height keys, and the cache budget.
#pragma once
#include <cstdint>

struct WorldObject;

// False (and nothing started) when the region has no "geos" directory.
bool WorldTerrainStart();
// The map textures: "map_path" or the region's "maps", the disc directory
// "reg_cd_path", the budget; lines from the disc come through `queue` (null:
// read at once).
bool WorldMapStart(struct IAsyncReadQueue* queue);
// The feature cache on the region's "models" directory, its objects made by
// `reader`; false (and nothing started) without the directory.
bool WorldFeaturesStart(WorldObject* (*reader)(uint32_t* id, struct TileStream* stream));
