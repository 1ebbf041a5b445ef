/*
 * Converts the traffic engine table between its byte form and records, and turns records and
 * engine speeds into values a sound can use. Parse and Write mirror each other field by field, so
 * a change of layout must be made in both. TertiaryEntryOf fills in the defaults of a parsed
 * record, and TertiaryPitchAndVolume then works on the references, pitches and volume limits of
 * such an entry.
 */
#include "audio/tertiary.h"

#include <algorithm>
#include <cstring>

namespace {

struct Reader {
  const uint8_t* d;
  uint32_t size;
  uint32_t at = 0;
  bool ok = true;
  // A failure sticks: once ok is false, later reads return zero without moving. The parser can
  // therefore read a run of fields and test ok once at the end.
  bool Need(uint32_t n) {
    if (at + n > size) ok = false;
    return ok;
  }
  int32_t I32() {
    if (!Need(4)) return 0;
    // Built byte by byte, low byte first, so neither the host's byte order nor the alignment of
    // the data matters. The unsigned casts keep the shift by 24 out of the sign bit of an int.
    const auto v = static_cast<int32_t>(uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 |
                                        uint32_t(d[at + 3]) << 24);
    at += 4;
    return v;
  }
  int16_t I16() {
    if (!Need(2)) return 0;
    const auto v = static_cast<int16_t>(d[at] | d[at + 1] << 8);
    at += 2;
    return v;
  }
  float F32() {
    const int32_t bits = I32();
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
};

void Put32(std::vector<uint8_t>& b, int32_t v) {
  // Shifting the unsigned value keeps negative numbers well defined: -3 is written as FD FF FF FF.
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
}
void Put16(std::vector<uint8_t>& b, int16_t v) {
  b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v)));
  b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
}
void PutF(std::vector<uint8_t>& b, float f) {
  int32_t bits;
  std::memcpy(&bits, &f, 4);
  Put32(b, bits);
}

}  // namespace

bool TertiaryTableParse(const uint8_t* data, uint32_t size, TertiaryHeader* h, std::vector<TertiaryRecord>* records,
                        std::string* error) {
  Reader r{data, size};
  // Old records go at once, so after a failure the vector holds the records read completely before
  // the break.
  records->clear();
  h->reference = r.I32();
  h->pitch = r.F32();
  h->twinReference1 = r.I32();
  h->twinPitch1 = r.F32();
  h->twinReference2 = r.I32();
  h->twinPitch2 = r.F32();
  if (!r.ok) {
    *error = "the header is cut short";
    return false;
  }
  while (true) {
    const int32_t model = r.I32();
    // Tested before the value is used, because a failed read returns 0, which would pass for a
    // model number.
    if (!r.ok) {
      *error = "no end mark";
      return false;
    }
    if (model == -3) return true;
    TertiaryRecord t;
    t.model = model;
    t.twin = r.I16();
    t.defaults = r.I16();
    // A record with defaults ends here after 8 bytes. A full one takes 30 bytes, or 40 for a twin,
    // whose second loop, reference and pitch are stored between the other fields.
    if (!t.defaults) {
      t.outside = r.I16();
      if (t.twin) t.outside2 = r.I16();
      t.close = r.I16();
      t.reference1 = r.I32();
      t.pitch1 = r.F32();
      if (t.twin) {
        t.reference2 = r.I32();
        t.pitch2 = r.F32();
      }
      t.quietest = r.I32();
      t.loudest = r.I32();
      t.event = r.I16();
    }
    if (!r.ok) {
      *error = "the record of model " + std::to_string(model) + " is cut short";
      return false;
    }
    records->push_back(t);
  }
}

std::vector<uint8_t> TertiaryTableWrite(const TertiaryHeader& h, const std::vector<TertiaryRecord>& records) {
  std::vector<uint8_t> b;
  Put32(b, h.reference);
  PutF(b, h.pitch);
  Put32(b, h.twinReference1);
  PutF(b, h.twinPitch1);
  Put32(b, h.twinReference2);
  PutF(b, h.twinPitch2);
  for (const TertiaryRecord& t : records) {
    Put32(b, t.model);
    Put16(b, t.twin);
    Put16(b, t.defaults);
    if (t.defaults) continue;
    Put16(b, t.outside);
    if (t.twin) Put16(b, t.outside2);
    Put16(b, t.close);
    Put32(b, t.reference1);
    PutF(b, t.pitch1);
    if (t.twin) {
      Put32(b, t.reference2);
      PutF(b, t.pitch2);
    }
    Put32(b, t.quietest);
    Put32(b, t.loudest);
    Put16(b, t.event);
  }
  // The mark sits where the next model number would be, so no record may use -3 as its model.
  Put32(b, -3);
  return b;
}

TertiarySoundEntry TertiaryEntryOf(const TertiaryHeader& h, const TertiaryRecord& t) {
  TertiarySoundEntry e;
  e.model = t.model;
  e.twin = t.twin ? 1 : 0;
  // For a single engine the second loop's fields stay at zero in a parsed record, as the parser
  // skips them.
  if (!t.defaults) {
    e.outside = t.outside;
    e.outside2 = t.outside2;
    e.close = t.close;
    e.reference1 = t.reference1;
    e.pitch1 = t.pitch1;
    e.reference2 = t.reference2;
    e.pitch2 = t.pitch2;
    e.quietest = t.quietest;
    e.loudest = t.loudest;
    // The header supplies the references and pitches, while sample ids and volume limits are fixed
    // here.
    e.event = t.event;
  } else if (!e.twin) {
    e.outside = 27002;
    e.close = 27001;
    e.reference1 = h.reference;
    e.pitch1 = h.pitch;
    e.quietest = -1000;
    e.loudest = -1;
    e.event = 27003;
  } else {
    e.outside = 27004;
    e.outside2 = 27005;
    e.close = 27006;
    e.reference1 = h.twinReference1;
    e.pitch1 = h.twinPitch1;
    e.reference2 = h.twinReference2;
    e.pitch2 = h.twinPitch2;
    e.quietest = -500;
    e.loudest = -1;
    e.event = 27003;
  }
  return e;
}

void TertiaryPitchAndVolume(float speed, int32_t reference, float pitch, int32_t idle, int32_t full, int32_t quietest,
                            int32_t loudest, int32_t* frequencyFactor, int32_t* volume) {
  // The pitch factor scales the relative distance from the reference. Speed 90, reference 60 and
  // pitch 0.5 give 10000 * (1 + 30 / 60 * 0.5) = 12500.
  const float b = std::max(speed, static_cast<float>(idle));
  // A model without a reference or a power range sounds at its own pitch and
  // its loudest: dividing by zero would give no sound at all.
  *frequencyFactor = reference != 0
                         ? static_cast<int32_t>(10000.0f * (1.0f + (b - static_cast<float>(reference)) /
                                                                        static_cast<float>(reference) * pitch))
                         : 10000;
  if (full <= idle) {
    *volume = loudest;
    return;
  }
  // Above full power the loudness stops rising while the pitch goes on. Between the limits it is
  // linear: speed 90, idle 50, full 100, quietest -1000 and loudest -1 give 0.8 * 999 - 1000, cut
  // to -200.
  const float held = std::min(b, static_cast<float>(full));
  *volume = static_cast<int32_t>((held - static_cast<float>(idle)) / static_cast<float>(full - idle) *
                                     static_cast<float>(loudest - quietest) +
                                 static_cast<float>(quietest));
}
