/*
 * Turns colour effects into lookups: a phase of the day is loaded once, and later shading, fading
 * and fogging go from palette index to palette index through tables held in one lazily created
 * Shade object. ShadeInit must come first, since Shadtab copies the menu palette it loads and then
 * derives the remaps and inverse palettes. The fades come next: FogTablesBuild reads the horizon
 * and cloud indices set beforehand, and the distance fades go into whichever of two table sets is
 * selected. Both blend in floating point and search the phase palette for the nearest entry.
 * 16-bit pages get the blended colour itself, repacked by ShadeTintColours when the palette is
 * tinted.
 */
#include "world/shadtab.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "g2/canvas.h"
#include "g2/flat.h"
#include "g2/palette.h"
#include "g2/screen.h"
#include "qm/message.h"
#include "qmd3d/qmd3d_hw.h"
#include "res/resacc.h"
#include "shell/screen.h"
#include "terrain/tlights.h"
#include "terrain/trender.h"
#include "world/worldcond.h"

namespace {

// The defaults matter: a lookup before Shadtab has run reads zeros instead of uninitialised
// memory. An object must not be copied, because `current` and `inverse` point into the object
// itself and a copy would still refer to the first one's tables.
struct Shade {
  uint8_t phasePalette[768] = {};
  uint8_t menuPalette[768] = {};
  uint8_t shadeMap[kShadeMapSize] = {};
  uint8_t lightRemap[256] = {};
  uint8_t nightLights[256] = {};
  uint8_t menuRemap[256] = {};
  uint8_t plainInverse[32768] = {};
  uint8_t remappedInverse[32768] = {};
  const uint8_t* inverse = nullptr;
  ShadeTableSet sets[2] = {};
  ShadeTableSet* current = &sets[0];
  uint8_t hazeFog[kShadeLevels][256] = {};
  uint8_t weatherFog[kShadeLevels][256] = {};
  bool weatherFogBuilt = false;  // only an overcast builds its own weather fog
  uint8_t hazeLightRemap[256] = {};
  uint16_t colours16[256] = {};
  uint16_t menuColours16[256] = {};
  uint16_t hazeColours16[kShadeLevels * 256] = {};
  std::vector<uint8_t> terrainShade, terrainPhase;
  int named[kShadeNamedCount] = {};
  int horizon = 1, cloud = 1;
  bool remap = false, night = false, dark = false;
};
Shade* g_shade = nullptr;

Shade& S() {
  if (!g_shade) g_shade = new Shade;
  return *g_shade;
}

void Warn(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}

// False (and `out` untouched) when absent or of the wrong size.
bool ExtractPalette(uint32_t id, uint8_t out[768]) {
  const auto* p = static_cast<const uint8_t*>(ResLock(id));
  if (!p) return false;
  const uint32_t size = ResSize(id);
  const bool ok = ShadePaletteParse(p, size, out);
  if (!ok) Warn("Shadtab: palette resource %u has the wrong size (%u bytes); not used\n", id, size);
  ResUnlockById(id);
  return ok;
}

// A table resource of exactly `size` bytes.
bool ExtractTable(uint32_t id, uint8_t* out, uint32_t size) {
  // The lock is released on both the good and the bad size path; only an absent resource returns
  // early, as there is nothing to unlock.
  const auto* p = static_cast<const uint8_t*>(ResLock(id));
  if (!p) return false;
  const uint32_t have = ResSize(id);
  const bool ok = have == size;
  if (ok) std::memcpy(out, p, size);
  else Warn("Shadtab: table resource %u is %u bytes, not %u; not used\n", id, have, size);
  ResUnlockById(id);
  return ok;
}

void ExtractData(uint32_t id, std::vector<uint8_t>* out) {
  const auto* p = static_cast<const uint8_t*>(ResLock(id));
  if (!p) return;
  out->assign(p, p + ResSize(id));
  ResUnlockById(id);
}

// Drops the low bits without rounding: (255, 128, 0) gives 31, 32 and 0, packed as 0xFC00.
uint16_t Pack565(const uint8_t* rgb) { return uint16_t((rgb[0] >> 3) << 11 | (rgb[1] >> 2) << 5 | rgb[2] >> 3); }

// With a remap, entry i is entered under the colour it has after remapping. A lookup then yields
// the index that shows the wanted colour once the remap is applied, not the index of that colour
// itself.
void BuildInverse(const uint8_t* palette, const uint8_t* remap, uint8_t* out) {
  uint32_t packed[256];
  for (int i = 0; i < 256; ++i) {
    const uint8_t* c = palette + 3 * (remap ? remap[i] : i);
    packed[i] = gr_pack_rgb(c[0], c[1], c[2]);
  }
  // A failed build leaves a table that answers index 0 for every colour, rather than a
  // half-written one.
  if (gr_make_inverse_pal(packed, out) != 0) std::memset(out, 0, 32768);
}

// The top 14 palette entries stand for lights, which the night and lit tables treat apart from
// ordinary colours.
bool IsLight(int i) { return i >= 242 && i <= 255; }

}  // namespace

