// Position components (object slot 0): a static point, a moving point kept
// filed in the object tile grid, an AI-driven point that asks the aircraft's
// agent for its state, and a segment between two fixed points. A position is
// a tile number and an offset inside the tile, so float precision holds over
// a whole region. Name components (slot 5) live here too.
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
  void (*ObjPosSetAngles)(ObjPosStatic* p, const int16_t angles[3]);
  const int16_t* (*ObjPosGetAngles)(ObjPosStatic* p);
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

struct ObjPosAi {
  ObjPosMoving moving;
  double stamps[3];  // game time of the last position, velocity and angles taken from the agent
  float heightOffset;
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
ObjPosAi* ObjPosAiCreate(WorldObject* object);
void ObjPosAiAttach(ObjPosAi* p, ObjComponent* renderer);
ObjPosSegment* ObjPosSegmentCreate(WorldObject* object, const float a[3], const float b[3]);
void ObjPosSegmentAttach(ObjPosSegment* p, ObjComponent* renderer, const float midpoint[3],
                         int32_t layer);

// The position component of an object (slot 0) and its interface, or null.
ObjPosStatic* ObjPos(WorldObject* object);
const ObjPosOps* ObjPosOpsOf(ObjPosStatic* p);

// Supplied by the renderer components.
float ObjRenderGetRadius(ObjComponent* renderer);
float ObjRenderGetExtent(ObjComponent* renderer);
void ObjRenderGetBounds(ObjComponent* renderer, float min[3], float max[3]);
// Where a view from inside the object looks from (a control tower's cab); false
// for no renderer.
bool ObjRenderGetPosition(ObjComponent* renderer, float out[3]);
// The name of a scenery feature's models ("tw_a" for a control tower); null
// for other renderers.
const char* ObjRenderFeatureName(ObjComponent* renderer);
// A segment in the object's own frame tested against its model's polygons:
// on a crossing from a polygon's front to its back, the nearest one's normal
// (object frame, facing out), where along the segment (0..1) and the surface
// kind are filled in and the answer is true.
struct ObjHitSegment {
  float start[3], end[3];
  float normal[3];
  float t;
  int32_t surface;
};
bool ObjRenderHitTest(ObjComponent* renderer, ObjHitSegment* segment);

// Supplied by the agents (slot 6) of computer-flown aircraft: their state now,
// in world units, world units per second and degrees.
void AgentGetWorldPosition(ObjComponent* agent, double out[3]);
void AgentGetWorldVelocity(ObjComponent* agent, double out[3]);
void AgentGetWorldAttitude(ObjComponent* agent, double out[3]);

// The name component: a text built from sound ids on first request.
struct ObjName;
struct ObjNameOps {
  ObjCompOps base;
  const char* (*ObjNameGetText)(ObjName* n);
  int32_t (*ObjNameGetSoundGroup)(ObjName* n);
  int32_t (*ObjNameGetExtra)(ObjName* n);
  const char* (*ObjNameGetSecondText)(ObjName* n);
  int32_t (*ObjNameGetKind)(ObjName* n);
  int32_t (*ObjNameGetNumber)(ObjName* n);
  int32_t (*ObjNameGetCallSignGroup)(ObjName* n);
};

struct ObjName {
  ObjComponent base;
  char* text;        // owned, or null until built
  char* secondText;  // owned, or null
  int32_t kind;
  int32_t nameSoundGroup;
  int32_t number;
  int32_t callSignGroup;
};

ObjName* ObjNameCreate(WorldObject* object, const char* text);
ObjName* ObjNameCreateIds(WorldObject* object, const char* text, const char* secondText,
                          int32_t kind, int32_t nameSoundGroup, int32_t number,
                          int32_t callSignGroup);
// The name component of an object (slot 5) and its interface, or null.
ObjName* ObjNameOf(WorldObject* object);
const ObjNameOps* ObjNameOpsOf(ObjName* n);

// Supplied by the sound manager: whether one exists, and the text of a sound
// id from its sample dictionary (null when it has none).
bool SndManagerExists();
const char* SndSampleText(int32_t id);
