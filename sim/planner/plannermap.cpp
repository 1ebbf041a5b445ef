/*
 * Holds the planner map's state in file-scope objects (the view, the route, the aircraft track and
 * the points of interest) and answers the map screens from them. Screen conversion reads the
 * view's level, scale and scroll, and zooming is built on that conversion. Route edits change a
 * point and its leg at the same index, then recompute distances, courses and times where the
 * geometry may have changed. The route and view pass to the current plan and back as legs, flags,
 * level and scroll. Screen size and transform are set through the view pointer and survive a
 * reset.
 */
#include "planner/plannermap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "config/config.h"

namespace {

MapView g_view;

// Entry i of both arrays describes the same point, and leg i runs from point i - 1 to point i. Leg
// 0 therefore gets no distance or course here.
struct Route {
  RoutePoint points[kPlannerMaxPoints] = {};
  PlanLeg legs[kPlannerMaxPoints] = {};
  int count = 0;
  float speed = 50.0f;  // metres a second
} g_route;

std::vector<float> g_track;  // three floats a point
// Counted in points, not floats; g_track is sized for the full capacity at reset.
int g_trackCount = 0, g_trackCapacity = 0;

struct Poi {
  float pos[3];
  std::string name;
};
std::vector<Poi> g_poi;

// Starts from a zeroed leg, so stop-over and pattern choices are lost unless the caller copies
// them back.
PlanLeg PointLeg(const RoutePoint& p) {
  PlanLeg leg{};
  leg.airport = p.airport;
  leg.kind = p.airport >= 0 ? kPlanPointAirport : kPlanPointMap;
  std::memcpy(leg.pos, p.pos, sizeof leg.pos);
  return leg;
}

}  // namespace

MapView* MapViewCurrent() { return &g_view; }

void PlannerReset() {
  const int w = g_view.screenW, h = g_view.screenH;
  // The screen size and transform do not come from the configuration, so they are carried over the
  // reset.
  const auto transform = g_view;
  g_view = MapView{};
  g_view.screenW = w, g_view.screenH = h;
  std::memcpy(g_view.transform, transform.transform, sizeof g_view.transform);
  float scales[kMapZoomLevels] = {};
  int count = kMapZoomLevels;
  // A scale that is zero or negative leaves the default in place; MapPictureSize divides by level
  // 0's scale.
  if (config_get_values("reg_fbo_map_zoom", kConfigFloat, scales, &count))
    for (int i = 0; i < count && i < kMapZoomLevels; ++i)
      if (scales[i] > 0.0f) g_view.scales[i] = scales[i];
}

// Level 0 ignores the scroll and takes its offset from the configuration; the other levels use the
// scroll. The transform's constant row is scaled with the rest, the offset is not.
void MapWorldToScreen(float out[2], const float p[3]) {
  const MapView& v = g_view;
  const float s = v.scales[v.level];
  float off[2] = {float(v.scrollX), float(v.scrollY)};
  if (v.level == 0) {
    // Read at each conversion: the region's configuration may change under the map.
    float o[2] = {0.0f, 0.0f};
    int count = 2;
    // Anything but a full pair counts as no offset.
    if (config_get_values("reg_fbo_map_offset", kConfigFloat, o, &count) && count == 2) off[0] = o[0], off[1] = o[1];
    else off[0] = off[1] = 0.0f;
  }
  for (int i = 0; i < 2; ++i)
    out[i] = (v.transform[0][i] * p[0] + v.transform[1][i] * p[1] + v.transform[2][i]) * s + off[i];
}

void MapScreenToWorld(float out[3], float x, float y) {
  const MapView& v = g_view;
  const float zero[3] = {0, 0, 0};
  float base[2];
  MapWorldToScreen(base, zero);  // the transform's constant part with the offset
  const float s = v.scales[v.level];
  const float a = v.transform[0][0] * s, b = v.transform[1][0] * s;
  const float c = v.transform[0][1] * s, d = v.transform[1][1] * s;
  // Inverts the 2 by 2 part by its determinant. With a = 0.001, d = -0.001 and b = c = 0, an rx of
  // 12 gives -0.012 / -0.000001 = 12000. A transform that cannot be inverted yields the world
  // origin.
  const float det = a * d - b * c;
  const float rx = x - base[0], ry = y - base[1];
  out[0] = det != 0.0f ? (d * rx - b * ry) / det : 0.0f;
  out[1] = det != 0.0f ? (a * ry - c * rx) / det : 0.0f;
  out[2] = 0.0f;
}

