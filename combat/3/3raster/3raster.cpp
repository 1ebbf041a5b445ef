/*
 * Fills textured and untextured triangles in software, writing 16-bit pixels into the frame held
 * by RasterCtx. RasterSetFrame points that context at a frame and at the reciprocal table, which
 * stays zero until ReciprocalTableBuild has run. Each triangle call copies its corners into
 * interpolated q slots, sets up a fresh shader and passes both to ScanTriangle; the shader's Span
 * then writes a run of pixels in one row. Where AVX2 is present and switched on, three of the four
 * spans do whole blocks of eight in lanes and leave the rest to the plain loop, so both paths must
 * compute the same values.
 */
#include "3raster/3raster.h"

#include "3raster/3scan.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Only compiles the AVX2 spans in; whether they run is decided at run time. They carry their own
// target attribute, so the rest of the file can be built without AVX2.
#define RASTER_X86 1
#endif

// Zero until RasterSetFrame runs, so rows is null before the first frame; the line drawers test
// for that.
RasterContext RasterCtx{};
uint8_t* FrameRowTable[kFrameRowsMax];
int32_t ReciprocalTable[65536];
ProjectedVertex ProjectedVertexTable[kVertexTableSize];
uint16_t VertexLightTable[kVertexTableSize];
RasterCounts RasterCounters{};

// Integer division truncates toward zero, so 3 gives 21845 and -3 gives -21845. Entry 0 holds the
// same value as n = 1, which avoids a division by zero here and makes a zero divisor act like one.
void ReciprocalTableBuild() {
  for (int32_t n = -32768; n <= 32767; ++n) ReciprocalTable[n + 32768] = n == 0 ? 65536 : 65536 / n;
}

void RasterSetFrame(uint8_t* origin, int32_t pitch, int32_t width, int32_t height,
                    uint16_t blendMask) {
  // FrameRowTable has room for kFrameRowsMax rows, and the limited height is also what the context
  // stores, so rows past the table are never part of the frame.
  if (height > kFrameRowsMax) height = kFrameRowsMax;
  // The product is taken in 64 bits so that a large row number times the pitch cannot overflow.
  // Entries from height on keep whatever an earlier frame left in them.
  for (int32_t i = 0; i < height; ++i) FrameRowTable[i] = origin + int64_t(i) * pitch;
  RasterCtx.rows = FrameRowTable;
  RasterCtx.pitch = pitch;
  RasterCtx.width = width;
  RasterCtx.height = height;
  // Points at the middle of the table so that it can be indexed directly with a signed n from
  // -32768 to 32767.
  RasterCtx.reciprocal = ReciprocalTable + 32768;
  RasterCtx.blendMask = blendMask;
}

// With 5-6-5 shifts 11, 5 and 0 the cleared bits are 0x0821 and the mask is 0xF7DE. Clearing them
// lets a pixel be halved with one shift without a channel's lowest bit falling into the channel
// below.
uint16_t BlendMaskFor(int redShift, int greenShift, int blueShift) {
  return uint16_t(~((1u << redShift) | (1u << greenShift) | (1u << blueShift)));
}

namespace raster {
namespace {

bool VectorSpansAvailable() {
#ifdef RASTER_X86
  // The processor is asked once, on the first call; later calls reuse the answer.
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
#else
  return false;
#endif
}
bool g_vectorSpans = VectorSpansAvailable();

}  // namespace
}  // namespace raster

// Asking for vector spans on a processor without AVX2 leaves them off. The returned value lets a
// caller restore the earlier setting afterwards.
bool RasterUseVectorSpans(bool on) {
  bool was = raster::g_vectorSpans;
  raster::g_vectorSpans = on && raster::VectorSpansAvailable();
  return was;
}

