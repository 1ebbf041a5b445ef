#include "sky/sky.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "aircraft/camera.h"
#include "g2/canvas.h"
#include "g2/flat.h"
#include "m3d/p3d.h"
#include "m3d/p3d_model.h"
#include "m3d/stars.h"
#include "qmd3d/qmd3d_hw.h"
#include "shell/dofly.h"
#include "shell/screen.h"
#include "sky/cloudfield.h"
#include "sky/skybands.h"
#include "sky/texsky.h"
#include "sky/glowsky.h"
#include "sky/skyfx.h"
#include "terrain/tlights.h"
#include "terrain/trender.h"
#include "world/lightning.h"
#include "world/objpos.h"
#include "world/palfx.h"
#include "world/shadtab.h"
#include "world/skylayers.h"
#include "world/worldcond.h"

namespace {

struct SkyState {
  SkyColors colors;
  bool setUp = false;
  bool visible = false;
  int cloudState = 2;
  float veil = 0.0f;
  float deckDistance = 40960.0f;
  float weatherFog = 30000.0f;
  float fogDistance = 40000.0f;
  float flash[2] = {0.0f, 0.0f};
  bool precip = false, groundFog = false, overcast = false, stars = false;
  bool clouds = false;  // the cloud field runs
  bool textured = false, texturedTried = false;  // the textured layer runs; a start was tried
  int phase = kPhaseDay;  // the phase the sky is drawn for
};
SkyState& K() {
  static SkyState s;
  return s;
}

void Copy3(float out[3], float r, float g, float b) { out[0] = r, out[1] = g, out[2] = b; }

int Nearest(const float c[3], bool skipZero = true) {
  return ShadeNearestColor(c[0], c[1], c[2], ShadePhasePalette(), skipZero);
}
void ColourOf(int index, float out[3]) {
  const uint8_t* p = ShadePhasePalette() + 3 * (index & 0xFF);
  Copy3(out, p[0], p[1], p[2]);
}

// A lit index: the colour seen at 12000 m in the phase's light.
int Lit(int index, const float light[3]) { return ShadeLitIndex(index, FogLevelAt(12000.0f, false), light, 1.0f, false); }

float CameraAltitude() {
  return p3d_get_context() ? p3d_get_camera_pos()->z : WorldWeatherState()->cloudBase - 1.0f;
}

// The whole canvas in one palette colour: the view before a flight has a
// camera, and the ground side when no sky shows.
void FillCanvas(int index) {
  gr_canvas* c = gr_get_canvas();
  if (!c || !c->bm.bits) return;
  const int w = c->bm.w, h = c->bm.h;
  if (c->bm.type == BMT_FLAT16) {
    const uint16_t* colours = ShadeColorTable16();
    const uint16_t colour = colours ? colours[index & 0xFF] : 0;
    for (int y = 0; y < h; ++y) {
      auto* p = reinterpret_cast<uint16_t*>(c->bm.bits + static_cast<size_t>(y) * c->bm.row);
      std::fill(p, p + w, colour);
    }
  } else {
    for (int y = 0; y < h; ++y)
      std::memset(c->bm.bits + static_cast<size_t>(y) * c->bm.row, index & 0xFF, static_cast<size_t>(w));
  }
}

void StarsPass() {
  if (!K().stars) return;
  Screen3DBegin();
  stars_arm();
  stars_draw();
  Screen3DEnd();
}

// Under a cloud (or in the ground fog) the ground fades toward the colour of
// the light selected for it, not toward the clear sky's horizon.
const uint16_t* GroundFogColours() {
  const ShadeTableSet* set = ShadeCurrentSet();
  return ShadeUnderCloudSelected() && set && set->built ? set->colours16 : nullptr;
}

const uint8_t* GroundFogTables() {
  const ShadeTableSet* set = ShadeCurrentSet();
  return ShadeUnderCloudSelected() && set && set->built ? &set->distance[0][0] : nullptr;
}

void FogColour(uint8_t rgb[3]) {
  if (GroundFogColours()) {
    const ShadeTableSet* set = ShadeCurrentSet();
    for (int k = 0; k < 3; ++k) rgb[k] = uint8_t(std::clamp(set->toward[k], 0.0f, 255.0f));
    return;
  }
  const SkyColors& c = K().colors;
  const int index = K().cloudState == 2 ? c.horizonIndex : c.cloudIndex;
  std::memcpy(rgb, ShadePhasePalette() + 3 * index, 3);
}

// The sky's passes hand the haze light remap to the 3D context for the passes
// that draw through it; the caller's switch and table come back at the end.
class FogRemapPasses {
 public:
  FogRemapPasses() {
    on_ = p3d_get_fog_remap();
    std::memcpy(table_, p3d_get_fog_remap_table(), sizeof table_);
    p3d_set_fog_remap(false);
    if (const uint8_t* haze = ShadeHazeLightRemap()) {
      p3d_set_fog_remap_table(haze);
      have_ = true;
    }
  }
  ~FogRemapPasses() {
    p3d_set_fog_remap_table(table_);
    p3d_set_fog_remap(on_);
  }
  void Set(bool on) { p3d_set_fog_remap(on && have_); }
  FogRemapPasses(const FogRemapPasses&) = delete;
  FogRemapPasses& operator=(const FogRemapPasses&) = delete;

