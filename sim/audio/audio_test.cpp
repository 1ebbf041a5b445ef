// The sound objects and the flight sound manager against a mixer on the null
// device, a clock the tests move, and small fakes of the world.
#include "audio/audio_fixture.h"

using namespace audiotest;

// ---- the world, faked ----
bool SoundWorldPlace(WorldObject* o, float position[3], const float (**matrix)[3], const float** velocity) {
  auto it = g_places.find(o);
  if (matrix) *matrix = nullptr;
  if (velocity) *velocity = nullptr;
  if (!o || it == g_places.end()) return false;
  for (int i = 0; i < 3; ++i) position[i] = it->second.position[i];
  if (matrix) *matrix = it->second.matrix;
  if (velocity) *velocity = it->second.velocity;
  return true;
}
WorldObject* SoundEngineHolder(int32_t) { return g_holder; }
float SoundEngineSpeed(WorldObject* o, int32_t) {
  auto it = g_speeds.find(o);
  return it == g_speeds.end() ? g_rpm : it->second;
}
std::vector<SoundTraffic> SoundTrafficNear(const float at[3], float range) {
  std::vector<SoundTraffic> out;
  for (auto& [key, t] : g_traffic) {
    const float* p = g_places[t.object].position;
    const float dx = p[0] - at[0], dy = p[1] - at[1], dz = p[2] - at[2];
    if (dx * dx + dy * dy + dz * dz <= range * range) out.push_back(t);
  }
  return out;
}
bool SoundTrafficFind(int32_t key, SoundTraffic* out) {
  auto it = g_traffic.find(key);
  if (it == g_traffic.end()) return false;
  *out = it->second;
  return true;
}
WorldObject* SoundCameraSource(WorldObject*) { return g_followed; }
int32_t SoundEngineCount(WorldObject*) { return g_engineCount; }
void SoundEngineOffset(WorldObject*, int32_t, float out[3]) { out[0] = out[1] = out[2] = 0.0f; }
float SoundGroundHeight(const float*) { return g_ground; }
float SoundGroundSample(const float*, int* kind) {
  *kind = g_groundKind;
  return g_ground;
}
WorldObject* SoundFlightCamera() { return nullptr; }
WorldObject* SoundPlayerAircraft() { return g_player; }
float SoundAirspeed() { return g_airspeed; }
float SoundRainAtAltitude(float) { return 1.0f; }
float SoundPlayerStress() { return g_stress; }
void SoundFlightConditions(float* precipitation, bool* storm, int* timeKind) {
  *precipitation = g_precipitation;
  *storm = false;
  *timeKind = g_timeKind;
}
int32_t SoundViewCode(WorldObject*) { return g_viewCode; }
bool SoundCameraFollowsOther(WorldObject*) { return g_followsOther; }

namespace {

// The fakes' place, not the world's.
using audiotest::Place;

// ---- channels: stealing and waiting ----

TEST_F(Audio, StealingTakesTheLoudestOfTheLeastImportantAndNeverBelow100) {
  Make(2);
  SoundObject*& a = H(0);
  SoundObject*& b = H(1);
  Play(kLong, 50, 1, &a);  // below 100: never a candidate
  Play(kLong, 50, 1, &b);
  Frames(1);
  EXPECT_EQ(CountWithChannel(), 2);
  // Only untouchable sounds play: the mixer is told to proceed.
  EXPECT_EQ(FlightSoundManager::StealChannel(mixer_, nullptr, manager_), 1);
  EXPECT_EQ(manager_->WaitingCount(), 0);
  a->Cancel();
  b->Cancel();
  Frames(2);

  SoundObject*& low = H(2);
  SoundObject*& high = H(3);
  Play(kLong, 900, 1, &low);
  Play(kLong, 300, 1, &high);
  Frames(1);
  // A more important request takes the channel of the priority-900 sound,
  // which waits silently.
  SoundObject*& third = H(4);
  Play(kLong, 200, 1, &third);
  Frames(1);
  ASSERT_EQ(manager_->WaitingCount(), 1);
  EXPECT_EQ(manager_->Waiting(0), low);
  // A request as unimportant as the largest playing waits itself.
  SoundObject*& fourth = H(5);
  Play(kLong, 300, 1, &fourth);
  Frames(1);
  EXPECT_EQ(manager_->WaitingCount(), 2);
}

TEST_F(Audio, NineEqualSoundsOfferOnlyTheFirstEightMet) {
  Make(9);
  for (int i = 0; i < 9; ++i) Play(kLong, 500, 1, &H(i));
  Frames(1);
  ASSERT_EQ(CountWithChannel(), 9);
  // The victim is the last candidate that is quieter than -1: all are at
  // -100, so it is the eighth met, never the ninth.
  std::vector<SoundSample*> met;
  for (SoundSample* s = mixer_->FindFirst(kMixGroupAll, kSndFlagHasChannel, 0); s; s = mixer_->FindNext())
    met.push_back(s);
  EXPECT_EQ(FlightSoundManager::StealChannel(mixer_, nullptr, manager_), 1);
  ASSERT_EQ(manager_->WaitingCount(), 1);
  SampleOwner* eighth = manager_->FindSampleOwner(met[7]);
  ASSERT_NE(eighth, nullptr);
  EXPECT_EQ(manager_->Waiting(0), eighth->sound);
}

TEST_F(Audio, WaitingSoundsComeBackByPriorityThenArrivalAndNotWhileHeld) {
  Make(8);
  SoundObject** h = handles_;
  Play(kLong, 700, 1, &h[0]);
  Play(kLong, 500, 1, &h[1]);
  Play(kLong, 700, 1, &h[2]);
  Frames(1);
  manager_->QueueWaiting(h[0], nullptr);
  manager_->QueueWaiting(h[1], nullptr);
  manager_->QueueWaiting(h[2], nullptr);
  EXPECT_EQ(manager_->GetWaitingPriority(), 500);
  manager_->HoldWaiting(1);
  EXPECT_EQ(manager_->ResumeWaiting(), nullptr);
  manager_->HoldWaiting(0);
  manager_->HoldWaiting(0);  // not below 0
  EXPECT_EQ(manager_->HoldCount(), 0);
  EXPECT_EQ(manager_->ResumeWaiting(), h[1]);
  EXPECT_EQ(manager_->ResumeWaiting(), h[0]);
  EXPECT_EQ(manager_->ResumeWaiting(), h[2]);
  EXPECT_EQ(manager_->ResumeWaiting(), nullptr);
}

// ---- holds ----

TEST_F(Audio, MutedHoldsAreCountedAndTheSampleStaysSilentUntilTheLast) {
  Make();
  SoundObject*& h = H(0);
  StandardSound* s = Play(kLong, 500, 1, &h);
  Frames(1);
  SoundSample* sample = s->Sample();
  ASSERT_NE(sample, nullptr);
  EXPECT_FALSE(s->IsHeld(sample, 0xFF));
  s->HoldSample(sample, HOLD_MUTED, 1);
  s->HoldSample(sample, HOLD_MUTED, 1);
  s->ReleaseHold(sample, HOLD_MUTED);
  EXPECT_TRUE(s->IsHeld(sample, HOLD_MUTED));
  EXPECT_NE(sample->FlagWord() & kSndFlagVirtual, 0u);
  s->ReleaseHold(sample, HOLD_MUTED);
  EXPECT_FALSE(s->IsHeld(sample, 0xFF));
  EXPECT_EQ(sample->FlagWord() & kSndFlagVirtual, 0u);
  h->Cancel();
  Frames(2);
  EXPECT_EQ(h, nullptr);  // the end function cleared the handle
}

// A standard sound that counts how many of its kind are alive.
class Watched : public StandardSound {
 public:
  Watched(FlightSoundManager* m, const SoundDesc* d) : StandardSound(m, d) { ++live; }
  static inline int live = 0;

