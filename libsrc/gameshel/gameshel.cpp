// The window shell (single-threaded, and the variant whose window lives on a
// thread of its own) and its input-devices sub-object.
#include "gameshel/gameshel.h"

#include <atomic>
#include <chrono>
#include <string>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "appcore/application.h"
#include "dispdev/dispdev.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/entry.h"
#include "platform/profile.h"
#include "platform/window.h"
#include "qm/dbgfmt.h"
#include "qm/dbglog.h"
#include "qm/message.h"

const char* const kGameShellClassName = "QuellmarkTechnologies_WindowsGameShell_v2";

namespace {

constexpr const char* kIni = "qm.ini";
constexpr WPARAM SC_KEYMENU = 0xF100;
constexpr int HTCLIENT = 1;
constexpr uint32_t PBT_APMQUERYSUSPEND = 0;
constexpr uint32_t PBT_APMSUSPEND = 4;
// Headless, nothing can activate a blocked program but queued events; it
// waits this long for them and then goes on.
constexpr uint32_t kHeadlessBlockMs = 1000;

GameShellMovieQuery g_movieQuery = nullptr;

// The multi-threaded shell's hook around critical messages: while one is shown
// its window thread stops pumping, so the message's own window gets the input.
CritMsgHandler g_prevCritHandler = nullptr;
std::atomic<bool> g_inCritMsg{false};

void GameShellCritMsgHook(int code) {
  CritMsgHandler previous = g_prevCritHandler;
  if (code == kCritMsgShowing) g_inCritMsg = true;
  if (previous) previous(code);
  if (code == kCritMsgGone) g_inCritMsg = false;
}

class GameShell;
GameShell* g_current = nullptr;  // the window procedure finds the shell here

LRESULT GameShellWndProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);

struct HelpRecord {
  std::string file;
  uint32_t command;
  uintptr_t data;
};

// The keyboard's type and subtype as the system reports them. The platform
// delivers the scan codes of a standard keyboard, so it reports type 4.
int g_keyboardType = 4;
int g_keyboardSubtype = 0;

bool IsNecKeyboard() {
  return g_keyboardType == 7 && g_keyboardSubtype >= 0x0D01 && g_keyboardSubtype <= 0x0D04;
}

// NEC keyboards: their scan codes 0x00..0x7F to the standard ones (0: no key).
constexpr uint8_t kNecScanCodes[128] = {
    0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x00, 0x2B, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x29, 0x1A, 0x1C, 0x1E, 0x1F, 0x20,
    0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x1B, 0x2C, 0x2D, 0x2E, 0x2F, 0x30, 0x31, 0x32,
    0x33, 0x34, 0x35, 0x00, 0x39, 0x00, 0x51, 0x49, 0x52, 0x53, 0x48, 0x4B, 0x4D, 0x50, 0x47, 0x4F,
    0x4A, 0x46, 0x47, 0x48, 0x49, 0x37, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x00, 0x52, 0x00,
    0x53, 0x00, 0x57, 0x58, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x00, 0x00, 0x00, 0x00,
    0x2A, 0x3A, 0x00, 0x38, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};

class InputDevicesPart final : public IInputDevices {
 public:
  explicit InputDevicesPart(GameShell* shell) : shell_(shell), nec_(IsNecKeyboard()) {}
  ~InputDevicesPart() {
    for (auto& e : sinks_.entries) e.sink->Release();
  }
  HRESULT QueryInterface(const GUID* iid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT AdviseSink(IInputDevicesSink* sink, void** cookie) override {
    return sink && SinkListAdvise(&sinks_, sink, cookie) ? S_OK : E_FAIL;
  }
  HRESULT UnadviseSink(void* cookie) override {
    return cookie && SinkListUnadvise(&sinks_, static_cast<IInputDevicesSink*>(
                                                    static_cast<IUnknown*>(cookie)))
               ? S_OK
               : E_FAIL;
  }
  int GetMousePos(int* x, int* y, int* buttons) override;
  void SetMousePos(int x, int y) override {
    // The platform cannot move the system pointer; the position is the
    // program's own until the next mouse message.
    x_ = x;
    y_ = y;
  }

  int Dispatch(uint32_t message, WPARAM wParam, LPARAM lParam, LRESULT* result);

 private:
  GameShell* shell_;
  SinkList sinks_;
  int x_ = 0, y_ = 0;
  uint8_t held_ = 0;  // bit 0 left, 1 right, 2 middle
  bool nec_;
};

class GameShellMember final : public AggregateMemberBase {
 public:
  explicit GameShellMember(GameShell* shell) : shell_(shell) {}
  ULONG Release() override;
  int Connect() override;
  int Init() override;
  int End() override;
  int Disconnect() override;

