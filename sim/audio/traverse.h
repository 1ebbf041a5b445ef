// The airframe sound of the player's aircraft: a loop whose pitch and
// loudness follow two values the flight model writes every frame into the
// sound's control block. It is heard only while no engine sound is.
#pragma once
#include <cstdint>

#include "audio/sndobj.h"

struct WorldObject;

// Written by the flight model, read by the sound each frame.
struct FrameTraversalControl {
  SoundObject* sound;
  float level;     // 0..1, the pitch
  float loudness;  // 0..1
  uint8_t type;    // 1 or 2: which pair of samples
};

class FrameTraversalSound : public SingleSampleSound {
 public:
  FrameTraversalSound(FlightSoundManager* manager, uint8_t type, float level, float loudness);

  int Start() override;
  void Begin() override;
  void Update() override;
  void SetMode(int mode) override;
  int32_t GetPriority() override { return 800; }
  void MuteChanged(int flag) override;
  void GetPosition(int update, float position[3], float velocity[3]) override;
  void SampleEnded(SoundSample* sample) override;
  void SetPitchScale(float level) override { level_ = level; }
  const char* GetName() override { return "Frame Traversal"; }

  FrameTraversalControl* Control() { return &control_; }

 protected:
  ~FrameTraversalSound() override;

 private:
  void TakePair(uint8_t type);
  void MakeSample();
  int32_t VolumeOf(float loudness) const { return static_cast<int32_t>(-3000.0f + 2000.0f * loudness); }

  int16_t id_ = 0;
  int16_t pair_[2] = {};
  int32_t volume_ = 0;
  WorldObject* aircraft_ = nullptr;
  uint8_t mode_ = 3;
  float level_ = 0, loudness_ = 0;
  uint8_t type_ = 1;
  FrameTraversalControl control_{};
};
