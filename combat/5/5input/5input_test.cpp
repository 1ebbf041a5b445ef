#include "5input/5input.h"
#include "5radio/5radio.h"

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "0error/0error_testing.h"
#include "0kbd/0kbd.h"
#include "0mouse/0mouse.h"
#include "0task/0task.h"
#include "0vga/0vga.h"
#include "0win/0win.h"
#include "5session/5session.h"
#include "platform/display.h"
#include "platform/internal.h"
#include "platform/window.h"

namespace fs = std::filesystem;

namespace {

// One aircraft as the aircraft module would describe it.
ControlInput g_input;
int32_t g_autopilot = 0;
ControlsAircraft g_aircraft;
int g_cruiseCalls = 0, g_warningCalls = 0, g_computerCalls = 0;
int32_t g_cruiseResult = 0;

bool Aircraft(Task*, ControlsAircraft* out) {
  *out = g_aircraft;
  out->input = &g_input;
  out->autopilotOn = &g_autopilot;
  return true;
}
int32_t Cruise(Task*) {
  ++g_cruiseCalls;
  return g_cruiseResult;
}
void Warnings(Task*) { ++g_warningCalls; }
void Computer(Task*) { ++g_computerCalls; }
const ControlsHooks kHooks{&Aircraft, &Cruise, &Warnings, &Computer, nullptr, nullptr};

void Key(bool down, int scan, bool extended = false) {
  platform::Event e;
  e.type = down ? platform::EventType::KeyDown : platform::EventType::KeyUp;
  e.scanCode = uint16_t(scan);
  e.extended = extended;
  KbdWindowEvent(e);
}

class ZfkInput : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : {"PLATFORM_INPUT_SCRIPT", "PLATFORM_JOYSTICK_AXES"}) unsetenv(v);
    platform::internal::ResetForTests();
    VideoEnumModes(false);
    session_ = std::make_unique<Session>();
    SessionDefaults(session_.get());
    SessionSetForTests(session_.get());
    KbdReset();
    KbdInit();
    ControlsResetShared();
    ControlsSetHooks(&kHooks);
    g_aircraft = ControlsAircraft{};
    g_aircraft.throttleCommand = 0.8;
    g_aircraft.maxThrottle = 1.25;
    g_autopilot = 0;
    g_cruiseCalls = g_warningCalls = g_computerCalls = 0;
    g_cruiseResult = 0;
    ControlsInit(&g_input, 1, 2);
  }
  void TearDown() override {
    ControlsSetHooks(nullptr);
    SessionSetForTests(nullptr);
    KbdReset();
    if (surface_) platform::SurfaceDestroy(surface_);
    for (const char* v : {"PLATFORM_INPUT_SCRIPT", "PLATFORM_JOYSTICK_AXES"}) unsetenv(v);
    platform::internal::ResetForTests();
    if (!script_.empty()) fs::remove(script_);
  }
  void Tick() {
    KbdPoll();
    JoyPoll();
    ControlsUpdate(&task_);
  }
  void Joystick(const std::string& text) {
    script_ = (fs::temp_directory_path() / ("zfk_input_" + std::to_string(getpid()) + ".txt")).string();
    std::ofstream(script_) << text;
    setenv("PLATFORM_INPUT_SCRIPT", script_.c_str(), 1);
    platform::internal::ResetForTests();
    JoyInit();
    g_input.inputDevice = 3;
  }
  void Frame() {
    if (!surface_) surface_ = platform::SurfaceCreate(2, 2, platform::PixelFormat::Rgb565);
    platform::Present(nullptr, surface_);
  }
  std::unique_ptr<Session> session_;
  Task task_{};
  platform::Surface* surface_ = nullptr;
  std::string script_;
};

TEST_F(ZfkInput, TableAndUnknownCode) {
  EXPECT_EQ(InputFunctionIndex(0), 0);
  EXPECT_EQ(InputFunctionIndex(39), 1);
  EXPECT_EQ(InputFunctionIndex(28), 40);
  EXPECT_STREQ(InputFunctionTable[20].name, "Center View");
  EXPECT_EXIT(InputFunctionIndex(99), ::testing::ExitedWithCode(1), "Illegal input function 99");
}

