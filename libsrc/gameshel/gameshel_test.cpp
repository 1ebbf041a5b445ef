/*
 * Drives the game shell through its interfaces and checks what comes out at the application and
 * input sinks, the display hook, the shell's state bits or the process exit. The fixture puts the
 * window application, the display device and the shell into one registry, starts it and queries
 * the interfaces the tests use; Stop releases them before the registry is ended. Queued messages,
 * the platform layer and the current registry are process-wide, so Start and Stop both set them
 * anew. A typical test posts events and pumps once; with the window-thread shell the tests poll or
 * count frames, because another thread takes the events.
 */
#include "gameshel/gameshel.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <map>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "appcore/application.h"
#include "appcore/winmsg.h"
#include "dispdev/dispdev.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/internal.h"
#include "platform/window.h"
#include "qm/message.h"

namespace {

// Serves both as the mode number given to SetMode and as the index of its entry in the mode table,
// so it has to stay below GR_NUM_MODES.
constexpr int kMode640x480x8 = 20;

// Keeps keys and mouse records in arrival order so that a test can compare whole sequences. It
// lives on the test's stack: Release only counts and deletes nothing, so a test unadvises it
// before it goes out of scope.
struct InputSink final : IInputDevicesSink {
  HRESULT QueryInterface(const GUID*, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  int Reserved() override { return 1; }
  int OnKey(uint16_t raw) override {
    keys.push_back(raw);
    return 0;
  }
  int OnMouse(const MouseRecord* r) override {
    mice.push_back(*r);
    return 0;
  }
  ULONG refs = 1;
  std::vector<uint16_t> keys;
  std::vector<MouseRecord> mice;
};

// Answers each quit query with the value given at construction and counts the queries. With 1 the
// program goes on after a close request.
struct AppSink final : IApplicationSink {
  explicit AppSink(int refuse) : refuse(refuse) {}
  HRESULT QueryInterface(const GUID*, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  int GetVersion() override { return 2; }
  int QueryQuit() override {
    ++asked;
    return refuse;
  }
  void OnExit() override {}
  // Shell commands arrive here too: the Print Screen test finds kCmdPrintScreen in this list.
  void OnModeChange(uint32_t value) override { commands.push_back(value); }
  ULONG refs = 1;
  int refuse, asked = 0;
  std::vector<uint32_t> commands;
};

// The hook is a plain function with no context argument, so its link and its results have to be
// globals; Start clears both.
std::vector<uint32_t> g_events;
DisplayHookLink g_link;
void Hook(DisplayHookRecord* r) {
  // The chain gets the record first; events for which hook_chain_link returns false are not
  // recorded.
  if (hook_chain_link(&g_link, r)) g_events.push_back(r->event);
}

platform::Event Ev(platform::EventType type) {
  platform::Event e;
  e.type = type;
  return e;
}

// The scan code and the virtual key are set independently, because the shell looks at both. The
// extended flag keeps its default; a test that needs it sets it afterwards.
platform::Event Key(platform::EventType type, uint16_t scan, uint8_t vk) {
  platform::Event e = Ev(type);
  e.scanCode = scan;
  e.vk = vk;
  return e;
}

class GameShellTest : public ::testing::Test {
 protected:
  void SetUp() override {}
  void TearDown() override { Stop(); }

