/*
 * Plays the sounds of the weather: looped rain and wind, and thunder claps set off by a timer or
 * by a strike at a given place. Start picks the sample for the current view, Begin sets the play
 * or the thunder timer going, and Update then works out volume and pitch from wind, gusts,
 * airspeed and height. A sound too quiet to hear is held rather than stopped, so a later Update
 * can let it through again. SampleEnded closes the cycle: a loop unregisters and releases itself,
 * while thunder can go on to another clap.
 */
#include "audio/weather.h"

#include <cmath>

#include "atc/random.h"
#include "audio/flsndmgr.h"
#include "audio/sndworld.h"
#include "platform/trace.h"
#include "shell/gametime.h"
#include "sound/mixer.h"
#include "sound/sample.h"
#include "sound/sndplay.h"

namespace {
double R() { return RandomNext() / 2147483520.0; }

// Volumes add up across sample, group and master, and a sum below -10000 counts as silence.
bool Quiet(FlightSoundManager* m, int64_t volume) {
  return volume + m->GetGroupVolume(4) + m->GetMasterVolume() < -10000;
}
}  // namespace

// ---- gusts ----

void GustRamp::Start(float seconds, int32_t a) {
  // A running gust gives way only to a stronger one; an equal or weaker one is ignored.
  if (phase != 0 && amplitude >= a) return;
  double now = g_gameClock.time;
  // The level must be read before amplitude and duration are overwritten, since Value() works from
  // them. With 10 reached, a new gust of 20 over 4 seconds gets a start 1 second back, and its
  // rise then gives 10 at once.
  int32_t level = phase ? Value() : 0;
  amplitude = a;
  duration = seconds;
  phase = 1;
  // Continue from the running level: move the start back so the rise gives it.
  start = a > 0 ? now - double(level) / a * (seconds * 0.5) : now;
}

// Rises to the amplitude over half the duration, then falls over the other half: 20 over 4 seconds
// gives 10 after 1 second. The phase moves on only in this call, so a gust left unread for longer
// than its duration ends without a fall.
int32_t GustRamp::Value() {
  if (phase == 0 || duration <= 0.001f) return 0;
  double e = g_gameClock.time - start;
  if (e > duration) {
    phase = 0;
    return 0;
  }
  if (phase == 1) {
    auto v = static_cast<int32_t>(e / (duration * 0.5) * amplitude);
    if (e > duration * 0.5) {
      phase = 2;
      // The fall is timed from this reading, not from the exact middle of the gust.
      start = g_gameClock.time;
    }
    return v;
  }
  auto v = static_cast<int32_t>(amplitude - e / (duration * 0.5) * amplitude);
  if (v < 1) {
    phase = 0;
    return 0;
  }
  return v;
}

// ---- rain and wind ----

LoopedWeatherSound::~LoopedWeatherSound() {
  Stop();
  // Clears the owner's pointer only if it still names this sound, so that a successor stored there
  // is kept.
  if (field_ && *field_ == this) *field_ = nullptr;
}

// Traced as each sample is made: which weather sound, and the sample heard.
void LoopedWeatherSound::MakeSample() {
  if (sample_ || !PlayOwnSample(id_, 4)) return;
  if (platform::TraceEnabled())
    platform::TraceLine(static_cast<uint64_t>(g_gameClock.frames), "wsound", "%s %d", GetName(), int(id_));
}

int LoopedWeatherSound::Start() {
  // The mode comes first because it can change the id that MakeSample plays.
  SetMode(GetManager()->GetViewKind());
  MakeSample();
  RegisterOnce();
  return sample_ ? 1 : 0;
}

void LoopedWeatherSound::Begin() {
  if (!sample_) {
    // This ends in Release, so no member may be touched afterwards.
    SampleEnded(nullptr);
    return;
  }
  // Held until Update has set volume and pitch, so that play does not begin at the sample's own
  // settings.
  HoldSample(sample_, HOLD_INAUDIBLE, 1);
  Update();
  PlayTimed(&sample_, 1);
}

