/*
 * Runs ground stations: batteries that pick a target and fire, and radars that look for the local
 * player's aircraft. Creation allocates the station's data and sets the task's callbacks; after
 * that StationRun works while the station is near an activation box and StationSleep takes over
 * while it is far. Damage only adds up when a blast arrives, and the next run of either function
 * turns full damage into an explosion and a wreck. That check comes before the step, because
 * ending the task frees the data the step would use.
 */
#include "5station/5station.h"

#include "0active/0active.h"
#include "0error/0error.h"
#include "0task/0task.h"
#include "0trace/0trace.h"
#include "1model/1model.h"
#include "3view/3modeldraw.h"
#include "4sim/4collide.h"
#include "5explode/5explode.h"
#include "5explode/5groundobj.h"
#include "5play/5play.h"
#include "5sensor/5sensor.h"
#include "5session/5pending.h"
#include "5tasktype/5tasktype.h"
#include "5weaptype/5weaptype.h"

namespace {

constexpr const char* kSource = "../5/5station";

StationData* Data(Task* t) { return static_cast<StationData*>(t->data); }

// True means the task has been ended, so the caller must not step it.
bool Destroyed(Task* t) {
  StationData* d = Data(t);
  if (d->damage < 1.0) return false;
  CountDestroyed(t);
  AnnounceDestroyed(t, "C_GROUND| |C_INSTALLATION", "C_GROUND| |C_INSTALLATION");
  // Without a usable mesh the radius is 0; a mesh radius of 300 gives an explosion size of 450.
  const double radius = t->model && t->model->levels > 0 && t->model->mesh[0] ? t->model->mesh[0]->radius : 0;
  ExplosionCreate(t->position, Vec{0, 0, 0}, 1, 1.5 * radius, 0, -1);
  MissionLogAdd(7, t->taskDef, int32_t(t->position.x), int32_t(t->position.y));
  WreckCreate(t->position);
  // Comes last, as the calls above still read the task's model, definition and position.
  TaskEnd(t);
  return true;
}

// A battery picks a target in its weapon's range band and fires at it; its
// rounds fly on after the target is gone.
void BatteryStep(Task* t) {
  StationData* d = Data(t);
  StoresAcquireTarget(t, &d->stores, &d->target);
  TaskHandleRefresh(&d->target);
  if (Task* target = TaskHandleGet(&d->target)) StoresFireAt(t, &d->stores, &d->rounds, target);
  GunRoundsUpdate(&d->rounds, t, 0, 0);
  if (!TaskHandleGet(&d->target) && d->loopSound) {
    TaskEnd(d->loopSound);
    // Cleared so that the sound task is not ended again on the next tick without a target.
    d->loopSound = nullptr;
  }
}

void Step(Task* t) {
  switch (Data(t)->kind) {
    case 0: BatteryStep(t); break;
    case 1: StationRadarTick(t); break;
    default: FatalError("Illegal station type!", kSource, 200);
  }
}

void StationSleep(Task* t) {
  ++t->stateTicks;
  if (ActiveIsNear(t, 0)) {
    TaskPopState(t);
    // Restores the registration StationRun removed on parking. The waking tick still takes its
    // step below.
    CollideRegister(t, 2);
  }
  // A parked station keeps firing and watching.
  if (!Destroyed(t)) Step(t);
}

void StationDestroy(Task* t) {
  // The tracer list holds the address of rounds inside the data, so it must let go before the
  // delete.
  TracerUnregister(&Data(t)->rounds);
  // Priority 0 means parked, and a parked station has already left the collision list.
  if (t->priority != 0) CollideUnregister(t, 2);
  ModelRelease(t->model);
  t->model = nullptr;
  delete Data(t);
  t->data = nullptr;
}

template <int Kind, int Slots, int Weapon>
void Create(Task* t) {
  // Has to run first: it allocates the data and sets up the stores that the loop fills. With 4
  // slots and weapon 8, slots 0 to 3 each get weapon 8; a radar has 0 slots and loads nothing.
  StationCreate(t);
  Data(t)->kind = Kind;
  Data(t)->storeSlots = Slots;
  Data(t)->weaponType = Weapon;
  for (int32_t i = 0; i < Slots; ++i) StoresLoad(t, &Data(t)->stores, i, Weapon);
}

std::string StationState(const Task* t) {
  // The destroy callback tells stations from other tasks, whose data has another layout; those
  // give an empty string.
  if (t->destroy != &StationDestroy) return {};
  const auto* d = static_cast<const StationData*>(t->data);
  const int32_t left = d->stores.selectedType >= 0 ? StoresCount(&d->stores, d->stores.selectedType) : -1;
  return ErrorFormat("station %s kind %d contact %d damage %.3f target %d rounds %d timer %d",
                     t->priority == 0 ? "dormant" : "active", d->kind, d->radarContact, d->damage,
                     d->target.task && d->target.task->id == d->target.id ? d->target.id : -1, left,
                     d->stores.fireTimer);
}

// The model with the ground objects' turning parts.
void StationDraw(Task* t) { TaskDrawModelParts(t, &GroundObjectModifiers); }

}  // namespace

