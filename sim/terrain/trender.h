// Terrain rendering: each frame the level-0 tiles around the camera are drawn
// from far to near; inside a tile the quadtree is descended choosing the
// depth per cell, the visible cells are listed with their shared corner
// vertices, cracks against coarser neighbours are closed by snapping edge
// vertices, and the list is drawn back to front (no depth buffer).
#pragma once
#include <cstdint>

#include "m3d/m3.h"

struct p3d_context;

// What the Render client hands to the frame.
struct TerrainRenderContext {
  p3d_context* context = nullptr;  // made current for the frame (null: the current one)
  m3_xform camera{};               // camera to world: rows forward, left, up; t the eye
  float zoom = 1.0f;
  float perFrame = 0.0f;   // cleared each frame
  float position[3] = {};  // the camera position, copied in by the frame
  float texOrigin[3] = {}; // the texture window's origin
};

// The weather the frame's passes are split by (heights in metres).
struct TerrainSkyWeather {
  int kind = 0;            // 3 overcast, 4 storm
  bool groundFog = false;
  float base = 0.0f, top = 0.0f;
  float deckOffset = 0.0f;  // the overcast deck's height above the base
};

// The sky's part of the frame: the view's background, the weather's layers
// around the terrain passes and what is drawn over the scene.
struct TerrainSkyHooks {
  void (*background)() = nullptr;
  void (*fogColour)(uint8_t rgb[3]) = nullptr;  // the device's fog colour
  void (*overcastPrepare)() = nullptr;
  void (*cloudDeck)() = nullptr;
  void (*stormInside)() = nullptr;
  void (*lightSelect)(int clearAir) = nullptr;
  void (*foreground)() = nullptr;  // after the scene
  void (*glare)() = nullptr;       // after the scene's overlays
  float (*fogDistance)() = nullptr;  // the fog distance the passes are drawn with
  // The fade of the light the sky selected, when it is not the haze's (under
  // a cloud): 64 tables of 256 16-bit colours by fog level; null: the haze.
  const uint16_t* (*fogColours)() = nullptr;
  // The same fade for an 8-bit page: 64 tables of 256 palette indices.
  const uint8_t* (*fogTables)() = nullptr;
  void (*weather)(TerrainSkyWeather* out) = nullptr;  // none: clear weather
};
void TerrainSetSkyHooks(const TerrainSkyHooks& hooks);
// The haze: 64 tables of 256 16-bit colours by fog level (null: no fog on a
// software page) and the fog distance (units; the device's density follows it).
void TerrainSetFog(const uint16_t* colourTables, float distance);
// Run after the 3D scene of each frame, before the frame's texts (the
// windscreen's water draws there); null for none.
void TerrainSetAfterSceneHook(void (*hook)());
// Called with true before a tile's ground cells are drawn and false after.
void TerrainSetGroundPassHook(void (*hook)(bool drawing));
// The height of the band the caption marquee takes at the top of the screen
// (the frame-rate text goes below it); null for none.
void TerrainSetMarqueeHeight(int (*height)());

// The objects standing on a level-0 tile (scenery features, airport lights
// and lines, aircraft), handed over after the tile's terrain is drawn.
struct ObjGridEntry;
using TerrainObjectsFn = void (*)(int32_t column, int32_t row, ObjGridEntry* list);
void TerrainSetObjectHook(TerrainObjectsFn hook);

void TerrainRenderFrame(TerrainRenderContext* rc);
void TerrainRenderPass();
// Fog factor of the record being drawn (0 clear, towards 1 fogged).
float TerrainGetFog();

// The scenery objects (object-grid layer 1) within `radius` of a point, each
// handed to `found`.
struct WorldObject;
void TerrainQueryObjects(const float centre[3], float radius, void (*found)(WorldObject* object, void* data),
                         void* data);

// The view distance for a camera height (units).
float TerrainViewDistance(float z);
float TerrainFogFactor(float fogDistanceSquared);

// The per-frame detail factor (1.0 at most), kept from frame to frame.
float TerrainDetailFactor();
void TerrainSetDetailFactor(float factor);

// Figures of the last frame, for the tests and the benchmark.
struct TerrainFrameStats {
  int tilesVisited = 0;  // level-0 tiles within the view distance
  int tilesRedrawn = 0;  // tiles drawn again with less detail
  int cellsListed = 0;
  int trianglesDrawn = 0;
  int maxDepth = 0;
  int snapped = 0;       // vertices moved onto a coarser neighbour's edge
  float viewDistance = 0.0f;
  float load = 0.0f;
};
const TerrainFrameStats& TerrainLastFrame();

// The vertex snap on its own: grid positions (relative to a tile), heights and
// corner masks in; heights after snapping out.  For tests.
struct TerrainSnapVertex {
  uint16_t gx, gy, mask;
  float z;
};
void TerrainSnapForTest(TerrainSnapVertex* vertices, int count);
