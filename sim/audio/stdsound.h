// The general sound of the simulator: one resource played once or looped,
// with a second resource for the other view kinds, following an object or a
// fixed point, and telling its owner when it ends.
#pragma once
#include <cstdint>

#include "audio/sndobj.h"

struct WorldObject;

using SoundEndFunction = void (*)(SoundObject* sound, void* user);

// Start values for a StandardSound, passed by const pointer. Every member has a zero or null
// default, so a caller sets just the ones its sound needs.
struct SoundDesc {
  int32_t priority = 0;
  int16_t soundId = 0;      // mode 1 (in the cockpit)
  int16_t alternateId = 0;  // the other modes
  int32_t shared = 0;
  int32_t volume = 0;
  int32_t pan = 0;
  WorldObject* positionObject = nullptr;
  const float* fixedPosition = nullptr;
  int32_t looping = 0;
  int32_t keepAcrossModes = 0;
  SoundEndFunction end = nullptr;
  // A plain function pointer cannot carry state, so the owner's context travels beside it, as the
  // user argument of SoundEndFunction.
  void* endUser = nullptr;
  int32_t persistent = 0;
  int32_t streamed = 0;
  int32_t engineMasked = 0;
  int32_t group = 0;
  int32_t liveTiming = 0;
  int32_t noAttenuationInMode1 = 0;
  const char* name = nullptr;
};

class StandardSound : public SingleSampleSound {
 public:
  StandardSound(FlightSoundManager* manager, const SoundDesc* desc);

  int Start() override;
  void Cancel() override;
  void Begin() override;
  void TimedPlayEnded(SoundSample** reference) override;
  void Update() override;
  void SetMode(int mode) override;
  // The priority belongs to the instance, where PlayerStressSound and TertiaryEngineSound return a
  // fixed 400 and 1000.
  int32_t GetPriority() override { return priority_; }
  void MuteChanged(int flag) override;
  void GetPosition(int update, float position[3], float velocity[3]) override;
  void SampleEnded(SoundSample* sample) override;
  void SetUserValue(int32_t value) override;
  // Stores the factor without touching a sample, so this call alone changes nothing that is
  // already playing.
  void SetPitchScale(float value) override { pitchScale_ = value; }
  // Points into the object itself, so the text must be copied if it is to outlive the sound.
  const char* GetName() override { return name_; }

  int16_t CurrentId() const { return currentId_; }

 protected:
  // Protected, so outside code cannot delete a sound or put one on the stack; lifetime runs
  // through AddRef and Release.
  ~StandardSound() override;

 private:
  void MakeSample();
  void Exchange(int16_t id);

  SoundEndFunction end_ = nullptr;
  void* endUser_ = nullptr;
  int32_t streamed_ = 0;
  int32_t shared_ = 0;
  int16_t currentId_ = 0;
  int16_t alternateId_ = 0;
  int16_t soundId_ = 0;
  int32_t switching_ = 0;
  int32_t priority_ = 0;
  int32_t volume_ = 0;
  int32_t pan_ = 0;
  WorldObject* positionObject_ = nullptr;
  float fixed_[3] = {};
  uint8_t mode_ = 3;
  int32_t looping_ = 0;
  int32_t persistent_ = 0;
  int32_t keep_ = 0;
  float pitchScale_ = 1.0f;
  int32_t engineMasked_ = 0;
  int32_t group_ = 0;
  int32_t hasFixed_ = 0;
  int32_t noAttenuation1_ = 0;
  int32_t attenuate_ = 1;
  int32_t cancelled_ = 0;
  // Holds 63 characters and the terminating zero.
  char name_[64] = {};
  float position_[3] = {};
  float velocity_[3] = {};
};
