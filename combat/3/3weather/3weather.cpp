#include "3weather/3weather.h"

#include <algorithm>
#include <cmath>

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

WeatherState g_w{};
int g_glideNight[2][3];  // the Glide colours of rain and snow in night vision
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

Vec Rotate(const Vec& v, const Matrix& m) {
  return Vec{v.x * m.m[0][0] + v.y * m.m[0][1] + v.z * m.m[0][2],
             v.x * m.m[1][0] + v.y * m.m[1][1] + v.z * m.m[1][2],
             v.x * m.m[2][0] + v.y * m.m[2][1] + v.z * m.m[2][2]};
}

// RampLineDraw once the blends are built for the frame's format. Inlined
// into the weather's loop: its streaks are mostly a few pixels long, and the
// call and set-up cost more than the pixels.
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
  for (const Vec& cell : g_w.cells) {
    Vec centre = cell;
    centre.x += 500, centre.y += 500, centre.z += 500;
    const double depth = Rotate(centre, o).z;
    if (!(depth > -866 && depth < 4866)) continue;
    const Vec O = Rotate(cell, o);
    for (int i = 0; i < g_w.count; ++i) {
      const Vec& q = g_w.viewParticles[i];
      const Vec P{O.x + q.x, O.y + q.y, O.z + q.z};
      // The shade is worked out only for particles in depth: most are not.
      auto shade = [&](double* t) {
        *t = 1 - (1 - P.z * 0.00025) * b;
        return std::clamp(int(*t * 16), 0, 15);
      };
      double t;
      if (!streaks) {
        if (P.z > 20 && P.z < 4000) {
          int32_t x, y;
          project(P, &x, &y);
          if (onScreen(x, y)) point(x, y, shade(&t));
        }
        continue;
      }
      const Vec E{P.x + S.x, P.y + S.y, P.z + S.z};
      if (!(P.z > 20 && P.z < 4000 && E.z > 20 && E.z < 4000)) continue;
      // Both ends in one vector division: the same quotients, half the divides.
      FxCounts.weatherProjections += 2;
      const V4 quot = V4{fx * P.x, fy * -P.y, fx * E.x, fy * -E.y} / V4{P.z, P.z, E.z, E.z};
      const int32_t x0 = cx + int32_t(quot[0]), y0 = cy + int32_t(quot[1]);
      const int32_t x1 = cx + int32_t(quot[2]), y1 = cy + int32_t(quot[3]);
      const int T = shade(&t);
      if (x0 == x1 && y0 == y1) {
        if (onScreen(x0, y0)) point(x0, y0, T);
        continue;
      }
      ++streaksDrawn;
      if (glide)
        glide->line(x0, y0, x1, y1, glideColour[0], glideColour[1], glideColour[2], 0.0, 255 - 255 * t);
      else
        RampLine(x0, y0, x1, y1, 1.0, t, ramp);
    }
  }
  FxCounts.weatherStreaks += streaksDrawn;
  FxCounts.weatherPoints += pointsDrawn;
}

void WeatherDestroy(Task*) {}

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

inline __attribute__((always_inline)) void RampLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, double t0,
                                                    double t1, const uint16_t ramp[17]) {
  if (!RasterCtx.rows) return;
  const int32_t width = RasterCtx.width, height = RasterCtx.height;
  // A transparency below 0 would index before the scaling tables: taken as 0.
  double T0 = std::clamp(t0 * 16, 0.0, 15.0), T1 = std::clamp(t1 * 16, 0.0, 15.0);
  // One branch for the four sides (most streaks off the window are off one).
  if (((x0 < 0) & (x1 < 0)) | ((x0 >= width) & (x1 >= width)) | ((y0 < 0) & (y1 < 0)) |
      ((y0 >= height) & (y1 >= height)))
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
