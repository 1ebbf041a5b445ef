/*
 * Plays one sound described by a SoundDesc, fixed in place, attached to an object or without a
 * position, and adapts it to the view mode. SetMode chooses which resource id applies and whether
 * the sample is muted, exchanged or kept; Update then sets volume, pitch and pan. Ends by Cancel,
 * by timed play or by the sample itself meet in SampleEnded, which calls the owner's end function
 * and gives up references. The order of flags and calls around Stop matters, because stopping a
 * sample leads back into SampleEnded.
 */
#include "audio/stdsound.h"

#include <cstring>

#include "audio/flsndmgr.h"
#include "sound/mixer.h"
#include "sound/sample.h"
#include "sound/sndplay.h"
#include "audio/sndworld.h"

StandardSound::StandardSound(FlightSoundManager* manager, const SoundDesc* desc) : SingleSampleSound(manager) {
  SoundDesc d;
  if (desc) d = *desc;
  priority_ = d.priority;
  soundId_ = d.soundId;
  alternateId_ = d.alternateId;
  shared_ = d.shared;
  volume_ = d.volume;
  pan_ = d.pan;
  positionObject_ = d.positionObject;
  // The point is copied, so the caller's array may go away; the position object is kept as a
  // pointer and must stay valid while the sound uses it.
  if (d.fixedPosition) {
    std::memcpy(fixed_, d.fixedPosition, sizeof fixed_);
    hasFixed_ = 1;
  }
  looping_ = d.looping;
  keep_ = d.keepAcrossModes;
  end_ = d.end;
  endUser_ = d.endUser;
  persistent_ = d.persistent;
  streamed_ = d.streamed;
  engineMasked_ = d.engineMasked;
  group_ = d.group;
  noAttenuation1_ = d.noAttenuationInMode1;
  if (d.liveTiming) SetLiveTiming();
  std::strncpy(name_, d.name ? d.name : "Standard Sound", sizeof name_ - 1);
}

StandardSound::~StandardSound() {
  Stop();
}

void StandardSound::MakeSample() {
  FlightSoundManager* m = GetManager();
  if (sample_ || currentId_ == 0 || !m->GetMixer()) return;
  // A streamed sound plays from a static copy of its resource here, so every
  // sample it makes has data of its own; a later sample never lacks a buffer.
  sample_ = SoundPlayResource(m->GetMixer(), currentId_, FlightSoundManager::SampleEndedHook, this);
  if (!sample_) return;
  sample_->SetGroup(group_);
  AttachSample();
}

int StandardSound::Start() {
  if (sample_) return 1;
  // Has to precede MakeSample, which plays currentId_: SetMode is what fills it in.
  SetMode(GetManager()->GetViewKind());
  MakeSample();
  RegisterOnce();
  return sample_ ? 1 : 0;
}

void StandardSound::Cancel() {
  // Set before the stop, because SampleEnded reads it to tell a cancelled loop from one that its
  // owner still holds.
  cancelled_ = looping_;
  if (sample_) {
    sample_->Stop();
  } else if (!persistent_) {
    SampleEnded(nullptr);
  }
}

void StandardSound::Begin() {
  if (!sample_) {
    SampleEnded(nullptr);
    return;
  }
  HoldSample(sample_, HOLD_INAUDIBLE, looping_);
  Update();
  PlayTimed(&sample_, looping_);
}

// A sample still present is stopped and reports its own end; with none left, the sound is finished
// here, as no such report will come.
void StandardSound::TimedPlayEnded(SoundSample** reference) {
  if (*reference)
    (*reference)->Stop();
  else
    SampleEnded(nullptr);
}

void StandardSound::Update() {
  if (!sample_) return;
  FlightSoundManager* m = GetManager();
  // A shared sound is heard in mode 1 alone; in other modes it falls through to the hold at the
  // end.
  if (mode_ == 1 || !shared_) {
    if (engineMasked_ && mode_ == 1 && m->AllEnginesSilent(0) == 0) {
      HoldSample(sample_, HOLD_INAUDIBLE, looping_);
      return;
    }
    SoundFormat f;
    sample_->GetFormat(&f);
    auto frequency = static_cast<int32_t>(f.framesPerSecond * pitchScale_);
    int32_t volume = volume_;
    int32_t pan = pan_;
    if ((positionObject_ || hasFixed_) && attenuate_) {
      m->ComputeSpatial(this, &frequency, &volume, &pan, nullptr);
      m->ApplyViewAttenuation(&volume, 0);
    }
    sample_->SetVolume(volume);
    sample_->SetFrequency(frequency);
    sample_->SetPan(attenuate_ ? m->GetPanSign() * pan : 0);
    // The three volumes add up: group -3000, sound -5000 and master -2500 make -10500, below the
    // limit, so the sample is held.
    if (m->GetGroupVolume(group_) + volume + m->GetMasterVolume() >= -10000) {
      ReleaseHold(sample_, HOLD_INAUDIBLE);
      return;
    }
  }
  HoldSample(sample_, HOLD_INAUDIBLE, looping_);
}

