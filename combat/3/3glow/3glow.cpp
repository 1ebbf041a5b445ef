/*
 * Draws light glows and flare chains whose brightness depends on how much of the point stayed
 * uncovered. GlowDraw, called while the world is drawn, projects a point and saves the pixels
 * around it in a fixed queue; GlowTaskDraw compares them with the finished picture, draws what is
 * visible through the card's hooks or the software blitter, and empties the queue. The sprites
 * come from the intensity curves, so the curves must be in place before GlowSpritesBuild runs.
 * Queue, curves and switches are plain statics without locking.
 */
#include "3glow/3glow.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "0file/0file.h"
#include "0task/0task.h"
#include "0trace/0trace.h"
#include "0vga/0vga.h"
#include "3colour/3colour.h"
#include "3fxglide/3fxglide.h"
#include "3raster/3raster.h"
#include "3view/3view.h"

namespace {

// Seven curves of 256 intensities, indexed from a disc's centre to its edge. The first also
// supplies the weights of the occlusion test.
uint8_t g_curves[kGlowCurveBytes] = {};
GlowEntry g_queue[kGlowQueueMax];
int32_t g_count = 0;
int32_t g_enabled = 1;
int32_t g_flaresAllowed = 1;
GlowDrawn g_drawn{};

// kind picks the sprite and variant the blitter's mode. position runs in 256ths from the glow (0)
// through the window's centre (128) to the mirrored point (256); brightness scales the glow's
// visibility.
struct FlareSpot {
  int32_t kind, variant, position, brightness;
};
// The card's element numbers 2 to 11 follow this order, and the loop in GlowTaskDraw counts on ten
// entries.
constexpr FlareSpot kFlares[10] = {
    {1, 1, 40, 130}, {2, 2, 70, 230},  {3, 0, 120, 100}, {3, 2, 120, 160}, {1, 1, 140, 200},
    {4, 0, 160, 170}, {2, 2, 200, 100}, {3, 1, 210, 210}, {6, 2, 232, 128}, {5, 0, 240, 128},
};
constexpr int32_t kCurveOf[kGlowKinds] = {6, 0, 1, 2, 3, 4, 5};
// Diameters in 36ths of the window's longer side: at 640 pixels kind 1 gets 640 / 36 = 17 and kind
// 6 gets 14 * 640 / 36 = 248.
constexpr int32_t kDiameter36[kGlowKinds] = {12, 1, 2, 3, 4, 6, 14};  // kind 0: w / 3

// Low byte first, whatever the machine's byte order.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v & 0xFF));
  out.push_back(uint8_t(v >> 8));
}

// Run-length codes a width x height intensity map: per row the run count,
// then maximal repeat runs (a literal run costs as much for single bytes).
uint8_t* Encode(const std::vector<uint8_t>& map, int32_t width, int32_t height) {
  std::vector<uint8_t> out;
  Put16(out, uint32_t(height));
  Put16(out, uint32_t(width));
  for (int32_t j = 0; j < height; ++j) {
    const uint8_t* row = map.data() + size_t(j) * size_t(width);
    std::vector<std::pair<uint32_t, uint8_t>> runs;
    for (int32_t i = 0; i < width;) {
      // The cap keeps a run's length within its 16-bit field; a longer run goes on as a new one.
      int32_t n = 1;
      while (i + n < width && row[i + n] == row[i] && n < 0x7FFF) ++n;
      runs.emplace_back(uint32_t(n), row[i]);
      i += n;
    }
    Put16(out, uint32_t(runs.size()));
    for (const auto& r : runs) {
      Put16(out, r.first);
      out.push_back(r.second);
    }
  }
  // Allocated with malloc because GlowSpritesFree releases it with free; null when memory runs
  // out.
  auto* sprite = static_cast<uint8_t*>(std::malloc(out.size()));
  if (sprite) std::memcpy(sprite, out.data(), out.size());
  return sprite;
}

