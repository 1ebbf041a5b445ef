// Cloud pictures: smooth value noise of a few octaves that wraps at the
// picture's edges (the deck repeats them), mapped onto a ramp of cloud
// colours. The tops are bright, the undersides darker; the dark phases' copies
// are dimmer still, and the warm ones lean toward the low sun.
#include "decktex.h"

#include <algorithm>
#include <cmath>

#include "g2/bmitem.h"
#include "world/shadtab.h"

namespace {

constexpr int kLog = 6, kSize = 1 << kLog;

// Noise 0..1 that repeats every kSize pixels.
std::vector<float> Noise(uint32_t seed) {
  std::vector<float> out(kSize * kSize, 0.0f);
  float amplitude = 0.5f, total = 0.0f;
  for (int cells = 4; cells <= 32; cells *= 2) {
    std::vector<float> lattice(size_t(cells * cells));
    for (float& v : lattice) {
      seed = seed * 1103515245u + 12345u;
      v = float((seed >> 8) & 0xFFFF) / 65535.0f;
    }
    const float step = float(kSize) / float(cells);
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        const float fx = float(x) / step, fy = float(y) / step;
        const int x0 = int(fx), y0 = int(fy);
        float tx = fx - float(x0), ty = fy - float(y0);
        tx = tx * tx * (3 - 2 * tx), ty = ty * ty * (3 - 2 * ty);
        auto at = [&](int i, int j) { return lattice[size_t((j % cells) * cells + (i % cells))]; };
        const float top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * tx;
        const float bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * tx;
        out[size_t(y * kSize + x)] += amplitude * (top + (bottom - top) * ty);
      }
    total += amplitude;
    amplitude *= 0.5f;
  }
  for (float& v : out) v /= total;
  return out;
}

// The nearest of the palette's near-neutral colours below the lights' ramps
// (150 and up): clouds and flashes show no terrain colour.
int Neutral(const float want[3], const uint8_t day[768]) {
  int best = ShadeNearestInRange(want[0], want[1], want[2], day, 1, 149);
  float bestD = 1e30f;
  for (int i = 1; i < 150; ++i) {
    const uint8_t* c = day + 3 * i;
    if (std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}) > 24) continue;
    float d = 0.0f;
    for (int k = 0; k < 3; ++k) d += (want[k] - float(c[k])) * (want[k] - float(c[k]));
    if (d < bestD) bestD = d, best = i;
  }
  return best;
}

// One picture: the noise from colour `dark` to colour `light`.
ResWriteItem Picture(uint16_t id, const uint8_t day[768], const float dark[3], const float light[3], uint32_t seed) {
  const std::vector<float> n = Noise(seed);
  std::vector<uint8_t> pixels(size_t(kSize * kSize));
  for (size_t i = 0; i < pixels.size(); ++i) {
    const float t = std::fmin(1.0f, std::fmax(0.0f, (n[i] - 0.3f) / 0.4f));
    const float want[3] = {dark[0] + (light[0] - dark[0]) * t, dark[1] + (light[1] - dark[1]) * t,
                           dark[2] + (light[2] - dark[2]) * t};
    pixels[i] = uint8_t(Neutral(want, day));
  }
  BitmapItemHeader h;
  h.type = BMT_FLAT8, h.flags = BMF_POW2, h.w = kSize, h.h = kSize, h.row = kSize, h.wlog = kLog, h.hlog = kLog;
  return ResWriteItem{id, kResFlagCompound, 2, ResBuildCompound({BitmapItemWrite(h, pixels)})};
}

}  // namespace

std::vector<ResWriteItem> DeckTextureItems(const uint8_t day[768]) {
  struct Kind {
    uint16_t id;
    float dark[3], light[3];
  };
  static const Kind kKinds[] = {
      {28229, {178, 184, 196}, {250, 250, 252}},  // day, from above
      {28230, {92, 98, 110}, {150, 156, 166}},    // day, from below
      {28231, {120, 124, 136}, {190, 192, 200}},  // night, from above
      {28232, {70, 72, 84}, {120, 122, 132}},     // night, from below
      {28233, {196, 168, 150}, {252, 236, 214}},  // sunrise and sunset, from above
      {28234, {112, 98, 96}, {170, 150, 140}},    // sunrise and sunset, from below
      {28236, {140, 140, 156}, {206, 204, 216}},  // dawn and dusk, from above
      {28237, {80, 80, 96}, {132, 130, 146}},     // dawn and dusk, from below
  };
  std::vector<ResWriteItem> items;
  uint32_t seed = 28229;
  for (const Kind& k : kKinds) items.push_back(Picture(k.id, day, k.dark, k.light, seed++));
  return items;
}

int CloudColourIndex(const float want[3], const uint8_t day[768]) { return Neutral(want, day); }

std::vector<ResWriteItem> FlashTextureItems(const uint8_t day[768]) {
  constexpr int kFlash = 32;
  // Dawn and dusk, day, night, sunrise and sunset: the glow's full colour.
  static const float kColours[4][3] = {{220, 216, 240}, {255, 255, 255}, {210, 220, 255}, {255, 244, 226}};
  std::vector<ResWriteItem> items;
  uint16_t id = 28263;
  for (const auto& colour : kColours)
    for (int k = 0; k < 3; ++k, ++id) {
      const float level = 0.5f + 0.25f * float(k);
      std::vector<uint8_t> pixels(size_t(kFlash * kFlash), 0);
      for (int y = 0; y < kFlash; ++y)
        for (int x = 0; x < kFlash; ++x) {
          const float dx = (float(x) + 0.5f - kFlash / 2.0f) / (kFlash / 2.0f), dy = (float(y) + 0.5f - kFlash / 2.0f) / (kFlash / 2.0f);
          const float r = std::sqrt(dx * dx + dy * dy);
          const float v = r < 1.0f ? std::pow(1.0f - r, 1.5f) * level : 0.0f;
          if (v < 0.12f) continue;  // clear: the cloud shows
          const float t = std::fmin(1.0f, 0.55f + v);
          const float want[3] = {colour[0] * t, colour[1] * t, colour[2] * t};
          pixels[size_t(y * kFlash + x)] = uint8_t(Neutral(want, day));
        }
      BitmapItemHeader h;
      h.type = BMT_FLAT8, h.flags = BMF_POW2 | BMF_TRANS, h.w = kFlash, h.h = kFlash, h.row = kFlash, h.wlog = 5, h.hlog = 5;
      items.push_back(ResWriteItem{id, kResFlagCompound, 2, ResBuildCompound({BitmapItemWrite(h, pixels)})});
    }
  return items;
}