 private:
  bool on_ = false, have_ = false;
  uint8_t table_[256] = {};
};

// The sky's pictures are drawn in their own colours: with hardware 3D the
// device's texture remap (the phase's light) is off for the scope and on again
// after it, and the device draws indices in the page's colours, as the
// software path does.
class NoTextureRemap {
 public:
  NoTextureRemap() {
    ShadeSelectTextureRemap(false);
    if (qmd3d_active()) qmd3d_set_texture_colors(gr_get_cur_color_table());
  }
  ~NoTextureRemap() {
    if (qmd3d_active()) qmd3d_set_texture_colors(nullptr);
    ShadeSelectTextureRemap(true);
  }
  NoTextureRemap(const NoTextureRemap&) = delete;
  NoTextureRemap& operator=(const NoTextureRemap&) = delete;
};

void LightSelectHook(int clear) { SkyLightSelect(clear); }
void Weather(TerrainSkyWeather* out) {
  const WeatherState& w = *WorldWeatherState();
  out->kind = w.kind;
  out->groundFog = w.groundFog != 0;
  out->base = w.cloudBase;
  out->top = w.cloudTop;
  out->deckOffset = 0.0f;
}

// Starts the textured layer when its switch is on and it is not running. A
// start that failed (its sets or pictures missing, logged once) is not tried
// again until the switch turns off and on.
void TexturedLayerStart() {
  SkyState& s = K();
  if (s.textured || s.texturedTried || !WorldGetConditions()->SkyTextureOn || !SkyResIsOpen()) return;
  s.texturedTried = true;
  const float up[3] = {0.0f, 0.0f, 1.0f};
  float sun[3];
  SunDirectionFromHour(up, sun);
  if (!TexturedSkyStart(sun)) return;
  if (s.phase != kPhaseDawn && s.phase != kPhaseDusk) TexturedSkyColors(s.colors.zenith, s.colors.horizon);
  s.textured = true;
}

// The background's textured-layer step: it follows its switch from one
// frame to the next, then draws.
void TexturedLayerStep() {
  SkyState& s = K();
  if (!WorldGetConditions()->SkyTextureOn) {
    if (s.textured) TexturedSkyStop();
    s.textured = s.texturedTried = false;
  }
  TexturedLayerStart();
  if (s.textured) TexturedSkyDraw();
}

}  // namespace

const SkyColors& SkyColorsGet() { return K().colors; }

float SkyWeatherFogDistance(float p) { return p >= 0.01f ? (1.0f - p) * 9000.0f + 1000.0f : 30000.0f; }

