/*
 * Plays sounds tied to the player's aircraft: one-shot sounds at an offset on it and a looping
 * wind noise. Start picks the mode, makes the sample and registers the sound; Begin then holds the
 * sample silent, lets Update set volume, pitch and pan, and starts timed play. Later Update calls
 * follow the aircraft and listener. When the sample ends, SampleEnded drops it and gives up the
 * sound's reference, so the object must not be touched after that call.
 */
#include "audio/srcsound.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "atc/random.h"
#include "audio/flsndmgr.h"
#include "audio/sndworld.h"
#include "sound/sample.h"
#include "sound/sndplay.h"
#include "shell/gametime.h"

// A null offset leaves the sound at the aircraft's origin. The aircraft is taken once from the
// current sound set, so a set loaded later does not move this sound.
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
  // Held before it is placed, so that nothing is heard with volume and pan still unset;
  // HoldWhileQuiet in Place then settles the hold by the computed volume.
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
  // Changes frequency, volume and pan in place. The quiet test at the end has to come after this
  // and the view attenuation, since it judges the final volume.
  m->ComputeSpatial(this, &frequency, &volume, &pan, nullptr);
  m->ApplyViewAttenuation(&volume, 0);
  sample_->SetVolume(volume);
  sample_->SetFrequency(frequency);
  sample_->SetPan(m->GetPanSign() * pan);
  HoldWhileQuiet(0, volume, looping);
}

void PlacedSound::MuteChanged(int flag) { MuteSample(flag, 0); }

// The offset is in the aircraft's axes and is turned by the matrix rows: with rows (0,-1,0),
// (1,0,0), (0,0,1) an offset of (2,0,0) becomes (0,2,0). Without a place, w stays zero and the
// bare offset is returned.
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
  // Scales the draw to 0..3: 1073741760 is half the divisor and gives index 2, so Word(6). A draw
  // equal to the divisor would give 4, which the clamp brings back to the last of the four ids.
  auto index = static_cast<int>(RandomNext() / 2147483520.0 * 4);
  if (index > 3) index = 3;
  id_ = manager->Word(2 + 2 * index);
}

PointSound::PointSound(FlightSoundManager* manager, float level, const float offset[3])
    : PlacedSound(manager, offset), level_(level) {
  // Level 0 gives -2500 and level 1 gives -500, while Frequency doubles the rate at level 1.
  volume_ = static_cast<int32_t>(level * 2000.0f - 2500.0f);
  id_ = manager->Word(66);
}

namespace {
// The factor 0.5 in the fade formulas of Update is one over this length, so the two must change
// together.
constexpr double kWindFade = 2.0;     // seconds
constexpr int32_t kWindFloor = -5000;  // where the fades start and end

float ExtraReal(const AircraftSoundSet* set, int i) {
  float f = 0;
  std::memcpy(&f, &set->reserved[i], sizeof f);
  return f;
}
}  // namespace

PlayerWindSound::PlayerWindSound(FlightSoundManager* manager) : SingleSampleSound(manager) {
  id_ = manager->Word(40);
  const int32_t bits = manager->Long(42);
  std::memcpy(&reference_, &bits, sizeof reference_);
  if (AircraftSoundSet* set = manager->GetAircraftSoundSet()) aircraft_ = set->aircraft;
}

PlayerWindSound::~PlayerWindSound() { Stop(); }

int PlayerWindSound::Start() {
  if (sample_) return 1;
  SetMode(GetManager()->GetViewKind());
  PlayOwnSample(id_, 0);
  RegisterOnce();
  return sample_ ? 1 : 0;
}

// Unlike PlacedSound, a missing sample does not end the sound here; it stays registered without
// playing.
void PlayerWindSound::Begin() {
  if (!sample_) return;
  HoldSample(sample_, HOLD_INAUDIBLE, 1);
  Update();
  PlayTimed(&sample_, 1);
}

// A fade reversed before its end turns round from the level it reached.
void PlayerWindSound::FadeIn(double now) {
  // A fade out begun at 10.0 and reversed at 10.5 has gone a quarter of the way down. The start
  // becomes 21 - 2 - 10 = 9.0, so the fade in stands at 1.5 of 2 s, the same three quarters.
  fadeStart_ = fadingOut_ && now - fadeStart_ < kWindFade ? 2.0 * now - kWindFade - fadeStart_ : now;
  fadingOut_ = 0;
  fadingIn_ = 1;
}

void PlayerWindSound::FadeOut(double now) {
  fadeStart_ = fadingIn_ && now - fadeStart_ < kWindFade ? 2.0 * now - kWindFade - fadeStart_ : now;
  fadingIn_ = 0;
  fadingOut_ = 1;
}

