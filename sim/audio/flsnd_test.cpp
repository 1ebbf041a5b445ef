// The player aircraft's sounds and the manager's requests around them: the
// wind around the aircraft, the engine array, the flap motor, the ambient
// loop request, the recorded engine durations, a damaged sound set and the
// fade that ends every sound.
#include <filesystem>

#include "atc/random.h"
#include "audio/audio_fixture.h"
#include "comtools/comtools.h"
#include "qm/qmtimer.h"
#include "recorder/recorder.h"

using namespace audiotest;

namespace {

// The fakes' place, not the world's.
using audiotest::Place;


uint32_t Now() { return soundtest::gNow; }

uint32_t Bits(float f) {
  uint32_t b = 0;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

// The demo table and set, with the wind around the aircraft: word 40, its
// reference speed of 40 at offset 42, and a base of -2000 at 30 m/s.
class Flight : public Audio {
 protected:
  void Adjust(Bytes& table, AircraftSoundSet& set) override {
    Put16At(table, 40, kLong);
    Put32At(table, 42, int32_t(Bits(40.0f)));
    set.reserved[0] = uint32_t(-2000);
    set.reserved[1] = Bits(30.0f);
    set.reserved[2] = Bits(0.5f);
    set.reserved[3] = Bits(1.0f);
  }
  void SetUp() override {
    Audio::SetUp();
    TimerSetShellClock(Now);
    g_places[&plane_] = Place{};
    g_places[&camera_] = Place{};
    g_player = &plane_;
    g_holder = &plane_;
    g_viewCode = 1;  // outside
  }
  void TearDown() override {
    TimerSetShellClock(nullptr);
    Audio::TearDown();
  }
  // A manager with the aircraft set up, listening from the aircraft.
  FlightSoundManager* Fly() {
    Make();
    manager_->SetListener(&camera_);
    EXPECT_EQ(manager_->SetUpPlayerAircraft(&plane_, 26991), 1);
    return manager_;
  }
  template <class T>
  T* Find(const char* name) {
    T* found = nullptr;
    for (SoundSample* s = mixer_->FindFirst(kMixGroupAll, 0, 0); s; s = mixer_->FindNext())
      if (SampleOwner* o = manager_->FindSampleOwner(s))
        if (std::strcmp(o->sound->GetName(), name) == 0) found = static_cast<T*>(o->sound);
    return found;
  }
  WorldObject plane_{}, camera_{};
};

// ---- the wind around the aircraft ----

TEST_F(Flight, TheWindFollowsTheAirspeedLouderByOneDoublingOfItsFactor) {
  Fly();
  auto* w = Find<PlayerWindSound>("Player Wind");
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->SoundId(), kLong);
  EXPECT_EQ(w->GetPriority(), 1100);
  Frames(70);  // the fade-in of 2 s is over
  struct Case {
    int viewCode;
    float speed;
    int32_t volume;
    float pitch;  // the speed the frequency follows
  } cases[] = {
      {1, 60.0f, -1000, 60.0f},  // twice the threshold: k = 2, a doubling
      {1, 30.0f, -2000, 30.0f},  // at it: the base
      {1, 15.0f, -4000, 30.0f},  // below: half way down to -6000, the pitch held
      // In the cockpit the base is 1.2 times, the part below 1.5 times.
      {11, 60.0f, -1400, 60.0f},
      {11, 15.0f, -6000, 30.0f},
  };
  for (const Case& c : cases) {
    g_viewCode = c.viewCode;
    g_airspeed = c.speed;
    Frames(1);
    ASSERT_NE(w->Sample(), nullptr);
    EXPECT_NEAR(w->Sample()->GetVolume(), c.volume, 1) << c.speed;
    EXPECT_NEAR(w->Sample()->GetFrequency(), int32_t(((c.pitch - 40.0) / 40.0 * 0.5 + 1.0) * 11025), 1) << c.speed;
    EXPECT_FALSE(w->IsHeld(w->Sample(), HOLD_INAUDIBLE)) << c.speed;
  }
  g_airspeed = 0.5f;  // standing still: silent
  Frames(1);
  EXPECT_TRUE(w->IsHeld(w->Sample(), HOLD_INAUDIBLE));
}

TEST_F(Flight, AnEngineHeardDuringTheFadeInTurnsItRoundFromTheLevelItReached) {
  Fly();
  auto* w = Find<PlayerWindSound>("Player Wind");
  ASSERT_NE(w, nullptr);
  g_airspeed = 30.0f;  // the base volume, -2000, once faded in
  Frames(30);          // 1 s of the 2 s fade-in: half way from -5000
  const int32_t reached = w->Sample()->GetVolume();
  EXPECT_NEAR(reached, -3500, 60);
  EXPECT_TRUE(w->Fading());
  // The engine comes to life: once it is heard the wind fades out from
  // where it was, over what the fade-in had taken.
  g_rpm = 2000.0f;
  manager_->EngineStarting(0, nullptr, nullptr);
  int frames = 0;
  while (manager_->AllEnginesSilent(1) && frames < 60) {
    Frames(1);
    ++frames;
  }
  ASSERT_EQ(manager_->AllEnginesSilent(1), 0);
  // The frame it was heard turned the fade: no jump up to the full level,
  // and falling from there on.
  const int32_t turned = w->Sample()->GetVolume();
  EXPECT_GT(turned, reached);
  EXPECT_LT(turned, -2500);
  Frames(3);
  EXPECT_TRUE(w->Fading());
  EXPECT_LT(w->Sample()->GetVolume(), turned);
  EXPECT_GT(w->Sample()->GetVolume(), turned - 300);
  Frames(75);  // past 2 s: closed and held
  EXPECT_FALSE(w->Open());
  EXPECT_FALSE(w->Fading());
  EXPECT_TRUE(w->IsHeld(w->Sample(), HOLD_INAUDIBLE));
  // Silent again, the wind comes back.
  manager_->EngineFail(0, 1);
  Frames(20);
  EXPECT_TRUE(w->Open());
}

TEST_F(Audio, NoWindSampleNoWindSound) {
  Make();
  WorldObject plane{};
  g_places[&plane] = Place{};
  ASSERT_EQ(manager_->SetUpPlayerAircraft(&plane, 26991), 1);
  // The engine, the stress and the shore sounds; no wind without word 40.
  EXPECT_EQ(manager_->ActiveCount(), 3);
}

// ---- the weather's wind ----

TEST_F(Flight, AWindStartedInTheCockpitIsHeardOnceTheViewLeavesIt) {
  g_viewCode = 11;  // the cockpit
  Fly();
  manager_->SetWeatherSounds(20, 0.0f, 0.0f, 0.0f);
  manager_->StartWeatherSounds();
  auto* w = static_cast<WindSound*>(manager_->WindSoundOf());
  ASSERT_NE(w, nullptr);
  ASSERT_NE(w->Sample(), nullptr);
  EXPECT_EQ(SoundResourceOf(w->Sample()), kLong);
  EXPECT_TRUE(w->IsHeld(w->Sample(), HOLD_MUTED));
  g_viewCode = 1;  // outside
  Frames(1);
  ASSERT_EQ(manager_->WindSoundOf(), w);
  EXPECT_FALSE(w->IsHeld(w->Sample(), HOLD_MUTED));
  EXPECT_FALSE(w->IsHeld(w->Sample(), HOLD_INAUDIBLE));
  EXPECT_EQ(w->Sample()->GetVolume(), -4000 + 20 * 25);  // no gust yet
  g_viewCode = 11;  // and back in: silent again
  Frames(1);
  EXPECT_TRUE(w->IsHeld(w->Sample(), HOLD_MUTED));
}

// ---- the engine array ----

TEST_F(Flight, EveryEngineOfATwinGetsItsSoundAndALaterTwinGrowsTheArray) {
  Fly();  // a single
  ASSERT_EQ(manager_->Engines().size(), 1u);
  manager_->StopAll();
  g_engineCount = 2;
  ASSERT_EQ(manager_->SetUpPlayerAircraft(&plane_, 26991), 1);
  ASSERT_EQ(manager_->Engines().size(), 2u);
  EngineSound* left = manager_->Engines()[0];
  EngineSound* right = manager_->Engines()[1];
  ASSERT_NE(left, nullptr);
  ASSERT_NE(right, nullptr);
  EXPECT_NE(left, right);
  // Each answers its own engine; one past the last is ignored.
  float duration = 0, speed = 0;
  manager_->EngineStarting(1, &duration, &speed);
  EXPECT_EQ(right->State(), 1);
  EXPECT_EQ(left->State(), 2);
  manager_->EngineStarting(2, &duration, &speed);
  manager_->EngineFail(2, 1);
  manager_->StopAll();
  EXPECT_TRUE(manager_->Engines().empty());
}

// ---- requests ----

TEST_F(Audio, TheFlapMotorPlaysItsEndStopsAndItsMotionInTheStepDirection) {
  Make();
  manager_->PlayPartTravel(1);  // no sound set yet: nothing
  manager_->PlayStepMove(1);
  EXPECT_EQ(manager_->ActiveCount(), 0);
  WorldObject plane{};
  g_places[&plane] = Place{};
  ASSERT_EQ(manager_->SetUpPlayerAircraft(&plane, 26991), 1);
  const int base = manager_->ActiveCount();
  // Without a step pair the move plays motion sample 1 going down, 2 going up
  // (the demo set has only the first: up plays nothing), at the motion volume.
  manager_->PlayStepMove(1);
  ASSERT_EQ(manager_->ActiveCount(), base + 1);
  SoundSample* s = mixer_->FindFirst(kMixGroupAll, 0, 0);
  bool found = false;
  for (; s; s = mixer_->FindNext())
    if (SoundResourceOf(s) == kShort) {
      found = true;
      EXPECT_EQ(s->GetVolume(), -1000);
    }
  EXPECT_TRUE(found);
  manager_->PlayStepMove(0);  // cancels the first; motion sample 2 is 0
  Frames(2);
  EXPECT_EQ(manager_->ActiveCount(), base);
  // Request 80 needs a step pair: nothing here.
  manager_->PlayStepMotion(1);
  EXPECT_EQ(manager_->ActiveCount(), base);
}

class StepPair : public Audio {
 protected:
  void Adjust(Bytes& table, AircraftSoundSet& set) override {
    Put16At(table, 46, kShort);  // a part reaching its end, its start
    Put16At(table, 48, kStart);
    Put32At(table, 50, -700);
    set.hasStepPair = 1;
    set.stepPair[0] = kStart;  // the notch down, up
    set.stepPair[1] = kWind;
    set.motion[0] = kLong;  // moving down, up
    set.motion[1] = kLoopA;
  }
  // The resource ids of the flap motor's samples sounding (priority 900),
  // with their volume.
  std::map<int16_t, int32_t> Heard() {
    std::map<int16_t, int32_t> out;
    for (SoundSample* s = mixer_->FindFirst(kMixGroupAll, 0, 0); s; s = mixer_->FindNext())
      if (SampleOwner* o = manager_->FindSampleOwner(s); o && o->sound->GetPriority() == 900)
        out[SoundResourceOf(s)] = s->GetVolume();
    return out;
  }
};

TEST_F(StepPair, EndStopsStepsAndMotionTakeTheirSamples) {
  Make();
  WorldObject plane{};
  g_places[&plane] = Place{};
  ASSERT_EQ(manager_->SetUpPlayerAircraft(&plane, 26991), 1);
  Frames(1);
  struct Case {
    const char* what;
    void (*request)(FlightSoundManager*);
    std::map<int16_t, int32_t> heard;
  } cases[] = {
      {"end", [](FlightSoundManager* m) { m->PlayPartTravel(1); }, {{kShort, -700}}},
      {"start", [](FlightSoundManager* m) { m->PlayPartTravel(0); }, {{kStart, -700}}},
      {"notch down", [](FlightSoundManager* m) { m->PlayStepMove(1); }, {{kStart, -1000}}},
      {"notch up", [](FlightSoundManager* m) { m->PlayStepMove(0); }, {{kWind, -1000}}},
      // The motion follows the last step's direction (up), and replaces the step.
      {"moving", [](FlightSoundManager* m) { m->PlayStepMotion(1); }, {{kLoopA, -1000}}},
      {"stopped", [](FlightSoundManager* m) { m->PlayStepMotion(0); }, {}},
  };
  for (const Case& c : cases) {
    c.request(manager_);
    Frames(1);
    EXPECT_EQ(Heard(), c.heard) << c.what;
    Frames(40);  // the one-shots end; the motion loop goes on until stopped
  }
  manager_->PlayStepMove(1);
  manager_->PlayStepMotion(1);  // going down now
  Frames(1);
  EXPECT_EQ(Heard(), (std::map<int16_t, int32_t>{{kLong, -1000}}));
}

TEST_F(Flight, TheAmbientLoopRequestPlaysTheSkidPairInTheAmbientGroup) {
  Make();
  EXPECT_EQ(manager_->PlayAmbientLoop(), nullptr);  // needs the sound set
  ASSERT_EQ(manager_->SetUpPlayerAircraft(&plane_, 26991), 1);
  manager_->SetAmbientEnabled(0);
  EXPECT_EQ(manager_->PlayAmbientLoop(), nullptr);
  manager_->SetAmbientEnabled(1);
  auto* s = static_cast<StandardSound*>(manager_->PlayAmbientLoop());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->GetPriority(), 1400);
  ASSERT_NE(s->Sample(), nullptr);
  EXPECT_EQ(SoundResourceOf(s->Sample()), kLong);
  EXPECT_EQ(s->Sample()->GetGroup(), 4);
  Frames(100);  // looping: still there after its 2 s sample
  EXPECT_NE(s->Sample(), nullptr);
  s->Cancel();
  Frames(1);
}

