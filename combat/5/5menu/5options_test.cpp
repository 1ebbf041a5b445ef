/*
 * Drives the menu's value items, the options start and write-back, the bar drawing, the popups,
 * the information pages and the lobby by calling their functions directly. The fixtures install a
 * defaulted Session as the current one and remove it again before it is freed. An action learns
 * which item was pressed from the current screen's focus, so the tests set that first and pass a
 * null menu. Results are then read from bound values, item labels and flags, or the session.
 */
#include "5menu/5options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "5menu/5cluster.h"
#include "0net/0net.h"
#include "5menu/5infopage.h"
#include "5menu/5lobby.h"
#include "5menu/5menudraw.h"
#include "5menu/5planner.h"
#include "5menu/5popups.h"
#include "5session/5session.h"

namespace {

// The links are set to -1 because the zeroed value would be a real index, that of item 0. Label,
// value and strings stay null until a test fills them in.
MenuItem Plain() {
  MenuItem it{};
  it.link1 = it.link2 = it.up = it.down = it.left = it.right = -1;
  it.flags = kItemSelectable | kItemOnPress;
  return it;
}

// A screen of one value row: the left arrow (0), the field (1), the right
// arrow (2), as the options pages and the quick start lay them out.
class ValueRow : public ::testing::Test {
 protected:
  std::unique_ptr<Session> session_ = std::make_unique<Session>();
  MenuScreen screen_{};
  int32_t value_ = 0;
  void SetUp() override {
    SessionDefaults(session_.get());
    SessionSetForTests(session_.get());
    screen_.name = "row";
    screen_.items = {Plain(), Plain(), Plain()};
    // Both arrows point at item 1, so pressing item 0 or 2 changes the field between them.
    screen_.items[0].link2 = screen_.items[2].link2 = 1;
    screen_.items[1].value = &value_;
    MenuSetCurrentForTests(&screen_);
  }
  void TearDown() override {
    // The current screen and session are globals pointing into this fixture, so both are cleared
    // before its members are destroyed.
    MenuSetCurrentForTests(nullptr);
    SessionSetForTests(nullptr);
  }
  // Activates item `focus` with `action`, as Enter would.
  void Press(int focus, MenuAction action) {
    screen_.focus = focus;
    int32_t r = 0;
    action(&r, nullptr);
    EXPECT_EQ(r, 1);
  }
  // A null label reads as an empty string here; a test that must tell the two apart reads the item
  // itself.
  const char* Label() const { return screen_.items[1].label ? screen_.items[1].label : ""; }
};

TEST_F(ValueRow, TheHourWrapsBothWaysAndEnterOnTheFieldStepsForward) {
  value_ = 23;
  HourInit(&screen_.items[1]);
  EXPECT_STREQ(Label(), "23:00");
  Press(2, &HourAction);
  EXPECT_EQ(value_, 0);
  EXPECT_STREQ(Label(), "00:00");
  Press(0, &HourAction);
  EXPECT_EQ(value_, 23);
  Press(1, &HourAction);  // no button held: Enter steps forward
  EXPECT_EQ(value_, 0);
  // An hour out of range is clamped, not wrapped: 40 becomes 23, where a remainder by 24 would
  // give 16.
  value_ = 40;  // a damaged session value
  HourInit(&screen_.items[1]);
  EXPECT_EQ(value_, 23);
}

TEST_F(ValueRow, TheKillLimitStepsByFiveAndWrapsThroughUnlimited) {
  // 30 is the last limit before the wrap, and 0 is the stored form of Unlimited. One step up from
  // 30 gives 0 instead of 35, and one step down from 0 gives 30 again.
  session_->nNetworkNumberOfKills = 30;
  KillLimitInit(&screen_.items[1]);
  EXPECT_STREQ(Label(), "30");
  Press(2, &KillLimitAction);
  EXPECT_EQ(session_->nNetworkNumberOfKills, 0);
  EXPECT_STREQ(Label(), "Unlimited");
  Press(0, &KillLimitAction);
  EXPECT_EQ(session_->nNetworkNumberOfKills, 30);
  Press(0, &KillLimitAction);
  EXPECT_STREQ(Label(), "25");
}

TEST_F(ValueRow, AChoiceStepsRoundItsStringsAndAChoiceWithoutStringsShowsNothing) {
  static const char* kSkill[] = {"Rookie", "Novice", "Average", "Veteran", "Ace"};
  screen_.items[1].strings = kSkill;
  screen_.items[1].count = 5;
  value_ = -1;  // taken as unsigned: 4294967295 % 5 = 0
  ChoiceInit(&screen_.items[1]);
  EXPECT_EQ(value_, 0);
  EXPECT_STREQ(Label(), "Rookie");
  // Down from index 0 wraps to 4, Ace. The two steps up that follow go 4, 0, 1 and end on Novice.
  Press(0, &ChoiceAction);
  EXPECT_STREQ(Label(), "Ace");
  Press(2, &ChoiceAction);
  Press(2, &ChoiceAction);
  EXPECT_STREQ(Label(), "Novice");
  // With no strings to choose from there is nothing to take a remainder by, so the value falls
  // back to 0 and the label must be null, not left over from the last step.
  for (int32_t count : {0, -1}) {
    screen_.items[1].count = count;
    value_ = 3;
    Press(2, &ChoiceAction);
    EXPECT_EQ(value_, 0) << count;
    EXPECT_EQ(screen_.items[1].label, nullptr) << count;
  }
}

TEST_F(ValueRow, ASliderStepsByItsMaximumOverAQuarterOfItsWidthAndStaysInRange) {
  // The step is the count divided by a quarter of the width, in whole numbers: 256 / (128 / 4) =
  // 8, 100 / 32 = 3, 292 / 32 = 9. A width of 2 has a quarter of 0, and the step expected is then
  // the whole count, 256.
  struct Case {
    int32_t count, width, step;
  } cases[] = {{256, 128, 8}, {100, 128, 3}, {292, 128, 9}, {256, 2, 256}};
  for (const Case& c : cases) {
    screen_.items[1].count = c.count;
    screen_.items[1].width = c.width;
    value_ = 0;
    Press(2, &SliderUp);
    EXPECT_EQ(value_, std::min(c.step, c.count)) << c.count << " " << c.width;
    Press(1, &SliderAction);  // Enter on the bar: up
    // The second step can pass the end: with a step of 256 it would reach 512, so the result must
    // stop at the count.
    EXPECT_EQ(value_, std::min(2 * c.step, c.count)) << c.count;
    // A hundred presses are enough to hit the end in each case: the smallest step, 3, covers 300
    // against a maximum of 100.
    for (int k = 0; k < 100; ++k) Press(2, &SliderUp);
    EXPECT_EQ(value_, c.count);
    for (int k = 0; k < 100; ++k) Press(0, &SliderDown);
    EXPECT_EQ(value_, 0);
  }
  // The item still holds the last case's count, so 999 is cut to 256.
  value_ = 999;
  SliderInit(&screen_.items[1]);
  EXPECT_EQ(value_, screen_.items[1].count);
}

TEST_F(ValueRow, WithoutAnUnlockedScenarioTheFieldSaysSoAndDoesNotStep) {
  screen_.items[1].link1 = 2;
  // A value other than 0 shows that neither the arrow nor Enter touches it; a reset to 0 would be
  // noticed.
  value_ = 1;
  // No pilot: nothing unlocked.
  ScenarioValueInit(&screen_.items[1]);
  EXPECT_STREQ(Label(), "(Not Available)");
  Press(2, &ScenarioValueAction);
  Press(1, &ScenarioValueAction);
  EXPECT_EQ(value_, 1);
  EXPECT_STREQ(Label(), "(Not Available)");
}

// MenuStart binds items to fields of the current session, so each test calls it again after SetUp
// has installed its own session.
class OptionsStart : public ::testing::Test {
 protected:
  std::unique_ptr<Session> session_ = std::make_unique<Session>();
  void SetUp() override {
    SessionDefaults(session_.get());
    SessionSetForTests(session_.get());
  }
  void TearDown() override { SessionSetForTests(nullptr); }
};

TEST_F(OptionsStart, AJoystickDeviceWithoutAJoystickBecomesTheKeyboard) {
  struct Case {
    // The session stores devices from 1 while the working copy is an index from 0, so device 2 is
    // choice 1. Stored values outside 1 and 2, negative ones included, end up as device 2.
    int32_t stored, device, choice;
  } cases[] = {{1, 1, 0}, {2, 2, 1}, {3, 2, 1}, {7, 2, 1}, {-1, 2, 1}};
  for (const Case& c : cases) {
    session_->eInputDevice = c.stored;
    MenuStart();
    EXPECT_EQ(session_->eInputDevice, c.device) << c.stored;
    EXPECT_EQ(MenuOptionCopiesGet().inputDevice, c.choice) << c.stored;
    EXPECT_EQ(MenuOptionCopiesGet().inputDeviceCount, 2);
  }
}

TEST_F(OptionsStart, TerrainDetailShowsFromItsBaseAndTheMaximumStoresItsTop) {
  // 110 is the base of the terrain scale: the working copy holds the distance above it, here 0.
  // Object detail has no such offset and keeps its 60.
  session_->nCurrentTerrainDetail = 110;
  session_->nCurrentObjectDetail = 60;
  MenuStart();
  EXPECT_EQ(MenuOptionCopiesGet().terrainDetail, 0);
  EXPECT_EQ(MenuOptionCopiesGet().objectDetail, 60);
  // The terrain slider's maximum, reached with its right arrow.
  const std::vector<MenuItem>& page = OptionsPageItems(1);
  // The page list leaves out the screen's first four items, so screen index 21 is found at 17. The
  // same subtraction is used for the graphics page below.
  const MenuItem& bar = page[21 - 4];
  ASSERT_NE(bar.value, nullptr);
  EXPECT_EQ(bar.count, 292);
  *bar.value = bar.count;
  // Applying adds the base back: 292 + 110 = 402.
  MenuApplyOptions();
  EXPECT_EQ(session_->nCurrentTerrainDetail, 402);
  EXPECT_EQ(session_->nCurrentObjectDetail, 60);
}

TEST_F(OptionsStart, EveryPageItemIsBoundAndNoCardLeaves3dfxOutOfReach) {
  MenuStart();
  EXPECT_EQ(session_->eRenderMode, 0);
  const size_t counts[3] = {28, 32, 22};
  const int boundCounts[3] = {10, 12, 8};  // the fields, boxes and bars
  for (int p = 0; p < 3; ++p) {
    const std::vector<MenuItem>& page = OptionsPageItems(p);
    EXPECT_EQ(page.size(), counts[p]) << p;
    int bound = 0;
    for (const MenuItem& it : page) {
      // Only items with an init function show a value, so only these need a binding; the rest are
      // passed over and not counted.
      if (!it.init) continue;
      EXPECT_NE(it.value, nullptr) << p << " " << (it.label ? it.label : "-");
      ++bound;
    }
    EXPECT_EQ(bound, boundCounts[p]) << p;
  }
  const std::vector<MenuItem>& graphics = OptionsPageItems(1);
  EXPECT_STREQ(graphics[34 - 4].label, "3DFX");
  // Without a card the 3DFX choice cannot be focused, and its box is dimmed as well. The box is
  // still bound to the session's render mode itself, not to a working copy.
  EXPECT_FALSE(graphics[34 - 4].flags & kItemSelectable);
  EXPECT_FALSE(graphics[35 - 4].flags & kItemSelectable);
  EXPECT_TRUE(graphics[35 - 4].flags & kItemDimmed);
  EXPECT_EQ(graphics[35 - 4].value, &session_->eRenderMode);
  EXPECT_STREQ(graphics[9 - 4].label, "BIG PIXELS");
  EXPECT_STREQ(graphics[13 - 4].label, "SCREEN PAGEFLIP");
}

TEST_F(OptionsStart, AStaleConnectionNameSelectsTheFirstAndTheSuffixIsCut) {
  // This name matches no connection in the list, so the start has to fall back to index 0.
  std::snprintf(session_->network, sizeof session_->network, "%s", "Gone Away");
  MenuStart();
  MenuOptionCopies c = MenuOptionCopiesGet();
  EXPECT_EQ(c.connection, 0);
  ASSERT_GE(c.connectionCount, 1);
  for (int i = 0; i < c.connectionCount; ++i) EXPECT_EQ(std::strstr(c.connectionNames[i], " For DirectPlay"), nullptr);
  MenuApplyOptions();
  // Whether the network is on depends on the machine running the test, so both outcomes are
  // accepted: the first connection's name, or an empty one.
  if (session_->isNetworkOn) {
    EXPECT_STREQ(session_->network, c.connectionNames[0]);
  } else {
    EXPECT_STREQ(session_->network, "");
  }
}

TEST(MenuBars, ABarFillsItsShareAndLightsUp) {
  // The pixel in column x of row y is at 64 * y + x.
  uint8_t bar[64 * 7];
  // 128 of 256 fills half of the 64 columns. In the middle row column 0 is the edge, 1 to 31 are
  // filled (56), 32 onwards are empty (24) and 63 is the other edge.
  MenuBarBitmap(bar, 64, 7, 128, 256, false);
  EXPECT_EQ(bar[0], 62);
  EXPECT_EQ(bar[64 * 6], 50);
  EXPECT_EQ(bar[64 * 3], 50);
  EXPECT_EQ(bar[64 * 3 + 1], 56);
  EXPECT_EQ(bar[64 * 3 + 31], 56);
  EXPECT_EQ(bar[64 * 3 + 32], 24);
  EXPECT_EQ(bar[64 * 3 + 63], 62);
  // Lighting the bar adds 48 to each of the colours checked here, so an empty pixel is 24 + 48 =
  // 72.
  MenuBarBitmap(bar, 64, 7, 999, 0, true);  // no maximum: empty, never past the bar
  EXPECT_EQ(bar[64 * 3 + 1], 24 + 48);
  // A value over its maximum fills up to column 62, the last one inside the edge.
  MenuBarBitmap(bar, 64, 7, 999, 10, true);
  EXPECT_EQ(bar[64 * 3 + 62], 56 + 48);
}

// The popups run over a current screen of their own.
class Popups : public ::testing::Test {
 protected:
  std::unique_ptr<Session> session_ = std::make_unique<Session>();
  MenuScreen under_{};
  void SetUp() override {
    SessionDefaults(session_.get());
    SessionSetForTests(session_.get());
    PlayerRecordDefaults(&session_->players[0]);
    session_->players[0].used = 1;
    MenuBuffersAllocate();
    under_.name = "under";
    // The screen has no items, so each of these indices must say none; 0 would name an item that
    // does not exist.
    under_.focus = under_.selected = under_.helpLine = under_.editItem = under_.caret = -1;
    MenuSetCurrentForTests(&under_);
  }
  void TearDown() override {
    // A failed assertion can leave a test with its popup still open. It is closed first, while the
    // screen below it, the buffers and the session still exist.
    if (MenuPopupIsOpen()) MenuPopupClose();
    MenuSetCurrentForTests(nullptr);
    MenuBuffersRelease();
    SessionSetForTests(nullptr);
  }
  void Press(int focus, MenuAction action) {
    MenuCurrentScreen()->focus = focus;
    int32_t r = 0;
    action(&r, nullptr);
  }
};

TEST_F(Popups, TheTimeSkipOpensAtOneHourWithRoundHoursEveryTime) {
  // The first round leaves three hours chosen and round hours off; the second proves that opening
  // resets both.
  for (int round = 0; round < 2; ++round) {
    TimeskipOpen();
    MenuScreen* t = MenuCurrentScreen();
    ASSERT_STREQ(t->name, "timeskip");
    EXPECT_EQ(t->items.size(), 21u);
    EXPECT_EQ(TimeskipMinutes(), 60);
    EXPECT_EQ(TimeskipRoundHour(), 1);
    EXPECT_STREQ(t->items[1].label, "`");
    EXPECT_STREQ(t->items[2].label, "<");
    EXPECT_STREQ(t->items[19].label, "]");
    // An hour's item index is the number of hours, so item 3 gives 3 * 60 = 180 minutes, and the
    // mark moves from item 1 to item 3.
    Press(3, &TimeskipHourPick);
    EXPECT_EQ(TimeskipMinutes(), 180);
    EXPECT_STREQ(t->items[1].label, "<");
    EXPECT_STREQ(t->items[3].label, "`");
    Press(19, &ToggleAction);
    EXPECT_EQ(TimeskipRoundHour(), 0);
    Press(18, &TimeskipCancel);
    EXPECT_EQ(MenuCurrentScreen(), &under_);
  }
}

TEST_F(Popups, WingmenStepRoundOffDutyAndForceSamePlaneStepsAllThree) {
  PlayerRecord& p = session_->players[0];
  p.wingmenData[0] = p.wingmenData[1] = p.wingmenData[2] = -1;
  int32_t r = 0;
  WingmenOpen(&r, nullptr);
  MenuScreen* w = MenuCurrentScreen();
  ASSERT_STREQ(w->name, "wingmen");
  EXPECT_EQ(w->items.size(), 21u);
  EXPECT_EQ(w->focus, 20);
  EXPECT_STREQ(w->items[3].label, "Off Duty");
  // The planes run -1 (Off Duty), 0, 1, 2 in a ring, so one step down from -1 gives 2, F-22. With
  // the same plane forced, all three wingmen follow.
  Press(2, &WingmanPlaneAction);  // the left arrow: down from Off Duty
  for (int k = 0; k < 3; ++k) EXPECT_EQ(p.wingmenData[k], 2) << k;
  EXPECT_STREQ(w->items[11].label, "F-22");
  Press(12, &WingmanPlaneAction);  // up from F-22: Off Duty
  EXPECT_EQ(p.wingmenData[1], -1);
  // FORCE SAME PLANE off: one wingman alone.
  Press(14, &ToggleAction);
  // Items 3, 7 and 11 are the three plane fields, each followed by its right arrow. Item 8
  // therefore steps the second wingman from -1 to 0, and the first stays off duty.
  Press(8, &WingmanPlaneAction);
  EXPECT_EQ(p.wingmenData[1], 0);
  EXPECT_EQ(p.wingmenData[0], -1);
  EXPECT_STREQ(w->items[7].label, "X-32B");
  Press(19, &WingmenLoadAction);
  EXPECT_EQ(p.wingmenLoad, 1);
  EXPECT_STREQ(w->items[19].label, "`");
  EXPECT_STREQ(w->items[17].label, "<");
  Press(14, &ToggleAction);  // back on for the next test
  Press(20, &WingmenDone);
  EXPECT_EQ(MenuCurrentScreen(), &under_);
}

TEST_F(Popups, AFreshPilotsStatisticsShowNoLossesOfTheirLimits) {
  int32_t r = 0;
  CampaignStatsOpen(&r, nullptr);
  MenuScreen* s = MenuCurrentScreen();
  ASSERT_STREQ(s->name, "statistics");
  ASSERT_EQ(s->items.size(), 24u);
  EXPECT_EQ(s->focus, 23);
  auto valueOf = [&](const char* label) -> std::string {
    // A value is the item straight after its caption, so the loop stops one short of the end to
    // keep i + 1 in range.
    for (size_t i = 0; i + 1 < s->items.size(); ++i)
      if (s->items[i].label && std::strcmp(s->items[i].label, label) == 0) return s->items[i + 1].label;
    return "?";
  };
  EXPECT_EQ(valueOf("PILOTS"), "  0/  5");
  EXPECT_EQ(valueOf("PLANES"), "  0/ 10");
  EXPECT_EQ(valueOf("TIME SPENT IN SCENARIO"), "  0:00:00");
  // The total counts thirtieths of a second: 3600 + 120 + 3 = 3723 seconds, shown as 1:02:03.
  SessionCurrentStats()->totalTime = 30 * (3600 + 2 * 60 + 3);
  CampaignStatsDone(&r, nullptr);
  CampaignStatsOpen(&r, nullptr);
  EXPECT_EQ(valueOf("TIME SPENT IN SCENARIO"), "  1:02:03");
  CampaignStatsDone(&r, nullptr);
}

// ---- the information pages ----

bool g_available[kClusterMax], g_quota[kClusterMax];
bool Available(int32_t i) { return g_available[i]; }
bool Quota(int32_t i) { return g_quota[i]; }

TEST_F(Popups, AClusterWhoseAvailabilityAndQuotaChangeTogetherIsQueuedOnceWithKindTwo) {
  ClusterReset();
  // A side on the icon is what marks a cluster as in use; clusters 0 to 2 get one, and cluster 5
  // below does not.
  for (int i = 0; i < 3; ++i) ClusterGet(i)->iconSide = 1;
  std::memset(g_available, 0, sizeof g_available);
  std::memset(g_quota, 0, sizeof g_quota);
  PlannerSetClusterRules(&Available, &Quota);
  ClusterSnapshot();
  // An empty queue reports -1 here, not 0.
  EXPECT_EQ(InfoQueueCount(), -1);
  g_available[0] = g_quota[0] = true;  // both at once
  g_available[2] = true;               // availability alone
  g_available[5] = true;               // not in use
  ClusterChangesCollect();
  ASSERT_EQ(InfoQueueCount(), 2);
  EXPECT_EQ(InfoQueueAt(0).cluster, 0);
  EXPECT_EQ(InfoQueueAt(0).kind, 2);
  EXPECT_EQ(InfoQueueAt(1).cluster, 2);
  EXPECT_EQ(InfoQueueAt(1).kind, 1);
  // For cluster 0 the first pass remembered only the quota, so its availability still counts as a
  // change and comes back as kind 1. Cluster 2 is not reported again, and the queue is filled
  // afresh, not added to.
  ClusterChangesCollect();  // only what was not remembered yet: cluster 0's availability
  ASSERT_EQ(InfoQueueCount(), 1);
  EXPECT_EQ(InfoQueueAt(0).kind, 1);
  PlannerSetClusterRules(nullptr, nullptr);
  ClusterReset();
}

TEST(InfoPages, ABackslashNameIsTheCommonFolderAndOthersTheScenariosOwn) {
  auto session = std::make_unique<Session>();
  SessionDefaults(session.get());
  session->nCurrentScenario = 2;
  SessionSetForTests(session.get());
  std::string dir, bare;
  // The leading backslash selects the common folder and is dropped from the name; a name without
  // it goes under the folder of scenario 2, set above.
  ASSERT_TRUE(InfoFileName("\\NAME", dir, bare));
  EXPECT_EQ(dir + bare, "INFO\\NAME");
  ASSERT_TRUE(InfoFileName("DEPOT", dir, bare));
  EXPECT_EQ(dir + bare, "S2\\INFO\\DEPOT");
  EXPECT_FALSE(InfoFileName("", dir, bare));
  SessionSetForTests(nullptr);
}

TEST(InfoPages, PageCountsOutsideOneToFiveShowNoButtonsAndClearThePages) {
  const char* two = R"(DefineInfo("T", "A", "C", 2, "P1", "ONE", "first", "P2", "TWO", "second");)";
  // The two valid pages are read first so that there is something to clear: a bad count must also
  // remove the label TWO left on the second button.
  InfoReadText("two.INF", two, std::strlen(two));
  MenuScreen* popup = InfoPopup();
  EXPECT_EQ(InfoRecordGet().pageCount, 2);
  EXPECT_STREQ(popup->items[1].label, "TWO");
  EXPECT_TRUE(popup->items[1].flags & kItemSelectable);
  EXPECT_FALSE(popup->items[2].flags & kItemSelectable);
  for (const char* text : {R"(DefineInfo("T", "A", "C", 6);)", R"(DefineInfo("T", "A", "C", 0);)"}) {
    InfoReadText("bad.INF", text, std::strlen(text));
    EXPECT_EQ(InfoRecordGet().pageCount, 0) << text;
    for (int k = 0; k < 5; ++k) {
      EXPECT_FALSE(popup->items[size_t(k)].flags & kItemSelectable) << text << k;
      EXPECT_EQ(popup->items[size_t(k)].label, nullptr);
      EXPECT_STREQ(InfoRecordGet().pages[k].picture, "");
    }
  }
}

}  // namespace

