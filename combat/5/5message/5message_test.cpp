/*
 * Exercises the phrase table, keyword parsing, text joining and message lists against small
 * scripts held in memory. The base fixture empties the table and defines three phrases, whose
 * indices 0, 1 and 2 the expectations rely on. A derived fixture adds fake hooks for the local
 * player, so messages can be followed into a list without a scenario. Phrases, ticks, machine
 * number and hooks are globals, so both fixtures put them back after each test.
 */
#include "5message/5message.h"

#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "0error/0error_testing.h"
#include "0script/0script.h"
#include "0task/0task.h"

namespace {

// Lets unique_ptr close the script on both the normal path and an exception.
struct ScriptCloser {
  void operator()(Script* s) const { ScriptClose(s); }
};

// Closed also when a fatal error leaves the run as an exception.
void LoadPhrases(const std::string& text) {
  std::unique_ptr<Script, ScriptCloser> s(
      ScriptOpenText("MISC\\PHRASE.FLP", 10, text.data(), text.size()));
  ScriptAddCommand(s.get(), "DefinePhrase", &DefinePhrase);
  ScriptRun(s.get());
}

// The load order fixes the indices: "FOO" is 0, the single space 1 and "C_DESTROYED" 2. The reset
// comes first because a keyword left from an earlier test would be a fatal duplicate.
class ZfkPhrase : public ::testing::Test {
 protected:
  void SetUp() override {
    PhraseReset();
    SchedGameTicks = 0;
    LoadPhrases(
        "DefinePhrase(\"FOO\", \"Foo\", \"\");\n"
        "DefinePhrase(\" \", \" \", \"\");\n"
        "DefinePhrase(\"C_DESTROYED\", \"destroyed\", \"x\");\n");
  }
  void TearDown() override {
    PhraseReset();
    SchedGameTicks = 0;
  }
};

TEST_F(ZfkPhrase, KeywordsResolveToTheirTexts) {
  struct Case {
    const char* text;
    std::vector<int> indices;
    const char* joined;
  };
  // Covers small letters raised to capitals, the space phrase as the only separator, and bars that
  // are leading, doubled or trailing yielding no phrase.
  const Case cases[] = {
      {"Foo| |C_DESTROYED", {0, 1, 2}, "Foo destroyed"},
      {"foo||c_destroyed", {0, 2}, "Foodestroyed"},
      {"||FOO|", {0}, "Foo"},
      {"", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    MessageRecord r{};
    PhraseParseKeywords(&r, c.text);
    ASSERT_EQ(r.count, int(c.indices.size()));
    for (size_t i = 0; i < c.indices.size(); ++i) EXPECT_EQ(r.phrases[i], c.indices[i]);
    // Must start as an empty string, since joining appends to what is there.
    char out[64] = "";
    PhraseJoinTexts(out, sizeof out, &r);
    EXPECT_STREQ(out, c.joined);
  }
}

TEST_F(ZfkPhrase, JoinedTextIsCutToTheOutput) {
  MessageRecord r{};
  PhraseParseKeywords(&r, "FOO|C_DESTROYED");
  // Two letters are already in place, leaving five before the terminator: "Foo" takes three and
  // "destroyed" is cut to "de".
  char out[8] = "ab";
  PhraseJoinTexts(out, sizeof out, &r);
  EXPECT_STREQ(out, "abFoode");
}

TEST_F(ZfkPhrase, UnknownKeywordIsFatalAndNamesKeywordAndFile) {
  // Has to exist before the failing call so that the fatal error arrives as a FatalCaught;
  // reaching FAIL means no error was raised.
  FatalCatcher catcher;
  MessageRecord r{};
  try {
    PhraseParseKeywords(&r, "FOO|C_NOSUCH");
    FAIL();
  } catch (const FatalCaught& f) {
    EXPECT_NE(f.message.find("Phrase keyword C_NOSUCH not recognized"), std::string::npos);
    EXPECT_NE(f.message.find("MISC\\PHRASE.FLP"), std::string::npos);
    EXPECT_NE(f.caption.find("../5/5message"), std::string::npos);
  }
}

TEST_F(ZfkPhrase, DuplicateKeywordIsFatal) {
  FatalCatcher catcher;
  try {
    LoadPhrases("DefinePhrase(\"FOO\", \"again\", \"\");");
    FAIL();
  } catch (const FatalCaught& f) {
    EXPECT_EQ(f.message, "Phrase FOO not unique");
  }
}

TEST_F(ZfkPhrase, TableIsBoundedAndRecordsHoldFiftyWords) {
  FatalCatcher catcher;
  // The fixture's three phrases would otherwise use up places and the last of the kPhraseMax
  // definitions would be refused.
  PhraseReset();
  std::string many;
  for (int i = 0; i < kPhraseMax; ++i)
    many += "DefinePhrase(\"K" + std::to_string(i) + "\", \"t\", \"\");";
  LoadPhrases(many);
  EXPECT_EQ(PhraseCount(), kPhraseMax);
  EXPECT_THROW(LoadPhrases("DefinePhrase(\"ONEMORE\", \"t\", \"\");"), FatalCaught);
  std::string longMessage;
  // Sixty keywords against room for fifty: the ten extra are dropped without an error.
  for (int i = 0; i < 60; ++i) longMessage += "K1|";
  MessageRecord r{};
  PhraseParseKeywords(&r, longMessage.c_str());
  EXPECT_EQ(r.count, kMessageWords);
}

TEST_F(ZfkPhrase, ListsDropTheOldestAndExpireAfter150Ticks) {
  MessageList list{};
  MessageRecord r{};
  // Values 0 to 50 make 51 pushes, one more than the list holds, so value 0 has to go.
  for (int i = 0; i < 51; ++i) {
    r.value = i;
    MessageListPush(&list, &r);
  }
  ASSERT_EQ(list.count, 50);
  EXPECT_EQ(list.messages[0].value, 1);  // the first was dropped
  EXPECT_EQ(list.messages[49].value, 50);

  MessageListClear(&list);
  SchedGameTicks = 100;
  r.value = 7;
  MessageListPush(&list, &r);
  SchedGameTicks = 120;
  MessageListPush(&list, &r);
  EXPECT_EQ(list.messages[0].tick, 100);
  // Exactly 150 ticks after the first message, which is the last tick it survives; one tick later
  // only the message of tick 120 remains.
  SchedGameTicks = 250;
  MessageListExpire(&list);
  EXPECT_EQ(list.count, 2);
  SchedGameTicks = 251;
  MessageListExpire(&list);
  ASSERT_EQ(list.count, 1);
  EXPECT_EQ(list.messages[0].tick, 120);
  MessageListPop(&list);
  // The second pop meets an empty list and must leave the count at 0, not -1.
  MessageListPop(&list);
  EXPECT_EQ(list.count, 0);
}

// The scenario's player tasks and their aircraft's lists, as the later modules
// would answer them: machine 2's player flies `g_playerTask`.
Task g_playerTask{};
MessageList g_playerList{};
// Records the machine numbers asked for, to show that the lookup uses TaskLocalMachine.
std::vector<int32_t> g_asked;

Task* FakeFindPlayer(int32_t machine) {
  g_asked.push_back(machine);
  return machine == 2 ? &g_playerTask : nullptr;
}
MessageList* FakeListOf(Task* aircraft) {
  return aircraft == &g_playerTask ? &g_playerList : nullptr;
}

// The base set-up runs first because messages need the phrases. The tear-down removes the hooks so
// that later tests find no player.
class ZfkLocalMessage : public ZfkPhrase {
 protected:
  void SetUp() override {
    ZfkPhrase::SetUp();
    g_playerList = MessageList{};
    g_asked.clear();
    TaskLocalMachine = 2;
    MessageSetLocalHooks(&FakeFindPlayer, &FakeListOf);
  }
  void TearDown() override {
    MessageSetLocalHooks(nullptr, nullptr);
    TaskLocalMachine = 0;
    ZfkPhrase::TearDown();
  }
};

TEST_F(ZfkLocalMessage, GoesToTheLocalPlayersAircraftStamped) {
  SchedGameTicks = 42;
  MessageAddLocal("Foo| |C_DESTROYED", 9);
  ASSERT_EQ(g_playerList.count, 1);
  const MessageRecord& m = g_playerList.messages[0];
  EXPECT_EQ(m.count, 3);
  EXPECT_EQ(m.value, 9);
  EXPECT_EQ(m.tick, 42);
  // Checked before the loop below, as each further message adds another entry.
  EXPECT_EQ(g_asked, std::vector<int32_t>{2});
  for (int i = 0; i < 50; ++i) MessageAddLocal("FOO", i);
  ASSERT_EQ(g_playerList.count, 50);
  EXPECT_EQ(g_playerList.messages[0].value, 0);  // the first message was dropped
}

TEST_F(ZfkLocalMessage, NothingWithoutALocalPlayer) {
  TaskLocalMachine = 1;  // no task of this machine's player
  MessageAddLocal("FOO", 1);
  EXPECT_EQ(g_playerList.count, 0);
  // Machine 2 would have a player, so this time only the absent hooks can keep the list empty.
  MessageSetLocalHooks(nullptr, nullptr);  // no scenario lists at all
  TaskLocalMachine = 2;
  MessageAddLocal("FOO", 1);
  EXPECT_EQ(g_playerList.count, 0);
}

}  // namespace
