/*
 * Decodes little-endian beacon blocks into four file-wide tables, one per band, and searches them
 * for what a receiver picks up. A parse clears the tables first and fills them only once the whole
 * image has been accepted. A search writes its readings and links into the table entries
 * themselves, so a later search of that band can overwrite them, and a new parse or a free
 * invalidates the pointers handed out.
 */
#include "atc/beacons.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

std::vector<Beacon> g_bands[4];
float g_north = 0.0f;

constexpr float kTwoPi = 6.28318530718f;

uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
float F32(const uint8_t* p) {
  const uint32_t u = U32(p);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

float Fold(float a) {
  while (a > 3.14159265f) a -= kTwoPi;
  while (a < -3.14159265f) a += kTwoPi;
  return a;
}

// Range is tested on horizontal distance alone. Without a receiver the beacon passes and its
// readings keep their old values.
bool Receives(Beacon& b, const float* r) {
  if (b.band == 3 && !r) return true;
  if (!r) return true;
  const float dx = r[0] - b.position[0], dy = r[1] - b.position[1];
  const float d2 = dx * dx + dy * dy;
  if (d2 > b.range2) return false;
  if (b.band == 0) {
    // Negating atan2 makes the angle grow clockwise; with north at 0, dx = 0 and dy = 1 give
    // -pi/2, wrapped to 3 pi/2.
    float radial = -std::atan2(dy, dx) + g_north;
    while (radial < 0.0f) radial += kTwoPi;
    while (radial >= kTwoPi) radial -= kTwoPi;
    b.radial = radial;
  } else if (b.band == 3) {
    const float dev = Fold(std::atan2(dy, dx) - b.course);
    b.lateral = dev;
    // The square of 18288 m: beyond it the localiser is received within 10 degrees of the course,
    // nearer within 35.
    if (d2 > 334450944.0f) {
      if (std::fabs(dev) > 0.174532925f) return false;
      b.zone = 0;
      b.glide = 0.0f;
    } else {
      if (std::fabs(dev) > 0.6108652375f) return false;
      b.zone = 1;
      // Three degrees minus the receiver's elevation angle, so positive means below the glide
      // path.
      b.glide = 0.0523598775f - std::atan2(r[2] - b.position[2], std::sqrt(d2));
    }
  }
  return true;
}

}  // namespace

void BeaconsFree() {
  for (auto& t : g_bands) t.clear();
}

void BeaconsSetNorth(float radians) { g_north = radians; }

bool BeaconsParse(const uint8_t* bytes, size_t size, std::string* why) {
  BeaconsFree();
  std::vector<Beacon> bands[4];
  auto fail = [&](const std::string& text) {
    if (why) *why = text;
    return false;
  };
  if (size < 4) return fail("shorter than its header word");
  size_t at = 4;
  int block = 0;
  while (at < size) {
    ++block;
    if (size - at < 8) return fail("block " + std::to_string(block) + ": cut inside its count and band");
    const uint32_t count = U32(bytes + at);
    const uint8_t band = static_cast<uint8_t>(U32(bytes + at + 4) & 0xFF);
    at += 8;
    const size_t record = band == 3 ? 22 : 20;
    // The count is checked against what the file holds before anything is
    // read: a damaged count would read past its end.
    if (count > (size - at) / record)
      return fail("block " + std::to_string(block) + ": claims " + std::to_string(count) + " records, the file holds " +
                  std::to_string((size - at) / record));
    std::vector<Beacon> table;
    for (uint32_t i = 0; i < count; ++i, at += record) {
      Beacon b;
      b.band = band;
      for (int k = 0; k < 3; ++k) b.position[k] = F32(bytes + at + 4 * k);
      b.frequency = F32(bytes + at + 12);
      b.range = F32(bytes + at + 16);
      if (band == 3) {
        const uint16_t a = static_cast<uint16_t>(bytes[at + 20] | bytes[at + 21] << 8);
        // A full turn is 65536 units, so 16384 becomes pi/2.
        b.course = static_cast<float>(a) * kTwoPi / 65536.0f;
        b.range = 32918.4f;
      }
      b.range2 = b.range * b.range;
      table.push_back(b);
    }
    // Such blocks are still stepped over; a later non-empty block of the same band replaces the
    // earlier one.
    if (count == 0 || band > 3) continue;
    bands[band] = std::move(table);
  }
  for (int b = 0; b < 4; ++b) g_bands[b] = std::move(bands[b]);
  return true;
}

Beacon* BeaconsFind(int32_t band, float frequency, const float* receiver) {
  if (band < 0 || band > 3) return nullptr;
  Beacon* head = nullptr;
  for (Beacon& b : g_bands[band]) {
    if (frequency >= 0.0f && b.frequency != frequency) continue;
    if (!Receives(b, receiver)) continue;
    b.next = head;
    head = &b;
  }
  return head;
}

int32_t BeaconsCount(int32_t band) { return band >= 0 && band < 4 ? static_cast<int32_t>(g_bands[band].size()) : 0; }
const Beacon* BeaconsAt(int32_t band, int32_t i) {
  return i >= 0 && i < BeaconsCount(band) ? &g_bands[band][static_cast<size_t>(i)] : nullptr;
}
