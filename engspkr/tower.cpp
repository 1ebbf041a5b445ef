// The tower controller (role 2, voice 11): after the call-sign prefix, the
// first phrase token selects one fixed sequence.
#include "engspkr/frame.h"
#include "engspkr/grammars.h"
#include "engspkr/values.h"

namespace engspkr {

using namespace seq;

namespace {

// The ending after a pattern phrase: "if 156: 5209 period; CLOSE".
void Tail156() {
  // 156 is optional, but the closing is spoken either way unless the sequence fails.
  if (Is(156)) {
    Consume();
    if (!Seq({F(5209), PERIOD})) return;
  }
  Close();
}

// Token 133 from 5223 on (also the end of 109).
void Phrase133() {
  // Expects 133 to be consumed already: case 133 does it directly, case 109 through the X(133)
  // that ends its sequence. After the number, the next token picks one of three forms: 212, 209 or
  // a pattern leg.
  if (!Seq({F(5223), Digit(76), COMMA})) return;
  switch (CurId()) {
    case 212:
      Consume();
      if (!Seq({ArticleType(5204, 77), X(135), P(78), F(5224), P(79), PLACE})) return;
      // The second place is optional, but once 155 is there a place has to follow.
      if (Is(155)) {
        Consume();
        if (!Seq({COMMA, F(5225), P(80), PLACE})) return;
      }
      if (!Seq({PERIOD})) return;
      Tail156();
      return;
    case 209:
      Consume();
      if (!Seq({ArticleType(5201, 81), P(82)})) return;
      if (Is(62)) {
        Consume();
        if (!Seq({F(5286), P(83), RUNWAY})) return;
      } else if (Is(47)) {
        Consume();
        // The last alternative demands its word token, so a message with none of 62, 47 or 60
        // fails here instead of being guessed at.
        if (!Seq({F(5214), P(84), RUNWAY})) return;
      } else if (!Seq({X(60), F(5215), P(85), RUNWAY})) {
        return;
      }
      if (!Seq({PERIOD})) return;
      Tail156();
      return;
    default:
      break;
  }
  // The pattern leg; an unknown leg keeps its place with fragment 0.
  switch (CurId()) {
    case 41: Fragment(5249); break;
    case 42: Fragment(5250); break;
    case 43: Fragment(5220); break;
    case 45: Fragment(5221); break;
    default: Fragment(0); break;
  }
  // An unknown leg is consumed like a known one, so that the runway token is next in both cases.
  Consume();
  Pause(215);
  // Checked before 5218 is written; when 1014 is missing the message ends after the leg and its
  // pause.
  if (!EXPECT(1014)) return;
  if (!Seq({F(5218), P(216), RUNWAY, PERIOD})) return;
  if (TokenLeft()) {
    DoDepartureClearance(g_nVoiceIx);
    // The return value is ignored because it is true after a failed check as well; bFail is what
    // stops the message.
    if (bFail) return;
    Mark(kVoicePeriod);
  }
  Tail156();
}

// Tokens 200 and 1013 after the type: the hand-off to another frequency.
void HandOff(int32_t handOffCheck) {
  // A negative argument means no check. After 1013 the token 200 still has to follow the type; in
  // Phrase200 it was the phrase token itself.
  if (handOffCheck >= 0 && !Seq({X(handOffCheck)})) return;
  Seq({F(5260), P(103), AIRCRAFT, X(139), X(244), X(54), P(104), F(5261), P(105), FREQUENCY,
       PERIOD, CLOSE});
}

// Token 200: the prefix is dropped and the message begins with the type of
// the first aircraft, when this voice can say it.
void Phrase200() {
  // When the type cannot be spoken first, the hand-off is left out and the message just closes.
  if (SpeakTypeFirst(3)) {
    if (Seq({COMMA})) HandOff(-1);
    return;
  }
  Close();
}

// Token 233: wind and runway.
void Phrase233() {
  Consume();
  if (!Seq({F(5003)})) return;
  // Either the single word token 29 or a heading followed by a speed.
  if (!EXPECT2(29, 1007)) return;
  if (CurId() == 29) {
    Consume();
    Seq({P(28), F(5084)});
  } else {
    Pause(28);
    // Write position just before the heading. The calm case below returns to it, so entries
    // written from here on are overwritten.
    const int32_t headingIx = g_nSoundGroupIx;
    if (!DOHEADING10()) return;
    Consume();  // the host's token 11 after the heading
    Pause(69);
    if (!EXPECT(1015)) return;
    // Read before Consume(), which moves on to the next token.
    const int32_t speed = CurValue();
    Consume();
    if (speed > 55) {
      Fragment(5335);
    } else if (speed >= 5) {
      // One fragment per step of 5, rounded down: 5 gives 5325, 12 gives 5324 + 2 = 5326 and 55
      // gives 5335. Higher speeds stay at 5335, so the range never runs past its last fragment.
      Fragment(5324 + speed / 5);
    } else {
      // Calm: the heading and its pause give way to one word.
      g_nSoundGroupIx = headingIx;
      Fragment(5084);
    }
  }
  if (!Seq({COMMA, X(37), F(5189), P(70), F(5218), RUNWAY})) return;
  if (TokenLeft()) {
    Mark(kVoiceComma);
    DoDepartureClearance(g_nVoiceIx);
    // Needed because a clearance that failed midway still returns true; without it the period and
    // closing would be added to a broken sentence.
    if (bFail) return;
  }
  Seq({PERIOD, CLOSE});
}

}  // namespace

// Speaks one clearance starting at the current token. False means that no token was left or that
// it starts no clearance, with nothing consumed; true also covers a failed check, so callers must
// test bFail. The voice matters just for the frequency after 53.
bool DoDepartureClearance(int32_t voice) {
  if (!TokenLeft()) return false;
  const int32_t token = CurId();
  switch (token) {
    case 78:
      Consume();
      Fragment(5191);
      if (Is(53)) {
        Consume();
        // The sequence is cut in two around DoFrequency, which is given the caller's voice instead
        // of going through the FREQUENCY step.
        if (!Seq({COMMA, F(5208), P(47), AIRCRAFT, X(135), P(48), F(5224), P(49)})) return true;
        if (!DoFrequency(voice)) return true;
        Seq({X(80), P(50), F(5211)});
      } else if (Is(51)) {
        Consume();
        Seq({COMMA, F(5511), P(186), ALTITUDE, PERIOD, X(179), F(5423), Code(64), PERIOD, X(53),
             F(5208), P(47), AIRCRAFT, X(135), P(48), F(5224), P(49), FREQUENCY, X(229), P(220),
             F(5547), PERIOD, X(37), F(5189), PERIOD});
      }
      return true;
    case 121:
    case 122:
      Consume();
      // 121 and 122 share everything but the first fragment; the place and the altitude are both
      // required.
      Seq({F(token == 121 ? 5243 : 5244), X(155), COMMA, F(5225), P(39), PLACE, X(23), COMMA,
           F(5219), P(41), ALTITUDE});
      return true;
    case 115:
    case 168: {
      Consume();
      Fragment(token == 115 ? 5195 : 5196);
      if (!EXPECT(1002)) return true;
      // Keeps the fragment within 5336 to 5339: a value of 7 becomes 3 and gives 5339, a negative
      // one gives 5336.
      const int32_t v = Clamp(CurValue(), 0, 3);
      Pause(52);
      Fragment(5336 + v);
      Consume();
      Seq({X(9), P(53), F(5229)});
      return true;
    }
    // The same value without 115 or 168 in front; the pause before 5229 is then 51 instead of 53.
    case 1002: {
      const int32_t v = Clamp(CurValue(), 0, 3);
      Fragment(5336 + v);
      Consume();
      Seq({X(9), P(51), F(5229)});
      return true;
    }
    default:
      return false;
  }
}

void TowerGrammar() {
  DoCallSignPrefix();
  // A message that is just a call-sign ends here, as there is no phrase to choose.
  if (bFail || !TokenLeft()) return;
  const int32_t token = CurId();
  // Rows that are one fixed sequence consume their token here.
  auto row = [](std::initializer_list<Op> ops) {
    Consume();
    Seq(ops);
  };
  switch (token) {
    case 17: row({F(5268), P(110), TYPE, X(105), P(111), F(5269), PERIOD, CLOSE}); return;
    case 25:
      Consume();
      if (!Seq({F(5245), P(87), PLACE})) return;
      if (!EXPECT2(114, 167)) return;
      {
        // Kept before Consume(), after which CurId() would refer to the next token.
        const int32_t which = CurId();
        Consume();
        Seq({P(88), F(which == 114 ? 5199 : 5200), COMMA, X(155), F(5225), P(89), PLACE, PERIOD,
             CLOSE});
      }
      return;
    case 36: row({F(5190), COMMA, X(112), F(5285), X(135), P(219), PLACE, PERIOD, CLOSE}); return;
    case 43:
      Consume();
      if (!Seq({F(5220), COMMA})) return;
      // The clearance is optional; without further tokens the sentence ends after 5220.
      if (TokenLeft()) {
        DoDepartureClearance(g_nVoiceIx);
        if (bFail) return;
      }
      Seq({PERIOD, CLOSE});
      return;
    case 45: row({F(5221), PERIOD, CLOSE}); return;
    case 46:
      Consume();
      if (!Seq({F(5240), P(72), ALTITUDE, COMMA})) return;
      if (Is(1)) {
        Consume();
        Fragment(5238);
      }
      Seq({PERIOD, CLOSE});
      return;
    case 52: row({F(5251), COMMA, X(155), F(5225), P(90), PLACE, PERIOD, CLOSE}); return;
    case 53:
      row({F(5208), P(229), AIRCRAFT, X(135), P(230), F(5224), P(231), FREQUENCY, PERIOD, CLOSE});
      return;
    case 56: row({F(5236), PERIOD, CLOSE}); return;
    case 68: {
      // Clamped so the fragment stays within 5359 to 5361. Value 1 ends in an exclamation mark, 0
      // and 2 in a question mark, and no closing follows.
      const int32_t v = Clamp(CurValue(), 0, 2);
      Consume();
      Fragment(5359 + v);
      Mark(v == 1 ? kVoiceExclamation : kVoiceQuestion);
      return;
    }
    case 70:
      row({F(5365), COMMA, X(112), X(135), F(5285), P(71), PLACE, PERIOD, CLOSE});
      return;
    case 78:
    case 121:
    case 122:
    case 1002:
      // The token is not consumed here, because DoDepartureClearance selects its branch by it. 115
      // and 168 also lead there, but have their own case since they need a look ahead.
      DoDepartureClearance(g_nVoiceIx);
      if (bFail) return;
      Seq({PERIOD, CLOSE});
      return;
    case 91:
      Consume();
      Fragment(5230);
      if (TokenLeft()) {
        if (!EXPECT2(211, 245)) return;
        const int32_t which = CurId();
        Consume();
        Mark(kVoiceComma);
        Fragment(which == 211 ? 5206 : 5264);
      }
      Seq({PERIOD, CLOSE});
      return;
    case 97:
      Consume();
      Fragment(5185);
      // One of the two reasons is required; 5185 is already written when the check fails.
      if (!EXPECT2(65, 112)) return;
      if (CurId() == 65) {
        Consume();
        Seq({P(66), F(5188)});
      } else {
        Consume();
        Seq({P(67), F(5187)});
      }
      Seq({PERIOD, CLOSE});
      return;
    case 100: row({F(5263), PERIOD, CLOSE}); return;
    case 109:
      Consume();
      if (!Seq({F(5227), P(106), PLACE, X(27), P(107), F(5228), PERIOD, X(133)})) return;
      Phrase133();
      return;
    case 115:
    case 168:
      // Looks one token ahead without consuming, with the bound tested first so the array is not
      // read past its end. If 155 follows, this case speaks the place form; otherwise
      // DoDepartureClearance still needs to find 115 or 168 as the current token.
      if (g_nAITokenIx + 1 < g_nNumTokens && g_pTokens[g_nAITokenIx + 1].id == 155) {
        Consume();
        Consume();
        Seq({F(token == 115 ? 5195 : 5196), COMMA, F(5225), P(109), PLACE, PERIOD, CLOSE});
        return;
      }
      DoDepartureClearance(g_nVoiceIx);
      if (bFail) return;
      Close();
      return;
    case 133:
      Consume();
      Phrase133();
      return;
    case 140: row({F(5271), P(214), FREQUENCY, PERIOD, CLOSE}); return;
    case 151: row({F(5267), PERIOD, CLOSE}); return;
    case 155:
      Consume();
      if (!Seq({F(5225), P(73), PLACE})) return;
      if (Is(1)) {
        Consume();
        Seq({COMMA, F(5238)});
      }
      Seq({PERIOD, CLOSE});
      return;
    case 165:
      Consume();
      if (!Seq({F(5234), P(99), Digit()})) return;
      Consume();  // the token after the digit is not spoken
      Seq({COMMA, ArticleType(5204, 100), X(144), P(101), F(5235), P(102), HOUR, PERIOD, CLOSE});
      return;
    case 166:
      Consume();
      if (!Seq({F(5252), PERIOD, X(155), X(1012), F(5226), PERIOD, CLOSE})) return;
      return;
    case 181: row({F(5253), PERIOD, CLOSE}); return;
    case 183: {
      // The value must be taken before row() consumes the token. Zero selects the first fragment,
      // other values the second; 184 works the same way.
      const int32_t v = CurValue();
      row({F(v == 0 ? 5274 : 5275), EXCLAIM, CLOSE});
      return;
    }
    case 184: {
      const int32_t v = CurValue();
      row({F(v == 0 ? 5272 : 5278), PERIOD, CLOSE});
      return;
    }
    case 194: row({F(5186), PERIOD, CLOSE}); return;
    case 200: Phrase200(); return;
    case 206:
      row({F(5257), PERIOD, X(14), F(5258), P(74), AIRCRAFT, X(111), P(75), F(5259), PERIOD,
           CLOSE});
      return;
    case 207: row({F(1286), P(96), CLOCK, COMMA, Distance(true), PERIOD, CLOSE}); return;
    case 209:
      Consume();
      if (!Seq({ArticleType(5201, 93)})) return;
      // Decides how the aircraft is located: 64 leads to a runway, 135 to a place.
      if (!EXPECT2(64, 135)) return;
      if (CurId() == 64) {
        Consume();
        if (!Seq({P(94), F(5213), P(95), RUNWAY})) return;
      } else {
        Consume();
        if (!Seq({P(210), F(5224), P(211), PLACE})) return;
      }
      Seq({PERIOD, CLOSE});
      return;
    case 210: row({F(5203), PERIOD, CLOSE}); return;
    case 214: row({F(5194), PERIOD, CLOSE}); return;
    case 215: row({F(5197), COMMA, X(155), F(5225), P(113), PLACE, PERIOD, CLOSE}); return;
    case 216: row({F(5198), COMMA, X(155), F(5225), P(113), PLACE, PERIOD, CLOSE}); return;
    case 225:
      row({F(5548), PERIOD, X(53), F(5208), P(47), AIRCRAFT, X(85), P(221), F(5549), PERIOD,
           CLOSE});
      return;
    case 233: Phrase233(); return;
    case 237:
      Consume();
      if (!Seq({ArticleType(5231, 98)})) return;
      // Optional, but after 155 the token 208 is demanded; it is checked without adding words.
      if (Is(155)) {
        Consume();
        if (!Seq({COMMA, F(5233), X(208)})) return;
      }
      Seq({PERIOD, CLOSE});
      return;
    case 238: row({F(5496), PERIOD, CLOSE}); return;
    case 239: row({F(5497), PERIOD, CLOSE}); return;
    case 240: row({F(5266), PERIOD, CLOSE}); return;
    case 241: row({F(5366), P(112), AIRCRAFT, PERIOD, CLOSE}); return;
    case 242: row({F(5207), X(86), PERIOD, CLOSE}); return;
    case 243: row({F(5265), X(155), P(108), PLACE, PERIOD, CLOSE}); return;
    case 252:
      Consume();
      // Ends without CLOSE, so a closing token that follows is left unspoken.
      Seq({F(5541), PERIOD});
      return;
    case 255: row({F(5256), PERIOD, CLOSE}); return;
    case 260: row({F(5538), P(212), FREQUENCY, PERIOD, CLOSE}); return;
    case 1013:
      // 1013 carries the type and is read by TYPE, so it must not be consumed first. HandOff then
      // demands the token 200.
      if (!Seq({TYPE, COMMA})) return;
      HandOff(200);
      return;
    default:
      // Covers unknown phrases and a closing right after the prefix; the current token is left for
      // Close() to read.
      Close();
      return;
  }
}

}  // namespace engspkr
