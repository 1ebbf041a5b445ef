// Shared by the input tests: every test starts with empty queues, no mouse,
// no joystick driver, no recorder and the platform in its start state.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "appcore/winmsg.h"
#include "input/inglue.h"
#include "input/joyleg.h"
#include "input/kbd.h"
#include "input/mouse.h"
#include "platform/internal.h"
#include "qm/reclink.h"

namespace input_test {

// Records every value streamed through it; in playback it hands out the
// values queued in `replay` by type instead.
class FakeRecorder final : public IRecorderLink {
 public:
  struct Item {
    std::string type;
    std::vector<uint8_t> bytes;
  };
  int GetMode() override { return mode; }
  int Stream(void* data, uint32_t size, const char* type) override {
    auto* p = static_cast<uint8_t*>(data);
    if (mode == kRecorderPlayback) {
      for (size_t i = 0; i < replay.size(); ++i) {
        if (replay[i].type == type && replay[i].bytes.size() == size) {
          std::copy(replay[i].bytes.begin(), replay[i].bytes.end(), p);
          replay.erase(replay.begin() + static_cast<long>(i));
          break;
        }
      }
    }
    items.push_back({type, std::vector<uint8_t>(p, p + size)});
    return 0;
  }
  int mode = kRecorderRecord;
  std::vector<Item> items;
  std::vector<Item> replay;
};

inline FakeRecorder*& CurrentFake() {
  static FakeRecorder* fake = nullptr;
  return fake;
}

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetAll(); }
  void TearDown() override { ResetAll(); }

  void UseRecorder(FakeRecorder* recorder) {
    CurrentFake() = recorder;
    RecorderSetFinder([]() -> IRecorderLink* { return CurrentFake(); });
  }

  static void ResetAll() {
    RecorderSetFinder(nullptr);
    CurrentFake() = nullptr;
    KbReset();
    MouseReset();
    InputGlueReset();
    JoyDriverReset();
    WinMessagesReset();
    platform::internal::ResetForTests();
  }
};

}  // namespace input_test
