/*
 * Builds the menu picture from layers and converts it for a 16-bit surface, redoing just the cells
 * marked in the current page's dirty map. A frame needs this order: MenuPointerMark, one of the
 * two tile compositions, MenuComposeText, MenuOverlaysDraw, MenuPresent. Each stage draws over the
 * result of the one before, and presenting clears the marks and switches the page. All of them
 * share g_draw, whose pointers lead into g_store, so MenuBuffersAllocate has to come first.
 * Setting the tile map or sheet and clearing text or picture cells mark nothing dirty; the caller
 * does that.
 */
#include "5menu/5menudraw.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "0math/0math.h"
#include "0vga/0vga.h"

namespace {

MenuBuffers g_draw{};
// Owns the memory behind g_draw's six pointers, in the order background, backing, composed, text,
// tiles, sheet.
std::vector<uint8_t> g_store[6];
// The tile sheet's colours packed 3 bytes a pixel, and per tile row whether
// all 16 pixels are colours blended over the picture (no shadow, none
// empty): such rows are averaged 8 bytes at a time.
std::vector<uint8_t> g_tileRgb;
// Indexed by tile * 16 + row and filled by MenuTilesConvert.
uint8_t g_tileRowBlends[256 * 16];

// The bytes' floor averages of two words, exactly (a + b) / 2 per byte.
inline uint64_t Average(uint64_t a, uint64_t b) { return (a & b) + (((a ^ b) >> 1) & 0x7F7F7F7F7F7F7F7Full); }

// First byte of a cell in a 640-wide, 3-byte picture. Cell 41 is column 1 of row 1, so its offset
// is 16 * 640 * 3 + 48 = 30768.
uint8_t* Cell(uint8_t* picture, int cell) {
  return picture + size_t(cell / kMenuCellsX) * 16 * kMenuWidth * 3 + size_t(cell % kMenuCellsX) * 16 * 3;
}

// Rebuilds each dirty cell from one source: a picture tile if there is one, else the bare
// background, else a decoration tile over the background. The dirty marks are only read here,
// because the text and present stages still need them.
template <bool Blend>
void Compose() {
  MenuBuffers& d = g_draw;
  const uint8_t* dirty = d.dirty[d.page];
  for (int cell = 0; cell < kMenuCells; ++cell) {
    if (!dirty[cell]) continue;
    uint8_t* out = Cell(d.composed, cell);
    uint8_t* bg = Cell(d.background, cell);
    int p = d.pictureMap[cell];
    int t = d.tileMap[cell];
    if (p && d.sheet && d.sheetWidth > 0) {
      // Map entries count from 1, as 0 means no picture tile. A sheet tile row takes sheetWidth *
      // 768 bytes, so with a sheet 10 tiles wide entry 13 gives k = 12, column 2 of row 1, at byte
      // 96 + 7680.
      int k = p - 1;
      const uint8_t* src =
          d.sheet + size_t(k % d.sheetWidth) * 48 + size_t(k / d.sheetWidth) * size_t(d.sheetWidth) * 768;
      for (int r = 0; r < 16; ++r)
        std::memcpy(out + size_t(r) * kMenuWidth * 3, src + size_t(r) * size_t(d.sheetWidth) * 48, 48);
      continue;
    }
    if (!t) {
      for (int r = 0; r < 16; ++r)
        std::memcpy(out + size_t(r) * kMenuWidth * 3, bg + size_t(r) * kMenuWidth * 3, 48);
      continue;
    }
    // The sheet holds 16 x 16 tiles of 4-byte pixels: 64 bytes across a tile, 1024 a pixel row,
    // 16384 a tile row. Tile 18 therefore starts at 128 + 16384.
    const uint8_t* tile = d.tiles + size_t(t % 16) * 64 + size_t(t / 16) * 16384;
    for (int r = 0; r < 16; ++r) {
      const uint8_t* tp = tile + size_t(r) * 1024;
      const uint8_t* b = bg + size_t(r) * kMenuWidth * 3;
      uint8_t* o = out + size_t(r) * kMenuWidth * 3;
      // This shortcut gives the same bytes as the pixel loop below, since both round the average
      // down. It needs the whole row to be colours, because a shadow or an empty pixel must not be
      // averaged.
      if (Blend && g_tileRowBlends[t * 16 + r] && !g_tileRgb.empty()) {
        const uint8_t* c = g_tileRgb.data() + (size_t((t / 16) * 16 + r) * 256 + size_t(t % 16) * 16) * 3;
        // 16 pixels of 3 bytes are 48 bytes, exactly six words; memcpy is used because the rows
        // need not be aligned to 8.
        for (int k = 0; k < 48; k += 8) {
          uint64_t wc, wb;
          std::memcpy(&wc, c + k, 8);
          std::memcpy(&wb, b + k, 8);
          wc = Average(wc, wb);
          std::memcpy(o + k, &wc, 8);
        }
        continue;
      }
      for (int c = 0; c < 16; ++c, tp += 4, b += 3, o += 3) {
        // A nonzero first byte is a shadow, which scales the background by a / 255: with a = 100 a
        // channel of 200 becomes 78.
        int a = tp[0];
        if (a) {
          o[0] = uint8_t(b[0] * a / 255);
          o[1] = uint8_t(b[1] * a / 255);
          o[2] = uint8_t(b[2] * a / 255);
        } else if (Blend ? (tp[1] | tp[2] | tp[3]) : (tp[1] && tp[2] && tp[3])) {
          if (Blend) {
            o[0] = uint8_t((tp[1] + b[0]) / 2);
            o[1] = uint8_t((tp[2] + b[1]) / 2);
            o[2] = uint8_t((tp[3] + b[2]) / 2);
          } else {
            o[0] = tp[1];
            o[1] = tp[2];
            o[2] = tp[3];
          }
        } else {
          o[0] = b[0];
          o[1] = b[1];
          o[2] = b[2];
        }
      }
    }
  }
}

}  // namespace

