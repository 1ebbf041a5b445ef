// The weather's sounds: rain on the aircraft, the wind outside and thunder,
// all in the ambient group, varied by gusts while the flight lasts.
#pragma once
#include <cstdint>

#include "audio/sndobj.h"

// A gust: a rise to an amplitude and back over a duration (game seconds).
struct GustRamp {
  int32_t amplitude = 0;
  float duration = 0;
  // A double keeps fractions of a second as the game clock grows: a float near 100000 moves in
  // steps of about 0.008.
  double start = 0;
  uint8_t phase = 0;  // 0 none, 1 rising, 2 falling
  void Start(float seconds, int32_t amplitude);
  int32_t Value();
};

class LoopedWeatherSound : public SingleSampleSound {
 public:
  // The field argument is kept as an address and not followed here, so the pointer it names has to
  // stay in place for as long as the sound may use it.
  LoopedWeatherSound(FlightSoundManager* manager, SoundObject** field) : SingleSampleSound(manager), field_(field) {}
  int Start() override;
  void Begin() override;
  // The same 1300 as ThunderSound, so priority alone does not rank rain, wind and thunder against
  // each other.
  int32_t GetPriority() override { return 1300; }
  void MuteChanged(int flag) override;
  void GetPosition(int, float position[3], float velocity[3]) override;
  void SampleEnded(SoundSample* sample) override;
  // Hands out the sound's own ramp, not a copy: a Start on the result changes the gust of this
  // sound.
  GustRamp& Gust() { return gust_; }
  int16_t SoundId() const { return id_; }

 protected:
  // Protected, so code outside the family cannot delete a sound through this type or make one as a
  // local variable.
  ~LoopedWeatherSound() override;
  void MakeSample();
  int16_t id_ = 0;
  uint8_t mode_ = 3;
  GustRamp gust_;
  SoundObject** field_;
};

class RainSound : public LoopedWeatherSound {
 public:
  RainSound(FlightSoundManager* manager, float level, int32_t wind, SoundObject** field);
  void SetMode(int mode) override;
  void Update() override;
  const char* GetName() override { return "Rain"; }
  int32_t BaseVolume() const { return base_; }

 private:
  int16_t outside_ = 0, cockpit_ = 0;
  int32_t base_ = 0, wind_ = 0;
};

class WindSound : public LoopedWeatherSound {
 public:
  WindSound(FlightSoundManager* manager, int32_t wind, SoundObject** field);
  void Begin() override;
  void SetMode(int mode) override;
  void Update() override;
  const char* GetName() override { return "Wind"; }

 private:
  int16_t outside_ = 0;
  int32_t wind_ = 0;
};

class ThunderSound : public SingleSampleSound {
 public:
  ThunderSound(FlightSoundManager* manager, float level, float ceiling);
  int Start() override;
  void Cancel() override;
  void Begin() override;
  void TimedPlayEnded(SoundSample** reference) override;
  void Update() override;
  // Mode 0 is taken as 1: SetMode(0) leaves 1, SetMode(2) leaves 2.
  void SetMode(int mode) override { mode_ = static_cast<uint8_t>(mode ? mode : 1); }
  int32_t GetPriority() override { return 1300; }
  void MuteChanged(int flag) override;
  void GetPosition(int, float position[3], float velocity[3]) override;
  void SampleEnded(SoundSample* sample) override;
  const char* GetName() override { return "Thunder"; }
  void ClapAt(const float position[3]);
  float ShortestDelay() const { return shortest_; }
  float LongestDelay() const { return longest_; }

 protected:
  ~ThunderSound() override;

 private:
  static void ClapTimer(void* data);
  void Clap(bool close);
  void ScheduleClap();

  int32_t random_ = 1;
  int32_t volume_ = 0;
  int16_t id_ = 0;
  int32_t pan_ = 0, panStep_ = 50;
  float level_ = 0, ceiling_ = 0, shortest_ = 0, longest_ = 0;
  uint8_t mode_ = 3;
  // The empty braces zero the three coordinates, so a strike that has not been set reads as the
  // origin.
  float strike_[3] = {};
};
