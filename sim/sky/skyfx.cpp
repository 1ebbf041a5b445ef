#include "sky/skyfx.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "g2/bmitem.h"
#include "g2/canvas.h"
#include "g2/disc.h"
#include "g2/flat.h"
#include "m3d/p3d.h"
#include "res/resacc.h"
#include "world/shadtab.h"

namespace {

constexpr SkyBodyKind kKinds[4] = {
    {28224, 0.1f, 1.0f, 1.0f},
    {28226, 0.07f, 0.0f, 0.16f},
    {28227, 0.035f, 0.0f, 0.0f},
    {28228, 0.05f, 0.0f, 0.0f},
};

// A flare element: where along the line from the view's centre through the
// body, its size (share of the view's width; a ring has an inner size) and
// its strongest blend.
struct FlareElement {
  float position, size, inner, strength;
};

// Below this the body is too far off the view's axis to glare.
constexpr float kCentralityThreshold = 2.0f / 3.0f;
// The blend slots the flare and the tint draw through.
constexpr int kBlendSlot = 254;

struct Body {
  bool active = false;
  int kind = -1;
  float dir[3] = {0, 0, 1};
  uint16_t texture = 0;
  gr_bitmap* bitmap = nullptr;
  FlareElement flare[5] = {};
  // Where the body was drawn this frame.
  bool drawn = false;
  int x0 = 0, y0 = 0, side = 0;
  float screenX = 0, screenY = 0;  // relative to the view's centre
  float visible = 0.0f;
  float strength = 0.0f;
  uint16_t blend[512] = {};
};
Body& S() {
  static Body b;
  return b;
}

// 8-bit pages: 16 tables from each index toward white, by 1/15 steps (kept
// for the flight, whatever the body).
struct Veil {
  uint8_t toward8[16][256] = {};
  bool tables8 = false;
};
Veil& V() {
  static Veil v;
  return v;
}

// The body texel at (x, y) of a square of `side` pixels: 0 is clear.
uint8_t Texel(const gr_bitmap* bm, int x, int y, int side) {
  const int u = std::min(bm->w - 1, x * bm->w / side), v = std::min(bm->h - 1, y * bm->h / side);
  return bm->bits[size_t(v) * bm->row + size_t(u)];
}

uint16_t Colour16(uint8_t index) {
  const uint16_t* colours = ShadeColorTable16();
  return colours ? colours[index] : 0;
}

// The view's axis (world) and the body's centrality along it.
float Centrality() {
  if (!p3d_get_context()) return -1.0f;
  m3_vector c[4];
  p3d_get_frustum_corners(c);
  float f[3] = {0, 0, 0};
  for (const auto& v : c) f[0] += v.x, f[1] += v.y, f[2] += v.z;
  const float l = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
  if (!(l > 0)) return -1.0f;
  const Body& b = S();
  const float d = std::sqrt(b.dir[0] * b.dir[0] + b.dir[1] * b.dir[1] + b.dir[2] * b.dir[2]);
  if (!(d > 0)) return -1.0f;
  return (f[0] * b.dir[0] + f[1] * b.dir[1] + f[2] * b.dir[2]) / (l * d);
}

// Selects the blend toward white by `weight` in the blend slot; false when
// the page has no blend for it.
bool SelectBlend(gr_canvas* c, float weight) {
  Body& b = S();
  if (c->bm.type == BMT_FLAT16) {
    gr_make_blend_table_hi(b.blend, gr_screen_is_565() ? 0xFFFFu : 0x7FFFu, weight,
                           gr_screen_is_565() ? GR_FORMAT_565 : GR_FORMAT_555);
    gr_set_blend_table(kBlendSlot, b.blend);
  } else if (c->bm.type == BMT_FLAT8 && V().tables8) {
    const int level = std::clamp(int(weight * 15.0f + 0.5f), 0, 15);
    gr_set_blend_table(kBlendSlot, V().toward8[level]);
  } else {
    return false;
  }
  c->fill = FILL_BLEND;
  c->colour = kBlendSlot;
  return true;
}

}  // namespace

