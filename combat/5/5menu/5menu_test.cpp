#include "5menu/5menu.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "5menu/5menudraw.h"
#include "5session/5session.h"

namespace {

TEST(MenuKeys, EnterHeldRepeatsAfter250MsThenEvery75Ms) {
  MenuKeyRepeat r{};
  bool pressed[258];
  std::vector<uint32_t> at;
  // A poll every millisecond with Enter held for a second.
  for (uint32_t t = 0; t <= 1000; ++t) {
    MenuKeyRepeatStep(r, {0x1C}, t, pressed);
    if (pressed[0x1C]) at.push_back(t);
  }
  // The press, the first repeat once more than 250 ms have passed, then one
  // each time more than 75 ms have.
  ASSERT_GE(at.size(), 3u);
  EXPECT_EQ(at[0], 0u);
  EXPECT_EQ(at[1], 251u);
  for (size_t i = 2; i < at.size(); ++i) EXPECT_EQ(at[i] - at[i - 1], 76u) << i;
}

TEST(MenuKeys, TwoKeysHeldGiveNoRepeatAndASecondKeyCancelsTheFirst) {
  MenuKeyRepeat r{};
  bool pressed[258];
  MenuKeyRepeatStep(r, {0x1C}, 0, pressed);
  EXPECT_TRUE(pressed[0x1C]);
  int presses = 0;
  for (uint32_t t = 33; t < 1000; t += 33) {
    MenuKeyRepeatStep(r, {0x1C, 0xD0}, t, pressed);
    for (bool p : pressed) presses += p;
  }
  EXPECT_EQ(presses, 0);
  MenuKeyRepeatStep(r, {0xD0}, 1000, pressed);
  EXPECT_TRUE(pressed[0xD0]);
  MenuKeyRepeatStep(r, {}, 1033, pressed);
  MenuKeyRepeatStep(r, {0xD0}, 1066, pressed);
  EXPECT_TRUE(pressed[0xD0]);  // let go and pressed again: a new press
}

TEST(MenuStacks, OperationsFindTheScreenAndKeepToThirtyEntries) {
  MenuScreen a{}, b{}, c{}, d{};
  MenuStack s{};
  MenuStackPush(s, &a);
  MenuStackPush(s, &b);
  MenuStackPush(s, &b);  // the top already: not pushed again
  EXPECT_EQ(s.count, 2);
  EXPECT_EQ(MenuStackInsertAfter(s, &a, &c), 1);  // a, c, count 3
  EXPECT_EQ(s.count, 3);
  EXPECT_EQ(MenuStackAt(s, &a, 1), &c);
  EXPECT_EQ(MenuStackReplaceAt(s, &a, &d, 0), 1);
  EXPECT_EQ(s.entries[0], &d);
  EXPECT_EQ(MenuStackTruncate(s, &d, 1), 1);
  EXPECT_EQ(s.count, 1);
  EXPECT_EQ(MenuStackTruncate(s, &d, 0), 1);
  EXPECT_EQ(s.count, 2);
  EXPECT_EQ(MenuStackTruncate(s, &b, 0), 0);
  EXPECT_EQ(MenuStackAt(s, &b, 0), nullptr);
  MenuStackClear(s);
  EXPECT_EQ(s.count, 0);
  // Thirty-one different screens: the last takes the top's place.
  std::vector<MenuScreen> many(31);
  for (MenuScreen& m : many) MenuStackPush(s, &m);
  EXPECT_EQ(s.count, kMenuStackMax);
  EXPECT_EQ(s.entries[kMenuStackMax - 1], &many[30]);
  EXPECT_EQ(s.entries[kMenuStackMax - 2], &many[28]);
  // Inserting after the last entry has no room.
  EXPECT_EQ(MenuStackInsertAfter(s, &many[30], &a), 0);
}

class MenuProgress : public ::testing::Test {
 protected:
  std::unique_ptr<Session> session_ = std::make_unique<Session>();
  MenuScreen* main_ = MenuScreenNamed("main");
  MenuScreen* campaign_ = MenuScreenNamed("campaign");
  MenuScreen* end_ = MenuScreenNamed("end");
  MenuScreen briefing_{}, debriefing_{};
  void SetUp() override {
    SessionSetForTests(session_.get());
    PlayerRecordDefaults(&session_->players[0]);
    session_->players[0].used = 1;
    StackOf({main_, campaign_, &briefing_, &debriefing_});
  }
  void TearDown() override {
    MenuStackClear(MenuStackGet());
    SessionSetForTests(nullptr);
  }
  void StackOf(std::vector<MenuScreen*> screens) {
    MenuStack& s = MenuStackGet();
    MenuStackClear(s);
    for (MenuScreen* m : screens) MenuStackPush(s, m);
  }
  StatsRecord* Progress() { return session_->players[0].stats[0]; }
};

TEST_F(MenuProgress, ANewPilotHasTheX35FullFuelWingmenAndHisFirstTwoScenarios) {
  const PlayerRecord& p = session_->players[0];
  EXPECT_EQ(p.plane, 1);
  EXPECT_EQ(p.fuelLoad, 100);
  EXPECT_EQ(p.wingmenData[0] + p.wingmenData[1] + p.wingmenData[2], 3);
  EXPECT_EQ(p.lights + p.radar + p.antiCrash + p.dss + p.hmdLadder, 5);
  for (int disc = 0; disc < kSessionDiscs; ++disc)
    for (int slot = 0; slot < kSessionScenarios; ++slot)
      EXPECT_EQ(p.stats[disc][slot].active, slot < 2 ? 1 : 0) << disc << " " << slot;
  // Without the plane types read there are no stores to give.
  for (int32_t w : p.weaponConfig) EXPECT_EQ(w, 0);
  // A reset keeps the record's unsaved fields, and the keeping form its Active.
  PlayerRecord q = p;
  q.stats[1][3].active = 1;
  q.stats[1][3].flights = 4;
  q.stats[1][3].unsaved[2] = 9;
  StatsRecordResetKeepActive(&q, 1, 3);
  EXPECT_EQ(q.stats[1][3].active, 1);
  EXPECT_EQ(q.stats[1][3].flights, 0);
  EXPECT_EQ(q.stats[1][3].unsaved[2], 9);
  StatsRecordReset(&q, 1, 3);
  EXPECT_EQ(q.stats[1][3].active, 0);
}

TEST_F(MenuProgress, CompletingUnlocksRecordTwoThenThreeAndTheLastCompletesTheCampaign) {
  ASSERT_TRUE(main_ && campaign_ && end_);
  MenuStack& s = MenuStackGet();
  session_->nCurrentScenario = 0;
  EXPECT_EQ(MenuScenarioEndApply(1, false), 1);
  EXPECT_EQ(Progress()[0].completed, 1);
  EXPECT_EQ(Progress()[2].active, 1);
  EXPECT_EQ(Progress()[3].active, 0);
  // The end page sits just above the scenario choice and is the entry the
  // caller's way back shows.
  EXPECT_EQ(s.count, 4);
  EXPECT_EQ(s.entries[2], end_);
  EXPECT_STREQ(end_->background, "\\DONE");
  EXPECT_STREQ(end_->messageKey, "DONE");
  StackOf({main_, campaign_, &briefing_, &debriefing_});
  EXPECT_EQ(MenuScenarioEndApply(1, false), 1);
  EXPECT_EQ(Progress()[3].active, 1);
  // Both unlocked: a further completion unlocks nothing more.
  StackOf({main_, campaign_, &briefing_, &debriefing_});
  EXPECT_EQ(MenuScenarioEndApply(1, false), 1);
  EXPECT_EQ(Progress()[2].active + Progress()[3].active, 2);
  // A loss or a deadline: the game-over page above the scenario choice.
  StackOf({main_, campaign_, &briefing_, &debriefing_});
  EXPECT_EQ(MenuScenarioEndApply(3, false), 1);
  EXPECT_EQ(s.entries[2], end_);
  EXPECT_STREQ(end_->messageKey, "GAMEOVER");
  // Still running: nothing.
  StackOf({main_, campaign_, &briefing_, &debriefing_});
  EXPECT_EQ(MenuScenarioEndApply(0, false), 0);
  EXPECT_EQ(s.entries[2], &briefing_);
  // All four completed: the campaign-complete page above the main menu, in
  // the X-35's picture.
  Progress()[1].completed = Progress()[2].completed = Progress()[3].completed = 1;
  EXPECT_EQ(MenuScenarioEndApply(1, false), 1);
  EXPECT_EQ(s.entries[1], end_);
  EXPECT_EQ(s.count, 3);
  EXPECT_STREQ(end_->background, "COMPLE35");
  EXPECT_STREQ(end_->messageKey, "COMPLETE");
}

TEST_F(MenuProgress, F4HeldCountsTheScenarioCompletedAndTheCampaignComplete) {
  EXPECT_EQ(MenuScenarioEndApply(2, true), 1);
  EXPECT_EQ(Progress()[0].completed, 1);
  EXPECT_EQ(MenuStackGet().entries[1], end_);
  EXPECT_STREQ(end_->messageKey, "COMPLETE");
}

TEST(MenuPopups, APopupDimsTheScreenAndClosingGivesBackScreenFocusEscAndTiles) {
  MenuBuffersAllocate();
  uint8_t map[kMenuCells] = {};
  map[0] = 3;
  map[1] = 90;
  MenuTileMapSet(map);
  MenuScreen screen{};
  screen.name = "under";
  screen.focus = screen.defaultFocus = 1;
  screen.selected = screen.helpLine = screen.editItem = screen.caret = -1;
  screen.cursorShape = 1;
  MenuItem button{};
  button.flags = kItemSelectable | kItemHidden | kItemHighlighted;
  button.link1 = button.link2 = button.up = button.down = button.left = button.right = -1;
  screen.items = {button, button};
  MenuScreen popup = screen;
  popup.name = "popup";
  popup.items[0].flags &= ~kItemHighlighted;
  popup.items[1].flags &= ~kItemHighlighted;
  MenuSetCurrentForTests(&screen);
  MenuPopupOpen(&popup, &MenuBack, 0);
  EXPECT_TRUE(MenuPopupIsOpen());
  EXPECT_EQ(MenuCurrentScreen(), &popup);
  EXPECT_EQ(MenuDraw().tileMap[0], 131);
  EXPECT_EQ(MenuDraw().tileMap[1], 218);
  EXPECT_FALSE(screen.items[1].flags & kItemHighlighted);  // the focus below lost its light
  // The popup's own decoration, then closing.
  MenuDraw().tileMap[5] = 12;
  MenuPopupClose();
  EXPECT_FALSE(MenuPopupIsOpen());
  EXPECT_EQ(MenuCurrentScreen(), &screen);
  EXPECT_EQ(MenuDraw().tileMap[0], 3);
  EXPECT_EQ(MenuDraw().tileMap[1], 90);
  EXPECT_EQ(MenuDraw().tileMap[5], 0);
  EXPECT_EQ(screen.cursorShape, 1);
  MenuSetCurrentForTests(nullptr);
  MenuBuffersRelease();
}

TEST(MenuLoading, DebriefingPicturesWaitForTheNextMenuStart) {
  auto session = std::make_unique<Session>();
  SessionSetForTests(session.get());
  MenuShowLoading(2);
  ASSERT_NE(MenuLoadingPending(), nullptr);
  EXPECT_STREQ(MenuLoadingPending(), "DEBRIEF");
  MenuShowLoading(3);
  EXPECT_STREQ(MenuLoadingPending(), "DEBRIEF");
  SessionSetForTests(nullptr);
}

}  // namespace
