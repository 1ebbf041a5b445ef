// The card's world pass: per-frame values, the texture load on a scene's
// first frame, the default settings, then the buckets far to near with the
// objects slotted in by their depth keys.
#include <algorithm>
#include <cstring>

#include "0trace/0trace.h"
#include "3dfx/3dfx.h"
#include "3dfx/3dfxstate.h"
#include "3view/3view.h"

using glide::R;

namespace {

constexpr int32_t kFarKey = 0x40000000;

struct Tex {
  float oow, sow, tow;
};

constexpr int32_t kCellCorners[4][2] = {{1, 1}, {31, 1}, {31, 31}, {1, 31}};

void TerrainState() {
  if (R.stateSet == kGlideStateTerrain) return;
  grCullMode(0);
  if (!R.nightVision) grFogMode(1);
  grAlphaControlsITRGBLighting(0);
  grAlphaTestReferenceValue(122);
  grAlphaTestFunction(7);
  grAlphaCombine(3, 8, 1, 2, 0);
  grAlphaBlendFunction(4, 0, 4, 0);
  grColorCombine(3, 1, 0, 1, 0);
  glide::SetStateSet(kGlideStateTerrain);
}

// The card's vertex of a pool vertex; the pool keeps no depth, so texels
// are spread as the software fillers spread them (oow 1).
GlideVertex PoolVertex(uint32_t index) {
  const WorldVertex& w = WorldVertexAt(index);
  const float (*table)[4] = R.nightVision ? R.nightLight : R.terrainLight;
  const float* e = table[(w.light >> 16) & 0xFF];
  GlideVertex v{};
  v.x = float(w.x >> 5);
  v.y = float(w.y >> 5);
  v.r = e[0], v.g = e[1], v.b = e[2];
  v.a = std::min(float(std::clamp(w.haze, 0, 1023)) * R.fogScale, 255.0f);
  v.oow = 1.0f;
  v.tmu[0].oow = 1.0f;
  return v;
}

void SetTex(GlideVertex& v, const Tex& t) {
  v.oow = t.oow;
  v.tmu[0].oow = t.oow;
  v.tmu[0].sow = t.sow;
  v.tmu[0].tow = t.tow;
}

Tex Mid(const Tex& a, const Tex& b) {
  return Tex{(a.oow + b.oow) / 2, (a.sow + b.sow) / 2, (a.tow + b.tow) / 2};
}

void TerrainQuad(const BucketItem& item) {
  TerrainState();
  const int32_t r = (item.texture >> 14) & 3;
  const int32_t page = (item.texture >> 7) & 0x3F;
  const int32_t cu = ((item.texture >> 1) & 7) * 32, cv = ((item.texture >> 4) & 7) * 32;
  if (page < R.setCount[0]) {
    const int32_t index = R.setFirst[0] + page;
    if (R.boundTexture != index) {
      const TextureDescriptor& d = R.descriptors[size_t(index)];
      grTexSource(0, uint32_t(d.address), 3, &d.info);
      R.boundTexture = index;
    }
  }
  auto corner = [&](int k, float oow) {
    const int32_t* c = kCellCorners[(k + r) & 3];
    return Tex{oow, float(cu + c[0]) * oow, float(cv + c[1]) * oow};
  };
  const uint32_t idx[4] = {item.a, item.b, item.c, item.d};
  const int split = item.flags & 3;
  if (split == 0) {
    GlideVertex p[4];
    const bool first = item.mask & 1, second = item.mask & 2;
    if (!first && !second) return;
    for (int k = 0; k < 4; ++k) {
      if ((k == 0 && !first) || (k == 2 && !second)) continue;
      p[k] = PoolVertex(idx[k]);
      SetTex(p[k], corner(k, p[k].oow));
    }
    if (first) grDrawTriangle(&p[0], &p[1], &p[3]);
    if (second) grDrawTriangle(&p[1], &p[2], &p[3]);
    return;
  }
  GlideVertex p[3];
  Tex t[3];
  for (int k = 0; k < 3; ++k) {
    p[k] = PoolVertex(idx[k]);
    t[k] = corner(k, p[k].oow);
  }
  const int32_t* s = kCellCorners[(3 + r) & 3];
  const float su = float(cu + s[0]), sv = float(cv + s[1]);
  auto sWith = [&](float oow) { return Tex{oow, su * oow, sv * oow}; };
  Tex out[3];
  if (item.texture & 1) {
    if (split == 2) {
      out[0] = t[2], out[1] = Mid(t[1], t[2]), out[2] = t[1];
    } else {
      const float o1 = p[1].oow, o2 = p[2].oow;
      const Tex s1 = sWith(o1);
      out[0] = t[2];
      out[1] = s1;
      out[2] = Tex{(o1 + o2) / 2, (s1.sow + t[2].sow) / 2, (s1.tow + t[2].tow) / 2};
    }
  } else {
    if (split == 2) {
      const Tex s2 = sWith(p[2].oow);
      out[0] = t[0], out[1] = Mid(t[0], s2), out[2] = s2;
    } else {
      out[0] = t[0], out[1] = t[1], out[2] = Mid(t[0], t[1]);
    }
  }
  for (int k = 0; k < 3; ++k) SetTex(p[k], out[k]);
  grDrawTriangle(&p[0], &p[1], &p[2]);
}

// Line items keep their ends in corners A and B (x low, y high 16 bits) and
// their 16-bit colour in corner C.
void LineItem(const BucketItem& item) {
  const int32_t x0 = int16_t(item.a & 0xFFFF), y0 = int16_t(item.a >> 16);
  const int32_t x1 = int16_t(item.b & 0xFFFF), y1 = int16_t(item.b >> 16);
  int32_t out[4];
  if (RasterLineClip(x0, y0, x1, y1, GlideScreenWidth(), GlideScreenHeight(), out) < 0 ||
      out[0] < 0)
    return;
  // A line cut down to one point draws nothing.
  if (out[0] == out[2] && out[1] == out[3]) return;
  glide::SetStateSet(kGlideStateNone);
  grFogMode(0);
  grAlphaControlsITRGBLighting(0);
  grAlphaTestFunction(7);
  grAlphaCombine(3, 8, 1, 2, 0);
  grAlphaBlendFunction(4, 0, 4, 0);
  grColorCombine(1, 0, 1, 2, 0);
  const uint16_t c = uint16_t(item.c & 0xFFFF);
  grConstantColorValue(uint32_t((c >> 11) << 3) << 24 | uint32_t(((c >> 5) & 63) << 2) << 16 |
                       uint32_t((c & 31) << 3) << 8 | 2u);
  GlideVertex a{}, b{};
  a.x = float(out[0]), a.y = float(out[1]), a.oow = 1;
  b.x = float(out[2]), b.y = float(out[3]), b.oow = 1;
  grDrawLine(&a, &b);
}

void SmokeItem(const BucketItem& item) {
  if (R.stateSet != kGlideStateSmoke) {
    grAlphaCombine(3, 8, 1, 1, 0);
    grAlphaBlendFunction(1, 5, 4, 0);
    grColorCombine(1, 0, 1, 1, 0);
    grTexSource(0, uint32_t(R.smokeAddress), 3, &R.smokeInfo);
    grCullMode(0);
    grFogMode(0);
    glide::SetStateSet(kGlideStateSmoke);
  }
  ViewDrawSpecialItem(item);
  R.boundTexture = -1;
}

// Terrain sprites go into the frame through a lock, through the pixel
// pipeline with the constant alpha. The pixel rows are the lock's own.
void SpriteItem(const BucketItem& item, const WorldPassParams& params) {
  int32_t count = 0;
  const SpriteImage* images = ViewSprites(&count);
  const int32_t number = (int32_t(item.flags) << 8 | item.kind) - 1;
  if (!images || number < 0 || number >= count || !params.objectClut) return;
  const SpriteImage& img = images[number];
  if (!img.header || !img.pixels) return;
  const uint16_t w = img.header[0], h = img.header[1], first = img.header[2], last = img.header[3];
  const int32_t x = int16_t(item.d & 0xFFFF), y = int16_t(item.d >> 16);
  const int32_t width = GlideScreenWidth(), height = GlideScreenHeight();
  if (w >= 0x8000 || h >= 0x8000 || first >= 0x8000) return;
  if (x + w < 0 || y + h < 0 || x >= width || y >= height) return;
  int32_t row = 0;
  if (item.lightMode != 2) {
    const uint32_t l = (((WorldVertexAt(item.a).light >> 16) & 0xFF) +
                        ((WorldVertexAt(item.b).light >> 16) & 0xFF)) >> 1;
    row = int32_t(((l << (5 + item.lightMode)) & 0x1F00) / 256);
  }
  const uint8_t* colours = reinterpret_cast<const uint8_t*>(params.objectClut) +
                           (item.mask & 31) * kShadeBlockBytes + row * 256;
  if (R.stateSet != kGlideStateSprite) {
    grColorCombine(3, 8, 1, 1, 0);
    grAlphaBlendFunction(1, 5, 4, 0);
    grAlphaCombine(3, 8, 1, 2, 0);
    grFogMode(0);
    glide::SetStateSet(kGlideStateSprite);
  }
  grLfbConstantAlpha(255);
  // Inside the view's own lock the sprite goes into that lock's pixels.
  const bool own = GlideLfbLockState != 1;
  if (own) {
    glide::LfbLockWith(1, 1, 2942);
  } else {
    GlideLfbInfo info{};
    grLfbLock(1, 1, 0, 0, 1, &info);
    R.lfb = static_cast<uint16_t*>(info.ptr);
    R.lfbPitch = info.strideInBytes / 2;
  }
  uint16_t* frame = R.lfb;
  const int32_t pitch = R.lfbPitch;
  const int32_t lastRow = std::min<int32_t>(last, h - 1);
  int32_t sy = y + first, skip = 0;
  if (sy < 0) skip = -sy, sy = 0;
  const int32_t ey = std::min(y + lastRow, height - 1);
  for (int32_t r = first + skip, py = sy; frame && py <= ey; ++r, ++py) {
    const uint16_t c0 = img.header[4 + 2 * r], c1 = img.header[5 + 2 * r];
    if (c0 & 0x8000) continue;
    int32_t sx = x + c0, col = c0;
    const int32_t ex = std::min<int32_t>(x + std::min<int32_t>(c1, w - 1), width - 1);
    if (sx >= width || x + c1 < 0) continue;
    if (sx < 0) col -= sx, sx = 0;
    uint16_t* dst = frame + int64_t(py) * pitch;
    const uint16_t* src = img.pixels + int64_t(r) * w;
    for (int32_t px = sx; px <= ex; ++px, ++col) {
      const uint16_t s = src[col];
      // Kept inside the haze block, as the software sprites keep it.
      auto colour = [&](uint16_t v) {
        const int32_t offset = std::min(row + ((v & 0x1FFF) >> 8), 31) * 256 + (v & 0xFF) - row * 256;
        uint16_t c;
        std::memcpy(&c, colours + offset, 2);
        return c;
      };
      if (!(s & 0x8000))
        dst[px] = colour(s & 0x7FFF);
      else if (s & 0x6000)
        dst[px] = colour(s & 0x1FFF);
    }
  }
  if (own) glide::LfbUnlockWith(1, 2964);
}

// Software drawing of an object or terrain object goes through the frame
// rows of the view's lock (the same pixels each lock hands out).
template <typename F>
void InLock(F draw) {
  const bool lock = GlideLfbLockState != 1;
  if (lock) glide::LfbLockWith(1, 0, 2942);
  draw();
  if (lock) glide::LfbUnlockWith(1, 2964);
  glide::SetStateSet(kGlideStateNone);
  R.boundTexture = -1;
}

void DrawObject(const DrawListEntry& e) {
  if (e.draw) InLock([&] { e.draw(e.task); });
}

void DrawItem(const BucketItem& item, const WorldPassParams& params) {
  if (item.kind == 0 && !(item.flags & (kItemSpecial | kItemTerrainObject))) {
    TerrainQuad(item);
  } else if (item.flags & kItemSpecial) {
    if (item.kind == 2) {
      LineItem(item);
    } else if (item.kind == 4) {
      ViewDrawSpecialItem(item);
      glide::SetStateSet(kGlideStateNone);
    } else {
      SmokeItem(item);
    }
  } else if (item.flags & kItemTerrainObject) {
    InLock([&] { ViewDrawTerrainObjectItem(item); });
  } else {
    SpriteItem(item, params);
  }
}

}  // namespace

