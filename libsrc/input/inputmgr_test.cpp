/*
 * Drives the input manager and its joysticks from a scripted platform instead of real hardware.
 * Start writes the script to a temporary file, names it in PLATFORM_INPUT_SCRIPT, resets the
 * platform and then runs the registry's Init, which looks for the joysticks. The tests find
 * devices by type, read them through Read or directly, and move the script on with Frame. The last
 * test needs none of this and handles a bare joystick.
 */
#include "input/inputmgr.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/display.h"
#include "test_fixture.h"

namespace {

using input_test::FakeRecorder;
using input_test::InputTest;

class InputManagerTest : public InputTest {
 protected:
  // A failed ASSERT leaves Start early, so each pointer is checked before use. The manager's
  // reference goes first, while the registry it was queried from still exists.
  void TearDown() override {
    if (manager_) manager_->Release();
    if (registry_) {
      registry_->End();
      registry_->Destroy();
    }
    AppSetAggregate(nullptr);
    if (surface_) platform::SurfaceDestroy(surface_);
    unsetenv("PLATFORM_INPUT_SCRIPT");
    std::filesystem::remove(script_);
    InputTest::TearDown();
  }

  // `addMore` adds further members before the registry's Init.
  void Start(const std::string& script, void (*addMore)(IAggregate*) = nullptr) {
    // The process id keeps test processes that run side by side from sharing a script.
    script_ = std::filesystem::temp_directory_path() / ("inputmgr_test_" + std::to_string(getpid()) + ".txt");
    // The temporary stream closes at the end of the statement, so the whole script is on disk
    // before Init.
    std::ofstream(script_) << script;
    setenv("PLATFORM_INPUT_SCRIPT", script_.c_str(), 1);
    platform::internal::ResetForTests();
    registry_ = AggregateCreate("Application Aggregate", 1);
    AppSetAggregate(registry_);
    ASSERT_EQ(InputManagerCreate(registry_), S_OK);
    // Members added here take part in the same Init pass as the manager.
    if (addMore) addMore(registry_);
    registry_->Init();
    manager_ = AppQuery<IInputManager>(&IID_IInputManager);
    ASSERT_NE(manager_, nullptr);
  }

  // The cast holds because the tests pass positions found under IID_IJoystick. No reference is
  // added, so the result must not be released.
  IJoystick* Joystick(InputDevicePos pos) { return static_cast<IJoystick*>(manager_->GetDevice(pos)); }

  // The first read acquires the device and fails.
  DIJoystickState Read(IJoystick* j) {
    DIJoystickState s;
    if (j->ReadState(&s) != S_OK) {
      EXPECT_EQ(j->ReadState(&s), S_OK);
    }
    return s;
  }

  // Moves the script on by one frame: a line that starts with 1 takes effect after the first call.
  // The surface is made once and kept for TearDown.
  void Frame() {
    if (!surface_) surface_ = platform::SurfaceCreate(2, 2, platform::PixelFormat::Rgb565);
    platform::Present(nullptr, surface_);
  }

