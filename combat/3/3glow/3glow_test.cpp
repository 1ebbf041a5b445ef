#include "3glow/3glow.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "0error/0error.h"
#include "0file/0file.h"
#include "0task/0task.h"
#include "3view/3view.h"

namespace fs = std::filesystem;

namespace {

const PixelFormat k565{5, 6, 5, 11, 5, 0, {0, 0}};

int32_t GroundFarBelow(int32_t, int32_t, int32_t) { return 1 << 30; }

// What the frame's draw callbacks do.
struct Scene {
  double screenX = 0, screenY = 0;  // where the glow's point lands, window pixels from the centre
  int32_t strength = 1000;
  bool cover = false;       // a later draw paints over the whole window
  bool coverLeft = false;   // ... or only its left half
};
Scene g_scene;

Vec PointAt(double sx, double sy) {
  // The point 1000 units ahead that projects sx, sy pixels off the window's centre.
  const ViewProjectionRecord& p = ViewProjection;
  const double z = 1000;
  Vec d{sx * z / p.scaleX, -sy * z / p.scaleY, z};
  const auto& m = p.cameraOrientation.m;
  // Rows are right, up, forward: world = rows^T d.
  return Vec{p.cameraPosition.x + m[0][0] * d.x + m[1][0] * d.y + m[2][0] * d.z,
             p.cameraPosition.y + m[0][1] * d.x + m[1][1] * d.y + m[2][1] * d.z,
             p.cameraPosition.z + m[0][2] * d.x + m[1][2] * d.y + m[2][2] * d.z};
}

void QueueDraw(Task*) { GlowDraw(PointAt(g_scene.screenX, g_scene.screenY), g_scene.strength, 0); }
void CoverDraw(Task*) {
  if (!g_scene.cover && !g_scene.coverLeft) return;
  for (int32_t y = 0; y < RasterCtx.height; ++y) {
    auto* row = reinterpret_cast<uint16_t*>(RasterCtx.rows[y]);
    std::fill(row, row + (g_scene.coverLeft ? RasterCtx.width / 2 : RasterCtx.width), uint16_t(0x0841));
  }
}

struct Fatal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Glows : public ::testing::Test {
 protected:
  void SetUp() override {
    TaskPoolInit();
    g_scene = Scene{};
    ViewSetHeightSource(&GroundFarBelow);
    GlowInstallHooks();
    GlowSetEnabled(1);
    FlareSetViewAllowed(1);
    uint8_t curves[kGlowCurveBytes];
    for (int c = 0; c < 7; ++c)
      for (int i = 0; i < 256; ++i) curves[256 * c + i] = uint8_t(255 - i);
    GlowCurvesSet(curves);
  }
  void TearDown() override {
    ViewSetHeightSource(nullptr);
    ViewSetGlowHooks(nullptr);
    TaskPoolInit();
  }
  // One frame: the glow queued, maybe covered, then the glow task's draw.
  void Frame(int32_t w, int32_t h, int32_t night = 0) {
    Task vt{};
    ViewTaskInit(&vt);
    auto* view = static_cast<ViewState*>(vt.data);
    view->position = Vec{0, 0, -5000};
    view->nightVision = night;
    px_.assign(size_t(w) * h, 0);
    Task* a = TaskCreate(nullptr, nullptr, 100, (1 << 30) + 300000);
    a->draw = &QueueDraw;
    Task* b = TaskCreate(nullptr, nullptr, 100, (1 << 30) + 200000);
    b->draw = &CoverDraw;
    Task* g = TaskCreate(nullptr, nullptr, 100, (1 << 30) + 100000);
    g->draw = &GlowTaskDraw;
    g->draw = [](Task* t) {
      // The queue as the glow task finds it, then its draw.
      queued_ = GlowQueueCount();
      GlowTaskDraw(t);
    };
    ViewDrawFrame(view, ViewFrame{px_.data(), w, w, h, k565});
    TaskEnd(a);
    TaskEnd(b);
    TaskEnd(g);
    ViewTaskDestroy(&vt);
  }
  int Lit() const {
    int n = 0;
    for (uint16_t p : px_) n += p != 0 && p != 0x0841;
    return n;
  }
  std::vector<uint16_t> px_;
  static inline int32_t queued_ = 0;
};

TEST_F(Glows, AVisibleGlowDrawsACoveredOneGetsNothing) {
  Frame(64, 48);
  ASSERT_EQ(queued_, 1);
  EXPECT_EQ(GlowLastDrawn().glows, 1);
  EXPECT_GT(Lit(), 20);
  g_scene.cover = true;
  Frame(64, 48);
  ASSERT_EQ(queued_, 1);
  EXPECT_EQ(GlowLastDrawn().glows, 0);
  EXPECT_EQ(GlowLastDrawn().flares, 0);
  EXPECT_EQ(Lit(), 0);
}

TEST_F(Glows, AHalfCoveredGlowMovesToItsVisibleHalf) {
  // The glow's point on the boundary of the covered left half.
  g_scene.screenX = 0.5;
  g_scene.strength = 512;
  g_scene.coverLeft = true;
  Frame(64, 48);
  ASSERT_EQ(queued_, 1);
  EXPECT_EQ(GlowLastDrawn().glows, 1);
  // Drawn right of the boundary only: the left half keeps the cover colour.
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 0; x < 32; ++x) ASSERT_EQ(px_[size_t(y) * 64 + x], 0x0841) << x << "," << y;
}

