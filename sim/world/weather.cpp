/*
 * Answers questions about the air at a place: wind, rain, visibility and temperature, worked out
 * from the state that WorldConditionsApply fills. WeatherWindAt sums the region wind varied by
 * GustingWind with the vertical air and turbulence that WeatherLocalAir derives from ground, cloud
 * and time of day. Random oscillators on the game clock drive the changes, and their values are
 * cached by time so that queries at one instant agree. WeatherOscillatorsInit must run before the
 * first wind query, and WeatherTemperaturesLoad before the temperatures or hour jitters are used.
 */
#include "world/weather.h"

#include <cmath>
#include <cstring>

#include "atc/random.h"
#include "config/config.h"
#include "res/resacc.h"
#include "res/resfile.h"
#include "shell/gametime.h"
#include "terrain/ground.h"
#include "world/worldcond.h"

namespace {

constexpr float kTwoPi = 6.2831853f;

WeatherOscillator g_osc[kOscCount];
// The last value of each oscillator and its time: queries at one game time
// (all the aircraft of a physics step) share it.
struct OscCache {
  // A fresh entry has t = 0, which is also a possible game time, so the flag tells the two apart.
  bool valid = false;
  float t = 0.0f, value = 0.0f;
} g_oscCache[kOscCount];
const float kPeriods[kOscCount][2] = {{0.2f, 10.0f}, {0.2f, 10.0f}, {10.0f, 45.0f}, {30.0f, 120.0f}, {0.2f, 10.0f}};

// The surface blend of the local air (one for the whole program).
struct Blend {
  // current is the surface class a fade leaves, and the class under the queried place is the one
  // it approaches. start can be moved to turn a running fade round.
  bool active = false;
  int current = 1;
  double start = 0.0;
} g_blend;

// The table of the sky resource, plus fraction: the random point between low and high, drawn once
// per load so that repeated queries agree.
struct Temperatures {
  float dayJitter = 0.0f, nightJitter = 0.0f;
  float low[6] = {}, high[6] = {};
  float fraction = 0.0f;
} g_temps;

float g_windResult[3];
float g_cloudResult[3];

WeatherGroundFn g_ground = TerrainGroundHeight;
double DefaultClock() { return g_gameClock.time; }
WeatherClockFn g_clock = DefaultClock;
int g_turbulenceOverride = -1;

// Scales 31 random bits to 0..1. The largest values round up in float, so exactly 1.0 can come
// out.
float Random01() { return float(RandomNext() & 0x7FFFFFFF) / 2147483648.0f; }

bool TurbulenceOn() {
  if (g_turbulenceOverride >= 0) return g_turbulenceOverride != 0;
  return WorldGetConditions()->TurbulenceOn != 0;
}

// The region wind with its gust and veer (kept for the game time it was made at).
struct Gusting {
  bool valid = false;
  float t = 0.0f, gust = 1.0f, c = 1.0f, s = 0.0f;
} g_gusting;

// Scales the wind by 0.8 to 1.2 and turns it by up to 5 degrees either way. The cache holds just
// the factors; the wind itself is read from the state at each call, so a changed region wind shows
// at once.
void GustingWind(float v[3]) {
  const WeatherState& w = *WorldWeatherState();
  const float t = float(g_clock());
  if (!g_gusting.valid || g_gusting.t != t) {
    const float gust = 1.0f + 0.2f * WeatherOscillatorValue(kOscGust);
    const float veer = WeatherOscillatorValue(kOscVeer) * 0.0872664600610733f;
    // The angle passes through whole 16-bit steps: a full veer of 0.08727 rad becomes 910 steps,
    // about 4.999 degrees.
    const int32_t a16 = int32_t(veer / kTwoPi * 65535.0f);
    const float r = float(a16) * kTwoPi / 65536.0f;
    g_gusting = Gusting{true, t, gust, std::cos(r), std::sin(r)};
  }
  const float x = w.wind[0] * g_gusting.gust, y = w.wind[1] * g_gusting.gust;
  v[0] = x * g_gusting.c - y * g_gusting.s;
  v[1] = x * g_gusting.s + y * g_gusting.c;
  v[2] = w.wind[2] * g_gusting.gust;
}

// The field of the turbulence at (x, y, z) for a wave number k:
//   d = -sin(q k (x + y)) cos(k (x + y))
//   (d a (cos k(x + z) + sin ky), d a (sin k(y + z) + cos kx), d sin(k(x + y) + 5 k z)).
// The sums of angles come from the sines and cosines of kx, ky and kz (and 5kz
// by its multiple-angle form): four calls instead of seven, as every aircraft
// asks for it every physics step.
void Field(const float p[3], float k, float a, float q, float out[3]) {
  const float x = p[0], y = p[1], z = p[2];
  float sx, cx, sy, cy, sz, cz;
  ::sincosf(k * x, &sx, &cx);
  ::sincosf(k * y, &sy, &cy);
  ::sincosf(k * z, &sz, &cz);
  const float sA = sx * cy + cx * sy, cA = cx * cy - sx * sy;
  const float d = -std::sin(q * k * (x + y)) * cA;
  const float s2 = sz * sz, c2 = cz * cz;
  // sin 5a = 16s^5 - 20s^3 + 5s with a = kz, and the cosine has the same polynomial. At a = 90
  // degrees this gives 16 - 20 + 5 = 1, which is sin 450.
  const float s5 = sz * (16.0f * s2 * s2 - 20.0f * s2 + 5.0f), c5 = cz * (16.0f * c2 * c2 - 20.0f * c2 + 5.0f);
  out[0] = d * a * ((cx * cz - sx * sz) + sy);
  out[1] = d * a * ((sy * cz + cy * sz) + cx);
  out[2] = d * (sA * c5 + cA * s5);
}

void AddScaled(float to[3], const float v[3], float s) {
  for (int i = 0; i < 3; ++i) to[i] += v[i] * s;
}

// The lift and sink of a cloud layer at height z for a strength A.
float CloudProfile(float a, float z) {
  const WeatherState& w = *WorldWeatherState();
  const float b = w.cloudBase, u = w.cloudTop;
  if (z < b) {
    // A base at or below sea level has no layer beneath it to grow through.
    return b > 0.0f ? a * (1.0f - (b - z) / b) : 0.0f;
  }
  if (z < u + 50.0f) return a * (1.0f - (z - b) / (u + 50.0f - b));
  if (z < u + 100.0f) return -a * (z - (u + 50.0f)) / 50.0f;
  if (z < u + 150.0f) return -a * (1.0f - (z - (u + 100.0f)) / 50.0f);
  return 0.0f;
}

}  // namespace

