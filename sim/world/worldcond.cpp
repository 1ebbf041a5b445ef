/*
 * Turns the conditions asked for into the weather and sky of a flight, and starts and stops what
 * depends on them. g_conditions holds the request; WorldConditionsApply converts it into
 * g_weather, in metres and m/s, which the weather queries read. WorldSkySetup applies it and then
 * prepares the resources, sun, stars, colours, layers and sound in an order where later steps use
 * earlier results, and WorldSkyTerm undoes the setup. Separately, the WorldClient functions start
 * and stop the region's terrain, feature and model caches.
 */
#include "world/worldcond.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "arq/arq.h"
#include "atc/random.h"
#include "audio/flsndmgr.h"
#include "comtools/comtools.h"
#include "config/config.h"
#include "gameshel/gameshel.h"
#include "platform/entry.h"
#include "qm/message.h"
#include "planner/advsound.h"
#include "res/datapath.h"
#include "res/resacc.h"
#include "res/resfile.h"
#include "sky/sky.h"
#include "shell/loopmode.h"
#include "terrain/features.h"
#include "terrain/geotiles.h"
#include "terrain/texcache.h"
#include "terrain/tlights.h"
#include "terrain/lightpts.h"
#include "terrain/trender.h"
#include "terrain/worldterrain.h"
#include "scenery/models.h"
#include "world/objfact.h"
#include "world/lightning.h"
#include "world/palfx.h"
#include "world/raindrop.h"
#include "world/regions.h"
#include "world/shadtab.h"
#include "world/weather.h"

namespace {

constexpr float kDegree = 0.0174532925f;
constexpr float kTwoPi = 6.2831853f;

// The request, in feet and the menu's wind units. g_weather below is derived from it, so a change
// here mostly waits for the next WorldConditionsApply.
WorldConditions g_conditions{};
WeatherState g_weather;

struct SkyFiles {
  int sky = -1, stars = -1;  // resource slots, -1 when closed
} g_sky;

// Parallel arrays: three floats in the first for each byte in the second, added together in
// StarsLoad.
std::vector<float> g_starPositions;
std::vector<uint8_t> g_starBrightness;

// Kept after WorldClientEnter so that a later entry can restart the map with it; WorldClientExit
// releases the reference.
IAsyncReadQueue* g_readQueue = nullptr;

void Warn(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}

float Random01() { return float(RandomNext() & 0x7FFFFFFF) / 2147483648.0f; }

// Turns of the 3D library: 16-bit angles (65536 to a turn).
int32_t Angle16(float radians) { return int32_t(radians / kTwoPi * 65535.0f); }
// A positive angle takes y toward z. Both results are computed before either is stored, since each
// needs the two old values; TurnY (z toward x) and TurnZ (x toward y) do the same.
void TurnX(float v[3], int32_t a) {
  const float r = float(a) * kTwoPi / 65536.0f, c = std::cos(r), s = std::sin(r);
  const float y = v[1] * c - v[2] * s, z = v[1] * s + v[2] * c;
  v[1] = y, v[2] = z;
}
void TurnY(float v[3], int32_t a) {
  const float r = float(a) * kTwoPi / 65536.0f, c = std::cos(r), s = std::sin(r);
  const float x = v[0] * c + v[2] * s, z = -v[0] * s + v[2] * c;
  v[0] = x, v[2] = z;
}
void TurnZ(float v[3], int32_t a) {
  const float r = float(a) * kTwoPi / 65536.0f, c = std::cos(r), s = std::sin(r);
  const float x = v[0] * c - v[1] * s, y = v[0] * s + v[1] * c;
  v[0] = x, v[1] = y;
}

// The config key of a phase, the hour used when that key can't be read, and the light direction
// before season, hour and latitude turn it.
struct PhaseKey {
  const char* key;
  float hour;
  float base[3];
};
// Indexed by phase number, so the order must match the phase constants.
const PhaseKey kPhases[6] = {
    {"reg_DawnTime", 5.0f, {-0.8660254f, 0.0f, 0.5f}}, {"reg_SunriseTime", 6.0f, {0.0f, 0.0f, 1.0f}},
    {"reg_DayTime", 14.0f, {0.0f, 0.0f, 1.0f}},        {"reg_SunsetTime", 20.0f, {0.0f, 0.0f, 1.0f}},
    {"reg_DuskTime", 21.0f, {0.8660254f, 0.0f, 0.5f}}, {"reg_NightTime", 3.0f, {0.0f, 0.0f, -1.0f}},
};

// An unknown phase counts as day, which keeps the table lookups in range.
int PhaseOf(int32_t phase) { return phase < 0 || phase > 5 ? kPhaseDay : phase; }

// Little-endian fields of the stored record.
void PutF(uint8_t* p, float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  ResPut32(p, u);
}
float GetF(const uint8_t* p) {
  const uint32_t u = ResLe32(p);
  float v;
  std::memcpy(&v, &u, 4);
  return v;
}

// The conditions a headless run asks for, applied once per flight start.
void ApplyTestConditions() {
  const char* text = std::getenv("SIM_WORLD_CONDITIONS");
  if (!text || !*text) return;
  char why[120];
  // A rejected text leaves g_conditions as it was, because the parser stores nothing until every
  // field has passed.
  if (!WorldConditionsParse(text, &g_conditions, why, sizeof why))
    Warn("SIM_WORLD_CONDITIONS \"%s\": %s; ignored\n", text, why);
}

}  // namespace

