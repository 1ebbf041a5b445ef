// The body interface every aircraft-like world object answers in its "body"
// slot, and the two simple bodies: the AI body of a computer-flown aircraft
// and the viewer body of a model on show.
#pragma once
#include <cstdint>

#include "world/objects.h"

struct BodyOps {
  ObjCompOps base;
  int32_t (*BodyGetEngineCount)(ObjComponent* body);
  void (*BodyGetEngineOffset)(ObjComponent* body, int32_t engine, float out[3]);
  float (*BodyGetEngineRpm)(ObjComponent* body, int32_t engine);
  float (*BodyGetGearExtension)(ObjComponent* body, int32_t gear);
  float (*BodyGetElevator)(ObjComponent* body);
  float (*BodyGetElevatorTrim)(ObjComponent* body);
  float (*BodyGetRudder)(ObjComponent* body);
  float (*BodyGetRudderTrim)(ObjComponent* body);
  float (*BodyGetAileron)(ObjComponent* body);
  float (*BodyGetFlaps)(ObjComponent* body);
  uint8_t (*BodyGetIntactGroups)(ObjComponent* body);
  bool (*BodyIsFlightModelled)(ObjComponent* body);
  bool (*BodyIsEngineStopped)(ObjComponent* body, int32_t engine);
};

ObjComponent* AiBodyCreate(WorldObject* object);
ObjComponent* ViewerBodyCreate(WorldObject* object);
// Where the AI body's answers come from: the traffic installs the power of
// an aircraft's flight path now and its gear flag (null: 0, as before any
// traffic flies).
using AiBodyQuery = float (*)(WorldObject* object);
void AiBodySetSources(AiBodyQuery enginePower, AiBodyQuery gear);

// The queries on any body (null answers as no body: 0, false, 15 groups).
int32_t BodyGetEngineCount(ObjComponent* body);
void BodyGetEngineOffset(ObjComponent* body, int32_t engine, float out[3]);
float BodyGetEngineRpm(ObjComponent* body, int32_t engine);
float BodyGetGearExtension(ObjComponent* body, int32_t gear);
float BodyGetElevator(ObjComponent* body);
float BodyGetElevatorTrim(ObjComponent* body);
float BodyGetRudder(ObjComponent* body);
float BodyGetRudderTrim(ObjComponent* body);
float BodyGetAileron(ObjComponent* body);
float BodyGetFlaps(ObjComponent* body);
uint8_t BodyGetIntactGroups(ObjComponent* body);
bool BodyIsFlightModelled(ObjComponent* body);
bool BodyIsEngineStopped(ObjComponent* body, int32_t engine);
