// mkmap: the region map pictures of the flight planner, drawn from the
// region's terrain description: for each zoom level (0 to 2) and layer value
// (0 to 3) an 8-bit bitmap item "map<id>.bin" (ids 704 to 715, index = level
// x 4 + layer) and its palette "pal<id>.bin" (716 to 727, 256 RGB triples),
// for respack's "part" lines.
//
//   mkmap <terrain description> <region.cfg> <out-dir> [<screen w> <screen h>]
//
// Layer bit 0 shades the relief, bit 1 paints the runways and aprons and a
// grid (squares of 4000 units at scale 1, down to 1000). The picture of a level is the screen's size
// times the level's zoom scale over level 0's ("reg_fbo_map_zoom"); a pixel
// shows the world point its map point names through the region's inverse map
// transform ("reg_imap_col1" to 3; "reg_fbo_map_offset" at level 0).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "g2/bmitem.h"
#include "terraindesc.h"

namespace {

constexpr int kPictureFirst = 704, kPaletteFirst = 716, kLevels = 3;
// Palette: 0-31 water (deep to shallow), 32-159 land by height, 160 runway,
// 161 apron, 162 grid; the land band is shaded by the relief in 4 steps.
constexpr int kWater = 0, kLand = 32, kLandSteps = 32, kRunway = 160, kApron = 161, kGrid = 162;

struct Region {
  double imap[3][2] = {{100, 0}, {0, -100}, {0, 0}};
  float scales[kLevels] = {1.0f, 2.0f, 4.0f};
  float offset[2] = {0, 0};
  float size[2] = {65536, 65536};
};

bool Fail(const std::string& text) {
  std::fprintf(stderr, "mkmap: %s\n", text.c_str());
  return false;
}

bool ReadRegion(const char* path, Region* r) {
  std::ifstream in(path);
  if (!in) return Fail(std::string(path) + ": cannot be read");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string key;
    if (!(s >> key)) continue;
    for (int c = 0; c < 3; ++c)
      if (key == "reg_imap_col" + std::to_string(c + 1) && !(s >> r->imap[c][0] >> r->imap[c][1]))
        return Fail(std::string(path) + ": " + key + " wants numbers");
    if (key == "reg_fbo_map_zoom") {
      for (float& scale : r->scales) {
        float v = 0;
        if (!(s >> v)) break;
        if (v <= 0) return Fail(std::string(path) + ": reg_fbo_map_zoom wants scales above 0");
        scale = v;
      }
    } else if (key == "reg_fbo_map_offset" && !(s >> r->offset[0] >> r->offset[1])) {
      return Fail(std::string(path) + ": reg_fbo_map_offset wants two numbers");
    }
  }
  return true;
}

std::vector<uint8_t> Palette() {
  std::vector<uint8_t> p(768, 0);
  auto set = [&](int i, int r, int g, int b) {
    p[size_t(3 * i)] = uint8_t(std::clamp(r, 0, 255));
    p[size_t(3 * i + 1)] = uint8_t(std::clamp(g, 0, 255));
    p[size_t(3 * i + 2)] = uint8_t(std::clamp(b, 0, 255));
  };
  for (int i = 0; i < 32; ++i) set(kWater + i, 20 + i * 2, 60 + i * 3, 120 + i * 3);
  // Land: four shades (dark to light) of 32 heights, green low to brown and white high.
  for (int shade = 0; shade < 4; ++shade)
    for (int i = 0; i < kLandSteps; ++i) {
      const float t = float(i) / float(kLandSteps - 1), k = 0.7f + 0.15f * float(shade);
      const float r = t < 0.5f ? 90 + 200 * t : 190 + 100 * (t - 0.5f);
      const float g = t < 0.5f ? 150 + 40 * t : 170 - 60 * (t - 0.5f) * 2 + (t > 0.85f ? 120 * (t - 0.85f) / 0.15f : 0);
      const float b = t < 0.5f ? 70 : 70 + (t > 0.85f ? 160 * (t - 0.85f) / 0.15f : 0);
      set(kLand + shade * kLandSteps + i, int(r * k), int(g * k), int(b * k));
    }
  set(kRunway, 60, 60, 60);
  set(kApron, 150, 150, 150);
  set(kGrid, 40, 40, 40);
  return p;
}

// The region repeats mirrored beyond its edges, as the terrain does.
float Mirror(float v, float size) {
  v = std::fmod(std::fabs(v), 2 * size);
  return v > size ? 2 * size - v : v;
}

float HeightAt(const Description& d, const Region& r, float x, float y, int* kind) {
  return TerrainDescriptionHeight(d, Mirror(x, r.size[0]), Mirror(y, r.size[1]), kind);
}

bool Inside(const Paint& p, float x, float y) { return x >= p.x0 && x <= p.x1 && y >= p.y0 && y <= p.y1; }

