// The controllers an airport creates: until the ground, tower, ATIS and radar
// controllers land, each is a silent record that answers its kind, its
// frequency and its airport, and the ground's owns the taxi graph whose
// nodes and edges are its places.
#pragma once
#include <cstdint>

#include "atc/place.h"

struct Airport;
struct TaxiGraph;
class RadioAgent;

// Agent kinds: 1 tower, 2 ground, 3 radar, 4 unicom, 7 ATIS.
enum : int32_t { kAgentTower = 1, kAgentGround = 2, kAgentRadar = 3, kAgentUnicom = 4, kAgentAtis = 7 };

struct AtcController {
  PlaceOwner owner;  // first: a place's owner is its controller
  int32_t kind = 0;
  float frequency = 0.0f;  // MHz
  Airport* airport = nullptr;
  TaxiGraph* graph = nullptr;  // the ground controller's
  bool active = false;
  RadioAgent* agent = nullptr;  // owned: the controller on the radio
};

// How the ground controller reads its airport's taxi graph (none: no graph).
void GroundSetGraphLoader(TaxiGraph* (*load)(PlaceOwner* owner, Airport* airport, bool registerAll));

// Each reads its keys from the airport's configuration as loaded.
AtcController* GroundCreate(Airport* airport);
AtcController* TowerCreate(Airport* airport);
AtcController* AtisCreate(Airport* airport);
AtcController* RadarCreateForAirport(Airport* airport);  // null without "fbo_radar_name"
void ControllerFree(AtcController* controller);

int32_t AgentGetKind(const AtcController* controller);
double AgentGetFrequency(const AtcController* controller);
Airport* AgentGetAirport(const AtcController* controller);
void AgentActivate(AtcController* controller);
void AgentDeactivate(AtcController* controller);
// The controller's radio agent (null for null).
RadioAgent* ControllerAgent(const AtcController* controller);
// The controller behind a radio agent, null when the agent is not a controller.
AtcController* ControllerOfAgent(const RadioAgent* agent);
