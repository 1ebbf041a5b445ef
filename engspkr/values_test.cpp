// The value speakers, each driven on its own token in live mode (and replay
// mode where the value is a recorded number).
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engspkr/testfixture.h"
#include "engspkr/values.h"

namespace engspkr_test {
namespace {

using namespace engspkr;

// Runs each value speaker on a short token list and compares the entries it appends, rendered as
// one string, with the expected text: a bare number is a fragment id and pN a pause. g_nAITokenIx
// then shows how many tokens were used up. In live mode token values are addresses of fake host
// objects; in replay mode they point into ReplayValuePool. The manager's samples, kept per voice,
// decide which recordings exist and so which fallback is spoken, so they must be set before Speak
// runs.
struct NumberCase {
  int32_t value;
  const char* expected;
};

class ValueSpeakers : public TranslatorTest {};

TEST_F(ValueSpeakers, AltitudeRoundsToHundredsAndJoinsThousands) {
  // The value rounds to the nearest hundred with ties going up, and anything that would round to
  // zero is spoken as one hundred. Hundreds are 5119 + n and thousands 5129 + n. So 4940 becomes
  // 4900, which is 5133 and 5128, while 4960 becomes 5000, which is 5134 alone. From ten thousand
  // up, the leading digit is a separate digit fragment: 12500 gives 5039, 5131, 5124. The
  // apostrophe stands on the thousands only when hundreds follow.
  const NumberCase cases[] = {
      {0, "5120"},          {40, "5120"},       {49, "5120"},
      {250, "5122"},        {950, "5130"},      {3000, "5132"},
      {4960, "5134"},       {4940, "5133' p5 5128"},
      {12500, "5039 p4 5131' p5 5124"},         {10000, "5039 p4 5129"},
      {10400, "5039 p4 5129' p5 5123"},         {25049, "5040 p4 5134"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Speak({Tok(1000, c.value)}, [] { DoAltitude(); }), c.expected) << c.value;
    EXPECT_EQ(g_nAITokenIx, 1) << c.value;
  }
}

TEST_F(ValueSpeakers, HeadingsInDigitsAndTens) {
  // Zero is spoken as 360, shorter values are padded to three digits, and of a longer value only
  // the first three digits are spoken, so 1234 gives 1, 2, 3.
  const NumberCase digits[] = {
      {0, "5041' p224 5044' p224 5038"},
      {5, "5038' p224 5038' p224 5043"},
      {90, "5038' p224 5047' p224 5038"},
      {1234, "5039' p224 5040' p224 5041"},
  };
  for (const auto& c : digits)
    EXPECT_EQ(Speak({Tok(1007, c.value)}, [] { DOHEADING(); }), c.expected) << c.value;

  // The fragment is 5288 plus the heading in tens, rounded with ties up: 274 gives 27 and 275
  // gives 28. Zero tens become 36, so 3 and 355 share 5324.
  const NumberCase tens[] = {{3, "5324"}, {355, "5324"}, {274, "5315"}, {275, "5316"}};
  for (const auto& c : tens)
    EXPECT_EQ(Speak({Tok(1007, c.value)}, [] { DOHEADING10(); }), c.expected) << c.value;

  // Same rounding and wrap to 36, but counted from 5047: 90 is 5047 + 9.
  const NumberCase at[] = {{4, "5083"}, {90, "5056"}, {355, "5083"}};
  for (const auto& c : at)
    EXPECT_EQ(Speak({Tok(1007, c.value)}, [] { DOHEADINGAT(); }), c.expected) << c.value;
}

TEST_F(ValueSpeakers, FrequencyWholeOrByDigits) {
  manager.samples[11] = {652};  // 121.500 as one recording
  EXPECT_EQ(Speak({Tok(1006, 4860)}, [] { DoFrequency(11); }), "652");

  // The voice that lacks whole frequencies spells them out.
  manager.samples[12] = {5288};
  // A value divided by 40 is the frequency, so 4869 is 121.725. Trailing zeros are dropped but the
  // first decimal stays: 4860 ends in 5 alone and 4870 in 7, 5. The pauses differ by place: p1 in
  // the whole part, p2 after the 5288 word, p3 between decimals.
  const NumberCase cases[] = {
      {4869, "5039 p1 5040 p1 5039 p1 5288 p2 5045 p3 5040 p3 5043"},  // 121.725
      {4860, "5039 p1 5040 p1 5039 p1 5288 p2 5043"},                  // 121.500
      {4870, "5039 p1 5040 p1 5039 p1 5288 p2 5045 p3 5043"},          // 121.750
      {4524, "5039 p1 5039 p1 5041 p1 5288 p2 5039"},                    // 113.100
  };
  for (const auto& c : cases)
    EXPECT_EQ(Speak({Tok(1006, c.value)}, [] { DoFrequency(12); }, 12), c.expected) << c.value;

  // Without the word between the digits.
  EXPECT_EQ(Speak({Tok(1006, 4860)}, [] { DoFrequency(13); }, 13), "5039 p1 5040 p1 5039 p1 5043");
  // Extreme values are spoken without overflow and the token is consumed.
  for (int32_t v : {INT32_MIN, -1, INT32_MAX}) {
    Speak({Tok(1006, v)}, [] { DoFrequency(13); }, 13);
    EXPECT_EQ(g_nAITokenIx, 1);
  }
}

// The spelled-out frequency's digits come from integer arithmetic; they must
// be those "%3.3f" writes for every value, at the ends of the range and on
// the channel grid's rounding edges alike.
TEST(FrequencyText, MatchesThreeDecimalFormatting) {
  // One step is 0.025, so three decimals hold every value exactly: 4869 is 121 with 29 steps left,
  // and 29 * 25 is 725. The values from -39 to -1 matter because their whole part is zero yet the
  // minus sign must remain, as in -0.975.
  std::vector<int32_t> values = {INT32_MIN, INT32_MIN + 1, -40001, -40000, -39, -1, 0, 1,
                                 39, 40, 4524, 4860, 4869, 4870, INT32_MAX - 1, INT32_MAX};
  for (int32_t v = -100000; v <= 100000; ++v) values.push_back(v);
  // The counter is 64-bit because the last addition passes INT32_MAX, which would overflow an
  // int32_t. The stride shares no factor with 40, so the samples reach every possible fraction.
  for (int64_t v = INT32_MIN; v <= INT32_MAX; v += 999983) values.push_back(static_cast<int32_t>(v));
  for (int32_t v : values) {
    char expected[48];
    std::snprintf(expected, sizeof expected, "%3.3f", v / 40.0);
    // This is the smallest buffer the function accepts. The longest text, -53687091.200 for
    // INT32_MIN, takes 13 characters and the terminator.
    char text[16];
    const int n = FrequencyText(v, text);
    ASSERT_STREQ(text, expected) << v;
    ASSERT_EQ(n, static_cast<int>(std::strlen(expected))) << v;
  }
}

TEST_F(ValueSpeakers, RunwayNumberPositionAndPlaceholder) {
  // The number is the heading in tens, rounded, added to 5144: 274.6 gives 27 and 5171, 95 gives
  // 10 and 5154. A heading of 4.9 rounds to zero and is spoken as 36. Position 0 adds nothing, but
  // an unknown non-zero position such as a blank still adds its pause and a 0 entry.
  struct Case {
    float heading;
    int32_t position;
    bool say;
    const char* expected;
  } cases[] = {
      {274.6f, 0, true, "5218 p217 5171"},
      {274.6f, 'L', true, "5218 p217 5171 p6 5181"},
      {280.0f, 'R', false, "5172 p6 5182"},
      {95.0f, 'C', false, "5154 p6 5183"},
      {4.9f, 0, false, "5180"},
      {354.0f, 0, false, "5179"},
      {270.0f, ' ', false, "5171 p6 0"},
  };
  for (const auto& c : cases) {
    fakehost::Runway rw{c.heading, c.position};
    const bool say = c.say;
    EXPECT_EQ(Speak({Tok(1014, rw.value())}, [&] { DoRunway(rw.value(), true, say); }),
              c.expected)
        << c.heading;
    EXPECT_EQ(g_nAITokenIx, 1);
  }
  // No runway: a placeholder fragment when asked, and the token is used up.
  EXPECT_EQ(Speak({Tok(1014, 0)}, [] { DoRunway(0, true, true); }), "0");
  EXPECT_EQ(Speak({Tok(1014, 0)}, [] { DoRunway(0, false, true); }), "");
  EXPECT_EQ(g_nAITokenIx, 1);
}

TEST_F(ValueSpeakers, PlaceNameDesignationAndRunway) {
  fakehost::Runway r27{270.0f, 0};
  // Pause p9 is written even when no runway follows. Letters are raised to upper case before
  // kLetterBase is added, so 'b' gives 66 + 4947 = 5013. A designation that is neither letter nor
  // digit is dropped together with its p7.
  struct Case {
    int32_t group;
    int32_t designation;
    const fakehost::Runway* runway;
    const char* expected;
  } cases[] = {
      {800, 0, &r27, "800 p9 5218 p217 5171"},
      {800, 'b', nullptr, "800 p7 5013 p9"},
      {0, '3', nullptr, "p7 5041 p9"},
      {801, '*', nullptr, "801 p9"},
  };
  for (const auto& c : cases) {
    fakehost::PlaceRec place{c.group, c.designation, c.runway};
    EXPECT_EQ(Speak({Tok(1012, place.value())}, [] { DoPlace(); }), c.expected);
    EXPECT_EQ(g_nAITokenIx, 1);
  }
  // A null place is not handed to the host.
  EXPECT_EQ(Speak({Tok(1012, 0)}, [] { DoPlace(); }), "p9");
  // Each of the four places is asked once for name, designation and runway, and the single runway
  // once for heading and position, which makes 14. The null place must add none.
  EXPECT_EQ(fakehost::hostCalls, 4 * 3 + 2);
}

TEST_F(ValueSpeakers, AircraftByNameOrCallSign) {
  manager.samples[11] = {900, 901};
  // The arguments are name, call-sign and type fragments. Name 999 is not among the voice's
  // samples, so that aircraft falls back to call-sign and type.
  fakehost::Aircraft named(900, 0, 0), named2(901, 0, 0), callSign(0, 910, 920),
      unknownName(999, 911, 921), nothing(0, 0, 0);
  // Only a named or null first aircraft lets the speaker go on to the next token. An aircraft with
  // no fragments writes nothing when it comes first, but a 0 placeholder when it follows another.
  struct Case {
    std::vector<RadioToken> tokens;
    const char* expected;
    int32_t consumed;
  } cases[] = {
      {{Tok(1008, named.value())}, "900", 1},
      {{Tok(1008, named.value()), Tok(1008, named2.value())}, "900 p8 901", 2},
      {{Tok(1008, named.value()), Tok(1008, callSign.value())}, "900 p8 910 p200 920", 2},
      // Spoken by call-sign: the next aircraft is not this speaker's.
      {{Tok(1008, callSign.value()), Tok(1008, named.value())}, "910 p200 920", 1},
      {{Tok(1008, unknownName.value())}, "911 p200 921", 1},
      {{Tok(1008, nothing.value()), Tok(1008, named.value())}, "", 1},
      {{Tok(1008, 0), Tok(1008, named.value())}, "0 p8 900", 2},
      {{Tok(1008, named.value()), Tok(1008, 0)}, "900 p8 0", 2},
      {{Tok(1008, named.value()), Tok(1008, nothing.value())}, "900 p8 0", 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Speak(c.tokens, [] { GetIdName(); }), c.expected) << c.expected;
    EXPECT_EQ(g_nAITokenIx, c.consumed) << c.expected;
  }
}

TEST_F(ValueSpeakers, DistanceWordsByVoice) {
  const std::set<int32_t> full = {5106, 5096, 5099, 5101, 5528, 5098};
  // A voice without the exact word gets the next higher ten: 15 falls back to the fragment for 20,
  // and 25 to the one for 30.
  struct Case {
    int32_t d;
    bool fullVoice;
    const char* expected;
  } cases[] = {
      {1, true, "5106"},   {1, false, "5097"},  {5, true, "5096"},
      {8, true, "5097"},   {10, false, "5097"}, {15, true, "5099"},
      {15, false, "5100"}, {20, false, "5100"}, {25, true, "5101"},
      {25, false, "5102"}, {30, false, "5102"}, {50, false, "5104"},
      {60, true, "5528"},  {60, false, "5105"}, {100, true, "5039 p183 5533"},
      {110, true, "5039 p183 5098"},
  };
  for (const auto& c : cases) {
    manager.samples[11] = c.fullVoice ? full : std::set<int32_t>{};
    const bool limit = false;
    EXPECT_EQ(Speak({Tok(1005, c.d)}, [&] { DoDistance(limit); }), c.expected) << c.d;
    EXPECT_EQ(g_nAITokenIx, 1);
  }
  // Eleven tens without its own word: "one" and the tens suffix.
  manager.samples[11] = {5528};
  EXPECT_EQ(Speak({Tok(1005, 110)}, [] { DoDistance(false); }), "5039 p183 5039 p183 5532");
  // A voice with the short word for under ten.
  manager.samples[11] = {5352};
  EXPECT_EQ(Speak({Tok(1005, 8)}, [] { DoDistance(false); }), "5352");
}

TEST_F(ValueSpeakers, DistanceLimitRefusesWithoutConsuming) {
  // DoDistance returns nothing, so a refusal shows only in the empty output, the unmoved token and
  // the recorded assertion. The limit itself, 50, is still spoken.
  EXPECT_EQ(Speak({Tok(1005, 51)}, [] { DoDistance(true); }), "");
  EXPECT_EQ(g_nAITokenIx, 0);
  ASSERT_EQ(g_assertions.size(), 1u);
  EXPECT_EQ(g_assertions[0].line, 396);
  EXPECT_EQ(Speak({Tok(1005, 50)}, [] { DoDistance(true); }), "5104");
}

TEST_F(ValueSpeakers, ArticleFollowsTheTypeText) {
  // SR-71 takes 5205 because its first letter is pronounced with a leading vowel. With empty or
  // absent text the article stays as passed.
  struct Case {
    const char* text;  // null: no dictionary text
    const char* expected;
  } cases[] = {
      {"F-16", "5205 p77 930"},  {"Cessna", "5204 p77 930"}, {"Airbus", "5205 p77 930"},
      {"SR-71", "5205 p77 930"}, {"hawk", "5205 p77 930"},   {"C-130", "5204 p77 930"},
      {"", "5204 p77 930"},      {nullptr, "5204 p77 930"},
  };
  fakehost::Aircraft plane(0, 0, 930);
  for (const auto& c : cases) {
    // Without this, the null case would find the text left by the case before it.
    manager.texts.clear();
    if (c.text) manager.texts[930] = c.text;
    EXPECT_EQ(Speak({Tok(1013, plane.value())}, [] { DoArticleType(5204, 77); }), c.expected)
        << (c.text ? c.text : "(none)");
  }
}

TEST_F(ValueSpeakers, TypeAndFacility) {
  fakehost::Aircraft plane(0, 0, 930), facility(0, 940, 0);
  EXPECT_EQ(Speak({Tok(1013, plane.value())}, [] { GetTypeName(); }), "930");
  // A null aircraft still yields a placeholder, unlike the null facility below.
  EXPECT_EQ(Speak({Tok(1013, 0)}, [] { GetTypeName(); }), "0");
  EXPECT_EQ(Speak({Tok(1020, facility.value())}, [] { GetDomainName(); }), "940");
  EXPECT_EQ(g_nAITokenIx, 1);
  // No facility, or one without identity: nothing, and the token stays.
  RadioObject bare{nullptr};
  EXPECT_EQ(Speak({Tok(1020, 0)}, [] { GetDomainName(); }), "");
  EXPECT_EQ(g_nAITokenIx, 0);
  EXPECT_EQ(Speak({Tok(1020, reinterpret_cast<intptr_t>(&bare))}, [] { GetDomainName(); }), "");
  EXPECT_EQ(g_nAITokenIx, 0);
}

TEST_F(ValueSpeakers, TypeFromIdIsWrittenButNotCounted) {
  manager.samples[11] = {920};
  fakehost::Aircraft known(0, 910, 920), unknown(0, 910, 921);
  bool found = false;
  Speak({Tok(1008, known.value())}, [&] { found = GetTypeNameFromId(); });
  EXPECT_TRUE(found);
  // The entry is in place but the index has not moved, so a caller that wants to keep it must
  // advance the index itself.
  EXPECT_EQ(g_nSoundGroupIx, 0);
  EXPECT_EQ(g_nAITokenIx, 0);
  EXPECT_EQ(entries[0].id, 920);
  Speak({Tok(1008, unknown.value())}, [&] { found = GetTypeNameFromId(); });
  EXPECT_FALSE(found);
  // A token that carries no aircraft is not read as one.
  Speak({Tok(200, 12345)}, [&] { found = GetTypeNameFromId(); });
  EXPECT_FALSE(found);
  EXPECT_EQ(entries[0].id, 0);
}

TEST_F(ValueSpeakers, ReplayedValuesComeFromThePool) {
  // Replay mode: no speaker; values point at recorded numbers.
  auto replay = [&](const std::vector<RadioToken>& tokens, auto fn) {
    std::string out = Speak(tokens, fn);
    return out;
  };
  // Records lie back to back: a runway is heading and position, and -1 as position means no runway
  // whatever the heading says.
  ReplayValuePool[0] = 270;
  ReplayValuePool[1] = 'R';
  ReplayValuePool[2] = 270;
  ReplayValuePool[3] = -1;
  ReplayValuePool[4] = 800;  // place: name, designation, runway pair
  ReplayValuePool[5] = 'c';
  ReplayValuePool[6] = 90;
  ReplayValuePool[7] = 'L';
  ReplayValuePool[8] = 910;  // aircraft: call-sign, type
  ReplayValuePool[9] = 920;
  const auto at = [](int i) { return reinterpret_cast<intptr_t>(&ReplayValuePool[i]); };
  const std::vector<RadioToken> runway = {Tok(1014, at(0))};
  const std::vector<RadioToken> noRunway = {Tok(1014, at(2))};
  const std::vector<RadioToken> place = {Tok(1012, at(4))};
  const std::vector<RadioToken> aircraft = {Tok(1008, at(8)), Tok(1008, at(0))};
  const std::vector<RadioToken> foreign = {Tok(1014, 12345), Tok(1008, at(399))};

  // Replay mode is recognised by the missing speaker, so it is cleared inside the function that
  // Speak runs, just before the speaker under test.
  auto inReplay = [&](auto fn) {
    return [fn] {
      g_pObj = nullptr;
      fn();
    };
  };
  EXPECT_EQ(replay(runway, inReplay([] { DoRunway(CurRaw(), true, false); })), "5171 p6 5182");
  EXPECT_EQ(replay(noRunway, inReplay([] { DoRunway(CurRaw(), true, false); })), "0");
  EXPECT_EQ(replay(place, inReplay([] { DoPlace(); })), "800 p7 5014 p9 5218 p217 5153 p6 5181");
  // An aircraft logged by call-sign and type was spoken alone, as in live
  // mode: the one after it is left to the caller.
  EXPECT_EQ(replay(aircraft, inReplay([] { GetIdName(); })), "910 p200 920");
  ReplayValuePool[8] = 900;  // by name
  ReplayValuePool[9] = 0;
  // A zero type marks an aircraft logged by name, so the speaker goes on to the next token. That
  // one points at the runway pair, read here as call-sign 270 and type 82, the code of 'R'.
  EXPECT_EQ(replay(aircraft, inReplay([] { GetIdName(); })), "900 p8 270 p200 82");
  // Values that do not point at whole recorded numbers are never read.
  EXPECT_EQ(replay(foreign, inReplay([] { DoRunway(CurRaw(), true, false); })), "0");
  // An aircraft needs two numbers, and only one is left at index 399, so the placeholder is
  // spoken.
  EXPECT_EQ(replay({foreign[1]}, inReplay([] { GetIdName(); })), "0");
  EXPECT_EQ(ReplayNumbers(at(399), 1), &ReplayValuePool[399]);
  // The address is one byte off the start of a number, so it is refused.
  EXPECT_EQ(ReplayNumbers(at(399) + 1, 1), nullptr);
}

}  // namespace
}  // namespace engspkr_test
