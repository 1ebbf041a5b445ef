// Shared between the portable core and the backends of the platform layer.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display.h"
#include "platform/msgbox.h"
#include "platform/window.h"

namespace platform {

// A software frame buffer in system memory.
struct Surface {
  int width = 0;
  int height = 0;
  PixelFormat format = PixelFormat::Rgb565;
  int pitch = 0;  // bytes per row
  std::vector<uint8_t> pixels;
  PaletteEntry palette[256] = {};
  int locks = 0;
};

namespace internal {

int BytesPerPixel(PixelFormat format);

MsgBoxResult HeadlessMessageBoxCheck(std::string_view caption, std::string_view text, MsgBoxKind kind,
                                     std::string_view checkText, bool* checked);

// One backend serves every device service. The core owns the event queue,
// the headless harness and the surfaces; a backend only talks to the device.
struct Backend {
  virtual ~Backend() = default;
  virtual std::string_view Name() const = 0;
  virtual bool Headless() const = 0;

  virtual bool WindowOpen(const WindowDesc& desc) = 0;
  virtual void WindowClose() = 0;
  virtual void WindowSetTitle(std::string_view title) = 0;
  virtual void WindowShow(bool show) = 0;
  virtual bool WindowSetFullscreen(bool fullscreen) = 0;
  virtual void WindowSetCursorVisible(bool visible) = 0;
  virtual bool WindowIsActive() = 0;

  // Appends the system's waiting events to `out`; when none waits, waits up
  // to `waitMs` for one.
  virtual void Pump(std::vector<Event>& out, uint32_t waitMs) = 0;

  // Shows `rect` of the surface (the rest of the picture stays as it was).
  virtual void Present(const Surface& surface, const Rect& rect) = 0;
  virtual std::vector<DisplayMode> Modes() = 0;

  virtual MsgBoxResult ShowMessageBox(std::string_view caption, std::string_view text,
                                      MsgBoxKind kind) = 0;

  // A box with a check box; a backend without one answers as headless.
  virtual MsgBoxResult ShowMessageBoxCheck(std::string_view caption, std::string_view text, MsgBoxKind kind,
                                           std::string_view checkText, bool* checked) {
    return HeadlessMessageBoxCheck(caption, text, kind, checkText, checked);
  }

  virtual LockKeys GetLockKeys() = 0;
  virtual void SetLockKeys(const LockKeys& keys) = 0;

  // Services without a meaning on every device: a backend that has none keeps these.
  virtual void WindowMinimize() {}
  // The window's icon, 0xAARRGGBB rows top-down.
  virtual void WindowSetIcon(const uint32_t* /*argb*/, int /*width*/, int /*height*/) {}
  virtual bool WindowSetSize(int /*width*/, int /*height*/) { return false; }
  virtual void WarpMouse(int /*x*/, int /*y*/) {}
  // GL contexts (gl.h): a backend without GL refuses them.
  virtual void* GlCreate(std::string* why) {
    *why = "no GL on the " + std::string(Name()) + " backend";
    return nullptr;
  }
  virtual void GlDestroy(void* /*context*/) {}
  virtual bool GlMakeCurrent(void* /*context*/) { return false; }
  virtual DisplayMode Desktop() {
    std::vector<DisplayMode> modes = Modes();
    return modes.empty() ? DisplayMode{640, 480, 16} : modes.back();
  }
};

std::unique_ptr<Backend> CreateNullBackend();
// Null when SDL's video does not start (no display).
std::unique_ptr<Backend> CreateSdl2Backend();

// The backend in use, chosen at first use.
Backend& CurrentBackend();
void ResetBackend();

// The display modes every backend offers.
std::vector<DisplayMode> StandardModes();

// The headless box: "<caption>: <text>" on stderr, the answer from
// PLATFORM_DIALOG_ANSWERS, else the first button.
MsgBoxResult HeadlessMessageBox(std::string_view caption, std::string_view text,
                                MsgBoxKind kind);
// The same with a check box; an answer ending in "+check" ticks it.
MsgBoxResult HeadlessMessageBoxCheck(std::string_view caption, std::string_view text, MsgBoxKind kind,
                                     std::string_view checkText, bool* checked);

// Windows virtual-key code of a set-1 scan code; keypad keys follow Num Lock.
uint8_t VirtualKeyFromScan(uint16_t scanCode, bool extended, bool numLock);

// Headless harness (harness.cpp).
// Called by Present after the frame was shown: counts it, advances the
// virtual clock, dumps it and applies the frame limit.
void HarnessFrame(Surface& surface);
uint64_t HarnessFrames();
// Time the main thread waited in the background without presenting (a wait
// for events that found none): each clock step of it counts as a frame for
// the input script and the frame limit, so that a program waiting to be
// activated still gets the script's events and the limit's close.
void HarnessBackgroundTime(uint32_t ms);
// Moves the script's events that are due into `out`.
void HarnessDueEvents(std::vector<Event>& out);
// Next scripted dialog answer, if any (consumed).
bool HarnessNextDialogAnswer(std::string& answer);
// True when the run scripts its dialogs (PLATFORM_DIALOG_ANSWERS is set):
// every box then answers as headless, whatever the backend, so a scripted run
// under a display never waits for a click.
bool HarnessDialogsScripted();
void ResetHarness();
void ResetTraceForTests();

// Event queue (window.cpp).
void ResetEvents();
// Clock and exit stack.
void ResetClock();
// The virtual clock's step per frame, 0 when the real clock runs.
uint32_t VirtualClockStep();
// Whether the caller is the process's main thread.
bool OnMainThread();
void ResetExitHandlers();

// Dialog text (sdl2/sdl2_text.cpp): one line as 8-bit coverage; false when
// there is no font or nothing to draw.
bool RenderDialogText(std::string_view text, std::vector<uint8_t>& coverage, int& width, int& height);
int DialogTextWidth(std::string_view text);

// Environment lookups of the platform layer: null when unset or empty.
const char* Env(const char* name);

}  // namespace internal
}  // namespace platform
