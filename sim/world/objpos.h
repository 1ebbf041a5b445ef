// Position components (object slot 0): a static point, a moving point kept
// filed in the object tile grid, and a segment between two fixed points. A
// position is a tile number and an offset inside the tile, so float precision
// holds over a whole region.
#pragma once
#include <cstdint>

#include "world/objects.h"
#include "world/objgrid.h"

struct ObjPosStatic;

// The position interface, behind the four component-base entries.
struct ObjPosOps {
  ObjCompOps base;
  void (*ObjPosSetWorld)(ObjPosStatic* p, const float world[3]);
  void (*ObjPosGetWorld)(ObjPosStatic* p, float out[3]);
  void (*ObjPosSetMatrix)(ObjPosStatic* p, const float m[3][3]);
  const float (*(*ObjPosGetMatrix)(ObjPosStatic* p))[3];
  void (*ObjPosMove)(ObjPosStatic* p, const float delta[3]);
  int (*ObjPosGetTile)(ObjPosStatic* p, int32_t out[2]);
  void (*ObjPosGetLocal)(ObjPosStatic* p, float out[3]);
  void (*ObjPosSetVelocity)(ObjPosStatic* p, const float v[3]);
  const float* (*ObjPosGetVelocity)(ObjPosStatic* p);
  void (*ObjPosSetSpin)(ObjPosStatic* p, const float v[3]);
  const float* (*ObjPosGetSpin)(ObjPosStatic* p);
  void (*ObjPosGetTransform)(ObjPosStatic* p, float out[12]);
};

struct ObjPosStatic {
  ObjComponent base;
  float local[2];
  float z;
  int16_t angles[3];
  float matrix[3][3];
  int32_t anglesValid;
  int32_t tile[2];
  float velocity[3];
  float spin[3];
};

struct ObjPosMoving {
  ObjPosStatic point;
  int32_t layer;
  ObjGridEntry entry;
};

struct ObjPosSegment {
  ObjPosStatic point;
  int32_t layer;
  int32_t pieces;  // 1 or 2
  ObjGridEntry piece[2];
};

// World coordinate -> tile number and offset in [0, 16384).
int32_t ObjPosTileOf(float c, float* local);

ObjPosStatic* ObjPositionStaticCreate(WorldObject* object);
ObjPosMoving* ObjPosMovingCreate(WorldObject* object);
void ObjPosMovingAttach(ObjPosMoving* p, ObjComponent* renderer, const float* world, int32_t layer);
ObjPosSegment* ObjPosSegmentCreate(WorldObject* object, const float a[3], const float b[3]);
void ObjPosSegmentAttach(ObjPosSegment* p, ObjComponent* renderer, const float midpoint[3], int32_t layer);

// The position component of an object (slot 0) and its interface, or null.
ObjPosStatic* ObjPos(WorldObject* object);
const ObjPosOps* ObjPosOpsOf(ObjPosStatic* p);

// Supplied by the renderer components.
float ObjRenderGetRadius(ObjComponent* renderer);
float ObjRenderGetExtent(ObjComponent* renderer);
