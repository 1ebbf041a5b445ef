/*
 * Flies the player's wingmen by turning radio orders and the player's own state into a steering
 * point, a target and fire requests. One shared group holds the records, the lead slot, the
 * address mask and the ordered target, and an aircraft finds its record through the slot number in
 * its plane data. An order is queued with a delay, carried out when WingmanThink ticks that queue,
 * and shows up as changed record fields that later passes read. Think chooses where to fly, the
 * threat step answers missiles and damage, and the combat tick works the weapons. World z grows
 * downward, so a smaller z is higher.
 */
#include "5wingman/5wingman.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "0trace/0trace.h"
#include "2world/2world.h"
#include "5plane/5plane.h"
#include "5radio/5radio.h"
#include "5sensor/5sensor.h"
#include "5session/5session.h"
#include "5tasktype/5tasktype.h"
#include "5waypoint/5waypoint.h"
#include "5weapon/5weapon.h"
#include "5weaptype/5weaptype.h"

const char* const WingmanPlaneDefs[17] = {"X32",  "X35",  "F22A", "F16A", "M29A", "135A",
                                          "E3DA", "B2AA", "MI5A", "T22A", "S35A", "I76A",
                                          "A50A", "BELA", "MA0A", "S27A", "M24A"};

// Indexed by formation, slot and axis: sideways from the leader, up, then forward, so a negative
// third number lies behind. WingmanCreate hands out slots 0 to 2 only; the fourth row has no
// offset.
const double WingmanFormationTable[6][4][3] = {
    {{-15000, 0, -15000}, {80000, 0, 0}, {95000, 0, -15000}, {0, 0, 0}},
    {{-15000, 0, -15000}, {15000, 0, -30000}, {30000, 0, -45000}, {0, 0, 0}},
    {{0, 0, -80000}, {80000, 0, 0}, {80000, 0, -80000}, {0, 0, 0}},
    {{-15000, 0, -15000}, {0, -80000, 10000}, {15000, 0, -30000}, {0, 0, 0}},
    {{-15000, 0, -15000}, {0, 0, 80000}, {15000, 0, -30000}, {0, 0, 0}},
    {{0, 15000, -15000}, {0, 30000, -30000}, {0, 45000, -45000}, {0, 0, 0}},
};
// Multiplies all three offsets of a station: 15000 becomes 5000 at separation 0 and stays 15000 at
// separation 1.
const double WingmanSeparationScale[4] = {1.0 / 3.0, 1.0, 13.333333333333334, 0.11666666666666667};
// Counted in SchedGameTicks. The record's value 5, which means no timer, lies outside this table
// and must be ruled out before indexing.
const int32_t WingmanCheckSixInterval[4] = {3600, 9000, 18000, 36000};

namespace {

struct Group {
  WingmanRecord w[kWingmen] = {};
  int32_t count = 0;
  // The slot that leads, or -1 while the player leads.
  int32_t leader = -1;
  // Bit i addresses slot i, so a mask of 5 sends an order to slots 0 and 2.
  int32_t mask = 0;
  // The player's lock when an attack order was given. It is shared by all slots and read only when
  // the order is carried out, so a newer attack order replaces it for orders still waiting.
  TaskHandle orderedTarget{nullptr, -1};
  WingmanPilotHooks pilot{};
};
Group g;

AircraftData* Data(Task* t) { return t ? PlaneData(t) : nullptr; }
Task* Player() { return TaskFindPlayer(TaskLocalMachine); }
bool Ejected(Task* p) {
  const AircraftData* d = Data(p);
  return d && d->planeType && d->planeType->craft == CRAFT_EJECTMAN;
}
double GroundZ(double x, double y) { return double(WorldHeightAt(int32_t(x), int32_t(y), 0)); }
double TotalDamage(const AircraftData* d) {
  double s = 0.0;
  for (double p : d->damage.part) s += p;
  return s;
}
// Gives -1 for null, for an aircraft without plane data and for a slot number outside the current
// count, so callers can use it as the test for being a wingman.
int32_t SlotOf(const Task* t) {
  const AircraftData* d = t ? PlaneData(t) : nullptr;
  return d && d->wingmanSlot >= 0 && d->wingmanSlot < g.count ? d->wingmanSlot : -1;
}
Task* LockedTarget(Task* aircraft) {
  AircraftData* d = Data(aircraft);
  return d ? TaskHandleGet(&d->radar.lock) : nullptr;
}

void CommandRun(void* context, int32_t slot, void* data);

}  // namespace

