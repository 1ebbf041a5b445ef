// The World client's start of the terrain tiles for the loaded region: the
// region's "geos" directory, its size and height keys, and the cache budget.
#pragma once

// False (and nothing started) when the region has no "geos" directory.
bool WorldTerrainStart();
// The map textures: "map_path" or the region's "maps", the disc directory
// "reg_cd_path", the budget; lines from the disc come through `queue` (null:
// read at once).
bool WorldMapStart(struct IAsyncReadQueue* queue);
