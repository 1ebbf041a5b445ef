// zfkdemo's fonts: the four "MISC\FONT*.RAW" files drawn from a 5 x 7 glyph
// set of the tool's own, scaled to each cell; a font printed as text and
// packed back from it byte for byte. Every file written is read back through
// the 2D layer's own font reader.
#include "font.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "4graf2d/4graf2d.h"
#include "glyphs5x7.h"

namespace {

constexpr const auto& kGlyphs = kGlyphs5x7;

int IndexOfName(const std::string& name) {
  for (int i = 0; i < kFontCount; ++i)
    if (name == kFontShapes[i].name) return i;
  return -1;
}

int IndexOfShape(int w, int h) {
  for (int i = 0; i < kFontCount; ++i)
    if (kFontShapes[i].width == w && kFontShapes[i].height == h) return i;
  return -1;
}

size_t Offset(int i, int ch, int x, int y) {
  const int w = kFontShapes[i].width, h = kFontShapes[i].height;
  return kFontHeaderBytes + size_t(ch / 16) * 16 * w * h + size_t(ch % 16) * w +
         size_t(y) * 16 * w + size_t(x);
}

// The in-game menu's marks take three bracket cells: "[" a checked box, the
// backslash an empty box, "]" a radio dot.
const uint8_t* Glyph(int ch) {
  static constexpr uint8_t kChecked[5] = {0x7F, 0x5D, 0x5D, 0x5D, 0x7F};
  static constexpr uint8_t kEmpty[5] = {0x7F, 0x41, 0x41, 0x41, 0x7F};
  static constexpr uint8_t kDot[5] = {0x00, 0x1C, 0x1C, 0x1C, 0x00};
  if (ch == '[') return kChecked;
  if (ch == '\\') return kEmpty;
  if (ch == ']') return kDot;
  return kGlyphs[ch - 32];
}

// The 5 x 7 pattern scaled into the cell: columns widened to the given pixel
// widths, rows spread by nearest neighbour, one blank row on top in the larger
// cells. The glyphs stay narrower than their cells, as in a proportional
// font, so that the in-game menu bar's ten titles fit across 640 pixels in the
// 12 x 12 font and across 800 in the 18 x 20 one.
std::vector<uint8_t> Draw(int i) {
  const int w = kFontShapes[i].width, h = kFontShapes[i].height;
  static constexpr int kWide[5] = {2, 2, 2, 2, 2}, kMedium[5] = {2, 1, 2, 1, 2},
                       kNarrow[5] = {1, 1, 1, 1, 1};
  const int* cols = w >= 18 ? kWide : w >= 12 ? kMedium : kNarrow;
  const int rows = h >= 20 ? 17 : h >= 12 ? 10 : 7;
  const int top = h >= 9 ? 1 : 0;
  std::vector<uint8_t> f(FontFileBytes(i), 0);
  for (int ch = 32; ch < 127; ++ch)
    for (int y = 0; y < rows; ++y)
      for (int c = 0, x = 0; c < 5; x += cols[c++])
        if (Glyph(ch)[c] >> (y * 7 / rows) & 1)
          for (int k = 0; k < cols[c]; ++k) f[Offset(i, ch, x + k, top + y)] = 1;
  return f;
}

bool Check(int i, const std::vector<uint8_t>& bytes, const char* what) {
  if (!FontSet(i, bytes.data(), bytes.size())) {
    std::fprintf(stderr, "zfkdemo: %s: not a %s font of %zu bytes\n", what, kFontShapes[i].name,
                 FontFileBytes(i));
    return false;
  }
  return true;
}

bool Write(const char* path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out || !out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()))) {
    std::fprintf(stderr, "zfkdemo: cannot write %s\n", path);
    return false;
  }
  return true;
}

}  // namespace

int FontCommand(const char* kind, const char* in, const char* out) {
  if (std::strcmp(kind, "font") == 0) {
    const int i = IndexOfName(in);
    if (i < 0) {
      std::fprintf(stderr, "zfkdemo: %s is none of FONT18X2, FONT12X1, FONT8X9, FONT6X8\n", in);
      return 1;
    }
    std::vector<uint8_t> bytes = Draw(i);
    return Check(i, bytes, out) && Write(out, bytes) ? 0 : 1;
  }
  std::ifstream file(in, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "zfkdemo: cannot read %s\n", in);
    return 1;
  }
  std::string source((std::istreambuf_iterator<char>(file)), {});
  if (std::strcmp(kind, "font-text") == 0) {
    int i = -1;
    for (int k = 0; k < kFontCount; ++k)
      if (source.size() == FontFileBytes(k)) i = k;
    if (i < 0) {
      std::fprintf(stderr, "zfkdemo: %s: %zu bytes is the size of no font\n", in, source.size());
      return 1;
    }
    std::vector<uint8_t> bytes(source.begin(), source.end());
    if (!Check(i, bytes, in)) return 1;
    for (size_t k = 0; k < bytes.size(); ++k)
      if (k < size_t(kFontHeaderBytes) ? bytes[k] != 0 : bytes[k] > 1) {
        std::fprintf(stderr, "zfkdemo: %s: byte %zu is %d; the text form holds a zero header "
                     "and pixels of 0 or 1\n", in, k, bytes[k]);
        return 1;
      }
    const int w = kFontShapes[i].width, h = kFontShapes[i].height;
    std::ostringstream text;
    text << "font " << w << " " << h << "\n";
    for (int ch = 0; ch < 256; ++ch) {
      text << "glyph " << ch << " advance " << FontAdvance(i, ch) << "\n";
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) text << (bytes[Offset(i, ch, x, y)] ? '#' : '.');
        text << "\n";
      }
    }
    std::string s = text.str();
    return Write(out, std::vector<uint8_t>(s.begin(), s.end())) ? 0 : 1;
  }
  if (std::strcmp(kind, "font-pack") == 0) {
    std::istringstream text(source);
    std::string word, line;
    int w = 0, h = 0;
    text >> word >> w >> h;
    const int i = word == "font" ? IndexOfShape(w, h) : -1;
    if (i < 0) {
      std::fprintf(stderr, "zfkdemo: %s: no \"font <width> <height>\" of a known font\n", in);
      return 1;
    }
    std::getline(text, line);
    std::vector<uint8_t> bytes(FontFileBytes(i), 0);
    for (int ch = 0; ch < 256; ++ch) {
      std::getline(text, line);
      int n = -1;
      if (std::sscanf(line.c_str(), "glyph %d", &n) != 1 || n != ch) {
        std::fprintf(stderr, "zfkdemo: %s: glyph %d expected, found \"%s\"\n", in, ch, line.c_str());
        return 1;
      }
      for (int y = 0; y < h; ++y) {
        std::getline(text, line);
        if (int(line.size()) != w || line.find_first_not_of(".#") != std::string::npos) {
          std::fprintf(stderr, "zfkdemo: %s: glyph %d row %d is not %d of '.' and '#'\n", in, ch,
                       y, w);
          return 1;
        }
        for (int x = 0; x < w; ++x) bytes[Offset(i, ch, x, y)] = line[x] == '#';
      }
    }
    return Check(i, bytes, in) && Write(out, bytes) ? 0 : 1;
  }
  return -1;
}
