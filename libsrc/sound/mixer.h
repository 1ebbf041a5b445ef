// The sound mixer: the sound device, its channels, eight volume groups and a
// master volume, volume ramps on a 33 ms timer, the mixing thread that keeps
// streams fed, and the 3D listener.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "comtools/comtools.h"
#include "platform/sound.h"
#include "sound/ramp.h"
#include "sound/sndhdr.h"

class SoundSample;
class SoundMixer;

extern const GUID IID_SoundMixer;  // {11000011-7A91-11E0-8348-00AA00A82B51}

using SoundStealFn = int (*)(SoundMixer* mixer, SoundSample* sample, void* user);
using SoundSampleFn = int (*)(SoundSample* sample, void* user);
using SoundChannelFreedFn = void (*)(SoundMixer* mixer, void* user, int freeChannels);
using SoundEventHook = void (*)(SoundSample* sample, int event, SoundMixer* mixer);

// Events passed to the event hook.
enum SoundEvent {
  kSndEvStarted = 0,
  kSndEvStopped = 1,
  kSndEvDestroyedVirtual = 4,
  kSndEvDestroyedReal = 6,
  kSndEvCreated = 7,
  kSndEvMixerDestroyed = 8,
  kSndEvBeforeUpdate = 9,
  kSndEvAfterUpdate = 10,
  kSndEvBeforeMix = 11,
  kSndEvAfterMix = 12,
  kSndEvBufferTaken = 13,
  kSndEvBufferGiven = 14,
};

// Init results.
constexpr int kMixInitOk = 0;
constexpr int kMixInitAlready = 6;
constexpr int kMixInitNoDevice = 7;
constexpr int kMixInitNoCooperation = 8;
constexpr int kMixInitReduced = 10;
constexpr int kMixInitNoListener = 12;

constexpr int kMixGroupAll = -1;
constexpr int kMixGroupMaster = 65536;

// Search flags (the sample flag word).
constexpr uint32_t kSndFlagPaused = 1;
constexpr uint32_t kSndFlagVirtual = 2;
constexpr uint32_t kSndFlagLooping = 4;
constexpr uint32_t kSndFlagStream = 8;
constexpr uint32_t kSndFlagHasChannel = 16;
constexpr uint32_t kSndFlagInFinish = 2u << 8;
constexpr uint32_t kSndFlagDrained = 4u << 8;
constexpr uint32_t kSndFlagStopRequested = 1u << 16;
constexpr uint32_t kSndFlagResync = 2u << 16;
constexpr uint32_t kSndFlagLinked = 4u << 16;

struct Sound3DEnvironment {
  float doppler = 1.0f;
  float distance = 1.0f;
  float rolloff = 1.0f;
};

class SoundMixThread;

class SoundMixer : public IUnknown {
 public:
  SoundMixer();

