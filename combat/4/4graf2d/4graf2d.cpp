/*
 * Draws text, lines, arcs, boxes and filled rectangles in 16-bit pixels, mostly from positions
 * given as fractions of a context's width. The drawing reads shared state: the fonts filled by
 * FontSet, and the packed table that TextColoursBuild makes from the base colours. Graf2dSetWindow
 * turns fractions into the pixel window that text, lines and boxes are cut to. Text, boxes and
 * rectangles write straight to the context's buffer; arcs become segments, segments become lines,
 * and lines go to the raster layer. Fonts and colours must be set up first: without its font text
 * draws nothing, and an unbuilt table gives colour 0.
 */
#include "4graf2d/4graf2d.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "0error/0error.h"
#include "0file/0file.h"
#include "0vga/0vga.h"
#include "3colour/3colour.h"
#include "3raster/3raster.h"

namespace {

constexpr const char* kSource = "4graf2d";

// One font as FontSet unpacks it. A non-empty pixels vector is what marks it as loaded.
struct Font {
  std::vector<uint8_t> pixels;  // the 16 x 16 glyph grid, without the header
  uint8_t advance[256] = {};
  // The set pixels of each glyph, row by row: texts visit only these (a
  // display full of text would otherwise test every pixel of every cell).
  std::vector<std::pair<uint8_t, uint8_t>> ink[256];
  // The pixels of the black outline: the ink grown by one pixel, each once.
  std::vector<std::pair<int8_t, int8_t>> halo[256];
};
Font g_fonts[kFontCount];

struct Rgb {
  int32_t r, g, b;
};
constexpr Rgb kBaseColours[kTextBaseColours] = {
    {0, 0, 0},       {13, 13, 13},    {122, 190, 253}, {255, 255, 255}, {0, 140, 0},
    {0, 255, 0},     {255, 0, 0},     {255, 127, 0},   {255, 255, 0},   {23, 53, 152},
    {48, 91, 159},   {157, 179, 255}, {45, 25, 3},     {200, 50, 200},  {160, 255, 160},
    {0, 140, 0},     {255, 255, 150}, {255, 255, 0},   {255, 192, 0},   {224, 224, 240},
    {192, 192, 255}, {192, 192, 255}, {255, 255, 255}, {160, 160, 192}, {128, 128, 144},
    {255, 0, 0},     {0, 140, 0},     {0, 0, 255},     {255, 127, 0},   {255, 255, 0},
    {122, 190, 253}, {130, 80, 18},   {200, 50, 200}};
// Working copy of kBaseColours that TextColourSet may change. Reach it through Base(), which fills
// it on first use.
Rgb g_base[kTextBaseColours];
bool g_baseSet = false;
// Variant v of base colour i sits at v * 33 + i, so variant 2 of colour 1 is entry 67.
uint16_t g_colours[kTextColours] = {};

const Rgb* Base() {
  if (!g_baseSet) {
    std::memcpy(g_base, kBaseColours, sizeof g_base);
    g_baseSet = true;
  }
  return g_base;
}

// Fractions far outside the context still give numbers that the clipping
// arithmetic can hold.
int32_t Trunc(double v) {
  // The negated test also catches NaN, for which v <= -1e9 would be false. Converting NaN or an
  // out-of-range double to int32_t is undefined, hence the limits on both sides.
  if (!(v > -1e9)) return -1000000000;
  if (v > 1e9) return 1000000000;
  // Cuts toward zero: 76.8 gives 76, and -0.6 gives 0 rather than -1.
  return int32_t(v);
}
int32_t PixelX(const Graf2dContext& c, double x) { return Trunc(x * c.width); }
// Both modes scale y by the width. Mode 1 also divides by aspect so that 0.75 comes to the full
// height: at 1280 x 720 aspect is 4/3, and 0.75 * 1280 / (4/3) is 720.
int32_t PixelY(const Graf2dContext& c, double y) {
  return c.mode == 1 ? Trunc(y * c.width / c.aspect) : Trunc(y * c.width);
}

inline bool InWindow(const Graf2dContext& c, int32_t x, int32_t y) {
  return x >= c.clipX0 && x <= c.clipX1 && y >= c.clipY0 && y <= c.clipY1;
}

// The grid is stored as one picture 16 * gw pixels wide, so a glyph's rows are not adjacent. In
// the 6 x 8 font, glyph 73 is in grid row 4, column 9: its pixel (1, 2) is at 4 * 768 + 9 * 6 + 2
// * 96 + 1 = 3319. Nothing is range-checked here; callers must do it.
inline bool Set(const Font& f, int gw, int gh, int ch, int x, int y) {
  const size_t off = size_t(ch / 16) * 16 * gw * gh + size_t(ch % 16) * gw + size_t(y) * 16 * gw +
                     size_t(x);
  return f.pixels[off] != 0;
}

// Every pixel of the text's outline (its ink grown by one), at its screen position.
template <class Put>
void Halo(int font, int x, int y, const char* text, Put put) {
  const Font& f = g_fonts[font];
  // Read as unsigned, so characters above 127 index entries 128 to 255 instead of negative ones.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    for (const auto& [gx, gy] : f.halo[*p]) put(x + gx, y + gy);
    x += f.advance[*p];
  }
}

