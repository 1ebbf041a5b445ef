/*
 * Plays the engine of one traffic aircraft, found again by its key at each step, with a main loop
 * and for twins a second one. Update refreshes position, cone and main loop values, and the main
 * volume is what the manager can rank by. FrameStep then stops or makes samples according to the
 * slot, mixes the two loops and sends the values to the mixer. A stopped sample comes back through
 * SampleEnded, which clears its field, so the fields show what exists at the moment.
 */
#include "audio/tertsound.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/flsndmgr.h"
#include "audio/sndworld.h"
#include "audio/tertiary.h"
#include "platform/trace.h"
#include "shell/gametime.h"
#include "sound/sample.h"
#include "sound/sndplay.h"

namespace {
constexpr float kTwinDistanceFactor = 0.3f;
}  // namespace

TertiaryEngineSound::TertiaryEngineSound(FlightSoundManager* manager, int32_t key) : SoundObject(manager), key_(key) {
  SoundTraffic t;
  // Without a traffic entry or a table entry the sample ids stay 0, and Make refuses id 0, so the
  // object exists but is silent.
  if (!SoundTrafficFind(key, &t)) return;
  const TertiarySoundEntry* e = manager->FindTertiarySound(t.model);
  if (!e) return;
  twin_ = e->twin;
  outside_ = e->outside;
  outside2_ = e->outside2;
  close_ = e->close;
  reference1_ = e->reference1;
  reference2_ = e->reference2;
  pitch1_ = e->pitch1;
  pitch2_ = e->pitch2;
  quietest_ = e->quietest;
  loudest_ = e->loudest;
  idle_ = static_cast<int32_t>(t.idle);
  full_ = static_cast<int32_t>(t.full);
  inForce_ = outside_;
}

TertiaryEngineSound::~TertiaryEngineSound() {
  Stop();
  for (SoundSample** f : {&main_, &second_}) {
    if (SoundSample* s = *f) {
      *f = nullptr;
      // The field is already null here, so an end reported during these calls finds no match in
      // SampleEnded and cannot release the sample twice.
      SoundPlayDisown(s);
      ForgetSample(s);
      s->Release();
    }
  }
}

int TertiaryEngineSound::Start() {
  SetMode(GetManager()->GetViewKind());
  RegisterOnce();
  return 1;
}

void TertiaryEngineSound::AttachSample() {
  for (SoundSample* s : {main_, second_})
    if (s) GetManager()->SetSampleOwner(s, this);
}

int TertiaryEngineSound::DetachSample() {
  for (SoundSample* s : {main_, second_})
    if (s) GetManager()->RemoveSampleOwner(s);
  return 0;
}

void TertiaryEngineSound::StopSample(SoundSample** field) {
  if (*field) (*field)->Stop();  // its end clears the field
}

void TertiaryEngineSound::Cancel() {
  if (platform::TraceEnabled())
    platform::TraceLine(static_cast<uint64_t>(g_gameClock.frames), "tsound", "object=%d off", int(key_));
  // Keeps the object alive while the stops call back into it. The first Release below undoes this
  // one; the second gives up a reference held before the call, so nothing may touch the object
  // afterwards.
  AddRef();
  StopSample(&main_);
  StopSample(&second_);
  Stop();
  Release();
  Release();
}

// Returns null when sound is off, there is no mixer, the id is 0 or the play call fails, so
// callers must test the result.
SoundSample* TertiaryEngineSound::Make(int16_t id) {
  FlightSoundManager* m = GetManager();
  if (!m->IsEnabled() || !m->GetMixer() || id == 0) return nullptr;
  SoundSample* s = SoundPlayResource(m->GetMixer(), id, FlightSoundManager::SampleEndedHook, this);
  if (!s) return nullptr;
  // Apply adds the volume of this same group when it decides whether the loop can be heard.
  s->SetGroup(3);
  m->SetSampleOwner(s, this);
  return s;
}

void TertiaryEngineSound::Begin() {
  if (playing_) return;
  playing_ = 1;
  for (SoundSample** f : {&main_, &second_}) {
    if (!*f) continue;
    HoldSample(*f, HOLD_INAUDIBLE, 1);
    PlayTimed(f, 1);
  }
}