TEST_F(ZfkInput, InitArmsFireWeaponAsAlreadyHeld) {
  ControlInput in;
  std::memset(&in, 0x55, sizeof in);
  ControlsInit(&in, 2, 0);
  EXPECT_EQ(in.controller, 2);
  EXPECT_EQ(in.stickX, 0.0);
  EXPECT_EQ(in.throttleSet, 0.0);
  EXPECT_EQ(in.levelHold, 0);
  for (int i = 0; i < kCommandCount; ++i) {
    EXPECT_EQ(in.commands[i], i == 43 ? 1 : 0) << i;
    EXPECT_EQ(in.previousCommands[i], 1) << i;
  }
}

TEST_F(ZfkInput, ArrowKeyRampsUpInASecondAndDownTenTimesFaster) {
  Key(true, 0x4D, true);  // Right arrow
  Tick();
  EXPECT_NEAR(g_input.stickX, 30.0 + 20.0 / 30.0, 1e-9);
  for (int t = 2; t <= 29; ++t) Tick();
  EXPECT_LT(g_input.stickX, 50.0);
  Tick();  // the thirtieth
  EXPECT_NEAR(g_input.stickX, 50.0, 1e-9);
  Key(false, 0x4D, true);
  Tick();
  EXPECT_EQ(g_input.stickX, 0.0);
  EXPECT_NEAR(ControlsRollRamp(), 1.0 - 10.0 / 30.0, 1e-9);
  Tick();
  Tick();
  EXPECT_NEAR(ControlsRollRamp(), 0.0, 1e-9);
  // Pitch: Down pulls back (positive).
  Key(true, 0x50, true);
  Tick();
  EXPECT_NEAR(g_input.stickY, 30.0 + 20.0 / 30.0, 1e-9);
}

TEST_F(ZfkInput, RudderKeysGiveTheBaseAndBothControlsTrim) {
  Key(true, 0x34);  // Period: rudder right
  for (int t = 0; t < 5; ++t) Tick();
  EXPECT_NEAR(g_input.rudder, 30.0, 1e-9);
  EXPECT_EQ(g_input.stickX, 0.0);
  Key(false, 0x34);
  Key(true, 0x1D);
  Key(true, 0x1D, true);
  Key(true, 0x4D, true);
  Tick();
  EXPECT_EQ(g_input.commands[33], 1);  // roll trim right
  EXPECT_EQ(g_input.stickX, 0.0);      // no steering with both Control keys
  EXPECT_EQ(g_input.commands[38], 1);  // and Ctrl + arrow looks right
  Key(true, 0x39);                     // Space with Ctrl: the gun
  Tick();
  EXPECT_EQ(g_input.commands[44], 1);
  EXPECT_EQ(g_input.commands[43], 0);
}

// While the radio command menu is open, Ctrl with a digit, Grave or
// Backspace is a pick there: the throttle stays and the autopilot stays on.
TEST_F(ZfkInput, TheOpenRadioMenuKeepsCtrlDigitsFromTheThrottle) {
  static bool open = true;
  static const RadioCrewHooks crew = [] {
    RadioCrewHooks h{};
    h.menuOwnsKeys = [] { return open; };
    return h;
  }();
  RadioSetCrewHooks(&crew);
  Key(true, 0x1D);
  for (int key : {0x0B, 0x29, 0x0E, 0x03}) {
    Key(true, key);
    Tick();
    EXPECT_FALSE(g_input.throttleSetValid) << key;
    EXPECT_EQ(g_input.commands[48], 0) << key;
    Key(false, key);
  }
  g_autopilot = 1;
  g_aircraft.autopilotMode = 1;
  Key(true, 0x06);
  Tick();
  EXPECT_EQ(g_autopilot, 1);
  Key(false, 0x06);
  // Closed (outside scenario games), Ctrl+0 is the afterburner again.
  open = false;
  g_autopilot = 0;
  Key(true, 0x0B);
  Tick();
  EXPECT_NEAR(g_input.throttleSet, 1.25, 1e-9);
  Key(false, 0x0B);
  Key(false, 0x1D);
  RadioSetCrewHooks(nullptr);
}