namespace raster {
namespace {

// The step is odd, so adding it modulo 256 passes through all 256 dither values before one
// repeats: 0, 157, 58, 215 and so on.
constexpr int32_t kDitherStep = 157;

#ifdef RASTER_X86
// The fixed-haze span eight pixels at a time: the u, v, light and dither steps
// and the texel and colour addresses in eight lanes, the texels and colours
// read one by one (the processor's gathers were no faster). Returns the
// pixels done (a multiple of 8); u, v, p, d and dst are advanced past them.
template <bool kBlend>
__attribute__((target("avx2"))) int32_t FixedHazeSpan8(uint8_t*& dst, int32_t n, uint32_t& u,
                                                       uint32_t& v, int32_t& p, uint32_t& d,
                                                       uint32_t su, uint32_t sv, int32_t sp,
                                                       const uint8_t* pg, const uint8_t* blk,
                                                       uint16_t mask) {
  // Only whole blocks are done: n = 20 gives two blocks, returns 16 and leaves 4 pixels to the
  // caller's loop. Below 8 nothing is touched.
  const int32_t blocks = n / 8;
  if (blocks == 0) return 0;
  // Lane i starts i steps on (no lambda: it would not take the target).
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  // Lane i holds u + i * su. The multiply keeps the low 32 bits, so the lanes wrap exactly as the
  // unsigned steps of the plain loop do.
  __m256i U = _mm256_add_epi32(_mm256_set1_epi32(int32_t(u)),
                               _mm256_mullo_epi32(lane, _mm256_set1_epi32(int32_t(su))));
  __m256i V = _mm256_add_epi32(_mm256_set1_epi32(int32_t(v)),
                               _mm256_mullo_epi32(lane, _mm256_set1_epi32(int32_t(sv))));
  __m256i P = _mm256_add_epi32(_mm256_set1_epi32(p), _mm256_mullo_epi32(lane, _mm256_set1_epi32(sp)));
  __m256i D = _mm256_and_si256(
      _mm256_add_epi32(_mm256_set1_epi32(int32_t(d)),
                       _mm256_mullo_epi32(lane, _mm256_set1_epi32(kDitherStep))),
      _mm256_set1_epi32(255));
  const __m256i stepU = _mm256_set1_epi32(int32_t(su * 8)), stepV = _mm256_set1_epi32(int32_t(sv * 8));
  // Multiplied as unsigned because a large light step times 8 could overflow a signed integer,
  // which is undefined; the lanes simply wrap.
  const __m256i stepP = _mm256_set1_epi32(int32_t(uint32_t(sp) * 8));
  const __m256i stepD = _mm256_set1_epi32(8 * kDitherStep);
  const __m256i ff = _mm256_set1_epi32(0xFF), ff00 = _mm256_set1_epi32(0xFF00);
  const __m256i zero = _mm256_setzero_si256(), top = _mm256_set1_epi32(31);
  for (int32_t b = 0; b < blocks; ++b) {
    // Moves the whole texel of v (bits 16 to 23) to bits 8 to 15 and that of u to bits 0 to 7. For
    // u = 5 and v = 3 the index is 0x0305, or 3 * 256 + 5. Higher bits are masked off, so the page
    // repeats every 256 texels.
    const __m256i T = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(V, 8), ff00),
                                      _mm256_and_si256(_mm256_srli_epi32(U, 16), ff));
    // The arithmetic shift keeps negative light negative, so the limit below can bring it to row
    // 0. At the other end light 8160 plus dither 255 gives row 32, which is cut to 31.
    __m256i row = _mm256_srai_epi32(_mm256_add_epi32(P, D), 8);
    row = _mm256_min_epi32(_mm256_max_epi32(row, zero), top);
    // Texel index in the low half, the colour row's offset in the high half.
    alignas(32) uint32_t at[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at),
                       _mm256_or_si256(T, _mm256_slli_epi32(row, 24)));
    for (int k = 0; k < 8; ++k) {
      const uint32_t w = at[k];
      // Row 5 shifted left by 24 comes back here as 0x0500, its byte offset of 5 * 256. The texel
      // is added as a byte offset too, not as a colour number.
      uint16_t c = Load16(blk + (w >> 16) + pg[w & 0xFFFF]);
      if constexpr (kBlend) c = uint16_t(((c & mask) >> 1) + ((Load16(dst + 2 * k) & mask) >> 1));
      Store16(dst + 2 * k, c);
    }
    dst += 16;
    U = _mm256_add_epi32(U, stepU);
    V = _mm256_add_epi32(V, stepV);
    P = _mm256_add_epi32(P, stepP);
    D = _mm256_and_si256(_mm256_add_epi32(D, stepD), ff);
  }
  // Brings the scalar values to where k single steps would have left them, so the caller's loop
  // carries on without a seam. After 8 pixels the dither has moved by 1256 & 255 = 232.
  const uint32_t k = uint32_t(blocks) * 8;
  u += su * k;
  v += sv * k;
  p = int32_t(uint32_t(p) + uint32_t(sp) * k);
  d = (d + kDitherStep * k) & 255;
  return int32_t(k);
}

