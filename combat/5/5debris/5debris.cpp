/*
 * Throws explosion pieces as separate tasks and moves each until it hits the ground or its
 * lifetime runs out. DebrisLoad has to run first, as it fills the shared model and spin.
 * DebrisSpawn makes tasks from the DEBRIS definition and counts on DebrisTaskCreate having
 * attached their DebrisData. DebrisRun then steps a piece tick by tick, and DebrisDestroy gives
 * back its record and model reference.
 */
#include "5debris/5debris.h"

#include "0file/0file.h"
#include "0task/0task.h"
#include "0trace/0trace.h"
#include "1model/1model.h"
#include "2world/2world.h"
#include "3view/3modeldraw.h"
#include "5play/5play.h"
#include "5session/5pending.h"
#include "5tasktype/5tasktype.h"

namespace {

ModelRecord* g_model = nullptr;
Matrix g_spin;

DebrisData* Data(Task* t) { return static_cast<DebrisData*>(t->data); }

void DebrisDestroy(Task* t) {
  delete Data(t);
  t->data = nullptr;
  ModelRelease(t->model);
  t->model = nullptr;
}

void AddTrailPoint(Task* t) {
  if (Data(t)->trail) TrailAddPoint(Data(t)->trail, t->position, 256);
}

}  // namespace

void DebrisLoad() {
  g_model = ModelGet(GetScenarioDir(), "D00A");
  MatFromAngles(g_spin, 0.05, 0.03, 0.06);
}

void DebrisRelease() {
  ModelRelease(g_model);
  g_model = nullptr;
}

ModelRecord* DebrisModel() { return g_model; }

void DebrisTaskCreate(Task* t) {
  t->run = &DebrisRun;
  t->destroy = &DebrisDestroy;
  t->draw = &TaskDrawModel;
  t->data = new DebrisData{kDebrisLifetime, 0, nullptr};
  Data(t)->trail = TrailCreate(t, 24, 1, -12, 5000, int32_t((1u << 30) + 200u));
}

void DebrisSpawn(const Vec& p, const Vec& v, int32_t kind, double strength) {
  // Truncates, so strength 250 gives 2 pieces and 99.9 gives none.
  const int32_t n = int32_t(strength * 0.01);
  Task* play = PlayGetTask();
  if (n < 1 || !play) return;
  for (int32_t i = 0; i < n; ++i) {
    Task* t = TaskCreateFromDef(play, "DEBRIS");
    // Whatever model the definition names, the pieces draw the debris model
    // (one reference each, released with the piece).
    ModelRelease(t->model);
    t->model = g_model ? ModelGet(GetScenarioDir(), "D00A") : nullptr;
    t->position = p;
    t->position.z -= 200;  // 2 m up
    // With strength 250 and a random 0.5, s is trunc(0.75 x 62.5) = 46 km/h; that makes
    // trunc(42.59) = 42 units a tick, and the factor 0.7 below leaves 29.4.
    const int32_t s = int32_t((RandomUnit() + 0.25) * strength * 0.25);
    const double speed = int32_t(100000 * s * 9.259259259259259e-06);
    // Separate variables fix the order of the random draws, which function arguments would not.
    const int32_t r1 = RandomInt(), r2 = RandomInt(), r3 = RandomInt(), r4 = RandomInt(),
                  r5 = RandomInt(), r6 = RandomInt();
    Vec d{double(r1 - r2), double(r3 - r4), double(r5 - r6)};
    // World z points down: a draw of 500 becomes -500, then -3500, so the direction has an upward
    // part before the thrower's velocity is added.
    if (kind != 0) {
      if (d.z > 0) d.z = -d.z;
      d.z -= 3000;
    }
    VecSetLength(d, speed * 0.7);
    t->velocity = Vec{d.x + 0.25 * v.x, d.y + 0.25 * v.y, d.z + 0.25 * v.z};
    const int32_t a = RandomInt(), b = RandomInt(), c = RandomInt();
    MatFromAngles(t->orientation, a, b, c);
    DebrisData* data = Data(t);
    data->lifetime = kDebrisLifetime;
    data->groundHeight = WorldHeightAt(int32_t(t->position.x), int32_t(t->position.y), 0);
  }
  GameTrace("debris", "pieces %d at %.0f %.0f %.0f", n, p.x, p.y, p.z);
}

void DebrisRun(Task* t) {
  if (!SchedIsRunning()) return;
  DebrisData* d = Data(t);
  // Counts down before the test, so a lifetime of 210 ends the piece on its 210th run, without a
  // last move.
  if (d->lifetime > 0) --d->lifetime;
  if (d->lifetime == 0) {
    TaskEnd(t);
    return;
  }
  Matrix m;
  MatMultiply(m, t->orientation, g_spin);
  t->orientation = m;
  // 980 cm/s² at 30 ticks a second is 980 / 900 per tick. The new velocity, after drag, moves the
  // piece.
  t->velocity.z += 1.088888888888889;
  t->velocity = Vec{t->velocity.x * 0.997, t->velocity.y * 0.997, t->velocity.z * 0.997};
  t->position = Vec{t->position.x + t->velocity.x, t->position.y + t->velocity.y,
                    t->position.z + t->velocity.z};
  d->groundHeight = WorldHeightAt(int32_t(t->position.x), int32_t(t->position.y), 0);
  // Larger z is lower, so this holds once the piece is below the terrain.
  if (d->groundHeight < t->position.z) {
    GameTrace("debris", "%d down at %.0f %.0f %.0f after %d ticks", t->id, t->position.x,
              t->position.y, t->position.z, kDebrisLifetime - d->lifetime);
    TaskEnd(t);
    return;
  }
  AddTrailPoint(t);
}