void SkyVeilTablesBuild(int whiteIndex) {
  Veil& b = V();
  const uint8_t* pal = ShadePhasePalette();
  if (!pal) return;
  const uint8_t* w = pal + 3 * (whiteIndex & 0xFF);
  for (int level = 0; level < 16; ++level) {
    const float f = float(level) / 15.0f;
    for (int i = 0; i < 256; ++i) {
      const uint8_t* p = pal + 3 * i;
      const int k = ShadeNearestColor(p[0] + (w[0] - p[0]) * f, p[1] + (w[1] - p[1]) * f, p[2] + (w[2] - p[2]) * f, pal, true);
      // A glare only brightens: a nearest colour darker than the pixel keeps the pixel.
      const uint8_t* q = pal + 3 * k;
      b.toward8[level][i] = q[0] + q[1] + q[2] >= p[0] + p[1] + p[2] ? uint8_t(k) : uint8_t(i);
    }
  }
  b.tables8 = true;
}

const SkyBodyKind* SkyBodyKindOf(int kind) { return kind >= 0 && kind < 4 ? &kKinds[kind] : nullptr; }

void SkyBodyStart(const float direction[3], int kind) {
  SkyBodyStop();
  Body& b = S();
  const SkyBodyKind* k = SkyBodyKindOf(kind);
  if (!k) return;  // no such body: none is drawn
  void* data = ResLock(k->texture);
  if (!data) {
    std::fprintf(stderr, "sky: no body texture %u in \"sky.res\"; no sun or moon is drawn\n", unsigned(k->texture));
    return;
  }
  std::string error;
  gr_bitmap* bm = BitmapItemBitmap(data);
  if (!bm) bm = BitmapItemAttach(static_cast<uint8_t*>(data), ResSize(k->texture), &error);
  if (!bm || bm->type != BMT_FLAT8 || bm->w <= 0 || bm->h <= 0) {
    std::fprintf(stderr, "sky: body texture %u: %s\n", unsigned(k->texture), bm ? "not an 8-bit picture" : error.c_str());
    ResUnlockById(k->texture);
    return;
  }
  b.active = true;
  b.kind = kind;
  b.texture = k->texture;
  b.bitmap = bm;
  std::memcpy(b.dir, direction, sizeof b.dir);
  const float f = k->flare;
  const FlareElement layout[5] = {{0.333f, 0.02f, 0.0f, 0.5f * f},  {1.667f, 0.015f, 0.0f, 0.45f * f},
                                  {-0.5f, 0.008f, 0.0f, 0.6f * f},  {1.5f, 0.14f, 0.136f, 0.35f * f},
                                  {0.8f, 0.04f, 0.0f, 0.3f * f}};
  std::memcpy(b.flare, layout, sizeof layout);
}

void SkyBodyStop() {
  Body& b = S();
  if (b.active) ResUnlockById(b.texture);
  b = Body{};
}

bool SkyBodyActive() { return S().active; }

void SkyBodyDraw() {
  Body& b = S();
  b.drawn = false;
  b.visible = 0.0f;
  if (!b.active || !b.bitmap || b.dir[2] < 0.0f || !p3d_get_context()) return;
  gr_canvas* c = gr_get_canvas();
  if (!c || !c->bm.bits) return;
  const m3_vector saved = *p3d_get_camera_pos();
  const m3_vector origin = {0, 0, 0};
  p3d_set_camera_pos(&origin);
  p3d_start_frame();
  p3d_point p{};
  const m3_vector d = {b.dir[0] * 1000.0f, b.dir[1] * 1000.0f, b.dir[2] * 1000.0f};
  p3d_transform_points(1, &p, &d);
  p3d_set_camera_pos(&saved);
  p3d_start_frame();
  const int w = c->bm.w, h = c->bm.h;
  b.screenX = float(p.sv.x) / 65536.0f - w * 0.5f;
  b.screenY = float(p.sv.y) / 65536.0f - h * 0.5f;
  if (!(p.z > 0.0f) || p.outcode != 0) return;
  const int side = std::max(2, int(SkyBodyKindOf(b.kind)->size * p3d_get_zoom() * float(w)));
  b.x0 = int(std::floor(float(p.sv.x) / 65536.0f - side * 0.5f));
  b.y0 = int(std::floor(float(p.sv.y) / 65536.0f - side * 0.5f));
  b.side = side;
  b.drawn = true;
  const bool wide = c->bm.type == BMT_FLAT16;
  for (int y = std::max(0, -b.y0); y < side && b.y0 + y < h; ++y) {
    uint8_t* row = c->bm.bits + size_t(b.y0 + y) * c->bm.row;
    for (int x = std::max(0, -b.x0); x < side && b.x0 + x < w; ++x) {
      const uint8_t t = Texel(b.bitmap, x, y, side);
      if (!t) continue;
      if (wide) reinterpret_cast<uint16_t*>(row)[b.x0 + x] = Colour16(t);
      else row[b.x0 + x] = t;
    }
  }
}

