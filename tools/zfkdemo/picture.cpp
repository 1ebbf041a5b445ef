// A raw picture: 32 header bytes, 256 palette colours of three bytes, then one
// byte a pixel, rows from the top. The damage diagrams are 128 x 128; a pixel
// is 0 (transparent) or part x 16 + shade, the palette five groups of 16
// shades from intact to destroyed.
//   zfkdemo damx <X32|X35> <out.RAW>     the top view of that aircraft
//   zfkdemo raw-text <in.RAW> <out.txt>  a raw picture as text (the size from the file)
//   zfkdemo raw-pack <in.txt> <out.RAW>  and back, byte for byte
#include "picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kHeader = 32, kPalette = 768;

bool Write(const char* path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  return out && out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

int Fail(const std::string& what) {
  std::fprintf(stderr, "zfkdemo: %s\n", what.c_str());
  return 1;
}

// Which part a point of the top view belongs to (x across, y from nose to
// tail, both -1..1), or -1 outside the aircraft. Parts: 0 fuselage, 1 and 2
// the wings, 3 and 4 the tailplanes, 5 and 6 the fins, 7 the cockpit, 8 the
// nose, 9 and 10 the engines.
int PartAt(bool x35, double x, double y) {
  const double ax = std::fabs(x);
  const bool left = x < 0;
  const double body = x35 ? 0.13 : 0.11;
  if (y < -0.9) return -1;
  if (y < -0.55) return ax < body * (y + 0.9) / 0.35 ? 8 : -1;
  if (y < -0.3 && ax < body * 0.6) return 7;
  if (ax < body && y < 0.85) return (y > 0.55 && ax > body * 0.3) ? (left ? 9 : 10) : 0;
  // Wings: a swept delta from y -0.2 at the root to the tips at y 0.35.
  const double span = x35 ? 0.85 : 0.95;
  if (ax < span && y > -0.2 + 0.55 * ax / span && y < 0.4) return left ? 1 : 2;
  if (ax < 0.42 && y > 0.62 + 0.2 * ax / 0.42 && y < 0.9) return left ? 3 : 4;
  if (ax > body && ax < body + 0.06 && y > 0.45 && y < 0.8) return left ? 5 : 6;
  return -1;
}

std::vector<uint8_t> Damage(bool x35) {
  std::vector<uint8_t> bytes(size_t(kHeader + kPalette + 128 * 128), 0);
  std::memcpy(bytes.data(), x35 ? "DAMX35 128 128" : "DAMX32 128 128", 14);
  // Five groups of 16 shades: grey-green, yellow, orange, red, dark red.
  const int groups[5][3] = {{110, 170, 120}, {230, 220, 60}, {240, 140, 30}, {230, 40, 30}, {120, 20, 20}};
  for (int g = 0; g < 5; ++g)
    for (int s = 0; s < 16; ++s)
      for (int k = 0; k < 3; ++k)
        bytes[size_t(kHeader + 3 * (16 * g + s) + k)] = uint8_t(groups[g][k] * (6 + s) / 21);
  uint8_t* px = bytes.data() + kHeader + kPalette;
  for (int row = 0; row < 128; ++row)
    for (int col = 0; col < 128; ++col) {
      const double x = (col + 0.5) / 64.0 - 1.0, y = (row + 0.5) / 64.0 - 1.0;
      const int part = PartAt(x35, x, y);
      if (part < 0) continue;
      // Lighter towards the centre line, as if lit from above.
      const int shade = std::max(2, 15 - int(std::fabs(x) * 14));
      px[row * 128 + col] = uint8_t(part * 16 + shade);
    }
  return bytes;
}

bool ReadAll(const char* path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

int ToText(const char* in, const char* out) {
  std::string bytes;
  if (!ReadAll(in, bytes)) return Fail(std::string("cannot read ") + in);
  const size_t pixels = bytes.size() < size_t(kHeader + kPalette) ? 0 : bytes.size() - kHeader - kPalette;
  const int side = int(std::lround(std::sqrt(double(pixels))));
  if (pixels == 0 || size_t(side) * size_t(side) != pixels)
    return Fail(std::string(in) + ": " + std::to_string(bytes.size()) +
                " bytes is no square raw picture (800 bytes and width x width pixels)");
  std::ostringstream s;
  s << "raw " << side << " " << side << "\nheader";
  char hex[4];
  for (int i = 0; i < kHeader; ++i) {
    std::snprintf(hex, sizeof hex, " %02x", uint8_t(bytes[size_t(i)]));
    s << hex;
  }
  s << "\n";
  for (int i = 0; i < 256; ++i)
    s << "colour " << i << " " << int(uint8_t(bytes[size_t(kHeader + 3 * i)])) << " "
      << int(uint8_t(bytes[size_t(kHeader + 3 * i + 1)])) << " "
      << int(uint8_t(bytes[size_t(kHeader + 3 * i + 2)])) << "\n";
  for (int r = 0; r < side; ++r) {
    s << "row";
    for (int c = 0; c < side; ++c) {
      std::snprintf(hex, sizeof hex, " %02x", uint8_t(bytes[size_t(kHeader + kPalette + r * side + c)]));
      s << hex;
    }
    s << "\n";
  }
  std::ofstream o(out, std::ios::trunc);
  if (!(o << s.str())) return Fail(std::string("cannot write ") + out);
  return 0;
}

int Pack(const char* in, const char* out) {
  std::ifstream t(in);
  if (!t) return Fail(std::string("cannot read ") + in);
  std::string line, word;
  int w = 0, h = 0, lineNo = 0, rows = 0;
  std::vector<uint8_t> bytes;
  auto bad = [&](const std::string& why) { return Fail(std::string(in) + ":" + std::to_string(lineNo) + ": " + why); };
  while (std::getline(t, line)) {
    ++lineNo;
    std::istringstream s(line);
    if (!(s >> word)) continue;
    if (word == "raw") {
      if (!(s >> w >> h) || w <= 0 || h <= 0 || w > 4096 || h > 4096) return bad("raw <width> <height>");
      bytes.assign(size_t(kHeader + kPalette) + size_t(w) * size_t(h), 0);
    } else if (bytes.empty()) {
      return bad("expected raw <width> <height> first");
    } else if (word == "header") {
      for (int i = 0; i < kHeader; ++i) {
        unsigned v;
        if (!(s >> std::hex >> v) || v > 255) return bad("32 header bytes in hex");
        bytes[size_t(i)] = uint8_t(v);
      }
    } else if (word == "colour") {
      int i, r, g, b;
      if (!(s >> i >> r >> g >> b) || i < 0 || i > 255 || r < 0 || r > 255 || g < 0 || g > 255 || b < 0 || b > 255)
        return bad("colour <0..255> <r> <g> <b>");
      bytes[size_t(kHeader + 3 * i)] = uint8_t(r);
      bytes[size_t(kHeader + 3 * i + 1)] = uint8_t(g);
      bytes[size_t(kHeader + 3 * i + 2)] = uint8_t(b);
    } else if (word == "row") {
      if (rows >= h) return bad("more than " + std::to_string(h) + " rows");
      for (int c = 0; c < w; ++c) {
        unsigned v;
        if (!(s >> std::hex >> v) || v > 255) return bad(std::to_string(w) + " pixels in hex");
        bytes[size_t(kHeader + kPalette) + size_t(rows) * size_t(w) + size_t(c)] = uint8_t(v);
      }
      ++rows;
    } else {
      return bad("unknown line \"" + word + "\"");
    }
  }
  if (bytes.empty() || rows != h) return Fail(std::string(in) + ": " + std::to_string(rows) + " rows of " + std::to_string(h));
  return Write(out, bytes) ? 0 : Fail(std::string("cannot write ") + out);
}

}  // namespace

int PictureCommand(const char* kind, const char* a, const char* b) {
  if (std::strcmp(kind, "damx") == 0) {
    if (std::strcmp(a, "X32") != 0 && std::strcmp(a, "X35") != 0) return Fail("damx X32|X35 <out.RAW>");
    return Write(b, Damage(a[2] == '5')) ? 0 : Fail(std::string("cannot write ") + b);
  }
  if (std::strcmp(kind, "raw-text") == 0) return ToText(a, b);
  if (std::strcmp(kind, "raw-pack") == 0) return Pack(a, b);
  return -1;
}
