// Sounds placed on the player's aircraft: one of four chosen at random (a
// part breaking off), a point sound whose pitch and loudness follow one level
// (a part striking something), and the wind noise that follows the airspeed.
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

// The wind noise around the player's aircraft, heard only while no engine
// sound is: it fades in and out over 2 s as the engines fall silent or are
// heard again, and its pitch and loudness follow the airspeed.
class PlayerWindSound : public SingleSampleSound {
 public:
  explicit PlayerWindSound(FlightSoundManager* manager);
  int Start() override;
  void Begin() override;
  void Update() override;
  void SetMode(int mode) override { mode_ = static_cast<uint8_t>(mode == 0 ? 2 : mode); }
  int32_t GetPriority() override { return 1100; }
  void MuteChanged(int flag) override;
  void GetPosition(int update, float position[3], float velocity[3]) override;
  void SampleEnded(SoundSample* sample) override;
  const char* GetName() override { return "Player Wind"; }
  int16_t SoundId() const { return id_; }
  bool Open() const { return open_ != 0; }
  bool Fading() const { return fadingIn_ || fadingOut_; }

 protected:
  ~PlayerWindSound() override;

 private:
  void FadeIn(double now);
  void FadeOut(double now);

  int16_t id_ = 0;
  uint8_t mode_ = 3;
  float reference_ = 0;
  WorldObject* aircraft_ = nullptr;
  int32_t closed_ = 1, open_ = 0, fadingIn_ = 0, fadingOut_ = 0;
  double fadeStart_ = 0;
};
