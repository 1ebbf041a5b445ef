/*
 * Runs the option rows through their phases (load, defaults, store, user change, apply) and checks
 * four places where the result shows: the words, the row labels, the configuration keys and the
 * sound manager. The fixture brings up the configuration store and the resource system for each of
 * its tests, so a test plants keys as text, runs a phase and reads back what happened. The volume,
 * gamma and detail formulas are checked on their own, without the fixture.
 */
#include "menus/options.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/flsndmgr.h"
#include "audio/voicedata.h"
#include "audio/voicemgr.h"
#include "config/config.h"
#include "res/resacc.h"
#include "res/resfile.h"

namespace {

class OptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_init();
    ResSystemInit();
    OptionsReset();
  }
  // Takes things down in the reverse order of SetUp: the options are reset while the resource
  // system and the configuration store are still up.
  void TearDown() override {
    OptionsReset();
    ResSystemTerm();
    config_term();
  }
  // The start value -12345 is one that no test expects, so a lookup that writes nothing fails the
  // comparison instead of passing as 0.
  static int32_t Stored(const char* key) {
    int32_t v = -12345;
    config_get_value(key, kConfigInt, &v);
    return v;
  }
};

TEST_F(OptionsTest, LoadTakesStoredValuesOrDefaultsAndStoreWritesOnlyKeysThatExist) {
  // Only these two keys exist. The store phase later has to write both of them and must not create
  // opt_master_volume, although that row holds a word as well.
  config_set_text("opt_invulnerable", "1", kConfigLevelFile);
  config_set_text("opt_perspective", "2", kConfigLevelFile);
  OptionsRunPhase(2);
  EXPECT_EQ(OptionsGetValue(kOptRowInvulnerable), 1);
  EXPECT_EQ(OptionsGetValue(kOptRowPerspective), 2);
  EXPECT_EQ(OptionsGetValue(kOptRowMasterVolume), 222);  // default
  EXPECT_EQ(OptionsGetValue(kOptRowVideoResolution), 2);
  // The words lie in the record's order: master volume first, perspective the 11th.
  EXPECT_EQ(OptionsGetValues().word[0], 222);
  EXPECT_EQ(OptionsGetValues().word[10], 2);
  // Defaults change the words only; the keys follow in phase 4, where perspective goes from the
  // planted 2 to its default 1.
  OptionsRunPhase(3);
  EXPECT_EQ(OptionsGetValue(kOptRowInvulnerable), 0);
  OptionsRunPhase(4);
  EXPECT_EQ(Stored("opt_invulnerable"), 0);
  EXPECT_EQ(Stored("opt_perspective"), 1);
  EXPECT_FALSE(config_get_raw("opt_master_volume", nullptr, 0));
}

// Covers both ends of a range and a value inside it: perspective runs 0 to 2, so -3 loads as 0,
// 100000 as 2, and 2 stays.
TEST_F(OptionsTest, LoadedValuesOutsideTheirRowsRangeTakeItsNearestEnd) {
  struct Case {
    const char* key;
    int row;
    const char* stored;
    int32_t loaded;
  } cases[] = {
      {"opt_perspective", kOptRowPerspective, "-3", 0},
      {"opt_perspective", kOptRowPerspective, "100000", 2},
      {"opt_perspective", kOptRowPerspective, "2", 2},
      {"opt_video_resolution", kOptRowVideoResolution, "99", 3},
      {"opt_video_resolution", kOptRowVideoResolution, "0", 0},
      {"opt_master_volume", kOptRowMasterVolume, "300", 222},
      {"opt_sfx_volume", kOptRowSfxVolume, "-1", 0},
      {"opt_invulnerable", kOptRowInvulnerable, "7", 1},
      {"opt_hw_acceleration", kOptRowHwAcceleration, "1", 1},  // kept, though no device is here
  };
  for (const Case& c : cases) {
    config_set_text(c.key, c.stored, kConfigLevelFile);
    OptionsRunPhase(2);
    EXPECT_EQ(OptionsGetValue(c.row), c.loaded) << c.key << " " << c.stored;
    // Removes the key so that the next case starts with only its own key planted.
    config_unset(c.key);
  }
}

