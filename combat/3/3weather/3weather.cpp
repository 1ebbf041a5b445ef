#include "3weather/3weather.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define WEATHER_X86 1
#endif

#include "0task/0task.h"
#include "0vga/0vga.h"
#include "3camera/3camera.h"
#include "3colour/3colour.h"
#include "3fxglide/3fxglide.h"
#include "3raster/3raster.h"
#include "3view/3view.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
typedef double V4 __attribute__((vector_size(32)));
typedef int64_t M4 __attribute__((vector_size(32)));

WeatherState g_w{};
int g_glideNight[2][3];  // the Glide colours of rain and snow in night vision
constexpr int kPad = 20;  // the particle pool rounded up to whole vectors of four
constexpr int kRain[3] = {150, 200, 255}, kSnow[3] = {255, 255, 255};

// The line and point blends, built for one pixel format.
struct Channels {
  PixelFormat format{};
  bool built = false;
  uint32_t mask[3], mask4[3];
  uint16_t scale[3][1024];
  // The three channels kept at once in one 64-bit word: the middle channel
  // moved 32 bits up, the other two far enough apart that a product by the
  // keep factor (at most 15) runs into no neighbour. Used only where it was
  // checked to give the tables' value for every pixel and factor.
  bool packed = false;
  uint32_t lowMask = 0, highMask = 0;
  uint64_t keepMask = 0;
};
Channels g_ch;

uint16_t Pack(const PixelFormat& f, int r, int g, int b) {
  r = std::clamp(r, 0, 255), g = std::clamp(g, 0, 255), b = std::clamp(b, 0, 255);
  return uint16_t((r >> (8 - f.redBits)) << f.redShift | (g >> (8 - f.greenBits)) << f.greenShift |
                  (b >> (8 - f.blueBits)) << f.blueShift);
}

// t/16 of each channel of p, the three channels multiplied at once.
inline uint32_t PackedKeep(uint32_t p, uint32_t t) {
  uint64_t v = (p & g_ch.lowMask) | uint64_t(p & g_ch.highMask) << 32;
  v = (v * t >> 4) & g_ch.keepMask;
  return uint32_t(v | v >> 32);
}

void ChannelsFor(const PixelFormat& f) {
  if (g_ch.built && PixelFormatSame(f, g_ch.format)) return;
  g_ch.format = f;
  const int bits[3] = {f.redBits, f.greenBits, f.blueBits};
  const int shift[3] = {f.redShift, f.greenShift, f.blueShift};
  for (int c = 0; c < 3; ++c) {
    g_ch.mask[c] = ((1u << bits[c]) - 1) << shift[c];
    g_ch.mask4[c] = g_ch.mask[c] << 4;
    for (int i = 0; i < 1024; ++i) {
      const uint32_t t = uint32_t(i / 64), v = uint32_t(i % 64);
      g_ch.scale[c][i] = uint16_t((((t * v) >> 4) << shift[c]) & g_ch.mask[c]);
    }
  }
  // The middle channel by position goes to the high half.
  int order[3] = {0, 1, 2};
  std::sort(order, order + 3, [&](int a, int b) { return shift[a] < shift[b]; });
  g_ch.highMask = g_ch.mask[order[1]];
  g_ch.lowMask = g_ch.mask[order[0]] | g_ch.mask[order[2]];
  g_ch.keepMask = g_ch.lowMask | uint64_t(g_ch.highMask) << 32;
  g_ch.packed = true;
  for (uint32_t p = 0; p < 65536 && g_ch.packed; ++p)
    for (uint32_t t = 0; t < 16; ++t) {
      const uint32_t i = t * 64;
      const uint32_t table = g_ch.scale[0][i + ((p & g_ch.mask[0]) >> shift[0])] |
                             g_ch.scale[1][i + ((p & g_ch.mask[1]) >> shift[1])] |
                             g_ch.scale[2][i + ((p & g_ch.mask[2]) >> shift[2])];
      if (PackedKeep(p, t) != table) {
        g_ch.packed = false;
        break;
      }
    }
  g_ch.built = true;
}