// Copies the table, so the caller's need not outlive the call. Null leaves each entry null, which
// is why every use of a hook here tests it first.
void WingmanSetPilotHooks(const WingmanPilotHooks* hooks) { g.pilot = hooks ? *hooks : WingmanPilotHooks{}; }

void WingmenReset() {
  // The queues go first, because clearing the records would lose their storage. The pilot hooks
  // are kept.
  for (int i = 0; i < g.count; ++i) EventQueueFree(&g.w[i].calls);
  for (WingmanRecord& w : g.w) w = WingmanRecord{};
  g.count = 0;
  g.leader = -1;
  g.mask = 0;
  TaskHandleClear(&g.orderedTarget);
}

int32_t WingmanCount() { return g.count; }
WingmanRecord* WingmanGet(int32_t slot) { return slot >= 0 && slot < g.count ? &g.w[slot] : nullptr; }
int32_t WingmanLeaderSlot() { return g.leader; }

// Null both for a slot outside the count and for an aircraft whose handle no longer leads to a
// task, so the result must be tested even for a valid slot.
Task* WingmanGetTask(int32_t slot) {
  WingmanRecord* w = WingmanGet(slot);
  if (!w) return nullptr;
  TaskHandleRefresh(&w->aircraft);
  return TaskHandleGet(&w->aircraft);
}

int32_t WingmanGetCommand(Task* aircraft) {
  const int32_t s = SlotOf(aircraft);
  // An aircraft that is no wingman answers 6, the same value as one waiting or landed.
  return s < 0 ? 6 : g.w[s].mode;
}

void WingmanRelease(Task* aircraft) {
  const int32_t s = SlotOf(aircraft);
  if (s >= 0) EventQueueFree(&g.w[s].calls);
}

void WingmanAddressMaskSet(int32_t mask) { g.mask = mask; }
int32_t WingmanAddressMask() { return g.mask; }

// Lays a triangle of waypoints around the leader's position, higher for each n: with the leader at
// z -50000 and n 2 they lie at z -170000. It overwrites the first three waypoints in place and so
// does nothing on a shorter route.
void WingmanSetRoute(Task* aircraft, Task* leader, int32_t n) {
  AircraftData* d = Data(aircraft);
  if (!d || !leader || !d->route.waypoints || d->route.count < 3) return;
  const int32_t x = int32_t(leader->position.x), y = int32_t(leader->position.y),
                z = int32_t(leader->position.z) - 100000 - 10000 * n;
  Waypoint* p = d->route.waypoints;
  p[0] = Waypoint{0, 0, x + 300000, y, z};
  p[1] = Waypoint{0, 600000, x - 300000, y, z};
  p[2] = Waypoint{0, 1020000, x, y - 300000, z};
}

bool WingmanCreate(Task* parent, Task* leader, int32_t n, int32_t planeType, int32_t load) {
  // Stops at three, one fewer than the records available. The plane type must index the 17 names.
  if (g.count >= kWingmen - 1 || !leader || planeType < 0 || planeType > 16) return false;
  Task* t = TaskCreateFromDef(parent, WingmanPlaneDefs[planeType]);
  AircraftData* d = Data(t);
  if (!d) return false;
  const int32_t s = g.count;
  WingmanRecord& w = g.w[s];
  w = WingmanRecord{};
  TaskHandleSet(&w.aircraft, t);
  w.separation = 1;
  w.formation = 2;
  w.mode = 3;
  w.fireMode = 1;
  w.radar = 1;
  w.checkSixInterval = 5;
  w.radio = 1;
  w.ecm = 1;
  // Damage already present at creation is the starting mark for this wingman.
  w.damageReported = TotalDamage(d);
  EventQueueInit(&w.calls, 10);
  w.slot = s;
  d->wingmanSlot = s;
  for (int i = 0; i < kChatterCodes; ++i) w.chatter[i] = ChatterTimer{0, 0, SchedGameTicks};
  // From here SlotOf and WingmanGet accept the new slot, so the count goes up before the chatter
  // timers are restarted.
  ++g.count;
  for (int i = 0; i < kChatterCodes; ++i) WingmanChatterRestart(i, s);
  // Zeroed after the restarts, so the wingman begins with no uses whatever they left there.
  for (ChatterTimer& c : w.chatter) c.uses = 0;
  // In the air above the leader, on a random heading at cruise speed.
  t->position = leader->position;
  // With n 1 this is 110000 above the leader, the same height WingmanSetRoute gives the waypoints.
  t->position.z += -100000.0 - 10000.0 * n;
  t->side = 3;
  const double a = RandomUnit() * 2 * 3.1415926536;
  const Vec f{std::cos(a), std::sin(a), 0.0}, u{0.0, 0.0, -1.0};
  Vec r;
  VecCross(r, u, f);
  // The matrix rows are the side, up and forward axes; the steering code below reads row 2 as
  // forward.
  for (int k = 0; k < 3; ++k) {
    t->orientation.m[0][k] = (&r.x)[k];
    t->orientation.m[1][k] = (&u.x)[k];
    t->orientation.m[2][k] = (&f.x)[k];
  }
  t->velocity = Vec{f.x * 555.5555555555555, f.y * 555.5555555555555, 0.0};
  // The route that came with the aircraft is released before its pointer is replaced. The three
  // new waypoints must exist before WingmanSetRoute, which refuses fewer.
  WaypointsFree(&d->route);
  d->route = Route{};
  std::snprintf(d->route.name, sizeof d->route.name, "%s", "QUICKSTART");
  d->route.waypoints = new Waypoint[3]{};
  d->route.current = 1;
  d->route.count = 3;
  WingmanSetRoute(t, leader, n);
  PlaneLoadStores(t, 0, load == 0 ? 1 : 0);
  GameTrace("wingman", "created %d %s n %d id %d", s, WingmanPlaneDefs[planeType], n, t->id);
  return true;
}

