// The view's smaller duties beside the projection and the world pass: the
// world texture it hands to the pass, the fill inside a band between two
// world layers, the glow images that follow the window's size, and the
// hidden switch that turns haze off.
#include <algorithm>

#include "0kbd/0kbd.h"
#include "0task/0task.h"
#include "2world/2world.h"
#include "3colour/3colour.h"
#include "3view/3view.h"

int32_t ViewTerrainDetail = 256;

namespace {

const uint8_t* (*g_texturePages)() = nullptr;
int32_t (*g_texturePageCount)() = nullptr;
int32_t (*g_layerKind)(int32_t) = nullptr;
ViewGlowHooks g_glow{};

int32_t GameTick() { return SchedTicksRun; }
const ViewKeyboard kGameKeyboard{&KeyDown, &KeysDownCount, &SchedIsFirstTick, &GameTick};
ViewKeyboard g_keys = kGameKeyboard;
bool g_noHaze = false;
int32_t g_lastFlip = -1;

int32_t TruncSat(double v) {
  if (!(v > -2147483648.0)) return INT32_MIN;
  if (!(v < 2147483647.0)) return INT32_MAX;
  return static_cast<int32_t>(v);
}

}  // namespace

void ViewSetWorldTextureSource(const uint8_t* (*pages)()) { g_texturePages = pages; }
const uint8_t* ViewWorldTexture() { return g_texturePages ? g_texturePages() : nullptr; }
void ViewSetWorldTexturePageCount(int32_t (*count)()) { g_texturePageCount = count; }
int32_t ViewWorldTexturePages() { return g_texturePageCount ? g_texturePageCount() : 64; }
void ViewSetLayerKindSource(int32_t (*kind)(int32_t)) { g_layerKind = kind; }

bool ViewLayerBandFill(ViewState* v) {
  if (!g_layerKind) return false;
  const int32_t x = TruncSat(v->position.x), y = TruncSat(v->position.y);
  const double z = v->position.z;
  for (int32_t a = 3; a >= 1; --a) {
    if (g_layerKind(a) != 2) continue;
    const int32_t h = WorldHeightAt(x, y, a);
    if (h == kWorldNoTerrain || !(h < z)) continue;
    const int32_t h2 = WorldHeightAt(x, y, a - 1);
    if (!(z < h2)) continue;
    // Inside the band: from its first surface (bottom colour) to the second.
    const double t = h2 == h ? 0.0 : (z - h) / (double(h2) - h);
    const Rgb8 &bottom = Light.skyStart[0], &top = Light.skyEnd[0];
    auto mix = [t](uint8_t b, uint8_t u) { return TruncSat(u * t + b * (1.0 - t)); };
    v->filled = 1;
    ViewFill(mix(bottom.r, top.r), mix(bottom.g, top.g), mix(bottom.b, top.b));
    return true;
  }
  return false;
}

void ViewSetGlowHooks(const ViewGlowHooks* hooks) { g_glow = hooks ? *hooks : ViewGlowHooks{}; }

void ViewGlowImagesFree(ViewState* v) {
  if (!v->glowImagesBuilt) return;
  if (g_glow.free) g_glow.free(v->glowImages);
  std::fill(v->glowImages, v->glowImages + 7, nullptr);
  v->glowImagesBuilt = 0;
}

void ViewGlowImagesRebuild(ViewState* v, int32_t screenWidth, int32_t screenHeight) {
  ViewGlowImagesFree(v);
  if (!g_glow.build) return;
  // 64-bit products, as for the window itself.
  const int32_t w = int32_t((int64_t(v->right) - v->left) * screenWidth / 65536) + 1;
  const int32_t h = int32_t((int64_t(v->bottom) - v->top) * screenHeight / 65536) + 1;
  g_glow.build(v->glowImages, w, h, 0.75 * w / h);
  v->glowImagesBuilt = 1;
}

void ViewSetKeyboard(const ViewKeyboard* keyboard) {
  g_keys = keyboard ? *keyboard : kGameKeyboard;
}

void ViewNoHazeReset() {
  g_noHaze = false;
  g_lastFlip = -1;
}

bool ViewNoHazeNow() {
  if (!g_keys.firstTick()) return false;
  const int32_t tick = g_keys.tick();
  if (g_keys.keysDownCount() == 3 && g_keys.keyDown(kNoHazeKeys[0]) &&
      g_keys.keyDown(kNoHazeKeys[1]) && g_keys.keyDown(kNoHazeKeys[2]) && tick != g_lastFlip) {
    g_noHaze = !g_noHaze;
    g_lastFlip = tick;
  }
  return g_noHaze;
}
