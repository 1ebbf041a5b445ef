/*
 * Runs the sound of one engine as a state machine over up to two looping samples and one
 * transient. RaiseEvent stores the event number as the state (1 start, 2 run, 3 stop, 4 wind down
 * or failure) and makes or swaps samples through Switch, which starts them held silent. Update
 * then refreshes holder and speed, ends timed transitions and lets StepState set volume, pitch and
 * pan. When a sample ends, SampleEnded or TimedPlayEnded raises the next event. Start has to come
 * first, because it copies the sample numbers, volumes and thresholds out of the aircraft's sound
 * set.
 */
#include "audio/engsound.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "atc/random.h"
#include "audio/flsndmgr.h"
#include "recorder/recorder.h"
#include "shell/gametime.h"
#include "sound/mixer.h"
#include "sound/sample.h"
#include "sound/sndplay.h"
#include "audio/sndworld.h"
#include "world/objects.h"

namespace {
// Recorded treats a mode that is neither of these two as playback and reads from the recorder.
constexpr int kRecRecording = 0;
constexpr int kRecOff = 2;

// Drops the fraction and keeps the result within -10000 to -1, so zero or a positive volume
// becomes -1.
int32_t ClampVolume(double v) {
  auto r = static_cast<int32_t>(v);
  if (r < -10000) r = -10000;
  if (r >= 0) r = -1;
  return r;
}

// A duration that a recording keeps, in seconds.
float Recorded(float live, const char* type) {
  IRecorder* rec = RecorderCurrent();
  if (!rec || rec->GetMode() == kRecOff) return live;
  if (rec->GetMode() == kRecRecording) {
    rec->RecorderWrite(&live, 4, type);
    return live;
  }
  float value = live;
  // A nonzero result means the read failed; the live duration is used and the content of value is
  // ignored.
  if (rec->RecorderRead(&value, 4, type) != 0) return live;
  return value;
}
}  // namespace

EngineSound::EngineSound(FlightSoundManager* manager, WorldObject* aircraft, int index, int multiEngine,
                         EngineSound** slot)
    : SoundObject(manager), aircraft_(aircraft), index_(index), slot_(slot), multi_(multiEngine) {
  set_ = manager->GetAircraftSoundSet();
  SoundEngineOffset(aircraft, index, offset_);
}

// The timer goes first because it holds a bare pointer to this object. Clearing *slot_ last tells
// the holder of that pointer that the engine sound is gone.
EngineSound::~EngineSound() {
  SchedCancel(Event2Timer, this);
  Stop();
  for (SoundSample** f : {&a_, &b_, &transient_}) {
    if (*f) {
      SoundPlayDisown(*f);
      (*f)->Release();
      *f = nullptr;
    }
  }
  if (slot_) *slot_ = nullptr;
}

// Loop A is created only when this holds. Otherwise the engine runs on loop B alone, so the fade,
// pitch and wind-down code picks its loop by this distinction.
bool EngineSound::SingleA() const { return !multi_ && set_ && set_->engineKind != 2; }

bool EngineSound::RecorderOff() const {
  IRecorder* rec = RecorderCurrent();
  return !rec || rec->GetMode() == kRecOff;
}

