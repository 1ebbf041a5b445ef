#include "3raster/3raster.h"

#include "3raster/3scan.h"

RasterContext RasterCtx{};
uint8_t* FrameRowTable[kFrameRowsMax];
int32_t ReciprocalTable[65536];
ProjectedVertex ProjectedVertexTable[kVertexTableSize];
uint16_t VertexLightTable[kVertexTableSize];
RasterCounts RasterCounters{};

void ReciprocalTableBuild() {
  for (int32_t n = -32768; n <= 32767; ++n) ReciprocalTable[n + 32768] = n == 0 ? 65536 : 65536 / n;
}

void RasterSetFrame(uint8_t* origin, int32_t pitch, int32_t width, int32_t height,
                    uint16_t blendMask) {
  if (height > kFrameRowsMax) height = kFrameRowsMax;
  for (int32_t i = 0; i < height; ++i) FrameRowTable[i] = origin + int64_t(i) * pitch;
  RasterCtx.rows = FrameRowTable;
  RasterCtx.pitch = pitch;
  RasterCtx.width = width;
  RasterCtx.height = height;
  RasterCtx.reciprocal = ReciprocalTable + 32768;
  RasterCtx.blendMask = blendMask;
}

uint16_t BlendMaskFor(int redShift, int greenShift, int blueShift) {
  return uint16_t(~((1u << redShift) | (1u << greenShift) | (1u << blueShift)));
}