// Every set pixel of the text's glyph cells, at its screen position.
template <class Put>
void Glyphs(int font, int x, int y, const char* text, Put put) {
  const Font& f = g_fonts[font];
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    for (const auto& [gx, gy] : f.ink[*p]) put(x + gx, y + gy);
    x += f.advance[*p];
  }
}

}  // namespace

bool FontSet(int index, const uint8_t* file, size_t size) {
  // The exact size check keeps every offset that Set computes within pixels. A refused call leaves
  // the font as it was.
  if (index < 0 || index >= kFontCount || !file || size != FontFileBytes(index)) return false;
  Font& f = g_fonts[index];
  f.pixels.assign(file + kFontHeaderBytes, file + size);
  const int gw = kFontShapes[index].width, gh = kFontShapes[index].height;
  for (int ch = 0; ch < 256; ++ch) {
    f.ink[ch].clear();
    f.halo[ch].clear();
    // The cell with a one-pixel border on each side, where grown (0, 0) stands for glyph position
    // (-1, -1). Marking it first lets neighbouring ink pixels share outline pixels without listing
    // them twice.
    std::vector<uint8_t> grown(size_t(gw + 2) * size_t(gh + 2), 0);
    for (int y = 0; y < gh; ++y)
      for (int x = 0; x < gw; ++x)
        if (Set(f, gw, gh, ch, x, y)) {
          f.ink[ch].emplace_back(uint8_t(x), uint8_t(y));
          for (int dy = 0; dy <= 2; ++dy)
            for (int dx = 0; dx <= 2; ++dx)
              grown[size_t(y + dy) * size_t(gw + 2) + size_t(x + dx)] = 1;
        }
    for (int y = 0; y < gh + 2; ++y)
      for (int x = 0; x < gw + 2; ++x)
        if (grown[size_t(y) * size_t(gw + 2) + size_t(x)])
          f.halo[ch].emplace_back(int8_t(x - 1), int8_t(y - 1));
    int right = 0;  // the largest (rightmost set column + 1) over the rows
    for (int y = 0; y < gh; ++y)
      for (int x = gw - 1; x >= 0; --x)
        if (Set(f, gw, gh, ch, x, y)) {
          if (x + 1 > right) right = x + 1;
          break;
        }
    // Leaves one blank column after the widest row: ink up to column 1 gives right = 2 and an
    // advance of 3, while an empty glyph gives 1.
    f.advance[ch] = uint8_t(1 + right);
  }
  // The space has a fixed width, overriding what its pixels gave, so this must come after the
  // loop.
  f.advance[32] = 3;
  return true;
}