// Packs the record without padding: two bytes, then 4-byte fields from offset 2, the seven flags
// starting at 26 and ending at 54. Fields are unaligned, hence the byte helpers.
// WorldConditionsFromBytes must keep the same offsets and flag order.
void WorldConditionsToBytes(const WorldConditions& c, uint8_t out[kWorldConditionsSize]) {
  out[0] = c.TimeOfDay;
  out[1] = c.Weather;
  PutF(out + 2, c.CloudBase);
  PutF(out + 6, c.CloudTop);
  PutF(out + 10, c.WindSpeed);
  ResPut32(out + 14, uint32_t(c.WindDirection));
  PutF(out + 18, c.Precipitation);
  PutF(out + 22, c.Haze);
  const int32_t flags[7] = {c.LightningOn, c.TurbulenceOn, c.TurbulenceOn2, c.PrecipEffectsOn,
                            c.SkyTextureOn, c.GlareOn,     c.GroundFog};
  for (int i = 0; i < 7; ++i) ResPut32(out + 26 + 4 * i, uint32_t(flags[i]));
}

void WorldConditionsFromBytes(const uint8_t in[kWorldConditionsSize], WorldConditions* c) {
  c->TimeOfDay = in[0];
  c->Weather = in[1];
  c->CloudBase = GetF(in + 2);
  c->CloudTop = GetF(in + 6);
  c->WindSpeed = GetF(in + 10);
  c->WindDirection = int32_t(ResLe32(in + 14));
  c->Precipitation = GetF(in + 18);
  c->Haze = GetF(in + 22);
  int32_t* flags[7] = {&c->LightningOn, &c->TurbulenceOn, &c->TurbulenceOn2, &c->PrecipEffectsOn,
                       &c->SkyTextureOn, &c->GlareOn,     &c->GroundFog};
  for (int i = 0; i < 7; ++i) *flags[i] = int32_t(ResLe32(in + 26 + 4 * i));
}

WorldConditions* WorldGetConditions() { return &g_conditions; }
WeatherState* WorldWeatherState() { return &g_weather; }
int32_t TimeOfDayPhase() { return g_weather.phase; }

void WorldConditionsReset() {
  const int32_t direction = g_conditions.WindDirection;  // not part of the reset
  g_conditions = WorldConditions{};
  g_conditions.TimeOfDay = kPhaseDay;
  g_conditions.WindDirection = direction;
  g_conditions.LightningOn = g_conditions.TurbulenceOn = g_conditions.TurbulenceOn2 = 1;
  g_conditions.PrecipEffectsOn = g_conditions.SkyTextureOn = g_conditions.GlareOn = 1;
}

