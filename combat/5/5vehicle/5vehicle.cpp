/*
 * Drives vehicles and ships by letting a steer point run along the route at route speed while the
 * vehicle turns and accelerates after it. The run function handles distance, destruction and
 * target range before steering; far from the action it hands over to a dormant state that only
 * saves up ticks and applies them to the route in bulk. Steering changes the heading, the draw
 * functions turn the heading into an orientation, and the next velocity is taken from that
 * orientation, so drawing is part of the motion. Loading and waking go the other way and derive
 * the heading from the orientation.
 */
#include "5vehicle/5vehicle.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "0active/0active.h"
#include "0error/0error.h"
#include "0script/0script.h"
#include "0sfx/0sfx.h"
#include "0trace/0trace.h"
#include "1model/1model.h"
#include "2world/2world.h"
#include "3view/3modeldraw.h"
#include "4sim/4collide.h"
#include "5explode/5explode.h"
#include "5explode/5groundobj.h"
#include "5play/5play.h"
#include "5session/5pending.h"
#include "5tasktype/5tasktype.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

VehicleData* Data(Task* t) { return static_cast<VehicleData*>(t->data); }
const VehicleData* Data(const Task* t) { return static_cast<const VehicleData*>(t->data); }

int32_t Ground(double x, double y) { return WorldHeightAt(int32_t(x), int32_t(y), 0); }

// A route needs two points to be driven: with fewer the position could not
// wrap (it would step back by n - 1 = 0 for ever).
bool Drivable(const Route& r) { return r.name[0] && r.count >= 2 && r.waypoints; }

// Moves the task straight along its route without steering; perTick is a distance, so callers
// divide a speed per second by the 30 ticks of a second.
void MoveAlong(Task* t, int32_t ticks, double perTick) {
  VehicleData* d = Data(t);
  if (!Drivable(d->route)) return;
  RouteMoveTask(t, &d->route, d->route.position, ticks, perTick, 0, 0, 1);
}

void VehicleDestroy(Task* t) {
  // Priority 0 marks a dormant vehicle, which left the collision list when it fell asleep.
  if (t->priority != 0) CollideUnregister(t, 2);
  ModelRelease(t->model);
  t->model = nullptr;
  VehicleData* d = Data(t);
  if (d->route.name[0]) WaypointsFree(&d->route);
  delete d;
  t->data = nullptr;
}

void VehicleDrawLand(Task* t) {
  VehicleData* d = Data(t);
  // The flag records that the search was made, so a vehicle without a shadow does not search again
  // at each draw.
  if (!d->shadowLooked) {
    d->shadow = ShadowFind(t);
    d->shadowLooked = 1;
  }
  if (d->shadow) ShadowDraw(d->shadow);
  VehiclePose(t);
  TaskDrawModel(t);
}

void VehicleDrawShip(Task* t) {
  VehicleData* d = Data(t);
  // The quarter turn makes (c, s) the side axis and (-s, c) the forward axis, the same (-cos,
  // -sin) of the heading that land vehicles use. Heights are sampled 40000 units away along both,
  // so a ship tilts only with broad slopes.
  const double c = std::cos(d->heading + kPi / 2), s = std::sin(d->heading + kPi / 2);
  const double h0 = Ground(t->position.x, t->position.y);
  t->position.z = h0;
  auto& m = t->orientation.m;
  m[0][0] = 40000 * c, m[0][1] = 40000 * s;
  m[0][2] = Ground(t->position.x + m[0][0], t->position.y + m[0][1]) - h0;
  m[2][0] = -40000 * s, m[2][1] = 40000 * c;
  m[2][2] = Ground(t->position.x + m[2][0], t->position.y + m[2][1]) - h0;
  MatOrthonormalize(t->orientation);
  TaskDrawModel(t);
}

void VehicleDamage(Task* t, const Vec& offset, double strength) {
  Data(t)->damage[0] = DamageAdd(t, Data(t)->damage[0], offset, strength);
}

void VehicleWeaponsTick(Task* t) {
  // No stores are loaded yet: a vehicle holds a target only when one is given it.
  TaskHandleRefresh(&Data(t)->target);
}


void Common(Task* t, bool land) {
  // The braces zero the data: the route name starts empty, so the vehicle counts as not drivable
  // until a route is loaded.
  auto* d = new VehicleData{};
  t->data = d;
  ModelLightsClear(d->damage);
  d->land = land ? 1 : 0;
  d->topSpeed = land ? 2000 : 1500;
  d->routeSpeed = land ? 1000 : 1300;
  // Added once a tick: from rest, a land vehicle needs 150 ticks to reach its route speed of 1000.
  d->acceleration = 6.666666666666667;
  d->turnFactor = land ? 0.00002 : 0.000003;
  d->nearRadius = 100000;
  d->farRadius = 300000;
  TaskHandleClear(&d->target);
  t->run = &VehicleRun;
  t->draw = land ? &VehicleDrawLand : &VehicleDrawShip;
  t->destroy = &VehicleDestroy;
  CollideRegister(t, 2);
  t->listMask |= 1u << 6;
}

