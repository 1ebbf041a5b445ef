/*
 * Gives sounds their reference counting, their holds and an end that follows the game clock. A
 * hold makes a sample virtual for one or more reasons and gives it back its channel when the last
 * reason goes. Holds and plays that do not loop get scheduled timers, whose lengths pass through
 * the recorder so that a playback ends them as the recorded run did. Timers carry bare pointers to
 * their records, so a record's pending timer is cancelled before it is deleted. SingleSampleSound
 * adds the ownership of one sample.
 */
#include "audio/sndobj.h"

#include <algorithm>

#include "audio/flsndmgr.h"
#include "audio/sndworld.h"
#include "recorder/recorder.h"
#include "shell/gametime.h"
#include "sound/mixer.h"
#include "sound/sample.h"
#include "sound/sndplay.h"


namespace {
constexpr int kRecRecording = 0;
constexpr int kRecOff = 2;
const char kDurationType[] = "ReadSoundRequest";
}  // namespace

SoundObject::SoundObject(FlightSoundManager* manager) : manager_(manager) {
  holds_.reserve(101);
  // The recorder current at creation is kept for the sound's whole life, with a reference of its
  // own.
  recorder_ = RecorderCurrent();
  if (recorder_) recorder_->AddRef();
}

SoundObject::~SoundObject() {
  for (auto& [sample, hold] : holds_) {
    if (hold->timed) SchedCancel(HoldTimer, hold);
    delete hold;
  }
  holds_.clear();
  pushed_.clear();
  for (TimedEntry* e : timed_) {
    SchedCancel(TimedTimer, e);
    delete e;
  }
  timed_.clear();
  timedCount_ = 0;
  if (recorder_) recorder_->Release();
}