 private:
  GameShell* shell_;
};

class GameShellMessageSink final : public IWinMessageSink {
 public:
  explicit GameShellMessageSink(GameShell* shell) : shell_(shell) {}
  HRESULT QueryInterface(const GUID* iid, void** out) override {
    *out = nullptr;
    if (!IsEqualGUID(iid, &IID_IWinMessageSink) && !IsEqualGUID(iid, &IID_IUnknown))
      return E_NOINTERFACE;
    *out = static_cast<IWinMessageSink*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override { return --refs_; }
  int HandleMessage(const MSG* msg) override;
  int Reserved1() override { return 1; }
  int Reserved2() override { return 1; }

  void* cookie_ = nullptr;

 private:
  GameShell* shell_;
  ULONG refs_ = 1;
};

class GameShell : public IGameShell {
 public:
  GameShell(IUnknown* outer, uint32_t flags)
      : outer_(outer), member_(this), input_(this), flags_(flags), sink_(this) {
    if (platform::ProfileGetInt("WinShell", "ShowCursor", 0, kIni) != 0) flags_ |= kShellShowCursor;
  }
  virtual ~GameShell() {
    if (g_current == this) g_current = nullptr;
  }

  bool Register() {
    const AggregateMemberDesc descs[2] = {
        {&IID_IGameShell, "IID_IGameShell", static_cast<IGameShell*>(this), &member_, 4096, nullptr},
        {&IID_IInputDevices, "IID_IInputDevices", &input_, nullptr, 0, nullptr},
    };
    HRESULT hr = AggregateAdd(outer_, descs, 2);
    g_current = this;
    return hr == S_OK;
  }

  // ---- IUnknown: the outer object's.
  HRESULT QueryInterface(const GUID* iid, void** out) override {
    return outer_->QueryInterface(iid, out);
  }
  ULONG AddRef() override { return outer_->AddRef(); }
  ULONG Release() override { return outer_->Release(); }

  // ---- IGameShell.
  int BringToFront() override {
    // The platform keeps the one window in front; nothing to raise here.
    PumpEvents(0);
    if ((flags_ & kShellLockInFrame) && display_) return display_->Lock() > 0 ? 0 : E_FAIL;
    return 0;
  }

  int Refresh() override {
    if (display_) {
      if (flags_ & kShellLockInFrame) display_->Unlock();
      if (flags_ & kShellPageFlip) display_->PageFlip();
      if (flags_ & kShellFlip) display_->Flip();
    }
    PumpEvents(0);
    return 0;
  }

  int Restore() override {
    if (window_) WinPostMessage(window_, WM_SHELL_RESTORE, 0, 0);
    return 0;
  }

  int Reserved1() override { return 0; }

  int PumpEvents(int) override {
    int32_t n = display_ ? display_->UnlockAll() : 0;
    PumpPending();
    if ((state_ & kShellCloseRequested) && !(state_ & kShellQuitting)) {
      state_ |= kShellQuitting;
      void* p = nullptr;
      if (outer_->QueryInterface(&IID_IApplication, &p) == S_OK && p) {
        auto* app = static_cast<IApplication*>(p);
        app->Release();  // the registry keeps it alive; Quit may not return
        app->Quit();
      }
      state_ &= ~(kShellCloseRequested | kShellQuitting);
    }
    if (display_) display_->RestoreLocks(n);
    return 0;
  }

