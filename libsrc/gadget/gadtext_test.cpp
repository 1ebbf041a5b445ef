/*
 * Drives text fields through the event layer and checks text, cursor, messages and pixels. Fields
 * are made on the root gadget by the fixture, which owns their buffers and style and destroys them
 * before the toolkit goes down. Key adds the key-down bit and dispatches a cooked key, so a field
 * has to be given the focus first. What the owner would hear is collected in g_messages, emptied
 * before each test.
 */
#include <cstring>
#include <string>
#include <vector>

#include "gadget/toolkit_fixture.h"

namespace {

using gadget_test::Mouse;
using gadget_test::ToolkitTest;

struct Message {
  gadget_text* from;
  int sub;
  uint16_t value;
  bool operator==(const Message&) const = default;
};
std::vector<Message> g_messages;
char Callback(gadget_text* t, int sub, uint16_t value, void*) {
  g_messages.push_back({t, sub, value});
  return 0;
}

class TextEntry : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    g_messages.clear();
    // Puts the pointer below the fields made here, the lowest of which ends at y = 30.
    MousePutPos(60, 45);
  }
  void TearDown() override {
    // Destroying a field releases its event grabs and region, so it has to happen while the
    // toolkit is still up. A field that could not be created is null and is skipped by
    // gadget_text_destroy.
    for (gadget_text* t : made_) gadget_text_destroy(t);
    ToolkitTest::TearDown();
  }
  gadget_text* Field(const char* text, int size = 32, int16_t y = 2, int32_t flags = kTextFrame, int16_t h = 10) {
    // Growing the outer vector moves the inner ones without moving their characters, so the text
    // pointers of earlier fields stay valid.
    buffers_.emplace_back(static_cast<size_t>(size), '\0');
    // The buffer starts zero-filled and the last byte is never written, so a text that is too long
    // is cut but still terminated.
    std::strncpy(buffers_.back().data(), text, static_cast<size_t>(size) - 1);
    gadget_text_desc d{{2, y, 60, static_cast<int16_t>(y + h)}, buffers_.back().data(), size, flags,
                       Callback, nullptr, &style_};
    gadget_text* t = gadget_text_create(nullptr, nullptr, &d);
    made_.push_back(t);
    return t;
  }
  // A cooked key going down, through the event layer.
  void Key(uint16_t code) {
    ui_event e;
    e.type = kUiCookedKey;
    // Test codes are written without the key-down bit: 0x84D goes out as 0x94D.
    e.data = static_cast<uint16_t>(code | 0x100);
    ui_dispatch_event(&e);
  }
  void Keys(std::initializer_list<uint16_t> codes) {
    for (uint16_t c : codes) Key(c);
  }
  // Colour n sits at entry n + 1, so colours 0, 1, 3 and 8 are 1, 2, 3 and 6. Entries 15, 17 and
  // 18 are 0: the default font and no feedback palettes.
  gadget_style style_{{0, 1, 2, 0, 3, 0, 0, 0, 0, 6}};
  std::vector<std::vector<char>> buffers_;
  std::vector<gadget_text*> made_;
};

constexpr uint16_t kRight = 0x84D, kLeft = 0x84B, kCtrlU = 0x255, kCtrlG = 0x247, kBackspace = 0x08;

TEST_F(TextEntry, ATypedKeyReplacesTheWholeFreshText) {
  gadget_text* t = Field("ABC");
  EXPECT_EQ(gadget_text_focus(t), kUiOk);
  EXPECT_EQ(gadget_text_focus(t), kUiNotFound);
  Key('X');
  EXPECT_STREQ(t->text, "X");
  EXPECT_EQ(t->cursor, 1);
  gadget_text* u = Field("ABC", 32, 20);
  gadget_text_focus(u);
  // The cursor starts at 3, behind the text, so with select-all on backspace clears the whole
  // field.
  Key(kBackspace);
  EXPECT_STREQ(u->text, "");
  // Keys without the focus are not taken.
  Key('Y');
  EXPECT_STREQ(t->text, "X");
}

