/*
 * Converts text drawings of glyphs into a font item and pictures into an RSD sprite item, and
 * draws a font string or a sprite from a resource file into a BMP. The two source readers return
 * false with a message in *error, and each runs its finished item through the g2 library's own
 * reader before reporting success. Render works the other way: it copies the palette and the
 * wanted resource out, closes the resource system, sets up the global g2 state and draws into a
 * canvas in memory, which BmpOf turns into the output file.
 */
#include "fontsrc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "g2/bmitem.h"
#include "g2/font.h"
#include "g2/ops.h"
#include "g2/palette.h"
#include "g2/rsd.h"
#include "g2/state.h"
#include "res/resacc.h"
#include "res/resfile.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A single character stands for itself, so "7" is the digit with code 55, not code 7. Longer words
// are numbers in C notation: "65" and "0x41" both give 65, and code 7 can be written "0x7". Code 0
// is refused.
bool ParseCode(const std::string& word, int* code) {
  if (word.size() == 1) return *code = static_cast<unsigned char>(word[0]), true;
  char* end = nullptr;
  long v = std::strtol(word.c_str(), &end, 0);
  if (*end || v < 1 || v > 255) return false;
  *code = static_cast<int>(v);
  return true;
}

void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

}  // namespace

// Reads the source line by line in two states: either a glyph still lacks rows and the line is one
// of them, or the line is a keyword with its arguments. Rows are kept as text until the whole file
// is read, then joined side by side into one strip. *out is written only after the source has
// passed its checks.
bool ReadFontSource(const std::string& path, Bytes* out, std::string* error) {
  std::ifstream in(path);
  if (!in) return *error = "cannot read " + path, false;
  std::string line;
  int number = 0;
  // Reads the line number when called, so a message names the line being parsed.
  auto where = [&] { return path + ":" + std::to_string(number) + ": "; };
  uint16_t kind = 0;
  uint8_t mask = 0;
  int height = 0;
  int values[256];
  // -1 marks a character with no meaning in a row; '.' is background from the start.
  for (int& v : values) v = -1;
  values['.'] = 0;
  std::map<int, std::vector<std::string>> glyphs;  // code -> rows
  int current = -1;
  while (std::getline(in, line)) {
    ++number;
    // This test comes before the keyword and comment handling because a row may well start with
    // '#', which is ink here. An empty line inside a glyph is a row too, not a separator.
    if (current >= 0 && static_cast<int>(glyphs[current].size()) < height) {
      std::vector<std::string>& rows = glyphs[current];
      // The first row sets the glyph's width.
      if (!rows.empty() && line.size() != rows[0].size())
        return *error =
                   where() + "a row of " + std::to_string(rows[0].size()) + " characters is needed",
               false;
      // The unsigned type keeps bytes above 127 inside the table.
      for (unsigned char c : line)
        if (values[c] < 0)
          return *error = where() + "no value for '" + std::string(1, static_cast<char>(c)) + "'",
                 false;
      rows.push_back(line);
      continue;
    }
    std::istringstream words(line);
    std::string key;
    if (!(words >> key) || key[0] == '#') continue;
    if (key == "kind") {
      std::string k;
      words >> k;
      if (k == "mono")
        kind = 0;
      else if (k == "colour")
        kind = kFontKindColour;
      else if (k == "coverage")
        kind = kFontKindCoverage;
      else
        return *error = where() + "kind mono, colour or coverage is needed", false;
      // Full ink is 1 in a mono font and 15 in the others, where the digits 1 to f give the steps
      // between. This overwrites earlier "colour" lines for the same characters, so such lines
      // belong after "kind".
      const int ink = kind == 0 ? 1 : 15;
      values['#'] = ink;
      if (kind != 0)
        for (int d = 1; d < 16; ++d) values[static_cast<unsigned char>("0123456789abcdef"[d])] = d;
    } else if (key == "mask") {
      int m = -1;
      if (!(words >> m) || m < 0 || m > 255) return *error = where() + "bad mask", false;
      mask = static_cast<uint8_t>(m);
    } else if (key == "height") {
      if (!(words >> height) || height <= 0 || height > 255)
        return *error = where() + "bad height", false;
    } else if (key == "colour") {
      std::string c;
      int v = -1;
      if (!(words >> c >> v) || c.size() != 1 || v < 0 || v > 255)
        return *error = where() + "bad colour", false;
      values[static_cast<unsigned char>(c[0])] = v;
    } else if (key == "char") {
      std::string c;
      // Without a height the glyph would count as complete at once and its rows would be parsed as
      // keywords.
      if (!height) return *error = where() + "\"height\" must come first", false;
      if (!(words >> c) || !ParseCode(c, &current))
        return *error = where() + "a character or a code 1 to 255 is needed", false;
      if (glyphs.count(current))
        return *error = where() + "character " + c + " is given twice", false;
      // Makes the empty entry at once, so that a "char" on the file's last line is still found to
      // lack its rows.
      glyphs[current];
    } else {
      return *error = where() + "unexpected \"" + key + "\"", false;
    }
  }
  if (glyphs.empty()) return *error = path + ": no characters", false;
  // Catches a file that ends inside a glyph, and glyphs drawn before a later "height" line changed
  // the number of rows.
  for (auto& [code, rows] : glyphs)
    if (static_cast<int>(rows.size()) != height)
      return *error = path + ": character " + std::to_string(code) + " needs " +
                      std::to_string(height) + " rows",
             false;
  // The map is sorted by code, so its ends give the range of the font. The starts table has one
  // entry for each code in that range and one more for the end; a code without a glyph gets zero
  // width. With A 5 wide, no B and C 6 wide, the starts are 0, 5, 5, 11.
  FontItemSource s;
  s.kind = kind;
  s.mask = mask;
  s.height = static_cast<uint16_t>(height);
  s.first = static_cast<uint16_t>(glyphs.begin()->first);
  const int last = glyphs.rbegin()->first;
  int col = 0;
  for (int c = s.first; c <= last; ++c) {
    s.starts.push_back(static_cast<uint16_t>(col));
    if (auto it = glyphs.find(c); it != glyphs.end()) col += static_cast<int>(it->second[0].size());
  }
  s.starts.push_back(static_cast<uint16_t>(col));
  const bool mono = kind == 0;
  // Mono packs eight columns into a byte, rounded up: 11 columns take 2 bytes, against 11 bytes in
  // the other kinds.
  const int rowBytes = mono ? (col + 7) / 8 : col;
  if (rowBytes > 0xFFFF) return *error = path + ": the glyph strip is too wide", false;
  s.row = static_cast<uint16_t>(rowBytes);
  // Zero is background, so the mono branch below only has to set ink bits.
  s.strip.assign(static_cast<size_t>(rowBytes) * height, 0);
  for (int c = s.first; c <= last; ++c) {
    auto it = glyphs.find(c);
    if (it == glyphs.end()) continue;
    const int sc = s.starts[c - s.first];
    for (int j = 0; j < height; ++j)
      for (size_t i = 0; i < it->second[j].size(); ++i) {
        // Characters get their values only here, so a "colour" line also affects glyphs that stand
        // above it.
        const int v = values[static_cast<unsigned char>(it->second[j][i])];
        const int x = sc + static_cast<int>(i);
        if (mono) {
          // The leftmost column is the highest bit: column 11 is bit 0x10 of byte 1. Any value but
          // zero counts as ink.
          if (v) s.strip[j * rowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        } else {
          s.strip[j * rowBytes + x] = static_cast<uint8_t>(v);
        }
      }
  }
  *out = FontItemWrite(s);
  // Attaching the finished item makes a font that the library would refuse fail here rather than
  // when it is used.
  gr_font check;
  if (!gr_font_attach(&check, out->data(), out->size(), 0))
    return *error = path + ": the font does not check", false;
  return true;
}

namespace {

// An 8-bit BMP (bottom-up or top-down, uncompressed) as w x h indices.
bool ReadBmp8(const std::string& path, int* w, int* h, Bytes* pixels, std::string* error) {
  // A file that cannot be opened gives no bytes and is reported below as not being a BMP.
  std::ifstream in(path, std::ios::binary);
  Bytes f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Does not check its index; the calls rely on the 54-byte test, which covers both BMP headers.
  auto le32 = [&](size_t at) {
    return uint32_t(f[at]) | uint32_t(f[at + 1]) << 8 | uint32_t(f[at + 2]) << 16 |
           uint32_t(f[at + 3]) << 24;
  };
  if (f.size() < 54 || f[0] != 'B' || f[1] != 'M') return *error = path + ": not a BMP file", false;
  const uint32_t offset = le32(10);
  const int32_t bw = static_cast<int32_t>(le32(18)), bh = static_cast<int32_t>(le32(22));
  const int bpp = f[28] | f[29] << 8;
  if (bpp != 8 || le32(30) != 0)
    return *error = path + ": an uncompressed 8-bit BMP is needed", false;
  const int ah = bh < 0 ? -bh : bh;
  if (bw <= 0 || bw > 4096 || ah == 0 || ah > 4096) return *error = path + ": bad BMP size", false;
  // BMP rows are padded to 4 bytes: a width of 5 takes 8.
  const uint32_t row = (static_cast<uint32_t>(bw) + 3) & ~3u;
  // Summed in 64 bits, since a large offset from the file could wrap in 32 and pass.
  if (uint64_t(offset) + uint64_t(row) * ah > f.size())
    return *error = path + ": the BMP is cut short", false;
  pixels->assign(static_cast<size_t>(bw) * ah, 0);
  for (int y = 0; y < ah; ++y) {
    // A positive height means that the bottom row is stored first; the result is top row first
    // either way. The file's palette is not read, so its indices must already suit the game's
    // palette.
    const int src = bh < 0 ? y : ah - 1 - y;
    std::memcpy(pixels->data() + static_cast<size_t>(y) * bw,
                f.data() + offset + static_cast<size_t>(src) * row, bw);
  }
  *w = bw;
  *h = ah;
  return true;
}

// A text picture (the bitmap source) as w x h indices.
bool ReadTextPicture(const std::string& path, int* w, int* h, Bytes* pixels, std::string* error,
                     int16_t* hx, int16_t* hy);

}  // namespace

// Only a lower-case ".bmp" ending selects the BMP reader; other names are read as text pictures. A
// BMP carries no hot spot, so the header keeps its default one. Pixels equal to the transparent
// index are passed to the encoder as such.
bool ReadSpriteSource(const std::string& path, int transparent, Bytes* out, std::string* error) {
  int w = 0, h = 0;
  Bytes pixels;
  BitmapItemHeader hdr;
  if (path.size() > 4 && path.compare(path.size() - 4, 4, ".bmp") == 0) {
    if (!ReadBmp8(path, &w, &h, &pixels, error)) return false;
  } else if (!ReadTextPicture(path, &w, &h, &pixels, error, &hdr.hotX, &hdr.hotY)) {
    return false;
  }
  hdr.type = BMT_RSPRITE;
  hdr.flags = BMF_TRANS;
  hdr.w = static_cast<int16_t>(w);
  hdr.h = static_cast<int16_t>(h);
  // Still the width in pixels, although the data that follows is encoded.
  hdr.row = static_cast<uint16_t>(w);
  *out = BitmapItemWrite(hdr, rsd_encode(pixels.data(), w, h, transparent));
  return BitmapItemParse(out->data(), out->size(), nullptr, error);
}

namespace {

bool ReadTextPicture(const std::string& path, int* w, int* h, Bytes* pixels, std::string* error,
                     int16_t* hx, int16_t* hy) {
  // The picture's own reader makes an 8-bit bitmap item; take its pixels.
  Bytes item;
  if (!RespackReadPicture(path, &item, error)) return false;
  BitmapItemHeader hdr;
  if (!BitmapItemParse(item.data(), item.size(), &hdr, error)) return false;
  *w = hdr.w;
  *h = hdr.h;
  *hx = hdr.hotX;
  *hy = hdr.hotY;
  pixels->clear();
  for (int y = 0; y < hdr.h; ++y) {
    // Rows in the item lie hdr.row bytes apart, which may be more than the width; copying them one
    // by one leaves the padding out.
    const uint8_t* r = item.data() + kBitmapItemHeaderSize + static_cast<size_t>(y) * hdr.row;
    pixels->insert(pixels->end(), r, r + hdr.w);
  }
  return true;
}

// Writes an 8-bit canvas with the palette rgb, or a 16-bit one without a palette. An uncompressed
// 16-bit BMP holds 5 bits per colour, the layout of the 15-bit colour table, so those pixels are
// copied unchanged.
Bytes BmpOf(const gr_canvas& c, const uint8_t* rgb) {
  const bool hi = c.bm.type == BMT_FLAT16;
  const int w = c.bm.w, h = c.bm.h;
  const uint32_t row = ((hi ? 2u : 1u) * w + 3) & ~3u;
  const uint32_t offset = hi ? 54 : 54 + 1024;
  Bytes b = {'B', 'M'};
  Put32(b, offset + row * h);
  Put32(b, 0);
  Put32(b, offset);
  Put32(b, 40);
  Put32(b, w);
  Put32(b, h);
  Put16(b, 1);
  Put16(b, hi ? 16 : 8);
  Put32(b, 0);
  Put32(b, row * h);
  // Resolution and colour counts; a zero count means the full 256 entries.
  for (int i = 0; i < 4; ++i) Put32(b, 0);
  if (!hi)
    for (int i = 0; i < 256; ++i) {
      // BMP palette entries are blue, green, red and a zero byte.
      b.push_back(rgb[3 * i + 2]);
      b.push_back(rgb[3 * i + 1]);
      b.push_back(rgb[3 * i]);
      b.push_back(0);
    }
  // The positive height in the header promises the bottom row first.
  for (int y = h - 1; y >= 0; --y) {
    const uint8_t* p = c.bm.bits + y * c.bm.row;
    b.insert(b.end(), p, p + (hi ? 2 : 1) * w);
    b.resize(b.size() + (row - (hi ? 2 : 1) * w), 0);
  }
  return b;
}

// Only \n is translated; other backslashes stay as typed.
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Returns the exit code, so that callers can report and leave in one statement.
int Fail(const std::string& m) {
  std::fprintf(stderr, "respack: %s\n", m.c_str());
  return 1;
}

}  // namespace

int Render(int argc, char** argv) {
  // render <file.res> font <id> <text> <out> [opts] | render <file.res> sprite <id>:<item> <out>
  // [opts]
  if (argc < 6)
    return Fail("render needs a file, \"font\" or \"sprite\", what to draw and an output");
  const std::string file = argv[2], what = argv[3];
  const bool isFont = what == "font";
  if (!isFont && what != "sprite") return Fail("render draws a \"font\" or a \"sprite\"");
  // The text argument moves a font's output and options one place further along than a sprite's.
  if (isFont && argc < 7) return Fail("render font needs an id, a text and an output");
  const std::string idText = argv[4];
  const std::string text = isFont ? Unescape(argv[5]) : "";
  const std::string output = argv[isFont ? 6 : 5];
  int depth = 8;
  unsigned long colour = 3;
  for (int i = isFont ? 7 : 6; i < argc; ++i) {
    const std::string o = argv[i];
    if (o == "depth=8")
      depth = 8;
    else if (o == "depth=16")
      depth = 16;
    else if (o.rfind("colour=", 0) == 0)
      colour = std::strtoul(o.c_str() + 7, nullptr, 0) & 0xFF;
    else
      return Fail("unknown option " + o);
  }
  unsigned long id = 0, item = 0;
  const size_t colon = idText.find(':');
  // "5:2" gives id 5 and item 2. Without a colon the whole word is the id and the item stays 0.
  // Text that is no number becomes 0, which is refused as an id.
  id = std::strtoul(idText.substr(0, colon).c_str(), nullptr, 0);
  if (colon != std::string::npos) item = std::strtoul(idText.substr(colon + 1).c_str(), nullptr, 0);
  if (!id || id > 0xFFFF) return Fail("bad id: " + idText);

  ResSystemInit();
  ResOpenResFile(file.c_str(), 0, false);
  uint8_t rgb[768];
  // A grey ramp, for files without a palette of their own.
  for (int i = 0; i < 256; ++i)
    rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = static_cast<uint8_t>(i);
  // Resource 1000 is read as a palette: first index, count, then three bytes per colour. The loop
  // stops at index 255 and at the resource's end, whatever the count says: first 250 with count 10
  // sets six colours.
  if (uint32_t n = ResSize(1000); n >= 4) {
    const auto* p = static_cast<const uint8_t*>(ResLock(1000));
    const int first = p[0] | p[1] << 8, count = p[2] | p[3] << 8;
    for (int i = 0; i < count && first + i < 256 && 4u + 3u * (i + 1) <= n; ++i)
      std::memcpy(rgb + 3 * (first + i), p + 4 + 3 * i, 3);
    ResUnlockById(1000);
  }
  const uint32_t size = ResSize(static_cast<uint32_t>(id));
  if (!size) {
    ResSystemTerm();
    return Fail(file + " holds no resource " + std::to_string(id));
  }
  // The resource is locked once for each end of the range, hence the two unlocks. Drawing uses
  // this copy, as the resource system is closed before it starts.
  Bytes data(static_cast<const uint8_t*>(ResLock(static_cast<uint32_t>(id))),
             static_cast<const uint8_t*>(ResLock(static_cast<uint32_t>(id))) + size);
  ResUnlockById(static_cast<uint32_t>(id));
  ResUnlockById(static_cast<uint32_t>(id));
  ResSystemTerm();

  g2_reset();
  gr_set_canvas_ops_table(GR_OPS_FLAT8, &gr_flat8_canvas_ops);
  gr_set_canvas_ops_table(GR_OPS_FLAT16, &gr_flat16_canvas_ops);
  uint16_t* ctab = gr_make_pal15_table(rgb);
  gr_set_color_table(ctab, 0);
  gr_set_color_table(ctab, 1);
  // Sixteen brightness rows, from black to unchanged, each with 256 entries for a pixel's low byte
  // and 256 for its high byte. The two entries add up to the scaled pixel, apart from rounding in
  // the middle field, which spans both bytes. For 0x7FFF in row 5 that field gives 2 + 8 = 10, and
  // 31 * 5 / 15 is also 10.
  std::vector<uint16_t> shade(512 * 16);
  for (int r = 0; r < 16; ++r)
    for (int v = 0; v < 256; ++v) {
      auto scale = [&](uint32_t px) {
        return static_cast<uint16_t>(((px & 31) * r / 15) | (((px >> 5) & 31) * r / 15) << 5 |
                                     (((px >> 10) & 31) * r / 15) << 10);
      };
      shade[r * 512 + v] = scale(static_cast<uint32_t>(v));
      shade[r * 512 + 256 + v] = scale(static_cast<uint32_t>(v) << 8);
    }
  gr_set_shade_table(shade.data(), 16);
  const int type = depth == 16 ? BMT_FLAT16 : BMT_FLAT8;

  gr_font font;
  gr_bitmap* sprite = nullptr;
  int w = 1, h = 1;
  std::string error;
  Bytes itemData;
  if (isFont) {
    if (!gr_font_attach(&font, data.data(), data.size(), static_cast<uint32_t>(id)))
      return Fail(file + ": resource " + idText + " is not a font");
    gr_font_string_size(&font, text.c_str(), &w, &h);
    // Two pixels of margin on each side, matching the position 2, 2 at which the text is drawn.
    w += 4;
    h += 4;
  } else {
    // The resource starts with a 16-bit item count and a table of 32-bit offsets. An item ends
    // where the next offset points, so both must lie inside the data: item 0 needs 10 bytes.
    if (data.size() < 2 || item >= static_cast<unsigned long>(data[0] | data[1] << 8) ||
        2 + 4 * (item + 2) > data.size())
      return Fail(file + ": resource " + std::to_string(id) + " has no item " +
                  std::to_string(item));
    auto le32 = [&](size_t at) {
      return uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
             uint32_t(data[at + 3]) << 24;
    };
    const uint32_t from = le32(2 + 4 * item), to = le32(6 + 4 * item);
    if (from > to || to > data.size()) return Fail(file + ": resource " + idText + " is damaged");
    itemData.assign(data.begin() + from, data.begin() + to);
    sprite = BitmapItemAttach(itemData.data(), itemData.size(), &error);
    if (!sprite) return Fail(file + ": resource " + idText + ": " + error);
    w = sprite->w;
    h = sprite->h;
  }
  // What the drawing leaves untouched stays 0: palette entry 0 at 8 bits, black at 16.
  Bytes pixels(static_cast<size_t>(w) * h * (depth == 16 ? 2 : 1), 0);
  gr_canvas canvas;
  gr_init_canvas(&canvas, pixels.data(), type, w, h);
  gr_set_canvas(&canvas);
  // A 16-bit canvas takes the pixel value itself, so the index is translated first.
  canvas.colour = depth == 16 ? ctab[colour] : static_cast<uint32_t>(colour);
  if (isFont)
    gr_draw_font_string(&font, text.c_str(), 2, 2);
  else
    gr_draw_bitmap(sprite, 0, 0);
  const Bytes bmp = BmpOf(canvas, rgb);
  // The canvas and its pixels are locals, so the library must not keep pointing at them after the
  // return.
  gr_set_canvas(nullptr);
  gr_free(ctab);
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bmp.data()), static_cast<std::streamsize>(bmp.size()));
  if (!out) return Fail("cannot write " + output);
  return 0;
}
