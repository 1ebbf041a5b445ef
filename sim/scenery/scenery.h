// The airport's own renderers: rows of lights (runway, taxiway and approach
// lights, strobes and sequenced flashers) and painted runway and taxiway
// lines. Both are made by the airport field for objects with a segment
// position.
#pragma once
#include <cstdint>
#include <vector>

#include "terrain/lightpts.h"
#include "world/objects.h"
#include "world/objpos.h"

struct Airport;

// Light-row types 0 .. 10: spacing (m), colour code, base size.
struct LightRowType {
  float spacing;
  int colour;
  float baseSize;
};
constexpr int kLightRowTypes = 11;
extern const LightRowType kLightRowTypeTable[kLightRowTypes];

// What a light row puts down this frame, in world points.
struct RowLights {
  enum Kind { kString, kSingle, kFlash, kSequence } kind;
  LightString s;
};
// The pieces of a row of `type` from end a to end b (world points) as seen
// from `camera`: strings cut where the viewer is level with the row, the
// runway's caution zone and centre-line colours, the strobes and flashers.
std::vector<RowLights> LightRowPlan(int type, const float a[3], const float b[3], float size, const float camera[3]);

// Ends relative to `midpoint`; `airport` may be null (the row then burns at 1.0).
ObjComponent* ObjRenderLightRowCreate(WorldObject* object, const float a[3], const float b[3], int type,
                                      ObjPosStatic* position, Airport* airport);
// A painted line of a palette colour, width (m) and dash length (0 solid).
ObjComponent* ObjRenderLineCreate(WorldObject* object, const float a[3], const float b[3], int colour, float width,
                                  float dash, ObjPosStatic* position);
// The quads (4 corners each, relative to the line's midpoint) a painted line
// is drawn as: one for a solid line, else the dashes.
std::vector<float> LineQuads(const float a[3], const float b[3], float width, float dash);
