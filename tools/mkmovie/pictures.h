// The demo movie's pictures and sound, made from nothing but the frame number,
// shared by the writer and its round-trip test.
#pragma once
#include <cstdint>
#include <vector>

namespace mkmovie {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kRate = 15;         // frames per second
constexpr int kFrames = 45;       // three seconds
constexpr int kSoundRate = 22050; // mono 16-bit PCM
constexpr int kToneHz = 440;
// The frame number's marker: 12 cells along the top edge, most significant
// bit first, each kMarkerCell pixels wide and high, white for 1, black for 0.
constexpr int kMarkerBits = 12;
constexpr int kMarkerCell = 16;

// Frame `n` (from 0) as 8-8-8 RGB, top row first, kWidth x kHeight.
std::vector<uint8_t> Picture(int n);
// The tone of the whole movie, kSoundRate x kFrames / kRate samples.
std::vector<int16_t> Tone(int hz = kToneHz);

// Reads the marker from a picture of any zoom: `pixel(x, y)` answers whether
// the picture is bright there. -1 when a cell is neither black nor white.
template <typename Bright>
int ReadMarker(int zoom, Bright bright) {
  int n = 0;
  for (int i = 0; i < kMarkerBits; ++i) {
    int x = (i * kMarkerCell + kMarkerCell / 2) * zoom, y = (kMarkerCell / 2) * zoom;
    int b = bright(x, y);
    if (b < 0) return -1;
    n = n * 2 + b;
  }
  return n;
}

}  // namespace mkmovie
