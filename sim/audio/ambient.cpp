/*
 * Plays two kinds of background sound through the flight sound manager. The ambience lives as long
 * as its loop and throws one-shot and passing sounds from two random timers, which a hold on its
 * samples stops and the end of the hold re-arms. The shore ambience owns one sample at a time and
 * arms its timer from Update, when the player is low over suitable ground. Ended samples come back
 * through SampleEnded, which either re-arms a timer or, for the ambience's loop, releases the
 * object. Timers carry a bare object pointer, so they must be cancelled before the object goes.
 */
#include "audio/ambient.h"

#include <algorithm>
#include <cmath>

#include "atc/random.h"
#include "audio/flsndmgr.h"
#include "audio/sndworld.h"
#include "shell/gametime.h"
#include "sound/sample.h"
#include "sound/sndplay.h"

namespace {
constexpr int kAmbientGroup = 4;
double R() { return RandomNext() / 2147483520.0; }

// The sum is made in 64 bits so that three volumes cannot overflow. Exactly -10000 still counts as
// audible.
bool Inaudible(FlightSoundManager* m, int32_t volume) {
  return static_cast<int64_t>(m->GetGroupVolume(kAmbientGroup)) + volume + m->GetMasterVolume() < -10000;
}
}  // namespace

// ---- the ambience ----

AmbientSound::AmbientSound(FlightSoundManager* manager) : SoundObject(manager) {
  loopId_ = manager->Word(206);
  eventIds_[0] = manager->Word(208);
  eventIds_[1] = manager->Word(210);
  passingIds_[0] = manager->Word(212);
  passingIds_[1] = manager->Word(214);
}

AmbientSound::~AmbientSound() {
  SchedCancel(EventTimer, this);
  SchedCancel(PassingTimer, this);
  Stop();
  for (SoundSample** f : {&loop_, &event_, &passing_})
    if (*f) {
      SoundPlayDisown(*f);
      (*f)->Release();
      *f = nullptr;
    }
}

// Null for a zero id, a disabled manager, no mixer or a failed load, so callers have to test the
// result.
SoundSample* AmbientSound::Make(int16_t id) {
  FlightSoundManager* m = GetManager();
  if (!id || !m->IsEnabled() || !m->GetMixer()) return nullptr;
  SoundSample* s = SoundPlayResource(m->GetMixer(), id, FlightSoundManager::SampleEndedHook, this);
  if (s) {
    s->SetGroup(kAmbientGroup);
    m->SetSampleOwner(s, this);
  }
  return s;
}

// The sample is forgotten and disowned before the Stop. An end report that still reached
// SampleEnded would match no field by then and fall through to ending the loop and the whole
// object.
void AmbientSound::Drop(SoundSample** field) {
  SoundSample* s = *field;
  if (!s) return;
  *field = nullptr;
  ForgetSample(s);
  GetManager()->RemoveSampleOwner(s);
  SoundPlayDisown(s);
  s->Stop();
  s->Release();
}

int AmbientSound::Start() {
  FlightSoundManager* m = GetManager();
  if (m->IsEnabled() && !loop_) {
    SetMode(m->GetViewKind());
    loop_ = Make(loopId_);
  }
  // Registers even when no loop could be made; Begin then finds none and ends the object.
  RegisterOnce();
  return 1;
}

void AmbientSound::AttachSample() {
  for (SoundSample* s : {loop_, event_, passing_})
    if (s) GetManager()->SetSampleOwner(s, this);
}
int AmbientSound::DetachSample() {
  for (SoundSample* s : {loop_, event_, passing_})
    if (s) GetManager()->RemoveSampleOwner(s);
  return 0;
}

// The loop goes last because its end releases the object. Without a loop no end report would come,
// so the ending is called directly.
void AmbientSound::Cancel() {
  if (event_) event_->Stop();
  if (passing_) passing_->Stop();
  if (loop_)
    loop_->Stop();
  else
    SampleEnded(nullptr);
}

void AmbientSound::Begin() {
  if (!loop_) {
    SampleEnded(nullptr);
    return;
  }
  // Starts held; Update then lifts the hold if the volume is audible, before the loop is played.
  HoldSample(loop_, HOLD_INAUDIBLE, 1);
  Update();
  PlayTimed(&loop_, 1);
  Drop(&event_);
  Drop(&passing_);
  SchedAfter(EventTimer, this, R() * 30.0);
  SchedAfter(PassingTimer, this, R() * 30.0);
}

