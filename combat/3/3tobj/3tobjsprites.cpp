// The plan of the terrain objects' sprite images: redone whenever the
// projection's scale product or the screen size changes, before anything of
// the world pass is drawn. The images themselves are rendered afterwards by
// the terrain-objects task, which the re-render flag tells.
#include <algorithm>
#include <cmath>

#include "3colour/3colour.h"
#include "3tobj/3tobj.h"
#include "3view/3view.h"

TerrainSpritePlan SpritePlan;

namespace {

int32_t g_screenWidth = 0, g_screenHeight = 0;
PixelFormat g_format{5, 6, 5, 11, 5, 0, {0, 0}};

}  // namespace

double TerrainObjectLevelScale(int32_t k) { return std::pow(0.8, std::pow(double(k), 1.2)); }

void RasterBuffersSetScreen(int32_t width, int32_t height, const PixelFormat& format) {
  g_screenWidth = width;
  g_screenHeight = height;
  g_format = format;
}

bool RasterBuffersSetup() {
  TerrainSpritePlan& plan = SpritePlan;
  // 1. The pixel format, every call.
  plan.shift[0] = g_format.redShift, plan.shift[1] = g_format.greenShift,
  plan.shift[2] = g_format.blueShift;
  const int bits[3] = {g_format.redBits, g_format.greenBits, g_format.blueBits};
  for (int c = 0; c < 3; ++c) plan.mask[c] = uint16_t(((1u << bits[c]) - 1) << plan.shift[c]);
  // 2. Nothing to do while the projection and the screen stay.
  const double product = std::fabs(ViewProjection.scaleX * ViewProjection.scaleY);
  const int32_t key = product < 2147483647.0 ? int32_t(product) : INT32_MAX;
  if (key == plan.key && g_screenWidth == plan.screenWidth && g_screenHeight == plan.screenHeight)
    return false;
  // 3. Remember them; the images must be rendered again.
  plan.key = key, plan.screenWidth = g_screenWidth, plan.screenHeight = g_screenHeight;
  plan.rerender = true;
  plan.maps.clear(), plan.headers.clear(), plan.pixels.clear(), plan.images.clear();
  // 4. The largest sprite over the kinds: three radii seen at the first distance.
  int32_t kinds = 0;
  double w = -1, h = -1;
  for (int32_t k = 0; k < kTerrainObjectKinds; ++k) {
    const TerrainObjectKind& kind = TerrainObjectKinds[k];
    if (kind.levels <= 0) continue;
    kinds = k + 1;
    const double r = kind.mesh[0] ? kind.mesh[0]->radius : 0;
    // A first distance of 0 would divide by zero: such a kind plans no size.
    const double d = kind.levelDistance[0];
    if (d == 0) continue;
    w = std::max(w, std::fabs(3 * r * ViewProjection.scaleX / d));
    h = std::max(h, std::fabs(3 * r * ViewProjection.scaleY / d));
  }
  plan.kinds = kinds;
  // Kept within the scratch areas' reach: a radius that dwarfs its distance
  // must not ask for gigabytes.
  plan.width = int32_t(std::clamp(w, 0.0, 2048.0));
  plan.height = int32_t(std::clamp(h, 0.0, 2048.0));
  const int32_t W = plan.width, H = plan.height;
  // 5. The levels' sizes.
  for (int k = 0; k < kTerrainObjectLevels; ++k) {
    const double s = TerrainObjectLevelScale(k);
    plan.levelWidth[k] = s * W, plan.levelHeight[k] = s * H;
    plan.levelW[k] = int32_t(plan.levelWidth[k]), plan.levelH[k] = int32_t(plan.levelHeight[k]);
  }
  // 6. Headers and pixels of every kind's eight levels; headers say empty
  // until the renderer draws them (first row 0x8000).
  size_t headerWords = 0, pixelWords = 0;
  for (int k = 0; k < kTerrainObjectLevels; ++k) {
    headerWords += 2 * size_t(plan.levelH[k] + 2);
    pixelWords += size_t(plan.levelW[k]) * size_t(plan.levelH[k]);
  }
  plan.headers.assign(headerWords * size_t(kinds), 0);
  plan.pixels.assign(std::max<size_t>(pixelWords * size_t(kinds), 1), 0x8000);
  size_t ho = 0, po = 0;
  for (int32_t kind = 0; kind < kinds; ++kind)
    for (int k = 0; k < kTerrainObjectLevels; ++k) {
      uint16_t* header = plan.headers.data() + ho;
      header[0] = uint16_t(plan.levelW[k]);
      header[1] = uint16_t(plan.levelH[k]);
      header[2] = 0x8000;
      header[3] = 0;
      for (int32_t row = 0; row < plan.levelH[k]; ++row) header[4 + 2 * row] = 0x8000;
      plan.images.push_back({header, plan.pixels.data() + po});
      ho += 2 * size_t(plan.levelH[k] + 2);
      po += size_t(plan.levelW[k]) * size_t(plan.levelH[k]);
    }
  // 7. The resampling maps: where each full-size pixel falls in each level.
  plan.maps.assign(size_t(kTerrainObjectLevels) * 10 * size_t(W) * size_t(H), 0);
  for (int k = 0; k < kTerrainObjectLevels; ++k) {
    const double rw = W > 0 ? plan.levelWidth[k] / W : 0, rh = H > 0 ? plan.levelHeight[k] / H : 0;
    uint8_t* m = plan.maps.data() + size_t(k) * 10 * size_t(W) * size_t(H);
    for (int32_t y = 0; y < H; ++y) {
      const double fy0 = y * rh, fy1 = fy0 + rh;
      const int32_t iy0 = int32_t(fy0);
      const double ha = iy0 + 1 < fy1 ? iy0 + 1 - fy0 : fy1 - fy0;
      const double hb = iy0 + 1 < fy1 ? fy1 - (iy0 + 1) : 0;
      for (int32_t x = 0; x < W; ++x, m += 10) {
        const double fx0 = x * rw, fx1 = fx0 + rw;
        const int32_t ix0 = int32_t(fx0);
        const double wa = ix0 + 1 < fx1 ? ix0 + 1 - fx0 : fx1 - fx0;
        const double wb = ix0 + 1 < fx1 ? fx1 - (ix0 + 1) : 0;
        const uint16_t words[3] = {uint16_t(ix0), uint16_t(int32_t(fx1)), uint16_t(iy0)};
        for (int i = 0; i < 3; ++i) m[2 * i] = uint8_t(words[i]), m[2 * i + 1] = uint8_t(words[i] >> 8);
        m[6] = uint8_t(255.9 * wa * ha);
        m[7] = uint8_t(255.9 * wb * ha);
        m[8] = uint8_t(255.9 * wa * hb);
        m[9] = uint8_t(255.9 * wb * hb);
      }
    }
  }
  // 8. The scene "PALETTE" colours as cells.
  for (int c = 0; c < 128; ++c) {
    const uint8_t* p = ObjectClut.palette[c];
    plan.cellColours[c] = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8;
  }
  // 9. The palette index nearest each 15-bit colour (first of equals).
  plan.inverse.assign(32768, 0);
  for (int32_t c = 0; c < 32768; ++c) {
    const int32_t R = (c & 0x7C00) >> 7, G = (c & 0x3E0) >> 2, B = (c & 0x1F) << 3;
    int32_t best = 1 << 30, index = 0;
    for (int32_t i = 0; i < 128; ++i) {
      const uint8_t* p = ObjectClut.palette[i];
      const int32_t dr = R - p[0], dg = G - p[1], db = B - p[2];
      const int32_t dist = dr * dr + dg * dg + db * db;
      if (dist < best) best = dist, index = i;
    }
    plan.inverse[size_t(c)] = index;
  }
  ViewSetSprites(plan.images.data(), int32_t(plan.images.size()));
  return true;
}

void TerrainSpritePlanReset() {
  SpritePlan = TerrainSpritePlan{};
  ViewSetSprites(nullptr, 0);
}