// Returns 0 without a sound set. For engineKind 2 an odd index takes the first variant of each
// pair and an even index the second; other kinds use the first variant for every index.
int EngineSound::Start() {
  if (!set_) return 0;
  const AircraftSoundSet& s = *set_;
  bool odd = (index_ & 1) != 0;
  auto copy = [](int16_t* to, const int16_t* from) { to[0] = from[0], to[1] = from[1]; };
  if (s.engineKind == 2) {
    copy(runB_, odd ? s.runB1 : s.runB2);
    copy(startPair_, odd ? s.start1 : s.start2);
    startVolume_ = odd ? s.startVolume1 : s.startVolume2;
    copy(windPair_, odd ? s.windDown1 : s.windDown2);
    windVolume_ = odd ? s.windDownVolume1 : s.windDownVolume2;
    threshold_ = odd ? s.runThreshold1 : s.runThreshold2;
    bVol1_ = s.bVolume1;
    bVol2_ = s.bVolume2;
  } else {
    copy(runA_, s.runA);
    copy(runB_, s.runB1);
    copy(startPair_, s.start1);
    startVolume_ = s.startVolume1;
    copy(windPair_, s.windDown1);
    windVolume_ = s.windDownVolume1;
    threshold_ = s.runThreshold1;
    if (!multi_) {
      aVol1_ = s.aVolume1;
      aVol2_ = s.aVolume2;
    }
    // With several engines loop B has no loop A beside it, so its volume range starts at aVolume2
    // instead of bVolume1.
    bVol1_ = multi_ ? s.aVolume2 : s.bVolume1;
    bVol2_ = s.bVolume2;
  }
  pitchA_ = s.pitchA;
  pitchB_ = s.pitchB;
  aRef_ = s.aReference;
  bRef_ = s.bReference;
  aFade_[0] = s.aFadeStart;
  aFade_[1] = s.aFadeEnd;
  bFade_[0] = s.bFadeStart;
  bFade_[1] = s.bFadeEnd;
  startSpeed_ = s.startSpeed;
  rampLength_ = s.startShortening + 0.5f;
  windLength_ = s.windDownLength;
  FlightSoundManager* m = GetManager();
  const uint8_t* t = m->GetSoundTable();
  (void)t;
  for (int i = 0; i < 5; ++i) stop_[i] = m->Word(20 + 2 * i);
  stopVolume_ = m->Long(30);
  for (int i = 0; i < 3; ++i) failure_[i] = m->Word(10 + 2 * i);
  failureVolume_ = m->Long(16);
  viewKind_ = m->GetViewKind();
  // The loops made here stay held silent until RunStep first sees the speed reach threshold_.
  RaiseEvent(2);
  m->RegisterSound(this);
  return 1;
}

void EngineSound::AttachSample() {
  for (SoundSample* s : {transient_, a_, b_})
    if (s) GetManager()->SetSampleOwner(s, this);
}

int EngineSound::DetachSample() {
  for (SoundSample* s : {transient_, a_, b_})
    if (s) GetManager()->RemoveSampleOwner(s);
  return 0;
}

// The extra reference keeps the object alive while the stops may call back into SampleEnded. The
// first Release undoes it, the second gives up the reference held before the call.
void EngineSound::Cancel() {
  AddRef();
  for (SoundSample* s : {transient_, a_, b_})
    if (s) s->Stop();
  Release();
  Release();
}

// View kind 1 prefers the second number and other kinds the first. A zero means no sample, so the
// other member stands in; the result is 0 only when both are 0.
int16_t EngineSound::Choose(const int16_t pair[2]) const {
  if (viewKind_ == 1) return pair[1] ? pair[1] : pair[0];
  return pair[0] ? pair[0] : pair[1];
}

SoundSample* EngineSound::Create(int16_t id, bool run) {
  FlightSoundManager* m = GetManager();
  if (!id || !m->GetMixer()) return nullptr;
  SoundSample* s = SoundPlayResource(m->GetMixer(), id, FlightSoundManager::SampleEndedHook, this);
  if (!s) return nullptr;
  s->SetGroup(3);
  m->SetSampleOwner(s, this);
  (void)run;
  return s;
}

// Makes a sample into its field, held silent until an update says otherwise,
// or switches a playing one to another resource at the same place.
void EngineSound::Switch(SoundSample** field, int16_t id, bool run) {
  FlightSoundManager* m = GetManager();
  if (*field && SoundResourceOf(*field) == id) return;
  uint32_t position = 0;
  int32_t volume = -10000, pan = 0;
  bool had = *field != nullptr;
  if (had) {
    // The old sample is detached and its field cleared before Stop, so an end reported for it
    // matches no field in SampleEnded and raises no event.
    SoundSample* old = *field;
    position = old->GetPosition();
    volume = old->GetVolume();
    pan = old->GetPan();
    SoundPlayDisown(old);
    ForgetSample(old);
    m->RemoveSampleOwner(old);
    *field = nullptr;
    old->Stop();
    old->Release();
  }
  SoundSample* s = Create(id, run);
  *field = s;
  if (!s) return;
  if (had) {
    SoundFormat f;
    s->GetFormat(&f);
    // The new resource may be shorter, so the position wraps: frame 50000 carried into 44100
    // frames becomes 5900.
    if (f.frames > 0) s->SetPosition(position % static_cast<uint32_t>(f.frames));
    s->SetVolume(volume);
    s->SetPan(pan);
  }
  HoldSample(s, HOLD_INAUDIBLE, run ? 1 : 0);
  PlayTimed(field, run ? 1 : 0);
}

