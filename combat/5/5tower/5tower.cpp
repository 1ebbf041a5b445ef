/*
 * Runs control towers that answer a pilot's landing, emergency and takeoff calls by radio and
 * switch on the runway lights. A tower sleeps while it is far from the action but goes on working
 * through its event queue until it is destroyed. Each request has two handlers: the call picks a
 * runway and speaks, and the follow-up picks again and sets the lights. The choice rests on the
 * wind, on the runways near the tower and on the way the player's plane is standing, and the last
 * one made is kept for all towers together.
 */
#include "5tower/5tower.h"

#include <cmath>
#include <cstdio>

#include "0active/0active.h"
#include "0error/0error.h"
#include "0task/0task.h"
#include "0trace/0trace.h"
#include "1model/1model.h"
#include "3view/3modeldraw.h"
#include "4sim/4collide.h"
#include "5explode/5explode.h"
#include "5explode/5groundobj.h"
#include "5line/5line.h"
#include "5plane/5plane.h"
#include "5play/5play.h"
#include "5session/5pending.h"
#include "5radio/5radio.h"
#include "5session/5session.h"
#include "5tasktype/5tasktype.h"

namespace {

// 0 until a runway is chosen, then 1 for headings 360 and 180, or 2 for 90 and 270.
int32_t g_activeEnd = 0;

TowerData* Data(Task* t) { return static_cast<TowerData*>(t->data); }

bool Scenario() {
  const Session* s = SessionGet();
  return s && s->gameMode == 1;
}

// Squared to save the root. The limit of 4e12 used with it is a distance of 2,000,000 units.
double Distance2(const Task* a, const Task* b) {
  Vec d;
  VecSub(d, a->position, b->position);
  return VecLengthSq(d);
}

void TowerRunDormant(Task* t) {
  if (!SchedIsRunning()) return;
  ++t->stateTicks;
  if (ActiveIsNear(t, 0)) {
    // Returns to TowerRun, which pushed this state, and undoes its removal from the collision
    // lists.
    TaskPopState(t);
    CollideRegister(t, 2);
  }
  // A dormant tower still answers calls.
  if (!GroundTargetDestroyed(t, Data(t)->damage[0])) EventQueueTick(t, &Data(t)->queue);
}

void TowerRun(Task* t) {
  if (!SchedIsRunning()) return;
  if (ActiveIsFar(t, 0)) {
    TaskPushState(t, &TowerRunDormant);
    CollideUnregister(t, 2);
    return;
  }
  // Once destroyed, a tower no longer works through its queue, so calls go unanswered.
  if (!GroundTargetDestroyed(t, Data(t)->damage[0])) EventQueueTick(t, &Data(t)->queue);
}

void TowerDestroy(Task* t) {
  // Priority 0 means dormant, and a dormant tower has already left the collision lists.
  if (t->priority != 0) CollideUnregister(t, 2);
  // The queue lies inside the tower's data, so it is freed before the data is deleted.
  EventQueueFree(&Data(t)->queue);
  ModelRelease(t->model);
  t->model = nullptr;
  delete Data(t);
  t->data = nullptr;
}

void TowerDamage(Task* t, const Vec& offset, double strength) {
  Data(t)->damage[0] = DamageAdd(t, Data(t)->damage[0], offset, strength);
}

// The format must take exactly two integers, the tens of the heading as two digits: 270 is spoken
// as 2 and 7, 90 as 0 and 9.
void Speak(Task* tower, const char* format, int32_t heading) {
  char text[128];
  std::snprintf(text, sizeof text, format, heading / 100, heading % 100 / 10);
  RadioQueue(2, text, 0, 100, 0, tower, &RadioCheckAlways, 0, 0);
}

// The requester by its id: it may have ended since it asked.
Task* Requester(int32_t id) { return TaskFindById(id); }

// A requester that has ended counts as out of reach.
bool InReach(Task* tower, int32_t id) {
  const Task* r = Requester(id);
  return r && Distance2(tower, r) <= 4e12;
}

constexpr const char* kLanding = "T_ALPHA| |T_YACF| |T_LANDING| |T_ON| |T_RUNWAY| |T_%d|T_%d";
constexpr const char* kEmergency =
    "T_ALPHA| |T_YACF| |T_EMERGENCY| |T_LANDING| |T_ON| |T_RUNWAY| |T_%d|T_%d";
constexpr const char* kTakeoff = "T_ALPHA| |T_YACF| |T_TAKEOFF| |T_FROM| |T_RUNWAY| |T_%d|T_%d";

// Knows a tower by its type's Create function, and gives null for other tasks and for null.
EventQueue* TowerQueue(Task* t) {
  return t && t->taskDef && t->taskDef->type->Create == &TowerCreate ? &Data(t)->queue : nullptr;
}

std::string TowerState(const Task* t) {
  if (t->destroy != &TowerDestroy) return {};
  const auto* d = static_cast<const TowerData*>(t->data);
  return ErrorFormat("tower %s damage %.3f calls %d", t->priority == 0 ? "dormant" : "active",
                     d->damage[0], d->queue.count);
}

}  // namespace