  int32_t DisplayLock() override { return display_ ? display_->Lock() : E_FAIL; }
  int32_t DisplayUnlock() override { return display_ ? display_->Unlock() : E_FAIL; }
  int32_t DisplayFlip() override {
    if (!display_) return E_FAIL;
    display_->PageFlip();
    return 0;
  }

  uint32_t GetTimeMsec() override { return platform::TimeMs() - clockBase_ + clockOffset_; }
  void SetTimeMsec(uint32_t ms) override {
    clockOffset_ = ms;
    clockBase_ = platform::TimeMs();
  }

  int ShowHelp(const char* file, uint32_t command, uintptr_t data) override {
    // Help is never shown here; the request is taken (1) with or without a
    // window, so callers see the same answer either way.
    auto* r = new HelpRecord{file ? file : "", command, data};
    if (!window_ || !WinPostMessage(window_, WM_SHELL_HELP, 0, reinterpret_cast<LPARAM>(r))) delete r;
    return 1;
  }

  int Reserved2(int, int) override { return 0; }
  int Reserved3(int) override { return 0; }
  void SetActivateCallback(GameShellActivateFn fn) override { activate_ = fn; }

  int Exec(const char* commandLine) override {
    if (!window_) return 0;
    WinPostMessage(window_, WM_SHELL_EXEC, 0, reinterpret_cast<LPARAM>(commandLine));
    return 1;
  }

  int SetFlags(uint32_t flags) override {
    flags_ = flags;
    return 1;
  }
  int GetFlags(uint32_t* flags) override {
    if (flags) *flags = flags_;
    return 1;
  }

  // ---- The shell's own steps.
  virtual void CreateMainWindow() {
    if (!WinRegisterClass(kGameShellClassName, GameShellWndProc)) {
      CriticalMsg("GameShell: cannot register the window class", __FILE__, __LINE__);
      return;
    }
    std::string caption;
    void* p = nullptr;
    if (outer_->QueryInterface(&IID_IApplication, &p) == S_OK && p) {
      caption = static_cast<IApplication*>(p)->GetCaption();
      static_cast<IApplication*>(p)->Release();
    }
    int w = 1280, h = 1024;
    if (winDisplay_) winDisplay_->GetScreenSize(&w, &h);
    WinCreateWindow(kGameShellClassName, caption.c_str(), 0, w / 2, h / 2);
    if (window_)
      platform::WindowSetCursorVisible(WinPlatformWindow(window_), (flags_ & kShellShowCursor) != 0);
  }

  virtual void DestroyMainWindow() {
    if (window_) WinDestroyWindow(window_);
    window_ = nullptr;
  }

  virtual void SetActive(bool active) {
    if (((state_ & kShellDisplayActive) != 0) == active) return;
    if (!active && activate_) activate_(1);
    if (winDisplay_) winDisplay_->SetActive(active);
    if (active && activate_) activate_(0);
    if (active)
      state_ |= kShellDisplayActive;
    else
      state_ &= ~kShellDisplayActive;
  }

  virtual void OnQuit() {
    if (flags_ & kShellExitOnQuit) platform::Exit(0);
  }

  virtual void OnActivateApp(bool active) {
    if (((state_ & kShellActive) != 0) == active) return;
    SetActive(active);
    if (active) {
      state_ |= kShellActive;
      // Keys released while away never arrived: drop what is queued and
      // release every modifier, plain and extended.
      WinRemoveMessages(window_, WM_KEYFIRST, WM_KEYLAST);
      struct Up {
        uint32_t message;
        uint8_t vk;
        uint32_t scan;
      } ups[3] = {{WM_SYSKEYUP, VK_MENU, 0x38}, {WM_KEYUP, VK_CONTROL, 0x1D}, {WM_KEYUP, VK_SHIFT, 0x2A}};
      for (uint32_t ext : {0x80000001u, 0x81000001u})
        for (const Up& u : ups)
          WinPostMessage(window_, u.message, u.vk, static_cast<LPARAM>(u.scan << 16 | ext));
    } else {
      state_ &= ~kShellActive;
    }
  }

