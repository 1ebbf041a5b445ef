// A sample: one playing sound of the mixer, static or streamed. It holds a
// device buffer (and one of the mixer's channels) only while it is audible;
// otherwise it is virtual and keeps time by its own clock.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>

#include "comtools/comtools.h"
#include "platform/sound.h"
#include "sound/ramp.h"
#include "sound/sndhdr.h"

class SoundMixer;

extern const GUID IID_SoundSample;  // {10000010-7A90-11DF-8348-00AA00A82B51}

// Producer of write data: returns the data for a region (the region itself when
// it wrote there directly).
using SoundProducer = const void* (*)(void* user, void* region, uint32_t size);
using SoundRefillFn = void (*)(SoundSample* sample, void* user, uint32_t bytes);
using SoundEndFn = void (*)(SoundSample* sample, void* user);

constexpr int kSampleKindStatic = 0;
constexpr int kSampleKindDeferred = 1;  // gets its buffer when it first plays
constexpr int kSampleKindStream = 4;
constexpr int kSampleKind3D = 8;

constexpr uint8_t kSampleLoaded = 1;
constexpr uint8_t kSamplePlaying = 2;
constexpr uint8_t kSampleStopped = 3;
constexpr uint8_t kSampleDestroyed = 4;

constexpr uint8_t kWriteFailed = 255;

// The linear volume table: levels 0..127 (entry level / 2) in 1/100 dB.
extern const int32_t kSoundVolumeTable[64];
int32_t SoundVolumeToDevice(int32_t total);
// Two volume parts added in 64 bits and held to the 32-bit range: callers may
// set any 32-bit volume, and a sum past it must not wrap to its opposite.
int32_t SoundVolumeSum(int64_t a, int64_t b);

