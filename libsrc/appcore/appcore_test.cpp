/*
 * Checks the command-line split and the order of start-up and exit. The simulator's hooks are
 * fakes that append their names to g_fakes.journal, as does the one component they register, so a
 * test compares a whole run with one list. The fixture clears that record before each test and
 * calls AppCoreExit after it, so no registry lasts into the next test.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "appcore/appcore.h"
#include "comtools/comtools.h"

namespace {

struct Fakes {
  int createResult = 0;
  int initResult = 0;
  int mainResult = 0;
  int mainArgc = -1;
  std::vector<std::string> journal;
} g_fakes;

}  // namespace

// The simulator's hooks, faked: SimCreateObjects registers one member that
// records its phases.
int SimCreateObjects(int, char**) {
  // The callbacks capture nothing and so can record only through the global g_fakes. The registry
  // already exists when this hook runs, which the AggregateAdd below needs.
  IAggregateMember* member = AggregateMemberCreate(
      nullptr, nullptr, nullptr, nullptr,
      [](void*) { g_fakes.journal.push_back("init"); return 0; },
      [](void*) { g_fakes.journal.push_back("end"); return 0; },
      [](void*) { g_fakes.journal.push_back("disconnect"); return 0; });
  static const GUID id = QmGuid(0x6E);
  AggregateMemberDesc desc{&id, "Input Libraries", nullptr, member, 4096, nullptr};
  AggregateAdd(AppCoreAggregate(), &desc, 1);
  member->Release();
  g_fakes.journal.push_back("create");
  return g_fakes.createResult;
}
int SimInit() {
  g_fakes.journal.push_back("siminit");
  return g_fakes.initResult;
}
int SimMain(int argc, char**) {
  g_fakes.mainArgc = argc;
  g_fakes.journal.push_back("main");
  return g_fakes.mainResult;
}
void SimTerm() { g_fakes.journal.push_back("term"); }

namespace {

TEST(CommandLine, SplitsAtBlanksWithEntryZeroEmpty) {
  struct Case {
    std::string line;
    int count;
    std::vector<std::string> words;
  } cases[] = {
      {"", 1, {}},
      {"   ", 1, {}},
      {"fly  nosound", 3, {"fly", "nosound"}},
      {" record=a.rec +debug ", 3, {"record=a.rec", "+debug"}},
  };
  for (auto& c : cases) {
    // The split writes terminators into its input, so it gets a copy and c.line stays whole for
    // the failure message.
    std::string buffer = c.line;
    char* argv[kAppMaxArgs];
    EXPECT_EQ(AppCoreSplitCommandLine(buffer.data(), argv), c.count) << c.line;
    EXPECT_STREQ(argv[0], "");
    for (size_t i = 0; i < c.words.size(); ++i) EXPECT_EQ(argv[i + 1], c.words[i]);
  }
}

// The count 31 is entry 0 and 30 words; of the 35 given, w31 to w35 are left out of it.
TEST(CommandLine, KeepsThirtyWords) {
  std::string line;
  for (int i = 1; i <= 35; ++i) line += "w" + std::to_string(i) + " ";
  char* argv[kAppMaxArgs];
  ASSERT_EQ(AppCoreSplitCommandLine(line.data(), argv), 31);
  EXPECT_STREQ(argv[30], "w30");
}

class Frame : public ::testing::Test {
 protected:
  void SetUp() override { g_fakes = Fakes{}; }
  // After a run that has already exited this does nothing; after FailedCreateEndsNothing it is
  // what ends the registry.
  void TearDown() override { AppCoreExit(); }
};

TEST_F(Frame, NormalRunReturnsTheSimulatorsResultAndExitEndsEverything) {
  g_fakes.mainResult = 7;
  std::string line = "fly nosound";
  EXPECT_EQ(AppCoreWinMain(nullptr, nullptr, line.data(), 1), 7);
  EXPECT_EQ(g_fakes.mainArgc, 3);
  AppCoreExit();
  // The simulator stops first, while its components are still there; their end and disconnect
  // phases follow.
  EXPECT_EQ(g_fakes.journal,
            (std::vector<std::string>{"create", "init", "siminit", "main", "term", "end",
                                      "disconnect"}));
  EXPECT_EQ(AppCoreAggregate(), nullptr);
  EXPECT_EQ(AppQueryComponent(&IID_IAggregate), nullptr);
}

TEST_F(Frame, FailedCreateEndsNothing) {
  g_fakes.createResult = 1;
  char* argv[] = {nullptr};
  EXPECT_EQ(AppCoreMain(0, argv), 1);
  EXPECT_EQ(g_fakes.journal, (std::vector<std::string>{"create"}));
  // The exit hook was never registered for this run: its components stay.
  ASSERT_NE(AppCoreAggregate(), nullptr);
}

// The journal has no "term", because the simulator counts as entered only once SimInit has
// returned 0.
TEST_F(Frame, FailedSimInitEndsComponentsButNotTheSimulator) {
  g_fakes.initResult = 1;
  char* argv[] = {nullptr};
  EXPECT_EQ(AppCoreMain(0, argv), 1);
  AppCoreExit();
  EXPECT_EQ(g_fakes.journal, (std::vector<std::string>{"create", "init", "siminit", "end",
                                                       "disconnect"}));
}

}  // namespace