// Reads nine numbers, then checks their ranges, then stores, so a failure at any point leaves c
// untouched. For example "2,0,3000,5000,20,0,0,0.1,0" asks for phase 2, a clear sky and wind 20
// from direction 0.
bool WorldConditionsParse(const char* text, WorldConditions* c, char* why, int whyLength) {
  double v[9];
  const char* p = text;
  for (int i = 0; i < 9; ++i) {
    char* end = nullptr;
    // strtod reports overflow through errno but doesn't clear it, so an old error would otherwise
    // reject a good field.
    errno = 0;
    v[i] = std::strtod(p, &end);
    // strtod also accepts "inf" and "nan", which the finite test refuses.
    if (end == p || errno || !std::isfinite(v[i])) {
      std::snprintf(why, size_t(whyLength), "field %d is not a number", i + 1);
      return false;
    }
    p = end;
    if (i < 8) {
      if (*p != ',') {
        std::snprintf(why, size_t(whyLength), "nine comma-separated fields wanted");
        return false;
      }
      ++p;
    }
  }
  // Anything after the ninth number, even a space, is refused.
  if (*p) {
    std::snprintf(why, size_t(whyLength), "nine comma-separated fields wanted");
    return false;
  }
  // whole marks fields stored as integers: a phase of 2.5 is refused instead of being cut to 2.
  // The limits also ensure that the narrowing casts below fit.
  struct Range {
    const char* name;
    double lo, hi;
    bool whole;
  };
  static const Range kRanges[9] = {{"phase", 0, 5, true},          {"weather", 0, 4, true},
                                   {"cloud base", 0, 100000, false}, {"cloud top", 0, 100000, false},
                                   {"wind", 0, 200, false},          {"direction", -1000, 1000, true},
                                   {"precipitation", 0, 1, false},   {"haze", 0, 1, false},
                                   {"ground fog", 0, 1, true}};
  for (int i = 0; i < 9; ++i) {
    const Range& r = kRanges[i];
    if (v[i] < r.lo || v[i] > r.hi || (r.whole && v[i] != std::floor(v[i]))) {
      std::snprintf(why, size_t(whyLength), "%s %g out of range", r.name, v[i]);
      return false;
    }
  }
  c->TimeOfDay = uint8_t(v[0]);
  c->Weather = uint8_t(v[1]);
  c->CloudBase = float(v[2]);
  c->CloudTop = float(v[3]);
  c->WindSpeed = float(v[4]);
  c->WindDirection = int32_t(v[5]);
  c->Precipitation = float(v[6]);
  c->Haze = float(v[7]);
  c->GroundFog = int32_t(v[8]);
  return true;
}

void TimeOfDayReadKey(int32_t phase, float* hour, uint8_t* season) {
  const PhaseKey& k = kPhases[PhaseOf(phase)];
  int32_t values[2] = {0, 0};
  int count = 2;
  // The key holds hour and season. With fewer than two values both defaults are used, so an hour
  // from the config is never paired with a default season. A season outside 0..3 is clamped.
  if (config_get_values(k.key, kConfigInt, values, &count) && count == 2) {
    *hour = float(values[0]);
    *season = uint8_t(values[1] < 0 ? 0 : values[1] > 3 ? 3 : values[1]);
  } else {
    *hour = k.hour;
    *season = 0;
  }
}