// The pixel keeps t/16 of each channel; the ramp's entry t is added.
inline uint16_t Keep(uint16_t px, int t, const uint16_t* ramp) {
  uint32_t v = 0;
  for (int c = 0; c < 3; ++c) v |= ((uint32_t(px) & g_ch.mask[c]) * uint32_t(t) >> 4) & g_ch.mask[c];
  return uint16_t(v + ramp[t]);
}

inline __attribute__((always_inline)) Vec Rotate(const Vec& v, const Matrix& m) {
  return Vec{v.x * m.m[0][0] + v.y * m.m[0][1] + v.z * m.m[0][2],
             v.x * m.m[1][0] + v.y * m.m[1][1] + v.z * m.m[1][2],
             v.x * m.m[2][0] + v.y * m.m[2][1] + v.z * m.m[2][2]};
}

// RampLineDraw once the blends are built for the frame's format. Inlined
// into the weather's loop: its streaks are mostly a few pixels long, and the
// call and set-up cost more than the pixels.
// OnWindow: the caller has found the line not wholly off one side.
template <bool OnWindow = false>
inline __attribute__((always_inline)) void RampLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, double t0, double t1,
              const uint16_t ramp[17]);

void CameraPosition(Vec* out) {
  if (const CameraState* c = CameraGet(0)) *out = c->position;
}

}  // namespace

WeatherState& Weather() { return g_w; }

double WeatherWrap(double v) {
  if (v >= 1000.0) return v - 1000.0 * std::trunc(v * 0.001);
  if (v < 0.0) return v - 1000.0 * std::trunc(v * 0.001 - 1.0);
  return v;
}

void WeatherColoursBuild(int32_t nightVision) {
  const PixelFormat f = ViewFrameFormat();
  auto build = [&](const int base[3], uint16_t* ramp) {
    int r = base[0], g = base[1], b = base[2];
    if (nightVision) NightVisionColour(&r, &g, &b);
    ramp[0] = Pack(f, r, g, b);
    for (int i = 0; i <= 15; ++i) ramp[16 - i] = Pack(f, r * i >> 4, g * i >> 4, b * i >> 4);
  };
  build(kRain, g_w.rainRamp);
  build(kSnow, g_w.snowRamp);
}

void WeatherInit(Task* task) {
  g_w.drawn = 0;
  for (int k = 0; k < 2; ++k) {
    const int* c = k == 0 ? kRain : kSnow;
    g_glideNight[k][0] = c[0], g_glideNight[k][1] = c[1], g_glideNight[k][2] = c[2];
    NightVisionColour(&g_glideNight[k][0], &g_glideNight[k][1], &g_glideNight[k][2]);
  }
  g_w.rampsNightVision = 0;
  WeatherColoursBuild(0);
  ChannelsFor(ViewFrameFormat());
  task->run = &WeatherRun;
  task->draw = &WeatherDraw;
  task->destroy = &WeatherDestroy;
  for (Vec& p : g_w.particles) {
    p.x = RandomUnit() * 1000;
    p.y = RandomUnit() * 1000;
    p.z = RandomUnit() * 1000;
  }
  int i = 0;
  for (int a = -4; a <= 3; ++a)
    for (int b = -4; b <= 3; ++b)
      for (int c = -4; c <= 3; ++c) g_w.cells[i++] = Vec{a * 1000.0, b * 1000.0, c * 1000.0};
  g_w.count = kWeatherParticles;
  g_w.enabled = 0;
  MatIdentity(g_w.viewOrientation);
}

void WeatherSet(const Vec& wind, int32_t kind, double intensity) {
  g_w.wind = wind;
  g_w.kind = kind;
  double f = (g_w.lastCameraPos.z + 700000.0) * (1.0 / 700000.0);
  if (f < 0) f = 0;
  // The count is that of a pool of 18: an intensity above 1, or a camera
  // below z = 0, would ask for more particles than there are.
  const double n = f * intensity * kWeatherParticles;
  g_w.count = n >= kWeatherParticles ? kWeatherParticles : n > 0 ? int32_t(n) : 0;
}

