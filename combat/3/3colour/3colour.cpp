/*
 * Turns the time of day into the 16-bit lookup tables that give a pixel for a palette colour, a
 * light level and a fog step. A rebuild blends two hourly light settings into the shared Light
 * state, and the three colour tables are then computed from Light and their own palettes. Palettes
 * and hourly settings therefore have to be in place before the rebuild, and a later change to them
 * shows only after the next one. The brightening table and channel masks depend on the pixel
 * format alone. The hooks at the end let the task and world code reach these buffers.
 */
#include "3colour/3colour.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "0file/0file.h"
#include "0task/0task.h"
#include "1model/1model.h"
#include "2world/2world.h"
#include "3raster/3raster.h"

namespace {

constexpr size_t kClutBytes = kClutEntries * sizeof(uint16_t);
// The spare 8192 bytes leave room to move the start of a table up to an 8K boundary. The
// brightening storage has 64K to spare for the same reason.
alignas(16) uint8_t g_clutStorage[3][kClutBytes + 8192];
alignas(16) uint8_t g_brightenStorage[2 * 65536 * sizeof(uint16_t) + 65536];

int16_t g_nightWeights[3][256];
bool g_nightWeightsBuilt = false;

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

uint8_t Mix8(double wA, uint8_t a, double wB, uint8_t b) {
  return static_cast<uint8_t>(Clamp(static_cast<int>(wA * a + wB * b), 0, 255));
}
int32_t Mix32(double wA, int32_t a, double wB, int32_t b) {
  return static_cast<int32_t>(wA * a + wB * b);
}
Rgb8 MixRgb(double wA, const Rgb8& a, double wB, const Rgb8& b) {
  return {Mix8(wA, a.r, wB, b.r), Mix8(wA, a.g, wB, b.g), Mix8(wA, a.b, wB, b.b)};
}

// The top bits of each channel are kept: with 5 bits, 200 becomes 200 >> 3 = 25.
uint16_t Pack(const PixelFormat& f, int r, int g, int b) {
  r = Clamp(r, 0, 255);
  g = Clamp(g, 0, 255);
  b = Clamp(b, 0, 255);
  return static_cast<uint16_t>(((r >> (8 - f.redBits)) << f.redShift) |
                               ((g >> (8 - f.greenBits)) << f.greenShift) |
                               ((b >> (8 - f.blueBits)) << f.blueShift));
}

struct Col {
  int c[3];
};
Col FromRgb(const Rgb8& v) { return {{v.r, v.g, v.b}}; }
Col FromPalette(const uint8_t* p) { return {{p[0], p[1], p[2]}}; }

// Fog blend of one channel: value x (256 - f) + fog x f, clamped and scaled back.
int FogMix(int value, int fog, int f) {
  // f is a weight out of 256. Value 200, fog 100 and f = 64 give (200 * 192 + 100 * 64) >> 8 =
  // 175.
  int64_t v = int64_t(value) * (256 - f) + int64_t(fog) * f;
  return static_cast<int>(std::clamp<int64_t>(v, 0, 65535) >> 8);
}

int Hour12(const LightState& s) {
  int h = static_cast<int>(s.time) % 12;
  return h < 0 ? h + 12 : h;
}

uint16_t NightPixel(const PixelFormat& fmt, int r, int g, int b) {
  NightVisionColour(&r, &g, &b);
  return Pack(fmt, r, g, b);
}

// Fills the column of one colour that ignores light. An entry lies at e * 4096 + d * 128 + c, with
// fog step e, light level d and colour c. Steps 0 to 30 run from no fog to the full fogAmount, and
// row 31 holds the night vision pixels.
void FixedColourFill(uint16_t* table, int c, Col q, bool force, const LightState& s,
                     const PixelFormat& fmt) {
  // Hours are taken modulo 12, so this covers 5 to 9 in the morning and in the evening. Passing
  // force keeps the given colour at all hours.
  if (!force && Hour12(s) >= 5 && Hour12(s) <= 9) q = FromRgb(s.ambientColour);
  Col fog = FromRgb(s.fogColour);
  for (int e = 0; e <= 30; ++e) {
    int f = e * s.fogAmount / 30;
    uint16_t px = Pack(fmt, FogMix(q.c[0], fog.c[0], f), FogMix(q.c[1], fog.c[1], f),
                       FogMix(q.c[2], fog.c[2], f));
    for (int d = 0; d < 32; ++d) table[e * 4096 + d * 128 + c] = px;
  }
  for (int d = 0; d < 32; ++d) {
    double n = 0.2 + 0.8 * d / 31;
    table[31 * 4096 + d * 128 + c] = NightPixel(
        fmt, int(q.c[0] * n), int(q.c[1] * n), int(q.c[2] * n));
  }
}

Col LitColour(const Col& p, int d, const LightState& s, bool fullBrightTop, bool terrainLight,
              bool glide) {
  Col amb = FromRgb(s.ambientColour);
  Col out{};
  if (d == 31 && fullBrightTop) {
    for (int k = 0; k < 3; ++k) out.c[k] = Clamp(glide ? p.c[k] : p.c[k] + amb.c[k], 0, 255);
    return out;
  }
  double floor = (s.lightFloor + 75) * 0.001;
  // With a full-bright top, level 31 has been handled above, so level 30 must already reach full
  // light and the divisor is 30.
  double k = static_cast<double>(d) / (31 - (fullBrightTop ? 1 : 0));
  // A light channel of 128 is neutral. With lightFloor 0 the floor is 0.075, and level 15 of 30
  // gives 0.5375 / 128; colour 200 under light 128 and ambient 20 then becomes 20 + 107.5, cut to
  // 127.
  double t = ((1 - floor) * k + floor) / 128;
  Col light = FromRgb(terrainLight ? s.terrainLightColour : s.objectLightColour);
  for (int i = 0; i < 3; ++i) {
    double v;
    if (glide)
      v = p.c[i] * std::clamp(amb.c[i] / 256.0 + light.c[i] * t, 0.0, 1.0);
    else
      v = amb.c[i] + light.c[i] * p.c[i] * t;
    // The inner clamp comes before the cast because converting a double outside the range of int
    // is undefined.
    out.c[i] = Clamp(static_cast<int>(std::clamp(v, -1.0, 1e6)), 0, 255);
  }
  return out;
}

uint16_t* Align(uint8_t* p, uintptr_t boundary) {
  // Rounds up to the next multiple of boundary, which must be a power of two for the mask to work:
  // 0x12010 with 0x2000 gives 0x14000.
  uintptr_t a = (reinterpret_cast<uintptr_t>(p) + boundary - 1) & ~(boundary - 1);
  return reinterpret_cast<uint16_t*>(a);
}

Clut* ClutOfBuffer(int buffer) {
  switch (buffer) {
    case 0: return &SceneClut;
    case 1: return &FixedClut;
    case 2: return &ObjectClut;
    default: return nullptr;
  }
}

}  // namespace

