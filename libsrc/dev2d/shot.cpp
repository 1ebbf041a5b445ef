/*
 * Writes the current canvas to a new numbered file as BMP or PCX. Both shot functions first have
 * ScreenShotNextName create the file, then collect header bytes in a vector, fetch the picture one
 * row at a time through RowGrab, and write until a step fails. The file is closed in either case,
 * and the close counts towards the result. Pixels of 15 and 16 bits are widened to 8 bits per
 * colour, while 8-bit pictures keep their indices and carry the palette along.
 */
#include "dev2d/shot.h"

#include <cstring>
#include <memory>
#include <new>

#include "g2/canvas.h"
#include "g2/palette.h"
#include "g2/screen.h"
#include "platform/files.h"
#include "qm/dbglog.h"
#include "qm/message.h"

namespace {

// Must agree with the three digits that numbered() writes: number 1000 would come out as "000"
// again.
constexpr int kNames = 1000;

// Low byte first, the byte order of both formats; bits above 16 are dropped.
void put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// An empty buffer counts as written, so a line that encodes to nothing does not end a shot.
bool write_all(std::FILE* f, const std::vector<uint8_t>& b) {
  return b.empty() || std::fwrite(b.data(), 1, b.size(), f) == b.size();
}

std::string numbered(const char* prefix, int n, const char* ext) {
  std::string name = prefix;
  name += static_cast<char>('0' + n / 100 % 10);
  name += static_cast<char>('0' + n / 10 % 10);
  name += static_cast<char>('0' + n % 10);
  name += '.';
  name += ext;
  return name;
}

// Expands 5- and 6-bit components of a 16-bit pixel to 8 bits.
void rgb_of(uint16_t p, bool is565, uint8_t* r, uint8_t* g, uint8_t* b) {
  *b = static_cast<uint8_t>((p & 31) * 255 / 31);
  if (is565) {
    *g = static_cast<uint8_t>(((p >> 5) & 63) * 255 / 63);
    *r = static_cast<uint8_t>(((p >> 11) & 31) * 255 / 31);
  } else {
    *g = static_cast<uint8_t>(((p >> 5) & 31) * 255 / 31);
    *r = static_cast<uint8_t>(((p >> 10) & 31) * 255 / 31);
  }
}

// One canvas row grabbed into a one-row bitmap of the given type and width.
struct RowGrab {
  // bm.bits points into pixels, so the bitmap is usable only as long as this object lives.
  gr_bitmap bm;
  std::unique_ptr<uint8_t[]> pixels;
  size_t bytes = 0;
  // The bitmap is set up without memory first, because its row size is known only afterwards. At
  // least one byte is allocated, and false means that there was no memory.
  bool init(int type, int w) {
    gr_init_bitmap(&bm, nullptr, type, 0, w, 1);
    bytes = bm.row;
    pixels.reset(new (std::nothrow) uint8_t[bytes ? bytes : 1]);
    bm.bits = pixels.get();
    return pixels != nullptr;
  }
  // Returns the same buffer for each row, so the caller must use or copy a row before grabbing the
  // next. Needs an init() that returned true.
  const uint8_t* grab(int y) {
    // Zeroed first: the padding at the end of a BMP row stays 0.
    std::memset(pixels.get(), 0, bytes);
    gr_grab_bitmap(&bm, 0, y);
    return pixels.get();
  }
};

// Appends 54 bytes: a 14-byte file header and a 40-byte information header. The positive height
// tells readers that the bottom row comes first, which is why the callers count y down. An 8-bit
// file has 256 * 4 palette bytes next, hence its offset 54 + 1024 = 1078.
void bmp_header(std::vector<uint8_t>& b, int w, int h, uint32_t row, int bpp, uint32_t offset) {
  const uint32_t image = row * static_cast<uint32_t>(h);
  b.push_back('B');
  b.push_back('M');
  put32(b, image + offset);
  put32(b, 0);
  put32(b, offset);
  put32(b, 40);
  put32(b, static_cast<uint32_t>(w));
  put32(b, static_cast<uint32_t>(h));
  put16(b, 1);
  put16(b, static_cast<uint32_t>(bpp));
  put32(b, 0);
  put32(b, image);
  put32(b, 0);
  put32(b, 0);
  put32(b, 0);
  put32(b, 0);
}

}  // namespace

