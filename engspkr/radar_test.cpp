// The radar grammar and the radar vector. Fixed values: aircraft A is spoken
// by its name (900), B by call-sign and type (910 p200 920); facility D is
// 940; runway R is 28L ("5172 p6 5181"); the frequency is 121.5 MHz; heading
// 090 is "5038' p224 5047' p224 5038"; the closing 1021 with value 0 gives
// "5362 .".
#include <string>
#include <vector>

#include "engspkr/grammar_fixture.h"

namespace engspkr_test {
namespace {

// Sends token messages through the radar grammar with voice 13 and compares the rendered string
// with a fixed text. Radar supplies role 5 unless a test asks for 4, then Say translates and
// renders. Failed checks gather in the shared g_assertions, so a test that counts them has to
// clear the list between its cases. The samples of the voice are shared state too, and one test
// swaps them between two translations.
constexpr int8_t kApproach = 5;
constexpr int32_t kRadarVoice = 13;

class RadarGrammarTest : public GrammarTest {
 protected:
  void SetUp() override {
    GrammarTest::SetUp();
    // With this list B is spoken by call-sign and type, and a message cannot open with type 920.
    manager.samples[kRadarVoice] = {900};
    // The rows for 209 and 1013 use Airbus() and expect its type as 931.
    manager.texts[931] = "Airbus";
  }

  static RadioToken Hdg(int32_t degrees) { return Tok(1007, degrees); }