// The parameters are fixed at compile time so that each table row gets a plain function pointer.
// Armed is set after the init call, which allocates the data; a Sound of 0 means silent.
template <int Sound, int Armed, bool Land>
void TypeCreate(Task* t) {
  if (Land)
    VehicleInit(t);
  else
    ShipInit(t);
  Data(t)->armed = Armed;
  if (Sound > 0) SfxPlayAt(t, nullptr, Sound, nullptr);
}

std::string VehicleState(const Task* t) {
  // The destroy pointer serves as the type check: only tasks set up here hold a VehicleData, so
  // the cast below must not be reached by others.
  if (t->destroy != &VehicleDestroy) return {};
  const VehicleData* d = Data(t);
  return ErrorFormat("vehicle %s speed %.1f route %s %.3f damage %.3f",
                     t->priority == 0 ? "dormant" : "active", d->speed, d->route.name[0] ? d->route.name : "-",
                     d->route.position, d->damage[0]);
}

int32_t VehiclePlace(Task* t, int32_t ticks) {
  MoveAlong(t, ticks, Data(t)->routeSpeed / 30);
  return 0;
}

void VehicleAdvance(Task* t, int32_t ticks) { VehiclePlace(t, ticks); }

}  // namespace

void VehicleInit(Task* t) { Common(t, true); }
void ShipInit(Task* t) { Common(t, false); }

void VehicleRun(Task* t) {
  if (!SchedIsRunning()) return;
  if (ActiveIsFar(t, 0)) {
    TaskPushState(t, &VehicleRunDormant);
    CollideUnregister(t, 2);
    return;
  }
  // A destroyed vehicle has been ended by this call, so nothing after it may use the task.
  if (VehicleCheckDestroyed(t)) return;
  VehicleWeaponsTick(t);
  VehicleData* d = Data(t);
  if (Task* target = TaskHandleGet(&d->target)) {
    Vec r;
    VecSub(r, target->position, t->position);
    const double d2 = VecLengthSq(r);
    const double nearR = d->nearRadius, farR = d->farRadius;
    // Two radii keep the state from flickering: a target at 99000 starts the closing, at 250000 it
    // still holds, and beyond 300000 it ends. Squared distances avoid the root.
    if (!d->closing && d2 < nearR * nearR) d->closing = 1;
    if (d->closing && d2 > farR * farR) d->closing = 0;
  }
  VehicleFollowRoute(t);
}

void VehicleRunDormant(Task* t) {
  if (!SchedIsRunning()) return;
  VehicleData* d = Data(t);
  // stateTicks counts the ticks not yet applied to the route. The 151st applies all 151 and clears
  // the count; waking earlier applies just the n gathered so far, so no route time is lost.
  const int32_t n = ++t->stateTicks;
  if (n > 150) {
    MoveAlong(t, n, d->routeSpeed / 30);
    t->stateTicks = 0;
  } else if (ActiveIsNear(t, 0)) {
    TaskPopState(t);
    CollideRegister(t, 2);
    MoveAlong(t, n, d->routeSpeed / 30);
    t->position.z = Ground(t->position.x, t->position.y);
    // The bulk move bypasses the steering, so heading, speed and velocity are set again here to
    // let VehicleFollowRoute continue smoothly from the new place.
    VehicleHeadingFromOrientation(t);
    d->speed = d->routeSpeed;
    t->velocity = Vec{t->orientation.m[2][0] * d->speed / 30, t->orientation.m[2][1] * d->speed / 30,
                      t->orientation.m[2][2] * d->speed / 30};
  }
  if (!VehicleCheckDestroyed(t)) VehicleWeaponsTick(t);
}

int32_t VehicleCheckDestroyed(Task* t) {
  if (Data(t)->damage[0] < 1.0) return 0;
  // The count, message, explosion, log entry and wreck all read the task, so TaskEnd comes last.
  CountDestroyed(t);
  AnnounceDestroyed(t, "C_VEHICLE", "C_VEHICLE");
  const double radius = t->model && t->model->levels > 0 && t->model->mesh[0] ? t->model->mesh[0]->radius : 0;
  ExplosionCreate(t->position, t->velocity, 1, 1.5 * radius, 1, -1);
  MissionLogAdd(6, t->taskDef, int32_t(t->position.x), int32_t(t->position.y));
  WreckCreate(t->position);
  TaskEnd(t);
  return 1;
}