// The level indexes the scales directly and must be 0 to 2. Scales 1, 2, 4 on a 640 by 480 screen
// make level 2 a picture of 2560 by 1920.
void MapPictureSize(int level, int* w, int* h) {
  const float k = g_view.scales[level] / g_view.scales[0];
  *w = int(std::lround(float(g_view.screenW) * k));
  *h = int(std::lround(float(g_view.screenH) * k));
}

// Moves one level at a time. A request past either end changes neither level nor scroll, but is
// still cleared.
void MapZoom(int request, int x, int y) {
  MapView& v = g_view;
  if (request == -1 && v.level == 1) {
    v.level = 0;
    v.scrollX = v.scrollY = 0;
  } else if (request == 1 && v.level < kMapZoomLevels - 1) {
    // Zooming out from level 2 returns to this scroll; from level 1 the scroll simply goes to
    // zero.
    v.savedX = v.scrollX, v.savedY = v.scrollY;
    float world[3];
    // Must come before the level changes, since the conversion uses the current level and scroll.
    MapScreenToWorld(world, float(x), float(y));
    ++v.level;
    // With no scroll, the next conversion gives the point's place in the enlarged picture, from
    // which the centring scroll follows.
    v.scrollX = v.scrollY = 0;
    float at[2];
    MapWorldToScreen(at, world);
    int pw, ph;
    MapPictureSize(v.level, &pw, &ph);
    // Centres the point but keeps the picture's edges off the screen's inside. At x = 639 going to
    // scale 2, the point lies at 1278, so 320 - 1278 = -958 is clamped to 640 - 1280 = -640. The
    // inner min keeps the bounds in order for a picture smaller than the screen.
    const float sx = std::clamp(float(v.screenW) / 2.0f - at[0], float(std::min(0, v.screenW - pw)), 0.0f);
    const float sy = std::clamp(float(v.screenH) / 2.0f - at[1], float(std::min(0, v.screenH - ph)), 0.0f);
    v.scrollX = int16_t(std::lround(sx));
    v.scrollY = int16_t(std::lround(sy));
  } else if (request == -1 && v.level == 2) {
    v.scrollX = v.savedX, v.scrollY = v.savedY;
    v.level = 1;
  }
  v.zoomRequest = 0;
}

// Zero points turns recording off and asks for the storage to be given back.
void MapTrackReset(int points) {
  g_trackCount = 0;
  g_trackCapacity = points > 0 ? points : 0;
  g_track.assign(size_t(g_trackCapacity) * 3, 0.0f);
  if (!points) g_track.shrink_to_fit();
}

void MapTrackAdd(const float pos[3]) {
  if (g_trackCapacity <= 0) return;
  if (g_trackCount >= g_trackCapacity) {
    // Full: every second point goes, so the track keeps its whole length.
    int kept = 0;
    // Source and target are the same place for the first point, which memmove allows. 500 points
    // become 250, numbers 0, 2, up to 498.
    for (int i = 0; i < g_trackCount; i += 2, ++kept)
      std::memmove(&g_track[size_t(kept) * 3], &g_track[size_t(i) * 3], 3 * sizeof(float));
    g_trackCount = kept;
  }
  std::memcpy(&g_track[size_t(g_trackCount) * 3], pos, 3 * sizeof(float));
  ++g_trackCount;
}

int MapTrackCount() { return g_trackCount; }
int MapTrackCapacity() { return g_trackCapacity; }
// The pointer reaches into the track's storage: a reset ends its use, and thinning puts another
// point there.
const float* MapTrackPoint(int index) {
  return index >= 0 && index < g_trackCount ? &g_track[size_t(index) * 3] : nullptr;
}

int PlannerRouteCount() { return g_route.count; }
const RoutePoint* PlannerRoutePoint(int index) {
  return index >= 0 && index < g_route.count ? &g_route.points[index] : nullptr;
}
const PlanLeg* PlannerRouteLeg(int index) { return index >= 0 && index < g_route.count ? &g_route.legs[index] : nullptr; }
// The fallback keeps a zero divisor out of PlannerComputeLegs. Times already in the legs stay
// until the next recompute.
void PlannerSetSpeed(float metresPerSecond) { g_route.speed = metresPerSecond > 0.0f ? metresPerSecond : 50.0f; }

