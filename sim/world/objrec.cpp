/*
 * Turns tile-object records into bytes and back, one field at a time, so the stored layout depends
 * neither on struct padding nor on the machine's byte order. The Take functions advance the stream
 * and report a short one, the Put functions append to a vector, and TileObjectRead and
 * TileObjectWrite string them together by record type. Both sides must list the fields in the same
 * order, so a change to one needs the same change in the other.
 */
#include "world/objrec.h"

#include <cstdio>
#include <cstring>

namespace {

// Little-endian reads, each checked against what is left of the stream.
bool Take(TileStream* s, void* out, size_t n) {
  // The first test keeps size - pos from wrapping, and comparing by subtraction avoids an overflow
  // in pos + n. A refused read leaves pos and out untouched.
  if (s->pos > s->size || s->size - s->pos < n) return false;
  std::memcpy(out, s->data + s->pos, n);
  s->pos += n;
  return true;
}
bool TakeU32(TileStream* s, uint32_t* v) {
  uint8_t b[4];
  if (!Take(s, b, 4)) return false;
  *v = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
       static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
  return true;
}
bool TakeI32(TileStream* s, int32_t* v) {
  uint32_t u;
  if (!TakeU32(s, &u)) return false;
  *v = static_cast<int32_t>(u);
  return true;
}
bool TakeF32(TileStream* s, float* v) {
  uint32_t u;
  if (!TakeU32(s, &u)) return false;
  std::memcpy(v, &u, 4);
  return true;
}
bool TakeF32s(TileStream* s, float* v, int n) {
  for (int i = 0; i < n; ++i)
    if (!TakeF32(s, &v[i])) return false;
  return true;
}
bool TakeI16(TileStream* s, int16_t* v) {
  uint8_t b[2];
  if (!Take(s, b, 2)) return false;
  *v = static_cast<int16_t>(static_cast<uint16_t>(b[0] | b[1] << 8));
  return true;
}

// Low byte first: 666 is 0x29A and goes out as 9A 02 00 00.
void PutU32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutF32s(std::vector<uint8_t>* out, const float* v, int n) {
  for (int i = 0; i < n; ++i) {
    uint32_t u;
    std::memcpy(&u, &v[i], 4);
    PutU32(out, u);
  }
}
void PutBytes(std::vector<uint8_t>* out, const void* p, size_t n) {
  auto* b = static_cast<const uint8_t*>(p);
  out->insert(out->end(), b, b + n);
}

bool ReadFeature(TileStream* s, FeatureRecord* f) {
  // The && chain is the stored order and stops at the first short field. The sizes add up to 4 + 4
  // + 12 + 12 + 16 + 2 + 2 + 4 + 12 + 4 + 4 = 76 bytes.
  bool ok = TakeU32(s, &f->flags) && TakeF32(s, &f->radius) && TakeF32s(s, f->boundsMin, 3) &&
            TakeF32s(s, f->boundsMax, 3) && Take(s, f->name, sizeof f->name) &&
            TakeI16(s, &f->thresholds[0]) && TakeI16(s, &f->thresholds[1]) &&
            TakeI32(s, &f->levels) && TakeF32s(s, f->eye, 3) && TakeF32(s, &f->range) &&
            TakeF32(s, &f->extent);
  f->name[sizeof f->name - 1] = '\0';  // a name that fills its field still ends
  return ok;
}

}  // namespace

// On failure the stream is not rewound and the fields read so far stay in the record. The error
// pointer may be null.
bool TileObjectRead(TileStream* stream, TileObjectRecord* record, std::string* error) {
  *record = TileObjectRecord{};
  auto fail = [&](const char* what) {
    if (error) *error = what;
    return false;
  };
  if (!TakeI32(stream, &record->type)) return fail("short obj record");
  switch (record->type) {
    case kTileObjFeature:
      if (!ReadFeature(stream, &record->feature) || !TakeF32s(stream, record->matrix[0], 3) ||
          !TakeF32s(stream, record->matrix[1], 3) || !TakeF32s(stream, record->matrix[2], 3) ||
          !TakeF32s(stream, record->position, 3))
        return fail("short feature record");
      return true;
    case kTileObjAirportField:
      if (!Take(stream, record->ident, sizeof record->ident) ||
          !TakeF32s(stream, record->position, 3))
        return fail("short airport record");
      record->ident[sizeof record->ident - 1] = '\0';
      return true;
    // An unknown type has no known length, so the reader can't skip it to reach the next record.
    default: {
      char text[40];
      std::snprintf(text, sizeof text, "Wrong obj type %d", record->type);
      return fail(text);
    }
  }
}

void TileObjectWrite(std::vector<uint8_t>* out, const TileObjectRecord& r) {
  PutU32(out, static_cast<uint32_t>(r.type));
  if (r.type == kTileObjFeature) {
    const FeatureRecord& f = r.feature;
    PutU32(out, f.flags);
    PutF32s(out, &f.radius, 1);
    PutF32s(out, f.boundsMin, 3);
    PutF32s(out, f.boundsMax, 3);
    PutBytes(out, f.name, sizeof f.name);
    for (int16_t t : f.thresholds) {
      out->push_back(static_cast<uint8_t>(t));
      out->push_back(static_cast<uint8_t>(static_cast<uint16_t>(t) >> 8));
    }
    PutU32(out, static_cast<uint32_t>(f.levels));
    PutF32s(out, f.eye, 3);
    PutF32s(out, &f.range, 1);
    PutF32s(out, &f.extent, 1);
    for (const float* row : r.matrix) PutF32s(out, row, 3);
  } else if (r.type == kTileObjAirportField) {
    PutBytes(out, r.ident, sizeof r.ident);
  }
  // Position closes both layouts: a feature takes 4 + 76 + 36 + 12 = 128 bytes, an airport field 4
  // + 8 + 12 = 24.
  PutF32s(out, r.position, 3);
}
