// The unicom of an airport without its own ground, tower or information
// frequency (role 7, voice 14): runway in use and traffic reports. It has no
// sign-off.
#include "engspkr/frame.h"
#include "engspkr/grammars.h"
#include "engspkr/values.h"

namespace engspkr {

using namespace seq;

namespace {

// "<direction>, <kind of traffic>", then the message ends.
void Traffic() {
  if (!EXPECT2(114, 167)) return;
  Fragment(CurId() == 114 ? 5199 : 5200);
  Consume();
  Mark(kVoiceComma);
  if (!EXPECT2(21, 22)) return;
  if (CurId() == 21) {
    Consume();
    Fragment(5401);
  } else {
    Consume();
    // The word takes its plural form when more than one aircraft is counted.
    const int32_t wordIx = g_nSoundGroupIx;
    Fragment(5402);
    if (Is(1011) && CurValue() > 1) PutFragmentAt(wordIx, 5403);
    if (!Seq({P(86), Digit(), X(4), P(202), F(5404)})) return;
  }
  Mark(kVoicePeriod);
}

}  // namespace

void UnicomGrammar() {
  DoCallSignPrefix();
  if (bFail || !TokenLeft()) return;
  switch (CurId()) {
    case 3:
      Consume();
      if (!Seq({F(5544), COMMA})) return;
      Consume();  // the host sends the aircraft type here; it is not spoken
      if (!Seq({DOMAIN, X(1009), P(136), F(5400), P(137), RUNWAY, COMMA})) return;
      Traffic();
      return;
    case 1009:
      // The comma that ended the call-sign becomes a pause.
      if (g_nSoundGroupIx > 0) PutPauseAt(g_nSoundGroupIx - 1, 225);
      Consume();
      if (!Seq({F(5400), P(133), RUNWAY, COMMA})) return;
      Traffic();
      return;
    case 252:
      Consume();
      Seq({F(5543), PERIOD});
      return;
    default:
      return;
  }
}

}  // namespace engspkr