// Null restores the default here and in WeatherSetClock, so neither pointer is ever null when
// called.
void WeatherSetGround(WeatherGroundFn ground) { g_ground = ground ? ground : TerrainGroundHeight; }
void WeatherSetClock(WeatherClockFn clock) { g_clock = clock ? clock : DefaultClock; }
void WeatherSetTurbulenceOverride(int on) { g_turbulenceOverride = on; }

// Starts and periods of zero make each wave draw new values at the first query after time 0. The
// caches must go too, or a query at an unchanged game time would return the previous flight's
// value.
void WeatherOscillatorsInit() {
  std::memset(g_osc, 0, sizeof g_osc);
  for (int i = 0; i < kOscCount; ++i) g_osc[i].minPeriod = kPeriods[i][0], g_osc[i].maxPeriod = kPeriods[i][1];
  for (OscCache& c : g_oscCache) c = OscCache{};
  g_gusting = Gusting{};
  g_blend = Blend{};
}

// Blends two sine waves of random period and strength into a value within -1..1. The periods must
// have been set by WeatherOscillatorsInit: with both limits zero the phase would be 0 / 0.
float WeatherOscillatorValue(int i) {
  if (i < 0 || i >= kOscCount) return 0.0f;
  WeatherOscillator& o = g_osc[i];
  const float t = float(g_clock());
  OscCache& cache = g_oscCache[i];
  if (cache.valid && cache.t == t) return cache.value;
  // A wave is redrawn once its period has passed, when its sine is back near zero, and the new one
  // starts at zero. The second wave has half the strength range of the first.
  if (t - o.start1 > o.period1) {
    o.start1 = t;
    o.period1 = Random01() * (o.maxPeriod - o.minPeriod) + o.minPeriod;
    o.amplitude1 = 1.0f - Random01() * 2.0f;
  }
  if (t - o.start2 > o.period2) {
    o.start2 = t;
    o.period2 = Random01() * (o.maxPeriod - o.minPeriod) + o.minPeriod;
    o.amplitude2 = (1.0f - Random01() * 2.0f) * 0.5f;
  }
  const float sum = std::fabs(o.amplitude1) + std::fabs(o.amplitude2);
  float value = 0.0f;
  // Dividing by the summed strengths keeps the result within -1..1. Both are zero before the first
  // draw, hence the test.
  if (sum != 0.0f)
    value = (std::sin(kTwoPi * (t - o.start1) / o.period1) * o.amplitude1 +
             std::sin(kTwoPi * (t - o.start2) / o.period2) * o.amplitude2) /
            sum;
  cache = OscCache{true, t, value};
  return value;
}