Clut SceneClut{{}, nullptr, g_clutStorage[0]};
Clut FixedClut{{}, nullptr, g_clutStorage[1]};
Clut ObjectClut{{}, nullptr, g_clutStorage[2]};
LightState Light{};
uint16_t* BrightenTable = nullptr;
PixelMasks PixelMaskValues{};

void PaletteLoad128(Clut* clut, const char* directory, const char* name) {
  // 384 bytes are 128 colours of three channels.
  FileRead(clut->palette, directory, name, ".128", 384, 0);
}

void ClutAlign8K(Clut* clut) { clut->table = Align(clut->storage, 8192); }
void ClutAlign64K() { BrightenTable = Align(g_brightenStorage, 65536); }

void LightSettingPair(const LightSetting** a, const LightSetting** b, double* wA, double* wB,
                      const LightState& state) {
  // The settings array holds 36 hours; a time outside it would index past it.
  double time = std::clamp(state.time, 0.0, kLightSettingCount - 1.0);
  int h = static_cast<int>(time);
  int ia = h;
  // The following hour wraps inside its own block of 12, so a block runs back into its own start
  // and not into the next block. Time 23.25 blends hour 23 at weight 0.75 with hour 12 at 0.25.
  int ib = (h / 12) * 12 + (h % 12 + 1) % 12;
  *a = &state.settings[ia];
  *b = &state.settings[ib];
  *wB = time - h;
  *wA = 1 - *wB;
}

