// An aircraft in a scenario object list: its side, cluster, route and place
// on the route; moving it along the route by a number of ticks; and the
// abstract raids of a hostile aircraft that nobody is near.
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "0script/0script.h"
#include "2world/2world.h"
#include "5play/5play.h"
#include "5plane/5plane.h"
#include "5session/5session.h"

namespace {


bool Helicopter(const AircraftData* d) { return d->planeType->craft == CRAFT_HELICOPTER; }

void Place(Task* t, AircraftData* d, int32_t ticks, double speed) {
  RouteMoveTask(t, &d->route, d->route.position, ticks, speed, d->routeSideOffset,
                d->routeHeightOffset, Helicopter(d));
}

}  // namespace

void PlaneSave(Task* t, std::string& text) {
  const AircraftData* d = PlaneData(t);
  if (!d) return;
  // + 0.0: a negative zero would be written "-0".
  ScriptAppendf(text, "%d,\r\n%d,\r\n\"%s\",\r\n%.0f,\r\n%.0f,%.0f\r\n", int8_t(t->side), t->cluster,
         d->route.name, d->route.position * 1000.0 + 0.0, d->routeSideOffset + 0.0,
         d->routeHeightOffset + 0.0);
}

void PlaneLoad(Task* t, Script* s, const char*& cursor) {
  AircraftData* d = PlaneData(t);
  if (!d) return;
  // 1.
  t->side = static_cast<uint8_t>(ScriptReadInt(s, cursor));
  t->cluster = static_cast<int8_t>(ScriptReadInt(s, cursor));
  // 2.
  char name[32];
  ScriptReadString(name, cursor, 32, s);
  if (name[0]) WaypointsAlloc(&d->route, name);
  // 3.
  d->route.position = ScriptReadInt(s, cursor) * 0.001;
  d->routeSideOffset = ScriptReadInt(s, cursor);
  d->routeHeightOffset = ScriptReadInt(s, cursor);
  // 4.
  Place(t, d, 0, 0.0);
  // 5.
  if (Helicopter(d)) {
    VecZero(t->velocity);
    d->throttleCommand = d->throttle = 0.6;
  } else {
    t->velocity = Vec{t->orientation.m[2][0], t->orientation.m[2][1], t->orientation.m[2][2]};
    VecScale(t->velocity, 500.0);
  }
}

void PlanePlaceOnRoute(Task* t, AircraftData* d, int32_t ticks) {
  Place(t, d, ticks, d->planeType->cruiseSpeed);
}

void PlaneAdvance(Task* t, int32_t ticks) {
  AircraftData* d = PlaneData(t);
  if (!d) return;
  // 1.
  PlanePlaceOnRoute(t, d, ticks);
  // 2.
  const double floor =
      double(WorldHeightAt(int32_t(t->position.x), int32_t(t->position.y), 0)) - 50000.0;
  if (t->position.z > floor) t->position.z = floor;
  // 3.
  PlaneAbstractRaid(t);
}

int32_t PlaneAbstractRaid(Task* t) {
  const Session* s = SessionGet();
  // 1.
  if (!s || s->gameMode == 2 || s->gameMode == 3) return 0;
  const int32_t side = int8_t(t->side);
  if (side != SIDE_ENEMY && side != SIDE_SECONDARY && side != SIDE_PRIMARY) return 0;
  // 2.
  if (!ClusterIsAvailable(t->cluster) || !ClusterQuotaReached(t->cluster)) return 0;
  // 3.
  int32_t ended = 0;
  // The ground objects (list 2), read from the whole pool: tasks made since
  // the lists were last sorted count too.
  for (int32_t k = 0; k < TaskLists.count; ++k) {
    Task* g = TaskLists.list[0][k];
    if (g->priority == -1 || g->id < 0 || !(g->listMask & (1u << 2))) continue;
    const int32_t gs = int8_t(g->side);
    if (gs != SIDE_FRIENDLY && gs != SIDE_NEUTRAL && gs != SIDE_NORMAL) continue;
    const double dx = g->position.x - t->position.x, dy = g->position.y - t->position.y;
    if (dx * dx + dy * dy >= 1000000.0 * 1000000.0) continue;
    if (RandomUnit() <= 0.5) {
      TaskEnd(g);
      ++ended;
    }
  }
  return ended;
}