TEST_F(TextEntry, EditingKeys) {
  struct Case {
    const char* what;
    const char* text;
    std::vector<uint16_t> keys;  // after the focus and End (which ends select-all)
    const char* result;
    int cursor;
  } cases[] = {
      {"backspace at 0 is refused", "AB", {0x847, kBackspace}, "AB", 0},
      {"ctrl+u twice, right: 16 places", "abcdefghijklmnopqrstu", {0x847, kCtrlU, kCtrlU, kRight}, nullptr, 16},
      {"ctrl+u, ctrl+g, right: one place", "abcdef", {0x847, kCtrlU, kCtrlG, kRight}, nullptr, 1},
      {"ctrl+u twice, right, past the end", "abc", {0x847, kCtrlU, kCtrlU, kRight}, "abc", 3},
      {"overwrite in the middle", "ABC", {0x847, kRight, 0x852, 'X'}, "AXC", 2},
      {"overwrite at the end appends", "ABC", {0x852, 'X'}, "ABCX", 4},
      {"insert", "ABC", {kLeft, 'X'}, "ABXC", 3},
      {"ctrl+t at the end swaps the last two", "abc", {0x254}, "acb", 3},
      {"ctrl+t inside swaps around the cursor", "abc", {kLeft, kLeft, 0x254}, "bac", 2},
      {"ctrl+k cuts at the cursor", "abcdef", {kLeft, kLeft, 0x24B}, "abcd", 4},
      {"ctrl+backspace deletes the word before", "one two", {0x208}, "one ", 4},
      {"delete at the end is refused", "ab", {0x853}, "ab", 2},
      {"ctrl and alt letters type nothing", "ab", {0x258, 0x458}, "ab", 2},
  };
  // Each case gets a new field, so an overwrite mode or repeat count left by one case cannot reach
  // the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gadget_text* t = Field(c.text);
    gadget_text_focus(t);
    // Without this key select-all would still be on, and the first typed character would replace
    // the text.
    Key(0x84F);
    // Two presses of ctrl+u make 1 * 4 * 4 = 16 moves. In "abc" three of them are accepted and the
    // other 13 refused, so the cursor stops at 3.
    for (uint16_t k : c.keys) Key(k);
    if (c.result) {
      EXPECT_STREQ(t->text, c.result);
    }
    EXPECT_EQ(t->cursor, c.cursor);
    // The stored length has to agree with the terminator after every kind of edit.
    EXPECT_EQ(t->length, static_cast<int>(std::strlen(t->text)));
    gadget_text_unfocus(t);
  }
}

TEST_F(TextEntry, RefusedKeysKeepSelectAll) {
  gadget_text* t = Field("AB");
  gadget_text_focus(t);
  // Backspace is refused at cursor 0 even with the whole text selected.
  t->cursor = 0;
  EXPECT_FALSE(gadget_text_edit(t, kBackspace));
  EXPECT_TRUE(t->edit & kTextSelectAll);
  EXPECT_TRUE(gadget_text_edit(t, kRight));  // accepted: select-all ends
  EXPECT_FALSE(t->edit & kTextSelectAll);
}

TEST_F(TextEntry, ABufferOfTenTakesEightCharacters) {
  gadget_text* t = Field("", 10);
  gadget_text_focus(t);
  // The ninth key is refused, because 8 characters plus 2 reach the size of 10.
  for (int i = 0; i < 9; ++i) Key(static_cast<uint16_t>('a' + i));
  EXPECT_STREQ(t->text, "abcdefgh");
}

TEST_F(TextEntry, ExitKeysAndFocusChangesReachTheOwner) {
  gadget_text* a = Field("one");
  gadget_text* b = Field("two", 32, 20);
  gadget_text_focus(a);
  Key(0x0D);
  ui_event up;
  up.type = kUiCookedKey;
  up.data = 0x0D;  // the release sends nothing more
  ui_dispatch_event(&up);
  // The owner gets the code with its key-down bit, 0x10D, as the default exit keys are stored that
  // way.
  EXPECT_EQ(g_messages, (std::vector<Message>{{a, kTextExit, 0x10D}}));
  gadget_text_focus(b);
  // Moving the focus reports Esc for the field that loses it, though no such key was sent.
  EXPECT_EQ(g_messages.back(), (Message{a, kTextExit, 0x11B}));
  EXPECT_EQ(gadget_text_focused(), b);
  EXPECT_EQ(gadget_text_unfocus(a), kUiNotFound);
}

