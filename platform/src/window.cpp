// The window and the event queue. The queue is the core's: the backend pumps
// the system's events into it, the headless script and PostEvent add theirs.
#include "platform/window.h"

#include <deque>
#include <mutex>
#include <string>

#include "core.h"
#include "platform/clock.h"

namespace platform {

struct Window {
  bool visible = false;
  std::string title;
};

namespace {

struct EventQueue {
  std::mutex lock;
  std::deque<Event> events;
  Window* window = nullptr;  // the one window of the program
  int mouseX = 0, mouseY = 0;  // as the events taken so far put it
  uint8_t mouseButtons = 0;
  // Where the pointer was first seen (its first event, or a move by the
  // program): until then mouseX, mouseY are no real position.
  bool mouseSeen = false;
  int firstX = 0, firstY = 0;
};

EventQueue& Queue() {
  static EventQueue* queue = new EventQueue;
  return *queue;
}

// Caller holds the lock.
void Seen(int x, int y) {
  if (Queue().mouseSeen) return;
  Queue().mouseSeen = true;
  Queue().firstX = x;
  Queue().firstY = y;
}

void Push(const Event& e) {
  Event copy = e;
  if (copy.time == 0) copy.time = TimeMs();
  std::lock_guard<std::mutex> guard(Queue().lock);
  Queue().events.push_back(copy);
}

// Pumps the system and the script into the queue and takes the first event.
bool Take(Event& event, uint32_t waitMs) {
  std::vector<Event> fresh;
  internal::HarnessDueEvents(fresh);
  {
    std::lock_guard<std::mutex> guard(Queue().lock);
    if (!Queue().events.empty() || !fresh.empty()) waitMs = 0;
  }
  // Only the main thread's waits count as the program waiting in the
  // background: other threads' waits leave the clock alone.
  bool background = waitMs > 0 && internal::OnMainThread();
  uint32_t waitedFrom = background ? TimeMs() : 0;
  internal::CurrentBackend().Pump(fresh, waitMs);
  for (const Event& e : fresh) Push(e);
  std::unique_lock<std::mutex> guard(Queue().lock);
  if (Queue().events.empty()) {
    guard.unlock();
    if (background) internal::HarnessBackgroundTime(TimeMs() - waitedFrom);
    return false;
  }
  event = Queue().events.front();
  Queue().events.pop_front();
  switch (event.type) {
    case EventType::MouseMove:
      Seen(event.x, event.y);
      Queue().mouseButtons = event.buttons;
      Queue().mouseX = event.x;
      Queue().mouseY = event.y;
      break;
    case EventType::MouseWheel:
      // Neither SDL nor the script says where the pointer is when the wheel
      // turns: the wheel reports the pointer as it stands, and leaves it there.
      event.x = Queue().mouseX;
      event.y = Queue().mouseY;
      event.buttons = Queue().mouseButtons;
      break;
    case EventType::MouseDown:
    case EventType::MouseUp: {
      Seen(event.x, event.y);
      Queue().mouseX = event.x;
      Queue().mouseY = event.y;
      uint8_t bit = static_cast<uint8_t>(1u << (event.button & 7));
      if (event.type == EventType::MouseDown) Queue().mouseButtons |= bit;
      else Queue().mouseButtons &= static_cast<uint8_t>(~bit);
      break;
    }
    default:
      break;
  }
  return true;
}

}  // namespace

Window* WindowCreate(const WindowDesc& desc) {
  {
    std::lock_guard<std::mutex> guard(Queue().lock);
    if (Queue().window) return nullptr;  // one window per program
  }
  if (!internal::CurrentBackend().WindowOpen(desc)) return nullptr;
  auto* w = new Window;
  w->visible = desc.visible;
  w->title = desc.title;
  {
    std::lock_guard<std::mutex> guard(Queue().lock);
    Queue().window = w;
  }
  // A shown window starts active, as a new top-level window does.
  if (desc.visible) {
    Event e;
    e.type = EventType::Activate;
    Push(e);
  }
  return w;
}

void WindowDestroy(Window* window) {
  if (!window) return;
  internal::CurrentBackend().WindowClose();
  std::lock_guard<std::mutex> guard(Queue().lock);
  if (Queue().window == window) Queue().window = nullptr;
  delete window;
}

void WindowSetTitle(Window* window, std::string_view title) {
  if (!window) return;
  window->title = std::string(title);
  internal::CurrentBackend().WindowSetTitle(title);
}

std::string WindowTitle(const Window* window) { return window ? window->title : std::string(); }

void WindowMinimize(Window* window) {
  if (window) internal::CurrentBackend().WindowMinimize();
}

bool WindowSetSize(Window* window, int width, int height) {
  return window && width > 0 && height > 0 &&
         internal::CurrentBackend().WindowSetSize(width, height);
}

bool WindowGetMousePos(Window* window, int* x, int* y, uint8_t* buttons) {
  if (!window) return false;
  std::lock_guard<std::mutex> guard(Queue().lock);
  if (x) *x = Queue().mouseX;
  if (y) *y = Queue().mouseY;
  if (buttons) *buttons = Queue().mouseButtons;
  return true;
}

void WindowSetMousePos(Window* window, int x, int y) {
  if (!window) return;
  {
    std::lock_guard<std::mutex> guard(Queue().lock);
    Seen(x, y);
    Queue().mouseX = x;
    Queue().mouseY = y;
  }
  internal::CurrentBackend().WarpMouse(x, y);
}

bool WindowGetFirstMousePos(Window* window, int* x, int* y) {
  if (!window) return false;
  std::lock_guard<std::mutex> guard(Queue().lock);
  if (!Queue().mouseSeen) return false;
  if (x) *x = Queue().firstX;
  if (y) *y = Queue().firstY;
  return true;
}

void WindowShow(Window* window, bool show) {
  if (!window) return;
  window->visible = show;
  internal::CurrentBackend().WindowShow(show);
}

bool WindowSetFullscreen(Window* window, bool fullscreen) {
  return window && internal::CurrentBackend().WindowSetFullscreen(fullscreen);
}

void WindowSetCursorVisible(Window* window, bool visible) {
  if (window) internal::CurrentBackend().WindowSetCursorVisible(visible);
}

bool WindowIsActive(Window* window) {
  return window && internal::CurrentBackend().WindowIsActive();
}

bool PollEvent(Event& event) { return Take(event, 0); }

bool WaitEvent(Event& event, uint32_t timeoutMs) { return Take(event, timeoutMs); }

void PostEvent(const Event& event) { Push(event); }

void WaitInBackground(uint32_t ms) {
  uint32_t from = TimeMs();
  SleepMs(ms);
  if (internal::OnMainThread()) internal::HarnessBackgroundTime(TimeMs() - from);
}

LockKeys GetLockKeys() { return internal::CurrentBackend().GetLockKeys(); }

void SetLockKeys(const LockKeys& keys) { internal::CurrentBackend().SetLockKeys(keys); }

namespace internal {
void ResetEvents() {
  std::lock_guard<std::mutex> guard(Queue().lock);
  Queue().events.clear();
  Queue().mouseX = Queue().mouseY = 0;
  Queue().mouseButtons = 0;
  Queue().mouseSeen = false;
  Queue().firstX = Queue().firstY = 0;
  // A window still open is forgotten, not freed: its owner may yet destroy it.
  Queue().window = nullptr;
}
}  // namespace internal

}  // namespace platform