void StandardSound::Exchange(int16_t id) {
  // While this is set, SampleEnded drops the old sample and returns; otherwise changing the sample
  // would call the end function and release the sound.
  switching_ = 1;
  if (sample_) sample_->Stop();  // its end clears the field while switching
  switching_ = 0;
  currentId_ = id;
  MakeSample();
  Begin();
}

void StandardSound::SetMode(int mode) {
  FlightSoundManager* m = GetManager();
  // Mode 0 leaves the choice to the sound: 2 for a shared one, 1 for the rest. A shared sound uses
  // the same id in every mode, others take the alternate id outside mode 1.
  if (mode == 0) mode = shared_ ? 2 : 1;
  attenuate_ = (mode == 1 && noAttenuation1_) ? 0 : 1;
  uint8_t old = mode_;
  mode_ = static_cast<uint8_t>(mode);
  int16_t wanted = (mode == 1 || shared_) ? soundId_ : alternateId_;
  if (!sample_) {
    currentId_ = wanted;
    // An old mode of 3 only records the id, as on the call from Start, which makes the sample
    // itself.
    if (old != 3 && m->GetMixer()) {
      MakeSample();
      if (sample_) {
        if (shared_ && mode != 1) HoldSample(sample_, HOLD_MUTED, looping_);
        Begin();
      }
    }
    return;
  }
  if (keep_) return;
  if (shared_) {
    if (mode == 1) {
      // Volume and position are brought up to date before the mute is lifted, so that no stale
      // setting is heard.
      Update();
      ReleaseHold(sample_, HOLD_MUTED);
    } else {
      HoldSample(sample_, HOLD_MUTED, looping_);
    }
    return;
  }
  if (wanted == currentId_) return;
  if (wanted == 0) {
    HoldSample(sample_, HOLD_MUTED, looping_);
    return;
  }
  if (currentId_ == 0) {
    currentId_ = wanted;
    Update();
    ReleaseHold(sample_, HOLD_MUTED);
    return;
  }
  Exchange(wanted);
}

void StandardSound::MuteChanged(int flag) {
  if (!sample_) return;
  if (flag)
    HoldSample(sample_, HOLD_MUTED, looping_);
  else
    ReleaseHold(sample_, HOLD_MUTED);
}

void StandardSound::GetPosition(int, float position[3], float velocity[3]) {
  if (positionObject_) {
    const float* v = nullptr;
    // When the object has lost its place, the stored position and velocity stay as they were and
    // the sound remains where it was last.
    if (SoundWorldPlace(positionObject_, position_, nullptr, &v))
      for (int i = 0; i < 3; ++i) velocity_[i] = v ? v[i] : 0.0f;
    std::memcpy(position, position_, sizeof position_);
    std::memcpy(velocity, velocity_, sizeof velocity_);
    return;
  }
  std::memcpy(position, fixed_, sizeof fixed_);
  velocity[0] = velocity[1] = velocity[2] = 0.0f;
}

void StandardSound::SampleEnded(SoundSample* sample) {
  if (sample_ && (sample == sample_ || !sample)) {
    DropSample();
    if (switching_) return;
  }
  // An uncancelled looping sound stays for the owner that holds it, whose
  // Cancel ends it later. Not while the manager stops everything (its sample
  // stops before it is cancelled), and not when it has an end function: that
  // tells the owner the sound is over, the owner lets go of it (the request
  // handles are cleared there), and a sound kept then would never be ended.
  bool keepAlive = looping_ && !cancelled_ && !end_ && !GetManager()->IsStoppingAll();
  // While timed play still refers to the sample field, the rest is left to its end, which comes
  // back through TimedPlayEnded.
  if (IsTimed(&sample_)) return;
  // Keeps the object alive while the end function and Stop run, either of which may give up a
  // reference; the last Release balances it. A loop that ended uncancelled passes through that one
  // alone, and a later Cancel, finding no sample, comes back here to release it.
  AddRef();
  if (end_) end_(this, endUser_);
  if (registered_) {
    Stop();
    registered_ = 0;
  }
  if (!persistent_ && !keepAlive) Release();
  Release();
}

void StandardSound::SetUserValue(int32_t value) {
  // Ignored without a sample; otherwise heard from the next Update on.
  if (sample_) volume_ = value;
}