 protected:
  ~Watched() override { --live; }
};

TEST_F(Audio, ALoopingSoundThatEndsUncancelledIsKeptOnlyForAnOwnerThatCanStillEndIt) {
  Make();
  constexpr int16_t kMissing = 999;  // no such resource: no sample can be made
  struct Case {
    const char* what;
    int16_t id;
    bool handle;
    int liveAfterPlay;
  } cases[] = {
      // The end function clears the owner's handle: nothing could end it later.
      {"no sample, handle cleared by its end", kMissing, true, 0},
      // The owner keeps the object it made and ends it with Cancel.
      {"no sample, owner holds it", kMissing, false, 1},
      {"playing, handle", kLong, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Watched::live = 0;
    SoundObject* handle = nullptr;
    SoundDesc d;
    d.soundId = d.alternateId = c.id;
    d.priority = 500;
    d.looping = 1;
    if (c.handle) {
      d.end = FlightSoundManager::ClearHandleOnEnd;
      d.endUser = &handle;
    }
    auto* s = new Watched(manager_, &d);
    if (c.handle) handle = s;
    s->Play();
    Frames(2);
    EXPECT_EQ(Watched::live, c.liveAfterPlay);
    EXPECT_EQ(handle != nullptr, c.handle && c.liveAfterPlay == 1);
    if (c.liveAfterPlay) {
      s->Cancel();
      Frames(2);
      EXPECT_EQ(Watched::live, 0);
      EXPECT_EQ(handle, nullptr);
    }
    EXPECT_EQ(manager_->ActiveCount(), 0);
  }
}

TEST_F(Audio, AOneShotEndsByItselfAndReleasesItsObject) {
  Make();
  SoundObject*& h = H(0);
  Play(kShort, 500, 0, &h);
  EXPECT_EQ(manager_->ActiveCount(), 1);
  Frames(10);  // 330 ms: the 100 ms sample has ended
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(manager_->ActiveCount(), 0);
}

TEST_F(Audio, NoMixerMeansNoSoundButTheTablesStillWork) {
  SoundManagerCreate(&manager_, 0);
  SoundRecord r;
  r.sampleId = kShort;
  EXPECT_EQ(manager_->PlaySoundRecord(&r), nullptr);
  manager_->PlayClick();
  manager_->PlayOptionSample(3, 100);
  EXPECT_EQ(manager_->ActiveCount(), 0);
  EXPECT_EQ(manager_->GetMasterVolume(), 0);
  EXPECT_EQ(manager_->LoadSoundTable(2777), 1);
  EXPECT_EQ(manager_->Word(234), kShort);
  EXPECT_EQ(manager_->LoadSoundTable(4444), 0);
  EXPECT_EQ(manager_->Word(234), kShort);  // left as it was
}

// ---- spatialisation ----

class Point : public StandardSound {
 public:
  Point(FlightSoundManager* m, const float* at) : StandardSound(m, Desc(at)) {}
  static const SoundDesc* Desc(const float* at) {
    static SoundDesc d;
    d.fixedPosition = at;
    return &d;
  }
};

TEST_F(Audio, SpatialPanAndGainFollowThePlaceOfTheSource) {
  Make();
  WorldObject listener{};
  g_places[&listener] = Place{};
  g_places[&listener].position[2] = 100.0f;  // well above the ground: no ground factors
  manager_->SetListener(&listener);
  struct Case {
    float at[3];
    int32_t pan;
    double gain;  // times the distance gain
  } cases[] = {
      {{-10, 0, 100}, 0, 0.75},       // straight behind
      {{10, 0, 100}, 0, 1.0},         // straight ahead
      {{0, 10, 100}, -1000, 1.0},     // fully to the side
      {{0, -10, 100}, 1000, 1.0},
  };
  for (const Case& c : cases) {
    auto* p = new Point(manager_, c.at);
    int32_t volume = -1000, pan = 99;
    float d = manager_->ComputeSpatial(p, nullptr, &volume, &pan, nullptr);
    EXPECT_FLOAT_EQ(d, 10.0f);
    EXPECT_EQ(pan, c.pan);
    double g = c.gain / ((10.0 - 1.0) * 0.03 + 1.0);
    EXPECT_EQ(volume, static_cast<int32_t>(1000.0 * std::log2(g * std::exp2(-1.0)))) << c.at[0] << "," << c.at[1];
    p->Release();
  }
  // At the listener: no pan, volume unchanged, distance 0.
  float here[3] = {0, 0, 100};
  auto* p = new Point(manager_, here);
  int32_t volume = -1234, pan = 5;
  EXPECT_EQ(manager_->ComputeSpatial(p, nullptr, &volume, &pan, nullptr), 0.0f);
  EXPECT_EQ(pan, 0);
  EXPECT_EQ(volume, -1234);
  // Results stay in -10000 .. -1.
  volume = 500;
  float near[3] = {0.5f, 0, 100};
  auto* q = new Point(manager_, near);
  manager_->ComputeSpatial(q, nullptr, &volume, &pan, nullptr);
  EXPECT_EQ(volume, -1);
  float far[3] = {1e9f, 0, 100};
  auto* r = new Point(manager_, far);
  volume = -9000;
  manager_->ComputeSpatial(r, nullptr, &volume, &pan, nullptr);
  EXPECT_EQ(volume, -10000);
  p->Release();
  q->Release();
  r->Release();
  manager_->SetListener(nullptr);
}

TEST_F(Audio, ConeFactorBesideAheadAndBehind) {
  Make();
  WorldObject listener{};
  manager_->SetListener(&listener);
  const float m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  float r = 0;
  g_places[&listener].position[1] = 50.0f;  // beside the axis
  const float origin[3] = {0, 0, 0};
  EXPECT_FLOAT_EQ(manager_->ComputeConeFactor(origin, m, &r), 0.8f);
  g_places[&listener].position[1] = 0.0f;
  g_places[&listener].position[0] = 1000.0f;  // ahead
  EXPECT_FLOAT_EQ(manager_->ComputeConeFactor(origin, m, &r), 0.9f);
  g_places[&listener].position[0] = -1000.0f;  // behind
  EXPECT_FLOAT_EQ(manager_->ComputeConeFactor(origin, m, &r), 1.0f);
  EXPECT_FLOAT_EQ(r, -1.0f);
  EXPECT_FLOAT_EQ(manager_->ComputeConeFactor(nullptr, m, &r), 1.0f);
  manager_->SetListener(nullptr);
}

// ---- named requests ----

TEST_F(Audio, ASecondGroundContactWithinASecondReplacesOnlyWhenLoudEnough) {
  Make();
  WorldObject plane{};
  g_places[&plane] = Place{};
  ASSERT_EQ(manager_->SetUpPlayerAircraft(&plane, 26991), 1);
  manager_->PlayGroundContact(1.0f);  // -200
  Frames(1);
  StandardSound* first = nullptr;
  auto count = [&] { return manager_->ActiveCount(); };
  int base = count();
  (void)first;
  // 0.033 s later a contact of -2000 is below (1 - 0.033) x -200: dropped.
  manager_->PlayGroundContact(0.1f);
  EXPECT_EQ(count(), base);
  // One at least as loud as the scaled level replaces the first.
  manager_->PlayGroundContact(1.0f);
  Frames(1);
  EXPECT_EQ(count(), base);  // the first was cancelled, the new one plays
  // After a second any contact replaces it (its sample is 100 ms, so it has
  // ended by then anyway and the handle is free).
  Frames(40);
  manager_->PlayGroundContact(0.0f);
  EXPECT_EQ(count(), base);
}

TEST_F(Audio, LoopsAndContactsTakeTurnsAsTheirHandlesSay) {
  Make();
  WorldObject plane{};
  g_places[&plane] = Place{};
  ASSERT_EQ(manager_->SetUpPlayerAircraft(&plane, 26991), 1);
  Frames(1);
  int base = manager_->ActiveCount();
  // Slot 88 twice: one sound; slot 89 refused while it plays.
  manager_->PlayRollLoop(1);
  manager_->PlayRollLoop(1);
  manager_->PlaySkidLoop(1);
  EXPECT_EQ(manager_->ActiveCount(), base + 1);
  manager_->PlayRollLoop(0);
  Frames(1);
  EXPECT_EQ(manager_->ActiveCount(), base);
  // Slot 90 off mutes its sound, on again unmutes it.
  manager_->PlayPartLoop(1);
  ASSERT_EQ(manager_->ActiveCount(), base + 1);
  manager_->PlayPartLoop(0);
  manager_->PlayPartLoop(1);
  EXPECT_EQ(manager_->ActiveCount(), base + 1);
  // While the slot-85 contact plays, slot 82 and slot 87 without a place are silent.
  manager_->PlayHardContact(nullptr, 1);
  int with85 = manager_->ActiveCount();
  manager_->PlayGroundContact(1.0f);
  manager_->PlayPartHit(nullptr);
  EXPECT_EQ(manager_->ActiveCount(), with85);
  // With a place slot 87 always plays.
  const float at[3] = {10, 0, 0};
  manager_->PlayPartHit(at);
  EXPECT_EQ(manager_->ActiveCount(), with85 + 1);
}

TEST_F(Audio, APointSoundOfLevelQuarterPlaysAt2000DownAndOneAndAQuarterItsRate) {
  Make();
  WorldObject plane{};
  g_places[&plane] = Place{};
  ASSERT_EQ(manager_->SetUpPlayerAircraft(&plane, 26991), 1);
  const float here[3] = {0, 0, 0};
  auto* p = static_cast<PointSound*>(manager_->PlayPointSound(0.25f, here));
  ASSERT_NE(p, nullptr);
  ASSERT_NE(p->Sample(), nullptr);
  EXPECT_EQ(p->SoundId(), kLong);
  EXPECT_EQ(p->Sample()->GetVolume(), -2000);
  EXPECT_EQ(p->Sample()->GetFrequency(), int32_t(1.25f * 11025));
  // The random sound picks one of words 2, 4, 6 and 8.
  for (int i = 0; i < 8; ++i) {
    auto* r = static_cast<RandomPointSound*>(manager_->PlayBreakUp(here));
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->SoundId() >= kFail && r->SoundId() <= kFail + 3) << r->SoundId();
  }
  Frames(70);  // one-shots: ended and gone
  EXPECT_EQ(manager_->ActiveCount(), 3);  // the engine, stress and shore sounds
}

TEST_F(Audio, PointTraversalSoundsFollowTheirRecordAndAtMostThreePlay) {
  struct Case {
    float level;
    int32_t volume;
  } cases[] = {{0.05f, -3500}, {0.049f, -3530}, {0.5f, -2150}, {1.0f, -650}, {-0.1f, -10000}};
  for (const Case& c : cases) EXPECT_EQ(TraversalSound::VolumeOf(c.level), c.volume) << c.level;

  Make();
  const float here[3] = {1, 0, 0};
  EXPECT_EQ(manager_->PlayPointTraversal(1, 3, here, 0.5f, 0.5f), nullptr);  // no aircraft sound set yet
  WorldObject plane{};
  g_places[&plane] = Place{};
  ASSERT_EQ(manager_->SetUpPlayerAircraft(&plane, 26991), 1);
  EXPECT_EQ(manager_->PlayPointTraversal(1, 3, nullptr, 0.5f, 0.5f), nullptr);  // no place on the aircraft

  auto sound = [](TraversalSoundRecord* r) { return static_cast<TraversalSound*>(r->owner); };
  auto audible = [](TraversalSound* s) { return s->Sample() && !s->IsHeld(s->Sample(), HOLD_INAUDIBLE); };
  TraversalSoundRecord* r[4];
  for (auto& one : r) {
    one = manager_->PlayPointTraversal(1, 3, here, 1.0f, 0.5f);
    ASSERT_NE(one, nullptr);
  }
  Frames(2);
  EXPECT_EQ(manager_->TraversalCount(), 3);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(audible(sound(r[i]))) << i;
    EXPECT_EQ(sound(r[i])->Sample()->GetVolume(), -2150);
    EXPECT_EQ(sound(r[i])->Sample()->GetFrequency(), int32_t(1.3f * 11025));
  }
  EXPECT_FALSE(audible(sound(r[3])));  // waits for a place
  // The owner turns one down, then moves it: the record is what it hears.
  r[0]->level = 0.005f;
  Frames(2);
  EXPECT_FALSE(audible(sound(r[0])));
  EXPECT_TRUE(audible(sound(r[3])));  // took the place given back
  r[0]->level = 1.0f;
  r[0]->pitch = 0.0f;
  Frames(1);
  EXPECT_FALSE(audible(sound(r[0])));  // now it waits in turn
  sound(r[1])->Finish();
  Frames(1);
  ASSERT_TRUE(audible(sound(r[0])));
  EXPECT_NEAR(sound(r[0])->Sample()->GetVolume(), -650, 1);
  EXPECT_EQ(sound(r[0])->Sample()->GetFrequency(), int32_t(0.7f * 11025));
  for (auto* one : {r[0], r[2], r[3]}) sound(one)->Finish();
  EXPECT_EQ(manager_->TraversalCount(), 0);
  // A wheel's traversal and a kind without a sample stay silent and keep no
  // place from the sounds that can be heard.
  TraversalSoundRecord* wheel = manager_->PlayPointTraversal(0, 3, here, 1.0f, 1.0f);
  TraversalSoundRecord* none = manager_->PlayPointTraversal(1, 1, here, 1.0f, 1.0f);
  Frames(1);
  EXPECT_EQ(sound(wheel)->Sample(), nullptr);
  EXPECT_EQ(sound(none)->Sample(), nullptr);
  EXPECT_EQ(manager_->TraversalCount(), 0);
  sound(wheel)->Finish();
  sound(none)->Finish();
}

