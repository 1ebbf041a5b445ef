/*
 * Runs real loop modes made of small logging clients and compares the order in which their
 * functions were called. A client's data may point to a Script, which makes one request or returns
 * an error at a chosen phase, so each test steers the runner from inside, as real clients do. The
 * fixture resets the runner and the logs and installs cursor hooks that track whether the cursor
 * is hidden. The clone tests use their own client functions and rely on a sanitizer build to show
 * wrong lifetimes.
 */
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/loopmode.h"

namespace {

// Each client logs "<name>.<phase>" and may run one scripted action.
std::vector<std::string> g_log;
bool g_cursorHidden = false;
std::vector<bool> g_cursorDuringFrames;

// One action for one client. For enter and exit the pass is ignored and the action runs each time
// the phase comes round; for frames it runs on the given pass only.
struct Script {
  const char* phase;
  int pass;             // for frames: act on this frame count (1-based)
  int16_t (*action)();
  int seen = 0;  // frames this client has run
};

int16_t Log(LoopClient* c, const char* phase) {
  // Logged before the action, so the log shows the call even when its action ends the run.
  g_log.push_back(std::string(c->name) + "." + phase);
  if (!c->data) return 0;
  auto* s = static_cast<Script*>(c->data);
  if (std::string(s->phase) != phase) return 0;
  // The count survives a mode being left and entered again: a pass of 2 can fall in the second
  // visit.
  if (std::string(phase) == "frame" && ++s->seen != s->pass) return 0;
  return s->action();
}

int16_t Enter(LoopClient* c) { return Log(c, "enter"); }
int16_t Frame(LoopClient* c) {
  // Sampled inside the frame, to show that the cursor is hidden for enter and exit but not here.
  g_cursorDuringFrames.push_back(g_cursorHidden);
  return Log(c, "frame");
}
int16_t Exit(LoopClient* c) { return Log(c, "exit"); }

LoopClient Client(const char* name, Script* s = nullptr) {
  LoopClient c{Enter, Frame, Exit, s, nullptr, {}};
  // Cuts a long name to 19 characters and its terminator, the size of the field.
  std::snprintf(c.name, sizeof c.name, "%s", name);
  return c;
}
const LoopClient kEnd{nullptr, nullptr, nullptr, nullptr, nullptr, {}};

// Has static lifetime because the scripted actions are plain function pointers: their lambdas
// cannot capture a test's locals. The static tables and modes in the tests serve the same need.
LoopMode g_modeB;

class LoopModes : public ::testing::Test {
 protected:
  void SetUp() override {
    LoopModeReset();
    g_log.clear();
    g_cursorHidden = false;
    g_cursorDuringFrames.clear();
    // Hiding twice without a show in between fails the test. The null flush and poll hooks are
    // skipped by the runner.
    LoopModeSetUiHooks({[] {
                          EXPECT_FALSE(g_cursorHidden);
                          g_cursorHidden = true;
                        },
                        [] { g_cursorHidden = false; }, nullptr, nullptr});
  }
};

TEST_F(LoopModes, EnterAndFrameInTableOrderExitInReverse) {
  // The quit comes from the middle client on frame 2, yet y.frame still follows it: a request
  // waits until the whole pass is done.
  Script quit{"frame", 2, [] { return LoopModeQuit(9); }};
  LoopClient table[] = {Client("A"), Client("x", &quit), Client("y"), kEnd};
  LoopMode mode{LOOPMODE_HIDE_CURSOR, table};
  int32_t code = 0;
  LoopModeSwitch(&mode);
  EXPECT_EQ(LoopModeRun(&code), LOOPMODE_NO_MODE);
  EXPECT_EQ(code, 9);
  EXPECT_EQ(g_log, (std::vector<std::string>{"A.enter", "x.enter", "y.enter", "A.frame",
                                            "x.frame", "y.frame", "A.frame", "x.frame",
                                            "y.frame", "y.exit", "x.exit", "A.exit"}));
  // The cursor was hidden for enter and exit only.
  for (bool hidden : g_cursorDuringFrames) EXPECT_FALSE(hidden);
  EXPECT_FALSE(g_cursorHidden);
}

TEST_F(LoopModes, SwitchDuringEnterRunsNoFrameAndLastRequestWins) {
  static Script quitB{"frame", 1, [] { return LoopModeQuit(0); }};
  static LoopClient tableB[] = {Client("B", &quitB), kEnd};
  g_modeB = {0, tableB};
  static LoopMode modeC{0, nullptr};
  // Both switches are made while A enters. The second overwrites the next mode, so C is never
  // entered, and the pending request skips A's frame but not its exit.
  Script twoRequests{"enter", 0, [] {
                       LoopModeSwitch(&modeC);
                       return LoopModeSwitch(&g_modeB);
                     }};
  LoopClient tableA[] = {Client("A", &twoRequests), kEnd};
  LoopMode modeA{0, tableA};
  LoopModeSwitch(&modeA);
  int32_t code = -1;
  EXPECT_EQ(LoopModeRun(&code), LOOPMODE_NO_MODE);
  EXPECT_EQ(g_log,
            (std::vector<std::string>{"A.enter", "A.exit", "B.enter", "B.frame", "B.exit"}));
}

TEST_F(LoopModes, ClientResultEndsTheRunAtOnce) {
  // 42 comes back from A's first frame: b gets no frame, and neither client gets an exit.
  Script fail{"frame", 1, [] { return int16_t{42}; }};
  LoopClient table[] = {Client("A", &fail), Client("b"), kEnd};
  LoopMode mode{0, table};
  LoopModeSwitch(&mode);
  int32_t code = 0;
  EXPECT_EQ(LoopModeRun(&code), 42);
  EXPECT_EQ(g_log, (std::vector<std::string>{"A.enter", "b.enter", "A.frame"}));
}

TEST_F(LoopModes, PopAtTheBottomEndsTheRunWithItsCode) {
  // Nothing is stacked, so the pop turns into a quit that carries 17.
  Script pop{"frame", 1, [] { return LoopModePop(17); }};
  LoopClient table[] = {Client("A", &pop), kEnd};
  LoopMode mode{0, table};
  LoopModeSwitch(&mode);
  int32_t code = 0;
  EXPECT_EQ(LoopModeRun(&code), LOOPMODE_NO_MODE);
  EXPECT_EQ(code, 17);
  // The run has ended and left no current mode, so there is nothing to pop.
  EXPECT_EQ(LoopModePop(1), LOOPMODE_NOTHING_CURRENT);
}

TEST_F(LoopModes, PushThenPopComesBackThroughEnter) {
  static Script popB{"frame", 1, [] { return LoopModePop(0); }};
  static LoopClient tableB[] = {Client("B", &popB), kEnd};
  g_modeB = {0, tableB};
  // A pushes on its first frame only. When B pops, A is entered afresh, and its next frame is
  // number 2 for both scripts, so the push stays quiet and q quits with 4.
  Script push{"frame", 1, [] { return LoopModePush(&g_modeB); }};
  Script quit{"frame", 2, [] { return LoopModeQuit(4); }};
  LoopClient tableA[] = {Client("A", &push), Client("q", &quit), kEnd};
  LoopMode modeA{0, tableA};
  LoopModeSwitch(&modeA);
  int32_t code = 0;
  EXPECT_EQ(LoopModeRun(&code), LOOPMODE_NO_MODE);
  EXPECT_EQ(code, 4);
  EXPECT_EQ(g_log, (std::vector<std::string>{"A.enter", "q.enter", "A.frame", "q.frame",
                                            "q.exit", "A.exit", "B.enter", "B.frame", "B.exit",
                                            "A.enter", "q.enter", "A.frame", "q.frame",
                                            "q.exit", "A.exit"}));
  EXPECT_EQ(LoopModeStackDepth(), 0);
}

TEST_F(LoopModes, FullStackRefusesTheThirtyThirdPushAndQuitDropsTheStack) {
  LoopClient table[] = {Client("A"), kEnd};
  LoopMode mode{0, table};
  for (int i = 0; i < kLoopModeStackSize; ++i) ASSERT_EQ(LoopModePushOnly(&mode), 0);
  EXPECT_EQ(LoopModePushOnly(&mode), LOOPMODE_STACK_FULL);
  // A null mode is accepted and ignored even with the stack full; the depth stays at 32.
  EXPECT_EQ(LoopModePushOnly(nullptr), 0);
  EXPECT_EQ(LoopModeStackDepth(), kLoopModeStackSize);

  // Inside a run the stacked modes below its base are not its to pop; a quit
  // drops only what the run stacked.
  LoopModeReset();
  // Two modes are stacked and then a quit cuts the stack back to the run's base of 0, so S is
  // never entered.
  Script pushes{"frame", 1, [] {
                  static LoopClient t[] = {Client("S"), kEnd};
                  static LoopMode stacked{0, t};
                  LoopModePushOnly(&stacked);
                  LoopModePushOnly(&stacked);
                  return LoopModeQuit(3);
                }};
  LoopClient tableQ[] = {Client("Q", &pushes), kEnd};
  LoopMode modeQ{0, tableQ};
  LoopModeSwitch(&modeQ);
  int32_t code = 0;
  EXPECT_EQ(LoopModeRun(&code), LOOPMODE_NO_MODE);
  EXPECT_EQ(code, 3);
  EXPECT_EQ(LoopModeStackDepth(), 0);
  // Searching backwards from position 0 matches only at the start, so this asks whether the line
  // begins with "S.".
  for (auto& line : g_log) EXPECT_EQ(line.rfind("S.", 0), std::string::npos) << line;
}

TEST_F(LoopModes, PushOnlyPlacesAModeUnderTheCurrentOne) {
  static Script popInfo{"frame", 1, [] { return LoopModePop(0); }};
  static LoopClient tableInfo[] = {Client("FlightInfo", &popInfo), kEnd};
  static LoopMode info{0, tableInfo};
  // Stacking during enter is no request, so the frames of DoFly still run. The pop by w then leads
  // to FlightInfo, whose own pop finds the stack empty and ends the run.
  Script under{"enter", 0, [] { return LoopModePushOnly(&info); }};
  Script leave{"frame", 1, [] { return LoopModePop(0); }};
  LoopClient tableFly[] = {Client("DoFly", &under), Client("w", &leave), kEnd};
  LoopMode fly{0, tableFly};
  LoopModeSwitch(&fly);
  int32_t code = 0;
  LoopModeRun(&code);
  EXPECT_EQ(g_log, (std::vector<std::string>{"DoFly.enter", "w.enter", "DoFly.frame", "w.frame",
                                            "w.exit", "DoFly.exit", "FlightInfo.enter",
                                            "FlightInfo.frame", "FlightInfo.exit"}));
}

TEST_F(LoopModes, CloneFlagGivesSeparateCopiesEachSwitch) {
  static std::vector<void*> seen;
  seen.clear();
  static LoopClient table[] = {
      {[](LoopClient* c) -> int16_t {
         seen.push_back(c);
         // The first copy switches to the original again, which makes a second copy; the second
         // copy quits.
         return seen.size() < 2 ? LoopModeSwitch(static_cast<LoopMode*>(c->data))
                                : LoopModeQuit(0);
       },
       nullptr, nullptr, nullptr, nullptr, "Clone"},
      kEnd};
  static LoopMode cloned{LOOPMODE_CLONE, table};
  // Set once both objects exist, since the mode points to the table and the table back to the
  // mode. It must come before the switch, which copies the entry.
  table[0].data = &cloned;
  LoopModeSwitch(&cloned);
  int32_t code = 0;
  LoopModeRun(&code);
  ASSERT_EQ(seen.size(), 2u);
  // Only the addresses are compared: both clones have been freed by now and must not be read.
  EXPECT_NE(seen[0], &table[0]);  // the clone's copy of the entry, not the static one
  EXPECT_NE(seen[1], &table[0]);
  // Under the sanitizer build, a clone that was not freed would be reported
  // as a leak; one freed twice as a double free.
}

// A clone that is left only to be entered again must survive its exit: left
// by a push (it waits on the stack), switched to itself, or popped back from
// under itself. Under the sanitizer build a clone freed too early is a
// use-after-free, one never freed a leak.
TEST_F(LoopModes, CloneEnteredAgainSurvivesItsExit) {
  // Has just a frame, which pops at once, so the pushed-over clone comes straight back.
  static LoopClient backTable[] = {
      {nullptr, [](LoopClient*) { return LoopModePop(0); }, nullptr, nullptr, nullptr, "Back"},
      kEnd};
  static LoopMode back{0, backTable};
  struct Case {
    const char* what;
    int16_t (*leave)();
  } cases[] = {
      {"push", [] { return LoopModePush(&back); }},
      {"switch to itself", [] { return LoopModeSwitch(LoopModeCurrent()); }},
      {"pop from under itself",
       [] {
         // Puts the current clone on the stack and takes it off again as the next mode, so it is
         // both the mode left and the mode entered.
         LoopModePushOnly(LoopModeCurrent());
         return LoopModePop(0);
       }},
  };
  static int16_t (*leave)();
  static int enters, exits, frames;
  static LoopClient table[] = {{[](LoopClient*) -> int16_t {
                                  ++enters;
                                  return 0;
                                },
                                [](LoopClient*) -> int16_t {
                                  // The first frame leaves in the way of the case under test; the
                                  // second, after the clone has been entered again, quits.
                                  return ++frames == 1 ? leave() : LoopModeQuit(0);
                                },
                                [](LoopClient*) -> int16_t {
                                  ++exits;
                                  return 0;
                                },
                                nullptr, nullptr, "Clone"},
                               kEnd};
  static LoopMode cloned{LOOPMODE_CLONE, table};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoopModeReset();
    leave = c.leave;
    enters = exits = frames = 0;
    LoopModeSwitch(&cloned);
    int32_t code = -1;
    // 5 is LOOPMODE_NO_MODE, the result of an ordinary end.
    EXPECT_EQ(LoopModeRun(&code), 5);
    EXPECT_EQ(code, 0);
    // One enter and one exit for each of the clone's two visits, whichever way it was left.
    EXPECT_EQ(enters, 2);
    EXPECT_EQ(exits, 2);
    EXPECT_EQ(LoopModeStackDepth(), 0);
  }
}

TEST_F(LoopModes, CursorWishAppliesAtTheNextFrame) {
  static int frames;
  frames = 0;
  LoopClient table[] = {{nullptr,
                         [](LoopClient*) -> int16_t {
                           // Sampled before the wish is made: frame 1 sees false, and the runner
                           // applies the wish before frame 2, which sees true.
                           g_cursorDuringFrames.push_back(g_cursorHidden);
                           if (++frames == 1) LoopModeHideCursor(1);
                           return frames == 2 ? LoopModeQuit(0) : int16_t{0};
                         },
                         nullptr, nullptr, nullptr, "c"},
                        kEnd};
  LoopMode mode{0, table};
  LoopModeSwitch(&mode);
  int32_t code = 0;
  LoopModeRun(&code);
  EXPECT_EQ(g_cursorDuringFrames, (std::vector<bool>{false, true}));
}

}  // namespace