void WeatherSetView(const Vec& velocity, const Matrix& orientation, int32_t nightVision) {
  g_w.cameraVelocity = velocity;
  g_w.viewOrientation = orientation;
  g_w.nightVision = nightVision;
}

void WeatherSetEnabled(int32_t on) { g_w.enabled = on ? 1 : 0; }

void WeatherRun(Task*) {
  if (g_w.drawn) {
    Vec camera = g_w.lastCameraPos;
    CameraPosition(&camera);
    VecSub(g_w.cameraDelta, camera, g_w.lastCameraPos);
    g_w.lastCameraPos = camera;
  }
  if (!g_w.enabled || g_w.count == 0 || g_w.kind == 0) return;
  const Vec& d = g_w.cameraDelta;
  const bool running = SchedIsRunning();
  for (int i = 0; i < g_w.count; ++i) {
    Vec& p = g_w.particles[i];
    if (!running) {
      VecSub(p, p, d);
    } else if (g_w.kind == 2) {
      const double z = p.z;
      p.x += (g_w.wind.x * 0.05 + std::sin((0.05 * i + 1) * z * 0.1 * 0.05) * 0.5) * 10 - d.x;
      p.y += (g_w.wind.y * 0.05 + std::cos((0.07 * i + 1) * z * 0.1 * 0.05) * 0.5) * 10 - d.y;
      p.z += 10 - d.z;
    } else {
      p.x += g_w.wind.x * 0.15 * 90 - d.x;
      p.y += g_w.wind.y * 0.15 * 90 - d.y;
      p.z += 90 - d.z;
    }
    p.x = WeatherWrap(p.x), p.y = WeatherWrap(p.y), p.z = WeatherWrap(p.z);
  }
}

