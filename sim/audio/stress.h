// The player-stress sound: a loop that fades in while the player's aircraft
// is under more stress than its sound set's threshold, and fades out when the
// stress falls again. In the cockpit the mixer runs the fades as ramps;
// outside, the sound computes them itself and places the loop in space.
#pragma once
#include <cstdint>

#include "audio/sndobj.h"

class PlayerStressSound : public SingleSampleSound {
 public:
  explicit PlayerStressSound(FlightSoundManager* manager);

  int Start() override;
  void Begin() override;
  void Update() override;
  void SetMode(int mode) override;
  int32_t GetPriority() override { return 400; }
  void MuteChanged(int flag) override;
  void GetPosition(int update, float position[3], float velocity[3]) override;
  void SampleEnded(SoundSample* sample) override;
  const char* GetName() override { return "Player Stress"; }

  enum : uint8_t { kOn = 0, kOff = 1, kFadingOut = 2, kFadingIn = 3 };
  uint8_t State() const { return state_; }
  uint8_t FadeMode() const { return fadeMode_; }

 protected:
  ~PlayerStressSound() override;

 private:
  static void FadeTimer(void* data);
  void TurnFadeRound(double now);

  int16_t id_ = 0;
  int32_t volume_ = 0;
  double fadeStart_ = 0;
  uint8_t state_ = kOff;
  uint8_t fadeMode_ = 3;
};