void EngineSound::Event2Timer(void* data) { static_cast<EngineSound*>(data)->RaiseEvent(2); }

// state_ changes before the switch, so an early return inside a case still leaves the new state in
// place. previous_ lets a case tell a repeated event from a fresh one.
void EngineSound::RaiseEvent(int e) {
  previous_ = state_;
  state_ = static_cast<uint8_t>(e);
  if (e == 1 || e == 2) SchedCancel(Event2Timer, this);
  FlightSoundManager* m = GetManager();
  bool mixer = m->GetMixer() != nullptr;
  switch (e) {
    case 1: {
      // Without a mixer there is no sample to time, so the caller gets a fixed 5 seconds and the
      // state goes straight to run. The out pointers are cleared after use, as each request is
      // answered once.
      if (!mixer) {
        state_ = 2;
        if (durationOut_) *durationOut_ = 5.0f;
        if (speedOut_) *speedOut_ = startSpeed_;
        durationOut_ = nullptr;
        speedOut_ = nullptr;
        return;
      }
      int16_t s = Choose(startPair_);
      if (!s || !m->IsEnabled()) return;
      if (previous_ == 1) {
        if (transient_) Switch(&transient_, s, false);
        return;
      }
      transition_ = 0;
      winding_ = 0;
      // The old transient is stopped under the previous state, so SampleEnded does not take its
      // end for the end of this start.
      if (transient_) {
        state_ = previous_;
        transient_->Stop();
        state_ = 1;
      }
      if (transient_) return;  // still there: its end did not let go of it
      Switch(&transient_, s, false);
      if (!transient_) return;
      // The run loops should come in before the start sample is over. With 8000 ms left and a
      // rampLength_ of 1.5 the transition lasts 6.5 seconds, leaving 1.5 seconds of overlap.
      float d = Recorded(transient_->GetTimeLeft() / 1000.0f - rampLength_, "ReadEngineSoundRequest");
      if (durationOut_) *durationOut_ = d;
      if (speedOut_) *speedOut_ = startSpeed_;
      durationOut_ = nullptr;
      speedOut_ = nullptr;
      transition_ = 1;
      transitionStart_ = GameTimeRealSeconds();
      transitionLength_ = d;
      // Makes RunStep keep updating the start transient after the state has moved on to run.
      overlay_ = 1;
      return;
    }
    case 2: {
      if (!mixer) return;
      // startRamp_ is left alone here, because Update sets it just before raising this event.
      if (previous_ != 2) {
        transition_ = 0;
        winding_ = 0;
        fresh_ = 1;
      }
      if (SingleA()) {
        int16_t id = Choose(runA_);
        if (id && m->IsEnabled()) {
          bool made = !a_;
          Switch(&a_, id, true);
          // Read only when the loop is first made, before RunStep has changed its frequency; later
          // pitch is computed from this base.
          if (made && a_) aBase_ = a_->GetFrequency();
        }
      }
      int16_t id = Choose(runB_);
      if (id && m->IsEnabled()) {
        bool made = !b_;
        Switch(&b_, id, true);
        if (made && b_) bBase_ = b_->GetFrequency();
      }
      return;
    }
    case 3: {
      if (!mixer || !m->IsEnabled() || previous_ == 3 || transient_) return;
      auto k = static_cast<int>(RandomNext() / 2147483520.0 * 5);
      // Keeps the index within the five entries of stop_ if the scaled draw reaches 5.
      if (k > 4) k = 4;
      int16_t s = stop_[k];
      if (!s) return;
      Switch(&transient_, s, false);
      if (b_) HoldSample(b_, HOLD_INAUDIBLE, 1);
      if (a_) HoldSample(a_, HOLD_INAUDIBLE, 1);
      // With a recorder active the timer raises event 2 after the recorded length; otherwise
      // SampleEnded does so when the sample ends.
      if (!RecorderOff() && transient_) {
        float d = Recorded(transient_->GetTimeLeft() / 1000.0f, "ReadFailEngineSoundRequest");
        SchedAfter(Event2Timer, this, d);
      }
      return;
    }
    case 4: {
      if (!mixer) {
        state_ = 2;
        return;
      }
      startRamp_ = 0;
      winding_ = 0;
      // The loops must reach threshold_ again before RunStep lets them sound.
      loopLive_ = 0;
      int16_t s;
      if (failing_) {
        auto k = static_cast<int>(RandomNext() / 2147483520.0 * 3);
        s = failure_[std::min(k, 2)];
      } else {
        s = Choose(windPair_);
      }
      if (!s || !m->IsEnabled()) return;
      if (previous_ == 4 && !failing_) {
        if (transient_) Switch(&transient_, s, false);
        return;
      }
      // Detached by hand before stopping, so its end cannot raise an event in the middle of this
      // one.
      if (transient_) {
        SoundSample* old = transient_;
        SoundPlayDisown(old);
        ForgetSample(old);
        m->RemoveSampleOwner(old);
        transient_ = nullptr;
        old->Stop();
        old->Release();
      }
      Switch(&transient_, s, false);
      // A failure cuts the loops at once, while a normal wind-down lets one loop fade under the
      // transient.
      if (failing_) {
        if (a_) HoldSample(a_, HOLD_INAUDIBLE, 1);
        if (b_) HoldSample(b_, HOLD_INAUDIBLE, 1);
        return;
      }
      SoundSample* fade = b_;
      if (SingleA()) {
        if (b_) HoldSample(b_, HOLD_INAUDIBLE, 1);
        fade = a_;
      }
      if (fade) {
        winding_ = 1;
        windStart_ = GameTimeRealSeconds();
        transition_ = 1;
        transitionStart_ = windStart_;
        transitionLength_ = windLength_;
      }
      overlay_ = 4;
      return;
    }
    default:
      return;
  }
}

