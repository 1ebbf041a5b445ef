#include "sky/skypieces.h"

#include <cstring>

namespace {

constexpr int32_t kSetEnd = -1, kListEnd = -2;

int32_t Word(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
float Float(const uint8_t* p) {
  float v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

int TexturedSkyResource(int phase) {
  switch (phase) {
    case 1: return 28203;  // sunrise
    case 2: return 28202;  // day
    case 3: return 28204;  // sunset
    case 5: return 28206;  // night
    default: return 28205;  // dawn and dusk
  }
}

std::vector<std::vector<SkyPiece>> TexturedSkyParse(const uint8_t* data, uint32_t size) {
  std::vector<std::vector<SkyPiece>> sets;
  if (!data) return sets;
  uint32_t at = 0;
  std::vector<SkyPiece> set;
  bool open = false;  // a set has begun and is not ended yet
  while (at + 4 <= size && sets.size() < size_t(kSkyPieceSets)) {
    const int32_t w = Word(data + at);
    if (w == kListEnd) break;
    if (w == kSetEnd) {
      sets.push_back(set);
      set.clear();
      open = false;
      at += 4;
      continue;
    }
    // A piece: whole, or the resource ends here.
    if (at + kSkyPieceBytes > size) break;
    const uint8_t* p = data + at;
    at += kSkyPieceBytes;
    open = true;
    if (set.size() >= size_t(kSkyPiecesPerSet)) continue;
    SkyPiece s;
    s.x1 = Float(p), s.y1 = Float(p + 4), s.x2 = Float(p + 8), s.y2 = Float(p + 12);
    s.turn = Float(p + 16), s.tiltX = Float(p + 20), s.tiltY = Float(p + 24);
    s.texture = Word(p + 28), s.uExtent = Word(p + 32), s.vExtent = Word(p + 36), s.tilt = Word(p + 40);
    set.push_back(s);
  }
  // A set cut short keeps the pieces read before the end of the resource.
  if (open && sets.size() < size_t(kSkyPieceSets)) sets.push_back(set);
  return sets;
}