// Rebuilds g_weather from scratch, so edits made to it earlier are lost. The steps depend on each
// other: heights and wind must be final before the wind at the cloud base is asked for.
void WorldConditionsApply() {
  const WorldConditions& c = g_conditions;
  WeatherState& w = g_weather;
  // Survives the rebuild so that WorldSkySetup can tell a repeated call within a flight from the
  // first one.
  const int32_t setUp = w.setUp;
  w = WeatherState{};
  w.setUp = setUp;
  // Clears cached gusts and the surface fade before WeatherWindAtAltitude is called below.
  WeatherOscillatorsInit();
  w.precipitation = c.Precipitation;
  w.phase = uint8_t(PhaseOf(c.TimeOfDay));
  w.storm = c.LightningOn ? c.Precipitation : 0.0f;
  // A wind of 20 gives 10.16 m/s plus a random part of up to 1.016 either way. The floor keeps the
  // speed above zero even for a calm.
  float speed = (Random01() - 0.5f) * 4.0f * 0.508f + 0.508f * c.WindSpeed;
  if (speed < 0.0127f) speed = 0.0127f;
  w.windSpeed = speed;
  w.kind = c.Weather;
  w.cloudBase = c.CloudBase * 0.3048f;
  w.cloudTop = c.CloudTop * 0.3048f;
  w.groundFog = c.GroundFog;
  // Fog has its own top 100 m above the airport and can't be combined with overcast or storm:
  // those become kind 2, without rain or lightning.
  if (w.groundFog) {
    w.cloudTop = 100.0f;
    if (w.kind == 3 || w.kind == 4) {
      w.kind = 2;
      w.precipitation = w.storm = 0.0f;
    }
  }
  // Taken before the airport elevation is added, so the ceiling is a height above the airport
  // while base and top become heights above sea level.
  w.ceiling = w.kind == 4 ? w.cloudTop : w.cloudBase;
  float centre[3] = {0.0f, 0.0f, 0.0f};
  if (Airport* a = AirportCurrent()) AirportGetCenter(a, centre);
  w.airportElevation = centre[2];
  w.cloudBase += centre[2];
  w.cloudTop += centre[2];
  // The angle the wind blows toward. With a north angle of a quarter turn, direction 2 gives 270 -
  // 90 = 180 degrees: the wind moves toward -x and windFrom is 270 - 180 = 90.
  const float a = (270.0f - 45.0f * float(c.WindDirection)) * kDegree + (RegionNorthAngle(centre) - 1.570796325f);
  w.windFrom = 270.0f - a / kDegree;
  w.wind[0] = std::cos(a) * speed;
  w.wind[1] = std::sin(a) * speed;
  w.wind[2] = 0.0f;
  WeatherWindAtAltitude(w.cloudBase, w.cloudWind);
  double latLong[2] = {0.0, 0.0};
  RegionLocalToLatLong(latLong, centre);
  w.latitude = float(latLong[0]);
  w.longitude = float(latLong[1]);
  std::memcpy(w.lightBase, kPhases[w.phase].base, sizeof w.lightBase);
  TimeOfDayReadKey(w.phase, &w.hour, &w.SeasonIndex);
  const float h = 1.0f - c.Haze;
  w.hazeFogDistance = h >= 0.01f ? 10000.0f + 70100.0f * (1.0f - h) : 400000.0f;
}

// Shifts the day or night hour by up to the jitter either way. The jitters come from
// WeatherTemperaturesLoad, so that has to run first.
void TimeOfDayJitter() {
  WeatherState& w = g_weather;
  if (w.phase == kPhaseDay) w.hour += (Random01() - 0.5f) * 2.0f * WeatherDayJitter();
  else if (w.phase == kPhaseNight) w.hour += (Random01() - 0.5f) * 2.0f * WeatherNightJitter();
}

float TimeOfDayZulu() {
  int32_t zone = 8;
  // Setting 8 again makes the default hold whatever a failed read left in zone.
  if (!config_get_value("reg_timezone", kConfigInt, &zone)) zone = 8;
  // The sum isn't folded into 0..24: hour 20 with zone 8 gives 28.
  return g_weather.hour + float(zone);
}