  IAggregate* registry_ = nullptr;
  IInputManager* manager_ = nullptr;
  platform::Surface* surface_ = nullptr;
  std::filesystem::path script_;
};

TEST_F(InputManagerTest, NoJoystickMeansAnEmptyList) {
  Start("");
  // Starts as a non-null value, so the checks below prove that the failed search itself writes
  // null.
  InputDevicePos pos = reinterpret_cast<InputDevicePos>(&pos);
  EXPECT_EQ(manager_->FindFirstDevice(&pos, IID_IJoystick), S_FALSE);
  EXPECT_TRUE(manager_->IsEnd(pos));
  EXPECT_EQ(manager_->GetDevice(pos), nullptr);
}

TEST_F(InputManagerTest, JoysticksComeInReverseOrderOfEnumeration) {
  // Opposite ends of axis 0 tell the two apart: in the default range 32767 reads 65535 and -32768
  // reads 0.
  Start("0 joystick 0 axis 0 -32768\n0 joystick 1 axis 0 32767\n");
  InputDevicePos pos = nullptr;
  ASSERT_EQ(manager_->FindFirstDevice(&pos, IID_IJoystick), S_OK);
  GUID type;
  ASSERT_EQ(manager_->GetDevice(pos)->GetType(&type), S_OK);
  EXPECT_TRUE(IsEqualGUID(&type, &IID_IJoystick));
  EXPECT_EQ(Read(Joystick(pos)).axes[0], 65535);  // joystick 1, the last found
  ASSERT_EQ(manager_->FindNextDevice(&pos), S_OK);
  EXPECT_EQ(Read(Joystick(pos)).axes[0], 0);
  EXPECT_EQ(manager_->FindNextDevice(&pos), S_FALSE);
  EXPECT_TRUE(manager_->IsEnd(pos));

  // Another type finds nothing; after End the list is empty.
  EXPECT_EQ(manager_->FindFirstDevice(&pos, IID_IInputDevices), S_FALSE);
  // The test's own reference keeps the manager usable after End. TearDown calls End a second time.
  registry_->End();
  EXPECT_EQ(manager_->FindFirstDevice(&pos, IID_IJoystick), S_FALSE);
}

// Joysticks the manager had found when the game shell's Init ran (-1: not run).
int g_foundAtShellInit = -1;

int StandInShellInit(void*) {
  auto* manager = AppQuery<IInputManager>(&IID_IInputManager);
  InputDevicePos pos = nullptr;
  g_foundAtShellInit = manager && manager->FindFirstDevice(&pos, IID_IJoystick) == S_OK ? 1 : 0;
  if (manager) manager->Release();
  return 0;
}

TEST_F(InputManagerTest, TheGameShellIsInitialisedFirst) {
  g_foundAtShellInit = -1;
  // The shell is added after the manager, at the same order.
  Start("0 joystick 0 axis 0 0\n", [](IAggregate* registry) {
    IAggregateMember* shell =
        AggregateMemberCreate(nullptr, nullptr, nullptr, nullptr, StandInShellInit, nullptr, nullptr);
    const AggregateMemberDesc desc = {&IID_IGameShell, "IID_IGameShell", nullptr, shell, 4096, nullptr};
    ASSERT_EQ(AggregateAdd(registry, &desc, 1), S_OK);
    shell->Release();
  });
  // 0 rather than 1 shows that the shell's Init ran before the manager's search, and rather than
  // -1 that it ran at all.
  EXPECT_EQ(g_foundAtShellInit, 0);
  InputDevicePos pos = nullptr;
  EXPECT_EQ(manager_->FindFirstDevice(&pos, IID_IJoystick), S_OK);
}

TEST_F(InputManagerTest, StateFollowsRangeAndDeadZone) {
  Start("0 joystick 0 axis 1 1638\n"     // 5 %: inside a 10 % dead zone
        "0 joystick 0 axis 2 32767\n"
        "0 joystick 0 axis 3 -32768\n"
        "0 joystick 0 axis 4 16384\n"    // half way
        "0 joystick 0 hat 1 27000\n"
        "0 joystick 0 button 31 down\n");
  InputDevicePos pos = nullptr;
  ASSERT_EQ(manager_->FindFirstDevice(&pos, IID_IJoystick), S_OK);
  IJoystick* j = Joystick(pos);
  // Stops before axis 5, which keeps its defaults for the check further down. A dead zone of 1000
  // is 10 % of the half range.
  for (int axis = 0; axis < 5; ++axis) {
    ASSERT_EQ(j->SetAxisRange(axis, -1000, 1000), S_OK);
    ASSERT_EQ(j->SetAxisDeadZone(axis, 1000), S_OK);
  }
  int32_t lo = 0, hi = 0;
  ASSERT_EQ(j->GetAxisRange(2, &lo, &hi), S_OK);
  EXPECT_EQ(lo, -1000);
  EXPECT_EQ(hi, 1000);
  // Axes outside 0..5 and a dead zone above 10000 are refused.
  EXPECT_EQ(j->SetAxisRange(6, 0, 1), E_FAIL);
  EXPECT_EQ(j->SetAxisRange(-1, 0, 1), E_FAIL);
  EXPECT_EQ(j->GetAxisRange(6, &lo, &hi), E_FAIL);
  EXPECT_EQ(j->SetAxisDeadZone(6, 0), E_FAIL);
  EXPECT_EQ(j->SetAxisDeadZone(0, 10001), E_FAIL);

  DIJoystickState s = Read(j);
  EXPECT_EQ(s.axes[0], 0);
  EXPECT_EQ(s.axes[1], 0);
  EXPECT_EQ(s.axes[2], 1000);
  EXPECT_EQ(s.axes[3], -1000);
  EXPECT_EQ(s.axes[4], 444);    // (0.5 - 0.1) / 0.9 of the half range
  EXPECT_EQ(s.axes[5], 32768);  // the default range 0..65535, at rest
  EXPECT_EQ(s.pov[0], kPovCentred);
  EXPECT_EQ(s.pov[1], 27000u);
  EXPECT_EQ(s.buttons[31], 0x80);
  EXPECT_EQ(s.buttons[0], 0);
}

TEST_F(InputManagerTest, UnpluggedJoystickFailsAndTheFailureIsRecorded) {
  Start("0 joystick 0 button 0 down\n1 joystick 0 unplug\n");
  FakeRecorder rec;
  // Installed after Start, so item 0 belongs to the first read below.
  UseRecorder(&rec);
  InputDevicePos pos = nullptr;
  ASSERT_EQ(manager_->FindFirstDevice(&pos, IID_IJoystick), S_OK);
  IJoystick* j = Joystick(pos);
  DIJoystickState s;
  EXPECT_EQ(j->ReadState(&s), E_FAIL);  // not yet acquired
  EXPECT_EQ(j->ReadState(&s), S_OK);
  ASSERT_EQ(rec.items.size(), 4u);
  EXPECT_EQ(rec.items[0].type, "JoyStateRes");
  // DIERR_NOTACQUIRED, 0x8007000C, with its low byte first.
  EXPECT_EQ(rec.items[0].bytes, (std::vector<uint8_t>{0x0C, 0x00, 0x07, 0x80}));
  EXPECT_EQ(rec.items[1].type, "JoyState");
  EXPECT_EQ(rec.items[1].bytes.size(), 64u);
  EXPECT_EQ(rec.items[3].bytes[32], 0x80);  // button 0 at offset 32

  Frame();
  // A marker that is neither pressed (0x80) nor released (0), so an overwritten state would show.
  s.buttons[0] = 0x55;
  EXPECT_EQ(j->ReadState(&s), E_FAIL);
  EXPECT_EQ(s.buttons[0], 0x55);  // a failed read leaves the state as it was
  EXPECT_EQ(rec.items[4].bytes, (std::vector<uint8_t>{0x1E, 0x00, 0x07, 0x80}));
  EXPECT_EQ(j->ReadState(&s), E_FAIL);  // stays lost

  // A playback fails the reads that failed when recorded, and passes the others.
  rec.mode = kRecorderPlayback;
  std::vector<uint8_t> state(64, 0);
  // Six axes take 24 bytes and two hats 8, so buttons start at 32 and this is button 1. The script
  // pressed button 0, so a press here can come only from the playback.
  state[33] = 0x80;
  // The joystick is still unplugged, so the S_OK below comes from the replayed result and not from
  // the device.
  rec.replay = {{"JoyStateRes", {0, 0, 0, 0}}, {"JoyState", state}, {"JoyStateRes", {0x1E, 0, 7, 0x80}}};
  EXPECT_EQ(j->ReadState(&s), S_OK);
  EXPECT_EQ(s.buttons[1], 0x80);
  EXPECT_EQ(j->ReadState(&s), E_FAIL);
}

TEST(DIJoystickAlone, NothingAttachedFailsEverything) {
  IJoystick* j = DIJoystickCreate();
  ASSERT_NE(j, nullptr);
  DIJoystickState s;
  EXPECT_EQ(j->ReadState(&s), E_FAIL);
  EXPECT_EQ(j->SetAxisRange(0, 0, 10), E_FAIL);
  EXPECT_EQ(j->Attach(nullptr, nullptr), E_FAIL);
  void* p = nullptr;
  EXPECT_EQ(j->QueryInterface(&IID_IJoystick, &p), S_OK);
  EXPECT_EQ(p, static_cast<void*>(j));
  EXPECT_EQ(j->QueryInterface(&IID_IInputManager, &p), E_NOINTERFACE);
  // Two references are open: the one from creation and the one the successful QueryInterface
  // added.
  j->Release();
  j->Release();
}

}  // namespace