// The header is two little-endian 16-bit numbers. A start of 16 with 240 entries needs exactly 4 +
// 720 = 724 bytes. Nothing is written to `out` on failure.
bool ShadePaletteParse(const uint8_t* p, uint32_t size, uint8_t out[768]) {
  if (!p || size < 4) return false;
  const unsigned first = p[0] | p[1] << 8, count = p[2] | p[3] << 8;
  // `first` is tested before the subtraction, which is unsigned and would wrap for a start above
  // 256.
  if (first >= 256 || count > 256 - first || size != 4 + count * 3) return false;
  std::memcpy(out + first * 3, p + 4, count * 3);
  return true;
}

std::vector<uint8_t> ShadePaletteItem(const uint8_t rgb[768]) {
  // The header bytes read as start 0 and count 256, so the item is 772 bytes long and
  // ShadePaletteParse accepts it.
  std::vector<uint8_t> item = {0, 0, 0, 1};
  item.insert(item.end(), rgb, rgb + 768);
  return item;
}

// Squared distance in RGB, both ends of the range included. The comparison is strict, so of equal
// candidates the lowest index wins. A null palette means the one the screen has now, and an empty
// range returns `first`.
int ShadeNearestInRange(double r, double g, double b, const uint8_t* palette, int first, int last) {
  if (!palette) palette = ScreenGetPalette();
  // 3 x 256 x 256, above the 195075 that two colours within 0..255 can be apart, so such a search
  // always finds an entry.
  double best = 196608.0;
  int index = first;
  for (int i = first; i <= last; ++i) {
    const double dr = palette[3 * i] - r, dg = palette[3 * i + 1] - g, db = palette[3 * i + 2] - b;
    const double d = dr * dr + dg * dg + db * db;
    if (d < best) {
      best = d;
      index = i;
      if (d == 0.0) break;
    }
  }
  return index;
}

int ShadeNearestColor(double r, double g, double b, const uint8_t* palette, bool skipZero) {
  return ShadeNearestInRange(r, g, b, palette, skipZero ? 1 : 0, 255);
}

// Replaces a colour by the palette colour the selected inverse table finds for it. Components are
// clamped to 0..255 first, as a larger value would spill into its neighbour's bits.
void ShadeSnapColor(const float in[3], float out[3]) {
  const Shade& s = S();
  const uint8_t* inverse = s.inverse ? s.inverse : s.remappedInverse;
  auto fix = [](float v) { return uint32_t(std::lround(std::fmax(0.0f, std::fmin(255.0f, v)) * 65536.0f)); };
  // The 16.16 values are cut to 5 bits each, red lowest, then green, then blue. For (255, 128, 0)
  // that is 31 + (16 << 5) = 543.
  const uint32_t index = (fix(in[0]) >> 19) | ((fix(in[1]) >> 14) & 0x3E0) | ((fix(in[2]) >> 9) & 0x7C00);
  const uint8_t* c = s.phasePalette + 3 * inverse[index & 0x7FFF];
  for (int i = 0; i < 3; ++i) out[i] = c[i];
}

void ShadeInit() {
  Shade& s = S();
  // This has to precede Shadtab, which starts from the menu palette and also builds the menu remap
  // from it.
  ExtractPalette(kResPaletteDay, s.menuPalette);
  s.current = &s.sets[0];
  Shadtab(0);
  // The interface's 8-bit pictures (the cursors among them) draw on 16-bit
  // screens through the menu palette's colours in slots 0 and 1.
  gr_fill_pal16_table(s.menuColours16, s.menuPalette);
  gr_set_color_table(s.menuColours16, 0);
  gr_set_color_table(s.menuColours16, 1);
}