// Tilts the base for the season, turns it about y for the hour, then about x for the latitude;
// turns don't commute, so the order matters. Noon gives no hour turn. At 18 the turn is -90
// degrees, which takes an untilted base of (0, 0, 1) to (-1, 0, 0) before the latitude.
void SunDirectionFromHour(const float base[3], float out[3]) {
  const WeatherState& w = g_weather;
  const float hourAngle = -((w.hour - 12.0f) / 24.0f) * kTwoPi;
  const float tilt = 0.4101524f;
  float v[3] = {base[0], base[1], base[2]};
  switch (w.SeasonIndex) {
    case 0: TurnX(v, Angle16(-tilt)); break;
    case 1: TurnX(v, Angle16(tilt)); break;
    // A turn about z leaves a base along z where it is, so seasons 2 and 3 tilt just the dawn and
    // dusk bases.
    case 2: TurnZ(v, Angle16(tilt)); break;
    default: TurnZ(v, Angle16(-tilt)); break;
  }
  TurnY(v, Angle16(hourAngle));
  TurnX(v, Angle16(w.latitude));
  std::memcpy(out, v, sizeof v);
}

void SunPositionSet(float latitude) {
  WeatherState& w = g_weather;
  w.latitude = latitude;
  float d[3];
  SunDirectionFromHour(w.lightBase, d);
  // Dawn and dusk light with the ambient term only: the sun stays as it was.
  if (w.phase != kPhaseDawn && w.phase != kPhaseDusk) std::memcpy(w.sun, d, sizeof d);
}

bool SkyResIsOpen() { return g_sky.sky >= 0; }

// Each file is opened on its own and skipped if already open, so repeated calls don't leak slots.
// The result speaks for sky.res alone; missing stars don't count as failure.
bool SkyResOpen() {
  char path[300];
  // Without the files the flight runs without the layers that need them.
  if (g_sky.sky < 0 && ResFindFile("sky.res", path, sizeof path)) g_sky.sky = ResOpenResFile("sky.res", 0, false);
  if (g_sky.stars < 0 && ResFindFile("stars.res", path, sizeof path))
    g_sky.stars = ResOpenResFile("stars.res", 0, false);
  return g_sky.sky >= 0;
}

namespace {
void SkyResClose() {
  if (g_sky.stars >= 0) ResCloseFile(g_sky.stars);
  if (g_sky.sky >= 0) ResCloseFile(g_sky.sky);
  // Back to -1, so the next SkyResOpen opens the files again.
  g_sky = SkyFiles{};
}
}  // namespace

// Counts brightness bytes, one per star. The two pointers below hold until the next StarsLoad or
// WorldSkyTerm changes the arrays.
int32_t StarsCount() { return int32_t(g_starBrightness.size()); }
const float* StarsPositions() { return g_starPositions.data(); }
const uint8_t* StarsBrightness() { return g_starBrightness.data(); }

// Keeps the stars above the horizon for the current hour, season and latitude. The hour must
// therefore have its jitter already. The old lists are emptied first, so a missing resource leaves
// no stars.
void StarsLoad() {
  const WeatherState& w = g_weather;
  g_starPositions.clear();
  g_starBrightness.clear();
  constexpr uint32_t kId = 26993;
  const auto* p = static_cast<const uint8_t*>(ResLock(kId));
  if (!p) return;
  const uint32_t size = ResSize(kId);
  // The count is believed only as far as the resource holds records.
  uint32_t count = size >= 4 ? ResLe32(p) : 0;
  if (count > (size - 4) / 16) {
    Warn("stars: resource %u holds %u stars, not %u\n", kId, (size - 4) / 16, count);
    count = (size - 4) / 16;
  }
  static const float kOffset[4] = {-6.0f, 6.0f, -12.0f, 0.0f};
  // 0.2618 rad is 15 degrees, one hour of turning. Hour 21 in season 0 gives (21 - 6) * 15 = 225
  // degrees.
  const float starHour = (w.hour + kOffset[w.SeasonIndex & 3]) * 0.2617993875f;
  // The up direction carried back into the catalogue's frame: the inverse of the turns applied to
  // each star below, in reverse order.
  float pole[3] = {0.0f, 0.0f, 1.0f};
  TurnX(pole, Angle16(-w.latitude));
  TurnY(pole, Angle16(starHour));
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* r = p + 4 + 16 * i;
    float v[3] = {GetF(r), GetF(r + 4), GetF(r + 8)};
    float m = GetF(r + 12);
    // This product equals the z the star would have after turning, so stars below the horizon are
    // dropped before the costly turns.
    if (v[0] * pole[0] + v[1] * pole[1] + v[2] * pole[2] < 0.0f) continue;
    TurnY(v, Angle16(-starHour));
    TurnX(v, Angle16(w.latitude));
    m = m < 0.0f ? 0.0f : m > 1.0f ? 1.0f : m;
    g_starPositions.insert(g_starPositions.end(), v, v + 3);
    // Maps 0..1 to 192..220, so 0.5 gives 206. The clamp above keeps the value within a byte.
    g_starBrightness.push_back(uint8_t(192.0f + (220.0f - 192.0f) * m));
  }
  ResUnlockById(kId);
}

