// Ramps: a value moved to a target in fixed 33 ms ticks.
#pragma once
#include <cstdint>

class SoundMixer;
class SoundSample;
class Ramp;

using RampCallback = void (*)(void* target, void* user, Ramp* ramp);

constexpr uint32_t kRampTickMs = 33;
constexpr uint8_t kRampEndNone = 0;
constexpr uint8_t kRampEndStop = 1;     // stop the target when reached
constexpr uint8_t kRampEndReturn = 2;   // go back to the start value, then stop

class Ramp {
 public:
  virtual ~Ramp() = default;
  // One tick; true while the ramp is still running afterwards.
  bool Step();
  void Start(int32_t target, int32_t milliseconds, uint8_t endAction);
  bool Running() const { return timeLeft != 0; }

  virtual void SetValue(int32_t value) = 0;
  virtual int32_t GetValue() = 0;
  virtual void StopTarget() = 0;
  virtual bool TargetAlive() = 0;

  uint32_t timeLeft = 0;
  int32_t duration = 0;
  int32_t target = 0;
  int32_t current = 0;
  int32_t start = 0;
  uint8_t endAction = kRampEndNone;
  void* targetObject = nullptr;
  RampCallback callback = nullptr;
  void* callbackUser = nullptr;

 private:
  void Finish();
};

// Ramps a group volume (index 0..7) or, for index 8, the master volume.
class GroupRamp final : public Ramp {
 public:
  GroupRamp(SoundMixer* mixer, int group);
  void SetValue(int32_t value) override;
  int32_t GetValue() override;
  void StopTarget() override;
  bool TargetAlive() override { return true; }
  int group;
  SoundMixer* mixer;
};

// Ramps a property of a sample: 0 volume, 1 pan, 2 frequency.
class SampleRamp final : public Ramp {
 public:
  SampleRamp(SoundSample* sample, int property);
  void SetValue(int32_t value) override;
  int32_t GetValue() override;
  void StopTarget() override;
  bool TargetAlive() override;
  int property;
  SoundSample* sample;
};
