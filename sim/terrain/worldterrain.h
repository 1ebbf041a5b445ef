// The World client's start of the terrain tiles for the loaded region: the
// region's "geos" directory, its size and height keys, and the cache budget.
#pragma once

// False (and nothing started) when the region has no "geos" directory.
bool WorldTerrainStart();
