// One-shot sounds placed on the player's aircraft: one of four chosen at
// random (a part breaking off), and a point sound whose pitch and loudness
// follow one level (a part striking something).
#pragma once
#include <cstdint>

#include "audio/sndobj.h"

struct WorldObject;

class PlacedSound : public SingleSampleSound {
 public:
  PlacedSound(FlightSoundManager* manager, const float offset[3]);
  int Start() override;
  void Begin() override;
  void Update() override;
  void SetMode(int mode) override { mode_ = static_cast<uint8_t>(mode == 0 ? 2 : mode); }
  void MuteChanged(int flag) override;
  void GetPosition(int update, float position[3], float velocity[3]) override;
  void SampleEnded(SoundSample* sample) override;
  int16_t SoundId() const { return id_; }

 protected:
  ~PlacedSound() override;
  virtual int32_t Frequency(int32_t rate) const = 0;
  virtual int32_t Volume() const = 0;
  // Places the playing sample by the sound's frequency, volume and position,
  // held silent while too faint to hear (`looping` as the hold takes it).
  void Place(int looping);

  int16_t id_ = 0;
  uint8_t mode_ = 3;
  WorldObject* reference_ = nullptr;
  float offset_[3] = {};
};

class RandomPointSound : public PlacedSound {
 public:
  RandomPointSound(FlightSoundManager* manager, const float offset[3]);
  int32_t GetPriority() override { return 300; }

 protected:
  int32_t Frequency(int32_t rate) const override { return rate; }
  int32_t Volume() const override { return -1; }
};

class PointSound : public PlacedSound {
 public:
  PointSound(FlightSoundManager* manager, float level, const float offset[3]);
  int32_t GetPriority() override { return 800; }

 protected:
  int32_t Frequency(int32_t rate) const override { return static_cast<int32_t>((level_ + 1.0f) * rate); }
  int32_t Volume() const override { return volume_; }

 private:
  float level_ = 0;
  int32_t volume_ = 0;
};
