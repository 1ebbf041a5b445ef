// The fixture of the sound tests: a mixer on the null device, a clock the
// tests move, a small sound file, and the state of the world's fakes (the
// fakes themselves are in audio_test.cpp).
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <unistd.h>

#include "atc/random.h"
#include "audio/engsound.h"
#include "audio/ambient.h"
#include "audio/fixsound.h"
#include "audio/flsndmgr.h"
#include "audio/sndsynth.h"
#include "audio/srcsound.h"
#include "audio/sndworld.h"
#include "audio/stdsound.h"
#include "audio/stress.h"
#include "audio/ptsound.h"
#include "audio/traverse.h"
#include "audio/weather.h"
#include "audio/radiovoice.h"
#include "audio/tertiary.h"
#include "audio/tertsound.h"
#include "audio/voicedata.h"
#include "audio/voicemgr.h"
#include "res/resacc.h"
#include "res/resfile.h"
#include "shell/gametime.h"
#include "sound/mixer.h"
#include "sound/sample.h"
#include "sound/sndplay.h"
#include "sound/test_fixture.h"
#include "world/objects.h"

namespace audiotest {

struct Place {
  float position[3] = {};
  float matrix[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  float velocity[3] = {};
};
inline std::map<WorldObject*, Place> g_places;
inline WorldObject* g_holder = nullptr;
inline float g_rpm = 0.0f;
inline int32_t g_engineCount = 1;
inline float g_ground = 0.0f;
inline int32_t g_viewCode = 11;
inline std::map<WorldObject*, float> g_speeds;  // by aircraft; others run at g_rpm
inline std::map<int32_t, SoundTraffic> g_traffic;  // by key
inline WorldObject* g_followed = nullptr;
inline bool g_followsOther = false;
inline int g_groundKind = 0;
inline WorldObject* g_player = nullptr;
inline float g_airspeed = 0.0f;
inline float g_stress = 0.0f;
inline float g_precipitation = 0.0f;
inline int g_timeKind = 2;

using Bytes = std::vector<uint8_t>;

constexpr int16_t kLoopA = 100, kLoopB = 101, kStart = 102, kWind = 103, kFail = 110, kShort = 120,
                  kLong = 121;

inline void Put16At(Bytes& b, int at, int16_t v) {
  b[size_t(at)] = uint8_t(v);
  b[size_t(at) + 1] = uint8_t(uint16_t(v) >> 8);
}
inline void Put32At(Bytes& b, int at, int32_t v) {
  Put16At(b, at, int16_t(v));
  Put16At(b, at + 2, int16_t(uint32_t(v) >> 16));
}

inline AircraftSoundSet DemoSet() {
  AircraftSoundSet s;
  s.viewAttenuation[0] = s.viewAttenuation[1] = 1.0f;
  s.engineKind = 1;
  s.startSpeed = 600.0f;
  s.startShortening = 0.0f;
  s.windDownLength = 1.0f;
  s.runThreshold1 = 500.0f;
  s.pitchA = s.pitchB = 1.0f;
  s.runA[0] = s.runA[1] = kLoopA;
  s.runB1[0] = s.runB1[1] = kLoopB;
  // Loop A sounds below 2500 rpm and gives way to loop B above 3000.
  s.aFadeStart = s.bFadeStart = 2500.0f;
  s.aFadeEnd = s.bFadeEnd = 3000.0f;
  s.aReference = s.bReference = 2000.0f;
  s.aVolume1 = -10000;
  s.aVolume2 = -300;
  s.bVolume1 = -10000;
  s.bVolume2 = -1500;
  s.start1[0] = s.start1[1] = kStart;
  s.windDown1[0] = s.windDown1[1] = kWind;
  s.motion[0] = kShort;
  s.partLoop = kLong;
  s.motionVolume = -1000;
  const float stressThreshold = 0.5f;
  std::memcpy(&s.reserved[4], &stressThreshold, sizeof stressThreshold);
  return s;
}

class Audio : public soundtest::MixerTest {
 protected:
  void SetUp() override {
    MixerTest::SetUp();
    g_places.clear();
    g_holder = nullptr;
    g_rpm = 0.0f;
    g_engineCount = 1;
    g_ground = 0.0f;
    g_viewCode = 11;
    g_player = nullptr;
    g_stress = 0.0f;
    g_groundKind = 0;
    g_airspeed = 0.0f;
    g_speeds.clear();
    g_traffic.clear();
    g_followed = nullptr;
    g_followsOther = false;
    // The sounds draw from the shared generator: every test starts it alike,
    // so that none depends on what the tests before it drew.
    RandomSetSeed(0);
    GameTimeReset();
    SchedFree();
    ResSystemInit();
    Bytes table(kSoundTableBytes, 0);
    Put16At(table, 10, kFail);
    Put16At(table, 12, kFail);
    Put16At(table, 14, kFail);
    Put32At(table, 16, -500);
    Put16At(table, 62, kShort);
    Put16At(table, 64, kShort);
    Put16At(table, 180, kShort);
    Put16At(table, 202, kLong);
    Put16At(table, 218, kShort);
    Put16At(table, 220, kShort);
    Put16At(table, 234, kShort);
    for (int at : {194, 196, 200}) Put16At(table, at, kShort);
    Put16At(table, 66, kLong);
    Put16At(table, 74, kLong);  // point traversal, kind 3 (a scrape); kind 1 is left without a sample
    for (int at : {186, 188, 190, 206, 208, 210, 212, 214}) Put16At(table, at, kLong);  // ambiences
    Put16At(table, 54, kLong);  // frame traversal, type 1: outside, cockpit
    Put16At(table, 56, kStart);
    Put16At(table, 34, kLong);  // the stress loop, at -1000
    Put32At(table, 36, -1000);
    for (int i = 0; i < 4; ++i) Put16At(table, 2 + 2 * i, int16_t(kFail + i));
    Put16At(table, 182, kLong);
    Put16At(table, 184, kLong);
    Put16At(table, 86, kWind);  // rain in the cockpit, heavy and light
    Put16At(table, 88, kStart);
    Put16At(table, 150, kLong);
    Put16At(table, 152, kLong);
    for (int at : {154, 156, 158, 160, 166, 168, 170, 172}) Put16At(table, at, kShort);
    Put32At(table, 162, -200);
    Put32At(table, 174, -500);
    AircraftSoundSet set = DemoSet();
    Adjust(table, set);
    std::vector<ResWriteItem> items = {
        {2777, 0, 0, table},
        {uint16_t(kLoopA), 0, 0, SoundWaveImage(SynthTone(200, 1000, 0.5))},
        {uint16_t(kLoopB), 0, 0, SoundWaveImage(SynthNoise(1000, 0.3, 500, 7))},
        {uint16_t(kStart), 0, 0, SoundWaveImage(SynthSweep(100, 300, 300, 0.5))},
        {uint16_t(kWind), 0, 0, SoundWaveImage(SynthSweep(300, 100, 300, 0.5))},
        {uint16_t(kFail), 0, 0, SoundWaveImage(SynthNoise(200, 0.5, 2000, 3))},
        {uint16_t(kFail + 1), 0, 0, SoundWaveImage(SynthNoise(200, 0.5, 2000, 4))},
        {uint16_t(kFail + 2), 0, 0, SoundWaveImage(SynthNoise(200, 0.5, 2000, 5))},
        {uint16_t(kFail + 3), 0, 0, SoundWaveImage(SynthNoise(200, 0.5, 2000, 6))},
        {uint16_t(kShort), 0, 0, SoundWaveImage(SynthTone(440, 100, 0.5))},
        {uint16_t(kLong), 0, 0, SoundWaveImage(SynthTone(330, 2000, 0.5))},
        {26991, 0, 0, AircraftSoundSetWrite(set)},
    };
    Bytes file;
    std::string error;
    ASSERT_TRUE(ResBuildFile(items, "sounds", &file, &error)) << error;
    // One file per test: CTest runs the tests of this binary side by side.
    char name[200];
    std::snprintf(name, sizeof name, "audio_test_%d_%s.res", static_cast<int>(getpid()),
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    res_ = ::testing::TempDir() + name;
    std::ofstream(res_, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    ASSERT_GE(ResOpenResFile(res_.c_str(), 0, false), 0);
  }
  // Lets a derived fixture change the table and the sound set first.
  virtual void Adjust(Bytes&, AircraftSoundSet&) {}
  void TearDown() override {
    if (manager_) manager_->Release();
    manager_ = nullptr;
    mixer_ = nullptr;  // the manager released it
    ResSystemTerm();
    SchedFree();
    std::remove(res_.c_str());
    MixerTest::TearDown();
  }
  // A manager with a mixer of `channels` channels and the table loaded.
  FlightSoundManager* Make(int channels = 8, bool capture = false) {
    EXPECT_EQ(MixerTest::Make(channels, soundtest::Pcm(11025, 16, 2), capture), kMixInitOk);
    SoundManagerCreate(&manager_, 0);
    manager_->UseMixer(mixer_);
    EXPECT_EQ(manager_->LoadSoundTable(2777), 1);
    return manager_;
  }
  // Moves both clocks on, running the frame as the loop client does.
  void Frames(int n, int ms = 33) {
    for (int i = 0; i < n; ++i) {
      soundtest::gNow += ms;
      g_gameClock.time += ms / 1000.0;
      SchedRunDue();
      manager_->Update();
    }
  }
  StandardSound* Play(int16_t id, int32_t priority, int looping = 0, SoundObject** handle = nullptr) {
    SoundDesc d;
    d.soundId = d.alternateId = id;
    d.priority = priority;
    d.looping = looping;
    d.volume = -100;
    if (handle) {
      d.end = FlightSoundManager::ClearHandleOnEnd;
      d.endUser = handle;
    }
    auto* s = new StandardSound(manager_, &d);
    if (handle) *handle = s;
    s->Play();
    return s;
  }
  int CountWithChannel() {
    int n = 0;
    for (SoundSample* s = mixer_->FindFirst(kMixGroupAll, kSndFlagHasChannel, 0); s; s = mixer_->FindNext()) ++n;
    return n;
  }

  // Handles live in the fixture: the manager clears them when it ends the
  // sounds, which may be after the test body.
  SoundObject*& H(int i) { return handles_[i]; }

  FlightSoundManager* manager_ = nullptr;
  std::string res_;
  SoundObject* handles_[16] = {};
};

}  // namespace audiotest
