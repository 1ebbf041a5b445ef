// The face families: per-face tests, corner sorting and the family's pixels.
#include <algorithm>
#include <cstring>
#include <utility>

#include "3raster/3raster.h"
#include "3raster/3scan.h"

int32_t ModelHazeLevel = 0;
const uint8_t* FaceShadeTable = nullptr;
int32_t FlatLight = 0;
uint16_t FaceLineColour = 0;
int32_t PictureBlitMode = 0;
uint16_t ShadowColour = 0;
int32_t RasterGlideActive = 0;
CellTarget RasterCellTarget{};

namespace {

const RasterFace* g_scratch = nullptr;
GlideDrawFacesFn g_glide = nullptr;

using raster::Corner;

enum class Family { A, B, C, D, E };

int32_t Block(int32_t level) {
  level = level < 0 ? 0 : (level > 1023 ? 1023 : level);
  return level >> 5;
}

// Steps shared by every family: projection, equal x, horizontal reject,
// back faces, the sort by row and the vertical reject. Fills x, y and the
// corner indices in sorted order; false when the face is skipped.
bool FaceSetup(const RasterFace& f, Family fam, int32_t width, int32_t height, Corner (&c)[3],
               int (&order)[3]) {
  for (int i = 0; i < 3; ++i) {
    // Indices index tables of 4096; a damaged mesh must not read past them.
    if (f.corner[i].vertex >= kVertexTableSize || f.corner[i].light >= kVertexTableSize)
      return false;
    const ProjectedVertex& p = ProjectedVertexTable[f.corner[i].vertex];
    if (p.y == kVertexNotProjected) return false;
    c[i].x = p.x;
    c[i].y = p.y;
    order[i] = i;
  }
  if (fam != Family::E && c[0].x == c[1].x && c[1].x == c[2].x) return false;
  if ((c[0].x >= width && c[1].x >= width && c[2].x >= width) ||
      (c[0].x <= 0 && c[1].x <= 0 && c[2].x <= 0))
    return false;
  if (fam != Family::E) {
    int64_t cross =
        int64_t(c[0].x - c[1].x) * (c[2].y - c[1].y) - int64_t(c[2].x - c[1].x) * (c[0].y - c[1].y);
    bool twoSided = (fam == Family::A || fam == Family::B) && (f.flags & kFaceDoubleSided);
    if (!twoSided) {
      if (fam == Family::B ? cross < 0 : cross <= 0) return false;
    }
  }
  auto exchange = [&](int i, int j) {
    if (c[i].y >= c[j].y) {
      std::swap(c[i], c[j]);
      std::swap(order[i], order[j]);
    }
  };
  exchange(0, 1);
  exchange(1, 2);
  exchange(0, 1);
  if (c[0].y == c[2].y || c[2].y <= 0 || c[0].y >= height) return false;
  return true;
}

const RasterFace* RunStart(const RasterFace* faces, int32_t first) {
  if (first == -1) return g_scratch;
  return faces ? faces + first : nullptr;
}

// Family B: no dither, texel 0 transparent.
struct FaceBShader {
  int64_t dqdx[3];
  const uint8_t* page;
  const uint8_t* block;
  uint32_t du = 0, dv = 0;
  int32_t dp = 0;
  void Prepare() {
    du = uint32_t(dqdx[0]);
    dv = uint32_t(dqdx[1]);
    dp = raster::ShiftMag(dqdx[2], 11);
  }
  void Span(uint8_t* row, int32_t x, int32_t n, const int64_t* q, int32_t skip, bool, bool, int32_t,
            int32_t) {
    uint32_t u = uint32_t(q[0]) + uint32_t(skip) * du;
    uint32_t v = uint32_t(q[1]) + uint32_t(skip) * dv;
    int32_t p = int32_t(q[2] >> 11) + skip * dp;
    uint8_t* dst = row + int64_t(x) * 2;
    for (int32_t i = 0; i < n; ++i) {
      uint32_t t = page[((v >> 8) & 0xFF00) | ((u >> 16) & 0xFF)];
      if (t != 0) raster::Store16(dst, raster::Load16(block + raster::ShadeRow(p) * 256 + t));
      dst += 2;
      u += du;
      v += dv;
      p += dp;
    }
  }
};

// Family C: cells of colour and dithered row, with the drawn extent.
struct FaceCShader {
  int64_t dqdx[3];
  const uint8_t* page;
  const uint32_t* colours;
  CellExtent* extent;
  uint32_t du = 0, dv = 0;
  int32_t dp = 0;
  uint32_t dither = 0;
  void Prepare() {
    du = uint32_t(dqdx[0]);
    dv = uint32_t(dqdx[1]);
    dp = raster::ShiftMag(dqdx[2], 11);
  }
  void Span(uint8_t* row, int32_t x, int32_t n, const int64_t* q, int32_t skip, bool, bool,
            int32_t y, int32_t xe) {
    uint32_t u = uint32_t(q[0]) + uint32_t(skip) * du;
    uint32_t v = uint32_t(q[1]) + uint32_t(skip) * dv;
    int32_t p = int32_t(q[2] >> 11) + skip * dp;
    uint8_t* dst = row + int64_t(x) * 4;
    uint32_t d = dither;
    for (int32_t i = 0; i < n; ++i) {
      uint32_t t = page[((v >> 8) & 0xFF00) | ((u >> 16) & 0xFF)];
      if (t != 0) {
        uint32_t cell =
            (colours[t >> 1] & 0xFFFFFF00u) | uint32_t(raster::ShadeRow(p + int32_t(d)));
        std::memcpy(dst, &cell, 4);
      }
      dst += 4;
      d = (d + 157) & 255;
      u += du;
      v += dv;
      p += dp;
    }
    dither = d;
    if (extent && extent->rows) {
      CellExtentRow& r = extent->rows[y];
      // The first column compares unsigned, so the initial -1 counts as the largest.
      if (uint16_t(x) < uint16_t(r.first)) r.first = int16_t(x);
      if (xe - 1 > r.last) r.last = int16_t(xe - 1);
    }
  }
};

struct FaceDShader {
  int64_t dqdx[1];
  uint16_t colour;
  void Prepare() {}
  void Span(uint8_t* row, int32_t x, int32_t n, const int64_t*, int32_t, bool, bool, int32_t,
            int32_t) {
    uint8_t* dst = row + int64_t(x) * 2;
    for (int32_t i = 0; i < n; ++i, dst += 2) raster::Store16(dst, colour);
  }
};

// Family E: the sky's colour index, 16.16, with a 2 x 2 ordered dither. Inside
// pixel pairs that start on an even column the index steps with 8 fraction
// bits only; that rounding is part of the picture.
struct FaceEShader {
  int64_t dqdx[1];
  const uint32_t* colours;
  uint32_t dc = 0;
  void Prepare() { dc = uint32_t(dqdx[0]); }
  uint16_t Colour(uint32_t index, int32_t x, int32_t y) const {
    // The whole dither offset wraps with the index: entries past 255 do not exist.
    uint32_t d = 2 * uint32_t(y & 1) + 3 * uint32_t((x + y) & 1);
    return uint16_t(colours[(index + d) & 255]);
  }
  void Span(uint8_t* row, int32_t x, int32_t n, const int64_t* q, int32_t skip, bool, bool,
            int32_t y, int32_t) {
    uint32_t c = uint32_t(q[0]) + uint32_t(skip) * dc;
    uint8_t* dst = row + int64_t(x) * 2;
    int32_t i = 0;
    if ((x & 1) && n > 0) {
      raster::Store16(dst, Colour((c >> 16) & 255, x, y));
      c += dc;
      dst += 2;
      ++i;
    }
    uint32_t c8 = c >> 8;
    const uint32_t d8 = uint32_t(int32_t(dc) >> 8);
    for (; i + 1 < n; i += 2) {
      raster::Store16(dst, Colour((c8 >> 8) & 255, x + i, y));
      c8 += d8;
      raster::Store16(dst + 2, Colour((c8 >> 8) & 255, x + i + 1, y));
      c8 += d8;
      dst += 4;
    }
    if (i < n) raster::Store16(dst, Colour((c8 >> 8) & 255, x + i, y));
  }
};

// Picture faces: the 16-bit picture pixel at (u mod 128, v mod 256), unlit.
struct PictureShader {
  int64_t dqdx[3];
  const uint8_t* page;
  uint32_t du = 0, dv = 0;
  void Prepare() {
    du = uint32_t(dqdx[0]);
    dv = uint32_t(dqdx[1]);
  }
  void Span(uint8_t* row, int32_t x, int32_t n, const int64_t* q, int32_t skip, bool, bool, int32_t,
            int32_t) {
    uint32_t u = uint32_t(q[0]) + uint32_t(skip) * du;
    uint32_t v = uint32_t(q[1]) + uint32_t(skip) * dv;
    const uint8_t* const pg = page;
    const uint32_t su = du, sv = dv;
    uint8_t* dst = row + int64_t(x) * 2;
    for (int32_t i = 0; i < n; ++i, dst += 2) {
      raster::Store16(dst, raster::Load16(pg + ((v >> 8) & 0xFF00) + ((u >> 15) & 0xFE)));
      u += su;
      v += sv;
    }
  }
};

void PictureTriangle(const Corner& t, const Corner& m, const Corner& b, const uint8_t* page) {
  PictureShader sh{};
  sh.page = page;
  // The scan of the opaque textured faces, so a picture covers the same pixels.
  raster::ScanTriangle<3>(t, m, b, sh, raster::FrameTarget(), raster::kFillerRules);
}

}  // namespace

