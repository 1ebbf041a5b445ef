// Stand-ins of the world and scenery services.
#pragma once
#include <cstdint>

#include "world/objects.h"
#include "world/objgrid.h"
#include "world/regions.h"
#include "terrain/tlights.h"

struct Datapath;
struct LoopClient;

// The position of an object made by the factory stand-ins (x, y, z with z the
// height), held by a stand-in position component in slot 0.
float* ObjectPos(WorldObject* object);

void RegionMapSetup();
void RegionMapDisable();
void WorldConditionsReset();
void WorldSkySetup();
void WorldSkyTerm();
void ShadeInit();
void ShadeApplyPalette();
void ShadeReapply();
void ColorSetupUi();
void ColorConvertBitmap555(void* item);
WorldObject* ObjectCreatePoint(const float pos[3]);
WorldObject* ObjectCreatePlayerPlane(const void* start);
WorldObject* ObjectCreateCamera(float scale, WorldObject* source, WorldObject* target, int kind);
void DebrisDeleteAll();
void ModelLightsSetup();
int ObjRenderShowLabels(int how);
void RenderToggleDisplayFlag();

// The in-flight clients of this service ("World" shares keep counter A).
int16_t WorldClientEnter(LoopClient* client);
int16_t WorldClientFrame(LoopClient* client);
int16_t WorldClientExit(LoopClient* client);
int16_t RenderClientEnter(LoopClient* client);
int16_t RenderClientFrame(LoopClient* client);
int16_t RenderClientExit(LoopClient* client);
