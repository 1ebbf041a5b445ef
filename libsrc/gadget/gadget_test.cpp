/*
 * Drives gadgets with synthetic mouse and key events on the fixture's screen, then checks what
 * their callbacks heard, which state they ended in and which pixels they drew. The callbacks are
 * bare functions, so they record into file-level variables that the tests read back. Drawing tests
 * give each look or gadget its own colour, so a single pixel tells which one was drawn. Expected
 * positions and sizes follow from text glyphs 4 pixels wide and 7 high.
 */
#include <string>
#include <vector>

#include "gadget/toolkit_fixture.h"

namespace {

using gadget_test::kScreenH;
using gadget_test::kScreenW;
using gadget_test::Mouse;
using gadget_test::ToolkitTest;

std::vector<uint16_t> g_actions;
void Action(uint16_t bits, int32_t, gadget_base*) { g_actions.push_back(bits); }

// Holds the looks and the button record as members, so both outlive the button a test creates from
// them.
class Gadgets : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    // The recorder is a global and would otherwise carry actions over from an earlier test.
    g_actions.clear();
    MousePutPos(60, 45);  // the cursor out of the way of the gadgets
  }
  void Send(uint32_t type, int16_t x, int16_t y, uint16_t change, uint8_t buttons) {
    ui_event e = Mouse(type, x, y, change, buttons);
    ui_dispatch_event(&e);
  }
  // A push button over (10, 10)-(30, 20) with fills 1 (normal), 2 (pressed), 3 (pointer over).
  gadget_pushbutton* Button() {
    // Bit s stands for state s, so kButtonOver, which is 3, needs 1 << 3 = 0x8. No look here
    // covers state 2.
    const uint16_t masks[3] = {0x1, 0x2, 0x8};
    for (int i = 0; i < 3; ++i) {
      gadget_look_init(&looks_[i]);
      looks_[i].fill_colour = static_cast<uint16_t>(i + 1);
      looks_[i].state_mask = masks[i];
      looks_[i].next = i < 2 ? &looks_[i + 1] : nullptr;
    }
    // The record is the fixture's own storage, so callers destroy it with free_record false, and
    // must do so before calling Button() again.
    return gadget_create_pushbutton(&button_, nullptr, 10, 10, 20, 10, looks_, Action, 0);
  }
  gadget_look looks_[3];
  gadget_pushbutton button_{};
};

TEST_F(Gadgets, PushButtonsCallTheirActionOnlyForAClickInside) {
  constexpr uint16_t kDown = 0x2, kUp = 0x4;
  struct Step {
    uint32_t type;
    int16_t x, y;
    uint16_t change;
    uint8_t buttons;
  };
  // The final state depends on where the pointer ends, not on whether the action ran: a press
  // outside that is released at (15, 15) calls nothing, yet leaves kButtonOver.
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<uint16_t> actions;
    int32_t state;
  } cases[] = {
      {"press and release inside", {{kUiMouseButton, 15, 15, kDown, 1}, {kUiMouseButton, 15, 15, kUp, 0}}, {0x404},
       kButtonOver},
      {"press inside, release outside",
       {{kUiMouseButton, 15, 15, kDown, 1}, {kUiMouseMotion, 40, 15, 1, 1}, {kUiMouseButton, 40, 15, kUp, 0}},
       {},
       kButtonNormal},
      {"press outside, release inside",
       {{kUiMouseButton, 40, 15, kDown, 1}, {kUiMouseMotion, 15, 15, 1, 1}, {kUiMouseButton, 15, 15, kUp, 0}},
       {},
       kButtonOver},
      {"dragged out and back in",
       {{kUiMouseButton, 15, 15, kDown, 1},
        {kUiMouseMotion, 40, 15, 1, 1},
        {kUiMouseMotion, 16, 15, 1, 1},
        {kUiMouseButton, 16, 15, kUp, 0}},
       {0x404},
       kButtonOver},
      {"released outside, comes back without a button",
       {{kUiMouseButton, 15, 15, kDown, 1},
        {kUiMouseMotion, 40, 15, 1, 1},
        {kUiMouseButton, 40, 15, kUp, 0},
        {kUiMouseMotion, 15, 15, 1, 0}},
       {},
       kButtonOver},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_actions.clear();
    ASSERT_NE(Button(), nullptr);
    for (const Step& s : c.steps) Send(s.type, s.x, s.y, s.change, s.buttons);
    EXPECT_EQ(g_actions, c.actions);
    EXPECT_EQ(button_.button.state, c.state);
    gadget_destroy(&button_.button.base, false);
  }
}

