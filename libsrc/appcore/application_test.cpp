/*
 * Runs the application object against a real registry, message queue and window class. The fixture
 * creates the object and fetches both interfaces; tests then post messages or platform events,
 * pump them, and compare what the sinks and TestProc recorded. g_procMessages is shared by all
 * tests, as a window procedure has no other place to record, and is cleared in SetUp and again by
 * MakeWindow. Sinks live on the test's stack and must be unadvised before the test returns.
 */
#include "appcore/application.h"

#include <cstdio>
#include <vector>

#include <gtest/gtest.h>

#include "appcore/winmsg.h"
#include "platform/internal.h"
#include "platform/window.h"

namespace {

std::vector<uint32_t> g_procMessages;

LRESULT TestProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  g_procMessages.push_back(message);
  return WinDefWindowProc(window, message, wParam, lParam);
}

// Consumes key-down messages and lets the others pass. Release only counts, since the sink is not
// on the heap; refs starts at 1 for the test's own hold.
struct KeySink final : IWinMessageSink {
  HRESULT QueryInterface(const GUID*, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  int HandleMessage(const MSG* msg) override {
    seen.push_back(msg->message);
    return msg->message == WM_KEYDOWN;
  }
  int Reserved1() override { return 1; }
  int Reserved2() override { return 1; }
  ULONG refs = 1;
  std::vector<uint32_t> seen;
};

// version and refuse are the answers it gives. The exit notice goes to stderr because the exit
// test runs Quit in a child process and can match only its exit code and its stderr.
struct AppSink final : IApplicationSink {
  AppSink(int version, int refuse) : version(version), refuse(refuse) {}
  HRESULT QueryInterface(const GUID*, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  int GetVersion() override { return version; }
  int QueryQuit() override {
    ++asked;
    return refuse;
  }
  void OnExit() override { std::fprintf(stderr, "exit notice\n"); }
  void OnModeChange(uint32_t value) override { changes.push_back(value); }
  ULONG refs = 1;
  int version, refuse, asked = 0;
  std::vector<uint32_t> changes;
};

class Application : public ::testing::Test {
 protected:
  void SetUp() override {
    WinMessagesReset();
    platform::internal::ResetForTests();
    g_procMessages.clear();
    registry_ = AggregateCreate("Application Aggregate", 1);
    AppSetAggregate(registry_);
    // Static because the application object keeps the argv pointer beyond this call.
    static char arg0[] = "";
    static char* argv[] = {arg0, nullptr};
    ASSERT_TRUE(WinAppCreate(&IID_IWinApp, registry_, registry_, 1, argv, "Aerolune 2", nullptr));
    winApp_ = AppQuery<IWinApp>(&IID_IWinApp);
    app_ = AppQuery<IApplication>(&IID_IApplication);
    ASSERT_TRUE(winApp_ && app_);
  }
  // Release on either interface is forwarded to the registry, so both must come before Destroy.
  void TearDown() override {
    winApp_->Release();
    app_->Release();
    registry_->Destroy();
    AppSetAggregate(nullptr);
    WinMessagesReset();
    platform::internal::ResetForTests();
  }

  HWND MakeWindow() {
    EXPECT_TRUE(WinRegisterClass("TestClass", TestProc));
    HWND w = WinCreateWindow("TestClass", app_->GetCaption(), 0, 320, 240);
    EXPECT_NE(w, nullptr);
    // Creating the window may already send messages to TestProc; clearing leaves only those that
    // follow.
    g_procMessages.clear();
    return w;
  }