// A new tower starts active and registered for collision; its first run far from the action puts
// it to sleep.
void TowerCreate(Task* t) {
  auto* d = new TowerData{};
  t->data = d;
  ModelLightsClear(d->damage);
  t->run = &TowerRun;
  t->destroy = &TowerDestroy;
  t->draw = &TaskDrawModel;
  EventQueueInit(&d->queue, 20);
  CollideRegister(t, 2);
  t->listMask |= 1u << 2;
}

// Finds the nearest runway line and which runway directions exist within 2,000,000 units of the
// tower.
void TowerRunwayScan(Task** line, int32_t* ns, int32_t* ew, Task* tower) {
  *line = nullptr;
  // Starting at the limit rather than at infinity keeps lines further away from being picked.
  double best = 4e12;
  for (int k = 0; k < TaskLists.count; ++k) {
    Task* t = TaskLists.list[0][k];
    if (t->priority == -1 || t->id < 0 || !t->taskDef || t->taskDef->type->typeId != 13) continue;
    const double d2 = Distance2(t, tower);
    if (d2 < best) *line = t, best = d2;
  }
  *ns = 0, *ew = 0;
  bool any = false;
  for (int32_t i = 0; i < kRunwayEntries; ++i) {
    Task* r = RunwayAt(i, nullptr);
    if (!r || Distance2(r, tower) >= 4e12) continue;
    any = true;
    // The y part of the forward axis: within about 18 degrees of the y axis a runway counts as
    // north-south, otherwise as east-west.
    if (std::fabs(r->orientation.m[2][1]) > 0.95)
      *ns = 1;
    else
      *ew = 1;
  }
  // With no runway in range north-south is assumed, so the caller has a direction to choose from.
  if (!any) *ns = 1;
}

int32_t TowerChooseRunway(Task* tower, int32_t switchLights) {
  Task* player = TaskFindPlayer(0);
  Vec wind;
  WindGet(wind);
  double best = 0;
  int32_t heading = 0, ns = 0, ew = 0;
  Task* line = nullptr;
  TowerRunwayScan(&line, &ns, &ew, tower);
  if (ns) {
    best = std::fabs(wind.y);
    heading = wind.y > 0 ? 180 : 360;
  }
  // The axis with the stronger wind wins, and a tie goes to east-west. Wind (3, -5) keeps 360,
  // while (6, -5) gives 270. In still air with both directions present the result is 90.
  if (ew && !(std::fabs(wind.x) < best)) heading = wind.x > 0 ? 270 : 90;
  // A player's plane on the ground overrides the wind if it points within about 37 degrees of an
  // existing runway direction, so the tower names the runway it is lined up with.
  if (player && (player->listMask & (1u << 3)) && PlaneData(player) && PlaneData(player)->onGround) {
    const double fx = player->orientation.m[2][0], fy = player->orientation.m[2][1];
    if (ns) {
      if (fy > 0.8) heading = 360;
      if (fy < -0.8) heading = 180;
    }
    if (ew) {
      if (fx > 0.8) heading = 90;
      if (fx < -0.8) heading = 270;
    }
  }
  if (line && switchLights) TowerSetRunwayLights(line, heading);
  g_activeEnd = heading == 360 || heading == 180 ? 1 : 2;
  GameTrace("tower", "%d runway %d end %d lights %s", tower->id, heading, g_activeEnd,
            line && switchLights ? "on" : "-");
  return heading;
}