void SkyGlarePrepare() {
  Body& b = S();
  b.visible = 0.0f;
  if (!b.active || !b.drawn || b.kind >= 2) return;
  const gr_canvas* c = gr_get_canvas();
  if (!c || !c->bm.bits) return;
  // The share of the body's opaque texels whose pixels the scene left as drawn.
  const bool wide = c->bm.type == BMT_FLAT16;
  int opaque = 0, seen = 0;
  for (int y = 0; y < b.side; ++y) {
    for (int x = 0; x < b.side; ++x) {
      const uint8_t t = Texel(b.bitmap, x, y, b.side);
      if (!t) continue;
      ++opaque;
      const int px = b.x0 + x, py = b.y0 + y;
      if (px < 0 || py < 0 || px >= c->bm.w || py >= c->bm.h) continue;
      const uint8_t* row = c->bm.bits + size_t(py) * c->bm.row;
      if (wide ? reinterpret_cast<const uint16_t*>(row)[px] == Colour16(t) : row[px] == t) ++seen;
    }
  }
  b.visible = opaque ? float(seen) / float(opaque) : 0.0f;
}

float SkyBodyVisibleShare() { return S().visible; }

float SkyGlareStrength(float centrality, float visibleShare, float glareScale) {
  if (!(centrality > kCentralityThreshold) || !(visibleShare > 0.01f)) return 0.0f;
  const float c = centrality * 3.0f - 2.0f;
  return c * c * c * c * glareScale * 0.8f * std::clamp(visibleShare, 0.0f, 1.0f);
}

float SkyGlareDrawFlare(bool strengthOnly) {
  Body& b = S();
  b.strength = 0.0f;
  if (!b.active || b.kind >= 2) return 0.0f;
  const SkyBodyKind& k = *SkyBodyKindOf(b.kind);
  const float centrality = Centrality();
  // The moon glares as a flare only: its strength comes from the flare scale.
  b.strength = SkyGlareStrength(centrality, b.visible, k.glare > 0.0f ? k.glare : k.flare);
  if (strengthOnly || b.strength <= 0.0f) return b.strength;
  gr_canvas* c = gr_get_canvas();
  if (!c || !c->bm.bits || !p3d_get_context()) return b.strength;
  const int32_t fill = c->fill, colour = int32_t(c->colour);
  const uintptr_t param = c->fill_param;
  const void* slot = gr_get_blend_table(kBlendSlot);
  p3d_start_frame();
  const float cx = c->bm.w * 0.5f, cy = c->bm.h * 0.5f;
  for (const FlareElement& e : b.flare) {
    const float weight = std::min(b.strength, e.strength);
    if (weight <= 0.0f) continue;
    if (!SelectBlend(c, weight)) break;
    const fix x = fix((cx + b.screenX * e.position) * 65536.0f), y = fix((cy + b.screenY * e.position) * 65536.0f);
    if (e.inner > 0.0f) gr_fill_ring(x, y, fix(e.size * 65536.0f), fix(e.inner * 65536.0f));
    else gr_fill_disc(x, y, fix(e.size * 65536.0f));
  }
  p3d_end_frame();
  c->fill = fill;
  c->colour = uint32_t(colour);
  c->fill_param = param;
  gr_set_blend_table(kBlendSlot, slot);
  return b.strength;
}

void SkyDayVeil(bool skyVisible) {
  Body& b = S();
  if (!b.active || b.kind >= 2 || !skyVisible || b.strength <= 0.0f) return;
  gr_canvas* c = gr_get_canvas();
  if (!c || !c->bm.bits) return;
  const int32_t fill = c->fill, colour = int32_t(c->colour);
  const void* slot = gr_get_blend_table(kBlendSlot);
  if (SelectBlend(c, std::min(1.0f, b.strength))) gr_fill_rect(0, 0, c->bm.w, c->bm.h);
  c->fill = fill;
  c->colour = uint32_t(colour);
  gr_set_blend_table(kBlendSlot, slot);
}
