// The world's background sounds: an ambience of one loop with occasional
// events, one of which passes from one side to the other; and the shore
// ambience, alive only low over water, whose occasional events include one
// that moves past the player's aircraft. Both play in the ambient group and
// re-arm their events at random delays.
#pragma once
#include <cstdint>

#include "audio/sndobj.h"

class AmbientSound : public SoundObject {
 public:
  explicit AmbientSound(FlightSoundManager* manager);

  int Start() override;
  void AttachSample() override;
  int DetachSample() override;
  void Cancel() override;
  void Begin() override;
  void Update() override;
  void SetMode(int mode) override { mode_ = static_cast<uint8_t>(mode); }
  int32_t GetPriority() override { return 1400; }
  void MuteChanged(int flag) override;
  void HoldStarted(SoundSample* sample) override;
  void HoldEnded(SoundSample* sample, int32_t milliseconds) override;
  void GetPosition(int update, float position[3], float velocity[3]) override;
  void SampleEnded(SoundSample* sample) override;

  SoundSample* Loop() const { return loop_; }
  SoundSample* Event() const { return event_; }
  SoundSample* Passing() const { return passing_; }
  float PassingX() const { return passing_position_[1]; }
  // Starts a passing sound now (what its timer does).
  void PassNow() { PassingTimer(this); }

 protected:
  ~AmbientSound() override;

 private:
  static void EventTimer(void* data);
  static void PassingTimer(void* data);
  SoundSample* Make(int16_t id);
  void Drop(SoundSample** field);
  void Audible(SoundSample* sample, int32_t volume, int looping);

  SoundSample* loop_ = nullptr;
  SoundSample* event_ = nullptr;
  SoundSample* passing_ = nullptr;
  int16_t loopId_ = 0, eventIds_[2] = {}, passingIds_[2] = {};
  float passing_position_[3] = {0, 0, 300};
  float direction_ = 1, limit_ = 1000;
  int32_t volume_ = -3000;
  uint8_t mode_ = 3;
};

class ShoreAmbientSound : public SingleSampleSound {
 public:
  explicit ShoreAmbientSound(FlightSoundManager* manager);

  int Start() override;
  void Cancel() override;
  void Begin() override;
  void TimedPlayEnded(SoundSample** reference) override;
  void Update() override;
  void SetMode(int mode) override { mode_ = static_cast<uint8_t>(mode == 0 ? 1 : mode); }
  int32_t GetPriority() override { return 1400; }
  void MuteChanged(int flag) override;
  void HoldStarted(SoundSample* sample) override;
  void HoldEnded(SoundSample* sample, int32_t milliseconds) override;
  void GetPosition(int update, float position[3], float velocity[3]) override;
  void SampleEnded(SoundSample* sample) override;

  int Armed() const { return armed_; }
  // Starts an event now (what its timer does); `which` 0 the moving sound,
  // 1 and 2 the still ones, -1 at random.
  void EventNow(int which) { StartEvent(which); }

 protected:
  ~ShoreAmbientSound() override;

 private:
  static void EventTimer(void* data);
  void StartEvent(int which);
  void Disarm();

  int32_t moving_ = 0;
  float position_[3] = {};
  float speed_ = 6;
  float range_ = 100;
  int32_t volume_ = -3000;
  uint8_t mode_ = 3;
  int32_t armed_ = 0;
};