int64_t GlideBucketThreshold(int32_t bucket) {
  // In 64 bits: from bucket 247 up the shift would reach the sign of a 32-bit value.
  const int32_t j = bucket + 1;
  const int32_t shift = (j >> 3) - 3;
  const int64_t base = (j & 7) | 8;
  int64_t t = shift >= 0 ? base << shift : base >> -shift;
  if (t <= 0 || t > (int64_t(1) << 30)) t = int64_t(1) << 30;
  return t;
}

void GlideLoadTextures(const WorldPassParams& params) {
  // The view holds the frame locked for the software pass: what that drew
  // goes onto the card's frame first. Objects that write pixels in software
  // (text, software-drawn models) are drawn each inside a lock of their own,
  // so that their pixels land in their place in the far-to-near order; the
  // view's lock is taken again at the end for its own unlock.
  const bool relock = GlideLfbLockState == 1;
  if (relock) glide::LfbUnlockWith(1, 2964);
  GlideClearDepth();
  R.boundTexture = -1;
  R.paletteOwner = kGlideOwnerNone;
  R.depthBuffer = GlideHasDepthBuffer();
  if (const ViewState* v = ViewGetCamera()) R.nightVision = v->nightVision != 0;
  // (without a view, as in tests, GlideSetNightVision's value stands)
  GlideFrameValues();
  int32_t next = 0;
  const int32_t count = params.list ? params.listCount : 0;
  while (next < count && params.list[next].depth >= kFarKey) ++next;
  if (!R.texturesLoaded) GlideTextureLoad();
  int32_t lowerSends = 0;
  if (!R.paletteSent) {
    ++lowerSends;
    grTexDownloadTablePartial(0, 2, R.palNormal[0], 0, 127);
    R.paletteSent = true;
    R.nightVisionSent = false;
  }
  if (R.nightVision != R.nightVisionSent) {
    ++lowerSends;
    grTexDownloadTablePartial(0, 2, R.nightVision ? R.palNight[0] : R.palNormal[0], 0, 127);
    R.nightVisionSent = R.nightVision;
  }
  if (R.depthBuffer) grDepthBufferFunction(3);
  grFogMode(0);
  grFogColorValue(R.fogColour);
  grDitherMode(2);
  grTexFilterMode(0, 1, 1);
  grAlphaControlsITRGBLighting(0);
  grAlphaTestReferenceValue(122);
  grAlphaTestFunction(7);
  grChromakeyMode(0);
  grDepthMask(0);
  grColorMask(1, 0);
  grTexClampMode(0, 1, 1);
  grTexCombine(0, 1, 0, 1, 0, 0, 0);
  grDepthBufferMode(0);
  glide::SetStateSet(kGlideStateNone);
  for (int32_t b = kBuckets - 1; b >= 1; --b) {
    const int64_t threshold = GlideBucketThreshold(b);
    while (next < count && params.list[next].depth > threshold) DrawObject(params.list[next++]);
    const int32_t items = BucketCount(b);
    for (int32_t i = 0; i < items; ++i) DrawItem(BucketItemAt(b, i), params);
  }
  while (next < count) DrawObject(params.list[next++]);
  if (relock) glide::LfbLockWith(1, 0, 2942);
  if (GameTraceOn()) {
    const GlideCounts& c = GlideCountsGet();
    GameTrace("glide",
              "textures %d arena %lld states %d binds %d palettes %d lower %d triangles %d lines %d "
              "points %d locks %d night %d",
              c.texturesSent, static_cast<long long>(c.arenaBytes), R.stateSetChanges, c.binds,
              c.paletteSends, lowerSends, c.triangles, c.lines, c.points, c.locks,
              R.nightVision ? 1 : 0);
  }
  GlideCountsReset();
  R.stateSetChanges = 0;
}
