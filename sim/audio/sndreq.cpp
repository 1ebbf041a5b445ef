// The named requests of the manager, its volume-option test sounds and the
// "SoundManager" loop clients.
#include <cstdio>

#include "atc/random.h"
#include "audio/ambient.h"
#include "audio/ptsound.h"
#include "audio/traverse.h"
#include "audio/voicemgr.h"
#include "audio/flsndmgr.h"
#include "audio/srcsound.h"
#include "audio/stdsound.h"
#include "config/config.h"
#include "audio/sndworld.h"
#include "shell/gametime.h"
#include "shell/loopmode.h"
#include "sound/sample.h"
#include "world/objects.h"

// Installed by PlayDesc as the end callback. The user pointer is the address of the slot that
// holds the sound, not the sound itself, so the slot goes back to null when the sound ends. The
// slot must therefore outlive the sound.
void FlightSoundManager::ClearHandleOnEnd(SoundObject*, void* handle) {
  if (handle) *static_cast<SoundObject**>(handle) = nullptr;
}

// A non-null slot is enough to mean playing, because ClearHandleOnEnd empties it at the sound's
// end. This holds only for slots that were filled through PlayDesc.
bool FlightSoundManager::HandlePlaying(SoundObject* handle) const { return handle != nullptr; }

// Works on a copy, so the caller's description stays as it was. With a handle, the description's
// own end callback and user pointer are replaced by ClearHandleOnEnd; a caller that needs its own
// callback has to build the StandardSound itself, as PlayOptionStep does. Returns null without a
// mixer, which is why some callers skip that check.
SoundObject* FlightSoundManager::PlayDesc(const SoundDesc& desc, SoundObject** handle) {
  if (!mixer_) return nullptr;
  SoundDesc d = desc;
  if (!d.alternateId) d.alternateId = d.soundId;
  if (handle) {
    d.end = ClearHandleOnEnd;
    d.endUser = handle;
  }
  auto* s = new StandardSound(this, &d);
  // The slot is filled before Play, so that a sound ending during Play clears it. Filled
  // afterwards, it would keep pointing at a sound that has already ended.
  if (handle) *handle = s;
  s->Play();
  return s;
}

namespace {
// Gives both ids the same resource, so the sound is the same in either mode; callers with a
// separate second sample overwrite alternateId afterwards.
SoundDesc Desc(int16_t id, int32_t priority, int32_t volume) {
  SoundDesc d;
  d.soundId = d.alternateId = id;
  d.priority = priority;
  d.volume = volume;
  return d;
}
}  // namespace

// No handle is kept, so a second call neither stops nor waits for the first and the two may
// overlap.
void FlightSoundManager::PlayPartTravel(int flag) {
  if (!mixer_ || !soundSet_) return;
  SoundDesc d = Desc(Word(flag ? 46 : 48), 900, Long(50));
  d.positionObject = soundSet_->aircraft;
  PlayDesc(d, nullptr);
}

// A stepped control (the flaps) moved a notch; `down`: the step went down.
void FlightSoundManager::PlayStepMove(int down) {
  if (!mixer_ || !soundSet_) return;
  if (h79_) h79_->Cancel();
  // Remembered because PlayStepMotion is told only whether the control moves, not which way, and
  // picks its sample from this.
  stepDirection_ = down;
  SoundDesc d;
  // With a step pair the sound loops until PlayStepMotion or the next step cancels it. Without
  // one, the plain motion sample plays once and nothing further is needed. Index 0 is down and 1
  // is up in both arrays.
  if (soundSet_->hasStepPair) {
    d = Desc(soundSet_->stepPair[down ? 0 : 1], 900, soundSet_->motionVolume);
    d.looping = 1;
    d.noAttenuationInMode1 = 1;
  } else {
    d = Desc(soundSet_->motion[stepDirection_ ? 0 : 1], 900, soundSet_->motionVolume);
  }
  d.positionObject = soundSet_->aircraft;
  PlayDesc(d, &h79_);
}

