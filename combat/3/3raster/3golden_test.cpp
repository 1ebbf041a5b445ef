// Golden images of every filler and face family, on a 5-6-5 and a 5-5-5
// screen: each picture holds a triangle wholly inside the 64 x 64 window (the
// fast path) and one cut by its edges (the clipped path).
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "3raster/3raster.h"
#include "3raster/3raster_testing.h"

using namespace rastertest;

namespace {

struct Format {
  const char* name;
  platform::PixelFormat format;
  int rShift, gShift, gBits;
};
void PrintTo(const Format& f, std::ostream* os) { *os << f.name; }
const Format kFormats[] = {{"565", platform::PixelFormat::Rgb565, 11, 5, 6},
                           {"555", platform::PixelFormat::Rgb555, 10, 5, 5}};

uint16_t Pack(const Format& f, int r, int g, int b) {
  return uint16_t((r >> 3) << f.rShift | (g >> (8 - f.gBits)) << f.gShift | (b >> 3));
}

// 128 colours round a colour wheel, lit by row and hazed toward pale blue by block.
std::vector<uint8_t> ShadeTableFor(const Format& f) {
  std::vector<uint8_t> t(kShadeTableBytes);
  for (int i = 0; i < 128; ++i) {
    double h = i / 128.0 * 6.0;
    auto ch = [&](double o) {
      return 255.0 * std::max(0.0, std::min(1.0, std::fabs(std::fmod(h + o, 6.0) - 3.0) - 1.0));
    };
    double r = ch(0), g = ch(4), b = ch(2);
    for (int row = 0; row < 32; ++row)
      for (int blk = 0; blk < 32; ++blk) {
        double k = (row + 1) / 32.0, hz = blk / 31.0;
        int rr = int((r * k) * (1 - hz) + 170 * hz), gg = int((g * k) * (1 - hz) + 190 * hz),
            bb = int((b * k) * (1 - hz) + 220 * hz);
        uint16_t c = Pack(f, rr, gg, bb);
        size_t off = size_t(blk) * 8192 + row * 256 + i * 2;
        t[off] = uint8_t(c);
        t[off + 1] = uint8_t(c >> 8);
      }
  }
  return t;
}

// Page 0: bricks of colours 10..100 with mortar of colour 1 and holes of 0;
// page 1: a 16-texel checker of colours 40 and 90.
void FillPages(Pages& p) {
  for (int v = 0; v < 256; ++v)
    for (int u = 0; u < 256; ++u) {
      int row = v / 8, col = (u + (row & 1) * 8) / 16;
      bool mortar = v % 8 == 0 || (u + (row & 1) * 8) % 16 == 0;
      bool hole = (u / 32 + v / 32) % 3 == 0 && (u % 32) > 10 && (u % 32) < 22 && (v % 32) > 10 &&
                  (v % 32) < 22;
      int c = hole ? 0 : (mortar ? 1 : 10 + (row * 7 + col * 13) % 90);
      p.at(0, u, v) = uint8_t(2 * c);
      p.at(1, u, v) = uint8_t(2 * (((u / 16 + v / 16) & 1) ? 40 : 90));
    }
}

class Golden : public ::testing::TestWithParam<Format> {
 protected:
  Golden() : fmt(GetParam()), table(ShadeTableFor(fmt)), pages(2), frame(64, 64) {
    FillPages(pages);
    RasterSetFrame(reinterpret_cast<uint8_t*>(frame.px.data()), 128, 64, 64,
                   BlendMaskFor(fmt.rShift, fmt.gShift, 0));
    // Grey stripes under everything, so that blending and holes show.
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x)
        frame.at(x, y) = ((x + y) / 4) & 1 ? Pack(fmt, 96, 96, 96) : Pack(fmt, 48, 48, 48);
    ModelHazeLevel = 0;
    FaceShadeTable = table.data();
    FlatLight = 128;
    RasterGlideActive = 0;
  }
  ~Golden() override { FaceShadeTable = nullptr; }
  void Check(const std::string& what) { ExpectGolden(what + "_" + fmt.name, frame.px, fmt.format); }
  RasterTriangle Tri(std::array<int, 6> xy, std::array<int, 6> uv, std::array<int, 3> l,
                     const uint8_t* colours, int page = 0) {
    RasterTriangle t{};
    for (int i = 0; i < 3; ++i) {
      t.x[i] = xy[2 * i];
      t.y[i] = xy[2 * i + 1];
      t.u[i] = uv[2 * i];
      t.v[i] = uv[2 * i + 1];
      t.l[i] = l[i];
    }
    t.page = pages.base + page * 65536;
    t.colours = colours;
    return t;
  }
  // The two triangles of every filler picture: inside, and cut by the top,
  // right and bottom edges.
  RasterTriangle Inside(const uint8_t* c, int page = 0) {
    return Tri({6, 3, 40, 12, 10, 42}, {0, 0, 96, 20, 10, 110}, {250, 120, 20}, c, page);
  }
  RasterTriangle Cut(const uint8_t* c, int page = 0) {
    return Tri({38, -12, 80, 30, 20, 75}, {0, 0, 300, 40, -20, 200}, {40, 255, 160}, c, page);
  }
  Format fmt;
  std::vector<uint8_t> table;
  Pages pages;
  Frame frame;
};