  virtual int KeyFilter(const MSG* msg) {
    if (!msg || !window_ || msg->hwnd != window_) return 0;
    switch (msg->message) {
      case WM_ACTIVATEAPP:
        if (msg->wParam == 0) SetActive(false);
        return 0;
      case WM_KEYDOWN:
      case WM_SYSKEYDOWN:
        if (msg->wParam == VK_PAUSE) {
          if (g_movieQuery && g_movieQuery()) return 0;
          // The platform window cannot be minimised: the key is taken and
          // the program goes on, so it never waits for an activation.
          LogWrite("GameShell: Pause ignored (the window cannot be minimised here)", __FILE__,
                   __LINE__);
          return 1;
        }
        return msg->wParam == VK_SNAPSHOT ? 1 : 0;
      case WM_KEYUP:
      case WM_SYSKEYUP:
        if (msg->wParam == VK_PAUSE) return 1;
        if (msg->wParam == VK_SNAPSHOT) {
          // The user's clipboard is left alone; the program takes its own shot.
          WinPostMessage(window_, WM_COMMAND, kCmdPrintScreen, 0);
          return 1;
        }
        return 0;
      default:
        return 0;
    }
  }

  virtual LRESULT HandleMessage(uint32_t message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if ((state_ & kShellActive) && input_.Dispatch(message, wParam, lParam, &result)) return result;
    if (winDisplay_ && winDisplay_->HandleMessage(message, wParam, lParam, &result)) return result;
    switch (message) {
      case WM_DESTROY: {
        state_ &= ~kShellWindow;
        if (app_) app_->SetMainWindow(nullptr);
        HWND window = window_;
        window_ = nullptr;
        WinPostQuitMessage(0);
        // The default processing still sees the window's end.
        return WinDefWindowProc(window, message, wParam, lParam);
      }
      case WM_PAINT:
        return 0;
      case WM_CLOSE:
        state_ |= kShellCloseRequested;
        return 0;
      case WM_ACTIVATEAPP:
        OnActivateApp(wParam != 0);
        return 0;
      case WM_SETCURSOR:
        if (!(flags_ & kShellShowCursor) && (lParam & 0xFFFF) == HTCLIENT) return 1;
        return WinDefWindowProc(window_, message, wParam, lParam);
      case WM_COMMAND: {
        uint32_t id = static_cast<uint32_t>(wParam & 0xFFFF);
        if (id == kCmdClose) {
          WinPostMessage(window_, WM_CLOSE, 0, 0);
        } else {
          void* p = nullptr;
          if (outer_->QueryInterface(&IID_IApplication, &p) == S_OK && p) {
            static_cast<IApplication*>(p)->NotifyModeChange(id);
            static_cast<IApplication*>(p)->Release();
          }
        }
        return 0;
      }
      case WM_POWERBROADCAST:
        if (wParam == PBT_APMQUERYSUSPEND || wParam == PBT_APMSUSPEND)
          WinPostMessage(window_, WM_SHELL_MINIMIZE, 0, 0);
        return 0;
      case WM_SHELL_MINIMIZE:
        // No minimising on this platform; the program keeps its window.
        return 1;
      case WM_SHELL_HELP: {
        std::unique_ptr<HelpRecord> r(reinterpret_cast<HelpRecord*>(lParam));
        if (r)
          LogWrite(LogFormat("GameShell: help \"%s\" (command %u) is not available here",
                             r->file.c_str(), r->command),
                   __FILE__, __LINE__);
        return 1;
      }
      case WM_SHELL_EXEC: {
        const char* text = reinterpret_cast<const char*>(lParam);
        LogWrite(LogFormat("GameShell: not starting \"%s\": external programs are not run here",
                           text ? text : ""),
                 __FILE__, __LINE__);
        return 1;
      }
      case WM_SHELL_RESTORE:
        WinShowWindow(window_, SW_RESTORE);
        return 1;
      default:
        return WinDefWindowProc(window_, message, wParam, lParam);
    }
  }