void SkyColorsSetup() {
  SkyState& s = K();
  SkyColors& c = s.colors;
  c = SkyColors{};
  const WeatherState& w = *WorldWeatherState();
  // Without the sky's file the phase palettes are missing too: the flight
  // keeps the day palette, and its sky is the day's.
  s.phase = SkyResIsOpen() ? int(w.phase) : int(kPhaseDay);
  const int phase = s.phase;
  s.weatherFog = SkyWeatherFogDistance(w.precipitation);
  const uint8_t* pal = ShadePhasePalette();
  uint8_t gradient[256];
  int count = 0;
  switch (phase) {
    case kPhaseDay: {
      Copy3(c.zenith, 167, 197, 255);
      Copy3(c.clearLight, 200, 230, 255);
      Copy3(c.cloud, 170, 192, 205);
      c.whiteIndex = ShadeNearestColor(255, 255, 255, pal, false);
      // Zenith first; repeats dropped.
      for (int i = 0; i < 256; ++i) {
        const double t = i / 255.0;
        const int k = ShadeNearestColor(167 + 33 * t, 197 + 33 * t, 255, pal, false);
        if (count == 0 || gradient[count - 1] != k) gradient[count++] = uint8_t(k);
      }
      break;
    }
    case kPhaseSunrise:
    case kPhaseSunset: {
      Copy3(c.zenith, 189, 249, 255);
      Copy3(c.clearLight, 227, 200, 169);
      Copy3(c.cloud, 153, 153, 156);
      c.whiteIndex = ShadeNearestColor(255, 255, 255, pal, false);
      gradient[count++] = uint8_t(Lit(Nearest(c.zenith), c.clearLight));
      break;
    }
    case kPhaseDawn:
    case kPhaseDusk: {
      Copy3(c.zenith, 5, 6, 23);
      Copy3(c.cloud, 16, 16, 30);
      c.whiteIndex = ShadeNearestColor(32, 32, 32, pal, false);
      gradient[count++] = 0;
      break;
    }
    default: {
      Copy3(c.zenith, 0, 0, 0);
      Copy3(c.clearLight, 16, 16, 16);
      Copy3(c.cloud, 16, 16, 30);
      c.whiteIndex = ShadeNearestColor(32, 32, 32, pal, false);
      gradient[count++] = 0;
      break;
    }
  }
  // The background entry of the dark phases: the nearest colour to the zenith
  // (lit at night), kept so that screens that change the palette can put it back.
  if (phase == kPhaseDawn || phase == kPhaseDusk || phase == kPhaseNight) {
    int index = Nearest(c.zenith);
    if (phase == kPhaseNight) index = Lit(index, c.clearLight);
    ColourOf(index, c.background);
    c.keepBackground = true;
    SkySetBackgroundColor();
  }
  SkyGradientSet(gradient, count);
  // The horizon: the gradient's light end by day, else the zenith faded by
  // the haze toward the light.
  if (phase == kPhaseDay) {
    c.horizonIndex = gradient[count - 1];
  } else {
    const float* toward = phase == kPhaseDawn || phase == kPhaseDusk ? c.zenith : c.clearLight;
    const float haze = std::clamp(WorldGetConditions()->Haze, 0.0f, 1.0f);
    float h[3];
    for (int k = 0; k < 3; ++k) h[k] = c.zenith[k] + (toward[k] - c.zenith[k]) * haze;
    c.horizonIndex = phase == kPhaseSunrise || phase == kPhaseSunset ? gradient[0] : Nearest(h);
  }
  ColourOf(c.horizonIndex, c.horizon);
  c.cloudIndex = Nearest(c.cloud);
  // Clear-air tables.
  ShadeSelectTableSet(false);
  switch (phase) {
    case kPhaseDay:
    case kPhaseNight: ShadeFadeToward(c.horizon, 1.0f); break;
    case kPhaseSunrise:
    case kPhaseSunset: {
      const float sun[3] = {243, 190, 135};
      float lit[3];
      ColourOf(Lit(Nearest(sun), c.clearLight), lit);
      ShadeFadeToward(lit, 1.0f);
      break;
    }
    default: ShadeFadeToward(c.zenith, 1.3f); break;
  }
  // Under cloud.
  std::memcpy(c.cloudLight, c.clearLight, sizeof c.cloudLight);
  ShadeSelectTableSet(true);
  if (w.groundFog) {
    ShadeFadeToward(c.cloud, phase == kPhaseDay ? 0.7f : 0.8f);
  } else if (w.kind == 4) {
    const bool rain = s.weatherFog < 30000.0f;
    float fillRgb[3] = {119, 139, 160}, cloudRgb[3] = {113, 128, 142};
    if (phase == kPhaseSunrise || phase == kPhaseSunset) Copy3(fillRgb, 153, 153, 156), Copy3(cloudRgb, 136, 136, 139);
    if (phase == kPhaseDay || phase == kPhaseSunrise || phase == kPhaseSunset) {
      if (rain) {
        c.stormCloudIndex = c.stormFillIndex = Nearest(fillRgb, false);
        c.streakIndex = Nearest(cloudRgb, false);
      } else {
        c.stormCloudIndex = c.streakIndex = Nearest(cloudRgb, false);
        c.stormFillIndex = Nearest(fillRgb, false);
      }
    } else {
      const float dark[3] = {1, 1, 1};
      c.stormCloudIndex = c.stormFillIndex = c.streakIndex = Nearest(dark, false);
    }
    c.cloudIndex = c.stormCloudIndex;
    ColourOf(c.cloudIndex, c.cloudLight);
    const float weight = phase == kPhaseDay ? 0.6f : phase == kPhaseNight ? 0.1f : 0.3f;
    ShadeFadeToward(c.cloudLight, weight);
  } else if (w.kind == 3) {
    c.cloudIndex = gradient[count - 1];
    c.stormCloudIndex = c.cloudIndex;
    const float weight = phase == kPhaseDay ? 0.6f : phase == kPhaseSunrise || phase == kPhaseSunset ? 0.5f : 0.3f;
    ShadeFadeToward(c.clearLight, weight);
  } else {
    ShadeFadeToward(c.clearLight, 0.3f);
  }
  ShadeSelectTableSet(false);
  std::memcpy(c.light, c.clearLight, sizeof c.light);
  ShadeSetHorizonIndex(c.horizonIndex, c.cloudIndex);
  SkyVeilTablesBuild(c.whiteIndex, c.stormCloudIndex);
}

