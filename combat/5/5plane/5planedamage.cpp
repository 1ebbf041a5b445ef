// Damage of the aircraft's parts by blasts, its destruction, and the pilot's
// ejection. Main thread only.
#include <cmath>

#include "0sfx/0sfx.h"
#include "0trace/0trace.h"
#include "1model/1model.h"
#include "2world/2world.h"
#include "3view/3modeldraw.h"
#include "5explode/5explode.h"
#include "5plane/5plane.h"
#include "5play/5play.h"
#include "5session/5session.h"
#include "5tasktype/5tasktype.h"

namespace {

// Takes an aircraft from blast damage to its end, and lets its pilot leave before that.
// PlaneDamage spreads a blast over the parts and feeds part 0, the value that decides destruction.
// Once part 0 reaches 1, PlaneCheckDestroyed reports and logs the loss and ends the task; if the
// aircraft was airborne, it first has PlaneBlastNearby condemn its neighbours, which go at their
// own check. PlaneEject hands control, player number and camera to a new pilot task.
double Clamp01(double v) { return v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v; }

bool NetworkGame() {
  const Session* s = SessionGet();
  return s && s->gameMode == 2;
}

// Yields 0 when there is no model or first mesh, so the explosion size built on it is then 0 too.
double ModelRadius(const Task* t) {
  const ModelRecord* m = t->model;
  return m && m->levels >= 1 && m->mesh[0] ? double(m->mesh[0]->radius) : 0.0;
}

}  // namespace

void PlaneDamage(Task* task, const Vec& offset, double strength) {
  AircraftData* d = PlaneData(task);
  if (!d) return;
  // Outside network games, damage level 1 spares aircraft with player numbers below 128; computer
  // aircraft are still hurt.
  const bool immune = !NetworkGame() && task->player < 128 && SessionGetDamageLevel() == 1;
  double* p = d->damage.part;
  for (int32_t i = 0; i < kDamageParts; ++i) {
    const PlaneDamagePart& part = d->planeType->damageParts[i];
    const float at[3] = {part.x, part.y, part.z};
    const double amount = immune ? 0.0 : DamageFalloff(task, at, offset, strength) * 0.5;
    p[i] += amount;
    // Part 0 also takes 40 percent of what each other part receives: an amount of 0.25 on part 3
    // adds 0.1 here. Hits on outer parts alone can therefore destroy the aircraft in time.
    if (i != 0) p[0] = Clamp01(p[0] + amount * 0.4);
    p[i] = Clamp01(p[i]);
  }
}

void PlaneBlastNearby(const Vec& point) {
  for (int32_t k = 0; k < TaskLists.listCount[3]; ++k) {
    Task* t = TaskLists.list[3][k];
    if (t->priority < 0) continue;
    AircraftData* d = PlaneData(t);
    if (!d) continue;
    Vec v;
    VecSub(v, t->position, point);
    // Within 5000 units, which is 50 metres, the damage is total and skips the immunity test in
    // PlaneDamage. No task ends here, so this loop does not disturb the list it walks.
    if (VecLengthSq(v) < 5000.0 * 5000.0) d->damage.part[0] = 1.0;
  }
}

bool PlaneCheckDestroyed(Task* t) {
  AircraftData* d = PlaneData(t);
  if (!d || d->damage.part[0] < 1.0) return false;
  const Session* s = SessionGet();
  // 2.
  if (NetworkGame() && t->player == uint8_t(TaskLocalMachine)) {
    // Only the machine whose own player was lost raises the count and sends it.
    NetSetPlayerState(4);
    if (PlayerRecord* p = SessionCurrentPlayer()) NetSendDeaths(++p->deaths);
  }
  // 3.
  if (s) {
    AnnounceDestroyed(t, "C_TARGET", "C_PLANE");
    CountDestroyed(t);
  }
  GameTrace("destroyed", "%d at %.0f %.0f %.0f player %d controller %d ground %d", t->id,
            t->position.x, t->position.y, t->position.z, t->player, d->controls.controller,
            d->onGround);
  // 4.
  if (!d->onGround) PlaneBlastNearby(t->position);
  // 5.
  const int32_t craft = d->planeType->craft;
  if (craft == CRAFT_PLANE || craft == CRAFT_HELICOPTER)
    ExplosionCreate(t->position, t->velocity, 5, ModelRadius(t) * 1.5, 1, t->player);
  // 6.
  const TaskDef* name = t->taskDef;
  const int32_t x = int32_t(t->position.x), y = int32_t(t->position.y);
  if (t->player == kPlayerComputer) {
    // Computer aircraft log 3 if they hold a wingman slot and 4 if not.
    MissionLogAdd(d->wingmanSlot != -1 ? 3 : 4, name, x, y);
  } else if (t->player < 128 || t->player == kPlayerEjected) {
    MissionLogAdd(0, name, x, y);
    const double ground = WorldHeightAt(x, y, 0);
    // Height above ground is ground minus z, so 1 means lost below ten metres and 2 means higher
    // up. Aircraft already left by their player are logged here as well.
    MissionLogAdd(ground - t->position.z < 1000.0 ? 1 : 2, name, x, y);
  }
  // 7.
  if (NetworkGame()) NetSendTaskUpdate(t, UPDATE_DIE, nullptr, 0, 1);
  // 8.
  TaskEnd(t);
  return true;
}