TEST_P(Golden, FixedHaze) {
  RasterTriFixedHaze(Inside(table.data() + 4 * kShadeBlockBytes));
  RasterTriFixedHaze(Cut(table.data() + 12 * kShadeBlockBytes, 1));
  Check("fixed_haze");
}

TEST_P(Golden, HazeRamp) {
  RasterTriangle a = Inside(table.data()), b = Cut(table.data(), 1);
  a.z[0] = 0, a.z[1] = 120, a.z[2] = 255;
  b.z[0] = 255, b.z[1] = 0, b.z[2] = 100;
  RasterTriHazeRamp(a);
  RasterTriHazeRamp(b);
  Check("haze_ramp");
}

TEST_P(Golden, SeeThrough) {
  // Holes (texel 0) keep the stripes, mortar (texel 2) blends colour 0 of
  // the row over them, bricks show colour 0 itself.
  RasterTriSeeThrough(Inside(table.data() + 2 * kShadeBlockBytes));
  RasterTriSeeThrough(Cut(table.data() + 20 * kShadeBlockBytes));
  Check("see_through");
}

TEST_P(Golden, Untextured) {
  RasterTriUntextured(Inside(table.data() + 6 * kShadeBlockBytes));
  RasterTriUntextured(Cut(table.data() + 16 * kShadeBlockBytes));
  Check("untextured");
}

// A mesh of four faces over vertices placed by the test.
struct Mesh {
  std::vector<RasterFace> faces;
  void Vertex(uint16_t i, int x, int y, uint16_t light) {
    ProjectedVertexTable[i] = {int16_t(x), int16_t(y)};
    VertexLightTable[i] = light;
  }
  void Add(uint16_t a, uint16_t b, uint16_t c, std::array<int, 6> uv, uint8_t page, uint8_t flags) {
    RasterFace f{};
    uint16_t v[3] = {a, b, c};
    for (int i = 0; i < 3; ++i)
      f.corner[i] = FaceCorner{v[i], v[i], int16_t(uv[2 * i]), int16_t(uv[2 * i + 1])};
    f.page = page;
    f.flags = flags;
    faces.push_back(f);
  }
};

// Four faces: an opaque lit face and a flat one inside the window, a
// translucent (A) or flat (others) face and a lit one cut by the window's edges.
Mesh FourFaces(uint8_t thirdFlags) {
  Mesh m;
  m.Vertex(0, 4, 4, 220);
  m.Vertex(1, 6, 30, 60);
  m.Vertex(2, 30, 6, 140);
  m.Vertex(3, 10, 58, 0);
  m.Vertex(4, 34, 40, 0);
  m.Vertex(5, 30, 58, 0);
  m.Vertex(6, 40, -10, 200);
  m.Vertex(7, 20, 50, 100);
  m.Vertex(8, 75, 20, 30);
  m.Vertex(9, 50, 40, 240);
  m.Vertex(10, 70, 70, 10);
  m.Vertex(11, 90, 45, 120);
  m.Add(0, 1, 2, {0, 0, 0, 120, 120, 0}, 0, 0);
  m.Add(3, 5, 4, {0, 0, 40, 0, 20, 40}, 1, kFaceFlat);
  m.Add(6, 7, 8, {0, 0, 0, 255, 255, 0}, 1, thirdFlags);
  m.Add(9, 10, 11, {0, 0, 30, 200, 300, 100}, 0, 0);
  return m;
}

