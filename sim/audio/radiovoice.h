// The radio voice: the sound object that speaks one radio transmission as
// one streamed program of fragments and pauses, reports its caption with word
// timings, keeps the exchange's timing when nothing can be heard, and tells
// its frequency's queue when it is over.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "audio/sndobj.h"
#include "engspkr/voiceabi.h"
#include "sound/sndprog.h"

class RadioVoice : public SoundObject {
 public:
  RadioVoice(FlightSoundManager* manager, int32_t speaker, int32_t pitchOffset, const SpokenMessage* message,
             std::vector<SoundItem> items, int32_t duration, std::vector<VoiceEntry> entries, int32_t noCaption);

  int Start() override { return 1; }  // not registered with the manager
  void AttachSample() override;
  int DetachSample() override;
  int32_t GetSampleTimeLeft(SoundSample* sample) override;
  void Cancel() override;
  void Begin() override;
  void TimedPlayEnded(SoundSample** reference) override;
  void Update() override {}
  void SetMode(int) override {}
  int32_t GetPriority() override { return 200; }
  void MuteChanged(int flag) override;
  void HoldStarted(SoundSample* sample) override;
  void HoldEnded(SoundSample* sample, int32_t milliseconds) override;
  void GetPosition(int update, float position[3], float velocity[3]) override;
  void SampleEnded(SoundSample* sample) override;
  const char* GetName() override { return "Radio Voice"; }

  int32_t frequencyKey = 0;

  void Finish(int completed) {
    finished_ = 1;
    aborted_ = completed ? 0 : 1;
  }
  void* Tag() const { return tag_; }
  void Advance(int active);
  // Whether Begin has run (a queued voice may wait for its turn).
  bool Begun() const { return begun_; }
  SoundSample* Sample() const { return sample_; }
  // The fragments and pauses it plays, in order.
  const std::vector<SoundItem>& Items() const { return items_; }
  int32_t Duration() const { return duration_; }
  int32_t Speaker() const { return speaker_; }
  const char* Caption() const { return captionBuilt_ ? caption_.c_str() : nullptr; }
  const std::vector<RadioWordTiming>& Timings() const { return timings_; }
  int QueueTold() const { return queueTold_; }

 protected:
  ~RadioVoice() override;

 private:
  void MakeSample();
  void BuildCaption();
  static void EndTimer(void* data);

  SoundSample* sample_ = nullptr;
  std::vector<SoundItem> items_;
  int32_t speaker_ = 0;
  void* tag_ = nullptr;
  std::string caption_;
  bool captionBuilt_ = false;
  const char* roleName_ = nullptr;
  std::vector<RadioWordTiming> timings_;
  int32_t duration_ = 0;
  std::vector<VoiceEntry> entries_;
  std::vector<uint8_t> stream_;
  int32_t handToManager_ = 0;
  int32_t pitchOffset_ = 0;
  float measured_ = 0;
  int32_t rescalePending_ = 1;
  int32_t resumeOffset_ = 0;
  int32_t finished_ = 0;
  int32_t aborted_ = 0;
  int32_t noCaption_ = 0;
  int32_t queueTold_ = 0;
  bool begun_ = false;
  bool endScheduled_ = false;
};

using RadioFreeHook = void (*)(void* tag);
RadioFreeHook RadioVoiceGetFreeHook();
void RadioVoiceSetFreeHook(RadioFreeHook hook);

// Aircraft tuned to no controller. The traffic code's leave-controller
// operation removes an aircraft from the list; EndAll calls it for each.
using UncontrolledLeaveFn = void (*)(void* aircraft);
void UncontrolledAircraftSetLeave(UncontrolledLeaveFn leave);
void UncontrolledAircraftAdd(void* aircraft);
void UncontrolledAircraftRemove(void* aircraft);
void UncontrolledAircraftEndAll();
int UncontrolledAircraftCount();
