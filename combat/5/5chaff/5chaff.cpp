/*
 * Releases a radar decoy as a task that flies by itself. ChaffTaskTypesInstall registers the type,
 * ChaffRelease creates the task and sets its start, and ChaffRun moves it until its life runs out.
 * The type must be installed before a release, because ChaffRelease writes into the ChaffData that
 * ChaffCreate allocates. z grows downwards, so falling adds to it.
 */
#include "5chaff/5chaff.h"

#include "0sfx/0sfx.h"
#include "0task/0task.h"
#include "2world/2world.h"
#include "5play/5play.h"
#include "5session/5pending.h"
#include "5tasktype/5tasktype.h"

namespace {

ChaffData* Data(Task* t) { return static_cast<ChaffData*>(t->data); }

void ChaffDestroy(Task* t) {
  delete Data(t);
  t->data = nullptr;
}

}  // namespace

Task* ChaffRelease(const Vec& p, const Vec& v, const Vec& d) {
  Task* play = PlayGetTask();
  if (!play) return nullptr;
  Task* t = TaskCreateFromDef(play, "CHAFF");
  t->position = p;
  // 300 km/h is 8333.3 cm a second, which at 30 ticks a second makes 277.78 a tick.
  t->velocity = Vec{v.x - 277.77777777777777 * d.x, v.y - 277.77777777777777 * d.y,
                    v.z - 277.77777777777777 * d.z};
  MatIdentity(t->orientation);
  ChaffData* c = Data(t);
  c->life = 60;
  c->groundHeight = WorldHeightAt(int32_t(p.x), int32_t(p.y), 0);
  // The sound stays where the cloud was released.
  SfxPlayAt(play, &t->position, 11, nullptr);
  PlayTraceTask("task+", t);
  return t;
}

void ChaffCreate(Task* t) {
  t->run = &ChaffRun;
  t->destroy = &ChaffDestroy;
  auto* c = new ChaffData{};
  c->signature[0] = 1.0;
  c->signature[1] = 0.0;
  t->data = c;
  t->listMask |= 1u << 4;
  c->trail = TrailCreate(t, 15, 4, 8, 5000, int32_t((1u << 30) + 200u));
}

void ChaffRun(Task* t) {
  if (!SchedIsRunning()) return;
  ChaffData* c = Data(t);
  // Life 60 gives 60 moving runs, counting 59 down to 0; the 61st reaches -1 and ends the task.
  if (--c->life >= 0) {
    t->velocity.z += 1.088888888888889;
    t->velocity = Vec{t->velocity.x * 0.999, t->velocity.y * 0.999, t->velocity.z * 0.999};
    t->position = Vec{t->position.x + t->velocity.x, t->position.y + t->velocity.y,
                      t->position.z + t->velocity.z};
    c->groundHeight = WorldHeightAt(int32_t(t->position.x), int32_t(t->position.y), 0);
    // A larger z is lower: the cloud has sunk below the terrain, so it is put back on it and
    // stopped.
    if (t->position.z > c->groundHeight) {
      t->position.z = c->groundHeight;
      t->velocity = Vec{0, 0, 0};
    }
    if (c->trail) TrailAddPoint(c->trail, t->position, 1024);
    return;
  }
  PlayTraceTask("task-", t);
  TaskEnd(t);
}

const double* ChaffSignature(Task* t) { return Data(t)->signature; }

void ChaffReleaseFrom(Task* a) {
  const Vec forward{a->orientation.m[2][0], a->orientation.m[2][1], a->orientation.m[2][2]};
  ChaffRelease(a->position, a->velocity, forward);
}

void ChaffTaskTypesInstall() {
  TaskType chaff{};
  chaff.Create = &ChaffCreate;
  chaff.NetState = &ChaffSignature;
  TaskTypeInstall("TASKTYPE_CHAFF", chaff);
}
