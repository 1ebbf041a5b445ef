/*
 * Runs the force code against the platform's scripted joystick and compares what reaches the
 * haptic device with a recorded text. Environment variables choose the input script, the record
 * file and whether joystick 0 has force feedback. The fixture gives each test an empty directory
 * with a MISC folder, since the project is looked up relative to the current directory. Tests that
 * load a project call ForceJoystick and then JoyInit before ForceLoadProject.
 */
#include "0force/0force.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "0error/0error_testing.h"
#include "0file/0file.h"
#include "0kbd/0kbd.h"
#include "platform/internal.h"

namespace fs = std::filesystem;

namespace {

// Holds the three known effects with different kinds and numbers, plus one name that must be read
// and passed over.
const char* const kProject =
    "// three effects and one the game does not use\n"
    "DefineForceEffect(\"MissileForce\", FORCE_CONSTANT, 150000, 10000, 18000, 6000);\n"
    "DefineForceEffect(\"StickForce\", FORCE_SPRING, INFINITE, 10000, 0,\n"
    "  0, 2500, 2500, 10000, 10000, 200,\n"
    "  0, 2500, 2500, 10000, 10000, 200);\n"
    "DefineForceEffect(\"VibrateForce\", FORCE_SINE, INFINITE, 8000, 0, 900, 0, 0, 20000);\n"
    "DefineForceEffect(\"Unused\", FORCE_SQUARE, 1000000, 5000, 9000, 100, 0, 0, 50000);\n";

// A file that cannot be opened gives an empty string.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ZfkForce : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test runs going on at the same time out of each other's files.
    dir_ = fs::temp_directory_path() / ("zfk_force_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "MISC");
    // Taken before the directory changes, so that TearDown can go back.
    old_ = fs::current_path();
    fs::current_path(dir_);
    SetSearchPath("");
    // Gives a joystick that is present but has no force feedback until ForceJoystick is called.
    std::ofstream(dir_ / "input.txt") << "0 joystick 0 button 0 up\n";
    setenv("PLATFORM_INPUT_SCRIPT", (dir_ / "input.txt").c_str(), 1);
    setenv("PLATFORM_HAPTIC_RECORD", (dir_ / "record.txt").c_str(), 1);
    unsetenv("PLATFORM_JOYSTICK_FORCE");
    // The resets follow the environment changes, so nothing from an earlier test or setting is
    // carried into this one.
    platform::internal::ResetForTests();
    ForceReset();
    KbdReset();
  }
  void TearDown() override {
    // Effects are released first, while the platform still has the device they were made on.
    ForceRelease();
    ForceReset();
    KbdReset();
    for (const char* v : {"PLATFORM_INPUT_SCRIPT", "PLATFORM_HAPTIC_RECORD", "PLATFORM_JOYSTICK_FORCE"})
      unsetenv(v);
    platform::internal::ResetForTests();
    // Leaves the test directory before it is removed.
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  void Project(const std::string& text) { std::ofstream(dir_ / "MISC" / "FORCE.IFR") << text; }
  // Call this before JoyInit, as the reset drops the platform state that SetUp left.
  void ForceJoystick() {
    setenv("PLATFORM_JOYSTICK_FORCE", "0", 1);
    platform::internal::ResetForTests();
  }
  std::string Record() { return ReadFile(dir_ / "record.txt"); }
  fs::path dir_, old_;
};

// Times are checked in milliseconds: 150000 us reads as 150 and the period of 20000 us as 20.
TEST_F(ZfkForce, ProjectReadsAndWritesBack) {
  ForceProject p;
  std::string fault;
  ASSERT_TRUE(ForceProjectRead("MISC\\FORCE.IFR", kProject, &p, &fault)) << fault;
  ASSERT_TRUE(p.defined[0] && p.defined[1] && p.defined[2]);
  EXPECT_EQ(p.effects[0].kind, platform::HapticKind::Constant);
  EXPECT_EQ(p.effects[0].duration, 150u);
  EXPECT_EQ(p.effects[0].direction, 18000);
  EXPECT_EQ(p.effects[0].level, 6000);
  EXPECT_EQ(p.effects[1].duration, platform::kHapticInfinite);
  EXPECT_EQ(p.effects[1].axes[1].deadBand, 200u);
  EXPECT_EQ(p.effects[2].period, 20u);
  EXPECT_EQ(p.effects[2].gain, 8000u);
  const std::string text = ForceProjectText(p);
  ForceProject again;
  ASSERT_TRUE(ForceProjectRead("again", text, &again, &fault)) << fault;
  // The two texts are compared, not the structs, so each field that ForceProjectText writes is
  // covered for the kinds used here.
  EXPECT_EQ(ForceProjectText(again), text);
  EXPECT_NE(text.find("DefineForceEffect(\"StickForce\", FORCE_SPRING, INFINITE, 10000, 0,"),
            std::string::npos);
}

// Each text has one fault, and the message must hold the offending number or names.
TEST_F(ZfkForce, DamagedProjectsSayWhatIsWrong) {
  struct Case {
    const char* text;
    const char* fault;
  };
  // Covers a bad kind, a wrong count, a bad common value, a bad value in the spring's second axis
  // and a project with no known name.
  const Case cases[] = {
      {"DefineForceEffect(\"MissileForce\", 9, 1000, 10000, 0, 1);", "unknown kind 9"},
      {"DefineForceEffect(\"MissileForce\", FORCE_CONSTANT, 1000, 10000, 0);",
       "number of values after the name: 4 (FORCE_CONSTANT takes 5)"},
      {"DefineForceEffect(\"VibrateForce\", FORCE_SINE, INFINITE, 20000, 0, 1, 0, 0, 20000);",
       "gain out of range: 20000"},
      {"DefineForceEffect(\"StickForce\", FORCE_SPRING, INFINITE, 10000, 0, 0, 2500, 2500, "
       "10000, 10000, 200, 0, 2500, 2500, 10000, -1, 200);",
       "spring saturation or dead band out of range: -1"},
      {"DefineForceEffect(\"Other\", FORCE_CONSTANT, 1000, 10000, 0, 1);",
       "none of \"MissileForce\", \"StickForce\", \"VibrateForce\" is defined"},
  };
  for (const Case& c : cases) {
    ForceProject p;
    std::string fault;
    EXPECT_FALSE(ForceProjectRead("x", c.text, &p, &fault)) << c.text;
    // Looks for a part of the message, as most faults have the effect's name in front.
    EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
  }
}

TEST_F(ZfkForce, WithoutForceFeedbackNothingIsLoadedOrPlayed) {
  // This text would end in the error box if it were read, so a quiet return shows that it was not.
  Project("not even a project");
  JoyInit();
  ASSERT_TRUE(JoyPresent());
  ForceLoadProject();  // not read: no box
  ForceSetEnabled(1);
  int32_t m = 5000;
  ForcePlayEffect(0, nullptr, &m, nullptr, 0);
  EXPECT_FALSE(ForceEffectAvailable(0));
  // The record file appears once a haptic device is used; none was opened here.
  EXPECT_FALSE(fs::exists(dir_ / "record.txt"));
}

// Follows one whole session: load, a play while off, plays of each slot, an update, stop and
// release. The record at the end must match line by line, so the order of the device calls is
// checked too.
TEST_F(ZfkForce, EffectsAreMadeFromTheProjectAndPlayed) {
  Project(kProject);
  ForceJoystick();
  JoyInit();
  ASSERT_TRUE(JoyHasForceFeedback());
  ForceLoadProject();
  EXPECT_TRUE(ForceEffectAvailable(0) && ForceEffectAvailable(1) && ForceEffectAvailable(2));
  // Switched off: nothing plays.
  int32_t jolt = 12000;
  // Leaves `jolt` at 12000, as the ready test comes before the clamp.
  ForcePlayEffect(0, nullptr, &jolt, nullptr, 0);
  ForceSetEnabled(1);
  const int32_t ahead = 0;
  ForcePlayEffect(0, &ahead, &jolt, nullptr, 0);
  EXPECT_EQ(jolt, 10000);  // clamped for the caller too
  // Entry 0 is not read for the spring; the other four are X+, X-, Y+ and Y-.
  int32_t air[5] = {0, 250, 250, 1000, 1000};
  int32_t ground[5] = {0, 900, 900, 8500, 8500};
  ForcePlayEffect(1, nullptr, air, nullptr, 0);
  // The spring already runs, so the record shows a second update but no second run.
  ForcePlayEffect(1, nullptr, ground, nullptr, 0);
  int32_t rumble = 200000;
  const int32_t period = 30000;
  ForcePlayEffect(2, nullptr, &rumble, &period, 0);
  // Update only and no period: the record has no run, and the period is back at the designed 20
  // ms, not the 30 ms of the call before. Each play starts from the design.
  ForcePlayEffect(2, nullptr, &rumble, nullptr, 1);
  ForcePlayEffect(3, nullptr, &rumble, nullptr, 0);  // no such slot
  ForceStopAll();
  ForceRelease();
  // The magnitude of 200000 is recorded as 10000, so the limit is set below ForcePlayEffect.
  EXPECT_EQ(Record(),
            "open 0\n"
            "autocenter 0\n"
            "gain 10000\n"
            "create 0 constant duration=150 gain=10000 direction=18000 level=6000\n"
            "create 1 spring duration=infinite gain=10000 direction=0 "
            "x=0,2500,2500,10000,10000,200 y=0,2500,2500,10000,10000,200\n"
            "create 2 sine duration=infinite gain=8000 direction=0 magnitude=900 offset=0 phase=0 period=20\n"
            "update 0 constant duration=150 gain=10000 direction=0 level=10000\n"
            "run 0 1\n"
            "update 1 spring duration=infinite gain=10000 direction=0 "
            "x=0,250,250,10000,10000,200 y=0,1000,1000,10000,10000,200\n"
            "run 1 infinite\n"
            "update 1 spring duration=infinite gain=10000 direction=0 "
            "x=0,900,900,10000,10000,200 y=0,8500,8500,10000,10000,200\n"
            "update 2 sine duration=infinite gain=8000 direction=0 magnitude=10000 offset=0 phase=0 period=30\n"
            "run 2 infinite\n"
            "update 2 sine duration=infinite gain=8000 direction=0 magnitude=10000 offset=0 phase=0 period=20\n"
            "stop 0\n"
            "stop 1\n"
            "stop 2\n"
            "destroy 0\n"
            "destroy 1\n"
            "destroy 2\n");
}

// The first round has no file at all; the second writes a spring with one value after the common
// four, where twelve are needed.
TEST_F(ZfkForce, MissingOrDamagedProjectEndsTheRunNamingTheFile) {
  ForceJoystick();
  JoyInit();
  FatalCatcher catcher;
  for (const char* text : {"", "DefineForceEffect(\"StickForce\", FORCE_SPRING, INFINITE, 10000, 0, 1);"}) {
    if (*text) Project(text);
    try {
      ForceLoadProject();
      // Reached if no fatal error was thrown, which the catch below would have taken.
      FAIL() << "ForceLoadProject returned";
    } catch (const FatalCaught& f) {
      EXPECT_EQ(f.caption, "Force Feedback Project Error!");
      // A result of 0 from rfind with start 0 means that the message begins with this text.
      EXPECT_EQ(f.message.rfind("Could not load IFORCE project!\nMISC\\FORCE.IFR: ", 0), 0u) << f.message;
      EXPECT_NE(f.message.find(*text ? "number of values" : "missing"), std::string::npos) << f.message;
    }
  }
}

}  // namespace
