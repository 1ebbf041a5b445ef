// Pilots (role 0, the player, and role 3, computer-flown aircraft): call-signs,
// readbacks of instructions one after the other, requests and position
// reports. Pilots have no sign-off; a closing token 1021 at a phrase boundary
// ends the message at once.
#include <cstddef>
#include <iterator>

#include "engspkr/frame.h"
#include "engspkr/grammars.h"
#include "engspkr/values.h"

namespace engspkr {

using namespace seq;

namespace {

// Turns a pilot's token list into voice entries, working on the shared current token, entry count
// and bFail. PilotGrammar speaks the leading call-signs, then offers the next token to
// DoPilotReply. If that is a readback, further readbacks follow, joined by pauses; if not,
// PhraseTable speaks a single phrase and position reports go to their own helper. The role matters
// only in position reports. Helpers that return false tell the caller to stop without adding its
// closing mark.
int32_t Upper(int32_t c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

// A closing token where a phrase may end: the message stops there.
bool EndIf1021() { return Is(1021); }

// The number of a request (token 1003), not clamped.
bool Value3() {
  if (!EXPECT(1003)) return false;
  // The sum is made in 64 bits because the value is not limited and could overflow 32. Value 1
  // gives 5493.
  Fragment(5492 + static_cast<int64_t>(CurValue()));
  Consume();
  return true;
}

// A letter of the alphabet; anything else is a fault of the caller.
bool PilotLetter(int assertionLine) {
  if (!EXPECT(1010)) return false;
  const int32_t c = Upper(CurValue());
  // Unlike the ground's letters, digits are not accepted here and take the fallback below.
  if (c >= 'A' && c <= 'Z') {
    Fragment(c + kLetterBase);
  } else {
    // The fault is only reported: the fallback 5012, the fragment of the letter A, is spoken, the
    // token is consumed and the phrase goes on. The number passed in tells the two callers apart.
    CriticalMsg(nullptr, "engspkr", assertionLine);
    Fragment(5012);
  }
  Consume();
  return true;
}

// The state of a request: "ready", "holding short" ... Returns false when the
// message ends inside it.
bool Acknowledgement(bool with157) {
  // The state is optional. A token that is not listed is left unread with nothing written, and the
  // result is still true so that the caller closes its sentence.
  switch (CurId()) {
    case 82:
    case 87: Consume(); Fragment(5445); return true;
    case 83:
    case 204: Consume(); Fragment(5446); return true;
    case 84:
    case 205:
      Consume();
      Fragment(5447);
      // Must come before the number, because Value3 would treat 1021 as a failed check. The false
      // result also keeps the caller from adding a period.
      if (EndIf1021()) return false;
      Pause(203);
      return Value3();
    case 158: Consume(); Fragment(5458); return true;
    case 161: Consume(); Fragment(5449); return true;
    case 157:
      // Token 157 belongs only to the request that starts with 1003; after token 76 it stays
      // unread.
      if (!with157) return true;
      Consume();
      Fragment(5455);
      return true;
    default: return true;
  }
}

// Pairs a token that needs nothing but one fragment with that fragment; tokens with arguments are
// handled in the switches instead.
struct OneWord {
  int32_t token;
  int32_t fragment;
};

// Readbacks of one word.
constexpr OneWord kReplyWords[] = {
    {2, 5409},   {37, 5189},  {38, 5431},  {39, 5426},  {40, 5417},  {41, 5249},  {42, 5250},
    {43, 5220},  {45, 5221},  {57, 5407},  {58, 5418},  {59, 5419},  {90, 5283},  {96, 5412},
    {101, 5427}, {107, 5411}, {118, 5415}, {129, 5410}, {132, 5434}, {142, 5416}, {169, 5406},
    {170, 5425}, {186, 5432}, {187, 5413}, {208, 5414}, {230, 5408},
};

// Phrases of one word and a period.
constexpr OneWord kPhraseWords[] = {
    {18, 5464},  {19, 5465},  {20, 5466},  {30, 5463},  {71, 5467},  {72, 5469},  {73, 5468},
    {103, 5484}, {131, 5481}, {143, 5456}, {154, 5439}, {157, 5455}, {160, 5443}, {172, 5552},
    {185, 5477}, {223, 5489}, {224, 5488}, {226, 5475}, {227, 5476}, {256, 5536}, {257, 5534},
};

int32_t WordOf(const OneWord* table, size_t n, int32_t token) {
  for (size_t i = 0; i < n; ++i)
    if (table[i].token == token) return table[i].fragment;
  // All fragments in the tables are positive, so callers can test for a match with word >= 0.
  return -1;
}

// The report after "<place>": runway and facility, or what the pilot does.
void PositionReport(int32_t role) {
  if (!Seq({PLACE})) return;
  // Taken before anything after the place is consumed. A place that ends the message skips the
  // block below and gets just its period at the end.
  const bool tokenLeft = TokenLeft();
  if (Is(1022)) {
    Consume();
    Mark(kVoiceEllipsis);
  }
  if (EndIf1021()) return;
  // Set once the facility has been spoken with its period, so that the block below does not add a
  // pause and a second period.
  bool closed = false;
  if (role == 0 && Is(1014)) {
    Pause(9);
    DoRunway(CurRaw(), true, true);
    // The facility must follow; [domain] then speaks and consumes it.
    if (!EXPECT(1020)) return;
    Mark(kVoiceComma);
    if (EndIf1021()) return;
    if (!Seq({DOMAIN, PERIOD})) return;
    // The player names a runway and then the facility, while a computer pilot gives the facility
    // directly after the place.
    closed = true;
  } else if (role == 3 && Is(1020)) {
    Mark(kVoiceComma);
    if (EndIf1021()) return;
    if (!Seq({DOMAIN, PERIOD})) return;
    closed = true;
  }
  if (tokenLeft && !closed) {
    Pause(155);
    // The tokens overlap with Acknowledgement but the words differ: 87 is 5460 here and 5445
    // there, 84 is 5448 here and 5447 there. A change to one does not carry over to the other.
    switch (CurId()) {
      case 26: Consume(); Fragment(5462); break;
      case 87: Consume(); Fragment(5460); break;
      case 204: Consume(); Fragment(5459); break;
      case 84:
      case 205:
        Consume();
        Fragment(5448);
        if (EndIf1021()) return;
        Pause(203);
        if (!Value3()) return;
        break;
      default: break;
    }
    // The sequence with the aircraft type brings its own period, hence the else.
    if (Is(1013)) {
      if (!Seq({COMMA, TYPE, PERIOD})) return;
    } else {
      Mark(kVoicePeriod);
    }
  }
  if (!tokenLeft) Mark(kVoicePeriod);
}

// One fragment after the entry before has become a pause (93, 108, 231, 232).
void PausedWord(int32_t pauseId, int32_t fragment) {
  // Overwrites the last entry, normally the comma after the call-sign: "900 ," with token 93
  // becomes "900 p208 5473 .". With no entry yet there is nothing to overwrite.
  if (g_nSoundGroupIx > 0) PutPauseAt(g_nSoundGroupIx - 1, pauseId);
  Fragment(fragment);
  Mark(kVoicePeriod);
}

// Speaks at most one phrase and leaves later tokens unread; an unknown token writes nothing. The
// one-word table is searched first, so a token added there hides a case of the same number below.
void PhraseTable(int32_t role) {
  const int32_t token = CurId();
  const int32_t word = WordOf(kPhraseWords, std::size(kPhraseWords), token);
  if (word >= 0) {
    Consume();
    Fragment(word);
    Mark(kVoicePeriod);
    return;
  }
  switch (token) {
    case 177:
    case 228:
      Consume();
      Fragment(token == 177 ? 5483 : 5480);
      Mark(kVoiceExclamation);
      return;
    case 48:
      Consume();
      if (!Seq({F(5216), P(144), PLACE, COMMA})) return;
      // After the place the message must say which form it takes: 195 needs a second place, 196 is
      // a single word.
      if (!EXPECT2(195, 196)) return;
      if (CurId() == 195) {
        Consume();
        if (!Seq({F(5441), P(201), PLACE})) return;
      } else {
        Consume();
        Fragment(5442);
      }
      Mark(kVoicePeriod);
      return;
    case 49:
      Consume();
      // Differs from token 50 only in requiring 195, which is checked and consumed without being
      // spoken.
      Seq({F(5440), X(195), P(144), PLACE, PERIOD});
      return;
    case 50:
      Consume();
      Seq({F(5440), P(144), PLACE, PERIOD});
      return;
    case 76:
      Consume();
      if (!Seq({F(5457), P(150)}) || !Value3()) return;
      Mark(kVoiceComma);
      if (!Acknowledgement(false) || bFail) return;
      Mark(kVoicePeriod);
      return;
    case 93: Consume(); PausedWord(208, 5473); return;
    case 108: Consume(); PausedWord(209, 5474); return;
    case 231: Consume(); PausedWord(207, 5472); return;
    case 232: Consume(); PausedWord(206, 5471); return;
    case 102:
      // The call-sign is said with more urgency: its second recording.
      Consume();
      Fragment(5479);
      SetVariant(0, 1);
      Mark(kVoiceExclamation);
      return;
    case 248:
    case 249:
    case 250:
    case 251: {
      static constexpr int32_t kWords[] = {5478, 5482, 5487, 5486};
      static constexpr int32_t kMarks[] = {kVoicePeriod, kVoiceQuestion, kVoiceExclamation,
                                           kVoicePeriod};
      Consume();
      // Both tables are indexed by the token's distance from 248 and must keep the same order: 249
      // takes index 1, so 5482 and a question mark. As with token 102, the first entry gets its
      // second recording.
      Fragment(kWords[token - 248]);
      SetVariant(0, 1);
      Mark(kMarks[token - 248]);
      return;
    }
    case 123: {
      Consume();
      if (!Seq({F(5450), EXCLAIM})) return;
      // Remembered before the aircraft is spoken, because a name can take several entries, such as
      // "910 p200 920", and the variant belongs on the first of them.
      const int32_t aircraftIx = g_nSoundGroupIx;
      if (!Seq({AIRCRAFT})) return;
      if (EndIf1021()) return;
      if (!Seq({X(69), P(156), F(5451)})) return;
      SetVariant(aircraftIx, 1);
      Mark(kVoiceExclamation);
      return;
    }
    case 150: {
      // Read before Consume, which moves on to the next token. Zero selects 5437 with pause 232,
      // any other value 5370 with pause 233.
      const int32_t v = CurValue();
      Consume();
      Fragment(v == 0 ? 5437 : 5370);
      Pause(v == 0 ? 232 : 233);
      if (EndIf1021()) return;
      if (!Seq({P(145), RUNWAY})) return;
      if (EndIf1021()) return;
      Mark(kVoiceComma);
      if (!EXPECT2(153, 62)) return;
      if (CurId() == 153) {
        Consume();
        Fragment(5438);
      } else {
        Consume();
        Fragment(5286);
        if (EndIf1021()) return;
        Pause(146);
        if (!Value3()) return;
      }
      // The facility is optional here; the period below closes the sentence either way.
      if (Is(1020)) {
        if (!Seq({COMMA, DOMAIN})) return;
      }
      Mark(kVoicePeriod);
      return;
    }
    case 159:
      Consume();
      if (!Seq({F(5485), P(157), AIRCRAFT})) return;
      if (EndIf1021()) return;
      Mark(kVoicePeriod);
      return;
    case 162:
    case 163:
    case 164: {
      Consume();
      // Index into both tables, so 162 gives 5454 p154 and 164 gives 5452 p152.
      const int32_t i = token - 162;
      static constexpr int32_t kWords[] = {5454, 5453, 5452};
      static constexpr int32_t kPauses[] = {154, 153, 152};
      Fragment(kWords[i]);
      Pause(kPauses[i]);
      if (EndIf1021()) return;
      if (!Seq({DOMAIN})) return;
      // For 162 a closing token after the facility ends the message without a period; 163 and 164
      // get theirs in any case.
      if (token == 162 && EndIf1021()) return;
      Mark(kVoicePeriod);
      return;
    }
    case 192:
      Consume();
      Fragment(5369);
      if (EndIf1021()) return;
      if (!Seq({P(227), RUNWAY})) return;
      // The facility must follow; [domain] then speaks and consumes it.
      if (!EXPECT(1020)) return;
      Mark(kVoiceComma);
      if (EndIf1021()) return;
      Seq({DOMAIN, PERIOD});
      return;
    case 193:
      Consume();
      if (!Seq({F(5435), P(141), PLACE})) return;
      // The letter is an optional tail, introduced by 234: "5435 p141", the place, then "p142 5436
      // p143" and the letter.
      if (Is(234)) {
        Consume();
        if (!Seq({P(142), F(5436), P(143)}) || !PilotLetter(4982)) return;
      }
      Mark(kVoicePeriod);
      return;
    case 1003:
      // There is no Consume first, because the number is itself the phrase token and Value3 checks
      // and consumes it.
      if (!Value3() || !Seq({X(134), P(147), F(5444)})) return;
      if (EndIf1021()) return;
      Mark(kVoiceComma);
      if (!Acknowledgement(true) || bFail) return;
      if (Is(234)) {
        Consume();
        if (!Seq({P(148), F(5436), P(149)}) || !PilotLetter(5233)) return;
      }
      Mark(kVoicePeriod);
      return;
    case 1006:
      // Reached only after token 259, since otherwise DoPilotReply has already taken 1006 as a
      // readback. Here 258 must follow the frequency.
      Seq({FREQUENCY, PERIOD, X(258), F(5535), PERIOD});
      return;
    case 1012: PositionReport(role); return;
    default: return;
  }
}

void PilotGrammar(int32_t role) {
  // The general call at a field without a controller opens with stock
  // sentence 8; ending there would leave the pilot's audible call unsaid.
  if (Is(1021) && CurValue() == 8) Consume();
  if (Is(1021)) return;
  while (Is(1008)) {
    if (!GetIdName()) return;
    if (EndIf1021()) return;
    // The comma waits for the last call-sign, so several in a row are not separated by commas.
    if (!Is(1008)) Mark(kVoiceComma);
  }
  if (!TokenLeft()) {
    // A call-sign alone is a sentence of its own.
    const VoiceEntry* last = LastEntry();
    // Turns the comma just written into the final mark: "900 ," becomes "900 .".
    if (last != nullptr && last->id == kVoiceComma) PutMarkAt(g_nSoundGroupIx - 1, kVoicePeriod);
    return;
  }
  int32_t handled = 0;
  DoPilotReply(&handled);
  if (bFail) return;
  if (handled) {
    // Each further readback is preceded by a pause, which token 106 then replaces: 37, 106, 38
    // gives "5189 5433 p140 5431 .".
    while (TokenLeft() && handled) {
      Pause(140);
      DoPilotReply(&handled);
      if (bFail) return;
    }
    Mark(kVoicePeriod);
    return;
  }
  // An opening word set off by a comma. The phrase after it goes straight to PhraseTable and is
  // not tried as a readback again.
  if (Is(259)) {
    Consume();
    Fragment(5537);
    Mark(kVoiceComma);
  }
  PhraseTable(role);
}

}  // namespace

void DoPilotReply(int32_t* handled) {
  *handled = 1;
  const int32_t token = CurId();
  const int32_t word = WordOf(kReplyWords, std::size(kReplyWords), token);
  // *handled stays 1 from the start of the method. It also stays 1 when a sequence below fails, so
  // callers have to test bFail as well.
  if (word >= 0) {
    Consume();
    Fragment(word);
    return;
  }
  switch (token) {
    case 8: Consume(); Seq({F(5422), P(57), FREQUENCY}); return;
    case 62:
      Consume();
      // Both altitudes are required, with 79 between them: "5286 p61", the first, "p62 5430 p63",
      // the second.
      Seq({F(5286), P(61), ALTITUDE, X(79), P(62), F(5430), P(63), ALTITUDE});
      return;
    case 66: Consume(); Seq({F(5421), P(56), FREQUENCY}); return;
    case 95: Consume(); Seq({F(5428), P(60), HEADING10}); return;
    case 106:
      // "and" takes the place of the pause or comma before the reply.
      Consume();
      if (g_nSoundGroupIx > 0) PutFragmentAt(g_nSoundGroupIx - 1, 5433);
      return;
    case 119: Consume(); Seq({F(5420), P(59), ALTITUDE}); return;
    case 171: Consume(); Seq({F(5424), P(58), ALTITUDE}); return;
    case 179: Consume(); Seq({F(5423), Code(64)}); return;
    case 1006: Seq({FREQUENCY}); return;
    case 1013:
      // Speaks the type but reports it as not handled. At the start of a message this makes
      // PilotGrammar go on to the phrase that follows; after another readback it ends the loop,
      // and the period is added.
      Seq({TYPE, COMMA, X(254), F(5545)});
      *handled = 0;
      return;
    default: *handled = 0; return;
  }
}

void PilotGrammar0() { PilotGrammar(0); }
void PilotGrammar3() { PilotGrammar(3); }

}  // namespace engspkr
