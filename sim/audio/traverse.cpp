/*
 * Plays one looping sample whose frequency follows a level and whose volume follows a loudness,
 * with separate samples for the cockpit and outside. Start chooses the sample through SetMode,
 * Begin starts it under a hold, and Update compares the wanted values in control_ with those in
 * use before it sets the mixer. A change of view can swap the sample while the object lives on,
 * which depends on balanced references.
 */
#include "audio/traverse.h"

#include "audio/flsndmgr.h"
#include "audio/sndworld.h"
#include "sound/sample.h"
#include "sound/sndplay.h"

FrameTraversalSound::FrameTraversalSound(FlightSoundManager* manager, uint8_t type, float level, float loudness)
    : SingleSampleSound(manager), level_(level), loudness_(loudness), type_(type) {
  control_ = FrameTraversalControl{this, level, loudness, type};
  volume_ = VolumeOf(loudness);
  TakePair(type);
  if (AircraftSoundSet* set = manager->GetAircraftSoundSet()) aircraft_ = set->aircraft;
}

FrameTraversalSound::~FrameTraversalSound() { Stop(); }

// Type 1 takes words 54 and 56 of the general sound table, type 2 words 58 and
// 60: the first outside the cockpit, the second in it.
void FrameTraversalSound::TakePair(uint8_t type) {
  // Any type other than 2 falls back to the words of type 1.
  const int at = type == 2 ? 58 : 54;
  pair_[0] = GetManager()->Word(at);
  pair_[1] = GetManager()->Word(at + 2);
}

void FrameTraversalSound::MakeSample() {
  PlayOwnSample(id_, 0);
}

int FrameTraversalSound::Start() {
  FlightSoundManager* m = GetManager();
  // Must precede MakeSample, which plays the id chosen here. There is no sample yet, so SetMode
  // does not restart anything.
  SetMode(m->GetViewKind());
  MakeSample();
  RegisterOnce();
  return sample_ ? 1 : 0;
}

// Without a sample there is no end to wait for: it ends now.
void FrameTraversalSound::Begin() {
  if (!sample_) return;
  HoldSample(sample_, HOLD_INAUDIBLE, 1);
  PlayTimed(&sample_, 1);
  sample_->SetVolume(VolumeOf(loudness_));
}

void FrameTraversalSound::SetMode(int mode) {
  if (mode == 0) mode = 2;
  const int16_t want = mode == 1 ? pair_[1] : pair_[0];
  // Stored even when both modes share a sample, because Update decides by it whether to place the
  // sound in space.
  mode_ = static_cast<uint8_t>(mode);
  if (want == id_) return;
  id_ = want;
  if (!sample_) return;
  // The stop ends the sample and lets go of one reference: the one taken here.
  AddRef();
  sample_->Stop();
  MakeSample();
  Begin();
}

void FrameTraversalSound::Update() {
  if (!sample_) return;
  FlightSoundManager* m = GetManager();
  // A zero result keeps the loop held and skips the rest, so changes in control_ wait until a
  // later Update.
  if (m->AllEnginesSilent(1) == 0) {
    HoldSample(sample_, HOLD_INAUDIBLE, 1);
    return;
  }
  if (control_.type != type_) {
    TakePair(control_.type);
    HoldSample(sample_, HOLD_INAUDIBLE, 1);
  }
  if (control_.level != level_) SetPitchScale(control_.level);
  if (control_.loudness != loudness_) {
    loudness_ = control_.loudness;
    volume_ = VolumeOf(loudness_);
  }
  // Below one hundredth the loop is held and the spatial work is skipped.
  if (loudness_ < 0.01f) {
    HoldSample(sample_, HOLD_INAUDIBLE, 1);
    return;
  }
  SoundFormat f;
  sample_->GetFormat(&f);
  // Level 0 plays at 0.7 of the sample's rate, 0.5 at its own rate and 1 at 1.3, so 22050 Hz
  // becomes about 28665.
  auto frequency = static_cast<int32_t>((0.7f + 0.6f * level_) * f.framesPerSecond);
  int32_t volume = volume_;
  int32_t pan = 0;
  // In the cockpit the sound is not placed: volume_ goes out unchanged and the pan is 0.
  if (mode_ != 1) {
    m->ComputeSpatial(this, &frequency, &volume, &pan, nullptr);
    m->ApplyViewAttenuation(&volume, 1);
  }
  sample_->SetFrequency(frequency);
  sample_->SetVolume(volume);
  sample_->SetPan(mode_ == 1 ? 0 : m->GetPanSign() * pan);
  HoldWhileQuiet(0, volume, 1);
}

void FrameTraversalSound::MuteChanged(int flag) { MuteSample(flag, 1); }

void FrameTraversalSound::GetPosition(int, float position[3], float velocity[3]) {
  PlaceOf(aircraft_, position, velocity);
}

void FrameTraversalSound::SampleEnded(SoundSample* sample) {
  // A null sample counts as this sound's own, while a different one leaves sample_ in place.
  if (sample_ && (!sample || sample == sample_)) DropSample();
  // Gives up one reference for the ended sample, the one SetMode replaces with its AddRef during a
  // swap. Without that the object could be destroyed here.
  Release();
}
