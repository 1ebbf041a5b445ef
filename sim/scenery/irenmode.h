// Object renderers (object slot 4): one interface for every renderer, the
// base renderer (a wire cube), the pixel measure that picks a detail level,
// the level-of-detail model renderer of resource models, the plane renderer
// of the player's aircraft and the scenery feature renderer of the feature
// tiles' named models.
#pragma once
#include <cstdint>

#include "world/objects.h"
#include "world/objfact.h"
#include "world/objpos.h"
#include "world/objrec.h"

struct ObjRender;
struct GlowTexture;
struct Model;

// Flag bits of a renderer.
enum : uint32_t {
  kRenderHidden = 0x1000,
  kRenderUnlit = 0x2000,
  kRenderFeature = 0x4000,
  kRenderShaded = 0x10000,
  kRenderSpecialPalette = 0x20000,
};

struct ObjRenderOps {
  ObjCompOps base;
  void (*ObjRenderDraw)(ObjRender* r);
  void (*ObjRenderDrawInside)(ObjRender* r);
  void (*ObjRenderGetPosition)(ObjRender* r, float out[3]);
  void (*ObjRenderGetSphere)(ObjRender* r, float out[4]);
  float (*ObjRenderGetRadius)(ObjRender* r);
  void (*ObjRenderGetBounds)(ObjRender* r, float min[3], float max[3]);
  void (*ObjRenderSetFlags)(ObjRender* r, uint32_t flags);
  uint32_t (*ObjRenderGetFlags)(ObjRender* r);
  int (*ObjRenderSetLodDistances)(ObjRender* r, const int16_t* list);
  int (*ObjRenderGetLodDistances)(ObjRender* r, int16_t* out);
  int (*ObjRenderGetLodCount)(ObjRender* r);
  void (*ObjRenderDrawLevel)(ObjRender* r, int level);
  bool (*ObjRenderIsVisible)(ObjRender* r);
  float (*ObjRenderGetExtent)(ObjRender* r);
};

// The common beginning of every renderer.
struct ObjRender {
  ObjComponent base;
  ObjPosStatic* position;
  uint32_t flags;
  float radius;
  float boundsMin[3];
  float boundsMax[3];
  int32_t colour;  // the base renderer's wire colour
};

const ObjRenderOps* ObjRenderOpsOf(ObjComponent* renderer);
ObjRender* ObjRenderOf(WorldObject* object);

// The base renderer: a wire cube of the radius.
ObjComponent* ObjRenderBaseCreate(WorldObject* object, float radius, ObjPosStatic* position);
// The base renderer's operations, for renderers that draw their own way and
// keep the rest (position, sphere, bounds, flags, visibility).
const ObjRenderOps& ObjRenderBaseOps();

// The offset every renderer adds to its object's position while the draw lists
// draw (minus the camera's horizontal position); zero outside them.
void ObjRenderSetWorldOffset(const float offset[3]);
const float* ObjRenderWorldOffset();

// Pixels `size` covers at the object's place: 0 when the sphere is outside the
// view or smaller than minPixels (nothing pushed); otherwise the object's
// transform stays pushed for the caller, who pops it (p3d_end_object).
float ObjRenderMeasure(ObjPosStatic* position, float radius, float size, float minPixels);
// The detail level of a measure against thresholds ended by a negative value.
int ObjRenderLevelOf(float pixels, const int16_t* thresholds, int count);

// Whether anything of the view's objects is drawn at all (the draw lists count
// draws here: for tests and the frame statistics).
int ObjRenderDrawCount();
void ObjRenderResetDrawCount();
// Called with every renderer drawn (tests); null for none.
void ObjRenderSetDrawWatch(void (*watch)(ObjRender* r, int level));
// Counts a draw (and tells the watch): every renderer's draw calls it.
void ObjRenderNoteDrawn(ObjRender* r, int level);

int ObjRenderShowLabels(int how);

// A windsock's pose (16-bit angles) in a wind (m/s, x east, y north) of that
// speed: its yaw about the vertical (pointing downwind), the droop of the
// sock and the third angle of its movable part.
struct WindsockPose {
  int32_t yaw = 0, droop = 0, third = 0;
};
WindsockPose WindsockAngles(float windX, float windY, float speed);

// The player's aircraft's movable parts posed from its body through the
// model's exterior part table ((count, first pose) of elevator, rudder,
// aileron, flaps and gear): surfaces by their angle, gear leg i turned up by
// its retraction. True when every gear is up.
bool PlanePartPose(const uint8_t exterior[10], ObjComponent* body, int32_t pose[64]);

// The resource of the aircraft's propeller glow, read at 128 pixels.
constexpr uint32_t kPropellerGlowId = 2056;
// A plane renderer's propeller glow (null when it has none or is another
// kind of renderer) and whether the renderer made it (a copy shares it).
const GlowTexture* ObjRenderPlaneGlow(ObjComponent* renderer, bool* owned);
// The ground under a point: its height, and its surface kind (1 water).
using ObjRenderGroundQuery = float (*)(const float pos[3], int* kind);
// Replaces the terrain's ground query (tests); null restores it.
void ObjRenderSetGroundQuery(ObjRenderGroundQuery query);
// Whether an aircraft at `pos` of radius `radius` sits low over water, so
// that what of it is below the surface must not be drawn; `surface` gets the
// water's height.
bool PlaneWaterClip(const float pos[3], float radius, float* surface);

// The interior controls posed from the body through the interior part table
// ((count, first pose) of the elevator, aileron and rudder controls, then a
// kind byte each: 1 the control turns, any other it slides). A turning
// control gets a 16-bit angle, a sliding one the distance as float bits.
void PlaneInteriorPose(const uint8_t interior[9], ObjComponent* body, int32_t pose[64]);

// The eye point (model axes) of a plane renderer whose interior model has
// one; false for every other renderer.
bool ObjRenderGetEyePoint(ObjComponent* renderer, float eye[3]);

// Once per loaded model: every colour material given as red, green and blue
// (kind 1) becomes the nearest of palette entries 1..241 of the current
// palette (the light entries above are not matched), stored at +22 as kind 2.
void ColorTableResolve(Model* model);