void VehicleFollowRoute(Task* t) {
  VehicleData* d = Data(t);
  if (!Drivable(d->route)) return;
  const Route& r = d->route;
  const int32_t n = r.count;
  auto P = [&](int32_t k) { return Vec{double(r.waypoints[k].x), double(r.waypoints[k].y), 0}; };
  auto len = [](const Vec& a, const Vec& b) {
    // A length of 1 for coinciding points keeps the divisions by a leg's length finite.
    const double l = std::hypot(b.x - a.x, b.y - a.y);
    return l == 0 ? 1.0 : l;
  };
  // The whole part is the waypoint index and the fraction the share of the leg behind it: 2.25
  // lies a quarter of the way from point 2 to point 3.
  double c = r.position;
  int32_t i = int32_t(c);
  if (i < 0 || i >= n) i = 0, c = 0;
  const int32_t j = i + 1 >= n ? 0 : i + 1;
  const Vec pi = P(i), pj = P(j);
  Vec S{pi.x + (c - i) * (pj.x - pi.x), pi.y + (c - i) * (pj.y - pi.y), 0};
  double L = len(pi, pj);
  double cn = c + (d->routeSpeed / 30) / L;
  while (cn > i + 1) {
    const double L2 = len(P((i + 1) % n), P((i + 2) % n));
    // The overshoot is a share of the old leg and must be rescaled to the next: 0.02 of a leg of
    // 1000 is 20 units, which is 0.04 of a leg of 500.
    cn = (i + 1) + (L / L2) * (cn - (i + 1));
    if (cn <= i + 2) break;
    ++i;
    L = L2;
  }
  while (cn >= n - 1) cn -= n - 1;
  // Stored before the target can replace S, so the route point keeps moving while the vehicle is
  // drawn off to a target.
  d->route.position = cn;
  // An armed vehicle closing on a target steers to the target itself.
  if (d->closing && d->armed) {
    if (const Task* target = TaskHandleGet(&d->target)) S = Vec{target->position.x, target->position.y, 0};
  }
  Vec f{t->velocity.x, t->velocity.y, 0};
  const double fl = std::hypot(f.x, f.y);
  if (fl != 0) f.x /= fl, f.y /= fl;
  Vec D{S.x - t->position.x, S.y - t->position.y, 0};
  const double dist = std::hypot(D.x, D.y);
  if (dist != 0) D.x /= dist, D.y /= dist;
  // The sine of the angle between motion and aim. Moving east with the aim due north gives -1, and
  // the heading grows, which turns the vehicle north.
  const double cross = D.x * f.y - f.x * D.y;
  const double maxTurn = std::min(d->turnFactor * d->speed, d->turnFactor * 2400);
  // Below 0.05 the turn is proportional, and 20 x 0.05 = 1 joins it to the full rate without a
  // jump; this damps weaving around the aim.
  if (cross >= 0)
    d->heading -= cross < 0.05 ? 20 * cross * maxTurn : maxTurn;
  else
    d->heading += cross > -0.05 ? -20 * cross * maxTurn : maxTurn;
  // Both formulas give the route speed at 1300. For a land vehicle, 650 gives 500 and 2600 gives
  // 1500, approaching the top speed of 2000 far away.
  const double target = dist < 1300 ? dist / 1300 * d->routeSpeed
                                    : d->topSpeed + (1300 / dist) * (d->routeSpeed - d->topSpeed);
  if (d->speed < target) d->speed += d->acceleration;
  if (d->speed > target) d->speed -= dist < 1300 ? 2.6 * d->acceleration : d->acceleration;
  t->velocity = Vec{t->orientation.m[2][0] * d->speed / 30, t->orientation.m[2][1] * d->speed / 30,
                    t->orientation.m[2][2] * d->speed / 30};
  t->position.x += t->velocity.x;
  t->position.y += t->velocity.y;
  t->position.z = Ground(t->position.x, t->position.y);
}

void VehicleHeadingFromOrientation(Task* t) {
  // Forward is (-cos, -sin), hence the added half turn: a forward axis of (1, 0) gives pi.
  Data(t)->heading = std::atan2(t->orientation.m[2][1], t->orientation.m[2][0]) + kPi;
}