TEST_F(Gadgets, ButtonsDrawTheLookOfTheirState) {
  ASSERT_NE(Button(), nullptr);
  gadget_redraw(&button_.button.base, 0);
  EXPECT_EQ(At(12, 12), 1u);
  Send(kUiMouseMotion, 15, 15, 1, 0);
  EXPECT_EQ(At(12, 12), 3u);  // pointer over
  Send(kUiMouseButton, 15, 15, 0x2, 1);
  EXPECT_EQ(At(12, 12), 2u);  // pressed
  // x = 45 lies beyond the right edge at 30. The button is still held, but the look goes back to
  // normal until the pointer returns.
  Send(kUiMouseMotion, 45, 15, 1, 1);
  EXPECT_EQ(At(12, 12), 1u);  // dragged out: normal
  // Column 9 is just left of the button, so the fills must have stayed inside its rectangle.
  EXPECT_EQ(At(9, 12), Background(9, 12));
  gadget_destroy(&button_.button.base, false);
}

TEST_F(Gadgets, LookChainsPickByStateMaskThenTheDefault) {
  gadget_look l[3];
  for (auto& x : l) gadget_look_init(&x);
  l[0].fill_colour = 1, l[0].state_mask = 1, l[0].next = &l[1];
  l[1].fill_colour = 2, l[1].state_mask = 2, l[1].next = &l[2];
  l[2].fill_colour = 3, l[2].state_mask = 8;
  // State 2 would need mask bit 0x4, which none of the three looks has: nothing is drawn and the
  // pixel stays 0, unless the fallback ends the chain.
  struct Case {
    int32_t state;
    bool with_default;
    uint32_t drawn;
  } cases[] = {{0, false, 1}, {1, false, 2}, {3, false, 3}, {2, false, 0}, {2, true, 4}};
  gadget_look fallback;
  // The fallback's mask is left as initialised; it has to be 0 for the look to count as the
  // default.
  gadget_look_init(&fallback);
  fallback.fill_colour = 4;
  for (const Case& c : cases) {
    l[2].next = c.with_default ? &fallback : nullptr;
    // Wiped for each case, so that a fill left by the previous one cannot pass for this one's.
    screen.pixels.assign(screen.pixels.size(), 0);
    gadget_look_draw(l, c.state, 0, 0, 5, 5);
    EXPECT_EQ(At(2, 2), c.drawn) << "state " << c.state;
  }
}