void WeatherWindAtAltitude(float z, float out[3]) {
  const WeatherState& w = *WorldWeatherState();
  float v[3];
  GustingWind(v);
  const float s = w.windSpeed;
  if (s > 0.05f) {
    // Wind strengthens with height above the airport. At 10.16 m/s and 1000 m up: 10.16 + (0.4 * 3
    // * 0.508 + 1.016) = 11.79 m/s, so the vector grows by 1.16. The clamp stops it reversing far
    // below or passing 55.88 m/s.
    float s2 = s + (s / 25.4f * 3.0f * 0.508f + 1.016f) * (z - w.airportElevation) / 1000.0f;
    s2 = s2 < 0.0f ? 0.0f : s2 > 55.88f ? 55.88f : s2;
    for (float& c : v) c *= s2 / s;
  }
  std::memcpy(out, v, sizeof v);
}

// Gives the rising or sinking air in V and the turbulence in T, both zero when the turbulence
// option is off. Each query can also start, turn or end the shared surface fade, so the order of
// queries matters.
void WeatherLocalAir(const float p[3], float T[3], float V[3]) {
  for (int i = 0; i < 3; ++i) T[i] = V[i] = 0.0f;
  if (!TurbulenceOn()) return;
  const WeatherState& w = *WorldWeatherState();
  float n[3] = {0.0f, 0.0f, 1.0f};
  int c = 0;
  const float g = g_ground(p, n, &c);
  const float h = p[2] - g;
  WeatherWindAtAltitude(p[2], g_cloudResult);
  const float* W = g_cloudResult;
  // Negative when the wind blows into the slope, which then lifts. Wind (10, 0, 0) on a normal of
  // (-0.1, 0, 0.995) gives -1, and at 165 m above the ground half of that, 0.5 m/s, is added as
  // lift.
  const float nW = n[0] * W[0] + n[1] * W[1] + n[2] * W[2];
  const float J = h < 330.0f ? h / 330.0f : 1.0f - (660.0f - h) / 330.0f;
  const int phase = w.phase;
  const double t = g_clock();

  // Vertical air.
  if (w.precipitation != 0.0f) {
    V[2] = CloudProfile(5.55f * w.precipitation, p[2]) * WeatherOscillatorValue(kOscCloudLift);
  } else if (phase >= 1 && phase <= 5) {
    const bool day = phase <= 3;
    // Class 1 is the surface that moves the air: water by day, and outside phases 1 to 3 ground
    // class 2 as well.
    const int cls = c == 1 || (!day && c == 2) ? 1 : 2;
    if (!g_blend.active && cls != g_blend.current) {
      g_blend.start = t;
      g_blend.active = true;
    }
    float f = 1.0f;
    if (g_blend.active) {
      if (t - g_blend.start > 10.0) {
        g_blend.current = cls;
        g_blend.active = false;
      } else if (cls == g_blend.current) {
        g_blend.current = g_blend.current == 1 ? 2 : 1;
        // Returning to the old surface mid-fade mirrors the elapsed time so the strength doesn't
        // jump. Turning back 3 s after leaving class 1: f was 1 - 0.3 = 0.7; the elapsed time
        // becomes 7 s and f = 0.7 again, now rising.
        g_blend.start = 2.0 * t - 10.0 - g_blend.start;
      }
    }
    if (g_blend.active) {
      const float r = float((t - g_blend.start) / 10.0);
      f = cls == 1 ? r : 1.0f - r;
    }
    if (h < 2800.0f && (g_blend.active || cls == 1)) {
      // The effect peaks at 300 m above the surface and ends at 2800 m. At 100 m by day over water
      // it gives -1.1 / 3, about -0.37 m/s.
      const float profile = h < 300.0f ? h / 300.0f : 1.0f - (h - 300.0f) / 2500.0f;
      V[2] += (day ? -1.0f : 1.0f) * profile * 1.1f * f;
    }
  }
  if (h < 660.0f) V[2] += -nW * J;
  V[2] *= 1.0f + 0.25f * WeatherOscillatorValue(kOscLiftScale);

  // Turbulence.
  float F[3];
  if (w.kind != 0) {
    Field(p, 0.01f, 0.2f, 0.95f, F);
    // The strength follows the precipitation, so a dry cloud layer adds no turbulence here.
    AddScaled(T, F, CloudProfile(5.55f * w.precipitation, p[2]));
  } else if (phase >= 1 && phase <= 3) {
    // Clear daytime air is roughest at 330 m, where both branches give 1, and calms to nothing at
    // 1666 m.
    const float s = h < 330.0f ? h / 330.0f : h <= 1666.0f ? (1666.0f - h) / 1336.0f : 0.0f;
    Field(p, 0.01f, 0.2f, 0.95f, F);
    AddScaled(T, F, 1.375f * s);
  }
  if (h < 2800.0f) {
    const bool surface = ((phase == 1 || phase == 2) && c == 1) || (phase >= 3 && phase <= 5 && (c == 1 || c == 2));
    if (surface) {
      if (phase <= 2) Field(p, 0.01f, 0.2f, 0.95f, F);
      else Field(p, 0.015f, 0.22f, 0.97f, F);
      const float s = h < 300.0f ? (300.0f - h) / 300.0f : 1.0f - (h - 300.0f) / 2500.0f;
      AddScaled(T, F, 1.375f * s);
    }
  }
  const float slope = -nW;
  if (w.windSpeed > 0.05f && slope > 0.0f && h < 660.0f) {
    Field(p, 0.008f, 0.24f, 0.9f, F);
    AddScaled(T, F, 2.0f * slope * J);
  }
  // One factor scales the summed turbulence and swings through zero, so the shaking fades and
  // reverses together on the three axes.
  const float churn = WeatherOscillatorValue(kOscChurn);
  for (int i = 0; i < 3; ++i) T[i] *= churn;
}