MenuBuffers& MenuDraw() { return g_draw; }

// Gives all six buffers zeroed memory, also on a repeated call, which wipes what they held. The
// maps, palette and page in g_draw are left as they are.
void MenuBuffersAllocate() {
  const size_t sizes[6] = {kMenuPictureBytes, kMenuPictureBytes, kMenuPictureBytes,
                           size_t(1280) * 960, size_t(256) * 256 * 4, kMenuPictureBytes};
  for (int i = 0; i < 6; ++i) g_store[i].assign(sizes[i], 0);
  // The pointers are taken only after the assigns, which may move the storage.
  g_draw.background = g_store[0].data();
  g_draw.backing = g_store[1].data();
  g_draw.composed = g_store[2].data();
  g_draw.text = g_store[3].data();
  g_draw.tiles = g_store[4].data();
  g_draw.sheet = g_store[5].data();
}

// Afterwards the pointers are null. The compositions, MenuTilesConvert and MenuBackgroundDither do
// not test for that, so they must not run until the buffers are allocated again.
void MenuBuffersRelease() {
  for (std::vector<uint8_t>& v : g_store) {
    // clear() alone would keep the capacity; shrink_to_fit() asks for the memory back.
    v.clear();
    v.shrink_to_fit();
  }
  g_tileRgb.clear();
  g_tileRgb.shrink_to_fit();
  g_draw.background = g_draw.backing = g_draw.composed = g_draw.text = g_draw.tiles = g_draw.sheet = nullptr;
}

void MenuPaletteBuild(const uint8_t* pal) {
  for (int i = 0; i < 256; ++i) {
    uint32_t r = pal[i * 3], g = pal[i * 3 + 1], b = pal[i * 3 + 2];
    // Ten bits a channel leave room for four samples added together: 4 * 255 = 1020 still fits
    // below 1024, so no channel carries into the next.
    g_draw.paletteSum[i] = r | g << 10 | b << 20;
    g_draw.palettePlain[i] = r | g << 8 | b << 16;
  }
}