// The four setters act at once, without the delay or radio answer of an order. They store the
// value unchecked and return false when the slot has no living aircraft.
bool WingmanSetMode(int32_t v, int32_t s) {
  if (!WingmanGetTask(s)) return false;
  g.w[s].mode = v;
  return true;
}
bool WingmanSetFormation(int32_t v, int32_t s) {
  if (!WingmanGetTask(s)) return false;
  g.w[s].formation = v;
  return true;
}
bool WingmanSetFireMode(int32_t v, int32_t s) {
  if (!WingmanGetTask(s)) return false;
  g.w[s].fireMode = v;
  return true;
}
bool WingmanSetSeparation(int32_t v, int32_t s) {
  if (!WingmanGetTask(s)) return false;
  g.w[s].separation = v;
  return true;
}

// Queues one order for each addressed wingman instead of applying it, so they answer one after
// another. CommandRun does the work later.
void WingmanCommand(int32_t c) {
  Task* p = Player();
  if (!p) return;
  int32_t k = 0;
  for (int32_t i = 0; i < g.count; ++i) {
    if (!(g.mask & (1 << i))) continue;
    Task* t = WingmanGetTask(i);
    if (!t) continue;
    WingmanRecord& w = g.w[i];
    const double r = RandomUnit() + 0.5;
    w.commandReceived = 1;
    // Orders 15 to 19 ask for a status report, which is itself the spoken answer.
    if (c < 15 || c > 19) WingmanSay(t, 19);
    // With r at 1.0 the first wingman waits 45, and each further one about 51 more through k. k
    // counts the wingmen reached, not slots, so an unaddressed slot leaves no gap.
    const int32_t delay = int32_t((r * 1.5 + k * 1.7) * 30);
    ++k;
    if (c == 10) {
      Task* locked = LockedTarget(p);
      // Without a lock there is nothing to attack, and the order ends for all wingmen, not just
      // this one.
      if (!locked) return;
      TaskHandleSet(&g.orderedTarget, locked);
    }
    if (!w.calls.entries) continue;
    // The order number travels inside the pointer itself, so there is no memory to own or free.
    EventQueuePush(&w.calls, &CommandRun, i, delay, reinterpret_cast<void*>(intptr_t(c)));
    GameTrace("wingman", "command %d slot %d delay %d", c, i, delay);
  }
}

