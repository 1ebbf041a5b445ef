// mkpanel: the cockpit panel resources (panel sets, view windows, window cuts,
// panel views, gauge records and the panel's pictures) from a text source, as
// parts and a manifest for respack; and their dump from a resource file back
// into that text.
//
//   mkpanel build <source.txt> <out-dir>    writes <out-dir>/cockpit.txt and its parts
//   mkpanel dump <file.res> <out.txt>       pictures go beside out.txt as hex pictures
//
// Source lines ('#' starts a comment):
//   palette <file>                 the palette the drawn pictures take their colours from
//   sets                           resource 2090, up to "end": <w> <h> <light-id> <dark-id> <font-id>
//   windows                        resource 2091, one line per view kind: x y w h [x y w h ...]
//   cuts                           resource 2092, one line per view kind: [x y w h ...] or "-"
//   views <id>                     a panel set, one line per view kind: <picture id.item> <overlay id.item> <gauge id>
//   gauges <id>                    gauge records, one a line: <type> <index> <fields of the type...>
//                                  (floats, bytes, 16-bit values and id.item references in record order)
//   pictures <id>                  bitmap items, one a line, drawn by this tool:
//     panel <w> <h> day|dark <gauge id>   a panel board with the faces of the gauges
//     needle|hand <w> <h>                 a pointer, anchor row 4/5 down
//     card attitude|heading               an attitude or heading card
//     tip <w> <h>                         a pointer showing only its tip
//     ball <size> | lamp <size> <colour> | pointer <size>
//     file <name>                         a hex picture (what dump writes)
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "g2/bmitem.h"
#include "res/resacc.h"
#include "res/resfile.h"