// Changes the stored pairs, so later view changes use them too, and swaps only loops that already
// exist.
void EngineSound::SetAltLoops(int flag) {
  if (!set_) return;
  bool odd = (index_ & 1) != 0;
  auto copy = [](int16_t* to, const int16_t* from) { to[0] = from[0], to[1] = from[1]; };
  if (multi_ || set_->engineKind == 2) {
    copy(runB_, odd ? (flag ? set_->runB1Alt : set_->runB1) : (flag ? set_->runB2Alt : set_->runB2));
    if (b_) Switch(&b_, Choose(runB_), true);
  } else {
    copy(runB_, flag ? set_->runB1Alt : set_->runB1);
    copy(runA_, flag ? set_->runAAlt : set_->runA);
    if (b_) Switch(&b_, Choose(runB_), true);
    if (a_) Switch(&a_, Choose(runA_), true);
  }
}

// failing_ lasts while the failure sample plays and makes event 4 choose from failure_.
// SampleEnded then turns it into failed_, which keeps the loops silent until a call with 0 clears
// both.
void EngineSound::Fail(int flag) {
  if (!flag) {
    failed_ = 0;
    failing_ = 0;
    return;
  }
  if (failed_ || failing_) return;
  failing_ = 1;
  RaiseEvent(4);
}

// A nonzero flag leaves out the start and wind-down transients. In the run state it makes no
// difference.
int EngineSound::Audible(int flag) {
  if (state_ == 2)
    return loopLive_ && !failed_ && ((a_ && !IsHeld(a_, 255)) || (b_ && !IsHeld(b_, 255))) ? 1 : 0;
  if (!IsHeld(transient_, 255) && (flag == 0 || (state_ != 1 && state_ != 4))) return 1;
  return 0;
}