void SkyLightSelect(int clearAir) {
  SkyState& s = K();
  const WeatherState& w = *WorldWeatherState();
  if (clearAir) {
    switch (w.phase) {
      case kPhaseSunrise:
      case kPhaseSunset: p3d_light_ambient = 0.6f, p3d_light_diffuse = 0.4f; break;
      case kPhaseDay: p3d_light_ambient = 0.5f, p3d_light_diffuse = 0.6f; break;
      case kPhaseNight: p3d_light_ambient = 0.7f, p3d_light_diffuse = 0.3f; break;
      default: p3d_light_ambient = 0.7f, p3d_light_diffuse = 0.0f; break;
    }
    const bool ambientOnly = w.phase == kPhaseDawn || w.phase == kPhaseDusk;
    p3d_set_light_flags(ambientOnly ? 1 : 3);
    p3d_light_dir = {w.sun[0], w.sun[1], w.sun[2]};
    ShadeSelectTableSet(false);
    std::memcpy(s.colors.light, s.colors.clearLight, sizeof s.colors.light);
  } else {
    p3d_light_ambient = 1.0f, p3d_light_diffuse = 0.0f;
    p3d_set_light_flags(1);
    ShadeSelectTableSet(true);
    std::memcpy(s.colors.light, s.colors.cloudLight, sizeof s.colors.light);
  }
  s.fogDistance = !clearAir && w.kind == 4 && w.precipitation > 0.01f ? s.weatherFog : w.hazeFogDistance;
}

float SkyFogDistance() { return K().fogDistance; }

