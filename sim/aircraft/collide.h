// Collisions of an aircraft's gear and contact points with scenery objects:
// once a frame, the segment each point swept since the last frame is tested
// against the polygons of the objects filed near the aircraft; a hit leaves a
// contact plane on the part, which the gear and skid models then push against.
#pragma once
#include <cstdint>

#include "aircraft/acmodel.h"

struct ObjPosStatic;

// What a hit hands to the callback: the swept segment (world), the hit
// normal (world, facing out of the object), where along the segment and the
// surface kind.
struct AcSceneryHit {
  const m3_vector* start;
  const m3_vector* end;
  const m3_vector* normal;
  float t;
  int32_t surface;
};

// The frame's scenery collision of the aircraft whose position component is
// given (the first call only sets the query up).
void AcModelCollideScenery(AcModelState* state, ObjPosStatic* position);
// The grid layers searched: 1 and 3 always, 4 (aircraft) with collisions on;
// nothing while models are not drawn.
void SceneryCollide(AcModelState* state);
void SceneryCollideLayer(AcModelState* state, int32_t layer);
// A contact point's hit: the contact plane is stored on its part, unless it
// faces the opposite way of the one the part already touches.
void PartSceneryHit(int32_t index, const AcSceneryHit* hit, AcModelState* state);