// Handles the end of a timed transient, which SampleEnded passes over for states 1 and 4. The
// speed is asked for anew here instead of using speed_ from the last Update.
void EngineSound::TimedPlayEnded(SoundSample** reference) {
  if (reference != &transient_) return;
  if (state_ == 1)
    RaiseEvent(EngineSpeed() >= threshold_ ? 2 : 4);
  else if (state_ == 4)
    RaiseEvent(2);
}

float EngineSound::EngineSpeed() {
  return SoundEngineSpeed(holder_, index_);
}

void EngineSound::SetMode(int kind) {
  if (!GetManager()->GetMixer()) return;
  if (kind == 0) kind = 2;
  // View kind 3 is the value before Start, and it does not take this shortcut.
  if (viewKind_ != 3 && viewKind_ == kind) return;
  viewKind_ = static_cast<uint8_t>(kind);
  // The current state's event again: every sample switches to its pair's
  // member for the new view kind, in place.
  if (state_ == 2) {
    previous_ = 2;
    RaiseEvent(2);
  } else {
    int16_t s = state_ == 1 ? Choose(startPair_) : state_ == 4 ? Choose(windPair_) : 0;
    if (transient_ && s) Switch(&transient_, s, false);
    if (a_ && SingleA()) Switch(&a_, Choose(runA_), true);
    if (b_) Switch(&b_, Choose(runB_), true);
  }
}

void EngineSound::MuteChanged(int flag) {
  if (flag) {
    if (transient_) HoldSample(transient_, HOLD_MUTED, 0);
    if (a_) HoldSample(a_, HOLD_MUTED, 1);
    if (b_) HoldSample(b_, HOLD_MUTED, 1);
  } else {
    for (SoundSample* s : {transient_, a_, b_})
      if (s) ReleaseHold(s, HOLD_MUTED);
  }
}

// A zero which asks for the engine's holder, falling back to the aircraft. The offset is turned by
// the rows of the orientation matrix before it is added, or added as it is when there is no
// matrix.
void EngineSound::GetPosition(int which, float position[3], float velocity[3]) {
  WorldObject* o = which ? aircraft_ : holder_;
  if (!o) o = aircraft_;
  float w[3];
  const float(*m)[3] = nullptr;
  const float* v = nullptr;
  if (!SoundWorldPlace(o, w, &m, &v)) {
    for (int i = 0; i < 3; ++i) position[i] = velocity[i] = 0.0f;
    return;
  }
  for (int i = 0; i < 3; ++i) {
    float r = m ? m[i][0] * offset_[0] + m[i][1] * offset_[1] + m[i][2] * offset_[2] : offset_[i];
    position_[i] = position[i] = w[i] + r;
    velocity_[i] = velocity[i] = v ? v[i] : 0.0f;
  }
}

// In view kind 1 no frequency is handed over, so the pitch stays as the caller computed it.
void EngineSound::Spatial(int32_t* frequency, int32_t* volume, int32_t* pan) {
  FlightSoundManager* m = GetManager();
  if (viewKind_ == 1) {
    m->ComputeSpatial(this, nullptr, volume, pan, nullptr);
  } else {
    const float factor = 0.4f;
    m->ComputeSpatial(this, frequency, volume, pan, &factor);
  }
}

// The sum is what reaches the output: -6000 with a group volume of -3000 and a master volume of
// -2000 gives -11000, which is held.
void EngineSound::HoldOrRelease(SoundSample* s, int32_t volume, bool looping) {
  FlightSoundManager* m = GetManager();
  if (static_cast<int64_t>(volume) + m->GetGroupVolume(3) + m->GetMasterVolume() < -10000)
    HoldSample(s, HOLD_INAUDIBLE, looping ? 1 : 0);
  else
    ReleaseHold(s, HOLD_INAUDIBLE);
}

