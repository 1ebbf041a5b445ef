/*
 * Tests the effects layer from the script that defines effects to the tasks that play them and the
 * placing of voices by distance and side. The fixture moves the process into a temporary
 * directory, so the relative "SAMPLES\" paths resolve to the WAV files and script that Samples()
 * writes there. Where playing time matters, a test raises SchedTicksRun and calls the task's run
 * itself, so durations come out in exact ticks.
 */
#include "0sfx/0sfx.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "0error/0error_testing.h"
#include "0file/0file.h"
#include "0task/0task.h"
#include "platform/internal.h"

namespace fs = std::filesystem;

namespace {

// After an effect's id come its range and voice count, then four values for each voice: sound
// index, pitch, volume and flags. The engine line thus gives voice 0 sound 0 at pitch 192 and
// volume 256, looping, and voice 1 sound 1 at volume 200 as speech.
const char* const kScript =
    "DefineSound(0, \"ENGINE\");\n"
    "DefineSound(1, \"BOOM\");\n"
    "DefineSFX(SFX_PLANE_ENGINE, 20000, 2, 0, 192, 256, LOOPING, 1, 256, 200, SPEECH);\n"
    "DefineSFX(SFX_WHEEL_GROUND2, 15000, 1, 1, 256, 128, 0);\n"
    "DefineSFX(SFX_EXPLO_BIG, 20000, 1, 1, 256, 256, 0);\n";

class ZfkSfx : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zfk_sfx_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "SAMPLES");
    old_ = fs::current_path();
    fs::current_path(dir_);
    SetSearchPath("");
    platform::internal::ResetForTests();
    TaskPoolInit();
    SfxReset();
    SchedSetPaused(false);  // takes effect at the next tick
    // One frame runs so that the lifted pause has taken effect; the counter is zeroed after it so
    // that this frame does not count in a test.
    TaskRunFrame();
    SchedTicksRun = 0;
  }
  void TearDown() override {
    TaskPoolInit();
    SoundRelease();
    SfxReset();
    platform::internal::ResetForTests();
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  // ENGINE: one second looping tone; BOOM: one second one-shot.
  void Samples() {
    std::vector<int16_t> s(11025);
    // A period of 25 samples, 12 high and 13 low, makes a 441 Hz square wave at 11025 Hz.
    for (size_t i = 0; i < s.size(); ++i) s[i] = int16_t(i % 25 < 12 ? 6000 : -6000);
    for (const char* name : {"ENGINE.WAV", "BOOM.WAV"}) {
      std::vector<uint8_t> b = WavBytes(11025, 1, s);
      std::ofstream(dir_ / "SAMPLES" / name, std::ios::binary)
          .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    }
    // The script and both WAV files must be on disk before SoundInit, which reads them to fill the
    // sound table.
    std::ofstream(dir_ / "SAMPLES" / "SFX.DSC") << kScript;
    SoundInit();
    SfxLoadDefinitions();
  }
  fs::path dir_, old_;
};