// ---- recorded engine durations ----

// The start and the stop of an engine take their lengths from a recording
// when one plays back, not from the samples of this run.
class Recorded : public Flight {
 protected:
  void Adjust(Bytes& table, AircraftSoundSet& set) override {
    Flight::Adjust(table, set);
    for (int at = 20; at <= 28; at += 2) Put16At(table, at, kLong);  // the stop: 2 s
    set.start1[0] = set.start1[1] = kLong;                           // the start: 2 s
    table_ = table;
    set_ = set;
  }
  void SetUp() override {
    Flight::SetUp();
    char pattern[] = "/tmp/flsnd_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    Close();
    Flight::TearDown();
    std::filesystem::remove_all(dir_);
  }
  void Open(int mode) {
    Close();
    registry_ = AggregateCreate("test", 1);
    ASSERT_EQ(RecorderCreate(registry_, mode, dir_.c_str(), "engine.rec", kRecorderKeep), S_OK);
  }
  void Close() {
    if (registry_) registry_->Destroy();
    registry_ = nullptr;
  }
  // A file opened over the first with short samples (300 ms): the start's
  // or the stop's.
  void Shorten(bool start) {
    Bytes table = table_;
    AircraftSoundSet set = set_;
    if (start)
      set.start1[0] = set.start1[1] = kStart;
    else
      for (int at = 20; at <= 28; at += 2) Put16At(table, at, kStart);
    Bytes file;
    std::string error;
    ASSERT_TRUE(ResBuildFile({{2777, 0, 0, table}, {26991, 0, 0, AircraftSoundSetWrite(set)}}, "short", &file, &error))
        << error;
    const std::string path = dir_ + "/short.res";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    ASSERT_GE(ResOpenResFile(path.c_str(), 0, false), 0);
  }
  void End() {
    manager_->StopAll();
    manager_->Release();
    manager_ = nullptr;
    mixer_ = nullptr;
  }
  // Each run draws the same random numbers, as a replayed flight does.
  FlightSoundManager* Fly() {
    RandomSetSeed(12345);
    return Flight::Fly();
  }
  // The start's duration as the engine model is told it.
  float Start() {
    Fly();
    g_rpm = 2000.0f;
    float duration = 0, speed = 0;
    manager_->EngineStarting(0, &duration, &speed);
    End();
    return duration;
  }
  // The game seconds from a stop of the running engine to its run loops
  // coming back.
  double Stop() {
    Fly();
    g_rpm = 2000.0f;
    EngineSound* e = manager_->Engines()[0];
    EXPECT_EQ(e->State(), 2);
    manager_->EngineStopping(0);
    EXPECT_EQ(e->State(), 3);
    const double from = g_gameClock.time;
    for (int i = 0; i < 400 && e->State() == 3; ++i) Frames(1, 10);
    const double stopped = g_gameClock.time - from;
    End();
    return stopped;
  }
  Bytes table_;
  AircraftSoundSet set_;
  std::string dir_;
  IAggregate* registry_ = nullptr;
};