namespace {
// Guards the pair LightningSetup and LightningTerm, so repeated sky setups start it once and the
// end of the flight stops it just when it was started.
bool g_lightning = false;  // set up for this flight

// After the 3D scene of each frame: the windscreen's water. (The sky steps
// a storm's lightning and tints the view with its flashes.)
void WorldAfterScene() {
  RainDropsFrame();
  AdvDrawMarkers();
}

int ShadeKindOfPhase(int phase) {
  if (phase == kPhaseDay) return 0;
  if (phase == kPhaseSunrise || phase == kPhaseSunset) return 2;
  return 1;
}
}  // namespace

// Safe order rather than free order: the conditions come first, the part under setUp runs once per
// flight, and the rest repeats at each call.
void WorldSkySetup() {
  ApplyTestConditions();
  WorldConditionsApply();
  WeatherState& w = g_weather;
  if (!w.setUp) {
    // A chain: the temperature table is in the sky resources, the jitter needs that table, and sun
    // and stars need the jittered hour.
    SkyResOpen();
    WeatherTemperaturesLoad();
    TimeOfDayJitter();
    if (w.precipitation > 0.01f && g_conditions.PrecipEffectsOn) {
      RainDropsEnable(true);
      RainDropsReset();
    } else {
      // Switched off explicitly, so drops from an earlier flight can't linger.
      RainDropsEnable(false);
    }
    SunPositionSet(w.latitude);
    // The other phases have no stars to show, so their lists are left alone.
    if (w.phase == kPhaseDawn || w.phase == kPhaseDusk || w.phase == kPhaseNight) StarsLoad();
    w.setUp = 1;
  }
  // The phase's palette and shading; the lights follow the phase.
  LightsSetPhase(w.phase);
  Shadtab(ShadeKindOfPhase(w.phase));
  // The sky's colours and tables of the phase and weather, then its layers.
  SkyLightSelect(1);
  SkyColorsSetup();
  SkyLayersSetup();
  LightRamps(ShadePhasePalette());
  PaletteTintReset();
  // A storm's lightning; the sky steps it and draws its flashes.
  if (w.kind == 4 && w.storm > 0.01f && g_conditions.LightningOn) {
    if (!g_lightning) LightningSetup();
    g_lightning = true;
  }
  // The sky's passes seen through 12000 m of haze fade toward the haze's own
  // colour, the horizon.
  const float* haze = SkyColorsGet().horizon;
  // Packs red in the low byte, then green and blue: 200, 150, 100 gives 0x6496C8. Has to follow
  // SkyColorsSetup, which prepares the horizon colour.
  FogTablesBuild(uint32_t(haze[0]) | uint32_t(haze[1]) << 8 | uint32_t(haze[2]) << 16);
  TerrainSetFog(ShadeHazeFogColours(), w.hazeFogDistance);
  TerrainSetAfterSceneHook(WorldAfterScene);
  // Dividing by 0.508 returns to the units of the conditions and drops the fraction: 10.9 m/s
  // becomes 21.
  FlightSoundSetWeather(float(int32_t(w.windSpeed / 0.508f)), w.precipitation, w.storm, w.cloudTop);
}

