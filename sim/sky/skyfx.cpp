#include "sky/skyfx.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "g2/bmitem.h"
#include "g2/canvas.h"
#include "g2/disc.h"
#include "g2/flat.h"
#include "m3d/p3d.h"
#include "qmd3d/qmd3d_hw.h"
#include "qmd3d/tex_cache.h"
#include "res/resacc.h"
#include "shell/screen.h"
#include "world/shadtab.h"

namespace {

constexpr SkyBodyKind kKinds[4] = {
    {28224, 0.1f, 1.0f, 1.0f, 28225},
    {28226, 0.07f, 0.0f, 0.16f, 0},
    {28227, 0.035f, 0.0f, 0.0f, 0},
    {28228, 0.05f, 0.0f, 0.0f, 0},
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

// A body picture: the resource as read and what is drawn (the source, or its
// copy recoloured for the flight's sky; the resource stays as read).
struct Picture {
  uint16_t texture = 0;  // resource id; 0 when none is locked
  gr_bitmap* bitmap = nullptr;
  const gr_bitmap* source = nullptr;
  gr_bitmap recoloured{};
  std::vector<uint8_t> recolouredBits;
};

struct Body {
  bool active = false;
  int kind = -1;
  float dir[3] = {0, 0, 1};
  uint16_t texture = 0;
  gr_bitmap* bitmap = nullptr;  // what is drawn: the source, or its recoloured copy
  const gr_bitmap* source = nullptr;
  // The picture recoloured for the flight's sky (a copy: the resource stays as read).
  gr_bitmap recoloured{};
  std::vector<uint8_t> recolouredBits;
  // The sun seen through ground fog (the 3D device draws it there).
  Picture fog;
  // With hardware 3D the visible share is measured before the veil covers
  // the view (and then scaled by what the veil leaves).
  bool measured = false;
  bool placed = false;
  float quad[4][3] = {};
  float second[3] = {0, 0, 1};
  // What the body changed on the view: the box it was drawn in and, per
  // pixel, the pixel it left (0..255, or 16-bit) and whether it changed it.
  std::vector<uint16_t> after;
  std::vector<uint8_t> changed;
  FlareElement flare[5] = {};
  // Where the body was drawn this frame.
  bool drawn = false;
  int x0 = 0, y0 = 0, boxW = 0, boxH = 0;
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
  uint8_t storm8[16][256] = {};
  float white[3] = {255, 255, 255}, storm[3] = {128, 128, 128};
  bool tables8 = false;
  uint16_t blend[512] = {};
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

void SkyVeilTablesBuild(int whiteIndex, int stormIndex) {
  Veil& b = V();
  const uint8_t* pal = ShadePhasePalette();
  if (!pal) return;
  const uint8_t* w = pal + 3 * (whiteIndex & 0xFF);
  const uint8_t* st = pal + 3 * (stormIndex & 0xFF);
  for (int k = 0; k < 3; ++k) b.white[k] = w[k], b.storm[k] = (float(w[k]) + float(st[k])) * 0.5f;
  for (int level = 0; level < 16; ++level) {
    const float f = float(level) / 15.0f;
    for (int i = 0; i < 256; ++i) {
      const uint8_t* p = pal + 3 * i;
      const int k = ShadeNearestColor(p[0] + (w[0] - p[0]) * f, p[1] + (w[1] - p[1]) * f, p[2] + (w[2] - p[2]) * f, pal, true);
      // A glare only brightens: a nearest colour darker than the pixel keeps the pixel.
      const uint8_t* q = pal + 3 * k;
      b.toward8[level][i] = q[0] + q[1] + q[2] >= p[0] + p[1] + p[2] ? uint8_t(k) : uint8_t(i);
      b.storm8[level][i] = uint8_t(ShadeNearestColor(p[0] + (b.storm[0] - p[0]) * f, p[1] + (b.storm[1] - p[1]) * f,
                                                     p[2] + (b.storm[2] - p[2]) * f, pal, true));
    }
  }
  b.tables8 = true;
}

int SkyVeilLevel(float veil) {
  if (!(veil >= 0.01f)) return -1;
  return veil > 1.0f ? 15 : std::min(15, int(veil * 15.0f + 0.5f));
}

void SkyVeilDraw(float veil, bool storm, float z, float base, float top) {
  SkyVeilVisibility(veil);
  const int level = SkyVeilLevel(veil);
  if (level <= 0) return;
  gr_canvas* c = gr_get_canvas();
  if (!c || !c->bm.bits) return;
  Veil& v = V();
  const bool wide = c->bm.type == BMT_FLAT16;
  const bool is565 = gr_screen_is_565();
  auto pack = [&](const float rgb[3]) -> uint32_t {
    const uint32_t r = uint32_t(std::clamp(rgb[0], 0.0f, 255.0f)), g = uint32_t(std::clamp(rgb[1], 0.0f, 255.0f)),
                   bl = uint32_t(std::clamp(rgb[2], 0.0f, 255.0f));
    return is565 ? (r >> 3 << 11 | g >> 2 << 5 | bl >> 3) : (r >> 3 << 10 | g >> 3 << 5 | bl >> 3);
  };
  const int32_t fill = c->fill, colour = int32_t(c->colour);
  const void* slot = gr_get_blend_table(kBlendSlot);
  if (storm && level == 15) {
    // Deep in the storm cloud nothing else shows: its grey at the base,
    // lightening to white at the top.
    const float t = top > base ? std::clamp((z - base) / (top - base), 0.0f, 1.0f) : 0.0f;
    float rgb[3];
    for (int k = 0; k < 3; ++k) rgb[k] = v.storm[k] + (v.white[k] - v.storm[k]) * t;
    c->fill = FILL_COPY;
    c->colour = wide ? pack(rgb) : uint32_t(ShadeNearestColor(rgb[0], rgb[1], rgb[2], ShadePhasePalette(), true));
    gr_fill_rect(0, 0, c->bm.w, c->bm.h);
  } else {
    const float weight = float(level) / 15.0f;
    if (wide) {
      gr_make_blend_table_hi(v.blend, pack(storm ? v.storm : v.white), weight, is565 ? GR_FORMAT_565 : GR_FORMAT_555);
      gr_set_blend_table(kBlendSlot, v.blend);
    } else if (v.tables8) {
      gr_set_blend_table(kBlendSlot, storm ? v.storm8[level] : v.toward8[level]);
    } else {
      return;
    }
    c->fill = FILL_BLEND;
    c->colour = kBlendSlot;
    gr_fill_rect(0, 0, c->bm.w, c->bm.h);
  }
  c->fill = fill;
  c->colour = uint32_t(colour);
  gr_set_blend_table(kBlendSlot, slot);
}

void SkySunColorRemap(const float z[3], const float hz[3], const uint8_t* pal, uint8_t remap[256]) {
  float lift[3];
  for (int k = 0; k < 3; ++k) lift[k] = z[k] >= 255.0f ? 0.0f : std::clamp(1.0f - (255.0f - hz[k]) / (255.0f - z[k]), 0.0f, 1.0f);
  for (int i = 0; i < 256; ++i) {
    const uint8_t* p = pal + 3 * i;
    if (p[0] == uint8_t(z[0]) && p[1] == uint8_t(z[1]) && p[2] == uint8_t(z[2])) {
      remap[i] = uint8_t(i);
      continue;
    }
    float rgb[3];
    for (int k = 0; k < 3; ++k) rgb[k] = p[k] + (255.0f - p[k]) * lift[k];
    // Index 0 is the body's clear texel: kept, and never a colour's target.
    remap[i] = i == 0 ? 0 : uint8_t(ShadeNearestColor(rgb[0], rgb[1], rgb[2], pal, true));
  }
}

namespace {
// `src` drawn through `remap` into a copy: the resource keeps the picture as it was read.
gr_bitmap* Recolour(const gr_bitmap* src, const uint8_t remap[256], gr_bitmap* out, std::vector<uint8_t>* bits) {
  bits->assign(size_t(src->h) * src->row, 0);
  for (int y = 0; y < src->h; ++y)
    for (int x = 0; x < src->w; ++x)
      (*bits)[size_t(y) * src->row + size_t(x)] = remap[src->bits[size_t(y) * src->row + size_t(x)]];
  *out = *src;
  out->bits = bits->data();
  out->surface = 0;
  out->flags &= uint8_t(~BMF_CACHED);
  out->cache_slot = -1;
  return out;
}
}  // namespace

void SkySunColors(const float zenith[3], const float horizon[3]) {
  Body& b = S();
  const uint8_t* pal = ShadePhasePalette();
  if (!b.active || !b.source || !pal) return;
  uint8_t remap[256];
  SkySunColorRemap(zenith, horizon, pal, remap);
  b.bitmap = Recolour(b.source, remap, &b.recoloured, &b.recolouredBits);
  if (b.fog.source) b.fog.bitmap = Recolour(b.fog.source, remap, &b.fog.recoloured, &b.fog.recolouredBits);
}

const SkyBodyKind* SkyBodyKindOf(int kind) { return kind >= 0 && kind < 4 ? &kKinds[kind] : nullptr; }

namespace {
// The second picture of a body, when the sky's file has it: without it the
// body keeps its one picture under fog too.
void LockFogPicture(uint16_t id, Picture* p) {
  void* data = ResLock(id);
  if (!data) return;
  std::string error;
  gr_bitmap* bm = BitmapItemBitmap(data);
  if (!bm) bm = BitmapItemAttach(static_cast<uint8_t*>(data), ResSize(id), &error);
  if (!bm || bm->type != BMT_FLAT8 || bm->w <= 0 || bm->h <= 0) {
    std::fprintf(stderr, "sky: body texture %u: %s; the body keeps its own picture under fog\n", unsigned(id),
                 bm ? "not an 8-bit picture" : error.c_str());
    ResUnlockById(id);
    return;
  }
  p->texture = id;
  p->bitmap = bm;
  p->source = bm;
}
}  // namespace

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
  b.source = bm;
  if (k->fogTexture) LockFogPicture(k->fogTexture, &b.fog);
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
  if (b.fog.texture) ResUnlockById(b.fog.texture);
  b = Body{};
}

bool SkyBodyHasFogPicture() { return S().fog.bitmap != nullptr; }

bool SkyBodyActive() { return S().active; }

void SkyBodyPlace(const float second[3]) {
  Body& b = S();
  std::memcpy(b.second, second, sizeof b.second);
  if (!b.active || !b.bitmap) return;
  const float l = std::sqrt(b.dir[0] * b.dir[0] + b.dir[1] * b.dir[1] + b.dir[2] * b.dir[2]);
  if (!(l > 0.0f)) return;
  // The quad stands at unit distance toward the body, its width level with
  // the horizon and its height up the sky: (+-w, 1, +-h) turned by the body's
  // azimuth and elevation.
  const float f[3] = {b.dir[0] / l, b.dir[1] / l, b.dir[2] / l};
  float right[3] = {f[1], -f[0], 0.0f};  // f x up
  float rl = std::sqrt(right[0] * right[0] + right[1] * right[1]);
  if (!(rl > 1e-4f)) right[0] = 1.0f, right[1] = 0.0f, rl = 1.0f;  // straight up or down
  right[0] /= rl, right[1] /= rl;
  const float up[3] = {right[1] * f[2] - right[2] * f[1], right[2] * f[0] - right[0] * f[2],
                       right[0] * f[1] - right[1] * f[0]};
  const float size = SkyBodyKindOf(b.kind)->size;
  const float h = 0.75f * size, w = float(b.bitmap->w) / float(b.bitmap->h) * 0.75f * size;
  // Top left, top right, bottom right, bottom left, seen from the viewer.
  const float sx[4] = {-w, w, w, -w}, sy[4] = {h, h, -h, -h};
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 3; ++k) b.quad[i][k] = f[k] + right[k] * sx[i] + up[k] * sy[i];
  b.placed = true;
}

bool SkyBodyPlaced() { return S().placed; }

void SkyBodyQuad(float corners[4][3]) { std::memcpy(corners, S().quad, sizeof S().quad); }

namespace {

uint16_t PixelAt(const gr_canvas* c, int x, int y) {
  const uint8_t* row = c->bm.bits + size_t(y) * c->bm.row;
  return c->bm.type == BMT_FLAT16 ? reinterpret_cast<const uint16_t*>(row)[x] : row[x];
}

// The box (clipped to the view) a body covers.
struct Box {
  int x0, y0, x1, y1;
};

// The body as a lit polygon of the 3D device: the square of `side` pixels
// from (x0, y0), the picture once across it at full light.
void DrawLitSquare(gr_bitmap* picture, int x0, int y0, int side) {
  gr_vertex v[4] = {};
  gr_vertex* list[4];
  static const float kU[4] = {0.0f, 1.0f, 1.0f, 0.0f}, kV[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  for (int i = 0; i < 4; ++i) {
    v[i].x = fix((x0 + (kU[i] > 0 ? side : 0)) * 65536);
    v[i].y = fix((y0 + (kV[i] > 0 ? side : 0)) * 65536);
    v[i].w = 1.0f;
    v[i].i = 1.0f;
    v[i].u = kU[i];
    v[i].v = kV[i];
    list[i] = &v[i];
  }
  Screen3DBegin();
  qmd3d_select_lit_texture(picture);
  qmd3d_draw_lit_poly(4, list);
  Screen3DEnd();
}

// Draws the placed quad in 3D from a camera at the origin.
void DrawQuad(Body& b, gr_bitmap* picture) {
  struct Slot {
    p3d_point p;
    uint8_t spare[64];
  } s[4];
  p3d_point* list[4];
  static const float kU[4] = {0.0f, 1.0f, 1.0f, 0.0f}, kV[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  for (int i = 0; i < 4; ++i) {
    s[i] = Slot{};
    const m3_vector v = {b.quad[i][0] * 1000.0f, b.quad[i][1] * 1000.0f, b.quad[i][2] * 1000.0f};
    p3d_transform_points(1, &s[i].p, &v);
    s[i].p.sv.u = kU[i];
    s[i].p.sv.v = kV[i];
    s[i].p.sv.flags &= ~GR_VERTEX_UVW;
    list[i] = &s[i].p;
  }
  const int clip = p3d_get_clip_mode();
  p3d_set_clip_mode(0);
  p3d_set_poly_mode(P3D_PM_TEXTURE | P3D_PM_LINEAR);
  p3d_set_interp_flags(P3D_INTERP_U | P3D_INTERP_V);
  p3d_force_texture(reinterpret_cast<p3d_source>(picture));
  p3d_draw_poly(4, list);
  p3d_set_clip_mode(clip);
}

}  // namespace

void SkyBodyDraw(bool underFog) {
  Body& b = S();
  b.drawn = false;
  b.visible = 0.0f;
  b.measured = false;
  if (!b.active || !b.bitmap || b.dir[2] < 0.0f || !p3d_get_context()) return;
  gr_canvas* c = gr_get_canvas();
  if (!c || !c->bm.bits) return;
  const int w = c->bm.w, h = c->bm.h;
  const m3_vector saved = *p3d_get_camera_pos();
  const m3_vector origin = {0, 0, 0};
  p3d_set_camera_pos(&origin);
  p3d_start_frame();
  p3d_point p{};
  const m3_vector d = {b.dir[0] * 1000.0f, b.dir[1] * 1000.0f, b.dir[2] * 1000.0f};
  p3d_transform_points(1, &p, &d);
  b.screenX = float(p.sv.x) / 65536.0f - w * 0.5f;
  b.screenY = float(p.sv.y) / 65536.0f - h * 0.5f;
  // The box the body may cover: around the projected centre, as large as the
  // body's diagonal at this zoom.
  const float zoomed = SkyBodyKindOf(b.kind)->size * p3d_get_zoom() * float(w);
  const int side = std::max(2, int(zoomed));
  Box box{0, 0, 0, 0};
  bool any = false;
  if (p.z > 0.0f && (b.placed || p.outcode == 0)) {
    const float reach = b.placed ? zoomed * 1.5f * float(b.bitmap->w) / float(b.bitmap->h) + 2.0f : side * 0.5f;
    const float px = float(p.sv.x) / 65536.0f, py = float(p.sv.y) / 65536.0f;
    box = {std::max(0, int(std::floor(px - reach))), std::max(0, int(std::floor(py - reach))),
           std::min(w, int(std::ceil(px + reach)) + 1), std::min(h, int(std::ceil(py + reach)) + 1)};
    any = box.x0 < box.x1 && box.y0 < box.y1;
  }
  std::vector<uint16_t> before;
  if (any) {
    before.reserve(size_t(box.x1 - box.x0) * size_t(box.y1 - box.y0));
    for (int y = box.y0; y < box.y1; ++y)
      for (int x = box.x0; x < box.x1; ++x) before.push_back(PixelAt(c, x, y));
  }
  // The device draws the sun seen through fog in its own picture.
  const bool hardware = qmd3d_active();
  gr_bitmap* picture = hardware && underFog && b.fog.bitmap ? b.fog.bitmap : b.bitmap;
  if (any && b.placed) {
    Screen3DBegin();
    DrawQuad(b, picture);
    Screen3DEnd();
    p3d_refresh();
  }
  p3d_set_camera_pos(&saved);
  p3d_start_frame();
  if (!any) return;
  if (!b.placed) {
    b.x0 = int(std::floor(float(p.sv.x) / 65536.0f - side * 0.5f));
    b.y0 = int(std::floor(float(p.sv.y) / 65536.0f - side * 0.5f));
    const bool wide = c->bm.type == BMT_FLAT16;
    if (hardware) {
      DrawLitSquare(picture, b.x0, b.y0, side);
    } else {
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
  }
  // What the body left on the view, for the glare's visible share.
  b.x0 = box.x0, b.y0 = box.y0;
  b.boxW = box.x1 - box.x0, b.boxH = box.y1 - box.y0;
  b.after.assign(before.size(), 0);
  b.changed.assign(before.size(), 0);
  size_t i = 0;
  for (int y = box.y0; y < box.y1; ++y)
    for (int x = box.x0; x < box.x1; ++x, ++i) {
      b.after[i] = PixelAt(c, x, y);
      b.changed[i] = b.after[i] != before[i];
    }
  b.drawn = true;
}

namespace {
// The share of the pixels the body drew that the view still shows as it left them.
float MeasureVisible(const Body& b) {
  if (!b.active || !b.drawn || b.kind >= 2) return 0.0f;
  const gr_canvas* c = gr_get_canvas();
  if (!c || !c->bm.bits || b.x0 + b.boxW > c->bm.w || b.y0 + b.boxH > c->bm.h) return 0.0f;
  int drawn = 0, seen = 0;
  size_t i = 0;
  for (int y = b.y0; y < b.y0 + b.boxH; ++y)
    for (int x = b.x0; x < b.x0 + b.boxW; ++x, ++i) {
      if (!b.changed[i]) continue;
      ++drawn;
      if (PixelAt(c, x, y) == b.after[i]) ++seen;
    }
  return drawn ? float(seen) / float(drawn) : 0.0f;
}
}  // namespace

void SkyVeilVisibility(float veil) {
  Body& b = S();
  if (!qmd3d_active()) return;
  // Taken from the scene as the device drew it, before the veil goes over it;
  // the veil then hides the body by its amount.
  b.visible = MeasureVisible(b);
  if (SkyVeilLevel(veil) > 0) b.visible *= 1.0f - std::min(1.0f, veil);
  b.measured = true;
}

void SkyGlarePrepare() {
  Body& b = S();
  const bool measured = b.measured;
  b.measured = false;
  if (measured) return;  // the device's share, taken before the veil
  b.visible = MeasureVisible(b);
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
