// Routes: closed loops of waypoints that computer-flown aircraft, vehicles and
// ships follow. Routes of files (".WPT" in the scenario directory) are shared
// through a reference-counted cache; "QUICKSTART" routes are built in memory
// and owned by their aircraft alone. World units are cm, z points down.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "0math/0math.h"

struct Task;

struct Waypoint {
  int32_t action;    // index into the action table
  int32_t distance;  // route length from waypoint 0 to this one
  int32_t x, y, z;
};

struct Route {
  char name[32];  // upper case, no extension; empty: no route
  int32_t current;
  int32_t count;
  Waypoint* waypoints;
  double position;  // integer part: segment's first waypoint; fraction: part covered
};

constexpr int kRouteCacheSlots = 100;
constexpr int kRouteFileHead = 52;
constexpr int kWaypointBytes = 20;
constexpr int kWaypointActions = 5;

void WaypointsAlloc(Route* route, const char* name);
void WaypointsFree(Route* route);
void WaypointsClear(Route* route);
void WaypointsStep(Route* route, int32_t direction);
// Steps on when the current waypoint is reached; the craft decides the test
// (CRAFT_PLANE: 500 m horizontally; other craft: 50 m, and never past ENGINE OFF).
void WaypointsAdvance(Route* route, const Vec& position, Task* aircraft);
void WaypointsAdvanceCraft(Route* route, const Vec& position, int32_t craft);
// The short name of an action; the long name is 32 characters further on.
const char* WaypointActionName(int32_t action);

double RouteAdvance(const Route* route, double position, double distance);
void RoutePointAt(Vec& out, const Route* route, double position, double sideways, double height);
void RouteMoveTask(Task* task, Route* route, double position, int32_t ticks, double speed,
                   double sideways, double height, int32_t level);

// The ".WPT" bytes of a route, and back: an empty string when the bytes are a
// sound route, else what is wrong. Routes whose distances do not grow, or
// that have a zero-length segment, are refused: positions along them are
// undefined.
std::string WaypointsParse(Route* out, const uint8_t* bytes, size_t size);
std::string WaypointsEncode(const Route& route);
// The count of routes cached under a name (0: not cached). For tests.
int32_t WaypointsCacheCount(const char* name);
// Empties the cache (frees every array). For tests.
void WaypointsReset();

// The aircraft module answers the plane type's craft of an aircraft task;
// without it every aircraft counts as an aeroplane.
using WaypointCraftFn = int32_t (*)(const Task* aircraft);
void WaypointsSetCraftHook(WaypointCraftFn hook);

// What route following needs of an aircraft task, pointing into its aircraft
// record: the route, the plane type's cruise speed (world units per tick) and
// craft, and the computer pilot's steering direction and steering flag.
struct RouteAircraft {
  Route* route;
  double cruiseSpeed;
  int32_t craft;
  Vec* steerDirection;
  int32_t* steerFlag;
};
// Fills `out` for an aircraft task; false when the task has no aircraft record.
using RouteAircraftFn = bool (*)(Task* aircraft, RouteAircraft* out);
void RouteSetAircraftHook(RouteAircraftFn hook);
// The hook's answer; false without a hook or an aircraft record.
bool RouteAircraftOf(Task* aircraft, RouteAircraft* out);

// One tick of route following: the route position moves on by the cruise
// speed and the waypoint flown to is the one after its segment.
void RouteFollowTick(Task* aircraft);
// The computer pilot's steering point: along the route for a computer-flown
// aeroplane (steering direction and flag set), else the current waypoint
// itself (flag cleared).
void RouteSteerTarget(Task* aircraft, Vec& out, double sideways, double height);