void StationCreate(Task* t) {
  auto* d = new StationData{};
  t->data = d;
  ModelLightsClear(d->parts);
  TaskHandleClear(&d->target);
  StoresInit(&d->stores);
  GunRoundsInit(&d->rounds);
  TracerRegister(&d->rounds);
  t->run = &StationRun;
  t->draw = &StationDraw;
  t->destroy = &StationDestroy;
  CollideRegister(t, 2);
  t->listMask |= 1u << 7;
}

void StationRun(Task* t) {
  if (!SchedIsRunning()) return;
  if (ActiveIsFar(t, 0)) {
    TaskPushState(t, &StationSleep);
    CollideUnregister(t, 2);
    // Parked or not, a station fires and watches alike: the tick it parks
    // takes its step too, so that where the camera looks (its activation
    // box) never moves a battery's launches.
  }
  if (!Destroyed(t)) Step(t);
}

bool StationRadarTick(Task* t) {
  // The serial spreads the radars over 16 ticks: serial 5 tests at ticks 11, 27 and 43. The result
  // tells whether a test was due, not whether something was seen.
  if ((SchedGameTicks + t->defSerial) % 16 != 0) return false;
  StationData* d = Data(t);
  // Cleared first, so each early return below means no contact.
  d->radarContact = 0;
  Task* player = TaskFindPlayer(TaskLocalMachine);
  if (!player || player->id == -1) return true;
  const WeaponSensor& row = WeaponSensorGet(3);
  Vec rel;
  VecSub(rel, player->position, t->position);
  // Compares squares to avoid a root. A player exactly at the range is not seen.
  if (!(VecLengthSq(rel) < row.range * row.range)) return true;
  // The radar turns to face the aircraft: it is always at the cone's centre.
  Vec dir = rel;
  VecNormalize(dir);
  // The helper axis must not be parallel to dir, or the cross product would be zero. Up is -z, so
  // for a player straight overhead, dir (0, 0, -1), the y axis is used instead.
  const Vec up0 = dir.z < -0.5 || dir.z > 0.5 ? Vec{0, 1, 0} : Vec{0, 0, -1};
  Vec right, up;
  VecCross(right, dir, up0);
  VecNormalize(right);
  // Needs no normalizing: dir and right are unit vectors at right angles.
  VecCross(up, dir, right);
  SensorQuery q{};
  q.kind = row.kind;
  q.lineOfSight = 1;
  q.range = row.range;
  q.rangeSquared = row.range * row.range;
  q.signatureRange = row.range;
  q.cone = row.cone;
  q.tanHalfCone = row.tanHalfCone;
  q.observer = t;
  q.target = player;
  const Vec rows[3] = {right, up, dir};
  for (int i = 0; i < 3; ++i) {
    q.orientation.m[i][0] = rows[i].x;
    q.orientation.m[i][1] = rows[i].y;
    q.orientation.m[i][2] = rows[i].z;
  }
  q.orientation.count = 0;
  if (SensorDetect(q) != 0.0) d->radarContact = 1;
  return true;
}

void StationDamage(Task* t, const Vec& offset, double strength) {
  Data(t)->damage = DamageAdd(t, Data(t)->damage, offset, strength);
}

void StationLocalEvent(Task* t, const void* message) {
  const auto* m = static_cast<const DamageMessage*>(message);
  // Goes through the type's Damage callback, and reads offset and strength only once the kind is
  // known to be 3.
  if (m->kind == 3 && t->taskDef && t->taskDef->type->Damage) t->taskDef->type->Damage(t, m->offset, m->strength);
}

void StationTaskTypesInstall() {
  struct Row {
    const char* name;
    TaskFn create;
  };
  // The template arguments are kind, slots and weapon type, so each row gets a plain function that
  // fits TaskFn.
  const Row rows[] = {{"TASKTYPE_SAMBATTERY", &Create<0, 4, 8>},
                      {"TASKTYPE_AAABATTERY", &Create<0, 1, 3>},
                      {"TASKTYPE_GUNBATTERY", &Create<0, 1, 2>},
                      {"TASKTYPE_RADAR", &Create<1, 0, -1>}};
  for (const Row& r : rows) {
    TaskType h{};
    h.Create = r.create;
    h.Damage = &StationDamage;
    h.LocalEvent = &StationLocalEvent;
    h.Save = &GroundObjectSave;
    h.Load = &GroundObjectLoad;
    TaskTypeInstall(r.name, h);
  }
  GroundTraceAdd(&StationState);
}