void PlannerRouteStart(const float pos[3], int32_t airport) {
  g_route.count = 0;
  std::memset(g_route.points, 0, sizeof g_route.points);
  std::memset(g_route.legs, 0, sizeof g_route.legs);
  RoutePoint& p = g_route.points[0];
  std::memcpy(p.pos, pos, sizeof p.pos);
  p.airport = airport;
  g_route.legs[0] = PointLeg(p);
  g_route.count = 1;
}

bool PlannerAddPoint(const float pos[3], int32_t airport) {
  if (g_route.count >= kPlannerMaxPoints) return false;
  // The new point follows the old destination, so the mark is dropped; a refused add leaves it
  // alone.
  for (int i = 0; i < g_route.count; ++i) g_route.points[i].destination = false;
  RoutePoint& p = g_route.points[g_route.count];
  std::memcpy(p.pos, pos, sizeof p.pos);
  p.airport = airport;
  p.destination = false;
  g_route.legs[g_route.count] = PointLeg(p);
  // Counted before the recompute, which only reaches legs below the count.
  ++g_route.count;
  PlannerComputeLegs();
  return true;
}

void PlannerMovePoint(int index, const float pos[3], int32_t airport) {
  if (index < 0 || index >= g_route.count) return;
  RoutePoint& p = g_route.points[index];
  std::memcpy(p.pos, pos, sizeof p.pos);
  p.airport = airport;
  const PlanLeg old = g_route.legs[index];
  g_route.legs[index] = PointLeg(p);
  // Visit choices survive a move only when the point lands on an airport; on the open map they go
  // with the old leg.
  if (airport >= 0) g_route.legs[index].pattern = old.pattern, g_route.legs[index].stopOver = old.stopOver,
                    g_route.legs[index].patternAltitude = old.patternAltitude;
  PlannerComputeLegs();
}

bool PlannerDeletePoint(int index) {
  if (index <= 0 || index >= g_route.count) return false;
  // Points and legs shift together to keep their indices matched. The recompute then measures the
  // leg that now bridges the gap.
  for (int i = index; i + 1 < g_route.count; ++i) {
    g_route.points[i] = g_route.points[i + 1];
    g_route.legs[i] = g_route.legs[i + 1];
  }
  --g_route.count;
  g_route.points[g_route.count] = RoutePoint{};
  g_route.legs[g_route.count] = PlanLeg{};
  PlannerComputeLegs();
  return true;
}

void PlannerClearRoute() {
  MapView& v = g_view;
  v.flags = 0;
  v.level = 0;
  v.scrollX = v.scrollY = v.savedX = v.savedY = 0;
  if (g_route.count > 1) {
    for (int i = 1; i < g_route.count; ++i) g_route.points[i] = RoutePoint{}, g_route.legs[i] = PlanLeg{};
    g_route.count = 1;
  }
  if (g_route.count) g_route.points[0].destination = false;
}

// Rows 0 and 1 only set their fields and do not clear each other. They leave the geometry alone,
// so only row 2 recomputes.
void PlannerVisit(int index, int row) {
  if (index < 0 || index >= g_route.count) return;
  PlanLeg& leg = g_route.legs[index];
  if (row == 0) leg.stopOver = 1;
  else if (row == 1) leg.pattern = 1, leg.patternAltitude = 1500;
  else if (row == 2) {
    for (int i = index + 1; i < g_route.count; ++i) g_route.points[i] = RoutePoint{}, g_route.legs[i] = PlanLeg{};
    g_route.count = index + 1;
    for (int i = 0; i < g_route.count; ++i) g_route.points[i].destination = i == index;
    PlannerComputeLegs();
  }
}

int PlannerDestination() {
  for (int i = 0; i < g_route.count; ++i)
    if (g_route.points[i].destination) return i;
  return -1;
}