TEST_F(OptionsTest, AChangeIsStoredForTheFileAndAStoreWritesTheWordsBack) {
  OptionsRunPhase(2);
  // A copy, not a reference: the changes below must not reach it, which the last check of this
  // test relies on.
  const GameOptions kept = OptionsGetValues();
  OptionsRunRow(kOptRowInvulnerable, 0);   // toggle
  OptionsRunRow(kOptRowPerspective, 0);    // choice: 1 -> 2
  OptionsRunRow(kOptRowPerspective, 0);    // 2 -> 0, wrapping
  EXPECT_EQ(OptionsGetValue(kOptRowInvulnerable), 1);
  EXPECT_EQ(OptionsGetValue(kOptRowPerspective), 0);
  EXPECT_EQ(Stored("opt_invulnerable"), 1);
  EXPECT_EQ(config_get_level("opt_invulnerable"), kConfigLevelFile);
  // Stored as typed: a store of the words writes them over whatever the
  // keys hold (Cancel stores the kept words this way).
  config_set_text("opt_invulnerable", "0", kConfigLevelTyped);
  OptionsRunPhase(4);
  EXPECT_EQ(Stored("opt_invulnerable"), 1);
  EXPECT_EQ(kept.word[15], 0);
}

TEST_F(OptionsTest, ThePilotVoiceStepsThroughThePlayersVoicesOfThePacksByName) {
  // Voices 0 "Alex" and 3 "Sam" are the player's to choose; 11 (a
  // controller's) is not offered.
  std::vector<VoiceGroupVoice> group(3);
  // The voices are listed as 0, 11, 3. Voice 11 stays unselectable and gets no name, so a step
  // from 0 has to jump over it to 3.
  group[0].voice = 0;
  group[0].selectable = true;
  group[0].nameRef = MakeRef(2903, 0);
  group[1].voice = 11;
  group[2].voice = 3;
  group[2].selectable = true;
  group[2].nameRef = MakeRef(2903, 1);
  for (VoiceGroupVoice& v : group) v.phrases = {{7001, {7001}}};
  // The extra byte keeps the terminating zero, so each name is stored as a complete C string.
  auto text = [](const char* t) { return std::vector<uint8_t>(t, t + std::strlen(t) + 1); };
  std::vector<uint8_t> file;
  std::string error;
  // The name references made above are item numbers in resource 2903, so the order here matters:
  // item 0 is "Alex" and item 1 is "Sam".
  ASSERT_TRUE(ResBuildFile({{15001, 0, 0, VoiceSoundGroupWrite(group)},
                            {2903, 0x02, 0, ResBuildCompound({text("Alex"), text("Sam")})}},
                           "voices", &file, &error))
      << error;
  // The process id keeps test processes running at the same time from writing the same file.
  const std::string path = ::testing::TempDir() + "options_voices_" + std::to_string(getpid()) + ".res";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(file.data(), 1, file.size(), f);
  std::fclose(f);
  ASSERT_GE(ResOpenResFile(path.c_str(), 0, false), 0);
  FlightSoundManager* m = nullptr;
  SoundManagerCreate(&m, 0);
  ASSERT_EQ(VoiceLoadSoundGroup(m, 15001), 1);

  OptionsRunPhase(2);
  EXPECT_EQ(OptionsGetValue(kOptRowPilotVoice), 0);
  EXPECT_NE(std::string(OptionsLabel(kOptRowPilotVoice)).find("Alex"), std::string::npos);
  OptionsRunRow(kOptRowPilotVoice, 0);
  EXPECT_EQ(OptionsGetValue(kOptRowPilotVoice), 3);
  EXPECT_NE(std::string(OptionsLabel(kOptRowPilotVoice)).find("Sam"), std::string::npos);
  EXPECT_EQ(Stored("opt_pilot_voice"), 3);
  EXPECT_EQ(m->GetCurrentVoice(), 3);
  OptionsRunRow(kOptRowPilotVoice, 0);  // wraps past 11
  EXPECT_EQ(OptionsGetValue(kOptRowPilotVoice), 0);
  EXPECT_EQ(m->GetCurrentVoice(), 0);
  // A stored voice no pack offers any more steps to the first one.
  config_set_text("opt_pilot_voice", "7", kConfigLevelFile);
  OptionsRunPhase(2);
  OptionsRunRow(kOptRowPilotVoice, 0);
  EXPECT_EQ(OptionsGetValue(kOptRowPilotVoice), 0);

  m->Release();
  std::remove(path.c_str());
}

