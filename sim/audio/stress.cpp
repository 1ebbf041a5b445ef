/*
 * Turns the player's stress reading into the volume of one looping sample, through a state machine
 * of off, fading in, on and fading out. Start picks the fade mode and makes the sample, Begin
 * parks it on a waiting hold, and Update compares the stress with the threshold and moves the
 * state. A scheduler timer completes a fade, alongside either a mixer ramp or a volume worked out
 * from fadeStart_. State, fade start and timer describe the same fade, so they have to change
 * together.
 */
#include "audio/stress.h"

#include <cstring>

#include "audio/flsndmgr.h"
#include "audio/sndworld.h"
#include "shell/gametime.h"
#include "sound/sample.h"
#include "sound/sndplay.h"

namespace {
constexpr int32_t kFloor = -5000;  // the level a fade starts from and ends at
constexpr int kRampVolume = 0;

// The fifth extra value of the sound set, a float.
float Threshold(const AircraftSoundSet* set) {
  float f = 0;
  // Copies the bits as they stand; a cast would convert the stored number instead of reading it as
  // a float.
  std::memcpy(&f, &set->reserved[4], sizeof f);
  return f;
}
}  // namespace

PlayerStressSound::PlayerStressSound(FlightSoundManager* manager) : SingleSampleSound(manager) {
  id_ = manager->Word(34);
  volume_ = manager->Long(36);
}

PlayerStressSound::~PlayerStressSound() {
  // The timer holds a bare pointer to this object, so it must be cancelled before the object goes.
  SchedCancel(FadeTimer, this);
  Stop();
}

int PlayerStressSound::Start() {
  FlightSoundManager* m = GetManager();
  // The mode comes first because the Update inside Begin already chooses its kind of fade by it.
  SetMode(m->GetViewKind());
  PlayOwnSample(id_, 0);
  RegisterOnce();
  return sample_ ? 1 : 0;
}

void PlayerStressSound::Begin() {
  if (!sample_) return;
  // It waits, silent, until the stress first passes the threshold.
  HoldSample(sample_, HOLD_INAUDIBLE | HOLD_WAITING, 1);
  Update();
  PlayTimed(&sample_, 1);
}

// A fade reversed half way comes back from the level it reached.
void PlayerStressSound::TurnFadeRound(double now) {
  // Mirrors the elapsed time so the level does not jump. After 0.3 s of fading in the level is
  // 0.3; elapsed becomes 0.7, which a fade out reads as 1 - 0.7 = 0.3, and the timer gets the
  // remaining 0.3 s.
  fadeStart_ = 2.0 * now - 1.0 - fadeStart_;
  SchedAfter(FadeTimer, this, 1.0 - (now - fadeStart_));
}

