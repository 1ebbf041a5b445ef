/*
 * Steps the radio's speech queue on a fake clock with a small phrase script and checks what a
 * channel says, shows and drops. The fixture loads the phrases, sends on-screen messages to one
 * global list, and clears the shared state again after each test. Tests fill a channel through
 * Queue, then step RadioTaskRun, mostly through Spoken, which notes the current phrase after each
 * step. The last test sets the speech level's inputs instead: camera view, session option, player
 * and pause.
 */
#include "5radio/5radio.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "0error/0error_testing.h"
#include "0script/0script.h"
#include "0task/0task.h"
#include "3camera/3camera.h"
#include "5message/5message.h"
#include "5session/5session.h"

namespace {

struct ScriptCloser {
  void operator()(Script* s) const { ScriptClose(s); }
};

// The command has to be registered before ScriptRun, since the text calls it. A later call adds to
// the table, which lets a test supply a missing keyword.
void LoadPhrases(const std::string& text) {
  std::unique_ptr<Script, ScriptCloser> s(ScriptOpenText("MISC\\PHRASE.FLP", 10, text.data(), text.size()));
  ScriptAddCommand(s.get(), "DefinePhrase", &DefinePhrase);
  ScriptRun(s.get());
}

uint32_t g_now = 0;
MessageList g_list;
Task g_player{};
Task* FindPlayer(int32_t) { return &g_player; }
MessageList* ListOf(Task*) { return &g_list; }

// Without a sound device every phrase ends at once: a channel takes one
// keyword a tick, which lays the order of the phrases bare.
class Radio : public ::testing::Test {
 protected:
  void SetUp() override {
    PhraseReset();
    RadioReset();
    SchedGameTicks = 0;
    TaskPoolInit();
    // Sleeping only adds to g_now, so a wait costs no real time.
    SchedSetClock([] { return g_now; }, [](uint32_t ms) { g_now += ms; });
    SchedSetPaused(false);
    TaskRunFrame();
    LoadPhrases(
        "DefinePhrase(\" \", \" \", \"\");\n"
        "DefinePhrase(\"CN_BEEPS\", \"\", \"\");\n"
        "DefinePhrase(\"CN_BEEPE\", \"\", \"\");\n"
        "DefinePhrase(\"W1_ID\", \"Two\", \"\");\n"
        "DefinePhrase(\"W1_IMHIT\", \"I'm hit\", \"\");\n"
        "DefinePhrase(\"A\", \"a\", \"\");\n"
        "DefinePhrase(\"B\", \"b\", \"\");\n"
        "DefinePhrase(\"TWO WORDS\", \"two words\", \"\");\n");
    g_list = MessageList{};
    MessageSetLocalHooks(&FindPlayer, &ListOf);
  }
  void TearDown() override {
    MessageSetLocalHooks(nullptr, nullptr);
    SchedSetClock(nullptr, nullptr);
    RadioReset();
    PhraseReset();
  }
  // The keywords channel `ch` speaks over `ticks` radio steps.
  std::vector<std::string> Spoken(int32_t ch, int ticks) {
    std::vector<std::string> out;
    for (int i = 0; i < ticks; ++i) {
      RadioTaskRun(nullptr);
      ++SchedGameTicks;
      // Read after the step; a negative value is a silent step and adds nothing to the list.
      const int32_t p = RadioChannel(ch).currentPhrase;
      if (p >= 0) out.push_back(PhraseGet(p)->keyword);
    }
    return out;
  }
  static void Queue(int32_t ch, const char* text, int32_t key, int32_t delay = 0, Task* speaker = nullptr,
                    RadioCheckFn check = nullptr, int32_t noBeep = 1) {
    RadioQueue(ch, text, 0, key, delay, speaker, check, 0, noBeep);
  }
};

TEST_F(Radio, TheSmallerKeyQueuedInTheSameTickSpeaksFirst) {
  Queue(1, "A", 111);
  Queue(1, "B", 110);
  EXPECT_EQ(Spoken(1, 6), (std::vector<std::string>{"B", "A"}));
}

TEST_F(Radio, AMessageQueuedDuringAnotherWaitsEvenWithASmallerKey) {
  Queue(1, "A|A|A", 110);
  // This step takes the first A outside Spoken, so only two of the three appear in the expected
  // list.
  RadioTaskRun(nullptr);  // A starts
  Queue(1, "B", 50);
  EXPECT_EQ(Spoken(1, 8), (std::vector<std::string>{"A", "A", "B"}));
}

TEST_F(Radio, TheHitCallIsSpokenBetweenTheBeepsAndShownWithoutTheEndBeep) {
  // The final 0 turns on the beeps that Queue leaves out by default. The blank keyword is not
  // spoken, yet its text still separates the two shown ones.
  Queue(1, "W1_ID| |W1_IMHIT|", 110, 0, nullptr, nullptr, 0);
  EXPECT_EQ(Spoken(1, 6), (std::vector<std::string>{"CN_BEEPS", "W1_ID", "W1_IMHIT", "CN_BEEPE"}));
  ASSERT_EQ(g_list.count, 1);
  char shown[128] = {};
  PhraseJoinTexts(shown, sizeof shown, &g_list.messages[0]);
  EXPECT_STREQ(shown, "Two I'm hit");
}

TEST_F(Radio, SeparatorsAreSkippedAndAKeywordMayHoldSpaces) {
  Queue(2, "A| |TWO WORDS||B", 100);
  EXPECT_EQ(Spoken(2, 6), (std::vector<std::string>{"A", "TWO WORDS", "B"}));
}

TEST_F(Radio, ADelayedMessageStartsLateAndIsDroppedWhenItsSpeakerEnded) {
  Task* speaker = TaskCreate(nullptr, [](Task*) {}, 10, 0);
  Queue(1, "A", 110, 15, speaker);
  // The loop leaves SchedGameTicks alone, so the delay is counted in radio steps: steps 0 to 14
  // stay silent and A starts at index 15.
  int started = -1;
  for (int i = 0; i < 20 && started < 0; ++i) {
    RadioTaskRun(nullptr);
    if (RadioChannel(1).currentPhrase >= 0) started = i;
  }
  EXPECT_EQ(started, 15);
  Spoken(1, 3);
  Queue(1, "B", 110, 15, speaker);
  // Only 5 of the 15 delay steps pass before the speaker ends. The 20 steps afterwards outlast the
  // remaining 10, so silence means B was dropped and is not still waiting.
  for (int i = 0; i < 5; ++i) RadioTaskRun(nullptr);
  TaskEnd(speaker);
  EXPECT_TRUE(Spoken(1, 20).empty());
  EXPECT_EQ(RadioChannel(1).count, 0);
}

TEST_F(Radio, ARefusingCheckDropsTheMessageBeforeItStarts) {
  Queue(3, "A", 100, 0, nullptr, [](SpeechMessage*) { return 0; });
  Queue(3, "B", 100, 0, nullptr, &RadioCheckAlways);
  EXPECT_EQ(Spoken(3, 6), (std::vector<std::string>{"B"}));
}

TEST_F(Radio, TheThirtyFirstMessageIsLost) {
  // No radio step runs in between, so nothing leaves the queue and the count shows its limit.
  for (int i = 0; i < 31; ++i) Queue(0, "A", 100);
  EXPECT_EQ(RadioChannel(0).count, 30);
}

TEST_F(Radio, ALongTextIsCutAfterItsLastWholeKeywordSoTheEndBeepFits) {
  std::string text;
  while (text.size() < 300) text += "W1_IMHIT|";
  Queue(1, text.c_str(), 100, 0, nullptr, nullptr, 0);
  const std::string kept = RadioChannel(1).messages[0].text;
  EXPECT_LE(kept.size(), size_t(kRadioTextMax));
  EXPECT_EQ(kept.size() % 9, 8u) << kept;  // whole "W1_IMHIT" keywords, the last without its bar
  const std::vector<std::string> spoken = Spoken(1, 60);
  ASSERT_FALSE(spoken.empty());
  EXPECT_EQ(spoken.back(), "CN_BEEPE");
  // n keywords joined by bars take 9n - 1 characters, so the division gives n - 1, the 1 restores
  // n and the 2 are the beeps: 26 kept characters mean 3 keywords and 5 phrases.
  EXPECT_EQ(spoken.size(), kept.size() / 9 + 1 + 2);
}

TEST_F(Radio, AKeywordMissingFromThePhrasesIsFatalWhenSpoken) {
  FatalCatcher catcher;
  MessageSetLocalHooks(nullptr, nullptr);  // no on-screen list: the radio itself finds it
  Queue(1, "A|NOPE", 100);
  try {
    Spoken(1, 4);
    FAIL() << "no fatal error";
  } catch (const FatalCaught& e) {
    EXPECT_EQ(e.message, "Phrase 'NOPE' not found");
  }
}

TEST_F(Radio, TheStartCheckNamesThePhraseFileAndTheMissingKeyword) {
  FatalCatcher catcher;
  RadioRequireKeywords({"A", "W2_BANDIT"});
  try {
    RadioCheckKeywords();
    FAIL() << "no fatal error";
  } catch (const FatalCaught& e) {
    EXPECT_NE(e.message.find("MISC\\PHRASE.FLP"), std::string::npos) << e.message;
    EXPECT_NE(e.message.find("W2_BANDIT"), std::string::npos) << e.message;
  }
  LoadPhrases("DefinePhrase(\"W2_BANDIT\", \"bandit\", \"\");\n");
  // With the keyword defined the same check must return; a fatal error here would leave the test
  // as an exception and fail it.
  RadioCheckKeywords();
}

// Outside the cockpit views speech is played at volume 0 (it keeps its pace),
// unless the minimal status is shown; never for a paused game.
TEST_F(Radio, TheSpeechLevelFollowsTheViewTheStatusOptionAndThePause) {
  Session session{};
  SessionDefaults(&session);
  SessionSetForTests(&session);
  TaskPoolInit();
  Task* player = TaskCreate(nullptr, [](Task* t) { t->player = 0; }, 10, 0);
  SchedSetPaused(false);
  TaskRunFrame();
  CameraState* cam = CameraGet(0);
  ASSERT_NE(cam, nullptr);
  const int32_t was = cam->viewMode;
  struct Case {
    int32_t view, minimal;
    int32_t level;
  } cases[] = {{0, 0, 256}, {1, 0, 256}, {2, 0, 256}, {3, 0, 0}, {5, 0, 0}, {3, 1, 256}};
  for (const Case& c : cases) {
    cam->viewMode = c.view;
    session.isShowMinimalStatus = c.minimal;
    EXPECT_EQ(RadioSpeechLevel(), c.level) << c.view << "/" << c.minimal;
  }
  // The last case left view 3 with the minimal status on, so the level drops only because the
  // player is gone.
  TaskEnd(player);
  TaskRunFrame();
  EXPECT_EQ(RadioSpeechLevel(), 0);  // minimal status without a player
  cam->viewMode = 0;
  SchedSetPaused(true);
  TaskRunFrame();
  EXPECT_EQ(RadioSpeechLevel(), 0);
  SchedSetPaused(false);
  TaskRunFrame();
  cam->viewMode = was;
  // The session lives on this stack frame, so the global pointer to it must be cleared before the
  // test returns.
  SessionSetForTests(nullptr);
}

}  // namespace
