/*
 * Answers questions about an aircraft's body by calling through the function table its component
 * points to, and supplies two such tables. They share constant answers and differ only in engine
 * speed and gear, which the AI table fetches from two callbacks common to all AI bodies. The
 * public queries handle a null body themselves but call table entries unchecked, so a new table
 * must fill every body operation.
 */
#include "aircraft/body.h"

namespace {

// The cast holds because ObjCompOps is the first member of BodyOps. A component whose table is not
// a BodyOps must not be passed here.
const BodyOps* Ops(ObjComponent* body) { return body ? reinterpret_cast<const BodyOps*>(body->ops) : nullptr; }

void FreeBody(ObjComponent* body) { delete body; }
void Nothing(ObjComponent*) {}
int32_t OneEngine(ObjComponent*) { return 1; }
void ZeroOffset(ObjComponent*, int32_t, float out[3]) { out[0] = out[1] = out[2] = 0.0f; }
float ZeroOf(ObjComponent*, int32_t) { return 0.0f; }
float Zero(ObjComponent*) { return 0.0f; }
// 15 sets the four low bits, one for each group, so all four count as intact.
uint8_t AllGroups(ObjComponent*) { return 15; }
bool No(ObjComponent*) { return false; }
bool NoOf(ObjComponent*, int32_t) { return false; }

// The AI body reads its engine speed and gear from its agent's flight path,
// through what the traffic installed.
AiBodyQuery g_power = nullptr, g_gear = nullptr;
// The engine index is ignored, so each engine of an AI body reports the same value.
float AiRpm(ObjComponent* b, int32_t) { return g_power ? g_power(b->owner) : 0.0f; }
float AiGear(ObjComponent* b, int32_t) { return g_gear ? g_gear(b->owner) : 0.0f; }
// Entries are matched by position. Several neighbours share a signature, so a swapped pair would
// compile; keep the order of BodyOps.
const BodyOps kAiBody = {{FreeBody, nullptr, Nothing, Nothing}, OneEngine, ZeroOffset, AiRpm, AiGear, Zero, Zero,
                         Zero, Zero, Zero, Zero, AllGroups, No, NoOf};
const BodyOps kViewerBody = {{FreeBody, nullptr, Nothing, Nothing}, OneEngine, ZeroOffset, ZeroOf, ZeroOf, Zero, Zero,
                             Zero, Zero, Zero, Zero, AllGroups, No, NoOf};

// The new body replaces whatever pointer the slot held, without freeing it. With a null object it
// belongs to no slot and the caller holds the only pointer.
ObjComponent* Make(WorldObject* object, const BodyOps* ops) {
  auto* body = new ObjComponent{&ops->base, object};
  if (object) object->components[kObjSlotBody] = body;
  return body;
}

}  // namespace

ObjComponent* AiBodyCreate(WorldObject* object) { return Make(object, &kAiBody); }
// The callbacks are looked up on each query, so a change also reaches AI bodies that already
// exist.
void AiBodySetSources(AiBodyQuery enginePower, AiBodyQuery gear) {
  g_power = enginePower;
  g_gear = gear;
}
ObjComponent* ViewerBodyCreate(WorldObject* object) { return Make(object, &kViewerBody); }

int32_t BodyGetEngineCount(ObjComponent* b) { return b ? Ops(b)->BodyGetEngineCount(b) : 0; }
// With a null body the output is left untouched, so the caller must fill it beforehand if it reads
// it regardless.
void BodyGetEngineOffset(ObjComponent* b, int32_t e, float out[3]) {
  if (b) Ops(b)->BodyGetEngineOffset(b, e, out);
}
float BodyGetEngineRpm(ObjComponent* b, int32_t e) { return b ? Ops(b)->BodyGetEngineRpm(b, e) : 0.0f; }
float BodyGetGearExtension(ObjComponent* b, int32_t g) { return b ? Ops(b)->BodyGetGearExtension(b, g) : 0.0f; }
float BodyGetElevator(ObjComponent* b) { return b ? Ops(b)->BodyGetElevator(b) : 0.0f; }
float BodyGetElevatorTrim(ObjComponent* b) { return b ? Ops(b)->BodyGetElevatorTrim(b) : 0.0f; }
float BodyGetRudder(ObjComponent* b) { return b ? Ops(b)->BodyGetRudder(b) : 0.0f; }
float BodyGetRudderTrim(ObjComponent* b) { return b ? Ops(b)->BodyGetRudderTrim(b) : 0.0f; }
float BodyGetAileron(ObjComponent* b) { return b ? Ops(b)->BodyGetAileron(b) : 0.0f; }
float BodyGetFlaps(ObjComponent* b) { return b ? Ops(b)->BodyGetFlaps(b) : 0.0f; }
uint8_t BodyGetIntactGroups(ObjComponent* b) { return b ? Ops(b)->BodyGetIntactGroups(b) : 15; }
bool BodyIsFlightModelled(ObjComponent* b) { return b && Ops(b)->BodyIsFlightModelled(b); }
bool BodyIsEngineStopped(ObjComponent* b, int32_t e) { return b && Ops(b)->BodyIsEngineStopped(b, e); }
