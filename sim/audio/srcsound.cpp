#include "audio/srcsound.h"

#include "atc/random.h"
#include "audio/flsndmgr.h"
#include "audio/sndworld.h"
#include "sound/sample.h"
#include "sound/sndplay.h"

PlacedSound::PlacedSound(FlightSoundManager* manager, const float offset[3]) : SingleSampleSound(manager) {
  if (offset)
    for (int i = 0; i < 3; ++i) offset_[i] = offset[i];
  if (AircraftSoundSet* set = manager->GetAircraftSoundSet()) reference_ = set->aircraft;
}

PlacedSound::~PlacedSound() {
  Stop();
}

int PlacedSound::Start() {
  if (sample_) return 1;
  FlightSoundManager* m = GetManager();
  SetMode(m->GetViewKind());
  PlayOwnSample(id_, 0);
  RegisterOnce();
  return sample_ ? 1 : 0;
}

void PlacedSound::Begin() {
  if (!sample_) {
    SampleEnded(nullptr);
    return;
  }
  HoldSample(sample_, HOLD_INAUDIBLE, 0);
  Update();
  PlayTimed(&sample_, 0);
}

void PlacedSound::Update() {
  if (sample_) Place(0);
}

void PlacedSound::Place(int looping) {
  FlightSoundManager* m = GetManager();
  SoundFormat f;
  sample_->GetFormat(&f);
  int32_t frequency = Frequency(f.framesPerSecond);
  int32_t volume = Volume();
  int32_t pan = 0;
  m->ComputeSpatial(this, &frequency, &volume, &pan, nullptr);
  m->ApplyViewAttenuation(&volume, 0);
  sample_->SetVolume(volume);
  sample_->SetFrequency(frequency);
  sample_->SetPan(m->GetPanSign() * pan);
  if (static_cast<int64_t>(m->GetGroupVolume(0)) + volume + m->GetMasterVolume() < -10000)
    HoldSample(sample_, HOLD_INAUDIBLE, looping);
  else
    ReleaseHold(sample_, HOLD_INAUDIBLE);
}

void PlacedSound::MuteChanged(int flag) {
  if (!sample_) return;
  if (flag)
    HoldSample(sample_, HOLD_MUTED, 0);
  else
    ReleaseHold(sample_, HOLD_MUTED);
}

void PlacedSound::GetPosition(int, float position[3], float velocity[3]) {
  float w[3] = {};
  const float(*m)[3] = nullptr;
  const float* v = nullptr;
  SoundWorldPlace(reference_, w, &m, &v);
  for (int i = 0; i < 3; ++i) {
    float r = m ? m[i][0] * offset_[0] + m[i][1] * offset_[1] + m[i][2] * offset_[2] : offset_[i];
    position[i] = w[i] + r;
    velocity[i] = v ? v[i] : 0.0f;
  }
}

void PlacedSound::SampleEnded(SoundSample* sample) {
  if (sample_ && (!sample || sample == sample_)) {
    DropSample();
  }
  if (IsTimed(&sample_)) return;
  Release();
}

RandomPointSound::RandomPointSound(FlightSoundManager* manager, const float offset[3])
    : PlacedSound(manager, offset) {
  auto index = static_cast<int>(RandomNext() / 2147483520.0 * 4);
  if (index > 3) index = 3;
  id_ = manager->Word(2 + 2 * index);
}

PointSound::PointSound(FlightSoundManager* manager, float level, const float offset[3])
    : PlacedSound(manager, offset), level_(level) {
  volume_ = static_cast<int32_t>(level * 2000.0f - 2500.0f);
  id_ = manager->Word(66);
}