TEST_F(ZfkSfx, DefinitionsReadAndWriteBack) {
  SfxReadDefinitions("SAMPLES\\SFX.DSC", kScript);
  const SfxDef* engine = SfxGetDef(SFX_PLANE_ENGINE);
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->range, 20000);
  ASSERT_EQ(engine->voiceCount, 2);
  EXPECT_EQ(engine->voices[0].pitch, 192);
  EXPECT_EQ(engine->voices[0].flags, kVoiceLooping);
  EXPECT_EQ(engine->voices[1].flags, kVoiceSpeech);
  EXPECT_EQ(engine->voices[1].volume, 200);
  // Both wheel names are one definition.
  EXPECT_EQ(SfxGetDef(SFX_WHEEL_GROUND1), SfxGetDef(SFX_WHEEL_GROUND2));
  EXPECT_NE(SfxGetDef(SFX_WHEEL_GROUND1), nullptr);
  EXPECT_EQ(SfxGetDef(SFX_EJECT), nullptr);
  EXPECT_EQ(SfxGetDef(50), nullptr);

  // Ids without a definition keep the default entry, so copy[i].defined tells below which ids must
  // read back as null.
  SfxDef copy[kSfxDefs];
  for (int i = 0; i < kSfxDefs; ++i)
    if (const SfxDef* d = SfxGetDef(i)) copy[i] = *d;
  const char* names[2] = {"ENGINE", "BOOM"};
  const std::string text = SfxScriptText(copy, names, 2);
  SfxReadDefinitions("SAMPLES\\SFX.DSC", text);
  for (int i = 0; i < kSfxDefs; ++i) {
    const SfxDef* d = SfxGetDef(i);
    ASSERT_EQ(d != nullptr, copy[i].defined == 1) << i;
    if (!d) continue;
    EXPECT_EQ(d->range, copy[i].range);
    for (int v = 0; v < d->voiceCount; ++v) {
      EXPECT_EQ(d->voices[v].index, copy[i].voices[v].index);
      EXPECT_EQ(d->voices[v].pitch, copy[i].voices[v].pitch);
      EXPECT_EQ(d->voices[v].volume, copy[i].voices[v].volume);
      EXPECT_EQ(d->voices[v].flags, copy[i].voices[v].flags);
    }
  }
  EXPECT_EQ(SfxScriptText(copy, names, 2), text);
}

TEST_F(ZfkSfx, ScriptErrorsNameTheFile) {
  // An id past the end, a negative id, five voices where an effect holds at most four, and a value
  // left over after the single voice.
  const char* cases[] = {
      "DefineSFX(50, 20000, 1, 0, 256, 256, 0);",
      "DefineSFX(-1, 20000, 1, 0, 256, 256, 0);",
      "DefineSFX(3, 20000, 5, 0,256,256,0, 0,256,256,0, 0,256,256,0, 0,256,256,0, 0,256,256,0);",
      "DefineSFX(3, 20000, 1, 0, 256, 256, 0, 7);",
  };
  // While the catcher lives, a fatal error arrives as a FatalCaught exception, so reaching
  // ADD_FAILURE means the script was accepted.
  FatalCatcher catcher;
  for (const char* text : cases) {
    try {
      SfxReadDefinitions("SAMPLES\\SFX.DSC", text);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const FatalCaught& f) {
      EXPECT_NE(f.message.find("SAMPLES\\SFX.DSC"), std::string::npos) << f.message;
    }
  }
}

TEST_F(ZfkSfx, PlayNeedsSoundADefinitionAndASample) {
  Task* parent = TaskCreate(nullptr, nullptr, 1000, 0);
  SfxReadDefinitions("SAMPLES\\SFX.DSC", kScript);
  EXPECT_EQ(SfxPlayAt(parent, nullptr, SFX_PLANE_ENGINE, nullptr), nullptr);  // no sound yet
  Samples();
  EXPECT_EQ(SfxPlayAt(parent, nullptr, SFX_EJECT, nullptr), nullptr);  // not defined
  fs::remove(dir_ / "SAMPLES" / "BOOM.WAV");
  // The table's samples are read in SoundInit, so the deleted file goes unnoticed until the layer
  // is released and brought up again.
  SoundRelease();
  SoundInit();
  // Its only sample is missing: no task is left behind.
  EXPECT_EQ(SfxPlayAt(parent, nullptr, SFX_EXPLO_BIG, nullptr), nullptr);
  EXPECT_EQ(TaskLists.list[0][1]->priority, -1);
  Task* engine = SfxPlayAt(parent, nullptr, SFX_PLANE_ENGINE, nullptr);
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->parent, parent);
  EXPECT_EQ(engine->priority, 100);
  TaskEnd(parent);  // children end with their parent
  EXPECT_EQ(engine->priority, -1);
}