void EngineSound::Update() {
  if (!GetManager()->GetMixer()) return;
  holder_ = SoundEngineHolder(index_);
  if (!holder_) return;
  speed_ = EngineSpeed();
  // A start's transition hands over to the run state and begins the volume ramp; a wind-down's
  // transition silences the fading loop but stays in state 4 until the transient ends.
  if (transition_ && GameTimeRealSeconds() - transitionStart_ >= transitionLength_) {
    transition_ = 0;
    if (state_ == 1) {
      startRamp_ = 1;
      rampStart_ = GameTimeRealSeconds();
      RaiseEvent(2);
    } else if (state_ == 4) {
      SoundSample* fade = SingleA() ? a_ : b_;
      if (fade) HoldSample(fade, HOLD_INAUDIBLE, 1);
      winding_ = 0;
    }
  }
  StepState();
}

void EngineSound::StepState() {
  switch (state_) {
    case 2:
      RunStep();
      break;
    case 1:
      TransientStep(startVolume_);
      break;
    case 3:
      TransientStep(stopVolume_);
      break;
    case 4:
      WindStep();
      break;
    default:
      break;
  }
}

void EngineSound::RunStep() {
  FlightSoundManager* m = GetManager();
  const float R = speed_;
  if (failed_) return;
  // loopLive_ latches once the speed reaches threshold_. It is what separates an engine not yet
  // running from one that drops below the threshold and must wind down.
  if (!loopLive_) {
    if (R < threshold_) return;
    loopLive_ = 1;
  }
  // The relative speed change, scaled by factor, shifts the base rate: base 22050, reference 100,
  // speed 110 and factor 0.5 give 23152. A zero reference leaves the base alone and avoids the
  // division.
  auto pitched = [](int32_t base, float R, float reference, float factor) {
    if (reference == 0.0f) return base;
    return static_cast<int32_t>(base + base * (R - reference) / reference * factor);
  };
  int32_t fA = a_ ? pitched(aBase_, R, aRef_, pitchA_) : 0;
  int32_t fB = b_ ? pitched(bBase_, R, bRef_, pitchB_) : 0;
  int32_t volA = 0, volB = 0, panA = 0, panB = 0;
  float c = 1.0f;
  if (a_ && b_) {
    float r = 0.0f;
    if (viewKind_ != 1) {
      float pos[3], vel[3], w[3];
      const float(*orientation)[3] = nullptr;
      GetPosition(0, pos, vel);
      SoundWorldPlace(aircraft_, w, &orientation, nullptr);
      c = m->ComputeConeFactor(pos, orientation, &r);
    }
    // A negative r makes the cross-fade act as if the engine turned slower, down to 0.8 R at -1.
    // The pitch still follows R.
    float Rc = r < 0.0f ? R * (1.0f + 0.2f * r) : R;
    auto span = [](float v, const float range[2]) {
      float d = range[1] - range[0];
      return d == 0.0f ? (v >= range[1] ? 1.0f : 0.0f) : (v - range[0]) / d;
    };
    float t = span(Rc, aFade_);
    if (Rc < aFade_[0])
      volA = aVol2_;
    else if (Rc > aFade_[1])
      volA = aVol1_;
    else
      volA = static_cast<int32_t>(aVol1_ + (aVol2_ - aVol1_) * std::pow(1.0f - t, 0.25f));
    // The fourth root brings B up early: a sixteenth of the way into the range it is already
    // halfway from bVol1_ to bVol2_. A mirrors this, staying near aVol2_ until late in its own
    // range.
    t = span(Rc, bFade_);
    if (Rc < bFade_[0])
      volB = bVol1_;
    else if (Rc > bFade_[1])
      volB = bVol2_;
    else
      volB = static_cast<int32_t>(bVol1_ + (bVol2_ - bVol1_) * std::pow(t, 0.25f));
    Spatial(&fA, &volA, &panA);
    Spatial(&fB, &volB, &panB);
  } else if (a_) {
    float d = aFade_[1] - aFade_[0];
    volA = static_cast<int32_t>(aVol1_ + (d == 0.0f ? 0.0f : (aVol2_ - aVol1_) * (R - aFade_[0]) / d));
    Spatial(&fA, &volA, &panA);
  } else if (b_) {
    // A lone loop follows a straight line: volumes -2000 and 0 over a range of 20 to 100 give
    // -1000 at speed 60. Equal ends give bVol1_.
    float d = bFade_[1] - bFade_[0];
    volB = static_cast<int32_t>(bVol1_ + (d == 0.0f ? 0.0f : (bVol2_ - bVol1_) * (R - bFade_[0]) / d));
    Spatial(&fB, &volB, &panB);
  }
  m->ApplyViewAttenuation(&volA, 1);
  m->ApplyViewAttenuation(&volB, 1);
  if (viewKind_ != 1 && a_ && b_) {
    // 1000 volume units are a factor of two here, so a cone factor of 0.5 takes -500 to -1500.
    volA = ClampVolume(1000.0 * std::log2(c * std::exp2(volA / 1000.0)));
    volB = ClampVolume(1000.0 * std::log2(c * std::exp2(volB / 1000.0)));
  }
  fA = std::max(fA, 2000);
  fB = std::max(fB, 2000);
  double e = GameTimeRealSeconds() - rampStart_;
  // The ramp takes two thirds of rampLength_, 1 second for 1.5. A length near zero ends it before
  // D is used as a divisor.
  double D = rampLength_ / 1.5;
  if (startRamp_ && (e > D || rampLength_ < 0.001f)) startRamp_ = 0;
  if (a_) {
    if (startRamp_) {
      // Only a target above the middle of the range is ramped: with mid -2000 and target -400 it
      // passes -1200 at half time.
      int32_t mid = (aVol1_ + aVol2_) / 2;
      if (volA > mid) volA = static_cast<int32_t>(mid + (volA - mid) * e / D);
    }
    a_->SetVolume(volA);
    a_->SetFrequency(fA);
    a_->SetPan(m->GetPanSign() * panA);
  }
  if (b_) {
    if (startRamp_) {
      if (multi_ || (set_ && set_->engineKind == 2)) {
        // Loop B alone rises from -3000 instead, so a target of -1000 passes -2000 at half time.
        volB = static_cast<int32_t>((volB + 3000) * e / D - 3000);
      } else {
        int32_t mid = (bVol1_ + bVol2_) / 2;
        if (volB > mid) volB = static_cast<int32_t>(mid + (volB - mid) * e / D);
      }
    }
    b_->SetVolume(volB);
    b_->SetFrequency(fB);
    b_->SetPan(m->GetPanSign() * panB);
  }
  fresh_ = 0;
  int64_t extra = static_cast<int64_t>(m->GetGroupVolume(3)) + m->GetMasterVolume();
  if (a_) {
    // At the bottom of its volume range the loop is held, not just turned down. For B this applies
    // only when A exists beside it.
    if (volA + extra < -10000 || volA <= aVol1_)
      HoldSample(a_, HOLD_INAUDIBLE, 1);
    else
      ReleaseHold(a_, HOLD_INAUDIBLE);
  }
  if (b_) {
    if (volB + extra < -10000 || (SingleA() && volB <= bVol1_))
      HoldSample(b_, HOLD_INAUDIBLE, 1);
    else
      ReleaseHold(b_, HOLD_INAUDIBLE);
  }
  // The second Update runs the wind-down step in this same call; event 4 has cleared loopLive_, so
  // it does not come back here.
  if (loopLive_ && R < threshold_) {
    RaiseEvent(4);
    Update();
  } else if (overlay_) {
    // Borrows the overlay's state so StepState also sets the transient still sounding over the
    // loops, then returns to run.
    state_ = overlay_;
    StepState();
    state_ = 2;
  }
}