uint8_t* BuildKind(int32_t kind, int32_t w, int32_t h, double aspect) {
  int32_t W, H;
  auto diameter = [kind](int32_t side) { return kind == 0 ? side / 3 : kDiameter36[kind] * side / 36; };
  if (aspect <= 0) return nullptr;
  // The longer side sets the diameter and the aspect gives the other measure, so the sprite has W
  // / H near the aspect.
  if (w >= h) {
    W = diameter(w);
    H = int32_t(W / aspect);
  } else {
    H = diameter(h);
    W = int32_t(H * aspect);
  }
  const int32_t R = W / 2;
  // A view so narrow that the kind has no radius (under 72 pixels for the
  // smallest) gets no sprite rather than a division by 0.
  if (R <= 0 || H <= 0 || W <= 0) return nullptr;
  const uint8_t* curve = g_curves + 256 * kCurveOf[kind];
  std::vector<uint8_t> map(size_t(W) * size_t(H), 0);
  for (int32_t j = 0; j < H; ++j) {
    // Scales the row to the width's units, so one circle of radius R also serves a sprite whose
    // height differs from its width.
    const double dy = -R + double(j) * W / H;
    const double room = double(R) * R - dy * dy;
    // Rows past the disc's edge stay empty, and the curve index is held in
    // its 256 entries, for every kind (not only the largest, whose curve is
    // the table's last): past it a sprite would take the next curve's values.
    if (room <= 0) continue;
    const int32_t hw = std::min<int32_t>(int32_t(std::sqrt(room)), (W + 1) / 2);
    uint8_t* row = map.data() + size_t(j) * size_t(W);
    for (int32_t x = 0; x < hw; ++x) {
      // Distance from the centre in 256ths of the radius: with R 8, x 4 and dy 0 the index is 128.
      const int32_t index = std::clamp(int32_t(std::sqrt(double(x) * x + dy * dy) * 256 / R), 0, 255);
      const uint8_t v = curve[index];
      // Mirrors the half row. For W 17 both sides start on pixel 8; for W 10 they start on 5 and
      // 4, leaving no gap.
      const int32_t right = W / 2 + x, left = (W - 1) / 2 - x;
      if (right < W) row[right] = v;
      if (left >= 0) row[left] = v;
    }
  }
  return Encode(map, W, H);
}

GlowTables Tables() {
  const PixelMasks& m = PixelMaskValues;
  return GlowTables{m.red, m.green, m.blue, m.redGreen, m.greenBlue, m.blueTable, m.greenTable,
                    BrightenTable};
}

// Nothing to release: the queue and curves are static.
void GlowDestroy(Task*) {}

// A pixel of the window: the software frame's rows, or on the card's screen
// the read-locked buffer at the window's place.
struct Pixels {
  // A null base means there is no buffer to read. pitch counts pixels, not bytes, and At checks no
  // bounds, so callers clip first.
  uint16_t* base = nullptr;
  int64_t pitch = 0;
  uint16_t* At(int32_t x, int32_t y) const { return base + y * pitch + x; }
};

// On the card the buffer is the whole screen, so the window's corner is added; the software rows
// already begin at the window, and their byte pitch is halved. On the card, call it between
// lockRead and unlockRead.
Pixels WindowPixels(const ViewState* v, bool glide) {
  Pixels p;
  if (glide) {
    if (!VideoBuffer()) return p;
    p.pitch = VideoPitch();
    p.base = VideoBuffer() + int64_t(v->y0) * p.pitch + v->x0;
  } else if (RasterCtx.rows) {
    p.base = reinterpret_cast<uint16_t*>(RasterCtx.rows[0]);
    p.pitch = RasterCtx.pitch / 2;
  }
  return p;
}

// The view window; in software no more of it than the frame's rows hold.
void WindowSize(const ViewState* v, bool glide, int32_t* w, int32_t* h) {
  *w = v->x1 - v->x0 + 1;
  *h = v->y1 - v->y0 + 1;
  if (!glide) *w = std::min(*w, RasterCtx.width), *h = std::min(*h, RasterCtx.height);
}

void TraceFrame(const ViewState* v) {
  if (!GameTraceOn()) return;
  std::string glows;
  for (int32_t i = 0; i < g_count; ++i) {
    const GlowEntry& g = g_queue[i];
    char b[64];
    // Four 32-bit numbers of at most 11 characters, four separators and the end mark make 49, so
    // the line fits.
    std::snprintf(b, sizeof b, " %d,%d/%d/%d", g.x, g.y, g.strength, g.visibility);
    glows += b;
  }
  const FxFrameCounts& c = FxCounts;
  GameTrace("fx",
            "frame %d fireballs %d particles %d glows %d%s flares %d weather %d %d streaks %d points %d stars %d "
            "lights %d",
            ViewFrameCount(), c.fireballs, c.particles, g_count, glows.c_str(), g_drawn.flares,
            c.weatherKind, c.weatherCount, c.weatherStreaks, c.weatherPoints, c.stars, c.lights);
  (void)v;
}

// The trace reads the queue and the counts, so it has to come before both are cleared. v may be
// null here.
void EndFrame(const ViewState* v) {
  TraceFrame(v);
  g_count = 0;
  FxCounts = FxFrameCounts{};
}

}  // namespace