namespace raster {
namespace {

constexpr int32_t kDitherStep = 157;
// The highest light (8.8 rows) whose dithered row is still 31: 31 * 256 + 255 - 255.
constexpr int32_t kMaxLight = 31 * 256;

inline uint16_t Blend(uint16_t s, uint16_t d, uint16_t mask) {
  return uint16_t(((s & mask) >> 1) + ((d & mask) >> 1));
}

// What the one-block shaders share: u and v in 8.16, the light row in 5.11,
// one haze block of the page's colours.
struct OneBlockShader {
  int64_t dqdx[3];
  const uint8_t* page;
  const uint8_t* block;
  uint16_t mask;
  uint32_t du = 0, dv = 0;
  int32_t dp = 0;
  uint32_t dither = 0;
  void Prepare() {
    du = uint32_t(dqdx[0]);
    dv = uint32_t(dqdx[1]);
    dp = ShiftMag(dqdx[2], 11);
  }
};

// RasterTriFixedHaze, and family A's opaque and translucent faces: one haze
// block; u and v in 8.16; a row's first pixel repeats the dither value of the
// row before's last.
template <bool kBlend>
struct FixedHazeShader : OneBlockShader {
  void Span(uint8_t* row, int32_t x, int32_t n, const int64_t* q, int32_t skip, bool first,
            bool fast, int32_t, int32_t) {
    uint32_t u = uint32_t(q[0]) + uint32_t(skip) * du;
    uint32_t v = uint32_t(q[1]) + uint32_t(skip) * dv;
    int32_t p = int32_t((q[2] + ((first && !fast) ? 0 : 4)) >> 11) + skip * dp;
    // Locals: the frame is written through byte pointers, which may alias members.
    const uint8_t* const pg = page;
    const uint8_t* const blk = block;
    const uint16_t m = mask;
    const uint32_t su = du, sv = dv;
    const int32_t sp = dp;
    uint8_t* dst = row + int64_t(x) * 2;
    uint32_t d = dither;
    // The row needs no limit when the light stays within rows 0..31 over the span.
    const int32_t pEnd = p + (n - 1) * sp;
    if (p >= 0 && pEnd >= 0 && p <= kMaxLight && pEnd <= kMaxLight) {
      for (int32_t i = 0; i < n; ++i) {
        uint32_t t = pg[((v >> 8) & 0xFF00) | ((u >> 16) & 0xFF)];
        uint16_t c = Load16(blk + ((p + int32_t(d)) >> 8) * 256 + t);
        if constexpr (kBlend) c = Blend(c, Load16(dst), m);
        Store16(dst, c);
        dst += 2;
        d = (d + kDitherStep) & 255;
        u += su;
        v += sv;
        p += sp;
      }
    } else {
      for (int32_t i = 0; i < n; ++i) {
        uint32_t t = pg[((v >> 8) & 0xFF00) | ((u >> 16) & 0xFF)];
        uint16_t c = Load16(blk + ShadeRow(p + int32_t(d)) * 256 + t);
        if constexpr (kBlend) c = Blend(c, Load16(dst), m);
        Store16(dst, c);
        dst += 2;
        d = (d + kDitherStep) & 255;
        u += su;
        v += sv;
        p += sp;
      }
    }
    dither = (d - kDitherStep) & 255;  // the step after the row's last pixel is dropped
  }
};

// RasterTriHazeRamp: the haze block interpolated per pixel (5.13), v in 8.14.
struct HazeRampShader {
  int64_t dqdx[4];
  const uint8_t* page;
  const uint8_t* table;
  uint32_t du = 0, dv = 0;
  int32_t dp = 0, dz = 0;
  uint32_t dither = 0;
  void Prepare() {
    du = uint32_t(dqdx[0]);
    dv = uint32_t(ShiftMag(dqdx[1], 2));
    dp = ShiftMag(dqdx[2], 11);
    dz = ShiftMag(dqdx[3], 6);
  }
  void Span(uint8_t* row, int32_t x, int32_t n, const int64_t* q, int32_t skip, bool first,
            bool fast, int32_t, int32_t) {
    uint32_t u = uint32_t(q[0]) + uint32_t(skip) * du;
    uint32_t v = uint32_t(q[1] >> 2) + uint32_t(skip) * dv;
    int32_t p = int32_t((q[2] + ((first && fast) ? 2047 : 0)) >> 11) + skip * dp;
    int32_t z = int32_t(q[3] >> 6) + skip * dz;
    const uint8_t* const pg = page;
    const uint8_t* const tab = table;
    const uint32_t su = du, sv = dv;
    const int32_t sp = dp, sz = dz;
    uint8_t* dst = row + int64_t(x) * 2;
    uint32_t d = dither;
    for (int32_t i = 0; i < n; ++i) {
      uint32_t t = pg[((v >> 6) & 0xFF00) | ((u >> 16) & 0xFF)];
      int32_t blockIndex = z < 0 ? 0 : ((z >> 13) > 31 ? 31 : (z >> 13));
      Store16(dst,
              Load16(tab + blockIndex * kShadeBlockBytes + ShadeRow(p + int32_t(d)) * 256 + t));
      dst += 2;
      d = (d + kDitherStep) & 255;
      u += su;
      v += sv;
      p += sp;
      z += sz;
    }
    dither = d;
  }
};

// RasterTriSeeThrough: the texture is a stencil for colour index 0 of the row.
struct SeeThroughShader : OneBlockShader {
  void Span(uint8_t* row, int32_t x, int32_t n, const int64_t* q, int32_t skip, bool, bool, int32_t,
            int32_t) {
    uint32_t u = uint32_t(q[0]) + uint32_t(skip) * du;
    uint32_t v = uint32_t(q[1]) + uint32_t(skip) * dv;
    int32_t p = int32_t(q[2] >> 11) + skip * dp;
    const uint8_t* const pg = page;
    const uint8_t* const blk = block;
    const uint16_t m = mask;
    const uint32_t su = du, sv = dv;
    const int32_t sp = dp;
    uint8_t* dst = row + int64_t(x) * 2;
    uint32_t d = dither;
    for (int32_t i = 0; i < n; ++i) {
      uint32_t t = pg[((v >> 8) & 0xFF00) | ((u >> 16) & 0xFF)];
      if (t != 0) {
        uint16_t c = Load16(blk + ShadeRow(p + int32_t(d)) * 256);
        Store16(dst, t == 2 ? Blend(c, Load16(dst), m) : c);
      }
      dst += 2;
      d = (d + kDitherStep) & 255;
      u += su;
      v += sv;
      p += sp;
    }
    dither = d;
  }
};

// RasterTriUntextured: colour index 0 of the dithered light row.
struct UntexturedShader {
  int64_t dqdx[1];
  const uint8_t* block;
  int32_t dp = 0;
  uint32_t dither = 0;
  void Prepare() { dp = ShiftMag(dqdx[0], 11); }
  void Span(uint8_t* row, int32_t x, int32_t n, const int64_t* q, int32_t skip, bool, bool, int32_t,
            int32_t) {
    int32_t p = int32_t(q[0] >> 11) + skip * dp;
    uint8_t* dst = row + int64_t(x) * 2;
    uint32_t d = dither;
    for (int32_t i = 0; i < n; ++i) {
      Store16(dst, Load16(block + ShadeRow(p + int32_t(d)) * 256));
      dst += 2;
      d = (d + kDitherStep) & 255;
      p += dp;
    }
    dither = d;
  }
};

void Corners(const RasterTriangle& tri, Corner (&c)[3], bool haze) {
  for (int i = 0; i < 3; ++i) {
    c[i].x = tri.x[i];
    c[i].y = tri.y[i];
    c[i].q[0] = tri.u[i];
    c[i].q[1] = tri.v[i];
    c[i].q[2] = tri.l[i];
    c[i].q[3] = haze ? tri.z[i] : 0;
  }
}

}  // namespace

void FixedHazeTriangle(const Corner& t, const Corner& m, const Corner& b, const uint8_t* page,
                       const uint8_t* block, bool blend) {
  if (blend) {
    FixedHazeShader<true> sh{};
    sh.page = page;
    sh.block = block;
    sh.mask = RasterCtx.blendMask;
    ScanTriangle<3>(t, m, b, sh, FrameTarget(), kFillerRules);
  } else {
    FixedHazeShader<false> sh{};
    sh.page = page;
    sh.block = block;
    ScanTriangle<3>(t, m, b, sh, FrameTarget(), kFillerRules);
  }
}

}  // namespace raster