void EngineSound::TransientStep(int32_t volume) {
  if (!transient_) return;
  FlightSoundManager* m = GetManager();
  SoundFormat f;
  transient_->GetFormat(&f);
  int32_t frequency = f.framesPerSecond, pan = 0;
  Spatial(&frequency, &volume, &pan);
  m->ApplyViewAttenuation(&volume, 1);
  transient_->SetVolume(volume);
  transient_->SetFrequency(std::max(frequency, 2000));
  transient_->SetPan(pan * m->GetPanSign());
  HoldOrRelease(transient_, volume, false);
}

void EngineSound::WindStep() {
  FlightSoundManager* m = GetManager();
  bool bSide = multi_ || (set_ && set_->engineKind == 2);
  // The engine has picked up again, so the wind-down is cut short. A failure sample is never cut
  // this way.
  if (!failing_ && speed_ > (bSide ? bFade_[0] : aFade_[0])) {
    if (transient_) transient_->Stop();
    return;
  }
  if (!transient_) return;
  TransientStep(failing_ ? failureVolume_ : windVolume_);
  if (winding_) {
    SoundSample* L = bSide ? b_ : a_;
    if (!L) return;
    int32_t base = bSide ? bBase_ : aBase_;
    float reference = bSide ? bRef_ : aRef_;
    // The fading loop keeps the pitch of the threshold speed and no longer follows the engine.
    int32_t fL = reference == 0.0f ? base
                                   : static_cast<int32_t>(base + base * (threshold_ - reference) / reference);
    double e = GameTimeRealSeconds() - windStart_;
    if (e > 0.5) {
      HoldSample(L, HOLD_INAUDIBLE, 1);
      return;
    }
    int32_t V = bSide ? bVol1_ : aVol2_;
    // Falls in a straight line to -5000 over half a second: from -1000 it is at -3000 after 0.25
    // seconds.
    auto volL = static_cast<int32_t>(V - (e / 0.5) * (V + 5000));
    int32_t pan = 0;
    Spatial(&fL, &volL, &pan);
    m->ApplyViewAttenuation(&volL, 1);
    L->SetVolume(volL);
    L->SetFrequency(std::max(fL, 2000));
    L->SetPan(pan * m->GetPanSign());
    HoldOrRelease(L, volL, true);
  } else if (a_) {
    HoldSample(a_, HOLD_INAUDIBLE, 1);
  }
}