  // Whether the program is inactive in a full-screen mode and waits to be
  // activated again.
  bool BlockedInactive() {
    if (!window_ || (state_ & kShellActive) || !(state_ & kShellBlockInactive)) return false;
    DisplayModeInfo info{};
    if (display_) display_->GetModeInfo(&info);
    else info.flags = kModeInfoNone;
    return !(info.flags & (kModeInfoWindowed | kModeInfoNone));
  }

  // Pumps everything waiting. While the program is inactive in a full-screen
  // mode the main loop stays here (with `block`) until it is activated again.
  void PumpPending(bool block = true) {
    if (!window_ || !app_) return;
    uint32_t blockedSince = 0;
    bool blocked = false;
    for (;;) {
      int r = app_->AppPumpEvents(kPumpAll, kPumpPending);
      if (r == kPumpQuitMessage || r == kPumpAlreadyQuit) {
        state_ &= ~kShellWindow;
        if (r == kPumpQuitMessage) OnQuit();
        return;
      }
      if (!block || !BlockedInactive()) return;
      if (!blocked) {
        blocked = true;
        blockedSince = platform::TimeMs();
      }
      if (platform::Headless() && WinPendingMessages() == 0 &&
          platform::TimeMs() - blockedSince >= kHeadlessBlockMs)
        return;
      WinWaitMessage(100);
    }
  }

  int Init() {
    IAggregate* aggregate = nullptr;
    void* p = nullptr;
    if (outer_->QueryInterface(&IID_IAggregate, &p) == S_OK) aggregate = static_cast<IAggregate*>(p);
    if (aggregate) aggregate->Lock();
    if (app_) app_->AdviseSink(&sink_, &sink_.cookie_);
    if (aggregate) aggregate->Unlock();

    CreateMainWindow();
    if (!window_) {
      if (aggregate) aggregate->Release();
      return E_FAIL;
    }
    state_ |= kShellWindow;
    if (app_) app_->SetMainWindow(window_);
    WinShowWindow(window_, SW_HIDE);
    PumpEvents(0);
    // The window starts as the active one, and the display with it.
    state_ |= kShellActive | kShellDisplayActive;
    if (platform::ProfileGetInt("WinShell", "DisableInactiveBlock", 0, kIni) == 0)
      state_ |= kShellBlockInactive;
    clockBase_ = platform::TimeMs();
    if (aggregate) aggregate->Release();
    return 0;
  }

  int End() {
    DestroyMainWindow();
    state_ &= ~kShellWindow;
    void* p = nullptr;
    IAggregate* aggregate = nullptr;
    if (outer_->QueryInterface(&IID_IAggregate, &p) == S_OK) aggregate = static_cast<IAggregate*>(p);
    if (aggregate) aggregate->Lock();
    if (app_ && sink_.cookie_) app_->UnadviseSink(&sink_);
    sink_.cookie_ = nullptr;
    if (aggregate) {
      aggregate->Unlock();
      aggregate->Release();
    }
    return 0;
  }

  IUnknown* outer_;
  GameShellMember member_;
  IDisplayDevice* display_ = nullptr;
  IWinApp* app_ = nullptr;
  IWinDisplayDevice* winDisplay_ = nullptr;
  InputDevicesPart input_;
  std::atomic<HWND> window_{nullptr};
  uint32_t flags_;
  uint32_t clockBase_ = 0;
  uint32_t clockOffset_ = 0;
  std::atomic<uint32_t> state_{0};
  GameShellMessageSink sink_;
  GameShellActivateFn activate_ = nullptr;
};

// The window and its messages live on a thread of their own; the main thread
// posts to it and calls the rest directly. Message handling runs inside the
// display device's lock, so it never overlaps the main loop's drawing. The
// window thread polls on its own, and at each pump of the main loop it is
// asked for one pass that the main loop waits for: events reach the program
// in the frame after they happen, as with the single-threaded shell. Neither
// thread waits while holding the display lock: an inactive full-screen
// program waits on the main thread, after giving the lock up.
class GameShellMT final : public GameShell {
 public:
  GameShellMT(IUnknown* outer, uint32_t flags) : GameShell(outer, flags) {
    g_inCritMsg = false;
    CritMsgHandler previous = CritMsgSetHandler(GameShellCritMsgHook);
    // A second shell must not chain the hook to itself.
    if (previous != GameShellCritMsgHook) g_prevCritHandler = previous;
  }
  ~GameShellMT() override {
    CritMsgSetHandler(g_prevCritHandler);
    g_prevCritHandler = nullptr;
    StopThread();
  }

