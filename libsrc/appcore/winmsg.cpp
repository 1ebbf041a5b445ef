/*
 * Turns platform input into Windows-style messages and delivers them to the procedure of one
 * window. Fill pulls platform events and Translate appends them to the queue that WinPostMessage
 * also feeds; Take hands out the oldest message of a range, and WinDispatchMessage passes it on
 * through WinSendMessage. Quit is a flag beside the queue, reported after the queued messages. The
 * lock is not recursive, so a function that holds it must not call another that takes it, such as
 * WinIsWindow or Fill.
 */
#include "appcore/winmsg.h"

#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "platform/clock.h"
#include "platform/window.h"

struct WinWindow {
  platform::Window* window = nullptr;
  WNDPROC proc = nullptr;
  std::string caption;
  bool visible = false;
};

namespace {

// One owner, one lock: the classes, the window and the queue. Window
// procedures are called with the lock released.
struct MessageState {
  std::mutex lock;
  std::map<std::string, WNDPROC> classes;
  HWND window = nullptr;
  std::deque<MSG> queue;
  // Kept outside the queue so that messages posted after the quit request are still served before
  // it.
  bool quit = false;
  int quitCode = 0;
  // Follows the Alt events seen so far; it decides between plain and system key messages.
  bool altDown = false;
};

MessageState& State() {
  // Never deleted, so the lock and the queue stay usable while static objects are destroyed at
  // exit.
  static MessageState* s = new MessageState;
  return *s;
}

bool InRange(uint32_t message, uint32_t min, uint32_t max) {
  return (min == 0 && max == 0) || (message >= min && message <= max);
}

// Packs the key details as Windows does: repeat count 1 in the low word, scan code from bit 16,
// flags above. Releasing a non-extended key with scan code 0x1E and no Alt gives 0xC01E0001.
LPARAM KeyLParam(const platform::Event& e, bool up, bool alt) {
  uint32_t l = 1u | (uint32_t{e.scanCode} & 0xFF) << 16;
  if (e.extended) l |= 1u << 24;
  if (alt) l |= 1u << 29;
  // Bit 30 means the key was down before, which holds for a release as well as for a repeat.
  if (up || e.repeat) l |= 1u << 30;
  if (up) l |= 1u << 31;
  return static_cast<LPARAM>(l);
}

// Platform bits 1, 2 and 4 become the MK_ values; the middle button is 0x10 there, so 5 (left and
// middle) gives 0x11.
WPARAM MouseKeys(uint8_t buttons) {
  WPARAM w = 0;
  if (buttons & 1) w |= MK_LBUTTON;
  if (buttons & 2) w |= MK_RBUTTON;
  if (buttons & 4) w |= MK_MBUTTON;
  return w;
}

bool IsAlt(uint8_t vk) { return vk == VK_MENU || vk == 0xA4 || vk == 0xA5; }

// Turns one platform event into the message Windows would have queued.
// Called with the lock held.
void Translate(MessageState& s, const platform::Event& e) {
  // Fields a case leaves alone keep their zero defaults. The handle is null while no window
  // exists, and WinDispatchMessage then drops the message.
  MSG m;
  m.hwnd = s.window;
  m.time = e.time;
  using platform::EventType;
  switch (e.type) {
    case EventType::KeyDown:
    case EventType::KeyUp: {
      bool up = e.type == EventType::KeyUp;
      // Updated before the message is chosen. On the release of Alt the flag is already false, so
      // the IsAlt test below is what keeps that message a WM_SYSKEYUP, with the Alt bit clear.
      if (IsAlt(e.vk)) s.altDown = !up;
      bool sys = s.altDown || IsAlt(e.vk) || e.vk == VK_F10;
      m.message = up ? (sys ? WM_SYSKEYUP : WM_KEYUP) : (sys ? WM_SYSKEYDOWN : WM_KEYDOWN);
      m.wParam = e.vk;
      m.lParam = KeyLParam(e, up, s.altDown);
      break;
    }
    case EventType::Char:
      m.message = WM_CHAR;
      m.wParam = e.ch;
      m.lParam = 1;
      break;
    case EventType::MouseMove:
      m.message = WM_MOUSEMOVE;
      m.wParam = MouseKeys(e.buttons);
      m.lParam = WinMakeLParam(e.x, e.y);
      break;
    case EventType::MouseDown:
    case EventType::MouseUp: {
      bool down = e.type == EventType::MouseDown;
      static const uint32_t kDown[3] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
      static const uint32_t kUp[3] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
      // Must precede the table lookups, which have three entries each.
      if (e.button < 0 || e.button > 2) return;
      m.message = down ? kDown[e.button] : kUp[e.button];
      m.wParam = MouseKeys(e.buttons);
      m.lParam = WinMakeLParam(e.x, e.y);
      break;
    }
    case EventType::MouseWheel:
      m.message = WM_MOUSEWHEEL;
      // The wheel distance goes into the high word in steps of 120: a wheel value of 1 gives
      // 0x00780000.
      m.wParam = static_cast<WPARAM>(static_cast<uint32_t>(e.wheel * 120) << 16);
      m.lParam = WinMakeLParam(e.x, e.y);
      break;
    case EventType::Activate:
    case EventType::Deactivate:
      // Modifiers released while away are never reported; start clean.
      s.altDown = false;
      m.message = WM_ACTIVATEAPP;
      m.wParam = e.type == EventType::Activate ? 1 : 0;
      break;
    case EventType::CloseRequest:
      m.message = WM_CLOSE;
      break;
    case EventType::PictureLost:
      m.message = WM_APP_PICTURELOST;
      break;
    case EventType::Quit:
      // Sets no exit code: quitCode stays 0 or what WinPostQuitMessage last stored.
      s.quit = true;
      return;
    default:
      return;
  }
  s.queue.push_back(m);
}

// Moves what the platform has into the queue, waiting up to `waitMs` when
// nothing is there. The lock must not be held.
void Fill(uint32_t waitMs) {
  platform::Event e;
  // Waits for the first event at most; the rest are polled, so a burst is drained without further
  // waiting.
  bool got = waitMs ? platform::WaitEvent(e, waitMs) : platform::PollEvent(e);
  while (got) {
    {
      // Locked per event, not around the platform calls, so other threads can post while this one
      // waits.
      std::lock_guard<std::mutex> guard(State().lock);
      Translate(State(), e);
    }
    got = platform::PollEvent(e);
  }
}

// Finds the oldest message of the range; messages outside it keep their place. A null `msg` just
// tests, or discards when `remove` is set.
bool Take(MSG* msg, uint32_t min, uint32_t max, bool remove) {
  MessageState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
    if (!InRange(it->message, min, max)) continue;
    if (msg) *msg = *it;
    if (remove) s.queue.erase(it);
    return true;
  }
  // The quit message comes when nothing else of the range waits.
  if (s.quit && InRange(WM_QUIT, min, max)) {
    if (msg) {
      *msg = MSG{};
      msg->message = WM_QUIT;
      msg->wParam = static_cast<WPARAM>(s.quitCode);
      msg->time = platform::TimeMs();
    }
    // Quit is reported once when removed; a peek without removal will see it again.
    if (remove) s.quit = false;
    return true;
  }
  return false;
}

}  // namespace