// An update callback that fixes the level at 0, which maps to an attenuation of -10000, where
// SfxApplyVoices keeps no buffer for a voice.
void Silent(SfxInstance* in, Task*) {
  for (auto& v : in->sfx.voices) v.currentVolume = 0;
}
void Loud(SfxInstance* in, Task*) {
  for (auto& v : in->sfx.voices) v.currentVolume = 256;
}

TEST_F(ZfkSfx, AFarOneShotLastsItsSampleAndALoopLastsUntilEnded) {
  Samples();
  Task* parent = TaskCreate(nullptr, nullptr, 1000, 0);
  Vec far{1e7, 0, 0};
  Task* boom = SfxPlayAt(parent, &far, SFX_EXPLO_BIG, &Silent);
  ASSERT_NE(boom, nullptr);
  EXPECT_EQ(boom->position.x, 1e7);
  SfxInstance* in = SfxInstanceOf(boom);
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(in->source, boom);
  EXPECT_EQ(in->sfx.voices[0].buffer, nullptr);
  int ticks = 0;
  // The cap of 100 ticks keeps the test from hanging if the effect never ends.
  while (boom->priority != -1 && ticks < 100) {
    ++SchedTicksRun;
    ++ticks;
    boom->run(boom);
  }
  EXPECT_EQ(ticks, 30);  // one second of sample at 30 ticks a second

  Task* engine = SfxPlayAt(parent, nullptr, SFX_PLANE_ENGINE, &Silent);
  ASSERT_NE(engine, nullptr);
  // 400 ticks are over 13 seconds, far longer than the one-second sample.
  for (int i = 0; i < 400; ++i) {
    ++SchedTicksRun;
    engine->run(engine);
  }
  EXPECT_NE(engine->priority, -1);
  in = SfxInstanceOf(engine);
  in->update = &Loud;
  ++SchedTicksRun;
  engine->run(engine);
  ASSERT_NE(in->sfx.voices[0].buffer, nullptr);
  // The engine's first voice at 192/256 of its sample's rate.
  EXPECT_EQ(platform::SoundBufferFrequency(in->sfx.voices[0].buffer), 11025u * 192 / 256);
  TaskEnd(engine);
  EXPECT_EQ(SfxInstanceOf(engine), nullptr);
}

TEST_F(ZfkSfx, SpatialiseByDistanceAndSide) {
  SfxSetWorldAudible(true);
  SfxInstance in;
  in.sfx.range = 20000;
  in.sfx.voiceCount = 1;
  in.sfx.voices[0].volume = 256;
  Matrix m;
  MatIdentity(m);
  const Vec zero{0, 0, 0};
  const struct {
    Vec source;
    int32_t volume, pan;
  } cases[] = {
      {{0, 0, 0}, 256, 0},
      {{150, 0, 0}, 254, 0},  // within 200 units: centred
      {{0, 0, 25000}, 128, 0},
      {{25000, 0, 0}, 128, 256},
      {{-25000, 0, 0}, 128, -256},
      {{0, 0, 500001}, 0, 0},
  };
  for (const auto& c : cases) {
    SfxSpatialise(&in, c.source, zero, zero, zero, m);
    EXPECT_EQ(in.sfx.voices[0].currentVolume, c.volume) << c.source.x << "," << c.source.z;
    EXPECT_EQ(in.sfx.voices[0].pan, c.pan) << c.source.x << "," << c.source.z;
  }
  // Scaling halves the voice's own volume in place, so it comes after the distance cases, which
  // need the base of 256.
  SfxScaleVolume(&in, true);
  EXPECT_EQ(in.sfx.voices[0].volume, 128);
  SfxSetWorldAudible(false);  // outside play nothing changes
  // None of the cases above yields 77, so an untouched level can be told from a recomputed one.
  in.sfx.voices[0].currentVolume = 77;
  SfxSpatialise(&in, zero, zero, zero, zero, m);
  EXPECT_EQ(in.sfx.voices[0].currentVolume, 77);
}

}  // namespace