// Loads a phase and rebuilds what follows directly from its palette. The distance sets and the fog
// index tables are not rebuilt here, so they have to be built again after a change of phase. A
// colour given by ShadeSetBackground is lost, as the palette is loaded anew.
void Shadtab(int kind) {
  Shade& s = S();
  if (kind < 0 || kind > 2) ReportError(1, "Shadtab: unknown time of day %d", kind);
  uint32_t terrain = kResTerrainDay;
  if (kind == 0) {
    s.remap = s.night = false;
    std::memcpy(s.phasePalette, s.menuPalette, 768);
    ExtractPalette(kResPaletteDay, s.phasePalette);
  } else {
    const bool night = kind == 1;
    s.remap = true;
    s.night = night;
    // Without the phase's palette the day colours stay (warned).
    std::memcpy(s.phasePalette, s.menuPalette, 768);
    const uint32_t palette = night ? kResPaletteNight : kResPaletteTwilight;
    // ExtractPalette says nothing about an absent resource, so absence is checked and reported
    // here.
    if (ResSize(palette) == 0) Warn("Shadtab: no palette resource %u; the day palette is used\n", palette);
    else ExtractPalette(palette, s.phasePalette);
    // The identity stands in when the remap resource is absent or refused; without it the previous
    // phase's remap would remain.
    for (int i = 0; i < 256; ++i) s.lightRemap[i] = uint8_t(i);
    ExtractTable(night ? kResLightRemapNight : kResLightRemapTwilight, s.lightRemap, 256);
    terrain = night ? kResTerrainNight : kResTerrainTwilight;
  }
  s.dark = kind != 0;
  ScreenSetPalette(s.phasePalette, 0, 256);
  // The device's textures take their colours from the palette they were loaded with.
  if (qmd3d_active()) qmd3d_set_palette();
  if (kind == 1) {
    // Needs the phase palette and the light remap already in place: lights get the entry nearest
    // their own colour, other indices simply copy the remap.
    for (int i = 0; i < 256; ++i) {
      uint8_t rgb[3];
      s.nightLights[i] = IsLight(i) && LightColourOfIndex(i, rgb)
                             ? uint8_t(ShadeNearestColor(rgb[0], rgb[1], rgb[2], s.phasePalette, true))
                             : s.lightRemap[i];
    }
  }
  // By default each of the 24 rows maps an index to itself, so a missing shade map means no
  // shading: entry 256 + 17 holds 17.
  for (int i = 0; i < kShadeMapSize; ++i) s.shadeMap[i] = uint8_t(i & 0xFF);
  ExtractTable(kResShadeMap, s.shadeMap, kShadeMapSize);
  s.terrainShade.clear();
  s.terrainPhase.clear();
  ExtractData(kResTerrainShade, &s.terrainShade);
  ExtractData(terrain, &s.terrainPhase);

  BuildInverse(s.phasePalette, nullptr, s.plainInverse);
  // The remapped table depends on the light remap loaded above. By day both tables are equal, so
  // callers can use either without asking for the phase.
  if (s.remap) BuildInverse(s.phasePalette, s.lightRemap, s.remappedInverse);
  else std::memcpy(s.remappedInverse, s.plainInverse, sizeof s.plainInverse);
  s.inverse = s.remappedInverse;

  static const uint8_t kNamed[kShadeNamedCount][3] = {{255, 255, 255}, {255, 0, 0},   {255, 0, 255}, {255, 255, 0},
                                                      {128, 128, 128}, {0, 0, 255},   {0, 0, 0},     {0, 255, 0}};
  for (int i = 0; i < kShadeNamedCount; ++i)
    s.named[i] = ShadeNearestColor(kNamed[i][0], kNamed[i][1], kNamed[i][2], s.phasePalette, true);

  s.menuRemap[0] = 0;
  for (int i = 1; i < 256; ++i) {
    const uint8_t* c = s.menuPalette + 3 * i;
    // Same index layout as ShadeSnapColor, red in the low bits: white gives 0x7FFF. The plain
    // inverse is used because the result is shown directly, with no light remap after it.
    s.menuRemap[i] = s.plainInverse[(c[0] >> 3) | (c[1] >> 3) << 5 | (c[2] >> 3) << 10];
  }
  ShadeSelectTextureRemap(true);
  gr_fill_pal16_table(s.colours16, s.phasePalette);
  // Until the fog tables are built the haze shows nothing.
  for (int l = 0; l < kShadeLevels; ++l) std::memcpy(s.hazeColours16 + l * 256, s.colours16, sizeof s.colours16);
}