namespace {

using Bytes = std::vector<uint8_t>;

int Fail(const std::string& message) {
  std::fprintf(stderr, "mkpanel: %s\n", message.c_str());
  return 1;
}

// The three resources with fixed ids. Build gives them to the blocks that name no id, and Dump
// starts from them to find the others.
constexpr uint16_t kSets = 2090, kWindows = 2091, kCuts = 2092;

// The fields of each gauge type after its type and index bytes: f float,
// b byte, s 16-bit, r reference. Empty: no gauge of that type.
const char* const kLayouts[49] = {
    "fffffffbr", "fffffrrr",  "fffffffbr", "ffffrfr",   "fffffffbr", "ffffr",     "fffffffbr", "ffffffbb",
    "ffffffbb",  "fffffffbr", "ffff",      "ffffffffrr", "fffffrrrr", "ffffr",   "ffff",      "ffff",
    "ffff",      "fffsffr",   "fffffr",    "ffffrr",    "ffff",      "fffffrrr",  "fffr",      "ffffffr",
    "ffffffbb",  "ffffbr",    "rfffff",    "ffffbr",    "",          "ffffbr",    "rfffff",    "fffffffbr",
    "fffffffbr", "fffffffbr", "fffffffbr", "rfffff",    "rffffb",    "",          "rffffb",    "ffffbr",
    "ffffbr",    "ffffbr",    "ffffbr",    "ffff",      "fffsffr",   "fffr",      "ffffbr",    "ffffr",
    "fffsffr",
};

void Put16(Bytes* b, int v) {
  b->push_back(static_cast<uint8_t>(v));
  b->push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Copies the bits through an integer, since reading a float through a uint32_t pointer is
// undefined, and Put32 then fixes the byte order whatever the machine's. GetF is the reverse.
void PutF(Bytes* b, float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  Put32(b, u);
}
float GetF(const uint8_t* p) {
  const uint32_t u = ResLe32(p);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
// Nine significant digits are enough for a 32-bit float to come back with the same bits, so a dump
// can be built again without drift: 0.1f prints as 0.100000001.
std::string FloatText(float v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
  return buf;
}
// A reference holds the resource id in the upper 16 bits and the item in the lower: 0x08340003
// prints as 2100.3. Zero is written plain, as ParseRef takes it.
std::string RefText(uint32_t r) { return r == 0 ? "0" : std::to_string(r >> 16) + "." + std::to_string(r & 0xFFFF); }

// The whole word must be a number: trailing characters, an empty word and a value out of range are
// refused.
bool ParseFloat(const std::string& w, float* out) {
  char* end = nullptr;
  errno = 0;
  *out = std::strtof(w.c_str(), &end);
  return !w.empty() && !errno && *end == 0;
}
// Base 0 takes decimal, 0x hexadecimal and leading-zero octal, so 010 means 8; the hex pictures
// rely on the 0x form. The limits include both ends.
bool ParseInt(const std::string& w, long lo, long hi, long* out) {
  char* end = nullptr;
  errno = 0;
  *out = std::strtol(w.c_str(), &end, 0);
  return !w.empty() && !errno && *end == 0 && *out >= lo && *out <= hi;
}
bool ParseRef(const std::string& w, uint32_t* out) {
  if (w == "0") return *out = 0, true;
  const size_t dot = w.find('.');
  long id, item;
  if (dot == std::string::npos || !ParseInt(w.substr(0, dot), 1, 0xFFFF, &id) ||
      !ParseInt(w.substr(dot + 1), 0, 0xFFFF, &item))
    return false;
  *out = static_cast<uint32_t>(id) << 16 | static_cast<uint32_t>(item);
  return true;
}

// A picture being drawn: 8-bit, colour 0 see-through.
struct Canvas {
  // One byte a pixel, rows from the top with no padding. Set drops points outside and At gives 0
  // for them, so the shapes below may run over the edges without checks of their own.
  int w, h;
  Bytes px;
  Canvas(int w_, int h_) : w(w_), h(h_), px(static_cast<size_t>(w_) * h_, 0) {}
  void Set(int x, int y, uint8_t c) {
    if (x >= 0 && y >= 0 && x < w && y < h) px[static_cast<size_t>(y) * w + x] = c;
  }
  uint8_t At(int x, int y) const { return x >= 0 && y >= 0 && x < w && y < h ? px[static_cast<size_t>(y) * w + x] : 0; }
  void Fill(int x0, int y0, int x1, int y1, uint8_t c) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) Set(x, y, c);
  }
  // Tests pixel centres, half a pixel in from the corner. A disc at s / 2 with radius s / 2
  // therefore fills an s by s picture evenly: for s = 2 all four centres lie 0.71 from the middle,
  // inside radius 1.
  void Disc(float cx, float cy, float r, uint8_t c) {
    for (int y = static_cast<int>(cy - r - 1); y <= cy + r + 1; ++y)
      for (int x = static_cast<int>(cx - r - 1); x <= cx + r + 1; ++x)
        if ((x + 0.5f - cx) * (x + 0.5f - cx) + (y + 0.5f - cy) * (y + 0.5f - cy) <= r * r) Set(x, y, c);
  }
  void Line(float x0, float y0, float x1, float y1, uint8_t c) {
    // One step more than the longer side needs, so neighbouring points are less than a pixel apart
    // and the line has no gaps: 10 across gives n = 11. It also keeps n above zero for a line of
    // no length.
    const int n = static_cast<int>(std::max(std::fabs(x1 - x0), std::fabs(y1 - y0))) + 1;
    // floor rather than a plain cast, which would pull -0.5 to 0 and paint points that belong
    // outside the edge.
    for (int i = 0; i <= n; ++i)
      Set(static_cast<int>(std::floor(x0 + (x1 - x0) * i / n)), static_cast<int>(std::floor(y0 + (y1 - y0) * i / n)), c);
  }
  // Digits and a few letters, 3 x 5.
  void Text(int x, int y, const std::string& s, uint8_t c) {
    // Fifteen cells a glyph, row by row: k = 7 is column 1 of row 2, the middle. Characters
    // without a glyph still move on by four, leaving a blank.
    static const std::map<char, const char*> kGlyphs = {
        {'0', "111101101101111"}, {'1', "010110010010111"}, {'2', "111001111100111"}, {'3', "111001111001111"},
        {'4', "101101111001001"}, {'5', "111100111001111"}, {'6', "111100111101111"}, {'7', "111001001001001"},
        {'8', "111101111101111"}, {'9', "111101111001111"}, {'N', "101111111111101"}, {'E', "111100110100111"},
        {'S', "111100111001111"}, {'W', "101101111111101"}, {'-', "000000111000000"}};
    for (char ch : s) {
      auto g = kGlyphs.find(ch);
      if (g != kGlyphs.end())
        for (int k = 0; k < 15; ++k)
          if (g->second[k] == '1') Set(x + k % 3, y + k / 3, c);
      x += 4;
    }
  }
};

struct Palette {
  uint8_t rgb[256][3] = {};
  int count = 0;
  // Nearest colour by squared RGB distance. The search starts at 1 because 0 is see-through in the
  // drawn pictures, so a drawn colour never turns into a hole. Equal distances go to the lower
  // index.
  uint8_t Near(int r, int g, int b) const {
    int best = 1;
    long bestD = -1;
    for (int i = 1; i < count; ++i) {
      const long d = (r - rgb[i][0]) * (r - rgb[i][0]) + (g - rgb[i][1]) * (g - rgb[i][1]) +
                     (b - rgb[i][2]) * (b - rgb[i][2]);
      if (bestD < 0 || d < bestD) bestD = d, best = i;
    }
    return static_cast<uint8_t>(best);
  }
};

bool ReadPalette(const std::string& path, Palette* p, std::string* error) {
  std::ifstream in(path);
  if (!in) return *error = "cannot read " + path, false;
  std::string line;
  // first is the index of the first colour listed, n the colours seen so far: after a line "first
  // 16", the third colour lands at 18.
  int first = 0, n = 0;
  while (std::getline(in, line)) {
    if (size_t h = line.find('#'); h != std::string::npos) line.resize(h);
    std::istringstream w(line);
    std::string k;
    if (!(w >> k)) continue;
    if (k == "first") {
      w >> first;
      continue;
    }
    int r = std::atoi(k.c_str()), g = 0, b = 0;
    w >> g >> b;
    if (first + n < 256) {
      p->rgb[first + n][0] = static_cast<uint8_t>(r), p->rgb[first + n][1] = static_cast<uint8_t>(g);
      p->rgb[first + n][2] = static_cast<uint8_t>(b);
    }
    ++n;
  }
  p->count = std::min(256, first + n);
  return true;
}

// Wraps a canvas as a flat 8-bit bitmap item. row equals the width as the canvas has no padding,
// and hotX, hotY is the anchor point within the picture.
Bytes Item(const Canvas& c, int hotX, int hotY, uint8_t flags) {
  BitmapItemHeader h;
  h.type = BMT_FLAT8;
  h.flags = flags;
  h.w = static_cast<int16_t>(c.w);
  h.h = static_cast<int16_t>(c.h);
  h.row = static_cast<uint16_t>(c.w);
  h.hotX = static_cast<int16_t>(hotX);
  h.hotY = static_cast<int16_t>(hotY);
  return BitmapItemWrite(h, c.px);
}

struct Source {
  Palette palette;
  // Filled as Build ends a gauges block, so a panel picture can be drawn only after the block it
  // names.
  std::map<uint16_t, std::vector<Bytes>> gauges;  // for drawing the faces
};

// The tick and label steps of the dials the panel board draws, and the
// divisor of the labels.
struct Dial {
  float tick, label, divide;
};
// Steps are in the gauge's own units. For type 2 the divisor of 100 makes the label at 2000 read
// 20; an unlisted type with 800 per turn gets ticks 20 apart and labels 100 apart.
Dial DialOf(int type, float perTurn) {
  switch (type) {
    case 0: return {10.0f, 50.0f, 1.0f};
    case 2: return {250.0f, 1000.0f, 100.0f};
    case 4: return {1.0f, 3.0f, 1.0f};
    case 6: return {100.0f, 500.0f, 100.0f};
    case 9: return {1.0f, 5.0f, 1.0f};
    default: return {perTurn / 40.0f, perTurn / 8.0f, 1.0f};
  }
}

// The panel board: the view window left see-through, dial faces under the
// round gauges, wells under the others.
Canvas DrawPanel(int W, int H, bool day, const std::vector<Bytes>& records, const Palette& pal) {
  // Positions and lengths in the records are fractions of the panel: x and widths scale with W, y
  // and heights with H, and radii with W so that dials stay round. The canvas starts as 0, so
  // above 60 percent of the height it stays see-through except where a gauge is drawn.
  Canvas c(W, H);
  const uint8_t board = day ? pal.Near(128, 128, 136) : pal.Near(70, 70, 74);
  const uint8_t edge = pal.Near(70, 70, 74), face = pal.Near(16, 16, 24), tick = day ? pal.Near(255, 255, 255) : pal.Near(200, 190, 140);
  const uint8_t amber = pal.Near(240, 176, 32);
  c.Fill(0, static_cast<int>(H * 0.6f), W, H, board);
  c.Fill(0, static_cast<int>(H * 0.6f), W, static_cast<int>(H * 0.6f) + 3, edge);
  for (const Bytes& r : records) {
    const int type = r[0];
    // F reads the float at a byte offset. Type and index take bytes 0 and 1, so leading floats lie
    // at 2, 6, 10 and on. GaugeRecord has made the record as long as its layout says, which covers
    // the offsets used for each type.
    auto F = [&](int at) { return GetF(r.data() + at); };
    const float cx = W * F(2), cy = H * F(6);
    switch (type) {
      case 0: case 2: case 4: case 6: case 9: case 31: case 32: case 33: case 34: {
        const float L = W * F(10), R = L * 1.25f;
        c.Disc(cx, cy, R + 2, edge);
        c.Disc(cx, cy, R, face);
        // The record gives the angle of value 0 in degrees, the units per full turn, the lowest
        // and highest value, and in byte 30 the direction, where 0 runs clockwise. With the angle
        // at 0 and 200 per turn, 50 sits a quarter turn on, at three o'clock.
        const float zero = F(14) * 0.0174533f, perTurn = F(18), lo = F(22), hi = F(26);
        const float sign = r[30] == 0 ? 1.0f : -1.0f;
        const Dial dial = DialOf(type, perTurn);
        int n = 0;
        // v is worked out anew from lo each time instead of added up, so rounding doesn't build
        // up; the slack of a hundredth of a tick keeps the mark at hi. The limit of 400 bounds the
        // loop if a record gives a tiny step.
        for (float v = lo; v <= hi + dial.tick * 0.01f && n < 400; v = lo + dial.tick * static_cast<float>(++n)) {
          const float a = zero + sign * v * 6.2831853f / perTurn;
          // Labelled marks are those at a multiple of the label step counted from 0, not from lo:
          // with ticks of 10 and labels of 50, 100 has remainder 0 and 110 has 10. The slack
          // allows for float error.
          const bool major = std::fabs(std::remainder(v, dial.label)) < dial.tick * 0.01f;
          const float inner = major ? R * 0.72f : R * 0.86f;
          c.Line(cx + inner * std::sin(a), cy - inner * std::cos(a), cx + R * std::sin(a), cy - R * std::cos(a), tick);
          if (major) {
            const std::string label = std::to_string(static_cast<int>(std::lround(v / dial.divide)));
            const float lr = R * 0.52f;
            c.Text(static_cast<int>(cx + lr * std::sin(a)) - 2 * static_cast<int>(label.size()),
                   static_cast<int>(cy - lr * std::cos(a)) - 2, label, tick);
          }
        }
        break;
      }
      case 1: case 21: {
        // The dial is sized by the longest of its three lengths, with a fifth to spare. Type 1 has
        // ten divisions with digits 0 to 9, type 21 has twelve without.
        const float R = W * std::max({F(10), F(14), F(18)}) * 1.2f;
        c.Disc(cx, cy, R + 2, edge);
        c.Disc(cx, cy, R, face);
        for (int k = 0; k < (type == 1 ? 10 : 12); ++k) {
          const float a = k * 6.2831853f / (type == 1 ? 10 : 12);
          c.Line(cx + R * 0.8f * std::sin(a), cy - R * 0.8f * std::cos(a), cx + R * std::sin(a), cy - R * std::cos(a), tick);
          if (type == 1) c.Text(static_cast<int>(cx + R * 0.6f * std::sin(a)) - 1, static_cast<int>(cy - R * 0.6f * std::cos(a)) - 2, std::to_string(k), tick);
        }
        break;
      }
      case 3: {
        const float x = W * F(2), y = H * F(6), w = W * F(10), h = H * F(14);
        c.Disc(x + w / 2, y + h / 2, std::max(w, h) * 0.62f, edge);
        // Colour 0 cuts a hole in the board, so what lies behind shows through; it must come after
        // the disc, which would cover it, and before the symbol.
        c.Fill(static_cast<int>(x), static_cast<int>(y), static_cast<int>(x + w + 1), static_cast<int>(y + h + 1), 0);
        // The glass: a fixed aircraft symbol over the card.
        const int mx = static_cast<int>(x + w / 2), my = static_cast<int>(y + h / 2);
        c.Fill(mx - static_cast<int>(w * 0.3f), my, mx - static_cast<int>(w * 0.08f), my + 2, amber);
        c.Fill(mx + static_cast<int>(w * 0.08f), my, mx + static_cast<int>(w * 0.3f), my + 2, amber);
        c.Fill(mx - 1, my - 1, mx + 2, my + 2, amber);
        break;
      }
      case 5: {
        const float t = W * F(10), b = W * F(14);
        c.Fill(static_cast<int>(cx - t - b / 2 - 2), static_cast<int>(cy - b / 2 - 2), static_cast<int>(cx + t + b / 2 + 3),
               static_cast<int>(cy + b / 2 + 3), pal.Near(230, 230, 230));
        break;
      }
      case 7: case 8: case 24: case 18: case 19: {
        // Type 18 has another float before its rectangle, so the corner and size start at byte 6
        // instead of 2.
        const int at = type == 18 ? 6 : 2;
        const float x = W * GetF(r.data() + at), y = H * GetF(r.data() + at + 4);
        const float w = W * GetF(r.data() + at + 8), h = H * GetF(r.data() + at + 12);
        c.Fill(static_cast<int>(x) - 1, static_cast<int>(y) - 1, static_cast<int>(x + w) + 2, static_cast<int>(y + h) + 2, edge);
        c.Fill(static_cast<int>(x), static_cast<int>(y), static_cast<int>(x + w) + 1, static_cast<int>(y + h) + 1, face);
        break;
      }
      case 22: {
        const float R = W * F(10);
        c.Disc(cx, cy, R + 3, edge);
        c.Disc(cx, cy, R + 1, face);
        // The lubber mark at the top.
        c.Fill(static_cast<int>(cx) - 1, static_cast<int>(cy - R - 3), static_cast<int>(cx) + 2, static_cast<int>(cy - R + 4), amber);
        break;
      }
      case 10: case 14: case 15: case 16: case 20: case 43: {
        const float x = W * F(2), y = H * F(6), w = W * F(10), h = H * F(14);
        c.Fill(static_cast<int>(x) - 2, static_cast<int>(y) - 2, static_cast<int>(x + w) + 3, static_cast<int>(y + h) + 3, edge);
        break;
      }
      case 11: case 12: {
        const float R = W * F(10) * (type == 11 ? 1.15f : 1.05f);
        c.Disc(cx, cy, R + 3, edge);
        c.Disc(cx, cy, R + 1, face);
        break;
      }
      case 23: case 25: case 27: case 29: case 47: {
        // Wells under the compass window, the lever tracks and the rudder trim bar.
        const float x = W * F(2), y = H * F(6), w = W * F(10), h = H * F(14);
        c.Fill(static_cast<int>(x) - 2, static_cast<int>(y) - 2, static_cast<int>(x + w) + 3, static_cast<int>(y + h) + 3, edge);
        c.Fill(static_cast<int>(x), static_cast<int>(y), static_cast<int>(x + w) + 1, static_cast<int>(y + h) + 1, face);
        // The compass tape shows through its window.
        if (type == 23) c.Fill(static_cast<int>(x), static_cast<int>(y), static_cast<int>(x + w) + 1, static_cast<int>(y + h) + 1, 0);
        if (type == 47) c.Fill(static_cast<int>(x + w / 2), static_cast<int>(y), static_cast<int>(x + w / 2) + 1, static_cast<int>(y + h) + 1, tick);
        if (type != 23 && type != 47) {
          // The lever's slot along the middle of its track.
          const bool vertical = r[18] != 0;
          if (vertical) c.Fill(static_cast<int>(x + w / 2) - 1, static_cast<int>(y), static_cast<int>(x + w / 2) + 1, static_cast<int>(y + h) + 1, edge);
          else c.Fill(static_cast<int>(x), static_cast<int>(y + h / 2) - 1, static_cast<int>(x + w) + 1, static_cast<int>(y + h / 2) + 1, edge);
        }
        break;
      }
      default: break;
    }
  }
  return c;
}

// Draws the picture named by w[0] and stores it in out as a bitmap item. False means failure, and
// out is then left as it was. base is the source file's folder, where the hex pictures are looked
// up.
bool DrawArt(const std::vector<std::string>& w, const Source& src, const std::string& base, Bytes* out,
             std::string* error) {
  const Palette& pal = src.palette;
  const std::string& kind = w[0];
  auto num = [&](size_t i, long lo, long hi, long* v) {
    if (i >= w.size() || !ParseInt(w[i], lo, hi, v)) return *error = "bad or missing value " + std::to_string(i) + " of " + kind, false;
    return true;
  };
  const uint8_t white = pal.Near(255, 255, 255), black = pal.Near(16, 16, 24);
  if (kind == "panel") {
    long W, H, id;
    if (!num(1, 16, 4096, &W) || !num(2, 16, 4096, &H) || w.size() < 5 || !num(4, 3, 65535, &id)) return false;
    auto g = src.gauges.find(static_cast<uint16_t>(id));
    if (g == src.gauges.end()) return *error = "panel names gauges " + std::to_string(id) + " before they are given", false;
    *out = Item(DrawPanel(static_cast<int>(W), static_cast<int>(H), w[3] == "day", g->second, pal), 0, 0, 0x01);
    return true;
  }
  if (kind == "needle" || kind == "hand") {
    long W, H;
    if (!num(1, 1, 256, &W) || !num(2, 4, 256, &H)) return false;
    Canvas c(static_cast<int>(W), static_cast<int>(H));
    const int anchor = static_cast<int>(H * 4 / 5);
    for (int y = 0; y < H; ++y) {
      // A point at the tip widening to the full width, a short tail.
      const float f = y < H / 4 ? static_cast<float>(y) / (H / 4) : 1.0f;
      const int half = std::max(0, static_cast<int>((W - 1) / 2.0f * f + 0.5f));
      for (int x = static_cast<int>(W / 2) - half; x <= W / 2 + half; ++x) c.Set(x, y, kind == "needle" ? white : pal.Near(230, 230, 230));
    }
    c.Fill(0, anchor - 1, static_cast<int>(W), anchor + 2, black);
    *out = Item(c, static_cast<int>(W / 2), anchor, 0x01);
    return true;
  }
  if (kind == "card" && w.size() > 1 && w[1] == "attitude") {
    Canvas c(128, 256);
    const uint8_t sky = pal.Near(96, 144, 224), ground = pal.Near(140, 110, 70);
    c.Fill(0, 0, 128, 128, sky);
    c.Fill(0, 128, 128, 256, ground);
    c.Fill(0, 127, 128, 129, white);
    // Pitch marks every 10 degrees: 60 degrees are a sixth of the card.
    for (int k = -5; k <= 5; ++k) {
      if (k == 0) continue;
      // Whole-number division rounds toward zero: 10 degrees come 7 rows above the horizon and 30
      // come 21, at y = 107. Negative k goes below.
      const int y = 128 - k * 256 / 6 / 6;
      const int half = k % 2 == 0 ? 14 : 8;
      c.Fill(64 - half, y, 64 + half, y + 1, white);
    }
    *out = Item(c, 64, 128, 0);
    return true;
  }
  if (kind == "card" && w.size() > 1 && w[1] == "heading") {
    // Drawn near the size it shows at, so that turning it keeps its marks.
    Canvas c(64, 64);
    c.Disc(32, 32, 31.5f, black);
    // A mark every 10 degrees, longer at each 30, in three strokes 0.6 pixels apart for thickness.
    // The offset runs along (cos a, sin a), which is at right angles to the mark's own direction
    // (sin a, -cos a).
    for (int k = 0; k < 36; ++k) {
      const float a = k * 6.2831853f / 36, r0 = k % 3 == 0 ? 23.0f : 27.0f;
      for (float d = -0.6f; d <= 0.6f; d += 0.6f)
        c.Line(32 + r0 * std::sin(a) + d * std::cos(a), 32 - r0 * std::cos(a) + d * std::sin(a),
               32 + 31 * std::sin(a) + d * std::cos(a), 32 - 31 * std::cos(a) + d * std::sin(a), white);
    }
    const char* kLetters[4] = {"N", "E", "S", "W"};
    for (int k = 0; k < 4; ++k) {
      const float a = k * 1.5707963f;
      c.Text(static_cast<int>(32 + 15 * std::sin(a)) - 1, static_cast<int>(32 - 15 * std::cos(a)) - 2, kLetters[k],
             k == 0 ? pal.Near(240, 176, 32) : white);
    }
    *out = Item(c, 32, 32, 0x01);
    return true;
  }
  if (kind == "tip") {
    // A pointer that shows only its tip: a triangle at the top, the rest see-through.
    long W, H;
    if (!num(1, 3, 64, &W) || !num(2, 4, 256, &H)) return false;
    Canvas c(static_cast<int>(W), static_cast<int>(H));
    // Grows by two pixels every second row: one wide at row 0, three at row 2. Rows past the
    // height are clipped by Set. The anchor is in the bottom row, at the other end from the tip.
    for (int y = 0; y < W; ++y) c.Fill(static_cast<int>(W / 2 - y / 2), y, static_cast<int>(W / 2 + y / 2 + 1), y + 1, pal.Near(255, 255, 255));
    *out = Item(c, static_cast<int>(W / 2), static_cast<int>(H - 1), 0x01);
    return true;
  }
  if (kind == "ball" || kind == "pointer") {
    long s;
    if (!num(1, 2, 128, &s)) return false;
    Canvas c(static_cast<int>(s), static_cast<int>(s));
    if (kind == "ball") {
      c.Disc(s / 2.0f, s / 2.0f, s / 2.0f, black);
    } else {
      // A blunt arrow to the right: for s = 8 the rows are 5, 6, 7, 8, 8, 7, 6 and 5 wide.
      for (int y = 0; y < s; ++y) c.Fill(0, y, static_cast<int>(s - std::abs(2 * y - s + 1) / 2), y + 1, pal.Near(240, 176, 32));
    }
    *out = Item(c, static_cast<int>(s / 2), static_cast<int>(s / 2), 0x01);
    return true;
  }
  if (kind == "lamp") {
    long s, r, g, b;
    if (!num(1, 2, 128, &s) || !num(2, 0, 255, &r) || !num(3, 0, 255, &g) || !num(4, 0, 255, &b)) return false;
    Canvas c(static_cast<int>(s), static_cast<int>(s));
    c.Disc(s / 2.0f, s / 2.0f, s / 2.0f, pal.Near(70, 70, 74));
    c.Disc(s / 2.0f, s / 2.0f, s / 2.0f - 1.5f, pal.Near(static_cast<int>(r), static_cast<int>(g), static_cast<int>(b)));
    *out = Item(c, 0, 0, 0x01);
    return true;
  }
  if (kind == "plate" || kind == "bar" || kind == "rocker" || kind == "gearlever") {
    // Control pictures: plate S r g b (a round switch plate), bar W H r g b
    // (a handle), rocker W H r g b up|down, gearlever W H up|down. Anchor at
    // the middle, except the handles (corner).
    long W, H, R = 0, G = 0, B = 0;
    const bool square = kind == "plate";
    if (!num(1, 2, 256, &W)) return false;
    H = W;
    // at walks over the words that vary by kind. A plate has one size, so its colours start at
    // word 2; bar and rocker have two, so theirs start at 3 and the rocker's up or down is word 6;
    // the gearlever has no colour and finds its up or down at 3.
    size_t at = 2;
    if (!square && !num(at++, 2, 256, &H)) return false;
    if (kind != "gearlever" && (!num(at, 0, 255, &R) || !num(at + 1, 0, 255, &G) || !num(at + 2, 0, 255, &B))) return false;
    if (kind != "gearlever") at += 3;
    Canvas c(static_cast<int>(W), static_cast<int>(H));
    const uint8_t rim = pal.Near(40, 40, 44), body = pal.Near(static_cast<int>(R), static_cast<int>(G), static_cast<int>(B));
    const uint8_t light = pal.Near(std::min(255, static_cast<int>(R) + 70), std::min(255, static_cast<int>(G) + 70), std::min(255, static_cast<int>(B) + 70));
    if (kind == "plate") {
      c.Disc(W / 2.0f, H / 2.0f, W / 2.0f, rim);
      c.Disc(W / 2.0f, H / 2.0f, W / 2.0f - 1.5f, body);
      c.Disc(W / 2.0f, H / 2.0f, W / 6.0f, light);
    } else if (kind == "bar") {
      c.Fill(0, 0, static_cast<int>(W), static_cast<int>(H), rim);
      c.Fill(1, 1, static_cast<int>(W) - 1, static_cast<int>(H) - 1, body);
      c.Fill(1, 1, static_cast<int>(W) - 1, 2, light);
    } else if (kind == "rocker") {
      if (at >= w.size() || (w[at] != "up" && w[at] != "down")) return *error = "rocker needs up or down", false;
      const bool up = w[at] == "up";
      c.Fill(0, 0, static_cast<int>(W), static_cast<int>(H), rim);
      c.Fill(1, 1, static_cast<int>(W) - 1, static_cast<int>(H) - 1, body);
      // The lighter half shows the position: for H = 20, up lights rows 1 to 9 and down rows 10 to
      // 18.
      c.Fill(1, up ? 1 : static_cast<int>(H / 2), static_cast<int>(W) - 1, up ? static_cast<int>(H / 2) : static_cast<int>(H) - 1, light);
    } else {
      if (at >= w.size() || (w[at] != "up" && w[at] != "down")) return *error = "gearlever needs up or down", false;
      const bool up = w[at] == "up";
      c.Fill(static_cast<int>(W / 2) - 1, 1, static_cast<int>(W / 2) + 2, static_cast<int>(H) - 1, rim);
      const float wy = up ? W / 2.0f : H - W / 2.0f;
      c.Disc(W / 2.0f, wy, W / 2.0f, rim);
      c.Disc(W / 2.0f, wy, W / 2.0f - 1.5f, pal.Near(230, 230, 230));
    }
    const bool corner = kind == "bar";
    *out = Item(c, corner ? 0 : static_cast<int>(W / 2), corner ? 0 : static_cast<int>(H / 2), 0x01);
    return true;
  }
  if (kind == "sill" || kind == "frame") {
    // The side views: sill W H, the door below the side window (laid back over
    // the scene each frame); frame W H, the window's frame and strut (the
    // window pieces). See-through elsewhere.
    long W, H;
    if (!num(1, 16, 4096, &W) || !num(2, 16, 4096, &H)) return false;
    Canvas c(static_cast<int>(W), static_cast<int>(H));
    const uint8_t door = pal.Near(110, 100, 92), trim = pal.Near(70, 64, 60), metal = pal.Near(60, 60, 66);
    if (kind == "sill") {
      // The door starts at 85 percent of the height, the row where the frame's strut below ends,
      // so pictures of one size meet there.
      const int top = static_cast<int>(H * 0.85f);
      c.Fill(0, top, static_cast<int>(W), static_cast<int>(H), door);
      c.Fill(0, top, static_cast<int>(W), top + 3, trim);
      c.Fill(static_cast<int>(W * 0.2f), top + static_cast<int>(H * 0.06f), static_cast<int>(W * 0.5f),
             top + static_cast<int>(H * 0.06f) + 4, trim);
    } else {
      c.Fill(0, 0, static_cast<int>(W), static_cast<int>(H * 0.06f), metal);
      c.Fill(static_cast<int>(W * 0.62f), 0, static_cast<int>(W * 0.67f), static_cast<int>(H * 0.85f), metal);
      c.Fill(static_cast<int>(W * 0.62f), 0, static_cast<int>(W * 0.62f) + 2, static_cast<int>(H * 0.85f), trim);
    }
    *out = Item(c, 0, 0, 0x01);
    return true;
  }
  if (kind == "tape") {
    // A compass tape of one full turn, headings growing to the left as the
    // card is seen from behind: N at column 0, then W, S, E.
    long W, H;
    if (!num(1, 36, 2048, &W) || !num(2, 8, 256, &H)) return false;
    Canvas c(static_cast<int>(W), static_cast<int>(H));
    c.Fill(0, 0, static_cast<int>(W), static_cast<int>(H), black);
    static const char* kNames[12] = {"N", "3", "6", "E", "12", "15", "S", "21", "24", "W", "30", "33"};
    for (int k = 0; k < 36; ++k) {
      // Headings run right to left: for a width of 360, east is at 270 and west at 90. The % 36
      // brings north to column 0 instead of one past the end. The width is at least 36, so no two
      // marks share a column.
      const int x = static_cast<int>((36 - k) % 36 * W / 36);
      c.Fill(x, 0, x + 1, k % 3 == 0 ? static_cast<int>(H / 3) : static_cast<int>(H / 5), white);
      if (k % 3 == 0) {
        const std::string label = kNames[k / 3];
        c.Text(x - 2 * static_cast<int>(label.size()) + 1, static_cast<int>(H / 2), label,
               k == 0 ? pal.Near(240, 176, 32) : white);
      }
    }
    *out = Item(c, 0, 0, 0);
    return true;
  }
  if (kind == "file" && w.size() == 2) {
    // A hex picture: "size w h", "hotspot x y", "flags f", then h rows of 2w hex digits.
    std::ifstream in(base + w[1]);
    if (!in) return *error = "cannot read " + base + w[1], false;
    std::string key;
    int W = 0, H = 0, hx = 0, hy = 0, flags = 0;
    in >> key >> W >> H;
    // The size is checked before the canvas is made, so a bad file can't ask for a huge one. A
    // number that fails to parse gives 0 or leaves the stream failed, and one of the checks from
    // here on catches it.
    if (key != "size" || W <= 0 || H <= 0 || W > 4096 || H > 4096) return *error = base + w[1] + ": bad size", false;
    in >> key >> hx >> hy;
    if (key != "hotspot") return *error = base + w[1] + ": no hotspot", false;
    in >> key >> flags;
    if (key != "flags") return *error = base + w[1] + ": no flags", false;
    Canvas c(W, H);
    std::string row;
    for (int y = 0; y < H; ++y) {
      if (!(in >> row) || row.size() != static_cast<size_t>(2 * W))
        return *error = base + w[1] + ": row " + std::to_string(y) + " is not " + std::to_string(2 * W) + " digits", false;
      for (int x = 0; x < W; ++x) {
        long v;
        // The 0x prefix makes ParseInt read the two digits as hexadecimal. They go straight into
        // px as palette indices, without Near, so a dumped picture keeps its pixel values.
        if (!ParseInt("0x" + row.substr(2 * static_cast<size_t>(x), 2), 0, 255, &v))
          return *error = base + w[1] + ": bad digits in row " + std::to_string(y), false;
        c.px[static_cast<size_t>(y) * W + x] = static_cast<uint8_t>(v);
      }
    }
    *out = Item(c, hx, hy, static_cast<uint8_t>(flags));
    return true;
  }
  return *error = "unknown picture \"" + kind + "\"", false;
}

// Turns a source line into a record: type byte, index byte, then the fields packed without gaps in
// the order kLayouts gives. Type 5 is ffffr, so it needs seven words and makes 2 + 16 + 4 = 22
// bytes.
bool GaugeRecord(const std::vector<std::string>& w, Bytes* out, std::string* error) {
  long type, index;
  if (w.size() < 2 || !ParseInt(w[0], 0, 255, &type) || !ParseInt(w[1], 0, 255, &index))
    return *error = "a gauge needs its type and index", false;
  const char* layout = type <= 48 ? kLayouts[type] : "";
  if (!*layout) return *error = "gauge type " + std::to_string(type) + " has no record", false;
  if (w.size() != 2 + std::strlen(layout))
    return *error = "gauge type " + std::to_string(type) + " has " + std::to_string(std::strlen(layout)) +
                    " fields, " + std::to_string(w.size() - 2) + " given", false;
  out->push_back(static_cast<uint8_t>(type));
  out->push_back(static_cast<uint8_t>(index));
  for (size_t i = 0; layout[i]; ++i) {
    const std::string& v = w[2 + i];
    float f;
    long n;
    uint32_t r;
    switch (layout[i]) {
      case 'f':
        if (!ParseFloat(v, &f)) return *error = "bad float \"" + v + "\"", false;
        PutF(out, f);
        break;
      case 'b':
        if (!ParseInt(v, 0, 255, &n)) return *error = "bad byte \"" + v + "\"", false;
        out->push_back(static_cast<uint8_t>(n));
        break;
      // Both signed and unsigned spellings are taken. Dump prints the field unsigned, so -1 comes
      // back as 65535, with the same two bytes.
      case 's':
        if (!ParseInt(v, -32768, 65535, &n)) return *error = "bad 16-bit value \"" + v + "\"", false;
        Put16(out, static_cast<int>(n));
        break;
      default:
        if (!ParseRef(v, &r)) return *error = "bad reference \"" + v + "\" (id.item)", false;
        Put32(out, r);
        break;
    }
  }
  return true;
}

bool WriteFile(const std::string& path, const Bytes& b) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  return static_cast<bool>(out);
}