// Takes screen pixels and rounds outward, so a cell more than needed may be marked but none too
// few. With x = 24 and w = 24, cx is 1 and nx is 1 + 1 + 1 = 3: cells 1 to 3, pixels 16 to 63.
void MenuMarkDirty(int x, int y, int w, int h) {
  int cx = x / 16, cy = y / 16;
  int nx = w / 16 + 1 + (x % 16 ? 1 : 0);
  int ny = h / 16 + 1 + (y % 16 ? 1 : 0);
  // Cells left of the screen are taken off the count: x = -20 with w = 24 gives cx = -1 and nx =
  // 3, which becomes two cells from 0. An area wholly outside ends with a count of 0 or less, and
  // the loops do nothing.
  if (cx < 0) {
    nx += cx;
    cx = 0;
  }
  if (cy < 0) {
    ny += cy;
    cy = 0;
  }
  nx = std::min(nx, kMenuCellsX - cx);
  ny = std::min(ny, kMenuCellsY - cy);
  for (int r = 0; r < ny; ++r)
    for (int c = 0; c < nx; ++c) {
      int cell = (cy + r) * kMenuCellsX + cx + c;
      // Both pages are marked because each is converted on its own turn and would otherwise keep
      // the old content.
      g_draw.dirty[0][cell] = g_draw.dirty[1][cell] = 1;
    }
}

void MenuDirtyAll() {
  std::memset(g_draw.dirty, 1, sizeof g_draw.dirty);
}

// Coordinates are text samples, 1280 x 960, so twice the screen pixels that MenuMarkDirty takes.
void MenuTextClear(int x, int y, int w, int h) {
  if (!g_draw.text) return;
  int x0 = std::max(0, x), y0 = std::max(0, y);
  int x1 = std::min(1280, x + w), y1 = std::min(960, y + h);
  for (int r = y0; r < y1; ++r)
    if (x1 > x0) std::memset(g_draw.text + size_t(r) * 1280 + size_t(x0), 0, size_t(x1 - x0));
}

// Takes cells, not pixels. A cleared cell falls back to its decoration tile or the background when
// next composed.
void MenuPictureClear(int cx, int cy, int cw, int ch) {
  for (int r = std::max(0, cy); r < std::min(kMenuCellsY, cy + ch); ++r)
    for (int c = std::max(0, cx); c < std::min(kMenuCellsX, cx + cw); ++c) g_draw.pictureMap[r * kMenuCellsX + c] = 0;
}

// Reads a full 256 x 256 sheet of 3-byte pixels and fills three things Compose relies on: the
// packed copy, the row flags and the 4-byte tiles. They must stay in step, so the sheet is
// replaced only through here.
void MenuTilesConvert(const uint8_t* rgb) {
  g_tileRgb.assign(rgb, rgb + kMenuTilesBytes);
  for (int t = 0; t < 256; ++t)
    for (int r = 0; r < 16; ++r) {
      // One shadow or black pixel sends the whole row to the pixel loop.
      bool all = true;
      for (int c = 0; c < 16 && all; ++c) {
        const uint8_t* s = rgb + (size_t((t / 16) * 16 + r) * 256 + size_t(t % 16) * 16 + size_t(c)) * 3;
        bool shadow = s[0] == 0 && s[1] != 0 && s[2] == 0;
        all = !shadow && (s[0] | s[1] | s[2]);
      }
      g_tileRowBlends[t * 16 + r] = all;
    }
  for (int i = 0; i < 65536; ++i) {
    const uint8_t* s = rgb + size_t(i) * 3;
    uint8_t* o = g_draw.tiles + size_t(i) * 4;
    if (s[0] == 0 && s[1] != 0 && s[2] == 0) {
      // The shadow's strength is stored inverted, as the share of background kept: a green of 200
      // gives 55, so 55 / 255 of the picture remains.
      o[0] = uint8_t(255 - s[1]);
      o[1] = o[2] = o[3] = 0;
    } else {
      o[0] = 0;
      o[1] = s[0];
      o[2] = s[1];
      o[3] = s[2];
    }
  }
}

