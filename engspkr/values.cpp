#include "engspkr/values.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engspkr/exelayer.h"
#include "engspkr/frame.h"

namespace engspkr {

namespace {

// Tens of a distance, 0 to 9.
constexpr int32_t kDistanceTens[10] = {5533, 5097, 5100, 5102, 5103,
                                       5104, 5528, 5529, 5530, 5531};

int32_t Tens(int64_t t) { return (t >= 0 && t <= 9) ? kDistanceTens[t] : 0; }

int32_t Upper(int32_t c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

int32_t DigitFragment(char c) { return static_cast<unsigned char>(c) + kDigitBase; }

struct Identity {
  int32_t name = 0;
  int32_t type = 0;
  int32_t callSign = 0;
};

// The fragments that speak a live aircraft or facility; all 0 when it has no
// identity.
Identity IdentityOf(const RadioObject* object) {
  Identity id;
  if (object == nullptr) return id;
  const ObjectIdentity* identity = object->identity;
  if (identity == nullptr || identity->ops == nullptr) return id;
  const ObjectIdentityOps& ops = *identity->ops;
  if (ops.GetNameFragment) id.name = ops.GetNameFragment(identity);
  if (ops.GetTypeFragment) id.type = ops.GetTypeFragment(identity);
  if (ops.GetCallSignFragment) id.callSign = ops.GetCallSignFragment(identity);
  return id;
}

const RadioObject* ObjectOf(intptr_t value) { return reinterpret_cast<const RadioObject*>(value); }

// A double truncated toward zero, or 0 when it does not fit.
int64_t Truncate(double v) {
  if (!std::isfinite(v) || v >= 9.0e18 || v <= -9.0e18) return 0;
  return static_cast<int64_t>(v);
}

// The aircraft that follows another one directly (live), or any replayed
// aircraft: its name, else its call-sign and type.
void SpeakAircraft(intptr_t value) {
  if (LiveMode()) {
    const RadioObject* object = ObjectOf(value);
    if (object == nullptr) {
      Fragment(0);
      return;
    }
    const Identity id = IdentityOf(object);
    if (id.name != 0 && VoiceHas(g_nVoiceIx, id.name)) {
      Fragment(id.name);
      return;
    }
    Fragment(id.callSign);
    if (id.callSign != 0) {
      Pause(200);
      Fragment(id.type);
    }
    return;
  }
  const int32_t* n = ReplayNumbers(value, 2);
  Fragment(n ? n[0] : 0);
  if (n && n[1] != 0) {
    Pause(200);
    Fragment(n[1]);
  }
}

}  // namespace

bool DoAltitude() {
  if (!EXPECT(1000)) return false;
  int64_t a = (static_cast<int64_t>(CurValue()) + 50) / 100 * 100;
  if (a == 0) a = 100;
  if (a < 1000) {
    Fragment(5119 + a / 100);
  } else {
    bool spoke = false;
    if (a > 9999) {
      Fragment(5038 + a / 10000);
      Pause(4);
      a %= 10000;
      spoke = true;
    }
    int32_t thousands = -1;
    if (spoke || a > 999) {
      thousands = g_nSoundGroupIx;
      Fragment(5129 + a / 1000);
      a %= 1000;
    }
    if (a / 100 != 0) {
      // The thousands word runs on into the hundreds: its second recording.
      if (thousands >= 0) SetVariant(thousands, 1);
      Pause(5);
      Fragment(5119 + a / 100);
    }
  }
  Consume();
  return true;
}

bool DOHEADING() {
  if (!EXPECT(1007)) return false;
  int32_t h = CurValue();
  if (h == 0) h = 360;
  char digits[16];
  std::snprintf(digits, sizeof digits, "%03d", static_cast<int>(h));
  Fragment(DigitFragment(digits[0]));
  SetVariant(g_nSoundGroupIx - 1, 1);
  Pause(224);
  Fragment(DigitFragment(digits[1]));
  SetVariant(g_nSoundGroupIx - 1, 1);
  Pause(224);
  Fragment(DigitFragment(digits[2]));
  Consume();
  return true;
}

bool DOHEADING10() {
  if (!EXPECT(1007)) return false;
  const int64_t v = CurValue();
  Fragment((v >= 0 && v <= 4) ? 5324 : 5288 + (v + 5) / 10);
  Consume();
  return true;
}

bool DOHEADINGAT() {
  if (!EXPECT(1007)) return false;
  const int64_t v = CurValue();
  Fragment((v >= 0 && v <= 4) ? 5083 : 5047 + (v + 5) / 10);
  Consume();
  return true;
}

// Whole integer arithmetic: value / 40 has exactly three decimals, and the
// double it is read as lies far closer to them than half a thousandth for
// every 32-bit value, so the rounding to three decimals gives these digits.
// The formatter's locale and parsing cost several times the whole message.
int FrequencyText(int32_t value, char* text) {
  const int64_t thousandths = static_cast<int64_t>(value) * 25;
  uint64_t magnitude = static_cast<uint64_t>(thousandths < 0 ? -thousandths : thousandths);
  char* p = text;
  if (thousandths < 0) *p++ = '-';
  char whole[12];
  int n = 0;
  uint64_t w = magnitude / 1000;
  do {
    whole[n++] = static_cast<char>('0' + w % 10);
    w /= 10;
  } while (w != 0);
  while (n > 0) *p++ = whole[--n];
  const auto fraction = static_cast<uint32_t>(magnitude % 1000);
  *p++ = '.';
  *p++ = static_cast<char>('0' + fraction / 100);
  *p++ = static_cast<char>('0' + fraction / 10 % 10);
  *p++ = static_cast<char>('0' + fraction % 10);
  *p = '\0';
  return static_cast<int>(p - text);
}

bool DoFrequency(int32_t voice) {
  if (!EXPECT(1006)) return false;
  const double mhz = CurValue() / 40.0;
  // The channel grid is kept in single precision, as the voice packs number it.
  const float fMinFreq = 113.0f;
  const float fStep = 0.025f;
  const int64_t channel = Truncate((mhz - fMinFreq) / fStep + 0.5);
  const int64_t candidate = 312 + channel;
  if (candidate >= 0 && candidate <= INT32_MAX &&
      VoiceHas(voice, static_cast<int32_t>(candidate))) {
    Fragment(candidate);
    Consume();
    return true;
  }
  char text[16];
  FrequencyText(CurValue(), text);
  const char* point = std::strchr(text, '.');
  const char* p = text;
  for (; *p != '\0' && p != point; ++p) {
    Fragment(DigitFragment(*p));
    Pause(1);
  }
  if (VoiceHas(voice, 5288)) {
    Fragment(5288);
    Pause(2);
  }
  if (point != nullptr && point[1] != '\0' && point[2] != '\0' && point[3] != '\0') {
    const char d1 = point[1], d2 = point[2], d3 = point[3];
    Fragment(DigitFragment(d1));
    if (d3 != '0') {
      Pause(3);
      Fragment(DigitFragment(d2));
      Pause(3);
      Fragment(DigitFragment(d3));
    } else if (d2 != '0') {
      Pause(3);
      Fragment(DigitFragment(d2));
    }
  }
  Consume();
  return true;
}

void DoRunway(intptr_t runway, bool placeholder, bool sayRunway) {
  int64_t heading = 0;
  int32_t position = 0;
  bool none = runway == 0;
  if (!none) {
    if (LiveMode()) {
      const auto* end = reinterpret_cast<const RunwayEnd*>(runway);
      heading = Truncate(RunwayGetMagHeading(end));
      position = RunwayGetPosition(end) & 0xFF;
    } else {
      // A value that is not a replayed pair counts as no runway.
      const int32_t* n = ReplayNumbers(runway, 2);
      if (n == nullptr || n[1] == -1) {
        none = true;
      } else {
        heading = n[0];
        position = n[1] & 0xFF;
      }
    }
  }
  if (none) {
    if (placeholder) Fragment(0);
    Consume();
    return;
  }
  int64_t n = (heading + 5) / 10;
  if (n == 0) n = 36;
  if (sayRunway) {
    Fragment(5218);
    Pause(217);
  }
  Fragment(5144 + n);
  if (position != 0) {
    Pause(6);
    switch (position) {
      case 'L': Fragment(5181); break;
      case 'R': Fragment(5182); break;
      case 'C': Fragment(5183); break;
      default: Fragment(0); break;
    }
  }
  Consume();
}

bool DoPlace() {
  if (!EXPECT(1012)) return false;
  int32_t name = 0;
  int32_t designation = 0;
  intptr_t runway = 0;
  const intptr_t value = CurRaw();
  if (LiveMode()) {
    // A null place has no name, designation or runway; the host is not asked.
    if (const auto* place = reinterpret_cast<const Place*>(value)) {
      name = PlaceGetSoundGroup(place);
      designation = PlaceTaxiDesignation(place);
      runway = reinterpret_cast<intptr_t>(PlaceGetRunway(place));
    }
  } else if (const int32_t* n = ReplayNumbers(value, 4)) {
    name = n[0];
    designation = n[1];
    runway = reinterpret_cast<intptr_t>(&n[2]);
  }
  if (name != 0) Fragment(name);
  designation = Upper(designation);
  if (designation >= 'A' && designation <= 'Z') {
    Pause(7);
    Fragment(designation + kLetterBase);
  } else if (designation >= '0' && designation <= '9') {
    Pause(7);
    Fragment(designation + kDigitBase);
  }
  Pause(9);
  DoRunway(runway, false, true);
  return true;
}

bool GetIdName() {
  if (!EXPECT(1008)) return false;
  const intptr_t value = CurRaw();
  if (LiveMode()) {
    const RadioObject* object = ObjectOf(value);
    if (object == nullptr) {
      Fragment(0);
    } else {
      const Identity id = IdentityOf(object);
      if (id.name != 0 && VoiceHas(g_nVoiceIx, id.name)) {
        Fragment(id.name);
      } else {
        if (id.callSign != 0) {
          Fragment(id.callSign);
          Pause(200);
          Fragment(id.type);
        }
        // Spoken by call-sign (or not at all): a second aircraft is left to
        // the caller's loop.
        Consume();
        return true;
      }
    }
    Consume();
  } else {
    SpeakAircraft(value);
    Consume();
    // A logged call-sign and type (second number set) was spoken without its
    // follower, as in live mode: leave the next aircraft to the caller's loop
    // so that the replay says what was said.
    const int32_t* n = ReplayNumbers(value, 2);
    if (n != nullptr && n[1] != 0) return true;
  }
  if (Is(1008)) {
    Pause(8);
    SpeakAircraft(CurRaw());
    Consume();
  }
  return true;
}

bool GetTypeName(int32_t* written) {
  if (!EXPECT(1013)) return false;
  int32_t type = 0;
  if (LiveMode()) {
    if (const RadioObject* object = ObjectOf(CurRaw())) type = IdentityOf(object).type;
  } else {
    type = CurValue();
  }
  Fragment(type);
  if (written) *written = type < 0 ? 0 : type;
  Consume();
  return true;
}

bool GetTypeNameFromId() {
  int32_t type = 0;
  bool found = false;
  const int32_t id = CurId();
  if (LiveMode()) {
    // Only aircraft tokens carry an aircraft; any other value is not read.
    const RadioObject* object = (id == 1008 || id == 1013) ? ObjectOf(CurRaw()) : nullptr;
    if (object != nullptr) {
      type = IdentityOf(object).type;
      found = VoiceHas(g_nVoiceIx, type);
    }
  } else if (id == 1008) {
    // A replayed aircraft holds (call-sign, type) or (name, 0), and the log
    // adds its type as a third number; the voice is asked as in live mode.
    if (const int32_t* n = ReplayNumbers(CurRaw(), kReplayAircraftNumbers)) {
      type = n[2] != 0 ? n[2] : n[1];
      found = type != 0 && VoiceHas(g_nVoiceIx, type);
    }
  } else if (id == 1013) {
    type = CurValue();
    found = type != 0 && VoiceHas(g_nVoiceIx, type);
  }
  if (VoiceEntry* e = EntryAt(g_nSoundGroupIx)) {
    *e = VoiceEntry{};
    e->id = type < 0 ? 0 : type;
  }
  return found;
}

bool SpeakTypeFirst(int32_t nextToken) {
  const int32_t savedToken = g_nAITokenIx;
  const int32_t savedCount = g_nSoundGroupIx;
  // The first entry is written before we know whether it stays; keep it.
  VoiceEntry savedFirst{};
  if (const VoiceEntry* e = EntryAt(0)) savedFirst = *e;
  g_nAITokenIx = 0;
  g_nSoundGroupIx = 0;
  if (GetTypeNameFromId()) {
    g_nSoundGroupIx = 1;
    g_nAITokenIx = nextToken;
    return true;
  }
  if (VoiceEntry* e = EntryAt(0)) *e = savedFirst;
  g_nAITokenIx = savedToken;
  g_nSoundGroupIx = savedCount;
  return false;
}

bool GetDomainName() {
  if (!EXPECT(1020)) return false;
  if (LiveMode()) {
    const RadioObject* object = ObjectOf(CurRaw());
    if (object == nullptr || object->identity == nullptr) return true;
    Fragment(IdentityOf(object).callSign);
  } else {
    Fragment(CurValue());
  }
  Consume();
  return true;
}

void DoDistance(bool limit) {
  const int64_t d = CurValue();
  const int64_t r5 = 5 * Truncate((static_cast<double>(d) + 2.5) / 5.0);
  const int64_t t = (d + 5) / 10;
  if (limit && d > 50) {
    CriticalMsg(nullptr, "engspkr", 396);
    return;
  }
  if (d <= 2 && VoiceHas(g_nVoiceIx, 5106)) {
    Fragment(5106);
  } else if (d < 10) {
    if (r5 <= 7 && VoiceHas(g_nVoiceIx, 5096))
      Fragment(5096);
    else if (VoiceHas(g_nVoiceIx, 5352))
      Fragment(5352);
    else
      Fragment(5097);
  } else if (r5 >= 10 && r5 <= 25) {
    switch (r5) {
      case 10: Fragment(5097); break;
      case 15: Fragment(VoiceHas(g_nVoiceIx, 5099) ? 5099 : Tens(t)); break;
      case 20: Fragment(5100); break;
      default: Fragment(VoiceHas(g_nVoiceIx, 5101) ? 5101 : Tens(t)); break;
    }
  } else if (t <= 5) {
    Fragment(Tens(t));
  } else if (VoiceHas(g_nVoiceIx, 5528)) {
    char digits[24];
    const int len = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(t));
    for (int i = 0; i + 1 < len; ++i) {
      Fragment(DigitFragment(digits[i]));
      Pause(183);
    }
    const int k = digits[len - 1] - '0';
    if (k == 1) {
      if (VoiceHas(g_nVoiceIx, 5098)) {
        Fragment(5098);
      } else {
        Fragment(5039);
        Pause(183);
        Fragment(5532);
      }
    } else {
      Fragment(Tens(k));
    }
  } else {
    Fragment(5105);
  }
  Consume();
}

bool DoArticleType(int32_t article, int32_t pauseId) {
  const int32_t articleIx = g_nSoundGroupIx;
  Fragment(article);
  if (pauseId >= 0) Pause(pauseId);
  int32_t type = 0;
  if (!GetTypeName(&type)) return false;
  const char* text = SampleText(type);
  if (text == nullptr || text[0] == '\0') return true;
  const size_t len = std::strlen(text);
  const char first = static_cast<char>(Upper(static_cast<unsigned char>(text[0])));
  static const char g_VowelSet[] = "AEIOUYH";
  static const char g_VowelSoundLetters[] = "FHLMNRSX";
  const bool vowel = std::strchr(g_VowelSet, first) != nullptr;
  // A spelt-out designation (F-16, SR-71) starts with the letter's name.
  const bool spelt = (len > 1 && text[1] == '-') || (len > 2 && text[2] == '-');
  if (vowel || (spelt && std::strchr(g_VowelSoundLetters, first) != nullptr)) {
    if (VoiceEntry* e = EntryAt(articleIx)) e->id = article + 1;
  }
  return true;
}

}  // namespace engspkr
