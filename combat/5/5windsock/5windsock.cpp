/*
 * Runs the wind sock as a task: each tick samples the gusting wind, turns the model towards it and
 * feeds the wind's strength into the first of a chain of levels, which the draw callback then
 * hands to the model's parts. Far from the action the task pushes a dormant state and pops it once
 * it is near again. The task type must be installed before a sock can be created from a
 * definition.
 */
#include "5windsock/5windsock.h"

#include <algorithm>
#include <cmath>

#include "0active/0active.h"
#include "0error/0error.h"
#include "0math/0math.h"
#include "0task/0task.h"
#include "1model/1model.h"
#include "3view/3modeldraw.h"
#include "5explode/5explode.h"
#include "5explode/5groundobj.h"
#include "5session/5pending.h"
#include "5session/5session.h"
#include "5tasktype/5tasktype.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kModifiers = 40;
// Shared by all socks, so WindTaskDraw refills it just before its parts are drawn.
ModelModifier g_modifiers[kModifiers];

WindTaskData* Data(Task* t) { return static_cast<WindTaskData*>(t->data); }

void WindTaskRunDormant(Task* t) {
  if (!SchedIsRunning()) return;
  ++t->stateTicks;
  if (ActiveIsNear(t, 0)) TaskPopState(t);
}

void WindTaskPartDraw(Task*, PboMesh* mesh) { ModelModifierApply(mesh, g_modifiers, 34, 35); }

void WindTaskDraw(Task* t) {
  for (ModelModifier& m : g_modifiers) m = ModelModifier{0, 0, 0, 0, nullptr, 0, 2};
  g_modifiers[34] = ModelModifier{16.0, 0.025, 0, 0, Data(t)->levels, kSockLevels, 7};
  TaskDrawModelParts(t, &WindTaskPartDraw);
}

void WindTaskDestroy(Task* t) {
  ModelRelease(t->model);
  t->model = nullptr;
  delete Data(t);
  t->data = nullptr;
}

std::string WindState(const Task* t) {
  // The trace may pass any task; the destroy callback identifies a sock before its data is cast.
  if (t->destroy != &WindTaskDestroy) return {};
  const auto* d = static_cast<const WindTaskData*>(t->data);
  return ErrorFormat("windsock heading %.4f level0 %.4f", d->heading, d->levels[0]);
}

}  // namespace

void WindTaskCreate(Task* t) {
  t->destroy = &WindTaskDestroy;
  t->run = &WindTaskRun;
  t->draw = &WindTaskDraw;
  auto* d = new WindTaskData{};
  d->firstTick = 1;
  t->data = d;
}

void WindTaskRun(Task* t) {
  if (!SchedIsRunning()) return;
  if (ActiveIsFar(t, 0)) {
    TaskPushState(t, &WindTaskRunDormant);
    return;
  }
  WindTaskData* d = Data(t);
  Vec wind;
  TurbulenceGet(wind, 0, 500.0);
  if (SessionNoWind()) wind = Vec{0, 0, 0};
  while (d->heading > 2 * kPi) d->heading -= 2 * kPi;
  while (d->heading < 0) d->heading += 2 * kPi;
  const double speed = std::sqrt(wind.x * wind.x + wind.y * wind.y);
  if (speed != 0) {
    // Wind along +x with heading 0 gives 5 pi / 2, which wraps to a turn of pi / 2.
    double delta = 5 * kPi / 2 - std::atan2(wind.y, wind.x) - d->heading;
    if (delta > kPi) delta -= 2 * kPi;
    if (d->firstTick) {
      d->heading += delta;
      d->firstTick = 0;
    } else {
      // Below 0.4 the sock does not turn; from 1.4 upwards it turns by 0.00625 of the difference
      // per tick.
      const double k = std::clamp(speed - 0.4, 0.0, 1.0);
      d->heading += k * 0.0625 * delta * 0.1;
    }
    Matrix x, y;
    MatRotationX(x, -kPi / 2);
    MatRotationY(y, d->heading);
    MatMultiply(t->orientation, x, y);
  }
  const double strength = std::clamp(speed * 0.024, 0.0, 1.0);
  d->levels[0] = strength;
  const double flutter = 0.01 * strength;
  // Runs from the tail forwards, so each level reads its neighbour's value of the previous tick
  // and a gust moves one segment per tick.
  for (int i = kSockLevels - 1; i >= 1; --i) {
    d->levels[i] += (d->levels[i - 1] - d->levels[i]) * 0.25 + (RandomInt() * 2 / 32767.0 - 1) * flutter;
    d->levels[i] = std::clamp(d->levels[i], 0.0, 1.0);
  }
}

void WindSockTaskTypesInstall() {
  TaskType wind{};
  wind.Create = &WindTaskCreate;
  wind.Save = &GroundObjectSave;
  wind.Load = &GroundObjectLoad;
  TaskTypeInstall("TASKTYPE_WIND", wind);
  GroundTraceAdd(&WindState);
}