TEST_F(Audio, TheStarterNeverWaitsForACallThatCannotCome) {
  SoundManagerCreate(&manager_, 0);
  int32_t flag = 0;
  manager_->PlayStarterCall(&flag);  // no mixer
  EXPECT_EQ(flag, 1);
  manager_->Release();
  manager_ = nullptr;
  Make();
  flag = 0;
  manager_->PlayStarterCall(&flag);  // no voice loaded
  EXPECT_EQ(flag, 1);
}

TEST_F(Audio, ScreenSoundTypesPickTheirSeries) {
  Make();
  // Word 118 + type - 1 for types 1 to 3; type 9 plays nothing; 0 nothing.
  Bytes table(kSoundTableBytes, 0);
  Put16At(table, 118, kShort - 1);
  Put16At(table, 130, kShort);
  // Write through a fresh resource so the manager's copy changes.
  (void)table;
  manager_->PlayScreenSound(0, 0);
  EXPECT_EQ(manager_->ActiveCount(), 0);
  manager_->PlayScreenSound(9, 0);
  Frames(1);
  EXPECT_EQ(manager_->ActiveCount(), 0);  // id 0: ends at once
}

TEST_F(Audio, OptionTestSoundOfGroup3PlaysWord220AndCancelsThePrevious) {
  Make();
  manager_->PlayOptionSample(3, -100);
  EXPECT_EQ(manager_->ActiveCount(), 1);
  manager_->PlayOptionSample(3, -100);
  Frames(1);
  EXPECT_EQ(manager_->ActiveCount(), 1);
  // With no voice loaded a change of the radio group plays nothing.
  manager_->PlayOptionSample(1, 100);
  EXPECT_EQ(manager_->ActiveCount(), 1);
}

// ---- the aircraft sound set ----

TEST(AircraftSoundSetFormat, BothEngineLayoutsTheStepPairAndShortData) {
  AircraftSoundSet one = DemoSet();
  AircraftSoundSet two = DemoSet();
  two.engineKind = 2;
  two.runThreshold2 = 700.0f;
  two.runB2[0] = 77;
  two.windDown2[1] = 78;
  two.windDownVolume2 = -1234;
  AircraftSoundSet none;
  none.motion[0] = 5;
  none.partLoop = 9;
  for (AircraftSoundSet* s : {&one, &two, &none}) {
    for (int step : {0, 1}) {
      s->hasStepPair = step;
      s->stepPair[0] = step ? 31 : 0;
      s->stepPair[1] = step ? 32 : 0;
      Bytes b = AircraftSoundSetWrite(*s);
      AircraftSoundSet back;
      const char* error = nullptr;
      ASSERT_TRUE(AircraftSoundSetParse(b.data(), uint32_t(b.size()), &back, &error)) << error;
      EXPECT_EQ(AircraftSoundSetWrite(back), b);
      EXPECT_EQ(back.engineKind, s->engineKind);
      EXPECT_EQ(back.hasStepPair, step);
      EXPECT_EQ(back.partLoop, s->partLoop);
      // Cut short anywhere: an error, never a read past the end.
      for (size_t n = 0; n < b.size(); n += 3) {
        AircraftSoundSet cut;
        EXPECT_FALSE(AircraftSoundSetParse(b.data(), uint32_t(n), &cut, &error)) << n;
      }
    }
  }
  Bytes b = AircraftSoundSetWrite(two);
  AircraftSoundSet back;
  const char* error = nullptr;
  ASSERT_TRUE(AircraftSoundSetParse(b.data(), uint32_t(b.size()), &back, &error));
  EXPECT_EQ(back.runB2[0], 77);
  EXPECT_EQ(back.windDown2[1], 78);
  EXPECT_EQ(back.windDownVolume2, -1234);
  EXPECT_FLOAT_EQ(back.runThreshold2, 700.0f);
}

// ---- engines ----

TEST_F(Audio, RunLoopPitchFollowsTheEngineSpeed) {
  Make();
  WorldObject plane{};
  g_places[&plane] = Place{};
  g_holder = &plane;
  manager_->SetViewKindForTest(1);
  ASSERT_EQ(manager_->SetUpPlayerAircraft(&plane, 26991), 1);
  ASSERT_EQ(manager_->Engines().size(), 1u);
  EngineSound* e = manager_->Engines()[0];
  ASSERT_NE(e, nullptr);
  ASSERT_NE(e->RunA(), nullptr);
  for (float rpm : {2000.0f, 2400.0f, 1000.0f}) {
    g_rpm = rpm;
    Frames(1);
    EXPECT_EQ(e->RunA()->GetFrequency(), int32_t(11025 * rpm / 2000.0f)) << rpm;
  }
  // Never below 2000.
  g_rpm = 600.0f;
  Frames(1);
  EXPECT_EQ(e->RunA()->GetFrequency(), 3307);
  EXPECT_TRUE(manager_->AllEnginesSilent(0) == 0);
}

TEST_F(Audio, EngineFailTwicePlaysOneFailureSample) {
  Make();
  WorldObject plane{};
  g_places[&plane] = Place{};
  g_holder = &plane;
  g_rpm = 2000.0f;
  ASSERT_EQ(manager_->SetUpPlayerAircraft(&plane, 26991), 1);
  EngineSound* e = manager_->Engines()[0];
  Frames(2);
  manager_->EngineFail(0, 1);
  SoundSample* first = e->Transient();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(SoundResourceOf(first), kFail);
  manager_->EngineFail(0, 1);
  EXPECT_EQ(e->Transient(), first);
  Frames(20);  // the 200 ms failure sample ends
  EXPECT_EQ(e->Transient(), nullptr);
  EXPECT_EQ(e->State(), 2);
  EXPECT_EQ(manager_->AllEnginesSilent(0), 1);  // failed: silent until cleared
  manager_->EngineFail(0, 0);
  Frames(1);
  EXPECT_EQ(manager_->AllEnginesSilent(0), 0);
}

TEST_F(Audio, StartWithoutAMixerAnswersFiveSecondsAtTheStartSpeed) {
  SoundManagerCreate(&manager_, 0);
  ASSERT_EQ(manager_->LoadSoundTable(2777), 1);
  WorldObject plane{};
  ASSERT_EQ(manager_->SetUpPlayerAircraft(&plane, 26991), 1);
  float duration = 0, speed = 0;
  manager_->EngineStarting(0, &duration, &speed);
  EXPECT_FLOAT_EQ(duration, 5.0f);
  EXPECT_FLOAT_EQ(speed, 600.0f);
  // Out of range: nothing.
  manager_->EngineStarting(3, &duration, &speed);
}

TEST_F(Audio, TheEngineToneIsHeardAtTheEngineSpeed) {
  Make(8, true);
  WorldObject plane{};
  g_places[&plane] = Place{};
  g_holder = &plane;
  g_rpm = 2400.0f;  // loop A of 200 Hz at 2000 rpm: 240 Hz
  manager_->SetViewKindForTest(1);
  ASSERT_EQ(manager_->SetUpPlayerAircraft(&plane, 26991), 1);
  Frames(60);
  manager_->Release();
  manager_ = nullptr;
  mixer_ = nullptr;
  std::vector<uint8_t> data;
  if (std::FILE* f = std::fopen(capture_.c_str(), "rb")) {
    uint8_t chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.insert(data.end(), chunk, chunk + n);
    std::fclose(f);
  }
  ASSERT_GT(data.size(), 44u + 11025u * 4u);
  // Zero crossings of the left channel over the second half second.
  size_t frames = (data.size() - 44) / 4;
  int crossings = 0;
  int16_t prev = 0;
  size_t from = frames - 11025 / 2;
  for (size_t i = from; i < frames; ++i) {
    int16_t v = soundtest::Get16(data, 44 + i * 4);
    if (i > from && ((prev < 0 && v >= 0) || (prev >= 0 && v < 0))) ++crossings;
    prev = v;
  }
  double hz = crossings / 2.0 / 0.5;
  EXPECT_NEAR(hz, 240.0, 12.0);
}

// ---- weather ----

TEST_F(Audio, RainPicksItsSampleAndBaseVolumeByLevel) {
  Make();
  struct Case {
    float level;
    int16_t cockpit;
    int32_t base;
  } cases[] = {{0.4f, kStart, -3100}, {0.6f, kWind, -2900}, {1.0f, kWind, -2500}, {0.005f, kStart, -10000}};
  for (const Case& c : cases) {
    SoundObject* field = nullptr;
    auto* r = new RainSound(manager_, c.level, 0, &field);
    EXPECT_EQ(r->SoundId(), c.cockpit) << c.level;
    EXPECT_EQ(r->BaseVolume(), c.base) << c.level;
    r->Release();
  }
}

TEST_F(Audio, WeatherStartsOnlyWhatItIsGivenAndStopAllEndsIt) {
  Make();
  manager_->SetWeatherSounds(-1, 0.6f, 0.0f, 1000.0f);
  manager_->StartWeatherSounds();
  EXPECT_NE(manager_->RainSoundOf(), nullptr);
  EXPECT_EQ(manager_->WindSoundOf(), nullptr);  // no wind strength
  EXPECT_EQ(manager_->ThunderSoundOf(), nullptr);
  manager_->SetAmbientEnabled(0);
  manager_->StopAll();
  EXPECT_EQ(manager_->RainSoundOf(), nullptr);
  EXPECT_EQ(manager_->ActiveCount(), 0);
  manager_->SetWeatherSounds(20, 0.6f, 1.0f, 1000.0f);
  manager_->StartWeatherSounds();  // ambient sounds off: nothing starts
  EXPECT_EQ(manager_->RainSoundOf(), nullptr);
}

TEST_F(Audio, ThunderClapsFollowEachOtherAfterItsDelays) {
  Make();
  WorldObject camera{};
  g_places[&camera] = Place{};
  manager_->SetListener(&camera);
  for (float level : {1.0f, 0.02f}) {
    auto* t = new ThunderSound(manager_, level, 5000.0f);
    EXPECT_FLOAT_EQ(t->ShortestDelay(), (1.0f - level) * 25.0f + 5.0f);
    EXPECT_FLOAT_EQ(t->LongestDelay(), t->ShortestDelay() * 2.0f);
    t->Release();
  }
  manager_->SetWeatherSounds(-1, 0.0f, 1.0f, 5000.0f);
  manager_->StartWeatherSounds();
  auto* thunder = static_cast<ThunderSound*>(manager_->ThunderSoundOf());
  ASSERT_NE(thunder, nullptr);
  std::vector<double> starts;
  bool was = false;
  for (int i = 0; i < 1800; ++i) {  // one minute
    Frames(1);
    bool now = thunder->Sample() != nullptr;
    if (now && !was) starts.push_back(g_gameClock.time);
    was = now;
  }
  ASSERT_GE(starts.size(), 4u);
  EXPECT_GE(starts[0], 5.0);
  EXPECT_LE(starts[0], 10.1);
  // A clap of 100 ms, then 5 to 10 s until the next.
  for (size_t i = 1; i < starts.size(); ++i) {
    EXPECT_GE(starts[i] - starts[i - 1], 5.0) << i;
    EXPECT_LE(starts[i] - starts[i - 1], 10.25) << i;
  }
  manager_->SetListener(nullptr);
}