// The haze-ramp span eight pixels at a time, as the fixed-haze span above:
// u, v, light, haze and dither in eight lanes, the haze block and the light
// row limited in lanes, the texels and colours read one by one.
__attribute__((target("avx2"))) int32_t HazeRampSpan8(uint8_t*& dst, int32_t n, uint32_t& u,
                                                      uint32_t& v, int32_t& p, int32_t& z,
                                                      uint32_t& d, uint32_t su, uint32_t sv,
                                                      int32_t sp, int32_t sz, const uint8_t* pg,
                                                      const uint8_t* tab) {
  // As in the fixed-haze span, only whole blocks are done, and the caller's loop finishes the
  // remaining 0 to 7 pixels.
  const int32_t blocks = n / 8;
  if (blocks == 0) return 0;
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  __m256i U = _mm256_add_epi32(_mm256_set1_epi32(int32_t(u)),
                               _mm256_mullo_epi32(lane, _mm256_set1_epi32(int32_t(su))));
  __m256i V = _mm256_add_epi32(_mm256_set1_epi32(int32_t(v)),
                               _mm256_mullo_epi32(lane, _mm256_set1_epi32(int32_t(sv))));
  __m256i P = _mm256_add_epi32(_mm256_set1_epi32(p), _mm256_mullo_epi32(lane, _mm256_set1_epi32(sp)));
  __m256i Z = _mm256_add_epi32(_mm256_set1_epi32(z), _mm256_mullo_epi32(lane, _mm256_set1_epi32(sz)));
  __m256i D = _mm256_and_si256(
      _mm256_add_epi32(_mm256_set1_epi32(int32_t(d)),
                       _mm256_mullo_epi32(lane, _mm256_set1_epi32(kDitherStep))),
      _mm256_set1_epi32(255));
  const __m256i stepU = _mm256_set1_epi32(int32_t(su * 8)), stepV = _mm256_set1_epi32(int32_t(sv * 8));
  const __m256i stepP = _mm256_set1_epi32(int32_t(uint32_t(sp) * 8));
  const __m256i stepZ = _mm256_set1_epi32(int32_t(uint32_t(sz) * 8));
  const __m256i stepD = _mm256_set1_epi32(8 * kDitherStep);
  const __m256i ff = _mm256_set1_epi32(0xFF), ff00 = _mm256_set1_epi32(0xFF00);
  const __m256i zero = _mm256_setzero_si256(), top = _mm256_set1_epi32(31);
  for (int32_t b = 0; b < blocks; ++b) {
    // v carries 14 fraction bits here, not 16, so it is shifted by 6 where the fixed-haze span
    // shifts by 8.
    const __m256i T = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(V, 6), ff00),
                                      _mm256_and_si256(_mm256_srli_epi32(U, 16), ff));
    __m256i row = _mm256_srai_epi32(_mm256_add_epi32(P, D), 8);
    row = _mm256_min_epi32(_mm256_max_epi32(row, zero), top);
    // The haze block is the whole part above 13 fraction bits, limited to 0..31 so that the lookup
    // stays within the 32 blocks of the table.
    __m256i blk = _mm256_srai_epi32(Z, 13);
    blk = _mm256_min_epi32(_mm256_max_epi32(blk, zero), top);
    // Texel index in the low half, the block's and row's 256-byte step above.
    alignas(32) uint32_t at[8];
    // Packs block * 32 + row, at most 1023, above the texel index. Block 2 and row 3 give 67, and
    // 67 * 256 = 17152 is the same offset as 2 * 8192 + 3 * 256.
    _mm256_store_si256(
        reinterpret_cast<__m256i*>(at),
        _mm256_or_si256(T, _mm256_slli_epi32(_mm256_add_epi32(_mm256_slli_epi32(blk, 5), row), 16)));
    for (int k = 0; k < 8; ++k) {
      const uint32_t w = at[k];
      Store16(dst + 2 * k, Load16(tab + ((w >> 16) << 8) + pg[w & 0xFFFF]));
    }
    dst += 16;
    U = _mm256_add_epi32(U, stepU);
    V = _mm256_add_epi32(V, stepV);
    P = _mm256_add_epi32(P, stepP);
    Z = _mm256_add_epi32(Z, stepZ);
    D = _mm256_and_si256(_mm256_add_epi32(D, stepD), ff);
  }
  const uint32_t k = uint32_t(blocks) * 8;
  u += su * k;
  v += sv * k;
  p = int32_t(uint32_t(p) + uint32_t(sp) * k);
  z = int32_t(uint32_t(z) + uint32_t(sz) * k);
  d = (d + kDitherStep * k) & 255;
  return int32_t(k);
}

