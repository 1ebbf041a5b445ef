/*
 * Drives the poll client with a fake joystick and a sink that records events in place of the
 * interface. A test changes the fake's state, polls, checks what was recorded, and where control
 * values matter feeds the recorded events back through the handlers by hand. The joystick and sink
 * are process-wide state, so the fixture resets them around each test.
 */
#include "menus/uipoll.h"

#include <gtest/gtest.h>

#include <vector>

#include "input/inputmgr.h"

namespace {

struct FakeJoystick : IJoystick {
  DIJoystickState state;
  HRESULT QueryInterface(const GUID*, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The fake lives on a test's stack, so the counts are fixed numbers and nothing is ever deleted.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT GetType(GUID* type) override {
    *type = IID_IJoystick;
    return S_OK;
  }
  HRESULT ReadState(DIJoystickState* out) override {
    *out = state;
    return S_OK;
  }
  HRESULT SetAxisRange(int, int32_t, int32_t) override { return S_OK; }
  HRESULT GetAxisRange(int, int32_t* lo, int32_t* hi) override {
    *lo = -32768;
    *hi = 32767;
    return S_OK;
  }
  HRESULT SetAxisDeadZone(int, int32_t) override { return S_OK; }
  HRESULT Attach(platform::Joystick*, const platform::JoystickInfo*) override { return E_FAIL; }
};

std::vector<ui_event> g_sent;
// Stores a copy, because the event is gone once the sink returns.
void Record(ui_event* e) { g_sent.push_back(*e); }

class UiPollTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UiPollReset();
    g_sent.clear();
    UiPollSetSink(Record);
  }
  // The test's fake joystick is already destroyed at this point. The reset may still drop it
  // because a borrowed joystick is forgotten without a call to its Release.
  void TearDown() override { UiPollReset(); UiPollSetSink(nullptr); }
};

TEST_F(UiPollTest, WithoutAJoystickEveryAxisHasRange1000AndNothingIsSent) {
  JoystickUse(nullptr);
  // With no joystick given, this asks the input manager for one, so the expected values need it to
  // find none.
  JoystickSetup();
  for (int a = 0; a < 4; ++a) {
    EXPECT_EQ(JoystickAxisInfo(a).half, 1000);
    EXPECT_EQ(JoystickAxisInfo(a).centre, 0);
  }
  JoystickPoll();
  JoystickPoll();
  EXPECT_TRUE(g_sent.empty());
}

TEST_F(UiPollTest, AHatHeldUpGivesItsPointAndKeyAfterTwoEqualPollsAndCentringReleasesIt) {
  FakeJoystick joy;
  JoystickUse(&joy);
  JoystickSetup();
  // The fake reports -32768..32767, and 65535 / 2 + 1 is 32768.
  EXPECT_EQ(JoystickAxisInfo(0).half, 32768);
  EXPECT_EQ(JoystickAxisInfo(0).centre, 0);
  JoystickPoll();  // at rest: the axes' first reading is no change
  EXPECT_TRUE(g_sent.empty());
  joy.state.pov[0] = 0;  // up
  // The first poll that reads up is just remembered; the second confirms it and sends the hat
  // event, the old key's release and the new key's press.
  JoystickPoll();
  EXPECT_TRUE(g_sent.empty());
  JoystickPoll();
  ASSERT_EQ(g_sent.size(), 3u);
  EXPECT_EQ(g_sent[0].type, kUiControl);
  EXPECT_EQ(g_sent[0].data, kControlHat);
  EXPECT_EQ(g_sent[0].y, 1);
  EXPECT_EQ(g_sent[1].type, kUiCookedKey);
  EXPECT_EQ(g_sent[1].data, 0);  // the release of no key
  EXPECT_EQ(g_sent[2].data, 0x848 | 0x100);
  g_sent.clear();
  JoystickPoll();  // held: nothing more
  EXPECT_TRUE(g_sent.empty());
  joy.state.pov[0] = kPovCentred;
  JoystickPoll();
  JoystickPoll();
  // The centre has no key, so a release follows the hat event but no press.
  ASSERT_EQ(g_sent.size(), 2u);
  EXPECT_EQ(g_sent[0].data, kControlHat);
  EXPECT_EQ(g_sent[1].type, kUiCookedKey);
  EXPECT_EQ(g_sent[1].data, 0x848);
}

TEST_F(UiPollTest, StickButtonsAndTheirControlValues) {
  FakeJoystick joy;
  JoystickUse(&joy);
  JoystickSetup();
  joy.state.axes[0] = 16384;
  // Axis 3 is the second pair's x. Axis 2 stays at 0, which is why secondY is expected to be 0.
  joy.state.axes[3] = -32768;
  joy.state.buttons[5] = 0x80;
  JoystickPoll();
  ASSERT_EQ(g_sent.size(), 3u);
  // The sink took the events before any handler saw them, so they are applied here; 16384 / 32768
  // gives the 0.5.
  for (ui_event& e : g_sent) JoystickEventApply(&e, nullptr, nullptr);
  EXPECT_NEAR(JoystickControls().stickX, 0.5, 1e-4);
  EXPECT_NEAR(JoystickControls().secondX, -1.0, 1e-4);
  EXPECT_EQ(JoystickControls().secondY, 0.0f);
  EXPECT_EQ(JoystickControls().buttons[5], 1);
  g_sent.clear();
  joy.state.buttons[5] = 0;
  JoystickPoll();
  ASSERT_EQ(g_sent.size(), 1u);
  JoystickEventApply(&g_sent[0], nullptr, nullptr);
  EXPECT_EQ(JoystickControls().buttons[5], 0);
  EXPECT_NEAR(JoystickControls().secondX, -1.0, 1e-4);  // a release is not the second pair
}

TEST_F(UiPollTest, DraggingTheMouseWorksAsAStickClampedToItsRange) {
  // Without a joystick the half range is 1000, so the drag of 200 by 50 pixels sends x = 200 *
  // 0.005 * 1000 = 1000 and y = 250.
  JoystickSetup();
  ui_event press;
  press.type = kUiMouseButton;
  press.data = 0x2;
  press.x = 100;
  press.y = 100;
  InFlightEventHandler(&press, nullptr, nullptr);
  ui_event move;
  move.type = kUiMouseMotion;
  move.x = 300;
  move.y = 150;
  InFlightEventHandler(&move, nullptr, nullptr);
  ASSERT_EQ(g_sent.size(), 1u);
  // The move did not set the values itself: it sent a stick event, which has to pass through the
  // handler too.
  InFlightEventHandler(&g_sent[0], nullptr, nullptr);
  EXPECT_FLOAT_EQ(JoystickControls().stickX, 1.0f);   // 200 px: clamped
  EXPECT_FLOAT_EQ(JoystickControls().stickY, 0.25f);  // 50 px
  ui_event release = press;
  release.data = 0x4;
  InFlightEventHandler(&release, nullptr, nullptr);
  g_sent.clear();
  // The same move as before, now without a held button, must send nothing.
  InFlightEventHandler(&move, nullptr, nullptr);
  EXPECT_TRUE(g_sent.empty());
}

}  // namespace