void FontsLoad() {
  for (int i = 0; i < kFontCount; ++i) {
    std::vector<uint8_t> bytes(FontFileBytes(i));
    FileRead(bytes.data(), "MISC\\", kFontShapes[i].name, ".RAW", int(bytes.size()), 0);
    FontSet(i, bytes.data(), bytes.size());
  }
}

void FontsRelease() {
  // Clearing alone would keep the capacity, so each vector is also asked to shrink. The advances
  // stay behind, which is why readers check FontLoaded first.
  for (Font& f : g_fonts) {
    f.pixels.clear();
    f.pixels.shrink_to_fit();
    for (auto& glyph : f.ink) {
      glyph.clear();
      glyph.shrink_to_fit();
    }
    for (auto& glyph : f.halo) {
      glyph.clear();
      glyph.shrink_to_fit();
    }
  }
}

bool FontLoaded(int index) {
  return index >= 0 && index < kFontCount && !g_fonts[index].pixels.empty();
}

bool FontPixel(int index, int ch, int x, int y) {
  if (!FontLoaded(index) || ch < 0 || ch > 255 || x < 0 || y < 0 ||
      x >= kFontShapes[index].width || y >= kFontShapes[index].height)
    return false;
  return Set(g_fonts[index], kFontShapes[index].width, kFontShapes[index].height, ch, x, y);
}

int FontAdvance(int index, int ch) {
  return FontLoaded(index) && ch >= 0 && ch <= 255 ? g_fonts[index].advance[ch] : 0;
}

// Picks the first font, in table order, of which 44 cells fit across and 25 down. Font 0 needs 792
// x 500 and font 1 needs 528 x 300, so 640 x 480 gets font 1; font 3 is the fallback for any
// smaller size.
int FontChoose(const Graf2dContext& ctx) {
  for (int k = 0; k < 3; ++k)
    if (ctx.width >= 44 * kFontShapes[k].width && ctx.height >= 25 * kFontShapes[k].height) return k;
  return 3;
}

// The table is a snapshot: after a change of the ambient colour or the pixel format it stays stale
// until this runs again.
void TextColoursBuild() {
  const Rgb* base = Base();
  for (int v = 0; v < 4; ++v)
    for (int i = 0; i < kTextBaseColours; ++i) {
      int r = base[i].r, g = base[i].g, b = base[i].b;
      if (v & 2) {
        r += Light.ambientColour.r;
        g += Light.ambientColour.g;
        b += Light.ambientColour.b;
      }
      // Comes after the ambient step, so variant 3 is the night vision form of the already lit
      // colour.
      if (v & 1) NightVisionColour(&r, &g, &b);
      g_colours[v * kTextBaseColours + i] = PackRgb16(r, g, b);
    }
}

void TextColourSet(int r, int g, int b, int index) {
  // Fills the working copy before the write; otherwise the first later call of Base() would
  // overwrite the new colour with the defaults.
  Base();
  if (index < 0 || index >= kTextBaseColours) return;
  g_base[index] = Rgb{r, g, b};
  TextColoursBuild();
}

uint16_t TextColour(int i) {
  // An index past the table (a colour base and index that add up beyond the
  // four variants) draws black rather than reading outside it.
  return i >= 0 && i < kTextColours ? g_colours[i] : 0;
}

void TextColoursReset() {
  // Makes Base() copy the defaults again. The packed table is only zeroed, so TextColoursBuild
  // must follow before colours show.
  g_baseSet = false;
  Base();
  std::memset(g_colours, 0, sizeof g_colours);
}