TEST_F(ZfkInput, ThrottleRowAndAutopilot) {
  Key(true, 0x05);  // 4
  Tick();
  EXPECT_TRUE(g_input.throttleSetValid);
  EXPECT_NEAR(g_input.throttleSet, 0.76, 1e-9);
  Key(true, 0x0B);  // 0 as well: the later key wins
  Tick();
  EXPECT_NEAR(g_input.throttleSet, 1.0, 1e-9);
  Key(true, 0x1D);  // with Ctrl: afterburner
  Tick();
  EXPECT_NEAR(g_input.throttleSet, 1.25, 1e-9);
  Key(false, 0x1D);
  Key(false, 0x05);
  Key(false, 0x0B);
  Tick();
  EXPECT_FALSE(g_input.throttleSetValid);
  // With the autopilot on, a throttle key switches it off instead.
  g_autopilot = 1;
  g_aircraft.autopilotMode = 1;
  Key(true, 0x0C);  // Minus
  Tick();
  EXPECT_EQ(g_autopilot, 0);
  EXPECT_EQ(g_input.commands[1], 0);
  Tick();
  EXPECT_EQ(g_input.commands[1], 1);  // Thrust+ now that it is off
  Key(false, 0x0C);
  // On the ground the autopilot goes off by itself.
  g_autopilot = 1;
  g_aircraft.onGround = 1;
  Tick();
  EXPECT_EQ(g_autopilot, 0);
}

TEST_F(ZfkInput, ControllersLevelHoldAndFadeOut) {
  g_input.levelHold = 1;
  Tick();
  EXPECT_EQ(g_cruiseCalls, 1);
  EXPECT_EQ(g_input.levelHold, 1);
  g_cruiseResult = 1;
  Tick();
  EXPECT_EQ(g_input.levelHold, 0);  // level: the hold ends
  EXPECT_EQ(g_warningCalls, 2);
  // Blacking out halves the stick at 1.0.
  g_aircraft.blackout = 1.0;
  Key(true, 0x4B, true);  // Left arrow
  Tick();
  EXPECT_NEAR(g_input.stickX, -(30.0 + 20.0 / 30.0) * 0.5, 1e-9);
  session_->isNoFadeOuts = 1;
  Tick();
  EXPECT_LT(g_input.stickX, -30.0);
  // Nobody at the controls: the throttle is closed.
  ControlsInit(&g_input, 0, 0);
  Tick();
  EXPECT_TRUE(g_input.throttleSetValid);
  EXPECT_EQ(g_input.throttleSet, 0.0);
  EXPECT_EQ(g_input.stickX, 0.0);
  ControlsInit(&g_input, 2, 0);
  Tick();
  EXPECT_EQ(g_computerCalls, 1);
  // The commands of the tick before are kept.
  ControlsInit(&g_input, 1, 2);
  Key(true, 0x30);  // B: airbrake
  Tick();
  Tick();
  EXPECT_EQ(g_input.previousCommands[6], 1);
  EXPECT_EQ(g_input.commands[6], 1);
}

TEST_F(ZfkInput, JoystickSticksButtonsHatAndTwist) {
  Joystick("0 joystick 0 axis 0 32767\n0 joystick 0 axis 1 -32768\n"
           "0 joystick 0 axis 3 32767\n0 joystick 0 hat 0 18000\n0 joystick 0 button 0 down\n"
           "1 joystick 0 axis 0 1000\n1 joystick 0 hat 0 4500\n");
  session_->nJoystickSensitivity = 15;
  Tick();
  EXPECT_EQ(g_input.stickX, 50.0);  // full deflection at sensitivity 15
  EXPECT_EQ(g_input.stickY, -50.0);
  EXPECT_NEAR(g_input.rudder, 50.0 * 55 * 0.05, 0.01);  // twist at rudder sensitivity 50
  EXPECT_EQ(g_input.commands[39], 1);  // hat down: "Look Up"
  EXPECT_EQ(g_input.commands[43], 1);  // button 0: "Fire Weapon"
  Frame();
  Tick();
  EXPECT_EQ(g_input.stickX, 0.0);  // inside the dead zone
  EXPECT_EQ(g_input.commands[39] + g_input.commands[40] + g_input.commands[37] + g_input.commands[38], 0);
}

