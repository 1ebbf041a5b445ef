/*
 * Handles pair a place id with its owner; taking, changing or freeing one reports to the owner,
 * and queries are forwarded through its optional callbacks. The owner must outlive its handles,
 * since PlaceFree still calls it.
 */
#include "atc/place.h"

namespace {

void Tell(PlaceOwner* owner, uint32_t id, int32_t delta) {
  if (owner && owner->ref) owner->ref(owner, id, delta);
}

}  // namespace

PlaceHandle* PlaceNew(PlaceOwner* owner, uint32_t id) {
  auto* h = new PlaceHandle{id, owner};
  Tell(owner, id, +1);
  return h;
}

PlaceHandle* PlaceCopy(const PlaceHandle* handle) {
  return handle ? PlaceNew(handle->owner, handle->id) : nullptr;
}

void PlaceFree(PlaceHandle* handle) {
  if (!handle) return;
  Tell(handle->owner, handle->id, -1);
  delete handle;
}

void PlaceSet(PlaceHandle* handle, uint32_t id) {
  if (!handle) return;
  // The old place is released before the new one is taken, so setting the same id again still
  // reports -1 and then +1.
  Tell(handle->owner, handle->id, -1);
  handle->id = id;
  Tell(handle->owner, id, +1);
}

uint32_t PlaceGetId(const PlaceHandle* handle) { return handle ? handle->id : 0; }
PlaceOwner* PlaceGetOwner(const PlaceHandle* handle) { return handle ? handle->owner : nullptr; }

bool PlaceEqual(const PlaceHandle* a, const PlaceHandle* b) {
  // Null equals nothing, not even another null.
  return a && b && a->owner == b->owner && a->id == b->id;
}

bool PlacePosition(const PlaceHandle* h, float out[3]) {
  // Without a callback the result is false and out is not written.
  return h && h->owner && h->owner->position && h->owner->position(h->owner, h->id, out);
}
bool PlaceContains(const PlaceHandle* h, const float* position) {
  return h && h->owner && h->owner->contains && h->owner->contains(h->owner, h->id, position);
}
RunwayEnd* PlaceGetRunway(const PlaceHandle* h) {
  return h && h->owner && h->owner->runway ? h->owner->runway(h->owner, h->id) : nullptr;
}
int32_t PlaceTaxiDesignation(const PlaceHandle* h) {
  return h && h->owner && h->owner->taxiDesignation ? h->owner->taxiDesignation(h->owner, h->id) : 0;
}
int32_t PlaceGetSoundGroup(const PlaceHandle* h) {
  return h && h->owner && h->owner->soundGroup ? h->owner->soundGroup(h->owner, h->id) : 0;
}