void EngineSound::SampleEnded(SoundSample* sample) {
  FlightSoundManager* m = GetManager();
  if (!sample) return;
  // The manager and the holds must let go of the sample before its field is released below.
  ForgetSample(sample);
  m->RemoveSampleOwner(sample);
  overlay_ = 0;
  // Keeps this object alive while the events below run; both ways out from here give the reference
  // back.
  AddRef();
  auto drop = [&](SoundSample** field) {
    SoundPlayDisown(*field);
    (*field)->Release();
    *field = nullptr;
  };
  SoundSample** field = sample == transient_ ? &transient_ : sample == a_ ? &a_ : sample == b_ ? &b_ : nullptr;
  if (!field) {
    Release();
    return;
  }
  bool wasTransient = field == &transient_;
  drop(field);
  if (state_ == 1) {
    if (wasTransient && RecorderOff() && !IsTimed(&transient_)) {
      if (speed_ >= threshold_) {
        RaiseEvent(2);
        // Samples made by the event start silent, so this sets them now instead of at the next
        // frame.
        if (a_ || b_) Update();
      } else {
        RaiseEvent(4);
        if (transient_) Update();
      }
    }
  } else if (state_ == 3) {
    // Under a recorder the stop lasts its recorded length: the timer that
    // ends it stays, or the engine would keep stopping when the sample ends
    // first.
    if (wasTransient && RecorderOff()) {
      SchedCancel(Event2Timer, this);
      RaiseEvent(2);
      if (a_ || b_) Update();
    }
  } else if (state_ == 4) {
    if (wasTransient && RecorderOff() && !IsTimed(&transient_)) {
      if (failing_) {
        // Set before event 2, so that the run state it enters stays silent.
        failed_ = 1;
        failing_ = 0;
      }
      RaiseEvent(2);
    }
  } else {
    transition_ = 0;
    SchedCancel(Event2Timer, this);
    winding_ = 0;
  }
  Release();
}