namespace {

// Carries out one queued order. The context is the player's task that WingmanThink passes when it
// ticks the queue, and the aircraft is looked up again because it may be gone since the order was
// given.
void CommandRun(void* context, int32_t s, void* data) {
  const int32_t c = int32_t(reinterpret_cast<intptr_t>(data));
  Task* t = WingmanGetTask(s);
  AircraftData* d = Data(t);
  if (!d) return;
  WingmanRecord& w = g.w[s];
  Task* p = static_cast<Task*>(context);
  GameTrace("wingman", "carried %d slot %d", c, s);
  switch (c) {
    case 0: case 1: case 2: case 3: case 4: case 5:
      // Mode 6 would keep the wingman on its route, so a formation order ends it. Other modes
      // stay, and a wingman in combat takes up the new formation afterwards.
      if (w.mode == 6) w.mode = 0;
      w.formation = c;
      break;
    case 6: case 7: case 8: case 9:
      w.separation = c - 6;
      break;
    case 10:
      w.mode = 1;
      if (TaskHandleValid(&g.orderedTarget)) d->pilot.target = g.orderedTarget;
      PlaneTargetAddAttacker(t);
      break;
    case 11: w.mode = 3; break;
    case 12: w.mode = 2; break;
    case 13:
      // Formation 7 marks a wingman that landed with the player; it goes back to waiting on its
      // route instead of joining up.
      w.mode = w.formation == 7 ? 6 : 0;
      PlaneClearTarget(t);
      break;
    case 14:
      w.mode = 0;
      w.fireMode = 3;
      PlaneClearTarget(t);
      break;
    case 15: case 16: case 17: case 18: case 19:
      if (w.radio == 1) {
        static const int32_t kFlags[5] = {1, 2, 4, 8, 0xFFFF};
        const std::string text = WingmanStatusReport(t, kFlags[c - 15]);
        if (c < 19) {
          RadioQueue(1, text.c_str(), 0, 110, 15, p, &RadioCheckAlways, 0, 0);
        } else {
          // Pieces of at most 120 characters, cut at a space, spoken in order.
          std::string rest = text;
          while (rest.size() > 120) {
            size_t cut = rest.rfind(' ', 120);
            // A space found at 113 gives a piece of 113 characters, and the rest starts at 114
            // with the space dropped. With no usable space the cut is made at 120, so each round
            // shortens the text and the loop ends.
            if (cut == std::string::npos || cut == 0) cut = 120;
            RadioQueue(1, rest.substr(0, cut).c_str(), 0, 110, 0, p, &RadioCheckAlways, 0, 0);
            rest = rest.substr(cut + (rest[cut] == ' ' ? 1 : 0));
          }
          RadioQueue(1, rest.c_str(), 0, 110, 0, p, &RadioCheckAlways, 0, 0);
        }
      }
      break;
    case 20: w.fireMode = 1; break;
    case 21: w.fireMode = 3; break;
    case 22:
      if (p) {
        w.fireMode = 0;
        // A new order gets the full number of radar search steps. With no lock the target is
        // cleared, and the next combat tick that finds the player reports this and goes back to
        // holding fire.
        w.searchSteps = 0;
        if (Task* locked = LockedTarget(p)) TaskHandleSet(&w.myTarget, locked);
        else TaskHandleClear(&w.myTarget);
      }
      break;
    case 23: w.mode = 6; break;
    case 24: case 25:
      // The record keeps the wish, because WingmanThink sets the radar again on each pass and
      // forces it on in modes 1 to 3.
      w.radar = c == 24;
      d->radar.active = w.radar;
      break;
    case 26: case 27: case 28: case 29:
      // 26 gives -1, which hands the lead back to the player; 27 to 29 give it to slots 0 to 2.
      g.leader = c - 27;
      break;
    case 30:
      w.checkSixPending = 1;
      WingmanCheckSix(s);
      break;
    case 31: case 32: case 33: case 34:
      w.checkSixInterval = c - 31;
      // The interval then counts from tick 0, so once the game has run longer than the interval,
      // the first look comes on the next pass instead of a full interval later.
      w.lastCheckSix = 0;
      break;
    case 35:
      w.checkSixInterval = 5;
      w.checkSixPending = 0;
      break;
    case 36: case 37:
      d->jammerOn = c == 36;
      w.ecm = d->jammerOn;
      break;
    case 38: case 39: w.radio = c == 38; break;
    case 40: case 41: d->lightsOn = c == 40; break;
    default: break;
  }
}

}  // namespace

// Makes the wingman turn round by placing its steering point 25000 behind it, level with it:
// facing along +x at x 100000, the point is at 75000. WingmanThink flies there while
// checkSixPending is set. Flying straight up or down leaves no heading, and the point is its own
// position.
void WingmanCheckSix(int32_t s) {
  Task* t = WingmanGetTask(s);
  AircraftData* d = Data(t);
  if (!d) return;
  Vec f{t->orientation.m[2][0], t->orientation.m[2][1], 0.0};
  const double len = std::sqrt(f.x * f.x + f.y * f.y);
  Vec p = t->position;
  if (len > 0.0) {
    p.x -= f.x / len * 25000.0;
    p.y -= f.y / len * 25000.0;
  }
  const double ground = GroundZ(p.x, p.y);
  // A point below the terrain is moved to 50000 above it.
  if (p.z > ground) p.z = ground - 50000.0;
  d->pilot.steeringPoint = p;
  d->pilot.steeringFlag = 0;
}