void AmbientSound::EventTimer(void* data) {
  auto* a = static_cast<AmbientSound*>(data);
  if (!a->GetManager()->IsEnabled()) return;
  a->Drop(&a->event_);
  // Rounds to an even choice: 0.3 + 0.5 truncates to 0, 0.7 + 0.5 to 1. Even a draw of 1 stays
  // within the two ids. If no sample results, the timer is not re-armed here; HoldEnded can do it.
  a->event_ = a->Make(a->eventIds_[static_cast<int>(R() + 0.5) ? 1 : 0]);
  if (!a->event_) return;
  a->HoldSample(a->event_, HOLD_INAUDIBLE, 0);
  a->PlayTimed(&a->event_, 0);
}

void AmbientSound::PassingTimer(void* data) {
  auto* a = static_cast<AmbientSound*>(data);
  if (!a->GetManager()->IsEnabled()) return;
  a->Drop(&a->passing_);
  a->passing_ = a->Make(a->passingIds_[static_cast<int>(R() + 0.5) ? 1 : 0]);
  const bool fromLeft = R() < 0.5;
  a->passing_position_[0] = 0;
  // Starts exactly on the limit, which Update still accepts since it stops only beyond it. At one
  // unit per Update the crossing from -1000 to 1000 takes some 2000 calls.
  a->passing_position_[1] = fromLeft ? -a->limit_ : a->limit_;
  a->passing_position_[2] = 300;
  a->direction_ = fromLeft ? 1.0f : -1.0f;
  if (!a->passing_) return;
  a->HoldSample(a->passing_, HOLD_INAUDIBLE, 0);
  a->PlayTimed(&a->passing_, 0);
}

void AmbientSound::Audible(SoundSample* sample, int32_t volume, int looping) {
  if (Inaudible(GetManager(), volume))
    HoldSample(sample, HOLD_INAUDIBLE, looping);
  else
    ReleaseHold(sample, HOLD_INAUDIBLE);
}

void AmbientSound::Update() {
  if (!loop_) return;
  FlightSoundManager* m = GetManager();
  loop_->SetVolume(volume_);
  Audible(loop_, volume_, 1);
  if (event_) {
    event_->SetVolume(volume_);
    Audible(event_, volume_, 0);
  }
  if (!passing_) return;
  // Past the far side the sample is only stopped; SampleEnded drops it and arms the next one.
  if (std::fabs(passing_position_[1]) > limit_) {
    passing_->Stop();
    return;
  }
  SoundFormat f;
  passing_->GetFormat(&f);
  int32_t volume = -100;
  int32_t frequency = f.framesPerSecond;
  int32_t pan = 0;
  // Adjusts the sample's own rate and the base volume in place, from the position before this
  // call's move.
  m->ComputeSpatial(this, &frequency, &volume, &pan, nullptr);
  passing_->SetVolume(volume);
  passing_->SetFrequency(frequency);
  passing_->SetPan(m->GetPanSign() * pan);
  passing_position_[1] += direction_;
  Audible(passing_, volume, 0);
}

// Only the loop is held for muting; event and passing samples are left to finish.
void AmbientSound::MuteChanged(int flag) {
  if (!loop_) return;
  if (flag)
    HoldSample(loop_, HOLD_MUTED, 1);
  else
    ReleaseHold(loop_, HOLD_MUTED);
}

// Held silent, it throws no events; heard again, it re-arms them.
void AmbientSound::HoldStarted(SoundSample*) {
  SchedCancel(EventTimer, this);
  SchedCancel(PassingTimer, this);
}
void AmbientSound::HoldEnded(SoundSample*, int32_t) {
  // A sample still present re-arms its timer when it ends, so only an empty field needs it here.
  // Cancelling first keeps a single timer pending.
  if (!event_) {
    SchedCancel(EventTimer, this);
    SchedAfter(EventTimer, this, R() * 30.0);
  }
  if (!passing_) {
    SchedCancel(PassingTimer, this);
    SchedAfter(PassingTimer, this, R() * 30.0);
  }
}

