#include "5menu/5menuedit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(MenuEditing, LargeFontFieldsTakeLettersAsCapitalsAndSpaceOnly) {
  struct {
    uint32_t flags;
    char typed, taken;
  } cases[] = {
      {kItemLarge, 'a', 'A'}, {kItemLarge, 'z', 'Z'}, {kItemLarge, ' ', ' '},
      {kItemLarge, '7', 0},   {kItemLarge, 'A', 0},   {kItemLarge, '-', 0},  // Shift's capitals too
      {kItemMedium, 'a', 'a'}, {kItemMedium, 'A', 'A'}, {kItemMedium, '7', '7'},
      {kItemMedium, 'z', 'z'}, {kItemMedium, '{', 0},   {kItemMedium, '\t', 0},
      {0, 'q', 'q'},  // flags & 3 of 0 is not the large-font mode
  };
  for (const auto& c : cases)
    EXPECT_EQ(MenuEditFilter(c.flags, c.typed), c.taken) << "flags " << c.flags << " '" << c.typed << "'";
}

class MenuEditKeysTest : public ::testing::Test {
 protected:
  bool pressed[258] = {};
  MenuItem field{};
  char label[16] = {};
  int32_t caret = 0;
  void SetUp() override {
    field.flags = kItemTextField | kItemSelectable | kItemLarge;
    field.count = 8;
    field.label = label;
  }
  MenuEditResult Key(int code, char typed = 0, bool ctrl = false,
                     bool (*fits)(const MenuItem&, const char*) = nullptr) {
    std::memset(pressed, 0, sizeof pressed);
    pressed[code] = true;
    return MenuEditApply(field, label, caret, MenuEditKeys{pressed, code, ctrl, typed}, fits);
  }
  void Set(const char* text, int32_t at) {
    std::strcpy(label, text);
    caret = at;
  }
};

TEST_F(MenuEditKeysTest, DeletingAndMovingTheCaretByCharactersAndWords) {
  struct {
    const char* text;
    int32_t caret;
    int key;
    bool ctrl;
    const char* after;
    int32_t caretAfter;
    MenuEditResult result;
  } cases[] = {
      {"ACE", 3, kMenuKeyBackspace, false, "AC", 2, kMenuEditText},
      {"ACE", 1, kMenuKeyBackspace, false, "CE", 0, kMenuEditText},
      {"ACE", 0, kMenuKeyBackspace, false, "ACE", 0, kMenuEditNothing},
      {"ACE", 1, kMenuKeyDelete, false, "AE", 1, kMenuEditText},
      {"ACE", 3, kMenuKeyDelete, false, "ACE", 3, kMenuEditNothing},
      {"RED ACE", 7, kMenuKeyLeft, false, "RED ACE", 6, kMenuEditCaret},
      {"RED  ACE", 5, kMenuKeyLeft, true, "RED  ACE", 0, kMenuEditCaret},  // spaces, then the word
      {"RED ACE", 7, kMenuKeyLeft, true, "RED ACE", 4, kMenuEditCaret},
      {"RED ACE", 1, kMenuKeyRight, true, "RED ACE", 4, kMenuEditCaret},  // the word's rest and its space
      {"RED ACE", 5, kMenuKeyRight, true, "RED ACE", 7, kMenuEditCaret},
      {"RED", 3, kMenuKeyRight, false, "RED", 3, kMenuEditNothing},
  };
  for (const auto& c : cases) {
    Set(c.text, c.caret);
    EXPECT_EQ(Key(c.key, 0, c.ctrl), c.result) << c.text << " at " << c.caret << " key " << c.key;
    EXPECT_STREQ(label, c.after) << c.text << " key " << c.key;
    EXPECT_EQ(caret, c.caretAfter) << c.text << " key " << c.key;
  }
}

TEST_F(MenuEditKeysTest, TypedCharactersGoInAtTheCaretUpToTheCountAndTheWidth) {
  Set("AE", 1);
  EXPECT_EQ(Key(0x2E, MenuEditFilter(field.flags, 'c')), kMenuEditText);  // "c" typed as "C"
  EXPECT_STREQ(label, "ACE");
  EXPECT_EQ(caret, 2);
  // A digit in a large-font field is refused before it reaches the label.
  EXPECT_EQ(Key(0x02, MenuEditFilter(field.flags, '1')), kMenuEditNothing);
  EXPECT_STREQ(label, "ACE");
  // The item's count is the most the label holds.
  Set("ABCDEFGH", 8);
  EXPECT_EQ(Key(0x1E, 'A'), kMenuEditNothing);
  EXPECT_STREQ(label, "ABCDEFGH");
  // A text the field's width cannot show is refused whole.
  Set("AB", 2);
  EXPECT_EQ(Key(0x1E, 'A', false, [](const MenuItem&, const char* t) { return std::strlen(t) < 3; }),
            kMenuEditNothing);
  EXPECT_STREQ(label, "AB");
  // No single key held (two together, or none): nothing happens.
  std::memset(pressed, 0, sizeof pressed);
  pressed[kMenuKeyBackspace] = true;
  EXPECT_EQ(MenuEditApply(field, label, caret, MenuEditKeys{pressed, 0, false, 0}, nullptr), kMenuEditNothing);
  EXPECT_STREQ(label, "AB");
}

TEST_F(MenuEditKeysTest, EscRestoresTheTextAsItWasWhenEditingBegan) {
  Set("MAVERICK", 8);
  std::string backup = MenuEditBackup(label);
  Key(kMenuKeyBackspace);
  Key(kMenuKeyBackspace);
  Key(0x1E, 'A');
  EXPECT_STREQ(label, "MAVERIA");
  MenuEditRestore(label, field.count, backup);
  EXPECT_STREQ(label, "MAVERICK");
  // A backup longer than the field (a label a handler set) is cut to it.
  MenuEditRestore(label, 3, backup);
  EXPECT_STREQ(label, "MAV");
}

}  // namespace
