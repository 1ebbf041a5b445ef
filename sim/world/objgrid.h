// The object tile grid: five layers of 256 buckets over the 16384-unit tiles
// of the world plane. Entries live inside their owners; filing, unfiling and
// searching never allocate.
#pragma once
#include <cstdint>

struct ObjComponent;

constexpr int kObjGridLayers = 5;
constexpr int kObjGridBuckets = 256;
constexpr float kObjGridTile = 16384.0f;

struct ObjGridEntry {
  ObjGridEntry* bucketLink;
  ObjGridEntry* resultLink;
  ObjComponent* renderer;  // its owner is the object the entry stands for
  int32_t tile[3];         // x, y and the subdivision level z
  int32_t edgeFlags;       // bit 0 west, 1 south, 2 east, 3 north
  float centre[3];
  float extent;
  float radius;
};

void ObjGridCreate();
void ObjGridFree();
int ObjGridInsert(int layer, ObjGridEntry* entry);
void ObjGridRemove(int layer, ObjGridEntry* entry);
ObjGridEntry* ObjGridTileEntries(int layer, int32_t x, int32_t y, int32_t z, ObjGridEntry** last,
                                 bool visibleOnly);
bool ObjGridTileHas(int layer, int32_t x, int32_t y, int32_t z, bool visibleOnly);
ObjGridEntry* ObjGridQuery(int layer, const float centre[3], float radius, ObjGridEntry** last,
                           bool visibleOnly);
uint32_t ObjGridQueryCount();

// Supplied by the renderer components: whether the object is drawn.
bool ObjRenderIsVisible(ObjComponent* renderer);

// Jet wash: the push an aircraft feels behind others within 200 units, summed
// into the jet-wash force of its flight-model state.
struct ObjPosStatic;
struct AcModelState;
void JetwashApply(ObjPosStatic* own, AcModelState* state);
const float* JetwashGetForce(AcModelState* state);

// Supplied by the aircraft and traffic services: the flight model's world
// position and its jet-wash force vector, a body's engine speed, and a
// performance model's jet-wash scale and maximum power.
const float* AcModelGetPosition(AcModelState* state);
float* AcModelJetwash(AcModelState* state);
float BodyGetEngineRpm(ObjComponent* body, int32_t engine);
float AiModelPerfFloat0(int32_t model);
float AiModelMaxPower(int32_t model);
