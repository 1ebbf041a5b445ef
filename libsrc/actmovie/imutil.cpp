/*
 * Decides whether a video format can be shown on a given canvas and copies its frames there.
 * CheckVideoMediaType is the gate: it looks the subtype up in a table, has CheckBitmapHeader judge
 * the picture header, then compares depth and colour masks with the display's. BlitVideoFrame
 * zooms and clips but moves pixels unconverted, which is why depth and masks must agree exactly.
 * Small helpers turn a header into the library's bitmap type and flags.
 */
#include "actmovie/imutil.h"

#include <algorithm>
#include <cstring>

#include "qm/dbglog.h"

const GUID MEDIATYPE_Video = {0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const GUID FORMAT_VideoInfo = {0x05589F80, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};

namespace {
// The RGB subtypes differ in their first field only, so the rest is written once.
constexpr GUID RgbSubtype(uint32_t d1) {
  return GUID{d1, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
}
const GUID kRgb1 = RgbSubtype(0xE436EB78), kRgb4 = RgbSubtype(0xE436EB79), kRgb24 = RgbSubtype(0xE436EB7D),
           kRgb32 = RgbSubtype(0xE436EB7E), kOverlay = RgbSubtype(0xE436EB7F), kNull = {};

void Log(const char* message, int line) { LogWrite(message, __FILE__, line); }

// Each step clears the lowest set bit, so the loop runs once per bit: 0x07E0 takes six steps.
int BitsSet(uint32_t v) {
  int n = 0;
  for (; v; v &= v - 1) ++n;
  return n;
}
// Shifts the mask down to bit 0, where an unbroken run shares no bit with its successor: 0x07E0
// becomes 0x3F, and 0x3F & 0x40 is 0, while 5 & 6 leaves 4. Zero is refused first because the
// shift loop would never end on it.
bool Contiguous(uint32_t v) {
  if (!v) return false;
  while (!(v & 1)) v >>= 1;
  return (v & (v + 1)) == 0;
}
}  // namespace

const GUID MEDIASUBTYPE_RGB8 = RgbSubtype(0xE436EB7A);
const GUID MEDIASUBTYPE_RGB565 = RgbSubtype(0xE436EB7B);
const GUID MEDIASUBTYPE_RGB555 = RgbSubtype(0xE436EB7C);

// The null row must stay last, since FindVideoSubtype has no other stop; that also means the null
// identifier itself is never found.
const VideoSubtype kVideoSubtypes[] = {
    {&kRgb1, 1, "RGB Monochrome"},         {&kRgb4, 4, "RGB VGA"},
    {&MEDIASUBTYPE_RGB8, 8, "RGB 8"},      {&MEDIASUBTYPE_RGB565, 16, "RGB 565 (16 bit)"},
    {&MEDIASUBTYPE_RGB555, 16, "RGB 555 (16 bit)"}, {&kRgb24, 24, "RGB 24"},
    {&kRgb32, 32, "RGB 32"},               {&kOverlay, 0, "Overlay"},
    {&kNull, 0, "UNKNOWN"},
};

const VideoSubtype* FindVideoSubtype(const GUID& subtype) {
  for (const VideoSubtype* s = kVideoSubtypes; !(*s->subtype == kNull); ++s)
    if (*s->subtype == subtype) return s;
  return nullptr;
}

bool CheckBitmapHeader(const VideoInfoHeader* header) {
  if (!header) return false;
  const BitmapInfoHeader& b = header->bmiHeader;
  // Negative heights are refused too, so the size computed below is positive.
  if (b.biWidth <= 0 || b.biHeight <= 0) return Log("Invalid bitmap dimensions", __LINE__), false;
  if (b.biCompression != BI_RGB && b.biCompression != BI_BITFIELDS)
    return Log("Invalid compression format", __LINE__), false;
  if (b.biCompression == BI_BITFIELDS) {
    if (b.biBitCount != 16 && b.biBitCount != 32) return Log("BI_BITFIELDS not 16/32 bit depth", __LINE__), false;
    for (int i = 0; i < 3; ++i) {
      uint32_t m = header->dwBitMasks[i];
      int n = BitsSet(m);
      // Each colour needs one to eight bits; a 565 layout counts 5, 6 and 5.
      if (n < 1 || n > 8) {
        Log(LogFormat("Bit fields for component %d invalid", i), __LINE__);
        return Log("Bit fields are not valid", __LINE__), false;
      }
      if (!Contiguous(m)) {
        Log(LogFormat("Bit fields for component %d not contiguous", i), __LINE__);
        return Log("Bit fields are not valid", __LINE__), false;
      }
    }
  }
  if (b.biPlanes != 1) return Log("Number of planes not one", __LINE__), false;
  // Rows are rounded up to whole 32-bit words: 321 pixels at 16 bits need 642 bytes and count as
  // 644. The 64-bit arithmetic keeps large dimensions from overflowing, and a header size of 0 is
  // accepted as not stated.
  const int64_t size = (static_cast<int64_t>(b.biWidth) * b.biBitCount + 31) / 32 * 4 * b.biHeight;
  if (b.biSizeImage != 0 && b.biSizeImage != size) return Log("Image size incorrectly set", __LINE__), false;
  if (b.biSize != 40) return Log("Size of BITMAPINFOHEADER wrong", __LINE__), false;
  if (b.biBitCount > 8) {
    if (b.biClrUsed != 0) return Log("Invalid palette entries", __LINE__), false;
  } else {
    if (b.biCompression != BI_RGB) return Log("Palettised video must be BI_RGB", __LINE__), false;
    if (b.biClrUsed > (1u << b.biBitCount)) return Log("Too many colours in palette", __LINE__), false;
    // With biClrUsed left at 0, only 0 important colours pass.
    if (b.biClrImportant > b.biClrUsed) return Log("Too many important colours", __LINE__), false;
  }
  return true;
}

void BitmapHeaderMasks(const VideoInfoHeader* header, uint32_t masks[3]) {
  const BitmapInfoHeader& b = header->bmiHeader;
  if (b.biCompression == BI_BITFIELDS) {
    std::memcpy(masks, header->dwBitMasks, sizeof header->dwBitMasks);
  } else if (b.biBitCount == 16) {
    // A plain 16-bit header means 555, so a 565 picture is recognised only through BI_BITFIELDS
    // and its own masks.
    masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  } else if (b.biBitCount == 24 || b.biBitCount == 32) {
    masks[0] = 0xFF0000, masks[1] = 0x00FF00, masks[2] = 0x0000FF;
  } else {
    masks[0] = masks[1] = masks[2] = 0;
  }
}

HRESULT CheckVideoMediaType(const MovieMediaType* type, int canvasBits, const uint32_t displayMasks[3]) {
  if (!type || !(type->formattype == FORMAT_VideoInfo)) return E_INVALIDARG;
  // Tested before the format block is read, so the header checks never see a null or short one.
  if (type->cbFormat < kVideoInfoHeaderSize || !type->pbFormat) return E_FAIL;
  if (!(type->majortype == MEDIATYPE_Video) || !FindVideoSubtype(type->subtype)) return E_INVALIDARG;
  if (!CheckBitmapHeader(type->pbFormat)) return E_INVALIDARG;
  const int bits = type->pbFormat->bmiHeader.biBitCount;
  // Too shallow a picture gets E_FAIL and too deep a one E_INVALIDARG, so callers can tell the two
  // apart.
  if (bits < canvasBits) return E_FAIL;
  if (bits != canvasBits) return E_INVALIDARG;
  uint32_t masks[3];
  BitmapHeaderMasks(type->pbFormat, masks);
  // An 8-bit picture has all-zero masks, so it passes only if displayMasks are zero as well.
  for (int i = 0; i < 3; ++i)
    if (masks[i] != displayMasks[i]) return E_INVALIDARG;
  return S_OK;
}

int BitmapTypeFromBMIHeader(const BitmapInfoHeader* header) {
  if (header->biBitCount == 8) return BMT_FLAT8;
  if (header->biBitCount == 16) return BMT_FLAT16;
  Log("BitmapTypeFromBMIHeader: unsupported type", __LINE__);
  return 0;
}

int BitmapFlagsFromBMIHeader(const BitmapInfoHeader* header) {
  if (header->biBitCount == 16) return 0x400;
  Log("BitmapFlagsFromBMIHeader: unsupported type", __LINE__);
  return 0;
}

int BitmapBitsPerPixel(const gr_bitmap* bitmap) {
  switch (bitmap->type) {
    case 1: return 1;
    case 3: case 7: return 16;
    case 5: case 8: return 24;
    case 2: case 4: case 6: case 9: return 8;
    default:
      Log("Warning: unrecognised type", __LINE__);
      return 0;
  }
}

void BlitVideoFrame(const uint8_t* source, int sourceWidth, int sourceHeight, uint8_t* canvas, int canvasWidth,
                    int canvasHeight, int canvasRow, const MovieRect* rect, int bitsPerPixel, int mode) {
  if (!source || !canvas || !rect || sourceWidth <= 0 || sourceHeight <= 0 || bitsPerPixel < 8) return;
  const int bytes = bitsPerPixel / 8;
  const int rw = rect->right - rect->left + 1, rh = rect->bottom - rect->top + 1;
  // Corners are inclusive, so 0 to 639 is 640 wide and a 320 x 240 picture in 640 x 480 gets
  // min(2, 2) = 2. The zoom never falls below 1: a picture larger than the rectangle is drawn at
  // full size past its edges, and only the canvas clips it.
  const int n = std::max(1, std::min(rw / sourceWidth, rh / sourceHeight));
  // Source rows are read as tightly packed, so the caller must supply them without padding.
  const size_t sourceRow = static_cast<size_t>(sourceWidth) * bytes;
  // Every path places rows at the canvas's row length and clips to the canvas,
  // so a rectangle that leaves it, or a canvas whose rows are padded, is safe.
  const int x0 = rect->left;
  // With the left edge at -3, width 320, zoom 2 and a 640-wide canvas, columns 0 to 636 are drawn,
  // and firstSx = 3 / 2 = 1 is the first source pixel in view.
  const int firstX = std::max(0, x0), lastX = std::min(canvasWidth, x0 + sourceWidth * n);  // exclusive
  if (firstX >= lastX) return;
  const int firstSx = (firstX - x0) / n;
  const size_t span = static_cast<size_t>(lastX - firstX) * bytes;
  for (int sy = 0; sy < sourceHeight; ++sy) {
    const int y = rect->top + sy * n;
    // Later rows lie lower still, so the loop can end here, whereas a row above the canvas is
    // merely skipped because the next may be visible.
    if (y >= canvasHeight) break;
    if (y + n <= 0) continue;
    const uint8_t* src = source + sourceRow * (mode & kBlitBottomUp ? sourceHeight - 1 - sy : sy);
    uint8_t* written = nullptr;
    for (int k = 0; k < n; ++k) {
      const int dy = y + k;
      if (dy < 0 || dy >= canvasHeight) continue;
      if (k > 0 && (mode & kBlitSkipRows)) break;
      uint8_t* dst = canvas + static_cast<ptrdiff_t>(dy) * canvasRow + static_cast<size_t>(firstX) * bytes;
      // Repeats of a zoomed row are copied from the first visible one on the canvas, so the
      // stretching is done once per source row.
      if (written) {
        std::memcpy(dst, written, span);
        continue;
      }
      written = dst;
      if (n == 1) {
        std::memcpy(dst, src + static_cast<size_t>(firstSx) * bytes, span);
      } else if (n == 2 && bytes == 2 && (firstX - x0) % 2 == 0 && (lastX - firstX) % 2 == 0) {
        // Each 16-bit pixel written twice as one 32-bit word.
        const uint16_t* s = reinterpret_cast<const uint16_t*>(src) + firstSx;
        const int count = (lastX - firstX) / 2;
        for (int i = 0; i < count; ++i) {
          uint32_t p = s[i];
          // 0x1234 becomes 0x12341234; the halves are equal, so byte order does not matter. The
          // even-offset and even-width conditions ensure that clipping never splits such a pair.
          p |= p << 16;
          std::memcpy(dst + 4 * i, &p, 4);
        }
      } else {
        // Handles the remaining zooms, depths and odd clips pixel by pixel: at zoom 3, columns 0
        // to 2 take source pixel 0 and column 3 takes pixel 1.
        for (int x = firstX; x < lastX; ++x)
          std::memcpy(dst + static_cast<size_t>(x - firstX) * bytes, src + static_cast<size_t>((x - x0) / n) * bytes,
                      bytes);
      }
    }
  }
}
