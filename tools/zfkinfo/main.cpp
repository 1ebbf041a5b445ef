// zfkinfo: the clusters' information files of the demo.
//   zfkinfo inf <source.txt> <NAME.INF>      a cluster's ".INF" script, read
//                                            through the game's reader first
//   zfkinfo picture <caption> <NAME.RAW>     a 368 x 208 reconnaissance picture
//                                            (32-byte header, 24-bit rows)
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "5menu/5infopage.h"
#include "5session/5session.h"
#include "../zfkdemo/glyphs5x7.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: zfkinfo inf <source.txt> <NAME.INF> | picture <caption> <NAME.RAW>\n");
  return 2;
}

bool Lit5x7(int ch, int col, int row) {
  if (ch < 32 || ch > 126 || col < 0 || col > 4 || row < 0 || row > 6) return false;
  return kGlyphs5x7[ch - 32][col] >> row & 1;
}

bool Write(const char* path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

// A made-up photograph: dark ground with field strips, a grid of roads, the
// target's outline in the middle and the caption at the top.
std::vector<uint8_t> Picture(const char* caption) {
  const int w = 368, h = 208;
  std::vector<uint8_t> raw(32 + size_t(w) * h * 3, 0);
  uint32_t seed = 1;
  for (const char* c = caption; *c; ++c) seed = seed * 31 + uint8_t(*c);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &raw[32 + (size_t(y) * w + size_t(x)) * 3];
      int strip = ((x + int(seed % 37)) / 23 + y / 41) % 3;
      int g = 60 + 20 * strip + (x * 7 + y * 13) % 9;
      bool road = (x + int(seed % 50)) % 90 < 3 || (y + int(seed % 30)) % 70 < 3;
      bool target = std::abs(x - w / 2) < 40 && std::abs(y - h / 2 - 10) < 26 &&
                    (std::abs(x - w / 2) > 36 || std::abs(y - h / 2 - 10) > 22);
      p[0] = uint8_t(road ? 150 : target ? 230 : g / 2);
      p[1] = uint8_t(road ? 150 : target ? 60 : g);
      p[2] = uint8_t(road ? 140 : target ? 40 : g / 3);
    }
  const int n = int(std::strlen(caption)), scale = 3, x0 = (w - n * 6 * scale) / 2;
  for (int i = 0; i < n; ++i)
    for (int row = 0; row < 7; ++row)
      for (int col = 0; col < 5; ++col)
        if (Lit5x7(caption[i], col, row))
          for (int d = 0; d < scale * scale; ++d) {
            int x = x0 + (i * 6 + col) * scale + d % scale, y = 8 + row * scale + d / scale;
            if (x < 0 || x >= w) continue;
            uint8_t* p = &raw[32 + (size_t(y) * w + size_t(x)) * 3];
            p[0] = p[1] = p[2] = 240;
          }
  return raw;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return Usage();
  if (std::strcmp(argv[1], "picture") == 0) {
    if (!Write(argv[3], Picture(argv[2]))) {
      std::fprintf(stderr, "zfkinfo: cannot write %s\n", argv[3]);
      return 1;
    }
    return 0;
  }
  if (std::strcmp(argv[1], "inf") != 0) return Usage();
  std::ifstream in(argv[2], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "zfkinfo: cannot read %s\n", argv[2]);
    return 1;
  }
  std::vector<char> source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The game's own reader: a fault ends the tool naming the file, before a
  // damaged file reaches the demo set.
  auto session = std::make_unique<Session>();
  SessionDefaults(session.get());
  SessionSetForTests(session.get());
  InfoReadText(argv[2], source.data(), source.size());
  int pages = InfoRecordGet().pageCount;
  SessionSetForTests(nullptr);
  if (pages == 0) {
    std::fprintf(stderr, "zfkinfo: %s: no page defined\n", argv[2]);
    return 1;
  }
  // The game reads the information files as plain text.
  if (!Write(argv[3], std::vector<uint8_t>(source.begin(), source.end()))) {
    std::fprintf(stderr, "zfkinfo: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