// The message starts with its verb and names no subject.
std::string MenuTileMapCheck(size_t size) {
  if (size == size_t(kMenuCells)) return {};
  return "is " + std::to_string(size) + " bytes, not the " + std::to_string(kMenuCells) +
         " of a tile map (one a cell)";
}

void MenuTileMapSet(const uint8_t* map) {
  if (map)
    std::memcpy(g_draw.tileMap, map, kMenuCells);
  else
    std::memset(g_draw.tileMap, 0, kMenuCells);
}

void MenuSheetSet(const uint8_t* rgb, size_t bytes, int w, int h) {
  // A tile is 16 * 16 * 3 = 768 bytes. The copy takes the smallest of the bytes given, the bytes
  // the size calls for and the buffer, which holds 1200 tiles; the rest stays zero.
  size_t need = size_t(std::max(0, w)) * size_t(std::max(0, h)) * 768;
  g_draw.sheetWidth = w;
  g_draw.sheetHeight = h;
  if (!g_draw.sheet) return;
  std::memset(g_draw.sheet, 0, kMenuPictureBytes);
  std::memcpy(g_draw.sheet, rgb, std::min({bytes, need, kMenuPictureBytes}));
}

// Adds noise smaller than one step of the target format, so that cutting the low bits later turns
// shades into a pattern instead of bands. With 5 bits the mask is 7: a value of 4 gets 0 to 7
// added and reaches the next step, 8, in half the cases. It works in place, so a second call on
// the same picture adds noise again.
void MenuBackgroundDither(int nr, int ng, int nb) {
  int mr = 255 >> nr, mg = 255 >> ng, mb = 255 >> nb;
  RandomSeed(0);
  uint8_t* p = g_draw.background;
  for (int i = 0; i < kMenuWidth * kMenuHeight; ++i, p += 3) {
    // One random number serves all three channels, each taking different bits of it.
    int r = RandomInt();
    p[0] = uint8_t(std::min(255, p[0] + (r & mr)));
    p[1] = uint8_t(std::min(255, p[1] + ((r >> 6) & mg)));
    p[2] = uint8_t(std::min(255, p[2] + ((r >> 12) & mb)));
  }
}

void MenuComposeOpaque() { Compose<false>(); }
void MenuComposeBlend() { Compose<true>(); }