void TertiaryEngineSound::LoopValues(int32_t reference, float pitch, int32_t* factor, int32_t* volume, int32_t* pan) {
  FlightSoundManager* m = GetManager();
  SoundTraffic t;
  // An aircraft that has gone counts as speed 0, which the pitch and volume step raises to idle.
  const float speed = SoundTrafficFind(key_, &t) ? SoundEngineSpeed(t.object, 0) : 0.0f;
  TertiaryPitchAndVolume(speed, reference, pitch, idle_, full_, quietest_, loudest_, factor, volume);
  *volume = static_cast<int32_t>(static_cast<float>(*volume) * coneFactor_);
  distance_ = m->ComputeSpatial(this, factor, volume, pan, twin_ ? &kTwinDistanceFactor : nullptr);
  // On a negative volume the factor makes the loop quieter: -400 becomes -600. The followed
  // aircraft and view kind 2 are exempt.
  if (m->GetViewKind() != 2 && mode_ != 1) *volume = static_cast<int32_t>(static_cast<float>(*volume) * 1.5f);
}

void TertiaryEngineSound::Update() {
  SoundTraffic t;
  if (!SoundTrafficFind(key_, &t)) return;
  const float(*orientation)[3] = nullptr;
  const float* velocity = nullptr;
  if (SoundWorldPlace(t.object, position_, &orientation, &velocity))
    for (int i = 0; i < 3; ++i) velocity_[i] = velocity ? velocity[i] : 0.0f;
  coneFactor_ = GetManager()->ComputeConeFactor(position_, orientation, &coneRatio_);
  // A twin's main loop runs on the second reference and pitch, matching outside2_ in SetMode; its
  // second loop takes the first set in FrameStep.
  if (twin_)
    LoopValues(reference2_, pitch2_, &mainFactor_, &mainVolume_, &mainPan_);
  else
    LoopValues(reference1_, pitch1_, &mainFactor_, &mainVolume_, &mainPan_);
  computed_ = 1;
}

void TertiaryEngineSound::Remake() {
  // Noted before the stop, which clears the field. With no main sample nothing is made here, and
  // FrameStep creates it later from inForce_.
  const bool had = main_ != nullptr;
  StopSample(&main_);
  if (!had) return;
  main_ = Make(inForce_);
  if (!main_) return;
  HoldSample(main_, HOLD_INAUDIBLE, 1);
  main_->PlayLooped();
}

void TertiaryEngineSound::SetMode(int m) {
  FlightSoundManager* manager = GetManager();
  uint8_t mode = 2;
  if (m == 0) {
    SoundTraffic t;
    WorldObject* followed = SoundCameraSource(manager->GetListener());
    // Mode 1 is for the one aircraft the camera follows; the others stay in mode 2 even when the
    // view kind is 0.
    mode = followed && SoundTrafficFind(key_, &t) && t.object == followed ? 1 : 2;
  }
  // mode_ starts at 3, so the first call gets past this test and sets inForce_.
  if (mode == mode_) return;
  // Set before FrameStep is called below, since that calls SetMode again and relies on the test
  // above to end the recursion.
  mode_ = mode;
  inForce_ = mode == 1 ? close_ : (twin_ ? outside2_ : outside_);
  Remake();
  if (mode == 1 && second_) HoldSample(second_, HOLD_INAUDIBLE, 1);
  Update();
  FrameStep();
}

void TertiaryEngineSound::MuteChanged(int flag) {
  for (SoundSample* s : {main_, second_}) {
    if (!s) continue;
    // Muting has a hold of its own, so lifting it does not release a loop held as inaudible.
    if (flag)
      HoldSample(s, HOLD_MUTED, 1);
    else
      ReleaseHold(s, HOLD_MUTED);
  }
}

void TertiaryEngineSound::GetPosition(int, float position[3], float velocity[3]) {
  std::memcpy(position, position_, sizeof position_);
  std::memcpy(velocity, velocity_, sizeof velocity_);
}

void TertiaryEngineSound::SampleEnded(SoundSample* sample) {
  for (SoundSample** f : {&main_, &second_}) {
    // A null sample is ignored and the object is not released: it outlives its samples, and
    // FrameStep can make new ones.
    if (!sample || *f != sample) continue;
    *f = nullptr;
    SoundPlayDisown(sample);
    GetManager()->RemoveSampleOwner(sample);
    ForgetSample(sample);
    sample->Release();
  }
}