void LightSettingsApply(LightState* s) {
  const LightSetting *a, *b;
  double wA, wB;
  LightSettingPair(&a, &b, &wA, &wB, *s);
  s->fogColour = MixRgb(wA, a->fogColour, wB, b->fogColour);
  s->ambientColour = MixRgb(wA, a->ambientColour, wB, b->ambientColour);
  s->glideColour = MixRgb(wA, a->glideColour, wB, b->glideColour);
  s->terrainLightColour = MixRgb(wA, a->terrainLightColour, wB, b->terrainLightColour);
  s->objectLightColour = MixRgb(wA, a->objectLightColour, wB, b->objectLightColour);
  for (int j = 0; j < 2; ++j) {
    s->skyStart[j] = MixRgb(wA, a->skyStart[j], wB, b->skyStart[j]);
    s->skyEnd[j] = MixRgb(wA, a->skyEnd[j], wB, b->skyEnd[j]);
  }
  s->layerCentre = Mix32(wA, a->layerCentre, wB, b->layerCentre);
  s->layerFactor = Mix32(wA, a->layerFactor, wB, b->layerFactor);
  s->fogAmount = Mix32(wA, a->fogAmount, wB, b->fogAmount);
  s->sunValue = Mix32(wA, a->sunValue, wB, b->sunValue);
  s->starValue = Mix32(wA, a->starValue, wB, b->starValue);
  s->reserved55 = Mix32(wA, a->reserved55, wB, b->reserved55);
  s->lightFloor = Mix32(wA, a->lightFloor, wB, b->lightFloor);
  s->reserved63 = Mix32(wA, a->reserved63, wB, b->reserved63);
}

void LightSettingAt(Vec* out, const LightState& state) {
  const LightSetting *a, *b;
  double wA, wB;
  LightSettingPair(&a, &b, &wA, &wB, state);
  // Angles count 4096 to a full turn, so 1024 is a quarter. The resulting vector has length 256,
  // and an elevation of 1024 gives z = -256.
  double e = (wA * a->sunElevation + wB * b->sunElevation) * 2 * M_PI / 4096;
  double az = (wA * a->sunAzimuth + wB * b->sunAzimuth) * 2 * M_PI / 4096;
  *out = {256 * std::cos(e) * std::cos(az), 256 * std::cos(e) * std::sin(az),
          -256 * std::sin(e)};
}

