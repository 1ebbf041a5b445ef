/*
 * Draws four texture files in memory from formulas, then writes each and compares it with what
 * reads back. The drawing functions append pixels row by row behind a header, so the order of
 * their loops is the file layout. The colour and alpha fire pictures both sample Flame, which
 * keeps their frames aligned pixel for pixel. GlideCommand stops at the first file that fails and
 * leaves those already written in place.
 */
#include "glide.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Stores the high byte first, so 256 becomes 1, 0. It overwrites existing bytes, so the buffer
// must already reach at + 1.
void Put16(Bytes& b, size_t at, int v) {
  b[at] = uint8_t(v >> 8);
  b[at + 1] = uint8_t(v);
}

// The 32-byte picture header: "mhwanh", version 4, width, height, colours.
Bytes Header(int width, int height, int colours) {
  Bytes b(32, 0);
  std::memcpy(b.data(), "mhwanh", 6);
  Put16(b, 6, 4);
  Put16(b, 8, width);
  Put16(b, 10, height);
  Put16(b, 12, colours);
  return b;
}

// Keeps values in range before they are cast to a byte, since converting an out-of-range double is
// undefined.
double Clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// A soft disc of radius 30 in 64 x 64, bytes twice the alpha level.
Bytes Smoke() {
  Bytes b(850, 0);
  b[0] = 'B', b[1] = 'M';
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const double r = std::hypot(x - 31.5, y - 31.5) / 30.0;
      const double a = Clamp01(1.0 - r);
      // Truncating to a level of 0..127 before doubling keeps every byte even: a = 0.5 gives 31,
      // stored as 62.
      b.push_back(uint8_t(int(127 * a * a) * 2));
    }
  return b;
}

// Four 64 x 64 frames of a fireball: a ring of flame whose ripples turn per frame.
double Flame(int frame, int x, int y) {
  const double dx = x - 31.5, dy = y - 31.5;
  const double r = std::hypot(dx, dy) / 31.0, angle = std::atan2(dy, dx);
  // Whole multiples of the angle make the ripple meet itself where atan2 jumps from pi to -pi. The
  // frame number shifts the two waves in opposite directions.
  const double ripple = 0.12 * std::sin(7 * angle + frame * 1.6) + 0.06 * std::sin(13 * angle - frame);
  return Clamp01(1.0 - r + ripple);
}

Bytes Fire() {
  Bytes b = Header(64, 256, 128);
  for (int i = 0; i < 128; ++i) {  // black, red, yellow, white
    const double t = i / 127.0;
    // Each channel fills over one third of the range: i = 64 gives red 255, green 130 and blue 0.
    b.push_back(uint8_t(255 * Clamp01(t * 3)));
    b.push_back(uint8_t(255 * Clamp01(t * 3 - 1)));
    b.push_back(uint8_t(255 * Clamp01(t * 3 - 2)));
  }
  for (int f = 0; f < 4; ++f)
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) b.push_back(uint8_t(127 * Flame(f, x, y)));
  return b;
}

Bytes FireAlpha() {
  Bytes b = Header(64, 256, 256);
  // Entry i is the grey i, so a pixel's index is also its level.
  for (int i = 0; i < 256; ++i) b.insert(b.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
  for (int f = 0; f < 4; ++f)
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) b.push_back(uint8_t(255 * Clamp01(Flame(f, x, y) * 1.6)));
  return b;
}

// Four quarters, the centre at texel (63, 63) of each: a glow, a thin ring,
// a wide ring, a soft disc.
Bytes Sun() {
  Bytes b = Header(64, 256, 81);
  for (int i = 0; i < 81; ++i) {
    const uint8_t v = uint8_t(i * 255 / 80);
    b.insert(b.end(), {v, v, v});
  }
  for (int q = 0; q < 4; ++q)
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 64; ++x) {
        // Distance grows from 0 at the last row and column to 1 along either edge, and beyond 1
        // towards the opposite corner, where the clamps give 0.
        const double r = std::hypot(63 - x, 63 - y) / 63.0;
        double v = 0;
        if (q == 0) v = std::pow(Clamp01(1 - r), 2.0);
        if (q == 1) v = Clamp01(1 - std::fabs(r - 0.8) * 12);
        if (q == 2) v = Clamp01(1 - std::fabs(r - 0.6) * 4) * 0.8;
        if (q == 3) v = Clamp01(1 - r) * 0.6;
        // Index 80 is the brightest palette entry, so the soft disc, peaking at 0.6, reaches 48.
        b.push_back(uint8_t(std::lround(80 * v)));
      }
  return b;
}

// The inner block closes the output so that the bytes are flushed before the file is read again. A
// mismatch leaves the written file in place.
bool WriteChecked(const std::string& path, const Bytes& bytes) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out || !out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size())))
      return false;
  }
  std::ifstream in(path, std::ios::binary);
  const Bytes back((std::istreambuf_iterator<char>(in)), {});
  if (back != bytes) {
    std::fprintf(stderr, "zfkdemo: %s does not read back as written\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int GlideCommand(const char* kind, const char*, const char* out) {
  if (std::strcmp(kind, "glide") != 0) return -1;
  const std::string dir = std::string(out) + "/";
  // All four pictures are drawn before the first is written. The directory must already exist, as
  // opening a file does not create it.
  const struct {
    const char* name;
    Bytes bytes;
  } files[] = {{"smoke.bmp", Smoke()},
               {"fire3dfx.raw", Fire()},
               {"firealph.raw", FireAlpha()},
               {"sun3dfx.raw", Sun()}};
  for (const auto& f : files)
    if (!WriteChecked(dir + f.name, f.bytes)) {
      std::fprintf(stderr, "zfkdemo: cannot write %s%s\n", dir.c_str(), f.name);
      return 1;
    }
  return 0;
}
