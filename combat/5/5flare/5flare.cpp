/*
 * Flies a flare from ejection to burn-out. FlareLaunch creates a task from the "FLARE" definition,
 * relies on FlareCreate having attached its data, then sets the motion and counters; FlareRun
 * burns, fades, moves and finally ends it. The task type must be installed and the definition read
 * before the first launch.
 */
#include "5flare/5flare.h"

#include <algorithm>

#include "0sfx/0sfx.h"
#include "0task/0task.h"
#include "2world/2world.h"
#include "3view/3modeldraw.h"
#include "5play/5play.h"
#include "5session/5pending.h"
#include "5tasktype/5tasktype.h"

namespace {

FlareData* Data(Task* t) { return static_cast<FlareData*>(t->data); }

void FlareDestroy(Task* t) {
  delete Data(t);
  t->data = nullptr;
}

}  // namespace

Task* FlareLaunch(const Vec& p, const Vec& v, const Vec& d) {
  Task* play = PlayGetTask();
  if (!play) return nullptr;
  Task* t = TaskCreateFromDef(play, "FLARE");
  t->position = p;
  // The flare keeps the launcher's velocity and is thrown against d. For a unit d that is about
  // 278 cm per tick, or 300 km/h at 30 ticks a second.
  t->velocity = Vec{v.x - 277.77777777777777 * d.x, v.y - 277.77777777777777 * d.y,
                    v.z - 277.77777777777777 * d.z};
  MatIdentity(t->orientation);
  FlareData* f = Data(t);
  f->burnTicks = 60;
  f->intensity = 512;
  f->groundHeight = WorldHeightAt(int32_t(p.x), int32_t(p.y), 0);
  SfxPlayAt(play, &t->position, 11, nullptr);
  PlayTraceTask("task+", t);
  return t;
}

namespace {
// The burning flare is a glow of its intensity (512 at launch: no lens flares).
void FlareDraw(Task* t) {
  if (const FlareData* f = Data(t)) GlowDraw(t->position, f->intensity, 0);
}
}  // namespace

void FlareCreate(Task* t) {
  auto* f = new FlareData{};
  f->signature[0] = 0.0;
  f->signature[1] = 1.0;
  t->data = f;
  t->listMask |= 1u << 4;
  t->run = &FlareRun;
  t->destroy = &FlareDestroy;
  t->draw = &FlareDraw;
  f->trail = TrailCreate(t, 15, 0, -8, 5000, int32_t((1u << 30) + 200u));
}

void FlareRun(Task* t) {
  if (!SchedIsRunning()) return;
  FlareData* f = Data(t);
  if (f->burnTicks > 0) --f->burnTicks;
  // Run 60 ends the burn and also takes the first fade step, to 507. After 102 steps 2 is left,
  // and the clamp makes the 103rd step, on run 162, land on exactly 0.
  if (f->burnTicks == 0 && f->intensity > 0) f->intensity = std::max(f->intensity - 5, 0);
  if (f->burnTicks == 0 && f->intensity == 0) {
    PlayTraceTask("task-", t);
    TaskEnd(t);
    return;
  }
  // Gravity: 980 cm/s² over 30² ticks, positive because z points down. With the 0.999 drag the
  // fall levels off near 1088 cm per tick.
  t->velocity.z += 1.088888888888889;
  t->velocity = Vec{t->velocity.x * 0.999, t->velocity.y * 0.999, t->velocity.z * 0.999};
  t->position = Vec{t->position.x + t->velocity.x, t->position.y + t->velocity.y,
                    t->position.z + t->velocity.z};
  f->groundHeight = WorldHeightAt(int32_t(t->position.x), int32_t(t->position.y), 0);
  // A larger z is below the ground. Gravity pulls a resting flare under again each tick, and this
  // puts it back.
  if (t->position.z > f->groundHeight) {
    t->position.z = f->groundHeight;
    t->velocity = Vec{0, 0, 0};
  }
  if (f->trail) TrailAddPoint(f->trail, t->position, f->intensity);
}

// The pointer leads into the flare's own data and is good only until FlareDestroy.
const double* FlareNetState(Task* t) { return Data(t)->signature; }

void FlareLaunchFrom(Task* a) {
  const Vec forward{a->orientation.m[2][0], a->orientation.m[2][1], a->orientation.m[2][2]};
  FlareLaunch(a->position, a->velocity, forward);
}

void FlareTaskTypesInstall() {
  TaskType flare{};
  flare.Create = &FlareCreate;
  flare.NetState = &FlareNetState;
  TaskTypeInstall("TASKTYPE_FLARE", flare);
}