TEST_F(Gadgets, LooksFrameFillAndPlaceTheirText) {
  const int16_t tabs[] = {12};
  // Tab stops are shared by all looks rather than stored in one, hence the reset at the end of the
  // test.
  gadget_set_tab_stops(1, tabs);
  // "AB" is 8 wide and the frame leaves 38 of the 40 columns, so the text starts at 16 centred, 4
  // left and 28 right. 0x0301 sets the left and right bits together, which matches no placement.
  struct Case {
    uint16_t style;
    const char* text;
    int first_x;  // first text column; -1: no text drawn
  } cases[] = {
      {0x0001, "AB", 1 + (38 - 8) / 2},  // framed, centred in the 38 pixels inside
      {0x0101, "AB", 1 + 3},             // left, 3 in
      {0x0201, "AB", 1 + 38 - 3 - 8},    // right, 3 in from the right
      {0x1001, "A\tB", 1 + 3},           // tab stops from 3 in
      {0x0301, "AB", -1},                // no such placement
  };
  for (const Case& c : cases) {
    screen.pixels.assign(screen.pixels.size(), 0);
    gadget_look l;
    gadget_look_init(&l);
    l.type = kLookText;
    l.value = reinterpret_cast<uintptr_t>(c.text);
    l.text_colour = 7;
    l.fill_colour = 5;
    l.style = c.style;
    gadget_look_draw(&l, 0, 0, 0, 40, 11);
    EXPECT_EQ(At(0, 0), 0u) << "the frame takes colour 0";
    EXPECT_EQ(At(1, 1), 5u) << "filled inside the frame";
    int first = -1;
    // Row 5 crosses the glyphs, and the text colour 7 differs from both frame and fill, so the
    // first 7 is the text's left edge.
    for (int x = 0; x < 40 && first < 0; ++x)
      if (At(x, 5) == 7) first = x;
    EXPECT_EQ(first, c.first_x) << "style " << c.style;
    // The 7-high text starts at row 1 + (9 - 7) / 2 = 2, leaving row 1 as fill. Without text,
    // column 0 is checked instead, which is frame.
    EXPECT_EQ(At(first < 0 ? 0 : first, 1), first < 0 ? 0u : 5u) << "text centred vertically (7 of 9 rows)";
    if (c.style == 0x1001) {
      // Stops count from the start of the text: 4 + 12 = 16.
      EXPECT_EQ(At(4 + 12, 5), 7u) << "B at the tab stop";
    }
  }
  gadget_set_tab_stops(0, nullptr);
}

TEST_F(Gadgets, NaturalSizesAndTextThatIsTooLong) {
  int number_w = 0, number_h = 0;
  gadget_look n;
  gadget_look_init(&n);
  n.type = kLookNumber;  // a null index shows "0"
  n.text_colour = 7;
  gadget_look_size(&n, &number_w, &number_h);
  EXPECT_EQ(number_w, 4 + 1);
  EXPECT_EQ(number_h, 7);
  // A push button of size 0 takes its look's natural size; a frame adds 2.
  gadget_look framed = n;
  framed.style = kLookFrame;
  // With null storage the record is allocated, so it is destroyed below with free_record true.
  gadget_pushbutton* p = gadget_create_pushbutton(nullptr, nullptr, 2, 2, 0, 0, &framed, Action, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->button.base.region.rect.x2 - p->button.base.region.rect.x1, 7);
  EXPECT_EQ(p->button.base.region.rect.y2 - p->button.base.region.rect.y1, 9);
  gadget_widget widget{};
  widget.push.button.look = n;
  // A negative width asks for the natural width plus that margin on both sides: 5 + 2 * 4 = 13.
  // Zero takes the natural height alone.
  int w = -4, h = 0;
  gadget_fit_size(&widget, &w, &h);
  EXPECT_EQ(w, 5 + 8);
  EXPECT_EQ(h, 7);
  gadget_destroy(&p->button.base, true);
  // 600 characters are cut to the look's 511 and drawn without overrun.
  const std::string text(600, 'W');
  gadget_look l;
  gadget_look_init(&l);
  l.type = kLookText;
  l.value = reinterpret_cast<uintptr_t>(text.c_str());
  l.style = 0x0100;
  l.text_colour = 7;
  int tw = 0;
  gadget_look_size(&l, &tw, nullptr);
  // Left placement adds its inset of 3 to the glyphs, where centred text adds 1.
  EXPECT_EQ(tw, 511 * 4 + 3);
  gadget_look_draw(&l, 0, 0, 0, kScreenW, 10);
  EXPECT_EQ(At(3, 4), 7u);
  // A format that would read a string is shown as it stands.
  int value = 42;
  gadget_look f;
  gadget_look_init(&f);
  f.type = kLookFormat;
  f.index = reinterpret_cast<uintptr_t>(&value);
  f.value = reinterpret_cast<uintptr_t>("%s");
  gadget_look_size(&f, &tw, nullptr);
  // Two characters, "%s" itself, at 4 each plus 1. The next format gives "v042", four characters,
  // so 17.
  EXPECT_EQ(tw, 4 + 4 + 1);
  f.value = reinterpret_cast<uintptr_t>("v%03d");
  gadget_look_size(&f, &tw, nullptr);
  EXPECT_EQ(tw, 4 * 4 + 1);
}

