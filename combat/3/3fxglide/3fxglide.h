// How the effects (fireballs, glows and flares, weather, stars and light
// points) draw on the 3D card's screen. The effect modules keep their state
// and decide what to draw; on the card's screen they hand each element to
// these hooks instead of writing pixels, so that the card's renderer draws
// the same state. The card's module installs them; without them (or without
// the card's screen, RasterGlideActive 0) the effects draw in software.
#pragma once
#include <cstdint>

struct FxGlideHooks {
  // One point, alpha 0..255.
  void (*point)(int32_t x, int32_t y, int32_t red, int32_t green, int32_t blue, int32_t alpha);
  // A line with an alpha at each end.
  void (*line)(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t red, int32_t green,
               int32_t blue, double alpha0, double alpha1);
  // One fire sprite centred at (x, y) with half sizes in pixels: fire picture
  // 0..3, age frame (the picture values at or below it are not drawn).
  void (*fireball)(double x, double y, double halfWidth, double halfHeight, int32_t picture,
                   int32_t frame);
  // One lens-flare element (0 glow, 2..11 flare spots, 12 bright core) at a
  // window point, with its size and brightness (0..255).
  void (*flare)(int32_t x, int32_t y, int32_t element, double size, int32_t brightness);
  // The frame buffer for writing (discs of light points) or reading (the
  // glow's occlusion test): the buffer and pitch come from the screen.
  void (*lockWrite)();
  void (*unlockWrite)();
  void (*lockRead)();
  void (*unlockRead)();
};

// Copies the table; null clears it.
void FxSetGlideHooks(const FxGlideHooks* hooks);
// The hooks when the screen runs on the card and they are installed, else null.
const FxGlideHooks* FxGlide();

// What the effects drew this frame, for the frame's "fx" trace line (written
// by the glow task, which draws after every other effect); reset after it.
struct FxFrameCounts {
  int32_t fireballs, particles;  // fireballs that drew, their sprites drawn
  int32_t flareElements;
  int32_t weatherKind, weatherCount, weatherStreaks, weatherPoints;
  int32_t stars, lights;
  // Not traced: what the benchmarks count.
  int64_t firePixels;          // fire sprite pixels looked at (clipped)
  int64_t weatherProjections;  // particle points projected
};
extern FxFrameCounts FxCounts;
