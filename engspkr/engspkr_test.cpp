// The translation frame: registration, dispatch by role, the call-sign
// prefix, the bound of 100 entries, and the reply-menu translation of single
// tokens.
#include <cstring>
#include <random>

#include "engspkr/testfixture.h"

namespace engspkr_test {
namespace {

using namespace engspkr;

class Frame : public TranslatorTest {};

// Registration keeps no memory of an earlier one, so a second call repeats all seven steps. The
// vectors are compared in order: callback first, then the dictionary, then the five sound groups,
// giving 14 entries after two registrations.
TEST_F(Frame, RegistrationMakesTheSameSevenCallsEachTime) {
  const std::vector<std::string> seven = {
      "VoiceSetTranslatorCallback", "LoadSampleDictionary 2902", "VoiceLoadSoundGroup 3116",
      "VoiceLoadSoundGroup 3756",   "VoiceLoadSoundGroup 4218",  "VoiceLoadSoundGroup 4293",
      "VoiceLoadSoundGroup 4803",
  };
  RegisterVoiceTranslator(&manager);
  EXPECT_EQ(manager.calls, seven);
  RegisterVoiceTranslator(&manager);
  std::vector<std::string> twice = seven;
  twice.insert(twice.end(), seven.begin(), seven.end());
  EXPECT_EQ(manager.calls, twice);
  EXPECT_EQ(manager.translator, &GetTokenValsCallback);

  // Clean-up releases nothing and calls nothing.
  CleanupVoiceTranslator();
  EXPECT_EQ(manager.calls, twice);
  EXPECT_EQ(g_pManager, &manager);
}

TEST_F(Frame, NullOutputChangesNothing) {
  const std::vector<RadioToken> tokens = {Tok(45)};
  fakehost::SpeakerRec tower(2, 11);
  // The count starts at 100, a value the callback would have to overwrite, so finding 100 again
  // proves that a null entry array stops it before it touches the count.
  int32_t n = 100;
  EXPECT_EQ(GetTokenValsCallback(&tower.speaker, tokens.data(), 1, nullptr, &n), 0);
  EXPECT_EQ(n, 100);
  VoiceEntry out[kVoiceEntryMax] = {};
  EXPECT_EQ(GetTokenValsCallback(&tower.speaker, tokens.data(), 1, out, nullptr), 0);
  EXPECT_EQ(out[0].id, 0);
}

TEST_F(Frame, RolesOutsideTheTableSayNothing) {
  const std::vector<RadioToken> tokens = {Tok(45), Tok(1021)};
  // The role is a signed 8-bit number: -1 checks that a negative role does not index in front of
  // the table, and 127 is the largest value it can hold.
  for (int8_t role : {int8_t{9}, int8_t{8}, int8_t{-1}, int8_t{127}}) {
    // The role is widened to int for the failure message because a stream would print an int8_t as
    // a character.
    EXPECT_EQ(Say(role, 11, tokens), "") << int{role};
    EXPECT_EQ(count, 0);
  }
  // A speaker whose agent is missing has no role either.
  Speaker orphan{nullptr};
  VoiceEntry out[kVoiceEntryMax] = {};
  // Starting at 100 shows that the callback writes a 0 even when there is nothing to say, so the
  // host never reads stale entries.
  int32_t n = 100;
  GetTokenValsCallback(&orphan, tokens.data(), 2, out, &n);
  EXPECT_EQ(n, 0);
}

TEST_F(Frame, SpeakerGivesTheVoiceOfThePauses) {
  // The first index is the voice and the second the pause id. Only pause 110 is changed, so the
  // same tokens give p1234 for voice 11 and p77 for voice 4, while pause 111 stays p111 for both.
  timing_data[11][110] = 1234;
  timing_data[4][110] = 77;
  fakehost::Aircraft cessna(0, 0, 930);
  const std::vector<RadioToken> tokens = {Tok(17), Tok(1013, cessna.value()), Tok(105)};
  EXPECT_EQ(Say(2, 11, tokens), "5268 p1234 930 p111 5269 .");
  // The voice stays set after the message ends, and a later reply-menu conversion takes its pauses
  // and samples from it.
  EXPECT_EQ(g_nVoiceIx, 11);
  EXPECT_EQ(Say(2, 4, tokens), "5268 p77 930 p111 5269 .");
  // Voices beyond the pause table get pauses of length 0.
  EXPECT_EQ(Say(2, 29, tokens), "5268 p0 930 p0 5269 .");
}

// A null speaker selects replay mode. There is no agent to ask then, so the role comes from
// g_nTestVoicePart and the voice from g_nVoiceIx, and both must be set before the call.
TEST_F(Frame, ReplayedMessageTakesTheReplayRole) {
  g_nTestVoicePart = 2;
  g_nVoiceIx = 11;
  const std::vector<RadioToken> tokens = {Tok(45), Tok(1021)};
  VoiceEntry out[kVoiceEntryMax] = {};
  int32_t n = 100;
  GetTokenValsCallback(nullptr, tokens.data(), 2, out, &n);
  EXPECT_EQ(fakehost::Render(out, n), "5221 . 5362 .");
  g_nTestVoicePart = 9;
  // Here n still holds 4 from the first message and the array still holds its entries, so the 0
  // must come from this call.
  GetTokenValsCallback(nullptr, tokens.data(), 2, out, &n);
  EXPECT_EQ(n, 0);
}

TEST_F(Frame, MarksCarryTheirCaptionText) {
  const std::vector<RadioToken> tokens = {Tok(68, 1)};
  Say(2, 11, tokens);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(entries[1].id, kVoiceExclamation);
  EXPECT_STREQ(entries[1].text, "! ");
  struct Case {
    int32_t code;
    const char* text;
  } cases[] = {{kVoiceComma, ", "},       {kVoicePeriod, ". "}, {kVoiceQuestion, "? "},
               {kVoiceExclamation, "! "}, {kVoiceEllipsis, " ..."}};
  for (const auto& c : cases) {
    // Speak gets no tokens and runs the lambda as the whole grammar, so the mark lands in entry 0
    // whatever the roles do.
    Speak({}, [&] { Mark(c.code); });
    EXPECT_EQ(entries[0].id, c.code);
    EXPECT_STREQ(entries[0].text, c.text);
    EXPECT_EQ(entries[0].pause, 0);
  }
  // A pause entry has a length and no text.
  Speak({}, [] { Pause(12); });
  EXPECT_EQ(entries[0].text, nullptr);
  EXPECT_EQ(entries[0].pause, 12);
}

TEST_F(Frame, LongMessagesStopAtTheCallersArray) {
  manager.samples[11] = {900};
  fakehost::Aircraft a(900, 0, 0);
  // Each of the 150 aircraft needs at least one entry, so the leading group alone overruns the
  // array before token 45 is reached.
  std::vector<RadioToken> tokens(150, Tok(1008, a.value()));
  tokens.push_back(Tok(45));
  // Exactly 100 entries on the heap: a write past them is a sanitizer finding.
  std::vector<VoiceEntry> out(kVoiceEntryMax);
  int32_t n = 100;
  fakehost::SpeakerRec tower(2, 11);
  GetTokenValsCallback(&tower.speaker, tokens.data(), static_cast<int32_t>(tokens.size()),
                       out.data(), &n);
  // The writers go on counting past the array, so the count handed back has to be cut to 100 or
  // the host would read beyond the end.
  EXPECT_EQ(n, kVoiceEntryMax);
  EXPECT_EQ(out[0].id, 900);
  EXPECT_EQ(out[1].id, kVoicePause);
  // The last slot must be filled too, which catches a bound that stops one entry early.
  EXPECT_EQ(out[99].id, 900);
}

// Random messages from every role, live and replayed: whatever the tokens,
// at most 100 entries and nothing outside the arrays.
TEST_F(Frame, RandomMessagesStayInBounds) {
  manager.samples[11] = {900, 920, 652, 5288};
  manager.texts[930] = "F-16";
  fakehost::Aircraft a(900, 0, 0), b(0, 910, 920), c(0, 0, 930);
  fakehost::Runway rw{270.0f, 'L'};
  fakehost::PlaceRec place{800, 'q', &rw};
  const int32_t ids[] = {1,    9,    11,   14,   17,   23,   25,   27,   29,   36,   37,
                         41,   43,   44,   45,   46,   47,   51,   52,   53,   54,   56,
                         60,   62,   64,   65,   68,   70,   78,   80,   85,   86,   91,
                         97,   100,  105,  109,  111,  112,  114,  115,  121,  122,  133,
                         135,  139,  140,  144,  155,  156,  165,  166,  167,  168,  179,
                         183,  184,  200,  206,  207,  208,  209,  211,  212,  229,  233,
                         237,  241,  243,  244,  245,  252,  260,  1000, 1001, 1002, 1005,
                         1006, 1007, 1008, 1011, 1012, 1013, 1014, 1015, 1019, 1020, 1021,
                         // the other roles' phrases
                         2,    3,    4,    5,    6,    7,    8,    12,   13,   15,   16,
                         18,   21,   22,   26,   28,   34,   35,   48,   49,   50,   55,
                         66,   67,   69,   74,   75,   76,   77,   79,   82,   84,   87,
                         88,   89,   93,   95,   98,   99,   102,  104,  106,  110,  119,
                         123,  125,  126,  127,  129,  130,  134,  138,  141,  148,  149,
                         150,  153,  157,  159,  162,  171,  173,  176,  182,  188,  189,
                         190,  191,  192,  193,  196,  197,  198,  199,  201,  202,  203,
                         205,  210,  213,  215,  216,  217,  218,  221,  222,  228,  234,
                         247,  248,  253,  254,  258,  259,  261,  1003, 1004, 1009, 1010,
                         1016, 1017, 1018, 1022};
  // The extremes try the sums that turn a value into a fragment id: 5038 + INT32_MAX no longer
  // fits in 32 bits, which is why Fragment takes an int64_t. The characters stand in for taxi and
  // runway letters, with '#' as one that is neither letter nor digit.
  const int32_t numbers[] = {0, 1, 2, 3, 5, 11, 55, 99, 3000, 4860, 12500, -1, -1000,
                             INT32_MAX, INT32_MIN, 'a', 'Z', '7', '#'};
  // A fixed seed and plain remainders, instead of a standard distribution whose results differ
  // between libraries, give the same messages everywhere, so a failing round can be run again.
  std::mt19937 rng(1234);
  auto pick = [&](auto& array) { return array[rng() % std::size(array)]; };
  std::vector<VoiceEntry> out(kVoiceEntryMax);
  for (int round = 0; round < 4000; ++round) {
    // Rounds divisible by 4 are replayed, which makes 1000 of the 4000.
    const bool live = round % 4 != 0;
    // Lengths run from 0 to 39, so the empty message is tried as well.
    std::vector<RadioToken> tokens(rng() % 40);
    for (RadioToken& t : tokens) {
      const int32_t id = pick(ids);
      intptr_t value = pick(numbers);
      if (live) {
        // Live object tokens carry host objects (or null), never numbers.
        if (id == 1008 || id == 1013 || id == 1020) {
          const fakehost::Aircraft* planes[] = {&a, &b, &c, nullptr};
          const fakehost::Aircraft* p = pick(planes);
          value = p ? p->value() : 0;
        } else if (id == 1012) {
          value = rng() % 2 ? place.value() : 0;
        } else if (id == 1014) {
          value = rng() % 2 ? rw.value() : 0;
        }
      } else if (rng() % 3 == 0) {
        // A third of the replayed values point into the pool, also close to its end: from index
        // 398 only two numbers are left, too few for the three of an aircraft. The other values
        // are plain numbers, which must never be followed as pointers.
        value = reinterpret_cast<intptr_t>(&ReplayValuePool[rng() % kReplayPoolSize]);
      }
      t = Tok(id, value);
    }
    fakehost::SpeakerRec speaker(static_cast<int8_t>(round % 10), 11);
    // The role is set in both places because a live message reads it from the speaker and a
    // replayed one from here.
    g_nTestVoicePart = round % 10;
    // Clearing the array each round lets the loop below tell a slot written in this round from one
    // left by the last.
    std::fill(out.begin(), out.end(), VoiceEntry{});
    int32_t n = 100;
    GetTokenValsCallback(live ? &speaker.speaker : nullptr, tokens.data(),
                         static_cast<int32_t>(tokens.size()), out.data(), &n);
    ASSERT_GE(n, 0);
    ASSERT_LE(n, kVoiceEntryMax);
    // Slots from n on must still be 0, so a grammar that takes entries back may not leave their
    // ids behind.
    for (int32_t i = n; i < kVoiceEntryMax; ++i) ASSERT_EQ(out[i].id, 0) << round;
  }
}

TEST_F(Frame, ReplyMenuFixedTokens) {
  const std::pair<int32_t, int32_t> fixed[] = {
      {2, 5409},   {26, 5462},  {30, 5463},  {57, 5407},  {62, 5286},  {82, 5445},
      {83, 5446},  {84, 5447},  {87, 5460},  {118, 5415}, {129, 5410}, {134, 5444},
      {153, 5438}, {158, 5458}, {161, 5449}, {162, 5454}, {163, 5453}, {164, 5452},
      {169, 5406}, {204, 5459}, {205, 5448}, {208, 5414}, {230, 5408},
  };
  for (auto [token, fragment] : fixed) {
    VoiceEntry out[kVoiceEntryMax] = {};
    int32_t n = 0;
    EXPECT_EQ(XLaterConvertAIToken(token, 0, out, &n), 1) << token;
    EXPECT_EQ(n, 1);
    EXPECT_EQ(out[0].id, fragment) << token;
    // The slot after the fragment stays 0, so a fixed token adds no pause or mark.
    EXPECT_EQ(out[1].id, 0);
  }
  // Values out of range end at the nearest fragment. For 1002, value 1 gives 5337, while -4 and 7
  // give 5336 and 5339, not 5332 and 5343.
  struct Case {
    int32_t token;
    int32_t value;
    int32_t fragment;
  } values[] = {{1002, 7, 5339}, {1002, -4, 5336}, {1002, 1, 5337}, {1003, 2, 5494}, {1003, 99, 5495}};
  for (const auto& c : values) {
    VoiceEntry out[kVoiceEntryMax] = {};
    int32_t n = 0;
    EXPECT_EQ(XLaterConvertAIToken(c.token, c.value, out, &n), 1);
    EXPECT_EQ(out[0].id, c.fragment) << c.token << " " << c.value;
  }
  // These have no menu text, though 45 and 1021 are spoken in radio messages. The count starts at
  // 42 to show that a refused token still resets it to 0.
  for (int32_t token : {3, 45, 1000, 1021, -1}) {
    VoiceEntry out[kVoiceEntryMax] = {};
    int32_t n = 42;
    EXPECT_EQ(XLaterConvertAIToken(token, 0, out, &n), 0) << token;
    EXPECT_EQ(n, 0);
    EXPECT_EQ(out[0].id, 0);
  }
  int32_t n = 0;
  EXPECT_EQ(XLaterConvertAIToken(2, 0, nullptr, &n), 0);
}

TEST_F(Frame, ReplyMenuValueTokens) {
  g_nVoiceIx = 11;  // the voice of the last message
  manager.samples[11] = {900};
  // The two runways differ only in position, so "p6 5181" in the second result comes from the 'L'
  // alone.
  fakehost::Runway r27{274.6f, 0}, r27l{274.6f, 'L'};
  fakehost::PlaceRec place{800, 'a', &r27};
  fakehost::Aircraft named(900, 0, 0), facility(0, 940, 0);
  // A missing runway still yields one entry, fragment 0, while a missing facility yields none. The
  // place speaks its own fragment 800, then its designation, then the same phrase as r27.
  struct Case {
    const char* name;
    int32_t token;
    intptr_t value;
    const char* expected;
  } cases[] = {
      {"runway", 1014, r27.value(), "5218 p217 5171"},
      {"runway L", 1014, r27l.value(), "5218 p217 5171 p6 5181"},
      {"no runway", 1014, 0, "0"},
      {"place", 1012, place.value(), "800 p7 5012 p9 5218 p217 5171"},
      {"aircraft", 1008, named.value(), "900"},
      {"facility", 1020, facility.value(), "940"},
      {"no facility", 1020, 0, ""},
  };
  for (const auto& c : cases) {
    VoiceEntry out[kVoiceEntryMax] = {};
    int32_t n = 0;
    const int32_t result = XLaterConvertAIToken(c.token, c.value, out, &n);
    // The result is the number of entries written, not just a success flag: 5 for the runway with
    // a letter and 0 for the missing facility.
    EXPECT_EQ(result, n) << c.name;
    EXPECT_EQ(fakehost::Render(out, n), c.expected) << c.name;
  }
  // Conversion reads the voice of the last message but must not change it, or the next menu line
  // would use other pauses.
  EXPECT_EQ(g_nVoiceIx, 11);
}

}  // namespace
}  // namespace engspkr_test