// Averages each 2 x 2 block of text samples into one picture pixel. It must run once after each
// composition, since samples of 0 take the colour already in the composed picture, and a second
// run would thicken half-covered edges.
void MenuComposeText() {
  MenuBuffers& d = g_draw;
  const uint8_t* dirty = d.dirty[d.page];
  // The palette's sums with entry 0 standing for the picture's own pixel,
  // set per pixel, so that the four samples add without a branch each.
  uint32_t sums[256];
  std::memcpy(sums, d.paletteSum, sizeof sums);
  // Runs of dirty cells along a cell row are done a picture row at a time;
  // most rows of a menu hold no text, so each 8 pixels (two text rows of 16
  // samples) are tested at once first.
  for (int cy = 0; cy < kMenuCellsY; ++cy) {
    const uint8_t* cells = dirty + cy * kMenuCellsX;
    for (int cx = 0; cx < kMenuCellsX;) {
      if (!cells[cx]) {
        ++cx;
        continue;
      }
      int end = cx;
      while (end < kMenuCellsX && cells[end]) ++end;
      for (int y = cy * 16; y < cy * 16 + 16; ++y) {
        const uint8_t* t0 = d.text + size_t(2 * y) * 1280;
        const uint8_t* t1 = t0 + 1280;
        for (int x8 = cx * 16; x8 < end * 16; x8 += 8) {
          // Eight picture pixels cover 16 samples in each of two text rows, 32 bytes in all.
          uint64_t bits[4];
          std::memcpy(bits, t0 + 2 * x8, 16);
          std::memcpy(bits + 2, t1 + 2 * x8, 16);
          if (!(bits[0] | bits[1] | bits[2] | bits[3])) continue;
          uint8_t* o = d.composed + (size_t(y) * kMenuWidth + size_t(x8)) * 3;
          for (int x = x8; x < x8 + 8; ++x, o += 3) {
            uint8_t s0 = t0[2 * x], s1 = t0[2 * x + 1], s2 = t1[2 * x], s3 = t1[2 * x + 1];
            if (!(s0 | s1 | s2 | s3)) continue;
            sums[0] = uint32_t(o[0]) | uint32_t(o[1]) << 10 | uint32_t(o[2]) << 20;
            // Two samples with red 200 and two empty ones over a red of 100 add up to 600, and the
            // shift by 2 makes that 150.
            uint32_t sum = sums[s0] + sums[s1] + sums[s2] + sums[s3];
            o[0] = uint8_t((sum & 1023) >> 2);
            o[1] = uint8_t((sum >> 10 & 1023) >> 2);
            o[2] = uint8_t((sum >> 20 & 1023) >> 2);
          }
        }
      }
      cx = end;
    }
  }
}

namespace {
template <int GreenBits>
uint16_t Pack(uint32_t r, uint32_t g, uint32_t b) {
  // Low bits are cut, not rounded: 255, 128, 8 becomes 0xFC01 in 5-6-5 and 0x7E01 in 5-5-5.
  return GreenBits == 6 ? uint16_t((r & 0xF8) << 8 | (g & 0xFC) << 3 | b >> 3)
                        : uint16_t((r & 0xF8) << 7 | (g & 0xF8) << 2 | b >> 3);
}

// Four pixels (12 bytes) at a time through three word loads; spans are
// whole cells, so a multiple of four.
template <int GreenBits>
void ConvertSpan(const uint8_t* s, uint16_t* o, int n) {
  int x = 0;
  for (; x + 4 <= n; x += 4, s += 12) {
    uint32_t w[3];
    std::memcpy(w, s, 12);
    // The shifts expect the first byte in memory to be the lowest of the word: w[0] holds pixel 0
    // and the red of pixel 1.
    o[x] = Pack<GreenBits>(w[0] & 255, w[0] >> 8 & 255, w[0] >> 16 & 255);
    o[x + 1] = Pack<GreenBits>(w[0] >> 24, w[1] & 255, w[1] >> 8 & 255);
    o[x + 2] = Pack<GreenBits>(w[1] >> 16 & 255, w[1] >> 24, w[2] & 255);
    o[x + 3] = Pack<GreenBits>(w[2] >> 8 & 255, w[2] >> 16 & 255, w[2] >> 24);
  }
  for (; x < n; ++x, s += 3) {
    if (GreenBits == 6)
      o[x] = uint16_t((s[0] & 0xF8) << 8 | (s[1] & 0xFC) << 3 | s[2] >> 3);
    else
      o[x] = uint16_t((s[0] & 0xF8) << 7 | (s[1] & 0xF8) << 2 | s[2] >> 3);
  }
}
}  // namespace