// The stepped control is moving (1) or has stopped (0).
void FlightSoundManager::PlayStepMotion(int moving) {
  // Without a step pair PlayStepMove has already played the motion sample, so there is nothing to
  // do here.
  if (!mixer_ || !soundSet_ || !soundSet_->hasStepPair) return;
  // The step loop from PlayStepMove shares this slot, so it is cancelled in both cases: moving
  // replaces it with the motion sample, and stopping leaves silence.
  if (h79_) h79_->Cancel();
  h79_ = nullptr;
  if (!moving) return;
  SoundDesc d = Desc(soundSet_->motion[stepDirection_ ? 0 : 1], 900, soundSet_->motionVolume);
  d.positionObject = soundSet_->aircraft;
  d.noAttenuationInMode1 = 1;
  PlayDesc(d, &h79_);
}

void FlightSoundManager::PlayGroundContact(float strength) {
  // A hard contact that is still playing covers this sound, so the request is dropped.
  if (!mixer_ || !soundSet_ || h85_) return;
  // Linear from -2200 at strength 0 to -200 at strength 1; a strength of 0.5 gives -1200. The
  // strength is not clamped here, so a value above 1 goes past -200.
  auto v = static_cast<int32_t>(-2200 + (-200 - -2200) * strength);
  if (h82_) {
    double d = g_gameClock.time - start82_;
    if (d < 1.0 && v < (1.0 - d) * level82_) return;
    h82_->Cancel();
  }
  SoundDesc desc = Desc(Word(64), 800, v);
  desc.alternateId = Word(62);
  desc.positionObject = soundSet_->aircraft;
  desc.keepAcrossModes = 1;
  desc.noAttenuationInMode1 = 1;
  PlayDesc(desc, &h82_);
  start82_ = g_gameClock.time;
  level82_ = v;
}

SoundObject* FlightSoundManager::PlayPointSound(float level, const float* position) {
  if (!mixer_) return nullptr;
  auto* s = new PointSound(this, level, position);
  s->Play();
  return s;
}

SoundObject* FlightSoundManager::PlayBreakUp(const float* position) {
  if (!mixer_) return nullptr;
  auto* s = new RandomPointSound(this, position);
  s->Play();
  return s;
}

void FlightSoundManager::PlayStarterCall(int32_t* flag) {
  if (!flag) return;
  if (!mixer_) {
    *flag = 1;
    return;
  }
  // The starter's phrases come from the pilot's voice. With no phrase to
  // play the flag is given back at once: left at 0 the starter would wait
  // for a call that never comes.
  *flag = 1;
}

// The strongest of the contact sounds: it cancels a ground contact and a part hit in progress, and
// while its slot is filled PlayGroundContact and the part hits without a position are refused.
void FlightSoundManager::PlayHardContact(const float* position, int flag) {
  if (!mixer_ || !soundSet_) return;
  if (h85_) {
    // At most one restart a second while the sound plays. With contacts at 10.0, 10.4 and 11.2 s,
    // the second is dropped and the third cancels the first, if that still plays, and starts over.
    if (g_gameClock.time - start85_ < 1.0) return;
    h85_->Cancel();
  }
  if (h82_) h82_->Cancel();
  if (h87_) {
    h87_->Cancel();
    start87_ = 0;
  }
  SoundDesc d = Desc(Word(flag ? 194 : 196), 300, -100);
  if (position)
    d.fixedPosition = position;
  else
    d.positionObject = soundSet_->aircraft;
  d.noAttenuationInMode1 = 1;
  PlayDesc(d, &h85_);
  start85_ = g_gameClock.time;
}

// Keeps no handle, so impacts may overlap and take no part in the one-second limit of
// PlayHardContact, although both can use word 194.
void FlightSoundManager::PlayImpact(const float* position) {
  SoundDesc d = Desc(Word(194), 300, -1000);
  d.fixedPosition = position;
  PlayDesc(d, nullptr);
}

void FlightSoundManager::PlayPartHit(const float* position) {
  if (!mixer_) return;
  SoundDesc d = Desc(Word(200), 600, -1000);
  // A hit with a position stands alone: no handle, no time limit, and a hard contact doesn't
  // suppress it. Only hits on the aircraft itself, without a position, go through the checks
  // below.
  if (position) {
    d.fixedPosition = position;
    PlayDesc(d, nullptr);
    return;
  }
  if (!soundSet_ || h85_) return;
  if (h87_) {
    // While an earlier hit still plays, a new one within a second is dropped; a later one replaces
    // it.
    if (g_gameClock.time - start87_ < 1.0) return;
    h87_->Cancel();
  }
  d.positionObject = soundSet_->aircraft;
  PlayDesc(d, &h87_);
  start87_ = g_gameClock.time;
}

