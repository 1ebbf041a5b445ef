/*
 * Loads waypoint routes into a fixed table of shared, counted slots and turns positions along them
 * into points, headings and targets for tasks. A position is a segment number plus a fraction.
 * RouteAdvance turns it into a distance, adds the movement and converts back; RouteMoveTask and
 * RouteFollowTick store the result in the route, where RouteSteerTarget reads it. WaypointsAlloc
 * hands out a copy with its own position and current waypoint, but the waypoint array stays
 * shared, so each successful call needs one WaypointsFree. Aircraft records are reached through
 * hooks, and RouteFollowTick does nothing until its hook is set.
 */
#include "5waypoint/5waypoint.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "0error/0error.h"
#include "0file/0file.h"
#include "0task/0task.h"

namespace {

constexpr const char* kSource = "../5/5waypoint";
constexpr const char* kQuickStart = "QUICKSTART";

struct CacheSlot {
  int32_t references;
  Route route;
};

// A slot is free while its references are 0, and the lookups test that before the name. The slot
// owns the array its route points to.
CacheSlot g_cache[kRouteCacheSlots];
WaypointCraftFn g_craft = nullptr;
RouteAircraftFn g_aircraft = nullptr;

// Rows are in the order of the action numbers in the file, and WaypointsAdvanceCraft relies on 3
// being ENGINE OFF. The 32-byte width is what lets a caller step from the short name to the long
// one.
const char kActions[kWaypointActions][3][32] = {
    {"FOLLOW", "FOLLOW ROUTE", ""}, {"ENGAGE", "ENGAGE HOSTILES", ""}, {"BASE", "BASE", ""},
    {"ENGINE OFF", "ENGINE OFF", ""}, {"BOMB", "BOMB", ""}};

int32_t GetLe32(const uint8_t* p) {
  return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                              uint32_t(p[3]) << 24);
}

void PutLe32(std::string& out, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) out.push_back(char(u >> (8 * i)));
}

// The subtraction is done in double because the difference of two far int32 coordinates can
// overflow.
double Span(const Waypoint& a, const Waypoint& b) {
  double dx = double(b.x) - a.x, dy = double(b.y) - a.y, dz = double(b.z) - a.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The loop length: the last waypoint's distance plus the closing segment.
int64_t LoopLength(const Route* r) {
  const Waypoint& last = r->waypoints[r->count - 1];
  return static_cast<int64_t>(last.distance + Span(last, r->waypoints[0]));
}

Vec ToVec(const Waypoint& w) { return Vec{double(w.x), double(w.y), double(w.z)}; }

void CopyName(char (&dst)[32], const char* src) {
  std::snprintf(dst, sizeof dst, "%s", src ? src : "");
}

}  // namespace

// Everything is checked on a local copy first, so a refused file leaves `out` untouched and
// allocates nothing for it. On success the caller owns the new array and must set the name, which
// is not read from the bytes.
std::string WaypointsParse(Route* out, const uint8_t* bytes, size_t size) {
  if (size < size_t(kRouteFileHead)) return "shorter than its 52-byte head";
  int32_t count = GetLe32(bytes + 36);
  if (count < 2) return ErrorFormat("%d waypoints (a route needs at least two)", count);
  // The division bounds the count before it is multiplied, so a huge count cannot overflow the
  // product. Three waypoints need exactly 52 + 3 * 20 = 112 bytes.
  if (size_t(count) > (size - kRouteFileHead) / kWaypointBytes ||
      size != size_t(kRouteFileHead) + size_t(count) * kWaypointBytes)
    return ErrorFormat("%d waypoints do not fit its %zu bytes", count, size);
  std::vector<Waypoint> w(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* p = bytes + kRouteFileHead + size_t(i) * kWaypointBytes;
    w[size_t(i)] = Waypoint{GetLe32(p), GetLe32(p + 4), GetLe32(p + 8), GetLe32(p + 12),
                            GetLe32(p + 16)};
  }
  if (w[0].distance != 0) return "waypoint 0 is not at distance 0";
  for (int32_t i = 0; i < count; ++i) {
    const Waypoint& a = w[size_t(i)];
    // The remainder pairs the last waypoint with waypoint 0, so the closing segment is tested for
    // length too, though not for growing distance.
    const Waypoint& b = w[size_t((i + 1) % count)];
    if (i + 1 < count && b.distance <= a.distance)
      return ErrorFormat("the distance of waypoint %d does not grow", i + 1);
    if (Span(a, b) < 1.0) return ErrorFormat("the segment after waypoint %d has no length", i);
    if (a.action < 0 || a.action >= kWaypointActions)
      return ErrorFormat("waypoint %d has the unknown action %d", i, a.action);
  }
  double position;
  std::memcpy(&position, bytes + 44, sizeof position);
  out->current = 0;
  out->count = count;
  // RouteAdvance casts the position to an integer, which is undefined for NaN or infinity.
  out->position = std::isfinite(position) ? position : 0.0;
  out->waypoints = new Waypoint[size_t(count)];
  std::memcpy(out->waypoints, w.data(), w.size() * sizeof(Waypoint));
  return {};
}

