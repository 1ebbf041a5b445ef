#include "menus/options.h"

#include <gtest/gtest.h>

#include <cmath>

#include "config/config.h"
#include "res/resacc.h"

namespace {

class OptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_init();
    ResSystemInit();
    OptionsReset();
  }
  void TearDown() override {
    OptionsReset();
    ResSystemTerm();
    config_term();
  }
  static int32_t Stored(const char* key) {
    int32_t v = -12345;
    config_get_value(key, kConfigInt, &v);
    return v;
  }
};

TEST_F(OptionsTest, LoadTakesStoredValuesOrDefaultsAndStoreWritesOnlyKeysThatExist) {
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
  OptionsRunPhase(3);
  EXPECT_EQ(OptionsGetValue(kOptRowInvulnerable), 0);
  OptionsRunPhase(4);
  EXPECT_EQ(Stored("opt_invulnerable"), 0);
  EXPECT_EQ(Stored("opt_perspective"), 1);
  EXPECT_FALSE(config_get_raw("opt_master_volume", nullptr, 0));
}

TEST_F(OptionsTest, AChangeIsStoredForTheFileAndAStoreWritesTheWordsBack) {
  OptionsRunPhase(2);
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

TEST(OptionsFormulas, VolumesGammaAndFactors) {
  EXPECT_EQ(OptionsChannelVolume(0), -10000);
  EXPECT_EQ(OptionsChannelVolume(222), -1);
  EXPECT_EQ(OptionsChannelVolume(111), (111 * 5000 - 1110000) / 222 - 1);
  EXPECT_EQ(OptionsMasterVolume(222), -1);
  EXPECT_EQ(OptionsMasterVolume(0), -555000 / 222 - 1);
  EXPECT_DOUBLE_EQ(OptionsGammaFactor(111), 1.0);
  EXPECT_NEAR(OptionsGammaFactor(0), std::sqrt(3.0), 1e-12);
  EXPECT_DOUBLE_EQ(OptionsClipFactor(222), 1.0);
  EXPECT_NEAR(OptionsClipFactor(0), 1.0 / 9.0, 1e-12);
  EXPECT_DOUBLE_EQ(OptionsDetailFactor(111), 1.0);
  EXPECT_NEAR(OptionsDetailFactor(0), std::pow(1.189, 5.0), 1e-12);
  EXPECT_NEAR(OptionsDetailFactor(222), std::pow(1.189, -2.5), 1e-12);
}

TEST_F(OptionsTest, WithoutA3DDeviceOnlySoftwareIsOfferedAndTheDeviceKeyDoesNothing) {
  // The null backend has no GL: detection finds no device.
  EXPECT_EQ(HwDeviceCount(), 0);
  OptionsRunPhase(2);
  OptionsRunRow(kOptRowHwAcceleration, 0);
  EXPECT_EQ(OptionsGetValue(kOptRowHwAcceleration), 0);
  EXPECT_FALSE(HwDeviceToggle());
  EXPECT_EQ(HwDeviceSelected(), 0);
  char name[64];
  EXPECT_EQ(HwDeviceName(name, sizeof name), 2);  // no 3D support at all
}

}  // namespace
