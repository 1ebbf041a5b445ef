// Route plans of the traffic that flies between airports: a graph of points
// (the region's airports first, then the named way points of "aiplan.txt")
// and legs with altitude limits; a best-first search for the cheapest route
// flown on 3-degree climbs and descents within every leg's limits, and the
// en-route flight path built leg by leg along it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "aircraft/dvec.h"

struct FlightPath;

constexpr int kAiPlanMaxPoints = 100;
constexpr int kAiPlanMaxLegs = 200;
constexpr int kAiPlanMaxNodes = 200;
constexpr int kAiPlanMaxName = 31;  // longer point names are refused

// What the plans need of an airport; they come first, in the region's order.
struct AiPlanAirport {
  std::string ident;
  Dvec centre;
  double elevation = 0.0;   // metres
  bool needsRadar = false;  // arrivals need radar contact
};

struct AiPlanPoint {
  Dvec position;
  std::string name;
  int32_t airport = -1;  // index in the airport list, -1 for a way point
  double elevation = 0.0;
  bool needsRadar = false;
  std::vector<int32_t> legs;  // the legs that touch the point
};

// Altitude limits in hundreds of feet, as the file's numbers give them.
struct AiPlanLeg {
  int32_t from = 0, to = 0;  // point indices
  uint8_t minAtFrom = 0, minAtTo = 0, minLeg = 0, fourth = 0, maxLeg = 0;
  float length = 0.0f;  // horizontal, metres
};

struct AiPlanRoute {
  struct Step {
    int32_t point;
    int32_t leg;  // to the next point; -1 at the destination
  };
  std::vector<Step> steps;
};

// A way point's latitude and longitude texts (degrees:minutes:seconds) to the
// region's x (east) and y (north); false when they do not read.
using AiPlanToLocal = bool (*)(const char* latitude, const char* longitude, double* x, double* y);

// Reads the plan graph from a file (false when it cannot be opened: then
// only the airports are points). A line past the tables' room, a name too
// long or a position that does not read is named with file and line on the
// debug log and the error output, and left out.
bool AiPlanLoadFrom(const char* file, const std::vector<AiPlanAirport>& airports, AiPlanToLocal toLocal);
// "aiplan.txt" from the data path with the region's airports (aiplanworld.cpp).
bool AiPlanLoad();
void AiPlanFree();
const std::vector<AiPlanPoint>& AiPlanPoints();
const std::vector<AiPlanLeg>& AiPlanLegs();
// The point of that name (airport ident or way point), case ignored; -1.
int32_t AiPlanFindPoint(const char* name);

// The cheapest route between two airports (indices in the airport list);
// null when there is none or the search outgrows its room.
AiPlanRoute* AiPlanFindRouteByIndex(int32_t fromAirport, int32_t toAirport);
void AiPlanRouteFree(AiPlanRoute* route);
// The airport index of the route's last point.
int32_t AiPlanRouteDestinationIndex(const AiPlanRoute* route);
int32_t AiPlanRouteIndex(const AiPlanRoute* route, const FlightPath* path);
Dvec AiPlanNextPoint(const AiPlanRoute* route, const FlightPath* path);
// Metres: the lowest altitude every leg ahead allows under the highest one.
double AiPlanCruiseAltitude(const AiPlanRoute* route, const FlightPath* path);
// Appends the flight to the destination to the path, for an aircraft of
// that performance model.
void AiPlanBuildPath(const AiPlanRoute* route, FlightPath* path, int32_t model);