void Graf2dSetWindow(Graf2dContext* ctx, double x0, double y0, double x1, double y1) {
  ctx->clipX0 = PixelX(*ctx, x0);
  // The clip edges are inclusive, hence the - 1: x1 = 0.75 of a 64-pixel width is 48, and the last
  // column is 47.
  ctx->clipX1 = PixelX(*ctx, x1) - 1;
  ctx->clipY0 = PixelY(*ctx, y0);
  ctx->clipY1 = PixelY(*ctx, y1) - 1;
  // A window reaching past the context's pixels would let the unclipped
  // paths write outside the buffer; it is kept within them.
  if (ctx->clipX0 < 0) ctx->clipX0 = 0;
  if (ctx->clipY0 < 0) ctx->clipY0 = 0;
  if (ctx->clipX1 > ctx->width - 1) ctx->clipX1 = ctx->width - 1;
  if (ctx->clipY1 > ctx->height - 1) ctx->clipY1 = ctx->height - 1;
  // An off-screen picture's lines end at its window: a fixed 255 x 255 extent
  // would pass lines below a 128-pixel-wide panel into the next one's rows.
  if (ctx->mode == 0)
    RasterSet2DWindow(reinterpret_cast<uint8_t*>(ctx->buffer), ctx->pitch * 2, 0, 0,
                      ctx->clipX1 + 1, ctx->clipY1 + 1);
}

int TextWidth(const Graf2dContext& ctx, const char* text) {
  const int font = FontChoose(ctx);
  if (!text || !FontLoaded(font)) return 0;
  int w = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    w += g_fonts[font].advance[*p];
  return w;
}

void TextDraw(const Graf2dContext& ctx, int x, int y, const char* text, int colour, int align) {
  const int font = FontChoose(ctx);
  if (!text || !*text || !FontLoaded(font) || !ctx.buffer) return;
  if (align == 1) x -= TextWidth(ctx, text);
  // The half is cut down, so a text 5 pixels wide moves left by 2.
  if (align == 2) x -= int(TextWidth(ctx, text) * 0.5);
  uint16_t* const buf = ctx.buffer;
  const int64_t pitch = ctx.pitch;
  // The last glyph cell's right edge: the cells advance by the glyphs' widths.
  int lastCell = 0;
  // Adds up all advances but the last one. Looking at p[1] relies on the empty string having been
  // turned away above.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); p[1]; ++p)
    lastCell += g_fonts[font].advance[*p];
  const int gw = kFontShapes[font].width, gh = kFontShapes[font].height;
  // The whole outline is drawn before any glyph, so one letter's outline can't blacken its
  // neighbour's ink. The flag is tested before colourBase is added, because the sum can have the
  // same bit set.
  if (colour & kTextOutline) {
    // The outline reaches one pixel round the cells.
    const bool around = x - 1 >= ctx.clipX0 && y - 1 >= ctx.clipY0 &&
                        x + lastCell + gw <= ctx.clipX1 && y + gh <= ctx.clipY1;
    if (around)
      Halo(font, x, y, text, [&](int px, int py) { buf[py * pitch + px] = 0; });
    else
      Halo(font, x, y, text, [&](int px, int py) {
        if (InWindow(ctx, px, py)) buf[py * pitch + px] = 0;
      });
    // Left in, the flag would select another entry: 128 + 3 = 131 is a valid index, variant 3 of
    // colour 32.
    colour &= ~kTextOutline;
  }
  const uint16_t pixel = TextColour(colour + ctx.colourBase);
  // One test covers the whole string, since no cell reaches further right than the last. "MM" at x
  // = 11 in the 6 x 8 font has lastCell 7 and ends at column 11 + 7 + 6 - 1 = 23. If it fits, the
  // test per pixel is skipped.
  const bool inside = x >= ctx.clipX0 && y >= ctx.clipY0 && x + lastCell + gw - 1 <= ctx.clipX1 &&
                      y + gh - 1 <= ctx.clipY1;
  if (inside) {
    Glyphs(font, x, y, text, [&](int px, int py) { buf[py * pitch + px] = pixel; });
  } else {
    Glyphs(font, x, y, text, [&](int px, int py) {
      if (InWindow(ctx, px, py)) buf[py * pitch + px] = pixel;
    });
  }
}

void TextDrawScaled(const Graf2dContext& ctx, const char* text, double x, double y, int colour,
                    int align) {
  TextDraw(ctx, PixelX(ctx, x), PixelY(ctx, y), text, colour, align);
}