TEST_P(Golden, FamilyA) {
  ModelHazeLevel = 8 * 32;
  Mesh m = FourFaces(kFaceTranslucent);
  RasterFacesA(m.faces.data(), pages.base, 0, int32_t(m.faces.size()));
  Check("face_a");
}

TEST_P(Golden, FamilyB) {
  ModelHazeLevel = 3 * 32;
  Mesh m = FourFaces(kFaceFlat);
  for (auto& f : m.faces) f.page = 0;  // holes of texel 0 everywhere
  RasterFacesB(m.faces.data(), pages.base, 0, int32_t(m.faces.size()));
  Check("face_b");
}

TEST_P(Golden, FamilyC) {
  // Cells of a 64 x 64 target shown as colour scaled by their row.
  std::vector<uint32_t> cells(64 * 64, 0xFFFFFFFFu);
  std::vector<CellExtentRow> rows(64, CellExtentRow{-1, -1});
  CellExtent extent{16384, -1, rows.data()};
  std::array<uint32_t, 128> colours;
  for (int i = 0; i < 128; ++i) {
    size_t off = 31 * 256 + i * 2;
    uint16_t c = uint16_t(table[off] | table[off + 1] << 8);
    int r = (c >> fmt.rShift) & 31, g = (c >> fmt.gShift) & ((1 << fmt.gBits) - 1), b = c & 31;
    colours[i] =
        uint32_t(r << 3) << 24 | uint32_t(g << (8 - fmt.gBits)) << 16 | uint32_t(b << 3) << 8;
  }
  RasterCellTarget = {64, 64, cells.data(), &extent, colours.data()};
  Mesh m = FourFaces(kFaceFlat);
  RasterFacesC(m.faces.data(), pages.base, 0, int32_t(m.faces.size()));
  RasterCellTarget = {};
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      uint32_t c = cells[y * 64 + x];
      bool inExtent = y >= extent.top && y < extent.bottom && rows[y].first >= 0 &&
                      x >= rows[y].first && x <= rows[y].last;
      if (c == 0xFFFFFFFFu) {
        // Untouched cells: dark, lighter inside the recorded extent.
        frame.at(x, y) = inExtent ? Pack(fmt, 0, 64, 64) : Pack(fmt, 0, 0, 0);
        continue;
      }
      int k = int(c & 255) + 1;
      frame.at(x, y) = Pack(fmt, int(c >> 24) * k / 32, int((c >> 16) & 255) * k / 32,
                            int((c >> 8) & 255) * k / 32);
    }
  Check("face_c");
}

TEST_P(Golden, FamilyD) {
  ShadowColour = Pack(fmt, 20, 30, 10);
  Mesh m = FourFaces(0);
  RasterFacesD(m.faces.data(), 0, int32_t(m.faces.size()), 0);
  Check("face_d");
}

TEST_P(Golden, FamilyE) {
  // A sky gradient from deep blue (index 0) to pale (255).
  std::array<uint32_t, 256> sky;
  for (int i = 0; i < 256; ++i)
    sky[i] = Pack(fmt, 20 + i * 200 / 255, 40 + i * 190 / 255, 120 + i * 130 / 255);
  Mesh m = FourFaces(0);
  int idx[3] = {0, 120, 250};
  for (auto& f : m.faces)
    for (int i = 0; i < 3; ++i) f.corner[i].v = int16_t(idx[i]);
  RasterFacesE(m.faces.data(), sky.data(), 0, int32_t(m.faces.size()));
  Check("face_e");
}

TEST_P(Golden, Lines) {
  // A fan of lines from the centre, some reaching past the window, and
  // family A's line faces (one end not projected: nothing).
  const uint16_t ink = Pack(fmt, 250, 230, 60);
  for (int a = 0; a < 16; ++a) {
    double t = a * 2 * M_PI / 16;
    RasterLine(32, 32, 32 + int(std::lround(50 * std::cos(t))),
               32 + int(std::lround(50 * std::sin(t))), ink);
  }
  RasterLine(0, 16384, 63, 63, ink);
  Mesh m;
  m.Vertex(0, 2, 60, 0);
  m.Vertex(1, 61, 50, 0);
  m.Vertex(2, 5, 5, 0);
  m.Vertex(3, 40, kVertexNotProjected, 0);
  m.Add(0, 1, 2, {0, 0, 0, 0, 0, 0}, 0, kFaceLine);
  m.Add(2, 3, 0, {0, 0, 0, 0, 0, 0}, 0, kFaceLine);
  FaceLineColour = Pack(fmt, 40, 220, 255);
  RasterFacesA(m.faces.data(), pages.base, 0, int32_t(m.faces.size()));
  Check("lines");
}

