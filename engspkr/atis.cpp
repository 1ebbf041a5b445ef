// The airport information service (role 6, voice 10): one fixed report in a
// fixed order, so a message that leaves an element out ends at that element.
#include <string>

#include "engspkr/frame.h"
#include "engspkr/grammars.h"
#include "engspkr/values.h"

namespace engspkr {

using namespace seq;

namespace {

int64_t Upper(int64_t c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

// A two-digit group of the time: "zero five", "two four".
void TimeGroup(int64_t g) {
  if (g < 10) {
    Fragment(5038);
    Pause(13);
    Fragment(5038 + g);
  } else {
    Fragment(5038 + g / 10);
    Pause(14);
    Fragment(5038 + g % 10);
  }
}

bool Time() {
  if (!EXPECT(1017)) return false;
  const int64_t minutes = CurValue();
  TimeGroup(minutes / 60);
  Pause(15);
  TimeGroup(minutes % 60);
  Consume();
  return true;
}

// Temperature and dew point: "minus", then the number, digit by digit from 10.
bool Temperature() {
  if (!EXPECT(1016)) return false;
  int64_t a = CurValue();
  if (a < 0) {
    Fragment(5184);
    Pause(32);
    a = -a;
  }
  if (a < 10) {
    Fragment(5038 + a);
  } else {
    const std::string digits = std::to_string(a);
    for (char c : digits) {
      Fragment(static_cast<unsigned char>(c) + kDigitBase);
      Pause(27);
    }
  }
  Consume();
  return true;
}

bool Wind() {
  if (!EXPECT2(29, 1007)) return false;
  if (CurId() == 29) {
    Consume();
    Fragment(5084);
    return true;
  }
  const int32_t headingIx = g_nSoundGroupIx;
  if (!Seq({HEADINGAT, P(20), X(11)})) return false;
  if (!EXPECT(1015)) return false;
  const int32_t speed = CurValue();
  Consume();
  if (speed > 55) {
    Fragment(5095);
  } else if (speed >= 3) {
    Fragment(5084 + (static_cast<int64_t>(speed) + 2) / 5);
  } else {
    // Calm: the heading and its pause give way to one word.
    g_nSoundGroupIx = headingIx;
    Fragment(5084);
  }
  return true;
}

// One cloud layer: its height in thousands, then its cover.
bool SkyLayer() {
  if (!EXPECT(1000)) return false;
  const bool nextIsClear = g_nAITokenIx + 1 < g_nNumTokens &&
                           g_pTokens[g_nAITokenIx + 1].id == 1004 &&
                           g_pTokens[g_nAITokenIx + 1].value == 0;
  if (nextIsClear) {
    Fragment(5139);
    Pause(23);
  }
  int64_t a = (static_cast<int64_t>(CurValue()) + 500) / 1000 * 1000;
  if (a > 9999) {
    Fragment(5038 + a / 10000);
    Pause(21);
    a %= 10000;
  }
  Fragment(5129 + a / 1000);
  Consume();
  if (nextIsClear) {
    Consume();
    return true;
  }
  Pause(24);
  if (!EXPECT(1004)) return false;
  const int32_t cover = CurValue();
  Fragment(5140 + (cover > 4 ? 4 : cover));
  Consume();
  return true;
}

bool Sky() {
  if (Is(34)) {
    Consume();
    Fragment(5119);
    return true;
  }
  bool first = true;
  while (TokenLeft() && !Is(197)) {
    if (!first) Mark(kVoiceComma);
    first = false;
    if (!SkyLayer()) return false;
  }
  return true;
}

}  // namespace

void AtisGrammar() {
  // The airport's own name opens the report.
  if (!Seq({AIRCRAFT})) return;
  if (Is(12)) {
    const int32_t v = CurValue();
    Consume();
    Seq({P(226), F(v == 0 ? 5553 : 5554), PERIOD});
    return;
  }
  if (!Seq({P(10), X(13), F(5000), P(11)})) return;
  if (!EXPECT(1010)) return;
  // Said again at the end of the report.
  const int64_t letter = Upper(CurValue()) + kLetterBase;
  Fragment(letter);
  Consume();
  if (!Seq({PERIOD, X(203), F(5001), P(12)})) return;
  if (!Time()) return;
  if (!Seq({P(18), F(5002), PERIOD, X(233), F(5003), P(19)})) return;
  if (!Wind()) return;
  if (!Seq({PERIOD, X(222), F(5004), P(15), Distance(false)})) return;
  if (Is(1018)) {
    const int32_t v = CurValue();
    Consume();
    Mark(kVoiceComma);
    Fragment(v >= 0 && v <= 11 ? 5107 + v : 0);
  }
  if (!Seq({PERIOD, X(176), F(5005), COMMA})) return;
  if (!Sky()) return;
  if (!Seq({PERIOD, X(197), F(5006), P(25)})) return;
  if (!Temperature()) return;
  if (!Seq({PERIOD, X(67), F(5008), P(29)})) return;
  if (!Temperature()) return;
  if (!Seq({PERIOD, X(5), F(5009), PERIOD, X(110), F(5010), P(33), RUNWAY, PERIOD, X(141),
            F(5011), P(34)}))
    return;
  if (!EXPECT(1010)) return;
  Consume();
  Fragment(letter);
  Mark(kVoicePeriod);
}

}  // namespace engspkr