// A set's fade as the blend itself on a 16-bit page, as the haze's colours
// are (nearest palette entries would band the ground into a few steps); from
// the palette the page shows now (a tint changes it).
static void SetColours16(ShadeTableSet& set, const uint8_t* palette) {
  // The colour is weighted first and then blended. A red of 72 at weight 0.5 starts at 36; toward
  // 120 it reaches 119 at level 63, which still keeps 1/64 of the original. The clamp catches
  // weights that push a component past 255.
  for (int l = 0; l < kShadeLevels; ++l) {
    const float f = float(l) / 64.0f;
    for (int i = 0; i < 256; ++i) {
      const uint8_t* p = palette + 3 * i;
      uint8_t rgb[3];
      for (int k = 0; k < 3; ++k) {
        const float x = float(p[k]) * set.weight;
        rgb[k] = uint8_t(std::clamp(std::lround(x + (set.toward[k] - x) * f), 0L, 255L));
      }
      set.colours16[l * 256 + i] = Pack565(rgb);
    }
  }
}

// Without a target this fills the current set, then its lit tables and 16-bit colours. In a dark
// phase such a build also reads its source colours through the light remap and forces the tint on.
// With a target only that table is written, from the plain palette, and the set stays as it was.
void ShadeDistanceTablesBuild(const float c[3], float w, uint8_t (*target)[256], bool tint) {
  Shade& s = S();
  const bool viaRemap = !target && s.remap;
  if (viaRemap) tint = true;
  uint8_t (*out)[256] = target ? target : s.current->distance;
  for (int i = 0; i < kShadeLevels; ++i) {
    const float f = float(i) / 64.0f;
    float t[3] = {1.0f, 1.0f, 1.0f};
    if (tint)
      for (int k = 0; k < 3; ++k) t[k] = 1.0f - c[k] * f / 255.0f;
    for (int j = 0; j < 256; ++j) {
      const uint8_t* p = s.phasePalette + 3 * (viaRemap ? s.lightRemap[j] : j);
      double v[3];
      for (int k = 0; k < 3; ++k) {
        const double x = double(p[k]) * w * t[k];
        v[k] = x + (c[k] - x) * f;
      }
      // Index 0 is excluded from the search, so no colour fades into the reserved entry, and entry
      // 0 itself maps to another index.
      out[i][j] = uint8_t(ShadeNearestColor(v[0], v[1], v[2], s.phasePalette, true));
    }
  }
  if (!target) {
    // The lit tables read the distance tables of the current set, so they can only follow the loop
    // above.
    ShadeLitTablesBuild(s.dark, w, tint, c);
    ShadeTableSet& set = *s.current;
    std::memcpy(set.toward, c, sizeof set.toward);
    set.weight = w;
    set.built = true;
    SetColours16(set, s.phasePalette);
  }
}

// The blend of a single distance table entry, computed on demand and without the light remap. The
// index is cut to a byte; the level is not limited and should lie in 0..63.
int ShadeLitIndex(int index, int level, const float c[3], float w, bool tint) {
  const Shade& s = S();
  const float f = float(level) / 64.0f;
  const uint8_t* p = s.phasePalette + 3 * (index & 0xFF);
  double v[3];
  for (int k = 0; k < 3; ++k) {
    const float t = tint ? 1.0f - c[k] * f / 255.0f : 1.0f;
    const double x = double(p[k]) * w * t;
    v[k] = x + (c[k] - x) * f;
  }
  return ShadeNearestColor(v[0], v[1], v[2], s.phasePalette, true);
}

