/*
 * Runs a fixed ground object as a task with two states. While awake it sits in collision list 2
 * and checks its damage each tick; when far away it leaves that list and GroundObjectWake takes
 * over until it is near again. Blasts arrive through GroundObjectLocalEvent, which calls the
 * type's damage handler, and the total kept in parts[0] is what GroundTargetDestroyed tests in
 * either state. The load and save pairs read and write the object's lines of text, so their field
 * order must stay matched.
 */
#include "5explode/5groundobj.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "0active/0active.h"
#include "0script/0script.h"
#include "0task/0task.h"
#include "1model/1model.h"
#include "2world/2world.h"
#include "3view/3modeldraw.h"
#include "4attach/4attach.h"
#include "4sim/4collide.h"
#include "5explode/5explode.h"
#include "5play/5play.h"
#include "5session/5pending.h"
#include "5tasktype/5tasktype.h"

namespace {

GroundObjectData* Data(Task* t) { return static_cast<GroundObjectData*>(t->data); }


// The sleeping state, pushed by GroundObjectRun. It restores the collision entry dropped on
// falling asleep, and it still tests the damage, so an object can be destroyed while it sleeps.
void GroundObjectWake(Task* t) {
  if (!SchedIsRunning()) return;
  ++t->stateTicks;
  if (ActiveIsNear(t, 0)) {
    TaskPopState(t);
    CollideRegister(t, 2);
  }
  GroundTargetDestroyed(t, Data(t)->parts[0]);
}

void GroundObjectDestroy(Task* t) {
  if (t->priority != 0) CollideUnregister(t, 2);
  ModelRelease(t->model);
  t->model = nullptr;
  if (GroundObjectData* d = Data(t)) {
    // The attachment list hangs from the data block, so it is freed before the block that holds
    // it.
    AttachListFree(&d->attachments);
    delete d;
  }
  t->data = nullptr;
}

void GroundObjectDraw(Task* t) {
  GroundObjectData* d = Data(t);
  ModelSetLightLevel(t->drawLevel);
  // The search is made on the first draw only. The separate flag also remembers a search that
  // found nothing, which a null shadow alone could not tell from one not yet made.
  if (!d->shadowLooked) {
    d->shadow = ShadowFind(t);
    d->shadowLooked = 1;
  }
  if (d->shadow) ShadowDraw(d->shadow);
  ModelDrawAttached(t, &d->attachments, t->model, 1, &GroundObjectModifiers);
}

ModelModifier g_modifiers[kGroundObjectModifiers];

void ReadOrientation(Task* t, Script* s, const char*& cursor) {
  // The text holds matrix elements as integers in 1/16384 units: 16384 reads as 1.0 and 8192 as
  // 0.5. That rounding leaves the rows slightly off unit length and square, hence the
  // orthonormalize below.
  for (auto& row : t->orientation.m)
    for (double& v : row) v = ScriptReadInt(s, cursor) * 6.103515625e-05;
  t->orientation.count = 0;
  MatOrthonormalize(t->orientation);
}

void ReadTail(Task* t, Script* s, const char*& cursor) {
  t->side = uint8_t(ScriptReadInt(s, cursor));
  t->cluster = int8_t(ScriptReadInt(s, cursor));
  // A zero leaves bit 5 as it was; it does not clear it.
  if (ScriptReadInt(s, cursor) != 0) t->listMask |= 1u << 5;
}

void WriteOrientation(const Task* t, std::string& text, const char* rowFormat) {
  for (const auto& row : t->orientation.m)
    // + 0.0: a negative zero would be written "-0".
    ScriptAppendf(text, rowFormat, row[0] * 16384.0 + 0.0, row[1] * 16384.0 + 0.0,
           row[2] * 16384.0 + 0.0);
}

}  // namespace

// Returns the new total, not the increase: 0.7 with a falloff of 0.5 gives 1, the level at which
// GroundTargetDestroyed acts.
double DamageAdd(const Task* t, double damage, const Vec& offset, double strength) {
  static const float kWhole[3] = {0, 0, 0};
  damage += DamageFalloff(t, kWhole, offset, strength);
  return damage < 0 ? 0 : damage > 1 ? 1 : damage;
}

void GroundObjectCreate(Task* t) {
  auto* d = new GroundObjectData{};
  t->data = d;
  ModelLightsClear(d->parts);
  t->run = &GroundObjectRun;
  t->destroy = &GroundObjectDestroy;
  t->draw = &GroundObjectDraw;
  CollideRegister(t, 2);
  t->listMask |= 1u << 2;
  // The list starts empty; GroundObjectRun fills it on its first running tick.
  AttachListAlloc(&d->attachments, kGroundObjectAttachSlots);
}

void GroundObjectDamage(Task* t, const Vec& offset, double strength) {
  Data(t)->parts[0] = DamageAdd(t, Data(t)->parts[0], offset, strength);
}

void GroundObjectLocalEvent(Task* t, const void* message) {
  const auto* m = static_cast<const DamageMessage*>(message);
  // Going through the type's handler lets a type with its own damage rule use this same event
  // function. Other message kinds, and tasks without a definition or handler, are ignored.
  if (m->kind != 3 || !t->taskDef || !t->taskDef->type->Damage) return;
  t->taskDef->type->Damage(t, m->offset, m->strength);
}