  HRESULT QueryInterface(const GUID* iid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;
  virtual int Init(int ignored, int channels, const SoundFormat* format);
  virtual SoundSample* CreateSampleFromImage(int kind, const void* image, uint32_t size);
  virtual SoundSample* CreateSample(int kind, const void* data, uint32_t bufferBytes, uint32_t frames,
                                    const SoundFormat* format);
  virtual int GetFreeChannels();
  virtual void SetStealCallback(SoundStealFn function, void* user);
  virtual int ForEachSample(SoundSampleFn function, void* user);
  virtual int ForEachInGroup(int group, SoundSampleFn function, void* user);
  virtual void Update();
  virtual int32_t SetMasterVolume(int32_t volume);
  virtual int32_t GetMasterVolume();
  virtual int32_t SetGroupVolume(int group, int32_t volume);
  virtual int32_t GetGroupVolume(int group);
  virtual void RampGroupVolume(int group, int32_t target, int32_t milliseconds, uint8_t endAction);
  virtual void SetGroupRampCallback(int group, RampCallback function, void* user);
  virtual void StopAll();
  virtual SoundSample* FindFirst(int group, uint32_t required, uint32_t excluded);
  virtual SoundSample* FindNext();
  virtual void StopPrimary();
  virtual void PlayPrimary();
  virtual int32_t SetMixPeriod(int32_t milliseconds);
  virtual void SetChannelFreedCallback(SoundChannelFreedFn function, void* user);
  virtual void SetEventHook(SoundEventHook hook);
  virtual void GetFormat(SoundFormat* out);
  virtual const char* Set3DPosition(const platform::SoundVec& position);
  virtual void Get3DPosition(platform::SoundVec* out);
  virtual const char* Set3DOrientation(const platform::SoundVec& front, const platform::SoundVec& top);
  virtual void Get3DOrientation(platform::SoundVec* front, platform::SoundVec* top);
  virtual const char* Set3DVelocity(const platform::SoundVec& velocity);
  virtual void Get3DVelocity(platform::SoundVec* out);
  virtual const char* Set3DEnvironment(const Sound3DEnvironment& environment);
  virtual void Get3DEnvironment(Sound3DEnvironment* out);
  virtual void SetMode3D(uint8_t mode);
  virtual void GetMode3DSupport(uint8_t* out);
  virtual ~SoundMixer();

  // Stand-ins for the clock (timeGetTime) and so for the 33 ms timer: with a
  // clock of its own the mixer runs its ramps from Update, once per call, and
  // the device follows the same clock. Set before Init.
  void SetClock(platform::SoundClockFn clock, void* user);
  uint32_t Now() const;
  // The 33 ms timer's work; also what Update runs when there is no timer.
  void TimerWork();
  // Stops every sample of a group (-1: all).
  void StopGroup(int group);
  uint8_t TimerState() const { return timerState_; }
  std::recursive_timed_mutex& Mutex() { return mutex_; }

 private:
  friend class SoundSample;
  friend class SoundMixThread;

  void Event(SoundSample* sample, int event);
  bool TakeChannel(SoundSample* sample);
  void ChannelReturned() { ++freeChannels_; }
  void SampleDestroyedWithChannel();
  void MixingPass(bool* served);
  void UpdateTimer();
  void LinkHead(SoundSample*& head, SoundSample* sample);
  void Unlink(SoundSample* sample);
  Ramp* GroupRampFor(int index);
  template <class F>
  void ForSnapshot(int group, F&& f);
  void TimerThreadLoop();
  void RunTimerWork(bool fromTimer);

  std::atomic<int32_t> refs_{1};
  SoundStealFn steal_ = nullptr;
  void* stealUser_ = nullptr;
  platform::SoundDevice* device_ = nullptr;
  SoundFormat format_;
  int32_t groupVolume_[9] = {};
  int32_t masterVolume_ = 0;
  Ramp* groupRamps_[9] = {};
  bool rampsActive_ = false;
  int32_t channels_ = 0;
  int32_t freeChannels_ = 0;
  SoundSample* real_ = nullptr;
  SoundSample* virtual_ = nullptr;
  SoundSample* searchCursor_ = nullptr;
  int searchGroup_ = -1;
  uint32_t searchRequired_ = 0;
  uint32_t searchExcluded_ = 0;
  int searchList_ = 0;  // 0 real, 1 virtual
  std::recursive_timed_mutex mutex_;
  SoundMixThread* thread_ = nullptr;
  int32_t mixPeriod_ = -1;
  SoundChannelFreedFn channelFreed_ = nullptr;
  void* channelFreedUser_ = nullptr;
  SoundEventHook hook_ = nullptr;
  uint8_t timerState_ = 0;
  uint32_t lastTick_ = 0;
  platform::SoundVec listenerPosition_;
  platform::SoundVec listenerFront_{0, 0, 1};
  platform::SoundVec listenerTop_{0, 1, 0};
  platform::SoundVec listenerVelocity_;
  Sound3DEnvironment environment_;
  uint8_t mode3D_ = 0;
  bool listener_ = false;
  int32_t applyMode_ = 0;
  platform::SoundClockFn clock_ = nullptr;
  void* clockUser_ = nullptr;

  // The ramp timer (one per mixer): a thread that runs TimerWork every 33 ms
  // while armed.
  std::thread timerThread_;
  std::mutex timerLock_;
  std::condition_variable timerWake_;
  bool timerArmed_ = false;
  bool timerExit_ = false;
  std::atomic<bool> rampsWanted_{false};
  std::atomic<bool> timerBusy_{false};
  std::atomic<bool> mixBusy_{false};
};

// Creates a mixer; with a non-zero flag stores null and returns 0.
int SoundMixerCreate(SoundMixer** out, int flag);

// Announces the sound system's entry ("dsound.dll": DirectSoundCreate) as
// bindable, so that start-up checks find the sound service. The entry makes
// nothing: the mixer is made by SoundMixerCreate.
void SoundAnnounceEntries();