void LoopedWeatherSound::MuteChanged(int flag) {
  if (!sample_) return;
  if (flag)
    HoldSample(sample_, HOLD_MUTED, 1);
  else
    ReleaseHold(sample_, HOLD_MUTED);
}

void LoopedWeatherSound::GetPosition(int, float position[3], float velocity[3]) {
  for (int i = 0; i < 3; ++i) position[i] = velocity[i] = 0.0f;
}

void LoopedWeatherSound::SampleEnded(SoundSample* sample) {
  if (sample_ && (!sample || sample == sample_)) {
    DropSample();
  }
  if (registered_) {
    Stop();
    registered_ = 0;
  }
  Release();
}

RainSound::RainSound(FlightSoundManager* m, float level, int32_t wind, SoundObject** field)
    : LoopedWeatherSound(m, field), wind_(wind) {
  cockpit_ = m->Word(level > 0.5f ? 86 : 88);
  outside_ = m->Word(150);
  // Level 1 gives -2500 and level 0.5 gives -3000; below 0.01 the rain starts from silence.
  base_ = level >= 0.01f ? static_cast<int32_t>(level * 1000.0f - 3500.0f) : -10000;
  id_ = cockpit_;
}

void RainSound::SetMode(int m) {
  // Mode 0 is treated as the cockpit, mode 1; every other mode takes the outside sample.
  if (m == 0) m = 1;
  mode_ = static_cast<uint8_t>(m);
  int16_t want = m == 1 ? cockpit_ : outside_;
  if (want == id_) return;
  id_ = want;
  if (sample_) {
    // The other sample: the playing one ends and the new one begins in its place.
    DropSample(true);
    MakeSample();
    if (sample_) {
      HoldSample(sample_, HOLD_INAUDIBLE, 1);
      Update();
      PlayTimed(&sample_, 1);
    }
  }
}

void RainSound::Update() {
  FlightSoundManager* m = GetManager();
  WorldObject* view = m->GetListener();
  // Leaving here keeps the hold set by Begin, so rain without an aircraft or a view stays unheard.
  if (!sample_ || !SoundPlayerAircraft() || !view) return;
  int32_t g = gust_.Value();
  SoundFormat f;
  sample_->GetFormat(&f);
  float place[3] = {};
  SoundWorldPlace(view, place, nullptr, nullptr);
  if (mode_ == 1) {
    if (m->AllEnginesSilent(1) == 0) {
      HoldSample(sample_, HOLD_INAUDIBLE, 1);
      return;
    }
    // Speed raises the pitch and lowers the volume: at a sum of 120 the rate doubles and the
    // volume drops by 1800.
    double c = g + SoundAirspeed();
    sample_->SetFrequency(static_cast<int32_t>((c / 60.0 * 0.5 + 1.0) * f.framesPerSecond));
    auto volume = static_cast<int32_t>(base_ - c * 15.0);
    sample_->SetVolume(volume);
    if (SoundRainAtAltitude(place[2]) >= 0.01f && !Quiet(m, volume))
      ReleaseHold(sample_, HOLD_INAUDIBLE);
    else
      HoldSample(sample_, HOLD_INAUDIBLE, 1);
    return;
  }
  // Outside, the rain fades with the view's height above the ground and is gone at 30. With a base
  // of -2500, a height of 15 and no gust, the volume is 7500 * 0.5 - 10000 = -6250.
  float h = place[2] - SoundGroundHeight(place);
  if (h >= 30.0f) {
    HoldSample(sample_, HOLD_INAUDIBLE, 1);
    return;
  }
  if (h < 0.0f) h = 0.0f;
  double k = (30.0 - h) / 30.0;
  sample_->SetFrequency(static_cast<int32_t>(((g + wind_ - 10) / 10.0 * 0.5 + 1.0) * f.framesPerSecond));
  auto volume = static_cast<int32_t>(g * 50.0 + (base_ + 10000.0) * k - 10000.0);
  sample_->SetVolume(volume);
  if (Quiet(m, volume))
    HoldSample(sample_, HOLD_INAUDIBLE, 1);
  else
    ReleaseHold(sample_, HOLD_INAUDIBLE);
}