// Builds the station from a level frame, so the leader's bank does not swing the formation.
// Formation 1, slot 1, separation 0 gives 5000 sideways and 10000 behind. An index out of range,
// such as formation 7, leaves no offset, and the station is the leader's own position.
Vec WingmanStation(const Task* leader, int32_t formation, int32_t separation, int32_t s) {
  Vec o{0, 0, 0};
  if (formation >= 0 && formation < 6 && s >= 0 && s < 4 && separation >= 0 && separation < 4) {
    const double k = WingmanSeparationScale[separation];
    o = Vec{WingmanFormationTable[formation][s][0] * k, WingmanFormationTable[formation][s][1] * k,
            WingmanFormationTable[formation][s][2] * k};
  }
  const Vec u{0.0, 0.0, -1.0};
  const Vec f{leader->orientation.m[2][0], leader->orientation.m[2][1], leader->orientation.m[2][2]};
  Vec uf;
  VecCross(uf, u, f);
  Vec e3;
  // Its length shrinks as the leader pitches: at 60 degrees it is 0.5, and the distance behind
  // halves. With the leader vertical, only the height offset remains.
  VecCross(e3, uf, u);  // the horizontal part of f, not normalised
  const double n = std::sqrt(uf.x * uf.x + uf.y * uf.y + uf.z * uf.z);
  const Vec e1 = n > 0.0 ? Vec{uf.x / n, uf.y / n, uf.z / n} : Vec{0, 0, 0};
  return Vec{leader->position.x + o.x * e1.x + o.y * u.x + o.z * e3.x,
             leader->position.y + o.x * e1.y + o.y * u.y + o.z * e3.y,
             leader->position.z + o.x * e1.z + o.y * u.z + o.z * e3.z};
}

// Bends the path to the steering point round the terrain when the wingman has some height, and
// otherwise flies straight at it. The steering point must be set before the call. antiCrash is off
// only while the terrain hook chooses the path.
void WingmanSteerLow(Task* t, Task* leader) {
  AircraftData* d = Data(t);
  AircraftData* ld = Data(leader);
  if (!d) return;
  const double ground = GroundZ(t->position.x, t->position.y);
  if (t->position.z < ground - 5000.0 && d->groundProximity < 0.6 && g.pilot.steerToPoint) {
    const Vec p = d->pilot.steeringPoint;
    // The hook replaces the steering point, so the distance to the old one is measured first. The
    // new direction is then stretched to that distance: a hook point 10000 away with the station
    // at 40000 is moved out to 40000 on the same line.
    const double want = std::sqrt((p.x - t->position.x) * (p.x - t->position.x) +
                                  (p.y - t->position.y) * (p.y - t->position.y) +
                                  (p.z - t->position.z) * (p.z - t->position.z));
    g.pilot.steerToPoint(t, -(ld ? 30000.0 : 30000.0), 50000.0);
    Vec q = d->pilot.steeringPoint;
    Vec v{q.x - t->position.x, q.y - t->position.y, q.z - t->position.z};
    const double n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (n > 0.0)
      d->pilot.steeringPoint = Vec{t->position.x + v.x / n * want, t->position.y + v.y / n * want,
                                   t->position.z + v.z / n * want};
    d->antiCrash = 0;
    d->pilot.steeringState = 1;
  } else {
    d->pilot.steeringState = 0;
    d->antiCrash = 1;
  }
}

// Returns 1 while the wingman has a fight to fly, which makes WingmanThink leave the steering
// point to the pursuit. It also speaks, picks targets and can end an attack order, so it is more
// than a query. Modes 0 and 6 return 0.
int32_t WingmanCombatStatus(Task* t) {
  const int32_t s = SlotOf(t);
  AircraftData* d = Data(t);
  if (s < 0 || !d) return 0;
  WingmanRecord& w = g.w[s];
  TaskHandleRefresh(&d->pilot.target);
  // Read before setTarget runs, so that mode 2 can tell a new target from the old one and announce
  // only the change.
  Task* target = TaskHandleGet(&d->pilot.target);
  if (g.pilot.maybeDropTarget && g.pilot.maybeDropTarget(t) == 0) {
    WingmanSay(t, 13);
    return 0;
  }
  switch (w.mode) {
    case 1:
      if (target) {
        if (g.pilot.pursueTarget) g.pilot.pursueTarget(t);
        return 1;
      }
      // The ordered target is gone: back to formation, or to waiting if the player has landed.
      w.mode = w.formation == 7 ? 6 : 0;
      WingmanSay(t, 2);
      return 0;
    case 2:
      if (g.pilot.setTarget && g.pilot.setTarget(t, 1)) {
        if (TaskHandleGet(&d->pilot.target) != target || !target) WingmanSay(t, 1);
        if (g.pilot.pursueTarget) g.pilot.pursueTarget(t);
        return 1;
      }
      if (target) {
        WingmanSay(t, 2);
        TaskHandleClear(&d->pilot.target);
      }
      return 0;
    case 3:
      if (target) {
        if (g.pilot.pursueTarget) g.pilot.pursueTarget(t);
        return 1;
      }
      // Starts a fight only when a lock warning is on, but a target already held is pursued
      // without one.
      if (d->warnings.lockWarning && g.pilot.setTarget && g.pilot.setTarget(t, 1)) {
        WingmanSay(t, 1);
        if (g.pilot.pursueTarget) g.pilot.pursueTarget(t);
        return 1;
      }
      return 0;
    default:
      return 0;
  }
}

