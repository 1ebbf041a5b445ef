// Aircraft parts: reading the part records of a plane and the physics
// routine of each kind of part.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "aircraft/acmodel.h"

// Record sizes by type; a record shorter than its type is refused.
constexpr size_t kPartRecordSize[8] = {109, 66, 96, 47, 42, 101, 18, 71};


// Builds a part from its record. Returns null with `error` empty for an
// unknown type (skipped), null with `error` set for a damaged record.
AcPart* PartCreate(const uint8_t* record, size_t size, const m3_vector* offset, std::string* error);
void PartFree(AcPart* part);
// Builds the part list from the items of the parts resource (count, model
// offset, records). Null with `error` set when the list cannot be built.
AcPart* PartsBuild(const PartItem* items, size_t itemCount, std::string* error);
void PartsFreeList(AcPart* head);

void PartToBody(const AcPart* part, m3_vector* v);
void BodyToPart(const AcPart* part, m3_vector* v);
void PartWorldPosition(AcPart* part, const AcModelState* state);
void PartAirflow(AcPart* part, const AcModelState* state);
void PartDrag(AcPart* part, AcModelState* state);
float PartSurfaceDeflection(const AcPart* part, const AcModelState* state);
void PartSurfaceLift(AcPart* part, AcModelState* state, float dt);
float AirfoilLiftCoefficient(float alpha, float negativeStall, float zeroLift, float positiveStall,
                             float aspectRatio);

void PartSurfaceStep(AcPart* part, AcModelState* state, float dt);
void PartBodyStep(AcPart* part, AcModelState* state, float dt);
void PartEngineStep(AcPart* part, AcModelState* state, float dt);
void PartTankStep(AcPart* part, AcModelState* state, float dt);
void PartGearStep(AcPart* part, AcModelState* state, float dt);
// Moves a retractable wheel up or down while it is in motion.
void PartGearMove(AcPart* part, AcModelState* state, float dt);
void PartContactPointStep(AcPart* part, AcModelState* state, float dt);
// A float: buoyancy and the water's drag on its keel, a skid on land.
void PartFloatStep(AcPart* part, AcModelState* state, float dt);
// A part's looping contact sound (kind 3 a scrape, 1 a float in the water):
// given new volumes when one of that kind plays, else made anew. Silence
// keeps it at level 0; stop ends it.
void PartContactSound(AcPart* part, AcModelState* state, int32_t kind, float pitch, float level);
void PartContactSoundSilence(AcPart* part, AcModelState* state);
void PartContactSoundStop(AcPart* part);
