/*
 * Tints the screen and keeps the state of a drifting cloud deck. PaletteTint draws a translucent
 * quad when the 3D device is active; otherwise it blends the phase palette towards a colour and
 * queues the result, remembering the last tint to avoid repeating it. StormTintStart picks the
 * deck's texture and zeroes its drift, and StormTintUpdate then moves the drift with the wind for
 * StormCellQuad to use. Cover and fog are worked out from the current weather instead.
 */
#include "world/palfx.h"

#include <cmath>
#include <cstring>

#include "g2/canvas.h"
#include "g2/clip.h"
#include "m3d/p3d.h"
#include "qmd3d/qmd3d_hw.h"
#include "res/resacc.h"
#include "shell/gametime.h"
#include "shell/screen.h"
#include "world/shadtab.h"
#include "world/weather.h"
#include "world/worldcond.h"

namespace {

struct Tint {
  bool any = false;
  uint32_t k = 0, colour = 0;
  uint8_t palette[768] = {};
} g_tint;

struct Deck {
  uint32_t texture = MakeRef(28229, 0);
  float offset[2] = {0.0f, 0.0f};
  double last = 0.0;
} g_deck;

}  // namespace

// k is the colour's share in 65536ths: at 32768 a source of 100 and a colour of 255 give 177. A
// larger k leaves dest untouched. Both palettes are 768 bytes and must not overlap; entries
// outside the range are plain copies.
void PaletteBlend(uint32_t k, uint32_t colour, int first, int count, const uint8_t* source, uint8_t* dest) {
  if (k > 65536) return;
  std::memcpy(dest, source, 768);
  const uint32_t c[3] = {colour & 0xFF, colour >> 8 & 0xFF, colour >> 16 & 0xFF};
  for (int i = first; i < first + count && i < 256; ++i) {
    if (i < 0) continue;
    for (int j = 0; j < 3; ++j)
      dest[3 * i + j] = uint8_t((uint64_t(k) * c[j] + uint64_t(source[3 * i + j]) * (65536 - k)) >> 16);
  }
}

void PaletteTintReset() { g_tint = Tint{}; }

void PaletteTint(float amount, uint32_t colour) {
  if (qmd3d_active()) {
    ScreenFlashQuad(amount, colour);
    return;
  }
  const float a = amount < 0.0f ? 0.0f : amount;
  const uint32_t k = uint32_t(a * 65536.0f);
  // The phase palette is not part of this comparison, so after it changes PaletteTintReset must
  // run for an unchanged tint to be rebuilt.
  if (g_tint.any && k == g_tint.k && colour == g_tint.colour) return;
  PaletteBlend(k, colour, 0, 256, ShadePhasePalette(), g_tint.palette);
  ScreenQueuePalette(g_tint.palette);
  // A 16-bit page shows the palette through its colour tables: they follow.
  ShadeTintColours(g_tint.palette);
  g_tint.any = true;
  g_tint.k = k;
  g_tint.colour = colour;
}