// Overwrites the pointers without freeing them, so earlier sprites must go through GlowSpritesFree
// first.
void GlowSpritesBuild(void* images[kGlowKinds], int32_t width, int32_t height, double aspect) {
  for (int k = 0; k < kGlowKinds; ++k) images[k] = BuildKind(k, width, height, aspect);
}

void GlowSpritesFree(void* images[kGlowKinds]) {
  for (int k = 0; k < kGlowKinds; ++k) {
    std::free(images[k]);
    images[k] = nullptr;
  }
}

void GlowInstallHooks() {
  // Static, so the address stays valid after this function returns.
  static const ViewGlowHooks hooks{&GlowSpritesBuild, &GlowSpritesFree};
  ViewSetGlowHooks(&hooks);
}

// Tested when a glow is queued, while the flare switch below is tested when the queue is drawn.
void GlowSetEnabled(int32_t on) { g_enabled = on ? 1 : 0; }
void FlareSetViewAllowed(int32_t on) { g_flaresAllowed = on ? 1 : 0; }

const uint8_t* GlowCurves() { return g_curves; }
// Sprites already built keep the old curves until they are built again.
void GlowCurvesSet(const uint8_t curves[kGlowCurveBytes]) { std::memcpy(g_curves, curves, kGlowCurveBytes); }
int32_t GlowQueueCount() { return g_count; }
const GlowEntry* GlowQueue() { return g_queue; }
const GlowDrawn& GlowLastDrawn() { return g_drawn; }

void GlowTaskInit(Task* task) {
  // Reads 1792 bytes from offset 32, so the file needs at least 1824.
  FileReadAt(g_curves, "MISC\\", "GLOWINT", ".RAW", kGlowCurveBytes, 32, 0);
  g_count = 0;
  task->draw = &GlowTaskDraw;
  task->destroy = &GlowDestroy;
}

void GlowDraw(const Vec& position, int32_t strength, int32_t bright) {
  const ViewState* v = ViewGetCamera();
  // A full queue drops further glows silently.
  if (g_count >= kGlowQueueMax || !v || v->filled || !g_enabled || v->nightVision) return;
  // The zero depth set here fails the test below unless the projection writes a larger one.
  int32_t p[3] = {0, 0, 0};
  ViewProjectPoint(p, position);
  if (p[2] < 1) return;
  const FxGlideHooks* glide = FxGlide();
  int32_t ww, wh;
  WindowSize(v, glide != nullptr, &ww, &wh);
  // A block of 17 with the point in the middle: for x 100 it covers 92 to 108, and right is the
  // exclusive end 109.
  int32_t left = p[0] - 8, top = p[1] - 8, right = left + 17, bottom = top + 17;
  if (right <= 0 || bottom <= 0 || left >= ww || top >= wh) return;
  left = std::max(left, 0), top = std::max(top, 0);
  right = std::min(right, ww), bottom = std::min(bottom, wh);
  if (glide) glide->lockRead();
  const Pixels px = WindowPixels(v, glide != nullptr);
  if (px.base) {
    GlowEntry& g = g_queue[g_count++];
    g.strength = strength;
    g.visibility = 0;
    g.x = p[0], g.y = p[1];
    g.left = left, g.top = top;
    g.width = right - left, g.height = bottom - top;
    g.bright = bright;
    // Falls with depth: about 1.62 close up, 1 at 5000, 0.5 at 18000. GlowTaskDraw uses it only
    // for the size of bright glows on the card.
    g.intensity = std::clamp(13000.0 / (p[2] + 8000.0), 0.0, 2.5);
    // Rows stay 17 entries apart even when clipping narrows the block; the occlusion test relies
    // on the same spacing.
    for (int32_t r = 0; r < g.height; ++r)
      std::memcpy(&g.saved[r * 17], px.At(left, top + r), size_t(g.width) * 2);
  }
  if (glide) glide->unlockRead();
}