// The page switches on every call, but marks are cleared only if the cells were really converted.
// Otherwise they wait for this page's next turn.
void MenuPresentTo(uint16_t* surface, int pitch, int greenBits) {
  MenuBuffers& d = g_draw;
  uint8_t* dirty = d.dirty[d.page];
  if (surface && (greenBits == 6 || greenBits == 5)) {
    // Runs of dirty cells along a cell row are converted a picture row at a
    // time, so that a full redraw converts whole rows.
    for (int cy = 0; cy < kMenuCellsY; ++cy) {
      const uint8_t* row = dirty + cy * kMenuCellsX;
      for (int cx = 0; cx < kMenuCellsX;) {
        if (!row[cx]) {
          ++cx;
          continue;
        }
        int end = cx;
        while (end < kMenuCellsX && row[end]) ++end;
        int x0 = cx * 16, n = (end - cx) * 16;
        for (int y = cy * 16; y < cy * 16 + 16; ++y) {
          const uint8_t* s = d.composed + (size_t(y) * kMenuWidth + size_t(x0)) * 3;
          uint16_t* o = surface + size_t(y) * size_t(pitch) + size_t(x0);
          if (greenBits == 6)
            ConvertSpan<6>(s, o, n);
          else
            ConvertSpan<5>(s, o, n);
        }
        cx = end;
      }
    }
    // Only this page's map is cleared; the other page still has to receive the same cells.
    std::memset(dirty, 0, kMenuCells);
  }
  d.page ^= 1;
}

void MenuPresent() {
  PixelFormat f{};
  VideoGetPixelFormat(&f);
  if (VideoLock()) {
    // A screen smaller than the picture gets nothing, as the conversion does not clip. A format
    // without 5 red and 5 blue bits passes 0 green bits, which also writes nothing.
    if (VideoWidth() >= kMenuWidth && VideoHeight() >= kMenuHeight)
      MenuPresentTo(VideoBuffer(), VideoPitch(), f.redBits == 5 && f.blueBits == 5 ? f.greenBits : 0);
    else
      g_draw.page ^= 1;
    VideoUnlock();
  } else {
    // The page switches even when the lock fails, so each call counts as one turn.
    g_draw.page ^= 1;
  }
}

void MenuSyncPages() {
  if (!VideoLock()) return;
  if (VideoLockPrimary()) {
    uint16_t* back = VideoBuffer();
    const uint16_t* front = VideoPrimaryBuffer();
    int rows = std::min(VideoHeight(), kMenuHeight);
    // With one and the same buffer there is nothing to copy. Rows are copied singly because the
    // two pitches may differ; a pixel is 2 bytes.
    if (back && front && back != front)
      for (int y = 0; y < rows; ++y)
        std::memcpy(back + size_t(y) * size_t(VideoPitch()), front + size_t(y) * size_t(VideoPrimaryPitch()),
                    size_t(VideoWidth()) * 2);
    VideoUnlockPrimary();
  }
  VideoUnlock();
}

// Gives 1 only on a coloured tile pixel; shadows, empty pixels, cells without a tile and points
// off the screen give 0. Picture tiles are not looked at.
int MenuTileOpaqueAt(int x, int y) {
  if (x < 0 || y < 0 || x >= kMenuWidth || y >= kMenuHeight || !g_draw.tiles) return 0;
  int t = g_draw.tileMap[(y / 16) * kMenuCellsX + x / 16];
  if (!t) return 0;
  const uint8_t* p = g_draw.tiles + size_t(t % 16) * 64 + size_t(t / 16) * 16384 + size_t(y % 16) * 1024 +
                     size_t(x % 16) * 4;
  return p[0] == 0 && (p[1] || p[2] || p[3]) ? 1 : 0;
}

// ---- popups' tiles ----

void MenuTilesDim() {
  MenuBuffers& d = g_draw;
  for (int cell = 0; cell < kMenuCells; ++cell) {
    uint8_t& t = d.tileMap[cell];
    // Tiles already at 128 or above are skipped, so a second call changes nothing and the byte
    // cannot overflow.
    if (t && t < 128) {
      t = uint8_t(t + 128);
      d.dirty[0][cell] = d.dirty[1][cell] = 1;
    }
  }
}