void PlayerStressSound::Update() {
  FlightSoundManager* m = GetManager();
  const AircraftSoundSet* set = m->GetAircraftSoundSet();
  WorldObject* player = SoundPlayerAircraft();
  if (!sample_ || !set || !player) return;
  const double now = g_gameClock.time;
  SoundFormat f;
  sample_->GetFormat(&f);
  const float stress = SoundPlayerStress();
  bool computed = fadeMode_ != 1;
  if (stress > Threshold(set)) {
    if (state_ == kOff) {
      SchedCancel(FadeTimer, this);
      sample_->SetPosition(0);
      if (fadeMode_ == 2) HoldSample(sample_, HOLD_INAUDIBLE, 0);
      ReleaseHold(sample_, HOLD_WAITING);
      // The ramp below climbs from the current volume, so the floor has to be set before it.
      sample_->SetVolume(kFloor);
      if (fadeMode_ == 1)
        sample_->RampProperty(kRampVolume, volume_, 1000, 0);
      else
        fadeStart_ = now;
      SchedAfter(FadeTimer, this, 1.0);
      state_ = kFadingIn;
    } else if (state_ == kFadingOut) {
      SchedCancel(FadeTimer, this);
      if (fadeMode_ == 1) {
        sample_->RampProperty(kRampVolume, volume_, 250, 0);
        // The timer must last as long as the ramp, here 250 ms, or the state would change before
        // or after the sound does.
        SchedAfter(FadeTimer, this, 0.25);
      } else {
        TurnFadeRound(now);
      }
      state_ = kFadingIn;
    }
  } else {
    switch (state_) {
      case kOff:
        return;
      case kFadingOut:
        // In mode 1 the mixer is already running the ramp down; in mode 2 the volume of this step
        // still has to be computed below.
        if (fadeMode_ != 2) return;
        break;
      case kFadingIn:
      case kOn:
        if (fadeMode_ == 1) {
          SchedCancel(FadeTimer, this);
          sample_->RampProperty(kRampVolume, kFloor, 1000, 0);
          SchedAfter(FadeTimer, this, 1.0);
          state_ = kFadingOut;
          return;
        }
        SchedCancel(FadeTimer, this);
        if (state_ == kFadingIn) {
          TurnFadeRound(now);
        } else {
          fadeStart_ = now;
          SchedAfter(FadeTimer, this, 1.0);
        }
        state_ = kFadingOut;
        break;
    }
  }
  int32_t volume = sample_->GetVolume();
  if (computed && state_ != kOff) {
    const double elapsed = now - fadeStart_;
    double level = 1.0;
    if (elapsed < 1.0) level = state_ == kFadingOut ? 1.0 - elapsed : (state_ == kFadingIn ? elapsed : 1.0);
    // Level 0 gives the floor and level 1 gives volume_. With volume_ at -1000 and level 0.5 the
    // result is -5000 + 4000 * 0.5 = -3000.
    volume = static_cast<int32_t>(kFloor + (volume_ - kFloor) * level);
    int32_t frequency = f.framesPerSecond;
    int32_t pan = 0;
    m->ComputeSpatial(this, &frequency, &volume, &pan, nullptr);
    m->ApplyViewAttenuation(&volume, 1);
    sample_->SetVolume(volume);
    sample_->SetFrequency(frequency);
    sample_->SetPan(m->GetPanSign() * pan);
  }
  HoldWhileQuiet(0, volume, 1);
}

void PlayerStressSound::FadeTimer(void* data) {
  auto* s = static_cast<PlayerStressSound*>(data);
  // On and off are left alone, so a timer that fires after SetMode has reset the state does
  // nothing.
  if (s->state_ == kFadingOut) {
    s->state_ = kOff;
    if (s->sample_) s->HoldSample(s->sample_, HOLD_WAITING, 1);
  } else if (s->state_ == kFadingIn) {
    s->state_ = kOn;
  }
}

void PlayerStressSound::SetMode(int mode) {
  if (mode == 0) mode = 2;
  if (fadeMode_ == mode) return;
  fadeMode_ = static_cast<uint8_t>(mode);
  // The two kinds of fade keep their progress in different places, so a fade cannot be carried
  // over. It falls back to off, and the next Update starts a new one if the stress is still high.
  if (state_ == kFadingOut || state_ == kFadingIn) {
    if (mode != 1) SchedCancel(FadeTimer, this);
    state_ = kOff;
    if (sample_) HoldSample(sample_, HOLD_WAITING, 1);
  }
}

void PlayerStressSound::MuteChanged(int flag) { MuteSample(flag, 1); }

void PlayerStressSound::GetPosition(int, float position[3], float velocity[3]) {
  const AircraftSoundSet* set = GetManager()->GetAircraftSoundSet();
  PlaceOf(set ? set->aircraft : nullptr, position, velocity);
}

void PlayerStressSound::SampleEnded(SoundSample* sample) {
  if (sample_ && (!sample || sample == sample_)) {
    DropSample();
  }
  SchedCancel(FadeTimer, this);
  // Comes last because it may drop the final reference and destroy the object.
  Release();
}
