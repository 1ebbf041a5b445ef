// The card's primitives on GL: small frames drawn under xvfb-run with Mesa's
// software GL (CTest 3dfx.GlUnderXvfb, PLATFORM_BACKEND=sdl2), read back as
// the frame the screen would show.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "0file/0file.h"
#include "3colour/3colour.h"
#include "3dfx/3dfx.h"
#include "3view/3view.h"

namespace fs = std::filesystem;

namespace {

// At steps through the front buffer in rows of kW pixels, so its rows must be exactly this wide.
// The flare's size in its test also depends on the width.
constexpr int kW = 160, kH = 120;

struct Rgb {
  int r, g, b;
};

// Widens a 5-6-5 pixel with zero low bits, so full red or blue reads 248 and full green 252, never
// 255. Expectations therefore use tolerances or lower bounds.
Rgb At(int x, int y) {
  const uint16_t v = GlideFrontBuffer()[y * kW + x];
  return {(v >> 11) << 3, ((v >> 5) & 63) << 2, (v & 31) << 3};
}

void WriteFile(const fs::path& p, size_t size, uint8_t fill) {
  std::ofstream out(p, std::ios::binary);
  std::vector<char> bytes(size, char(fill));
  out.write(bytes.data(), std::streamsize(size));
}

uint8_t g_palette[128][3];
// The sets have a palette but null pages and a count of 0, so a texture load here handles no scene
// pages, just the textures built from the misc files.
GlideScene Scene() {
  GlideScene s{};
  for (auto& set : s.sets) set.palette = g_palette;
  return s;
}

// Each test gets a scratch directory with the texture files and its own open card. The files and
// the scene hooks must be in place before a test loads textures, because the load reads them
// through the current directory.
class CardGl : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zfk_3dfxgl_" + std::to_string(getpid()));
    fs::create_directories(dir_ / "misc");
    WriteFile(dir_ / "misc" / "smoke.bmp", 850 + 4096, 0xFE);  // alpha 127 everywhere
    WriteFile(dir_ / "misc" / "fire3dfx.raw", 416 + 16384, 0);
    WriteFile(dir_ / "misc" / "firealph.raw", 800 + 16384, 0xFF);
    // Sun: colour 1 white, every index 1 (texel alpha 247).
    std::vector<char> sun(275 + 16384, 1);
    // Index 1's three colour bytes are 35 to 37; the rest of the 275 leading bytes go back to 0
    // from the fill of 1.
    for (int i = 0; i < 275; ++i) sun[size_t(i)] = char(i >= 35 && i < 38 ? 255 : 0);
    std::ofstream(dir_ / "misc" / "sun3dfx.raw", std::ios::binary).write(sun.data(), std::streamsize(sun.size()));
    old_ = fs::current_path();
    fs::current_path(dir_);
    SetSearchPath("");
    // A missing file fails at once instead of asking for the disc.
    FileSetPromptHook([](const char*, const char*) { return platform::MsgBoxResult::Cancel; });
    GlideSetSceneSource(&Scene);
    GlideSetTextureFind([](const char*) -> uint8_t* { return nullptr; });
    ASSERT_TRUE(GlideOpen(kW, kH, true, false)) << "no GL context";
    ASSERT_TRUE(GlideOnGl());
    GlideResetState();
    Light = LightState{};
    Clear(0);
  }
  // The old directory is restored before the scratch one is removed, so the process is never left
  // in a deleted directory.
  void TearDown() override {
    GlideClose();
    GlideSetSceneSource(nullptr);
    GlideSetTextureFind(nullptr);
    FileSetPromptHook(nullptr);
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  static void Clear(uint32_t rgba) {
    // Colour writes are switched on first, since the clear obeys the mask.
    grColorMask(1, 0);
    grBufferClear(rgba, 0, 0xFFFF);
  }
  fs::path dir_, old_;
};

TEST_F(CardGl, FillRectHalfBlendsItsInclusiveRectangle) {
  Clear(0x00000000);
  // Alpha 0x80 is 128 of 255, so white over black gives about 128.
  GlideFillRect(10, 19, 5, 9, 0xFFFFFF80);
  grBufferSwap(1);
  EXPECT_NEAR(At(10, 5).r, 128, 8);
  EXPECT_NEAR(At(19, 9).g, 128, 8);
  EXPECT_EQ(At(20, 9).r, 0);
  EXPECT_EQ(At(19, 10).r, 0);
  EXPECT_EQ(At(9, 5).r, 0);
}