void GlowTaskDraw(Task*) {
  const ViewState* v = ViewGetCamera();
  // Cleared before the early return, so GlowLastDrawn never reports an older frame.
  g_drawn = GlowDrawn{};
  if (!v || v->filled) {
    EndFrame(v);
    return;
  }
  const FxGlideHooks* glide = FxGlide();
  if (glide) glide->lockRead();
  const Pixels px = WindowPixels(v, glide != nullptr);
  // 1. Occlusion: only what is still as it was counts.
  for (int32_t i = 0; i < g_count && px.base; ++i) {
    GlowEntry& g = g_queue[i];
    int64_t weights = 0, n = 0, sx = 0, sy = 0;
    for (int32_t r = 0; r < g.height; ++r)
      for (int32_t c = 0; c < g.width; ++c) {
        if (*px.At(g.left + c, g.top + r) != g.saved[r * 17 + c]) continue;
        // Weights fall off by the sum of both offsets: dc 3 and dr 2 read entry 10, and a full
        // block's corner reads entry 32.
        const int32_t dc = c - g.width / 2, dr = r - g.height / 2;
        weights += g_curves[((std::abs(dc) + std::abs(dr)) * 2) % 256];
        ++n;
        sx += dc;
        sy += dr;
      }
    // Moves the glow to the middle of what is visible: if only columns 8 to 16 of a full block
    // remain, the mean offset is 4 and x grows by 4.
    if (n) {
      g.x += int32_t(sx / n);
      g.y += int32_t(sy / n);
    }
    // 73984 is 17 * 17 * 256. With every weight at 255, strength 1000 gives 996 when uncovered;
    // covered or clipped pixels lower it.
    g.visibility = int32_t(weights * g.strength / 73984);
  }
  if (glide) glide->unlockRead();
  // 2. The glows and flares.
  int32_t ww, wh;
  WindowSize(v, glide != nullptr, &ww, &wh);
  GlowTables tables = Tables();
  const bool software = !glide && RasterCtx.rows && BrightenTable;
  if (software) SpriteBlitSetFrame(reinterpret_cast<uint16_t*>(RasterCtx.rows[0]), RasterCtx.pitch / 2);
  // Draws one sprite of the given kind, clipped to the window. It captures tables by reference, so
  // it must not outlive this call.
  auto blit = [&](int32_t x, int32_t y, int32_t kind, int32_t variant, int64_t brightness) {
    SpriteBlitParams sp{};
    sp.x = x, sp.y = y;
    sp.frame = kind;
    sp.mode = variant;
    // The blitter takes 0..255 and leaves the limit to its caller; a strong
    // glow (the sun at strengths past 1024) is held at full brightness.
    sp.intensity = int32_t(std::clamp<int64_t>(brightness, 0, 255));
    sp.bias = 0;
    sp.clipLeft = 0, sp.clipTop = 0, sp.clipRight = ww, sp.clipBottom = wh;
    sp.blendTables = &tables;
    sp.frameTable = reinterpret_cast<const uint8_t* const*>(v->glowImages);
    if (v->glowImagesBuilt) SpriteBlitRle(&sp);
  };
  for (int32_t i = 0; i < g_count; ++i) {
    const GlowEntry& g = g_queue[i];
    if (g.visibility == 0) continue;
    ++g_drawn.glows;
    // Visibility 1024 corresponds to 255; 996 gives 248.
    const int64_t b = int64_t(g.visibility) * 255 / 1024;
    // The vector to the point mirrored through the window's centre. In a window 64 wide a glow at
    // x 10 has vx 44, so position 128 lands on 32.
    const int32_t vx = 2 * (ww / 2 - g.x), vy = 2 * (wh / 2 - g.y);
    // Goes by strength, not visibility: a partly covered sun keeps its whole chain, only dimmer.
    const bool flares = g.strength > 512 && g_flaresAllowed;
    if (glide) {
      const int32_t bb = int32_t(std::min<int64_t>(b, 255));
      if (g.bright) {
        glide->flare(g.x, g.y, 12, bb * g.intensity * 1.1, bb);
        glide->flare(g.x, g.y, 0, bb * g.intensity * 0.95, bb);
      } else {
        glide->flare(g.x, g.y, 12, 256, bb);
        glide->flare(g.x, g.y, 0, 256, bb);
      }
    } else if (software) {
      blit(g.x, g.y, 0, 0, b);
    }
    if (!flares) continue;
    for (int k = 0; k < 10; ++k) {
      const FlareSpot& f = kFlares[k];
      const int32_t x = g.x + vx * f.position / 256, y = g.y + vy * f.position / 256;
      const int64_t fb = int64_t(g.visibility) * f.brightness / 1024;
      // The count runs on over all glows, but only the first ten points are stored, which keeps
      // the writes inside the arrays.
      if (g_drawn.flares < 10) g_drawn.flareX[g_drawn.flares] = x, g_drawn.flareY[g_drawn.flares] = y;
      ++g_drawn.flares;
      if (glide)
        glide->flare(x, y, 2 + k, 256, int32_t(std::clamp<int64_t>(fb, 0, 255)));
      else if (software)
        blit(x, y, f.kind, f.variant, fb);
    }
  }
  FxCounts.flareElements = g_drawn.flares;
  // 3.
  EndFrame(v);
}
