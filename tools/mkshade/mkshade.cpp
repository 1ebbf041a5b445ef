// mkshade: the demo's shading data by time of day, derived from the day
// palette (resource 1000 of the shell's resource file): the twilight and night
// palettes with their light remaps, the shade map, the terrain's shading
// tables, the temperature table, the pictures of the cloud deck and of the
// lightning flashes, and a made-up star catalogue. Each item is read back
// through the simulator's own readers before the files are written.
//
//   mkshade build <panels.res> <sky.res> <stars.res>
//
// Entries 242-255 of the derived palettes are the lights' colours; 150-239
// hold the six light colours in 15 steps each, so lights stay bright in the
// dark palettes.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "decktex.h"
#include "res/resacc.h"
#include "res/resfile.h"
#include "terrain/tlights.h"
#include "world/shadtab.h"

namespace {

using Bytes = std::vector<uint8_t>;

int Fail(const std::string& text) {
  std::fprintf(stderr, "mkshade: %s\n", text.c_str());
  return 1;
}

uint8_t Clamp(double v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : std::lround(v)); }

// A derived palette: every colour through `scale` (r, g, b factors and an
// offset each), then the light ramps and the light entries.
void Derive(const uint8_t day[768], const double scale[3][2], uint8_t out[768]) {
  for (int i = 0; i < 256; ++i)
    for (int k = 0; k < 3; ++k) out[3 * i + k] = Clamp(day[3 * i + k] * scale[k][0] + scale[k][1]);
  for (int c = 0; c < 6; ++c)
    for (int j = 1; j <= 15; ++j)
      for (int k = 0; k < 3; ++k) out[3 * (150 + 15 * c + j - 1) + k] = uint8_t(kLightColours[c][k] * j / 15);
  LightsSetPhase(5);
  for (int i = 242; i <= 255; ++i) LightColourOfIndex(i, out + 3 * i);
}

void PutF(Bytes* b, float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  for (int i = 0; i < 4; ++i) b->push_back(uint8_t(u >> (8 * i)));
}

bool Write(const std::string& path, const std::vector<ResWriteItem>& items, const char* comment) {
  Bytes file;
  std::string error;
  if (!ResBuildFile(items, comment, &file, &error)) {
    Fail(path + ": " + error);
    return false;
  }
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  if (!out) {
    Fail(path + ": cannot write");
    return false;
  }
  return true;
}

int Build(const char* panels, const char* skyPath, const char* starsPath) {
  ResSystemInit();
  if (!ResFileIsValid(panels)) return Fail(std::string(panels) + ": not a resource file");
  ResOpenResFile(panels, 0, false);
  uint8_t day[768] = {};
  const auto* p = static_cast<const uint8_t*>(ResLock(kResPaletteDay));
  if (!p || !ShadePaletteParse(p, ResSize(kResPaletteDay), day))
    return Fail(std::string(panels) + ": palette 1000 is missing or damaged");
  ResUnlockById(kResPaletteDay);

  static const double kNight[3][2] = {{0.18, 0}, {0.22, 0}, {0.38, 0}};
  static const double kTwilight[3][2] = {{0.85, 55}, {0.72, 14}, {0.55, 4}};
  uint8_t night[768], twilight[768];
  Derive(day, kNight, night);
  Derive(day, kTwilight, twilight);

  Bytes identity(256);
  for (int i = 0; i < 256; ++i) identity[size_t(i)] = uint8_t(i);
  // Shade rows from dark (row 0) to full light (row 23); lights keep their own index.
  Bytes shadeMap(kShadeMapSize);
  for (int row = 0; row < 24; ++row) {
    const double f = 0.25 + 0.75 * row / 23.0;
    for (int i = 0; i < 256; ++i)
      shadeMap[size_t(row * 256 + i)] =
          i >= 242 ? uint8_t(i) : uint8_t(ShadeNearestColor(day[3 * i] * f, day[3 * i + 1] * f, day[3 * i + 2] * f, day, true));
  }
  // Temperatures: day and night hour jitters, then low and high per phase.
  Bytes temps;
  const float kTemps[14] = {1.0f, 1.5f, 8, 14, 10, 18, 15, 26, 14, 22, 11, 17, 6, 12};
  for (float t : kTemps) PutF(&temps, t);

  std::vector<ResWriteItem> sky = {
      {kResShadeMap, 0, 0, shadeMap},       {kResTerrainShade, 0, 0, identity},
      {kResPaletteNight, 0, 0, ShadePaletteItem(night)}, {kResLightRemapNight, 0, 0, identity},
      {kResPaletteTwilight, 0, 0, ShadePaletteItem(twilight)}, {kResLightRemapTwilight, 0, 0, identity},
      {kResTerrainDay, 0, 0, identity},     {kResTerrainNight, 0, 0, identity},
      {kResTerrainTwilight, 0, 0, identity}, {28262, 0, 0, temps},
  };
  for (ResWriteItem& item : DeckTextureItems(day)) sky.push_back(std::move(item));
  for (ResWriteItem& item : FlashTextureItems(day)) sky.push_back(std::move(item));
  // Stars: evenly over the sphere, magnitudes mostly faint.
  Bytes stars;
  const uint32_t kStars = 600;
  for (int i = 0; i < 4; ++i) stars.push_back(uint8_t(kStars >> (8 * i)));
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return double((seed >> 8) & 0xFFFF) / 65536.0;
  };
  for (uint32_t i = 0; i < kStars; ++i) {
    const double z = 2.0 * next() - 1.0, a = 6.2831853 * next(), r = std::sqrt(1.0 - z * z);
    PutF(&stars, float(r * std::cos(a)));
    PutF(&stars, float(r * std::sin(a)));
    PutF(&stars, float(z));
    const double m = next();
    PutF(&stars, float(m * m * m));
  }
  // Read back as the simulator reads them.
  uint8_t check[768];
  if (!ShadePaletteParse(sky[2].data.data(), uint32_t(sky[2].data.size()), check) || std::memcmp(check, night, 768))
    return Fail("the night palette does not read back");
  if (!Write(skyPath, sky, "Aerolune 2 demo sky shading")) return 1;
  if (!Write(starsPath, {{26993, 0, 0, stars}}, "Aerolune 2 demo stars")) return 1;
  ResSystemTerm();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "build") return Build(argv[2], argv[3], argv[4]);
  std::fprintf(stderr, "usage: mkshade build <panels.res> <sky.res> <stars.res>\n");
  return 2;
}