// Takes the lowest free number, so a gap left by a deleted file is filled before the count goes
// on. The caller owns the returned file and must close it.
std::FILE* ScreenShotNextName(std::string* name_out, const char* prefix, const char* ext) {
  int n = 0;
  std::string name = numbered(prefix, n, ext);
  while (platform::FileExists(name)) {
    // n is raised before the test, so 999 is still tried and only a taken 999 ends the search.
    if (++n == kNames) {
      // Three digits give 1000 names; the search ends here instead of going round.
      const std::string text = "WARNING: all 1000 names " + numbered(prefix, 0, ext) + " to " +
                               numbered(prefix, kNames - 1, ext) + " are taken";
      MessageDispatch(kMsgWarning, text.c_str());
      LogWrite(text.c_str(), "scrnshot", __LINE__);
      return nullptr;
    }
    name = numbered(prefix, n, ext);
  }
  // "x": a file made under the same name meanwhile is not overwritten.
  std::FILE* f = platform::OpenFile(name, "wbx");
  // The name is handed out only once the file is open; on failure the caller's string keeps its
  // old value.
  if (f && name_out) *name_out = name;
  return f;
}

// A count byte is 0xC0 plus a run of at most 63, which is 0xFF at the top. 70 equal bytes of 5
// thus become 0xFF 5 0xC7 5, and a lone 200 becomes 0xC1 200.
void PcxEncodeLine(const uint8_t* line, int n, std::vector<uint8_t>* out) {
  int i = 0;
  while (i < n) {
    const uint8_t v = line[i];
    int run = 1;
    while (run < 63 && i + run < n && line[i + run] == v) ++run;
    // Single bytes from 64 up are escaped too (the usual limit is 192).
    if (run > 1 || v >= 64) out->push_back(static_cast<uint8_t>(0xC0 + run));
    out->push_back(v);
    i += run;
  }
}

// With no canvas or another depth than 8, 15 or 16, the new file stays empty and the result is 0.
int ScreenShotBmp(std::string* name_out, const char* prefix) {
  const gr_canvas* c = gr_get_canvas();
  std::FILE* f = ScreenShotNextName(name_out, prefix, "bmp");
  if (!f) return -1;
  const int depth = gr_screen_depth();
  // A write that fails (a full disc) is reported, not taken for a shot.
  bool ok = true;
  if (c && (depth == 8 || depth == 15 || depth == 16)) {
    const int w = c->bm.w, h = c->bm.h;
    std::vector<uint8_t> b;
    RowGrab rg;
    if (depth == 8) {
      // Rows are rounded up to a multiple of 4 bytes: a width of 641 gives 644.
      const uint32_t row = (static_cast<uint32_t>(w) + 3) & ~3u;
      bmp_header(b, w, h, row, 8, 1078);
      const uint8_t* pal = gr_get_pal();
      for (int i = 0; i < 256; ++i) {
        // The palette holds red, green, blue; the file wants blue, green, red and a zero.
        b.push_back(pal[3 * i + 2]);
        b.push_back(pal[3 * i + 1]);
        b.push_back(pal[3 * i]);
        b.push_back(0);
      }
      // The bitmap is as wide as the padded row, not the picture, so a grabbed row can be written
      // as it stands.
      ok = write_all(f, b) && rg.init(BMT_FLAT8, static_cast<int>(row));
      for (int y = h - 1; ok && y >= 0; --y) ok = std::fwrite(rg.grab(y), 1, row, f) == row;
    } else {
      const uint32_t row = (3 * static_cast<uint32_t>(w) + 3) & ~3u;
      bmp_header(b, w, h, row, 24, 54);
      ok = write_all(f, b) && rg.init(BMT_FLAT16, w);
      // The loop fills just 3 * w bytes, so the padding set to 0 here lasts for the whole picture.
      std::vector<uint8_t> out(row, 0);
      for (int y = h - 1; ok && y >= 0; --y) {
        const uint8_t* p = rg.grab(y);
        for (int x = 0; x < w; ++x) {
          uint8_t r, g, bl;
          rgb_of(static_cast<uint16_t>(p[2 * x] | p[2 * x + 1] << 8), depth == 16, &r, &g, &bl);
          out[3 * x] = bl;
          out[3 * x + 1] = g;
          out[3 * x + 2] = r;
        }
        ok = std::fwrite(out.data(), 1, row, f) == row;
      }
    }
  }
  // Buffered bytes may fail only at the close.
  if (std::fclose(f) != 0) ok = false;
  return ok ? 0 : -1;
}