void TowerSetRunwayLights(Task* line, int32_t heading) {
  auto* d = static_cast<LineData*>(line->data);
  // Set before the early return, so the lights come on even where the light sets are left as they
  // were.
  d->on = 1;
  const Session* s = SessionGet();
  if ((s && s->gameMode == 2) || !SchedIsRunning()) return;
  // Heading 90 clears set B and 360 clears set A; for 180 and 270 both are 1.
  d->lightSetB = heading == 90 ? 0 : 1;
  d->lightSetA = heading == 360 ? 0 : 1;
}

void TowerLandingCall(void* context, int32_t requester, void*) {
  Task* tower = static_cast<Task*>(context);
  if (!InReach(tower, requester) || EnemyNearPoint(tower->position.x, tower->position.y) || !Scenario())
    return;
  // The 0 leaves the lights alone; they wait for the follow-up.
  Speak(tower, kLanding, TowerChooseRunway(tower, 0));
}

void TowerEmergencyCall(void* context, int32_t requester, void*) {
  Task* tower = static_cast<Task*>(context);
  if (!InReach(tower, requester) || EnemyNearPoint(tower->position.x, tower->position.y) || !Scenario())
    return;
  Speak(tower, kEmergency, TowerChooseRunway(tower, 0));
}

// Unlike the landing calls, this one checks neither the requester's distance nor enemies nearby.
void TowerTakeoffCall(void* context, int32_t, void*) {
  Task* tower = static_cast<Task*>(context);
  if (!Scenario()) return;
  Speak(tower, kTakeoff, TowerChooseRunway(tower, 0));
}

void TowerLandingFollowUp(void* context, int32_t requester, void*) {
  Task* tower = static_cast<Task*>(context);
  // Checked again because the requester may have left or an enemy arrived since the call. The
  // runway is chosen afresh too, so it can differ from the one spoken if the wind has changed.
  if (!InReach(tower, requester) || EnemyNearPoint(tower->position.x, tower->position.y) || !Scenario())
    return;
  TowerChooseRunway(tower, 1);
}

void TowerEmergencyFollowUp(void* context, int32_t requester, void*) {
  Task* tower = static_cast<Task*>(context);
  // Enemies near the tower silence the emergency call but do not keep these lights off.
  if (!InReach(tower, requester) || !Scenario()) return;
  TowerChooseRunway(tower, 1);
}

void TowerTakeoffFollowUp(void* context, int32_t, void*) {
  Task* tower = static_cast<Task*>(context);
  if (!Scenario()) return;
  TowerChooseRunway(tower, 1);
}

int32_t TowerActiveRunwayEnd() { return g_activeEnd; }

void TowerTaskTypesInstall() {
  TaskType tower{};
  tower.Create = &TowerCreate;
  tower.Damage = &TowerDamage;
  tower.LocalEvent = &GroundObjectLocalEvent;
  tower.Save = &GroundObjectSave;
  tower.Load = &GroundObjectLoad;
  TaskTypeInstall("TASKTYPE_TOWER", tower);
  // Static, so the pointer passed on stays valid after this function returns. Each pair holds the
  // call first, then its follow-up.
  static const PlayTowerHooks hooks{&TowerQueue,
                                    {{&TowerLandingCall, &TowerLandingFollowUp},
                                     {&TowerEmergencyCall, &TowerEmergencyFollowUp},
                                     {&TowerTakeoffCall, &TowerTakeoffFollowUp}}};
  PlaySetTowerHooks(&hooks);
  GroundTraceAdd(&TowerState);
}