void AmbientSound::GetPosition(int, float position[3], float velocity[3]) {
  for (int i = 0; i < 3; ++i) {
    position[i] = passing_position_[i];
    velocity[i] = 0.0f;
  }
}

// An event or passing sample that ends is dropped and its timer re-armed, unless everything is
// being stopped. Any other sample, or null, ends the ambience itself.
void AmbientSound::SampleEnded(SoundSample* sample) {
  if (sample && sample == event_) {
    Drop(&event_);
    if (!GetManager()->IsStoppingAll()) SchedAfter(EventTimer, this, R() * 30.0);
    return;
  }
  if (sample && sample == passing_) {
    Drop(&passing_);
    if (!GetManager()->IsStoppingAll()) SchedAfter(PassingTimer, this, R() * 30.0);
    return;
  }
  if (loop_) {
    SoundSample* s = loop_;
    loop_ = nullptr;
    ForgetSample(s);
    GetManager()->RemoveSampleOwner(s);
    SoundPlayDisown(s);
    s->Release();
  }
  // Gives up the object's reference, so no member may be touched after it.
  Release();
}

// ---- the shore ambience ----

ShoreAmbientSound::ShoreAmbientSound(FlightSoundManager* manager) : SingleSampleSound(manager) {}

ShoreAmbientSound::~ShoreAmbientSound() {
  SchedCancel(EventTimer, this);
  Stop();
}

// Makes no sample: Update arms the timer later, and the timer makes the sound.
int ShoreAmbientSound::Start() {
  FlightSoundManager* m = GetManager();
  if (m->IsEnabled()) {
    SetMode(m->GetViewKind());
    RegisterOnce();
  }
  return 1;
}

// Cancelled, it ends: left alive off the active list, nothing would end it.
void ShoreAmbientSound::Cancel() {
  SchedCancel(EventTimer, this);
  if (sample_) sample_->Stop();
  Release();
}

void ShoreAmbientSound::Begin() {
  if (sample_) ReleaseHold(sample_, HOLD_INAUDIBLE);
}

void ShoreAmbientSound::TimedPlayEnded(SoundSample**) {
  if (sample_)
    sample_->Stop();
  else
    SampleEnded(nullptr);
}

void ShoreAmbientSound::EventTimer(void* data) { static_cast<ShoreAmbientSound*>(data)->StartEvent(-1); }

void ShoreAmbientSound::StartEvent(int which) {
  FlightSoundManager* m = GetManager();
  if (!m->IsEnabled()) return;
  DropSample(true);
  // A draw of 0.5 gives 1 and 0.9 gives 2; the cap keeps a draw of 1 from giving 3.
  if (which < 0) which = std::min(static_cast<int>(R() * 3), 2);
  int16_t id = 0;
  moving_ = which == 0;
  if (moving_) {
    id = m->Word(186);
    const float* v = nullptr;
    float p[3] = {};
    SoundWorldPlace(SoundPlayerAircraft(), p, nullptr, &v);
    const float side = R() < 0.5 ? -1.0f : 1.0f;
    position_[0] = p[0];
    // Starts at the edge of the range on a random side and moves the opposite way: side 1 begins
    // at +100 from the player with speed -6, so it passes the player and leaves on the other side.
    position_[1] = p[1] + side * range_;
    position_[2] = 5.0f;
    speed_ = -side * 6.0f;  // back across
    volume_ = -2000;
  } else {
    id = m->Word(which == 1 ? 188 : 190);
    volume_ = -4000;
  }
  if (!id || !m->GetMixer()) return;
  sample_ = SoundPlayResource(m->GetMixer(), id, FlightSoundManager::SampleEndedHook, this);
  if (!sample_) return;
  sample_->SetGroup(kAmbientGroup);
  AttachSample();
  // Held until Update has worked out a volume and found it audible.
  HoldSample(sample_, HOLD_INAUDIBLE, moving_ ? 1 : 0);
  PlayTimed(&sample_, moving_ ? 1 : 0);
}

void ShoreAmbientSound::Disarm() {
  // While this Stop runs armed_ is still 1, so an end reported during it would re-arm the timer.
  // The cancel therefore comes after it, and a later report finds armed_ cleared.
  if (sample_) sample_->Stop();
  SchedCancel(EventTimer, this);
  armed_ = 0;
}

