// Bitmap fonts: checking the item, glyph set-up, measuring and drawing.
#include "g2/font.h"

#include <algorithm>

#include "g2/flat_internal.h"
#include "g2/internal.h"
#include "qm/dbglog.h"

using namespace g2i;

namespace {

// Reads byte by byte, so the item needs no alignment and the byte order of the host does not
// matter.
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) {
  // Widened before shifting, since a top byte of 0x80 or more shifted by 24 would not fit in an
  // int.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool is_break(uint8_t c) { return c == 1 || c == 10; }

// Column where glyph i starts. Callers keep i within the table, whose closing entry, one past the
// last glyph, gives that glyph's end.
int start_of(const gr_font* f, int i) { return le16(f->data + kFontHeaderSize + 2 * i); }

bool usable(const gr_font* f) { return f && f->ok; }

// Coverage glyphs: the canvas colour through shade row g plus the old pixel
// through row L - g. Only 16-bit canvases have shade rows of that form; on
// 8-bit canvases the glyph is drawn solid where its coverage is at least half,
// so the text still shows instead of 16-bit writes running past the 8-bit rows.
void coverage_blit(const gr_bitmap* bm, int x, int y) {
  const gr_canvas& c = cv();
  const G2State& s = g2();
  // Highest coverage value. If it is below 1, neither branch draws anything.
  const int L = s.shade_levels - 1;
  if (c.bm.type == BMT_FLAT16) {
    const auto* t = static_cast<const uint16_t*>(s.shade_table);
    if (!t || L < 1) return;
    for (int j = 0; j < bm->h; ++j) {
      const uint8_t* src = row_ptr(*bm, j);
      uint8_t* d = px16(c, x, y + j);
      for (int i = 0; i < bm->w; ++i, d += 2) {
        const int g = src[i];
        // Zero coverage keeps the old pixel; a value above L would make L - g negative and read in
        // front of the table.
        if (g < 1 || g > L) continue;
        // A shade row is 512 entries, two halves of 256. With L = 16 and g = 4 the colour goes
        // through row 4 and the old pixel through row 12, so the weights add up to L.
        st16(d, static_cast<uint16_t>(halves(t + g * 512, c.colour) +
                                      halves(t + (L - g) * 512, ld16(d))));
      }
    }
  } else if (c.bm.type == BMT_FLAT8) {
    for (int j = 0; j < bm->h; ++j) {
      const uint8_t* src = row_ptr(*bm, j);
      uint8_t* d = px8(c, x, y + j);
      for (int i = 0; i < bm->w; ++i)
        if (src[i] <= L && 2 * src[i] >= L && src[i] >= 1) d[i] = static_cast<uint8_t>(c.colour);
    }
  }
}

}  // namespace

// Keeps a pointer to the item instead of copying it, so data must outlive the font. The first
// fault found is logged and ok stays false, which makes drawing and measuring treat the font as
// empty.
bool gr_font_attach(gr_font* font, const void* data, size_t size, uint32_t id) {
  *font = gr_font{};
  font->data = static_cast<const uint8_t*>(data);
  font->size = size;
  font->id = id;
  const char* fault = nullptr;
  const uint8_t* p = font->data;
  if (!p || size < kFontHeaderSize) {
    fault = "shorter than its header";
  } else {
    font->kind = le16(p);
    font->mask = p[3];
    font->first = le16(p + 36);
    font->last = le16(p + 38);
    font->strip = le32(p + 76);
    font->row = le16(p + 80);
    font->height = le16(p + 82);
    // One entry per character plus the closing one: 65 to 90 needs 27. The sums are done in 64
    // bits so that large header values cannot wrap round and pass the size checks.
    const uint64_t count = font->first <= font->last ? uint64_t(font->last) - font->first + 2 : 0;
    const uint64_t strip_end = uint64_t(font->strip) + uint64_t(font->row) * font->height;
    // Coverage and colour strips use a byte per column, the other kinds a bit.
    const uint64_t columns = font->kind == kFontKindCoverage || font->kind == kFontKindColour
                                 ? uint64_t(font->row)
                                 : uint64_t(font->row) * 8;
    if (!count) {
      fault = "its first character lies after its last";
    } else if (kFontHeaderSize + 2 * count > size) {
      fault = "its start table runs past the item";
    } else if (strip_end > size) {
      fault = "its glyph strip runs past the item";
    } else {
      int prev = 0;
      // Rising starts keep every glyph width at zero or more, and the column limit keeps glyphs
      // inside their strip row.
      for (uint64_t i = 0; i < count && !fault; ++i) {
        const int s = le16(p + kFontHeaderSize + 2 * i);
        if (s < prev)
          fault = "its start columns do not rise";
        else if (uint64_t(s) > columns)
          fault = "a start column lies past its strip";
        prev = s;
      }
    }
  }
  if (fault) {
    LogWrite(LogFormat("font %u: %s; it draws nothing", id, fault), __FILE__, __LINE__);
    return false;
  }
  font->ok = true;
  return true;
}

