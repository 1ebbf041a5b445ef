/*
 * Draws a frame from its number alone and computes the tone sample by sample, so the writer and a
 * test can make the same data separately. Picture paints in layers, later ones covering earlier
 * ones: sweep, marker strip, ball, number. Fill paints the solid cells, and the layers after the
 * sweep keep to separate rows, so the marker stays readable.
 */
#include "pictures.h"

#include <cmath>

namespace mkmovie {

namespace {

// 3 x 5 digits, one row per 3-bit group, top row first.
constexpr uint16_t kDigits[10] = {0x7B6F, 0x2492, 0x73E7, 0x73CF, 0x5BC9, 0x79CF, 0x79EF, 0x7249, 0x7BEF, 0x7BCF};

// Clips at the right and bottom edges; x0 and y0 must not be negative.
void Fill(std::vector<uint8_t>& p, int x0, int y0, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
  for (int y = y0; y < y0 + h && y < kHeight; ++y)
    for (int x = x0; x < x0 + w && x < kWidth; ++x) {
      uint8_t* q = &p[(static_cast<size_t>(y) * kWidth + x) * 3];
      q[0] = r, q[1] = g, q[2] = b;
    }
}

}  // namespace

std::vector<uint8_t> Picture(int n) {
  std::vector<uint8_t> p(static_cast<size_t>(kWidth) * kHeight * 3);
  // A blue-to-teal sweep that slides with the frame, so every frame differs.
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* q = &p[(static_cast<size_t>(y) * kWidth + x) * 3];
      q[0] = static_cast<uint8_t>(16 + (y * 64) / kHeight);
      q[1] = static_cast<uint8_t>(((x + n * 4) % kWidth) * 160 / kWidth);
      q[2] = static_cast<uint8_t>(120 + (x * 120) / kWidth);
    }
  // The marker strip.
  for (int i = 0; i < kMarkerBits; ++i) {
    // Bits above the twelfth are dropped, so n must stay below 4096 to be read back.
    bool one = (n >> (kMarkerBits - 1 - i)) & 1;
    uint8_t v = one ? 255 : 0;
    Fill(p, i * kMarkerCell, 0, kMarkerCell, kMarkerCell, v, v, v);
  }
  // A yellow ball that crosses the picture.
  int cx = 40 + n * (kWidth - 80) / (kFrames - 1), cy = 170;
  for (int y = cy - 20; y <= cy + 20; ++y)
    for (int x = cx - 20; x <= cx + 20; ++x)
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= 400) Fill(p, x, y, 1, 1, 255, 216, 0);
  // The number in large white digits.
  char text[8];
  int len = 0;
  int v = n;
  do {
    text[len++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v && len < 7);
  // A digit takes four cells, three drawn and one gap: for 44, x0 is 160 - 40 = 120.
  const int cell = 10, x0 = kWidth / 2 - len * 2 * cell;
  for (int d = 0; d < len; ++d) {
    // text holds the lowest digit first, so it is read from its end.
    uint16_t bits = kDigits[text[len - 1 - d] - '0'];
    for (int row = 0; row < 5; ++row)
      for (int col = 0; col < 3; ++col)
        if (bits & (1u << (14 - row * 3 - col)))
          Fill(p, x0 + d * 4 * cell + col * cell, 40 + row * cell, cell, cell, 255, 255, 255);
  }
  return p;
}

std::vector<int16_t> Tone(int hz) {
  // Comes to 66150 samples, 1470 a frame, the share the writer takes for each picture.
  const int count = kSoundRate * kFrames / kRate;
  std::vector<int16_t> s(count);
  for (int i = 0; i < count; ++i)
    s[i] = static_cast<int16_t>(std::lround(8000.0 * std::sin(2.0 * M_PI * hz * i / kSoundRate)));
  return s;
}

}  // namespace mkmovie