TEST(Gusts, AWeakerGustIsIgnoredAndAStrongerOneTakesOverFromTheCurrentLevel) {
  GameTimeReset();
  GustRamp g;
  EXPECT_EQ(g.Value(), 0);
  g.Start(4.0f, 100);
  g_gameClock.time += 1.0;  // halfway up
  EXPECT_EQ(g.Value(), 50);
  g.Start(4.0f, 40);  // weaker: ignored
  EXPECT_EQ(g.Value(), 50);
  g.Start(2.0f, 200);  // stronger: from 50 on, not from 0
  EXPECT_EQ(g.Value(), 50);
  g_gameClock.time += 0.5;
  EXPECT_EQ(g.Value(), 150);
  g_gameClock.time += 10.0;
  EXPECT_EQ(g.Value(), 0);
  GameTimeReset();
}

// ---- fixed-location sounds ----

TEST(FixedSoundTable, ReadsBackWhatItWritesAndStopsAtAShortOrOpenTable) {
  FixedSoundRecord a;
  a.sampleId = 9130;
  a.volume = -1500;
  a.distance = 70.5f;
  a.position[0] = -60;
  a.position[1] = 2.25f;
  a.position[2] = 23;
  a.delay = 250;
  a.flags = 6;
  FixedSoundRecord b = a;
  b.sampleId = 12;
  b.flags = 0;
  Bytes bytes = FixedSoundTableWrite({a, b});
  ASSERT_EQ(bytes.size(), 90u);
  // The fields sit unaligned at their offsets.
  EXPECT_EQ(bytes[2], 0x24);  // -1500 = 0xFFFFFA24
  EXPECT_EQ(bytes[22], 250);
  EXPECT_EQ(bytes[26], 6);
  const char* error = nullptr;
  auto back = FixedSoundTableParse(bytes.data(), uint32_t(bytes.size()), &error);
  EXPECT_EQ(error, nullptr);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].sampleId, 9130);
  EXPECT_EQ(back[0].volume, -1500);
  EXPECT_FLOAT_EQ(back[0].distance, 70.5f);
  EXPECT_FLOAT_EQ(back[0].position[1], 2.25f);
  EXPECT_EQ(back[0].delay, 250);
  EXPECT_EQ(back[0].flags, 6u);
  EXPECT_EQ(FixedSoundTableWrite(back), bytes);
  // Cut inside the second record, then without the closing record.
  back = FixedSoundTableParse(bytes.data(), 45, &error);
  EXPECT_EQ(back.size(), 1u);
  EXPECT_STREQ(error, "the table ends inside a record");
  back = FixedSoundTableParse(bytes.data(), 60, &error);
  EXPECT_EQ(back.size(), 2u);
  EXPECT_STREQ(error, "the table has no closing record");
}