void DepthCueClutBuild(Clut* clut, const LightState& s, const PixelFormat& fmt, bool skyGradient,
                       bool fullBrightTop, bool terrainLight) {
  if (!clut->table) ClutAlign8K(clut);
  uint16_t* table = clut->table;
  const bool glide = RasterGlideActive != 0;
  const Col colour2{{210, 210, 140}}, colour3{{88, 172, 94}};
  if (!terrainLight) {
    bool ambientHour = Hour12(s) >= 5 && Hour12(s) <= 9;
    Rgb8 c2 = ambientHour ? s.ambientColour : Rgb8{210, 210, 140};
    // Colours 2 and 3 are replaced in the palette too, whatever was loaded, so that it agrees with
    // the columns FixedColourFill writes below.
    clut->palette[2][0] = c2.r, clut->palette[2][1] = c2.g, clut->palette[2][2] = c2.b;
    clut->palette[3][0] = 88, clut->palette[3][1] = 172, clut->palette[3][2] = 94;
  }
  const Col amb = FromRgb(s.ambientColour), fog = FromRgb(s.fogColour);
  for (int c = 0; c < 128; ++c) {
    if (!terrainLight && (c == 2 || c == 3)) {
      FixedColourFill(table, c, c == 2 ? colour2 : colour3, c == 3, s, fmt);
      continue;
    }
    const Col p = FromPalette(clut->palette[c]);
    for (int d = 0; d < 32; ++d) {
      Col base;
      if (c == 0 && skyGradient) {
        // The 32 levels of colour 0 hold two sky gradients of 16 steps. Dividing by 15 makes level
        // 15 land exactly on the end colour of the first; level 20 is 4/15 of the way through the
        // second.
        int j = d / 16;
        double w = (d % 16) / 15.0;
        const Col a = FromRgb(s.skyStart[j]), b = FromRgb(s.skyEnd[j]);
        for (int k = 0; k < 3; ++k) base.c[k] = static_cast<int>((1 - w) * a.c[k] + w * b.c[k]);
      } else {
        base = LitColour(p, d, s, fullBrightTop, terrainLight, glide);
      }
      for (int e = 0; e <= 30; ++e) {
        int v[3];
        if (fullBrightTop && d == 31) {
          // Instead of fading into fog, the top level goes from the ambient colour at e = 0
          // towards the palette colour, with weight 247 of 256 at e = 30.
          int t = e * 256 / 31;
          for (int k = 0; k < 3; ++k)
            v[k] = static_cast<int>(std::clamp(amb.c[k] * (256 - t) + p.c[k] * t, 0, 65535) >> 8);
        } else {
          int f = e * s.fogAmount / 30;
          for (int k = 0; k < 3; ++k) v[k] = FogMix(base.c[k], fog.c[k], f);
        }
        table[e * 4096 + d * 128 + c] = Pack(fmt, v[0], v[1], v[2]);
      }
      double n = 0.2 + 0.8 * d / 31;
      uint16_t night;
      if (glide) {
        const Rgb8& ol = s.objectLightColour;
        // The object light raises the night brightness here. Light 128, 128, 128 gives m = 0.5; a
        // colour whose largest channel is 100 becomes 164, and at level 0 the factor 0.7 brings it
        // to 114.
        double m = (ol.r + ol.g + ol.b) / 768.0;
        double n2 = std::clamp(n + m, 0.0, 1.0);
        int g = Clamp(std::max({p.c[0], p.c[1], p.c[2]}) + static_cast<int>(m * 128), 0, 255);
        night = Pack(fmt, 0, static_cast<int>(g * n2), 0);
      } else {
        night = NightPixel(fmt, int(p.c[0] * n) + amb.c[0], int(p.c[1] * n) + amb.c[1],
                           int(p.c[2] * n) + amb.c[2]);
      }
      table[31 * 4096 + d * 128 + c] = night;
    }
  }
}

// Replaces the colour with a shade of green from 64 to 255, so even black gives 64. The weight
// tables are filled on the first call; negative values of the sine curve are cut to 0.
void NightVisionColour(int* r, int* g, int* b) {
  if (!g_nightWeightsBuilt) {
    static constexpr double kA[3] = {0.333, 0.334, 0.333}, kB[3] = {0.041, 0.035, 0.028};
    for (int k = 0; k < 3; ++k)
      for (int j = 0; j < 256; ++j)
        g_nightWeights[k][j] = static_cast<int16_t>(
            Clamp(static_cast<int>((std::sin(j * kB[k]) + 0.5) * 8 * j * kA[k]), 0, 1023));
    g_nightWeightsBuilt = true;
  }
  int v = (g_nightWeights[0][Clamp(*r, 0, 255)] + g_nightWeights[1][Clamp(*g, 0, 255)] +
           g_nightWeights[2][Clamp(*b, 0, 255)]) / 5;
  v = Clamp(v, 0, 191);
  *r = 0;
  *g = v + 64;
  *b = 0;
}