void TertiaryEngineSound::Apply(SoundSample* sample, int16_t id, int32_t factor, int32_t volume, int32_t pan) {
  FlightSoundManager* m = GetManager();
  SoundFormat f;
  sample->GetFormat(&f);
  // A factor of 12500 on a 22050 Hz sample gives 27562. The frequency sent to the mixer has a
  // floor of 2000.
  const auto frequency = static_cast<int32_t>(static_cast<double>(factor) / 10000.0 * f.framesPerSecond);
  sample->SetVolume(volume);
  sample->SetFrequency(std::max(frequency, 2000));
  sample->SetPan(m->GetPanSign() * pan);
  if (platform::TraceEnabled())
    platform::TraceLine(static_cast<uint64_t>(g_gameClock.frames), "tsound", "object=%d loop=%d volume=%d frequency=%d distance=%.0f",
                        int(key_), int(id), int(volume), int(std::max(frequency, 2000)), double(distance_));
  // Volumes add up, so -6000, -3000 and -2000 make -11000 and the loop is held. The 64-bit sum
  // cannot overflow.
  if (static_cast<int64_t>(volume) + m->GetGroupVolume(3) + m->GetMasterVolume() < -10000)
    HoldSample(sample, HOLD_INAUDIBLE, 1);
  else
    ReleaseHold(sample, HOLD_INAUDIBLE);
}

void TertiaryEngineSound::FrameStep() {
  FlightSoundManager* m = GetManager();
  SoundTraffic t;
  if (!SoundTrafficFind(key_, &t)) return;
  const int slot = m->FindTertiarySlot(key_);
  // An aircraft without a slot loses its samples but keeps the object, ready for a later frame.
  if (slot < 0) {
    StopSample(&main_);
    StopSample(&second_);
    return;
  }
  if (main_) {
    SetMode(m->GetViewKind());
  } else if ((main_ = Make(inForce_))) {
    HoldSample(main_, HOLD_INAUDIBLE, 1);
    main_->PlayLooped();
  }
  // A mode change just above has run its own FrameStep and cleared computed_. The volumes are then
  // already mixed and attenuated, so they must be computed afresh or both would be applied twice.
  if (!computed_) Update();
  computed_ = 0;
  int32_t mainVolume = mainVolume_;
  if (slot == 1 || mode_ == 1 || !twin_) {
    StopSample(&second_);
  } else {
    // The near side of a twin is the loop it is heard by; beyond 350 m its
    // second loop takes over.
    float k = coneRatio_;
    // Slides k from the cone ratio at 200 m to -1 at 350 m without a jump. A ratio of 0.5 at 275 m
    // gives 0.5 + 0.5 * -1.5 = -0.25.
    if (distance_ > 350.0f)
      k = -1.0f;
    else if (distance_ > 200.0f)
      k = coneRatio_ + (distance_ - 200.0f) / 150.0f * (-1.0f - coneRatio_);
    // 1000 volume units stand for a factor of two, so a share of 0.5 turns -400 into -1400. The
    // clamp also catches the minus infinity of a zero share.
    auto mix = [](float share, int32_t volume) {
      const double v = 1000.0 * std::log2(share * std::exp2(volume / 1000.0));
      return static_cast<int32_t>(std::clamp(v, -10000.0, -1.0));
    };
    // The shares add up to 1.5: at k = -1 the main loop has 1 and the second 0.5, at k = 1 the
    // reverse.
    mainVolume = mix(0.5f + 0.25f * (1.0f - k), mainVolume);
    if (!second_ && (second_ = Make(outside_))) {
      HoldSample(second_, HOLD_INAUDIBLE, 1);
      second_->PlayLooped();
    }
    LoopValues(reference1_, pitch1_, &secondFactor_, &secondVolume_, &secondPan_);
    secondVolume_ = mix(0.5f + 0.25f * (1.0f + k), secondVolume_);
  }
  m->ApplyViewAttenuation(&mainVolume, 0);
  // Stored back so that Loudness reports the volume after mixing and attenuation.
  mainVolume_ = mainVolume;
  if (main_) Apply(main_, inForce_, mainFactor_, mainVolume_, mainPan_);
  if (second_) {
    m->ApplyViewAttenuation(&secondVolume_, 0);
    Apply(second_, outside_, secondFactor_, secondVolume_, secondPan_);
  }
}