std::string WaypointsEncode(const Route& r) {
  std::string out(32, '\0');
  std::memcpy(out.data(), r.name, std::strlen(r.name));
  PutLe32(out, r.current);
  PutLe32(out, r.count);
  PutLe32(out, 0);  // the pointer slot
  uint64_t bits;
  std::memcpy(&bits, &r.position, sizeof bits);
  for (int i = 0; i < 8; ++i) out.push_back(char(bits >> (8 * i)));
  for (int32_t i = 0; i < r.count; ++i) {
    const Waypoint& w = r.waypoints[i];
    for (int32_t v : {w.action, w.distance, w.x, w.y, w.z}) PutLe32(out, v);
  }
  return out;
}

// Names are matched in upper case among the slots in use; on a miss the file is loaded into a free
// slot. A null or empty name leaves `route` unchanged.
void WaypointsAlloc(Route* route, const char* name) {
  if (!name || !*name) return;
  char upper[32];
  CopyName(upper, name);
  StrUpper(upper);
  for (CacheSlot& s : g_cache) {
    if (s.references > 0 && std::strcmp(s.route.name, upper) == 0) {
      ++s.references;
      *route = s.route;
      route->current = 0;
      return;
    }
  }
  // The free slot is sought only after the whole table was searched by name, since a freed slot
  // can lie ahead of the one that holds the route.
  CacheSlot* slot = nullptr;
  for (CacheSlot& s : g_cache) {
    if (s.references == 0) {
      slot = &s;
      break;
    }
  }
  if (!slot) FatalError("UNABLE TO ALLOCATE WAYPOINTS!\n", kSource, __LINE__);
  const char* dir = GetScenarioDir();
  // A size of 0 or less leaves the buffer empty; WaypointsParse refuses that as shorter than the
  // head, so it ends in the fatal error below.
  int size = FileSize(dir, upper, ".WPT");
  std::vector<uint8_t> bytes(size_t(size > 0 ? size : 0));
  if (size > 0) FileRead(bytes.data(), dir, upper, ".WPT", size, 0);
  Route loaded{};
  std::string why = WaypointsParse(&loaded, bytes.data(), bytes.size());
  // A damaged file would give undefined positions to everything on the route.
  if (!why.empty())
    FatalError(ErrorFormat("Waypoint file \"%s%s.WPT\" is damaged: %s", dir, upper, why.c_str())
                   .c_str(),
               kSource, __LINE__);
  // The slot is filed under the requested name, not the one stored in the file, because
  // WaypointsFree searches for it by that name.
  CopyName(loaded.name, upper);
  slot->route = loaded;
  slot->references = 1;
  *route = loaded;
  route->current = 0;
}

// QUICKSTART comes first because such a route has no slot and the search below would end in the
// fatal error.
void WaypointsFree(Route* route) {
  if (std::strcmp(route->name, kQuickStart) == 0) {
    delete[] route->waypoints;
    route->waypoints = nullptr;
    return;
  }
  if (!route->name[0]) return;
  char upper[32];
  CopyName(upper, route->name);
  StrUpper(upper);
  for (CacheSlot& s : g_cache) {
    if (s.references > 0 && std::strcmp(s.route.name, upper) == 0) {
      // While others still hold the slot, the caller's pointer is left as it was; the caller must
      // not use it after its own release.
      if (--s.references == 0) {
        delete[] s.route.waypoints;
        s.route = Route{};
        route->waypoints = nullptr;
      }
      return;
    }
  }
  FatalError("UNABLE TO DEALLOCATE WAYPOINTS\n", kSource, __LINE__);
}

// Forgets the route without freeing its array or giving back its reference, so release a loaded
// route first.
void WaypointsClear(Route* route) { *route = Route{}; }

void WaypointsStep(Route* route, int32_t direction) {
  if (route->count == 0) return;
  if (direction == 1) {
    if (++route->current >= route->count) route->current = 0;
  } else if (direction == -1) {
    if (--route->current < 0) route->current = route->count - 1;
  }
}

