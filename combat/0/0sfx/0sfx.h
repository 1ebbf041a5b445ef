// Sound effects: numbered definitions of up to four voices, read from
// "SAMPLES\SFX.DSC", played by SfxPlayAt as a small task that follows its
// parent or stays at a point. Each tick the owner's update callback says how
// loud and from which side each voice is heard (SfxScaleVolume, SfxSpatialise)
// and the sound layer drives one duplicated buffer per audible voice.
//
// Script statements: DefineSFX(id, range, count, then count groups of
// index, pitch, volume, flags) and DefineSound (the sound layer's).
#pragma once
#include <cstdint>
#include <string>

#include "0math/0math.h"
#include "0sound/0sound.h"

struct Task;

constexpr int kSfxDefs = 50;

enum SfxId : int32_t {
  SFX_AFTERBURNER_LOOP = 0, SFX_AFTERBURNER_START, SFX_EJECT, SFX_PLANE_ENGINE, SFX_LANDING_GEAR,
  SFX_PLANE_ENGINE_START, SFX_PLANE_ENGINE_STOP, SFX_WEAPONS_DOOR, SFX_WHEEL_RWAY1, SFX_WHEEL_RWAY2,
  SFX_WHEEL_GROUND1, SFX_WHEEL_GROUND2 = SFX_WHEEL_GROUND1, SFX_FLARE_CHAFF, SFX_GUNSHOT_GROUND,
  SFX_GUNSHOT_OBJECT, SFX_GUNSHOT_WATER, SFX_MISSILE_FLYING, SFX_MISSILE_RELEASE, SFX_PLANE_GUN,
  SFX_SAM_FIRE, SFX_AAG_STATIONARY, SFX_AAG_TANK, SFX_EXPLO_BIG, SFX_EXPLO_MEDIUM, SFX_EXPLO_SMALL,
  SFX_WATEREXPLO_BIG, SFX_WATEREXPLO_MEDIUM, SFX_AAA_EXPLOAIR, SFX_PLANE_EXPLOAIR, SFX_TANK_DRIVING,
  SFX_TRUCK_DRIVING, SFX_SLOWCAR_DRIVING, SFX_BOAT_DRIVING, SFX_HELICOPTER, SFX_MFD_BUTTON,
  SFX_TARGET_CYCLE, SFX_TARGET_LOCK, SFX_SENSOR_LOCK, SFX_PULLUP, SFX_SHOOT, SFX_WARNING_SOUND,
  SFX_AMB_THUNDER, SFX_AMB_WIND, SFX_MULTI_REFUEL, SFX_MULTI_GLADMELDING,
};

struct SfxDef {
  int32_t range = 0;
  int32_t defined = 0;
  int32_t startTick = -1;
  double elapsed = 0;
  int32_t voiceCount = 0;
  SfxVoice voices[kSfxVoices];
};

struct SfxInstance;
using SfxUpdateFn = void (*)(SfxInstance* instance, Task* source);

struct SfxInstance {
  SfxUpdateFn update = nullptr;
  SfxDef sfx;
  const SfxDef* def = nullptr;
  Task* source = nullptr;  // the parent, or the effect task placed at its point
  int32_t id = -1;
};

// Reads a definition script's text into the table (cleared first); errors
// (id outside 0..49, more than 4 voices) are fatal and name the file.
void SfxReadDefinitions(const char* path, const std::string& text);
// Clears the table and reads "SAMPLES\SFX.DSC" (nothing when it is missing).
void SfxLoadDefinitions();
const SfxDef* SfxGetDef(int32_t id);
// The definitions as script text, read back by SfxReadDefinitions to the same
// table; the sound table's names (index -> name, empty for none) go first.
std::string SfxScriptText(const SfxDef* defs, const char* const* soundNames, int soundCount);

Task* SfxPlayAt(Task* parent, const Vec* position, int32_t id, SfxUpdateFn update);
void SfxScaleVolume(SfxInstance* instance, bool half);
void SfxSpatialise(SfxInstance* instance, const Vec& sourcePosition, const Vec& sourceVelocity,
                   const Vec& listenerPosition, const Vec& listenerExtra, const Matrix& listenerOrientation);
void SfxSetWorldAudible(bool on);
bool SfxIsWorldAudible();
// While the front-end menu task exists effects may end even in paused time.
void SfxSetMenuActive(bool on);
// Effect task of an instance, for owners that keep both.
SfxInstance* SfxInstanceOf(Task* task);

// Forgets the definitions and the flags. For tests.
void SfxReset();
