// The SDL backend presents 15/16-bit pictures as they are and 8-bit ones
// through their palette; what reaches the window has the surface's colours.
// Runs on SDL's dummy video driver with its software renderer, so no display
// is needed.
#include <SDL.h>

#include "fixture.h"
#include "platform/backend.h"
#include "platform/display.h"
#include "platform/window.h"

namespace {

using platform_test::PlatformTest;

class SdlPresent : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    SetEnv("PLATFORM_BACKEND", "sdl2");
  }
  void TearDown() override {
    if (surface_) platform::SurfaceDestroy(surface_);
    if (window_) platform::WindowDestroy(window_);
    unsetenv("SDL_VIDEODRIVER");
    setenv("PLATFORM_BACKEND", "null", 1);
    PlatformTest::TearDown();
  }
  // The window's picture at (x, y) as 0xRRGGBB.
  static uint32_t Shown(int x, int y) {
    SDL_Window* w = nullptr;
    for (Uint32 id = 1; id < 64 && !w; ++id) w = SDL_GetWindowFromID(id);
    SDL_Renderer* r = w ? SDL_GetRenderer(w) : nullptr;
    if (!r) return 0xDEAD;
    uint32_t pixel = 0;
    SDL_Rect at{x, y, 1, 1};
    if (SDL_RenderReadPixels(r, &at, SDL_PIXELFORMAT_ARGB8888, &pixel, 4) != 0) return 0xDEAD;
    return pixel & 0xFFFFFF;
  }
  platform::Window* window_ = nullptr;
  platform::Surface* surface_ = nullptr;
};

TEST_F(SdlPresent, EveryPixelFormatShowsItsColours) {
  if (platform::BackendName() != "sdl2") GTEST_SKIP() << "SDL's dummy video does not start here";
  window_ = platform::WindowCreate({"present", 8, 4, false, true});
  ASSERT_NE(window_, nullptr);
  struct Case {
    platform::PixelFormat format;
    uint16_t pixel;  // at (3, 1); the rest stays 0
    uint32_t shown;
  };
  const Case cases[] = {
      {platform::PixelFormat::Rgb565, 0xF800, 0xFF0000},
      {platform::PixelFormat::Rgb565, 0x07E0, 0x00FF00},
      {platform::PixelFormat::Rgb565, 0x001F, 0x0000FF},
      {platform::PixelFormat::Rgb555, 0x7C00, 0xFF0000},
      {platform::PixelFormat::Rgb555, 0x03E0, 0x00FF00},
      {platform::PixelFormat::Indexed8, 7, 0x102030},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.format) << " " << c.pixel);
    if (surface_) platform::SurfaceDestroy(surface_);
    surface_ = platform::SurfaceCreate(8, 4, c.format);
    platform::PaletteEntry entry{0x10, 0x20, 0x30};
    platform::SetPalette(surface_, 7, 1, &entry);
    int pitch = 0;
    uint8_t* p = platform::SurfaceLock(surface_, &pitch);
    if (c.format == platform::PixelFormat::Indexed8) {
      p[pitch + 3] = static_cast<uint8_t>(c.pixel);
    } else {
      p[pitch + 6] = static_cast<uint8_t>(c.pixel);
      p[pitch + 7] = static_cast<uint8_t>(c.pixel >> 8);
    }
    platform::SurfaceUnlock(surface_);
    platform::Present(window_, surface_);
    // The renderer widens 5 and 6 bits its own way: a channel may be a few
    // steps short of full.
    uint32_t shown = Shown(3, 1);
    for (int shift : {0, 8, 16})
      EXPECT_NEAR(static_cast<int>((shown >> shift) & 0xFF), static_cast<int>((c.shown >> shift) & 0xFF), 4)
          << std::hex << shown;
    EXPECT_EQ(Shown(2, 1), 0u);
  }
}

}  // namespace

namespace {

// A whole picture the same as the last one shown is not drawn again; a
// changed pixel or palette entry after such a skip still reaches the window.
TEST_F(SdlPresent, AnUnchangedPictureIsSkippedAndAChangeStillShows) {
  if (platform::BackendName() != "sdl2") GTEST_SKIP() << "SDL's dummy video does not start here";
  window_ = platform::WindowCreate({"present", 8, 4, false, true});
  ASSERT_NE(window_, nullptr);
  surface_ = platform::SurfaceCreate(8, 4, platform::PixelFormat::Indexed8);
  platform::PaletteEntry grey{0x10, 0x20, 0x30}, red{0xFF, 0, 0};
  platform::SetPalette(surface_, 7, 1, &grey);
  auto put = [&](int x, int y, uint8_t v) {
    int pitch = 0;
    platform::SurfaceLock(surface_, &pitch)[y * pitch + x] = v;
    platform::SurfaceUnlock(surface_);
  };
  put(3, 1, 7);
  platform::Present(window_, surface_);
  EXPECT_EQ(Shown(3, 1), 0x102030u);
  platform::Present(window_, surface_);  // the same picture
  platform::SetPalette(surface_, 7, 1, &red);
  platform::Present(window_, surface_);
  EXPECT_EQ(Shown(3, 1), 0xFF0000u);
  platform::Present(window_, surface_);
  put(5, 2, 7);
  platform::Present(window_, surface_);
  EXPECT_EQ(Shown(5, 2), 0xFF0000u);
  EXPECT_EQ(Shown(3, 1), 0xFF0000u);
}

}  // namespace
