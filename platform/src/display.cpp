// Display surfaces and presenting them.
#include "platform/display.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "core.h"
#include "platform/clock.h"
#include "platform/window.h"

namespace platform {

namespace internal {
int BytesPerPixel(PixelFormat format) { return format == PixelFormat::Indexed8 ? 1 : 2; }
}  // namespace internal

namespace {

// Under the real clock a whole picture shown sooner than a display refresh
// after the one before waits out the rest, as a flip waits for the vertical
// blank: a screen that redraws in a loop (an idle menu) would otherwise spin a
// core, and with no card to wait for (headless, or a window without vertical
// sync) nothing else holds it. 16 ms, a little under a 60 Hz refresh, so that a
// present that already waited for the refresh never waits here too. The
// virtual clock's runs keep their pace (one step per frame) and never wait.
void PaceWholePicture() {
  using Clock = std::chrono::steady_clock;
  constexpr auto kRefresh = std::chrono::milliseconds(16);
  static std::mutex lock;
  static Clock::time_point last;
  if (VirtualClockActive()) return;
  std::lock_guard<std::mutex> guard(lock);
  Clock::time_point now = Clock::now();
  if (now < last + kRefresh) {
    std::this_thread::sleep_until(last + kRefresh);
    now = Clock::now();
  }
  last = now;
}

}  // namespace

std::vector<DisplayMode> DisplayModes() { return internal::CurrentBackend().Modes(); }

DisplayMode DesktopMode() { return internal::CurrentBackend().Desktop(); }

Surface* SurfaceCreate(int width, int height, PixelFormat format) {
  // Bounded so that width * height * 2 and the BMP sizes fit in 32 bits.
  if (width <= 0 || height <= 0 || width > 8192 || height > 8192) return nullptr;
  auto* s = new Surface;
  s->width = width;
  s->height = height;
  s->format = format;
  // Rows start on 4-byte boundaries, as a DirectDraw surface's do; users go by the pitch.
  s->pitch = (width * internal::BytesPerPixel(format) + 3) & ~3;
  s->pixels.assign(static_cast<size_t>(s->pitch) * static_cast<size_t>(height), 0);
  return s;
}

void SurfaceDestroy(Surface* surface) { delete surface; }
int SurfaceWidth(const Surface* surface) { return surface ? surface->width : 0; }
int SurfaceHeight(const Surface* surface) { return surface ? surface->height : 0; }
PixelFormat SurfaceFormat(const Surface* surface) {
  return surface ? surface->format : PixelFormat::Rgb565;
}

uint8_t* SurfaceLock(Surface* surface, int* pitch) {
  if (!surface) return nullptr;
  ++surface->locks;
  if (pitch) *pitch = surface->pitch;
  return surface->pixels.data();
}

void SurfaceUnlock(Surface* surface) {
  if (surface && surface->locks > 0) --surface->locks;
}

void SetPalette(Surface* surface, int first, int count, const PaletteEntry* entries) {
  if (!surface || !entries || count <= 0) return;
  // Entries outside the 256 of the palette are dropped, never written past it.
  // In 64 bits, so that no first and count overflow on the way.
  const int64_t skip = first < 0 ? -int64_t{first} : 0;
  const int64_t start = std::max<int64_t>(first, 0);
  const int64_t n = std::min<int64_t>(count - skip, 256 - start);
  for (int64_t i = 0; i < n; ++i) surface->palette[start + i] = entries[skip + i];
}

void Present(Window* window, Surface* surface, const Rect* rect) {
  if (!surface) return;
  Rect r{0, 0, surface->width, surface->height};
  if (rect) {
    r.left = std::clamp(rect->left, 0, surface->width);
    r.top = std::clamp(rect->top, 0, surface->height);
    r.right = std::clamp(rect->right, r.left, surface->width);
    r.bottom = std::clamp(rect->bottom, r.top, surface->height);
  }
  if (window && r.right > r.left && r.bottom > r.top) {
    internal::CurrentBackend().Present(*surface, r);
    // Parts of the picture (a moved cursor, a changed field) go at once.
    if (r.left == 0 && r.top == 0 && r.right == surface->width && r.bottom == surface->height)
      PaceWholePicture();
  }
  internal::HarnessFrame(*surface);
}

uint64_t PresentedFrames() { return internal::HarnessFrames(); }

}  // namespace platform
