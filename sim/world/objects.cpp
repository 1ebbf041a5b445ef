/*
 * Holds the world objects in 256 chains picked by the low byte of the id, and runs their per-frame
 * pass. A new object goes to the head of its chain. Deleting one only moves it to a second list,
 * where a lookup still finds it, until the flush that opens the next pass destroys its components
 * and frees it.
 */
#include "world/objects.h"

#include "shell/gametime.h"

namespace {

constexpr uint32_t kSerialMask = 0xFFFFF;

struct Registry {
  WorldObject* buckets[256] = {};
  WorldObject* deleted = nullptr;
  uint32_t serial = 1;
  uint32_t typeBits = 0;
} g_objects;

// Each slot is cleared after its component's destroy returns, and the record is freed last,
// because a component may still read its owner while it goes.
void Destroy(WorldObject* o) {
  for (ObjComponent*& c : o->components) {
    if (c && c->ops && c->ops->ObjCompDestroy) {
      c->ops->ObjCompDestroy(c);
      c = nullptr;
    }
  }
  delete o;
}

}  // namespace

double ObjectFrameStep() { return g_gameClock.step; }

WorldObject* ObjectNewId(uint32_t* id) {
  uint32_t made = g_objects.typeBits | (g_objects.serial & kSerialMask);
  g_objects.serial = (g_objects.serial + 1) & kSerialMask;
  // Serial 0 is skipped at the wrap, since callers use id 0 for no object: 0xFFFFF is followed by
  // 1.
  if (g_objects.serial == 0) g_objects.serial = 1;
  auto* o = new WorldObject{};
  o->id = made;
  WorldObject*& head = g_objects.buckets[made & 0xFF];
  o->next = head;
  head = o;
  if (id) *id = made;
  return o;
}

WorldObject* ObjectFind(uint32_t id) {
  for (WorldObject* o = g_objects.buckets[id & 0xFF]; o; o = o->next)
    if (o->id == id) return o;
  for (WorldObject* o = g_objects.deleted; o; o = o->next)
    if (o->id == id) return o;
  return nullptr;
}

WorldObject* ObjectDelete(uint32_t id) {
  for (WorldObject** link = &g_objects.buckets[id & 0xFF]; *link; link = &(*link)->next) {
    WorldObject* o = *link;
    if (o->id != id) continue;
    *link = o->next;
    o->next = g_objects.deleted;
    g_objects.deleted = o;
    return o;
  }
  // Already queued in this frame: not queued twice.
  for (WorldObject* o = g_objects.deleted; o; o = o->next)
    if (o->id == id) return o;
  return nullptr;
}

int ObjectCountLive() {
  int n = 0;
  for (WorldObject* head : g_objects.buckets)
    for (WorldObject* o = head; o; o = o->next) ++n;
  return n;
}

void ObjectFlushDeleted() {
  while (WorldObject* list = g_objects.deleted) {
    // The list is detached before the walk. A component's destroy may delete further objects, and
    // these land on the fresh list, which the outer loop takes up in the same call.
    g_objects.deleted = nullptr;
    while (list) {
      WorldObject* next = list->next;
      Destroy(list);
      list = next;
    }
  }
}

void ObjectUpdateAll() {
  ObjectFlushDeleted();
  double step = ObjectFrameStep();
  if (step == 0.0) return;  // paused: nothing moves
  for (WorldObject* head : g_objects.buckets) {
    // The next object is taken first: an object that deletes itself in its
    // update moves to the deleted list, which the walk must not follow.
    for (WorldObject *o = head, *next = nullptr; o; o = next) {
      next = o->next;
      for (ObjComponent* c : o->components)
        if (c && c->ops && c->ops->ObjCompUpdate) c->ops->ObjCompUpdate(c, step);
    }
  }
}

int16_t ObjectClientFrame(LoopClient*) {
  ObjectUpdateAll();
  return 0;
}
