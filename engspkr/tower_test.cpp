// The tower grammar: token lists and the entries they must give (the world
// they speak about is in grammar_fixture.h; the closing 1021 with value 0
// gives "5362 .").
#include <memory>
#include <string>
#include <vector>

#include "engspkr/grammars.h"
#include "engspkr/grammar_fixture.h"

namespace engspkr_test {
namespace {

// Feeds token lists to the tower grammar and compares the message it builds, written out as text,
// with an exact string: numbers are fragments, pNN is a pause and punctuation stands for itself.
// Tests go through Tower(), which fixes role and voice, so the samples registered for that voice
// decide which wording comes out. The last test gives token lists that break off or do not fit,
// and also reads g_assertions, the shared record of failed checks.
constexpr int8_t kTower = 2;
constexpr int32_t kTowerVoice = 11;

class TowerGrammarTest : public GrammarTest {
 protected:
  void SetUp() override {
    // Runs before the lines below so that nothing it sets up can replace the tower's own entries.
    GrammarTest::SetUp();
    // This sets the whole list, so 900, the name of A, is the only fragment the voice reports as
    // recorded. A is therefore spoken by name, and a frequency digit by digit, because its channel
    // fragment is absent.
    manager.samples[kTowerVoice] = {900};
    // DoArticleType looks at the first letter of these texts: C keeps the article and A moves it
    // to the next fragment, so after token 209 Cessna gives 5201 and Airbus 5202.
    manager.texts[930] = "Cessna";
    manager.texts[931] = "Airbus";
  }