// Loading alone must reach the mixer, with no separate apply phase. Rows without a planted key
// pass on their defaults, here 206 for effects and 185 for engines.
TEST_F(OptionsTest, TheSoundRowsReachTheMixerWhenLoadedAndWhenChanged) {
  FlightSoundManager* m = nullptr;
  SoundManagerCreate(&m, 0);
  ASSERT_EQ(m->Init(), 1);
  config_set_text("opt_master_volume", "111", kConfigLevelFile);
  config_set_text("opt_radio_volume", "0", kConfigLevelFile);
  config_set_text("opt_stereo_reverse", "1", kConfigLevelFile);
  OptionsRunPhase(2);
  struct Case {
    int group;  // -1 the master volume
    int32_t volume;
  };
  const Case cases[] = {{-1, OptionsMasterVolume(111)},
                        {0, OptionsChannelVolume(206)},  // effects, by default
                        {3, OptionsChannelVolume(185)},  // engines
                        {1, -10000}};                    // the radio, silenced
  for (const Case& c : cases) EXPECT_EQ(c.group < 0 ? m->GetMasterVolume() : m->GetGroupVolume(c.group), c.volume) << c.group;
  EXPECT_EQ(m->GetPanSign(), -1);
  // The screen's changes follow at once.
  OptionsRunRow(kOptRowStereoReverse, 0);
  EXPECT_EQ(m->GetPanSign(), 1);
  // Sets the word without saving the key; phase 1 on the next line then applies it. The full
  // slider value 222 gives -1.
  OptionsSetValue(kOptRowMasterVolume, 222, 0);
  OptionsRunRow(kOptRowMasterVolume, 1);
  EXPECT_EQ(m->GetMasterVolume(), -1);
  m->Release();
}

TEST(OptionsFormulas, VolumesGammaAndFactors) {
  // Silence is a special case: the line through the other values would give -1110000 / 222 - 1 =
  // -5001 at 0, not -10000.
  EXPECT_EQ(OptionsChannelVolume(0), -10000);
  EXPECT_EQ(OptionsChannelVolume(222), -1);
  // Worked out: (555000 - 1110000) / 222 - 1 = -2501. The master slider gives that same volume at
  // 0, so its lowest setting is not silence.
  EXPECT_EQ(OptionsChannelVolume(111), (111 * 5000 - 1110000) / 222 - 1);
  EXPECT_EQ(OptionsMasterVolume(222), -1);
  EXPECT_EQ(OptionsMasterVolume(0), -555000 / 222 - 1);
  EXPECT_DOUBLE_EQ(OptionsGammaFactor(111), 1.0);
  EXPECT_NEAR(OptionsGammaFactor(0), std::sqrt(3.0), 1e-12);
  EXPECT_DOUBLE_EQ(OptionsClipFactor(222), 1.0);
  EXPECT_NEAR(OptionsClipFactor(0), 1.0 / 9.0, 1e-12);
  EXPECT_DOUBLE_EQ(OptionsDetailFactor(111), 1.0);
  // The exponent falls from 5 to 0 over the lower half of the slider but only from 0 to -2.5 over
  // the upper half, giving factors of about 2.38 at 0 and 0.65 at 222.
  EXPECT_NEAR(OptionsDetailFactor(0), std::pow(1.189, 5.0), 1e-12);
  EXPECT_NEAR(OptionsDetailFactor(222), std::pow(1.189, -2.5), 1e-12);
}

TEST_F(OptionsTest, WithoutA3DDeviceOnlySoftwareIsOfferedAndTheDeviceKeyDoesNothing) {
  // The null backend has no GL: detection finds no device.
  EXPECT_EQ(HwDeviceCount(), 0);
  OptionsRunPhase(2);
  // A user change must leave the row at 0 here, whereas a stored 1 is kept on loading even without
  // a device.
  OptionsRunRow(kOptRowHwAcceleration, 0);
  EXPECT_EQ(OptionsGetValue(kOptRowHwAcceleration), 0);
  EXPECT_FALSE(HwDeviceToggle());
  EXPECT_EQ(HwDeviceSelected(), 0);
  char name[64];
  EXPECT_EQ(HwDeviceName(name, sizeof name), 2);  // no 3D support at all
}

}  // namespace
