// The sound objects of the simulator: every sound that lives longer than one
// call (an engine, a request, a test sound) derives from SoundObject, which
// the flight sound manager registers, updates every frame and ends.
//
// A sample that must not be heard is held: it plays on in the mixer's
// virtual state, keeping its place and clock, until every reason for the
// hold is released.
#pragma once
#include <atomic>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "comtools/comtools.h"

class FlightSoundManager;
struct WorldObject;
class SoundSample;
struct IRecorder;


// Reasons for a sample to play silently.
constexpr uint8_t HOLD_INAUDIBLE = 1;
constexpr uint8_t HOLD_PUSHED = 2;
constexpr uint8_t HOLD_WAITING = 4;
constexpr uint8_t HOLD_MUTED = 8;  // counted

constexpr int kTimedPlays = 32;

class SoundObject;

struct SoundHold {
  SoundSample* sample;
  uint8_t reasons;
  int32_t counted;
  double start;
  SoundObject* owner;
  int32_t timed;
};

class SoundObject : public IUnknown {
 public:
  explicit SoundObject(FlightSoundManager* manager);

  HRESULT QueryInterface(const GUID* iid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;
  virtual int Start();
  virtual int Stop();
  virtual void AttachSample() = 0;
  virtual int DetachSample() = 0;
  virtual void SetMuted(int flag);
  virtual int IsMuted() { return muted_; }
  virtual void SetLiveTiming() { liveTiming_ = 1; }
  virtual int32_t GetSampleTimeLeft(SoundSample* sample);
  virtual FlightSoundManager* GetManager() { return manager_; }
  virtual void Cancel() = 0;
  virtual void Play();
  virtual void Begin() = 0;
  virtual void PlayTimed(SoundSample** reference, int looping);
  virtual int IsTimed(SoundSample** reference);
  virtual void TimedPlayEnded(SoundSample** reference) { (void)reference; }
  virtual void PushSample(SoundSample* sample);
  virtual void PopSample();
  virtual void Update() = 0;
  virtual void SetMode(int mode) = 0;
  virtual int32_t GetPriority() = 0;
  virtual void MuteChanged(int flag) = 0;
  virtual void HoldStarted(SoundSample* sample) { (void)sample; }
  virtual void HoldEnded(SoundSample* sample, int32_t milliseconds) {
    (void)sample;
    (void)milliseconds;
  }
  virtual void GetPosition(int update, float position[3], float velocity[3]) = 0;
  virtual void SampleEnded(SoundSample* sample) = 0;
  virtual void SetUserValue(int32_t value) { (void)value; }
  virtual void SetPitchScale(float value) { (void)value; }
  virtual const char* GetName() { return "No Name"; }

  // The hold protocol and the rest of what derived sounds share.
  void HoldSample(SoundSample* sample, uint8_t reasons, int looping);
  void ReleaseHold(SoundSample* sample, uint8_t reasons);
  int IsHeld(SoundSample* sample, uint8_t mask);
  void ForgetSample(SoundSample* sample);

  // What tests look at.
  const SoundHold* HoldOf(SoundSample* sample) const;
  int TimedCount() const { return timedCount_; }
  int PushedCount() const { return static_cast<int>(pushed_.size()); }

 protected:
  virtual ~SoundObject();
  // Puts the sound on the manager's active list, once.
  void RegisterOnce();
  // A sound whose end moves the simulation on (a radio voice: the next call
  // waits for it) ends on the game clock after its whole length in every run,
  // recorded or not, so that a recording and its playback hear each end
  // where an unrecorded flight hears it. The mixer's own end, a moment apart
  // on a real card, then only frees the sample.
  void EndOnGameClock() { gameClockEnd_ = 1; }

  int32_t registered_ = 0;  // on the manager's active list

 private:
  struct TimedEntry {
    SoundSample** reference;
    SoundObject* owner;
    int32_t kept;  // milliseconds
  };
  static void HoldTimer(void* data);
  static void TimedTimer(void* data);
  // A duration that a recording keeps: written when recording, read back when
  // playing back; `live` is the value taken now.
  int32_t RecordedDuration(int32_t live);
  void RemoveTimed(TimedEntry* entry);

  std::atomic<int32_t> refs_{1};
  FlightSoundManager* manager_;
  std::unordered_map<SoundSample*, SoundHold*> holds_;
  int32_t muted_ = 0;
  std::vector<SoundSample*> pushed_;
  IRecorder* recorder_ = nullptr;
  // Entries live on the heap so that a scheduled timer's data stays valid
  // while others come and go.
  std::vector<TimedEntry*> timed_;
  int32_t timedCount_ = 0;
  int32_t liveTiming_ = 0;
  int32_t gameClockEnd_ = 0;
};

// A sound of one sample at a time: the sample's owner is recorded with the
// manager while it plays, and the sound lets go of it when it ends.
class SingleSampleSound : public SoundObject {
 public:
  using SoundObject::SoundObject;
  void AttachSample() override;
  int DetachSample() override;
  // Stops the sample, whose end then ends the sound; without one, ends it now.
  void Cancel() override;
  SoundSample* Sample() const { return sample_; }

 protected:
  ~SingleSampleSound() override;
  // Lets go of the sample (stopping it first when asked): no hold keeps it,
  // its owner is removed, its end is not called any more, and it is released.
  void DropSample(bool stop = false);
  // Unless a sample is here already, plays resource `id` as this sound's
  // sample in mixer group `group`, owned by this sound; true when one is here.
  bool PlayOwnSample(int32_t id, int group);
  // Holds the sample muted (flag set) or lets that hold go.
  void MuteSample(int flag, int looping);
  // Holds the sample silent while `volume` with the group's and the master
  // volume is below hearing, else lets that hold go.
  void HoldWhileQuiet(int group, int32_t volume, int looping);
  // An object's world position and velocity (zero when it has none).
  static void PlaceOf(WorldObject* object, float position[3], float velocity[3]);

  SoundSample* sample_ = nullptr;
};