// Combines the shade map with the fade of the current set, whose distance tables must be built
// first. In `e` the low byte is the colour index and the bits above it the shade row.
void ShadeLitTablesBuild(bool dark, float w, bool tint, const float c[3]) {
  Shade& s = S();
  for (int row = 0; row < 8; ++row) {
    const int r = row * 8;
    const uint8_t* fade = s.current->distance[r / 8];
    uint8_t* out = s.current->lit[row];
    for (int e = 0; e < kShadeMapSize; ++e) {
      const int index = e & 0xFF;
      if (IsLight(index)) {
        uint8_t rgb[3];
        // A light without a colour of its own falls back to its palette entry.
        if (!LightColourOfIndex(index, rgb)) std::memcpy(rgb, s.phasePalette + 3 * index, 3);
        if (dark) {
          // The light keeps its own colour, only dimmed and fogged.
          double v[3];
          const float f = float(r) / 64.0f;
          for (int k = 0; k < 3; ++k) {
            const float t = tint ? 1.0f - c[k] * f / 255.0f : 1.0f;
            const double x = double(rgb[k]) * w * t;
            v[k] = x + (c[k] - x) * f;
          }
          // The shade map is bypassed here, so a light has the same value in all 24 shade rows.
          out[e] = uint8_t(ShadeNearestColor(v[0], v[1], v[2], s.phasePalette, true));
        } else {
          // By day a light is shaded like a surface: its colour becomes an ordinary index m that
          // replaces the low byte while the row is kept. Entry 0x3F5 reads the shade map at 0x300
          // | m.
          const int m = ShadeNearestColor(rgb[0], rgb[1], rgb[2], s.menuPalette, true);
          out[e] = fade[s.shadeMap[(e & ~0xFF) | m]];
        }
      } else {
        out[e] = fade[s.shadeMap[e]];
      }
    }
  }
}

void ShadeFadeToward(const float* colour, float weight) {
  static const float kGrey[3] = {128.0f, 128.0f, 128.0f};
  // The tint is asked to be off, but a dark phase turns it on regardless, since no target is
  // given.
  ShadeDistanceTablesBuild(colour ? colour : kGrey, weight, nullptr, false);
}

// Only moves the pointer. Builds write to the selected set, so the selection must come before
// ShadeFadeToward.
void ShadeSelectTableSet(bool underCloud) { S().current = &S().sets[underCloud ? 1 : 0]; }
ShadeTableSet* ShadeCurrentSet() { return S().current; }
bool ShadeUnderCloudSelected() { return S().current == &S().sets[1]; }
// Also decides which table ShadeSnapColor searches. Shadtab sets it back to the remapped one.
void ShadeSelectInverse(bool remapped) { S().inverse = remapped ? S().remappedInverse : S().plainInverse; }
const uint8_t* ShadeInverse() { return S().inverse ? S().inverse : S().remappedInverse; }

// The tables belong to the caller and go back to ShadeTablesFree with the same count. The full
// colour is never reached: a count of 4 gives shares of 0, 0.25, 0.5 and 0.75.
void ShadeFadeTablesBuild(uint8_t** out, int count, uint32_t colour) {
  const float c[3] = {float(colour & 0xFF), float(colour >> 8 & 0xFF), float(colour >> 16 & 0xFF)};
  const Shade& s = S();
  for (int n = 0; n < count; ++n) {
    auto* table = new uint8_t[256];
    const double f = count > 0 ? double(n) / count : 0.0;
    for (int j = 0; j < 256; ++j) {
      const uint8_t* p = s.phasePalette + 3 * j;
      table[j] = uint8_t(ShadeNearestColor(p[0] + (c[0] - p[0]) * f, p[1] + (c[1] - p[1]) * f,
                                           p[2] + (c[2] - p[2]) * f, s.phasePalette, true));
    }
    out[n] = table;
  }
}

void ShadeTablesFree(uint8_t** tables, int count) {
  for (int n = 0; n < count; ++n) {
    delete[] tables[n];
    tables[n] = nullptr;
  }
}

void ShadeApplyPalette() {
  Shade& s = S();
  ScreenSetPalette(s.phasePalette, 0, 256);
  // The shade table depends on the screen's depth, so it is chosen again along with the palette.
  ShadeSelectTable();
}

// The screen mode was set with a black palette: the flight's colours come back.
void ShadeReapply() { ShadeApplyPalette(); }