void RasterTriPicture(const RasterTriangle& tri) {
  Corner c[3];
  for (int i = 0; i < 3; ++i) c[i] = Corner{tri.x[i], tri.y[i], {tri.u[i], tri.v[i], tri.l[i], 0}};
  PictureTriangle(c[0], c[1], c[2], tri.page);
}

void FacePictureBlit(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t sourceRows,
                     const uint16_t* source) {
  const int64_t columns = int64_t(x1) - x0 + 2, rows = int64_t(y1) - y0 + 1;
  if (columns <= 0 || rows <= 0 || sourceRows <= 0 || !source) return;
  const raster::Target tg = raster::FrameTarget();
  const int64_t du = (int64_t(128) * 65536 + columns / 2) / columns;
  const int64_t dv = (int64_t(sourceRows) * 65536 + rows / 2) / rows;
  const int32_t left = x0 - 1;
  for (int64_t r = 0; r < rows; ++r) {
    const int64_t y = y0 + r;
    if (y < 0 || y >= tg.height) continue;
    // Rounded steps can land on the row or column after the last: the
    // picture ends there, and so does the read.
    const int64_t sv = std::min<int64_t>((dv * r) >> 16, sourceRows - 1);
    const uint16_t* row = source + sv * 128;
    auto* out = reinterpret_cast<uint16_t*>(tg.Row(int32_t(y)));
    for (int64_t c = 0; c < columns; ++c) {
      const int64_t x = left + c;
      if (x < 0 || x >= tg.width) continue;
      out[x] = row[std::min<int64_t>((du * c) >> 16, 127)];
    }
  }
}