void FlightSoundManager::PlayPartLoop(int on) {
  if (!mixer_ || !soundSet_) return;
  // Once started, the loop is muted and unmuted rather than cancelled and made again, so it goes
  // on from its running place. Switching it off before it was ever started does nothing.
  if (h90_) {
    h90_->SetMuted(on ? 0 : 1);
    return;
  }
  if (!on) return;
  SoundDesc d = Desc(soundSet_->partLoop, 500, -1500);
  d.shared = 1;
  d.looping = 1;
  PlayDesc(d, &h90_);
}

void FlightSoundManager::PlayRollLoop(int on) {
  if (!mixer_ || !soundSet_) return;
  if (!on) {
    if (h88_) h88_->Cancel();
    return;
  }
  if (h88_) return;
  // The roll loop takes over from the skid loop, and PlaySkidLoop refuses to start while it plays,
  // so the two are not requested together. Ending the roll doesn't bring the skid back; it has to
  // be asked for again.
  if (h89_) h89_->Cancel();
  SoundDesc d = Desc(Word(202), 600, -2000);
  d.positionObject = soundSet_->aircraft;
  d.looping = 1;
  d.noAttenuationInMode1 = 1;
  PlayDesc(d, &h88_);
}

void FlightSoundManager::PlaySkidLoop(int on) {
  if (!mixer_ || !soundSet_) return;
  if (!on) {
    if (h89_) h89_->Cancel();
    return;
  }
  if (h89_ || h88_) return;
  SoundDesc d = Desc(Word(182), 800, -2000);
  d.alternateId = Word(184);
  d.positionObject = soundSet_->aircraft;
  d.looping = 1;
  d.noAttenuationInMode1 = 1;
  PlayDesc(d, &h89_);
}

void FlightSoundManager::PlayAvionicsWarning() {
  SoundDesc d = Desc(Word(216), 600, -1000);
  d.shared = 1;
  d.streamed = 1;
  PlayDesc(d, nullptr);
}

void FlightSoundManager::PlayCockpitSound(int which) {
  if (!mixer_ || !soundSet_ || which < 0 || which > 4) return;
  // The words lie two apart: which 0 to 4 reads 76, 78, 80, 82 and 84. Only the first is placed at
  // the aircraft.
  SoundDesc d = Desc(Word(76 + 2 * which), 1200, -2000);
  d.shared = 1;
  if (which == 0) d.positionObject = soundSet_->aircraft;
  PlayDesc(d, nullptr);
}

void FlightSoundManager::PlayMarkerTone(int which, int on) {
  // Points at the member slot itself, so that PlayDesc can fill it and the end callback can clear
  // it. Each tone has its own slot, and both may sound together.
  SoundObject** h = which ? &h99_ : &h98_;
  if (!on) {
    if (*h) (*h)->Cancel();
    return;
  }
  // Repeated requests leave the running loop alone instead of restarting it.
  if (*h) return;
  SoundDesc d = Desc(Word(which ? 100 : 98), 550, -1500);
  d.shared = 1;
  d.looping = 1;
  PlayDesc(d, h);
}

void FlightSoundManager::PlayClick() {
  if (!mixer_) return;
  // A quick second click cuts off the first instead of piling up on it.
  if (click_) click_->Cancel();
  PlayDesc(Desc(Word(180), 100, -500), &click_);
}

FrameTraversalControl* FlightSoundManager::PlayFrameTraversal(float level, float loudness, int type) {
  if (!soundSet_) return nullptr;
  auto* s = new FrameTraversalSound(this, static_cast<uint8_t>(type & 0xFF), level, loudness);
  s->Play();
  return s->Control();
}

