// The unicom grammar: runway in use and traffic. Fixed values: aircraft A is
// spoken by its name (900); facility D is 940; runway R is 28L.
#include <string>
#include <vector>

#include "engspkr/grammar_fixture.h"

namespace engspkr_test {
namespace {

// Runs token lists through the unicom grammar as role 7 with voice 14 and compares the resulting
// text, first for messages that must pass without a failed check, then for one that breaks off.
constexpr int8_t kUnicom = 7;
constexpr int32_t kUnicomVoice = 14;

class UnicomGrammarTest : public GrammarTest {
 protected:
  void SetUp() override {
    GrammarTest::SetUp();
    manager.samples[kUnicomVoice] = {900};
  }

  std::string Unicom(const std::vector<RadioToken>& tokens) {
    return Say(kUnicom, kUnicomVoice, tokens);
  }
};

TEST_F(UnicomGrammarTest, TrafficCalls) {
  // A count of 3 makes Traffic() replace the word 5402, already written, with 5403; a count of 1
  // leaves it. The p225 stands where the call-sign's comma was, so the row without a call-sign has
  // none.
  const Row rows[] = {
      {"advisory, three aircraft",
       {A(), Tok(3), Tok(1013, cessna.value()), D(), Tok(1009), R(), Tok(114), Tok(22),
        Tok(1011, 3), Tok(4)},
       "900 , 5544 , 940 p136 5400 p137 " RW " , 5199 , 5403 p86 5041 p202 5404 ."},
      {"runway, one aircraft",
       {A(), Tok(1009), R(), Tok(167), Tok(22), Tok(1011, 1), Tok(4)},
       "900 p225 5400 p133 " RW " , 5200 , 5402 p86 5039 p202 5404 ."},
      {"runway, no traffic",
       {A(), Tok(1009), R(), Tok(114), Tok(21)},
       "900 p225 5400 p133 " RW " , 5199 , 5401 ."},
      {"no call-sign", {Tok(1009), R(), Tok(114), Tok(21)}, "5400 p133 " RW " , 5199 , 5401 ."},
      {"sign-off", {A(), Tok(252), Tok(3)}, "900 , 5543 ."},
      {"anything else ends after the prefix", {A(), Tok(45), Tok(1021, 1)}, "900 ,"},
  };
  for (const Row& r : rows) EXPECT_EQ(Unicom(r.tokens), r.expected) << r.name;
  EXPECT_TRUE(g_assertions.empty());
}

TEST_F(UnicomGrammarTest, FailedCheckKeepsWhatWasSaid) {
  // Token 4 comes where the digit is due. Pause p86 was written before that check, so it stays at
  // the end.
  EXPECT_EQ(Unicom({A(), Tok(1009), R(), Tok(114), Tok(22), Tok(4)}),
            "900 p225 5400 p133 " RW " , 5199 , 5402 p86");
  ASSERT_EQ(g_assertions.size(), 1u);
  EXPECT_EQ(g_assertions[0].line, 172);
}

}  // namespace
}  // namespace engspkr_test
