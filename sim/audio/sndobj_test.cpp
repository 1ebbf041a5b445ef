// Timed plays of the sound objects under the recorder, and the streamed
// standard sound.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "audio/sndsynth.h"
#include "audio/sound_test_fixture.h"
#include "audio/stdsound.h"
#include "comtools/comtools.h"
#include "recorder/recorder.h"
#include "sound/sample.h"
#include "sound/sndplay.h"

namespace {

constexpr int16_t kSecond = 300, kTwoSeconds = 301, kThreeSeconds = 302;

// A sound whose samples the test plays timed, noting when each timed play ends.
class TimedSound : public SingleSampleSound {
 public:
  explicit TimedSound(FlightSoundManager* m, bool live = false, bool gameClock = false) : SingleSampleSound(m) {
    if (live) SetLiveTiming();
    if (gameClock) EndOnGameClock();
  }
  void Begin() override {}
  void Update() override {}
  void SetMode(int) override {}
  int32_t GetPriority() override { return 300; }
  void MuteChanged(int) override {}
  void GetPosition(int, float position[3], float velocity[3]) override {
    for (int i = 0; i < 3; ++i) position[i] = velocity[i] = 0.0f;
  }
  void SampleEnded(SoundSample*) override {}
  void TimedPlayEnded(SoundSample** reference) override {
    ended.push_back({static_cast<int>(reference - samples),
                     static_cast<int>(std::lround(g_gameClock.time * 1000))});
  }
  // Plays resource `id` as sample `i`, timed.
  void PlayTimedResource(int i, int16_t id) {
    Drop(samples[i]);
    samples[i] = SoundPlayResource(GetManager()->GetMixer(), id, nullptr, nullptr);
    PlayTimed(&samples[i], 0);
  }
  static void Drop(SoundSample*& s) {
    if (!s) return;
    SoundPlayDisown(s);
    s->Stop();
    s->Release();
    s = nullptr;
  }

  SoundSample* samples[40] = {};
  std::vector<std::pair<int, int>> ended;  // {sample index, game milliseconds}