TraversalSoundRecord* FlightSoundManager::PlayPointTraversal(int enabled, int kind, const float* position,
                                                             float pitch, float level) {
  if (!mixer_ || !soundSet_ || !position) return nullptr;
  // Every sound made here gets the address of the same manager counter, so the manager must
  // outlive them.
  auto* s = new TraversalSound(this, static_cast<uint8_t>(enabled & 0xFF), static_cast<uint8_t>(kind & 0xFF),
                               position, pitch, level, &traversalCount_);
  s->Play();
  return s->Record();
}

SoundObject* FlightSoundManager::PlayAircraftAmbient() {
  if (!ambient_) return nullptr;
  auto* s = new ShoreAmbientSound(this);
  s->Play();
  return s;
}

// The skid loop's pair as a background loop of the aircraft, in the ambient
// group; the caller keeps it and may cancel it.
SoundObject* FlightSoundManager::PlayAmbientLoop() {
  if (!mixer_ || !soundSet_ || !ambient_) return nullptr;
  SoundDesc d = Desc(Word(182), 1400, -2000);
  d.alternateId = Word(184);
  d.positionObject = soundSet_->aircraft;
  d.looping = 1;
  d.group = 4;
  return PlayDesc(d, nullptr);
}

SoundObject* FlightSoundManager::PlayAmbient() {
  if (!ambient_) return nullptr;
  auto* s = new AmbientSound(this);
  s->Play();
  return s;
}

// No slot of the manager refers to this loop, so the returned pointer is the caller's only means
// of cancelling it.
SoundObject* FlightSoundManager::PlayUiLoop() {
  SoundDesc d = Desc(Word(204), 1400, -3000);
  d.looping = 1;
  d.group = 2;
  return PlayDesc(d, nullptr);
}

void FlightSoundManager::PlayUiSound(int which) {
  static const int kWords[5] = {148, 146, 102, 104, 106};
  if (which < 0 || which > 4) return;
  SoundDesc d = Desc(Word(kWords[which]), 1400, which == 4 ? -2000 : -1500);
  d.group = 2;
  PlayDesc(d, nullptr);
}

void FlightSoundManager::PlayScreenSound(int type, int series) {
  // Only the low byte of the type counts, so 256 becomes 0 and stays silent.
  auto t = static_cast<int8_t>(type);
  if (t == 0) return;
  int16_t id = 0;
  int16_t base = Word(series ? 130 : 118);
  // Types 1 to 3 are consecutive resource ids counted from the base, not consecutive words: type 2
  // of the second series is Word(130) + 1, not Word(131).
  if (t <= 3)
    id = static_cast<int16_t>(base + t - 1);
  else if (t == 4)
    id = Word(148);
  else if (t == 5)
    id = Word(146);
  else if (t == 6)
    id = Word(102);
  else if (t == 7)
    id = Word(104);
  else if (t == 8)
    id = Word(142);
  SoundDesc d = Desc(id, 1400, -1500);
  d.group = 2;
  PlayDesc(d, nullptr);
}

void FlightSoundManager::PlayUiTone(int which) {
  SoundDesc d = Desc(Word(which ? 144 : 142), 1400, -3000);
  d.group = 2;
  PlayDesc(d, nullptr);
}

// ---- volume-option test sounds ----

namespace {
// Changes in a row to group 1, group 4 and the other groups.
int32_t g_repeatA = 0, g_repeatB = 0, g_repeatC = 0;

// Rounds to the nearest whole number, so `most` itself is a possible result and callers pass the
// table size less one. With most = 3, a quotient of 0.5 gives 1.5 + 0.5 = 2. For quotients from 0
// to 1, the two end values cover half the span of the inner ones and come up about half as often.
int Pick(int most) {
  return static_cast<int>(RandomNext() / 2147483520.0 * most + 0.5);
}
}  // namespace

// A radio phrase of the pilot's voice for the radio group's test: 0 when no
// voice is loaded, or when the first loaded voice lacks the phrase.
int16_t FlightSoundManager::OptionRadioPhrase(int32_t phrase) {
  for (int g = 0; g < 10; ++g) {
    if (!VoiceHoldsPhrases(this, g)) continue;
    if (!VoiceHasSample(this, g, phrase)) return 0;
    const int voice = GetCurrentVoice();
    return voice < 0 ? 0 : VoicePickSample(this, voice, phrase, 0);
  }
  return 0;
}

