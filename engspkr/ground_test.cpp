// The ground grammar and the taxi clearance. Fixed values: aircraft A is
// spoken by its name (900), B by call-sign and type (910 p200 920); place P is
// "800 p9 5218 p217 5171"; runway R is 28L ("5172 p6 5181"), R27 is 27; the
// frequency is 121.5 MHz; the closing 1021 with value 0 gives "5362 .".
#include <string>
#include <vector>

#include "engspkr/grammar_fixture.h"

namespace engspkr_test {
namespace {

// Plays token lists through the ground grammar and compares the entries written with a string in
// which bare numbers are fragments, pN are pauses and the rest are marks. Fixture helpers build
// the tokens, SetUp gives the voice its samples and type names, and Ground runs one list as role 1
// with voice 12. Tables of rows cover complete messages. The later tests also read the recorded
// assertions, since a failed check shows itself by its line number as well as by a shortened
// message.
constexpr int8_t kGround = 1;
constexpr int32_t kGroundVoice = 12;

class GroundGrammarTest : public GrammarTest {
 protected:
  void SetUp() override {
    GrammarTest::SetUp();
    // 925, the type of Typed(), has to be in this list: token 191 puts a type in the prefix only
    // when this voice can say it.
    manager.samples[kGroundVoice] = {900, 905, 925};
    // The two names drive the choice of article: with the same base 5372, token 88 gives 5372 for
    // "Cessna" and 5373 for "Airbus".
    manager.texts[930] = "Cessna";
    manager.texts[931] = "Airbus";
  }

  fakehost::Aircraft typed{905, 0, 925};  // its type is in the voice

  // Lower case is deliberate input, because the grammar raises it first: 'b' and 'B' both give
  // 5013. A digit goes through the other base, so '3' gives 5041.
  static RadioToken L(char c) { return Tok(1010, c); }