  // The role matters for token 252; the other tables run with the default.
  std::string Radar(const std::vector<RadioToken>& tokens, int8_t role = kApproach) {
    return Say(role, kRadarVoice, tokens);
  }
};

// A heading is spoken as three digits with its leading zero, each 5038 plus the digit: 0, 9, 0
// gives 5038, 5047, 5038, and 270 gives 5040, 5045, 5038. The first two digits carry the
// apostrophe, the last does not.
#define H090 "5038' p224 5047' p224 5038"
// Unlike in a heading, the pause comes before each digit, the first one included.
#define CODE1200 "p168 5039 p168 5040 p168 5038 p168 5038"

// Word tokens such as 95 and 199 are demanded but add no fragment of their own. After a heading
// with traffic two periods are expected, one from the traffic part and one from the grammar after
// the vector. End(1) shows the closing counting up from 5362: value 1 gives 5363.
TEST_F(RadarGrammarTest, Vectors) {
  const Row rows[] = {
      {"heading, altitude, expect",
       {A(), Tok(77), Tok(95), Hdg(90), Tok(119), Alt(3000), Tok(218), End()},
       "900 , 5502 p176 " H090 " , 5420 p59 5132 . 5506 . 5362 ."},
      {"heading then runway",
       {A(), Tok(77), Tok(95), Hdg(270), Tok(104), R(), End()},
       "900 , 5502 p176 5040' p224 5045' p224 5038 . 5510 , " RW " . 5362 ."},
      {"heading and altitude",
       {A(), Tok(77), Tok(95), Hdg(90), Tok(119), Alt(3000), End()},
       "900 , 5502 p176 " H090 " , 5420 p59 5132 . 5362 ."},
      {"heading then expect",
       {A(), Tok(77), Tok(95), Hdg(90), Tok(218), End()},
       "900 , 5502 p176 " H090 " . 5506 . 5362 ."},
      {"heading and traffic",
       {A(), Tok(77), Tok(95), Hdg(90), Tok(198), Tok(1001, 2), Tok(1005, 20), End()},
       "900 , 5502 p176 " H090 " , 5507 p182 5342 , 5100 . . 5362 ."},
      {"altitude and expect",
       {A(), Tok(119), Alt(5000), Tok(218), End()},
       "900 , 5420 p59 5134 . 5506 . 5362 ."},
      {"facility",
       {A(), Tok(35), D(), Tok(199), End()},
       "900 , 5500 p174 940 , 5501 . 5362 ."},
      {"turn left",
       {A(), Tok(215), Tok(95), Hdg(180), Tok(119), Alt(4000), End()},
       "900 , 5197 p158 5428 p159 5039' p224 5046' p224 5038 , 5420 p59 5133 . 5362 ."},
      {"turn right and expect",
       {A(), Tok(216), Tok(95), Hdg(90), Tok(119), Alt(4000), Tok(218), End(1)},
       "900 , 5198 p161 5428 p162 " H090 " , 5420 p59 5133 . 5506 . 5363 !"},
      {"after 210",
       {A(), Tok(210), Tok(77), Tok(95), Hdg(90), End()},
       "900 , 5203 . 5502 p176 " H090 " . 5362 ."},
      {"253",
       {A(), Tok(253), Tok(77), Tok(95), Hdg(90), Tok(119), Alt(3000), Tok(201), End()},
       "900 , 5512 . 5502 p176 " H090 " , 5420 p59 5132 . 5513 . 5362 ."},
  };
  for (const Row& r : rows) EXPECT_EQ(Radar(r.tokens), r.expected) << r.name;
  // Together with the texts this shows that the optional parts, altitude, 218 and 104, may be
  // absent without a failed check.
  EXPECT_TRUE(g_assertions.empty());
}

// Clock positions are 5340 plus the hour, so 2 is 5342 and 3 is 5343; 14 is out of range and falls
// back to 5340. In the 148 rows the facility ends its own sentence and the shared ending adds a
// second period. The last row has no closing token: the value 2 of the unknown token picks 5362 +
// 2 = 5364.
TEST_F(RadarGrammarTest, HandOffsAndCodes) {
  const Row rows[] = {
      {"148 facility", {A(), Tok(148, 0), Tok(75), D(), End()}, "900 , 5520 p165 940 . . 5362 ."},
      {"148 vector then facility",
       {A(), Tok(148, 1), Tok(77), Tok(95), Hdg(90), Tok(217), D(), End()},
       "900 , 5498 , 5502 p176 " H090 " , 5503 p177 940 . . 5362 ."},
      {"148 vector that closes",
       {A(), Tok(148, 0), Tok(119), Alt(3000), Tok(218), End()},
       "900 , 5420 p59 5132 . 5506 . 5362 ."},
      {"148 runway and facility",
       {A(), Tok(148, 0), Tok(202), R(), D(), End()},
       "900 , 5550 p222 " RW " , 940 . . 5362 ."},
      {"53", {A(), Tok(53), B(), Freq(), End()}, "900 , 5208 p47 " AB " , " FQ " . 5362 ."},
      {"104", {A(), Tok(104), R(), End()}, "900 , 5510 , " RW " . 5362 ."},
      {"126", {A(), Tok(126), Tok(119), Alt(3000), End()}, "900 , 5517 . 5420 p59 5132 . 5362 ."},
      {"129", {A(), Tok(129), Tok(182), End()}, "900 , 5551 . . 5362 ."},
      {"130 with ident",
       {A(), Tok(130), Tok(179), Tok(1019, 4521), Tok(6), End()},
       "900 , 5499 , 5423 p168 5042 p168 5043 p168 5040 p168 5039 p169 5516 . 5362 ."},
      {"179", {A(), Tok(179), Tok(1019, 1200), End()}, "900 , 5423 " CODE1200 " . 5362 ."},
      {"179 149",
       {A(), Tok(179), Tok(1019, 1200), Tok(149), Tok(86), End()},
       "900 , 5423 " CODE1200 " . 5508 , 5515 . 5362 ."},
      {"198 149",
       {A(), Tok(198), Tok(1001, 2), Tok(1005, 20), Tok(149), Tok(55), Freq(), End()},
       "900 , 5507 p182 5342 , 5100 . 5508 . 5509 " FQ " . 5362 ."},
      {"198 179, clock out of range",
       {A(), Tok(198), Tok(1001, 14), Tok(1005, 20), Tok(179), Tok(1019, 1200), Tok(149), Tok(86),
        End()},
       "900 , 5507 p182 5340 , 5100 . 5423 " CODE1200 " . 5508 , 5515 . 5362 ."},
      {"209",
       {A(), Tok(209), Airbus(), Tok(1001, 3), Tok(1005, 20), End()},
       "900 , 5202 p93 931 p96 5343 , 5100 . 5362 ."},
      {"1013",
       {A(), Airbus(), Tok(200), B(), Tok(140), Freq(), End()},
       "900 , 931 , 5260 p223 " AB " 5527 p198 " FQ " . 5362 ."},
      {"68", {A(), Tok(68, 2), End()}, "900 , 5361 ?"},
      {"unknown phrase closes by its value", {A(), Tok(999, 2)}, "900 , 5364 !"},
  };
  for (const Row& r : rows) EXPECT_EQ(Radar(r.tokens), r.expected) << r.name;
}

// The same tokens are run for both roles, so a difference can come from the role alone. The
// closing token is not spoken after this phrase.
TEST_F(RadarGrammarTest, SignOffDependsOnTheRole) {
  EXPECT_EQ(Radar({A(), Tok(252), End()}, 5), "900 , 5540 .");
  EXPECT_EQ(Radar({A(), Tok(252), End()}, 4), "900 , 5539 .");
}

TEST_F(RadarGrammarTest, HandOffToTheTypeOfTheAircraft) {
  const std::vector<RadioToken> tokens = {B(), Tok(200), A(), Tok(140), Freq(), End()};
  // 920 is the type of B, the first aircraft. Once the voice has it, the call-sign prefix is
  // replaced by the type.
  manager.samples[kRadarVoice] = {900, 920};
  EXPECT_EQ(Radar(tokens), "920 , 5260 p223 900 5527 p198 " FQ " . 5362 .");
  // SetUp does not run between the two translations, so the list is put back by hand; now the
  // prefix stays and the hand-off is left out.
  manager.samples[kRadarVoice] = {900};
  EXPECT_EQ(Radar(tokens), AB " , 5362 .");
}

// Each message breaks off at the failed check and keeps the marks already written, such as the
// comma after 5498. No closing is added, even where an End() is waiting.
TEST_F(RadarGrammarTest, FailedCheckKeepsWhatWasSaid) {
  struct Case {
    const char* name;
    std::vector<RadioToken> tokens;
    const char* expected;
    // Tells the kinds of check apart: 172 is a wrong token where one was demanded, 191 no token
    // where one of two was, and 199 a token that is neither of the two.
    int line;
  } cases[] = {
      // The heading must be announced by its word token.
      {"77 without 95", {A(), Tok(77), Hdg(90), End()}, "900 , 5502", 172},
      {"148 with nothing after", {A(), Tok(148, 1)}, "900 , 5498 ,", 191},
      {"148 wrong hand-off", {A(), Tok(148, 0), Tok(45)}, "900 ,", 199},
      {"198 without 149 or 179", {A(), Tok(198), Tok(1001, 2), Tok(1005, 20), End()},
       "900 , 5507 p182 5342 , 5100 .", 199},
  };
  for (const auto& c : cases) {
    // The count below is per case, so entries of the previous case must go.
    g_assertions.clear();
    EXPECT_EQ(Radar(c.tokens), c.expected) << c.name;
    // Stops the test when the count is off, as element 0 is read next and may not exist.
    ASSERT_EQ(g_assertions.size(), 1u) << c.name;
    EXPECT_EQ(g_assertions[0].line, c.line) << c.name;
  }
}

}  // namespace
}  // namespace engspkr_test