using raster::Corner;

void RasterTriHazeRamp(const RasterTriangle& tri) {
  Corner c[3];
  raster::Corners(tri, c, true);
  raster::HazeRampShader sh{};
  sh.page = tri.page;
  sh.table = tri.colours;
  ++RasterCounters.hazeRamp;
  raster::ScanTriangle<4>(c[0], c[1], c[2], sh, raster::FrameTarget(), raster::kFillerRules);
}

void RasterTriFixedHaze(const RasterTriangle& tri) {
  Corner c[3];
  raster::Corners(tri, c, false);
  ++RasterCounters.fixedHaze;
  raster::FixedHazeTriangle(c[0], c[1], c[2], tri.page, tri.colours, false);
}

void RasterTriSeeThrough(const RasterTriangle& tri) {
  Corner c[3];
  raster::Corners(tri, c, false);
  raster::SeeThroughShader sh{};
  sh.page = tri.page;
  sh.block = tri.colours;
  sh.mask = RasterCtx.blendMask;
  ++RasterCounters.seeThrough;
  raster::ScanTriangle<3>(c[0], c[1], c[2], sh, raster::FrameTarget(), raster::kFillerRules);
}

void RasterTriUntextured(const RasterTriangle& tri) {
  Corner c[3];
  for (int i = 0; i < 3; ++i) c[i] = Corner{tri.x[i], tri.y[i], {tri.l[i], 0, 0, 0}};
  raster::UntexturedShader sh{};
  sh.block = tri.colours;
  ++RasterCounters.untextured;
  raster::ScanTriangle<1>(c[0], c[1], c[2], sh, raster::FrameTarget(), raster::kFillerRules);
}
