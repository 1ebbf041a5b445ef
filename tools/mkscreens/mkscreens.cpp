// mkscreens: draws the demo pictures of the menu screens (16-bit 5-6-5
// bitmaps) and writes each as a bitmap item file, for respack's "part" lines.
//
//   mkscreens <out-dir>
//
// The pictures are made from shapes and a small block lettering, so the demo
// set needs no painted art.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "g2/bmitem.h"

namespace {

// Each block in main builds one or more canvases in memory, paints them back to front and hands
// them to Write, which packs the pixels into an item and saves it under the output directory.
// Drawing calls overwrite what lies beneath, so their order decides what stays visible. Shapes and
// lettering all reach the canvas through Picture's Put, which clips at the edges. The blocks share
// just the directory and the ok flag, which gathers failures for the exit code. A few small binary
// descriptors are written as plain bytes beside the pictures.
uint16_t Rgb(int r, int g, int b) {
  // Drops the low 3, 2 and 3 bits of the channels. Rgb(255, 240, 200) gives 31, 60 and 25, packed
  // as 0xFF99. Nothing is masked, so callers must keep each channel within 0 to 255: a red of 256
  // would shift to bit 16 and be lost in the cast.
  return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

// A canvas of 5-6-5 pixels stored row by row from the top, with px holding exactly w * h entries.
// Put's indexing and Write's row size both depend on that, so w and h must not change without px.
struct Picture {
  int w, h;
  std::vector<uint16_t> px;
  Picture(int w_, int h_, uint16_t fill) : w(w_), h(h_), px(static_cast<size_t>(w_) * h_, fill) {}
  // Ignores points outside the canvas, which lets the shapes below run over an edge without checks
  // of their own.
  void Put(int x, int y, uint16_t c) {
    if (x >= 0 && y >= 0 && x < w && y < h) px[static_cast<size_t>(y) * w + x] = c;
  }
  // Covers columns x to x + rw - 1 and rows y to y + rh - 1. A zero or negative size draws
  // nothing.
  void Rect(int x, int y, int rw, int rh, uint16_t c) {
    for (int j = y; j < y + rh; ++j)
      for (int i = x; i < x + rw; ++i) Put(i, j, c);
  }
  // The one-pixel border lies inside the given rectangle, so the same numbers passed to Rect and
  // then Frame give an edged panel. Called the other way round, Rect would paint over the border.
  void Frame(int x, int y, int rw, int rh, uint16_t c) {
    Rect(x, y, rw, 1, c);
    Rect(x, y + rh - 1, rw, 1, c);
    Rect(x, y, 1, rh, c);
    Rect(x + rw - 1, y, 1, rh, c);
  }
  // Vertical blend from colour a (top) to b (bottom) over rows y..y+rh.
  void Gradient(int x, int y, int rw, int rh, const int a[3], const int b[3]) {
    // The division by rh happens only inside the loop, so a height of zero draws nothing and never
    // divides by zero.
    for (int j = 0; j < rh; ++j) {
      // Row 0 is exactly colour a, but the last row stops just short of b, because j ends at rh -
      // 1. Going from 40 to 240 over 300 rows, the last row gets 40 + 200 * 299 / 300 = 239.
      const int c[3] = {a[0] + (b[0] - a[0]) * j / rh, a[1] + (b[1] - a[1]) * j / rh, a[2] + (b[2] - a[2]) * j / rh};
      Rect(x, y + j, rw, 1, Rgb(c[0], c[1], c[2]));
    }
  }
  // The centre pixel counts as well, so the disc is 2 * r + 1 pixels across: radius 5 spans 11.
  void Disc(int cx, int cy, int r, uint16_t c) {
    for (int j = -r; j <= r; ++j)
      for (int i = -r; i <= r; ++i)
        if (i * i + j * j <= r * r) Put(cx + i, cy + j, c);
  }
};

// 5x7 block letters for the titles.
const char* Glyph(char ch) {
  // Each string is the letter's seven rows of five cells, top row first, '1' meaning ink. Letters
  // reads indexes 0 to 34 without a length check, so a new glyph must have 35 characters. There
  // are no lower-case entries, and J, Z, the space and punctuation fall through to nullptr.
  switch (ch) {
    case 'A': return "01110100011000111111100011000110001";
    case 'B': return "11110100011000111110100011000111110";
    case 'C': return "01110100011000010000100001000101110";
    case 'D': return "11110100011000110001100011000111110";
    case 'E': return "11111100001000011110100001000011111";
    case 'F': return "11111100001000011110100001000010000";
    case 'G': return "01110100011000010111100011000101111";
    case 'H': return "10001100011000111111100011000110001";
    case 'K': return "10001100101010011000101001001010001";
    case 'I': return "01110001000010000100001000010001110";
    case 'L': return "10000100001000010000100001000011111";
    case 'M': return "10001110111010110101100011000110001";
    case 'N': return "10001110011010110011100011000110001";
    case 'O': return "01110100011000110001100011000101110";
    case 'P': return "11110100011000111110100001000010000";
    case 'Q': return "01110100011000110001101011001001101";
    case 'R': return "11110100011000111110101001001010001";
    case 'S': return "01111100001000001110000010000111110";
    case 'T': return "11111001000010000100001000010000100";
    case 'U': return "10001100011000110001100011000101110";
    case 'Y': return "10001100010101000100001000010000100";
    case '1': return "00100011000010000100001000010001110";
    case '2': return "01110100010000100110010001000011111";
    case '3': return "11110000010000101110000010000111110";
    case '4': return "00010001100101010010111110001000010";
    case '5': return "11111100001111000001000011000101110";
    case '6': return "00110010001000011110100011000101110";
    case 'W': return "10001100011000110101101011101110001";
    case 'V': return "10001100011000110001100010101000100";
    case 'X': return "10001100010101000100010101000110001";
    case '0': return "01110100011001110101110011000101110";
    case '7': return "11111000010001000100010000100001000";
    case '8': return "01110100011000101110100011000101110";
    case '9': return "01110100011000101111000010001001100";
    default: return nullptr;
  }
}

// Draws text with its top left corner at x, y, each glyph cell becoming a square of scale by scale
// pixels. A letter is 5 cells wide and 7 high, and the sixth cell of the step is the gap to the
// next one.
void Letters(Picture& p, int x, int y, int scale, const char* text, uint16_t c) {
  for (; *text; ++text, x += 6 * scale) {
    // Upper-casing lets names such as "beaver" find their glyphs. The unsigned char cast matters
    // because toupper is undefined for negative values other than EOF.
    const char* g = Glyph(static_cast<char>(std::toupper(static_cast<unsigned char>(*text))));
    // A character without a glyph still advances x in the loop header, which is how spaces get
    // their width.
    if (!g) continue;
    for (int j = 0; j < 7; ++j)
      for (int i = 0; i < 5; ++i)
        if (g[j * 5 + i] == '1') p.Rect(x + i * scale, y + j * scale, scale, scale, c);
  }
}
// Takes off the gap after the last letter. "AEROLUNE 2" at scale 10 is 10 * 60 - 10 = 590 pixels,
// which LettersCentred starts at x = 25 on a 640-pixel picture. The step of 6 must match the one
// in Letters.
int LettersWidth(const char* text, int scale) { return static_cast<int>(std::strlen(text)) * 6 * scale - scale; }
void LettersCentred(Picture& p, int y, int scale, const char* text, uint16_t c) {
  Letters(p, (p.w - LettersWidth(text, scale)) / 2, y, scale, text, c);
}

// Saves a picture as a bitmap item, replacing an existing file of that name. Returns false after
// reporting the path, so main can carry on with the other pictures.
bool Write(const std::string& dir, const char* name, const Picture& p) {
  BitmapItemHeader h;
  h.type = BMT_FLAT16;
  // The header's sizes are 16-bit, so a width or height above 32767 would not survive the casts.
  // The row size is in bytes: 640 pixels make 1280.
  h.w = static_cast<int16_t>(p.w);
  h.h = static_cast<int16_t>(p.h);
  h.row = static_cast<uint16_t>(p.w * 2);
  std::vector<uint8_t> pixels(p.px.size() * 2);
  for (size_t i = 0; i < p.px.size(); ++i) {
    // The low byte goes first whatever the host's byte order, so 0xFF99 is stored as 99 FF.
    pixels[i * 2] = static_cast<uint8_t>(p.px[i]);
    pixels[i * 2 + 1] = static_cast<uint8_t>(p.px[i] >> 8);
  }
  const std::vector<uint8_t> item = BitmapItemWrite(h, pixels);
  const std::string path = dir + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(item.data()), static_cast<std::streamsize>(item.size()));
  // A failed open leaves the stream in a failed state and turns the write into a no-op, so this
  // test also catches a directory that does not exist. The stream does not create one.
  if (!out) {
    std::fprintf(stderr, "mkscreens: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

// A landscape: sky, far hills, a field with a runway in perspective.
void Landscape(Picture& p, int horizon, bool dusk) {
  // Only the sky depends on dusk; the field, hills and runway keep the same colours in both
  // versions.
  const int skyTop[3] = {dusk ? 40 : 70, dusk ? 30 : 120, dusk ? 90 : 200};
  const int skyLow[3] = {dusk ? 240 : 190, dusk ? 140 : 220, dusk ? 90 : 250};
  p.Gradient(0, 0, p.w, horizon, skyTop, skyLow);
  const int fieldTop[3] = {70, 120, 60};
  const int fieldLow[3] = {30, 80, 30};
  p.Gradient(0, horizon, p.w, p.h - horizon, fieldTop, fieldLow);
  for (int i = 0; i < p.w; ++i) {
    // The height is a base of 18, a ripple of 0 to 7 and a ridge of 0 to 12 that repeats every 97
    // columns. Column 48 gets 18 + 14 / 3 + 49 / 4 = 34. The total stays within 18 to 37, and each
    // column stands on the row just above the horizon.
    const int hill = 18 + ((i * 7) % 23) / 3 + (i % 97 < 48 ? i % 97 : 97 - i % 97) / 4;
    p.Rect(i, horizon - hill, 1, hill, Rgb(60, 95, 80));
  }
  const int cx = p.w / 2;
  for (int j = horizon; j < p.h; ++j) {
    // The runway widens by about three pixels every two rows. With the horizon at 300, the half
    // width grows from 4 there to 4 + 179 * 3 / 4 = 138 on row 479.
    const int half = 4 + (j - horizon) * 3 / 4;
    p.Rect(cx - half, j, 2 * half, 1, Rgb(70, 70, 76));
    // The centre line is painted for 12 rows and left out for the next 12. Its width grows by d /
    // 30 for a distance d below the horizon, and the left edge moves out by d / 60, half as much,
    // to keep it centred. At d = 179 it is 7 wide.
    if (((j - horizon) / 12) % 2 == 0) p.Rect(cx - 1 - (j - horizon) / 60, j, 2 + (j - horizon) / 30, 1, Rgb(235, 235, 235));
  }
}

}  // namespace

// Returns 0 when everything was written, 1 when any file failed and 2 for a wrong argument count.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mkscreens <out-dir>\n");
    return 2;
  }
  const std::string dir = argv[1];
  // The blocks use ok &= Write(...), which always makes the call. Writing ok = ok && Write(...)
  // instead would skip the remaining pictures after the first failure.
  bool ok = true;

  // The splash (660): a dusk landscape with the title.
  {
    Picture p(640, 480, 0);
    Landscape(p, 300, true);
    // Drawn after the landscape, the disc stands in front of the hills; its lowest row, 290, is
    // still above the horizon at 300.
    p.Disc(470, 250, 40, Rgb(255, 210, 120));
    // The dark copy, four rows lower, acts as the title's shadow and has to come before the light
    // one.
    LettersCentred(p, 90, 10, "AEROLUNE 2", Rgb(20, 20, 60));
    LettersCentred(p, 86, 10, "AEROLUNE 2", Rgb(255, 240, 200));
    ok &= Write(dir, "splash.bin", p);
  }
  // The main menu's picture: a day landscape, the title and a panel behind the buttons.
  {
    Picture p(640, 480, 0);
    Landscape(p, 330, false);
    LettersCentred(p, 40, 8, "AEROLUNE 2", Rgb(255, 255, 255));
    p.Rect(250, 210, 140, 190, Rgb(24, 40, 72));
    p.Frame(250, 210, 140, 190, Rgb(200, 210, 230));
    ok &= Write(dir, "menu.bin", p);
  }
  // The flight summary's page (623.15) and one record's frame (622.5-7).
  {
    Picture p(640, 480, Rgb(230, 222, 196));
    p.Rect(0, 0, 640, 56, Rgb(90, 40, 30));
    LettersCentred(p, 14, 4, "FLIGHT SUMMARY", Rgb(250, 240, 210));
    for (int y = 70; y < 420; y += 18) p.Rect(20, y, 600, 1, Rgb(200, 190, 160));
    p.Rect(0, 424, 640, 56, Rgb(90, 40, 30));
    ok &= Write(dir, "summary.bin", p);
    Picture f(600, 110, Rgb(245, 240, 222));
    f.Frame(0, 0, 600, 110, Rgb(90, 40, 30));
    // A second frame one pixel further in makes the border two pixels thick. The log list's frames
    // below are two apart instead, so a line of the background shows between them.
    f.Frame(1, 1, 598, 108, Rgb(90, 40, 30));
    ok &= Write(dir, "record.bin", f);
  }
  // The logbook screens' picture (620.0) and the log list's panel (630.0).
  {
    Picture p(640, 480, Rgb(230, 222, 196));
    p.Rect(0, 0, 640, 50, Rgb(40, 60, 90));
    p.Rect(0, 430, 640, 50, Rgb(40, 60, 90));
    LettersCentred(p, 60, 3, "PILOT LOGBOOK", Rgb(90, 40, 30));
    for (int y = 90; y < 420; y += 24) p.Rect(40, y, 560, 1, Rgb(214, 204, 176));
    ok &= Write(dir, "logbook.bin", p);
    Picture l(440, 320, Rgb(40, 52, 70));
    l.Frame(0, 0, 440, 320, Rgb(200, 210, 230));
    l.Frame(2, 2, 436, 316, Rgb(120, 130, 150));
    ok &= Write(dir, "loglist.bin", l);
  }
  // The adventures' page (535.0): paper for the title and description drawn
  // over it, a band at the foot for the buttons.
  {
    Picture p(640, 480, Rgb(236, 232, 214));
    p.Frame(80, 12, 480, 400, Rgb(120, 100, 70));
    for (int y = 72; y < 400; y += 16) p.Rect(96, y, 448, 1, Rgb(214, 206, 182));
    p.Rect(0, 424, 640, 56, Rgb(60, 80, 50));
    ok &= Write(dir, "adventures.bin", p);
  }
  // The adventure designer's page (536.0): white, with the labels of its
  // five fields (the fields' rectangles are in 535).
  {
    Picture p(640, 480, Rgb(255, 255, 255));
    LettersCentred(p, 30, 4, "ADVENTURE DESIGNER", Rgb(0, 0, 32));
    static const char* const kLabels[5] = {"PART FAILURE", "ENGINE FAILURE", "GEAR FAILURE", "ELECTRICS", "FILE NAME"};
    // The labels sit 50 rows apart, from y = 124 to y = 324.
    for (int i = 0; i < 5; ++i) Letters(p, 60, 124 + 50 * i, 2, kLabels[i], Rgb(0, 0, 32));
    // The colon has no glyph and comes out as a blank.
    Letters(p, 60, 400, 1, "FAILURES: SECONDS AND NUMBER", Rgb(90, 90, 120));
    ok &= Write(dir, "designer.bin", p);
  }
  // The lessons' menu (450.0) and two pages for each of the six lessons.
  {
    Picture m(640, 480, 0);
    Landscape(m, 300, false);
    LettersCentred(m, 24, 5, "LESSONS", Rgb(255, 255, 255));
    m.Rect(180, 90, 280, 330, Rgb(24, 40, 72));
    m.Frame(180, 90, 280, 330, Rgb(200, 210, 230));
    ok &= Write(dir, "lessons.bin", m);
    static const char* const kNames[6] = {"TAKEOFF", "CLIMB", "TURNS", "STALLS", "APPROACH", "LANDING"};
    for (int l = 0; l < 6; ++l)
      for (int page = 0; page < 2; ++page) {
        Picture p(640, 480, Rgb(236, 232, 214));
        p.Rect(0, 0, 640, 70, Rgb(30, 60, 110));
        char title[24];  // room for any int: optimised, g++ does not see l's range
        std::snprintf(title, sizeof title, "LESSON %d", l + 1);
        LettersCentred(p, 16, 5, title, Rgb(255, 255, 255));
        LettersCentred(p, 110, 6, kNames[l], Rgb(30, 60, 110));
        // The bars stand in for text. On the second page they end at column 439, leaving room for
        // the disc, which starts at column 470.
        for (int y = 200; y < 400; y += 28) p.Rect(80, y, page == 0 ? 480 : 360, 6, Rgb(150, 150, 140));
        if (page == 1) p.Disc(520, 300, 50, Rgb(200, 70, 40));
        p.Rect(0, 420, 640, 60, Rgb(30, 60, 110));
        char name[40];  // room for any ints
        // Lessons count from 1 in the names but pages from 0, so the set runs from lesson1p0.bin
        // to lesson6p1.bin.
        std::snprintf(name, sizeof name, "lesson%dp%d.bin", l + 1, page);
        ok &= Write(dir, name, p);
      }
    // Each lesson's descriptor: the Ref of its first page, two unused words
    // and the number of pages (little-endian 32-bit words).
    for (int l = 0; l < 6; ++l) {
      // The first lesson's word is 460 << 16, or 0x01CC0000, stored as 00 00 CC 01. The final 2
      // has to agree with the number of pages the loop above writes for each lesson.
      const uint32_t words[4] = {static_cast<uint32_t>(460 + l) << 16, 0, 0, 2};
      uint8_t bytes[16];
      for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 4; ++b) bytes[w * 4 + b] = static_cast<uint8_t>(words[w] >> (8 * b));
      const std::string path = dir + "/lesson" + std::to_string(l + 1) + ".desc";
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(bytes), sizeof bytes);
      if (!out) {
        std::fprintf(stderr, "mkscreens: cannot write %s\n", path.c_str());
        ok = false;
      }
    }
  }
  // The quick flight screen's picture (509.0).
  {
    Picture p(640, 480, 0);
    const int top[3] = {40, 70, 110};
    const int low[3] = {14, 24, 40};
    p.Gradient(0, 0, 640, 480, top, low);
    p.Rect(0, 0, 640, 60, Rgb(30, 90, 40));
    LettersCentred(p, 14, 4, "QUICK FLIGHT", Rgb(240, 250, 240));
    // Each bar is three rows thick and centred on row 96 + 36 * n, hence the - 1. The last covers
    // rows 347 to 349, clear of the band at 390.
    for (int n = 0; n < 8; ++n) p.Rect(220, 96 + 36 * n - 1, 200, 3, Rgb(140, 150, 170));
    p.Rect(0, 390, 640, 90, Rgb(30, 40, 60));
    ok &= Write(dir, "quick.bin", p);
  }
  // The options panel (350.0) and a section plate (353.3).
  {
    Picture p(640, 480, 0);
    const int top[3] = {30, 40, 60};
    const int low[3] = {10, 14, 24};
    p.Gradient(0, 0, 640, 480, top, low);
    p.Rect(0, 0, 640, 48, Rgb(40, 60, 100));
    LettersCentred(p, 10, 4, "OPTIONS", Rgb(240, 240, 255));
    p.Rect(0, 430, 640, 50, Rgb(40, 60, 100));
    ok &= Write(dir, "options.bin", p);
    Picture s(296, 172, Rgb(46, 64, 96));
    s.Frame(0, 0, 296, 172, Rgb(160, 180, 220));
    ok &= Write(dir, "section.bin", s);
  }
  // The credits' background (397.0): a night sky with stars.
  {
    Picture p(640, 480, 0);
    const int top[3] = {0, 0, 20};
    const int low[3] = {20, 30, 70};
    p.Gradient(0, 0, 640, 480, top, low);
    // A fixed seed puts the stars in the same places on every run. The arithmetic is unsigned, so
    // its overflow simply wraps.
    unsigned seed = 12345;
    for (int i = 0; i < 300; ++i) {
      seed = seed * 1103515245u + 12345u;
      // The low bits of such a generator repeat after very short cycles, so the lowest eight are
      // dropped before the remainder is taken. Two draws may hit the same pixel, making 300 an
      // upper limit for the stars.
      const int x = static_cast<int>((seed >> 8) % 640);
      seed = seed * 1103515245u + 12345u;
      const int y = static_cast<int>((seed >> 8) % 480);
      p.Put(x, y, Rgb(200, 200, 220));
    }
    ok &= Write(dir, "credits.bin", p);
  }
  // The airport screens: the big field's art and the small field's.
  {
    Picture big(640, 480, 0);
    Landscape(big, 260, false);
    // The buildings' lower edges meet the horizon: 170 + 90 = 260 here, and 210 + 70 = 280 for the
    // small field. Moving a horizon means moving these rectangles too.
    big.Rect(60, 170, 200, 90, Rgb(170, 170, 180));
    big.Rect(60, 150, 200, 20, Rgb(120, 60, 50));
    big.Rect(380, 120, 40, 140, Rgb(200, 200, 205));
    big.Rect(370, 100, 60, 24, Rgb(90, 140, 170));
    LettersCentred(big, 16, 5, "AIRPORT", Rgb(255, 255, 255));
    ok &= Write(dir, "bigfield.bin", big);
    Picture small(640, 480, 0);
    Landscape(small, 280, false);
    small.Rect(90, 210, 120, 70, Rgb(150, 110, 70));
    small.Rect(80, 195, 140, 16, Rgb(110, 40, 30));
    LettersCentred(small, 16, 5, "AIRFIELD", Rgb(255, 255, 255));
    ok &= Write(dir, "smallfield.bin", small);
    Picture sign(160, 48, Rgb(250, 250, 240));
    sign.Frame(0, 0, 160, 48, Rgb(20, 40, 90));
    Letters(sign, 20, 10, 4, "FBO", Rgb(20, 40, 90));
    ok &= Write(dir, "sign.bin", sign);
    // The quick-flight button's two faces (803.47 and 803.50).
    Picture q47(120, 22, Rgb(30, 90, 40));
    q47.Frame(0, 0, 120, 22, Rgb(220, 240, 220));
    // Centred by hand: nine characters at scale 2 are 106 wide and 14 high, which leaves margins
    // of 7 and 4 on a 120 by 22 face. A different text needs a new x.
    Letters(q47, 7, 4, 2, "QUICK FLY", Rgb(255, 255, 255));
    ok &= Write(dir, "quick47.bin", q47);
    Picture q50(120, 22, Rgb(120, 60, 20));
    q50.Frame(0, 0, 120, 22, Rgb(250, 230, 200));
    Letters(q50, 7, 4, 2, "QUICK FLY", Rgb(255, 255, 255));
    ok &= Write(dir, "quick50.bin", q50);
  }
  // The aircraft rack: the board (600.0), the hook over each slot (604.j),
  // the page buttons' faces (605.0-2 next, 605.3-5 previous), and each demo
  // aircraft's key tag in its three looks and its picture (2110.0-3 of the
  // aircraft's file, "tag-<name>-<n>.bin").
  {
    Picture board(640, 480, Rgb(120, 78, 44));
    for (int y = 0; y < 480; y += 6) board.Rect(0, y, 640, 1, Rgb(104, 66, 36));
    for (int x = 0; x < 640; x += 160) board.Rect(x, 0, 3, 480, Rgb(86, 52, 28));
    board.Frame(0, 0, 640, 480, Rgb(60, 36, 20));
    board.Rect(0, 0, 640, 44, Rgb(60, 36, 20));
    LettersCentred(board, 12, 3, "AIRCRAFT RACK", Rgb(240, 220, 170));
    ok &= Write(dir, "rack.bin", board);
    Picture hook(12, 26, 0);
    hook.Disc(6, 5, 5, Rgb(210, 180, 80));
    // Painting the middle with the background's value 0 turns the disc into a ring.
    hook.Disc(6, 5, 2, 0);
    hook.Rect(5, 10, 2, 16, Rgb(200, 200, 200));
    ok &= Write(dir, "rackhook.bin", hook);
    for (int face = 0; face < 6; ++face) {
      // The remainder picks one of three shades and the face's half picks the direction, so files
      // 0 to 2 point right and 3 to 5 point left.
      const int state = face % 3;
      const int shade = state == 0 ? 60 : state == 1 ? 110 : 30;
      Picture b(80, 30, Rgb(shade, shade + 30, shade));
      b.Frame(0, 0, 80, 30, Rgb(230, 230, 200));
      const bool next = face < 3;
      for (int i = 0; i < 10; ++i) {  // an arrow pointing the page's way
        // Columns shrink from 20 pixels to 2 as i grows, so the arrow's tip is where i ends: x =
        // 39 for next, x = 41 for previous.
        const int x = next ? 30 + i : 50 - i;
        b.Rect(x, 15 - (10 - i), 1, 2 * (10 - i), Rgb(250, 240, 200));
      }
      char name[32];
      std::snprintf(name, sizeof name, "rackpage%d.bin", face);
      ok &= Write(dir, name, b);
    }
    struct Tag {
      const char* name;
      int r, g, b;
    };
    static const Tag kTags[] = {{"Demo1", 200, 60, 50},  {"Demo2", 50, 110, 200}, {"Demo3", 60, 160, 70},
                                {"Demo4", 210, 170, 40}, {"Demo5", 150, 70, 170}, {"Demo6", 40, 160, 160},
                                {"Demo7", 220, 110, 40}, {"Demo8", 120, 120, 130}, {"beaver", 170, 120, 60}};
    for (const Tag& t : kTags) {
      for (int look = 0; look < 3; ++look) {
        const int lift = look == 1 ? 50 : look == 2 ? -40 : 0;
        // Keeps the shifted channel within 8 to 255, since Rgb does not clamp. Demo4's red of 210
        // would become 260 when lifted by 50 and is held at 255; its blue of 40 lowered by 40 is
        // raised to 8.
        auto c = [&](int v) { return v + lift < 8 ? 8 : v + lift > 255 ? 255 : v + lift; };
        Picture tag(80, 110, Rgb(c(t.r), c(t.g), c(t.b)));
        tag.Frame(0, 0, 80, 110, look == 1 ? Rgb(255, 240, 120) : Rgb(30, 30, 30));
        tag.Frame(1, 1, 78, 108, look == 1 ? Rgb(255, 240, 120) : Rgb(240, 240, 230));
        tag.Disc(40, 10, 5, Rgb(40, 30, 20));  // the hole the string goes through
        tag.Rect(10, 30, 60, 24, Rgb(245, 245, 235));
        // Centres the name on column 40, the middle of the tag. "Demo1" is 58 wide and so starts
        // at 11. The lettering is in capitals, while the file name below keeps the spelling in the
        // table.
        Letters(tag, 40 - LettersWidth(t.name, 2) / 2, 34, 2, t.name, Rgb(20, 20, 40));
        // A small aircraft seen from above.
        tag.Rect(22, 78, 36, 5, Rgb(240, 240, 240));
        tag.Rect(38, 64, 5, 34, Rgb(240, 240, 240));
        tag.Rect(32, 94, 17, 3, Rgb(240, 240, 240));
        char name[40];
        std::snprintf(name, sizeof name, "tag-%s-%d.bin", t.name, look);
        ok &= Write(dir, name, tag);
      }
      // The fourth picture is made once per aircraft, outside the loop over looks, and uses the
      // table's colour unshifted.
      Picture side(100, 40, Rgb(30, 90, 40));
      side.Rect(10, 18, 80, 7, Rgb(t.r, t.g, t.b));
      side.Rect(30, 14, 30, 3, Rgb(240, 240, 240));
      side.Rect(80, 8, 6, 12, Rgb(t.r, t.g, t.b));
      char name[40];
      std::snprintf(name, sizeof name, "tag-%s-3.bin", t.name);
      ok &= Write(dir, name, side);
    }
  }
  // The model viewer: its picture (550.0) with the view's frame, the two
  // buttons' faces (554.0-2 models, 554.3-5 back), the model list's pictures
  // (556.0-2 up arrow, 556.3-5 down arrow, 556.6-8 a row) and the
  // descriptors of its eighteen models ("viewdesc<k>.bin": the model's
  // resource id 2250 + k, variant 0, no thresholds, one level).
  {
    Picture p(640, 480, 0);
    const int top[3] = {36, 44, 60};
    const int low[3] = {12, 16, 26};
    p.Gradient(0, 0, 640, 480, top, low);
    p.Rect(0, 0, 640, 44, Rgb(40, 56, 90));
    LettersCentred(p, 12, 3, "MODEL VIEWER", Rgb(235, 235, 250));
    p.Frame(117, 57, 406, 306, Rgb(200, 210, 230));
    p.Frame(118, 58, 404, 304, Rgb(90, 100, 120));
    // The view fills columns 120 to 519 and rows 60 to 359. The frames lie outside it, with a
    // one-pixel ring of the gradient left between the inner frame and the view.
    p.Rect(120, 60, 400, 300, Rgb(150, 180, 220));
    p.Rect(120, 366, 400, 50, Rgb(24, 32, 52));
    ok &= Write(dir, "modview.bin", p);
    const char* const kFaces[2] = {"MODELS", "BACK"};
    for (int face = 0; face < 6; ++face) {
      const int state = face % 3;
      const int shade = state == 0 ? 50 : state == 1 ? 90 : 25;
      Picture b(120, 32, Rgb(shade, shade + 20, shade + 50));
      b.Frame(0, 0, 120, 32, Rgb(220, 225, 240));
      const char* text = kFaces[face / 3];
      // Centred on column 60 of the 120-pixel face: "MODELS" is 70 wide and starts at 25, "BACK"
      // is 46 wide and starts at 37.
      Letters(b, 60 - LettersWidth(text, 2) / 2, 9, 2, text, Rgb(255, 255, 255));
      char name[32];
      std::snprintf(name, sizeof name, "modface%d.bin", face);
      ok &= Write(dir, name, b);
    }
    for (int pic = 0; pic < 9; ++pic) {
      const int state = pic % 3;
      const int kind = pic / 3;  // 0 up, 1 down, 2 row
      const int shade = state == 0 ? 34 : state == 1 ? 70 : 20;
      Picture b(240, kind == 2 ? 22 : 16, Rgb(shade, shade + 10, shade + 40));
      b.Frame(0, 0, 240, b.h, Rgb(150, 160, 190));
      if (kind < 2)
        for (int i = 0; i < 6; ++i) {  // a triangle pointing the scroll's way
          // Row i of the triangle is 2 * i + 1 wide. For up, the tip is on row 5 and the 11-pixel
          // base on row 10; for down, the rows are mirrored.
          const int y = kind == 0 ? 5 + i : 10 - i;
          b.Rect(120 - i, y, 2 * i + 1, 1, Rgb(240, 240, 250));
        }
      char name[32];
      std::snprintf(name, sizeof name, "popup%d.bin", pic);
      ok &= Write(dir, name, b);
    }
    for (int k = 0; k < 18; ++k) {
      const int16_t words[6] = {static_cast<int16_t>(2250 + k), 0, -1, 1, 0, 0};
      uint8_t bytes[12];
      for (int w = 0; w < 6; ++w) {
        bytes[w * 2] = static_cast<uint8_t>(words[w]);
        // Going through uint16_t makes the shift work on the plain bit pattern, so -1 is stored as
        // FF FF and 2250 as CA 08.
        bytes[w * 2 + 1] = static_cast<uint8_t>(static_cast<uint16_t>(words[w]) >> 8);
      }
      // The model's entry: the Ref of its caption's first text (2220.2k),
      // a byte, the model number.
      const uint32_t ref = (2220u << 16) | static_cast<uint32_t>(2 * k);
      // Seven bytes laid out one by one, low byte first, so no struct padding can creep in. For k
      // = 3 the Ref is 2220 << 16 | 6, and the entry reads 06 00 AC 08 00 B9 08.
      const uint8_t entry[7] = {static_cast<uint8_t>(ref), static_cast<uint8_t>(ref >> 8), static_cast<uint8_t>(ref >> 16),
                                static_cast<uint8_t>(ref >> 24), 0, static_cast<uint8_t>(2230 + k),
                                static_cast<uint8_t>((2230 + k) >> 8)};
      // These names carry their own leading slash, so they are appended straight to dir. The data
      // is saved as it stands, because Write would wrap it in a bitmap item.
      const std::pair<std::string, std::vector<uint8_t>> files[2] = {
          {"/viewdesc" + std::to_string(k) + ".bin", std::vector<uint8_t>(bytes, bytes + sizeof bytes)},
          {"/viewentry" + std::to_string(k) + ".bin", std::vector<uint8_t>(entry, entry + sizeof entry)}};
      for (const auto& [name, data] : files) {
        std::ofstream out(dir + name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        if (!out) {
          std::fprintf(stderr, "mkscreens: cannot write %s\n", (dir + name).c_str());
          ok = false;
        }
      }
    }
  }
  return ok ? 0 : 1;
}
