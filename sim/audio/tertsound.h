// The engine of one aircraft of the traffic around the player: one or two
// looping samples whose pitch and loudness follow its engine speed between
// its model's idle and full power. The manager keeps at most two of them,
// the loudest within reach (the followed aircraft always among them).
#pragma once
#include <cstdint>

#include "audio/sndobj.h"

class TertiaryEngineSound : public SoundObject {
 public:
  TertiaryEngineSound(FlightSoundManager* manager, int32_t key);

  int Start() override;
  void AttachSample() override;
  int DetachSample() override;
  void Cancel() override;
  void Begin() override;
  void Update() override;
  void SetMode(int mode) override;
  int32_t GetPriority() override { return 1000; }
  void MuteChanged(int flag) override;
  void GetPosition(int update, float position[3], float velocity[3]) override;
  void SampleEnded(SoundSample* sample) override;
  const char* GetName() override { return "Tertiary Engine"; }

  // The manager's step for a kept sound, once a frame after its Update.
  void FrameStep();

  int32_t Key() const { return key_; }
  // The loudness the selection ranks by (the main volume).
  int32_t Loudness() const { return mainVolume_; }
  int32_t SecondVolume() const { return secondVolume_; }
  SoundSample* MainSample() const { return main_; }
  SoundSample* SecondSample() const { return second_; }
  int Mode() const { return mode_; }

 protected:
  ~TertiaryEngineSound() override;

 private:
  SoundSample* Make(int16_t id);
  void Remake();
  void StopSample(SoundSample** field);
  // The frequency factor and volume of one loop at the aircraft's engine
  // speed, times the cone factor, placed by the manager, louder outside.
  void LoopValues(int32_t reference, float pitch, int32_t* factor, int32_t* volume, int32_t* pan);
  void Apply(SoundSample* sample, int16_t id, int32_t factor, int32_t volume, int32_t pan);

  SoundSample* main_ = nullptr;
  SoundSample* second_ = nullptr;
  int32_t playing_ = 0;
  int32_t mainVolume_ = -10000, secondVolume_ = -10000;
  int32_t mainPan_ = 0, secondPan_ = 0;
  int32_t mainFactor_ = 10000, secondFactor_ = 10000;
  int16_t inForce_ = 0;
  int16_t outside_ = 0, outside2_ = 0, close_ = 0;
  int32_t reference1_ = 0, reference2_ = 0;
  int32_t idle_ = 0, full_ = 0;
  int32_t quietest_ = 0, loudest_ = 0;
  float pitch1_ = 0, pitch2_ = 0;
  int32_t twin_ = 0;
  int32_t key_ = 0;
  uint8_t mode_ = 3;
  float coneRatio_ = 0;
  float coneFactor_ = 1;
  float distance_ = 0;
  int32_t computed_ = 0;
  float position_[3] = {};
  float velocity_[3] = {};
};
