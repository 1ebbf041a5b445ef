#include "aircraft/marquee.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "config/config.h"
#include "menus/options.h"
#include "res/resacc.h"
#include "shell/loopmode.h"

namespace {

// Every character is 10 pixels wide.
int Measure(const char* text) { return static_cast<int>(std::strlen(text)) * 10; }

class MarqueeTest : public ::testing::Test {
 protected:
  void SetUp() override { MarqueeStartWith(640, Measure); }
  void TearDown() override { MarqueeStop(); }
};

// "aaaaaaaaaaaaaaa" x 4: 60 characters, 600 pixels.
const char kText[] = "aaaaaaaaaaaaaaabbbbbbbbbbbbbbbcccccccccccccccddddddddddddddd";
const MarqueeTiming kTimes[] = {{0, 0}, {15, 1000}, {30, 2000}, {45, 3000}};

TEST_F(MarqueeTest, WordsScrollAsFastAsTheyAreSpoken) {
  MarqueeRadioText(1, 0, kText, kTimes, 4);
  EXPECT_FLOAT_EQ(MarqueeSpeed(), 200.0f);
  // Fed one by one as room opens at the right.
  MarqueeStep(0.1);
  EXPECT_EQ(MarqueeWordCount(), 1);
  EXPECT_EQ(MarqueeWordText(0), "aaaaaaaaaaaaaaa");
  EXPECT_FLOAT_EQ(MarqueeSpeed(), 200.0f);
  EXPECT_FLOAT_EQ(MarqueeOffset(), 640.0f - 200.0f * 0.1f);
}

TEST_F(MarqueeTest, TwoMessagesInARowAreJoinedByStars) {
  MarqueeRadioText(1, 0, kText, kTimes, 4);
  for (int i = 0; i < 4; ++i) MarqueeStep(0.5);
  const MarqueeTiming two[] = {{0, 0}, {5, 1000}};
  MarqueeRadioText(2, 0, "next message", two, 2);
  ASSERT_GE(MarqueeWordCount(), 2);
  EXPECT_EQ(MarqueeWordText(MarqueeWordCount() - 1), " *** ");
  const int stars = MarqueeWordCount() - 1;
  for (int i = 0; i < 40 && MarqueeWordCount() < stars + 2; ++i) MarqueeStep(0.1);
  // The first words may have scrolled out meanwhile: find the stars again.
  int at = -1;
  for (int i = 0; i < MarqueeWordCount(); ++i)
    if (MarqueeWordText(i) == " *** ") at = i;
  ASSERT_GE(at, 0);
  EXPECT_EQ(MarqueeWordText(at - 1), "ddddddddddddddd");
  EXPECT_EQ(MarqueeWordText(at + 1), "next ");
}

TEST_F(MarqueeTest, AMessageEndedBeforeAllItsWordsCameInKeepsThemAndNoStarsFollowIt) {
  MarqueeRadioText(1, 0, kText, kTimes, 4);
  MarqueeStep(0.1);  // one word in
  MarqueeRadioText(1, -1, nullptr, nullptr, 0);
  ASSERT_EQ(MarqueeWordCount(), 4);
  EXPECT_EQ(MarqueeWordText(3), "ddddddddddddddd");
  // The next message is set apart from it.
  const MarqueeTiming two[] = {{0, 0}, {5, 1000}};
  MarqueeRadioText(2, 0, "next message", two, 2);
  ASSERT_EQ(MarqueeWordCount(), 5);
  EXPECT_EQ(MarqueeWordText(4), " *** ");
}

// The radio hands over the call it speaks every frame, at its position: the
// band shows it once, word by word, and nothing after it when it ends.
TEST_F(MarqueeTest, ACallHandedOverEveryFrameIsShownOnce) {
  for (int frame = 0; frame <= 100; ++frame) {
    MarqueeRadioText(1, frame * 33, kText, kTimes, 4);
    MarqueeStep(0.033);
  }
  MarqueeRadioText(1, -1, nullptr, nullptr, 0);
  for (int frame = 0; frame < 20; ++frame) MarqueeStep(0.033);
  ASSERT_EQ(MarqueeWordCount(), 4);
  const char* const words[] = {"aaaaaaaaaaaaaaa", "bbbbbbbbbbbbbbb", "ccccccccccccccc", "ddddddddddddddd"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(MarqueeWordText(i), words[i]);
}

TEST_F(MarqueeTest, AOneWordMessageScrollsAtTheIdleSpeed) {
  const MarqueeTiming one[] = {{0, 400}};
  MarqueeRadioText(3, 0, "roger", one, 1);
  EXPECT_TRUE(std::isfinite(MarqueeSpeed()));
  EXPECT_FLOAT_EQ(MarqueeSpeed(), 20.0f);
}

TEST_F(MarqueeTest, SpeechEndingEarlyWhileWordsWaitDoublesTheirSpeed) {
  MarqueeStartWith(100, Measure);  // a narrow band fills with one word
  MarqueeRadioText(1, 0, kText, kTimes, 4);
  MarqueeStep(0.01);
  MarqueeStep(0.01);
  MarqueeRadioText(7, -2, nullptr, nullptr, 0);  // another message's end: ignored
  EXPECT_FLOAT_EQ(MarqueeSpeed(), 200.0f);
  MarqueeRadioText(1, -2, nullptr, nullptr, 0);
  EXPECT_FLOAT_EQ(MarqueeSpeed(), 400.0f);
  EXPECT_NE(MarqueeWordText(MarqueeWordCount() - 1), " *** ");
}

TEST_F(MarqueeTest, AMessageAlreadyPastEveryWordIsDroppedAndSpokenWordsAreSkipped) {
  MarqueeRadioText(1, 5000, kText, kTimes, 4);
  MarqueeStep(0.01);
  EXPECT_EQ(MarqueeWordCount(), 0);
  MarqueeRadioText(2, 2000, kText, kTimes, 4);
  MarqueeStep(0.01);
  ASSERT_EQ(MarqueeWordCount(), 1);
  EXPECT_EQ(MarqueeWordText(0), "ccccccccccccccc");
}

TEST_F(MarqueeTest, LeavingTheFlightToComeBackKeepsTheWords) {
  OptionsSetValue(kOptRowCloseCaption, 1, 0);
  MarqueeRadioText(1, 0, kText, kTimes, 4);
  MarqueeStep(0.1);
  MarqueeStep(0.1);
  const int words = MarqueeWordCount();
  ASSERT_GE(words, 1);
  int32_t keep = 1;
  LoopClient client{nullptr, nullptr, nullptr, nullptr, &keep, "Marquee"};
  MarqueeExit(&client);
  MarqueeEnter(&client);
  EXPECT_EQ(keep, 0);
  EXPECT_TRUE(MarqueeActive());
  EXPECT_EQ(MarqueeWordCount(), words);
  EXPECT_EQ(MarqueeWordText(0), "aaaaaaaaaaaaaaa");
  // Left for good: the band is emptied.
  MarqueeExit(&client);
  EXPECT_FALSE(MarqueeActive());
  EXPECT_EQ(MarqueeWordCount(), 0);
  config_unset("opt_close_caption");
}

// With no "opt_close_caption" in the configuration the band follows the
// option table's default (on), as the options page shows it; a 0 turns it off.
TEST(MarqueeOption, TheBandTakesTheOptionTablesDefault) {
  config_init();
  ResSystemInit();
  config_unset("opt_close_caption");
  OptionsRunRow(kOptRowCloseCaption, 2);
  LoopClient client{nullptr, nullptr, nullptr, nullptr, nullptr, "Marquee"};
  MarqueeEnter(&client);
  EXPECT_TRUE(MarqueeActive());
  MarqueeExit(&client);
  config_set_text("opt_close_caption", "0", 3);
  OptionsRunRow(kOptRowCloseCaption, 2);
  MarqueeEnter(&client);
  EXPECT_FALSE(MarqueeActive());
  MarqueeExit(&client);
  config_unset("opt_close_caption");
  OptionsRunRow(kOptRowCloseCaption, 2);
  OptionsRunRow(kOptRowCloseCaption, 5);
  ResSystemTerm();
}

TEST(MarqueeOff, WithTheOptionOffNoBandIsShown) {
  MarqueeStop();
  EXPECT_FALSE(MarqueeActive());
  EXPECT_EQ(MarqueeGetHeight(), 0);
  EXPECT_EQ(MathSign(-3.5), -1.0);
  EXPECT_EQ(MathSign(0.0), 0.0);
  EXPECT_EQ(MathSign(2.0), 1.0);
}

}  // namespace