namespace {

// What the streaks of one frame share.
struct StreakFrame {
  const Matrix& o;
  Vec S;
  double b, fx, fy;
  int32_t cx, cy;
  const uint16_t* ramp;
  const FxGlideHooks* glide;
  const int* glideColour;
};
struct StreakCounts {
  int32_t streaks, points;
};

// One cell's particles, worked out before any is drawn: the ends' window
// coordinates, the shade and which particles are in depth, off the window
// (wholly past one side) or single points.
struct CellEnds {
  int32_t x0[kPad], y0[kPad], x1[kPad], y1[kPad];
  double t[kPad];
  uint32_t in, off, same;
};

// The particles' view offsets, one array per axis; the padding is out of depth.
struct ParticleAxes {
  double x[kPad], y[kPad], z[kPad];
};

// Out of depth, the quotients are not used: divided by 1, never by 0.
inline __attribute__((always_inline)) void CellEndsPlain(const StreakFrame& f, const ParticleAxes& q, const Vec& O,
                                                         CellEnds* e) {
  const int32_t width = RasterCtx.width, height = RasterCtx.height;
  e->in = e->off = e->same = 0;
  for (int i = 0; i < kPad; ++i) {
    const double px = O.x + q.x[i], py = O.y + q.y[i], pz = O.z + q.z[i];
    const double ex = px + f.S.x, ey = py + f.S.y, ez = pz + f.S.z;
    const bool d = (pz > 20) & (pz < 4000) & (ez > 20) & (ez < 4000);
    const double pd = d ? pz : 1.0, ed = d ? ez : 1.0;
    const int32_t x0 = d ? f.cx + int32_t(f.fx * px / pd) : 0, y0 = d ? f.cy + int32_t(f.fy * -py / pd) : 0;
    const int32_t x1 = d ? f.cx + int32_t(f.fx * ex / ed) : 0, y1 = d ? f.cy + int32_t(f.fy * -ey / ed) : 0;
    e->x0[i] = x0, e->y0[i] = y0, e->x1[i] = x1, e->y1[i] = y1;
    e->t[i] = 1 - (1 - pz * 0.00025) * f.b;
    e->in |= uint32_t(d) << i;
    e->off |= uint32_t(((x0 < 0) & (x1 < 0)) | ((x0 >= width) & (x1 >= width)) | ((y0 < 0) & (y1 < 0)) |
                       ((y0 >= height) & (y1 >= height)))
              << i;
    e->same |= uint32_t((x0 == x1) & (y0 == y1)) << i;
  }
  e->in &= (1u << g_w.count) - 1;
}

#ifdef WEATHER_X86
// The same, four particles at a time: the same operations in the same order,
// so the same values.
__attribute__((target("avx2"))) void CellEndsAvx2(const StreakFrame& f, const ParticleAxes& q, const Vec& O,
                                                  CellEnds* e) {
  const __m256d ox = _mm256_set1_pd(O.x), oy = _mm256_set1_pd(O.y), oz = _mm256_set1_pd(O.z);
  const __m256d sx = _mm256_set1_pd(f.S.x), sy = _mm256_set1_pd(f.S.y), sz = _mm256_set1_pd(f.S.z);
  const __m256d fx = _mm256_set1_pd(f.fx), fy = _mm256_set1_pd(f.fy), near = _mm256_set1_pd(20),
                far = _mm256_set1_pd(4000), one = _mm256_set1_pd(1), fade = _mm256_set1_pd(0.00025),
                b = _mm256_set1_pd(f.b), neg = _mm256_set1_pd(-0.0);
  const __m128i cx = _mm_set1_epi32(f.cx), cy = _mm_set1_epi32(f.cy), zero = _mm_setzero_si128();
  const __m128i w = _mm_set1_epi32(RasterCtx.width), h = _mm_set1_epi32(RasterCtx.height);
  uint32_t in = 0, off = 0, same = 0;
  for (int i = 0; i < kPad; i += 4) {
    const __m256d px = _mm256_add_pd(ox, _mm256_loadu_pd(q.x + i)), py = _mm256_add_pd(oy, _mm256_loadu_pd(q.y + i)),
                  pz = _mm256_add_pd(oz, _mm256_loadu_pd(q.z + i));
    const __m256d ex = _mm256_add_pd(px, sx), ey = _mm256_add_pd(py, sy), ez = _mm256_add_pd(pz, sz);
    const __m256d d = _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(pz, near, _CMP_GT_OQ), _mm256_cmp_pd(pz, far, _CMP_LT_OQ)),
                                    _mm256_and_pd(_mm256_cmp_pd(ez, near, _CMP_GT_OQ), _mm256_cmp_pd(ez, far, _CMP_LT_OQ)));
    const __m256d pd = _mm256_blendv_pd(one, pz, d), ed = _mm256_blendv_pd(one, ez, d);
    const __m128i x0 = _mm_add_epi32(cx, _mm256_cvttpd_epi32(_mm256_div_pd(_mm256_mul_pd(fx, px), pd)));
    const __m128i y0 = _mm_add_epi32(cy, _mm256_cvttpd_epi32(_mm256_div_pd(_mm256_mul_pd(fy, _mm256_xor_pd(py, neg)), pd)));
    const __m128i x1 = _mm_add_epi32(cx, _mm256_cvttpd_epi32(_mm256_div_pd(_mm256_mul_pd(fx, ex), ed)));
    const __m128i y1 = _mm_add_epi32(cy, _mm256_cvttpd_epi32(_mm256_div_pd(_mm256_mul_pd(fy, _mm256_xor_pd(ey, neg)), ed)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(e->x0 + i), x0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(e->y0 + i), y0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(e->x1 + i), x1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(e->y1 + i), y1);
    _mm256_storeu_pd(e->t + i, _mm256_sub_pd(one, _mm256_mul_pd(_mm256_sub_pd(one, _mm256_mul_pd(pz, fade)), b)));
    const __m128i o = _mm_or_si128(
        _mm_or_si128(_mm_and_si128(_mm_cmplt_epi32(x0, zero), _mm_cmplt_epi32(x1, zero)),
                     _mm_andnot_si128(_mm_or_si128(_mm_cmpgt_epi32(w, x0), _mm_cmpgt_epi32(w, x1)), _mm_set1_epi32(-1))),
        _mm_or_si128(_mm_and_si128(_mm_cmplt_epi32(y0, zero), _mm_cmplt_epi32(y1, zero)),
                     _mm_andnot_si128(_mm_or_si128(_mm_cmpgt_epi32(h, y0), _mm_cmpgt_epi32(h, y1)), _mm_set1_epi32(-1))));
    const __m128i s = _mm_and_si128(_mm_cmpeq_epi32(x0, x1), _mm_cmpeq_epi32(y0, y1));
    in |= uint32_t(_mm256_movemask_pd(d)) << i;
    off |= uint32_t(_mm_movemask_ps(_mm_castsi128_ps(o))) << i;
    same |= uint32_t(_mm_movemask_ps(_mm_castsi128_ps(s))) << i;
  }
  e->in = in & ((1u << g_w.count) - 1), e->off = off, e->same = same;
}
#endif