  int PumpEvents(int kind) override {
    if (threadState_ == 2) return 0;
    if (!thread_.joinable()) return GameShell::PumpEvents(kind);
    int32_t n = display_ ? display_->UnlockAll() : 0;
    Command(kCommandPump);
    if (BlockedInactive()) {
      // Headless, nothing can activate the program but queued events; after
      // this long without any it goes on. The main thread's own background
      // wait moves the clock, so the escape comes under the virtual clock too.
      uint32_t since = platform::TimeMs();
      while (threadState_ != 2 && BlockedInactive()) {
        if (platform::Headless() && WinPendingMessages() == 0 &&
            platform::TimeMs() - since >= kHeadlessBlockMs)
          break;
        platform::WaitInBackground(kInactiveWaitMs);
        Command(kCommandPump);
      }
    }
    if ((state_ & kShellCloseRequested) && !(state_ & kShellQuitting)) {
      state_ |= kShellQuitting;
      void* p = nullptr;
      if (outer_->QueryInterface(&IID_IApplication, &p) == S_OK && p) {
        auto* app = static_cast<IApplication*>(p);
        app->Release();
        app->Quit();
      }
      state_ &= ~(kShellCloseRequested | kShellQuitting);
    }
    if (display_) display_->RestoreLocks(n);
    return 0;
  }

  void CreateMainWindow() override {
    threadState_ = 0;
    thread_ = std::thread([this] { WindowThread(); });
    Command(kCommandCreate);
  }

  void DestroyMainWindow() override {
    StopThread();
    GameShell::DestroyMainWindow();
  }

  void OnQuit() override {
    // The window thread cannot end the process in the middle of the main loop's work.
    ReportError(1, "GameShell: the window thread received the quit message");
  }

  LRESULT HandleMessage(uint32_t message, WPARAM wParam, LPARAM lParam) override {
    LRESULT r = GameShell::HandleMessage(message, wParam, lParam);
    if (message == WM_DESTROY) threadState_ = 2;
    return r;
  }

 private:
  static constexpr int kCommandStop = 0;
  static constexpr int kCommandCreate = 1;
  static constexpr int kCommandPump = 2;
  // The main thread's wait between passes while the program is inactive.
  static constexpr uint32_t kInactiveWaitMs = 50;
  // The window thread polls the system this often between the main loop's pumps.
  static constexpr uint32_t kOwnPollMs = 10;

  // Hands the window thread a command and waits (in real time) until it is done.
  void Command(int command) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (threadState_ == 2 && command != kCommandStop) return;
    command_ = command;
    pending_ = true;
    cv_.notify_all();
    cv_.wait_for(lock, std::chrono::seconds(10), [this] { return !pending_; });
  }

  void StopThread() {
    if (!thread_.joinable()) return;
    if (threadState_ != 2) Command(kCommandStop);
    thread_.join();
  }

  // One pass over the waiting messages inside the display lock; it never
  // waits for activation (the main thread does, without the lock).
  void Pass() {
    if (!window_ || g_inCritMsg) return;
    if (winDisplay_) winDisplay_->Lock();
    DebugLockEnter();
    PumpPending(false);
    DebugLockLeave();
    if (winDisplay_) winDisplay_->Unlock();
  }