 protected:
  ~TimedSound() override {
    for (SoundSample*& s : samples) Drop(s);
  }
};

class SoundObjects : public soundtest::ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    Open("sounds.res",
         {{uint16_t(kSecond), 0, 0, SoundWaveImage(SynthTone(440, 1000, 0.5))},
          {uint16_t(kTwoSeconds), 0, 0, SoundWaveImage(SynthTone(330, 2000, 0.5))},
          {uint16_t(kThreeSeconds), 0, 0, SoundWaveImage(SynthTone(550, 3000, 0.5))}});
  }
  void TearDown() override {
    CloseRecorder();
    ManagerTest::TearDown();
  }
  void OpenRecorder(int mode) {
    CloseRecorder();
    registry_ = AggregateCreate("test", 1);
    ASSERT_EQ(RecorderCreate(registry_, mode, dir_.c_str(), "sounds.rec", kRecorderKeep), S_OK);
    ASSERT_NE(RecorderCurrent(), nullptr);
  }
  void CloseRecorder() {
    if (registry_) registry_->Destroy();
    registry_ = nullptr;
  }
  std::string Recording() {
    std::ifstream in(dir_ + "/sounds.rec", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  IAggregate* registry_ = nullptr;
};

// ---- timed plays and recorded durations ----

TEST_F(SoundObjects, ARecordingKeepsEachTimedPlayShortenedAndPlaybackEndsItThere) {
  Make();
  // Recording: the larger of 100 ms and a tenth less is kept: 1000 -> 900, 2000 -> 1900.
  OpenRecorder(kRecorderRecord);
  auto* recorded = new TimedSound(manager_);
  recorded->PlayTimedResource(0, kSecond);
  recorded->PlayTimedResource(1, kTwoSeconds);
  EXPECT_EQ(recorded->TimedCount(), 2);
  EXPECT_TRUE(recorded->IsTimed(&recorded->samples[1]));
  Frames(250);
  EXPECT_EQ(recorded->ended, (std::vector<std::pair<int, int>>{{0, 900}, {1, 1900}}));
  EXPECT_EQ(recorded->TimedCount(), 0);
  // The timer stopped each sample a little before its own end.
  uint8_t state = 0;
  uint32_t flags = 0;
  recorded->samples[1]->GetState(&state, &flags);
  EXPECT_NE(state, kSamplePlaying);
  recorded->Release();
  CloseRecorder();
  EXPECT_NE(Recording().find("ReadSoundRequest"), std::string::npos);

  // Playback: the recorded durations end plays of three seconds at the same moments.
  SchedFree();
  GameTimeReset();
  OpenRecorder(kRecorderPlayback);
  auto* played = new TimedSound(manager_);
  played->PlayTimedResource(0, kThreeSeconds);
  played->PlayTimedResource(1, kThreeSeconds);
  Frames(250);
  EXPECT_EQ(played->ended, (std::vector<std::pair<int, int>>{{0, 900}, {1, 1900}}));
  played->Release();
}

TEST_F(SoundObjects, WithoutARecorderOrWithLiveTimingNothingIsTimedOrRecorded) {
  Make();
  auto* free = new TimedSound(manager_);
  free->PlayTimedResource(0, kSecond);
  EXPECT_EQ(free->TimedCount(), 0);  // the sample ends by itself
  free->Release();
  OpenRecorder(kRecorderRecord);
  auto* live = new TimedSound(manager_, true);
  live->PlayTimedResource(0, kSecond);
  EXPECT_EQ(live->TimedCount(), 0);
  live->Release();
  CloseRecorder();
  EXPECT_EQ(Recording().find("ReadSoundRequest"), std::string::npos);
}

// A sound whose end moves the simulation on (the radio's voices) ends after
// its whole length on the game clock, recorded or not: an unrecorded run, a
// recording and its playback end it at the same moment.
TEST_F(SoundObjects, ASoundEndingOnTheGameClockEndsAtItsLengthInEveryRun) {
  Make();
  auto live = [&](int mode) {
    SchedFree();
    GameTimeReset();
    if (mode >= 0) OpenRecorder(mode);
    auto* s = new TimedSound(manager_, false, true);
    s->PlayTimedResource(0, mode == kRecorderPlayback ? kThreeSeconds : kSecond);
    s->PlayTimedResource(1, mode == kRecorderPlayback ? kThreeSeconds : kTwoSeconds);
    EXPECT_EQ(s->TimedCount(), 2);
    Frames(250);
    std::vector<std::pair<int, int>> ended = s->ended;
    s->Release();
    CloseRecorder();
    return ended;
  };
  const std::vector<std::pair<int, int>> whole = {{0, 1000}, {1, 2000}};
  EXPECT_EQ(live(-1), whole);
  EXPECT_EQ(live(kRecorderRecord), whole);
  EXPECT_NE(Recording().find("ReadSoundRequest"), std::string::npos);
  EXPECT_EQ(live(kRecorderPlayback), whole);  // the recorded lengths, not the three seconds
}

TEST_F(SoundObjects, TimedPlaysBeyondThirtyTwoStayTimed) {
  Make();
  OpenRecorder(kRecorderRecord);
  auto* s = new TimedSound(manager_);
  for (int i = 0; i < 33; ++i) s->PlayTimedResource(i, kSecond);
  EXPECT_EQ(s->TimedCount(), 33);
  EXPECT_TRUE(s->IsTimed(&s->samples[32]));
  // The same reference again is one entry, timed afresh.
  Frames(50);
  s->PlayTimedResource(32, kSecond);
  EXPECT_EQ(s->TimedCount(), 33);
  Frames(60);
  ASSERT_EQ(s->ended.size(), 32u);
  EXPECT_EQ(s->ended.front(), (std::pair<int, int>{0, 900}));
  Frames(40);
  ASSERT_EQ(s->ended.size(), 33u);
  EXPECT_EQ(s->ended.back(), (std::pair<int, int>{32, 1400}));
  EXPECT_EQ(s->TimedCount(), 0);
  s->Release();
}

// ---- the streamed standard sound ----

TEST_F(SoundObjects, AStreamedStandardSoundPlaysEachOfItsSamplesWholeAndAgain) {
  Make(true, true);
  int ends = 0;
  SoundDesc d;
  d.soundId = kSecond;
  d.alternateId = kTwoSeconds;
  d.volume = -100;
  d.streamed = 1;
  d.end = [](SoundObject*, void* user) { ++*static_cast<int*>(user); };
  d.endUser = &ends;
  manager_->SetViewKindForTest(1);
  auto* s = new StandardSound(manager_, &d);
  s->AddRef();
  s->Play();
  // The other view and back: each exchange makes a new sample of the whole resource.
  struct Step {
    int mode;
    int16_t id;
    int32_t ms;
  };
  for (const Step& step :
       {Step{1, kSecond, 1000}, Step{2, kTwoSeconds, 2000}, Step{1, kSecond, 1000}}) {
    s->SetMode(step.mode);
    ASSERT_NE(s->Sample(), nullptr) << step.mode;
    EXPECT_EQ(SoundResourceOf(s->Sample()), step.id);
    EXPECT_NEAR(s->Sample()->GetTimeLeft(), step.ms, 20) << step.id;
    Frames(10);
  }
  EXPECT_EQ(ends, 0);
  // The last one plays to its end, and only then does the sound end.
  Frames(80);
  ASSERT_NE(s->Sample(), nullptr);
  Frames(30);
  EXPECT_EQ(s->Sample(), nullptr);
  EXPECT_EQ(ends, 1);
  s->Release();
  EXPECT_EQ(manager_->ActiveCount(), 0);
  // Heard to its end: the capture's last second of sound is the resource,
  // loud in every tenth of it.
  const std::vector<uint8_t> pcm = EndCapture();
  size_t last = pcm.size() / 4;
  while (last > 0 && soundtest::Get16(pcm, (last - 1) * 4) == 0) --last;
  ASSERT_GT(last, 11025u);
  for (size_t at = last - 11025; at + 1102 <= last; at += 1102) {
    double e = 0;
    for (size_t i = at; i < at + 1102; ++i) e += std::pow(soundtest::Get16(pcm, i * 4), 2);
    EXPECT_GT(std::sqrt(e / 1102), 1000.0) << at;
  }
}

TEST_F(SoundObjects, AStreamedLoopingSoundRepeatsItsSample) {
  Make();
  SoundDesc d;
  d.soundId = d.alternateId = kSecond;
  d.volume = -100;
  d.looping = 1;
  d.streamed = 1;
  auto* s = new StandardSound(manager_, &d);
  s->Play();
  SoundSample* first = s->Sample();
  ASSERT_NE(first, nullptr);
  Frames(250);  // two and a half times round
  EXPECT_EQ(s->Sample(), first);
  uint8_t state = 0;
  uint32_t flags = 0;
  first->GetState(&state, &flags);
  EXPECT_EQ(state, kSamplePlaying);
  EXPECT_TRUE(flags & kSndFlagLooping);
  s->Cancel();
  Frames(1);
}

}  // namespace
