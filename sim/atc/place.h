// Counted handles to the places of an airport (taxi nodes and edges, pattern
// points, runways). A place id only means something to its owner, who is told
// each time a handle to one of its places is taken or released and answers
// every question about it; an owner without an answer gives null, 0 or false.
#pragma once
#include <cstdint>

struct RunwayEnd;

struct PlaceOwner {
  // Told +1 when a handle to id is taken, -1 when one is released.
  void (*ref)(PlaceOwner* owner, uint32_t id, int32_t delta) = nullptr;
  bool (*position)(PlaceOwner* owner, uint32_t id, float out[3]) = nullptr;  // false: no position
  bool (*contains)(PlaceOwner* owner, uint32_t id, const float* position) = nullptr;
  RunwayEnd* (*runway)(PlaceOwner* owner, uint32_t id) = nullptr;
  int32_t (*taxiDesignation)(PlaceOwner* owner, uint32_t id) = nullptr;
  int32_t (*soundGroup)(PlaceOwner* owner, uint32_t id) = nullptr;
};

struct PlaceHandle {
  uint32_t id = 0;
  PlaceOwner* owner = nullptr;
};

PlaceHandle* PlaceNew(PlaceOwner* owner, uint32_t id);
PlaceHandle* PlaceCopy(const PlaceHandle* handle);  // null for null
void PlaceFree(PlaceHandle* handle);                // null is ignored
void PlaceSet(PlaceHandle* handle, uint32_t id);
uint32_t PlaceGetId(const PlaceHandle* handle);     // 0 for null
PlaceOwner* PlaceGetOwner(const PlaceHandle* handle);
bool PlaceEqual(const PlaceHandle* a, const PlaceHandle* b);
bool PlacePosition(const PlaceHandle* handle, float out[3]);
bool PlaceContains(const PlaceHandle* handle, const float* position);
RunwayEnd* PlaceGetRunway(const PlaceHandle* handle);
int32_t PlaceTaxiDesignation(const PlaceHandle* handle);
int32_t PlaceGetSoundGroup(const PlaceHandle* handle);