const float* WeatherWindAt(const float* p) {
  const WeatherState& w = *WorldWeatherState();
  if (!p) {
    std::memcpy(g_windResult, w.wind, sizeof g_windResult);
    return g_windResult;
  }
  float T[3], V[3], v[3];
  WeatherLocalAir(p, T, V);
  // The wind's growth with height is not part of this sum; it reaches the result through the slope
  // lift in WeatherLocalAir.
  GustingWind(v);
  for (int i = 0; i < 3; ++i) g_windResult[i] = v[i] + V[i] + T[i];
  return g_windResult;
}

float WeatherRainAtAltitude(float z) {
  const WeatherState& w = *WorldWeatherState();
  if (z < w.cloudBase) return w.precipitation;
  // The equality test prevents 0 / 0 for a layer without thickness.
  if (z > w.cloudTop || w.cloudTop == w.cloudBase) return 0.0f;
  return w.precipitation * (w.cloudTop - z) / (w.cloudTop - w.cloudBase);
}

// Takes the clear share of the air, 1 for none of it obscured, and returns a step. The comparisons
// are strict: haze 0.2 leaves 0.8 and gives 20.
float VisibilityClass(float v) {
  if (v > 0.95f) return 30.0f;
  if (v > 0.7f) return 20.0f;
  if (v > 0.45f) return 10.0f;
  if (v > 0.2f) return 5.0f;
  return 1.0f;
}