// Undoes MenuTilesDim for tiles below 128: 3 became 131 and returns to 3. Without a dimming before
// it, the screen's own low tiles would be wiped as if they were the popup's.
void MenuTilesUndim() {
  MenuBuffers& d = g_draw;
  for (int cell = 0; cell < kMenuCells; ++cell) {
    uint8_t& t = d.tileMap[cell];
    if (!t) continue;
    // The popup's own tiles (1 to 128) go; the dimmed ones come back.
    t = t > 128 ? uint8_t(t - 128) : 0;
    d.dirty[0][cell] = d.dirty[1][cell] = 1;
  }
}

// ---- cursor and overlays ----

namespace {

// The pixels are borrowed, so they must stay valid until MenuOverlaysDraw has run. For an overlay
// that replaces the cursor, x and y are not used.
struct Overlay {
  int x, y, width, height, rowLength;
  bool replacesCursor, alwaysDirty;
  const uint8_t* pixels;
};
Overlay g_overlays[kMenuOverlays];
int g_overlayCount = 0;
// A width of 0 means there is no cursor to wipe.
int g_cursorX = 0, g_cursorY = 0, g_cursorW = 0, g_cursorH = 0;  // the last drawn cursor

// Palette pixels copied into the composed picture, clipped to the screen;
// 0 is transparent.
void Blit(const uint8_t* src, int rowLength, int x, int y, int w, int h) {
  MenuBuffers& d = g_draw;
  if (!src || !d.composed) return;
  for (int r = 0; r < h; ++r) {
    int sy = y + r;
    if (sy < 0 || sy >= kMenuHeight) continue;
    for (int c = 0; c < w; ++c) {
      int sx = x + c;
      if (sx < 0 || sx >= kMenuWidth) continue;
      uint8_t v = src[size_t(r) * size_t(rowLength) + size_t(c)];
      if (!v) continue;
      uint32_t rgb = d.palettePlain[v];
      uint8_t* o = d.composed + (size_t(sy) * kMenuWidth + size_t(sx)) * 3;
      o[0] = uint8_t(rgb);
      o[1] = uint8_t(rgb >> 8);
      o[2] = uint8_t(rgb >> 16);
    }
  }
}

void CursorPlace(int shape, int mx, int my, int* x, int* y) {
  *x = mx - (shape == 1 ? 8 : 0);
  *y = my - (shape == 1 ? 7 : 0);
}

const Overlay* CursorOverlay() {
  const Overlay* last = nullptr;
  for (int i = 0; i < g_overlayCount; ++i)
    if (g_overlays[i].replacesCursor) last = &g_overlays[i];
  return last;
}

}  // namespace

void MenuOverlayAdd(int x, int y, int width, int height, const uint8_t* pixels, int rowLength,
                    bool replacesCursor, bool alwaysDirty) {
  // When the list is full, a further overlay is dropped without notice.
  if (g_overlayCount >= kMenuOverlays) return;
  g_overlays[g_overlayCount++] = Overlay{x, y, width, height, rowLength, replacesCursor, alwaysDirty, pixels};
}

void MenuOverlayClear() { g_overlayCount = 0; }
int MenuOverlayCount() { return g_overlayCount; }

void MenuPointerMark(int shape, int mx, int my) {
  // The cells under the last cursor and the new one are composed again
  // before anything is drawn over them, so that no old cursor stays behind.
  if (g_cursorW) MenuMarkDirty(g_cursorX, g_cursorY, g_cursorW, g_cursorH);
  for (int i = 0; i < g_overlayCount; ++i) {
    const Overlay& o = g_overlays[i];
    if (o.replacesCursor) continue;
    // An overlay with pixels that is not alwaysDirty marks nothing, so its caller marks the area
    // when it changes. One without pixels draws nothing and serves only to have its area composed
    // again.
    if (!o.pixels || o.alwaysDirty) MenuMarkDirty(o.x, o.y, o.width, o.height);
  }
  if (const Overlay* o = CursorOverlay()) {
    MenuMarkDirty(mx, my, o->width, o->height);
  } else if (shape >= 0) {
    int x, y;
    CursorPlace(shape, mx, my, &x, &y);
    MenuMarkDirty(x, y, kMenuCursorWidth, kMenuCursorHeight);
  }
}