void ShadeSelectTable() {
  // 8-bit pages shade through the shade map; 16-bit pages have no flight
  // table of their own (the menus' 16-bit table must not be taken for one).
  if (ScreenGetDepth() == 8) gr_set_shade_table(S().shadeMap, 16);
  else gr_set_shade_table(nullptr, 16);
}

// Works in place, so a second call would remap the already remapped pixels. Width and height are
// 16.16 fixed point with the fraction dropped, while `row` is a plain count of bytes between
// lines.
void ShadeRemapBitmap(uint8_t* pixels, int32_t width16, int32_t height16, int32_t row) {
  const int w = width16 >> 16, h = height16 >> 16;
  if (!pixels || w <= 0 || h <= 0) return;
  const Shade& s = S();
  for (int y = h - 1; y >= 0; --y)
    for (int x = w - 1; x >= 0; --x) pixels[size_t(y) * size_t(row) + size_t(x)] = s.menuRemap[pixels[size_t(y) * size_t(row) + size_t(x)]];
}

// An exponential falloff: at 12000 m with a fog distance of 10000 m, 1 - exp(-1.2) is 0.699,
// giving level 44. A fog distance of zero or less means full fog.
int FogLevelAt(float d, bool weather) {
  const WeatherState& w = *WorldWeatherState();
  const float D = weather ? w.precipFogDistance : w.hazeFogDistance;
  if (D <= 0.0f) return kShadeLevels - 1;
  // Rounding down matters for negative distances: -100 m at 10000 m gives -0.64 and so level -1,
  // which FogTableFor answers with null. Truncation would make it level 0.
  const int level = int(std::floor((1.0f - std::exp(-d / D)) * 64.0f));
  // Far away the exponential vanishes and the product reaches 64, one past the last table.
  return level > 63 ? 63 : level;
}

const uint8_t* FogTableFor(float d, bool weather) {
  const int level = FogLevelAt(d, weather);
  if (level < 0) return nullptr;
  // Without tables of its own the weather fogs like the haze: the unbuilt
  // tables would turn everything drawn through them to colour 0.
  return weather && S().weatherFogBuilt ? S().weatherFog[level] : S().hazeFog[level];
}

// Only stores the indices, cut to a byte to stay within the palette. They take effect at the next
// FogTablesBuild, the horizon also at the next ShadeTintColours.
void ShadeSetHorizonIndex(int index, int cloudIndex) {
  S().horizon = index & 0xFF;
  S().cloud = cloudIndex & 0xFF;
}

// Changes the phase palette itself, so the colour lasts until Shadtab loads a palette. The index
// tables are left as they are.
void ShadeSetBackground(const uint8_t rgb[3]) {
  Shade& s = S();
  std::memcpy(s.phasePalette, rgb, 3);
  ShadeApplyPalette();
  ShadeTintColours(s.phasePalette);
}

// Run after Shadtab and ShadeSetHorizonIndex, whose palette and indices it reads. Both fogs pass a
// target, so the selected distance set is untouched.
void FogTablesBuild(uint32_t light) {
  Shade& s = S();
  const uint8_t* h = s.phasePalette + 3 * s.horizon;
  const float toward[3] = {float(h[0]), float(h[1]), float(h[2])};
  ShadeDistanceTablesBuild(toward, 1.0f, s.hazeFog, false);
  s.weatherFogBuilt = WorldWeatherState()->kind == 3;
  if (s.weatherFogBuilt) {
    const uint8_t* k = s.phasePalette + 3 * s.cloud;
    const float cloud[3] = {float(k[0]), float(k[1]), float(k[2])};
    ShadeDistanceTablesBuild(cloud, 1.0f, s.weatherFog, false);
  }
  const float L[3] = {float(light & 0xFF), float(light >> 8 & 0xFF), float(light >> 16 & 0xFF)};
  // This reads the haze at a fixed distance; the light remap then blends every palette colour
  // toward the light by that one level.
  const int level = FogLevelAt(12000.0f, false);
  for (int i = 0; i < 256; ++i) s.hazeLightRemap[i] = uint8_t(ShadeLitIndex(i, level, L, 1.0f, false));
  // Replaces the unfogged colours that Shadtab put in as placeholders.
  ShadeTintColours(s.phasePalette);
}

