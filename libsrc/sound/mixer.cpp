/*
 * Keeps the samples in two lists, real_ for those with a device channel and virtual_ for those
 * without, and opens the output device they play on. Update drives the regular work: it stops
 * samples that have ended, refills the streams and sees that volume ramps are stepped. Refills can
 * also come from an optional mixing thread, and ramp steps from a timer thread. The recursive
 * mutex_ guards the lists and volumes, while each thread has a lock of its own for its commands or
 * flags. Clock and 3D mode should be set before Init, which reads both.
 */
#include "sound/mixer.h"
#include "qm/dynload.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "platform/clock.h"
#include "qm/dbglog.h"
#include "qm/message.h"
#include "sound/sample.h"

const GUID IID_SoundMixer = QmGuid(0x11);

namespace {
uint32_t PlatformClock(void*) { return platform::TimeMs(); }
}  // namespace

// The mixing thread: waits for a command, or mixes when its period runs out
// while timed mixing is on.
class SoundMixThread {
 public:
  explicit SoundMixThread(SoundMixer* mixer) : mixer_(mixer) {}
  ~SoundMixThread() {
    if (thread_.joinable()) thread_.join();
  }

  bool Start() {
    thread_ = std::thread([this] { Loop(); });
    return true;
  }

  // Hands a command to the loop and blocks until it is answered or the loop has ended. 0 ends the
  // loop, 1 asks for a pass now, 2 turns timed mixing on. A caller may hold the mixer's mutex,
  // because the loop only ever tries that mutex and does not wait for it.
  HRESULT Call(int command) {
    std::unique_lock<std::mutex> lock(lock_);
    if (ended_) return E_FAIL;
    if (std::this_thread::get_id() == self_) {
      // Asked from inside its own pass (a refill or end callback that makes a
      // stream): it cannot wait for itself, so timed mixing is noted for later.
      if (command != 2) return E_FAIL;
      timedAsked_ = true;
      return 0;
    }
    command_ = command;
    // Cleared before the wake-up, or the answer to an earlier command would be taken for this one.
    hasReply_ = false;
    wake_.notify_all();
    wake_.wait(lock, [this] { return hasReply_ || ended_; });
    return hasReply_ ? reply_ : E_FAIL;
  }

  // Does not wake the loop: a wait already running keeps its old length, and the new period counts
  // from the next one.
  void SetPeriod(int32_t period) {
    std::lock_guard<std::mutex> lock(lock_);
    period_ = period;
  }

  // Asks the loop to end and waits up to `ms` for it.
  bool Exit(uint32_t ms) {
    Call(0);
    std::unique_lock<std::mutex> lock(lock_);
    // False means the time ran out; the destructor still joins the thread after that.
    return wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return ended_; });
  }

 private:
  // Called with lock_ held. Setting command_ back to -1 marks the command as taken, so that the
  // loop's next wait does not wake for it again.
  void Reply(HRESULT result) {
    hasReply_ = true;
    reply_ = result;
    command_ = -1;
    wake_.notify_all();
  }

  // Holds lock_ except while it waits or runs a pass. It is let go for a pass because a refill may
  // come back into Call, which takes the same non-recursive lock.
  void Loop() {
    std::unique_lock<std::mutex> lock(lock_);
    self_ = std::this_thread::get_id();
    bool timed = false;
    for (;;) {
      // Taken over here, after the pass has ended, because the pass itself overwrites `timed` with
      // its own result.
      if (timedAsked_) {
        timed = true;
        timedAsked_ = false;
      }
      bool woken;
      // A negative period means no timed rounds: the loop then wakes for commands alone.
      if (timed && period_ >= 0) {
        woken = wake_.wait_for(lock, std::chrono::milliseconds(period_), [this] { return command_ >= 0; });
      } else {
        wake_.wait(lock, [this] { return command_ >= 0; });
        woken = true;
      }
      if (!woken) {
        // Timed pass: only when the mixer is free; skip the round otherwise.
        lock.unlock();
        bool served = false;
        if (mixer_->mutex_.try_lock()) {
          mixer_->Event(nullptr, kSndEvBeforeMix);
          mixer_->MixingPass(&served);
          mixer_->Event(nullptr, kSndEvAfterMix);
          mixer_->mutex_.unlock();
          // Timed mixing turns itself off when a pass finds no stream to serve. A round skipped
          // because the mixer was busy leaves it on.
          timed = served;
        }
        lock.lock();
        continue;
      }
      int command = command_;
      mixer_->mixBusy_ = true;
      if (command == 0) {
        Reply(0);
        mixer_->mixBusy_ = false;
        break;
      }
      if (command == 1) {
        lock.unlock();
        HRESULT result = E_FAIL;
        bool served = false;
        if (mixer_->mutex_.try_lock()) {
          mixer_->MixingPass(&served);
          mixer_->mutex_.unlock();
          result = 0;
        }
        lock.lock();
        // A pass that served a stream turns timed mixing on; one that served none leaves it as it
        // was. If the mixer was busy, no pass ran and the caller gets E_FAIL.
        if (result == 0) timed = served || timed;
        Reply(result);
      } else if (command == 2) {
        timed = true;
        Reply(0);
      } else {
        CriticalMsg(nullptr, "sound\\mixer", 1726);
        Reply(E_FAIL);
      }
      mixer_->mixBusy_ = false;
    }
    ended_ = true;
    wake_.notify_all();
  }

  SoundMixer* mixer_;
  std::thread thread_;
  std::mutex lock_;
  std::condition_variable wake_;
  int command_ = -1;
  bool hasReply_ = false;
  HRESULT reply_ = 0;
  int32_t period_ = -1;
  bool ended_ = false;
  std::thread::id self_;
  bool timedAsked_ = false;
};

