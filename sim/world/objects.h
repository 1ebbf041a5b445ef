// World objects: numbered records owning up to sixteen components, the
// registry by id, deferred deletion and the per-frame update.
#pragma once
#include <cstdint>

struct ObjComponent;

constexpr int kObjSlots = 16;
// Component slots.
constexpr int kObjSlotPosition = 0;
constexpr int kObjSlotBody = 2;
constexpr int kObjSlotCamera = 3;
constexpr int kObjSlotRenderer = 4;
constexpr int kObjSlotName = 5;
constexpr int kObjSlotAgent = 6;
constexpr int kObjSlotField = 8;
constexpr int kObjSlotAvionics = 10;

struct WorldObject {
  uint32_t id;  // type bits 20-31 (always 0), serial 0-19
  WorldObject* next;
  ObjComponent* components[kObjSlots];
};

// The first four entries of every component's operation table; interface
// tables continue behind them.
struct ObjCompOps {
  void (*ObjCompDestroy)(ObjComponent* component);  // null: never destroyed by its object
  double (*ObjCompUpdate)(ObjComponent* component, double step);
  void (*ObjCompHookA)(ObjComponent* component);
  void (*ObjCompHookB)(ObjComponent* component);
};

struct ObjComponent {
  const ObjCompOps* ops;
  WorldObject* owner;
};

WorldObject* ObjectNewId(uint32_t* id);
WorldObject* ObjectFind(uint32_t id);
WorldObject* ObjectDelete(uint32_t id);
void ObjectFlushDeleted();
void ObjectUpdateAll();
// Objects in the registry, those queued for deletion not counted.
int ObjectCountLive();

struct LoopClient;
// The in-flight "Object" client: the object pass on entering and every frame.
int16_t ObjectClientFrame(LoopClient* client);

// The game-time step of this frame in seconds, 0 while paused (the shell's game clock).
double ObjectFrameStep();