// Cuts the line to the window's columns, then to its rows, and hands the rest to the raster layer.
// The context's buffer isn't passed on: in mode 0 the target is the one the latest Graf2dSetWindow
// call gave to RasterSet2DWindow, so set a picture's window before drawing lines in it.
void Graf2dLine(const Graf2dContext& ctx, const Segment2& seg, int colour) {
  int64_t x0 = PixelX(ctx, seg.x0), y0 = PixelY(ctx, seg.y0);
  int64_t x1 = PixelX(ctx, seg.x1), y1 = PixelY(ctx, seg.y1);
  const int64_t cx0 = ctx.clipX0, cx1 = ctx.clipX1, cy0 = ctx.clipY0, cy1 = ctx.clipY1;
  if ((x0 < cx0 && x1 < cx0) || (x0 > cx1 && x1 > cx1)) return;
  if (x0 > x1) {
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  if (x0 < cx0 || x1 > cx1) {
    // With columns 10 to 20, a line from (0, 0) to (40, 20) has s = 0.5 and becomes (10, 5) to
    // (20, 10).
    const double s = x1 == x0 ? 0.0 : double(y1 - y0) / double(x1 - x0);
    if (x0 < cx0) {
      y0 += int64_t(double(cx0 - x0) * s);
      x0 = cx0;
    }
    if (x1 > cx1) {
      y1 += int64_t(double(cx1 - x1) * s);
      x1 = cx1;
    }
  }
  // Has to wait for the column cut, which moves the y values: a line may cross the window's rows
  // only outside its columns.
  if ((y0 < cy0 && y1 < cy0) || (y0 > cy1 && y1 > cy1)) return;
  if (y0 > y1) {
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  if (y0 < cy0 || y1 > cy1) {
    // The slope is now x per y, from the ends already cut. With rows 10 to 20, (10, 5) to (20, 10)
    // has s = 2, and its start moves to (20, 10).
    const double s = y1 == y0 ? 0.0 : double(x1 - x0) / double(y1 - y0);
    if (y0 < cy0) {
      x0 += int64_t(double(cy0 - y0) * s);
      y0 = cy0;
    }
    if (y1 > cy1) {
      x1 += int64_t(double(cy1 - y1) * s);
      y1 = cy1;
    }
  }
  const uint32_t pixel = TextColour(colour + ctx.colourBase);
  if (ctx.mode == 1)
    RasterLine2DUnclipped(int32_t(x0), int32_t(y0), int32_t(x1), int32_t(y1), pixel);
  else
    RasterLine2D(int32_t(x0), int32_t(y0), int32_t(x1), int32_t(y1), pixel);
}

void Graf2dSegments(const Graf2dContext& ctx, const Vec2* points, int count, int colour,
                    const Vec2& offset) {
  if (!points) return;
  for (int i = 0; i < count; ++i) {
    // points must hold 2 * count entries; the segments don't share ends.
    const Vec2& a = points[2 * i];
    const Vec2& b = points[2 * i + 1];
    Graf2dLine(ctx, Segment2{a.x + offset.x, a.y + offset.y, b.x + offset.x, b.y + offset.y},
               colour);
  }
}

void Graf2dArc(const Graf2dContext& ctx, int colour, double angle0, double angle1, double radius,
               const Vec2& offset) {
  // The order of the two angles doesn't matter; equal angles draw nothing.
  if (angle0 > angle1) std::swap(angle0, angle1);
  const double step = 2.0 * M_PI / 96.0;
  auto at = [&](double a) {
    return Vec2{(std::sin(a) * radius + 0.5) / 320.0, -(std::cos(a) * radius + 0.5) / 320.0};
  };
  // At most 96 steps and the remainder, whatever the angles.
  for (int n = 0; angle0 < angle1 && n < 100000; ++n) {
    // The last piece is shortened to end exactly at angle1. The limit on n ends the loop even when
    // angle0 is so large that adding step no longer changes it.
    const double next = angle0 + step < angle1 ? angle0 + step : angle1;
    const Vec2 seg[2] = {at(angle0), at(next)};
    Graf2dSegments(ctx, seg, 1, colour, offset);
    angle0 = next;
  }
}

void Graf2dBox(const Graf2dContext& ctx, int colour, double x, double y, double size) {
  if (!ctx.buffer) return;
  const double half = size * 0.5 / 320.0;
  // Both edges are drawn, so a box is a pixel larger than its scaled size: size 10 at width 256 is
  // 4 pixels either way, 9 across.
  int32_t x0 = PixelX(ctx, x - half), x1 = PixelX(ctx, x + half);
  int32_t y0 = PixelY(ctx, y - half), y1 = PixelY(ctx, y + half);
  if (x1 < ctx.clipX0 || x0 > ctx.clipX1 || y1 < ctx.clipY0 || y0 > ctx.clipY1) return;
  if (x0 < ctx.clipX0) x0 = ctx.clipX0;
  if (x1 > ctx.clipX1) x1 = ctx.clipX1;
  if (y0 < ctx.clipY0) y0 = ctx.clipY0;
  if (y1 > ctx.clipY1) y1 = ctx.clipY1;
  const uint16_t pixel = TextColour(colour + ctx.colourBase);
  for (int32_t py = y0; py <= y1; ++py)
    for (int32_t px = x0; px <= x1; ++px) ctx.buffer[int64_t(py) * ctx.pitch + px] = pixel;
}

void Graf2dFillRect(const Graf2dContext& ctx, int colour, double x0, double y0, double x1,
                    double y1) {
  if (ctx.mode == 1) FatalError("NO NEED TO CLEAR SCREEN!?", kSource, 549);
  if (!ctx.buffer) return;
  // Here the far edges are exclusive: y from 64 to 76.8 fills rows 64 to 75.
  int32_t px0 = Trunc(x0 * ctx.width), px1 = Trunc(x1 * ctx.width);
  int32_t py0 = Trunc(y0 * ctx.width), py1 = Trunc(y1 * ctx.width);
  // Not clipped to the window, but kept within the picture's pixels.
  if (px0 < 0) px0 = 0;
  if (py0 < 0) py0 = 0;
  if (px1 > ctx.width) px1 = ctx.width;
  if (py1 > ctx.height) py1 = ctx.height;
  const uint16_t pixel = TextColour(colour + ctx.colourBase);
  // Must precede the copying, where a negative width would turn into a huge byte count.
  if (px1 <= px0 || py1 <= py0) return;
  // One row filled, then copied to the others: far cheaper than a store a
  // pixel when a cockpit panel is cleared whole every frame.
  uint16_t* first = ctx.buffer + int64_t(py0) * ctx.pitch + px0;
  std::fill_n(first, px1 - px0, pixel);
  for (int32_t py = py0 + 1; py < py1; ++py)
    std::memcpy(ctx.buffer + int64_t(py) * ctx.pitch + px0, first, size_t(px1 - px0) * 2);
}

void Vec2Rotate(Vec2* v, double s, double c) {
  // Both values are saved first, because v->x is overwritten before v->y is computed.
  const double x = v->x, y = v->y;
  v->x = c * x - s * y;
  v->y = s * x + c * y;
}

// Turns both ends about the origin, not about the segment's middle.
void SegmentRotate(Segment2* seg, double s, double c) {
  Vec2 a{seg->x0, seg->y0}, b{seg->x1, seg->y1};
  Vec2Rotate(&a, s, c);
  Vec2Rotate(&b, s, c);
  *seg = Segment2{a.x, a.y, b.x, b.y};
}

Graf2dContext Graf2dScreenContext(uint16_t* buffer, int width, int height, int pitch) {
  Graf2dContext c{};
  c.mode = 1;
  c.colourBase = 0;
  c.width = width;
  c.height = height;
  c.pitch = pitch;
  c.buffer = buffer;
  c.aspect = height > 0 ? double(width) / double(height) * 0.75 : 1.0;
  // Comes last because it reads the mode, size, pitch, buffer and aspect set above.
  Graf2dSetWindow(&c, 0.0, 0.0, 1.0, 0.75);
  return c;
}