  void WindowThread() {
    threadState_ = 1;
    while (threadState_ != 2) {
      bool have = false;
      int command = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        have = pending_;
        command = command_;
      }
      if (have) {
        if (command == kCommandStop) {
          threadState_ = 2;
        } else if (command == kCommandCreate) {
          GameShell::CreateMainWindow();
        } else if (command == kCommandPump) {
          // While a critical message is shown nothing is pumped; the command
          // is still answered, so the main loop never waits for it.
          Pass();
        }
        std::lock_guard<std::mutex> lock(mutex_);
        pending_ = false;
        cv_.notify_all();
        continue;
      }
      // Commands are still taken while a critical message is shown, so the
      // shell can always be stopped.
      if (!g_inCritMsg) Pass();
      std::unique_lock<std::mutex> lock(mutex_);
      cv_.wait_for(lock, std::chrono::milliseconds(g_inCritMsg ? 50 : kOwnPollMs),
                   [this] { return pending_; });
    }
    // A command that comes as the thread ends is answered.
    std::lock_guard<std::mutex> lock(mutex_);
    pending_ = false;
    cv_.notify_all();
  }

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  int command_ = 0;
  bool pending_ = false;
  std::atomic<int> threadState_{0};
};

LRESULT GameShellWndProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE && g_current) g_current->window_ = window;
  if (g_current && window == g_current->window_)
    return g_current->HandleMessage(message, wParam, lParam);
  return WinDefWindowProc(window, message, wParam, lParam);
}

HRESULT InputDevicesPart::QueryInterface(const GUID* iid, void** out) {
  return shell_->outer_->QueryInterface(iid, out);
}
ULONG InputDevicesPart::AddRef() { return shell_->outer_->AddRef(); }
ULONG InputDevicesPart::Release() { return shell_->outer_->Release(); }

int InputDevicesPart::GetMousePos(int* x, int* y, int* buttons) {
  if (!WinIsForeground(shell_->window_)) return 0;
  if (x) *x = x_;
  if (y) *y = y_;
  if (buttons) *buttons = ((held_ & 1) ? 1 : 0) + ((held_ & 6) ? 4 : 0);
  return 1;
}

int InputDevicesPart::Dispatch(uint32_t message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  bool mouse = message >= WM_MOUSEMOVE && message <= WM_MBUTTONDBLCLK;
  MouseRecord rec;
  if (mouse) {
    // Positions arrive in picture pixels already (the platform scales them).
    x_ = WinLoWord(lParam);
    y_ = WinHiWord(lParam);
    rec.x = static_cast<int16_t>(x_);
    rec.y = static_cast<int16_t>(y_);
    switch (message) {
      case WM_MOUSEMOVE: rec.change = 0x01; break;
      case WM_LBUTTONDOWN: rec.change = 0x02, held_ |= 1, rec.buttons = 1; break;
      case WM_LBUTTONUP: rec.change = 0x04, held_ &= ~1; break;
      case WM_RBUTTONDOWN: rec.change = 0x08, held_ |= 2, rec.buttons = 4; break;
      case WM_RBUTTONUP: rec.change = 0x10, held_ &= ~2; break;
      case WM_MBUTTONDOWN: rec.change = 0x20, held_ |= 4, rec.buttons = 4; break;
      case WM_MBUTTONUP: rec.change = 0x40, held_ &= ~4; break;
      default: break;  // double clicks carry no change bits
    }
    rec.time = shell_->GetTimeMsec();
  }
  if (sinks_.entries.empty()) return 0;
  if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_KEYMENU) {
    // Alt alone must not open the system menu.
    if (result) *result = 0;
    return 1;
  }
  int cursor = 0;
  if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN || message == WM_KEYUP ||
      message == WM_SYSKEYUP) {
    bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
    if (down && (wParam == VK_NUMLOCK || wParam == VK_SCROLL)) return 0;
    uint32_t l = static_cast<uint32_t>(lParam);
    uint32_t scan = (l >> 16) & 0xFF;
    // The table has no entries from 0x80 on (such codes do not occur); they pass as they are.
    if (nec_ && scan < 0x80) scan = kNecScanCodes[scan];
    uint16_t raw = static_cast<uint16_t>(scan + ((l & (1u << 24)) ? 0x80 : 0));
    raw = static_cast<uint16_t>((raw & 0xFF) | (down ? 0x100 : 0));
    for (IUnknown* s = SinkListFirst(&sinks_, &cursor); s; s = SinkListNext(&sinks_, &cursor))
      if (static_cast<IInputDevicesSink*>(s)->OnKey(raw)) break;
    return 0;
  }
  if (message == WM_SETCURSOR && (lParam & 0xFFFF) != HTCLIENT) {
    // The pointer is over the frame or outside: a motion far off the picture
    // tells the listeners it has left. (The mouse is never captured here.)
    rec.x = rec.y = 4000;
    rec.change = 0x01;
    rec.time = shell_->GetTimeMsec();
    mouse = true;
  }
  if (mouse) {
    for (IUnknown* s = SinkListFirst(&sinks_, &cursor); s; s = SinkListNext(&sinks_, &cursor))
      if (static_cast<IInputDevicesSink*>(s)->OnMouse(&rec)) break;
  }
  return 0;
}

