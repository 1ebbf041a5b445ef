// Ground objects: buildings, airfields, factories, ships at anchor and
// military sites. They stand on the terrain, take blast damage, sleep far from
// the player and, once destroyed, explode, leave a wreck and are reported.
// Their save and load handlers serve every fixed object of an object list.
#pragma once
#include <cstdint>
#include <string>

#include "0math/0math.h"
#include "3view/3modeldraw.h"

struct Task;
struct Script;

constexpr int32_t kGroundObjectAttachSlots = 4;

struct GroundObjectData {
  double parts[11];  // parts[0] is the damage, 0 intact .. 1 destroyed
  AttachList attachments;
  Task* shadow;
  int32_t attachmentsMade;
  int32_t shadowLooked;
};

void GroundObjectCreate(Task* task);
// The part callback of ground objects and stations: parts 20, 21 and 22 of
// the model turn (one turn every 45, 75 and 141 game ticks).
constexpr int kGroundObjectModifiers = 35;
void GroundObjectModifiers(Task* task, PboMesh* mesh);
// The modifier entries at game tick t.
const ModelModifier* GroundObjectModifierSet(double t);
void GroundObjectDamage(Task* task, const Vec& offset, double strength);
void GroundObjectLocalEvent(Task* task, const void* message);
void GroundObjectSave(Task* task, std::string& text);
void GroundObjectLoad(Task* task, Script* script, const char*& cursor);
void StartPointNetSave(Task* task, std::string& text);
void StartPointNetLoad(Task* task, Script* script, const char*& cursor);
void GroundObjectRun(Task* task);
// 1 when the object, whose damage level is `damage`, was destroyed (and
// ended) this tick.
int32_t GroundTargetDestroyed(Task* task, double damage);
// Damage added by a blast of `strength` at `offset` from the task, clamped to 0..1.
double DamageAdd(const Task* task, double damage, const Vec& offset, double strength);
