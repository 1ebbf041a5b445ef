// The ground controller's per-aircraft records: how an aircraft that keeps
// asking escalates from "stand by" to giving up on it.
#pragma once
#include <cstdint>

#include "atc/radioreq.h"

struct AtcController;
struct PlaceHandle;
struct WorldObject;
class RadioAgent;

// Requests of the ground's table.
enum : uint16_t {
  kGroundTaxi = 0x1,
  kGroundContactTower = 0x2,
  kGroundGiveWay = 0x8,
  kGroundNoRoute = 0x10,
  kGroundHold = 0x20,
  kGroundAtis = 0x80,
  kGroundReroute = 0x100,
  kGroundStandBy = 0x400,   // token 152
  kGroundPatience = 0x800,  // token 117
  kGroundGiveUp = 0x1000,   // token 116, then the give-up broadcast
};

struct GroundClient {
  RadioRequestState request;  // first: the arbitration's view of the client
  uint8_t waitCounter = 0;    // 0..31
};

// The wait counter after n more unanswered turns: at 7 the ground asks the
// aircraft to stand by, at 15 it says so again, past 30 it gives up.
void GroundImpatience(GroundClient* client, int32_t n);

// An AI aircraft of that performance model and category (kind) made on the
// object at a parking spot and started on its taxi route to the runway; null
// (and nothing left behind) when the field is full or there is no runway or
// route.
RadioAgent* GroundLaunch(AtcController* ground, WorldObject* owner, int32_t model, PlaceHandle* start, int32_t kind);