// Returns 1 with a new mixer, or 0 with *out null when `flag` is set or memory runs out.
int SoundMixerCreate(SoundMixer** out, int flag) {
  if (flag) {
    *out = nullptr;
    return 0;
  }
  *out = new (std::nothrow) SoundMixer;
  return *out ? 1 : 0;
}

SoundMixer::SoundMixer() = default;

HRESULT SoundMixer::QueryInterface(const GUID* iid, void** out) {
  if (IsEqualGUID(iid, &IID_SoundMixer) || IsEqualGUID(iid, &IID_IUnknown)) {
    *out = this;
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG SoundMixer::AddRef() { return static_cast<ULONG>(++refs_); }

ULONG SoundMixer::Release() {
  // The count is kept in a local because refs_ is gone once the object is deleted.
  int32_t left = --refs_;
  if (left == 0) delete this;
  return static_cast<ULONG>(left < 0 ? 0 : left);
}

// Init hands the clock to the device as it opens it, so a clock set later changes Now() but not
// the description the device was opened with.
void SoundMixer::SetClock(platform::SoundClockFn clock, void* user) {
  clock_ = clock;
  clockUser_ = user;
}

uint32_t SoundMixer::Now() const { return clock_ ? clock_(clockUser_) : PlatformClock(nullptr); }

void SoundMixer::Event(SoundSample* sample, int event) {
  if (hook_) hook_(sample, event, this);
}

// Settles the format, opens the device and resets volumes, ramps and the timer state. Without a
// format it takes 22050 Hz, 16 bits, stereo. Unusable bit depths and channel counts are replaced
// and the rate is held to 100..100000, so the caller should read the outcome with GetFormat.
int SoundMixer::Init(int, int channels, const SoundFormat* format) {
  std::lock_guard<std::recursive_timed_mutex> lock(mutex_);
  if (device_) return kMixInitAlready;
  SoundFormat f;
  if (format) {
    f = *format;
  } else {
    f.framesPerSecond = 22050;
    f.bitsPerSample = 16;
    f.channels = 2;
  }
  f.encoding = kSoundPcm;
  if (f.bitsPerSample != 8 && f.bitsPerSample != 16) f.bitsPerSample = 16;
  if (f.channels != 1 && f.channels != 2) f.channels = 2;
  f.framesPerSecond = std::clamp(f.framesPerSecond, 100, 100000);
  // Bytes per frame: 16 bits * 2 channels / 8 = 4. The fallbacks below halve it along with the
  // field they reduce, to 2 for 8-bit stereo and 1 for 8-bit mono.
  f.blockBytes = f.bitsPerSample * f.channels / 8;
  f.framesPerBlock = 1;
  f.frames = -1;

  platform::SoundDeviceDesc desc;
  desc.format = platform::PcmFormat{static_cast<uint32_t>(f.framesPerSecond),
                                    static_cast<uint16_t>(f.bitsPerSample),
                                    static_cast<uint16_t>(f.channels)};
  desc.clock = clock_;
  desc.clockUser = clockUser_;
  platform::SoundDevice* device = platform::SoundDeviceOpen(desc);
  if (!device) return kMixInitNoDevice;

  real_ = virtual_ = nullptr;
  channels_ = freeChannels_ = std::max(channels, 0);

  // A card that refuses the format gets 8 bits, then mono.
  bool reduced = false;
  auto pcm = [&] {
    return platform::PcmFormat{static_cast<uint32_t>(f.framesPerSecond),
                               static_cast<uint16_t>(f.bitsPerSample), static_cast<uint16_t>(f.channels)};
  };
  bool ok = platform::SoundDeviceSetFormat(device, pcm());
  if (!ok && f.bitsPerSample == 16) {
    f.bitsPerSample = 8;
    f.blockBytes /= 2;
    reduced = true;
    ok = platform::SoundDeviceSetFormat(device, pcm());
  }
  if (!ok && f.channels == 2) {
    f.channels = 1;
    f.blockBytes /= 2;
    reduced = true;
    ok = platform::SoundDeviceSetFormat(device, pcm());
  }
  if (!ok) {
    // device_ is still null at this point, so Init can be tried again.
    platform::SoundDeviceClose(device);
    return kMixInitNoDevice;
  }
  device_ = device;
  format_ = f;
  platform::SoundDeviceRun(device_, true);
  // Volumes are offsets added to a sample's own, so 0 changes nothing.
  std::fill(std::begin(groupVolume_), std::end(groupVolume_), 0);
  for (Ramp*& r : groupRamps_) {
    delete r;
    r = nullptr;
  }
  rampsActive_ = false;
  masterVolume_ = 0;
  timerState_ = 0;
  // The software device always has a listener; it is used in the 3D modes.
  listener_ = mode3D_ == 2 || mode3D_ == 8;
  applyMode_ = 0;
  return reduced ? kMixInitReduced : kMixInitOk;
}

SoundSample* SoundMixer::CreateSampleFromImage(int kind, const void* image, uint32_t size) {
  const uint8_t* data = nullptr;
  uint32_t bytes = 0;
  uint32_t frames = 0;
  SoundFormat f;
  if (SndCrackHeader(image, size, &data, &bytes, &frames, &f) != kSndHeaderOk) return nullptr;
  return CreateSample(kind, data, bytes, frames, &f);
}

// Makes a sample, which starts in the virtual list. A stream is left without a channel here, a
// deferred sample or one without data likewise; other kinds are realized and filled at once.
// Returns null if the format is not playable PCM or if a step fails.
SoundSample* SoundMixer::CreateSample(int kind, const void* data, uint32_t bufferBytes, uint32_t frames,
                                      const SoundFormat* format) {
  if (!format) return nullptr;
  std::lock_guard<std::recursive_timed_mutex> lock(mutex_);
  auto* s = new (std::nothrow) SoundSample(this, kind);
  if (!s) return nullptr;
  const SoundFormat& f = *format;
  // Only PCM the device can play; compressed data comes through a source.
  bool valid = f.encoding == kSoundPcm && (f.bitsPerSample == 8 || f.bitsPerSample == 16) &&
               (f.channels == 1 || f.channels == 2) && f.framesPerSecond > 0;
  s->format_ = f;
  s->bytesPerFrame_ = valid ? static_cast<uint32_t>(f.bitsPerSample / 8 * f.channels) : 1;
  s->frequency_ = f.framesPerSecond;
  // Keeps the caller's pointer, not a copy of the data.
  s->data_ = data;
  s->bufferBytes_ = bufferBytes;
  s->length_ = frames;
  // The 3D bit is masked off first, so that a 3D stream counts as a stream too.
  if ((kind & ~kSampleKind3D) == kSampleKindStream) s->flags_ |= kSndFlagStream;
  s->state_ = kSampleLoaded;
  LinkHead(virtual_, s);
  if (!valid) {
    s->Release();
    return nullptr;
  }
  int base = kind & ~kSampleKind3D;
  if (base == kSampleKindStream) {
    // The mixer's mutex is held during this call. That cannot lock up, since the mixing thread
    // skips its pass when the mutex is taken and goes on to answer the command.
    if (thread_) thread_->Call(2);
  } else if (base != kSampleKindDeferred && data) {
    if (!s->Realize() || s->Write(data, bufferBytes) != 0) {
      s->Release();
      return nullptr;
    }
  }
  // Reckoned as a member of group 0: a master volume of -500 and a group volume of -300 give an
  // offset of -800.
  s->volumeOffset_ = masterVolume_ + groupVolume_[0];
  return s;
}

int SoundMixer::GetFreeChannels() { return freeChannels_; }

void SoundMixer::SetStealCallback(SoundStealFn function, void* user) {
  std::lock_guard<std::recursive_timed_mutex> lock(mutex_);
  steal_ = function;
  stealUser_ = user;
}

// Calls `f` for every sample of a group (-1: all), real ones first. Each is held
// by a reference meanwhile, so the call may stop or destroy any sample.
template <class F>
void SoundMixer::ForSnapshot(int group, F&& f) {
  std::lock_guard<std::recursive_timed_mutex> lock(mutex_);
  std::vector<SoundSample*> all;
  for (SoundSample* list : {real_, virtual_}) {
    for (SoundSample* s = list; s; s = s->next_) {
      if (group == -1 || s->group_ == group) {
        s->AddRef();
        all.push_back(s);
      }
    }
  }
  for (SoundSample* s : all) {
    // An earlier call may have destroyed this sample; the reference keeps the object itself valid
    // for the test.
    if (s->IsAlive()) f(s);
  }
  for (SoundSample* s : all) s->Release();
}

int SoundMixer::ForEachSample(SoundSampleFn function, void* user) {
  return ForEachInGroup(-1, function, user);
}

// Returns what the last call of the function returned, or 0 if there was none.
int SoundMixer::ForEachInGroup(int group, SoundSampleFn function, void* user) {
  if (group == kMixGroupMaster) group = -1;
  int result = 0;
  if (!function) return 0;
  ForSnapshot(group, [&](SoundSample* s) { result = function(s, user); });
  return result;
}

// Ended samples are first collected and then stopped, because Stop can run end callbacks that
// change the lists being walked. The mixing pass comes next, then the ramps.
void SoundMixer::Update() {
  Event(nullptr, kSndEvBeforeUpdate);
  {
    std::lock_guard<std::recursive_timed_mutex> lock(mutex_);
    std::vector<SoundSample*> ended;
    for (SoundSample* s = real_; s; s = s->next_) {
      // Bit 0 of flags3_ asks for a stop whatever the sample's state; otherwise a sample has ended
      // when it should be playing but its device buffer no longer is.
      bool stop = (s->flags3_ & 1) != 0;
      if (!stop && s->state_ == kSamplePlaying && !(s->flags_ & kSndFlagPaused)) {
        stop = !platform::SoundBufferPlaying(s->buffer_);
      }
      if (stop) ended.push_back(s);
    }
    // A virtual one-shot ends when its clock has run its length, so that its
    // end handling comes on time although nothing was heard.
    auto playedOut = [](SoundSample* s) {
      return s->IsVirtual() && s->state_ == kSamplePlaying && !(s->flags_ & (kSndFlagPaused | kSndFlagLooping)) &&
             !s->IsStream() && s->length_ > 0 && s->ClockPosition() >= s->length_;
    };
    // Divides `ended`: entries below this index came from the real list, the rest from the virtual
    // one. With 2 real and 1 virtual, only index 2 goes through the second check and the rewind.
    const size_t realEnded = ended.size();
    for (SoundSample* s = virtual_; s; s = s->next_) {
      if (playedOut(s)) ended.push_back(s);
    }
    for (SoundSample* s : ended) s->AddRef();
    for (size_t i = 0; i < ended.size(); ++i) {
      SoundSample* s = ended[i];
      if (!s->IsAlive()) continue;
      if (i >= realEnded) {
        // An end callback before may have started it again.
        if (!playedOut(s)) continue;
        // Rewound as a played-out device buffer is, so that it plays whole
        // when it is started again.
        s->position_ = 0;
        s->clockStart_ = Now();
      }
      s->Stop();
    }
    for (SoundSample* s : ended) s->Release();
  }
  if (thread_) {
    // Called after the block above has let the mutex go. If it were still held here, the mixing
    // thread could not get it and would skip the pass.
    thread_->Call(1);
  } else {
    std::lock_guard<std::recursive_timed_mutex> lock(mutex_);
    bool served = false;
    MixingPass(&served);
  }
  UpdateTimer();
  // State 3 means that no timer steps the ramps, so it is done here, once per Update.
  if (rampsWanted_ && timerState_ == 3) TimerWork();
  Event(nullptr, kSndEvAfterUpdate);
}

// Refills the streams that have a channel. The caller holds mutex_ and sets *served to false
// beforehand, as it is only ever set to true here. The streams are collected with references
// first, since a refill can stop or destroy samples and so change the list.
void SoundMixer::MixingPass(bool* served) {
  std::vector<SoundSample*> streams;
  for (SoundSample* s = real_; s; s = s->next_) {
    if (s->IsStream()) {
      s->AddRef();
      streams.push_back(s);
    }
  }
  for (SoundSample* s : streams) {
    if (s->IsAlive() && s->HasChannel()) {
      s->Service();
      *served = true;
    }
  }
  for (SoundSample* s : streams) s->Release();
}

// Every sample's offset is the sum of master and group volume, so both lists are gone through: a
// master of -600 with a group at -200 gives -800. Entry 8 of groupVolume_ mirrors the master.
int32_t SoundMixer::SetMasterVolume(int32_t volume) {
  std::lock_guard<std::recursive_timed_mutex> lock(mutex_);
  int32_t old = masterVolume_;
  masterVolume_ = volume;
  groupVolume_[8] = volume;
  for (SoundSample* list : {real_, virtual_}) {
    for (SoundSample* s = list; s; s = s->next_) s->SetVolumeOffset(masterVolume_ + groupVolume_[s->group_]);
  }
  return old;
}

int32_t SoundMixer::GetMasterVolume() { return masterVolume_; }

// Returns the group's former volume. Group -1 sets groups 0 to 7 by calling itself, which works
// because the mutex is recursive, and returns 0; other numbers out of range change nothing.
int32_t SoundMixer::SetGroupVolume(int group, int32_t volume) {
  if (group == kMixGroupMaster) return SetMasterVolume(volume);
  std::lock_guard<std::recursive_timed_mutex> lock(mutex_);
  if (group == -1) {
    for (int g = 0; g < 8; ++g) SetGroupVolume(g, volume);
    return 0;
  }
  if (group < 0 || group > 7) return 0;
  int32_t old = groupVolume_[group];
  groupVolume_[group] = volume;
  for (SoundSample* s = real_; s; s = s->next_) {
    if (s->group_ == group) s->SetVolumeOffset(masterVolume_ + volume);
  }
  return old;
}

int32_t SoundMixer::GetGroupVolume(int group) {
  if (group == kMixGroupMaster) return masterVolume_;
  if (group < 0 || group > 7) return 0;
  return groupVolume_[group];
}

// Makes the ramp on first use. The callers check the index (0..7 for groups, 8 for master) and
// hold mutex_.
Ramp* SoundMixer::GroupRampFor(int index) {
  if (!groupRamps_[index]) groupRamps_[index] = new GroupRamp(this, index);
  return groupRamps_[index];
}

// Starts a ramp and then lets UpdateTimer choose what will step it. Unlike SetGroupVolume it does
// not take -1 for all groups: indices outside 0..8 are ignored.
void SoundMixer::RampGroupVolume(int group, int32_t target, int32_t milliseconds, uint8_t endAction) {
  int index = group == kMixGroupMaster ? 8 : group;
  if (index < 0 || index > 8) return;
  {
    std::lock_guard<std::recursive_timed_mutex> lock(mutex_);
    GroupRampFor(index)->Start(target, milliseconds, endAction);
    rampsActive_ = true;
    rampsWanted_ = true;
  }
  UpdateTimer();
}

// Creates the group's ramp if there is none yet, so a callback can be set before the first ramp is
// started.
void SoundMixer::SetGroupRampCallback(int group, RampCallback function, void* user) {
  int index = group == kMixGroupMaster ? 8 : group;
  if (index < 0 || index > 8) return;
  std::lock_guard<std::recursive_timed_mutex> lock(mutex_);
  Ramp* r = GroupRampFor(index);
  r->callback = function;
  r->callbackUser = user;
}

void SoundMixer::StopAll() { StopGroup(-1); }

void SoundMixer::StopGroup(int group) {
  ForSnapshot(group, [](SoundSample* s) { s->Stop(); });
}

namespace {
// All required bits must be set and no excluded one: with required 5 and excluded 2, the words 5
// and 13 match, while 7 and 4 do not.
bool Matches(SoundSample* s, int group, uint32_t required, uint32_t excluded) {
  uint32_t word = s->FlagWord();
  return (group == -1 || s->GetGroup() == group) && (word & required) == required && (word & excluded) == 0;
}
}  // namespace

// Starts a search whose place and conditions are kept in the mixer, so there is one search at a
// time and a new one replaces the old.
SoundSample* SoundMixer::FindFirst(int group, uint32_t required, uint32_t excluded) {
  std::lock_guard<std::recursive_timed_mutex> lock(mutex_);
  searchGroup_ = group == kMixGroupMaster ? -1 : group;
  searchRequired_ = required;
  searchExcluded_ = excluded;
  // Samples in the real list have a channel, so a search that excludes the channel flag goes
  // straight to the virtual list.
  if (excluded & kSndFlagHasChannel) {
    searchList_ = 1;
    searchCursor_ = virtual_;
  } else {
    searchList_ = 0;
    searchCursor_ = real_;
  }
  return FindNext();
}

SoundSample* SoundMixer::FindNext() {
  std::lock_guard<std::recursive_timed_mutex> lock(mutex_);
  for (;;) {
    while (searchCursor_) {
      SoundSample* s = searchCursor_;
      // Moved on before the sample is returned, so the caller may destroy it and still go on
      // searching. No reference is added for the caller.
      searchCursor_ = s->next_;
      if (Matches(s, searchGroup_, searchRequired_, searchExcluded_)) return s;
    }
    // The virtual list is left out when a channel is required, as nothing in it could match.
    if (searchList_ == 0 && !(searchRequired_ & kSndFlagHasChannel)) {
      searchList_ = 1;
      searchCursor_ = virtual_;
      continue;
    }
    return nullptr;
  }
}

void SoundMixer::StopPrimary() {
  if (device_) platform::SoundDeviceRun(device_, false);
}

void SoundMixer::PlayPrimary() {
  if (device_) platform::SoundDeviceRun(device_, true);
}

// Starts the mixing thread, changes its period, or ends it when given -1, and returns the former
// period. Without the thread, Update does the mixing itself.
int32_t SoundMixer::SetMixPeriod(int32_t milliseconds) {
  int32_t old = mixPeriod_;
  if (thread_) {
    if (milliseconds == -1) {
      SoundMixThread* t = thread_;
      // Cleared before the thread is asked to end, so that samples created meanwhile do not send
      // it commands.
      thread_ = nullptr;
      t->Exit(10000);
      delete t;
    } else {
      thread_->SetPeriod(milliseconds);
    }
    mixPeriod_ = milliseconds;
    return old;
  }
  if (milliseconds == -1) return old;
  // The new thread begins idle with timed mixing off, so setting its period after the start is
  // soon enough.
  auto* t = new SoundMixThread(this);
  if (!t->Start()) {
    delete t;
    return old;
  }
  // The platform offers no thread priorities; the mixing thread keeps the default.
  t->SetPeriod(milliseconds);
  thread_ = t;
  mixPeriod_ = milliseconds;
  return old;
}

void SoundMixer::SetChannelFreedCallback(SoundChannelFreedFn function, void* user) {
  std::lock_guard<std::recursive_timed_mutex> lock(mutex_);
  channelFreed_ = function;
  channelFreedUser_ = user;
}

void SoundMixer::SetEventHook(SoundEventHook hook) { hook_ = hook; }

void SoundMixer::GetFormat(SoundFormat* out) { *out = format_; }

namespace {
bool Finite(const platform::SoundVec& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
}  // namespace

// The position is remembered even when there is no listener to pass it to. Returns null when it
// succeeded or had nothing to do, otherwise an error text; the other 3D setters follow the same
// pattern.
const char* SoundMixer::Set3DPosition(const platform::SoundVec& position) {
  std::lock_guard<std::recursive_timed_mutex> lock(mutex_);
  listenerPosition_ = position;
  if (!listener_ || !device_) return nullptr;
  // NaN and infinity are stopped here and do not reach the device.
  if (!Finite(position)) return "Mix:Set3DPosition failed";
  platform::SoundListenerSetPosition(device_, position);
  return nullptr;
}

void SoundMixer::Get3DPosition(platform::SoundVec* out) { *out = listenerPosition_; }

const char* SoundMixer::Set3DOrientation(const platform::SoundVec& front, const platform::SoundVec& top) {
  std::lock_guard<std::recursive_timed_mutex> lock(mutex_);
  listenerFront_ = front;
  listenerTop_ = top;
  if (!listener_ || !device_) return nullptr;
  if (!Finite(front) || !Finite(top)) return "Mix:Set3DOrientation failed";
  platform::SoundListenerSetOrientation(device_, front, top);
  return nullptr;
}

void SoundMixer::Get3DOrientation(platform::SoundVec* front, platform::SoundVec* top) {
  *front = listenerFront_;
  *top = listenerTop_;
}

const char* SoundMixer::Set3DVelocity(const platform::SoundVec& velocity) {
  std::lock_guard<std::recursive_timed_mutex> lock(mutex_);
  listenerVelocity_ = velocity;
  if (!listener_ || !device_) return nullptr;
  if (!Finite(velocity)) return "Mix:Set3DVelocity failed";
  platform::SoundListenerSetVelocity(device_, velocity);
  return nullptr;
}

void SoundMixer::Get3DVelocity(platform::SoundVec* out) { *out = listenerVelocity_; }

// A failed Doppler or distance factor is only logged and the rest is still tried; a failed rolloff
// factor is returned to the caller.
const char* SoundMixer::Set3DEnvironment(const Sound3DEnvironment& environment) {
  std::lock_guard<std::recursive_timed_mutex> lock(mutex_);
  environment_ = environment;
  if (!listener_ || !device_) return nullptr;
  if (!platform::SoundListenerSetDopplerFactor(device_, environment.doppler))
    MonoPrintf("Mix:Set3DEnvironment Doppler failed\n");
  if (!platform::SoundListenerSetDistanceFactor(device_, environment.distance))
    MonoPrintf("Mix:Set3DEnvironment Distance failed\n");
  if (!platform::SoundListenerSetRolloffFactor(device_, environment.rolloff))
    return "Mix:Set3DEnvironment Rolloff failed";
  return nullptr;
}

void SoundMixer::Get3DEnvironment(Sound3DEnvironment* out) { *out = environment_; }

// Ignored once the device is open, because Init derives listener_ from the mode.
void SoundMixer::SetMode3D(uint8_t mode) {
  if (!device_) mode3D_ = mode;
}

void SoundMixer::GetMode3DSupport(uint8_t* out) { *out = 2; }

// Takes one channel from the count. With none free, the steal callback must both return true and
// have raised the count: if it frees one, the count goes from 0 to 1 and back to 0 here.
bool SoundMixer::TakeChannel(SoundSample* sample) {
  if (freeChannels_ <= 0) {
    // The owner may give one up; it must free it itself.
    if (!steal_ || !steal_(this, sample, stealUser_) || freeChannels_ <= 0) return false;
  }
  --freeChannels_;
  return true;
}

void SoundMixer::SampleDestroyedWithChannel() {
  // Raised before the callback, which is given the new count and may already use the channel.
  ++freeChannels_;
  if (channelFreed_) channelFreed_(this, channelFreedUser_, freeChannels_);
}

void SoundMixer::LinkHead(SoundSample*& head, SoundSample* s) {
  s->prev_ = nullptr;
  s->next_ = head;
  if (head) head->prev_ = s;
  head = s;
  // Bit 2 of flags3_ means "in a list". Unlink tests it, so that unlinking a sample twice does no
  // harm.
  s->flags3_ |= 4;
}

void SoundMixer::Unlink(SoundSample* s) {
  if (!(s->flags3_ & 4)) return;
  // A search in progress would otherwise go on from a sample that is no longer in the list.
  if (searchCursor_ == s) searchCursor_ = s->next_;
  // A sample without a predecessor is the head of one of the two lists; comparing it with both
  // heads tells which.
  if (s->prev_) {
    s->prev_->next_ = s->next_;
  } else if (real_ == s) {
    real_ = s->next_;
  } else if (virtual_ == s) {
    virtual_ = s->next_;
  }
  if (s->next_) s->next_->prev_ = s->prev_;
  s->next_ = s->prev_ = nullptr;
  s->flags3_ &= static_cast<uint8_t>(~4);
}

// --- ramps and their timer -------------------------------------------------

void SoundMixer::TimerWork() { RunTimerWork(false); }

// Steps the ramps of the groups and samples, then works out whether any still run. It must not be
// called with timerLock_ held, because the waiting loop takes that lock.
void SoundMixer::RunTimerWork(bool fromTimer) {
  // Waits for the mixer; the timer thread gives up when it is being shut down.
  while (!mutex_.try_lock_for(std::chrono::milliseconds(5))) {
    if (!fromTimer) continue;
    std::lock_guard<std::mutex> t(timerLock_);
    if (timerExit_ || !timerArmed_) return;
  }
  timerBusy_ = true;
  // State 2 records that a tick has come since the timer was armed. State 3, stepping from Update,
  // has to stay as it is.
  if (timerState_ != 3) timerState_ = 2;
  lastTick_ = Now();
  if (rampsActive_) {
    for (Ramp*& r : groupRamps_) {
      if (!r) continue;
      if (!r->Step() && r->callback == nullptr) {
        // An ended ramp goes; one that carries a callback stays for its next start.
        delete r;
        r = nullptr;
      }
    }
  }
  std::vector<SoundSample*> all;
  for (SoundSample* list : {real_, virtual_}) {
    for (SoundSample* s = list; s; s = s->next_) {
      if (s->ramps_[0] || s->ramps_[1] || s->ramps_[2]) {
        s->AddRef();
        all.push_back(s);
      }
    }
  }
  for (SoundSample* s : all) {
    for (int i = 0; i < 3; ++i) {
      // Tested anew for each ramp, since the step before may have run a callback that destroyed
      // the sample or removed the ramp.
      if (s->IsAlive() && s->ramps_[i]) s->ramps_[i]->Step();
    }
  }
  for (SoundSample* s : all) s->Release();
  // Completion callbacks may have started ramps that this pass had already
  // gone by, or on samples it did not hold: what runs on is looked at afresh.
  bool group = false;
  for (Ramp* r : groupRamps_) group = group || (r && r->Running());
  rampsActive_ = group;
  bool wanted = group;
  for (SoundSample* list : {real_, virtual_}) {
    for (SoundSample* s = list; s && !wanted; s = s->next_) {
      for (Ramp* r : s->ramps_) wanted = wanted || (r && r->Running());
    }
  }
  // UpdateTimer reads this and disarms the timer when nothing runs any more.
  rampsWanted_ = wanted;
  timerBusy_ = false;
  mutex_.unlock();
}

// Sleeps while disarmed and otherwise runs the ramp work every kRampTickMs.
void SoundMixer::TimerThreadLoop() {
  std::unique_lock<std::mutex> lock(timerLock_);
  auto next = std::chrono::steady_clock::now();
  while (!timerExit_) {
    if (!timerArmed_) {
      timerWake_.wait(lock, [this] { return timerExit_ || timerArmed_; });
      next = std::chrono::steady_clock::now();
      continue;
    }
    // Counts from the last due time and not from now, so that the time the work takes does not
    // lengthen the period. After a pause the count begins afresh.
    next += std::chrono::milliseconds(kRampTickMs);
    if (timerWake_.wait_until(lock, next, [this] { return timerExit_ || !timerArmed_; })) continue;
    // Let go because RunTimerWork may take timerLock_ itself.
    lock.unlock();
    RunTimerWork(true);
    lock.lock();
  }
}

// Arms or disarms the timer to suit rampsWanted_. State 0 is idle or armed without a tick so far,
// 2 is ticking, 3 leaves the work to Update. Disarming goes back to 0, so the next ramp tries the
// timer again even after a spell in state 3.
void SoundMixer::UpdateTimer() {
  std::unique_lock<std::mutex> lock(timerLock_);
  if (!rampsWanted_) {
    timerArmed_ = false;
    timerState_ = 0;
    timerWake_.notify_all();
    return;
  }
  if (!timerArmed_ && timerState_ != 3) {
    timerState_ = 3;
    // A clock of the caller's own, or the headless virtual clock, cannot drive
    // a wall-clock timer: the ramps then step in Update.
    if (clock_ || platform::VirtualClockActive()) return;
    // Started once and then kept; later ramps only arm it again.
    if (!timerThread_.joinable()) timerThread_ = std::thread([this] { TimerThreadLoop(); });
    timerArmed_ = true;
    timerState_ = 0;
    lastTick_ = Now();
    timerWake_.notify_all();
    return;
  }
  // Still in state 0 means that no tick has run since the timer was armed.
  if (timerArmed_ && timerState_ == 0 && Now() - lastTick_ > 6000) {
    timerArmed_ = false;  // taken as dead; Update does the work from now on
    timerState_ = 3;
  }
}

// The order matters: both threads are ended before the mutex is taken and anything they use is
// deleted, and the samples go before the device that their buffers play on.
SoundMixer::~SoundMixer() {
  rampsWanted_ = false;
  UpdateTimer();
  {
    std::lock_guard<std::mutex> lock(timerLock_);
    timerExit_ = true;
    timerWake_.notify_all();
  }
  if (timerThread_.joinable()) timerThread_.join();
  if (thread_) {
    SoundMixThread* t = thread_;
    thread_ = nullptr;
    t->Exit(10000);
    delete t;
  }
  std::lock_guard<std::recursive_timed_mutex> lock(mutex_);
  for (Ramp*& r : groupRamps_) {
    delete r;
    r = nullptr;
  }
  // Cleared first, so that the samples destroyed below do not report their freed channels to the
  // owner. The loops rely on Destroy taking the sample out of its list.
  channelFreed_ = nullptr;
  while (real_) real_->Destroy();
  while (virtual_) virtual_->Destroy();
  if (device_) {
    platform::SoundDeviceRun(device_, false);
    platform::SoundDeviceClose(device_);
    device_ = nullptr;
  }
  Event(nullptr, kSndEvMixerDestroyed);
}

namespace {
// Clears *out and fails on every call, so a caller that looks up the entry finds it but gets no
// DirectSound object.
HRESULT AnnouncedDirectSoundCreate(const GUID*, void** out, IUnknown*) {
  if (out) *out = nullptr;
  return E_FAIL;
}
}  // namespace

void SoundAnnounceEntries() {
  DynLoadProvide("dsound.dll", "DirectSoundCreate", reinterpret_cast<void*>(&AnnouncedDirectSoundCreate));
}
