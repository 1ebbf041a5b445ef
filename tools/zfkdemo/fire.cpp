/*
 * Draws two binary tables by formula, a set of fire pictures and a set of intensity curves, and
 * turns any file into hex text and back. FireCommand picks the job by its kind and returns -1 for
 * a kind it does not know, which lets a caller try another handler. The drawing functions build
 * the whole file in memory and depend on no input. Drawn and packed bytes go out through Write,
 * which replaces the target by a rename, while hex text is written straight to its target.
 */
#include "fire.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.h"

namespace {

// The inner block closes the stream before the rename, so the buffered bytes are in the temporary
// file when it takes the target's name. If opening or writing fails, the target keeps its old
// contents.
bool Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  const std::string temp = path + ".tmp~";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size())))
      return false;
  }
  return platform::RenameFile(temp, path);
}

// Fails only if the file cannot be opened; an empty file succeeds with no bytes.
bool Read(const char* path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// A small fixed noise, so that the pictures are the same on every build.
double Noise(int x, int y, int seed) {
  // Unsigned arithmetic wraps on overflow by definition, which the mixing relies on. The low 16
  // bits then give a value from 0 to 1 inclusive.
  uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + uint32_t(seed) * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return double((h ^ (h >> 16)) & 0xFFFF) / 65535.0;
}

std::vector<uint8_t> Fireball() {
  // 32 header bytes, 768 palette bytes and four pictures of 4096 bytes make 17184.
  std::vector<uint8_t> b(17184, 0);
  std::memcpy(b.data(), "zfk fire pictures", 17);
  // Palette: black, through red and yellow, to white.
  for (int i = 0; i < 256; ++i) {
    // The three ramps start one after another: at i = 128, t is about 0.502, giving red 255, green
    // 77 and blue 0.
    const double t = i / 255.0;
    const int r = int(std::min(1.0, t * 2.2) * 255);
    const int g = int(std::clamp((t - 0.35) * 2.0, 0.0, 1.0) * 255);
    const int bl = int(std::clamp((t - 0.75) * 4.0, 0.0, 1.0) * 255);
    b[32 + 3 * i] = uint8_t(r), b[33 + 3 * i] = uint8_t(g), b[34 + 3 * i] = uint8_t(bl);
  }
  for (int k = 0; k < 4; ++k)
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        // The centre 31.5 lies between two pixels, so 0..63 maps evenly onto -1..1. Below, r is 0
        // where a shape is brightest and 1 at its edge.
        const double dx = (x - 31.5) / 31.5, dy = (y - 31.5) / 31.5;
        double r;
        switch (k) {
          case 0: r = std::sqrt(dx * dx + dy * dy); break;                  // a round ball
          case 1: r = std::sqrt(dx * dx * 4 + dy * dy * 0.8); break;          // a tall flame
          case 2: {                                                          // a puffy cloud
            const double a = std::sqrt((dx - 0.3) * (dx - 0.3) + dy * dy) * 1.5;
            const double c = std::sqrt((dx + 0.3) * (dx + 0.3) + (dy - 0.2) * (dy - 0.2)) * 1.5;
            const double e = std::sqrt(dx * dx + (dy + 0.35) * (dy + 0.35)) * 1.5;
            // The nearest of three discs wins, which joins them into one outline.
            r = std::min(a, std::min(c, e));
            break;
          }
          // Brightest at radius 0.6, fading to nothing at 0.2 and 1.0.
          default: r = std::fabs(std::sqrt(dx * dx + dy * dy) - 0.6) * 2.5; break;  // a ring
        }
        double v = (1.0 - r) * 255.0 + (Noise(x, y, k) - 0.5) * 60.0;
        // The noise adds up to 30 either way, so without this the background would be speckled.
        if (r >= 1.0) v = 0;
        b[800 + 4096 * k + 64 * y + x] = uint8_t(std::clamp(v, 0.0, 255.0));
      }
  return b;
}

std::vector<uint8_t> GlowInt() {
  std::vector<uint8_t> b(32 + 7 * 256, 0);
  std::memcpy(b.data(), "zfk glow intensities", 20);
  // Seven falling curves, all from full intensity (the blitter adds only
  // what lies above 255 less the brightness): the flare spots soft or
  // ring-edged, the big glow (curve 6) a bright core falling off fast.
  const double power[7] = {1.0, 1.5, 2.0, 1.2, 0.8, 2.5, 3.0};
  const double peak[7] = {255, 255, 255, 255, 255, 255, 255};
  for (int c = 0; c < 7; ++c)
    for (int i = 0; i < 256; ++i)
      b[32 + 256 * c + i] = uint8_t(peak[c] * std::pow(1.0 - i / 256.0, power[c]));
  return b;
}

}  // namespace

int FireCommand(const char* kind, const char* in, const char* out) {
  const std::string k = kind;
  if (k == "fireball" || k == "glowint") {
    if (!Write(out, k == "fireball" ? Fireball() : GlowInt())) {
      std::fprintf(stderr, "zfkdemo: cannot write %s\n", out);
      return 1;
    }
    return 0;
  }
  if (k == "hex-text") {
    std::vector<uint8_t> bytes;
    if (!Read(in, bytes)) {
      std::fprintf(stderr, "zfkdemo: cannot read %s\n", in);
      return 1;
    }
    std::string text;
    char h[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
      std::snprintf(h, sizeof h, "%02x", bytes[i]);
      text += h;
      // Breaks the line after 32 bytes and after the last byte, so 33 bytes make two lines.
      text += (i % 32 == 31 || i + 1 == bytes.size()) ? "\n" : " ";
    }
    std::ofstream o(out, std::ios::binary | std::ios::trunc);
    return o && o.write(text.data(), std::streamsize(text.size())) ? 0 : 1;
  }
  if (k == "hex-pack") {
    std::ifstream i(in);
    if (!i) {
      std::fprintf(stderr, "zfkdemo: cannot read %s\n", in);
      return 1;
    }
    std::vector<uint8_t> bytes;
    std::string word;
    while (i >> word) {
      char* end = nullptr;
      const long v = std::strtol(word.c_str(), &end, 16);
      // Two characters alone are not enough: "1g" stops at the g, and "-1" parses as a negative
      // number.
      if (word.size() != 2 || *end || v < 0 || v > 255) {
        std::fprintf(stderr, "zfkdemo: %s: \"%s\" is not a hex byte\n", in, word.c_str());
        return 1;
      }
      bytes.push_back(uint8_t(v));
    }
    // Reached only when every word has parsed, so bad input leaves the target alone.
    return Write(out, bytes) ? 0 : 1;
  }
  return -1;
}