// Alpha at x is about 255 * x / 150: 3 at x = 2, 127 at x = 75 and 252 at x = 148.
TEST_F(CardGl, LineBlendsFromItsFirstAlphaToItsLast) {
  GlideDrawLine(0, 60, 150, 60, 255, 255, 255, 0.0f, 255.0f);
  grBufferSwap(1);
  EXPECT_LT(At(2, 60).r, 16);
  EXPECT_NEAR(At(75, 60).r, 128, 16);
  EXPECT_GT(At(148, 60).r, 236);
  EXPECT_EQ(At(75, 62).r, 0);
}

// Runs inside the world pass, which loads the textures on its first run after a reset.
void Puff(const BucketItem&) { GlideDrawSprite(80, 60, 10, 0xFFFF); }

TEST_F(CardGl, SmokeSpriteCoversItsSquare) {
  ViewSetSpecialDraw(&Puff);
  BucketsReset();
  BucketItem smoke{};
  smoke.flags = kItemSpecial;
  smoke.kind = 1;
  BucketAdd(30, smoke);
  WorldPassParams params{};
  params.width = kW, params.height = kH;
  GlideLoadTextures(params);
  ViewSetSpecialDraw(nullptr);
  grBufferSwap(1);
  // Half side trunc(1.4 x 10) = 14; the smoke texels' alpha is 127.
  EXPECT_NEAR(At(66, 60).r, 127, 10);
  EXPECT_NEAR(At(93, 73).g, 127, 10);
  EXPECT_EQ(At(65, 60).r, 0);
  EXPECT_EQ(At(94, 60).r, 0);
  EXPECT_EQ(At(80, 74).r, 0);
}

TEST_F(CardGl, PointLandsOnItsPixel) {
  GlideDrawPoint(30, 40, 255, 0, 0, 255);
  grBufferSwap(1);
  EXPECT_GT(At(30, 40).r, 240);
  EXPECT_EQ(At(31, 40).r, 0);
  EXPECT_EQ(At(30, 41).r, 0);
}

TEST_F(CardGl, FlareIsFourMirroredQuads) {
  // No world pass runs here, so the load is called directly.
  GlideTextureLoad();
  // h = trunc(300 x 100 x (160 / 640) x 0.0009803922) = 7 around (80, 60).
  GlideDrawFlare(GlideFlarePoint{80, 60, 255}, 0, 100.0);
  grBufferSwap(1);
  // The mirror axis lies between pixels 79 and 80, so column 80 - d pairs with 80 + d - 1: 79 with
  // 80, 73 with 86.
  for (int d = 1; d <= 7; ++d) {
    EXPECT_GT(At(80 - d, 60 - d).r, 100) << d;
    EXPECT_EQ(At(80 - d, 60 - d).r, At(80 + d - 1, 60 - d).r) << d;
    EXPECT_EQ(At(80 - d, 60 - d).r, At(80 - d, 60 + d - 1).r) << d;
    EXPECT_EQ(At(80 - d, 60 - d).r, At(80 + d - 1, 60 + d - 1).r) << d;
  }
  EXPECT_EQ(At(72, 60).r, 0);
  EXPECT_EQ(At(87, 60).r, 0);
}

TEST_F(CardGl, WriteLockPutsOnlyTheChangedPixelsOnTheFrame) {
  GlideFillRect(0, kW - 1, 0, kH - 1, 0x0000FFFF);  // blue frame
  GlideLfbLock();
  uint16_t* p = GlideLfbBuffer();
  // The pitch is in pixels and need not equal kW, so locked pixels are indexed with it.
  const int pitch = GlideLfbPitch();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p[5 * pitch + 5], 0x001F);  // the lock shows the frame
  p[5 * pitch + 5] = 0xF800;
  GlideLfbUnlock();
  GlideDrawPoint(7, 5, 0, 255, 0, 255);  // drawing goes on after the unlock
  grBufferSwap(1);
  EXPECT_GT(At(5, 5).r, 240);
  EXPECT_EQ(At(5, 5).b, 0);
  // The untouched neighbour must keep the blue drawn before the lock.
  EXPECT_GT(At(6, 5).b, 240);
  EXPECT_GT(At(7, 5).g, 240);
  GlideLfbLockRead();
  EXPECT_EQ(GlideLfbBuffer()[5 * pitch + 5], 0xF800);
  GlideLfbUnlockRead();
}

}  // namespace