void SkyLayersSetup() {
  SkyState& s = K();
  const WeatherState& w = *WorldWeatherState();
  SkyBandsInit();
  s.weatherFog = SkyWeatherFogDistance(w.precipitation);
  if (w.kind == 3) {
    OvercastStart();
    s.overcast = true;
  }
  if (w.kind == 1 || w.kind == 2 || (w.kind == 4 && s.phase == kPhaseDay)) {
    CloudFieldStart();
    s.clouds = true;
  }
  if (w.kind == 4) StormTintStart();
  if (w.groundFog) {
    GroundFogStart();
    s.groundFog = true;
  }
  if (s.weatherFog < 30000.0f) {
    PrecipStart(w.precipitation);
    s.precip = true;
  }
  s.stars = false;
  if ((s.phase == kPhaseDawn || s.phase == kPhaseDusk || s.phase == kPhaseNight) && StarsCount() > 0) {
    stars_set_ramp(192, 220, 16000);
    stars_set_pixel_test(false);
    stars_set_list(StarsCount(), StarsPositions(), StarsBrightness());
    s.stars = true;
  }
  // The sun by day, the moon at night, the low sun at dawn and dusk.
  if (SkyResIsOpen()) {
    const float zenith[3] = {0.0f, 0.0f, 1.0f};
    float sun[3];
    SunDirectionFromHour(zenith, sun);
    if (s.phase == kPhaseSunrise || s.phase == kPhaseSunset) GlowSkyStart(sun);
    if (s.phase == kPhaseDawn || s.phase == kPhaseDusk) TwilightSkyStart(sun);
    float d[3];
    SunDirectionFromHour(w.lightBase, d);
    const int kind = s.phase == kPhaseDay ? 0 : s.phase == kPhaseNight ? 1 : s.phase == kPhaseDawn || s.phase == kPhaseDusk ? 2 : -1;
    if (kind >= 0) SkyBodyStart(d, kind);
    // The sun and moon take the light of the flight's sky.
    if (kind == 0 || kind == 1) SkySunColors(s.colors.zenith, s.colors.horizon);
    // The low sun and the moon stand in the sky as quads facing the viewer.
    if (kind == 2) {
      SkyBodyPlace(sun);
    } else if (kind == 1) {
      m3_vector turned;
      const m3_vector in = {d[0], d[1], d[2]};
      m3_vec_rotate_x(&turned, &in, m3_angle(1143));
      const float base[3] = {turned.x, turned.y, turned.z};
      float second[3];
      SunDirectionFromHour(base, second);
      SkyBodyPlace(second);
    }
  }
  s.textured = s.texturedTried = false;
  TexturedLayerStart();
  s.setUp = true;
}

void SkyLayersStop() {
  SkyState& s = K();
  if (s.overcast) OvercastStop();
  if (s.clouds) CloudFieldStop();
  if (s.groundFog) GroundFogStop();
  if (s.precip) PrecipStop();
  if (s.stars) stars_set_list(0, nullptr, nullptr);
  if (WorldWeatherState()->kind == 4) StormTintStop();
  s.flash[0] = s.flash[1] = 0.0f;
  SkyBodyStop();
  GlowSkyStop();
  TexturedSkyStop();
  TwilightSkyStop();
  s.textured = s.texturedTried = false;
  s.overcast = s.groundFog = s.precip = s.stars = s.clouds = false;
  // What the last frame measured goes with the sky: a layer drawn after this
  // starts from the defaults, not from the horizon and veil of that frame.
  const SkyState fresh;
  s.deckDistance = fresh.deckDistance;
  s.veil = fresh.veil;
  s.setUp = false;
}

bool SkyAboveHorizonVisibleFrom(const float corners[4][3], float z, float r) {
  float m = -2.0f;
  for (int i = 0; i < 4; ++i) {
    const float l = std::sqrt(corners[i][0] * corners[i][0] + corners[i][1] * corners[i][1] + corners[i][2] * corners[i][2]);
    if (l > 0) m = std::max(m, corners[i][2] / l);
  }
  if (m > 0) return true;
  return !(-z / std::sqrt(r * r + z * z) > m);
}