// Each cell's particles in two passes: first every particle's ends and tests
// with no branch, so that the divisions of one particle overlap those of the
// next; then the particles in depth, in their order.
template <bool Avx2>
inline __attribute__((always_inline)) StreakCounts StreakCells(const StreakFrame& f) {
  StreakCounts c{0, 0};
  ParticleAxes q{};
  for (int i = 0; i < g_w.count; ++i)
    q.x[i] = g_w.viewParticles[i].x, q.y[i] = g_w.viewParticles[i].y, q.z[i] = g_w.viewParticles[i].z;
  CellEnds e;
  for (const Vec& cell : g_w.cells) {
    Vec centre = cell;
    centre.x += 500, centre.y += 500, centre.z += 500;
    const double depth = Rotate(centre, f.o).z;
    if (!(depth > -866 && depth < 4866)) continue;
    const Vec O = Rotate(cell, f.o);
#ifdef WEATHER_X86
    if constexpr (Avx2)
      CellEndsAvx2(f, q, O, &e);
    else
#endif
      CellEndsPlain(f, q, O, &e);
    FxCounts.weatherProjections += 2 * __builtin_popcount(e.in);
    c.streaks += __builtin_popcount(e.in & ~e.same);
    if (f.glide) {
      for (uint32_t m = e.in; m; m &= m - 1) {
        const int i = __builtin_ctz(m);
        if (e.same >> i & 1) {
          if (e.off >> i & 1) continue;
          ++c.points;
          const int T = std::clamp(int(e.t[i] * 16), 0, 15);
          f.glide->point(e.x0[i], e.y0[i], f.glideColour[0], f.glideColour[1], f.glideColour[2], 255 - 16 * T);
        } else {
          f.glide->line(e.x0[i], e.y0[i], e.x1[i], e.y1[i], f.glideColour[0], f.glideColour[1], f.glideColour[2], 0.0,
                        255 - 255 * e.t[i]);
        }
      }
      continue;
    }
    // A point off the window is off one side too: only what may show is drawn.
    const uint32_t shown = e.in & ~e.off;
    c.points += __builtin_popcount(shown & e.same);
    if (!RasterCtx.rows) continue;
    for (uint32_t m = shown; m; m &= m - 1) {
      const int i = __builtin_ctz(m);
      if (e.same >> i & 1) {
        uint16_t& px = reinterpret_cast<uint16_t*>(RasterCtx.rows[e.y0[i]])[e.x0[i]];
        px = Keep(px, std::clamp(int(e.t[i] * 16), 0, 15), f.ramp);
      } else {
        RampLine<true>(e.x0[i], e.y0[i], e.x1[i], e.y1[i], 1.0, e.t[i], f.ramp);
      }
    }
  }
  return c;
}