  std::string Ground(const std::vector<RadioToken>& tokens) {
    return Say(kGround, kGroundVoice, tokens);
  }
};

// The closing speaks 5362 plus the value of its token, so End(2) gives 5364. Phrases 68 and 252
// return without a closing, which is why their End() leaves no entry. Value 5 of token 99 is
// clamped to 2 and gives 5376 + 2 = 5378.
TEST_F(GroundGrammarTest, Phrases) {
  const Row rows[] = {
      {"1", {A(), Tok(1), Tok(7), End()}, "900 , 5238 p218 5399 . 5362 ."},
      {"15 to a place",
       {A(), Tok(15), Cessna(), Tok(213), P(), End()},
       "900 , 5382 p127 930 p128 5383 p129 " PL " . 5362 ."},
      {"15 to a runway",
       {A(), Tok(15), Cessna(), Tok(213), R(), End()},
       "900 , 5382 p127 930 p128 5383 p129 " RW " . 5362 ."},
      {"16", {A(), Tok(16), Airbus(), Tok(190), End()}, "900 , 5392 p119 931 p120 5393 . 5362 ."},
      {"44", {A(), Tok(44), R27(), End()}, "900 , 5397 p228 5171 . 5362 ."},
      {"44 98", {A(), Tok(44), R27(), Tok(98), R(), End()}, "900 , 5397 p228 5171 . 5375 p124 " RW " . 5362 ."},
      {"55", {A(), Tok(55), Freq(), End()}, "900 , 5386 p130 " FQ " . 5362 ."},
      {"74", {A(), Tok(74), End()}, "900 , 5395 . 5362 ."},
      {"88", {A(), Tok(88), Cessna(), End()}, "900 , 5372 p121 930 . 5362 ."},
      {"88 189 letter",
       {A(), Tok(88), Airbus(), Tok(189), L('b'), End()},
       "900 , 5373 p121 931 p122 5374 p123 5013 . 5362 ."},
      {"88 189 digit", {A(), Tok(88), Cessna(), Tok(189), L('3'), End()}, "900 , 5372 p121 930 p122 5374 p123 5041 . 5362 ."},
      {"98 112", {A(), Tok(98), R(), Tok(112), End()}, "900 , 5375 p124 " RW " , 5187 . 5362 ."},
      {"98 65", {A(), Tok(98), R(), Tok(65), End()}, "900 , 5375 p124 " RW " , 5188 . 5362 ."},
      {"99 value 0", {A(), Tok(99, 0), End()}, "900 , 5376 . 5362 ."},
      {"99 value 1", {A(), Tok(99, 1), End()}, "900 , 5377 ! 5362 ."},
      {"99 value 5", {A(), Tok(99, 5), End()}, "900 , 5378 ! 5362 ."},
      {"116", {A(), Tok(116), End()}, "900 , 5394 . 5362 ."},
      {"117", {A(), Tok(117)}, "900 , 5379 ."},
      {"125", {A(), Tok(125), Tok(138), Freq(), Tok(28), End()}, "900 , 5367 p117 " FQ " p118 5239 . 5362 ."},
      {"127 value 0", {A(), Tok(127, 0), End()}, "900 , 5384 . 5362 ."},
      {"127 value 1", {A(), Tok(127, 1), End()}, "900 , 5385 . 5362 ."},
      {"152", {A(), Tok(152), End(2)}, "900 , 5381 . 5364 !"},
      {"247",
       {A(), Tok(247), L('d'), Tok(89), Tok(196), Tok(221), L('a'), End()},
       "900 , 5380 p125 5015 p126 5390 , 5389 p37 5012 . 5362 ."},
      {"247 without 89",
       {A(), Tok(247), L('d'), Tok(188), R27(), End()},
       "900 , 5380 p125 5015 , 5368 p35 5171 . 5362 ."},
      {"252 ignores the rest", {A(), Tok(252), End(), Tok(74)}, "900 , 5542 ."},
      {"261", {A(), Tok(261), Freq(), End()}, "900 , 5546 p213 " FQ " . 5362 ."},
      {"1013",
       {A(), Cessna(), Tok(191), P(), Tok(173), End()},
       "900 , 930 p131 5387 p132 " PL " , 5388 . 5362 ."},
      {"1013 with 1",
       {A(), Cessna(), Tok(191), P(), Tok(173), Tok(1), End()},
       "900 , 930 p131 5387 p132 " PL " , 5388 , 5238 . 5362 ."},
      {"68", {A(), Tok(68, 1), End()}, "900 , 5360 !"},
      {"unknown phrase closes by its value", {A(), Tok(999, 1)}, "900 , 5363 !"},
      {"prefix only", {A(), B()}, "900 p8 " AB " ,"},
  };
  // The row name is printed on a mismatch, and EXPECT rather than ASSERT lets the remaining rows
  // run.
  for (const Row& r : rows) EXPECT_EQ(Ground(r.tokens), r.expected) << r.name;
}

// Token 196 looks one token ahead: with 221 next it says 5389 and reads a route, otherwise 5442
// and no route. Each taxiway gets its own p37, so 'a' 'c' becomes "p37 5012 p37 5014". The
// clearance leaves its last sentence open, and the caller adds the period and the closing.
TEST_F(GroundGrammarTest, TaxiClearances) {
  const Row rows[] = {
      {"188 runway", {A(), Tok(188), R27(), End()}, "900 , 5368 p35 5171 . 5362 ."},
      {"188 route, hold short, tower",
       {A(), Tok(188), R27(), Tok(221), L('a'), L('c'), Tok(98), R(), Tok(1), End()},
       "900 , 5368 p35 5171 p36 5371 p37 5012 p37 5014 . 5375 p124 " RW " . 5238 . 5362 ."},
      {"196 route", {A(), Tok(196), Tok(221), L('b'), L('3'), End()}, "900 , 5389 p37 5013 p37 5041 . 5362 ."},
      {"196 hold short", {A(), Tok(196), Tok(98), R(), End()}, "900 , 5442 . 5375 p124 " RW " . 5362 ."},
      {"196 alone", {B(), Tok(196)}, AB " , 5442 ."},
      {"196 then tower", {A(), Tok(196), Tok(1), End(1)}, "900 , 5442 . 5238 . 5363 !"},
  };
  for (const Row& r : rows) EXPECT_EQ(Ground(r.tokens), r.expected) << r.name;
  // The digit taxiway '3' above is valid input and must not raise an assertion.
  EXPECT_TRUE(g_assertions.empty());
}

// A bad taxiway is reported but does not stop the message: '#' becomes fragment 0, and 'b' and the
// closing are still spoken.
TEST_F(GroundGrammarTest, TaxiwayThatIsNoLetterOrDigit) {
  EXPECT_EQ(Ground({A(), Tok(196), Tok(221), L('a'), L('#'), L('b'), End()}),
            "900 , 5389 p37 5012 p37 0 p37 5013 . 5362 .");
  // ASSERT guards the index on the next line, which would read past the end of an empty list.
  ASSERT_EQ(g_assertions.size(), 1u);
  EXPECT_EQ(g_assertions[0].line, 848);
}

// Only the aircraft directly before 191 changes, so in the second list 900 stays and 925 replaces
// the name 905. When no type can be said, 191 itself acts as the closing token, and its value 1
// gives 5363.
TEST_F(GroundGrammarTest, AircraftNamedByItsType) {
  // The voice can say the type: it takes the place of the aircraft's name.
  EXPECT_EQ(Ground({Typed(), Tok(191), P(), Tok(173), Tok(1), End()}),
            "925 p131 5387 p132 " PL " , 5388 , 5238 . 5362 .");
  EXPECT_EQ(Ground({A(), Typed(), Tok(191), P(), Tok(173), End()}),
            "900 p8 925 p131 5387 p132 " PL " , 5388 . 5362 .");
  // It cannot: the prefix stays whole and 191 gives the closing.
  EXPECT_EQ(Ground({A(), Tok(191, 1), P(), Tok(173)}), "900 , 5363 !");
  // The type lookup may write over this entry before it fails, so this checks that the name was
  // put back.
  EXPECT_EQ(entries[0].id, 900);
  // With nothing before it there is no aircraft to name.
  EXPECT_EQ(Ground({Tok(191), P(), Tok(173)}), "5362 .");
}

TEST_F(GroundGrammarTest, FailedCheckKeepsWhatWasSaid) {
  struct Case {
    const char* name;
    std::vector<RadioToken> tokens;
    const char* expected;
    int line;
  } cases[] = {
      {"route without a taxiway", {A(), Tok(196), Tok(221), End()}, "900 , 5389", 172},
      {"route at the end", {A(), Tok(188), R27(), Tok(221)}, "900 , 5368 p35 5171 p36 5371", 164},
      {"98 without direction", {A(), Tok(98), R(), Tok(64)}, "900 , 5375 p124 " RW " ,", 199},
      {"1013 without 191", {A(), Cessna(), P()}, "900 , 930", 172},
  };
  for (const auto& c : cases) {
    // Cleared for each case so that the count of one and index 0 below refer to this case alone.
    g_assertions.clear();
    EXPECT_EQ(Ground(c.tokens), c.expected) << c.name;
    ASSERT_EQ(g_assertions.size(), 1u) << c.name;
    EXPECT_EQ(g_assertions[0].line, c.line) << c.name;
  }
}

}  // namespace
}  // namespace engspkr_test