// The see-through span eight pixels at a time: the texel index and the light
// row's offset in eight lanes, the texels tested and the pixels written one
// by one as in the loop.
__attribute__((target("avx2"))) int32_t SeeThroughSpan8(uint8_t*& dst, int32_t n, uint32_t& u,
                                                        uint32_t& v, int32_t& p, uint32_t& d,
                                                        uint32_t su, uint32_t sv, int32_t sp,
                                                        const uint8_t* pg, const uint8_t* blk,
                                                        uint16_t mask) {
  // Steps and limits are those of the fixed-haze span; only the use of the texel differs. Skipped
  // pixels still advance every lane, so dither and light depend on position and not on how many
  // pixels were written.
  const int32_t blocks = n / 8;
  if (blocks == 0) return 0;
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  __m256i U = _mm256_add_epi32(_mm256_set1_epi32(int32_t(u)),
                               _mm256_mullo_epi32(lane, _mm256_set1_epi32(int32_t(su))));
  __m256i V = _mm256_add_epi32(_mm256_set1_epi32(int32_t(v)),
                               _mm256_mullo_epi32(lane, _mm256_set1_epi32(int32_t(sv))));
  __m256i P = _mm256_add_epi32(_mm256_set1_epi32(p), _mm256_mullo_epi32(lane, _mm256_set1_epi32(sp)));
  __m256i D = _mm256_and_si256(
      _mm256_add_epi32(_mm256_set1_epi32(int32_t(d)),
                       _mm256_mullo_epi32(lane, _mm256_set1_epi32(kDitherStep))),
      _mm256_set1_epi32(255));
  const __m256i stepU = _mm256_set1_epi32(int32_t(su * 8)), stepV = _mm256_set1_epi32(int32_t(sv * 8));
  const __m256i stepP = _mm256_set1_epi32(int32_t(uint32_t(sp) * 8));
  const __m256i stepD = _mm256_set1_epi32(8 * kDitherStep);
  const __m256i ff = _mm256_set1_epi32(0xFF), ff00 = _mm256_set1_epi32(0xFF00);
  const __m256i zero = _mm256_setzero_si256(), top = _mm256_set1_epi32(31);
  for (int32_t b = 0; b < blocks; ++b) {
    const __m256i T = _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(V, 8), ff00),
                                      _mm256_and_si256(_mm256_srli_epi32(U, 16), ff));
    __m256i row = _mm256_srai_epi32(_mm256_add_epi32(P, D), 8);
    row = _mm256_min_epi32(_mm256_max_epi32(row, zero), top);
    alignas(32) uint32_t at[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at),
                       _mm256_or_si256(T, _mm256_slli_epi32(row, 24)));
    for (int k = 0; k < 8; ++k) {
      const uint32_t w = at[k];
      const uint32_t t = pg[w & 0xFFFF];
      // Texel 0 leaves the frame as it is, 2 mixes the colour half and half with the frame, and
      // any other value writes the colour solid.
      if (t != 0) {
        // The texel is not added to the address: the colour is always the first of the light row.
        uint16_t c = Load16(blk + (w >> 16));
        if (t == 2) c = uint16_t(((c & mask) >> 1) + ((Load16(dst + 2 * k) & mask) >> 1));
        Store16(dst + 2 * k, c);
      }
    }
    dst += 16;
    U = _mm256_add_epi32(U, stepU);
    V = _mm256_add_epi32(V, stepV);
    P = _mm256_add_epi32(P, stepP);
    D = _mm256_and_si256(_mm256_add_epi32(D, stepD), ff);
  }
  const uint32_t k = uint32_t(blocks) * 8;
  u += su * k;
  v += sv * k;
  p = int32_t(uint32_t(p) + uint32_t(sp) * k);
  d = (d + kDitherStep * k) & 255;
  return int32_t(k);
}
#endif
// The highest light (8.8 rows) whose dithered row is still 31: 31 * 256 + 255 - 255.
constexpr int32_t kMaxLight = 31 * 256;

// Each half is at most 0x7FFF, so the sum fits in 16 bits. The dropped low bits cost a little
// brightness: white over white with mask 0xF7DE gives 0xF7DE, not 0xFFFF.
inline uint16_t Blend(uint16_t s, uint16_t d, uint16_t mask) {
  return uint16_t(((s & mask) >> 1) + ((d & mask) >> 1));
}