// One translucent quad over the clip rectangle of the canvas: the device
// blends it over the scene drawn so far (outside a scene it draws nothing).
void ScreenFlashQuad(float amount, uint32_t colour) {
  if (amount <= 0.0f) return;
  gr_canvas* c = gr_get_canvas();
  if (!c) return;
  const uint32_t savedColour = c->colour;
  const int32_t savedFill = c->fill;
  const uintptr_t savedParam = c->fill_param;
  // The device's RGB colours are 0x00RRGGBB; the tint's colour is 0x00BBGGRR.
  c->colour = (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
  c->fill = FILL_COPY;
  c->fill_param = 0;
  qmd3d_use_rgb_colors();
  qmd3d_set_alpha_blend(true);
  qmd3d_set_alpha(amount > 1.0f ? 1.0f : amount);
  gr_vertex corners[4] = {};
  const fix xs[4] = {c->clip.left, c->clip.right, c->clip.right, c->clip.left};
  const fix ys[4] = {c->clip.top, c->clip.top, c->clip.bottom, c->clip.bottom};
  gr_vertex* quad[4];
  for (int i = 0; i < 4; ++i) {
    corners[i].x = xs[i];
    corners[i].y = ys[i];
    corners[i].w = 1.0f;
    quad[i] = &corners[i];
  }
  qmd3d_draw_poly2d(4, quad);
  qmd3d_set_alpha(1.0f);
  qmd3d_set_alpha_blend(false);
  qmd3d_use_palette_colors();
  c->colour = savedColour;
  c->fill = savedFill;
  c->fill_param = savedParam;
  p3d_reselect_all();
}

void StormTintStart() {
  g_deck.offset[0] = g_deck.offset[1] = 0.0f;
  // Without this the first update would also drift the deck for the time before the start.
  g_deck.last = g_gameClock.time;
  switch (TimeOfDayPhase()) {
    case kPhaseSunrise:
    case kPhaseSunset: g_deck.texture = MakeRef(28233, 0); break;
    case kPhaseDay: g_deck.texture = MakeRef(28229, 0); break;
    case kPhaseNight: g_deck.texture = MakeRef(28231, 0); break;
    case kPhaseDawn:
    case kPhaseDusk: g_deck.texture = MakeRef(28236, 0); break;
    default: break;
  }
}

void StormTintUpdate() {
  const double t = g_gameClock.time;
  const float* wind = WeatherWindAt(nullptr);
  const float dt = float(t - g_deck.last);
  g_deck.offset[0] += wind[0] * dt;
  g_deck.offset[1] += wind[1] * dt;
  g_deck.last = t;
}

void StormTintStop() {}

// Full within 20 of the layer and zero beyond 40, with r falling from 1 to 0 between. v bends the
// fade: at h = base - 30, r is 0.5 and the result is 0.5 for v = 1 but 0.375 for v = 0; at top +
// 30, v = 1 gives 0.25.
float StormCoverAmount(float h, float v) {
  const WeatherState& w = *WorldWeatherState();
  const float base = w.cloudBase, top = w.cloudTop;
  if (h < base - 40.0f || h > top + 40.0f) return 0.0f;
  if (h > base - 20.0f && h < top + 20.0f) return 1.0f;
  v = v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
  const bool above = h >= top + 20.0f;
  const float d = above ? h - top : base - h;
  float r = (40.0f - d) / 20.0f;
  r = r < 0.0f ? 0.0f : r > 1.0f ? 1.0f : r;
  return above ? r * (r + 0.5f * (1.0f - r) * (1.0f - v)) : r * (r + 0.5f * (1.0f - r) * (1.0f + v));
}

void StormCellQuad(const float p[3], int* column, int* row, float quad[4][3]) {
  const float ox = g_deck.offset[0], oy = g_deck.offset[1];
  // floor puts positions just below the offset in cell -1 rather than 0. With p[0] = 5000 and a
  // drift of 1000 the column is 0, and its quad spans x 1000 to 5096.
  const int c = int(std::floor((p[0] - ox) / 4096.0f)), r = int(std::floor((p[1] - oy) / 4096.0f));
  *column = c, *row = r;
  const int corners[4][2] = {{c, r + 1}, {c + 1, r + 1}, {c + 1, r}, {c, r}};
  const float top = WorldWeatherState()->cloudTop;
  for (int i = 0; i < 4; ++i) {
    quad[i][0] = float(corners[i][0]) * 4096.0f + ox;
    quad[i][1] = float(corners[i][1]) * 4096.0f + oy;
    quad[i][2] = top;
  }
}

// Squares here are 8192 wide and do not drift, unlike the 4096 cells of StormCellQuad; column 1 is
// centred on 12288.
const uint8_t* StormSquareFog(int column, int row, const float p[3], bool below) {
  const float cx = 8192.0f * float(column) + 4096.0f, cy = 8192.0f * float(row) + 4096.0f;
  const float dx = cx - p[0], dy = cy - p[1], dz = WorldWeatherState()->cloudTop - p[2];
  return FogTableFor(std::sqrt(dx * dx + dy * dy + dz * dz), !below);
}

uint32_t StormDeckTexture() { return g_deck.texture; }
// Hands out the live array, which later starts and updates change in place.
const float* StormDriftOffset() { return g_deck.offset; }