bool WinRegisterClass(const char* className, WNDPROC proc) {
  if (!className || !proc) return false;
  std::lock_guard<std::mutex> guard(State().lock);
  // emplace leaves an existing entry untouched, so `it` shows the procedure registered first and
  // can be compared with the new one.
  auto [it, added] = State().classes.emplace(className, proc);
  return added || it->second == proc;
}

HWND WinCreateWindow(const char* className, const char* caption, uint32_t style, int width,
                     int height) {
  WNDPROC proc = nullptr;
  {
    std::lock_guard<std::mutex> guard(State().lock);
    auto it = State().classes.find(className ? className : "");
    if (it == State().classes.end() || State().window) return nullptr;
    proc = it->second;
  }
  platform::WindowDesc desc;
  desc.title = caption ? caption : "";
  // Zero or negative sizes fall back to 640 by 480, each dimension on its own.
  desc.width = width > 0 ? width : 640;
  desc.height = height > 0 ? height : 480;
  desc.visible = (style & WS_VISIBLE) != 0;
  platform::Window* pw = platform::WindowCreate(desc);
  if (!pw) return nullptr;
  auto* w = new WinWindow;
  w->window = pw;
  w->proc = proc;
  w->caption = desc.title;
  w->visible = desc.visible;
  {
    std::lock_guard<std::mutex> guard(State().lock);
    State().window = w;
  }
  // Sent after the window is published, so that the procedure can already use the handle in calls
  // that check WinIsWindow. Its result is ignored.
  proc(w, WM_CREATE, 0, 0);
  return w;
}

void WinDestroyWindow(HWND window) {
  if (!WinIsWindow(window)) return;
  // The window is still registered here, so the procedure can use its handle during WM_DESTROY.
  window->proc(window, WM_DESTROY, 0, 0);
  {
    std::lock_guard<std::mutex> guard(State().lock);
    if (State().window == window) State().window = nullptr;
    // Messages for a window that is gone are never delivered.
    for (auto it = State().queue.begin(); it != State().queue.end();)
      it = it->hwnd == window ? State().queue.erase(it) : it + 1;
  }
  platform::WindowDestroy(window->window);
  delete window;
}

