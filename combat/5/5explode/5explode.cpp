/*
 * Deals blast damage, runs explosions as short tasks and keeps smoking wrecks. ExplosionCreate
 * damages the task lists at once, then makes a task under the play task, whose first run shows the
 * fireball, plays the sound, throws debris and ends it. ExplodeTaskTypesInstall has to come before
 * either kind of task is made, because the creators fill in data that the code here then uses
 * unchecked. The blast-sound clock, the trace describers and the play hooks are shared by the
 * whole file.
 */
#include "5explode/5explode.h"

#include "0active/0active.h"
#include "0error/0error.h"
#include "0sfx/0sfx.h"
#include "0task/0task.h"
#include "0trace/0trace.h"
#include "1model/1model.h"
#include "3view/3modeldraw.h"
#include "5debris/5debris.h"
#include "5explode/5groundobj.h"
#include "5play/5play.h"
#include "5session/5pending.h"
#include "5tasktype/5tasktype.h"

namespace {

constexpr const char* kSource = "../5/5explode";
int32_t g_lastSoundTick = 0;

// A priority of -1 marks an ended task, which a list may still hold, so code that walks the lists
// has to skip it.
bool Live(const Task* t) { return t && t->priority != -1 && t->id >= 0; }

// Returns -1 when there is no model, no level or no first mesh, so a caller can tell that from a
// real radius.
double ModelRadius(const Task* t) {
  return t->model && t->model->levels > 0 && t->model->mesh[0] ? t->model->mesh[0]->radius : -1;
}

void ExplosionDestroy(Task* t) {
  delete static_cast<ExplosionData*>(t->data);
  t->data = nullptr;
}

void ExplosionRun(Task* t) {
  auto* d = static_cast<ExplosionData*>(t->data);
  ExplosionFireballs(t, d->kind, d->strength);
  // Debris gets a fifth of the blast: strength 1000 throws it with 200. It starts with the
  // exploding object's velocity, since the task's own is zero.
  if (d->debris) DebrisSpawn(t->position, d->velocity, d->kind, 0.2 * d->strength);
  TaskEnd(t);
}

WreckData* Wreck(Task* t) { return static_cast<WreckData*>(t->data); }

// The address of this handler also identifies a wreck: GroundState compares t->destroy with it.
void WreckDestroy(Task* t) {
  ModelRelease(t->model);
  t->model = nullptr;
  delete Wreck(t);
  t->data = nullptr;
}

// Stands in for WreckRun while the wreck is far away, so smokeTicks does not run down until
// popping the state brings WreckRun back.
void WreckSleep(Task* t) {
  ++t->stateTicks;
  if (ActiveIsNear(t, 0)) TaskPopState(t);
}

}  // namespace

// Below 1000 the sound is 23, from 1000 it is 22 and from 2000 it is 21; kinds 4 and 5 ignore the
// strength. On false the outputs are left unset.
bool ExplosionKindLook(int32_t kind, double strength, int32_t* fireball, int32_t* sound) {
  const int32_t bySize = strength < 1000 ? 23 : strength < 2000 ? 22 : 21;
  switch (kind) {
    case 0: *fireball = 0, *sound = bySize; return true;
    case 1: case 3: *fireball = 1, *sound = bySize; return true;
    case 2: *fireball = 2, *sound = bySize; return true;
    case 4: *fireball = 4, *sound = 26; return true;
    case 5: *fireball = 0, *sound = 27; return true;
    default: return false;
  }
}

void BlastDamage(int32_t list, const Vec& centre, double strength, int32_t attacker) {
  if (list < 1 || list >= kTaskLists) return;
  for (int32_t k = 0; k < TaskLists.listCount[list]; ++k) {
    Task* t = TaskLists.list[list][k];
    if (!Live(t)) continue;
    // A task without a model has no radius to be reached within: no damage.
    const double r = ModelRadius(t);
    if (r < 0) continue;
    Vec offset{centre.x - t->position.x, centre.y - t->position.y, centre.z - t->position.z};
    const double reach = 2 * r;
    // Compares squares to avoid a root, and the limit itself is out of reach: with a radius of
    // 500, a blast 999 away hits and one 1000 away does not.
    if (VecLengthSq(offset) >= reach * reach) continue;
    const TaskType* type = t->taskDef ? t->taskDef->type : nullptr;
    // The Damage handler serves here as a sign that the type can be hurt; it is not called from
    // this loop. The message goes to LocalEvent.
    if (!type || !type->Damage) continue;
    // A task of this machine takes the update at once through its LocalEvent handler.
    DamageMessage m{SchedGameTicks, 3, offset, strength, attacker};
    if (type->LocalEvent) type->LocalEvent(t, &m);
  }
}

void ExplosionCreate(const Vec& p, const Vec& v, int32_t kind, double strength, int32_t debris,
                     int32_t attacker) {
  if (strength == 0) return;
  // Damage comes before the check for a play task, so it is dealt even when no explosion task can
  // be made.
  for (int32_t list : {3, 6, 2, 7}) BlastDamage(list, p, strength, attacker);
  Task* play = PlayGetTask();
  if (!play) return;
  Task* t = TaskCreateFromDef(play, "EXPLOSION");
  t->position = p;
  t->velocity = Vec{0, 0, 0};
  MatIdentity(t->orientation);
  auto* d = static_cast<ExplosionData*>(t->data);
  d->velocity = v;
  // Kinds 1 and 3 look and sound the same in ExplosionKindLook, so storing 1 changes nothing
  // visible.
  d->kind = kind == 3 ? 1 : kind;
  d->strength = strength;
  d->debris = debris;
}