  IAggregate* registry_ = nullptr;
  IWinApp* winApp_ = nullptr;
  IApplication* app_ = nullptr;
};

TEST_F(Application, CaptionAndMainWindow) {
  EXPECT_STREQ(app_->GetCaption(), "Aerolune 2");
  HWND w = MakeWindow();
  EXPECT_EQ(winApp_->SetMainWindow(w), nullptr);
  EXPECT_EQ(winApp_->SetMainWindow(nullptr), w);
  EXPECT_EQ(winApp_->GetMainWindow(), nullptr);
  EXPECT_NE(winApp_->GetInstance(), nullptr);
}

TEST_F(Application, PumpKindsAndResults) {
  HWND w = MakeWindow();
  EXPECT_EQ(winApp_->AppPumpEvents(kPumpAll, kPumpOne), kPumpNoneWaiting);
  EXPECT_EQ(winApp_->AppPumpEvents(kPumpAll, kPumpPending), kPumpNoneWaiting);
  WinPostMessage(w, WM_USER, 0, 0);
  WinPostMessage(w, WM_KEYDOWN, 'A', 0);
  WinPostMessage(w, WM_MOUSEMOVE, 0, 0);
  // The keyboard class takes only the key message.
  EXPECT_EQ(winApp_->AppPumpEvents(kPumpKeyboard, kPumpPending), kPumpHandled);
  EXPECT_EQ(g_procMessages, (std::vector<uint32_t>{WM_KEYDOWN}));
  // The keyboard pass took its message from the middle of the queue, so WM_USER is now first and
  // the mouse move is the one left.
  EXPECT_EQ(winApp_->AppPumpEvents(kPumpAll, kPumpOne), kPumpHandled);
  EXPECT_EQ(g_procMessages.back(), WM_USER);
  EXPECT_EQ(WinPendingMessages(), 1);
}

TEST_F(Application, AfterTheQuitMessageThePumpLeavesTheQueueAlone) {
  HWND w = MakeWindow();
  WinPostMessage(w, WM_USER, 0, 0);
  WinPostQuitMessage(0);
  // Queued messages first, then the quit message.
  EXPECT_EQ(winApp_->AppPumpEvents(kPumpAll, kPumpUntilQuit), kPumpQuitMessage);
  EXPECT_EQ(g_procMessages, (std::vector<uint32_t>{WM_USER}));
  // Posted after the quit message was taken, so it must stay queued: the pending count of 1 below
  // shows that none of the three kinds removed it.
  WinPostMessage(w, WM_USER + 1, 0, 0);
  for (int kind : {kPumpOne, kPumpPending, kPumpUntilQuit})
    EXPECT_EQ(winApp_->AppPumpEvents(kPumpAll, kind), kPumpAlreadyQuit);
  EXPECT_EQ(WinPendingMessages(), 1);
}

TEST_F(Application, SinkThatConsumesAKeyKeepsItFromTheWindow) {
  HWND w = MakeWindow();
  KeySink sink;
  void* cookie = nullptr;
  ASSERT_EQ(winApp_->AdviseSink(&sink, &cookie), S_OK);
  EXPECT_EQ(winApp_->AdviseSink(&sink, &cookie), E_FAIL);  // twice is refused
  WinPostMessage(w, WM_KEYDOWN, 'A', 0);
  WinPostMessage(w, WM_CHAR, 'a', 0);
  winApp_->AppPumpEvents(kPumpAll, kPumpPending);
  // The sink sees both messages, but only WM_CHAR, which it does not consume, reaches the window.
  EXPECT_EQ(sink.seen, (std::vector<uint32_t>{WM_KEYDOWN, WM_CHAR}));
  EXPECT_EQ(g_procMessages, (std::vector<uint32_t>{WM_CHAR}));
  EXPECT_EQ(winApp_->UnadviseSink(&sink), S_OK);
  EXPECT_EQ(winApp_->UnadviseSink(&sink), E_FAIL);
  EXPECT_EQ(sink.refs, 1u);
}

// A key's lParam holds the repeat count 1 in the low word, the scan code in bits 16 to 23, the
// extended key in bit 24, Alt in bit 29, and bits 30 and 31 on release. Scan code 0x1E gives
// 0x001E0001 when pressed and 0xC01E0001 when released.
TEST_F(Application, PlatformEventsBecomeWindowMessages) {
  HWND w = MakeWindow();
  using platform::EventType;
  struct Case {
    platform::Event event;
    uint32_t message;
    WPARAM wParam;
    LPARAM lParam;
  };
  auto key = [](EventType t, uint16_t scan, uint8_t vk, bool ext) {
    platform::Event e;
    e.type = t;
    e.scanCode = scan;
    e.vk = vk;
    e.extended = ext;
    return e;
  };
  // `button` is the one that changed, `buttons` the set held down: a press of button 1 with
  // buttons 2 gives WM_RBUTTONDOWN with MK_RBUTTON.
  auto mouse = [](EventType t, int button, int x, int y, uint8_t buttons) {
    platform::Event e;
    e.type = t;
    e.button = button;
    e.x = x;
    e.y = y;
    e.buttons = buttons;
    return e;
  };
  platform::Event close, act, deact, lost;
  close.type = EventType::CloseRequest;
  act.type = EventType::Activate;
  deact.type = EventType::Deactivate;
  lost.type = EventType::PictureLost;
  // The order matters. Alt goes down in the third case and is still held in the fourth, which
  // makes key 0x73 a WM_SYSKEYDOWN with bit 29 set; the fifth releases it, so scan code 0x48
  // arrives as a plain WM_KEYDOWN.
  const Case cases[] = {
      {key(EventType::KeyDown, 0x1E, 'A', false), WM_KEYDOWN, 'A', 0x001E0001},
      {key(EventType::KeyUp, 0x1E, 'A', false), WM_KEYUP, 'A', static_cast<LPARAM>(0xC01E0001u)},
      {key(EventType::KeyDown, 0x38, VK_MENU, false), WM_SYSKEYDOWN, VK_MENU, 0x20380001},
      {key(EventType::KeyDown, 0x3E, 0x73, false), WM_SYSKEYDOWN, 0x73, 0x203E0001},  // Alt+F4
      {key(EventType::KeyUp, 0x38, VK_MENU, false), WM_SYSKEYUP, VK_MENU, static_cast<LPARAM>(0xC0380001u)},
      {key(EventType::KeyDown, 0x48, 0x26, true), WM_KEYDOWN, 0x26, 0x01480001},
      {mouse(EventType::MouseMove, 0, 10, 20, 1), WM_MOUSEMOVE, MK_LBUTTON, WinMakeLParam(10, 20)},
      {mouse(EventType::MouseDown, 1, 5, 6, 2), WM_RBUTTONDOWN, MK_RBUTTON, WinMakeLParam(5, 6)},
      {mouse(EventType::MouseUp, 2, 5, 6, 0), WM_MBUTTONUP, 0, WinMakeLParam(5, 6)},
      {close, WM_CLOSE, 0, 0},
      {act, WM_ACTIVATEAPP, 1, 0},
      {deact, WM_ACTIVATEAPP, 0, 0},
      {lost, WM_APP_PICTURELOST, 0, 0},
  };
  for (const Case& c : cases) platform::PostEvent(c.event);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    MSG m;
    ASSERT_TRUE(WinPeekMessage(&m, 0, 0, true));
    EXPECT_EQ(m.hwnd, w);
    EXPECT_EQ(m.message, c.message);
    EXPECT_EQ(m.wParam, c.wParam);
    EXPECT_EQ(m.lParam, c.lParam);
  }
  platform::Event quit;
  quit.type = EventType::Quit;
  platform::PostEvent(quit);
  MSG m;
  // The quit message is reported by the return value 0, yet the message structure is filled in as
  // well.
  EXPECT_EQ(WinGetMessage(&m, 0, 0), 0);
  EXPECT_EQ(m.message, WM_QUIT);
}

// The willing sink is advised first, so it is asked before the refusal ends the round; behind the
// refusing one it would not be asked.
TEST_F(Application, OneRefusingSinkKeepsTheProgramRunning) {
  AppSink willing(1, 0), refusing(1, 1);
  void* cookie;
  app_->AdviseSink(&willing, &cookie);
  app_->AdviseSink(&refusing, &cookie);
  EXPECT_EQ(app_->Quit(), 1);
  EXPECT_EQ(willing.asked, 1);
  EXPECT_EQ(refusing.asked, 1);
  // The sinks are gone before TearDown runs, and the application's destructor releases those still
  // advised, so they must leave the list here.
  app_->UnadviseSink(&willing);
  app_->UnadviseSink(&refusing);
}

TEST_F(Application, QuitWithoutRefusalExitsWithZeroAfterTheExitNotice) {
  AppSink willing(1, 0);
  void* cookie;
  app_->AdviseSink(&willing, &cookie);
  // Quit ends only the child process. In this process the sink is still advised and has to be
  // removed.
  EXPECT_EXIT(app_->Quit(), ::testing::ExitedWithCode(0), "exit notice");
  app_->UnadviseSink(&willing);
}

TEST_F(Application, ModeChangeReachesSinksAboveVersion1) {
  AppSink v1(1, 0), v2(2, 0);
  void* cookie;
  app_->AdviseSink(&v1, &cookie);
  app_->AdviseSink(&v2, &cookie);
  // Only v2 is above version 1, so only its list receives the value.
  app_->NotifyModeChange(25002);
  EXPECT_TRUE(v1.changes.empty());
  EXPECT_EQ(v2.changes, (std::vector<uint32_t>{25002}));
  app_->UnadviseSink(&v1);
  app_->UnadviseSink(&v2);
}

}  // namespace