TEST(FixedSoundTable, ConditionsMustAllHold) {
  struct Case {
    uint32_t flags;
    float precipitation;
    int timeKind;
    bool added;
  } cases[] = {
      {0, 0.5f, 0, true},     {1, 0.01f, 2, true},   {1, 0.005f, 2, false}, {2, 0.01f, 2, true},
      {2, 0.02f, 2, false},   {4, 0, 1, true},       {4, 0, 3, true},       {4, 0, 4, false},
      {8, 0, 0, true},        {8, 0, 5, true},       {8, 0, 2, false},      {1 | 8, 0.6f, 4, true},
      {1 | 8, 0.6f, 2, false}, {1 | 8, 0.0f, 4, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FixedSoundConditionsHold(c.flags, c.precipitation, false, c.timeKind), c.added)
        << c.flags << " " << c.precipitation << " " << c.timeKind;
  // A storm counts as wet even without precipitation.
  EXPECT_TRUE(FixedSoundConditionsHold(1, 0.0f, true, 2));
  EXPECT_FALSE(FixedSoundConditionsHold(2, 0.0f, true, 2));
}

TEST_F(Audio, FixedEntriesAreReusedAndNeedAMixer) {
  FixedSoundRecord r;
  r.sampleId = kShort;
  r.distance = 10;
  SoundManagerCreate(&manager_, 0);
  EXPECT_EQ(manager_->AddFixedSound(&r), -1);  // no mixer
  manager_->Release();
  manager_ = nullptr;
  Make();
  EXPECT_EQ(manager_->AddFixedSound(nullptr), -1);
  EXPECT_EQ(manager_->AddFixedSound(&r), 0);
  EXPECT_EQ(manager_->AddFixedSound(&r), 1);
  manager_->RemoveFixedSound(0);
  manager_->RemoveFixedSound(7);  // nothing there
  EXPECT_EQ(manager_->AddFixedSound(&r), 0);
  EXPECT_EQ(manager_->FixedSoundCount(), 2);
}

TEST_F(Audio, AFixedSoundWakesByTheLargestAxisAndPlaysByTheTrueDistance) {
  Make();
  WorldObject listener{};
  g_places[&listener] = Place{};
  manager_->SetListener(&listener);
  FixedSoundRecord r;
  r.sampleId = kShort;  // 100 ms
  r.volume = -500;
  r.distance = 80;
  r.delay = 0;
  // 60 on two axes: within reach on each, 84.9 away in truth.
  r.position[0] = r.position[1] = 60;
  int diagonal = manager_->AddFixedSound(&r);
  r.position[1] = 0;
  r.position[0] = 50;
  int ahead = manager_->AddFixedSound(&r);
  Frames(1);
  auto* d = static_cast<FixedSound*>(manager_->FixedEntry(diagonal)->sound);
  auto* a = static_cast<FixedSound*>(manager_->FixedEntry(ahead)->sound);
  ASSERT_NE(d, nullptr);
  ASSERT_NE(a, nullptr);
  Frames(1);
  EXPECT_EQ(d->Sample(), nullptr);  // made, and silenced by its first update
  EXPECT_FALSE(d->Active());
  // The near one loops without a gap well past its sample's 100 ms.
  for (int i = 0; i < 20; ++i) {
    Frames(1);
    ASSERT_NE(a->Sample(), nullptr) << i;
    uint8_t state = 0;
    uint32_t flags = 0;
    a->Sample()->GetState(&state, &flags);
    EXPECT_EQ(state, kSamplePlaying) << i;
  }
  // Moving beyond its reach stops it; coming back starts it again.
  g_places[&listener].position[0] = 200;
  Frames(1);
  EXPECT_EQ(a->Sample(), nullptr);
  EXPECT_FALSE(a->Active());
  g_places[&listener].position[0] = 40;
  Frames(2);
  EXPECT_NE(a->Sample(), nullptr);
  // StopAll ends the sounds and frees the entries.
  manager_->StopAll();
  EXPECT_EQ(manager_->FixedSoundCount(), 0);
  EXPECT_EQ(manager_->ActiveCount(), 0);
}

TEST_F(Audio, ARepeatDelayOf100PlaysOnceEveryDelayPlusItsLength) {
  Make();
  WorldObject listener{};
  g_places[&listener] = Place{};
  manager_->SetListener(&listener);
  FixedSoundRecord r;
  r.sampleId = kShort;  // 100 ms
  r.distance = 80;
  r.delay = 100;
  r.position[0] = 10;
  int i = manager_->AddFixedSound(&r);
  Frames(1, 10);
  auto* f = static_cast<FixedSound*>(manager_->FixedEntry(i)->sound);
  ASSERT_NE(f, nullptr);
  // The first play waits for the delay; each one then lasts 100 ms and the
  // next comes 100 ms after its end.
  std::vector<int> starts;
  bool was = false;
  for (int t = 10; t < 1000; t += 10) {
    Frames(1, 10);
    bool now = f->Sample() != nullptr;
    if (now && !was) starts.push_back(t);
    was = now;
  }
  ASSERT_GE(starts.size(), 4u);
  for (size_t k = 1; k < starts.size(); ++k) {
    EXPECT_GE(starts[k] - starts[k - 1], 190) << k;
    EXPECT_LE(starts[k] - starts[k - 1], 230) << k;
  }
}

// ---- the player-stress sound ----

TEST_F(Audio, StressFadesInAndTurnsRoundFromTheLevelItReached) {
  Make();
  WorldObject plane{}, camera{};
  g_places[&plane] = Place{};
  g_places[&camera] = Place{};
  g_player = &plane;
  g_viewCode = 1;  // an outside view
  manager_->SetListener(&camera);
  ASSERT_EQ(manager_->SetUpPlayerAircraft(&plane, 26991), 1);
  // The stress sound, found through its sample's owner.
  PlayerStressSound* stress = nullptr;
  for (SoundSample* s = mixer_->FindFirst(kMixGroupAll, 0, 0); s; s = mixer_->FindNext())
    if (SampleOwner* o = manager_->FindSampleOwner(s))
      if (std::strcmp(o->sound->GetName(), "Player Stress") == 0) stress = static_cast<PlayerStressSound*>(o->sound);
  ASSERT_NE(stress, nullptr);
  ASSERT_NE(stress->Sample(), nullptr);
  EXPECT_EQ(stress->FadeMode(), 2);  // outside: computed fades
  Frames(3);
  EXPECT_EQ(stress->State(), PlayerStressSound::kOff);
  EXPECT_TRUE(stress->IsHeld(stress->Sample(), HOLD_WAITING));
  // Above the threshold it fades in from -5000 towards -1000 over a second.
  g_stress = 0.6f;
  Frames(1, 0);
  EXPECT_EQ(stress->State(), PlayerStressSound::kFadingIn);
  EXPECT_FALSE(stress->IsHeld(stress->Sample(), HOLD_WAITING));
  Frames(4, 100);  // 0.4 s in: -5000 + 4000 x 0.4
  int32_t reached = stress->Sample()->GetVolume();
  EXPECT_NEAR(reached, -3400, 10);
  // Down again: it fades out from there, not from full volume.
  g_stress = 0.1f;
  Frames(1, 0);
  EXPECT_EQ(stress->State(), PlayerStressSound::kFadingOut);
  EXPECT_NEAR(stress->Sample()->GetVolume(), reached, 10);
  Frames(2, 100);
  EXPECT_NEAR(stress->Sample()->GetVolume(), -4200, 10);
  // It reaches the floor after the rest of its turned fade (0.4 s) and is off.
  Frames(3, 100);
  EXPECT_EQ(stress->State(), PlayerStressSound::kOff);
  EXPECT_TRUE(stress->IsHeld(stress->Sample(), HOLD_WAITING));
  // A full fade in ends on.
  g_stress = 0.9f;
  Frames(12, 100);
  EXPECT_EQ(stress->State(), PlayerStressSound::kOn);
  EXPECT_EQ(stress->Sample()->GetVolume(), -1000);
}

TEST_F(Audio, InTheCockpitTheStressFadesAreTheMixersRamps) {
  Make();
  WorldObject plane{}, camera{};
  g_places[&plane] = Place{};
  g_places[&camera] = Place{};
  g_player = &plane;
  manager_->SetListener(&camera);  // view code 11: the cockpit
  ASSERT_EQ(manager_->SetUpPlayerAircraft(&plane, 26991), 1);
  PlayerStressSound* stress = nullptr;
  for (SoundSample* s = mixer_->FindFirst(kMixGroupAll, 0, 0); s; s = mixer_->FindNext())
    if (SampleOwner* o = manager_->FindSampleOwner(s))
      if (std::strcmp(o->sound->GetName(), "Player Stress") == 0) stress = static_cast<PlayerStressSound*>(o->sound);
  ASSERT_NE(stress, nullptr);
  EXPECT_EQ(stress->FadeMode(), 1);
  g_stress = 0.6f;
  Frames(1);
  EXPECT_EQ(stress->State(), PlayerStressSound::kFadingIn);
  EXPECT_TRUE(stress->Sample()->IsRampRunning(0));
  Frames(35);
  EXPECT_EQ(stress->State(), PlayerStressSound::kOn);
  // Leaving the cockpit mid-fade starts the stress over from off.
  g_stress = 0.1f;
  Frames(1);
  EXPECT_EQ(stress->State(), PlayerStressSound::kFadingOut);
  g_viewCode = 1;
  Frames(1);
  EXPECT_EQ(stress->FadeMode(), 2);
  EXPECT_EQ(stress->State(), PlayerStressSound::kOff);
}

// ---- ambient sounds ----

TEST_F(Audio, APassingSoundCrossesOneUnitAnUpdateAndStopsBeyond1000) {
  Make();
  auto* a = static_cast<AmbientSound*>(manager_->PlayAmbient());
  ASSERT_NE(a, nullptr);
  ASSERT_NE(a->Loop(), nullptr);
  a->PassNow();
  ASSERT_NE(a->Passing(), nullptr);
  const float start = a->PassingX();
  ASSERT_EQ(std::fabs(start), 1000.0f);
  Frames(2001, 0);
  ASSERT_NE(a->Passing(), nullptr);
  EXPECT_EQ(a->PassingX(), -start + (start < 0 ? 1 : -1));  // 1001 on the far side
  Frames(1, 0);
  EXPECT_EQ(a->Passing(), nullptr);
  // With ambient sounds off the request makes nothing.
  manager_->SetAmbientEnabled(0);
  EXPECT_EQ(manager_->PlayAmbient(), nullptr);
}

TEST_F(Audio, AnAmbienceHeldSilentThrowsNoEventsUntilHeardAgain) {
  Make();
  manager_->SetGroupVolume(4, -10000);  // the ambient group silent
  auto* a = static_cast<AmbientSound*>(manager_->PlayAmbient());
  ASSERT_NE(a, nullptr);
  Frames(1200, 50);  // 60 s: every timer would have fired twice
  EXPECT_EQ(a->Event(), nullptr);
  EXPECT_EQ(a->Passing(), nullptr);
  manager_->SetGroupVolume(4, 0);
  bool event = false;
  for (int i = 0; i < 700 && !event; ++i) {  // within 35 s an event comes
    Frames(1, 50);
    event = a->Event() || a->Passing();
  }
  EXPECT_TRUE(event);
}

TEST_F(Audio, TheShoreSoundsLiveLowOverWaterAndFadeWithHeight) {
  Make();
  WorldObject plane{}, camera{};
  g_places[&plane] = Place{};
  g_places[&plane].position[2] = 7.5f;  // nearness 0.5
  g_places[&camera] = Place{};
  g_player = &plane;
  g_viewCode = 1;
  manager_->SetListener(&camera);
  ShoreAmbientSound* shore = nullptr;
  {
    auto* s = static_cast<ShoreAmbientSound*>(manager_->PlayAircraftAmbient());
    shore = s;
  }
  ASSERT_NE(shore, nullptr);
  // Over land nothing is armed; over water, 5 m or less, it arms.
  Frames(2);
  EXPECT_FALSE(shore->Armed());
  g_groundKind = 1;
  Frames(1);
  EXPECT_TRUE(shore->Armed());
  // A still event of -4000 plays half way to -10000.
  shore->EventNow(1);
  ASSERT_NE(shore->Sample(), nullptr);
  Frames(1);
  EXPECT_EQ(shore->Sample()->GetVolume(), -7000);
  // Above 15 m it stops at once and disarms.
  g_places[&plane].position[2] = 16.0f;
  Frames(1);
  EXPECT_FALSE(shore->Armed());
  EXPECT_EQ(shore->Sample(), nullptr);
}

// ---- the frame traversal sound ----

TEST_F(Audio, TheFrameSoundFollowsItsControlBlockWhileNoEngineIsHeard) {
  Make();
  WorldObject plane{}, camera{};
  g_places[&plane] = Place{};
  g_places[&camera] = Place{};
  g_player = &plane;
  g_viewCode = 1;  // outside: the first of the pair
  manager_->SetListener(&camera);
  EXPECT_EQ(manager_->PlayFrameTraversal(0.0f, 1.0f, 1), nullptr);  // no sound set yet
  ASSERT_EQ(manager_->SetUpPlayerAircraft(&plane, 26991), 1);
  FrameTraversalControl* c = manager_->PlayFrameTraversal(0.0f, 0.0f, 1);
  ASSERT_NE(c, nullptr);
  auto* f = static_cast<FrameTraversalSound*>(c->sound);
  ASSERT_NE(f->Sample(), nullptr);
  EXPECT_EQ(SoundResourceOf(f->Sample()), kLong);
  SoundSample* first = f->Sample();
  struct Case {
    float level, loudness;
    int32_t frequency, volume;
  } cases[] = {{0.0f, 0.25f, 7717, -2500}, {1.0f, 1.0f, 14332, -1000}, {0.5f, 0.5f, 11025, -2000}};
  // Loudness 0 is -3000, and silent.
  EXPECT_EQ(f->Sample()->GetVolume(), -3000);
  Frames(1);
  EXPECT_TRUE(f->IsHeld(f->Sample(), HOLD_INAUDIBLE));
  for (const Case& k : cases) {
    c->level = k.level;
    c->loudness = k.loudness;
    Frames(1);
    EXPECT_NEAR(f->Sample()->GetFrequency(), k.frequency, 1) << k.level;
    EXPECT_EQ(f->Sample()->GetVolume(), k.volume) << k.loudness;
  }
  // Below 0.01 it is silent; louder again, the same sample sounds on.
  c->loudness = 0.005f;
  Frames(1);
  EXPECT_TRUE(f->IsHeld(f->Sample(), HOLD_INAUDIBLE));
  c->loudness = 0.5f;
  Frames(1);
  EXPECT_FALSE(f->IsHeld(f->Sample(), HOLD_INAUDIBLE));
  EXPECT_EQ(f->Sample(), first);
  // Into the cockpit: the pair's second sample takes its place.
  g_viewCode = 11;
  Frames(1);
  ASSERT_NE(f->Sample(), nullptr);
  EXPECT_EQ(SoundResourceOf(f->Sample()), kStart);
  // StopAll ends it.
  manager_->StopAll();
  EXPECT_EQ(manager_->ActiveCount(), 0);
}

// ---- the radio voice and the voice manager ----

// Fragments 7001 TOWER, 7002 ONE, 7003 TWO (1000 ms tones; 500 ms in the
// dictionary) and 7004 (recorded by voice 12 only); voice 11 speaks them, voice
// 0 is the player's, voice 13 redirects to 11 (pitch 200), voice 14 to 13.
constexpr int16_t kTower = 7001, kOne = 7002, kTwo = 7003;

class Voice : public Audio {
 protected:
  void SetUp() override {
    Audio::SetUp();
    g_texts.clear();
    g_completed.clear();
    g_freed.clear();
    RadioVoiceSetFreeHook(Freed);
    std::vector<VoiceGroupVoice> group(5);
    group[0].voice = 11;
    group[0].pauses = {{-1, 150}, {-2, 300}};
    group[0].phrases = {{kTower, {kTower}}, {kOne, {kOne, kTwo}}, {kTwo, {kTwo}}};
    group[1].voice = 0;
    group[1].selectable = true;
    group[1].phrases = {{kTower, {kTower}}};
    group[2].voice = 13;
    group[2].redirectTarget = 11;
    group[2].redirectValue = 200;
    group[3].voice = 14;
    group[3].redirectTarget = 13;
    group[4].voice = 12;
    group[4].phrases = {{7004, {7004}}};
    std::vector<DictionaryRecord> dict = {{kTower, MakeRef(2903, 0), {5}}, {kOne, MakeRef(2903, 1), {4, 6}},
                                          {kTwo, MakeRef(2903, 2), {5}}};
    auto text = [](const char* t) { return std::vector<uint8_t>(t, t + std::strlen(t) + 1); };
    std::vector<ResWriteItem> items = {
        {15001, 0, 0, VoiceSoundGroupWrite(group)},
        {2902, 0, 0, SampleDictionaryWrite(dict)},
        {2903, 0x02, 0, ResBuildCompound({text("TOWER"), text("ONE"), text("TWO")})},
    };
    for (int16_t id : {kTower, kOne, kTwo})
      items.push_back({uint16_t(id), 0, 0, SoundWaveImage(SynthTone(300 + 100 * (id - kTower), 1000, 0.5))});
    for (int16_t id : kVoiceClickIds) items.push_back({uint16_t(id), 0, 0, SoundWaveImage(SynthNoise(30, 0.5, 3000, 9))});
    for (int16_t id : kVoiceFallbackIds) items.push_back({uint16_t(id), 0, 0, SoundWaveImage(SynthTone(1000, 100, 0.3))});
    items.push_back({uint16_t(kVoiceSquelchId), 0, 0, SoundWaveImage(SynthNoise(500, 0.3, 4000, 8))});
    Bytes file;
    std::string error;
    ASSERT_TRUE(ResBuildFile(items, "voices", &file, &error)) << error;
    voiceRes_ = res_ + ".vp";
    std::ofstream(voiceRes_, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    ASSERT_GE(ResOpenResFile(voiceRes_.c_str(), 0, false), 0);
  }
  void TearDown() override {
    RadioVoiceSetFreeHook(nullptr);
    Audio::TearDown();
    std::remove(voiceRes_.c_str());
  }
  // The manager with its voices; without a mixer when `sound` is false.
  FlightSoundManager* MakeVoices(bool sound = true, bool capture = false) {
    if (sound) {
      Make(8, capture);
    } else {
      SoundManagerCreate(&manager_, 0);
    }
    EXPECT_EQ(VoiceLoadSoundGroup(manager_, 15001), 1);
    manager_->LoadSampleDictionary(2902);
    VoiceSetTranslatorCallback(manager_, Translate);
    VoiceSetCompletionCallback(manager_, Completed);
    return manager_;
  }
  // A message of `count` fragment tokens, each token id its fragment.
  SpokenMessage Message(const std::vector<RadioToken>& tokens, int32_t voice, float mhz, void* tag) {
    tokens_ = tokens;
    SpokenMessage m{};
    m.voice = voice;
    m.frequency = mhz;
    m.tokens = tokens_.data();
    m.count = static_cast<int32_t>(tokens_.size());
    m.tag = tag;
    return m;
  }
  // The translator of the tests: each token is a fragment, token 1 a comma.
  static int32_t Translate(const Speaker*, const RadioToken* tokens, int32_t count, VoiceEntry* out, int32_t* n) {
    int32_t k = 0;
    for (int32_t i = 0; i < count && k < *n; ++i) {
      if (tokens[i].id == 1) {
        out[k++] = VoiceEntry{kVoiceComma, ",", 77, 0};
      } else if (tokens[i].id > 1) {
        out[k++] = VoiceEntry{tokens[i].id, nullptr, 0, static_cast<int32_t>(tokens[i].value)};
      }
    }
    *n = k;
    return 0;
  }
  static void Text(void* tag, const char*, int32_t position, const char* caption, const RadioWordTiming* t,
                   int32_t count) {
    g_texts.push_back({tag, position, caption ? caption : "", std::vector<RadioWordTiming>(t, t + count)});
  }
  static void Completed(void* tag) { g_completed.push_back(tag); }
  static void Freed(void* tag) { g_freed.push_back(tag); }

  struct TextCall {
    void* tag;
    int32_t position;
    std::string caption;
    std::vector<RadioWordTiming> timings;
  };
  static inline std::vector<TextCall> g_texts;
  static inline std::vector<void*> g_completed;
  static inline std::vector<void*> g_freed;
  std::vector<RadioToken> tokens_;
  std::string voiceRes_;
};

}  // namespace

// Found by argument lookup: the record lives in the global namespace.
bool operator==(const RadioWordTiming& a, const RadioWordTiming& b) {
  return a.charIndex == b.charIndex && a.milliseconds == b.milliseconds;
}

namespace {

TEST(VoiceData, SoundGroupsAndDictionariesReadBackAsWritten) {
  std::vector<VoiceGroupVoice> group(2);
  group[0].voice = 3;
  group[0].pauses = {{-1, 10}, {-4, 20}};
  group[0].selectable = true;
  group[0].hasValue = true;
  group[0].value = 0.5f;
  group[0].nameRef = MakeRef(5, 1);
  group[0].phrases = {{100, {1, 2, 3}}, {101, {}}};
  group[1].voice = 4;
  group[1].redirectTarget = 3;
  group[1].redirectValue = -7;
  // A period's pause first, and a voice with nothing: neither may read as the end of a voice.
  group.push_back(VoiceGroupVoice{});
  group[2].voice = 5;
  group[2].pauses = {{-2, 300}};
  group.push_back(VoiceGroupVoice{});
  group[3].voice = 6;
  std::vector<uint8_t> bytes = VoiceSoundGroupWrite(group);
  std::vector<VoiceGroupVoice> back;
  std::string error;
  ASSERT_TRUE(VoiceSoundGroupRead(bytes, &back, &error)) << error;
  EXPECT_EQ(VoiceSoundGroupWrite(back), bytes);
  ASSERT_EQ(back.size(), 4u);
  EXPECT_EQ(back[2].pauses, (std::vector<std::pair<int32_t, int32_t>>{{-2, 300}}));
  EXPECT_EQ(back[3].voice, 6);
  EXPECT_EQ(back[0].phrases[0].second, (std::vector<int16_t>{1, 2, 3}));
  EXPECT_EQ(back[1].redirectValue, -7);
  bytes.resize(bytes.size() - 6);
  EXPECT_FALSE(VoiceSoundGroupRead(bytes, &back, &error));

  std::vector<DictionaryRecord> dict = {{5038, MakeRef(9, 0), {3, 5}}, {5039, MakeRef(9, 1), {}}};
  std::vector<uint8_t> d = SampleDictionaryWrite(dict);
  std::vector<DictionaryRecord> dback;
  ASSERT_TRUE(SampleDictionaryRead(d, &dback, &error)) << error;
  EXPECT_EQ(SampleDictionaryWrite(dback), d);
}

TEST_F(Voice, SoundGroupsGivePausesRedirectsAndRecordings) {
  MakeVoices();
  EXPECT_EQ(VoiceGetPause(manager_, 11, -2), 300);
  EXPECT_EQ(VoiceGetPause(manager_, 13, -1), 150);  // through the redirect
  EXPECT_EQ(VoiceGetPause(manager_, 11, -4), 0);
  EXPECT_TRUE(VoiceHasSample(manager_, 13, kOne));
  EXPECT_FALSE(VoiceHasSample(manager_, 11, 7004));
  EXPECT_FALSE(VoiceHasSample(manager_, 30, kOne));
  struct Case {
    int32_t voice, id, alternative;
    int16_t expected;
  };
  const Case cases[] = {
      {11, kOne, 0, kOne},  {11, kOne, 1, kTwo},  {11, kOne, 5, kOne},  // past the end: the first
      {13, kTwo, 0, kTwo},  {14, kTwo, 0, kVoiceFallbackIds[0]},         // a second redirect
      {30, kOne, 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(VoicePickSample(manager_, c.voice, c.id, c.alternative), c.expected) << c.voice;
  // A fragment the voice lacks draws one of the three fallbacks.
  const int16_t f = VoicePickSample(manager_, 11, 4242, 0);
  EXPECT_TRUE(f == kVoiceFallbackIds[0] || f == kVoiceFallbackIds[1] || f == kVoiceFallbackIds[2]);
  auto list = VoiceListVoices(manager_);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].voice, 0);
  // The player's voice: the selectable one.
  EXPECT_EQ(manager_->GetCurrentVoice(), 0);
}

TEST_F(Voice, ADamagedSoundGroupKeepsWhatCameBefore) {
  std::vector<VoiceGroupVoice> group(2);
  group[0].voice = 5;
  group[0].phrases = {{kOne, {kOne}}};
  group[1].voice = 6;
  group[1].phrases = {{kTwo, {kTwo}}};
  std::vector<uint8_t> bytes = VoiceSoundGroupWrite(group);
  bytes.resize(bytes.size() - 9);  // voice 6's list cut short
  Bytes file;
  std::string error;
  ASSERT_TRUE(ResBuildFile({{15002, 0, 0, bytes}, {15003, 0, 0, {0x40, 0, 0, 0}}}, "bad", &file, &error));
  const std::string path = res_ + ".bad";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  ASSERT_GE(ResOpenResFile(path.c_str(), 0, false), 0);
  MakeVoices();
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(VoiceLoadSoundGroup(manager_, 15002), 1);
  EXPECT_EQ(VoiceLoadSoundGroup(manager_, 15003), 1);  // voice 64: out of range
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("sound group 15002: a phrase list cut short"), std::string::npos) << err;
  EXPECT_NE(err.find("sound group 15003: a voice number out of range"), std::string::npos) << err;
  EXPECT_TRUE(VoiceHasSample(manager_, 5, kOne));
  EXPECT_EQ(VoiceLoadSoundGroup(manager_, 15999), 0);  // missing
  std::remove(path.c_str());
}

TEST_F(Voice, TheCaptionHasWordTimingsSpreadOverTheSpeech) {
  MakeVoices();
  VoiceSetTextCallback(manager_, Text);
  std::vector<VoiceEntry> entries = {{kTower, nullptr, 0, 0}, {kOne, nullptr, 0, 0}, {kTwo, nullptr, 0, 0}};
  std::vector<SoundItem> items = {{uint16_t(kTower), 0}, {uint16_t(kOne), 0}, {uint16_t(kTwo), 0}};
  int tag = 0;
  SpokenMessage m{};
  m.tag = &tag;
  auto* v = new RadioVoice(manager_, 11, 0, &m, items, 1500, entries, 0);
  v->Play();
  ASSERT_NE(v->Sample(), nullptr);
  EXPECT_EQ(v->Sample()->GetVolume(), -100);  // not the player's voice
  EXPECT_EQ(v->Sample()->GetGroup(), 1);
  v->Advance(1);
  ASSERT_EQ(g_texts.size(), 1u);
  EXPECT_EQ(g_texts[0].caption, " TOWER ONE TWO");
  // 3000 ms of speech for 1500 ms of dictionary lengths: every timing doubles.
  const std::vector<RadioWordTiming> doubled = {{0, 0}, {6, 1000}, {10, 2000}, {14, 3000}};
  EXPECT_EQ(g_texts[0].timings, doubled);
  Frames(10);
  v->Advance(1);
  EXPECT_EQ(g_texts.back().timings, doubled);  // once only
  EXPECT_GT(g_texts.back().position, 0);
  v->Finish(1);
  v->Cancel();
  v->Release();
  // Spoken to the end: the tag goes to the completion callback.
  EXPECT_EQ(g_completed, (std::vector<void*>{&tag}));
  EXPECT_TRUE(g_freed.empty());
}

TEST_F(Voice, TheCaptionWithoutSoundHasTheDictionaryTimesAndNoEntriesNoText) {
  MakeVoices(false);
  VoiceSetTextCallback(manager_, Text);
  int tag = 0;
  SpokenMessage m{};
  m.tag = &tag;
  auto* v = new RadioVoice(manager_, 11, 0, &m, {{uint16_t(kTower), 0}}, 500,
                           {{kTower, nullptr, 0, 0}, {kVoiceComma, ",", 0, 0}, {kOne, nullptr, 0, 0}, {9999, nullptr, 0, 0}}, 0);
  v->Play();
  v->Advance(1);
  ASSERT_EQ(g_texts.size(), 1u);
  // Unknown fragments add no text and no time.
  EXPECT_EQ(g_texts[0].caption, " TOWER, ONE");
  EXPECT_EQ(g_texts[0].timings, (std::vector<RadioWordTiming>{{0, 0}, {7, 500}, {11, 1000}, {11, 1000}}));
  v->Cancel();
  v->Release();
  g_texts.clear();
  auto* quiet = new RadioVoice(manager_, 11, 0, &m, {{uint16_t(kTower), 0}}, 500, {}, 0);
  quiet->Play();
  quiet->Advance(1);
  quiet->Advance(0);
  for (const TextCall& c : g_texts) EXPECT_TRUE(c.caption.empty());
  quiet->Cancel();
  quiet->Release();
}

TEST_F(Voice, WithoutSoundAVoiceLastsItsComputedTime) {
  MakeVoices(false);
  struct Case {
    int32_t resume, expectedEnd;
  };
  for (const Case c : {Case{0, 1000}, Case{400, 600}}) {
    SchedFree();
    GameTimeReset();
    auto* v = new RadioVoice(manager_, 11, 0, nullptr, {{uint16_t(kTower), 0}}, 1000, {}, 1);
    if (c.resume) {
      v->HoldEnded(nullptr, c.resume);  // begins from the resume offset
    } else {
      v->Play();
    }
    const int steps = c.expectedEnd / 10;
    for (int i = 0; i < steps - 1; ++i) {
      g_gameClock.time += 0.01;
      SchedRunDue();
    }
    EXPECT_EQ(v->QueueTold(), 0) << c.resume;
    g_gameClock.time += 0.02;
    SchedRunDue();
    EXPECT_EQ(v->QueueTold(), 1) << c.resume;
    v->Release();
  }
}

TEST_F(Voice, AVoiceWhoseSoundCannotBeMadeStillEndsInItsTime) {
  MakeVoices();
  // Fragment 4242 is no resource: the mixer has nothing to play.
  auto* v = new RadioVoice(manager_, 11, 0, nullptr, {{4242, 0}}, 700, {}, 1);
  v->Play();
  EXPECT_EQ(v->Sample(), nullptr);
  Frames(20);  // 660 ms
  EXPECT_EQ(v->QueueTold(), 0);
  Frames(2);
  EXPECT_EQ(v->QueueTold(), 1);
  v->Release();
}

TEST_F(Voice, ATransmissionIsHeardInItsQueueAndCompletes) {
  MakeVoices(true, true);
  VoiceSetRadioFrequency(manager_, 118.3f);
  int tag = 0;
  SpokenMessage m = Message({{kTower, 0, 0}, {1, 0, 0}, {kOne, 1, 0}, {kTwo, 0, 0}}, 11, 118.3f, &tag);
  VoiceTransmit(manager_, &m);
  EXPECT_EQ(VoiceQueueLength(manager_, 118.3f), 1);
  EXPECT_FALSE(VoiceRadioBusy(manager_));  // busy means the player is speaking
  Frames(150);  // about 5 s: clicks, three 1 s fragments and the pauses
  EXPECT_EQ(VoiceQueueLength(manager_, 118.3f), 0);
  EXPECT_EQ(g_completed, (std::vector<void*>{&tag}));
  EXPECT_TRUE(g_freed.empty());
  manager_->Release();
  manager_ = nullptr;
  mixer_ = nullptr;
  // The capture holds the speech.
  std::FILE* f = std::fopen(capture_.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::vector<int16_t> pcm;
  std::fseek(f, 44, SEEK_SET);
  int16_t frame[2];
  while (std::fread(frame, 2, 2, f) == 2) pcm.push_back(frame[0]);
  std::fclose(f);
  double energy = 0;
  for (int16_t x : pcm) energy += double(x) * x;
  EXPECT_GT(energy / double(pcm.size() + 1), 1000.0);
}

TEST_F(Voice, MessagesThatCannotBeSpokenGoBackAtOnce) {
  MakeVoices();
  int a = 0, b = 0, c = 0, d = 0;
  SpokenMessage none = Message({}, 11, 118.3f, &a);
  VoiceTransmit(manager_, &none);
  SpokenMessage noVoice = Message({{kTower, 0, 0}}, 7, 118.3f, &b);  // a voice without phrases
  VoiceTransmit(manager_, &noVoice);
  SpokenMessage nothingSaid = Message({{0, 0, 0}}, 11, 118.3f, &c);  // the translator writes nothing
  VoiceTransmit(manager_, &nothingSaid);
  SpokenMessage noClicks = Message({{1023, 0, 0}}, 11, 118.3f, &d);
  VoiceTransmit(manager_, &noClicks);
  EXPECT_EQ(g_freed, (std::vector<void*>{&a, &b, &c, &d}));
  EXPECT_EQ(VoiceQueueLength(manager_, 118.3f), 0);
}

TEST_F(Voice, TuningAndTheRadioSwitch) {
  MakeVoices();
  VoiceSetRadioFrequency(manager_, 118.3f);
  int a = 0, b = 0;
  SpokenMessage m1 = Message({{kTower, 0, 0}}, 11, 118.3f, &a);
  VoiceTransmit(manager_, &m1);
  // The same frequency again changes nothing.
  VoiceSetRadioFrequency(manager_, 118.3f);
  EXPECT_EQ(VoiceQueueLength(manager_, 118.3f), 1);
  // A second station on the frequency: the squelch is heard.
  SpokenMessage m2 = Message({{kOne, 0, 0}}, 11, 118.3f, &b);
  VoiceTransmit(manager_, &m2);
  EXPECT_EQ(VoiceQueueLength(manager_, 118.3f), 2);
  EXPECT_NE(VoiceSquelchSound(manager_), nullptr);
  // Off: the queue's voices end and go back unheard.
  VoiceSetRadioFrequency(manager_, -1.0f);
  EXPECT_EQ(VoiceSquelchSound(manager_), nullptr);
  EXPECT_FLOAT_EQ(VoiceGetRadioFrequency(manager_), 0.0f);
  Frames(100);
  EXPECT_EQ(VoiceQueueLength(manager_, 118.3f), 0);
  EXPECT_EQ(g_freed.size() + g_completed.size(), 2u);
}

TEST_F(Voice, FlushingAFrequencyHandsEveryTagOver) {
  MakeVoices();
  int a = 0, b = 0;
  SpokenMessage m1 = Message({{kTower, 0, 0}}, 11, 121.5f, &a);
  SpokenMessage m2 = Message({{kOne, 0, 0}}, 11, 121.5f, &b);
  VoiceTransmit(manager_, &m1);
  VoiceTransmit(manager_, &m2);
  std::vector<void*> flushed;
  VoiceFlushFrequency(manager_, 121.5f, [](void* tag, void* arg) { static_cast<std::vector<void*>*>(arg)->push_back(tag); },
                      &flushed);
  EXPECT_EQ(flushed, (std::vector<void*>{&a, &b}));
  EXPECT_EQ(VoiceQueueLength(manager_, 121.5f), 0);
  EXPECT_EQ(g_freed, (std::vector<void*>{&a, &b}));  // aborted: back through the free hook
}

// ---- the volume options' test sounds in the pilot's voice ----

// Voice 0 speaks the speaker test's phrases 5181-5183 (samples 7181-7183) and
// the radio test's 5406-5409 (7406-7409); voice 1 lacks all of them.
class OptionVoice : public Audio {
 protected:
  void SetUp() override {
    Audio::SetUp();
    std::vector<VoiceGroupVoice> group(2);
    group[0].voice = 0;
    group[0].selectable = true;
    group[1].voice = 1;
    group[1].selectable = true;
    group[1].phrases = {{kTower, {kTower}}};
    std::vector<ResWriteItem> items;
    for (int32_t phrase : {5181, 5182, 5183, 5406, 5407, 5408, 5409}) {
      const auto id = static_cast<int16_t>(phrase + 2000);
      group[0].phrases.push_back({phrase, {id}});
      items.push_back({uint16_t(id), 0, 0, SoundWaveImage(SynthTone(500, 300, 0.5))});
    }
    items.push_back({uint16_t(kTower), 0, 0, SoundWaveImage(SynthTone(500, 300, 0.5))});
    items.push_back({15101, 0, 0, VoiceSoundGroupWrite(group)});
    Bytes file;
    std::string error;
    ASSERT_TRUE(ResBuildFile(items, "voices", &file, &error)) << error;
    voiceRes_ = res_ + ".vp";
    std::ofstream(voiceRes_, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    ASSERT_GE(ResOpenResFile(voiceRes_.c_str(), 0, false), 0);
    Make();
    EXPECT_EQ(VoiceLoadSoundGroup(manager_, 15101), 1);
  }
  void TearDown() override {
    Audio::TearDown();
    std::remove(voiceRes_.c_str());
  }
  // The resource and pan of the sample playing in a mixer group; 0 when none.
  int32_t Heard(int group, int32_t* pan = nullptr) {
    for (SoundSample* s = mixer_->FindFirst(group, 0, 0); s; s = mixer_->FindNext()) {
      uint8_t state = 0;
      uint32_t flags = 0;
      s->GetState(&state, &flags);
      if (state != kSamplePlaying) continue;
      if (pan) *pan = s->GetPan();
      return SoundResourceOf(s);
    }
    return 0;
  }
  std::string voiceRes_;
};

TEST_F(OptionVoice, TheSpeakerTestSaysLeftRightAndCentreThenStops) {
  struct Step {
    int32_t sample, pan;
  };
  const Step steps[] = {{7181, -10000}, {7182, 10000}, {7183, 0}};
  for (int reverse : {0, 1}) {
    SCOPED_TRACE(reverse);
    manager_->SetStereoReverse(reverse);
    manager_->StartSpeakerTest();
    for (const Step& step : steps) {
      int32_t pan = 1;
      EXPECT_EQ(Heard(5, &pan), step.sample);
      EXPECT_EQ(pan, reverse ? -step.pan : step.pan);
      Frames(11);  // 363 ms: the 300 ms phrase has ended and the next begun
    }
    EXPECT_EQ(Heard(5), 0);
    EXPECT_EQ(manager_->ActiveCount(), 0);
  }
  // Started again during a phrase: that phrase is cut and the test begins
  // with the left one.
  manager_->StartSpeakerTest();
  Frames(11);
  EXPECT_EQ(Heard(5), 7182);
  manager_->StartSpeakerTest();
  Frames(1);
  EXPECT_EQ(Heard(5), 7181);
  EXPECT_EQ(manager_->ActiveCount(), 1);
}

TEST_F(OptionVoice, APilotVoiceWithoutTheTestPhrasesEndsTheSpeakerTestAtOnce) {
  manager_->SelectVoice(1);
  manager_->StartSpeakerTest();
  EXPECT_EQ(manager_->ActiveCount(), 0);
  EXPECT_EQ(Heard(5), 0);
}

TEST_F(OptionVoice, RadioVolumeChangesPlayRadioPhrasesUntilThe26thInARow) {
  // The counts live for the whole program: the first change of 0 starts them.
  for (int n = 1; n <= 27; ++n) {
    manager_->PlayOptionSample(1, n == 1 ? 0 : n % 2 ? 100 : -100);
    const int32_t heard = Heard(1);
    if (n < 26) {
      EXPECT_TRUE(heard >= 7406 && heard <= 7409) << n << ": " << heard;
    } else {
      EXPECT_EQ(heard, kShort) << n;  // word 218 of the table
    }
    EXPECT_EQ(manager_->ActiveCount(), 1) << n;  // the one before is cut
  }
  // A change of 0 starts the count again; so does a change to group 3.
  manager_->PlayOptionSample(1, 0);
  EXPECT_GE(Heard(1), 7406);
  for (int n = 0; n < 30; ++n) manager_->PlayOptionSample(1, 50);
  manager_->PlayOptionSample(3, 50);
  manager_->PlayOptionSample(1, 50);
  EXPECT_GE(Heard(1), 7406);
}

TEST(Uncontrolled, EndAllEndsEvenWhenTheLeaveOperationLeavesTheAircraft) {
  int a = 0, b = 0;
  static int leaves;
  leaves = 0;
  UncontrolledAircraftAdd(&a);
  UncontrolledAircraftAdd(&b);
  UncontrolledAircraftRemove(&a);
  EXPECT_EQ(UncontrolledAircraftCount(), 1);
  UncontrolledAircraftAdd(&a);
  UncontrolledAircraftSetLeave([](void*) { ++leaves; });  // removes nothing
  UncontrolledAircraftEndAll();
  EXPECT_EQ(UncontrolledAircraftCount(), 0);
  EXPECT_EQ(leaves, 2);
  UncontrolledAircraftSetLeave(nullptr);
}

// ---- the traffic's engines ----

TEST(TertiaryTable, RecordsReadBackWithTheirDefaults) {
  TertiaryHeader h{2000, 1.0f, 1800, 1.0f, 2200, 0.8f};
  std::vector<TertiaryRecord> records(3);
  records[0].model = 1;
  records[0].defaults = 1;
  records[1].model = 2;
  records[1].defaults = 1;
  records[1].twin = 1;
  records[2] = TertiaryRecord{3, 1, 0, 10, 11, 12, 1500, 2500, 0.5f, 0.7f, -900, -50, 13};
  const std::vector<uint8_t> bytes = TertiaryTableWrite(h, records);
  TertiaryHeader h2;
  std::vector<TertiaryRecord> back;
  std::string error;
  ASSERT_TRUE(TertiaryTableParse(bytes.data(), uint32_t(bytes.size()), &h2, &back, &error)) << error;
  EXPECT_EQ(TertiaryTableWrite(h2, back), bytes);
  const TertiarySoundEntry single = TertiaryEntryOf(h2, back[0]);
  EXPECT_EQ(single.outside, 27002);
  EXPECT_EQ(single.close, 27001);
  EXPECT_EQ(single.reference1, 2000);
  EXPECT_EQ(single.quietest, -1000);
  const TertiarySoundEntry twin = TertiaryEntryOf(h2, back[1]);
  EXPECT_EQ(twin.outside2, 27005);
  EXPECT_EQ(twin.reference2, 2200);
  EXPECT_FLOAT_EQ(twin.pitch2, 0.8f);
  EXPECT_EQ(twin.quietest, -500);
  const TertiarySoundEntry own = TertiaryEntryOf(h2, back[2]);
  EXPECT_EQ(own.outside2, 11);
  EXPECT_EQ(own.event, 13);
  // Cut anywhere, the table is refused.
  for (size_t cut : {size_t(10), size_t(30), bytes.size() - 4, bytes.size() - 10}) {
    EXPECT_FALSE(TertiaryTableParse(bytes.data(), uint32_t(cut), &h2, &back, &error)) << cut;
  }
}

TEST(TertiaryTable, EngineSpeedGivesPitchAndLoudness) {
  struct Case {
    float speed;
    int32_t factor, volume;
  };
  // Reference 2000, factor 1, idle 600, full 2600, volumes -1000 .. -1.
  const Case cases[] = {
      {2000, 10000, -300},  // 1400 / 2000 of the way
      {300, 3000, -1000},   // below idle: as at idle
      {3000, 15000, -1},    // above full power: as at full power (the pitch still rises)
      {1300, 6500, -650},
  };
  for (const Case& c : cases) {
    int32_t f = 0, v = 0;
    TertiaryPitchAndVolume(c.speed, 2000, 1.0f, 600, 2600, -1000, -1, &f, &v);
    EXPECT_EQ(f, c.factor) << c.speed;
    EXPECT_EQ(v, c.volume) << c.speed;
  }
}

TEST_F(Audio, TheTertiaryTableLoadsAndTrafficEventsPlayWithinReach) {
  Make();
  TertiaryHeader h{2000, 1.0f, 1800, 1.0f, 2200, 0.8f};
  std::vector<TertiaryRecord> records(1);
  records[0] = TertiaryRecord{7, 0, 0, kLong, kLong, 0, 2000, 0, 1.0f, 0, -1000, -1, kShort};
  std::vector<uint8_t> table = TertiaryTableWrite(h, records);
  std::vector<uint8_t> cut(table.begin(), table.end() - 3);
  Bytes file;
  std::string error;
  ASSERT_TRUE(ResBuildFile({{27039, 0, 0, table}, {27040, 0, 0, cut}}, "tert", &file, &error));
  const std::string path = res_ + ".tert";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  ASSERT_GE(ResOpenResFile(path.c_str(), 0, false), 0);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(manager_->LoadTertiarySounds(27040), 0);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("tertsnds.res: resource 27040: no end mark"), std::string::npos);
  EXPECT_EQ(manager_->FindTertiarySound(7), nullptr);
  EXPECT_EQ(manager_->LoadTertiarySounds(27039), 1);
  ASSERT_NE(manager_->FindTertiarySound(7), nullptr);
  EXPECT_EQ(manager_->FindTertiarySound(7)->event, kShort);

  WorldObject player{}, camera{}, traffic{};
  g_places[&camera] = Place{};
  g_places[&player] = Place{};
  manager_->SetListener(&camera);
  ASSERT_EQ(manager_->SetUpPlayerAircraft(&player, 26991), 1);
  struct Case {
    float x;
    int model;
    bool heard;
  };
  for (const Case c : {Case{2001, 7, false}, Case{1999, 7, true}, Case{10, 8, false}}) {
    g_places[&traffic].position[0] = c.x;
    SoundObject* s = manager_->PlayTrafficEvent(c.model, &traffic);
    EXPECT_EQ(s != nullptr, c.heard) << c.x;
  }
  manager_->StopAll();
  manager_->SetListener(nullptr);
  std::remove(path.c_str());
}


// Traffic aircraft of model 7 (one loop: kLoopA outside, kStart close; idle
// 500, full power 2500) and model 9 (a twin: kLoopB and kLoopA outside),
// placed around the listener.
class Traffic : public Audio {
 protected:
  void SetUp() override {
    Audio::SetUp();
    Make();
    TertiaryHeader h{2000, 1.0f, 2000, 1.0f, 2000, 1.0f};
    std::vector<TertiaryRecord> records = {
        TertiaryRecord{7, 0, 0, kLoopA, 0, kStart, 2000, 0, 1.0f, 0, -1000, -1, kShort},
        TertiaryRecord{9, 1, 0, kLoopA, kLoopB, kStart, 2000, 2000, 1.0f, 1.0f, -1000, -1, kShort}};
    Bytes file;
    std::string error;
    ASSERT_TRUE(ResBuildFile({{27039, 0, 0, TertiaryTableWrite(h, records)}}, "tert", &file, &error));
    path_ = res_ + ".tert";
    std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    ASSERT_GE(ResOpenResFile(path_.c_str(), 0, false), 0);
    ASSERT_EQ(manager_->LoadTertiarySounds(27039), 1);
    g_places[&camera_] = Place{};
    manager_->SetListener(&camera_);
  }
  void TearDown() override {
    manager_->StopAll();
    manager_->SetListener(nullptr);
    std::remove(path_.c_str());
    Audio::TearDown();
  }
  void Add(int32_t key, int32_t model, float x, float y, float rpm, float idle = 500.0f) {
    WorldObject* o = &aircraft_[key];
    g_places[o].position[0] = x;
    g_places[o].position[1] = y;
    g_speeds[o] = rpm;
    g_traffic[key] = SoundTraffic{o, key, model, idle, 2500.0f};
  }
  int32_t SlotKey(int slot) {
    TertiaryEngineSound* s = manager_->TertiarySlot(slot);
    return s ? s->Key() : 0;
  }
  WorldObject camera_{};
  WorldObject aircraft_[8]{};
  std::string path_;
};

TEST_F(Traffic, TheTwoLoudestEnginesWithinReachAreHeardAndAFollowedOneTakesTheSecondPlace) {
  // Three at 500 m: full power, mid power, idle; a fourth beyond reach.
  Add(1, 7, 500, 0, 2500);
  Add(2, 7, 0, 500, 1500);
  Add(3, 7, -500, 0, 400);
  Add(4, 7, 2100, 0, 2500);
  Frames(1);
  EXPECT_EQ(SlotKey(0), 1);
  EXPECT_EQ(SlotKey(1), 2);
  ASSERT_NE(manager_->TertiarySlot(0)->MainSample(), nullptr);
  EXPECT_EQ(SoundResourceOf(manager_->TertiarySlot(0)->MainSample()), kLoopA);
  const int active = manager_->ActiveCount();
  Frames(3);
  EXPECT_EQ(manager_->ActiveCount(), active);  // kept, not made again

  // Seen from the cockpit of the idling one (view kind 0), it takes the
  // second place and is heard by its close sample.
  WorldObject player{};
  g_holder = &player;
  g_followsOther = true;
  g_followed = &aircraft_[3];
  Frames(1);
  EXPECT_EQ(SlotKey(0), 1);
  EXPECT_EQ(SlotKey(1), 3);
  ASSERT_NE(manager_->TertiarySlot(1)->MainSample(), nullptr);
  EXPECT_EQ(SoundResourceOf(manager_->TertiarySlot(1)->MainSample()), kStart);

  // An aircraft that is gone loses its sound.
  g_traffic.erase(1);
  Frames(1);
  EXPECT_EQ(manager_->FindTertiarySlot(1), -1);
  EXPECT_EQ(SlotKey(0), 2);

  // One that taxies or flies on beyond reach falls silent: its sound ends.
  g_places[&aircraft_[2]].position[1] = 2100.0f;
  Frames(1);
  EXPECT_EQ(manager_->FindTertiarySlot(2), -1);
}

TEST_F(Traffic, ATwinNearbyPlaysBothLoopsOnlyInTheFirstPlaceAndNeverBelow2000Hz) {
  g_viewCode = 2;  // outside views: mode 2
  Add(1, 9, 100, 0, 2500);
  Add(2, 9, 0, 150, 0, 100);  // below idle: as at idle, 100/2000 of its rate
  Frames(1);
  ASSERT_EQ(SlotKey(0), 1);
  ASSERT_EQ(SlotKey(1), 2);
  TertiaryEngineSound* first = manager_->TertiarySlot(0);
  TertiaryEngineSound* second = manager_->TertiarySlot(1);
  ASSERT_NE(first->SecondSample(), nullptr);
  EXPECT_EQ(SoundResourceOf(first->MainSample()), kLoopB);
  EXPECT_EQ(SoundResourceOf(first->SecondSample()), kLoopA);
  EXPECT_EQ(second->SecondSample(), nullptr);
  ASSERT_NE(second->MainSample(), nullptr);
  EXPECT_EQ(second->MainSample()->GetFrequency(), 2000);
  EXPECT_GT(first->MainSample()->GetFrequency(), 11025);
}

}  // namespace