// Draws overlays in the order added, so later ones cover earlier ones, and the cursor on top. The
// cursor's rectangle is kept for the next MenuPointerMark to wipe.
void MenuOverlaysDraw(int shape, int mx, int my, const uint8_t* fontPixels, size_t fontPixelCount) {
  for (int i = 0; i < g_overlayCount; ++i) {
    const Overlay& o = g_overlays[i];
    if (!o.replacesCursor) Blit(o.pixels, o.rowLength, o.x, o.y, o.width, o.height);
  }
  if (const Overlay* o = CursorOverlay()) {
    g_cursorX = mx;
    g_cursorY = my;
    g_cursorW = o->width;
    g_cursorH = o->height;
    Blit(o->pixels, o->rowLength, mx, my, o->width, o->height);
    return;
  }
  if (shape < 0) {
    g_cursorW = g_cursorH = 0;
    return;
  }
  CursorPlace(shape, mx, my, &g_cursorX, &g_cursorY);
  g_cursorW = kMenuCursorWidth;
  g_cursorH = kMenuCursorHeight;
  // The shape's block: row 424 of the font image, column 32 x shape; a shape
  // outside the image's width or rows draws nothing.
  size_t at = size_t(kMenuCursorImageRow) * 640 + size_t(32) * size_t(shape);
  // Shape 19 is the last that fits: 32 * 19 + 24 = 632. The second test makes sure the block's
  // last row ends inside the image.
  if (!fontPixels || 32 * shape + kMenuCursorWidth > 640 ||
      at + size_t(kMenuCursorHeight - 1) * 640 + kMenuCursorWidth > fontPixelCount)
    return;
  Blit(fontPixels + at, 640, g_cursorX, g_cursorY, kMenuCursorWidth, kMenuCursorHeight);
}

// Draws a one-pixel frame with the filled part from the left and the empty part after it. Each
// inner row is 1 + f + (w - 2 - f) + 1 = w bytes; a bar 102 wide at 30 of 120 fills 30 * 100 / 120
// = 25 pixels.
void MenuBarBitmap(uint8_t* buffer, int w, int h, int value, int maximum, bool lit) {
  if (!buffer || w < 2 || h < 2) return;
  const uint8_t add = lit ? 48 : 0;
  // A maximum of 0 or a value outside 0..maximum fills nothing or all, never
  // past the bar.
  int f = maximum > 0 ? int(int64_t(value) * (w - 2) / maximum) : 0;
  // A negative value or one above the maximum would otherwise give memset a length outside the
  // row.
  f = std::clamp(f, 0, w - 2);
  std::memset(buffer, 62 + add, size_t(w));
  for (int y = 1; y < h - 1; ++y) {
    uint8_t* row = buffer + size_t(y) * size_t(w);
    row[0] = uint8_t(50 + add);
    std::memset(row + 1, 56 + add, size_t(f));
    std::memset(row + 1 + f, 24 + add, size_t(w - 2 - f));
    row[w - 1] = uint8_t(62 + add);
  }
  std::memset(buffer + size_t(h - 1) * size_t(w), 50 + add, size_t(w));
}

void MenuFillBitmap(uint8_t* buffer, int w, int h, int colour, bool lit) {
  if (!buffer || w <= 0 || h <= 0) return;
  // The sum wraps at 256: colour 90 lit gives 258, so 2. Colour 96 unlit gives 0, which is
  // transparent when drawn as an overlay.
  std::memset(buffer, (colour + 160 + (lit ? 8 : 0)) & 255, size_t(w) * size_t(h));
}
