// The program's window and its events. Keys arrive as set-1 scan codes with the
// extended flag and the Windows virtual-key code; mouse positions are in client
// coordinates of the presented picture (not of a scaled window).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

struct Window;  // opaque; one per program

struct WindowDesc {
  std::string title;
  int width = 640;
  int height = 480;
  bool fullscreen = false;
  bool visible = true;
};

enum class EventType : uint8_t {
  None,
  KeyDown,      // scanCode, extended, vk, repeat
  KeyUp,
  Char,         // ch: the character a key press made (after layout and Shift)
  MouseMove,    // x, y, buttons
  MouseDown,    // button 0 left, 1 right, 2 middle; x, y
  MouseUp,
  MouseWheel,   // wheel: +1 / -1 steps
  Activate,     // the window became active
  Deactivate,
  CloseRequest, // the user asked to close the window
  PictureLost,  // the displayed picture must be redrawn
  Quit,         // the process is asked to end
};

struct Event {
  EventType type = EventType::None;
  uint32_t time = 0;        // TimeMs() when it arrived
  uint16_t scanCode = 0;    // set-1 make code (0x01..0x7F)
  bool extended = false;    // E0-prefixed key (arrows, right Ctrl, keypad Enter ...)
  bool repeat = false;
  uint8_t vk = 0;           // Windows virtual-key code
  uint32_t ch = 0;
  int x = 0, y = 0;
  int button = 0;
  uint8_t buttons = 0;      // held: bit 0 left, 1 right, 2 middle
  int wheel = 0;
};

Window* WindowCreate(const WindowDesc& desc);  // null on failure
void WindowDestroy(Window* window);
void WindowSetTitle(Window* window, std::string_view title);
void WindowShow(Window* window, bool show);
bool WindowSetFullscreen(Window* window, bool fullscreen);
void WindowSetCursorVisible(Window* window, bool visible);
bool WindowIsActive(Window* window);
void WindowMinimize(Window* window);
// Changes the size of a windowed window (the picture keeps its own size).
bool WindowSetSize(Window* window, int width, int height);
std::string WindowTitle(const Window* window);

// The pointer in picture coordinates and the buttons held, as the events
// taken so far have reported them.
bool WindowGetMousePos(Window* window, int* x, int* y, uint8_t* buttons);
// Moves the pointer to a picture position.
void WindowSetMousePos(Window* window, int x, int y);
// Where the pointer was first seen: the position of the first mouse event
// taken, or of the first WindowSetMousePos. False while it has not been seen
// (before that, WindowGetMousePos reports 0, 0, which is no real position).
bool WindowGetFirstMousePos(Window* window, int* x, int* y);

// Takes the next waiting event; false when none waits. Pumps the system queue.
bool PollEvent(Event& event);
// As PollEvent, waiting up to timeoutMs for one. A wait of the main thread
// that finds none is a wait in the background: each clock step of it counts
// as a frame for the headless input script and frame limit (docs/headless.md).
bool WaitEvent(Event& event, uint32_t timeoutMs);
// A background wait of the main thread that takes no events (another thread
// of the program takes them): sleeps `ms` and counts as WaitEvent's wait does.
void WaitInBackground(uint32_t ms);
// Queues an event as if it came from the system (used by the headless script
// and by code that posts its own quit).
void PostEvent(const Event& event);

// Lock keys (Caps, Num, Scroll) as the keyboard shows them.
struct LockKeys { bool caps = false, num = false, scroll = false; };
LockKeys GetLockKeys();
void SetLockKeys(const LockKeys& keys);

}  // namespace platform