#ifdef WEATHER_X86
__attribute__((target("avx2"))) StreakCounts StreakCellsAvx2(const StreakFrame& f) { return StreakCells<true>(f); }
bool VectorCellsAvailable() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}
#else
StreakCounts StreakCellsAvx2(const StreakFrame& f) { return StreakCells<false>(f); }
bool VectorCellsAvailable() { return false; }
#endif
StreakCounts StreakCellsPlain(const StreakFrame& f) { return StreakCells<false>(f); }
bool g_vectorCells = VectorCellsAvailable();

}  // namespace

void WeatherDraw(Task*) {
  if (g_w.nightVision != g_w.rampsNightVision) {
    g_w.rampsNightVision = g_w.nightVision;
    WeatherColoursBuild(g_w.nightVision);
  }
  const ViewState* v = ViewGetCamera();
  if (!v) return;
  g_w.drawn = 1;
  const int32_t cx = (v->x1 - v->x0 + 1) >> 1, cy = (v->y1 - v->y0 + 1) >> 1;
  FxCounts.weatherKind = g_w.kind;
  FxCounts.weatherCount = g_w.count;
  if (v->filled || !g_w.enabled || g_w.count == 0 || g_w.kind == 0) return;
  ChannelsFor(ViewFrameFormat());
  const Matrix& o = ViewProjection.cameraOrientation;
  const Vec& cv = g_w.cameraVelocity;
  const double speed = VecLength(cv);
  Vec S;
  double b;
  const uint16_t* ramp;
  const int* glideColour;
  const bool snow = g_w.kind == 2;
  if (!snow) {
    S = Vec{g_w.wind.x * 0.15 * 90 - 5 * cv.x, g_w.wind.y * 0.15 * 90 - 5 * cv.y, 90 - 5 * cv.z};
    const double len = VecLength(S);
    if (len != 0) VecScale(S, 1.0 / len);
    const Vec D = S;
    S = Rotate(S, o);
    VecScale(S, speed * 0.5 + 120);
    Vec forward{g_w.viewOrientation.m[2][0], g_w.viewOrientation.m[2][1], g_w.viewOrientation.m[2][2]};
    const double fl = VecLength(forward);
    if (fl != 0) VecScale(forward, 1.0 / fl);
    const double theta = std::acos(std::clamp(D.x * forward.x + D.y * forward.y + D.z * forward.z, -1.0, 1.0));
    double u = (theta / kPi - 0.5) * 0.8;
    if (u < 0) u = -u * 0.5;
    b = u + 0.1;
    ramp = g_w.rainRamp;
    glideColour = g_w.nightVision ? g_glideNight[0] : kRain;
  } else {
    S = Vec{cv.x * -0.2, cv.y * -0.2, cv.z * -0.2};
    S = Rotate(S, o);
    b = std::max(1 - speed * 0.002, 0.05);
    ramp = g_w.snowRamp;
    glideColour = g_w.nightVision ? g_glideNight[1] : kSnow;
  }
  for (int i = 0; i < g_w.count; ++i) g_w.viewParticles[i] = Rotate(g_w.particles[i], o);
  const FxGlideHooks* glide = FxGlide();
  const int32_t width = RasterCtx.width, height = RasterCtx.height;
  const bool streaks = S.x != 0 || S.y != 0 || S.z != 0;
  const double fx = ViewProjection.scaleX, fy = ViewProjection.scaleY;
  int32_t streaksDrawn = 0, pointsDrawn = 0;
  auto project = [&](const Vec& p, int32_t* x, int32_t* y) {
    ++FxCounts.weatherProjections;
    *x = cx + int32_t(fx * p.x / p.z);
    *y = cy + int32_t(fy * -p.y / p.z);
  };
  auto onScreen = [&](int32_t x, int32_t y) { return x >= 0 && y >= 0 && x < width && y < height; };
  auto point = [&](int32_t x, int32_t y, int T) {
    ++pointsDrawn;
    if (glide) {
      glide->point(x, y, glideColour[0], glideColour[1], glideColour[2], 255 - 16 * T);
    } else if (RasterCtx.rows) {
      uint16_t& px = reinterpret_cast<uint16_t*>(RasterCtx.rows[y])[x];
      px = Keep(px, T, ramp);
    }
  };
  if (!streaks) {
    for (const Vec& cell : g_w.cells) {
      Vec centre = cell;
      centre.x += 500, centre.y += 500, centre.z += 500;
      const double depth = Rotate(centre, o).z;
      if (!(depth > -866 && depth < 4866)) continue;
      const Vec O = Rotate(cell, o);
      for (int i = 0; i < g_w.count; ++i) {
        const Vec& q = g_w.viewParticles[i];
        const Vec P{O.x + q.x, O.y + q.y, O.z + q.z};
        if (P.z > 20 && P.z < 4000) {
          int32_t x, y;
          project(P, &x, &y);
          if (onScreen(x, y)) point(x, y, std::clamp(int((1 - (1 - P.z * 0.00025) * b) * 16), 0, 15));
        }
      }
    }
  } else {
    const StreakFrame sf{o, S, b, fx, fy, cx, cy, ramp, glide, glideColour};
    const StreakCounts n = g_vectorCells ? StreakCellsAvx2(sf) : StreakCellsPlain(sf);
    streaksDrawn += n.streaks, pointsDrawn += n.points;
  }
  FxCounts.weatherStreaks += streaksDrawn;
  FxCounts.weatherPoints += pointsDrawn;
}