void WaypointsAdvanceCraft(Route* route, const Vec& p, int32_t craft) {
  if (route->count == 0 || !route->waypoints) return;
  const Waypoint& w = route->waypoints[route->current];
  Vec d{w.x - p.x, w.y - p.y, w.z - p.z};
  if (craft != 0) {
    // Squared distances save the root: 25000000 is 5000 cm squared, and 2500000000 below is 50000
    // cm squared.
    if (VecLengthSq(d) < 25000000.0 && w.action != 3) WaypointsStep(route, 1);
  } else if (d.x * d.x + d.y * d.y < 2500000000.0) {
    WaypointsStep(route, 1);
  }
}

void WaypointsAdvance(Route* route, const Vec& p, Task* aircraft) {
  WaypointsAdvanceCraft(route, p, g_craft && aircraft ? g_craft(aircraft) : 0);
}

const char* WaypointActionName(int32_t action) {
  return action >= 0 && action < kWaypointActions ? kActions[action][0] : "";
}

// Example with waypoints at 0, 1000 and 3000 and a loop of 4999: from 0.5 a move of 1500 gives 500
// + 1500 = 2000, which is 1000 into the 2000-long segment 1, so the result is 1.5.
double RouteAdvance(const Route* r, double s, double distance) {
  int32_t n = r->count;
  if (n <= 0 || !r->waypoints) return s;
  int64_t i = static_cast<int64_t>(s);
  double f = s - double(i);
  i %= n;
  // The remainder of a negative number is negative or zero, so it is shifted into 0 to n - 1; t is
  // treated the same way below.
  if (i < 0) i += n;
  int64_t j = (i + 1) % n;
  const Waypoint* w = r->waypoints;
  double travelled = w[i].distance + Span(w[i], w[j]) * f + distance;
  int64_t loop = LoopLength(r);
  if (loop <= 0) return double(i);
  int64_t t = static_cast<int64_t>(travelled) % loop;
  if (t < 0) t += loop;
  int32_t lo = 0, hi = n;
  // Throughout the search waypoint lo lies at or before t, and hi is either n or a waypoint beyond
  // t. This needs distances that grow from 0, as WaypointsParse demands. If hi stays n, t is on
  // the closing segment, which ends at the loop length.
  while (n > 1 && hi - lo > 1) {
    int32_t mid = (lo + hi) / 2;
    if (w[mid].distance > t)
      hi = mid;
    else
      lo = mid;
  }
  double segment = hi == n ? double(loop - w[lo].distance) : double(w[hi].distance - w[lo].distance);
  if (segment <= 0.0) return double(lo);
  return lo + double(t - w[lo].distance) / segment;
}

void RoutePointAt(Vec& out, const Route* r, double s, double sideways, double height) {
  int32_t n = r->count;
  if (n <= 0 || !r->waypoints) {
    VecZero(out);
    return;
  }
  int64_t i = static_cast<int64_t>(s);
  double f = s - double(i);
  i %= n;
  if (i < 0) i += n;
  int64_t j = (i + 1) % n;
  Vec a = ToVec(r->waypoints[i]);
  Vec e;
  VecSub(e, ToVec(r->waypoints[j]), a);
  Vec step = e;
  VecScale(step, f);
  VecAdd(out, a, step);
  if (sideways != 0.0) {
    Vec side;
    // Only the direction of this product counts, as its length is set next. On a vertical segment
    // it is zero, and the sideways offset is dropped.
    VecCross(side, e, Vec{0.0, 0.0, 0.1});
    if (!VecIsZero(side)) {
      VecSetLength(side, sideways);
      VecAdd(out, out, side);
    }
  }
  out.z += height;
}