void GroundObjectRun(Task* t) {
  if (!SchedIsRunning()) return;
  GroundObjectData* d = Data(t);
  if (!d->attachmentsMade) {
    // The definition is stored only after Create returns: the attachments come here.
    if (const TaskDef* def = t->taskDef)
      for (int32_t i = 0; i < def->attachmentCount && i < kGroundObjectAttachSlots; ++i) {
        Matrix pose;
        MatIdentity(pose);
        if (AttachSlot* slot = AttachAdd(&d->attachments, def->attachments[i].name,
                                         def->attachments[i].offset, pose, -1))
          slot->shown = 1;
      }
    // Set even when there was no definition or a slot was refused, so the attempt is not repeated.
    d->attachmentsMade = 1;
  }
  // Falling asleep skips this tick's damage test; GroundObjectWake makes it from its next run on.
  if (ActiveIsFar(t, 0)) {
    TaskPushState(t, &GroundObjectWake);
    CollideUnregister(t, 2);
    return;
  }
  GroundTargetDestroyed(t, d->parts[0]);
}

int32_t GroundTargetDestroyed(Task* t, double damage) {
  // Returning before the draw means undamaged objects use up no random numbers. A destroyed one
  // waits longer than three ticks about one time in eight.
  if (damage < 1.0) return 0;
  // Destruction waits a random number of ticks: one chance in two a tick.
  if (RandomInt() & 32) return 0;
  CountDestroyed(t);
  AnnounceDestroyed(t, "C_GROUND| |C_TARGET", "C_GROUND| |C_INSTALLATION");
  // Without a model or a first mesh the radius counts as 0; a mesh radius of 1000 passes 1500 to
  // the explosion.
  const double radius =
      t->model && t->model->levels > 0 && t->model->mesh[0] ? t->model->mesh[0]->radius : 0;
  ExplosionCreate(t->position, Vec{0, 0, 0}, 1, 1.5 * radius, 1, -1);
  MissionLogAdd(5, t->taskDef, int32_t(t->position.x),
                int32_t(t->position.y));
  WreckCreate(t->position);
  // Ending the task comes last because the steps above read its position, model and definition.
  // After a return of 1 the caller should leave the task alone.
  TaskEnd(t);
  return 1;
}

void GroundObjectLoad(Task* t, Script* s, const char*& cursor) {
  t->position.x = ScriptReadInt(s, cursor);
  t->position.y = ScriptReadInt(s, cursor);
  // A ground object stands on the terrain, whatever height the list held.
  t->position.z = WorldHeightAt(int32_t(t->position.x), int32_t(t->position.y), 0);
  t->velocity = Vec{0, 0, 0};
  ReadOrientation(t, s, cursor);
  ReadTail(t, s, cursor);
}

void GroundObjectSave(Task* t, std::string& text) {
  // Only x and y are written, since GroundObjectLoad takes the height from the terrain. Adding z
  // here would shift each later field on reading.
  ScriptAppendf(text, "%.0f,%.0f,\r\n", t->position.x + 0.0, t->position.y + 0.0);
  WriteOrientation(t, text, "%.0f,%.0f, %.0f,\r\n");
  // The side is written as a signed byte, so a stored 255 goes out as -1 and reads back as 255.
  ScriptAppendf(text, "%d,\r\n%d,\r\n%d\r\n", int8_t(t->side), t->cluster, (t->listMask >> 5) & 1);
}

// Differs from GroundObjectLoad in reading a third coordinate and keeping that height, so a start
// point need not lie on the terrain.
void StartPointNetLoad(Task* t, Script* s, const char*& cursor) {
  t->position.x = ScriptReadInt(s, cursor);
  t->position.y = ScriptReadInt(s, cursor);
  t->position.z = ScriptReadInt(s, cursor);
  t->velocity = Vec{0, 0, 0};
  ReadOrientation(t, s, cursor);
  ReadTail(t, s, cursor);
}

void StartPointNetSave(Task* t, std::string& text) {
  ScriptAppendf(text, "%.0f,%.0f,%.0f,\r\n", t->position.x + 0.0, t->position.y + 0.0,
         t->position.z + 0.0);
  WriteOrientation(t, text, "%.0f,%.0f,%.0f,\r\n");
  ScriptAppendf(text, "%d,\r\n%d,\r\n%d\r\n", int8_t(t->side), t->cluster, (t->listMask >> 5) & 1);
}

// The result is one shared table, rewritten by the next call, so use it before asking for another
// tick. At tick 15 part 20 has turned 15/45 of a circle, 120 degrees.
const ModelModifier* GroundObjectModifierSet(double t) {
  constexpr double kPi = 3.14159265358979323846;
  for (ModelModifier& m : g_modifiers) m = ModelModifier{0, 0, 0, 0, nullptr, 0, 1};
  // Parts 20, 21 and 22 turn once every 45, 75 and 141 game ticks.
  const double period[3] = {45, 75, 141};
  for (int i = 0; i < 3; ++i) g_modifiers[20 + i] = ModelModifier{2 * kPi * t / period[i], 0, 0, 0, nullptr, 0, 2};
  return g_modifiers;
}

void GroundObjectModifiers(Task* t, PboMesh* mesh) {
  if (!t || !t->model || !mesh) return;
  // The angle comes from the game tick alone, so objects of this kind turn in step and need no
  // angle of their own.
  ModelModifierApply(mesh, GroundObjectModifierSet(SchedGameTicks), 20, 23);
}