TEST_F(Glows, FlaresOnlyAbove512AndAlongTheLineThroughTheCentre) {
  struct Case {
    int32_t strength, flares;
  } cases[] = {{512, 0}, {513, 10}, {1000, 10}};
  for (const Case& c : cases) {
    g_scene.strength = c.strength;
    g_scene.screenX = 10;
    Frame(64, 48);
    EXPECT_EQ(GlowLastDrawn().flares, c.flares) << c.strength;
  }
  // No flares where the camera view does not allow them.
  FlareSetViewAllowed(0);
  Frame(64, 48);
  EXPECT_EQ(GlowLastDrawn().glows, 1);
  EXPECT_EQ(GlowLastDrawn().flares, 0);
}

TEST_F(Glows, AGlowAtTheWindowsCentrePutsEveryFlareOnItself) {
  // (w - 1) / 2 + 1.5 lands on pixel 32 = 64 / 2; 24 = 48 / 2 likewise.
  g_scene.screenX = 1.5, g_scene.screenY = 1.5;
  Frame(64, 48);
  ASSERT_EQ(GlowLastDrawn().flares, 10);
  for (int k = 0; k < 10; ++k) {
    EXPECT_EQ(GlowLastDrawn().flareX[k], 32) << k;
    EXPECT_EQ(GlowLastDrawn().flareY[k], 24) << k;
  }
}

TEST_F(Glows, NothingIsQueuedWhenDisabledOrInNightVision) {
  GlowSetEnabled(0);
  Frame(64, 48);
  EXPECT_EQ(queued_, 0);
  GlowSetEnabled(1);
  Frame(64, 48, 1);
  EXPECT_EQ(queued_, 0);
}

TEST_F(Glows, SpritesAreDiscsANarrowViewHasNoSmallOnes) {
  void* images[kGlowKinds] = {};
  GlowSpritesBuild(images, 640, 480, 1.0);
  for (int k = 0; k < kGlowKinds; ++k) {
    ASSERT_TRUE(images[k]) << k;
    const auto* s = static_cast<const uint8_t*>(images[k]);
    const int32_t h = s[0] | s[1] << 8, w = s[2] | s[3] << 8;
    const int32_t want[kGlowKinds] = {213, 17, 35, 53, 71, 106, 248};
    EXPECT_EQ(w, want[k]) << k;
    EXPECT_EQ(h, want[k]) << k;
  }
  GlowSpritesFree(images);
  for (void* p : images) EXPECT_EQ(p, nullptr);
  // 60 pixels: 60 / 36 = 1, a radius of 0: kinds 1 has no sprite; the
  // others are made; the view draws all the same.
  GlowSpritesBuild(images, 60, 45, 1.0);
  EXPECT_EQ(images[1], nullptr);
  EXPECT_TRUE(images[0]);
  GlowSpritesFree(images);
  g_scene.screenX = 3;
  Frame(60, 45);
  EXPECT_EQ(GlowLastDrawn().glows, 1);
}

TEST(GlowFile, AShortCurveFileIsTheFileLayersFatalError) {
  const fs::path dir = fs::temp_directory_path() / ("zfk_glowint_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "MISC");
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  SetSearchPath("");
  SetFatalHook([](const std::string&, const std::string& m) { throw Fatal(m); });
  std::vector<char> bytes(32 + kGlowCurveBytes - 1, 1);
  std::ofstream(dir / "MISC" / "GLOWINT.RAW", std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  Task t{};
  std::string message;
  try {
    GlowTaskInit(&t);
  } catch (const Fatal& e) {
    message = e.what();
  }
  EXPECT_NE(message.find("GLOWINT.RAW"), std::string::npos) << message;
  SetFatalHook(nullptr);
  fs::current_path(old);
  fs::remove_all(dir);
}

}  // namespace