// Reads the source line by line with one state, the open block: empty between blocks, otherwise
// the word that opened it. Lines in a block become items in order, and "end" hands them to flush.
// Parts are written block by block but the manifest only after the whole source has parsed, so a
// late error leaves parts behind without a new cockpit.txt. The first error stops the run.
int Build(const std::string& sourcePath, const std::string& outDir) {
  std::ifstream in(sourcePath);
  if (!in) return Fail("cannot read " + sourcePath);
  std::string base;
  // Keeps the slash so that a name can be added directly, and stays empty for a source named
  // without a folder. Palette and picture names are relative to the source's folder.
  if (size_t slash = sourcePath.find_last_of('/'); slash != std::string::npos) base = sourcePath.substr(0, slash + 1);
  Source src;
  std::string manifest = "# written by mkpanel from " + sourcePath + "\n";
  std::string line, error, block;
  uint16_t blockId = 0;
  std::vector<Bytes> items;
  std::set<uint16_t> ids;
  int number = 0;
  auto where = [&] { return sourcePath + ":" + std::to_string(number) + ": "; };
  // Closes the open block: writes each item as a numbered part, so the third line of sets becomes
  // 2090_2.bin, and lists the parts in that order in the manifest.
  auto flush = [&]() -> bool {
    const bool pictures = block == "pictures";
    manifest += "compound " + std::to_string(blockId) + (pictures ? " type=2" : "") + "\n";
    for (size_t i = 0; i < items.size(); ++i) {
      const std::string name = std::to_string(blockId) + "_" + std::to_string(i) + ".bin";
      if (!WriteFile(outDir + "/" + name, items[i])) return error = "cannot write " + outDir + "/" + name, false;
      manifest += "  part " + name + "\n";
    }
    manifest += "end\n";
    // Must come before items is cleared; later panel pictures read their gauges from this copy.
    if (block == "gauges") src.gauges[blockId] = items;
    items.clear();
    block.clear();
    return true;
  };
  while (std::getline(in, line)) {
    ++number;
    if (size_t h = line.find('#'); h != std::string::npos) line.resize(h);
    std::istringstream ws(line);
    std::vector<std::string> w;
    for (std::string t; ws >> t;) w.push_back(t);
    if (w.empty()) continue;
    if (block.empty()) {
      if (w[0] == "palette" && w.size() == 2) {
        if (!ReadPalette(base + w[1], &src.palette, &error)) return Fail(where() + error);
        continue;
      }
      // The last branch of the chain has an empty body because its condition does the work:
      // ParseInt stores the id there. A failed parse falls through to the error.
      long id = 0;
      if (w[0] == "sets" && w.size() == 1) id = kSets;
      else if (w[0] == "windows" && w.size() == 1) id = kWindows;
      else if (w[0] == "cuts" && w.size() == 1) id = kCuts;
      else if ((w[0] == "views" || w[0] == "gauges" || w[0] == "pictures") && w.size() == 2 && ParseInt(w[1], 3, 65535, &id)) {
      } else {
        return Fail(where() + "unexpected \"" + line + "\"");
      }
      // The fixed ids share this set, so "gauges 2090" after "sets" is refused, as is a second
      // "sets".
      if (!ids.insert(static_cast<uint16_t>(id)).second) return Fail(where() + "resource " + std::to_string(id) + " is given twice");
      block = w[0];
      blockId = static_cast<uint16_t>(id);
      continue;
    }
    if (w[0] == "end" && w.size() == 1) {
      if (!flush()) return Fail(where() + error);
      continue;
    }
    Bytes item;
    if (block == "sets") {
      long v[5];
      if (w.size() != 5) return Fail(where() + "a panel set is: width height light-id dark-id font-id");
      for (int i = 0; i < 5; ++i)
        if (!ParseInt(w[static_cast<size_t>(i)], 0, 65535, &v[i])) return Fail(where() + "bad number \"" + w[static_cast<size_t>(i)] + "\"");
      for (long x : v) Put16(&item, static_cast<int>(x));
    } else if (block == "windows" || block == "cuts") {
      if (!(w.size() == 1 && w[0] == "-")) {
        if (w.size() % 4 != 0 || (block == "windows" && w.empty())) return Fail(where() + "rectangles come as x y w h");
        for (const std::string& t : w) {
          float f;
          if (!ParseFloat(t, &f)) return Fail(where() + "bad float \"" + t + "\"");
          PutF(&item, f);
        }
      }
      // -1 ends the list of floats, so a lone "-" makes a four-byte item and one rectangle makes
      // 20 bytes. A coordinate must not be exactly -1, as Dump takes the first -1 for the end.
      PutF(&item, -1.0f);
    } else if (block == "views") {
      uint32_t pic, overlay;
      long gauges;
      if (w.size() != 3 || !ParseRef(w[0], &pic) || !ParseRef(w[1], &overlay) || !ParseInt(w[2], 0, 65535, &gauges))
        return Fail(where() + "a panel view is: picture-id.item overlay-id.item gauge-id");
      Put32(&item, pic);
      Put32(&item, overlay);
      Put16(&item, static_cast<int>(gauges));
    } else if (block == "gauges") {
      if (!GaugeRecord(w, &item, &error)) return Fail(where() + error);
    } else {
      if (!DrawArt(w, src, base, &item, &error)) return Fail(where() + error);
    }
    items.push_back(std::move(item));
  }
  // A source that ends inside a block is an error: its items were never flushed, so the manifest
  // would lack them.
  if (!block.empty()) return Fail(sourcePath + ": \"" + block + "\" without \"end\"");
  std::ofstream out(outDir + "/cockpit.txt");
  out << manifest;
  if (!out) return Fail("cannot write " + outDir + "/cockpit.txt");
  return 0;
}

