// BMP files of surfaces: 8-bit with the palette; 15/16-bit as 16-bit
// BI_BITFIELDS with the surface's masks. Rows bottom-up, padded to 4 bytes.
#include <cstdio>
#include <cstring>
#include <vector>

#include "core.h"

namespace platform {
namespace {

// Builds a whole BMP in a byte vector and then writes it in one go. The Put helpers emit the low
// byte first whatever the host's byte order, and SurfaceWriteBmp uses them for the headers, the
// masks and the 16-bit pixels. Sizes and offsets are worked out before anything is appended, so
// the header fields must agree with what is pushed afterwards.
void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

}  // namespace

bool SurfaceWriteBmp(Surface* surface, const char* path) {
  if (!surface || !path) return false;
  const bool indexed = surface->format == PixelFormat::Indexed8;
  const uint32_t bytesPerPixel = indexed ? 1 : 2;
  const uint32_t width = static_cast<uint32_t>(surface->width);
  const uint32_t height = static_cast<uint32_t>(surface->height);
  // Rounds up to a multiple of 4: an indexed row of 5 pixels takes (5 + 3) & ~3 = 8 bytes.
  const uint32_t row = (width * bytesPerPixel + 3) & ~3u;
  const uint32_t extra = indexed ? 256 * 4 : 3 * 4;  // palette or the three masks
  // File header, info header, then palette or masks: 1078 for indexed surfaces, 66 for the others.
  const uint32_t offset = 14 + 40 + extra;
  const uint32_t imageSize = row * height;

  std::vector<uint8_t> out;
  out.reserve(offset + imageSize);
  out.push_back('B');
  out.push_back('M');
  Put32(out, offset + imageSize);
  Put32(out, 0);
  Put32(out, offset);
  Put32(out, 40);
  Put32(out, width);
  Put32(out, height);  // positive: bottom-up
  Put16(out, 1);
  Put16(out, indexed ? 8 : 16);
  Put32(out, indexed ? 0 : 3);  // BI_RGB, BI_BITFIELDS
  Put32(out, imageSize);
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, indexed ? 256 : 0);
  Put32(out, 0);
  if (indexed) {
    for (const PaletteEntry& e : surface->palette) {
      out.push_back(e.b);
      out.push_back(e.g);
      out.push_back(e.r);
      // Palette entries are four bytes, blue first, with the last one reserved as zero.
      out.push_back(0);
    }
  } else if (surface->format == PixelFormat::Rgb555) {
    Put32(out, 0x7C00);
    Put32(out, 0x03E0);
    Put32(out, 0x001F);
  } else {
    Put32(out, 0xF800);
    Put32(out, 0x07E0);
    Put32(out, 0x001F);
  }
  // Testing before the decrement visits height-1 down to 0 without the unsigned counter wrapping
  // into the body, and a height of 0 writes no rows.
  for (uint32_t y = height; y-- > 0;) {
    const uint8_t* src = surface->pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(surface->pitch);
    if (indexed) {
      out.insert(out.end(), src, src + width);
    } else {
      for (uint32_t x = 0; x < width; ++x) {
        uint16_t pixel;
        std::memcpy(&pixel, src + 2 * x, 2);
        Put16(out, pixel);
      }
    }
    out.insert(out.end(), row - width * bytesPerPixel, 0);
  }

  std::FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  // fclose comes first in the expression so that the file is closed even after a short write. Its
  // result counts because buffered bytes may fail to reach the disk only here.
  ok = (std::fclose(f) == 0) && ok;
  // A partly written file is not left behind.
  if (!ok) std::remove(path);
  return ok;
}

}  // namespace platform