int ScreenShotPcx(std::string* name_out, const char* prefix) {
  const gr_canvas* c = gr_get_canvas();
  std::FILE* f = ScreenShotNextName(name_out, prefix, "pcx");
  if (!f) return -1;
  const int depth = gr_screen_depth();
  const int w = c ? c->bm.w : 0, h = c ? c->bm.h : 0;
  std::vector<uint8_t> b;
  b.push_back(10);
  b.push_back(5);
  b.push_back(1);
  b.push_back(8);
  put16(b, 0);
  put16(b, 0);
  // The header holds the last column and row, not the size: 69 for a width of 70.
  put16(b, static_cast<uint32_t>(w - 1));
  put16(b, static_cast<uint32_t>(h - 1));
  put16(b, static_cast<uint32_t>(w));
  put16(b, static_cast<uint32_t>(h));
  // Fills up to offset 64, so that the plane count lands at byte 65; the later resize completes
  // the 128-byte header.
  b.resize(64, 0);
  b.push_back(0);
  b.push_back(depth == 8 ? 1 : 3);
  put16(b, static_cast<uint32_t>(w));
  put16(b, 0);
  b.resize(128, 0);
  bool ok = write_all(f, b);
  int result = 0;
  if (c && ok && depth == 8) {
    RowGrab rg;
    ok = rg.init(BMT_FLAT8, w);
    for (int y = 0; ok && y < h; ++y) {
      b.clear();
      PcxEncodeLine(rg.grab(y), w, &b);
      ok = write_all(f, b);
    }
    if (ok) {
      // The byte 12 announces the 768 palette bytes, which have to be the last ones in the file.
      b.assign(1, 12);
      const uint8_t* pal = gr_get_pal();
      b.insert(b.end(), pal, pal + 768);
      ok = write_all(f, b);
    }
  } else if (c && ok && (depth == 15 || depth == 16)) {
    RowGrab rg;
    // Three planes of w bytes, red, green, then blue; the extra byte keeps the size above zero.
    std::unique_ptr<uint8_t[]> planes(new (std::nothrow) uint8_t[3 * static_cast<size_t>(w) + 1]);
    if (!planes || !rg.init(BMT_FLAT16, w)) {
      result = -1;
    } else {
      for (int y = 0; ok && y < h; ++y) {
        const uint8_t* p = rg.grab(y);
        for (int x = 0; x < w; ++x)
          rgb_of(static_cast<uint16_t>(p[2 * x] | p[2 * x + 1] << 8), depth == 16, &planes[x], &planes[w + x],
                 &planes[2 * w + x]);
        b.clear();
        // Each plane is encoded by its own call, so a run never crosses from one colour into the
        // next.
        for (int k = 0; k < 3; ++k) PcxEncodeLine(planes.get() + k * w, w, &b);
        ok = write_all(f, b);
      }
    }
  }
  // A write that fails (a full disc, or only at the close) is reported.
  if (std::fclose(f) != 0 || !ok) result = -1;
  return result;
}
