// The ".WPT" reader on any bytes: a route it accepts must be safe to step
// along, anywhere on it and by any distance.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "5waypoint/5waypoint.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Route r{};
  if (!WaypointsParse(&r, data, size).empty()) return 0;
  double s = 0.0;
  for (int i = 0; i < 8; ++i) {
    s = RouteAdvance(&r, s, 12345.0 * (i + 1));
    Vec p;
    RoutePointAt(p, &r, s, 100.0, -50.0);
    WaypointsStep(&r, i % 2 ? 1 : -1);
  }
  delete[] r.waypoints;
  return 0;
}