float WeatherVisibilityAt(float z) {
  const WeatherState& w = *WorldWeatherState();
  // Fog comes first because it hides everything below its top whatever the cloud kind. In kind 4
  // the rain decides below the base, and above the top the haze does.
  if (w.groundFog && z < w.cloudTop) return 0.0f;
  if (w.kind == 4 && z <= w.cloudTop) return z > w.cloudBase ? 0.0f : VisibilityClass(1.0f - w.precipitation);
  return VisibilityClass(1.0f - WorldGetConditions()->Haze);
}

float WeatherVisibility(const Airport* airport) {
  if (!airport) return 20.0f;
  float c[3];
  AirportGetCenter(airport, c);
  return WeatherVisibilityAt(c[2]);
}

void WeatherTemperatureAt(float z, float* temperature, float* dewPoint) {
  const WeatherState& w = *WorldWeatherState();
  const int phase = w.phase % 6;
  const float low = g_temps.low[phase], high = g_temps.high[phase];
  // Cooling stops at 1000 m, so a place at 2000 m gets the same 10 degrees off.
  const float lapse = z <= 1000.0f ? -10.0f * z / 1000.0f : -10.0f;
  float e = 1.0f;
  switch (w.kind) {
    case 1: e = z < w.cloudBase ? 0.95f : 1.0f; break;
    case 2: e = z < w.cloudBase ? 0.9f : 1.0f; break;
    case 3: e = z < w.cloudBase ? 0.75f : 1.0f; break;
    case 4: e = z < w.cloudTop ? 0.5f : 1.0f; break;
    default: break;
  }
  // Cloud narrows the rise above the low. With low 10, high 20 and fraction 0.5 at sea level, a
  // clear sky gives 15 and kind 4 below its top 12.5.
  const float temp = low + lapse + g_temps.fraction * e * (high - low);
  if (temperature) *temperature = temp;
  if (!dewPoint) return;
  float humidity = WorldGetConditions()->Haze * 0.5f + 0.05f;
  const bool below = z < w.cloudBase;
  switch (w.kind) {
    case 1:
    case 2: humidity += below ? 0.2f : 0.1f; break;
    case 3: humidity += below ? 0.3f : 0.2f; break;
    case 4:
      if (below) humidity = w.precipitation >= 0.01f ? 1.0f : 0.8f;
      else if (z <= w.cloudTop) humidity = 1.0f;
      else humidity += 0.2f;
      break;
    default: break;
  }
  // Has to follow the switch, since fog overrides the humidity of the cloud kind: the dew point
  // then equals the temperature.
  if (w.groundFog && z < w.cloudTop) humidity = 1.0f;
  *dewPoint = humidity * temp;
}

void WeatherTemperature(const Airport* airport, float* temperature, float* dewPoint) {
  // Without an airport both outputs keep what the caller put there.
  if (!airport) return;
  float c[3];
  AirportGetCenter(airport, c);
  WeatherTemperatureAt(c[2], temperature, dewPoint);
}

// The sky resource file must be open. If the resource can't be locked, the table and jitters stay
// zero and the hour is not varied.
void WeatherTemperaturesLoad() {
  constexpr uint32_t kId = 28262;
  g_temps = Temperatures{};
  if (const auto* p = static_cast<const uint8_t*>(ResLock(kId))) {
    // Read only as far as the resource goes: 2 jitters and 6 pairs.
    const uint32_t size = ResSize(kId);
    float values[14] = {};
    for (uint32_t i = 0; i < 14 && 4 * i + 4 <= size; ++i) {
      const uint32_t u = ResLe32(p + 4 * i);
      std::memcpy(&values[i], &u, 4);
    }
    g_temps.dayJitter = values[0];
    g_temps.nightJitter = values[1];
    for (int i = 0; i < 6; ++i) g_temps.low[i] = values[2 + 2 * i], g_temps.high[i] = values[3 + 2 * i];
    ResUnlockById(kId);
  }
  g_temps.fraction = Random01();
}

float WeatherDayJitter() { return g_temps.dayJitter; }
float WeatherNightJitter() { return g_temps.nightJitter; }

void WorldSetTurbulence(bool on) {
  WorldConditions* c = WorldGetConditions();
  // TurbulenceOn is the flag the air queries read; both are written so the stored record stays
  // consistent.
  c->TurbulenceOn = c->TurbulenceOn2 = on ? 1 : 0;
}