void WingmanThink(Task* t) {
  const int32_t s = SlotOf(t);
  AircraftData* d = Data(t);
  if (s < 0 || !d) return;
  WingmanRecord& w = g.w[s];
  // A copy for this pass: it can be overridden below without losing the ordered mode. Orders
  // carried out by the queue later in this pass reach it on the next one.
  int32_t m = w.mode;
  w.combat = WingmanCombatStatus(t);
  Task* p = Player();
  Task* leader = nullptr;
  bool leads = false;
  if (p && !Ejected(p)) {
    AircraftData* pd = Data(p);
    const bool pGround = pd && pd->onGround;
    // Take-off: the player is well clear of the ground.
    if (!w.playerAirborne && !pGround && p->position.z < GroundZ(p->position.x, p->position.y) - 5000.0) {
      // The flag makes take-off and landing act once each: take-off needs it clear and sets it,
      // landing needs it set and clears it.
      w.playerAirborne = 1;
      if (w.mode == 6) {
        w.mode = 0;
        w.formation = 2;
        m = 0;
      }
    }
    // Landing at an airport.
    if (w.playerAirborne && pd && pd->onGround && pd->onRunway) {
      WingmanSetRoute(t, p, s);
      w.mode = 6;
      w.formation = 7;
      w.playerAirborne = 0;
    }
    if (w.checkSixInterval != 5 && w.checkSixInterval >= 0 && w.checkSixInterval < 4 &&
        w.lastCheckSix + WingmanCheckSixInterval[w.checkSixInterval] < SchedGameTicks) {
      w.checkSixPending = 1;
      w.lastCheckSix = SchedGameTicks;
      WingmanCheckSix(s);
    }
    if (g.leader == s) {
      leader = t;
      leads = true;
    } else if (g.leader == -1) {
      leader = p;
    } else {
      leader = WingmanGetTask(g.leader);
      if (!leader) {
        leader = p;
        // The leading wingman is lost, so the lead returns to the player for all.
        g.leader = -1;
      }
    }
    // While the player stands on the ground, wingmen without a fight wait on their route; the
    // stored mode is untouched.
    if (!leads && pGround && w.combat == 0) m = 6;
    // Waiting orders run only while there is a player who has not ejected.
    if (w.calls.entries) EventQueueTick(p, &w.calls);
  } else {
    // With no player to follow, the first living wingman takes the lead and all fight at will.
    for (int32_t i = 0; i < g.count; ++i)
      if (WingmanGetTask(i)) {
        g.leader = i;
        break;
      }
    leads = g.leader == s;
    leader = leads ? t : WingmanGetTask(g.leader);
    if (!leader) leader = t;
    w.mode = m = 2;
    w.fireMode = 1;
    // The first status was taken under the old mode, so it is taken again now that the mode is 2.
    w.combat = WingmanCombatStatus(t);
    w.radar = 1;
    w.separation = 1;
    w.formation = 2;
  }
  d->radar.active = (m == 1 || m == 2 || m == 3) ? 1 : w.radar;
  ComputerPilotBlock& cp = d->pilot;
  const char* how = "formation";
  Vec station = cp.steeringPoint;
  // The order of these branches is the priority: waiting, combat, looking behind, leading, then
  // formation. A leading wingman skips the first even in mode 6.
  if (m == 6 && !leads) {
    how = "route";
    if (d->route.waypoints && d->route.count > 0) {
      const Waypoint& wp = d->route.waypoints[d->route.current];
      cp.steeringPoint = Vec{double(wp.x), double(wp.y), double(wp.z)};
    }
    cp.steeringFlag = 0;
    cp.steeringState = 0;
  } else if (w.combat) {
    how = "combat";
    cp.steeringState = 3;
  } else if (w.checkSixPending) {
    how = "checksix";
    const Vec& q = cp.steeringPoint;
    const double dx = q.x - t->position.x, dy = q.y - t->position.y, dz = q.z - t->position.z;
    // Coming within 10000 of the point ends the look behind. Squares are compared, which spares a
    // square root.
    if (dx * dx + dy * dy + dz * dz < 10000.0 * 10000.0) w.checkSixPending = 0;
    cp.steeringState = 0;
    cp.steeringFlag = 0;
  } else if (leads) {
    how = "lead";
    // A wingman leading for the player follows and advances the player's own route; without a
    // flying player it uses its own.
    Route* route = (p && !Ejected(p) && Data(p)) ? &Data(p)->route : &d->route;
    if (route->waypoints && route->count > 0) {
      const Waypoint& wp = route->waypoints[route->current];
      cp.steeringPoint = Vec{double(wp.x), double(wp.y), double(wp.z)};
      const double follow = d->planeType ? 30000.0 : 30000.0;
      // A waypoint less than 30000 above the ground under the aircraft is flown by the terrain
      // hook: with ground at z 0, one at -20000 qualifies and one at -40000 does not. Action 3
      // waypoints are flown to directly.
      if (wp.z > GroundZ(t->position.x, t->position.y) - follow && wp.action != 3 && g.pilot.steerToPoint) {
        g.pilot.steerToPoint(t, -30000.0, 50000.0);
        d->antiCrash = 0;
        cp.steeringState = 1;
      } else {
        cp.steeringState = 0;
      }
      WaypointsAdvance(route, t->position, t);
    }
    cp.steeringFlag = 0;
    TaskHandleClear(&cp.target);
  } else if (leader) {
    cp.steeringPoint = station = WingmanStation(leader, w.formation, w.separation, s);
    AircraftData* ld = Data(leader);
    // The leader is airborne but less than 50000 above the ground, so the station may lie close to
    // the terrain.
    if (leader->position.z - GroundZ(leader->position.x, leader->position.y) > -50000.0 && ld && !ld->onGround) {
      WingmanSteerLow(t, leader);
    } else {
      d->antiCrash = 1;
      cp.steeringState = 0;
    }
    cp.steeringFlag = 1;
    cp.steeringDirection = leader->velocity;
    // A motionless leader gives no direction to match.
    if (leader->velocity.x == 0.0 && leader->velocity.y == 0.0 && leader->velocity.z == 0.0) cp.steeringFlag = 0;
  }
  if (p && !Ejected(p)) WingmanSelfCalls(t);
  GameTrace("wingman",
            "%d mode %d formation %d separation %d fire %d leader %d steer %.0f,%.0f,%.0f style %d %s "
            "combat %d station %.0f,%.0f,%.0f",
            s, w.mode, w.formation, w.separation, w.fireMode, g.leader, cp.steeringPoint.x,
            cp.steeringPoint.y, cp.steeringPoint.z, cp.steeringState, how, w.combat, station.x, station.y,
            station.z);
}

