// Shared by the sound-object and voice tests: a flight sound manager over a
// mixer on the null device (or none), clocks the test moves, and resource
// files written into a directory of the test's own.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audio/flsndmgr.h"
#include "res/resacc.h"
#include "res/resfile.h"
#include "shell/gametime.h"
#include "sound/test_fixture.h"

namespace soundtest {

class ManagerTest : public MixerTest {
 protected:
  void SetUp() override {
    MixerTest::SetUp();
    GameTimeReset();
    SchedFree();
    ResSystemInit();
    // One directory per test: CTest runs the tests of a binary side by side.
    dir_ = ::testing::TempDir() + "soundobj_" + std::to_string(getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    EndManager();
    ResSystemTerm();
    SchedFree();
    std::filesystem::remove_all(dir_);
    MixerTest::TearDown();
  }

  // Writes a resource file of `items` into the test's directory; its path.
  std::string Write(const std::string& name, const std::vector<ResWriteItem>& items) {
    std::vector<uint8_t> file;
    std::string error;
    EXPECT_TRUE(ResBuildFile(items, "test", &file, &error)) << error;
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    return path;
  }
  // As Write, and opened.
  void Open(const std::string& name, const std::vector<ResWriteItem>& items) {
    ASSERT_GE(ResOpenResFile(Write(name, items).c_str(), 0, false), 0);
  }

  // The manager, with a mixer of 8 channels unless `sound` is false.
  FlightSoundManager* Make(bool sound = true, bool capture = false) {
    if (sound) {
      EXPECT_EQ(MixerTest::Make(8, Pcm(11025, 16, 2), capture), kMixInitOk);
    }
    SoundManagerCreate(&manager_, 0);
    if (sound) manager_->UseMixer(mixer_);
    return manager_;
  }

  // Releases the manager, and with it its mixer.
  void EndManager() {
    if (manager_) manager_->Release();
    manager_ = nullptr;
    mixer_ = nullptr;
  }
  // Ends the manager and returns the data chunk of the capture.
  std::vector<uint8_t> EndCapture() {
    EndManager();
    std::ifstream in(capture_, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    return file.size() < 44 ? std::vector<uint8_t>{}
                            : std::vector<uint8_t>(file.begin() + 44, file.end());
  }

  // Moves both clocks on, running the frame as the loop client does.
  void Frames(int n, int ms = 10) {
    for (int i = 0; i < n; ++i) {
      gNow += ms;
      g_gameClock.time += ms / 1000.0;
      SchedRunDue();
      if (manager_) manager_->Update();
    }
  }

  FlightSoundManager* manager_ = nullptr;
  std::string dir_;
};

}  // namespace soundtest
