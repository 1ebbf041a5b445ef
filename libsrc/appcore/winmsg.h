// Window messages: the program's one top-level window with its window
// procedure and a message queue of Windows-style messages. Platform events are
// turned into messages as they are pumped; code may post its own. The queue is
// shared by the main thread and a window thread; it has one lock.
#pragma once
#include <cstdint>

namespace platform {
struct Window;
}

struct WinWindow;  // opaque
using HWND = WinWindow*;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using WNDPROC = LRESULT (*)(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);

struct MSG {
  HWND hwnd = nullptr;
  uint32_t message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  uint32_t time = 0;
};

// Message numbers the library uses.
constexpr uint32_t WM_CREATE = 0x0001;
constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_SIZE = 0x0005;
constexpr uint32_t WM_PAINT = 0x000F;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_ACTIVATEAPP = 0x001C;
constexpr uint32_t WM_SETCURSOR = 0x0020;
constexpr uint32_t WM_NCACTIVATE = 0x0086;
constexpr uint32_t WM_KEYFIRST = 0x0100;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_KEYUP = 0x0101;
constexpr uint32_t WM_CHAR = 0x0102;
constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
constexpr uint32_t WM_SYSKEYUP = 0x0105;
constexpr uint32_t WM_KEYLAST = 0x0108;
constexpr uint32_t WM_COMMAND = 0x0111;
constexpr uint32_t WM_SYSCOMMAND = 0x0112;
constexpr uint32_t WM_MOUSEFIRST = 0x0200;
constexpr uint32_t WM_MOUSEMOVE = 0x0200;
constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr uint32_t WM_LBUTTONUP = 0x0202;
constexpr uint32_t WM_LBUTTONDBLCLK = 0x0203;
constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr uint32_t WM_RBUTTONUP = 0x0205;
constexpr uint32_t WM_RBUTTONDBLCLK = 0x0206;
constexpr uint32_t WM_MBUTTONDOWN = 0x0207;
constexpr uint32_t WM_MBUTTONUP = 0x0208;
constexpr uint32_t WM_MBUTTONDBLCLK = 0x0209;
constexpr uint32_t WM_MOUSEWHEEL = 0x020A;
constexpr uint32_t WM_POWERBROADCAST = 0x0218;
constexpr uint32_t WM_USER = 0x0400;
constexpr uint32_t WM_APP = 0x8000;
// The platform reports that the shown picture is gone (exposed, restored,
// render device reset); the display device redraws it.
constexpr uint32_t WM_APP_PICTURELOST = WM_APP + 0x101;

// Mouse-message key state (wParam).
constexpr WPARAM MK_LBUTTON = 0x01;
constexpr WPARAM MK_RBUTTON = 0x02;
constexpr WPARAM MK_MBUTTON = 0x10;

// Virtual keys the library looks at.
constexpr uint8_t VK_SHIFT = 0x10;
constexpr uint8_t VK_CONTROL = 0x11;
constexpr uint8_t VK_MENU = 0x12;
constexpr uint8_t VK_PAUSE = 0x13;
constexpr uint8_t VK_SNAPSHOT = 0x2C;
constexpr uint8_t VK_F10 = 0x79;
constexpr uint8_t VK_NUMLOCK = 0x90;
constexpr uint8_t VK_SCROLL = 0x91;

// ShowWindow commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOW = 5;
constexpr int SW_RESTORE = 9;
constexpr int SW_MINIMIZE = 6;

// Window styles (kept for callers that pass them; the platform window has one look).
constexpr uint32_t WS_VISIBLE = 0x10000000;

inline LPARAM WinMakeLParam(int lo, int hi) {
  return static_cast<LPARAM>(static_cast<uint32_t>((static_cast<uint32_t>(hi) & 0xFFFF) << 16 |
                                                   (static_cast<uint32_t>(lo) & 0xFFFF)));
}
inline int WinLoWord(LPARAM v) { return static_cast<int16_t>(v & 0xFFFF); }
inline int WinHiWord(LPARAM v) { return static_cast<int16_t>((v >> 16) & 0xFFFF); }

// A window class: its name and procedure. Registering the same name again with
// the same procedure succeeds; with another procedure it fails.
bool WinRegisterClass(const char* className, WNDPROC proc);

// Creates the program's window (hidden unless WS_VISIBLE) and sends it
// WM_CREATE before returning. Null when the class is unknown or a window exists.
HWND WinCreateWindow(const char* className, const char* caption, uint32_t style, int width,
                     int height);
// Sends WM_DESTROY, then closes the platform window.
void WinDestroyWindow(HWND window);
bool WinIsWindow(HWND window);
platform::Window* WinPlatformWindow(HWND window);
HWND WinMainWindow();  // the window that exists, or null

void WinShowWindow(HWND window, int command);
bool WinIsWindowVisible(HWND window);
// The window has the user's input focus.
bool WinIsForeground(HWND window);
void WinSetCaption(HWND window, const char* caption);

LRESULT WinSendMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
bool WinPostMessage(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
void WinPostQuitMessage(int code);

// Message ranges: min = max = 0 takes every message.
bool WinPeekMessage(MSG* msg, uint32_t min, uint32_t max, bool remove);
// Waits for a message of the range; 0 for WM_QUIT, else 1.
int WinGetMessage(MSG* msg, uint32_t min, uint32_t max);
// Waits at most `ms` for anything to arrive; true when a message waits.
bool WinWaitMessage(uint32_t ms);
// Characters arrive from the platform as WM_CHAR already; nothing to add.
void WinTranslateMessage(const MSG* msg);
LRESULT WinDispatchMessage(const MSG* msg);
LRESULT WinDefWindowProc(HWND window, uint32_t message, WPARAM wParam, LPARAM lParam);
// Drops queued messages of the range for the window.
void WinRemoveMessages(HWND window, uint32_t min, uint32_t max);
int WinPendingMessages();

// Forgets classes, window and queue (tests).
void WinMessagesReset();