namespace {

TEST(Lobby, RowsListTheOccupiedSlotsInOrderAndGoWaitsForATable) {
  auto session = std::make_unique<Session>();
  SessionDefaults(session.get());
  SessionSetForTests(session.get());
  NetPlayerTable& t = NetPlayerTableGet();
  // The player table is shared and t refers to it directly, so its contents are kept here and put
  // back at the end.
  NetPlayerTable keep = t;
  t = NetPlayerTable{};
  MenuScreen* lobby = LobbyScreen();
  LobbyRefresh(0);
  EXPECT_STREQ(lobby->items[40].label, "Waiting for server response!");
  EXPECT_FALSE(lobby->items[41].flags & kItemSelectable);
  // Slots 1 and 4 hold players: rows 0 and 1 show them, the rest are empty.
  t.count = 2;
  // Each row takes five items, so row 1 starts at item 5 and row 2 at item 10. The third number is
  // the colour, with 255 for none; the fourth shows in the row's third item (4 for HOST) and the
  // fifth in its fourth (2 for GUEST).
  t.slots[1] = NetPlayerSlot{7, 2, 3, 4, 1, "HOST"};
  t.slots[4] = NetPlayerSlot{9, 2, 255, 0, 2, "GUEST"};
  LobbyRefresh(1);
  EXPECT_STREQ(lobby->items[40].label, "Ready to go!");
  EXPECT_TRUE(lobby->items[41].flags & kItemSelectable);
  EXPECT_STREQ(lobby->items[1].label, "HOST");
  EXPECT_STREQ(lobby->items[2].label, "4");
  EXPECT_STREQ(lobby->items[6].label, "GUEST");
  EXPECT_STREQ(lobby->items[8].label, "2");
  EXPECT_STREQ(lobby->items[11].label, "");
  EXPECT_TRUE(lobby->items[0].flags & kItemSelectable);   // a colour: the swatch answers
  EXPECT_FALSE(lobby->items[5].flags & kItemSelectable);  // no colour yet
  EXPECT_FALSE(lobby->items[10].flags & kItemSelectable);
  // An empty row must lose its action as well as its selectable flag.
  EXPECT_EQ(lobby->items[10].action, nullptr);
  t = keep;
  SessionSetForTests(nullptr);
}

}  // namespace
