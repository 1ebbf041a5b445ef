// The pilot grammar: call-signs, readbacks, requests and position reports.
// Fixed values: aircraft A is spoken by its name (900), B by call-sign and
// type (910 p200 920); place P is "800 p9 5218 p217 5171"; facility D is
// 940; runway R is 28L ("5172 p6 5181"); the frequency is 121.5 MHz.
#include <string>
#include <vector>

#include "engspkr/grammar_fixture.h"

namespace engspkr_test {
namespace {

// Feeds hand-built token messages to the translator as a pilot and compares the rendered string
// (fragment numbers, pauses written as p and an id, punctuation) with a fixed text. The table rows
// go through Pilot, which adds the role and voice 3 and hands them on to Say. A check that fails
// inside the grammar is recorded in the shared list g_assertions, which the tests from Readbacks
// on read after translating. Text and list are judged apart, because a message can fail a check
// and still render plausible output.
constexpr int8_t kPlayer = 0;
// Needed by the position reports: a runway after a place is handled differently for a player and
// for a computer pilot.
constexpr int8_t kComputerPilot = 3;
// The same number as kComputerPilot but another thing: this one is passed to Say as the voice and
// indexes manager.samples.
constexpr int32_t kPilotVoice = 3;

class PilotGrammarTest : public GrammarTest {
 protected:
  void SetUp() override {
    GrammarTest::SetUp();
    // The expected strings depend on this list: with it A is spoken as 900 and B as 910 p200 920.
    // Change it and the expectations need another look, as the radar tests get a different message
    // after adding one number.
    manager.samples[kPilotVoice] = {900};
  }

  // In this grammar the closing token adds no words and often drops the final period too: {A()}
  // gives "900 ." but {A(), End()} gives "900". Token 163 and a readback keep their period.
  static RadioToken End() { return Tok(1021); }
  // Number token; the rows expect fragment 5492 plus the value, so N(0) is 5492 and N(3) is 5495.
  static RadioToken N(int32_t v) { return Tok(1003, v); }