void PixelFormatSet(const PixelFormat& f) {
  if (!BrightenTable) ClutAlign64K();
  auto mask = [](int bits, int shift) { return static_cast<uint16_t>(((1 << bits) - 1) << shift); };
  PixelMasks& m = PixelMaskValues;
  m.red = mask(f.redBits, f.redShift);
  m.green = mask(f.greenBits, f.greenShift);
  m.blue = mask(f.blueBits, f.blueShift);
  m.redGreen = m.red | m.green;
  m.redBlue = m.red | m.blue;
  m.greenBlue = m.green | m.blue;
  for (int i = 0; i < 32; ++i) {
    // These two tables put a brightening level i into the bit position where the halves of
    // BrightenTable expect it: blue for the first half, green for the second.
    m.greenTable[i] = static_cast<uint16_t>(i << f.greenShift);
    m.blueTable[i] = static_cast<uint16_t>(i << f.blueShift);
  }
  const int gmax = (1 << f.greenBits) - 1;
  // Some index values match no combination in the loops below, depending on the format, and must
  // read as 0.
  std::memset(BrightenTable, 0, 2 * 65536 * sizeof(uint16_t));
  for (int i = 0; i < 32; ++i) {
    for (int r = 0; r < 32; ++r)
      for (int g = 0; g <= gmax; ++g) {
        // Moves the channel i/32 of the way to its maximum: r = 11 at i = 16 gives 11 + 20 * 16 /
        // 32 = 21. A red or green of 0 stays 0.
        int r2 = r == 0 ? 0 : r + (31 - r) * i / 32;
        int g2 = g == 0 ? 0 : g + (gmax - g) * i / 32;
        // The first half is indexed by red and green with the level in the blue bits, and the
        // second by blue with the level in the green bits. The results share no bits, so the two
        // lookups can be joined with OR.
        uint32_t at = ((i << f.blueShift) + (r << f.redShift) + (g << f.greenShift)) & 0xFFFF;
        BrightenTable[at] = static_cast<uint16_t>(r2 << f.redShift | g2 << f.greenShift);
      }
    for (int b = 0; b < 32; ++b) {
      uint32_t at = ((i << f.greenShift) + (b << f.blueShift)) & 0xFFFF;
      BrightenTable[65536 + at] = static_cast<uint16_t>((b + (31 - b) * i / 32) << f.blueShift);
    }
  }
}

// Light has to be updated before the three builds, which read it. The format tables are redone on
// a mode change or when BrightenTable is still null; if ClutAlign64K has already set that pointer,
// modeChange must be true for the first fill.
void ColourTablesRebuild(double time, const PixelFormat& format, bool modeChange) {
  Light.time = time;
  LightSettingsApply(&Light);
  DepthCueClutBuild(&SceneClut, Light, format, true, false, true);
  DepthCueClutBuild(&FixedClut, Light, format, false, true, false);
  DepthCueClutBuild(&ObjectClut, Light, format, false, true, false);
  if (modeChange || !BrightenTable) PixelFormatSet(format);
}

namespace {
void HookAlign8K(int buffer) {
  if (Clut* c = ClutOfBuffer(buffer)) ClutAlign8K(c);
}
void HookAlign64K(int) { ClutAlign64K(); }
void* HookSharedClut(int32_t type) {
  Clut* c = type == 1 ? &FixedClut : type == 2 ? &ObjectClut : nullptr;
  if (!c) return nullptr;
  // Aligning on demand gives the caller an address that stays the same when the table is filled
  // later.
  if (!c->table) ClutAlign8K(c);
  return c->table;
}
// A model's colour table kind is the kind of its texture set.
int32_t HookModelClutType(const ModelRecord* model) { return model->texSetKind; }
void HookPaletteLoad(int32_t table, const char* dir, const char* name) {
  if (Clut* c = ClutOfBuffer(table)) PaletteLoad128(c, dir, name);
}
uint8_t* HookLightSetting(int32_t index) {
  if (index < 0 || index >= kLightSettingCount) return nullptr;
  // The pointer leads into Light itself, so data written through it is used by the next
  // LightSettingsApply.
  return reinterpret_cast<uint8_t*>(&Light.settings[index]);
}
}  // namespace

void ColourInstallHooks() {
  TaskRendererHooks r{};
  r.clutAlign8K = &HookAlign8K;
  r.clutAlign64K = &HookAlign64K;
  r.sharedClut = &HookSharedClut;
  r.modelClutType = &HookModelClutType;
  TaskSetRendererHooks(&r);
  // The world hooks are read, changed and written back so that entries set elsewhere survive. The
  // task hooks start from an empty structure instead.
  WorldHooks w = WorldGetHooks();
  w.paletteLoad128 = &HookPaletteLoad;
  w.lightSetting = &HookLightSetting;
  WorldSetHooks(&w);
}