bool SkyAboveHorizonVisible() {
  if (!p3d_get_context()) return false;
  m3_vector v[4];
  p3d_get_frustum_corners(v);
  const float corners[4][3] = {{v[0].x, v[0].y, v[0].z}, {v[1].x, v[1].y, v[1].z}, {v[2].x, v[2].y, v[2].z},
                               {v[3].x, v[3].y, v[3].z}};
  const float z = CameraAltitude();
  return SkyAboveHorizonVisibleFrom(corners, z, TerrainViewDistance(z));
}

int SkyCloudState() { return K().cloudState; }

namespace {
// The background's passes of the phase, with the fog remap on for the passes
// drawn through the haze light.
void BackgroundPasses(float z, FogRemapPasses& fog) {
  SkyState& s = K();
  const WeatherState& w = *WorldWeatherState();
  const int phase = s.phase;
  const bool twilight = phase == kPhaseDawn || phase == kPhaseDusk;
  const bool underOvercast = w.kind == 3 && z < w.cloudBase - 10.0f;
  if (w.groundFog && z < w.cloudTop) {
    uint8_t saved[256];
    const int count = SkyGradientCount();
    std::memcpy(saved, SkyGradient(), size_t(count));
    const uint8_t cloud = uint8_t(s.colors.cloudIndex);
    SkyGradientSet(&cloud, 1);
    SkyBandsBuild(1);
    SkyBandsFillDraw(1);
    SkyBandsBandDraw(1);
    SkyGradientSet(saved, count);
    if (phase == kPhaseDay) SkyBodyDraw(true);
  } else if (s.cloudState == 0) {
    SkyBandsBuild(0);
    SkyBandsFillDraw(0);
    SkyBandsBandDraw(0);
  } else if (phase == kPhaseSunrise || phase == kPhaseSunset) {
    // The glow's zenith cap is the bands' fill in the same colour (the
    // one-entry gradient): it also covers the view below the horizon.
    SkyBandsBuild(1);
    SkyBandsFillDraw(1);
    SkyBandsBandDraw(1);
    TexturedLayerStep();
    // The painted glow is drawn as painted: through the haze light remap
    // (the light at 12000 m of haze) it fades into the haze colour.
    GlowSkyTexturedDraw(z, TerrainViewDistance(z));
  } else if (twilight && TwilightSkyActive()) {
    const float R = TerrainViewDistance(z);
    TwilightSkyDraw(z, R, SkyGradient()[0]);
    TexturedLayerStep();
    // The stars are drawn as they are: through the haze light they faded
    // to a third of their light and were lost at the default haze.
    StarsPass();
    if (underOvercast) {
      // The overcast from below hides the glow.
      SkyBandsBuild(0);
      SkyBandsBandDraw(0);
    } else {
      TwilightSkyTexturedDraw(z, R);
    }
    SkyBodyDraw();
  } else if (phase == kPhaseDay) {
    fog.Set(true);
    SkyBandsBuild(1);
    SkyBandsFillDraw(1);
    fog.Set(false);
    TexturedLayerStep();
    fog.Set(true);
    SkyBandsBandDraw(1);
    fog.Set(false);
    SkyBodyDraw();
  } else {
    // Night, and dawn or dusk without the twilight's pictures.
    SkyBandsBuild(1);
    SkyBandsFillDraw(1);
    TexturedLayerStep();
    StarsPass();
    if (twilight && underOvercast) {
      SkyBandsBuild(0);
      SkyBandsBandDraw(0);
    } else {
      fog.Set(true);
      SkyBandsBandDraw(1);
      fog.Set(false);
    }
    SkyBodyDraw();
  }
}

// A storm's lightning, once a frame: strikes are seen from below the cloud
// base and heard from below its middle. The two flash values go to the
// precipitation's streaks and the flash tint of this frame.
void StormLightningStep(float z) {
  SkyState& s = K();
  const WeatherState& w = *WorldWeatherState();
  s.flash[0] = s.flash[1] = 0.0f;
  if (!(w.storm > 0.01f) || !WorldGetConditions()->LightningOn) return;
  int count = 0;
  LightningStep(z < w.cloudBase, z < (w.cloudBase + w.cloudTop) * 0.5f, &count, &s.flash[0], &s.flash[1]);
}
}  // namespace

