// The 2D drawing layer under the cockpit displays, the head-up display and the
// in-game texts: four bitmap fonts, the text colours, text with alignment and
// an optional black outline, lines, arcs, filled squares and rectangles, into
// a 16-bit pixel buffer described by a drawing context. Callers give
// coordinates as fractions of the context's width, so the same code draws at
// any resolution. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "0math/0math.h"

struct Graf2dContext {
  int32_t mode;        // 1 the screen (y corrected by aspect), 0 an off-screen square picture
  int32_t colourBase;  // added to every colour index (one of the four variants)
  int32_t width;       // pixels; the scale of x (and of y in mode 0)
  int32_t height;      // pixels; chooses the font
  int32_t pitch;       // pixels per buffer row
  int32_t clipX0, clipY0, clipX1, clipY1;  // inclusive
  double aspect;       // mode 1: y pixels = y * width / aspect
  uint16_t* buffer;
};

constexpr int kFontCount = 4;
constexpr int kFontHeaderBytes = 800;
struct FontShape {
  int32_t width, height;
  const char* name;  // in "MISC\", extension ".RAW"
};
constexpr FontShape kFontShapes[kFontCount] = {
    {18, 20, "FONT18X2"}, {12, 12, "FONT12X1"}, {8, 9, "FONT8X9"}, {6, 8, "FONT6X8"}};
// Bytes of a font file: the header, then 16 x 16 glyphs of width x height.
constexpr size_t FontFileBytes(int i) {
  return size_t(kFontShapes[i].width) * size_t(kFontShapes[i].height) * 256 + kFontHeaderBytes;
}

// Reads the four fonts through the file layer (a missing or short file is its
// fatal error) and computes their advance widths.
void FontsLoad();
void FontsRelease();
// Takes font `index` from the bytes of its file (FontFileBytes long); false
// when the size is wrong. FontsLoad uses it; the font tool and tests too.
bool FontSet(int index, const uint8_t* file, size_t size);
// Pixel (x, y) of glyph ch of a loaded font is set; the advance of a glyph.
bool FontPixel(int index, int ch, int x, int y);
int FontAdvance(int index, int ch);
bool FontLoaded(int index);
// The font every text operation of this context uses.
int FontChoose(const Graf2dContext& ctx);

constexpr int kTextBaseColours = 33;
constexpr int kTextColours = 4 * kTextBaseColours;
constexpr int kTextOutline = 128;
// The 132 packed colours: variant v = 2a + n of each base colour, a adding the
// ambient colour, n through night vision. Needs the screen's pixel format.
void TextColoursBuild();
void TextColourSet(int r, int g, int b, int index);
uint16_t TextColour(int i);
// Base colours back to their start values (for tests and a new run).
void TextColoursReset();

void Graf2dSetWindow(Graf2dContext* ctx, double x0, double y0, double x1, double y1);
int TextWidth(const Graf2dContext& ctx, const char* text);
// align 0 left edge at x, 1 right edge at x, 2 centred on x.
void TextDraw(const Graf2dContext& ctx, int x, int y, const char* text, int colour, int align);
void TextDrawScaled(const Graf2dContext& ctx, const char* text, double x, double y, int colour,
                    int align);

struct Segment2 {
  double x0, y0, x1, y1;
};
void Graf2dLine(const Graf2dContext& ctx, const Segment2& segment, int colour);
// count segments from 2 x count points (start, end, ...), each moved by offset.
void Graf2dSegments(const Graf2dContext& ctx, const Vec2* points, int count, int colour,
                    const Vec2& offset);
// An arc of `radius` 1/320 of the width around offset; angle 0 points up.
void Graf2dArc(const Graf2dContext& ctx, int colour, double angle0, double angle1, double radius,
               const Vec2& offset);
// A filled square of `size` 1/320 of the width centred on (x, y).
void Graf2dBox(const Graf2dContext& ctx, int colour, double x, double y, double size);
// Fills a rectangle of an off-screen context; a screen context is fatal.
void Graf2dFillRect(const Graf2dContext& ctx, int colour, double x0, double y0, double x1,
                    double y1);
void Vec2Rotate(Vec2* v, double s, double c);
void SegmentRotate(Segment2* segment, double s, double c);

// The screen's context: mode 1 over the locked back buffer, window
// (0, 0)-(1, 0.75).
Graf2dContext Graf2dScreenContext(uint16_t* buffer, int width, int height, int pitch);
