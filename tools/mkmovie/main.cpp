// mkmovie: writes the demo intro movie, zfk's five demo movies, or reads the
// frame-number marker back from a dumped frame.
//   mkmovie <out.avi>
//   mkmovie --zfk <dir>         <dir>/movies/<name>.rpl for zfk's five movies
//   mkmovie --marker <zoom> <frame.bmp>...  prints each frame's number, or -1
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pictures.h"
#include "writer.h"

namespace {

uint32_t Le(const std::vector<uint8_t>& b, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | b[at + i];
  return v;
}

int Marker(const char* path, int zoom) {
  // Read whole in one go: dumps are read by the hundred in the e2e runs.
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  std::vector<uint8_t> b(f ? static_cast<size_t>(f.tellg()) : 0);
  f.seekg(0);
  f.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size()));
  if (!f) b.clear();
  if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') {
    std::fprintf(stderr, "mkmovie: %s: not a BMP file\n", path);
    return -2;
  }
  const uint32_t offset = Le(b, 10, 4);
  const int w = static_cast<int32_t>(Le(b, 18, 4));
  const int h = static_cast<int32_t>(Le(b, 22, 4));
  const int bpp = static_cast<int>(Le(b, 28, 2));
  if ((bpp != 16 && bpp != 24) || w <= 0 || h == 0) {
    std::fprintf(stderr, "mkmovie: %s: only 16- and 24-bit BMP files are read\n", path);
    return -2;
  }
  const int rows = h < 0 ? -h : h;
  const size_t stride = (static_cast<size_t>(w) * bpp + 31) / 32 * 4;
  if (offset + stride * rows > b.size()) {
    std::fprintf(stderr, "mkmovie: %s: file cut short\n", path);
    return -2;
  }
  // The marker is pure black or white; anything else is no marker.
  const uint32_t gMask = bpp == 16 && Le(b, 30, 4) == 3 ? Le(b, 58, 4) : 0x03E0;
  auto bright = [&](int x, int y) {
    if (x >= w || y >= rows) return -1;
    size_t row = h > 0 ? rows - 1 - y : y;
    size_t at = offset + row * stride + static_cast<size_t>(x) * bpp / 8;
    int c[3];
    if (bpp == 24) {
      c[0] = b[at + 2], c[1] = b[at + 1], c[2] = b[at];
    } else {
      uint32_t p = Le(b, at, 2);
      const bool g6 = gMask == 0x07E0;
      c[0] = static_cast<int>((p >> (g6 ? 11 : 10)) & 0x1F) << 3;
      c[1] = g6 ? static_cast<int>((p >> 5) & 0x3F) << 2 : static_cast<int>((p >> 5) & 0x1F) << 3;
      c[2] = static_cast<int>(p & 0x1F) << 3;
    }
    if (c[0] >= 0xC0 && c[1] >= 0xC0 && c[2] >= 0xC0) return 1;
    if (c[0] < 0x40 && c[1] < 0x40 && c[2] < 0x40) return 0;
    return -1;
  };
  return mkmovie::ReadMarker(zoom, bright);
}

}  // namespace

// zfk's movies: the same pictures, each name its own tone so that a capture
// tells them apart (none of them a pitch of the demo music or the engine).
struct ZfkMovie {
  const char* name;
  int toneHz;
};
constexpr ZfkMovie kZfkMovies[] = {
    {"intro", 660}, {"program", 550}, {"x32", 770}, {"x35", 880}, {"weapons", 990}};

int WriteZfkMovies(const std::string& dir) {
  const std::string movies = dir + "/movies";
  std::error_code ec;
  std::filesystem::create_directories(movies, ec);
  for (const ZfkMovie& m : kZfkMovies) {
    const std::string path = movies + "/" + m.name + ".rpl";
    std::string error;
    if (!mkmovie::WriteMovie(path.c_str(), &error, mkmovie::kFrames, m.toneHz)) {
      std::fprintf(stderr, "mkmovie: %s: %s\n", path.c_str(), error.c_str());
      return 1;
    }
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--zfk") return WriteZfkMovies(argv[2]);
  if (argc >= 4 && std::string(argv[1]) == "--marker") {
    const int zoom = std::atoi(argv[2]);
    if (zoom < 1 || zoom > 8) {
      std::fprintf(stderr, "mkmovie: zoom %s: 1 to 8\n", argv[2]);
      return 2;
    }
    for (int i = 3; i < argc; ++i) {
      int n = Marker(argv[i], zoom);
      if (n == -2) return 1;
      std::printf("%d\n", n);
    }
    return 0;
  }
  if (argc != 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: mkmovie <out.avi> | mkmovie --zfk <dir> | mkmovie --marker <zoom> <frame.bmp>...\n");
    return 2;
  }
  std::string error;
  if (!mkmovie::WriteMovie(argv[1], &error)) {
    std::fprintf(stderr, "mkmovie: %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  return 0;
}
