// Fixtures of the rasterizer's tests: a frame in memory, shade tables whose
// colours can be read back, texture pages and golden images.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "3raster/3raster.h"
#include "platform/display.h"

namespace rastertest {

// A frame of 16-bit pixels in memory, the rasterizer's context pointed at it.
struct Frame {
  int w, h;
  std::vector<uint16_t> px;
  Frame(int width, int height, uint16_t fill = 0)
      : w(width), h(height), px(size_t(width) * height, fill) {
    ReciprocalTableBuild();
    RasterSetFrame(reinterpret_cast<uint8_t*>(px.data()), width * 2, width, height,
                   BlendMaskFor(11, 5, 0));
  }
  uint16_t& at(int x, int y) { return px[size_t(y) * w + x]; }
  // '#' where the pixel differs from `fill`, '.' elsewhere, one line per row.
  std::string Mask(uint16_t fill = 0) const {
    std::string s;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) s += px[size_t(y) * w + x] != fill ? '#' : '.';
      s += '\n';
    }
    return s;
  }
  int Count(uint16_t fill = 0) const {
    int n = 0;
    for (uint16_t p : px) n += p != fill;
    return n;
  }
};

// A shade table whose colour is 0x8000 | block << 10 | row << 5 | (texel / 2 & 31):
// tests read block, row and colour index back from a pixel.
inline std::vector<uint8_t> CodedShadeTable() {
  std::vector<uint8_t> t(kShadeTableBytes);
  for (int b = 0; b < 32; ++b)
    for (int r = 0; r < 32; ++r)
      for (int i = 0; i < 128; ++i) {
        uint16_t c = uint16_t(0x8000 | b << 10 | r << 5 | (i & 31));
        size_t off = size_t(b) * 8192 + r * 256 + i * 2;
        t[off] = uint8_t(c);
        t[off + 1] = uint8_t(c >> 8);
      }
  return t;
}
inline int BlockOf(uint16_t c) { return (c >> 10) & 31; }
inline int RowOf(uint16_t c) { return (c >> 5) & 31; }
inline int IndexOf(uint16_t c) { return c & 31; }

// A 64 KB page on a 64 KB boundary (texture pages are addressed that way).
struct Pages {
  std::vector<uint8_t> store;
  uint8_t* base;
  explicit Pages(int n, uint8_t fill = 0) : store(size_t(n + 1) * 65536, fill) {
    auto a = reinterpret_cast<uintptr_t>(store.data());
    base = store.data() + ((65536 - (a & 65535)) & 65535);
  }
  uint8_t& at(int page, int u, int v) { return base[size_t(page) * 65536 + v * 256 + u]; }
};

// Golden images: 64 x 64 BMPs under <source>/<directory>, compared byte for
// byte. With the variable `update` set they are written instead (look at them
// before committing).
inline void ExpectGoldenIn(const char* directory, const char* update, const std::string& name,
                           const std::vector<uint16_t>& px, platform::PixelFormat format) {
  platform::Surface* s = platform::SurfaceCreate(64, 64, format);
  ASSERT_NE(s, nullptr);
  int pitch = 0;
  uint8_t* mem = platform::SurfaceLock(s, &pitch);
  for (int y = 0; y < 64; ++y) std::memcpy(mem + y * pitch, &px[size_t(y) * 64], 128);
  platform::SurfaceUnlock(s);
  const char* src = std::getenv("QM_SOURCE_DIR");
  std::string path = std::string(src ? src : ".") + "/" + directory + "/" + name + ".bmp";
  if (std::getenv(update)) {
    ASSERT_TRUE(platform::SurfaceWriteBmp(s, path.c_str()));
    platform::SurfaceDestroy(s);
    return;
  }
  std::string tmp = (std::filesystem::temp_directory_path() /
                     ("golden_" + std::to_string(::getpid()) + "_" + name + ".bmp"))
                        .string();
  ASSERT_TRUE(platform::SurfaceWriteBmp(s, tmp.c_str()));
  platform::SurfaceDestroy(s);
  auto slurp = [](const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  std::string want = slurp(path), got = slurp(tmp);
  ASSERT_FALSE(want.empty()) << "missing golden image " << path;
  EXPECT_TRUE(want == got) << name << " differs from its golden image; the picture drawn is "
                           << tmp;
  if (want == got) std::filesystem::remove(tmp);
}
inline void ExpectGolden(const std::string& name, const std::vector<uint16_t>& px,
                         platform::PixelFormat format) {
  ExpectGoldenIn("combat/3/3raster/testdata", "RASTER_GOLDEN_UPDATE", name, px, format);
}

}  // namespace rastertest