  std::string Tower(const std::vector<RadioToken>& tokens) {
    return Say(kTower, kTowerVoice, tokens);
  }
};

TEST_F(TowerGrammarTest, SimplePhrases) {
  // Pairs of a phrase token and the single fragment it must give; these phrases take no value
  // tokens.
  const std::pair<int32_t, int32_t> rows[] = {
      {45, 5221},  {56, 5236},  {100, 5263}, {151, 5267}, {181, 5253}, {194, 5186},
      {210, 5203}, {214, 5194}, {238, 5496}, {239, 5497}, {240, 5266}, {255, 5256},
  };
  for (auto [token, fragment] : rows) {
    EXPECT_EQ(Tower({A(), Tok(token), End()}), "900 , " + std::to_string(fragment) + " . 5362 .")
        << token;
    // Without a closing token the message ends after the period.
    EXPECT_EQ(Tower({A(), Tok(token)}), "900 , " + std::to_string(fragment) + " .") << token;
  }
}

TEST_F(TowerGrammarTest, PhrasesWithValues) {
  // Spoken values follow values.cpp: altitude 3000 gives 5129 + 3 = 5132, distance 20 gives 5100,
  // and runway 27 gives 5144 + 27 = 5171. Paired rows fix what an optional token changes: without
  // token 1, phrase 46 keeps its comma before the period, while 155 has none.
  const Row rows[] = {
      {"17", {A(), Tok(17), Cessna(), Tok(105), End()}, "900 , 5268 p110 930 p111 5269 . 5362 ."},
      {"25 114",
       {A(), Tok(25), P(), Tok(114), Tok(155), P(), End()},
       "900 , 5245 p87 " PL " p88 5199 , 5225 p89 " PL " . 5362 ."},
      {"25 167",
       {A(), Tok(25), P(), Tok(167), Tok(155), P(), End()},
       "900 , 5245 p87 " PL " p88 5200 , 5225 p89 " PL " . 5362 ."},
      {"36", {A(), Tok(36), Tok(112), Tok(135), P(), End(1)}, "900 , 5190 , 5285 p219 " PL " . 5363 !"},
      {"46 with 1", {A(), Tok(46), Tok(1000, 3000), Tok(1), End()}, "900 , 5240 p72 5132 , 5238 . 5362 ."},
      {"46", {A(), Tok(46), Tok(1000, 3000), End()}, "900 , 5240 p72 5132 , . 5362 ."},
      {"52", {A(), Tok(52), Tok(155), P(), End()}, "900 , 5251 , 5225 p90 " PL " . 5362 ."},
      {"53",
       {A(), Tok(53), B(), Tok(135), Freq(), End()},
       "900 , 5208 p229 " AB " p230 5224 p231 " FQ " . 5362 ."},
      {"70", {A(), Tok(70), Tok(112), Tok(135), P(), End()}, "900 , 5365 , 5285 p71 " PL " . 5362 ."},
      {"91 211", {A(), Tok(91), Tok(211), End()}, "900 , 5230 , 5206 . 5362 ."},
      {"91 245", {A(), Tok(91), Tok(245), End()}, "900 , 5230 , 5264 . 5362 ."},
      {"91 alone", {A(), Tok(91)}, "900 , 5230 ."},
      {"97 65", {A(), Tok(97), Tok(65), End()}, "900 , 5185 p66 5188 . 5362 ."},
      {"97 112", {A(), Tok(97), Tok(112), End()}, "900 , 5185 p67 5187 . 5362 ."},
      {"140", {A(), Tok(140), Freq(), End()}, "900 , 5271 p214 " FQ " . 5362 ."},
      {"155 with 1", {A(), Tok(155), P(), Tok(1), End()}, "900 , 5225 p73 " PL " , 5238 . 5362 ."},
      {"155", {A(), Tok(155), P(), End()}, "900 , 5225 p73 " PL " . 5362 ."},
      {"165",
       {A(), Tok(165), Tok(1011, 2), Tok(99), Cessna(), Tok(144), Tok(1001, 3), End()},
       "900 , 5234 p99 5040 , 5204 p100 930 p101 5235 p102 5343 . 5362 ."},
      {"166", {A(), Tok(166), Tok(155), P(), End()}, "900 , 5252 . 5226 . 5362 ."},
      {"183 value 0", {A(), Tok(183, 0), End()}, "900 , 5274 ! 5362 ."},
      {"183 value 1", {A(), Tok(183, 1), End()}, "900 , 5275 ! 5362 ."},
      {"184 value 0", {A(), Tok(184, 0), End()}, "900 , 5272 . 5362 ."},
      {"184 value 3", {A(), Tok(184, 3), End()}, "900 , 5278 . 5362 ."},
      {"206",
       {A(), Tok(206), Tok(14), B(), Tok(111), End()},
       "900 , 5257 . 5258 p74 " AB " p75 5259 . 5362 ."},
      {"207", {A(), Tok(207), Tok(1001, 3), Tok(1005, 20), End()}, "900 , 1286 p96 5343 , 5100 . 5362 ."},
      {"209 64",
       {A(), Tok(209), Cessna(), Tok(64), R27(), End()},
       "900 , 5201 p93 930 p94 5213 p95 5171 . 5362 ."},
      {"209 135",
       {A(), Tok(209), Airbus(), Tok(135), P(), End()},
       "900 , 5202 p93 931 p210 5224 p211 " PL " . 5362 ."},
      {"215", {A(), Tok(215), Tok(155), P(), End()}, "900 , 5197 , 5225 p113 " PL " . 5362 ."},
      {"216", {A(), Tok(216), Tok(155), P(), End()}, "900 , 5198 , 5225 p113 " PL " . 5362 ."},
      {"225",
       {A(), Tok(225), Tok(53), B(), Tok(85), End()},
       "900 , 5548 . 5208 p47 " AB " p221 5549 . 5362 ."},
      {"237 155", {A(), Tok(237), Cessna(), Tok(155), Tok(208), End()}, "900 , 5231 p98 930 , 5233 . 5362 ."},
      {"237", {A(), Tok(237), Airbus(), End()}, "900 , 5232 p98 931 . 5362 ."},
      {"241", {A(), Tok(241), B(), End()}, "900 , 5366 p112 " AB " . 5362 ."},
      {"242", {A(), Tok(242), Tok(86), End()}, "900 , 5207 . 5362 ."},
      {"243", {A(), Tok(243), Tok(155), P(), End()}, "900 , 5265 p108 " PL " . 5362 ."},
      {"260", {A(), Tok(260), Freq(), End()}, "900 , 5538 p212 " FQ " . 5362 ."},
      {"1013",
       {A(), Cessna(), Tok(200), B(), Tok(139), Tok(244), Tok(54), Freq(), End()},
       "900 , 930 , 5260 p103 " AB " p104 5261 p105 " FQ " . 5362 ."},
  };
  // EXPECT lets the later rows run after a mismatch, and the name tells which row failed.
  for (const Row& r : rows) EXPECT_EQ(Tower(r.tokens), r.expected) << r.name;
}

TEST_F(TowerGrammarTest, EndingsAndClosings) {
  // The closing value picks the sign-off: 0 gives 5362, 1 gives 5363 and 2 gives 5364. Values
  // outside that range are clamped, so 9 counts as 2 and -3 as 0. In the second row A is spoken by
  // name, so GetIdName takes the next aircraft as its follower, after pause 8.
  const Row rows[] = {
      {"prefix only", {A()}, "900 ,"},
      {"two aircraft", {A(), B(), End()}, "900 p8 " AB " , 5362 ."},
      {"unknown phrase closes by its value", {A(), Tok(999, 1)}, "900 , 5363 !"},
      {"closing value clamped", {A(), Tok(1021, 9)}, "900 , 5364 !"},
      {"closing value negative", {A(), Tok(1021, -3)}, "900 , 5362 ."},
      {"68 value 0", {A(), Tok(68, 0), End()}, "900 , 5359 ?"},
      {"68 value 1", {A(), Tok(68, 1)}, "900 , 5360 !"},
      {"68 value 7", {A(), Tok(68, 7)}, "900 , 5361 ?"},
      {"252 ignores the rest", {A(), Tok(252), End(), Tok(45)}, "900 , 5541 ."},
      {"no call-sign", {Tok(45), End()}, "5221 . 5362 ."},
  };
  for (const Row& r : rows) EXPECT_EQ(Tower(r.tokens), r.expected) << r.name;
}

// A message that closes on an object token signs off as a 32-bit program did,
// whose object addresses all clamp to 2: "5364 !" for any object, "5362 ."
// for none, wherever the object lives.
TEST_F(TowerGrammarTest, ClosingOnAnObjectToken) {
  // Must outlive the loops below, which use its address as a token value.
  auto heapPlace = std::make_unique<fakehost::PlaceRec>(fakehost::PlaceRec{810, 0, nullptr});
  // Cut to 32 bits, the last three would give 5362, 5363 and 5362, so expecting 5364 for them
  // shows that the full pointer width counts. They are plain numbers with no object behind them,
  // so the closing must not read through them.
  const intptr_t addresses[] = {
      p.value(), heapPlace->value(), r27.value(), facility.value(),
      // Addresses whose low 32 bits read as 0, 1 and a negative number.
      static_cast<intptr_t>(0x100000000LL), static_cast<intptr_t>(0x100000001LL),
      static_cast<intptr_t>(0x1A0000000LL)};
  // Ids and addresses are crossed without matching their kinds, because the sign-off depends just
  // on whether the value is null.
  for (int32_t id : {1012, 1014, 1020}) {
    for (intptr_t address : addresses)
      EXPECT_EQ(Tower({A(), Tok(id, address)}), "900 , 5364 !") << id << " at " << address;
    EXPECT_EQ(Tower({A(), Tok(id, 0)}), "900 , 5362 .") << id << " none";
  }
}

TEST_F(TowerGrammarTest, DepartureClearances) {
  // Token 1019 is spoken figure by figure: 1200 gives 5039, 5040, 5038, 5038 with p64 between
  // them. The fragment for 1002 is 5336 plus its value, and 8 is clamped to 3, which gives 5339.
  const Row rows[] = {
      {"78 53",
       {A(), Tok(78), Tok(53), B(), Tok(135), Freq(), Tok(80), End()},
       "900 , 5191 , 5208 p47 " AB " p48 5224 p49 " FQ " p50 5211 . 5362 ."},
      {"78 51",
       {A(), Tok(78), Tok(51), Tok(1000, 3000), Tok(179), Tok(1019, 1200), Tok(53), B(), Tok(135),
        Freq(), Tok(229), Tok(37), End()},
       "900 , 5191 , 5511 p186 5132 . 5423 p64 5039 p64 5040 p64 5038 p64 5038 . 5208 p47 " AB
       " p48 5224 p49 " FQ " p220 5547 . 5189 . . 5362 ."},
      {"78 alone", {A(), Tok(78)}, "900 , 5191 ."},
      {"121",
       {A(), Tok(121), Tok(155), P(), Tok(23), Tok(1000, 3000), End()},
       "900 , 5243 , 5225 p39 " PL " , 5219 p41 5132 . 5362 ."},
      {"122",
       {A(), Tok(122), Tok(155), P(), Tok(23), Tok(1000, 3000), End()},
       "900 , 5244 , 5225 p39 " PL " , 5219 p41 5132 . 5362 ."},
      {"1002", {A(), Tok(1002, 2), Tok(9), End()}, "900 , 5338 p51 5229 . 5362 ."},
      {"1002 clamped", {A(), Tok(1002, 8), Tok(9)}, "900 , 5339 p51 5229 ."},
      {"43 then clearance", {A(), Tok(43), Tok(1002, 1), Tok(9), End()}, "900 , 5220 , 5337 p51 5229 . 5362 ."},
      {"43 alone", {A(), Tok(43)}, "900 , 5220 , ."},
      {"115 155", {A(), Tok(115), Tok(155), P(), End()}, "900 , 5195 , 5225 p109 " PL " . 5362 ."},
      {"168 155", {A(), Tok(168), Tok(155), P(), End()}, "900 , 5196 , 5225 p109 " PL " . 5362 ."},
      // The clearance form runs straight into the closing.
      {"115 clearance", {A(), Tok(115), Tok(1002, 1), Tok(9), End()}, "900 , 5195 p52 5337 p53 5229 5362 ."},
      {"168 clearance", {A(), Tok(168), Tok(1002, 0), Tok(9)}, "900 , 5196 p52 5336 p53 5229"},
  };
  for (const Row& r : rows) EXPECT_EQ(Tower(r.tokens), r.expected) << r.name;
}

TEST_F(TowerGrammarTest, PatternEntries) {
  // Token 1011 gives 5038 plus its value, so 1, 2 and 3 become 5039, 5040 and 5041. The known legs
  // 41, 42, 43 and 45 differ in their own fragment and share the runway part after it. In the 209
  // rows the token after the aircraft chooses both a fragment and a pause: 62, 47 and 60 lead to
  // p83, p84 and p85.
  const Row rows[] = {
      {"133 212 155 156",
       {A(), Tok(133), Tok(1011, 1), Tok(212), Cessna(), Tok(135), P(), Tok(155), P(), Tok(156), End()},
       "900 , 5223 p76 5039 , 5204 p77 930 p78 5224 p79 " PL " , 5225 p80 " PL " . 5209 . 5362 ."},
      {"133 212",
       {A(), Tok(133), Tok(1011, 1), Tok(212), Cessna(), Tok(135), P(), End()},
       "900 , 5223 p76 5039 , 5204 p77 930 p78 5224 p79 " PL " . 5362 ."},
      {"133 209 62",
       {A(), Tok(133), Tok(1011, 1), Tok(209), Airbus(), Tok(62), R(), End()},
       "900 , 5223 p76 5039 , 5202 p81 931 p82 5286 p83 " RW " . 5362 ."},
      {"133 209 47",
       {A(), Tok(133), Tok(1011, 1), Tok(209), Cessna(), Tok(47), R(), End()},
       "900 , 5223 p76 5039 , 5201 p81 930 p82 5214 p84 " RW " . 5362 ."},
      {"133 209 60",
       {A(), Tok(133), Tok(1011, 1), Tok(209), Cessna(), Tok(60), R(), End()},
       "900 , 5223 p76 5039 , 5201 p81 930 p82 5215 p85 " RW " . 5362 ."},
      {"133 43 with clearance",
       {A(), Tok(133), Tok(1011, 1), Tok(43), R27(), Tok(1002, 0), Tok(9), Tok(156), End()},
       "900 , 5223 p76 5039 , 5220 p215 5218 p216 5171 . 5336 p51 5229 . 5209 . 5362 ."},
      {"133 41", {A(), Tok(133), Tok(1011, 2), Tok(41), R27()}, "900 , 5223 p76 5040 , 5249 p215 5218 p216 5171 ."},
      {"133 42", {A(), Tok(133), Tok(1011, 2), Tok(42), R27()}, "900 , 5223 p76 5040 , 5250 p215 5218 p216 5171 ."},
      {"133 45", {A(), Tok(133), Tok(1011, 2), Tok(45), R27()}, "900 , 5223 p76 5040 , 5221 p215 5218 p216 5171 ."},
      // An unknown leg keeps its place with fragment 0; a closing token left
      // over is offered to the clearance (which does not take it) before the
      // sign-off.
      {"133 44",
       {A(), Tok(133), Tok(1011, 3), Tok(44), R27(), End()},
       "900 , 5223 p76 5041 , 0 p215 5218 p216 5171 . . 5362 ."},
      {"109",
       {A(), Tok(109), P(), Tok(27), Tok(133), Tok(1011, 2), Tok(41), R()},
       "900 , 5227 p106 " PL " p107 5228 . 5223 p76 5040 , 5249 p215 5218 p216 " RW " ."},
  };
  for (const Row& r : rows) EXPECT_EQ(Tower(r.tokens), r.expected) << r.name;
}

// Heading 270 gives 5288 + (270 + 5) / 10 = 5315, as in DOHEADING10. Speeds 55 and 60 share
// fragment 5335. At speed 3 the heading is read but not spoken, and the result is the same 5084 as
// for token 29, which comes without heading or speed.
TEST_F(TowerGrammarTest, WindAndRunway) {
  // A closing token left after the runway is offered to the clearance (which
  // does not take it), so the comma before the clearance stays.
  const Row rows[] = {
      {"speed 10",
       {A(), Tok(233), Tok(1007, 270), Tok(11), Tok(1015, 10), Tok(37), R27(), End()},
       "900 , 5003 p28 5315 p69 5326 , 5189 p70 5218 5171 , . 5362 ."},
      {"speed 55",
       {A(), Tok(233), Tok(1007, 270), Tok(11), Tok(1015, 55), Tok(37), R27(), End()},
       "900 , 5003 p28 5315 p69 5335 , 5189 p70 5218 5171 , . 5362 ."},
      {"speed 60",
       {A(), Tok(233), Tok(1007, 270), Tok(11), Tok(1015, 60), Tok(37), R27(), End()},
       "900 , 5003 p28 5315 p69 5335 , 5189 p70 5218 5171 , . 5362 ."},
      {"calm",
       {A(), Tok(233), Tok(1007, 270), Tok(11), Tok(1015, 3), Tok(37), R27(), End()},
       "900 , 5003 p28 5084 , 5189 p70 5218 5171 , . 5362 ."},
      {"29", {A(), Tok(233), Tok(29), Tok(37), R27()}, "900 , 5003 p28 5084 , 5189 p70 5218 5171 ."},
      {"with clearance",
       {A(), Tok(233), Tok(29), Tok(37), R27(), Tok(1002, 0), Tok(9), End()},
       "900 , 5003 p28 5084 , 5189 p70 5218 5171 , 5336 p51 5229 . 5362 ."},
  };
  for (const Row& r : rows) EXPECT_EQ(Tower(r.tokens), r.expected) << r.name;
}

TEST_F(TowerGrammarTest, HandOffToTheTypeOfTheAircraft) {
  // B opens the message and A follows later, so the two can be told apart in the result: 920 is
  // B's type and 900 is A's name.
  const std::vector<RadioToken> tokens = {B(),      Tok(200),  Tok(0),   A(),  Tok(139),
                                          Tok(244), Tok(54),   Freq(),   End()};
  // The voice can say B's type: it replaces the call-sign prefix.
  manager.samples[kTowerVoice] = {900, 920};
  EXPECT_EQ(Tower(tokens), "920 , 5260 p103 900 p104 5261 p105 " FQ " . 5362 .");
  // It cannot: the prefix stays whole and token 200 gives the closing.
  manager.samples[kTowerVoice] = {900};
  // SpeakTypeFirst writes the type into entry 0 before it knows whether the voice has it, and
  // restores the saved entry if not. A lost first entry would show here as a damaged AB.
  EXPECT_EQ(Tower(tokens), AB " , 5362 .");
  // There is no closing token in this list, so 5363 can come only from the value 1 on token 200.
  EXPECT_EQ(Tower({B(), Tok(200, 1)}), AB " , 5363 !");
}

// A failed token check ends the message but keeps the entries already written, so no sign-off
// follows. The distance row differs: DoDistance refuses 60 because it is above 50 and leaves the
// token unconsumed, and its value, clamped to 2, then picks the closing 5364.
TEST_F(TowerGrammarTest, FailedCheckKeepsWhatWasSaid) {
  struct Case {
    const char* name;
    std::vector<RadioToken> tokens;
    const char* expected;
    // Tells which check failed: 164 and 191 mean the message ended too soon, 172 and 199 that a
    // token did not fit, with 191 and 199 used where alternatives are allowed. 396 is the number
    // DoDistance passes to CriticalMsg.
    int line;
  } cases[] = {
      {"wrong token", {A(), Tok(17), Cessna(), Tok(999), End()}, "900 , 5268 p110 930", 172},
      {"message too short", {A(), Tok(17), Cessna()}, "900 , 5268 p110 930", 164},
      {"wrong alternative", {A(), Tok(97), Tok(66)}, "900 , 5185", 199},
      {"no alternative", {A(), Tok(25), P()}, "900 , 5245 p87 " PL, 191},
      {"91 with a closing token", {A(), Tok(91), End()}, "900 , 5230", 199},
      {"distance refused",
       {A(), Tok(207), Tok(1001, 14), Tok(1005, 60)},
       "900 , 1286 p96 5340 , . 5364 !",
       396},
  };
  for (const auto& c : cases) {
    // The list is global, so without this the count below would include the failures of earlier
    // cases.
    g_assertions.clear();
    EXPECT_EQ(Tower(c.tokens), c.expected) << c.name;
    // ASSERT leaves the test here, since the next lines read entry 0 and an empty list has none.
    ASSERT_EQ(g_assertions.size(), 1u) << c.name;
    EXPECT_EQ(g_assertions[0].line, c.line) << c.name;
    EXPECT_STREQ(g_assertions[0].file, "engspkr");
  }
}

}  // namespace
}  // namespace engspkr_test