// Reverses WorldSkySetup. The layers are stopped while the sky files are still open, and the files
// close last.
void WorldSkyTerm() {
  WeatherState& w = g_weather;
  if (w.phase != kPhaseSunrise && w.phase != kPhaseDay && w.phase != kPhaseSunset) {
    g_starPositions.clear();
    g_starPositions.shrink_to_fit();
    g_starBrightness.clear();
    // clear alone would keep the memory until the next flight.
    g_starBrightness.shrink_to_fit();
  }
  // Makes the next WorldSkySetup load everything again.
  w.setUp = 0;
  TerrainSetAfterSceneHook(nullptr);
  RainDropsEnable(false);
  if (g_lightning) {
    LightningTerm();
    g_lightning = false;
  }
  SkyLayersStop();
  SkyResClose();
}

// Looks in the program's help directory and then, if a parent is configured, in the parent's.
// Nothing happens for an empty name, a file not found or an absent shell.
void HelpOpenFile(const char* name) {
  if (!name || !*name) return;
  Datapath path{};
  DatapathAddDir(&path, (platform::ProgramDirectory() + "\\help").c_str());
  // Room for a whole value (79 characters): a cut path names another directory.
  char parent[80] = "";
  if (config_get_raw("parent", parent, sizeof parent - 1)) {
    // 79 characters plus "\help" and the terminator need 85, so a full value fits.
    char dir[96];
    std::snprintf(dir, sizeof dir, "%s\\help", parent);
    DatapathAddDir(&path, dir);
  }
  char full[260];
  if (DatapathFind(&path, name, full, sizeof full)) {
    if (IGameShell* shell = AppQuery<IGameShell>(&IID_IGameShell)) {
      shell->ShowHelp(full, 3, 0);
      // AppQuery hands over a reference, so each successful query ends in a Release.
      shell->Release();
    }
  }
  DatapathFree(&path);
}

void RunExternalCommand(const char* commandLine) {
  if (IGameShell* shell = AppQuery<IGameShell>(&IID_IGameShell)) {
    shell->Exec(commandLine);
    shell->Release();
  }
}

namespace {
// Set while a re-entry of the in-flight mode changes the display device: the
// terrain's textures belong to the device, so their cache restarts then.
bool g_worldPending = false;
}  // namespace

void WorldClientSetPending(bool pending) { g_worldPending = pending; }
bool WorldClientPending() { return g_worldPending; }

// Starts the region's caches, unless keep is nonzero: then they are still running from before, and
// the entry just takes back the count that WorldClientExit added. With keep at 1, an exit makes it
// 2 and the next entry 1 again.
int16_t WorldClientEnter(LoopClient* client) {
  if (client && client->keep && *client->keep) {
    *client->keep -= 1;
    if (g_worldPending) {
      g_worldPending = false;
      WorldMapStart(g_readQueue);
    }
    return 0;
  }
  std::fprintf(stderr, "World enter: the region's caches start\n");
  g_readQueue = AppQuery<IAsyncReadQueue>(&IID_IAsyncReadQueue);
  WorldMapStart(g_readQueue);
  WorldTerrainStart();
  WorldFeaturesStart(ObjectReadFromTile);
  // The models' files are under the region's "gen" directories.
  Datapath gen{};
  RegionMakeDpath(&gen, "gen");
  ModelsInit(&gen, 2000000);
  DatapathFree(&gen);
  return 0;
}

int16_t WorldClientFrame(LoopClient*) { return 0; }

// Stops the caches, or with keep nonzero leaves them running for the next entry.
int16_t WorldClientExit(LoopClient* client) {
  if (client && client->keep && *client->keep) {
    *client->keep += 1;
    // On a device change the texture cache alone goes, and WorldClientEnter builds it again
    // through WorldMapStart.
    if (g_worldPending) TexCacheTerm();
    return 0;
  }
  std::fprintf(stderr, "World exit: the region's caches stop\n");
  ModelsTerm();
  FeaturesTerm();
  TerrainTilesTerm();
  TexCacheTerm();
  // The cache must let go of the queue before the reference is released, or it would hold a
  // dangling pointer.
  TexCacheSetReadQueue(nullptr);
  if (g_readQueue) g_readQueue->Release();
  g_readQueue = nullptr;
  return 0;
}