void VehiclePose(Task* t) {
  const double c = std::cos(Data(t)->heading), s = std::sin(Data(t)->heading);
  auto& m = t->orientation.m;
  const double r0x = -500 * s, r0y = 500 * c, r2x = -500 * c, r2y = -500 * s;
  const Vec& p = t->position;
  // Three ground points carry the vehicle: A and B lie 500 units behind and 250 to either side, F
  // lies 500 ahead.
  const double A = Ground(p.x + 0.5 * r0x - r2x, p.y + 0.5 * r0y - r2y);
  const double B = Ground(p.x - 0.5 * r0x - r2x, p.y - 0.5 * r0y - r2y);
  const double F = Ground(p.x + r2x, p.y + r2y);
  const double rear = (A + B) / 2;
  m[0][0] = r0x, m[0][1] = r0y, m[0][2] = A - B;
  // F and the rear are 1000 apart but the row is 500 long, so the rise is halved: F = 100 and rear
  // = 0 give 50 here and a centre height of 50.
  m[2][0] = r2x, m[2][1] = r2y, m[2][2] = (F - rear) / 2;
  t->position.z = (F + rear) / 2;
  // The up row follows from the other two.
  m[1][0] = m[2][1] * m[0][2] - m[2][2] * m[0][1];
  m[1][1] = m[2][2] * m[0][0] - m[2][0] * m[0][2];
  m[1][2] = m[2][0] * m[0][1] - m[2][1] * m[0][0];
  MatOrthonormalize(t->orientation);
}

// Reads the fields in the order VehicleSave writes them; the route position is in thousandths, so
// 1235 becomes 1.235.
void VehicleLoad(Task* t, Script* s, const char*& cursor) {
  VehicleData* d = Data(t);
  t->side = uint8_t(ScriptReadInt(s, cursor));
  t->cluster = int8_t(ScriptReadInt(s, cursor));
  char name[32];
  ScriptReadString(name, cursor, int(sizeof name), s);
  const int32_t position = ScriptReadInt(s, cursor);
  if (name[0]) {
    WaypointsAlloc(&d->route, name);
    if (!Drivable(d->route))
      GameTrace("warning", "route %s of %s has %d points: the vehicle stays where it is", name,
                t->taskDef ? t->taskDef->name : "-", d->route.count);
  }
  d->route.position = position * 0.001;
  if (Drivable(d->route)) {
    // Zero ticks only place the vehicle on its route point. The heading is derived afterwards,
    // once the orientation is final.
    RouteMoveTask(t, &d->route, d->route.position, 0, 0, 0, 0, 1);
    t->velocity = Vec{0, 0, 0};
  } else if (d->route.count == 1 && d->route.waypoints) {
    t->position = Vec{double(d->route.waypoints[0].x), double(d->route.waypoints[0].y), 0};
  }
  t->position.z = Ground(t->position.x, t->position.y);
  VehicleHeadingFromOrientation(t);
}

void VehicleSave(Task* t, std::string& text) {
  const VehicleData* d = Data(t);
  // The side is written signed, so 255 is saved as -1 and the cast in VehicleLoad restores 255.
  ScriptAppendf(text, "%d,\r\n%d,\r\n\"%s\",\r\n%.0f\r\n", int8_t(t->side), t->cluster, d->route.name,
         d->route.position * 1000.0);
}

void VehicleTaskTypesInstall() {
  struct Row {
    const char* name;
    TaskFn create;
  };
  const Row rows[] = {
      {"TASKTYPE_T72", &TypeCreate<28, 1, true>},       {"TASKTYPE_ZILFROG", &TypeCreate<29, 0, true>},
      {"TASKTYPE_BMP", &TypeCreate<28, 1, true>},       {"TASKTYPE_KRAZ", &TypeCreate<29, 0, true>},
      {"TASKTYPE_ZIL", &TypeCreate<29, 0, true>},       {"TASKTYPE_ZSU", &TypeCreate<28, 1, true>},
      {"TASKTYPE_MTLB", &TypeCreate<28, 0, true>},      {"TASKTYPE_SA13", &TypeCreate<28, 1, true>},
      {"TASKTYPE_SLOW_CAR", &TypeCreate<30, 0, true>},  {"TASKTYPE_SOLDIER", &TypeCreate<0, 0, true>},
      {"TASKTYPE_MSEA", &TypeCreate<31, 0, false>},     {"TASKTYPE_MKRIVAK", &TypeCreate<31, 0, false>},
      {"TASKTYPE_MKIROV", &TypeCreate<31, 0, false>},
  };
  for (const Row& r : rows) {
    TaskType h{};
    h.Create = r.create;
    h.Damage = &VehicleDamage;
    h.LocalEvent = &GroundObjectLocalEvent;
    h.Save = &VehicleSave;
    h.Load = &VehicleLoad;
    h.Advance = &VehicleAdvance;
    TaskTypeInstall(r.name, h);
  }
  GroundTraceAdd(&VehicleState);
}