// A 16-bit page shows the haze as the blend itself, not its nearest palette
// entry: a small palette would band it into a few steps.
void ShadeTintColours(const uint8_t* palette) {
  Shade& s = S();
  gr_fill_pal16_table(s.colours16, palette);
  const uint8_t* h = palette + 3 * s.horizon;
  for (int l = 0; l < kShadeLevels; ++l) {
    const float f = float(l) / 64.0f;
    for (int i = 0; i < 256; ++i) {
      const uint8_t* p = palette + 3 * i;
      uint8_t rgb[3];
      for (int k = 0; k < 3; ++k) rgb[k] = uint8_t(std::lround(p[k] + (h[k] - p[k]) * f));
      s.hazeColours16[l * 256 + i] = Pack565(rgb);
    }
  }
  // A set never built has weight 0 and would come out black, so it is passed over.
  for (ShadeTableSet& set : s.sets)
    if (set.built) SetColours16(set, palette);
}

namespace {
struct MenuFade {
  uint16_t tables[16 * 512] = {};
  int format = 0;  // the format they were built in, 0 none
  bool selected = false;
} g_menuFade;
}  // namespace

// A pixel's low byte looks up the first 256 entries of a row and its high byte the second 256, and
// the two results are added. The blend share is that of colour 0: row 5 takes 1 - 5/15, leaving a
// third of the pixel.
void ShadeSelectMenuTable() {
  const int format = gr_screen_depth() == 15 ? GR_FORMAT_555 : GR_FORMAT_565;
  if (g_menuFade.format != format) {
    for (int i = 0; i < 16; ++i)
      gr_make_blend_table_hi(g_menuFade.tables + 512 * i, 0, 1.0f - float(i) / 15.0f, format);
    g_menuFade.format = format;
  }
  g_menuFade.selected = true;
  // Coverage fonts blend through the drawing library's shade table too.
  gr_set_shade_table(g_menuFade.tables, 16);
}

const uint16_t* ShadeFadeTable() { return g_menuFade.selected ? g_menuFade.tables : nullptr; }

const uint8_t* ShadePhasePalette() { return S().phasePalette; }
const uint8_t* ShadeMenuPalette() { return S().menuPalette; }
const uint8_t* ShadeMap() { return S().shadeMap; }
const uint8_t* ShadeLightRemap() { return S().lightRemap; }
const uint8_t* ShadeNightLightTable() { return S().nightLights; }
const uint8_t* ShadeHazeFogTables() { return &S().hazeFog[0][0]; }
const uint8_t* ShadeHazeLightRemap() { return S().hazeLightRemap; }
const uint16_t* ShadeColorTable16() { return S().colours16; }
const uint16_t* ShadeHazeFogColours() { return S().hazeColours16; }
int ShadeNamedColor(ShadeNamed which) { return S().named[which]; }
bool ShadeRemapActive() { return S().remap; }
bool ShadeNight() { return S().night; }

// The pointer holds only until the next Shadtab, which clears and refills both vectors.
const uint8_t* ShadeTerrainTable(bool phase, uint32_t* size) {
  const std::vector<uint8_t>& v = phase ? S().terrainPhase : S().terrainShade;
  if (size) *size = uint32_t(v.size());
  return v.empty() ? nullptr : v.data();
}

namespace {
bool g_groundPass = false;
// The terrain's ground pass at night takes the night light table, so that the
// light entries of its textures glow; the pass ends back on the light remap.
void GroundPass(bool drawing) {
  // The flag must be set before the call below, which reads it to pick the table.
  g_groundPass = drawing;
  ShadeSelectTextureRemap(true);
}
}  // namespace

// The test of `remap` is needed by day, as Shadtab(0) leaves the last dark phase's light remap in
// memory.
const uint8_t* ShadeTextureRemapFor(bool on, bool groundPass) {
  const Shade& s = S();
  if (!on || !s.remap) return nullptr;
  return s.night && groundPass ? s.nightLights : s.lightRemap;
}

void ShadeSelectTextureRemap(bool on) {
  // The hook is installed even when hardware 3D is off, so the ground pass flag is tracked before
  // the early return can matter.
  TerrainSetGroundPassHook(GroundPass);
  if (!qmd3d_active()) return;
  qmd3d_set_texture_remap(ShadeTextureRemapFor(on, g_groundPass));
}