// Compares the pointer without reading through it, so a handle that was already destroyed can be
// tested.
bool WinIsWindow(HWND window) {
  std::lock_guard<std::mutex> guard(State().lock);
  return window && State().window == window;
}

platform::Window* WinPlatformWindow(HWND window) {
  return WinIsWindow(window) ? window->window : nullptr;
}

HWND WinMainWindow() {
  std::lock_guard<std::mutex> guard(State().lock);
  return State().window;
}

void WinShowWindow(HWND window, int command) {
  if (!WinIsWindow(window)) return;
  // The platform window cannot be minimised; SW_MINIMIZE leaves it as it is.
  if (command == SW_MINIMIZE) return;
  bool show = command != SW_HIDE;
  window->visible = show;
  platform::WindowShow(window->window, show);
}

// Reports the state last set through WinCreateWindow or WinShowWindow, without asking the
// platform.
bool WinIsWindowVisible(HWND window) { return WinIsWindow(window) && window->visible; }

bool WinIsForeground(HWND window) {
  return WinIsWindow(window) && platform::WindowIsActive(window->window);
}

void WinSetCaption(HWND window, const char* caption) {
  if (!WinIsWindow(window)) return;
  window->caption = caption ? caption : "";
  platform::WindowSetTitle(window->window, window->caption);
}

// Runs the procedure at once in the calling thread, ahead of whatever is queued.
LRESULT WinSendMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  if (!WinIsWindow(window)) return 0;
  return window->proc(window, message, wParam, lParam);
}

bool WinPostMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam) {
  std::lock_guard<std::mutex> guard(State().lock);
  // A null window is accepted: such a message can be fetched, but WinDispatchMessage gives it to
  // no procedure.
  if (window && State().window != window) return false;
  MSG m;
  m.hwnd = window;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  m.time = platform::TimeMs();
  State().queue.push_back(m);
  return true;
}

void WinPostQuitMessage(int code) {
  std::lock_guard<std::mutex> guard(State().lock);
  State().quit = true;
  State().quitCode = code;
}

bool WinPeekMessage(MSG* msg, uint32_t min, uint32_t max, bool remove) {
  // The queue is tried first; the platform is polled when it holds nothing of the range.
  if (Take(msg, min, max, remove)) return true;
  Fill(0);
  return Take(msg, min, max, remove);
}

int WinGetMessage(MSG* msg, uint32_t min, uint32_t max) {
  MSG m;
  while (!WinPeekMessage(&m, min, max, true)) Fill(100);
  if (msg) *msg = m;
  return m.message == WM_QUIT ? 0 : 1;
}

bool WinWaitMessage(uint32_t ms) {
  if (WinPendingMessages() > 0) return true;
  Fill(ms);
  return WinPendingMessages() > 0;
}

void WinTranslateMessage(const MSG*) {}

LRESULT WinDispatchMessage(const MSG* msg) {
  if (!msg) return 0;
  if (!msg->hwnd) return 0;  // thread messages have no procedure
  return WinSendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT WinDefWindowProc(HWND window, uint32_t message, WPARAM, LPARAM) {
  // The handle is no longer valid after this, so a procedure that forwards WM_CLOSE here must not
  // use the window afterwards.
  if (message == WM_CLOSE) WinDestroyWindow(window);
  return 0;
}

void WinRemoveMessages(HWND window, uint32_t min, uint32_t max) {
  // Pulls in events the platform still holds, so that they are dropped too. It must come before
  // the lock, which Fill takes itself.
  Fill(0);
  std::lock_guard<std::mutex> guard(State().lock);
  auto& q = State().queue;
  for (auto it = q.begin(); it != q.end();)
    it = (it->hwnd == window && InRange(it->message, min, max)) ? q.erase(it) : it + 1;
}

// Counts what is already queued, with a pending quit as one more; the platform is not polled.
int WinPendingMessages() {
  std::lock_guard<std::mutex> guard(State().lock);
  return static_cast<int>(State().queue.size()) + (State().quit ? 1 : 0);
}

void WinMessagesReset() {
  // Fetched before the lock is taken below, since WinMainWindow locks too. The window goes without
  // a WM_DESTROY.
  HWND w = WinMainWindow();
  if (w) {
    platform::WindowDestroy(w->window);
    delete w;
  }
  std::lock_guard<std::mutex> guard(State().lock);
  MessageState& s = State();
  s.classes.clear();
  s.window = nullptr;
  s.queue.clear();
  s.quit = false;
  s.quitCode = 0;
  s.altDown = false;
}