void ShoreAmbientSound::Update() {
  FlightSoundManager* m = GetManager();
  float p[3] = {};
  SoundWorldPlace(SoundPlayerAircraft(), p, nullptr, nullptr);
  // 1 at height 0, 0.5 at 7.5, 0 at 15 and negative above.
  const float nearness = (15.0f - p[2]) / 15.0f;
  const bool engineHeard = m->AllEnginesSilent(1) == 0;
  if (armed_) {
    // Leaving is looser than arming. At exactly 15 an armed sound stays but an unarmed one does
    // not arm, and a heard engine disarms only in mode 1 while it prevents arming in every mode
    // but 2.
    if (nearness < 0.0f || (mode_ == 1 && engineHeard)) {
      Disarm();
      return;
    }
  } else {
    if (nearness <= 0.0f || (mode_ != 2 && engineHeard)) return;
    int kind = 0;
    float ground = SoundGroundSample(p, &kind);
    if (kind == 1 && ground <= 5.0f) {
      SchedCancel(EventTimer, this);
      SchedAfter(EventTimer, this, R() * 15.0);
      armed_ = 1;
    }
  }
  if (!sample_) return;
  int32_t volume = volume_;
  if (moving_) {
    const double dx = position_[0] - p[0], dy = position_[1] - p[1];
    // Measured from where the player is now, so flying away also ends the sound.
    if (std::sqrt(dx * dx + dy * dy) > range_) {
      sample_->Stop();
      return;
    }
    SoundFormat f;
    sample_->GetFormat(&f);
    int32_t frequency = f.framesPerSecond;
    int32_t pan = 0;
    m->ComputeSpatial(this, &frequency, &volume, &pan, nullptr);
    m->ApplyViewAttenuation(&volume, 0);
    // Fades towards -10000 with height: -4000 at nearness 0.5 becomes -4000 - 6000 x 0.5 = -7000.
    // Here the view attenuation comes before the fade, for the still sounds after it.
    volume = static_cast<int32_t>(volume - (volume + 10000) * (1.0f - nearness));
    sample_->SetFrequency(frequency);
    sample_->SetPan(m->GetPanSign() * pan);
    // Scaled by the game clock's step, unlike the ambience's passing sound, which moves a fixed
    // amount per Update.
    position_[1] += static_cast<float>(speed_ * g_gameClock.step);
  } else {
    volume = static_cast<int32_t>(volume - (volume + 10000) * (1.0f - nearness));
    m->ApplyViewAttenuation(&volume, 0);
  }
  sample_->SetVolume(volume);
  if (Inaudible(m, volume))
    HoldSample(sample_, HOLD_INAUDIBLE, moving_);
  else
    ReleaseHold(sample_, HOLD_INAUDIBLE);
}

void ShoreAmbientSound::MuteChanged(int flag) {
  if (!sample_) return;
  if (flag)
    HoldSample(sample_, HOLD_MUTED, 1);
  else
    ReleaseHold(sample_, HOLD_MUTED);
}

void ShoreAmbientSound::HoldStarted(SoundSample*) { SchedCancel(EventTimer, this); }
void ShoreAmbientSound::HoldEnded(SoundSample*, int32_t) {
  // A sample that is still there re-arms the timer through SampleEnded.
  if (sample_) return;
  SchedCancel(EventTimer, this);
  SchedAfter(EventTimer, this, R() * 15.0);
}

void ShoreAmbientSound::GetPosition(int, float position[3], float velocity[3]) {
  for (int i = 0; i < 3; ++i) position[i] = velocity[i] = 0.0f;
  if (!moving_) return;
  for (int i = 0; i < 3; ++i) position[i] = position_[i];
  velocity[1] = speed_;
}

// Unlike the ambience, the object outlives its sample and is not released here. The next event is
// timed only while armed, and not while a timed play still refers to the sample or everything is
// being stopped.
void ShoreAmbientSound::SampleEnded(SoundSample* sample) {
  if (sample_ && (!sample || sample == sample_)) DropSample();
  if (IsTimed(&sample_) || GetManager()->IsStoppingAll() || !armed_) return;
  SchedCancel(EventTimer, this);
  SchedAfter(EventTimer, this, R() * 15.0);
}
