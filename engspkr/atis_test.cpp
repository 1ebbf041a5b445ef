// The information service: a full report, then each element varied. Fixed
// values: the airport is spoken by its name (700); runway R is 28L.
#include <string>
#include <vector>

#include "engspkr/testfixture.h"

namespace engspkr_test {
namespace {

// Index into the translator's role table, which is how these messages reach AtisGrammar.
constexpr int8_t kAtis = 6;
constexpr int32_t kAtisVoice = 10;

using Tokens = std::vector<RadioToken>;

// The left operand is taken by value, so a chain of pieces grows a copy and the pieces themselves
// stay unchanged.
Tokens operator+(Tokens a, const Tokens& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The default arguments of the builders match the HEAD to TAIL macros below, so a changed default
// needs its macro changed too.
class AtisGrammarTest : public TranslatorTest {
 protected:
  void SetUp() override {
    TranslatorTest::SetUp();
    manager.samples[kAtisVoice] = {700};
  }

  std::string Atis(const Tokens& tokens) { return Say(kAtis, kAtisVoice, tokens); }

  // The report in pieces, so that each case changes one of them.
  Tokens Head(int32_t letter = 'c') const {
    // The letter is lower case by default; the grammar raises it before adding the letter base, so
    // 'c' and 'C' both give 5014.
    return {Tok(1008, airport.value()), Tok(13), Tok(1010, letter)};
  }
  // The value counts minutes: 1445 / 60 is 24 and 1445 % 60 is 5, spoken "two four", "zero five".
  // The hour is not wrapped at 24.
  static Tokens Time(int32_t minutes = 1445) { return {Tok(203), Tok(1017, minutes)}; }
  // Speed 10 gives 5084 + (10 + 2) / 5 = 5086.
  static Tokens Wind(int32_t heading = 270, int32_t speed = 10) {
    return {Tok(233), Tok(1007, heading), Tok(11), Tok(1015, speed)};
  }
  // The weather token is optional; value 3 adds a comma and 5107 + 3 = 5110.
  static Tokens Visibility(const Tokens& weather = {Tok(1018, 3)}) {
    return Tokens{Tok(222), Tok(1005, 10)} + weather;
  }
  // A cover of 0 is spoken ahead of its height: 12000 becomes 5139, then 5039 for the ten thousand
  // and 5131 for the remaining 2000, with no cover fragment after it.
  static Tokens Sky(const Tokens& layers = {Tok(1000, 3000), Tok(1004, 2), Tok(1000, 12000),
                                            Tok(1004, 0)}) {
    return Tokens{Tok(176)} + layers;
  }
  // The closing 1010 token is checked by id only; the letter spoken there is the one kept from
  // Head. That is why Head('q') can be paired with this 'c' and still end in 5028.
  Tokens Tail(int32_t temperature = -12, int32_t dewPoint = 5) const {
    return {Tok(197),  Tok(1016, temperature), Tok(67),  Tok(1016, dewPoint), Tok(5),
            Tok(110),  Tok(1014, r28l.value()), Tok(141), Tok(1010, 'c')};
  }

  Tokens TailWithoutLetter() const {
    Tokens t = Tail();
    t.pop_back();
    return t;
  }

  fakehost::Aircraft airport{700, 0, 0};
  fakehost::Runway r28l{280.0f, 'L'};
};

// The parts of the full report as spoken.
#define HEAD "700 p10 5000 p11 5014 ."
#define TIME "5001 p12 5040 p14 5042 p15 5038 p13 5043 p18 5002 ."
#define WIND "5003 p19 5074 p20 5086 ."
#define VIS "5004 p15 5097 , 5110 ."
#define SKY "5005 , 5132 p24 5142 , 5139 p23 5039 p21 5131 ."
#define TAIL TAIL_WITHOUT_LETTER " 5014 ."
// From 10 up, a pause follows each digit, the last included, hence the p27 before the full stop;
// the single-digit 5 has none.
#define TAIL_WITHOUT_LETTER \
  "5006 p25 5184 p32 5039 p27 5040 p27 . 5008 p29 5043 . 5009 . 5010 p33 5172 p6 5181 . 5011 p34"

struct Row {
  const char* name;
  std::vector<RadioToken> tokens;
  const char* expected;
};

TEST_F(AtisGrammarTest, FullReport) {
  EXPECT_EQ(Atis(Head() + Time() + Wind() + Visibility() + Sky() + Tail()),
            HEAD " " TIME " " WIND " " VIS " " SKY " " TAIL);
  EXPECT_TRUE(g_assertions.empty());
}

TEST_F(AtisGrammarTest, EachElement) {
  // Values sit at the edges of the grammar's choices. Speed 2 drops the heading already written,
  // while 3 keeps it and gives 5084 + (3 + 2) / 5 = 5085. Height 1400 rounds to 1000, and cover 9
  // is capped at 4, giving 5144. Weather 12 lies past the last value, 11, so fragment 0 follows
  // the comma.
  const Row rows[] = {
      {"lower-case letter read as upper case",
       Head('q') + Time() + Wind() + Visibility() + Sky() + Tail(),
       "700 p10 5000 p11 5028 . " TIME " " WIND " " VIS " " SKY " " TAIL_WITHOUT_LETTER " 5028 ."},
      {"time 65",
       Head() + Time(65) + Wind() + Visibility() + Sky() + Tail(),
       HEAD " 5001 p12 5038 p13 5039 p15 5038 p13 5043 p18 5002 . " WIND " " VIS " " SKY " " TAIL},
      {"wind variable",
       Head() + Time() + Tokens{Tok(233), Tok(29)} + Visibility() + Sky() + Tail(),
       HEAD " " TIME " 5003 p19 5084 . " VIS " " SKY " " TAIL},
      {"wind calm", Head() + Time() + Wind(270, 2) + Visibility() + Sky() + Tail(),
       HEAD " " TIME " 5003 p19 5084 . " VIS " " SKY " " TAIL},
      {"wind 3", Head() + Time() + Wind(270, 3) + Visibility() + Sky() + Tail(),
       HEAD " " TIME " 5003 p19 5074 p20 5085 . " VIS " " SKY " " TAIL},
      {"wind 56 and more", Head() + Time() + Wind(4, 80) + Visibility() + Sky() + Tail(),
       HEAD " " TIME " 5003 p19 5083 p20 5095 . " VIS " " SKY " " TAIL},
      {"no weather", Head() + Time() + Wind() + Visibility({}) + Sky() + Tail(),
       HEAD " " TIME " " WIND " 5004 p15 5097 . " SKY " " TAIL},
      {"weather out of range", Head() + Time() + Wind() + Visibility({Tok(1018, 12)}) + Sky() + Tail(),
       HEAD " " TIME " " WIND " 5004 p15 5097 , 0 . " SKY " " TAIL},
      {"sky clear", Head() + Time() + Wind() + Visibility() + Sky({Tok(34)}) + Tail(),
       HEAD " " TIME " " WIND " " VIS " 5005 , 5119 . " TAIL},
      {"three layers",
       Head() + Time() + Wind() + Visibility() +
           Sky({Tok(1000, 1400), Tok(1004, 1), Tok(1000, 5000), Tok(1004, 9), Tok(1000, 25000),
                Tok(1004, 3)}) +
           Tail(),
       HEAD " " TIME " " WIND " " VIS " 5005 , 5130 p24 5141 , 5134 p24 5144 , 5040 p21 5134 p24 5143 . " TAIL},
      {"warm day", Head() + Time() + Wind() + Visibility() + Sky() + Tail(31, 0),
       HEAD " " TIME " " WIND " " VIS " " SKY
       " 5006 p25 5041 p27 5039 p27 . 5008 p29 5038 . 5009 . 5010 p33 5172 p6 5181 . 5011 p34 5014 ."},
      {"short message", {Tok(1008, airport.value()), Tok(12, 1)}, "700 p226 5554 ."},
      {"short message 0", {Tok(1008, airport.value()), Tok(12, 0), Tok(13)}, "700 p226 5553 ."},
  };
  for (const Row& r : rows) EXPECT_EQ(Atis(r.tokens), r.expected) << r.name;
}

// What was written before the failed check stays in the result, so each expected text stops at the
// last entry before it.
TEST_F(AtisGrammarTest, MissingElementEndsTheReport) {
  struct Case {
    const char* name;
    std::vector<RadioToken> tokens;
    const char* expected;
    // The number EXPECT passes to CriticalMsg, a fixed literal in the translator: 164 when the
    // tokens have run out, 172 when another token stands in the place.
    int line;
  } cases[] = {
      {"no airport", Time(), "", 172},
      {"no visibility", Head() + Time() + Wind() + Sky() + Tail(), HEAD " " TIME " " WIND, 172},
      {"cut after the wind", Head() + Time() + Wind(), HEAD " " TIME " " WIND, 164},
      {"layer without cover",
       Head() + Time() + Wind() + Visibility() + Sky({Tok(1000, 3000)}) + Tail(),
       HEAD " " TIME " " WIND " " VIS " 5005 , 5132 p24", 172},
      {"no closing letter",
       Head() + Time() + Wind() + Visibility() + Sky() + TailWithoutLetter(),
       HEAD " " TIME " " WIND " " VIS " " SKY
       " 5006 p25 5184 p32 5039 p27 5040 p27 . 5008 p29 5043 . 5009 . 5010 p33 5172 p6 5181 . 5011 p34",
       164},
  };
  for (const auto& c : cases) {
    // Each case must count its own failure only, or the size check below would fail from the
    // second case on.
    g_assertions.clear();
    EXPECT_EQ(Atis(c.tokens), c.expected) << c.name;
    // Asserted, not just expected, because the next line reads element 0.
    ASSERT_EQ(g_assertions.size(), 1u) << c.name;
    EXPECT_EQ(g_assertions[0].line, c.line) << c.name;
  }
}

}  // namespace
}  // namespace engspkr_test
