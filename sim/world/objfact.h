// Object factories: every kind of world object assembled from its components
// in one place (which components, in which order, in which grid layer), the
// debris split off the player's aircraft, and the tile-object records of the
// feature tiles.
#pragma once
#include <cstdint>

#include "world/objects.h"
#include "world/objpos.h"
#include "world/objrec.h"

struct DoFlyStart;

// ---- what the factories call: components of the later services ----

// Makes the agent of a computer-flown aircraft (slot 6) or null.
struct AgentFactory {
  ObjComponent* (*Create)(AgentFactory* factory, WorldObject* object, int32_t a, int32_t b,
                          ObjName* name);
};

// Renderers (slot 4); null when the model is missing.
ObjComponent* ObjRenderLodCreate(WorldObject* object, int32_t descriptorId, ObjPosStatic* position);
ObjComponent* ObjRenderPlaneCreate(WorldObject* object, int32_t modelId, ObjPosStatic* position);
ObjComponent* ObjRenderPlaneCopy(WorldObject* object, ObjComponent* source, ObjPosStatic* position);
ObjComponent* ObjRenderFeatureCreate(WorldObject* object, const FeatureRecord* record,
                                     ObjPosStatic* position);
ObjComponent* ObjRenderBoltCreate(WorldObject* object, const void* bolt, float value, float scale,
                                  ObjPosStatic* position);
uint32_t ObjRenderGetFlags(ObjComponent* renderer);
void ObjRenderSetFlags(ObjComponent* renderer, uint32_t flags);
void ObjRenderSetShadeTable(ObjComponent* renderer, const uint8_t* table);
// Row `level` (held to 0..63) of the renderer's shade table; null without one.
const uint8_t* ObjRenderGetShadeRow(ObjComponent* renderer, int level);
// The haze fog tables (64 rows of 256 entries) and the overcast deck's bounds record.
const uint8_t* ShadeHazeFogTables();
void OvercastSetBounds(const float min[3], const float max[3]);
// The time-of-day phase of the world conditions (0 dawn .. 5 night).
int32_t TimeOfDayPhase();
// Bodies (slot 2), avionics (slot 10), the camera controller (slot 3), the
// airport field (slot 8) and the pilot (slot 6).
ObjComponent* AiBodyCreate(WorldObject* object);
ObjComponent* ViewerBodyCreate(WorldObject* object);
ObjComponent* PlaneCreate(WorldObject* object, int32_t resourceId);
ObjComponent* PlaneCreateCopy(WorldObject* object, const void* parts);
bool PlaneHasEngine(ObjComponent* body, int32_t slot);
void PlaneStartParked(WorldObject* object);
void PlaneStartOnRunway(WorldObject* object);
void PlaneStartInFlight(WorldObject* object, int32_t model);
void PlaneStartOnApproach(WorldObject* object, int32_t model);
void PlaneStartKind4(WorldObject* object);
float PlaneWheelOffset(WorldObject* object);
int PlaneResOpen(const char* name);
// Opens another aircraft in place of the open one when that cannot stand
// still on the surface under a ground start (kind 1 water, else land).
void PlayerPlaneFitSurface(int surface);
ObjComponent* AvionicsCreate(WorldObject* object);
void AvionicsReset(void* avionics);
// Supplies a replacement object when the camera's own is gone (which: 0 target, 1 source).
using CameraProvider = ObjPosStatic* (*)(int which);
ObjComponent* CameraControllerCreate(WorldObject* object, CameraProvider provider);
void CamSetScale(ObjComponent* camera, float scale);
void CamSetMode(ObjComponent* camera, uint8_t mode);
void CamSetSource(ObjComponent* camera, ObjPosStatic* source);
void CamSetTarget(ObjComponent* camera, ObjPosStatic* target);
ObjComponent* AirportFieldCreate(WorldObject* object, const char* ident);
ObjComponent* PilotCreate(WorldObject* object);
// The logbook's aircraft, the ground height and the aircraft's sounds.
void LogbookMakeAircraftId(int32_t slot);
float TerrainSampleHeight(const float pos[3], int* surfaceKind);
void VoiceLoadSoundGroup(int32_t group);
void SndLoadSampleDictionary(int32_t id);
void SndAttachToAircraft(ObjComponent* body, int32_t sound);

// ---- the factories ----

// The aircraft name record (resource 2050 of the open aircraft file).
struct AircraftNameRecord {
  int32_t nameSoundGroup;
  int32_t number;
  int32_t model;
  int32_t logbookSlot;
};
AircraftNameRecord AircraftNameRead();

WorldObject* ObjectCreateAiPlane(int32_t kind, int32_t nameSoundGroup, int32_t number,
                                 AgentFactory* factory, int32_t a, int32_t b, int32_t modelId);
WorldObject* ObjectCreateController(int32_t nameSoundGroup, int32_t number, int32_t callSignGroup,
                                    ObjComponent* agent);
WorldObject* ObjectCreateAirportField(uint32_t* id, const float point[3], const char* ident);
WorldObject* ObjectCreateCamera(float scale, ObjPosStatic* source, ObjPosStatic* target,
                                uint8_t mode, CameraProvider provider);
WorldObject* ObjectCreatePoint(uint32_t* id, const float point[3]);
WorldObject* ObjectCreateModel(uint32_t* id, int32_t modelId);
WorldObject* ObjectCreateSkyModel(int32_t sizeClass);
WorldObject* ObjectCreateDriftModel(const float point[3], int32_t sizeClass, float heading);
WorldObject* ObjectCreateBolt(const void* bolt, float value, const float point[3], float scale);
WorldObject* ObjectCreatePlayerPlane(uint32_t* id, const DoFlyStart* start, const char* name);
WorldObject* DebrisCreate(uint32_t* id, ObjComponent* plane, const void* parts);
// Fatal ("Wrong obj type %d") on a record of an unknown type.
WorldObject* ObjectReadFromTile(uint32_t* id, TileStream* stream);

// The cloud model ids by time-of-day phase and size class (clamped to 0..4).
int32_t SkyModelId(int32_t phase, int32_t sizeClass);
int32_t DriftModelId(int32_t phase, int32_t sizeClass);

// ---- debris ----

WorldObject* DebrisFindPart(int32_t slot);
uint32_t DebrisNextId(uint32_t id);
void DebrisDeleteAll();
// The player's aircraft, as its factory made it (0: none).
uint32_t PlayerPlaneId();
