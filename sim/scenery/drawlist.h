// Object draw lists: the objects standing on a piece of terrain drawn in the
// right order (far first) and clipped to their cell's edges; and the in-flight
// "Render" client that draws the 3D view every frame.
#pragma once
#include <cstdint>

#include "world/objgrid.h"

struct LoopClient;

void ObjDrawListPlain(int32_t cellX, int32_t cellY, int32_t level, ObjGridEntry* list);
void ObjDrawListSorted(int32_t cellX, int32_t cellY, int32_t level, ObjGridEntry* list);
// The order ObjDrawListSorted draws in, without drawing (tests).
int ObjDrawListOrder(int32_t cellX, int32_t cellY, int32_t level, ObjGridEntry* list, ObjGridEntry** out, int max);
// The program-wide switch that turns the spatial sorting off.
void ObjDrawListSetSorting(bool on);

int16_t RenderClientEnter(LoopClient* client);
int16_t RenderClientFrame(LoopClient* client);
int16_t RenderClientExit(LoopClient* client);
// The step that places the camera each frame (the flight's camera controller).
void RenderSetViewHook(void (*hook)());

// Supplied by the sky: the view's background and fog colour for the terrain frame.
struct TerrainSkyHooks;
TerrainSkyHooks SkyTerrainHooks();