bool ExplosionFireballs(Task* t, int32_t kind, double strength) {
  int32_t fireball = 0, sound = 0;
  if (!ExplosionKindLook(kind, strength, &fireball, &sound))
    FatalError("Illegal explosion type", kSource, 166);
  FireballCreate(t, t->position, fireball, strength);
  // One clock serves all explosions: after a sound at tick 100, tick 109 stays silent and tick 110
  // is heard.
  const bool heard = SchedGameTicks - g_lastSoundTick > 9;
  if (heard) {
    g_lastSoundTick = SchedGameTicks;
    SfxPlayAt(PlayGetTask(), &t->position, sound, nullptr);
  }
  GameTrace("explosion", "kind %d fireball %d sound %d strength %.0f at %.0f %.0f %.0f", kind,
            fireball, heard ? sound : -1, strength, t->position.x, t->position.y, t->position.z);
  return heard;
}

// Needed when the game ticks start again: with 5000 left in the clock, the difference would be
// negative and blasts silent until tick 5010.
void ExplosionReset() { g_lastSoundTick = 0; }

void ExplosionTaskCreate(Task* t) {
  t->data = new ExplosionData{};
  t->run = &ExplosionRun;
  t->destroy = &ExplosionDestroy;
  t->draw = nullptr;  // the fireballs draw themselves
}

void WreckCreate(const Vec& p) {
  Task* play = PlayGetTask();
  if (!play) return;
  Task* t = TaskCreateFromDef(play, "WRECK");
  t->position = p;
  t->velocity = Vec{0, 0, 0};
  MatIdentity(t->orientation);
  Wreck(t)->smokeTicks = kWreckSmokeTicks;
  GameTrace("wreck", "%d at %.0f %.0f %.0f", t->id, p.x, p.y, p.z);
}

void WreckTaskCreate(Task* t) {
  t->run = &WreckRun;
  t->draw = &TaskDrawModel;
  t->destroy = &WreckDestroy;
  t->data = new WreckData{kWreckSmokeTicks, nullptr};
  // The data has to exist first, because the trail is stored in it.
  Wreck(t)->trail = TrailCreate(t, 300, 3, -8, 5000, int32_t((1u << 30) + 200u));
}

void WreckRun(Task* t) {
  if (!SchedIsRunning()) return;
  if (ActiveIsFar(t, 0)) {
    TaskPushState(t, &WreckSleep);
    return;
  }
  WreckData* d = Wreck(t);
  if (d->smokeTicks <= 0) return;
  --d->smokeTicks;
  if (d->trail) TrailAddPoint(d->trail, t->position, 1024);
  // After the last point the trail is ended and its pointer cleared, so later runs cannot touch
  // it; the wreck task itself goes on.
  if (d->smokeTicks == 0 && d->trail) {
    TaskEnd(d->trail);
    d->trail = nullptr;
  }
}

namespace {

constexpr int kTraceFns = 12;
GroundTraceFn g_trace[kTraceFns] = {};
PlayGroundHooks g_hooks{};

std::string TraceState(const Task* t) {
  for (GroundTraceFn fn : g_trace)
    if (fn) {
      std::string s = fn(t);
      if (!s.empty()) return s;
    }
  return {};
}

// Tells tasks apart by their handlers, and must do so before the cast, as data has a different
// type in each family.
std::string GroundState(const Task* t) {
  if (t->destroy != WreckDestroy && (!t->taskDef || t->taskDef->type->Create != &GroundObjectCreate))
    return {};
  if (t->destroy == WreckDestroy)
    return ErrorFormat("wreck smoke %d", static_cast<const WreckData*>(t->data)->smokeTicks);
  const auto* d = static_cast<const GroundObjectData*>(t->data);
  return ErrorFormat("%s damage %.3f", t->priority == 0 ? "dormant" : "active", d->parts[0]);
}

}  // namespace

// Adding the same function twice has no effect, so the install may be repeated. Once all 12 slots
// are taken, a further one is not added.
void GroundTraceAdd(GroundTraceFn fn) {
  for (GroundTraceFn& slot : g_trace) {
    if (slot == fn) return;
    if (!slot) {
      slot = fn;
      return;
    }
  }
}

void ExplodeTaskTypesInstall() {
  TaskType explosion{};
  explosion.Create = &ExplosionTaskCreate;
  TaskTypeInstall("TASKTYPE_EXPLOSION", explosion);
  TaskType wreck{};
  wreck.Create = &WreckTaskCreate;
  TaskTypeInstall("TASKTYPE_WRECK", wreck);
  TaskType debris{};
  debris.Create = &DebrisTaskCreate;
  TaskTypeInstall("TASKTYPE_DEBRIS", debris);
  TaskType ground{};
  ground.Create = &GroundObjectCreate;
  ground.Damage = &GroundObjectDamage;
  ground.LocalEvent = &GroundObjectLocalEvent;
  ground.Save = &GroundObjectSave;
  ground.Load = &GroundObjectLoad;
  // Row 9 ("TASKTYPE_MSEA" of the ground family) is shadowed by the ship row of
  // the same name; only the last row of a name takes handlers.
  for (const char* row : {"TASKTYPE_GROUND", "TASKTYPE_AIRPORT", "TASKTYPE_FACTORY",
                          "TASKTYPE_SEA", "TASKTYPE_MILITARY"})
    TaskTypeInstall(row, ground);
  // Carries over the terrain hook already set, so GroundSetTerrainObjectsInit may be called before
  // or after the install.
  g_hooks = PlayGroundHooks{&DebrisLoad, &DebrisRelease, &ExplosionReset, g_hooks.terrainObjectsInit,
                            &TraceState};
  PlaySetGroundHooks(&g_hooks);
  GroundTraceAdd(&GroundState);
}

void GroundSetTerrainObjectsInit(TaskFn init) {
  g_hooks.terrainObjectsInit = init;
  PlaySetGroundHooks(&g_hooks);
}