// Recorded over a start sample of 2 s, played back over one of 300 ms.
TEST_F(Recorded, APlaybackTellsTheEngineModelTheRecordedStartLength) {
  Open(kRecorderRecord);
  const float recorded = Start();
  EXPECT_NEAR(recorded, 2.0f - 0.5f, 0.02f);  // the start sample less the start ramp
  Close();
  Shorten(true);
  Open(kRecorderPlayback);
  EXPECT_EQ(Start(), recorded);
  Close();
  EXPECT_NEAR(Start(), 0.3f - 0.5f, 0.02f);  // live: this run's own
}

// Recorded over stop samples of 2 s, played back over ones of 300 ms: the
// stop lasts its recorded length, though its sample ends first (which left
// the engine stopping for good).
TEST_F(Recorded, AStopUnderARecorderLastsItsRecordedLength) {
  Open(kRecorderRecord);
  const double recorded = Stop();
  EXPECT_NEAR(recorded, 2.0, 0.05);
  Close();
  Shorten(false);
  Open(kRecorderPlayback);
  EXPECT_NEAR(Stop(), recorded, 0.02);
  Close();
  EXPECT_LT(Stop(), 0.5);  // live: the sample's end ends it
}

// ---- a damaged sound set ----

TEST_F(Flight, ADamagedSoundSetIsNamedWithItsFileAndTheFlightGoesOnSilent) {
  Make();
  // A set of kind 1 cut off inside its engine block, in a file of its own.
  Bytes cut(40, 0);
  Put32At(cut, 28, -2);
  Bytes file;
  std::string error;
  ASSERT_TRUE(ResBuildFile({{26991, 0, 0, cut}}, "cut", &file, &error)) << error;
  const std::string path = ::testing::TempDir() + "flsnd_test_cut_" + std::to_string(getpid()) + ".res";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  ASSERT_GE(ResOpenResFile(path.c_str(), 0, false), 0);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(manager_->SetUpPlayerAircraft(&plane_, 26991), 0);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find(path + ": aircraft sound set 26991: shorter than its engine block"), std::string::npos) << said;
  // Silent, and every request that needs the set does nothing.
  EXPECT_EQ(manager_->GetAircraftSoundSet(), nullptr);
  EXPECT_TRUE(manager_->Engines().empty());
  EXPECT_EQ(manager_->AllEnginesSilent(1), 1);
  manager_->EngineStarting(0, nullptr, nullptr);
  manager_->PlayPartTravel(1);
  manager_->PlayGroundContact(1.0f);
  EXPECT_EQ(manager_->PlayAmbientLoop(), nullptr);
  Frames(3);
  EXPECT_EQ(manager_->ActiveCount(), 0);
  std::remove(path.c_str());
}

