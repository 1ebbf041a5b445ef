// An airport's taxi graph from its "taxigrph.fld": nodes (holding points,
// thresholds, parking spots, junctions) and lettered edges. Nodes and edges
// are places of the ground controller that owns the graph: node i is
// 0x8000 | i, edge j 0x9000 | j, with 0x800 for travel from the edge's second
// node to its first. Routes prefer edges used the same way and keep off the
// runways.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "atc/place.h"

struct Airport;
struct FlightPath;
struct RunwayEnd;

struct TaxiNode {
  float position[3] = {};  // z the airport's elevation
  RunwayEnd* runway = nullptr;
  int32_t edgeCount = 0;
  int32_t soundGroup = 0;
};

struct TaxiEdge {
  int32_t first = -1, second = -1;
  double length = 1.0;
  uint8_t toSecond = 0, toFirst = 0;  // aircraft on it each way
  char designation[2] = {};
};

struct TaxiSpot {
  int32_t node = 0;
  std::string name;
  int32_t soundGroup = 0;
};

struct TaxiGraph {
  PlaceOwner* owner = nullptr;
  std::vector<TaxiNode> nodes;
  std::vector<TaxiEdge> edges;
  std::vector<TaxiSpot> spots;  // the parking spots registered as start places
};

enum : uint32_t { kTaxiNode = 0x8000, kTaxiEdge = 0x9000, kTaxiReverse = 0x800 };

// Reads a graph image for the airport (its runways are created as the nodes
// name them); null with the fault in why, naming the record.
TaxiGraph* TaxiGraphParse(PlaceOwner* owner, Airport* airport, const uint8_t* bytes, size_t size, bool registerAll,
                          std::string* why);
// Reads "taxigrph.fld" from the airport's directory; null when it is missing
// or refused (a refusal is reported, naming the file).
TaxiGraph* TaxiGraphLoad(PlaceOwner* owner, Airport* airport, bool registerAll);
void TaxiGraphFree(TaxiGraph* graph);
bool TaxiGraphContains(const TaxiGraph* graph, uint32_t id, const float* position);
uint32_t TaxiGraphFind(const TaxiGraph* graph, const float* position);
// A node's position, an edge's midpoint; false for other ids.
bool TaxiGraphPosition(const TaxiGraph* graph, uint32_t id, float out[3]);
RunwayEnd* TaxiGraphRunway(const TaxiGraph* graph, uint32_t id);
void TaxiGraphRef(TaxiGraph* graph, uint32_t id, int32_t delta);
int32_t TaxiGraphDesignation(const TaxiGraph* graph, uint32_t id);
int32_t TaxiGraphSoundGroup(const TaxiGraph* graph, uint32_t id);
uint32_t TaxiGraphExitNode(const TaxiGraph* graph, const float* position, const RunwayEnd* runway);
// The route's marks are place handles from the start to the destination.
FlightPath* TaxiGraphRoute(TaxiGraph* graph, uint32_t from, uint32_t to);
// The cost of travelling edge j (reverse: from its second node to its first).
double TaxiGraphEdgeCost(const TaxiGraph* graph, int32_t j, bool reverse);