void RasterSetScratchFaces(const RasterFace* faces) { g_scratch = faces; }
void RasterSetGlideDrawFaces(GlideDrawFacesFn fn) { g_glide = fn; }

void RasterFacesA(const RasterFace* faces, const uint8_t* textureBase, int32_t first,
                  int32_t count) {
  const RasterFace* f = RunStart(faces, first);
  if (!f || count <= 0) return;
  if (RasterGlideActive) {
    if (g_glide) g_glide(f, faces, count, textureBase);
    return;
  }
  if (!FaceShadeTable || !textureBase) return;
  const raster::Target tg = raster::FrameTarget();
  const int32_t litBlock = Block(ModelHazeLevel);
  for (int32_t n = 0; n < count; ++n, ++f) {
    if (f->flags & kFaceLine) {
      // Corners 0 and 1, before any other test.
      if (f->corner[0].vertex >= kVertexTableSize || f->corner[1].vertex >= kVertexTableSize)
        continue;
      const ProjectedVertex& p0 = ProjectedVertexTable[f->corner[0].vertex];
      const ProjectedVertex& p1 = ProjectedVertexTable[f->corner[1].vertex];
      if (p0.y == kVertexNotProjected || p1.y == kVertexNotProjected) continue;
      ++RasterCounters.faceALine;
      RasterWorldLine(p0.x, p0.y, p1.x, p1.y, FaceLineColour);
      continue;
    }
    Corner c[3]{};
    int order[3];
    if (!FaceSetup(*f, Family::A, tg.width, tg.height, c, order)) continue;
    const bool translucent = f->flags & kFaceTranslucent;
    const bool picture = !translucent && (f->flags & kFacePicture);
    // Mode 0 fills the pictures without 0x20, mode 1 blits those with it.
    if (picture && ((PictureBlitMode != 0) != ((f->flags & kFaceBlitPicture) != 0))) continue;
    if (picture && PictureBlitMode != 0) {
      // The upright rectangle between the top and bottom corners takes the
      // picture rows between their v values. A v order against the rows, or
      // rows past the page's 256, would read outside the page: only the
      // page's rows are taken.
      const int32_t top = f->corner[order[0]].v, vt = top & 255;
      const int32_t rowsTaken = std::min(f->corner[order[2]].v - top, 256 - vt);
      ++RasterCounters.faceABlit;
      FacePictureBlit(c[0].x, c[0].y, c[2].x, c[2].y, rowsTaken,
                      reinterpret_cast<const uint16_t*>(textureBase + size_t(f->page) * 65536) +
                          size_t(vt) * 128);
      continue;
    }
    int32_t block = litBlock;
    for (int i = 0; i < 3; ++i) {
      const FaceCorner& fc = f->corner[order[i]];
      c[i].q[0] = fc.u;
      c[i].q[1] = fc.v;
      if (f->flags & kFaceFlat) {
        c[i].q[2] = 248;
      } else {
        int32_t l = VertexLightTable[fc.light];
        c[i].q[2] = (f->flags & kFaceMixLight) ? (l + FlatLight) / 2 : l;
      }
      c[i].q[3] = 0;
    }
    // A flat face takes its own block; the next face is back on the model's.
    if (f->flags & kFaceFlat)
      block = (f->flags & kFaceMixLight)
                  ? (FlatLight < 0 ? 0 : (FlatLight > 255 ? 255 : FlatLight)) / 8
                  : 30;
    if (picture) {
      ++RasterCounters.facePicture;
      PictureTriangle(c[0], c[1], c[2], textureBase + size_t(f->page) * 65536);
      continue;
    }
    ++RasterCounters.faceA;
    raster::FixedHazeTriangle(c[0], c[1], c[2], textureBase + size_t(f->page) * 65536,
                              FaceShadeTable + size_t(block) * kShadeBlockBytes, translucent);
  }
}