void PlaneEject(Task* t) {
  AircraftData* d = PlaneData(t);
  const Session* s = SessionGet();
  if (!d || !s || s->gameMode != 1) return;
  // 1.-2.
  const int32_t r = RandomInt() & 31;
  Task* pilot = TaskCreateFromDef(t->parent, "EJECTMAN");
  AircraftData* p = PlaneData(pilot);
  // Leaves before anything on the aircraft has changed, so it keeps its controller and player
  // number.
  if (!p) return;
  // 3.
  const bool computer = t->player == kPlayerComputer;
  const int32_t device = d->controls.inputDevice;
  d->controls.controller = 0;
  p->controls.controller = computer ? 0 : 1;
  p->controls.inputDevice = computer ? 0 : device;
  // 4.
  pilot->player = t->player;
  if (t->player < 128) {
    // This flight's loss and ejection go to the mission's counters, which
    // the pilot's record takes when the flight ends: the record must not
    // count them too.
    CountScenario(SC_EJECTS);
    CountScenario(SC_ALLIED_PLANES_DESTR);
    t->player = kPlayerEjected;
  }
  // 5.
  t->listMask &= uint16_t(~(1u << 1));
  // 6. Out of the seat and ten metres up the aircraft's up axis.
  const Matrix& o = t->orientation;
  const Vec up{o.m[1][0], o.m[1][1], o.m[1][2]};
  const PlaneView& seat = d->planeType->views[0];
  // The seat position is in the aircraft's own axes and has to be turned into world axes before it
  // is added.
  Vec at{seat.x, seat.y, seat.z};
  MatRotateInv(at, o);
  VecAdd(pilot->position, t->position, at);
  for (int k = 0; k < 3; ++k) {
    double* c = k == 0 ? &pilot->position.x : k == 1 ? &pilot->position.y : &pilot->position.z;
    const double u = k == 0 ? up.x : k == 1 ? up.y : up.z;
    *c += u * 1000.0;
  }
  pilot->orientation = o;
  // With r from 0 to 31 the push runs from about 74.1 to 102.8, added along the up axis to the
  // aircraft's velocity.
  const double push = (8000000.0 + 100000.0 * r) / 108000.0;
  pilot->velocity = Vec{t->velocity.x + up.x * push, t->velocity.y + up.y * push,
                        t->velocity.z + up.z * push};
  // 7.
  if (CameraState* c = CameraGet(0))
    if (TaskHandleGet(&c->followed) == t) TaskHandleSet(&c->followed, pilot);
  // 8.
  p->ejectedPilot.ejected = 1;
  // With zero amplitude the limb entries in PlaneModelModifiers start at rest.
  p->ejectedPilot.parachute = p->ejectedPilot.limbPhase = p->ejectedPilot.limbAmplitude = 0.0;
  // 9. The body starts here, so that its first step keeps the tumble.
  SimBodyInit(&p->body);
  p->body.forcesOn = 1;
  // Centres the draw on zero: 0 gives -0.2 and 32767 gives 0.2, separately for each axis.
  p->body.spinX = (RandomInt() - 16383.5) / 16383.5 * 0.2;
  p->body.spinY = (RandomInt() - 16383.5) / 16383.5 * 0.2;
  p->body.spinZ = (RandomInt() - 16383.5) / 16383.5 * 0.2;
  // 10. His pistol.
  for (StoreSlot& slot : p->stores.slots)
    if (slot.type == 1) slot.rounds = 6;
  // 11.
  SfxPlayAt(pilot, nullptr, SFX_EJECT, &SfxCockpitLevelUpdate);
  GameTrace("eject",
            "%d pilot %d at %.0f %.0f %.0f vel %.1f %.1f %.1f push %.2f controller %d player %d "
            "aircraft controller %d player %d",
            t->id, pilot->id, pilot->position.x, pilot->position.y, pilot->position.z,
            pilot->velocity.x, pilot->velocity.y, pilot->velocity.z, push, p->controls.controller,
            pilot->player, d->controls.controller, t->player);
}