TEST_F(ZfkInput, ThrottleAxisOnlyAfterItMoves) {
  setenv("PLATFORM_JOYSTICK_AXES", "3", 1);
  Joystick("0 joystick 0 axis 2 0\n"           // t = 0.5
           "1 joystick 0 axis 2 600\n"         // t moves less than 0.02
           "2 joystick 0 axis 2 -32768\n"      // full forward: t = 1
           "3 joystick 0 axis 2 -28100\n"      // t between 0.9 and 0.95
           "4 joystick 0 axis 2 32767\n");     // fully back: t = 0
  Tick();
  EXPECT_TRUE(g_input.throttleSetValid);
  EXPECT_NEAR(g_input.throttleSet, 0.8, 1e-6);
  Frame();
  Tick();
  EXPECT_FALSE(g_input.throttleSetValid);  // the keys still work
  Frame();
  Tick();
  EXPECT_NEAR(g_input.throttleSet, 1.25, 1e-9);  // the plane type's maximum
  Frame();
  Tick();
  EXPECT_NEAR(g_input.throttleSet, 1.0, 1e-9);
  Frame();
  Tick();
  EXPECT_NEAR(g_input.throttleSet, 0.6, 1e-9);
  EXPECT_EQ(g_input.rudder, 0.0);  // three axes: no twist
}

TEST_F(ZfkInput, MouseMovesTheStickAndItsButtonsFollowTheirMapping) {
  g_input.inputDevice = 1;
  Tick();  // no mouse yet: nothing moves
  EXPECT_EQ(g_input.stickX, 0.0);
  char line[] = "WINDOW";
  ParseCommandLine(line);
  ASSERT_TRUE(CreateMainWindow(nullptr, "ZFK", "GAME", false));
  MouseDeviceInit();
  platform::Event e;
  // The pointer is first seen at 100, 100; the motion is measured from there.
  e.type = platform::EventType::MouseMove;
  e.x = 100;
  e.y = 100;
  platform::PostEvent(e);
  e.type = platform::EventType::MouseDown;
  e.button = 1;  // right: "A2A Weapon+"
  e.x = 110;
  e.y = 105;
  platform::PostEvent(e);
  while (platform::PollEvent(e)) {
  }
  MouseSaveButtons();
  MousePoll();
  Tick();
  // Inertia 0, sensitivity 50: 1.1 per pixel across, 5.5 per pixel down.
  EXPECT_NEAR(g_input.stickX, 11.0, 1e-9);
  EXPECT_NEAR(g_input.stickY, 27.5, 1e-9);
  EXPECT_EQ(g_input.commands[45], 1);
  EXPECT_EQ(g_input.commands[43], 0);
  // Two buttons on one function: the later button's state stands.
  session_->mouseFunctions[2] = session_->mouseFunctions[1];
  MouseSaveButtons();
  MousePoll();
  Tick();
  EXPECT_EQ(g_input.commands[45], 0);
  EXPECT_EQ(g_input.stickX, 0.0);  // no motion since the last poll
  MouseRelease();
  MainWindowRelease();
  AppStateReset();
}

TEST_F(ZfkInput, CalibrationStoresTheCentre) {
  Joystick("0 joystick 0 axis 0 16384\n0 joystick 0 axis 3 -16384\n");
  JoyPoll();
  JoyCalibrateCentre();
  EXPECT_GT(session_->nJoystickCalibrateX, 450000);
  EXPECT_EQ(session_->nJoystickCalibrateY, 0);
  EXPECT_LT(session_->joystickCalibrate[1], -450000);
  // The centre is taken off the reading (to the millionth it was stored in).
  Tick();
  EXPECT_NEAR(g_input.stickX, 0.0, 1e-3);
  EXPECT_NEAR(g_input.rudder, 0.0, 1e-3);
}

TEST_F(ZfkInput, TargetsSortByDistance) {
  TaskPoolInit();
  Task* me = TaskCreate(nullptr, nullptr, 10, 0);
  Task* near = TaskCreate(nullptr, nullptr, 10, 0);
  Task* far = TaskCreate(nullptr, nullptr, 10, 0);
  near->position = Vec{100, 0, 0};
  far->position = Vec{0, 0, -500};
  TaskHandle a, b;
  TaskHandleSet(&a, near);
  TaskHandleSet(&b, far);
  TargetDistanceSetReference(me);
  EXPECT_EQ(TargetDistanceCompare(&a, &b), -1);
  EXPECT_EQ(TargetDistanceCompare(&b, &a), 1);
  EXPECT_EQ(TargetDistanceCompare(&a, &a), 0);
  TargetDistanceSetReference(nullptr);
  TaskPoolInit();
}

}  // namespace
