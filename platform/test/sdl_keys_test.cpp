// Under a real display (e.g. xvfb-run), keys pushed into SDL's own queue reach
// the program as set-1 scan codes with the extended flag. Skipped without one.
#include <SDL.h>

#include "fixture.h"
#include "platform/backend.h"
#include "platform/window.h"

namespace {

using platform_test::PlatformTest;

// TearDown destroys the window while the SDL backend is still selected, then puts the null backend
// back for the tests that follow.
class SdlKeys : public PlatformTest {
 protected:
  void TearDown() override {
    if (window_) platform::WindowDestroy(window_);
    unsetenv("PLATFORM_BACKEND");
    setenv("PLATFORM_BACKEND", "null", 1);
    PlatformTest::TearDown();
  }
  platform::Window* window_ = nullptr;
};

void Push(SDL_Scancode code, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = code;
  e.key.keysym.sym = SDL_GetKeyFromScancode(code);
  SDL_PushEvent(&e);
}

TEST_F(SdlKeys, PushedKeysArriveAsScanCodes) {
  if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY")) GTEST_SKIP() << "no display";
  SetEnv("PLATFORM_BACKEND", "sdl2");
  // The name is checked after selecting sdl2 because another backend may be in use when SDL's
  // video cannot start.
  if (platform::BackendName() != "sdl2") GTEST_SKIP() << "SDL's video does not start here";
  window_ = platform::WindowCreate({"keys", 64, 48, false, true});
  ASSERT_NE(window_, nullptr);
  platform::Event e;
  // Events from creating the window are discarded, so that what is read later comes from the
  // pushed keys.
  while (platform::PollEvent(e)) {
  }
  // The keypad's Enter and the right Ctrl share 0x1C and 0x1D with the main Enter and left Ctrl,
  // so only the extended flag separates them. Keypad 7 has its own code, 0x47, without the flag.
  const SDL_Scancode keys[] = {SDL_SCANCODE_LSHIFT, SDL_SCANCODE_A, SDL_SCANCODE_TAB, SDL_SCANCODE_KP_7,
                               SDL_SCANCODE_KP_ENTER, SDL_SCANCODE_RCTRL};
  for (SDL_Scancode k : keys) Push(k, true);
  std::vector<std::pair<int, bool>> got;
  while (platform::PollEvent(e))
    if (e.type == platform::EventType::KeyDown) got.push_back({e.scanCode, e.extended});
  EXPECT_EQ(got, (std::vector<std::pair<int, bool>>{
                     {0x2A, false}, {0x1E, false}, {0x0F, false}, {0x47, false}, {0x1C, true}, {0x1D, true}}));
}

}  // namespace
