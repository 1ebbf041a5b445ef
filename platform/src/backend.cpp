// Choosing the backend: by name from PLATFORM_BACKEND, else sdl2 when a
// display is there and SDL's video starts, else null.
#include "platform/backend.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "core.h"
#include "platform/internal.h"

namespace platform {
namespace internal {
namespace {

// Holds the process's single backend, which is created on demand and handed out by reference.
// CurrentBackend takes the lock, lets Choose pick a backend when the slot is empty and returns the
// stored one, and the public queries at the end go through it. ResetBackend empties the slot, so
// the next use reads the environment again; references taken before that are dead.
struct BackendSlot {
  std::mutex lock;
  std::unique_ptr<Backend> backend;
};

BackendSlot& Slot() {
  static BackendSlot* slot = new BackendSlot;  // lives to the process end: exit handlers may still show boxes
  return *slot;
}

struct Entry {
  const char* name;
  std::unique_ptr<Backend> (*create)();
};
constexpr Entry kBackends[] = {{"sdl2", CreateSdl2Backend}, {"null", CreateNullBackend}};

// An asked name that fails to start ends in the null backend without looking at the display, while
// an unknown name falls through to the display test. "SDL2" is lowered to "sdl2" and so matches
// the table.
std::unique_ptr<Backend> Choose() {
  if (const char* asked = Env("PLATFORM_BACKEND")) {
    std::string name;
    for (const char* p = asked; *p; ++p) name += (*p >= 'A' && *p <= 'Z') ? static_cast<char>(*p - 'A' + 'a') : *p;
    for (const Entry& e : kBackends) {
      if (name != e.name) continue;
      if (auto b = e.create()) return b;
      std::fprintf(stderr, "platform: backend \"%s\" does not start here; using \"null\"\n", e.name);
      return CreateNullBackend();
    }
    std::fprintf(stderr, "platform: no backend \"%s\" (known: sdl2, null); choosing by display\n", asked);
  }
  if (Env("DISPLAY") || Env("WAYLAND_DISPLAY")) {
    if (auto b = CreateSdl2Backend()) return b;
  }
  return CreateNullBackend();
}

}  // namespace

const char* Env(const char* name) {
  const char* v = std::getenv(name);
  return (v && *v) ? v : nullptr;
}

// The lock covers the choice, not later use of the reference. It is held while Choose runs, so a
// create function must not call back into here: the mutex is not recursive.
Backend& CurrentBackend() {
  BackendSlot& s = Slot();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!s.backend) s.backend = Choose();
  return *s.backend;
}

void ResetBackend() {
  BackendSlot& s = Slot();
  std::lock_guard<std::mutex> guard(s.lock);
  s.backend.reset();
}

void ResetForTests() {
  ResetEvents();
  ResetBackend();
  ResetClock();
  ResetHarness();
  ResetTraceForTests();
  ResetExitHandlers();
}

// Gives 8 sizes times 3 depths, 24 modes, smallest first. The order matters where a backend
// returns this list from Modes(): the default Desktop() takes the last entry, here 1280x1024 at 16
// bits.
std::vector<DisplayMode> StandardModes() {
  static const int sizes[][2] = {{320, 200}, {320, 240}, {512, 384}, {640, 400}, {640, 480},
                                 {800, 600}, {1024, 768}, {1280, 1024}};
  std::vector<DisplayMode> modes;
  for (const auto& s : sizes)
    for (int bpp : {8, 15, 16}) modes.push_back({s[0], s[1], bpp});
  return modes;
}

}  // namespace internal

std::string_view BackendName() { return internal::CurrentBackend().Name(); }
bool Headless() { return internal::CurrentBackend().Headless(); }

}  // namespace platform