void RasterFacesB(const RasterFace* faces, const uint8_t* textureBase, int32_t first,
                  int32_t count) {
  const RasterFace* f = RunStart(faces, first);
  if (!f || count <= 0) return;
  if (RasterGlideActive) {
    if (g_glide) g_glide(f, faces, count, textureBase);
    return;
  }
  if (!FaceShadeTable || !textureBase) return;
  const raster::Target tg = raster::FrameTarget();
  const uint8_t* block = FaceShadeTable + size_t(Block(ModelHazeLevel)) * kShadeBlockBytes;
  for (int32_t n = 0; n < count; ++n, ++f) {
    Corner c[3]{};
    int order[3];
    if (!FaceSetup(*f, Family::B, tg.width, tg.height, c, order)) continue;
    for (int i = 0; i < 3; ++i) {
      const FaceCorner& fc = f->corner[order[i]];
      c[i].q[0] = fc.u;
      c[i].q[1] = fc.v;
      c[i].q[2] = (f->flags & kFaceFlat) ? FlatLight : VertexLightTable[fc.light];
    }
    FaceBShader sh{};
    sh.page = textureBase + size_t(f->page) * 65536;
    sh.block = block;
    ++RasterCounters.faceB;
    raster::ScanTriangle<3>(c[0], c[1], c[2], sh, tg, raster::kFaceBRules);
  }
}