// The start is `s`, not the route's own position; the new position is left in the route for the
// caller to pass next time. The task's velocity follows the segment flown after the move.
void RouteMoveTask(Task* task, Route* r, double s, int32_t ticks, double speed, double sideways,
                   double height, int32_t level) {
  if (!r->name[0] || r->count <= 0 || !r->waypoints) {
    VecZero(task->position);
    MatIdentity(task->orientation);
    return;
  }
  int64_t whole = static_cast<int64_t>(s);
  double start = double(whole % r->count) + (s - double(whole));
  double next = RouteAdvance(r, start, ticks * speed);
  r->position = next;
  RoutePointAt(task->position, r, next, sideways, height);
  int32_t i = static_cast<int32_t>(next) % r->count;
  r->current = (i + 1) % r->count;
  Vec dir;
  VecSub(dir, ToVec(r->waypoints[r->current]), ToVec(r->waypoints[i]));
  // Without a direction between the waypoints the task keeps its present forward row.
  if (VecIsZero(dir)) dir = Vec{task->orientation.m[2][0], task->orientation.m[2][1],
                                task->orientation.m[2][2]};
  VecNormalize(dir);
  // Taken before the levelling below, so a level task still climbs or sinks with its route.
  task->velocity = dir;
  VecScale(task->velocity, speed);
  Vec forward = dir;
  if (level) forward.z = 0.0;
  if (!VecIsZero(forward)) VecNormalize(forward);
  Vec right, up;
  // For forward (1, 0, 0) this gives right (0, -1, 0) and up (0, 0, -1), which points upward
  // because z grows downward.
  VecCross(right, forward, Vec{0.0, 0.0, 1.0});
  VecCross(up, forward, right);
  const Vec rows[3] = {right, up, forward};
  for (int k = 0; k < 3; ++k) {
    task->orientation.m[k][0] = rows[k].x;
    task->orientation.m[k][1] = rows[k].y;
    task->orientation.m[k][2] = rows[k].z;
  }
  task->orientation.count = 0;
}

int32_t WaypointsCacheCount(const char* name) {
  for (const CacheSlot& s : g_cache)
    if (s.references > 0 && std::strcmp(s.route.name, name) == 0) return s.references;
  return 0;
}

// Routes still holding a cached array are left with dangling pointers, so drop them before the
// call.
void WaypointsReset() {
  for (CacheSlot& s : g_cache) {
    delete[] s.route.waypoints;
    s = CacheSlot{};
  }
}

void WaypointsSetCraftHook(WaypointCraftFn hook) { g_craft = hook; }

void RouteSetAircraftHook(RouteAircraftFn hook) { g_aircraft = hook; }

bool RouteAircraftOf(Task* aircraft, RouteAircraft* out) {
  *out = RouteAircraft{};
  return g_aircraft && aircraft && g_aircraft(aircraft, out) && out->route;
}

void RouteFollowTick(Task* aircraft) {
  RouteAircraft a{};
  if (!RouteAircraftOf(aircraft, &a)) return;
  Route* r = a.route;
  if (r->count <= 0 || !r->waypoints) return;
  r->position = RouteAdvance(r, r->position, a.cruiseSpeed);
  r->current = int32_t((static_cast<int64_t>(r->position) + 1) % r->count);
}

void RouteSteerTarget(Task* aircraft, Vec& out, double sideways, double height) {
  RouteAircraft a{};
  VecZero(out);
  if (!RouteAircraftOf(aircraft, &a)) return;
  Route* r = a.route;
  // A record without waypoints has no target; the pilot keeps its own course.
  if (r->count <= 0 || !r->waypoints) {
    if (a.steerFlag) *a.steerFlag = 0;
    return;
  }
  // Brings a negative index into range too: with 4 waypoints, -1 becomes 3.
  const int32_t current = ((r->current % r->count) + r->count) % r->count;
  const Vec target = ToVec(r->waypoints[current]);
  // Players below 128 and craft other than 0 head for the waypoint itself, without the offsets;
  // the rest chase the point moving along the segment.
  if (aircraft->player < 128 || a.craft != 0) {
    if (a.steerFlag) *a.steerFlag = 0;
    out = target;
    return;
  }
  int64_t i = static_cast<int64_t>(r->position);
  const double f = r->position - double(i);
  i %= r->count;
  if (i < 0) i += r->count;
  const Vec from = ToVec(r->waypoints[i]);
  Vec e;
  // The line starts at the segment of the position but ends at `current`, so the two must agree,
  // as RouteFollowTick leaves them.
  VecSub(e, target, from);
  if (a.steerDirection) {
    *a.steerDirection = e;
    if (!VecIsZero(e)) VecSetLength(*a.steerDirection, a.cruiseSpeed);
  }
  if (a.steerFlag) *a.steerFlag = 1;
  Vec step = e;
  VecScale(step, f);
  VecAdd(out, from, step);
  if (sideways != 0.0) {
    Vec side;
    VecCross(side, e, Vec{0.0, 0.0, 0.1});
    if (!VecIsZero(side)) {
      VecSetLength(side, sideways);
      VecAdd(out, out, side);
    }
  }
  out.z += height != 0.0 ? height : 0.1;
}