TEST_F(TextEntry, AClickGivesTheFocusAndIsReported) {
  gadget_text* t = Field("abc", 32, 2, kTextClickFocus);
  ui_event down = Mouse(kUiMouseButton, 10, 5, 0x2, 1), up = Mouse(kUiMouseButton, 10, 5, 0x4, 0);
  ui_dispatch_event(&down);
  ui_dispatch_event(&up);
  EXPECT_EQ(gadget_text_focused(), t);
  EXPECT_TRUE(t->edit & kTextSelectAll);
  // Press and release together give one message, for the release, since the field was made without
  // kTextReportPresses.
  EXPECT_EQ(g_messages, (std::vector<Message>{{t, kTextClick, 0x404}}));
  ui_dispatch_event(&down);
  ui_dispatch_event(&up);  // a second click ends select-all
  EXPECT_FALSE(t->edit & kTextSelectAll);
}

TEST_F(TextEntry, WordMovesStopAtWordStarts) {
  gadget_text* t = Field("one two");
  // Word moves read only the text, cursor and length, so no focus is needed.
  t->cursor = 1;
  EXPECT_EQ(gadget_text_word(t, +1), 4);
  t->cursor = t->length;
  EXPECT_EQ(gadget_text_word(t, +1), -1);
  EXPECT_EQ(gadget_text_word(t, -1), 4);
  t->cursor = 4;
  EXPECT_EQ(gadget_text_word(t, -1), 0);
  t->cursor = 0;
  EXPECT_EQ(gadget_text_word(t, -1), -1);
}

TEST_F(TextEntry, WrapMarksBreaksAndRemovedSpaces) {
  const gr_font* font = gadget_font(408);
  ASSERT_NE(font, nullptr);
  struct Case {
    const char* text;
    int width;
    const char* wrapped;
    int lines;
  } cases[] = {
      {"aaa bbb ccc", 28, "aaa bbb\1ccc", 2},        // two words fit in 28 (12 + 3 + 12)
      {"aaa bbb ccc", 14, "aaa\1bbb\1ccc", 3},
      {"aaa  bbb", 14, "aaa\1\2bbb", 2},             // the space after a break is taken out
      {"aaa ", 40, "aaa\2", 1},                       // a space ending a line that fits
      {"aaaaaaaa bb", 14, "aaaaaaaa\1bb", 2},         // a first word too wide breaks after itself
      {"aa\nbb", 40, "aa\nbb", 2},
  };
  for (const Case& c : cases) {
    std::string s = c.text;
    EXPECT_EQ(text_wrap(font, s.data(), c.width), c.lines) << c.text;
    // Marks replace characters one for one, so the strings can be compared whole and unmarking
    // gives back the input.
    EXPECT_EQ(s, c.wrapped) << c.text;
    text_unmark(s.data());
    EXPECT_EQ(s, c.text);
  }
}

TEST_F(TextEntry, TheCaretFollowsAWrappedSpace) {
  // 54 pixels for the text: "cccc" ends the first line, the first of the two
  // spaces breaks it and the second is taken out.
  gadget_text* t = Field("aaaa bbbb cccc  dddd", 32, 2, kTextFrame, 20);
  gadget_text_focus(t);
  Key(0x84F);  // End: select-all is over
  // Index 14 is the break, index 15 the hidden space, and the second line starts at 15. The caret
  // is thus one hidden space into that line.
  t->cursor = 16;  // after the removed space
  gadget_redraw(&t->button.base, 0);
  // Second line, one space width in: x = 2 (field) + 2 + 3, y from 2 + 1 + 7.
  EXPECT_EQ(At(7, 12), 3u);
  // The caret would stand at x = 4 if the hidden space were not added to its position.
  EXPECT_NE(At(4, 12), 3u);
  EXPECT_EQ(At(2, 2), 6u);  // the frame in style colour 8
  EXPECT_EQ(At(4, 4), 1u);  // text in style colour 0
  EXPECT_STREQ(t->text, "aaaa bbbb cccc  dddd");  // marks taken out after drawing
}

}  // namespace