void PlayerWindSound::Update() {
  FlightSoundManager* m = GetManager();
  const AircraftSoundSet* set = m->GetAircraftSoundSet();
  if (!sample_ || !set || !SoundPlayerAircraft()) return;
  const double now = GameTimeRealSeconds();
  // closed_ means engines are heard, open_ that the wind may be. The fades start only on a change
  // between the two, and the closed sound keeps being computed until its fade out is over.
  if (!m->AllEnginesSilent(1)) {
    if (open_) {
      open_ = 0;
      closed_ = 1;
      FadeOut(now);
    } else if (closed_ && !fadingOut_) {
      HoldSample(sample_, HOLD_INAUDIBLE, 1);
      return;
    }
  } else if (closed_) {
    closed_ = 0;
    open_ = 1;
    FadeIn(now);
  }
  int32_t base = 0;
  std::memcpy(&base, &set->reserved[0], sizeof base);
  const float threshold = ExtraReal(set, 1), pitch = ExtraReal(set, 2), factor = ExtraReal(set, 3);
  const float speed = SoundAirspeed();
  // A sound set without a threshold has no wind to follow, and a table
  // without a reference speed keeps the sample's own pitch.
  if (!(threshold > 0.0f)) {
    HoldSample(sample_, HOLD_INAUDIBLE, 1);
    return;
  }
  const double reference = reference_ > 0.0f ? reference_ : 0.0;
  SoundFormat f;
  sample_->GetFormat(&f);
  const double rate = f.framesPerSecond;
  // With reference 100, pitch 0.5 and a rate of 11025, a speed of 150 gives 1.25 times the rate,
  // 13781.
  auto pitched = [&](double at) {
    return reference > 0.0 ? static_cast<int32_t>(((at - reference) / reference * pitch + 1.0) * rate)
                           : static_cast<int32_t>(rate);
  };
  int32_t frequency = 0, volume = 0;
  if (speed > threshold) {
    const int32_t v = mode_ == 1 ? static_cast<int32_t>(base * 1.2) : base;
    const double k = (speed - threshold) / threshold * factor + 1.0;
    frequency = pitched(speed);
    // Equals v + 1000 * log2(k): v = -2000 at twice the threshold with factor 1 gives k = 2 and
    // -1000. A negative factor can bring k to 0 or below, where the logarithm has no value.
    volume = k > 0.0 ? static_cast<int32_t>(1000.0 * std::log2(k * std::exp2(v / 1000.0))) : -10000;
  } else {
    if (speed < 1.0f) {
      HoldSample(sample_, HOLD_INAUDIBLE, 1);
      return;
    }
    // A straight line from -6000 at rest to base at the threshold: base -2000 at half the
    // threshold gives -4000. Volumes are negative, so the factor 1.5 for mode 1 makes the wind
    // quieter.
    volume = static_cast<int32_t>((base + 6000.0) * speed / threshold - 6000.0);
    if (mode_ == 1) volume = static_cast<int32_t>(volume * 1.5);
    frequency = pitched(threshold);
  }
  int32_t pan = 0;
  m->ComputeSpatial(this, &frequency, &volume, &pan, nullptr);
  // Fades come after the spatial step so that they blend towards the volume really due: 0.5 s into
  // a fade in to -1000 gives -4000.
  const double t = now - fadeStart_;
  if (fadingIn_) {
    if (t > kWindFade)
      fadingIn_ = 0;
    else
      volume = static_cast<int32_t>(t * (volume - kWindFloor) * 0.5 + kWindFloor);
  } else if (fadingOut_) {
    if (t > kWindFade) {
      // The floor is set for this one update; with the flag cleared, the next update finds the
      // sound closed and holds the sample.
      fadingOut_ = 0;
      volume = kWindFloor;
    } else {
      volume = static_cast<int32_t>((1.0 - t * 0.5) * (volume - kWindFloor) + kWindFloor);
    }
  }
  volume = std::min(std::max(volume, -10000), -1);
  sample_->SetVolume(volume);
  sample_->SetFrequency(frequency);
  sample_->SetPan(m->GetPanSign() * pan);
  HoldWhileQuiet(0, volume, 1);
}

void PlayerWindSound::MuteChanged(int flag) { MuteSample(flag, 1); }

void PlayerWindSound::GetPosition(int, float position[3], float velocity[3]) {
  PlaceOf(aircraft_, position, velocity);
}

void PlayerWindSound::SampleEnded(SoundSample* sample) {
  if (sample_ && (!sample || sample == sample_)) DropSample();
  Release();
}