void WeatherDestroy(Task*) {}

bool WeatherUseVectorCells(bool on) {
  const bool was = g_vectorCells;
  g_vectorCells = on && VectorCellsAvailable();
  return was;
}

void RampLineDraw(int32_t x0, int32_t y0, int32_t x1, int32_t y1, double t0, double t1,
                  const uint16_t ramp[17]) {
  if (!RasterCtx.rows || !ramp) return;
  ChannelsFor(ViewFrameFormat());
  RampLine(x0, y0, x1, y1, t0, t1, ramp);
}

namespace {

// The line's pixels from major coordinate a to aLast; one copy for each
// major axis, so the loop keeps its masks, tables and counters in registers.
// Inside: both ends lie in the window, and so does every pixel between them
// (the minor coordinate never passes the far end's), so none is tested.
template <bool AlongX, bool Inside, bool Packed>
inline __attribute__((always_inline)) void RampPixels(int32_t a, int32_t aLast, int32_t m, int64_t error,
                                                      int64_t major, int64_t minor, int32_t minorStep, double T0,
                                                      double step, int32_t aStart, const uint16_t* ramp) {
  const int32_t width = RasterCtx.width, height = RasterCtx.height;
  const uint32_t mr = g_ch.mask[0], mg = g_ch.mask[1], mb = g_ch.mask[2];
  const int sr = g_ch.format.redShift, sg = g_ch.format.greenShift, sb = g_ch.format.blueShift;
  const uint16_t *tr = g_ch.scale[0], *tg = g_ch.scale[1], *tb = g_ch.scale[2];
  uint8_t* const* rows = RasterCtx.rows;
  for (; a <= aLast; ++a) {
    // From the first end, counting the pixels stepped over.
    const double t = T0 + step * double(int64_t(a) - aStart);
    const int32_t x = AlongX ? a : m, y = AlongX ? m : a;
    if (Inside || (x >= 0 && y >= 0 && x < width && y < height)) {
      uint16_t& px = reinterpret_cast<uint16_t*>(rows[y])[x];
      const int k = std::clamp(int(t), 0, 15);
      const uint32_t p = px;
      if constexpr (Packed) {
        px = uint16_t(ramp[k] + PackedKeep(p, uint32_t(k)));
      } else {
        const int i = k * 64;
        px = uint16_t(ramp[k] + (tr[i + ((p & mr) >> sr)] | tg[i + ((p & mg) >> sg)] | tb[i + ((p & mb) >> sb)]));
      }
    }
    // A choice of values, not a branch: the minor steps of short streaks
    // follow no pattern the processor could learn.
    error -= minor;
    const bool wrap = error < 1;
    error += wrap ? major : 0;
    m += wrap ? minorStep : 0;
  }
}

template <bool Packed>
inline __attribute__((always_inline)) void RampSpan(bool inside, bool alongX, int32_t a, int32_t aEnd,
                                                    int32_t majorLast, int32_t m, int64_t error, int64_t major,
                                                    int64_t minor, int32_t minorStep, double T0, double step,
                                                    int32_t aStart, const uint16_t* ramp) {
  if (inside) {
    if (alongX)
      RampPixels<true, true, Packed>(a, aEnd, m, error, major, minor, minorStep, T0, step, aStart, ramp);
    else
      RampPixels<false, true, Packed>(a, aEnd, m, error, major, minor, minorStep, T0, step, aStart, ramp);
  } else if (alongX) {
    RampPixels<true, false, Packed>(a, std::min(aEnd, majorLast), m, error, major, minor, minorStep, T0, step, aStart,
                                    ramp);
  } else {
    RampPixels<false, false, Packed>(a, std::min(aEnd, majorLast), m, error, major, minor, minorStep, T0, step, aStart,
                                     ramp);
  }
}

template <bool OnWindow>
inline __attribute__((always_inline)) void RampLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, double t0,
                                                    double t1, const uint16_t ramp[17]) {
  if (!RasterCtx.rows) return;
  const int32_t width = RasterCtx.width, height = RasterCtx.height;
  // A transparency below 0 would index before the scaling tables: taken as 0.
  double T0 = std::clamp(t0 * 16, 0.0, 15.0), T1 = std::clamp(t1 * 16, 0.0, 15.0);
  // One branch for the four sides (most streaks off the window are off one).
  if (!OnWindow && (((x0 < 0) & (x1 < 0)) | ((x0 >= width) & (x1 >= width)) | ((y0 < 0) & (y1 < 0)) |
                    ((y0 >= height) & (y1 >= height))))
    return;
  const int64_t dx = std::llabs(int64_t(x1) - x0), dy = std::llabs(int64_t(y1) - y0);
  const bool alongX = dx > dy;
  // Step from the end with the smaller major coordinate.
  if ((alongX && x1 < x0) || (!alongX && y1 < y0)) {
    std::swap(x0, x1), std::swap(y0, y1), std::swap(T0, T1);
  }
  const int64_t major = alongX ? dx : dy, minor = alongX ? dy : dx;
  const int32_t minorStep = alongX ? (y1 >= y0 ? 1 : -1) : (x1 >= x0 ? 1 : -1);
  const int32_t majorLast = alongX ? width - 1 : height - 1;
  // Most streaks are one or two steps long: a division by 1 or 2 is exact
  // as a multiplication, the same value without the divider's wait.
  const double diff = T1 - T0;
  const double step = major == 1 ? diff : major == 2 ? diff * 0.5 : major ? diff / double(major) : 0.0;
  int64_t error = (major + 1) / 2;
  int32_t a = alongX ? x0 : y0, m = alongX ? y0 : x0;
  const int32_t aEnd = alongX ? x1 : y1;
  const int32_t aStart = a;
  if (a < 0 && major > 0) {
    // Pixels before the window are stepped over at once, not one by one: the
    // error term after k steps is e0 - k minor + n major with n the wraps.
    const int64_t k = std::min<int64_t>(-int64_t(a), int64_t(aEnd) - a + 1);
    const int64_t over = k * minor - error + 1;
    const int64_t n = over > 0 ? (over + major - 1) / major : 0;
    error = error - k * minor + n * major;
    m = int32_t(m + n * minorStep);
    a = int32_t(a + k);
  }
  const bool inside = uint32_t(x0) < uint32_t(width) && uint32_t(x1) < uint32_t(width) &&
                      uint32_t(y0) < uint32_t(height) && uint32_t(y1) < uint32_t(height);
  if (g_ch.packed)
    RampSpan<true>(inside, alongX, a, aEnd, majorLast, m, error, major, minor, minorStep, T0, step, aStart, ramp);
  else
    RampSpan<false>(inside, alongX, a, aEnd, majorLast, m, error, major, minor, minorStep, T0, step, aStart, ramp);
}

}  // namespace
