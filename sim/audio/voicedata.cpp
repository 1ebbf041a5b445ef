/*
 * Turns voice sound groups and sample dictionaries into little-endian byte streams and back. Both
 * formats mix 32-bit ids, marks and values with 16-bit lists closed by -1, and both end with -3,
 * so they have to be walked from the start. The readers move a Reader cursor and test how many
 * bytes are left before they read. On a failure they return false with an error text, and the
 * records finished before it stay in the output. A writer and its reader must agree on the order
 * of the marks.
 */
#include "audio/voicedata.h"

#include <cstring>

namespace {

void Put32(std::vector<uint8_t>& b, int32_t v) {
  // The casts to unsigned make the shift of a negative value drop plain bits: -2 goes out as FE FF
  // FF FF.
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
}
void Put16(std::vector<uint8_t>& b, int16_t v) {
  b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v)));
  b.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
}

// A byte cursor, because a 16-bit list can leave the next 32-bit value off a four-byte boundary: a
// phrase with two samples takes 4 + 6 bytes. The getters do not check the size themselves, so Has
// must succeed first.
struct Reader {
  const std::vector<uint8_t>& b;
  size_t at = 0;
  bool Has(size_t n) const { return at + n <= b.size(); }
  int32_t Get32() {
    const auto v = static_cast<int32_t>(uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
                                        uint32_t(b[at + 3]) << 24);
    at += 4;
    return v;
  }
  int16_t Get16() {
    const auto v = static_cast<int16_t>(b[at] | b[at + 1] << 8);
    at += 2;
    return v;
  }
};

}  // namespace

std::vector<uint8_t> VoiceSoundGroupWrite(const std::vector<VoiceGroupVoice>& voices) {
  std::vector<uint8_t> b;
  for (const VoiceGroupVoice& v : voices) {
    Put32(b, v.voice);
    // A redirect replaces the rest of the record: pauses, name and phrases are not written, and no
    // -2 follows.
    if (v.redirectTarget >= 0) {
      Put32(b, -6);
      Put32(b, v.redirectTarget);
      Put32(b, v.redirectValue);
      continue;
    }
    for (auto& [code, pause] : v.pauses) {
      Put32(b, code);
      Put32(b, pause);
    }
    // Right after the voice number a -2 would be read as a pause code: a voice
    // with nothing else closes an empty pause table first.
    const bool bare = !v.hasValue && !v.nameRef && v.phrases.empty();
    // The reader looks for -9 only directly after -5, so a selectable voice needs the -5 even when
    // it has no pauses.
    if (!v.pauses.empty() || v.selectable || bare) Put32(b, -5);
    if (v.selectable) Put32(b, -9);
    if (v.hasValue) {
      int32_t bits = 0;
      std::memcpy(&bits, &v.value, 4);
      Put32(b, -7);
      Put32(b, bits);
    }
    if (v.nameRef) {
      Put32(b, -8);
      Put32(b, static_cast<int32_t>(v.nameRef));
    }
    for (auto& [id, samples] : v.phrases) {
      Put32(b, id);
      // A sample of -1 would be taken for the end of the list when read back.
      for (int16_t s : samples) Put16(b, s);
      Put16(b, -1);
    }
    Put32(b, -2);
  }
  Put32(b, -3);
  return b;
}

bool VoiceSoundGroupRead(const std::vector<uint8_t>& bytes, std::vector<VoiceGroupVoice>* voices, std::string* error) {
  Reader r{bytes};
  voices->clear();
  auto fail = [&](const char* why) {
    *error = std::string(why) + " at byte " + std::to_string(r.at);
    return false;
  };
  while (true) {
    if (!r.Has(4)) return fail("no end mark");
    const int32_t n = r.Get32();
    if (n == -3) return true;
    if (n < 0 || n >= 30) return fail("a voice number out of range");
    VoiceGroupVoice v;
    v.voice = n;
    if (!r.Has(4)) return fail("cut short");
    int32_t x = r.Get32();
    if (x == -6) {
      if (!r.Has(8)) return fail("a redirect cut short");
      v.redirectTarget = r.Get32();
      v.redirectValue = static_cast<int16_t>(r.Get32());
      voices->push_back(v);
      continue;
    }
    if (x >= -4 && x <= -1) {  // pause codes: comma, period, question, exclamation
      while (x != -5) {
        // Eight bytes cover the pause and the mark after it, which is either the code of the next
        // pair or the closing -5.
        if (!r.Has(8)) return fail("a pause table cut short");
        const int32_t pause = r.Get32();
        v.pauses.emplace_back(x, pause);
        x = r.Get32();
      }
    }
    if (x == -5) {
      if (!r.Has(4)) return fail("cut short");
      x = r.Get32();
      if (x == -9) {
        v.selectable = true;
        if (!r.Has(4)) return fail("cut short");
        x = r.Get32();
      }
    }
    while (x != -2) {
      if (x == -7) {
        if (!r.Has(4)) return fail("cut short");
        const int32_t bits = r.Get32();
        v.hasValue = true;
        std::memcpy(&v.value, &bits, 4);
      } else if (x == -8) {
        if (!r.Has(4)) return fail("cut short");
        v.nameRef = static_cast<uint32_t>(r.Get32());
      } else if (x < 0) {
        return fail("an unknown mark");
      } else {
        std::vector<int16_t> samples;
        while (true) {
          if (!r.Has(2)) return fail("a phrase list cut short");
          const int16_t s = r.Get16();
          if (s == -1) break;
          samples.push_back(s);
        }
        v.phrases.emplace_back(x, std::move(samples));
      }
      if (!r.Has(4)) return fail("cut short");
      x = r.Get32();
    }
    voices->push_back(std::move(v));
  }
}

std::vector<uint8_t> SampleDictionaryWrite(const std::vector<DictionaryRecord>& records) {
  std::vector<uint8_t> b;
  for (const DictionaryRecord& d : records) {
    Put32(b, d.id);
    Put32(b, static_cast<int32_t>(d.text));
    for (int16_t l : d.lengths) Put16(b, l);
    Put16(b, -1);
  }
  Put32(b, -3);
  return b;
}

bool SampleDictionaryRead(const std::vector<uint8_t>& bytes, std::vector<DictionaryRecord>* records, std::string* error) {
  Reader r{bytes};
  records->clear();
  while (true) {
    if (!r.Has(4)) {
      *error = "no end mark";
      return false;
    }
    DictionaryRecord d;
    d.id = r.Get32();
    // The end mark sits where an id would, so a record whose id is -3 cannot be stored.
    if (d.id == -3) return true;
    if (!r.Has(4)) {
      *error = "a record cut short";
      return false;
    }
    d.text = static_cast<uint32_t>(r.Get32());
    while (true) {
      if (!r.Has(2)) {
        *error = "a record cut short";
        return false;
      }
      const int16_t l = r.Get16();
      if (l == -1) break;
      d.lengths.push_back(l);
    }
    records->push_back(std::move(d));
  }
}