// Reads the font's data without checking it, so the font must have been attached successfully. The
// blitter belongs to the canvas current at this call, so the state must not be reused after a
// switch.
void gr_font_glyph_setup(const gr_font* font, gr_glyph_state* st) {
  *st = gr_glyph_state{};
  const bool coverage = font->kind == kFontKindCoverage;
  const bool colour = font->kind == kFontKindColour;
  gr_init_bitmap(&st->bm, nullptr, coverage || colour ? BMT_FLAT8 : BMT_MONO, BMF_TRANS, 0,
                 font->height);
  // The bitmap was set up with width 0, so its row length has to come from the font.
  st->bm.row = font->row;
  // These bits of a start column become the glyph's align; for bit glyphs, 7 keeps the position
  // within the byte.
  st->mask = coverage ? 0 : colour ? font->mask : 7;
  st->strip = font->data + font->strip;
  st->starts = font->data + kFontHeaderSize;
  st->range = font->last - font->first;
  st->blit =
      coverage ? coverage_blit : (g2().cur ? g2().cur_ops->get_blitter(&st->bm) : nothing_blit);
}

int gr_draw_font_string(const gr_font* font, const char* text, int x, int y) {
  G2State& s = g2();
  if (!s.cur || !usable(font) || !text) return GR_CLIP_NONE;
  const gr_canvas& c = *s.cur;
  // x never moves left of its starting value and y never moves up, so nothing could become
  // visible.
  if (x >= clip_r(c) || y >= clip_b(c)) return GR_CLIP_NONE;
  gr_glyph_state st;
  gr_font_glyph_setup(font, &st);
  const int h = font->height;
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  // Passes over lines that end above the clip area without drawing them, looking only for breaks
  // and the end of the text.
  while (y + h < clip_t(c)) {
    const uint8_t code = *p++;
    if (code == 0) return GR_CLIP_NONE;
    if (is_break(code)) y += h;
  }
  const int x0 = x;
  const bool mono = st.bm.type == BMT_MONO;
  while (y < clip_b(c)) {
    const uint8_t code = *p++;
    if (code == 0) return 0;
    if (is_break(code)) {
      y += h;
      x = x0;
      continue;
    }
    // Code 2 and characters outside the font draw nothing and take no width.
    if (code == 2 || code < font->first || code > font->last) continue;
    const int i = code - font->first;
    const int sc = le16(st.starts + 2 * i);
    const int w = le16(st.starts + 2 * i + 2) - sc;
    if (w > 0) {
      gr_bitmap g = st.bm;
      g.w = static_cast<int16_t>(w);
      g.align = static_cast<uint8_t>(sc & st.mask);
      // A bit glyph starting at column 19 begins in byte 2 with align 3.
      g.bits = const_cast<uint8_t*>(st.strip) + (mono ? sc >> 3 : sc);
      gr_draw_bitmap_with(&g, x, y, st.blit);
    }
    x += w;
    if (x >= clip_r(c)) {
      // The rest of the line is cut: resume after its break.
      while (*p && !is_break(*p)) ++p;
      // Otherwise p rests on the break, and the next pass moves y down and x back.
      if (*p == 0) return 0;
    }
  }
  return 0;
}

int gr_font_string_size(const gr_font* font, const char* text, int* width, int* height) {
  // Counting starts at one line, so empty or null text still has the height of one line if the
  // font is usable.
  int widest = 0, line = 0, lines = 1;
  if (usable(font) && text) {
    for (const auto* p = reinterpret_cast<const uint8_t*>(text); *p; ++p) {
      if (is_break(*p)) {
        ++lines;
        line = 0;
      } else if (*p != 2 && *p >= font->first && *p <= font->last) {
        line += start_of(font, *p - font->first + 1) - start_of(font, *p - font->first);
      }
      widest = std::max(widest, line);
    }
  }
  const int h = usable(font) ? font->height * lines : 0;
  if (width) *width = widest;
  if (height) *height = h;
  return h;
}

int gr_string_width(const gr_font* font, const char* text) {
  int w = 0;
  gr_font_string_size(font, text, &w, nullptr);
  return w;
}
int gr_string_height(const gr_font* font, const char* text) {
  return gr_font_string_size(font, text, nullptr, nullptr);
}

int gr_char_width(const gr_font* font, int c) {
  if (!usable(font) || c < font->first || c > font->last) return 0;
  return start_of(font, c - font->first + 1) - start_of(font, c - font->first);
}

void gr_char_size(const gr_font* font, int c, int* width, int* height) {
  if (width) *width = gr_char_width(font, c);
  if (height) *height = usable(font) ? font->height : 0;
}

// Builds an item laid out as gr_font_attach reads it: header, start table, then strip.
std::vector<uint8_t> FontItemWrite(const FontItemSource& src) {
  const size_t table = 2 * src.starts.size();
  std::vector<uint8_t> out(kFontHeaderSize + table, 0);
  auto put16 = [&](size_t at, uint32_t v) {
    out[at] = static_cast<uint8_t>(v);
    out[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  put16(0, src.kind);
  out[3] = src.mask;
  put16(36, src.first);
  // The last character follows from the table, which has one entry more than there are glyphs: 27
  // starts from 65 give 90.
  put16(38, src.starts.size() >= 2 ? src.first + src.starts.size() - 2 : src.first);
  const uint32_t strip = static_cast<uint32_t>(kFontHeaderSize + table);
  // Two 16-bit halves, low one first, form the 32-bit offset that le32 reads.
  put16(76, strip & 0xFFFF);
  put16(78, strip >> 16);
  put16(80, src.row);
  put16(82, src.height);
  for (size_t i = 0; i < src.starts.size(); ++i) put16(kFontHeaderSize + 2 * i, src.starts[i]);
  out.insert(out.end(), src.strip.begin(), src.strip.end());
  return out;
}
