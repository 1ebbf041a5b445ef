// The demo texture pages through the texture pool and the world fillers: a
// runway between grass seen from 10 tiles up, hazed with distance. Every row
// below the far edge must be painted (no seams between triangles). The
// picture is left in the build tree (tests/raster_demo_terrain.bmp) to look at.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "0file/0file.h"
#include "1tex/1tex.h"
#include "3raster/3raster.h"
#include "3raster/3raster_testing.h"
#include "platform/display.h"
#include "platform/files.h"

using namespace rastertest;

namespace {

constexpr int kW = 160, kH = 120, kFar = 40;

uint16_t Pack565(int r, int g, int b) {
  return uint16_t((std::min(r, 255) >> 3) << 11 | (std::min(g, 255) >> 2) << 5 |
                  (std::min(b, 255) >> 3));
}

struct V {
  int x, y, u, v, l, z;
};

TEST(DemoTerrain, RunwayAndGrassFromTheDemoPages) {
  const char* bin = std::getenv("QM_BINARY_DIR");
  ASSERT_NE(bin, nullptr);
  std::string old = platform::CurrentDirectory();
  ASSERT_TRUE(platform::SetCurrentDirectory(std::string(bin) + "/demo"))
      << "the demo data set is missing: build the demo_data target";
  SetSearchPath("");
  TexInit();
  TexBlock* scene = TexFindOrAdd("S3\\", "SCENE");
  TexBlock* fixed = TexFindOrAdd("FIXED\\", "TEXTURE");
  TexBlock* models = TexFindOrAdd("S3\\", "texture");
  TexAllocateAll();
  std::vector<uint8_t> palette(384);
  ASSERT_EQ(FileRead(palette.data(), "S3\\", "SCENE", ".128", 384, 1), 0);
  platform::SetCurrentDirectory(old);
  EXPECT_EQ(scene->lastPage - scene->firstPage, 0);
  EXPECT_EQ(fixed->lastPage - fixed->firstPage, 7);  // three model pages, five cockpit pages
  EXPECT_EQ(models->lastPage - models->firstPage, 2);

  // A shade table from the palette: rows darken, blocks fade to a pale haze.
  std::vector<uint8_t> shades(kShadeTableBytes);
  for (int b = 0; b < 32; ++b)
    for (int r = 0; r < 32; ++r)
      for (int i = 0; i < 128; ++i) {
        double k = (r + 4) / 30.0, h = b / 31.0;
        auto ch = [&](int c, int haze) {
          return int((palette[i * 3 + c] * k) * (1 - h) + haze * h);
        };
        uint16_t c = Pack565(ch(0, 190), ch(1, 200), ch(2, 215));
        shades[size_t(b) * 8192 + r * 256 + i * 2] = uint8_t(c);
        shades[size_t(b) * 8192 + r * 256 + i * 2 + 1] = uint8_t(c >> 8);
      }

  const uint16_t sky = 0xF81F;
  Frame f(kW, kH, sky);
  RasterCounters = {};
  auto project = [&](int X, int Z) {
    // Camera 10 tiles up, focal length 80 pixels, horizon at row 30.
    double d = Z + 0.5;
    return std::pair<int, int>{int(std::floor(80 + 80.0 * X / d)), int(std::floor(30 + 800.0 / d))};
  };
  auto light = [](int X, int Z) { return 150 + int((X * 7 + Z * 13) % 5) * 12; };
  for (int Z = kFar - 1; Z >= 0; --Z) {  // far to near
    for (int X = -60; X < 60; ++X) {
      int tile = X == -2 || X == 1
                     ? 6
                     : (X == -1 ? 4 : (X == 0 ? 5 : ((X * 31 + Z * 17) % 7 == 0 ? 2 : 0)));
      bool mirror = X == 1;
      int u0 = 32 * (tile & 7), v0 = 32 * ((tile >> 3) & 7);
      auto corner = [&](int dx, int dz) {
        auto [sx, sy] = project(X + dx, Z + dz);
        int u = (dx ^ mirror) ? u0 + 31 : u0;
        return V{sx, sy, u, dz ? v0 : v0 + 31, light(X + dx, Z + dz), std::min(255, (Z + dz) * 7)};
      };
      V a = corner(0, 1), b = corner(1, 1), c = corner(0, 0), d = corner(1, 0);
      for (auto tri : {std::array<V, 3>{a, b, c}, std::array<V, 3>{b, d, c}}) {
        // Sorted by row, equal rows kept in order.
        if (tri[0].y > tri[1].y) std::swap(tri[0], tri[1]);
        if (tri[1].y > tri[2].y) std::swap(tri[1], tri[2]);
        if (tri[0].y > tri[1].y) std::swap(tri[0], tri[1]);
        if (tri[0].y == tri[2].y) continue;
        RasterTriangle t{};
        for (int i = 0; i < 3; ++i) {
          t.x[i] = tri[i].x, t.y[i] = tri[i].y, t.u[i] = tri[i].u, t.v[i] = tri[i].v;
          t.l[i] = tri[i].l, t.z[i] = tri[i].z;
        }
        t.page = scene->pageBase;
        int b0 = t.z[0] / 8, b1 = t.z[1] / 8, b2 = t.z[2] / 8;
        if (b0 == b1 && b1 == b2) {
          t.colours = shades.data() + b0 * kShadeBlockBytes;
          RasterTriFixedHaze(t);
        } else {
          t.colours = shades.data();
          RasterTriHazeRamp(t);
        }
      }
    }
  }
  EXPECT_GT(RasterCounters.fixedHaze, 100);
  EXPECT_GT(RasterCounters.hazeRamp, 100);
  // The far edge lies at row 30 + 800 / 40.5 = 49: every row from 50 down is ground.
  int unpainted = 0;
  for (int y = 50; y < kH; ++y)
    for (int x = 0; x < kW; ++x) unpainted += f.at(x, y) == sky;
  EXPECT_EQ(unpainted, 0);
  // Runway paint near the camera (edge and centre lines): near-white pixels
  // only on the runway, green grass beside it.
  int white = 0, whiteOffRunway = 0;
  auto isWhite = [](uint16_t p) {
    return (p >> 11) >= 22 && ((p >> 5) & 63) >= 44 && (p & 31) >= 22;
  };
  for (int y = 90; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      bool runway = x >= 56 && x < 100;
      (runway ? white : whiteOffRunway) += isWhite(f.at(x, y));
    }
  EXPECT_GT(white, 20);
  EXPECT_EQ(whiteOffRunway, 0);
  uint16_t grass = f.at(10, 115);
  EXPECT_GT((grass >> 5) & 63, 2 * (grass >> 11));  // green over red

  platform::Surface* s = platform::SurfaceCreate(kW, kH, platform::PixelFormat::Rgb565);
  int pitch = 0;
  uint8_t* mem = platform::SurfaceLock(s, &pitch);
  for (int y = 0; y < kH; ++y) std::memcpy(mem + y * pitch, &f.px[size_t(y) * kW], kW * 2);
  platform::SurfaceUnlock(s);
  EXPECT_TRUE(
      platform::SurfaceWriteBmp(s, (std::string(bin) + "/tests/raster_demo_terrain.bmp").c_str()));
  platform::SurfaceDestroy(s);
}

}  // namespace