bool g_keyCalled = false;
bool RefusingKey(uint16_t, gadget_base*) {
  g_keyCalled = true;
  // Refusing the key is what lets it pass on to the hot keys.
  return false;
}
std::vector<uint16_t> g_hot;
bool Hot(uint16_t key, uint32_t, void*) {
  g_hot.push_back(key);
  return true;
}

TEST_F(Gadgets, CookedKeysGoToTheKeyCallbackThenTheHotKeysAndAreTaken) {
  gadget_base* g = gadget_create(nullptr, nullptr, 0, 0, 10, 10, nullptr, RefusingKey, nullptr, 0);
  ASSERT_NE(g, nullptr);
  HotkeyInstall(0x11B, 0xFFFF, Hot, nullptr);
  ui_event e;
  e.x = 5;
  e.y = 5;
  e.type = kUiCookedKey;
  e.data = 0x11B;
  EXPECT_TRUE(ui_dispatch_to_region(&e, &g->region));
  EXPECT_TRUE(g_keyCalled);
  EXPECT_EQ(g_hot, std::vector<uint16_t>{0x11B});
  e.data = 0x141;  // no hot key of it: still taken
  g->key = nullptr;
  EXPECT_TRUE(ui_dispatch_to_region(&e, &g->region));
  // Through the root gadget, which hears every event no region in front takes.
  e.x = 50;
  // x = 50 is outside the 10-wide gadget, so this key reaches the hot key without it. The count
  // becomes 2 because 0x141 added nothing.
  e.data = 0x11B;
  EXPECT_TRUE(ui_dispatch_event(&e));
  EXPECT_EQ(g_hot.size(), 2u);
  gadget_destroy(g, true);
}

void DrawFill(int32_t, gadget_base* g) {
  // The user data carries the fill colour itself, not a pointer.
  gr_get_canvas()->colour = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(g->region.user_data));
  // Coordinates are relative to the gadget, and the fill is far larger than either gadget, so only
  // clipping keeps it inside.
  gr_fill_rect(0, 0, 100, 100);
}

TEST_F(Gadgets, RedrawDrawsTheParentThenItsChildOver) {
  gadget_base* parent = gadget_create(nullptr, nullptr, 5, 5, 20, 20, nullptr, nullptr, DrawFill, 0);
  // Placed relative to the parent: 5 + 2 = 7, so it covers 7 to 10 on screen, and (11, 11) shows
  // the parent again.
  gadget_base* child = gadget_create(nullptr, parent, 2, 2, 4, 4, nullptr, nullptr, DrawFill, 0);
  gadget_set_user_data(parent, reinterpret_cast<void*>(uintptr_t{40}));
  gadget_set_user_data(child, reinterpret_cast<void*>(uintptr_t{41}));
  gadget_redraw(parent, 0);
  EXPECT_EQ(At(6, 6), 40u);
  EXPECT_EQ(At(7, 7), 41u);   // the child at its own place, over the parent
  EXPECT_EQ(At(11, 11), 40u);
  EXPECT_EQ(At(25, 25), Background(25, 25));  // nothing outside the parent
  gadget_destroy(parent, true);  // its child's region goes with it
  // Destroying the parent frees only the parent's record; the child's was allocated separately and
  // is still the test's to free.
  std::free(child);
}

}  // namespace
