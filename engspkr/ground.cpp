// The ground controller (role 1, voice 12): after the call-sign prefix, the
// first phrase token selects one fixed sequence; the taxi clearance is shared
// by several of them.
#include "engspkr/frame.h"
#include "engspkr/grammars.h"
#include "engspkr/values.h"

namespace engspkr {

using namespace seq;

namespace {

int32_t Upper(int32_t c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

// A taxiway or gate letter; anything but a letter is read by the digit rule.
bool Letter() {
  if (!EXPECT(1010)) return false;
  const int32_t c = Upper(CurValue());
  Fragment(static_cast<int64_t>(c) + (c >= 'A' && c <= 'Z' ? kLetterBase : kDigitBase));
  Consume();
  return true;
}

// "then with the tower": token 191 and 1013 continue with the place to go.
void ContactAt() {
  if (!Seq({P(131), F(5387), P(132), PLACE, COMMA, X(173), F(5388)})) return;
  if (Is(1)) {
    Consume();
    Mark(kVoiceComma);
    Fragment(5238);
  }
  Seq({PERIOD, CLOSE});
}

// Token 191: the last aircraft of the prefix is named by its type instead,
// when this voice can say the type.
void Phrase191() {
  const int32_t savedToken = g_nAITokenIx;
  const int32_t savedCount = g_nSoundGroupIx;
  // Without an aircraft before 191 there is nothing to replace.
  if (savedToken < 1 || savedCount < 2) {
    Close();
    return;
  }
  // The lookup writes over the aircraft's entry before we know whether it
  // stays; keep it to put the prefix back whole.
  const int32_t typeIx = savedCount - 2;
  VoiceEntry saved{};
  if (const VoiceEntry* e = EntryAt(typeIx)) saved = *e;
  g_nSoundGroupIx = typeIx;
  g_nAITokenIx = savedToken - 1;
  if (GetTypeNameFromId()) {
    g_nSoundGroupIx = typeIx + 1;
    g_nAITokenIx = savedToken + 1;
    ContactAt();
    return;
  }
  if (VoiceEntry* e = EntryAt(typeIx)) *e = saved;
  g_nAITokenIx = savedToken;
  g_nSoundGroupIx = savedCount;
  Close();
}

}  // namespace

void DoTaxiClearance() {
  if (!EXPECT2(188, 196)) return;
  bool letters = false;
  if (CurId() == 188) {
    Consume();
    if (!Seq({F(5368), P(35), RUNWAY})) return;
    if (Is(221)) {
      Consume();
      Pause(36);
      Fragment(5371);
      letters = true;
    }
  } else if (g_nAITokenIx + 1 < g_nNumTokens && g_pTokens[g_nAITokenIx + 1].id == 221) {
    Consume();
    Consume();
    Fragment(5389);
    letters = true;
  } else {
    Consume();
    Fragment(5442);
  }
  if (letters) {
    // The route: at least one taxiway, each after a short pause.
    if (!EXPECT(1010)) return;
    while (Is(1010)) {
      Pause(37);
      const int32_t c = Upper(CurValue());
      if (c >= 'A' && c <= 'Z') {
        Fragment(c + kLetterBase);
      } else if (c >= '0' && c <= '9') {
        Fragment(c + kDigitBase);
      } else {
        CriticalMsg(nullptr, "engspkr", 848);
        Fragment(0);
      }
      Consume();
    }
  }
  if (Is(98)) {
    Consume();
    if (!Seq({PERIOD, F(5375), P(124), RUNWAY})) return;
  }
  if (Is(1)) {
    Consume();
    Seq({PERIOD, F(5238)});
  }
}

void GroundGrammar() {
  DoCallSignPrefix();
  if (bFail || !TokenLeft()) return;
  const int32_t token = CurId();
  auto row = [](std::initializer_list<Op> ops) {
    Consume();
    Seq(ops);
  };
  switch (token) {
    case 1: row({F(5238), X(7), P(218), F(5399), PERIOD, CLOSE}); return;
    case 15:
      Consume();
      if (!Seq({F(5382), P(127), TYPE, X(213), P(128), F(5383), P(129)})) return;
      if (Is(1012)) {
        if (!Seq({PLACE})) return;
      } else if (!Seq({RUNWAY})) {
        return;
      }
      Seq({PERIOD, CLOSE});
      return;
    case 16: row({ArticleType(5391, 119), X(190), P(120), F(5393), PERIOD, CLOSE}); return;
    case 44:
      Consume();
      if (!Seq({F(5397), P(228), RUNWAY, PERIOD})) return;
      if (Is(98)) {
        Consume();
        if (!Seq({F(5375), P(124), RUNWAY, PERIOD})) return;
      }
      Close();
      return;
    case 55: row({F(5386), P(130), FREQUENCY, PERIOD, CLOSE}); return;
    case 68: {
      const int32_t v = Clamp(CurValue(), 0, 2);
      Consume();
      Fragment(5359 + v);
      Mark(v == 1 ? kVoiceExclamation : kVoiceQuestion);
      return;
    }
    case 74: row({F(5395), PERIOD, CLOSE}); return;
    case 88:
      Consume();
      if (!Seq({ArticleType(5372, 121)})) return;
      if (Is(189)) {
        Consume();
        if (!Seq({P(122), F(5374), P(123)}) || !Letter()) return;
      }
      Seq({PERIOD, CLOSE});
      return;
    case 98:
      Consume();
      if (!Seq({F(5375), P(124), RUNWAY, COMMA})) return;
      if (!EXPECT2(112, 65)) return;
      Fragment(CurId() == 112 ? 5187 : 5188);
      Consume();
      Seq({PERIOD, CLOSE});
      return;
    case 99: {
      const int32_t v = Clamp(CurValue(), 0, 2);
      row({F(5376 + v), v != 0 ? EXCLAIM : PERIOD, CLOSE});
      return;
    }
    case 116: row({F(5394), PERIOD, CLOSE}); return;
    case 117: row({F(5379), PERIOD, CLOSE}); return;
    case 125:
      row({F(5367), X(138), P(117), FREQUENCY, X(28), P(118), F(5239), PERIOD, CLOSE});
      return;
    case 127: {
      const int32_t v = CurValue();
      row({F(v == 0 ? 5384 : 5385), PERIOD, CLOSE});
      return;
    }
    case 152: row({F(5381), PERIOD, CLOSE}); return;
    case 188:
    case 196:
      DoTaxiClearance();
      if (bFail) return;
      Seq({PERIOD, CLOSE});
      return;
    case 191: Phrase191(); return;
    case 247:
      Consume();
      if (!Seq({F(5380), P(125)}) || !Letter()) return;
      if (Is(89)) {
        Consume();
        Pause(126);
        Fragment(5390);
      }
      Mark(kVoiceComma);
      DoTaxiClearance();
      if (bFail) return;
      Seq({PERIOD, CLOSE});
      return;
    case 252:
      Consume();
      Seq({F(5542), PERIOD});
      return;
    case 261: row({F(5546), P(213), FREQUENCY, PERIOD, CLOSE}); return;
    case 1013:
      if (!Seq({TYPE, X(191)})) return;
      ContactAt();
      return;
    default:
      Close();
      return;
  }
}

}  // namespace engspkr