class SoundSample : public IUnknown {
 public:
  HRESULT QueryInterface(const GUID* iid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;
  virtual int Play();
  virtual void Pause();
  virtual void Resume();
  virtual void Stop();
  virtual int PlayLooped();
  virtual void Virtualize();
  virtual void Devirtualize();
  virtual int GetResyncPosition(uint32_t* out);
  virtual void Finish();
  virtual void SetVolume(int32_t volume);
  virtual void SetPan(int32_t pan);
  virtual void SetFrequency(int32_t frequency);
  virtual void SetUserA(int32_t value);
  virtual void SetUserC(int32_t value);
  virtual void SetUserB(int32_t value);
  virtual void SetPosition(uint32_t frames);
  virtual void SetGroup(int32_t group);
  virtual int32_t GetVolume();
  virtual int32_t GetPan();
  virtual int32_t GetFrequency();
  virtual int32_t GetUserA();
  virtual int32_t GetUserC();
  virtual int32_t GetUserB();
  virtual uint32_t GetPosition();
  virtual void GetPositions(uint32_t* written, uint32_t* played);
  virtual void GetFormat(SoundFormat* out);
  virtual int32_t GetGroup();
  virtual int32_t GetSerial();
  virtual void RampProperty(int index, int32_t target, int32_t milliseconds, uint8_t endAction);
  virtual int IsRampRunning(int index);
  virtual uint32_t GetWritable();
  virtual void Service();
  virtual void GetState(uint8_t* state, uint32_t* flagWord);
  virtual int CanWrite(uint32_t bytes);
  virtual uint8_t Write(const void* data, uint32_t bytes);
  virtual uint8_t WriteWith(SoundProducer producer, void* user, uint32_t bytes);
  virtual void WriteSilence(uint32_t bytes);
  virtual void SetRefillCallback(SoundRefillFn function, void* user);
  virtual void SetEndCallback(SoundEndFn function, void* user);
  virtual void SetFinishHandler(SoundEndFn function, void* user);
  virtual void SetRampCallback(int index, RampCallback function, void* user);
  virtual void SetDump(int on);
  virtual int32_t GetTimeLeft();
  virtual void SetName(const char* text);
  virtual const char* GetName();
  virtual void SetSilenceStop(int32_t threshold, uint32_t quietLimit);
  virtual uint32_t MsToFrames(uint32_t ms);
  virtual uint32_t FramesToMs(uint32_t frames);
  virtual int32_t Set3DPosition(const platform::SoundVec& position);
  virtual void Get3DPosition(platform::SoundVec* out);
  virtual int32_t Set3DVelocity(const platform::SoundVec& velocity);
  virtual void Get3DVelocity(platform::SoundVec* out);
  virtual int32_t SetConeAngles(int32_t inside, int32_t outside);
  virtual void GetConeAngles(int32_t* inside, int32_t* outside);
  virtual int32_t SetConeOrientation(const platform::SoundVec& orientation);
  virtual void GetConeOrientation(platform::SoundVec* out);
  virtual int32_t SetMinMaxDistance(float minimum, float maximum);
  virtual void GetMinMaxDistance(float* minimum, float* maximum);
  virtual int32_t Set3DMode(uint8_t mode);
  virtual uint8_t Get3DMode();
  virtual int32_t SetConeOutsideVolume(int32_t volume);
  virtual int32_t GetConeOutsideVolume();
 protected:
  virtual ~SoundSample();
 public:
  virtual void SetVolumeOffset(int32_t offset);

  bool IsAlive() const { return state_ != kSampleDestroyed && state_ != 0; }
  uint32_t FlagWord() const;
  SoundMixer* Mixer() const { return mixer_; }
  // The device buffer while the sample holds a channel (tools and tests look at it).
  platform::SoundBuffer* DeviceBuffer() const { return buffer_; }

 private:
  friend class SoundMixer;
  SoundSample(SoundMixer* mixer, int kind);
  // Destroys at once, whatever the reference count (the mixer's own end).
  void Destroy();

  bool IsStream() const { return (flags_ & 8) != 0; }
  bool IsVirtual() const { return (flags_ & 2) != 0; }
  bool HasChannel() const { return (flags_ & 16) != 0; }
  bool Realize();
  void GiveBack();
  void StartInner();
  void AdvanceClock();
  uint32_t ClockPosition() const;
  void ApplyVolume();
  void Apply3D();
  uint32_t PlayCursor();
  uint8_t WriteRegions(SoundProducer producer, void* user, uint32_t bytes, bool silence);
  void Drain();
  uint32_t AbsolutePlayed();
  Ramp* RampFor(int index);
  platform::PcmFormat Pcm() const;

  std::atomic<int32_t> refs_{1};
  platform::SoundBuffer* buffer_ = nullptr;
  SoundMixer* mixer_ = nullptr;
  int32_t kind_ = 0;
  int32_t volume_ = 0;
  int32_t pan_ = 0;
  int32_t frequency_ = 0;
  int32_t userA_ = 0;
  int32_t userB_ = 0;
  Ramp* ramps_[3] = {};
  uint32_t writePosition_ = 0;
  uint32_t playCursor_ = 0;
  SoundRefillFn refill_ = nullptr;
  void* refillUser_ = nullptr;
  uint32_t drainMark_ = 0;  // in bytes since the stream began
  const void* data_ = nullptr;
  uint32_t bufferBytes_ = 0;
  SoundEndFn end_ = nullptr;
  void* endUser_ = nullptr;
  SoundEndFn finish_ = nullptr;
  void* finishUser_ = nullptr;
  int32_t serial_ = 0;
  SoundFormat format_;
  uint32_t length_ = 0;
  uint32_t bytesPerFrame_ = 0;
  uint8_t state_ = 0;
  uint8_t flags_ = 0;
  uint8_t flags2_ = 0;
  uint8_t flags3_ = 0;
  std::FILE* dump_ = nullptr;
  int32_t group_ = 0;
  int32_t volumeOffset_ = 0;
  uint32_t streamBase_ = 0;
  uint32_t clockStart_ = 0;
  uint32_t position_ = 0;  // while virtual or paused
  SoundSample* next_ = nullptr;
  SoundSample* prev_ = nullptr;
  uint32_t pendingPosition_ = 0xFFFFFFFFu;
  int32_t userC_ = 0;
  char name_[32] = {};
  uint8_t silenceMode_ = 0;
  int32_t silenceThreshold_ = 0;
  uint32_t quietRun_ = 0;
  uint32_t quietLimit_ = 0;
  platform::SoundVec position3D_;
  platform::SoundVec velocity3D_;
  int32_t coneInside_ = 360;
  int32_t coneOutside_ = 360;
  platform::SoundVec coneOrientation_{0, 0, 1};
  float minDistance_ = 1.0f;
  float maxDistance_ = 1.0e9f;
  uint8_t mode3D_ = 1;
  int32_t coneOutsideVolume_ = 0;
};