// Each answer is tried on its own, so one missile can bring a decoy, a turn and a call in the same
// pass. A range of 0 means no missile.
void WingmanReactToThreats(Task* t) {
  const int32_t s = SlotOf(t);
  AircraftData* d = Data(t);
  if (s < 0 || !d) return;
  WingmanRecord& w = g.w[s];
  const double r = g.pilot.incomingRange ? g.pilot.incomingRange(t) : 0.0;
  if (r != 0.0) {
    if (g.pilot.decoy && g.pilot.decoy(t, r)) WingmanSay(t, 9);
    if (g.pilot.defenceTurn && g.pilot.defenceTurn(t, r)) WingmanSay(t, 10);
    if (g.pilot.incomingMissile && g.pilot.incomingMissile(t, r)) WingmanSay(t, 11);
  }
  if (g.pilot.damageWarning && g.pilot.damageWarning(t)) WingmanSay(t, 12);
  // A badly damaged wingman turns its radio off, and status orders then go unanswered.
  if (g.pilot.damagedDescend && g.pilot.damagedDescend(t)) w.radio = 0;
  if (!d->radar.active) return;
  // The serial shifts the phase, so aircraft with different serials search on different ticks:
  // serial 3 searches at tick 509, then 1021.
  const int32_t tick = SchedGameTicks + t->defSerial;
  if (tick % 512 == 0 && WingmanFindBandit(t)) WingmanSay(t, 14);
  // Fire mode 0 is left out because WingmanCombatTick steps the radar scale itself while it looks
  // for its target.
  if (tick % 64 == 0 && w.fireMode != 0) {
    bool hostile = false;
    for (int i = 0; i < d->radar.count && i < kSensorContacts; ++i)
      if (Task* c = TaskHandleGet(&d->radar.contacts[i]); c && TaskIsHostile(t, c)) hostile = true;
    if (!hostile) SensorScaleStep(&d->radar);
  }
}