void SkyDrawBackground() {
  SkyState& s = K();
  const WeatherState& w = *WorldWeatherState();
  if (!p3d_get_context()) {
    FillCanvas(s.colors.horizonIndex);
    return;
  }
  const float z = CameraAltitude();
  s.visible = SkyAboveHorizonVisible();
  s.cloudState = 2;
  if (w.kind == 4) s.cloudState = z < w.cloudBase ? 0 : z <= w.cloudTop ? 1 : 2;
  if (s.visible) {
    p3d_set_projection(1);
    p3d_start_frame();
    {
      NoTextureRemap plain;
      FogRemapPasses fog;
      BackgroundPasses(z, fog);
    }
    p3d_end_frame();
  } else {
    // All ground: nothing of the sky shows, but nothing stale may either.
    FillCanvas(s.colors.horizonIndex);
  }
  // The weather's layer, whatever of the sky shows: the cloud field moves
  // (its clouds are drawn with the scene's objects); a storm strikes and its
  // deck drifts.
  if (s.clouds && (w.kind != 4 || z > w.cloudTop)) {
    CloudFieldDrift(z);
    CloudFieldRecentre();
  }
  if (w.kind == 4) {
    StormLightningStep(z);
    StormTintUpdate();
  }
}

void OvercastFramePrepare() {
  if (!K().overcast) return;
  OvercastDrift();
  OvercastRecentre(nullptr);
}

float SkyDeckDistanceFor(float altitude, float base, float top, float factor) {
  const float k = std::max(factor, 0.3f);
  const bool above = altitude - top > 0.0f;
  const float h = above ? altitude - top : altitude;
  const float extra = above ? 16384.0f : std::sqrt(std::max(base, 0.0f) * (std::max(base, 0.0f) + 12756312.0f)) * k;
  return std::sqrt(std::fabs(h) * 12756312.0f) * k + 1000.0f + extra;
}

float SkyDeckHorizonDistance() { return K().deckDistance; }

void CloudDeckDraw() {
  SkyState& s = K();
  const WeatherState& w = *WorldWeatherState();
  const float z = CameraAltitude();
  s.deckDistance = SkyDeckDistanceFor(z, w.cloudBase, w.cloudTop, RenderClipFactor());
  NoTextureRemap plain;
  if (s.groundFog && z >= w.cloudTop) {
    GroundFogDraw();
  } else if (w.kind == 3) {
    s.veil = OvercastLight();
    OvercastDeckDraw();
  } else if (w.kind == 4) {
    if (z > w.cloudTop) {
      StormDeckDraw();
    } else if (p3d_get_context()) {
      p3d_set_projection(1);
      p3d_start_frame();
      SkyBandsBuild(0);
      SkyBandsFillDraw(0);
      p3d_end_frame();
    }
    // The strikes light the deck's underside at night and twilight, and
    // whenever the camera is below the storm.
    const bool dark = s.phase == kPhaseDawn || s.phase == kPhaseDusk || s.phase == kPhaseNight;
    if (s.cloudState != 1 && WorldGetConditions()->LightningOn && w.storm > 0.01f && (dark || s.cloudState == 0) &&
        p3d_get_context())
      LightningDrawFlashes(z < w.cloudBase);
  }
}

// Inside a storm cloud no terrain is drawn: the view is the cloud, and the
// lightning is stepped from here (the background is not drawn).
void StormInsideUpdate() {
  SkyState& s = K();
  s.cloudState = 1;
  s.visible = false;
  FillCanvas(s.colors.stormCloudIndex);
  StormLightningStep(CameraAltitude());
}

