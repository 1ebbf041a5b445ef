/*
 * Drives the hot-key table through install, remove and dispatch, and checks both the return codes
 * and which handlers ran. The handlers append to one shared list, g_calls, so its contents give
 * the order of the calls. The fixture empties that list and makes the table after the base class
 * has cleared the old one. Dispatch goes by the global context word, which the base class puts at
 * 1 before a test and some tests change by hand.
 */
#include "gadget/hotkey.h"

#include <string>
#include <vector>

#include "test_fixture.h"

namespace {

using gadget_test::UiTest;

std::vector<std::string> g_calls;

struct Answer {
  const char* name;
  bool take;
};

bool Handler(uint16_t, uint32_t context, void* data) {
  auto* a = static_cast<Answer*>(data);
  g_calls.push_back(std::string(a->name) + "@" + std::to_string(context));
  return a->take;
}

bool Other(uint16_t, uint32_t, void*) {
  g_calls.push_back("other");
  return true;
}

class Hotkeys : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    g_calls.clear();
    ASSERT_EQ(HotkeyTableInit(), 0);
  }
};

TEST_F(Hotkeys, UnknownKeyCallsNothing) {
  EXPECT_EQ(HotkeyDispatch(0x0141), kUiNotFound);
  EXPECT_EQ(HotkeyRemove(0x0141, 1, Other), kUiNotFound);
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(Hotkeys, NewestHandlerIsAskedFirstUntilOneTakesTheKey) {
  Answer older{"older", true}, newer{"newer", false};
  ASSERT_EQ(HotkeyInstall(0x0171, 1, Handler, &older), 0);
  ASSERT_EQ(HotkeyInstall(0x0171, 1, Handler, &newer), 0);
  EXPECT_EQ(HotkeyDispatch(0x0171), 0);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"newer@1", "older@1"}));

  g_calls.clear();
  // With both refusing, the two entries are asked in turn and the result is kUiNotFound, the same
  // as for an unknown key.
  older.take = false;
  EXPECT_EQ(HotkeyDispatch(0x0171), kUiNotFound);
  EXPECT_EQ(g_calls.size(), 2u);
}

TEST_F(Hotkeys, ContextMasksChooseWhereAKeyWorks) {
  Answer global{"global", false}, screen{"screen", false}, other{"elsewhere", false};
  HotkeyInstall(0x0170, 0xFFFF, Handler, &global);
  HotkeyInstall(0x0170, 1, Handler, &screen);
  HotkeyInstall(0x0170, 2, Handler, &other);
  // Nobody takes the key, so the log holds the entries whose mask shares a bit with the context:
  // 0xFFFF meets 1, 2 and 4, while the masks 1 and 2 meet one context apiece.
  for (uint32_t context : {1u, 2u, 4u}) {
    hotkey_context = context;
    HotkeyDispatch(0x0170);
  }
  EXPECT_EQ(g_calls, (std::vector<std::string>{"screen@1", "global@1", "elsewhere@2", "global@2", "global@4"}));
}

TEST_F(Hotkeys, RemoveStripsMaskBitsAndDropsEmptiedEntries) {
  Answer a{"a", true};
  HotkeyInstall(0x0161, 3, Handler, &a);
  EXPECT_EQ(HotkeyRemove(0x0161, 1, Handler), kUiNotFound);  // mask 2 is left
  hotkey_context = 2;
  EXPECT_EQ(HotkeyDispatch(0x0161), 0);
  EXPECT_EQ(HotkeyRemove(0x0161, 2, Handler), 0);
  EXPECT_EQ(HotkeyDispatch(0x0161), kUiNotFound);

  // Two entries of one callback, one after the other, go in one call; another
  // callback's entry stays.
  hotkey_context = 1;
  HotkeyInstall(0x0162, 1, Other, nullptr);
  HotkeyInstall(0x0162, 1, Handler, &a);
  HotkeyInstall(0x0162, 1, Handler, &a);
  EXPECT_EQ(HotkeyRemove(0x0162, 1, Handler), 0);
  g_calls.clear();
  EXPECT_EQ(HotkeyDispatch(0x0162), 0);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"other"}));
}

TEST_F(Hotkeys, ManyKeysSurviveTheTableGrowing) {
  Answer a{"a", true};
  // 200 keys go well past kHotkeyTableSize (70), and the early ones must still be found
  // afterwards.
  for (uint16_t key = 0x100; key < 0x100 + 200; ++key) ASSERT_EQ(HotkeyInstall(key, 1, Handler, &a), 0);
  for (uint16_t key = 0x100; key < 0x100 + 200; ++key) ASSERT_EQ(HotkeyDispatch(key), 0) << key;
  EXPECT_EQ(g_calls.size(), 200u);
  HotkeyTableClear();
  EXPECT_EQ(HotkeyDispatch(0x100), kUiNotFound);
}

}  // namespace
