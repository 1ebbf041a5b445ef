// The radar controllers (roles 4 and 5: approach and departure, voice 13):
// after the call-sign prefix, the first phrase token selects one sequence;
// the radar vector is shared by several of them.
#include "engspkr/frame.h"
#include "engspkr/grammars.h"
#include "engspkr/values.h"

namespace engspkr {

using namespace seq;

namespace {

// A squawk code, then "and ident" when token 6 follows.
bool RadarCode() {
  // 168 is the pause put before each digit, so 1200 comes out as p168 5039 p168 5040 p168 5038
  // p168 5038.
  if (!Seq({Code(168)})) return false;
  if (Is(6)) {
    Consume();
    Pause(169);
    Fragment(5516);
  }
  return true;
}

// ", climb and maintain <altitude>", and what may end its sentence.
bool AltitudeAfterHeading(bool& open) {
  // No altitude is a valid ending: nothing is written and the heading stands alone.
  if (!Is(119)) return true;
  Consume();
  if (!Seq({COMMA, F(5420), P(59), ALTITUDE})) return false;
  if (Is(218)) {
    Consume();
    if (!Seq({PERIOD, F(5506)})) return false;
    // A new sentence has begun, so the caller may no longer continue the vector after a comma.
    open = false;
  }
  return true;
}

// Must list the same tokens as the cases of DoRadarVector; for others that function writes and
// consumes nothing.
bool IsVector(int32_t token) {
  return token == 35 || token == 77 || token == 119 || token == 215 || token == 216;
}

// Tokens 200 and 1013 after the type: the hand-off to another frequency.
void HandOff() {
  Seq({F(5260), P(223), AIRCRAFT, X(140), F(5527), P(198), FREQUENCY, PERIOD, CLOSE});
}

// Token 200: the prefix is dropped and the message begins with the type of
// the first aircraft, when this voice can say it.
void Phrase200() {
  // For B with 920 among the voice's samples the message starts "920 , 5260"; without it the
  // prefix stays and only the closing follows.
  if (SpeakTypeFirst(2)) {
    if (Seq({COMMA})) HandOff();
    return;
  }
  Close();
}

// Token 148: an optional opening word, a vector or a hand-off, a period.
void Phrase148() {
  // The value has to be read before Consume() moves on to the next token.
  if (CurValue() != 0) {
    Consume();
    Fragment(5498);
    Mark(kVoiceComma);
  } else {
    Consume();
  }
  bool open = true;
  if (IsVector(CurId())) {
    open = DoRadarVector();
    // The return value cannot show a failure, because DoRadarVector also returns true when a check
    // failed; bFail tells.
    if (bFail) return;
    if (open) Mark(kVoiceComma);
  } else if (Is(75)) {
    Consume();
    if (!Seq({F(5520), P(165), DOMAIN, PERIOD})) return;
    open = false;
  }
  if (open) {
    // Reached when the sentence is still open, so one of the two continuations is required; a
    // message that ends here fails the check.
    if (!EXPECT2(217, 202)) return;
    if (CurId() == 217) {
      Consume();
      if (!Seq({F(5503), P(177), DOMAIN, PERIOD})) return;
    } else {
      Consume();
      if (!Seq({F(5550), P(222), RUNWAY, COMMA, DOMAIN, PERIOD})) return;
    }
  }
  Seq({PERIOD, CLOSE});
}

void Phrase198() {
  if (!Seq({F(5507), P(182), CLOCK, COMMA, Distance(false), PERIOD})) return;
  if (!EXPECT2(149, 179)) return;
  if (CurId() == 149) {
    Consume();
    if (!Seq({F(5508), PERIOD, X(55), F(5509), FREQUENCY, PERIOD})) return;
  } else {
    Consume();
    // The short circuit keeps RadarCode from running after a failed sequence.
    if (!Seq({F(5423)}) || !RadarCode()) return;
    // Here 149 must follow the code, whereas after a plain 179 it is optional.
    if (!Seq({PERIOD, X(149), F(5508), COMMA, X(86), F(5515), PERIOD})) return;
  }
  Close();
}

void RadarGrammar(int32_t role) {
  DoCallSignPrefix();
  if (bFail || !TokenLeft()) return;
  const int32_t token = CurId();
  // Consumes the phrase token, then runs the sequence. The result is dropped since each caller
  // returns straight after.
  auto row = [](std::initializer_list<Op> ops) {
    Consume();
    Seq(ops);
  };
  switch (token) {
    case 35:
    case 77:
    case 119:
    case 215:
    case 216:
      DoRadarVector();
      if (bFail) return;
      Mark(kVoicePeriod);
      // Seen here after a vector without altitude, such as a bare heading; after an altitude the
      // vector has already taken 218 itself.
      if (Is(218)) {
        Consume();
        Seq({F(5506), PERIOD, CLOSE});
        return;
      }
      if (Is(104)) {
        Consume();
        if (!Seq({F(5510), COMMA, RUNWAY, PERIOD})) return;
      }
      Close();
      return;
    case 53: row({F(5208), P(47), AIRCRAFT, COMMA, FREQUENCY, PERIOD, CLOSE}); return;
    case 68: {
      // Values outside 0 to 2 are pulled to the nearest end, so the fragment stays within 5359 to
      // 5361. The mark ends the message; no closing is spoken.
      const int32_t v = Clamp(CurValue(), 0, 2);
      Consume();
      Fragment(5359 + v);
      Mark(v == 1 ? kVoiceExclamation : kVoiceQuestion);
      return;
    }
    case 104: row({F(5510), COMMA, RUNWAY, PERIOD, CLOSE}); return;
    case 126: row({F(5517), PERIOD, X(119), F(5420), P(59), ALTITUDE, PERIOD, CLOSE}); return;
    case 129: row({F(5551), PERIOD, X(182), PERIOD, CLOSE}); return;
    case 130:
      Consume();
      if (!Seq({F(5499), COMMA, X(179), F(5423)}) || !RadarCode()) return;
      Seq({PERIOD, CLOSE});
      return;
    case 148: Phrase148(); return;
    case 179:
      Consume();
      if (!Seq({F(5423)}) || !RadarCode()) return;
      if (Is(149)) {
        Consume();
        if (!Seq({PERIOD, F(5508), COMMA, X(86), F(5515)})) return;
      }
      Seq({PERIOD, CLOSE});
      return;
    case 198:
      Consume();
      Phrase198();
      return;
    case 200: Phrase200(); return;
    case 209:
      row({ArticleType(5201, 93), P(96), CLOCK, COMMA, Distance(false), PERIOD, CLOSE});
      return;
    case 210:
      Consume();
      if (!Seq({F(5203), PERIOD})) return;
      DoRadarVector();
      if (bFail) return;
      Seq({PERIOD, CLOSE});
      return;
    case 252:
      // Approach and departure sign off differently.
      Consume();
      Seq({F(role == 4 ? 5539 : 5540), PERIOD});
      return;
    case 253:
      // Spelled out instead of calling DoRadarVector because both heading and altitude are
      // required here.
      row({F(5512), PERIOD, X(77), F(5502), X(95), P(176), HEADING3, COMMA, X(119), F(5420), P(59),
           ALTITUDE, PERIOD, X(201), F(5513), PERIOD, CLOSE});
      return;
    case 1013:
      // Not consumed beforehand: TYPE reads the 1013 token itself.
      if (!Seq({TYPE, COMMA, X(200)})) return;
      HandOff();
      return;
    default:
      // The token is left in place, as Close() picks its words by the value found there: 999 with
      // value 2 gives "5364 !".
      Close();
      return;
  }
}

}  // namespace

// Speaks one vector and returns whether its sentence can still be continued. Callers must test
// bFail as well, and they add the final period.
bool DoRadarVector() {
  bool open = true;
  switch (CurId()) {
    case 35:
      Consume();
      Seq({F(5500), P(174), DOMAIN, COMMA, X(199), F(5501)});
      return true;
    case 77:
      Consume();
      // 5502 is written before 95 is checked, so a missing 95 leaves "900 , 5502".
      if (!Seq({F(5502), X(95), P(176), HEADING3})) return true;
      if (Is(119)) {
        AltitudeAfterHeading(open);
      } else if (Is(198)) {
        Consume();
        if (Seq({COMMA, F(5507), P(182), CLOCK, COMMA, Distance(false), PERIOD})) open = false;
      }
      return open;
    case 119:
      Consume();
      if (!Seq({F(5420), P(59), ALTITUDE})) return true;
      if (Is(218)) {
        Consume();
        if (Seq({PERIOD, F(5506)})) open = false;
      }
      return open;
    case 215:
      Consume();
      // Left and right turns differ in the first fragment and the pauses; the altitude part is
      // shared.
      if (!Seq({F(5197), X(95), P(158), F(5428), P(159), HEADING3})) return true;
      AltitudeAfterHeading(open);
      return open;
    case 216:
      Consume();
      if (!Seq({F(5198), X(95), P(161), F(5428), P(162), HEADING3})) return true;
      AltitudeAfterHeading(open);
      return open;
    default:
      return true;
  }
}

void RadarGrammar4() { RadarGrammar(4); }
void RadarGrammar5() { RadarGrammar(5); }

}  // namespace engspkr