WindSound::WindSound(FlightSoundManager* m, int32_t wind, SoundObject** field)
    : LoopedWeatherSound(m, field), wind_(wind) {
  // The sample is the outside one in every view: in the cockpit it is held
  // muted, so a wind that starts there is heard once the view leaves it.
  outside_ = id_ = m->Word(152);
}

void WindSound::Begin() {
  // Update does nothing in mode 1, so the loop runs on in silence until SetMode leaves the
  // cockpit.
  if (sample_ && mode_ == 1) HoldSample(sample_, HOLD_MUTED, 1);
  LoopedWeatherSound::Begin();
}

void WindSound::SetMode(int m) {
  if (m == 0) m = 1;
  uint8_t before = mode_;
  mode_ = static_cast<uint8_t>(m);
  if (m == 1) {
    if (sample_) HoldSample(sample_, HOLD_MUTED, 1);
    return;
  }
  id_ = outside_;
  if (!id_) return;
  if (sample_) {
    // Volume and pitch are brought up to date before the mute is lifted, as they were not followed
    // in the cockpit.
    Update();
    if (before == 1) ReleaseHold(sample_, HOLD_MUTED);
  } else if (before != 3) {
    MakeSample();
    Begin();
  }
}

void WindSound::Update() {
  if (mode_ == 1 || !sample_) return;
  FlightSoundManager* m = GetManager();
  int32_t g = gust_.Value();
  SoundFormat f;
  sample_->GetFormat(&f);
  // Wind 20 with a gust of 10 gives -3000 and twice the recorded rate; a sum of 10 plays at the
  // recorded rate.
  int32_t volume = -4000 + wind_ * 25 + g * 50;
  sample_->SetVolume(volume);
  sample_->SetFrequency(static_cast<int32_t>(((g + wind_ - 10) / 10.0 * 0.5 + 1.0) * f.framesPerSecond));
  if (Quiet(m, volume))
    HoldSample(sample_, HOLD_INAUDIBLE, 1);
  else
    ReleaseHold(sample_, HOLD_INAUDIBLE);
}

// ---- thunder ----

ThunderSound::ThunderSound(FlightSoundManager* m, float level, float ceiling)
    : SingleSampleSound(m), level_(level), ceiling_(ceiling) {
  // Stronger storms clap more often: level 1 waits 5 to 10 between claps, level 0 waits 30 to 60.
  shortest_ = (1.0f - level) * 25.0f + 5.0f;
  longest_ = shortest_ * 2.0f;
}

ThunderSound::~ThunderSound() {
  // The timer holds a bare pointer to this object and must not outlive it.
  SchedCancel(ClapTimer, this);
  Stop();
}

// Makes no sample itself; the first clap comes from the timer set in Begin.
int ThunderSound::Start() {
  SetMode(GetManager()->GetViewKind());
  RegisterOnce();
  return sample_ ? 1 : 0;
}

void ThunderSound::Cancel() {
  if (sample_) sample_->Stop();
  // Cancelled after the stop, because a sample's end can schedule a new clap through SampleEnded.
  SchedCancel(ClapTimer, this);
  random_ = 1;
}

void ThunderSound::ScheduleClap() {
  SchedAfter(ClapTimer, this, shortest_ + R() * (longest_ - shortest_));
}

void ThunderSound::Begin() { ScheduleClap(); }

void ThunderSound::ClapTimer(void* data) {
  auto* t = static_cast<ThunderSound*>(data);
  if (t->sample_) t->sample_->Stop();
  t->random_ = 1;
  t->Clap(false);
}

