/*
 * Serializes a taxi graph and beacon blocks into little-endian byte vectors, and turns beacon
 * bytes back into readable text. Both writers append fields through the same small helpers, with
 * no padding, so the order of the calls is the file layout. The dumper walks the layout that
 * BeaconsWrite produces, so a change to record size or field order has to be made in both.
 */
#include "atc/airportfiles.h"

#include <cstdio>
#include <cstring>

namespace {

// Shifting makes the byte order independent of the host: 0x01020304 is appended as 04 03 02 01.
void U32(std::vector<uint8_t>* o, uint32_t v) {
  for (int i = 0; i < 4; ++i) o->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void F32(std::vector<uint8_t>* o, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  U32(o, u);
}
void Str(std::vector<uint8_t>* o, const std::string& s) {
  o->insert(o->end(), s.begin(), s.end());
  o->push_back(0);
}
uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
float GetF(const uint8_t* p) {
  const uint32_t u = Get32(p);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
std::string Num(float f) {
  char b[40];
  // Nine significant digits are enough for a float to survive conversion to text and back.
  std::snprintf(b, sizeof b, "%.9g", static_cast<double>(f));
  return b;
}

}  // namespace

std::vector<uint8_t> TaxiGraphWrite(const std::vector<TaxiNodeSpec>& nodes, const std::vector<TaxiEdgeSpec>& edges) {
  std::vector<uint8_t> o;
  U32(&o, 0);
  U32(&o, 0);
  U32(&o, 0);
  U32(&o, static_cast<uint32_t>(nodes.size()));
  for (const TaxiNodeSpec& n : nodes) {
    // The low two bits hold one kind, and a runway name wins over spot. Bits 4 and 8 announce
    // optional fields, so a runway node with a link and a width gets 1 + 4 + 8 = 13.
    uint32_t flags = !n.runway.empty() ? 1u : n.spot ? 2u : 0u;
    if (n.link >= 0) flags |= 4;
    if (n.widthFeet >= 0) flags |= 8;
    U32(&o, flags);
    if (flags & 3u) {
      if ((flags & 3u) == 1) Str(&o, n.runway);
    }
    // The width sits after a runway name but before a spot name.
    if (flags & 8) F32(&o, n.widthFeet);
    if ((flags & 3u) == 2) {
      Str(&o, n.spotName);
      U32(&o, n.soundGroup);
    }
    F32(&o, n.x);
    F32(&o, n.y);
    if (n.link >= 0) {
      U32(&o, static_cast<uint32_t>(n.link));
      U32(&o, 0);
    }
  }
  U32(&o, static_cast<uint32_t>(edges.size()));
  for (const TaxiEdgeSpec& e : edges) {
    U32(&o, static_cast<uint32_t>(e.first));
    U32(&o, static_cast<uint32_t>(e.second));
    Str(&o, e.designation);
  }
  return o;
}

std::vector<uint8_t> BeaconsWrite(const std::vector<BeaconBlock>& blocks, uint32_t header) {
  std::vector<uint8_t> o;
  U32(&o, header);
  for (const BeaconBlock& b : blocks) {
    U32(&o, static_cast<uint32_t>(b.records.size()));
    U32(&o, b.band);
    for (const BeaconSpec& r : b.records) {
      for (float f : r.position) F32(&o, f);
      F32(&o, r.frequency);
      F32(&o, r.range);
      // Only the low byte of the band selects the longer record: five floats take 20 bytes, and
      // the course makes 22.
      if ((b.band & 0xFF) == 3) {
        o.push_back(static_cast<uint8_t>(r.course));
        o.push_back(static_cast<uint8_t>(r.course >> 8));
      }
    }
  }
  return o;
}

bool BeaconsDumpText(const uint8_t* p, size_t size, std::string* text, std::string* why) {
  if (size < 4) {
    *why = "shorter than its header word";
    return false;
  }
  std::string t = "header " + std::to_string(Get32(p)) + "\n";
  size_t at = 4;
  for (int block = 1; at < size; ++block) {
    if (size - at < 8) {
      *why = "block " + std::to_string(block) + ": cut inside its count and band";
      return false;
    }
    const uint32_t count = Get32(p + at), band = Get32(p + at + 4);
    at += 8;
    const size_t record = (band & 0xFF) == 3 ? 22 : 20;
    // Dividing the remaining bytes avoids overflow from a huge count. With 50 bytes left and
    // 22-byte records, two fit, so a count of 3 is refused.
    if (count > (size - at) / record) {
      *why = "block " + std::to_string(block) + ": claims " + std::to_string(count) + " records, the file holds " +
             std::to_string((size - at) / record);
      return false;
    }
    t += "block " + std::to_string(band) + "\n";
    for (uint32_t i = 0; i < count; ++i, at += record) {
      t += "beacon";
      for (int k = 0; k < 5; ++k) t += " " + Num(GetF(p + at + 4 * k));
      if (record == 22) t += " " + std::to_string(p[at + 20] | p[at + 21] << 8);
      t += "\n";
    }
  }
  *text = t;
  return true;
}
