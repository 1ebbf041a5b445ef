// What the sounds take from the world: places of objects, the engine holder
// and its speed, the ground height. Kept in one file so that the sound code
// can be tried against small fakes.
#pragma once
#include <cstdint>
#include <vector>

struct WorldObject;

// The object's world position, and its orientation rows and velocity when
// asked (either may come back null); false when it has no position.
bool SoundWorldPlace(WorldObject* object, float position[3], const float (**matrix)[3], const float** velocity);
// The object that now carries an engine (a debris part, else the player's
// aircraft when it has the engine), or null.
WorldObject* SoundEngineHolder(int32_t engine);
// The engine speed the holder's aircraft reports for an engine.
float SoundEngineSpeed(WorldObject* holder, int32_t engine);
// The engine count and offsets of an aircraft object.
int32_t SoundEngineCount(WorldObject* aircraft);
void SoundEngineOffset(WorldObject* aircraft, int32_t engine, float out[3]);
// The terrain height under a point.
float SoundGroundHeight(const float position[3]);
// The same with the surface kind there (1 water).
float SoundGroundSample(const float position[3], int* kind);
// The camera's view code and whether it follows another object than the
// player's aircraft.
int32_t SoundViewCode(WorldObject* camera);
bool SoundCameraFollowsOther(WorldObject* camera);
// The player's aircraft object (null outside a flight), its airspeed (the
// length of its relative wind) and the rain at an altitude.
WorldObject* SoundPlayerAircraft();
float SoundAirspeed();
float SoundRainAtAltitude(float altitude);
// The player's aircraft's stress value (0 without one).
float SoundPlayerStress();
// The flight's weather and time of day as the fixed-location sounds see them:
// the precipitation value, whether a storm is set, the time-of-day kind (0-5).
void SoundFlightConditions(float* precipitation, bool* storm, int* timeKind);
// The flight's camera object.
WorldObject* SoundFlightCamera();
// One aircraft of the computer-flown traffic, as its engine sound needs it.
struct SoundTraffic {
  WorldObject* object = nullptr;
  int32_t key = 0;  // the object's id
  int32_t model = 0;
  float idle = 0.0f;  // the model's idle and maximum power engine speeds
  float full = 0.0f;
};
// The traffic aircraft within `range` of a point that are active with their
// engine running.
std::vector<SoundTraffic> SoundTrafficNear(const float at[3], float range);
// The traffic aircraft of a key; false when it no longer exists.
bool SoundTrafficFind(int32_t key, SoundTraffic* out);
// The object the camera follows, or null.
WorldObject* SoundCameraSource(WorldObject* camera);