HRESULT SoundObject::QueryInterface(const GUID* iid, void** out) {
  if (iid && (*iid == IID_SoundObject || *iid == IID_IUnknown)) {
    *out = this;
    AddRef();
    return 0;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG SoundObject::AddRef() { return static_cast<ULONG>(++refs_); }

// The object may be gone when this returns, so code that calls out and then uses members takes a
// reference around the call.
ULONG SoundObject::Release() {
  int32_t n = --refs_;
  if (n <= 0) {
    delete this;
    return 0;
  }
  return static_cast<ULONG>(n);
}

int SoundObject::Start() {
  manager_->RegisterSound(this);
  AttachSample();
  return 1;
}

void SoundObject::RegisterOnce() {
  if (registered_) return;
  GetManager()->RegisterSound(this);
  registered_ = 1;
}

int SoundObject::Stop() {
  manager_->UnregisterSound(this);
  return DetachSample();
}

void SoundObject::SetMuted(int flag) {
  if (flag == muted_) return;
  muted_ = flag;
  MuteChanged(flag);
}

int32_t SoundObject::GetSampleTimeLeft(SoundSample* sample) { return sample ? sample->GetTimeLeft() : 0; }

void SoundObject::Play() {
  // Begin may end this sound at once: keep what is needed after it.
  FlightSoundManager* manager = manager_;
  Start();
  int32_t p = manager->GetWaitingPriority();
  // With priority 800 waiting, a sound of 800 or more begins directly, while one of 200 begins
  // with the waiting sounds held back.
  if (p != 0 && GetPriority() >= p) {
    Begin();
  } else {
    // No waiting sound may take the channel while this one begins.
    manager->HoldWaiting(1);
    Begin();
    manager->HoldWaiting(0);
  }
}

// Recording writes the live value and playback reads one in its place, so both runs must make
// matching calls. A failed read falls back to the live value.
int32_t SoundObject::RecordedDuration(int32_t live) {
  if (!recorder_ || liveTiming_) return live;
  int mode = recorder_->GetMode();
  if (mode == kRecOff) return live;
  if (mode == kRecRecording) {
    recorder_->RecorderWrite(&live, 4, kDurationType);
    return live;
  }
  int32_t value = live;
  if (recorder_->RecorderRead(&value, 4, kDurationType) != 0) return live;
  return value;
}

void SoundObject::HoldSample(SoundSample* sample, uint8_t reasons, int looping) {
  SoundHold*& slot = holds_[sample];
  if (!slot) slot = new SoundHold{sample, 0, 0, 0.0, this, 0};
  SoundHold* h = slot;
  // Mutes nest: each one is counted and needs its own release, while the other reasons are plain
  // bits.
  if (reasons & HOLD_MUTED) ++h->counted;
  // Only the first reason takes the sample off its channel. A sample not yet playing is started
  // here, virtual, so that its time runs while it is silent.
  if (h->reasons == 0 && reasons != 0) {
    bool wasVirtual = true;
    if (sample) {
      uint8_t state = 0;
      uint32_t flags = 0;
      sample->GetState(&state, &flags);
      wasVirtual = (flags & kSndFlagVirtual) != 0;
      sample->Virtualize();
      if (state != kSamplePlaying) {
        if (looping)
          sample->PlayLooped();
        else
          sample->Play();
      }
    }
    if (!looping) {
      h->timed = 1;
      h->start = g_gameClock.time;
      int32_t d = RecordedDuration(GetSampleTimeLeft(sample));
      SchedAfter(HoldTimer, h, d / 1000.0);
      // Nothing left to play: the timer, due at once, ends it.
      if (d == 0) return;
    }
    if (wasVirtual) HoldStarted(sample);
  }
  h->reasons |= reasons;
}

void SoundObject::HoldTimer(void* data) {
  auto* h = static_cast<SoundHold*>(data);
  // Cleared first, since stopping the sample may lead to ForgetSample deleting this hold; h is not
  // used after either call.
  h->timed = 0;
  if (h->sample)
    h->sample->Stop();
  else
    h->owner->SampleEnded(nullptr);
}

void SoundObject::ReleaseHold(SoundSample* sample, uint8_t reasons) {
  auto it = holds_.find(sample);
  if (it == holds_.end()) return;
  SoundHold* h = it->second;
  uint8_t release = reasons;
  if ((reasons & HOLD_MUTED) && h->counted > 0) {
    --h->counted;
    // After two mutes the first release lowers the count to 1 and keeps the bit; the second clears
    // it.
    if (h->counted > 0) release &= static_cast<uint8_t>(~HOLD_MUTED);
  }
  uint8_t before = h->reasons;
  h->reasons &= static_cast<uint8_t>(~release);
  if (before == 0 || h->reasons != 0) return;
  if (sample) {
    sample->Devirtualize();
    uint8_t state = 0;
    uint32_t flags = 0;
    sample->GetState(&state, &flags);
    // The record and its timer stay, so a sample that does not loop still ends on time. With no
    // reasons left, the next HoldSample starts the hold anew.
    if (flags & kSndFlagVirtual) return;  // no channel to be had: stays silent
  }
  if (h->timed) {
    SchedCancel(HoldTimer, h);
    h->timed = 0;
  }
  // HoldEnded may end the sound, as a radio voice with nothing left to say does; this reference
  // keeps holds_ valid until the record is deleted.
  AddRef();
  // A hold from 10.0 to 12.5 on the game clock gives 2500 ms.
  auto ms = static_cast<int32_t>((g_gameClock.time - h->start) * 1000.0);
  ms = RecordedDuration(ms);
  HoldEnded(sample, ms);
  holds_.erase(sample);
  delete h;
  Release();
}

// No sample counts as held, whatever the mask.
int SoundObject::IsHeld(SoundSample* sample, uint8_t mask) {
  if (!sample) return 1;
  auto it = holds_.find(sample);
  return it != holds_.end() && (it->second->reasons & mask) ? 1 : 0;
}

// Call it while the owner still has the pointer. A null is ignored, so a hold kept under null
// lasts until ReleaseHold or the destructor.
void SoundObject::ForgetSample(SoundSample* sample) {
  if (!sample) return;
  auto it = holds_.find(sample);
  if (it != holds_.end()) {
    if (it->second->timed) SchedCancel(HoldTimer, it->second);
    delete it->second;
    holds_.erase(it);
  }
  pushed_.erase(std::remove(pushed_.begin(), pushed_.end(), sample), pushed_.end());
}

const SoundHold* SoundObject::HoldOf(SoundSample* sample) const {
  auto it = holds_.find(sample);
  return it == holds_.end() ? nullptr : it->second;
}

// A looping play gets no timer, nor does one with live timing. With the recorder off, only sounds
// that asked to end on the game clock get one.
void SoundObject::PlayTimed(SoundSample** reference, int looping) {
  SoundSample* sample = reference ? *reference : nullptr;
  if (!sample) return;
  if (looping) {
    sample->PlayLooped();
    return;
  }
  sample->Play();
  if (liveTiming_) return;
  const int mode = recorder_ ? recorder_->GetMode() : kRecOff;
  if (mode == kRecOff && !gameClockEnd_) return;
  int32_t kept = 0;
  if (mode == kRecOff) {
    kept = GetSampleTimeLeft(sample);
    // Nothing known of its length: the mixer ends it.
    if (kept < 0) return;
  } else if (mode == kRecRecording) {
    int32_t d = GetSampleTimeLeft(sample);
    // Kept a little short so the timer comes before the sample's natural end: 2000 ms gives 1900,
    // 500 gives 450. Sounds ending on the game clock keep the full length.
    kept = gameClockEnd_ ? d : static_cast<int32_t>(std::max(d - 100.0, d * 0.9));
    recorder_->RecorderWrite(&kept, 4, kDurationType);
  } else if (recorder_->RecorderRead(&kept, 4, kDurationType) != 0) {
    kept = GetSampleTimeLeft(sample);
  }
  TimedEntry* entry = nullptr;
  // Entries are keyed by the address of the owner's pointer, not by the sample, so a replay
  // through the same member reuses its entry and restarts the timer.
  for (TimedEntry* e : timed_)
    if (e->reference == reference) entry = e;
  if (!entry) {
    // Not limited to 32: a play beyond them would otherwise never be ended by
    // its timer and would drift from the recording.
    entry = new TimedEntry{reference, this, kept};
    timed_.push_back(entry);
    timedCount_ = static_cast<int32_t>(timed_.size());
  }
  entry->kept = kept;
  SchedCancel(TimedTimer, entry);
  SchedAfter(TimedTimer, entry, kept / 1000.0);
}

int SoundObject::IsTimed(SoundSample** reference) {
  for (TimedEntry* e : timed_)
    if (e->reference == reference) return 1;
  return 0;
}

void SoundObject::RemoveTimed(TimedEntry* entry) {
  SchedCancel(TimedTimer, entry);
  // The play is over, so a hold's timer must not stop the sample again later. The hold itself
  // remains.
  if (SoundSample* s = *entry->reference) {
    auto it = holds_.find(s);
    if (it != holds_.end() && it->second->timed) {
      SchedCancel(HoldTimer, it->second);
      it->second->timed = 0;
    }
  }
  timed_.erase(std::remove(timed_.begin(), timed_.end(), entry), timed_.end());
  timedCount_ = static_cast<int32_t>(timed_.size());
  delete entry;
}

void SoundObject::TimedTimer(void* data) {
  auto* entry = static_cast<TimedEntry*>(data);
  // Copied out because Stop may delete the entry. The entry is still listed during Stop, so a
  // radio voice's SampleEnded leaves the queue to TimedPlayEnded below, which is called once it is
  // gone.
  SoundObject* self = entry->owner;
  SoundSample** reference = entry->reference;
  self->AddRef();
  if (*reference) (*reference)->Stop();
  // Stopping may already have ended the entry through SampleEnded.
  if (std::find(self->timed_.begin(), self->timed_.end(), entry) != self->timed_.end()) self->RemoveTimed(entry);
  self->TimedPlayEnded(reference);
  self->Release();
}

void SoundObject::PushSample(SoundSample* sample) {
  uint8_t state = 0;
  uint32_t flags = 0;
  if (sample) sample->GetState(&state, &flags);
  // Every push needs a matching PopSample, which releases the latest one first.
  HoldSample(sample, HOLD_PUSHED, (flags & kSndFlagLooping) ? 1 : 0);
  pushed_.push_back(sample);
}

void SoundObject::PopSample() {
  if (pushed_.empty()) return;
  SoundSample* top = pushed_.back();
  ReleaseHold(top, HOLD_PUSHED);
  pushed_.pop_back();
}

SingleSampleSound::~SingleSampleSound() {
  if (sample_) {
    SoundPlayDisown(sample_);
    sample_->Release();
  }
}

void SingleSampleSound::AttachSample() {
  if (sample_) GetManager()->SetSampleOwner(sample_, this);
}

int SingleSampleSound::DetachSample() {
  if (sample_) GetManager()->RemoveSampleOwner(sample_);
  return 0;
}

void SingleSampleSound::Cancel() {
  if (sample_)
    sample_->Stop();
  else
    SampleEnded(nullptr);
}

// An existing sample is kept as it is, even if id or group differ. A false result means there is
// nothing to play and sample_ is still null.
bool SingleSampleSound::PlayOwnSample(int32_t id, int group) {
  if (sample_) return true;
  FlightSoundManager* m = GetManager();
  if (!id || !m->IsEnabled() || !m->GetMixer()) return false;
  sample_ = SoundPlayResource(m->GetMixer(), id, FlightSoundManager::SampleEndedHook, this);
  if (!sample_) return false;
  sample_->SetGroup(group);
  AttachSample();
  return true;
}

void SingleSampleSound::MuteSample(int flag, int looping) {
  if (!sample_) return;
  if (flag)
    HoldSample(sample_, HOLD_MUTED, looping);
  else
    ReleaseHold(sample_, HOLD_MUTED);
}

void SingleSampleSound::HoldWhileQuiet(int group, int32_t volume, int looping) {
  FlightSoundManager* m = GetManager();
  // The cast makes the whole sum 64-bit, so extreme volumes cannot overflow. Group -3000, volume
  // -5000 and master -2500 make -10500, which is held; exactly -10000 is released.
  if (static_cast<int64_t>(m->GetGroupVolume(group)) + volume + m->GetMasterVolume() < -10000)
    HoldSample(sample_, HOLD_INAUDIBLE, looping);
  else
    ReleaseHold(sample_, HOLD_INAUDIBLE);
}

void SingleSampleSound::PlaceOf(WorldObject* object, float position[3], float velocity[3]) {
  const float* v = nullptr;
  for (int i = 0; i < 3; ++i) position[i] = velocity[i] = 0.0f;
  // An object without a place or a velocity leaves the velocity at zero.
  if (SoundWorldPlace(object, position, nullptr, &v) && v)
    for (int i = 0; i < 3; ++i) velocity[i] = v[i];
}

void SingleSampleSound::DropSample(bool stop) {
  SoundSample* s = sample_;
  if (!s) return;
  // ForgetSample and DetachSample come first because DetachSample reads sample_. The member is
  // then cleared and the sample disowned before Stop, so an end reported from there finds nothing
  // to drop again. The reference goes last, as s is used until then.
  ForgetSample(s);
  DetachSample();
  sample_ = nullptr;
  SoundPlayDisown(s);
  if (stop) s->Stop();
  s->Release();
}