void FlightSoundManager::PlayOptionSample(int group, int32_t change) {
  if (!mixer_) return;
  // A change of 0 starts the count afresh and is then counted itself, so it is the first of a new
  // run.
  if (change == 0) g_repeatA = g_repeatB = g_repeatC = 0;
  int slot = group;
  int16_t id = 0;
  int32_t volume = -1500;
  if (group == 1) {
    ++g_repeatA;
    g_repeatB = g_repeatC = 0;
    volume = -1;
    // The first 25 calls in a row pick a random phrase, and from the 26th on word 218 plays. Group
    // 4 and the remaining groups switch after 20. A call for another group breaks the run.
    if (g_repeatA < 26) {
      static const int32_t kPhrases[4] = {5406, 5407, 5408, 5409};
      id = OptionRadioPhrase(kPhrases[Pick(3)]);
    } else {
      id = Word(218);
    }
  } else if (group == 3) {
    g_repeatA = g_repeatB = g_repeatC = 0;
    id = Word(220);
    volume = -300;
  } else if (group == 4) {
    ++g_repeatB;
    g_repeatA = g_repeatC = 0;
    static const int kWords[4] = {186, 194, 180, 166};
    id = g_repeatB < 21 ? Word(kWords[Pick(3)]) : Word(218);
  } else {
    ++g_repeatC;
    g_repeatA = g_repeatB = 0;
    // The remaining groups share slot 0 whatever their number, while the sound below still plays
    // in its own group. This also keeps a test of group 5 out of slot 5, which belongs to the
    // speaker test.
    slot = 0;
    static const int kWords[3] = {222, 224, 226};
    id = g_repeatC < 21 ? Word(kWords[Pick(2)]) : Word(218);
  }
  if (slot < 0 || slot > 5) slot = 0;
  // Cancelled before the id is checked, so a missing phrase leaves the slot's earlier test sound
  // stopped too.
  if (optionHandles_[slot]) optionHandles_[slot]->Cancel();
  if (!id) return;
  SoundDesc d = Desc(id, 100, volume);
  d.group = group >= 0 && group <= 5 ? group : 0;
  PlayDesc(d, &optionHandles_[slot]);
}

void FlightSoundManager::PlayAllOptionSamples() {
  if (!mixer_) return;
  for (int g : {0, 1, 3, 4})
    if (optionHandles_[g]) optionHandles_[g]->Cancel();
  // Each call passes 0, so every group plays the first sample of a fresh run and not word 218.
  PlayOptionSample(3, 0);
  PlayOptionSample(1, 0);
  if (ambient_) PlayOptionSample(4, 0);
  PlayOptionSample(0, 0);
}

void FlightSoundManager::StartSpeakerTest() {
  if (!mixer_) return;
  // Step 5 keeps the cancelled phrase's end from going on with the test.
  speakerStep_ = 5;
  if (optionHandles_[5]) optionHandles_[5]->Cancel();
  // Set back only after Cancel: SpeakerStepEnded reads the step, and with 0 it would take the
  // cancelled phrase for a finished one and move on.
  speakerStep_ = 0;
  PlayOptionStep();
}

// Left, right, then centre, in the pilot's voice; a phrase the voice lacks
// ends the test.
void FlightSoundManager::PlayOptionStep() {
  static const int32_t kPhrases[3] = {5181, 5182, 5183};
  static const int32_t kPans[3] = {-10000, 10000, 0};
  if (!mixer_ || speakerStep_ < 0 || speakerStep_ > 2) return;
  const int voice = GetCurrentVoice();
  if (voice < 0 || !VoiceHasSample(this, voice, kPhrases[speakerStep_])) {
    speakerStep_ = 0;
    return;
  }
  SoundDesc d = Desc(VoicePickSample(this, voice, kPhrases[speakerStep_], 0), 100, -1000);
  d.alternateId = d.soundId;
  d.pan = kPans[speakerStep_];
  d.group = 5;
  // The test needs its own callback to go on to the next phrase, so the sound is built here and
  // not by PlayDesc, which would put ClearHandleOnEnd in its place. SpeakerStepEnded clears the
  // slot instead.
  d.end = SpeakerStepEnded;
  d.endUser = this;
  auto* s = new StandardSound(this, &d);
  optionHandles_[5] = s;
  s->Play();
}