void PlannerComputeLegs() {
  constexpr double kPi = 3.14159265358979323846;
  for (int i = 1; i < g_route.count; ++i) {
    PlanLeg& leg = g_route.legs[i];
    const float* a = g_route.points[i - 1].pos;
    const float* b = g_route.points[i].pos;
    const double dx = double(b[0]) - a[0], dy = double(b[1]) - a[1];
    const double metres = std::sqrt(dx * dx + dy * dy);
    // Truncated, not rounded: 2000 m gives 1.09 and is stored as 1.
    leg.distance = int32_t(metres / 1828.8);
    // World y points to the region's north.
    double course = std::atan2(dx, dy) * 180.0 / kPi;
    // With dx first, atan2 counts clockwise from north: due east is 90, due west comes out as -90
    // and becomes 270.
    if (course < 0.0) course += 360.0;
    leg.course = int32_t(course);
    // 18288 m at 50 m/s takes 365.76 s, about 6.1 minutes, shown as "6 min".
    leg.minutes = float(metres / double(g_route.speed) / 60.0);
    std::snprintf(leg.timeText, sizeof leg.timeText, "%d min", int(leg.minutes));
  }
}

// Neither the destination mark nor the speed is handed over.
void PlannerToPlan() {
  PlanSetFromPlanner(g_route.count, g_view.flags, uint16_t(g_view.level), g_route.legs,
                     PlanScrollMake(g_view.scrollX, g_view.scrollY));
}

void PlannerFromPlan() {
  int32_t n = PlanGetLegCount();
  // The map holds the start and 20 more; the rest of a longer plan is not shown.
  if (n > kPlannerMaxPoints) n = kPlannerMaxPoints;
  // An empty plan leaves the route and view as they were.
  if (n < 1) return;
  const PlanLeg* legs = PlanGetLegs();
  g_route.count = n;
  // Runs over every slot so nothing of a longer earlier route remains. The rebuilt points carry no
  // destination mark.
  for (int i = 0; i < kPlannerMaxPoints; ++i) {
    g_route.points[i] = RoutePoint{};
    g_route.legs[i] = i < n ? legs[i] : PlanLeg{};
    if (i < n) {
      std::memcpy(g_route.points[i].pos, legs[i].pos, sizeof legs[i].pos);
      g_route.points[i].airport = legs[i].kind == kPlanPointAirport ? legs[i].airport : -1;
    }
  }
  // Keeps only the two layer switches; the level below is capped because it indexes the scales.
  g_view.flags = PlanGetMapFlags() & 3;
  g_view.level = int16_t(std::min<int>(PlanGetZoom(), kMapZoomLevels - 1));
  g_view.scrollX = g_view.level ? PlanScrollX(PlanGetScroll()) : 0;
  g_view.scrollY = g_view.level ? PlanScrollY(PlanGetScroll()) : 0;
  // Replaces the plan's figures with ones for the planner's own speed.
  PlannerComputeLegs();
}

// Leaves no start either, so PlannerRouteStart should come before further points are added. The
// speed is kept.
void PlannerRouteForget() {
  const float speed = g_route.speed;
  g_route = Route{};
  g_route.speed = speed;
}

// Replaces the earlier list. The first line without two leading numbers, a blank one included,
// ends the reading, and the points before it stay.
int PoiParse(const char* text, unsigned long size) {
  g_poi.clear();
  std::string all(text, size);
  size_t at = 0;
  while (at < all.size() && g_poi.size() < size_t(kPoiMax)) {
    size_t end = all.find('\n', at);
    if (end == std::string::npos) end = all.size();
    std::string line = all.substr(at, end - at);
    at = end + 1;
    float x, y;
    int used = 0;
    // The %n stores how many characters were read, up to the name: 14 for "1000.0 2000.0 Old
    // Mill".
    if (std::sscanf(line.c_str(), "%f %f %n", &x, &y, &used) < 2) break;
    std::string name = line.substr(size_t(used));
    // Read as text: a file written with "\r\n" keeps no "\r" in its names.
    while (!name.empty() && (name.back() == '\r' || name.back() == '\n')) name.pop_back();
    if (name.size() > 131) name.resize(131);
    g_poi.push_back(Poi{{x, y, 0.0f}, name});
  }
  return PoiCount();
}
int PoiCount() { return int(g_poi.size()); }
// This pointer and the name's are good only until the next PoiParse.
const float* PoiPosition(int index) { return index >= 0 && index < PoiCount() ? g_poi[size_t(index)].pos : nullptr; }
const char* PoiName(int index) { return index >= 0 && index < PoiCount() ? g_poi[size_t(index)].name.c_str() : nullptr; }
