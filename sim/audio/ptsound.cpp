#include "audio/ptsound.h"

#include "audio/flsndmgr.h"
#include "sound/sample.h"

// The owner holds the one reference the sound is made with and lets go of
// it in Finish; the end of a sample or the manager stopping every sound only
// silences it, so the owner's record stays valid until then.
TraversalSound::TraversalSound(FlightSoundManager* manager, uint8_t enabled, uint8_t kind, const float offset[3],
                               float pitch, float level, int32_t* counter)
    : PlacedSound(manager, offset), counter_(counter) {
  record_ = TraversalSoundRecord{this, pitch, level, enabled, kind};
  enabled_ = enabled;
  kind_ = kind;
  ChooseId();
  TakePlace();
}

TraversalSound::~TraversalSound() { GivePlace(); }

void TraversalSound::ChooseId() {
  enabled_ = record_.enabled;
  kind_ = static_cast<uint8_t>(record_.kind & 3);
  id_ = enabled_ ? GetManager()->Word(68 + 2 * kind_) : 0;
}

bool TraversalSound::TakePlace() {
  if (counted_) return true;
  // A sound with nothing to play would keep its place for good and silence
  // the others.
  if (id_ == 0) return false;
  if (counter_) {
    if (*counter_ >= 3) return false;
    ++*counter_;
  }
  counted_ = 1;
  return true;
}

void TraversalSound::GivePlace() {
  if (!counted_) return;
  counted_ = 0;
  if (counter_ && *counter_ > 0) --*counter_;
}

int32_t TraversalSound::Frequency(int32_t rate) const {
  return static_cast<int32_t>((0.7f + 0.6f * record_.pitch) * static_cast<float>(rate));
}

int32_t TraversalSound::VolumeOf(float level) {
  if (level < 0.0f) return -10000;
  if (level < 0.05f) return static_cast<int32_t>(level * 1500.0f / 0.05f - 5000.0f);
  return static_cast<int32_t>((level - 0.05f) * 3000.0f - 3500.0f);
}

void TraversalSound::Begin() {
  if (!sample_) return;
  HoldSample(sample_, HOLD_INAUDIBLE, 1);
  PlayTimed(&sample_, 1);
}

void TraversalSound::Update() {
  if (!sample_) {
    if (counted_) return;
    if (!TakePlace()) return;
    if (!PlayOwnSample(id_, 0)) return;
    HoldSample(sample_, HOLD_INAUDIBLE, 1);
    PlayTimed(&sample_, 1);
  }
  if (record_.level < 0.01f) {
    HoldSample(sample_, HOLD_INAUDIBLE, 1);
    GivePlace();
    return;
  }
  if (!TakePlace()) return;
  if (record_.enabled != enabled_ || (record_.kind & 3) != kind_) {
    const int16_t before = id_;
    ChooseId();
    if (id_ != before) HoldSample(sample_, HOLD_INAUDIBLE, 1);
    if (id_ == 0) {
      GivePlace();
      return;
    }
  }
  Place(1);
}

void TraversalSound::Cancel() {
  if (sample_) sample_->Stop();
}

void TraversalSound::MuteChanged(int flag) {
  if (!sample_) return;
  if (flag)
    HoldSample(sample_, HOLD_MUTED, 1);
  else
    ReleaseHold(sample_, HOLD_MUTED);
}

void TraversalSound::SampleEnded(SoundSample* sample) {
  if (sample_ && (!sample || sample == sample_)) DropSample();
  GivePlace();
}

void TraversalSound::Finish() {
  Stop();
  DropSample(true);
  GivePlace();
  Release();
}