  std::string Pilot(const std::vector<RadioToken>& tokens, int8_t role = kPlayer) {
    return Say(role, kPilotVoice, tokens);
  }
};

// The comma after the call-sign appears as soon as a phrase token follows, even one the grammar
// does not know: {A(), Tok(999)} gives "900 ," and stops there.
TEST_F(PilotGrammarTest, CallSigns) {
  const Row rows[] = {
      {"call-sign alone ends with a period", {A()}, "900 ."},
      {"two aircraft", {A(), B()}, "900 p8 " AB " ."},
      {"call-sign then closing", {A(), End()}, "900"},
      {"closing first", {End(), A()}, ""},
      // A general call at a field without a controller opens with stock
      // sentence 8: the call-sign is still said.
      {"general call", {Tok(1021, 8), A()}, "900 ."},
      {"nothing", {}, ""},
      {"unknown phrase", {A(), Tok(999)}, "900 ,"},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the name tells
  // which row it was.
  for (const Row& r : rows) EXPECT_EQ(Pilot(r.tokens), r.expected) << r.name;
}

// Phrases are joined by pause 140, which is written when another token follows, even a closing
// one; hence "5409 p140 ." for Tok(2), End(). Token 106 takes the place of that pause with 5433.
// Digits of a code are 5038 plus the digit, so 1200 reads 5039, 5040, 5038, 5038.
TEST_F(PilotGrammarTest, Readbacks) {
  const Row rows[] = {
      {"altitude and frequency",
       {A(), Tok(119), Alt(3000), Tok(66), Freq()},
       "900 , 5420 p59 5132 p140 5421 p56 " FQ " ."},
      {"one word", {A(), Tok(2)}, "900 , 5409 ."},
      {"words one after the other", {B(), Tok(37), Tok(230), Tok(45)}, AB " , 5189 p140 5408 p140 5221 ."},
      {"every value",
       {A(), Tok(8), Freq(), Tok(95), Tok(1007, 270), Tok(62), Alt(3000), Tok(79), Alt(5000),
        Tok(171), Alt(2000), Tok(179), Tok(1019, 1200)},
       "900 , 5422 p57 " FQ " p140 5428 p60 5315 p140 5286 p61 5132 p62 5430 p63 5134 p140 5424 p58 "
       "5131 p140 5423 p64 5039 p64 5040 p64 5038 p64 5038 ."},
      {"and", {A(), Tok(66), Freq(), Tok(106), Tok(119), Alt(3000)}, "900 , 5421 p56 " FQ " 5433 p140 5420 p59 5132 ."},
      {"bare frequency", {A(), Freq()}, "900 , " FQ " ."},
      {"a closing token stops the readback", {A(), Tok(2), End(), Tok(45)}, "900 , 5409 p140 ."},
      {"type, then a phrase",
       {A(), Cessna(), Tok(254), Tok(18)},
       "900 , 930 , 5545 5464 ."},
      {"readback without call-sign", {Tok(119), Alt(3000)}, "5420 p59 5132 ."},
  };
  for (const Row& r : rows) EXPECT_EQ(Pilot(r.tokens), r.expected) << r.name;
  // Looked at once, after the loop: Say does not clear the list, so a failed check from an earlier
  // row is still there.
  EXPECT_TRUE(g_assertions.empty());
}

// Tokens 93, 108, 231 and 232 put a pause where the others have the comma. For 102 and 248 to 251
// the apostrophe falls on the call-sign fragment itself, so B gives 910' p200 920, with the type
// unmarked.
TEST_F(PilotGrammarTest, Phrases) {
  const Row rows[] = {
      {"one word", {A(), Tok(18)}, "900 , 5464 ."},
      {"one word after 259", {A(), Tok(259), Tok(257)}, "900 , 5537 , 5534 ."},
      {"exclaimed", {A(), Tok(228)}, "900 , 5480 !"},
      {"48 195", {A(), Tok(48), P(), Tok(195), P()}, "900 , 5216 p144 " PL " , 5441 p201 " PL " ."},
      {"48 196", {A(), Tok(48), P(), Tok(196)}, "900 , 5216 p144 " PL " , 5442 ."},
      {"49", {A(), Tok(49), Tok(195), P()}, "900 , 5440 p144 " PL " ."},
      {"50", {A(), Tok(50), P()}, "900 , 5440 p144 " PL " ."},
      {"76 ready", {A(), Tok(76), N(0), Tok(82)}, "900 , 5457 p150 5492 , 5445 ."},
      {"76 with a number", {A(), Tok(76), N(2), Tok(205), N(1)}, "900 , 5457 p150 5494 , 5447 p203 5493 ."},
      {"76 ends at a closing", {A(), Tok(76), N(2), Tok(84), End()}, "900 , 5457 p150 5494 , 5447"},
      {"76 plain", {A(), Tok(76), N(3), Tok(157)}, "900 , 5457 p150 5495 , ."},
      {"93", {A(), Tok(93)}, "900 p208 5473 ."},
      {"108", {A(), Tok(108)}, "900 p209 5474 ."},
      {"231", {A(), Tok(231)}, "900 p207 5472 ."},
      {"232", {A(), Tok(232)}, "900 p206 5471 ."},
      {"102", {A(), Tok(102)}, "900' , 5479 !"},
      {"248", {A(), Tok(248)}, "900' , 5478 ."},
      {"249", {B(), Tok(249)}, "910' p200 920 , 5482 ?"},
      {"250", {A(), Tok(250)}, "900' , 5487 !"},
      {"251", {A(), Tok(251)}, "900' , 5486 ."},
      {"123", {A(), Tok(123), B(), Tok(69)}, "900 , 5450 ! 910' p200 920 p156 5451 !"},
      {"123 ends at a closing", {A(), Tok(123), B(), End()}, "900 , 5450 ! 910 p200 920"},
      {"150 holding", {A(), Tok(150, 0), R(), Tok(153)}, "900 , 5437 p232 p145 " RW " , 5438 ."},
      {"150 number and facility",
       {A(), Tok(150, 1), R(), Tok(62), N(2), D()},
       "900 , 5370 p233 p145 " RW " , 5286 p146 5494 , 940 ."},
      {"159", {A(), Tok(159), B()}, "900 , 5485 p157 " AB " ."},
      {"162", {A(), Tok(162), D()}, "900 , 5454 p154 940 ."},
      {"162 ends at a closing", {A(), Tok(162), D(), End()}, "900 , 5454 p154 940"},
      {"163", {A(), Tok(163), D(), End()}, "900 , 5453 p153 940 ."},
      {"164", {A(), Tok(164), D()}, "900 , 5452 p152 940 ."},
      {"192", {A(), Tok(192), R(), D()}, "900 , 5369 p227 " RW " , 940 ."},
      {"193", {A(), Tok(193), P()}, "900 , 5435 p141 " PL " ."},
      {"193 with information",
       {A(), Tok(193), P(), Tok(234), Tok(1010, 'c')},
       "900 , 5435 p141 " PL " p142 5436 p143 5014 ."},
      {"1003",
       {A(), N(1), Tok(134), Tok(87), Tok(234), Tok(1010, 'x')},
       "900 , 5493 p147 5444 , 5445 p148 5436 p149 5035 ."},
      {"1003 157", {A(), N(0), Tok(134), Tok(157)}, "900 , 5492 p147 5444 , 5455 ."},
      {"1003 ends at a closing", {A(), N(0), Tok(134), End()}, "900 , 5492 p147 5444"},
  };
  // Information letters count up from 5012 for 'a': 'c' is 5012 + 2 = 5014 and 'x' is 5012 + 23 =
  // 5035.
  for (const Row& r : rows) EXPECT_EQ(Pilot(r.tokens), r.expected) << r.name;
  // A closing token that cuts a phrase short, as in the rows for 76, 123, 162 and 1003, must not
  // count as a failed check.
  EXPECT_TRUE(g_assertions.empty());
}

TEST_F(PilotGrammarTest, PositionReports) {
  struct Case {
    const char* name;
    // Set per row, as the role decides the outcome: {A(), P(), R()} from the computer pilot ends
    // in "p155 .", while a player's runway is spoken and must be followed by a facility.
    int8_t role;
    std::vector<RadioToken> tokens;
    const char* expected;
  } cases[] = {
      {"place alone", kPlayer, {A(), P()}, "900 , " PL " ."},
      {"player: runway and facility",
       kPlayer,
       {A(), P(), R(), D()},
       "900 , " PL " p9 5218 p217 " RW " , 940 ."},
      {"computer pilot: facility", kComputerPilot, {A(), P(), D()}, "900 , " PL " , 940 ."},
      // A runway is the player's; the computer pilot leaves it unspoken.
      {"computer pilot: runway", kComputerPilot, {A(), P(), R()}, "900 , " PL " p155 ."},
      {"entering", kPlayer, {A(), P(), Tok(87)}, "900 , " PL " p155 5460 ."},
      {"with a number and type",
       kComputerPilot,
       {A(), P(), Tok(84), N(2), Cessna()},
       "900 , " PL " p155 5448 p203 5494 , 930 ."},
      {"trailing off", kPlayer, {A(), P(), Tok(1022), Tok(26)}, "900 , " PL " ... p155 5462 ."},
      {"closing after the place", kPlayer, {A(), P(), End()}, "900 , " PL},
  };
  for (const auto& c : cases) EXPECT_EQ(Pilot(c.tokens, c.role), c.expected) << c.name;
  EXPECT_TRUE(g_assertions.empty());
}

// A missing or wrong token stops the message where it stands, without a final period. A bad
// information letter is different: it is recorded, 5012 is spoken in its place and the sentence is
// still finished.
TEST_F(PilotGrammarTest, FailedCheckKeepsWhatWasSaid) {
  struct Case {
    const char* name;
    std::vector<RadioToken> tokens;
    const char* expected;
    // The number the failed check reports through the hook, not a place in this test. In these
    // rows 164 stands for no token left and 172 for a token other than the one demanded.
    int line;
  } cases[] = {
      {"62 without 79", {A(), Tok(62), Alt(3000), Alt(5000)}, "900 , 5286 p61 5132", 172},
      {"player's runway without facility", {A(), P(), R()}, "900 , " PL " p9 5218 p217 " RW, 164},
      {"information letter that is no letter",
       {A(), Tok(193), P(), Tok(234), Tok(1010, '7')},
       "900 , 5435 p141 " PL " p142 5436 p143 5012 .",
       4982},
      {"1003 letter that is no letter",
       {A(), N(0), Tok(134), Tok(234), Tok(1010, '-')},
       "900 , 5492 p147 5444 , p148 5436 p149 5012 .",
       5233},
  };
  for (const auto& c : cases) {
    // Without this the entries of earlier cases would add up and the size check below would fail
    // from the second case on.
    g_assertions.clear();
    EXPECT_EQ(Pilot(c.tokens), c.expected) << c.name;
    // Must be an ASSERT: the next statement reads element 0, which does not exist when nothing was
    // recorded.
    ASSERT_EQ(g_assertions.size(), 1u) << c.name;
    EXPECT_EQ(g_assertions[0].line, c.line) << c.name;
  }
}

}  // namespace
}  // namespace engspkr_test