ULONG GameShellMember::Release() {
  if (--refs_ > 0) return refs_;
  delete shell_;
  return 0;
}

int GameShellMember::Connect() {
  void* p = nullptr;
  if (shell_->outer_->QueryInterface(&IID_IDisplayDevice, &p) == S_OK)
    shell_->display_ = static_cast<IDisplayDevice*>(p);
  p = nullptr;
  if (shell_->outer_->QueryInterface(&IID_IWinApp, &p) == S_OK) shell_->app_ = static_cast<IWinApp*>(p);
  p = nullptr;
  if (shell_->outer_->QueryInterface(&IID_IWinDisplayDevice, &p) == S_OK)
    shell_->winDisplay_ = static_cast<IWinDisplayDevice*>(p);
  return 0;
}

int GameShellMember::Init() { return shell_->Init(); }
int GameShellMember::End() { return shell_->End(); }

int GameShellMember::Disconnect() {
  if (shell_->display_) shell_->display_->Release();
  if (shell_->app_) shell_->app_->Release();
  if (shell_->winDisplay_) shell_->winDisplay_->Release();
  shell_->display_ = nullptr;
  shell_->app_ = nullptr;
  shell_->winDisplay_ = nullptr;
  return 0;
}

int GameShellMessageSink::HandleMessage(const MSG* msg) { return shell_->KeyFilter(msg); }

}  // namespace

HRESULT GameShellCreate(const GUID*, IUnknown* outer, IAggregate* registry, uint32_t flags, void*) {
  IUnknown* owner = outer ? outer : registry;
  if (!owner) return E_FAIL;
  bool threading = platform::ProfileGetInt("Threading", "Enabled", 1, kIni) != 0;
  bool mt = threading && ((flags & kShellMultiThreaded) ||
                          platform::ProfileGetInt("WinShell", "MT", 0, kIni) != 0);
  GameShell* shell = mt ? new GameShellMT(owner, flags) : new GameShell(owner, flags);
  bool ok = shell->Register();
  // The registry holds the member now; the creator's reference goes.
  shell->member_.Release();
  return ok ? S_OK : E_FAIL;
}

void GameShellSetMovieQuery(GameShellMovieQuery query) { g_movieQuery = query; }

IGameShell* GameShellCurrent() { return g_current; }
uint32_t GameShellState(IGameShell* shell) {
  return shell ? static_cast<GameShell*>(shell)->state_.load() : 0u;
}
void GameShellSetKeyboardType(int type, int subtype) {
  g_keyboardType = type;
  g_keyboardSubtype = subtype;
}

bool GameShellCritMsgShowing() { return g_inCritMsg; }
bool GameShellIsMultiThreaded(IGameShell* shell) {
  return shell && dynamic_cast<GameShellMT*>(static_cast<GameShell*>(shell)) != nullptr;
}