// What the one-block shaders share: u and v in 8.16, the light row in 5.11,
// one haze block of the page's colours.
struct OneBlockShader {
  // Change of u, v and light per column. It has to be filled before Prepare, which derives the
  // steps that Span uses.
  int64_t dqdx[3];
  const uint8_t* page;
  const uint8_t* block;
  uint16_t mask;
  uint32_t du = 0, dv = 0;
  int32_t dp = 0;
  // Runs on from row to row within a triangle. Each fill makes a new shader, so every triangle
  // starts again at 0.
  uint32_t dither = 0;
  void Prepare() {
    // Cutting to 32 bits is harmless because only bits 16 to 23 of u and v are read, and wrapping
    // arithmetic keeps those exact.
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
    // skip moves the start values on by that many columns, so that they belong to column x.
    uint32_t u = uint32_t(q[0]) + uint32_t(skip) * du;
    uint32_t v = uint32_t(q[1]) + uint32_t(skip) * dv;
    // The added 4 lifts the light by one unit only when the low 11 bits are 2044 or more. It is
    // left out for a first span that is not fast, so the two cases can differ by one unit.
    int32_t p = int32_t((q[2] + ((first && !fast) ? 0 : 4)) >> 11) + skip * dp;
    // Locals: the frame is written through byte pointers, which may alias members.
    const uint8_t* const pg = page;
    const uint8_t* const blk = block;
    const uint16_t m = mask;
    const uint32_t su = du, sv = dv;
    const int32_t sp = dp;
    uint8_t* dst = row + int64_t(x) * 2;
    uint32_t d = dither;
#ifdef RASTER_X86
    if (g_vectorSpans && n >= 8)
      n -= FixedHazeSpan8<kBlend>(dst, n, u, v, p, d, su, sv, sp, pg, blk, m);
#endif
    // The row needs no limit when the light stays within rows 0..31 over the span.
    const int32_t pEnd = p + (n - 1) * sp;
    if (p >= 0 && pEnd >= 0 && p <= kMaxLight && pEnd <= kMaxLight) {
      for (int32_t i = 0; i < n; ++i) {
        uint32_t t = pg[((v >> 8) & 0xFF00) | ((u >> 16) & 0xFF)];
        // No limit is applied here: at the highest allowed light, 7936 + 255 = 8191 still gives
        // row 31.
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
    // A three-pixel row starting at 0 uses 0, 157 and 58; storing 58 instead of 215 makes the next
    // row begin with 58. Changing this shifts the dither pattern of all following rows.
    dither = (d - kDitherStep) & 255;  // the step after the row's last pixel is dropped
  }
};

// RasterTriHazeRamp: the haze block interpolated per pixel (5.13), v in 8.14.
struct HazeRampShader {
  // Change per column of u, v, light and haze, in the order in which Corners fills q.
  int64_t dqdx[4];
  const uint8_t* page;
  const uint8_t* table;
  uint32_t du = 0, dv = 0;
  int32_t dp = 0, dz = 0;
  uint32_t dither = 0;
  void Prepare() {
    du = uint32_t(dqdx[0]);
    // The step loses the same two bits as the start value of v in Span; the two must change
    // together, along with the shift by 6 in the texel lookup.
    dv = uint32_t(ShiftMag(dqdx[1], 2));
    dp = ShiftMag(dqdx[2], 11);
    dz = ShiftMag(dqdx[3], 6);
  }
  void Span(uint8_t* row, int32_t x, int32_t n, const int64_t* q, int32_t skip, bool first,
            bool fast, int32_t, int32_t) {
    uint32_t u = uint32_t(q[0]) + uint32_t(skip) * du;
    uint32_t v = uint32_t(q[1] >> 2) + uint32_t(skip) * dv;
    // For a first span that is fast, adding 2047 rounds the light up instead of down: 2049 becomes
    // 2, not 1. This differs from the rounding in the fixed-haze span.
    int32_t p = int32_t((q[2] + ((first && fast) ? 2047 : 0)) >> 11) + skip * dp;
    int32_t z = int32_t(q[3] >> 6) + skip * dz;
    const uint8_t* const pg = page;
    const uint8_t* const tab = table;
    const uint32_t su = du, sv = dv;
    const int32_t sp = dp, sz = dz;
    uint8_t* dst = row + int64_t(x) * 2;
    uint32_t d = dither;
#ifdef RASTER_X86
    if (g_vectorSpans && n >= 8)
      n -= HazeRampSpan8(dst, n, u, v, p, z, d, su, sv, sp, sz, pg, tab);
#endif
    for (int32_t i = 0; i < n; ++i) {
      uint32_t t = pg[((v >> 6) & 0xFF00) | ((u >> 16) & 0xFF)];
      // A corner haze of 100 arrives as 100 * 1024 = 102400, and 102400 >> 13 selects block 12.
      // Negative haze takes block 0, and anything past the table takes block 31.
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
    // Keeps the step after the last pixel, so the next row continues the sequence instead of
    // repeating a value as the fixed-haze span does.
    dither = d;
  }
};

// RasterTriSeeThrough: the texture is a stencil for colour index 0 of the row.
struct SeeThroughShader : OneBlockShader {
  void Span(uint8_t* row, int32_t x, int32_t n, const int64_t* q, int32_t skip, bool, bool, int32_t,
            int32_t) {
    uint32_t u = uint32_t(q[0]) + uint32_t(skip) * du;
    uint32_t v = uint32_t(q[1]) + uint32_t(skip) * dv;
    // The light is rounded down in every case, so this span ignores the first and fast flags.
    int32_t p = int32_t(q[2] >> 11) + skip * dp;
    const uint8_t* const pg = page;
    const uint8_t* const blk = block;
    const uint16_t m = mask;
    const uint32_t su = du, sv = dv;
    const int32_t sp = dp;
    uint8_t* dst = row + int64_t(x) * 2;
    uint32_t d = dither;
#ifdef RASTER_X86
    if (g_vectorSpans && n >= 8)
      n -= SeeThroughSpan8(dst, n, u, v, p, d, su, sv, sp, pg, blk, m);
#endif
    for (int32_t i = 0; i < n; ++i) {
      uint32_t t = pg[((v >> 8) & 0xFF00) | ((u >> 16) & 0xFF)];
      if (t != 0) {
        uint16_t c = Load16(blk + ShadeRow(p + int32_t(d)) * 256);
        // The frame is read only for texel 2; the mask therefore matters for those pixels alone.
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
  // Light is the only interpolated value, so it sits in slot 0 here and not in slot 2 as in the
  // textured shaders.
  int64_t dqdx[1];
  const uint8_t* block;
  int32_t dp = 0;
  uint32_t dither = 0;
  void Prepare() { dp = ShiftMag(dqdx[0], 11); }
  void Span(uint8_t* row, int32_t x, int32_t n, const int64_t* q, int32_t skip, bool, bool, int32_t,
            int32_t) {
    // There is no vector version of this span; it runs pixel by pixel whatever
    // RasterUseVectorSpans was given.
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

// The slot order u, v, light, haze is what the textured shaders index by, so it must change in all
// of them or in none. Without haze the last slot is set to 0.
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

// Takes corners already in q form and draws them opaque or half mixed with the frame. The choice
// is a template argument, so the pixel loops carry no test for it. It counts nothing; the caller
// does that.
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
    // The mask stays 0 here because the opaque shader never reads it.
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
  // This filler needs the whole table of 32 blocks, since the block is chosen per pixel; the other
  // fillers are given a single block.
  sh.table = tri.colours;
  ++RasterCounters.hazeRamp;
  // The number in ScanTriangle matches the size of the shader's dqdx: 4 with haze, 3 for the
  // one-block shaders and 1 for light alone.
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
  // Taken from the context at the time of the call, so the frame must have been set with the mask
  // of its own pixel format.
  sh.mask = RasterCtx.blendMask;
  ++RasterCounters.seeThrough;
  raster::ScanTriangle<3>(c[0], c[1], c[2], sh, raster::FrameTarget(), raster::kFillerRules);
}

void RasterTriUntextured(const RasterTriangle& tri) {
  Corner c[3];
  // Built by hand instead of through Corners because the light has to go into slot 0. The
  // triangle's u, v, z and page are not read and may be left unset.
  for (int i = 0; i < 3; ++i) c[i] = Corner{tri.x[i], tri.y[i], {tri.l[i], 0, 0, 0}};
  raster::UntexturedShader sh{};
  sh.block = tri.colours;
  ++RasterCounters.untextured;
  raster::ScanTriangle<1>(c[0], c[1], c[2], sh, raster::FrameTarget(), raster::kFillerRules);
}
