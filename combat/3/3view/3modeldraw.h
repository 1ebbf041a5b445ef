// Model drawing: a task's model at its pose, through the world pass's face
// family A. Level of detail by apparent size, integer vertex light with a
// highlight, projection into the shared projected-vertex table, and a walk of
// the mesh's partition tree far side first (clipped at close range). Also the
// standard draw callbacks, the face-line colour of a haze level, attachment
// lists drawn with their body, and the blast fall-off of a model. Main thread
// only, inside the world pass.
#pragma once
#include <cstdint>

#include "0math/0math.h"
#include "0task/0task.h"
#include "1model/1model.h"
#include "3raster/3raster.h"

// Called with the chosen level's mesh before it is drawn (moving parts); the
// mesh's parts are put back after it is drawn.
using ModelMeshFn = void (*)(Task* task, PboMesh* mesh);

// Per-draw state read by the walkers and the face families.
extern float VertexDepthTable[kVertexTableSize];  // view depth of each vertex
extern PboMesh* ModelCurrentMesh;
extern const uint8_t* ModelTextureBase;
extern double ModelCameraInMesh[3];  // the camera in mesh coordinates (stored units)

void ModelDraw(Task* task, ModelRecord* model, const Matrix& orientation, const Vec& position,
               int32_t clipAllowed, ModelMeshFn callback);
// Light of a normal (1/16384) for the light vector l (length 256) and the
// highlight vector hv (length 256), both in model axes: diffuse through the
// light curve, raised near the mirror direction.
uint16_t ModelNormalLight(const PboNormal& n, const int32_t l[3], const int32_t hv[3]);
// Walk the subtree at node `index` of the current mesh, far side first.
void ModelBspFaces(const PboBspNode* nodes, int32_t index);
void ModelBspClipped(const PboBspNode* nodes, int32_t index);

// Draw callbacks: the task's model at the task's pose.
void TaskDrawModel(Task* task);
void TaskDrawModelParts(Task* task, ModelMeshFn callback);

// FaceLineColour for a haze level 0..1023 (the haze colour scaled by it).
void ModelSetLightLevel(int32_t level);
// The reference point of the task's model's first mesh in world coordinates;
// the task's position when it has no model.
void ModelRefPointWorld(Vec* out, const Task* task);
// Damage factor of a blast of strength `strength` at `blast` (offset from the
// task, world axes) on a part at `part` (model axes).
double DamageFalloff(const Task* task, const float part[3], const Vec& blast, double strength);
// The attached-light and part-damage block of a ground object, vehicle,
// station or tower: its 11 values (the first the damage level) set to 0.
constexpr int kModelPartValues = 11;
void ModelLightsClear(double (&record)[kModelPartValues]);

// Attachments: things mounted on a task's model, drawn with it.
struct AttachSlot {
  Vec base;            // mount position, the owner's model coordinates
  Vec offset;          // added to the mount position
  Matrix orientation;  // relative to the owner
  int32_t kind;        // -6 .. -2: a light point of colour entry 14 .. 10; else a model
  int32_t attached;    // 0: free slot
  int32_t shown;
  ModelRecord* model;
};
struct AttachList {
  int32_t count;
  Vec reference;
  AttachSlot* slots;
};
void AttachListAlloc(AttachList* list, int32_t count);
void AttachListFree(AttachList* list);
void AttachDrawOne(Task* task, const AttachSlot& slot, const Matrix& orientation,
                   const Vec& position, int32_t clipAllowed, ModelMeshFn callback);
// The body and its shown slots, ordered by the side of the body each is on.
void ModelDrawAttached(Task* task, const AttachList* list, ModelRecord* model,
                       int32_t clipAllowed, ModelMeshFn callback);
// The body first, then the shown slots in slot order.
void PlaneDrawAttached(Task* task, const AttachList* list, ModelRecord* model,
                       int32_t clipAllowed, ModelMeshFn callback);

// Light points of attachments (colour entry 10..14 at a world point); drawn
// by the light-point module when it is there. Null: not drawn.
using LightPointFn = void (*)(const Vec& position, int32_t colourEntry);
void ModelSetLightPointDraw(LightPointFn fn);