TEST_F(Audio, AMissingSoundSetSaysSo) {
  Make();
  WorldObject plane{};
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(manager_->SetUpPlayerAircraft(&plane, 26992), 0);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("resource 26992 is in no open resource file"), std::string::npos);
}

// ---- the fade that ends everything ----

TEST_F(Audio, FadeOutAllRampsEveryGroupDownAndThenStopsEverySound) {
  Make();
  SoundObject*& effect = H(0);
  SoundObject*& engine = H(1);
  Play(kLong, 500, 1, &effect);
  SoundDesc d;
  d.soundId = d.alternateId = kLoopA;
  d.priority = 300;
  d.looping = 1;
  d.group = 3;
  d.end = FlightSoundManager::ClearHandleOnEnd;
  d.endUser = &engine;
  engine = new StandardSound(manager_, &d);
  engine->Play();
  ASSERT_EQ(manager_->ActiveCount(), 2);
  manager_->FadeOutAll();
  Frames(15);  // half way: still playing, softer
  EXPECT_EQ(manager_->ActiveCount(), 2);
  EXPECT_LT(manager_->GetGroupVolume(0), -100);
  EXPECT_GT(manager_->GetGroupVolume(0), -10000);
  Frames(25);  // past the second: the ramp of group 0 ended and called back
  EXPECT_EQ(manager_->GetGroupVolume(0), -10000);
  EXPECT_EQ(manager_->GetGroupVolume(3), -10000);
  EXPECT_EQ(effect, nullptr);
  EXPECT_EQ(engine, nullptr);
  EXPECT_EQ(manager_->ActiveCount(), 0);
  // The groups come back for the next flight.
  manager_->RestoreGroupVolumes();
  EXPECT_EQ(manager_->GetGroupVolume(0), 0);
}

}  // namespace