// Drives the test: the end of each phrase starts the next, steps 0, 1, 2, and the end of step 2
// raises the count to 3, which resets it to 0 and finishes.
void FlightSoundManager::SpeakerStepEnded(SoundObject* sound, void* user) {
  auto* m = static_cast<FlightSoundManager*>(user);
  // Cleared only if the slot still holds this sound, so that the end of an older phrase can't wipe
  // out a newer one.
  if (m->optionHandles_[5] == sound) m->optionHandles_[5] = nullptr;
  // Cancelled by a new start, or everything stops: the test ends here.
  if (m->speakerStep_ > 2 || m->IsStoppingAll()) return;
  if (++m->speakerStep_ > 2) {
    m->speakerStep_ = 0;
    return;
  }
  m->PlayOptionStep();
}

// ---- the loop clients ----

namespace {
FlightSoundManager* Manager() { return SoundManagerCurrent(); }

int16_t StopOrPause(LoopClient* client) {
  FlightSoundManager* m = Manager();
  if (!m) return 0;
  // A set keep flag means the flight will be resumed: the sounds are only paused, and the listener
  // and fixed sounds stay for SoundFlyClientEnter to pick up. Otherwise all of it is torn down.
  if (client->keep && *client->keep) {
    m->PauseAll(1);
  } else {
    m->StopAll();
    m->SetListener(nullptr);
    FixedSoundsFree();
  }
  return 0;
}
}  // namespace

int16_t SoundClientEnter(LoopClient*) { return 0; }

int16_t SoundClientFrame(LoopClient*) {
  if (FlightSoundManager* m = Manager()) m->Update();
  return 0;
}

int16_t SoundClientExit(LoopClient* client) {
  // A client without a keep pointer leaves the sounds untouched, whereas a pointer to 0 makes
  // StopOrPause stop everything.
  if (!client->keep) return 0;
  return StopOrPause(client);
}

int16_t SoundFlyClientEnter(LoopClient* client) {
  FlightSoundManager* m = Manager();
  if (!m) return 0;
  // Resuming skips the setup below, since pausing left it in place; running it again would add the
  // weather and fixed sounds a second time. The flag is used up here, so the next exit stops the
  // sounds unless it is set again.
  if (client->keep && *client->keep) {
    m->PauseAll(0);
    *client->keep = 0;
    return 0;
  }
  m->SetListener(SoundFlightCamera());
  m->StartWeatherSounds();
  FixedSoundsAdd();
  // Reached only on a fresh entry, not when a paused flight resumes.
  if (config_get_raw("snd_test", nullptr, 0)) {
    SoundRecord r;
    r.sampleId = m->Word(234);
    r.priority = 1;
    r.volume = -1500;
    r.frequencyFactor = 1.0f;
    m->PlaySoundRecord(&r);
  }
  return 0;
}

// ---- what the world asks ----

bool SndManagerExists() { return Manager() != nullptr; }
// Null without a manager, so callers must be ready for it.
const char* SndSampleText(int32_t id) { return Manager() ? Manager()->GetSampleText(id) : nullptr; }
void SndLoadSampleDictionary(int32_t id) {
  if (Manager()) Manager()->LoadSampleDictionary(id);
}
void SndAttachToAircraft(ObjComponent* body, int32_t sound) {
  if (Manager() && body) Manager()->SetUpPlayerAircraft(body->owner, sound);
}

void FlightSoundSetWeather(float wind, float precipitation, float storm, float cloudTop) {
  // A negative wind is passed on as exactly -1. The cast alone truncates toward zero and would
  // turn -0.5 into 0, losing the sign; 12.9 becomes 12.
  if (Manager()) Manager()->SetWeatherSounds(wind < 0.0f ? -1 : static_cast<int32_t>(wind), precipitation, storm, cloudTop);
}
void SndThunder(const float position[3]) {
  if (Manager()) Manager()->WeatherThunderAt(position);
}