void RasterFacesC(const RasterFace* faces, const uint8_t* textureBase, int32_t first,
                  int32_t count) {
  const CellTarget& ct = RasterCellTarget;
  if (!faces || first < 0 || count <= 0 || !textureBase || !ct.cells || !ct.colourTable ||
      ct.width <= 0 || ct.height <= 0)
    return;
  // The cells are the target instead of the frame; the frame's context is not touched.
  const raster::Target tg{nullptr, reinterpret_cast<uint8_t*>(ct.cells), ct.width * 4, ct.width,
                          ct.height};
  const RasterFace* f = faces + first;
  for (int32_t n = 0; n < count; ++n, ++f) {
    Corner c[3]{};
    int order[3];
    if (!FaceSetup(*f, Family::C, tg.width, tg.height, c, order)) continue;
    for (int i = 0; i < 3; ++i) {
      const FaceCorner& fc = f->corner[order[i]];
      c[i].q[0] = fc.u;
      c[i].q[1] = fc.v;
      c[i].q[2] = (f->flags & kFaceFlat) ? FlatLight : VertexLightTable[fc.light];
    }
    if (ct.extent) {
      // Kept within the target: the sprite renderer reads rows by these.
      int16_t top = int16_t(c[0].y < 0 ? 0 : c[0].y);
      int16_t bottom = int16_t(c[2].y > ct.height ? ct.height : c[2].y);
      if (top < ct.extent->top) ct.extent->top = top;
      if (bottom > ct.extent->bottom) ct.extent->bottom = bottom;
    }
    FaceCShader sh{};
    sh.page = textureBase + size_t(f->page) * 65536;
    sh.colours = ct.colourTable;
    sh.extent = ct.extent;
    ++RasterCounters.faceC;
    // The cells are not clipped by the caller: faces reaching outside take the
    // clipped path instead of being written past the target.
    raster::ScanTriangle<3>(c[0], c[1], c[2], sh, tg, raster::kFaceCRules);
  }
}

void RasterFacesD(const RasterFace* faces, int32_t first, int32_t count, int32_t) {
  if (!faces || first < 0 || count <= 0) return;
  const raster::Target tg = raster::FrameTarget();
  FaceDShader sh{};
  sh.colour = ShadowColour;
  const RasterFace* f = faces + first;
  for (int32_t n = 0; n < count; ++n, ++f) {
    Corner c[3]{};
    int order[3];
    if (!FaceSetup(*f, Family::D, tg.width, tg.height, c, order)) continue;
    ++RasterCounters.faceD;
    raster::ScanTriangle<0>(c[0], c[1], c[2], sh, tg, raster::kFaceDRules);
  }
}

void RasterFacesE(const RasterFace* faces, const uint32_t* skyColours, int32_t first,
                  int32_t count) {
  if (!faces || !skyColours || first < 0 || count <= 0) return;
  const raster::Target tg = raster::FrameTarget();
  const RasterFace* f = faces + first;
  for (int32_t n = 0; n < count; ++n, ++f) {
    Corner c[3]{};
    int order[3];
    if (!FaceSetup(*f, Family::E, tg.width, tg.height, c, order)) continue;
    for (int i = 0; i < 3; ++i) c[i].q[0] = f->corner[order[i]].v;
    FaceEShader sh{};
    sh.colours = skyColours;
    ++RasterCounters.faceE;
    raster::ScanTriangle<1>(c[0], c[1], c[2], sh, tg, raster::kFaceERules);
  }
}