TEST_P(Golden, PictureFaces) {
  // A picture page of 128 x 256 pixels: rings round (64, 64), repeating.
  Pages pic(1);
  for (int v = 0; v < 256; ++v)
    for (int u = 0; u < 128; ++u) {
      int d = int(std::hypot(u - 64, (v & 127) - 64));
      uint16_t c = (d / 6) & 1 ? Pack(fmt, 240, 120, 40) : Pack(fmt, 30, 60, 200);
      if (u < 4) c = Pack(fmt, 255, 255, 255);  // marks where u wraps
      pic.at(0, 2 * u, v) = uint8_t(c);
      pic.at(0, 2 * u + 1, v) = uint8_t(c >> 8);
    }
  ModelHazeLevel = 20 * 32;  // no effect on pictures
  Mesh m = FourFaces(kFacePicture);
  for (auto& f : m.faces) f.flags = kFacePicture, f.page = 0;
  m.faces[3].corner[2].u = 400;  // u runs past 127 three times
  RasterFacesA(m.faces.data(), pic.base, 0, int32_t(m.faces.size()));
  Check("picture_faces");
}

TEST_P(Golden, GlowModes) {
  // Glow tables of the format: level k adds k to each field (green scaled).
  const int gMax = (1 << fmt.gBits) - 1;
  const uint16_t red = uint16_t(31 << fmt.rShift), green = uint16_t(gMax << fmt.gShift), blue = 31;
  std::vector<uint16_t> lookup(2 * 65536);
  uint16_t blueLevel[32], greenLevel[32];
  for (int k = 0; k < 32; ++k) {
    blueLevel[k] = uint16_t(k);
    greenLevel[k] = uint16_t(k << fmt.gShift);
  }
  for (uint32_t i = 0; i < 65536; ++i) {
    int k = int(i & 31), r = int(i >> fmt.rShift) & 31, g = int(i >> fmt.gShift) & gMax;
    r = std::min(31, r + k);
    g = std::min(gMax, g + k * (gMax + 1) / 32);
    lookup[i] = uint16_t(r << fmt.rShift | g << fmt.gShift);
    int k2 = int(i >> fmt.gShift) & 31, b = int(i & 31);
    lookup[65536 + i] = uint16_t(std::min(31, b + k2));
  }
  const GlowTables g{red, green, blue, uint16_t(red | green), uint16_t(blue | green), blueLevel,
                     greenLevel, lookup.data()};
  // A round glow of 24 x 24 in literal runs, with transparent repeat runs round it.
  std::vector<uint8_t> f;
  auto u16 = [&](uint32_t v) {
    f.push_back(uint8_t(v));
    f.push_back(uint8_t(v >> 8));
  };
  u16(24);
  u16(24);
  for (int y = 0; y < 24; ++y) {
    u16(3);
    u16(2);
    f.push_back(0);
    u16(0x8000u | 20);
    for (int x = 2; x < 22; ++x) {
      double d = std::hypot(x - 11.5, y - 11.5) / 12.0;
      f.push_back(uint8_t(std::max(0.0, 255 * (1 - d))));
    }
    u16(2);
    f.push_back(0);
  }
  const uint8_t* frames[1] = {f.data()};
  SpriteBlitSetFrame(frame.px.data(), 64);
  // Modes 0, 1, 2 along the top, clipped by a rectangle at the right and the bottom.
  const int xs[3] = {12, 34, 56};
  for (int mode = 0; mode < 3; ++mode) {
    SpriteBlitParams p{xs[mode], 10, 0, mode, 255, 0, 0, 0, 60, 64, &g, frames};
    SpriteBlitRle(&p);
  }
  SpriteBlitParams left{4, 40, 0, 0, 200, 0, 8, 0, 64, 64, &g, frames};  // cut at column 8
  SpriteBlitRle(&left);
  SpriteBlitParams low{40, 58, 0, 0, 160, 0, 0, 0, 64, 62, &g, frames};  // cut at row 62
  SpriteBlitRle(&low);
  Check("glow_modes");
}

INSTANTIATE_TEST_SUITE_P(Formats, Golden, ::testing::ValuesIn(kFormats),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