// One item of a compound resource, or none.
const uint8_t* ItemOf(uint16_t id, int item, uint32_t* size) {
  const Ref ref = MakeRef(id, static_cast<uint16_t>(item));
  *size = RefSize(ref);
  return static_cast<const uint8_t*>(RefGet(ref));
}
// A compound resource starts with its 16-bit item count. -1 tells a missing or too short resource
// from one with 0 items.
int ItemCount(uint16_t id) {
  const auto* head = static_cast<const uint8_t*>(ResGet(id));
  return head && ResSize(id) >= 2 ? ResLe16(head) : -1;
}

// Follows references from the fixed resources: the sets name the views, the views name pictures
// and gauges, and the gauges name more pictures. The ids collect in sorted sets, so a resource
// named several times is written once.
int Dump(const std::string& path, const std::string& target) {
  if (!ResFileIsValid(path.c_str())) return Fail(path + ": not a resource file");
  ResSystemInit();
  ResOpenResFile(path.c_str(), 0, false);
  std::string dir, stem = target;
  // A target of out/panel.txt gives dir out/ and stem panel, so item 0 of picture 2100 goes to
  // out/panel_2100_0.pic. The text holds the name without dir, since Build looks it up beside the
  // source.
  if (size_t slash = target.find_last_of('/'); slash != std::string::npos) dir = target.substr(0, slash + 1), stem = target.substr(slash + 1);
  if (size_t dot = stem.rfind('.'); dot != std::string::npos) stem.resize(dot);
  FILE* out = std::fopen(target.c_str(), "w");
  if (!out) return Fail("cannot write " + target);
  std::fprintf(out, "# cockpit panels of %s\n", path.c_str());
  int status = 0;
  // Runs the callback over the items of a resource. A callback reports trouble by setting status,
  // which stops this loop and keeps later calls from visiting items, while Dump runs on to close
  // the file and return 1.
  auto records = [&](uint16_t id, const char* what, auto each) {
    const int n = ItemCount(id);
    if (n < 0) {
      status = Fail(path + ": resource " + std::to_string(id) + " (" + what + ") is missing");
      return;
    }
    for (int i = 0; i < n && status == 0; ++i) {
      uint32_t size;
      const uint8_t* p = ItemOf(id, i, &size);
      if (!p) {
        status = Fail(path + ": " + what + " " + std::to_string(id) + " item " + std::to_string(i) + " is missing");
        return;
      }
      each(p, size, i);
    }
  };
  std::set<uint16_t> views, gaugeIds, pictures;
  std::fprintf(out, "sets\n");
  records(kSets, "panel sets", [&](const uint8_t* p, uint32_t size, int i) {
    if (size != 10) {
      status = Fail(path + ": panel set " + std::to_string(i) + " is " + std::to_string(size) + " bytes, 10 needed");
      return;
    }
    std::fprintf(out, "  %u %u %u %u %u\n", ResLe16(p), ResLe16(p + 2), ResLe16(p + 4), ResLe16(p + 6), ResLe16(p + 8));
    // Bytes 4 and 6 are the light and dark view ids; a 0 is passed over, and the font id at 8
    // isn't followed.
    for (int k : {4, 6})
      if (ResLe16(p + k)) views.insert(ResLe16(p + k));
  });
  std::fprintf(out, "end\n");
  for (uint16_t id : {kWindows, kCuts}) {
    std::fprintf(out, "%s\n", id == kWindows ? "windows" : "cuts");
    records(id, "rectangles", [&](const uint8_t* p, uint32_t size, int) {
      std::string text;
      // Stops at the first -1 or when fewer than four bytes are left. A well-formed item has its
      // -1 in the last four bytes, so at + 4 must equal size; a list with nothing before the -1
      // prints as "-", which Build reads back.
      uint32_t at = 0;
      for (; at + 4 <= size && GetF(p + at) != -1.0f; at += 4) text += (text.empty() ? "" : " ") + FloatText(GetF(p + at));
      if (at + 4 != size) status = Fail(path + ": rectangles of " + std::to_string(id) + " are not ended by -1");
      std::fprintf(out, "  %s\n", text.empty() ? "-" : text.c_str());
    });
    std::fprintf(out, "end\n");
  }
  for (uint16_t id : views) {
    std::fprintf(out, "views %u\n", id);
    records(id, "panel views", [&](const uint8_t* p, uint32_t size, int) {
      if (size != 10) {
        status = Fail(path + ": panel view of " + std::to_string(id) + " is not 10 bytes");
        return;
      }
      std::fprintf(out, "  %s %s %u\n", RefText(ResLe32(p)).c_str(), RefText(ResLe32(p + 4)).c_str(), ResLe16(p + 8));
      for (int k : {0, 4})
        if (ResLe32(p + k)) pictures.insert(static_cast<uint16_t>(ResLe32(p + k) >> 16));
      if (ResLe16(p + 8)) gaugeIds.insert(ResLe16(p + 8));
    });
    std::fprintf(out, "end\n");
  }
  for (uint16_t id : gaugeIds) {
    std::fprintf(out, "gauges %u\n", id);
    records(id, "gauges", [&](const uint8_t* p, uint32_t size, int i) {
      const char* layout = p[0] <= 48 ? kLayouts[p[0]] : "";
      std::string text = std::to_string(p[0]) + " " + std::to_string(p[1]);
      uint32_t at = 2;
      for (size_t k = 0; layout[k] && at <= size; ++k) {
        const uint32_t need = layout[k] == 'b' ? 1 : layout[k] == 's' ? 2 : 4;
        if (at + need > size) {
          // One past size can't equal it, so a record with a field cut short fails the test below.
          at = size + 1;
          break;
        }
        if (layout[k] == 'f') text += " " + FloatText(GetF(p + at));
        else if (layout[k] == 'b') text += " " + std::to_string(p[at]);
        else if (layout[k] == 's') text += " " + std::to_string(ResLe16(p + at));
        else {
          text += " " + RefText(ResLe32(p + at));
          if (ResLe32(p + at)) pictures.insert(static_cast<uint16_t>(ResLe32(p + at) >> 16));
        }
        at += need;
      }
      // The fields must use up the record exactly; bytes left over are refused as well as missing
      // ones.
      if (!*layout || at != size) {
        status = Fail(path + ": gauge " + std::to_string(id) + " item " + std::to_string(i) + " (type " +
                      std::to_string(p[0]) + ") does not fit its record");
        return;
      }
      std::fprintf(out, "  %s\n", text.c_str());
    });
    std::fprintf(out, "end\n");
  }
  for (uint16_t id : pictures) {
    std::fprintf(out, "pictures %u\n", id);
    records(id, "pictures", [&](const uint8_t* p, uint32_t size, int i) {
      BitmapItemHeader h;
      std::string error;
      if (!BitmapItemParse(p, size, &h, &error) || h.type != BMT_FLAT8) {
        status = Fail(path + ": picture " + std::to_string(id) + "." + std::to_string(i) + ": " +
                      (error.empty() ? "not an 8-bit picture" : error));
        return;
      }
      const std::string name = stem + "_" + std::to_string(id) + "_" + std::to_string(i) + ".pic";
      FILE* pic = std::fopen((dir + name).c_str(), "w");
      if (!pic) {
        status = Fail("cannot write " + dir + name);
        return;
      }
      std::fprintf(pic, "size %d %d\nhotspot %d %d\nflags %d\n", h.w, h.h, h.hotX, h.hotY, h.flags);
      for (int y = 0; y < h.h; ++y) {
        // Rows are h.row bytes apart in the item, which need not equal the width; only the w
        // pixels are written, so padding is dropped.
        for (int x = 0; x < h.w; ++x) std::fprintf(pic, "%02x", p[kBitmapItemHeaderSize + static_cast<size_t>(y) * h.row + x]);
        std::fprintf(pic, "\n");
      }
      std::fclose(pic);
      std::fprintf(out, "  file %s\n", name.c_str());
    });
    std::fprintf(out, "end\n");
  }
  std::fclose(out);
  return status;
}

}  // namespace

// Exits with 0 when done, 1 when the work failed and 2 for a wrong command line.
int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "build" && argc == 4) return Build(argv[2], argv[3]);
  if (command == "dump" && argc == 4) return Dump(argv[2], argv[3]);
  std::fprintf(stderr, "usage: mkpanel build <source.txt> <out-dir>\n       mkpanel dump <file.res> <out.txt>\n");
  return 2;
}