void ThunderSound::Clap(bool close) {
  FlightSoundManager* m = GetManager();
  // Gives 0 to 3, with the two end values half as likely as the middle ones if R() is even over 0
  // to 1. The ids lie two apart: 154 to 160 for close claps, 166 to 172 for far ones.
  auto k = static_cast<int>(R() * 3 + 0.5);
  id_ = m->Word((close ? 154 : 166) + 2 * k);
  volume_ = m->Long(close ? 162 : 174);
  SetMode(mode_);
  if (sample_ || !PlayOwnSample(id_, 4)) return;
  if (platform::TraceEnabled())
    platform::TraceLine(static_cast<uint64_t>(g_gameClock.frames), "wsound", "Thunder %s %d", close ? "close" : "far",
                        int(id_));
  HoldSample(sample_, HOLD_INAUDIBLE, 0);
  PlayTimed(&sample_, 0);
}

void ThunderSound::ClapAt(const float position[3]) {
  for (int i = 0; i < 3; ++i) strike_[i] = position[i];
  // The clap now sounding is cut off without its far follower: the close
  // clap takes its place.
  random_ = 1;
  if (sample_) sample_->Stop();
  random_ = 0;
  if (SoundMixer* mixer = GetManager()->GetMixer()) mixer->Update();
  // A timer left running would stop the close clap midway, as ClapTimer cuts off whatever is
  // sounding.
  SchedCancel(ClapTimer, this);
  Clap(true);
  random_ = 1;
}

void ThunderSound::Update() {
  if (!sample_) return;
  FlightSoundManager* m = GetManager();
  SoundFormat f;
  sample_->GetFormat(&f);
  int32_t frequency = f.framesPerSecond;
  int32_t volume = volume_;
  if (random_) {
    // The pan drifts from side to side, turning back past either end with a new random step of 20
    // to 100.
    if (pan_ > 999) panStep_ = -static_cast<int32_t>(20 + R() * 80);
    if (pan_ < -999) panStep_ = static_cast<int32_t>(20 + R() * 80);
    pan_ += panStep_;
    float place[3] = {};
    if (SoundWorldPlace(m->GetListener(), place, nullptr, nullptr) && place[2] > ceiling_) {
      double above = place[2] - ceiling_;
      double factor = above >= 200.0 ? 0.0 : 1.0 - above / 200.0;
      // 1000 units of volume count as a factor of two, so 100 above the ceiling halves the
      // loudness and takes off 1000. From 200 up the factor is 0, which has no logarithm, hence
      // the fixed -10000.
      volume = factor > 0.0 ? static_cast<int32_t>(1000.0 * std::log2(factor * std::exp2(volume / 1000.0))) : -10000;
    }
  } else {
    const float factor = 0.5f;
    m->ComputeSpatial(this, &frequency, &volume, &pan_, &factor);
  }
  m->ApplyViewAttenuation(&volume, 0);
  sample_->SetVolume(volume);
  sample_->SetFrequency(frequency);
  sample_->SetPan(m->GetPanSign() * pan_);
  if (Quiet(m, volume))
    HoldSample(sample_, HOLD_INAUDIBLE, 0);
  else
    ReleaseHold(sample_, HOLD_INAUDIBLE);
}

void ThunderSound::MuteChanged(int flag) {
  if (!sample_) return;
  if (flag)
    HoldSample(sample_, HOLD_MUTED, 1);
  else
    ReleaseHold(sample_, HOLD_MUTED);
}

void ThunderSound::GetPosition(int, float position[3], float velocity[3]) {
  for (int i = 0; i < 3; ++i) {
    position[i] = strike_[i];
    velocity[i] = 0.0f;
  }
}

void ThunderSound::SampleEnded(SoundSample* sample) {
  if (sample_ && (!sample || sample == sample_)) {
    DropSample();
  }
  // No new clap is begun while everything is being stopped or while the sample still has a timed
  // play.
  if (GetManager()->IsStoppingAll() || IsTimed(&sample_)) return;
  if (random_ == 0)
    Clap(false);
  else
    ScheduleClap();
}

// A sample still present is stopped; if it is already gone, SampleEnded is called directly so that
// the next clap can still be arranged.
void ThunderSound::TimedPlayEnded(SoundSample** reference) {
  if (*reference)
    (*reference)->Stop();
  else
    SampleEnded(nullptr);
}
