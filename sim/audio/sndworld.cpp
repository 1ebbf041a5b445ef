/*
 * Answers the sound code's questions about the world by passing them on to the object, aircraft,
 * camera, terrain and weather code. The functions keep no state of their own, so each answer
 * reflects the moment of the call. Absent aircraft, cameras and components are mostly turned into
 * neutral values such as zero, false or null, which spares the sounds many checks of their own.
 */
#include "audio/sndworld.h"

#include <cmath>

#include "aircraft/camera.h"
#include "aircraft/plane.h"
#include "audio/engsound.h"
#include "audio/flsndmgr.h"
#include "shell/dofly.h"
#include "standins/atc.h"
#include "world/objfact.h"
#include "world/objgrid.h"
#include "world/objpos.h"

// The optional results are cleared before the failure return, but position is left untouched then.
// StandardSound::GetPosition relies on this to keep the last known place of an object that no
// longer has one.
bool SoundWorldPlace(WorldObject* object, float position[3], const float (**matrix)[3], const float** velocity) {
  ObjPosStatic* p = object ? ObjPos(object) : nullptr;
  if (matrix) *matrix = nullptr;
  if (velocity) *velocity = nullptr;
  if (!p) return false;
  ObjPosOpsOf(p)->ObjPosGetWorld(p, position);
  if (matrix) *matrix = ObjPosOpsOf(p)->ObjPosGetMatrix(p);
  if (velocity) *velocity = ObjPosOpsOf(p)->ObjPosGetVelocity(p);
  return true;
}

WorldObject* SoundEngineHolder(int32_t engine) { return DebrisFindPart(engine); }

// The sign is dropped, so an engine reported as turning backwards counts with the same speed. No
// holder or no body reads as a stopped engine.
float SoundEngineSpeed(WorldObject* holder, int32_t engine) {
  ObjComponent* body = holder ? holder->components[kObjSlotBody] : nullptr;
  return body ? std::fabs(BodyGetEngineRpm(body, engine)) : 0.0f;
}

int32_t SoundEngineCount(WorldObject* aircraft) {
  return aircraft ? PlaneEngineCount(aircraft->components[kObjSlotBody]) : 0;
}

// Zeroed first, so that without an aircraft the offset is the object's own origin rather than
// leftover values.
void SoundEngineOffset(WorldObject* aircraft, int32_t engine, float out[3]) {
  out[0] = out[1] = out[2] = 0.0f;
  if (aircraft) PlaneEngineOffset(aircraft->components[kObjSlotBody], engine, out);
}

float SoundGroundHeight(const float position[3]) {
  int kind = 0;
  return TerrainSampleHeight(position, &kind);
}

float SoundGroundSample(const float position[3], int* kind) {
  *kind = 0;
  return TerrainSampleHeight(position, kind);
}

WorldObject* SoundFlightCamera() { return DoFlyCamera(); }

namespace {
// The slot is typed as a general component, so the cast holds only while the camera slot carries
// nothing but a CameraController.
CameraController* ControllerOf(WorldObject* camera) {
  return camera ? reinterpret_cast<CameraController*>(camera->components[kObjSlotCamera]) : nullptr;
}
}  // namespace

// The camera's mode is its view code: the cockpit modes (10 and up) are the
// inside views. A camera object without its controller counts as the cockpit.
int32_t SoundViewCode(WorldObject* camera) {
  CameraController* c = ControllerOf(camera);
  return c ? c->mode : 10;
}

// A source id of 0 means the camera follows nothing, which is not the same as following another
// object. Without a player aircraft the answer is false too.
bool SoundCameraFollowsOther(WorldObject* camera) {
  CameraController* c = ControllerOf(camera);
  WorldObject* plane = DoFlyPlane();
  return c && plane && c->sourceId != 0 && c->sourceId != plane->id;
}

WorldObject* SoundPlayerAircraft() { return DoFlyPlane(); }

// The 0 given outside a flight falls under the lowest speed at which PlayerWindSound lets its
// sample be heard.
float SoundAirspeed() {
  WorldObject* plane = DoFlyPlane();
  return plane ? PlaneRelativeWindSpeed(plane->components[kObjSlotBody]) : 0.0f;
}

float SoundRainAtAltitude(float altitude) { return WeatherRainAtAltitude(altitude); }

float SoundPlayerStress() {
  PlaneComponent* p = PlanePlayer();
  AcModelState* state = p ? PlaneGetFlightState(p) : nullptr;
  return state ? state->stress : 0.0f;
}

// The weather as the sky handed it to the sounds.
void SoundFlightConditions(float* precipitation, bool* storm, int* timeKind) {
  // Without a manager the weather reads as dry and calm, while the time of day is still reported.
  // Any thunder level above 0 counts as a storm.
  FlightSoundManager* m = SoundManagerCurrent();
  *precipitation = m ? m->RainLevel() : 0.0f;
  *storm = m && m->ThunderLevel() > 0.0f;
  *timeKind = TimeOfDayPhase();
}

// The traffic is not flown yet: its stand-in reports no aircraft.
std::vector<SoundTraffic> SoundTrafficNear(const float at[3], float range) { return TrafficEnginesNear(at, range); }

bool SoundTrafficFind(int32_t key, SoundTraffic* out) { return TrafficEngineFind(key, out); }

WorldObject* SoundCameraSource(WorldObject* camera) {
  CameraController* c = ControllerOf(camera);
  return c && c->sourceId != 0 ? ObjectFind(c->sourceId) : nullptr;
}