  // The registry becomes the current one before the members are created, Init runs once all three
  // are in, and the interfaces are queried after that. A failed ASSERT returns from this function
  // alone, so Stop has to cope with members that are still null.
  void Start(uint32_t flags) {
    WinMessagesReset();
    platform::internal::ResetForTests();
    registry_ = AggregateCreate("Application Aggregate", 1);
    AppSetAggregate(registry_);
    static char arg0[] = "";
    static char* argv[] = {arg0, nullptr};
    ASSERT_TRUE(WinAppCreate(&IID_IWinApp, registry_, registry_, 1, argv, "Aerolune 2", nullptr));
    ASSERT_EQ(WinDisplayDeviceCreate(&IID_IDisplayDevice, registry_, registry_, 2, 0), S_OK);
    ASSERT_EQ(GameShellCreate(&IID_IGameShell, registry_, registry_, flags, nullptr), S_OK);
    registry_->Init();
    shell_ = AppQuery<IGameShell>(&IID_IGameShell);
    input_ = AppQuery<IInputDevices>(&IID_IInputDevices);
    app_ = AppQuery<IApplication>(&IID_IApplication);
    dev_ = AppQuery<IDisplayDevice>(&IID_IDisplayDevice);
    win_ = AppQuery<IWinDisplayDevice>(&IID_IWinDisplayDevice);
    ASSERT_TRUE(shell_ && input_ && app_ && dev_ && win_);
    // Cleared last, so that events raised during start-up do not count and the link carries
    // nothing over from an earlier display device.
    g_events.clear();
    g_link = DisplayHookLink{};
  }

  // May be called twice: each pointer is set to null after use, so the call from TearDown does no
  // harm after a test has stopped the shell itself. The references are given back while the
  // registry that supplied the objects still exists.
  void Stop() {
    for (IUnknown* i : std::initializer_list<IUnknown*>{shell_, input_, app_, dev_, win_})
      if (i) i->Release();
    shell_ = nullptr;
    input_ = nullptr;
    app_ = nullptr;
    dev_ = nullptr;
    win_ = nullptr;
    if (registry_) {
      registry_->End();
      registry_->Destroy();
    }
    registry_ = nullptr;
    AppSetAggregate(nullptr);
    WinMessagesReset();
    platform::internal::ResetForTests();
  }

  // Opens the display before asking for its modes and setting one. Tests call this when the shell
  // has to draw or to wait for activation; without a mode an inactive program does not wait.
  void SetFullScreenMode() {
    static gr_mode_info table[GR_NUM_MODES] = {};
    table[kMode640x480x8] = {kMode640x480x8, 0, 640, 480, 8, 1};
    int16_t list[GR_NUM_MODES + 1];
    ASSERT_EQ(dev_->Open(&screen_, 0), S_OK);
    dev_->GetModes(list, table);
    ASSERT_EQ(dev_->SetMode(kMode640x480x8, kModeFullScreen), S_OK);
  }