std::vector<uint8_t> Draw(const Description& d, const Region& r, int level, int layer, int w, int h) {
  std::vector<uint8_t> px(size_t(w) * size_t(h));
  const float s = r.scales[level];
  const float off[2] = {level == 0 ? r.offset[0] : 0.0f, level == 0 ? r.offset[1] : 0.0f};
  float top = 0, bottom = 1;
  for (const Hill& hill : d.hills) bottom = std::max(bottom, d.ground + hill.height);
  top = d.ground;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double mx = (double(x) + 0.5 - off[0]) / s, my = (double(y) + 0.5 - off[1]) / s;
      const float wx = float(r.imap[0][0] * mx + r.imap[1][0] * my + r.imap[2][0]);
      const float wy = float(r.imap[0][1] * mx + r.imap[1][1] * my + r.imap[2][1]);
      int kind = 0;
      const float z = HeightAt(d, r, wx, wy, &kind);
      uint8_t c;
      if (kind == 1) {
        c = uint8_t(kWater + 20);
      } else {
        const int step = std::clamp(int((z - top) / (bottom - top) * float(kLandSteps - 1)), 0, kLandSteps - 1);
        int shade = 2;
        if (layer & 1) {
          // Lit from the north-west: the slope over one pixel's ground.
          const float g = 100.0f / s;
          int k2 = 0;
          const float dz = HeightAt(d, r, wx - g, wy + g, &k2) - HeightAt(d, r, wx + g, wy - g, &k2);
          shade = std::clamp(2 + int(std::lround(dz / g * 4.0f)), 0, 3);
        }
        c = uint8_t(kLand + shade * kLandSteps + step);
      }
      if (layer & 2) {
        for (const Paint& p : d.aprons)
          if (Inside(p, wx, wy)) c = kApron;
        for (const Paint& p : d.runways)
          if (Inside(p, wx, wy)) c = kRunway;
        // A grid line where a grid line falls inside this pixel: 4000 units
        // apart at scale 1, closer as the scale grows (1000 at scale 4).
        const float g = 100.0f / s, spacing = std::max(1000.0f, 4000.0f / s);
        if (std::fmod(std::fabs(wx) + g / 2, spacing) < g || std::fmod(std::fabs(wy) + g / 2, spacing) < g) c = kGrid;
      }
      px[size_t(y) * size_t(w) + size_t(x)] = c;
    }
  return px;
}

bool Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return out ? true : Fail(path + ": cannot be written");
}

// Each picture read back as the planner reads it: an 8-bit item of its size.
bool Check(const std::string& path, int w, int h) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  BitmapItemHeader header;
  std::string error;
  if (!BitmapItemParse(bytes.data(), bytes.size(), &header, &error)) return Fail(path + ": " + error);
  if (header.type != BMT_FLAT8 || header.w != w || header.h != h) return Fail(path + ": reads back as another picture");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 6) {
    std::fprintf(stderr, "usage: mkmap <terrain description> <region.cfg> <out-dir> [<screen w> <screen h>]\n");
    return 2;
  }
  Description d;
  Region r;
  if (!TerrainDescriptionLoad(argv[1], &d, "mkmap") || !ReadRegion(argv[2], &r)) return 1;
  r.size[0] = float(d.width) * 32768.0f, r.size[1] = float(d.height) * 32768.0f;
  const int sw = argc == 6 ? std::atoi(argv[4]) : 640, sh = argc == 6 ? std::atoi(argv[5]) : 480;
  if (sw <= 0 || sh <= 0 || sw > 4096 || sh > 4096) {
    Fail("the screen size is out of range");
    return 1;
  }
  const std::string dir = argv[3];
  const std::vector<uint8_t> palette = Palette();
  for (int level = 0; level < kLevels; ++level) {
    const int w = int(float(sw) * r.scales[level] / r.scales[0]), h = int(float(sh) * r.scales[level] / r.scales[0]);
    if (w <= 0 || h <= 0 || w > 32767 || h > 32767) {
      Fail("a picture's size is out of range");
      return 1;
    }
    for (int layer = 0; layer < 4; ++layer) {
      const int index = level * 4 + layer;
      BitmapItemHeader header;
      header.type = BMT_FLAT8;
      header.w = int16_t(w), header.h = int16_t(h), header.row = uint16_t(w);
      const std::vector<uint8_t> item = BitmapItemWrite(header, Draw(d, r, level, layer, w, h));
      const std::string picture = dir + "/map" + std::to_string(kPictureFirst + index) + ".bin";
      if (!Write(picture, item) || !Check(picture, w, h) ||
          !Write(dir + "/pal" + std::to_string(kPaletteFirst + index) + ".bin", palette))
        return 1;
    }
  }
  return 0;
}