// Works the weapons by fire mode: 1 lets the pilot hook decide, 3 prepares but does not fire, 0
// takes one shot at the ordered target. Mode 0 does one step per call, so a shot takes several
// passes.
void WingmanCombatTick(Task* t) {
  const int32_t s = SlotOf(t);
  AircraftData* d = Data(t);
  if (s < 0 || !d) return;
  WingmanRecord& w = g.w[s];
  Task* locked = TaskHandleGet(&d->radar.lock);
  if (w.fireMode == 1) {
    const int32_t c = g.pilot.fireWeapon ? g.pilot.fireWeapon(t) : 0;
    // The hook has run by now; without a lock there is no target to record or announce.
    if (!locked) return;
    if (c == 3) {
      w.shotClass = 3;
      TaskHandleSet(&w.shotTarget, locked);
      WingmanSay(t, 5);
    } else if (c == 1) {
      WingmanSay(t, 7);
      w.shotClass = 1;
      TaskHandleSet(&w.shotTarget, locked);
      WingmanSay(t, 4);
    } else if (c == 2) {
      WingmanSay(t, 8);
      w.shotClass = 2;
      TaskHandleSet(&w.shotTarget, locked);
      WingmanSay(t, 3);
    }
  } else if (w.fireMode == 3 && locked) {
    if (!TaskIsHostile(t, locked)) {
      // Asks for another target only on every 32nd tick, which leaves time for the lock to change
      // between requests.
      if (SchedGameTicks % 32 == 0 && g.pilot.nextTarget) g.pilot.nextTarget(t);
    } else if (!d->stores.lockFlag) {
      // The hook toggles, so the door position is tested first: without a weapon lock the bay is
      // closed, with one it is opened.
      if (d->bayDoor != 0.0 && g.pilot.hatchToggle) g.pilot.hatchToggle(t);
    } else if (d->stores.inRange && StoresCountClass(&d->stores, 2) > 0) {
      WingmanSay(t, 6);
    } else if (d->bayDoor != 1.0 && g.pilot.hatchToggle) {
      g.pilot.hatchToggle(t);
    }
  } else if (w.fireMode == 0 && Player()) {
    TaskHandleRefresh(&w.myTarget);
    Task* mine = TaskHandleGet(&w.myTarget);
    if (!mine) {
      WingmanSay(t, 2);
      w.fireMode = 3;
      return;
    }
    if (StoresCountClass(&d->stores, 2) <= 0) {
      WingmanSay(t, 13);
      w.fireMode = 3;
      return;
    }
    bool found = false;
    for (int i = 0; i < d->radar.count && i < kSensorContacts; ++i)
      if (TaskHandleGet(&d->radar.contacts[i]) == mine) found = true;
    if (!found) {
      // The first five misses each step the radar scale; the sixth gives up and returns to holding
      // fire.
      if (w.searchSteps >= 5) {
        WingmanSay(t, 2);
        w.fireMode = 3;
      } else {
        SensorScaleStep(&d->radar);
        ++w.searchSteps;
      }
      return;
    }
    const int32_t sel = d->stores.selectedType;
    // First a missile must be selected, then the bay opened, then the lock moved to the ordered
    // target; only then does it fire.
    if (sel < 0 || StoresCount(&d->stores, sel) <= 0 || sel >= kWeaponTypes || WeaponTypeGet(sel).weaponClass != 2) {
      StoresCycleWeapon(&d->stores, 2, 1, 0);
    } else if (d->stores.cannotFire) {
      if (d->bayDoor != 1.0 && g.pilot.hatchToggle) g.pilot.hatchToggle(t);
    } else if (locked == mine) {
      if (g.pilot.fire) g.pilot.fire(t);
      w.shotClass = 2;
      TaskHandleSet(&w.shotTarget, mine);
      WingmanSay(t, 3);
      WingmanSay(t, 8);
      // Back to holding fire, so one order gives one missile.
      w.fireMode = 3;
    } else if (g.pilot.nextTarget) {
      g.pilot.nextTarget(t);
    }
  }
}