  IAggregate* registry_ = nullptr;
  IGameShell* shell_ = nullptr;
  IInputDevices* input_ = nullptr;
  IApplication* app_ = nullptr;
  IDisplayDevice* dev_ = nullptr;
  IWinDisplayDevice* win_ = nullptr;
  gr_screen screen_;
};

// Runs a test body in a scratch directory holding the given "qm.ini".
class ScratchDir {
 public:
  // The process id in the name keeps test programs that run at the same time out of each other's
  // directory.
  explicit ScratchDir(const std::string& ini) {
    old_ = std::filesystem::current_path();
    dir_ = std::filesystem::temp_directory_path() / ("gameshel_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
    // The stream is a temporary, closed at the end of this statement, so the text is on file
    // before the shell looks for it.
    if (!ini.empty()) std::ofstream("qm.ini") << ini;
  }
  ~ScratchDir() {
    // The working directory is put back before the scratch directory is deleted, so the process
    // does not stand in a directory that is gone.
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }

 private:
  std::filesystem::path old_, dir_;
};

// The flags 0x4F have bit 0x20 clear, so there only MT=1 in the settings can ask for the window
// thread. With 0x20 the flags ask for it themselves. In both cases Enabled=0 under Threading wins.
// The shells are created without Start, so no Init runs and no window is needed.
TEST_F(GameShellTest, FactoryChoosesTheShell) {
  struct Case {
    const char* ini;
    uint32_t flags;
    bool multiThreaded;
  } cases[] = {
      {"", 0x4F, false},
      {"[WinShell]\nMT=1\n", 0x4F, true},
      {"[WinShell]\nMT=1\n[Threading]\nEnabled=0\n", 0x4F, false},
      {"", 0x20, true},
      {"[Threading]\nEnabled=0\n", 0x20, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    ScratchDir dir(c.ini);
    IAggregate* registry = AggregateCreate("Application Aggregate", 1);
    ASSERT_EQ(GameShellCreate(&IID_IGameShell, registry, registry, c.flags, nullptr), S_OK);
    EXPECT_EQ(GameShellIsMultiThreaded(GameShellCurrent()), c.multiThreaded);
    registry->Destroy();
    // Destroying the registry must also clear the current shell, or the next case could be
    // answered by the old one.
    EXPECT_EQ(GameShellCurrent(), nullptr);
  }
}

TEST_F(GameShellTest, InitCreatesTheWindowActive) {
  Start(0x4F);
  HWND w = WinMainWindow();
  ASSERT_NE(w, nullptr);
  IWinApp* winApp = AppQuery<IWinApp>(&IID_IWinApp);
  EXPECT_EQ(winApp->GetMainWindow(), w);
  // This reference was taken by the test itself; Stop releases only those held in the fixture.
  winApp->Release();
  uint32_t state = GameShellState(shell_);
  // The mask limits the check to four bits, so other state bits may be set or clear without
  // failing the test.
  EXPECT_EQ(state & (kShellActive | kShellWindow | kShellBlockInactive | kShellDisplayActive),
            kShellActive | kShellWindow | kShellBlockInactive | kShellDisplayActive);
  uint32_t flags = 0;
  EXPECT_EQ(shell_->GetFlags(&flags), 1);
  EXPECT_EQ(flags, 0x4Fu);
}

TEST_F(GameShellTest, CloseAsksTheApplicationOnce) {
  Start(0x4F);
  AppSink refusing(1);
  void* cookie;
  app_->AdviseSink(&refusing, &cookie);
  platform::PostEvent(Ev(platform::EventType::CloseRequest));
  shell_->PumpEvents(0);
  EXPECT_EQ(refusing.asked, 1);
  // The refusal uses up the request: a second pump finds nothing left to ask about, so the count
  // stays at 1.
  shell_->PumpEvents(0);
  EXPECT_EQ(refusing.asked, 1);
  EXPECT_NE(WinMainWindow(), nullptr);  // the window stays
  // The application's list is unadvised by the sink's address, while the input devices take the
  // cookie from AdviseSink.
  app_->UnadviseSink(&refusing);
}

TEST_F(GameShellTest, CloseFromTheWindowEndsTheProgramWithZero) {
  Start(0x4F);
  platform::PostEvent(Ev(platform::EventType::CloseRequest));
  // EXPECT_EXIT runs the pump in a child process, so the exit does not end the test program and
  // this process still has a shell to stop. No sink is advised here, so nobody refuses the close.
  EXPECT_EXIT(shell_->PumpEvents(0), ::testing::ExitedWithCode(0), "");
}

TEST_F(GameShellTest, QuitMessageEndsTheProgramWithZero) {
  Start(0x4F);
  platform::PostEvent(Ev(platform::EventType::Quit));
  EXPECT_EXIT(shell_->PumpEvents(0), ::testing::ExitedWithCode(0), "");
}

TEST_F(GameShellTest, QuitMessageWithoutExitFlagOnlyForgetsTheWindow) {
  // 0x4B is 0x4F without bit 0x04. With that bit clear the pump returns after a quit, and the
  // window bit in the state goes out.
  Start(0x4B);
  platform::PostEvent(Ev(platform::EventType::Quit));
  shell_->PumpEvents(0);
  EXPECT_EQ(GameShellState(shell_) & kShellWindow, 0u);
}

TEST_F(GameShellTest, ActivationReachesTheDisplayAndReleasesModifiers) {
  Start(0x4F);
  InputSink sink;
  void* cookie = nullptr;
  ASSERT_EQ(input_->AdviseSink(&sink, &cookie), S_OK);
  // Linked after Start, so the first event recorded is the deactivation posted below.
  win_->LinkHook(Hook);
  platform::PostEvent(Ev(platform::EventType::Deactivate));
  platform::PostEvent(Key(platform::EventType::KeyDown, 0x1E, 'A'));  // while inactive: not offered
  platform::PostEvent(Ev(platform::EventType::Activate));
  platform::PostEvent(Key(platform::EventType::KeyDown, 0x30, 'B'));  // queued behind: dropped
  shell_->PumpEvents(0);
  EXPECT_EQ(g_events, (std::vector<uint32_t>{kDisplayEventInactive, kDisplayEventActive}));
  // None of these has the press bit 0x100, so all six are releases: 0x38, 0x1D and 0x2A, then the
  // same three with 0x80 for the extended keys. They keep a modifier from staying down when its
  // real release went to another program. Neither 0x11E nor 0x130 is there, so both posted presses
  // were held back.
  EXPECT_EQ(sink.keys, (std::vector<uint16_t>{0x38, 0x1D, 0x2A, 0xB8, 0x9D, 0xAA}));
  EXPECT_EQ(input_->UnadviseSink(cookie), S_OK);
}

TEST_F(GameShellTest, KeysAndMouseReachTheInputSinks) {
  Start(0x4F);
  InputSink sink;
  void* cookie = nullptr;
  input_->AdviseSink(&sink, &cookie);
  WinShowWindow(WinMainWindow(), SW_SHOW);  // the focus needs a shown window
  platform::Event ext = Key(platform::EventType::KeyDown, 0x48, 0x26);
  ext.extended = true;
  platform::PostEvent(Key(platform::EventType::KeyDown, 0x1E, 'A'));
  platform::PostEvent(Key(platform::EventType::KeyUp, 0x1E, 'A'));
  platform::PostEvent(ext);
  platform::PostEvent(Key(platform::EventType::KeyDown, 0x45, 0x90));  // Num Lock press: not offered
  platform::Event down = Ev(platform::EventType::MouseDown);
  down.x = 30;
  down.y = 40;
  down.button = 1;
  down.buttons = 2;
  platform::PostEvent(down);
  shell_->PumpEvents(0);
  // A raw key is the scan code plus 0x80 for an extended key and 0x100 for a press. Scan 0x1E
  // gives 0x11E down and 0x01E up; the extended 0x48 gives 0x48 + 0x80 + 0x100 = 0x1C8.
  EXPECT_EQ(sink.keys, (std::vector<uint16_t>{0x11E, 0x01E, 0x1C8}));
  EXPECT_EQ(sink.mice.size(), 1u);
  if (!sink.mice.empty()) {
    EXPECT_EQ(sink.mice[0].x, 30);
    EXPECT_EQ(sink.mice[0].y, 40);
    // The platform names the button by number 1 and mask 2 (1 << 1). The shell recodes it: change
    // 0x08 for this press and 4 in the set of held buttons.
    EXPECT_EQ(sink.mice[0].change, 0x08);
    EXPECT_EQ(sink.mice[0].buttons, 4);
  }
  int x = 0, y = 0, buttons = 0;
  EXPECT_EQ(input_->GetMousePos(&x, &y, &buttons), 1);
  EXPECT_EQ(x, 30);
  EXPECT_EQ(buttons, 4);

  // The cursor message: over the picture the shell hides the cursor and takes
  // it; over the frame the listeners see the pointer leave.
  EXPECT_EQ(WinSendMessage(WinMainWindow(), WM_SETCURSOR, 0, 1), 1);
  EXPECT_EQ(sink.mice.size(), 1u);
  EXPECT_EQ(WinSendMessage(WinMainWindow(), WM_SETCURSOR, 0, 2), 0);
  ASSERT_EQ(sink.mice.size(), 2u);
  // The leave is an ordinary record at a point far outside the picture. It reports no buttons
  // although the press above was never followed by a release, so listeners do not go on dragging.
  EXPECT_EQ(sink.mice[1].x, 4000);
  EXPECT_EQ(sink.mice[1].y, 4000);
  EXPECT_EQ(sink.mice[1].change, 0x01);
  EXPECT_EQ(sink.mice[1].buttons, 0);
  input_->UnadviseSink(cookie);
}

// Only type 7 with subtype 0x0D01 or 0x0D04 uses the table. There 0x1A becomes 0x29, so its press
// is 0x129; the extended 0x36 becomes 0x51, and 0x51 + 0x80 + 0x100 = 0x1D1; 0x0C becomes 0,
// leaving the bare press bit 0x100. Scan 0x90 reads 0x190 either way.
TEST_F(GameShellTest, NecKeyboardScanCodesGoThroughTheirTable) {
  struct Case {
    int type, subtype;
    std::vector<uint16_t> keys;
  } cases[] = {
      // Scan 0x1A, 0x36 extended, 0x0C (no key on a NEC keyboard), 0x70, 0x90.
      {4, 0, {0x11A, 0x1B6, 0x10C, 0x170, 0x190}},
      {7, 0x0D01, {0x129, 0x1D1, 0x100, 0x12A, 0x190}},
      {7, 0x0D04, {0x129, 0x1D1, 0x100, 0x12A, 0x190}},
      {7, 0x0D05, {0x11A, 0x1B6, 0x10C, 0x170, 0x190}},
      {7, 0x0D00, {0x11A, 0x1B6, 0x10C, 0x170, 0x190}},
      {4, 0x0D01, {0x11A, 0x1B6, 0x10C, 0x170, 0x190}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.type << " " << c.subtype);
    GameShellSetKeyboardType(c.type, c.subtype);
    Start(0x4F);
    // Put back at once, yet the keys below still follow the type set before Start: the shell
    // settles its keyboard while starting, not at each key.
    GameShellSetKeyboardType(4, 0);
    InputSink sink;
    void* cookie = nullptr;
    input_->AdviseSink(&sink, &cookie);
    // Builds the lParam of a key message: repeat count 1 in the low word, the scan code from bit
    // 16, the extended flag in bit 24. The extended 0x36 gives 0x01360001.
    auto key = [](uint32_t scan, bool ext) {
      return static_cast<LPARAM>(scan << 16 | (ext ? 1u << 24 : 0u) | 1u);
    };
    HWND w = WinMainWindow();
    WinSendMessage(w, WM_KEYDOWN, 'X', key(0x1A, false));
    WinSendMessage(w, WM_KEYDOWN, 'X', key(0x36, true));
    WinSendMessage(w, WM_KEYDOWN, 'X', key(0x0C, false));
    WinSendMessage(w, WM_KEYDOWN, 'X', key(0x70, false));
    WinSendMessage(w, WM_KEYDOWN, 'X', key(0x90, false));
    EXPECT_EQ(sink.keys, c.keys);
    input_->UnadviseSink(cookie);
    // Each case needs a fresh shell, since the keyboard type is taken at the start.
    Stop();
  }
}

TEST_F(GameShellTest, PrintScreenAndPauseAreTakenByTheShell) {
  Start(0x4F);
  InputSink sink;
  void* cookie = nullptr;
  input_->AdviseSink(&sink, &cookie);
  AppSink listener(0);
  void* appCookie;
  app_->AdviseSink(&listener, &appCookie);
  for (uint8_t vk : {VK_SNAPSHOT, VK_PAUSE}) {
    platform::PostEvent(Key(platform::EventType::KeyDown, vk == VK_PAUSE ? 0x45 : 0x37, vk));
    platform::PostEvent(Key(platform::EventType::KeyUp, vk == VK_PAUSE ? 0x45 : 0x37, vk));
  }
  shell_->PumpEvents(0);
  EXPECT_TRUE(sink.keys.empty());
  // Four events were posted, but only one command comes out: Print Screen acts once for its press
  // and release together, and Pause sends no command.
  EXPECT_EQ(listener.commands, (std::vector<uint32_t>{kCmdPrintScreen}));
  EXPECT_NE(GameShellState(shell_) & kShellDisplayActive, 0u);  // Pause did not deactivate
  // While a movie plays, Pause goes on to it.
  GameShellSetMovieQuery([] { return true; });
  platform::PostEvent(Key(platform::EventType::KeyDown, 0x45, VK_PAUSE));
  shell_->PumpEvents(0);
  // The query is process-wide, so it is removed before the checks and cannot affect a later test.
  GameShellSetMovieQuery(nullptr);
  // Scan 0x45 is also the one of Num Lock, whose press is not offered in the input test above; the
  // virtual key tells the two apart.
  EXPECT_EQ(sink.keys, (std::vector<uint16_t>{0x145}));
  app_->UnadviseSink(&listener);
  input_->UnadviseSink(cookie);
}

TEST_F(GameShellTest, CloseCommandPostsAClose) {
  Start(0x4F);
  AppSink refusing(1);
  void* cookie;
  app_->AdviseSink(&refusing, &cookie);
  WinPostMessage(WinMainWindow(), WM_COMMAND, kCmdClose, 0);
  // A single pump is enough: it turns the command into a close and also handles that close. The
  // command list stays empty because the close command is not passed on as a mode change.
  shell_->PumpEvents(0);
  EXPECT_EQ(refusing.asked, 1);
  EXPECT_TRUE(refusing.commands.empty());
  app_->UnadviseSink(&refusing);
}

TEST_F(GameShellTest, ClockContinuesFromSetTimeMsec) {
  // Set before Start, which resets the platform layer. Under this clock the sleeps below add
  // exactly their own length, so the times can be compared for equality.
  setenv("PLATFORM_CLOCK_STEP_MS", "10", 1);
  Start(0x4F);
  shell_->SetTimeMsec(5000);
  EXPECT_EQ(shell_->GetTimeMsec(), 5000u);
  platform::SleepMs(30);
  EXPECT_EQ(shell_->GetTimeMsec(), 5030u);
  // 32-bit wrap-around.
  shell_->SetTimeMsec(0xFFFFFFF0u);
  // 0xFFFFFFF0 + 32 is 0x100000010, of which 32 bits keep 0x10.
  platform::SleepMs(32);
  EXPECT_EQ(shell_->GetTimeMsec(), 0x10u);
  unsetenv("PLATFORM_CLOCK_STEP_MS");
}

// BringToFront opens a frame and leaves the display locked for drawing; Refresh unlocks it and
// presents exactly one frame. Calls must come in this pair.
TEST_F(GameShellTest, FrameBracketLocksAndShowsThePicture) {
  Start(0x4F);
  SetFullScreenMode();
  uint64_t frames = platform::PresentedFrames();
  EXPECT_EQ(shell_->BringToFront(), 0);
  EXPECT_TRUE(dev_->IsLocked());
  EXPECT_EQ(shell_->Refresh(), 0);
  EXPECT_FALSE(dev_->IsLocked());
  EXPECT_EQ(platform::PresentedFrames(), frames + 1);
}

TEST_F(GameShellTest, InactiveFullScreenProgramWaitsForActivation) {
  Start(0x4F);
  SetFullScreenMode();
  platform::PostEvent(Ev(platform::EventType::Deactivate));
  auto start = std::chrono::steady_clock::now();
  // The activation has to come from a second thread, because this one is held inside PumpEvents
  // until it arrives.
  std::thread activator([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    platform::PostEvent(Ev(platform::EventType::Activate));
  });
  shell_->PumpEvents(0);
  activator.join();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  EXPECT_NE(GameShellState(shell_) & kShellActive, 0u);
}

TEST_F(GameShellTest, InactiveWindowedProgramGoesOn) {
  Start(0x4F);
  platform::PostEvent(Ev(platform::EventType::Deactivate));
  shell_->PumpEvents(0);  // no mode: nothing to wait for
  EXPECT_EQ(GameShellState(shell_) & kShellActive, 0u);
}

// Both calls answer 1 and leave the program as it was: no message waits afterwards and the display
// is still active.
TEST_F(GameShellTest, HelpAndExecAreRefusedQuietly) {
  Start(0x4F);
  EXPECT_EQ(shell_->ShowHelp("arl2.hlp", 3, 0), 1);
  EXPECT_EQ(shell_->Exec("notepad readme.txt"), 1);
  shell_->PumpEvents(0);
  EXPECT_EQ(WinPendingMessages(), 0);
  EXPECT_NE(GameShellState(shell_) & kShellDisplayActive, 0u);
  // Without a window the help request is taken all the same.
  WinDestroyWindow(WinMainWindow());
  EXPECT_EQ(GameShellState(shell_) & kShellWindow, 0u);
  EXPECT_EQ(shell_->ShowHelp("arl2.hlp", 3, 0), 1);
}

TEST_F(GameShellTest, WindowThreadPumpsTheMessages) {
  Start(0x4F | kShellMultiThreaded);
  ASSERT_TRUE(GameShellIsMultiThreaded(shell_));
  ASSERT_NE(WinMainWindow(), nullptr);
  AppSink refusing(1);
  void* cookie;
  app_->AdviseSink(&refusing, &cookie);
  platform::PostEvent(Ev(platform::EventType::CloseRequest));
  // The window thread takes the close; the main loop asks the application.
  for (int i = 0; i < 400 && refusing.asked == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    shell_->PumpEvents(0);
  }
  EXPECT_EQ(refusing.asked, 1);
  app_->UnadviseSink(&refusing);
}

// The window-thread shell, headless under the virtual clock, run by an input
// script: with or without real gaps between frames it never hangs (an inactive
// full-screen program waits without holding the display lock, and its wait
// moves the clock), and every event reaches the program in the frame after
// the one it is scripted for, as with the single-threaded shell.
TEST_F(GameShellTest, WindowThreadShellDeliversScriptedEventsInTheNextFrame) {
  const std::string script = ::testing::TempDir() + "gameshel_mt_script.txt";
  std::ofstream(script) << "1 key down 1e\n2 key up 1e\n4 deactivate\n5 activate\n"
                           "7 key down 1f\n9 key up 1f\n11 key down 20\n";
  setenv("PLATFORM_CLOCK_STEP_MS", "20", 1);
  setenv("PLATFORM_INPUT_SCRIPT", script.c_str(), 1);
  for (int gapMs : {0, 40}) {
    SCOPED_TRACE(gapMs);
    Start(0x4F | kShellMultiThreaded);
    ASSERT_TRUE(GameShellIsMultiThreaded(shell_));
    // The full-screen mode makes the scripted deactivation in frame 4 a real wait.
    SetFullScreenMode();
    WinShowWindow(WinMainWindow(), SW_SHOW);
    InputSink sink;
    void* cookie = nullptr;
    ASSERT_EQ(input_->AdviseSink(&sink, &cookie), S_OK);
    // The frame count at which each key of the script was first seen by the
    // program (at the start of a frame).
    std::map<uint16_t, uint64_t> seenAt;
    // Kept outside the frame loop, so each key is looked at once, in the frame in which it first
    // turned up.
    size_t seen = 0;
    // Twelve passes are enough for the last key, due at frame 11: the count starts at 0 and rises
    // by at least one in each pass.
    for (int frame = 0; frame < 12; ++frame) {
      shell_->BringToFront();
      for (; seen < sink.keys.size(); ++seen) seenAt.emplace(sink.keys[seen], platform::PresentedFrames());
      shell_->Refresh();
      if (gapMs) std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
    }
    // Frame 4's deactivation is waited out in the background: two clock
    // steps of the 50 ms wait count as frames 5 and 6, and frame 5's
    // activation ends the wait; the next frame shown is the 7th.
    EXPECT_EQ(seenAt[0x11E], 1u);
    EXPECT_EQ(seenAt[0x01E], 2u);
    EXPECT_EQ(seenAt[0x11F], 7u);
    EXPECT_EQ(seenAt[0x01F], 9u);
    EXPECT_EQ(seenAt[0x120], 11u);
    EXPECT_NE(GameShellState(shell_) & kShellActive, 0u);
    EXPECT_EQ(input_->UnadviseSink(cookie), S_OK);
    Stop();
  }
  // Environment variables outlast the test, so later ones would otherwise run on the virtual clock
  // and the script.
  unsetenv("PLATFORM_CLOCK_STEP_MS");
  unsetenv("PLATFORM_INPUT_SCRIPT");
  std::remove(script.c_str());
}

std::vector<int> g_critCodes;
void RecordCritCode(int code) { g_critCodes.push_back(code); }

TEST_F(GameShellTest, WindowThreadShellHooksCriticalMessagesAndRestoresTheHandler) {
  g_critCodes.clear();
  CritMsgHandler outer = CritMsgSetHandler(RecordCritCode);
  {
    // The single-threaded shell installs nothing.
    Start(0x4F);
    // Setting a handler returns the one before it. Getting RecordCritCode back shows that the
    // shell left it in place.
    EXPECT_EQ(CritMsgSetHandler(RecordCritCode), RecordCritCode);
    Stop();
  }
  Start(0x4F | kShellMultiThreaded);
  // The handler can only be read by replacing it, so it is taken out and put straight back.
  CritMsgHandler hook = CritMsgSetHandler(nullptr);
  CritMsgSetHandler(hook);
  ASSERT_NE(hook, nullptr);
  ASSERT_NE(hook, RecordCritCode);
  // Every code goes on to the handler that was there before; the flag spans
  // from "showing" (0) to "gone" (1).
  hook(kCritMsgShowing);
  EXPECT_TRUE(GameShellCritMsgShowing());
  hook(kCritMsgNone);
  hook(kCritMsgBreak);
  EXPECT_TRUE(GameShellCritMsgShowing());
  hook(kCritMsgGone);
  EXPECT_FALSE(GameShellCritMsgShowing());
  // The codes appear in the order of the calls: showing 0, none 2, break 3, gone 1. The two in the
  // middle are passed on but do not change the flag.
  EXPECT_EQ(g_critCodes, (std::vector<int>{0, 2, 3, 1}));

  // While a message is shown the window thread pumps nothing; afterwards it does.
  AppSink refusing(1);
  void* cookie;
  app_->AdviseSink(&refusing, &cookie);
  hook(kCritMsgShowing);
  // A pass of the window thread that began before the message finishes first.
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  platform::PostEvent(Ev(platform::EventType::CloseRequest));
  // Pumps for about 100 ms with the close request waiting. It must stay unanswered but not be
  // lost, as the loop after "gone" finds it.
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    shell_->PumpEvents(0);
  }
  EXPECT_EQ(refusing.asked, 0);
  hook(kCritMsgGone);
  for (int i = 0; i < 400 && refusing.asked == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    shell_->PumpEvents(0);
  }
  EXPECT_EQ(refusing.asked, 1);
  app_->UnadviseSink(&refusing);

  Stop();
  // Stopping the shell must have put RecordCritCode back. The same call restores the handler found
  // at the start of the test.
  EXPECT_EQ(CritMsgSetHandler(outer), RecordCritCode);
}

}  // namespace