void WeatherForegroundDraw() {
  SkyState& s = K();
  const WeatherState& w = *WorldWeatherState();
  if (w.kind != 3) s.veil = 0.0f;
  if (w.kind == 1 || w.kind == 2) s.veil = CloudFieldCover();
  if (w.kind == 4 && p3d_get_context()) {
    const m3_xform* v = p3d_get_view_xform();
    s.veil = std::min(1.0f, StormCoverAmount(CameraAltitude(), v ? v->m.v[0].z : 0.0f) + CloudFieldCover());
  }
  if (s.precip && w.precipitation > 0.01f && WorldGetConditions()->PrecipEffectsOn && CameraAltitude() < w.cloudBase &&
      CameraCurrent()) {
    WorldObject* viewer = DoFlyCamera();
    ObjPosStatic* p = viewer ? ObjPos(viewer) : nullptr;
    if (p) {
      const float* velocity = ObjPosOpsOf(p)->ObjPosGetVelocity(p);
      const float still[3] = {0, 0, 0};
      PrecipDraw(velocity ? velocity : still, s.flash[0] > 0.8f);
    }
  }
  SkyVeilDraw(s.veil, w.kind == 4, CameraAltitude(), w.cloudBase, w.cloudTop);
}

namespace {
// Ground fog over the camera hides the sun.
bool FogAbove() {
  const WeatherState& w = *WorldWeatherState();
  return w.groundFog && CameraAltitude() < w.cloudTop;
}
}  // namespace

void SkyGlareDraw() {
  const SkyState& s = K();
  if (WorldGetConditions()->GlareOn && s.visible && s.cloudState == 2 &&
      (s.phase == kPhaseDay || s.phase == kPhaseNight) && !FogAbove()) {
    SkyGlarePrepare();
    SkyGlareDrawFlare(false);
  }
  SkyFlashDraw();
}

// Below or inside a storm the lightning's flashes tint the view; in clear air
// by day the sun's glare does.
void SkyFlashDraw() {
  const SkyState& s = K();
  const WeatherState& w = *WorldWeatherState();
  NoTextureRemap plain;
  if (w.kind == 4) {
    // Above the storm, or with its lightning switched off, the tint is none:
    // no flash is left on the view.
    float amount = 0.0f;
    if (s.cloudState != 2 && WorldGetConditions()->LightningOn && w.storm > 0.01f)
      amount = s.cloudState == 0 ? std::max(s.flash[0], s.flash[1] * 0.3f) : std::max(s.flash[0], s.flash[1]);
    LightningFlashTint(amount);
  }
  if (s.cloudState == 2 && s.phase == kPhaseDay && WorldGetConditions()->GlareOn && !FogAbove()) SkyDayVeil(s.visible);
}

void SkySetBackgroundColor() {
  const SkyColors& c = K().colors;
  if (!c.keepBackground) return;
  const uint8_t rgb[3] = {uint8_t(c.background[0]), uint8_t(c.background[1]), uint8_t(c.background[2])};
  ShadeSetBackground(rgb);
}

void SkySetSwitches(bool glare, bool texture, bool lightning) {
  WorldConditions* c = WorldGetConditions();
  c->GlareOn = glare ? 1 : 0;
  c->SkyTextureOn = texture ? 1 : 0;
  c->LightningOn = lightning ? 1 : 0;
}

void SkyApplyTimeOfDay() {
  if (K().setUp) SkySetBackgroundColor();
}

TerrainSkyHooks SkyTerrainHooks() {
  TerrainSkyHooks h;
  h.background = SkyDrawBackground;
  h.fogColour = FogColour;
  h.overcastPrepare = OvercastFramePrepare;
  h.cloudDeck = CloudDeckDraw;
  h.stormInside = StormInsideUpdate;
  h.lightSelect = LightSelectHook;
  h.foreground = WeatherForegroundDraw;
  h.glare = SkyGlareDraw;
  h.fogDistance = SkyFogDistance;
  h.fogColours = GroundFogColours;
  h.fogTables = GroundFogTables;
  h.weather = Weather;
  return h;
}
