/*
 * Drives each widget kind the way a player would: a test makes a widget, sends mouse events
 * through the toolkit's dispatcher, then compares the widget's state, the recorded action calls
 * and sounds, and pixels on the test screen. The callbacks are plain function pointers that cannot
 * carry a context, so they write to file-level recorders which the fixture clears before each
 * test. Fixtures build on one another: the base one installs the sound players, and those for
 * sliders, 8-bit smoke tables and markers add their own value, palette or planner hooks. Hooks are
 * module-wide, so the fixture that installs them takes them out again. A record made from null
 * storage is destroyed with true, one in a local variable with false.
 */
#include "widgets/widget.h"

#include <fstream>
#include <string>
#include <vector>

#include "g2/flat.h"
#include "g2/palette.h"
#include "gadget/toolkit_fixture.h"

namespace {

using gadget_test::Mouse;
using gadget_test::ToolkitTest;

// One action call as it was heard. The widget pointer is left out, so a recorded call stays valid
// after its widget is destroyed.
struct Call {
  uint32_t flags, user;
};
// Tests that send several clicks clear this between phases, so that a size of 1 refers to the
// latest phase alone.
std::vector<Call> g_calls;
std::vector<std::string> g_sounds;  // "press 2", "release 3"...
void Action(uint32_t flags, uint32_t user, gadget_base*) { g_calls.push_back({flags, user}); }
// The kind goes into the text, so comparing one list checks the order, the number and the kinds of
// the sounds together.
void PressSound(int32_t kind) { g_sounds.push_back("press " + std::to_string(kind)); }
void ReleaseSound(int32_t kind) { g_sounds.push_back("release " + std::to_string(kind)); }
using Sounds = std::vector<std::string>;

// The same bits as kWidgetLeftDown and kWidgetLeftUp.
constexpr uint16_t kDown = 0x2, kUp = 0x4;

// Base fixture: a toolkit screen with recorders for actions and sounds, a cursor parked out of the
// way and a look filled with colour 5.
class Widgets : public ToolkitTest {
 protected:
  void SetUp() override {
    ToolkitTest::SetUp();
    g_calls.clear();
    g_sounds.clear();
    // Turned on for each test because the switch outlives a test: the push button test ends with
    // sounds off.
    WidgetSoundsEnable(true);
    WidgetSetSoundPlayers(PressSound, ReleaseSound);
    // Keeps the cursor's own pixels away from the places where the tests read the screen.
    MousePutPos(60, 45);
    gadget_look_init(&look_);
    look_.fill_colour = 5;
  }
  void TearDown() override {
    WidgetSetSoundPlayers(nullptr, nullptr);
    ToolkitTest::TearDown();
  }
  // The last argument is the set of buttons held after the event: 1 while the left one is down, 0
  // once it is up.
  void Press(int16_t x, int16_t y) { Send(kUiMouseButton, x, y, kDown, 1); }
  void Release(int16_t x, int16_t y) { Send(kUiMouseButton, x, y, kUp, 0); }
  // The held buttons are the caller's to give: 1 makes the motion a drag, 0 a plain hover.
  void Move(int16_t x, int16_t y, uint8_t buttons) { Send(kUiMouseMotion, x, y, 1, buttons); }
  // Dispatches at once, so all callbacks have run by the time this returns and a test can check
  // results on its next line.
  void Send(uint32_t type, int16_t x, int16_t y, uint16_t change, uint8_t buttons) {
    ui_event e = Mouse(type, x, y, change, buttons);
    ui_dispatch_event(&e);
  }
  gadget_look look_;
};

// The button spans x 10 to 30 and y 10 to 20, right and bottom edges excluded, so (15, 15) is
// inside and (40, 30) outside.
TEST_F(Widgets, PushButtonActsOnlyOnAReleaseOverItAfterAPress) {
  WidgetPush storage{};
  WidgetPush* b = WidgetPushCreate(&storage, nullptr, 10, 10, 20, 10, &look_, Action, 0, 77, 0);
  ASSERT_EQ(b, &storage);
  WidgetPushSetSound(b, 3);
  // A second create on a linked record makes nothing.
  EXPECT_EQ(WidgetPushCreate(&storage, nullptr, 10, 10, 20, 10, &look_, Action, 0, 77, 0), nullptr);

  Move(15, 15, 0);
  EXPECT_EQ(b->state, kWidgetOver);
  Press(15, 15);
  EXPECT_EQ(b->state, kWidgetPressed);
  Release(15, 15);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].user, 77u);
  EXPECT_EQ(b->state, kWidgetOver);
  // Only the release kind follows WidgetPushSetSound; the press still plays kind 2.
  EXPECT_EQ(g_sounds, (Sounds{"press 2", "release 3"}));

  // Dragged out: still pressed while away, no action on the release outside.
  g_calls.clear();
  g_sounds.clear();
  Press(15, 15);
  // The press has grabbed the mouse, so the button still hears motion and the release outside its
  // rectangle. That is how it gets back to normal.
  Move(40, 30, 1);
  EXPECT_EQ(b->state, kWidgetPressed);
  Release(40, 30);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(b->state, kWidgetNormal);
  EXPECT_EQ(g_sounds, (Sounds{"press 2"}));

  // A press that misses the button does nothing; sounds off play nothing.
  g_sounds.clear();
  WidgetSoundsEnable(false);
  Press(40, 30);
  Release(40, 30);
  Press(15, 15);
  Release(15, 15);
  // The list was empty before this phase, so the one call comes from the second click. Switching
  // sounds off must not switch off actions.
  EXPECT_EQ(g_calls.size(), 1u);
  EXPECT_TRUE(g_sounds.empty());
  WidgetPushDestroy(b, false);
}

// Each look in the chain has one mask bit, 1 shifted left by the state: 0x1 normal, 0x2 pointer
// over, 0x4 pressed. The fill colours 1, 2 and 3 then tell which look was drawn.
TEST_F(Widgets, PushButtonDrawsItsLookInTheState) {
  gadget_look looks[3];
  const uint16_t masks[3] = {0x1, 0x2, 0x4};
  for (int i = 0; i < 3; ++i) {
    gadget_look_init(&looks[i]);
    looks[i].fill_colour = static_cast<uint16_t>(i + 1);
    looks[i].state_mask = masks[i];
    looks[i].next = i < 2 ? &looks[i + 1] : nullptr;
  }
  WidgetPush* b = WidgetPushCreate(nullptr, nullptr, 10, 10, 20, 10, looks, Action, 0, 0, 0);
  ASSERT_NE(b, nullptr);
  gadget_redraw(&b->base, 0);
  EXPECT_EQ(At(12, 12), 1u);
  Move(15, 15, 0);
  // No redraw is asked for here: the change of state must itself draw the button.
  EXPECT_EQ(At(12, 12), 2u);
  Press(15, 15);
  EXPECT_EQ(At(12, 12), 3u);
  WidgetPushDestroy(b, true);
}

TEST_F(Widgets, DragButtonReportsEachMotionWhilePressed) {
  struct Seen {
    int dx, dy;
  };
  // Static so that the lambda can reach it without a capture, which would stop it converting to a
  // widget_action_fn. It therefore has to be cleared by hand.
  static std::vector<Seen> seen;
  seen.clear();
  auto act = [](uint32_t what, uint32_t, gadget_base* g) {
    EXPECT_EQ(what, 8u);
    auto* d = reinterpret_cast<WidgetDrag*>(g);
    seen.push_back({d->dx, d->dy});
  };
  WidgetDrag* d = WidgetDragCreate(nullptr, nullptr, 10, 10, 10, 10, &look_, act, 0, 0);
  ASSERT_NE(d, nullptr);
  // Each delta runs from the previous point, not from the press: 15 - 12 = 3 and 13 - 12 = 1, then
  // 50 - 15 = 35. The motion after the release adds no entry, which leaves two.
  Press(12, 12);
  Move(15, 13, 1);
  Move(50, 40, 1);  // far outside: still reported
  Release(50, 40);
  Move(52, 40, 0);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].dx, 3);
  EXPECT_EQ(seen[0].dy, 1);
  EXPECT_EQ(seen[1].dx, 35);
  EXPECT_EQ(d->state, kWidgetNormal);
  WidgetDragDestroy(d, true);
}

TEST_F(Widgets, CycleSwitchWrapsAtItsCount) {
  // With a count of 3 the values run 0, 1, 2. Starting at the last one makes the first click wrap
  // to 0 and the second go on to 1.
  int32_t value = 2;
  WidgetCycle* c = WidgetCycleCreate(nullptr, nullptr, 10, 10, 10, 10, 3, &look_, Action, &value);
  ASSERT_NE(c, nullptr);
  Press(12, 12);
  Release(12, 12);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(g_calls.size(), 1u);
  Press(12, 12);
  Release(12, 12);
  EXPECT_EQ(value, 1);
  // Without an action the value stays.
  WidgetCycleDestroy(c, true);
  c = WidgetCycleCreate(nullptr, nullptr, 10, 10, 10, 10, 3, &look_, nullptr, &value);
  Press(12, 12);
  Release(12, 12);
  EXPECT_EQ(value, 1);
  WidgetCycleDestroy(c, true);
}

// A smoked button's look that keeps the button's rectangle when drawn.
const gadget_look& EmptyText() {
  // Static because a reference is returned. It is filled in anew on each call, so changes made by
  // an earlier user do not last.
  static gadget_look look;
  gadget_look_init(&look);
  look.type = kLookText;
  look.value = reinterpret_cast<uintptr_t>("");
  return look;
}

// The buttons' actions hear which mouse button let go: a left or a right click.
TEST_F(Widgets, ActionsReceiveTheReleasingButtonsBits) {
  constexpr uint16_t kRightDown = 0x8, kRightUp = 0x10;
  int32_t value = 0;
  WidgetPush* push = WidgetPushCreate(nullptr, nullptr, 10, 10, 10, 10, &look_, Action, 0, 1, 0);
  WidgetCycle* cycle = WidgetCycleCreate(nullptr, nullptr, 30, 10, 10, 10, 3, &look_, Action, &value);
  WidgetSmoked* smoked = WidgetSmokedCreate(nullptr, nullptr, 50, 10, 10, 10, &EmptyText(), Action, 0, 0, 3);
  ASSERT_TRUE(push && cycle && smoked);
  // Each x lies two pixels inside one of the three buttons, which stand 20 pixels apart.
  for (int16_t x : {12, 32, 52}) {
    Press(x, 12);
    Release(x, 12);
    Send(kUiMouseButton, x, 12, kRightDown, 2);
    Send(kUiMouseButton, x, 12, kRightUp, 0);
  }
  // Three widgets with two clicks each. The left click comes first, so even entries carry the left
  // release bit and odd ones the right.
  ASSERT_EQ(g_calls.size(), 6u);
  for (size_t i = 0; i < g_calls.size(); i += 2) {
    EXPECT_EQ(g_calls[i].flags, kUp) << "call " << i;
    EXPECT_EQ(g_calls[i + 1].flags, kRightUp) << "call " << i + 1;
  }
  WidgetPushDestroy(push, true);
  WidgetCycleDestroy(cycle, true);
  WidgetSmokedDestroy(smoked, true);
}

// An action may take its own widget down (a list rebuilt on a click): the
// button then touches the record no more, freed (the sanitizer build catches
// a write) or already made anew in the same storage.
struct Rebuilt {
  // Settings and counter for RebuildingAction, which gets no context of its own. With free_record
  // the button is freed; otherwise it is made again in storage.
  WidgetPush* storage = nullptr;
  bool free_record = false;
  gadget_look look{};
  int calls = 0;
};
Rebuilt g_rebuilt;
// The order matters. The sound is set while the record is still alive, and the destroy comes
// before the create because creating on a record that is still linked returns null.
void RebuildingAction(uint32_t, uint32_t, gadget_base* g) {
  ++g_rebuilt.calls;
  auto* w = reinterpret_cast<WidgetPush*>(g);
  WidgetPushSetSound(w, 6);
  WidgetPushDestroy(w, g_rebuilt.free_record);
  if (!g_rebuilt.free_record)
    WidgetPushCreate(g_rebuilt.storage, nullptr, 10, 10, 10, 10, &g_rebuilt.look, RebuildingAction, 0, 0, 0);
}

TEST_F(Widgets, AnActionThatTakesItsButtonDownLeavesTheRecordAlone) {
  g_rebuilt = Rebuilt{};
  g_rebuilt.look = look_;
  g_rebuilt.free_record = true;
  WidgetPush* gone = WidgetPushCreate(nullptr, nullptr, 10, 10, 10, 10, &look_, RebuildingAction, 0, 0, 0);
  ASSERT_NE(gone, nullptr);
  Press(12, 12);
  Release(12, 12);
  EXPECT_EQ(g_rebuilt.calls, 1);
  // The release sound the action set still plays.
  EXPECT_EQ(g_sounds, (Sounds{"press 2", "release 6"}));

  // Made anew in its storage: the new button starts normal, not pointer over.
  WidgetPush storage{};
  // From here on the action destroys the button without freeing it and builds a new one at the
  // same address, while the old button's release is still being handled.
  g_rebuilt.storage = &storage;
  g_rebuilt.free_record = false;
  ASSERT_EQ(WidgetPushCreate(&storage, nullptr, 10, 10, 10, 10, &look_, RebuildingAction, 0, 0, 0), &storage);
  Press(12, 12);
  Release(12, 12);
  EXPECT_EQ(g_rebuilt.calls, 2);
  // Had the old button gone on to write its state after the action, it would have overwritten the
  // new button living in the same record.
  EXPECT_TRUE(storage.base.flags & kGadgetLinked);
  EXPECT_EQ(storage.state, kWidgetNormal);
  // It works as a fresh button.
  Press(12, 12);
  Release(12, 12);
  EXPECT_EQ(g_rebuilt.calls, 3);
  // The third click rebuilt the button as well, so a linked one is still in the local storage and
  // must come off before that goes out of scope.
  WidgetPushDestroy(&storage, false);
}

TEST_F(Widgets, OtherWidgetsTakenDownByTheirActionsAreLeftAlone) {
  // Static so that the lambdas below can count without capturing.
  static int calls;
  calls = 0;
  // Each frees itself in its action.
  static auto freeCycle = [](uint32_t, uint32_t, gadget_base* g) { ++calls, WidgetCycleDestroy(reinterpret_cast<WidgetCycle*>(g), true); };
  static auto freeSmoked = [](uint32_t, uint32_t, gadget_base* g) { ++calls, WidgetSmokedDestroy(reinterpret_cast<WidgetSmoked*>(g), true); };
  static auto freeSlider = [](uint32_t, uint32_t, gadget_base* g) { ++calls, WidgetSliderDestroy(reinterpret_cast<WidgetSlider*>(g), true); };
  static auto freeDrag = [](uint32_t, uint32_t, gadget_base* g) { ++calls, WidgetDragDestroy(reinterpret_cast<WidgetDrag*>(g), true); };
  int32_t value = 0;
  ASSERT_NE(WidgetCycleCreate(nullptr, nullptr, 10, 10, 10, 10, 3, &look_, freeCycle, &value), nullptr);
  Press(12, 12);
  Release(12, 12);
  ASSERT_NE(WidgetSmokedCreate(nullptr, nullptr, 10, 10, 10, 10, &EmptyText(), freeSmoked, 0, 0, 0), nullptr);
  Press(12, 12);
  Release(12, 12);
  ASSERT_NE(WidgetDragCreate(nullptr, nullptr, 10, 10, 10, 10, &look_, freeDrag, 0, 0), nullptr);
  Press(12, 12);
  // A drag button acts on motion and not on release, so it is freed here and the release that
  // follows must cope with its absence.
  Move(15, 13, 1);
  Release(15, 13);
  ASSERT_NE(WidgetSliderCreate(nullptr, nullptr, 10, 20, 4, 6, &look_, freeSlider, &value, 100, 10, 40, 0, 0), nullptr);
  Press(30, 20);
  Move(35, 20, 1);
  Release(35, 20);
  // Each widget is gone after its first action, so four calls mean that each acted once and that
  // later events did not reach a freed record.
  EXPECT_EQ(calls, 4);
}

// The numbers here convert as 40 pixels for a range of 100, so one step of 10 is 4 pixels. The
// span starts half a knob before x 10, at 8, and ends half a knob past the track, at 10 + 40 + 2 =
// 52.
class Sliders : public Widgets {
 protected:
  // Range 100, step 10, track 40 pixels, knob 4 wide: the widget spans x 8..52.
  WidgetSlider* Make() {
    return WidgetSliderCreate(nullptr, nullptr, 10, 20, 4, 6, &look_, Action, &value_, 100, 10, 40, 0, 0);
  }
  // Kept in the fixture because the slider holds a pointer to it and both reads and writes through
  // it.
  int32_t value_ = 0;
};

TEST_F(Sliders, DraggingSnapsToTheNearestStepAndReleaseIsFinal) {
  WidgetSlider* s = Make();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->base.region.r->x1, 8);
  EXPECT_EQ(s->base.region.r->x2 - s->base.region.r->x1, 44);
  Press(9, 20);  // on the knob at 0, grabbed 1 pixel in
  EXPECT_EQ(s->grab, 1);
  // A step is 4 pixels, so 21 is nearest to the fifth one at 20, and 20 of 40 pixels gives 50 of
  // 100.
  Move(30, 20, 1);  // position 20.6 → 21, snaps to 20 (value 50)
  EXPECT_EQ(s->position, 20);
  EXPECT_EQ(value_, 50);
  ASSERT_FALSE(g_calls.empty());
  // While the button is held the action gets 0; the call on release gets 1. An action can thus
  // follow a drag cheaply and do its final work once.
  EXPECT_EQ(g_calls.back().flags, 0u);
  g_calls.clear();
  Release(30, 20);
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].flags, 1u);  // final, although the value did not change
  EXPECT_EQ(s->state, kWidgetNormal);
  // Beyond the track the knob stops at its end.
  Press(30, 20);
  // The pointer is far past the track, so the position is held at 40 pixels, which is the full
  // range of 100.
  Move(200, 20, 1);
  Release(200, 20);
  EXPECT_EQ(value_, 100);
  WidgetSliderDestroy(s, true);
}

TEST_F(Sliders, APressOnTheTrackMovesTheKnobThere) {
  WidgetSlider* s = Make();
  ASSERT_NE(s, nullptr);
  Press(40, 20);  // 32 from the widget's start, away from the knob at 0
  // 32 pixels are 8 steps of 4, hence the value 80 below. The grab is half the 4-pixel knob, so a
  // drag begun this way holds the knob by its middle.
  EXPECT_EQ(s->position, 32);
  EXPECT_EQ(s->grab, 2);
  Release(40, 20);
  EXPECT_EQ(value_, 80);
  WidgetSliderDestroy(s, true);
}

TEST_F(Sliders, LayoutsThatWouldDivideByZeroMakeNoSlider) {
  // Zero for each of the three divisors in turn, then a negative range and a negative track.
  struct Case {
    int16_t range, step, track;
  } cases[] = {{0, 10, 40}, {100, 0, 40}, {100, 10, 0}, {-5, 1, 40}, {100, 10, -1}};
  for (const Case& c : cases)
    EXPECT_EQ(WidgetSliderCreate(nullptr, nullptr, 10, 20, 4, 6, &look_, Action, &value_, c.range, c.step, c.track,
                                 0, 0),
              nullptr)
        << c.range << " " << c.step << " " << c.track;
}

TEST_F(Sliders, TheKnobPutsBackTheScreenItLeaves) {
  WidgetSlider* s = Make();
  ASSERT_NE(s, nullptr);
  gadget_redraw(&s->base, 0);
  EXPECT_EQ(At(9, 20), 5u);
  // Changed behind the slider's back: the next drawing must read it through the pointer. The knob
  // moves from x 8..12 to 28..32, so (9, 20) is uncovered and (29, 20) covered.
  value_ = 50;
  gadget_redraw(&s->base, 0);
  EXPECT_EQ(At(9, 20), Background(9, 20));
  EXPECT_EQ(At(29, 20), 5u);
  WidgetSliderDestroy(s, true);
}

TEST_F(Widgets, LabelRedrawsOverTheScreenItCovered) {
  gadget_look text;
  gadget_look_init(&text);
  text.type = kLookText;
  text.value = reinterpret_cast<uintptr_t>("AB");
  WidgetLabel* l = WidgetLabelCreate(nullptr, nullptr, 5, 5, 20, 9, &text, 7, nullptr, 0, 1);
  ASSERT_NE(l, nullptr);
  gadget_redraw(&l->base, 0);
  gadget_redraw(&l->base, 0);  // twice: the shadow does not pile up
  bool sawText = false, sawShadow = false;
  for (int y = 5; y < 14; ++y)
    for (int x = 5; x < 25; ++x) {
      // 7 is the text colour given at creation, which takes the place of the look's own; the
      // shadow is drawn in colour 0.
      sawText |= At(x, y) == 7;
      sawShadow |= At(x, y) == 0;
    }
  EXPECT_TRUE(sawText);
  EXPECT_TRUE(sawShadow);
  // The top right corner lies past the two glyphs, so it shows that the label puts back the screen
  // there and does not fill its rectangle.
  EXPECT_EQ(At(24, 5), Background(24, 5));
  WidgetLabelDestroy(l, true);
}

TEST_F(Widgets, ASeeThroughPictureLabelShowsItsScreenCopyThroughAndTheCursorOverIt) {
  // 6 x 4: the three left columns see-through, the rest colour 11.
  std::vector<uint8_t> px(24);
  for (int i = 0; i < 24; ++i) px[static_cast<size_t>(i)] = i % 6 < 3 ? 0 : 11;
  gr_bitmap bm;
  // With BMF_TRANS pixel value 0 is not drawn, which makes the zero columns see-through.
  gr_init_bitmap(&bm, px.data(), BMT_FLAT8, BMF_TRANS, 6, 4);
  gadget_look pic;
  gadget_look_init(&pic);
  pic.type = kLookBitmap;
  pic.value = reinterpret_cast<uintptr_t>(&bm);
  // Moved before the label is made, so that both the label's copy of the screen and its drawings
  // happen with the cursor in the way.
  MousePutPos(25, 22);  // the 4 x 4 cursor from (24, 21): partly over the label
  WidgetLabel* l = WidgetLabelCreate(nullptr, nullptr, 20, 20, 6, 4, &pic, 7, nullptr, 0, 0);
  ASSERT_NE(l, nullptr);
  gadget_redraw(&l->base, 0);
  gadget_redraw(&l->base, 0);
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) EXPECT_EQ(At(24 + i, 21 + j), 9u) << "the cursor stays on top at " << i << "," << j;
  // Moving the cursor puts back what it covered. Columns 24 and 25 then read 11 only if the label
  // was really drawn beneath it.
  MousePutPos(50, 8);  // away: the label is whole under where the cursor was
  for (int y = 20; y < 24; ++y)
    for (int x = 20; x < 26; ++x) EXPECT_EQ(At(x, y), x < 23 ? Background(x, y) : 11u) << x << "," << y;
  WidgetLabelDestroy(l, true);
}

TEST_F(Widgets, BitmapButtonsIgnoreKeyColouredPixels) {
  // A 4 x 1 16-bit bitmap: key colour, then three solid pixels.
  BitmapItemHeader hdr;
  hdr.type = BMT_FLAT16;
  hdr.w = 4;
  hdr.h = 1;
  hdr.row = 8;
  // Pixels are stored low byte first, so the bytes F2 07 below are this colour. The row of 8 bytes
  // holds 4 pixels of 2 bytes.
  WidgetSetKeyColour(0x07F2);
  const std::vector<uint8_t> px{0xF2, 0x07, 1, 0, 2, 0, 3, 0};
  std::vector<uint8_t> file;
  std::string error;
  ASSERT_TRUE(ResBuildFile({{700, kResFlagCompound, 2, ResBuildCompound({BitmapItemWrite(hdr, px)})}}, "hit", &file,
                           &error))
      << error;
  // The process id keeps test runs going on at the same time from writing to one another's file.
  const std::string path = ::testing::TempDir() + "widget_hit_" + std::to_string(::getpid()) + ".res";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the file is opened as a resource.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                              static_cast<std::streamsize>(file.size()));
  const int slot = ResOpenResFile(path.c_str(), 0, false);
  ASSERT_GE(slot, 0);
  gadget_look bm;
  gadget_look_init(&bm);
  // Only a bitmap look that comes from a resource gets the pixel test; other looks are hit
  // anywhere in their rectangle.
  bm.type = kLookBitmapRes;
  bm.value = MakeRef(700, 0);
  WidgetPush* b = WidgetPushCreate(nullptr, nullptr, 10, 10, 4, 1, &bm, Action, 0, 0, 0);
  ASSERT_NE(b, nullptr);
  // x 10 is the key-coloured pixel and x 11 the first solid one. x 14 is 10 + 4, the right edge,
  // which is already outside.
  EXPECT_FALSE(WidgetHitTest(&b->base, 10, 10));
  EXPECT_TRUE(WidgetHitTest(&b->base, 11, 10));
  EXPECT_FALSE(WidgetHitTest(&b->base, 14, 10));
  Press(10, 10);
  Release(10, 10);
  EXPECT_TRUE(g_calls.empty());
  Press(12, 10);
  Release(12, 10);
  EXPECT_EQ(g_calls.size(), 1u);
  // The button goes before its resource file is closed, since its look still refers to the bitmap
  // in it.
  WidgetPushDestroy(b, true);
  // The key colour is shared by all widgets and the fixture does not set it, so this test must not
  // leave its own behind.
  WidgetSetKeyColour(0x03F2);
  ResCloseFile(slot);
  std::remove(path.c_str());
}

}  // namespace

namespace {

class Smoked : public Widgets {};

TEST_F(Smoked, AnEmptyTextDrawsNothingAndPressesClickWhereverTheyReachIt) {
  gadget_look empty;
  gadget_look_init(&empty);
  empty.type = kLookText;
  empty.value = reinterpret_cast<uintptr_t>("");
  empty.fill_colour = 9;
  WidgetSmoked* s = WidgetSmokedCreate(nullptr, nullptr, 10, 10, 10, 10, &empty, Action, 0, 0, 4);
  ASSERT_NE(s, nullptr);
  gadget_redraw(&s->base, 0);
  EXPECT_TRUE(Clean(10, 10, 20, 20));
  Press(12, 12);
  Press(40, 40);  // reaches it through the button grab: clicks too
  Release(12, 12);
  // A smoked button plays a sound for each press and none on release. Two presses followed by one
  // release make a single action.
  EXPECT_EQ(g_sounds, (Sounds{"press 2", "press 2"}));
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].user, 4u);
  WidgetSmokedDestroy(s, true);
}

TEST_F(Smoked, EachDrawingGivesTheButtonItsLooksNaturalSize) {
  gadget_look look = look_;  // filled with colour 5
  look.type = kLookText;
  look.value = reinterpret_cast<uintptr_t>("Go");
  WidgetSmoked* s = WidgetSmokedCreate(nullptr, nullptr, 10, 10, 30, 12, &look, Action, 0, 0, 0);
  ASSERT_NE(s, nullptr);
  // A reference into the widget's region, so each later read shows the rectangle as the latest
  // drawing left it.
  const ui_rect& r = *s->base.region.r;
  // Measures a copy of the look, leaving the widget's own look and rectangle untouched.
  auto natural = [&](const char* text) {
    gadget_look probe = look;
    probe.value = reinterpret_cast<uintptr_t>(text);
    int w = 0, h = 0;
    gadget_look_size(&probe, &w, &h);
    return std::pair<int, int>{w, h};
  };
  const auto [w, h] = natural("Go");
  // The test needs a natural width below the 30 given at creation; otherwise the first drawing
  // would have nothing to shrink.
  ASSERT_LT(w, 30);
  EXPECT_EQ(r.x2 - r.x1, 30);
  gadget_redraw(&s->base, 0);
  EXPECT_EQ((std::pair<int, int>{r.x2 - r.x1, r.y2 - r.y1}), (std::pair<int, int>{w, h}));
  EXPECT_EQ(At(13, 10), 5u);  // between the glyphs
  EXPECT_EQ(At(10 + w + 1, 11), Background(10 + w + 1, 11)) << "nothing drawn past the natural size";
  // A longer text widens it at the next drawing; an empty one keeps the rectangle.
  s->look.value = reinterpret_cast<uintptr_t>("Gone far");
  // The text was changed in the widget's copy of the look; changing the local one would have no
  // effect after creation.
  gadget_redraw(&s->base, 0);
  EXPECT_EQ(r.x2 - r.x1, natural("Gone far").first);
  s->look.value = reinterpret_cast<uintptr_t>("");
  gadget_redraw(&s->base, 0);
  EXPECT_EQ(r.x2 - r.x1, natural("Gone far").first);
  WidgetSmokedDestroy(s, true);
}

TEST(SmokeTables, BackdropsFollowStateAndKindOnAHighColourCanvas) {
  g2test::install_flat_drivers();
  g2test::TestCanvas canvas{BMT_FLAT16, 8, 8};
  // The canvas comes before the build because tables are made for the current screen depth.
  gr_set_canvas(&canvas.c);
  WidgetSmokeTablesBuild(false);
  const auto* a = static_cast<const uint16_t*>(WidgetSmokeTable(kWidgetNormal, 0));
  ASSERT_NE(a, nullptr);
  // Kind 3 takes the red table in any state and kind 2 has none. The two greys differ only in the
  // normal state and share one table under the pointer.
  struct Case {
    int32_t state;
    int16_t smoke;
    int table;  // 0..4 as A..E, -1 none
  } cases[] = {{kWidgetNormal, 0, 0}, {kWidgetNormal, 1, 1}, {kWidgetOver, 0, 2}, {kWidgetOver, 1, 2},
               {kWidgetPressed, 0, 3}, {kWidgetPressed, 3, 4}, {kWidgetNormal, 3, 4}, {kWidgetOver, 2, -1}};
  for (const Case& c : cases) {
    // The five tables lie one after another, each of 512 entries, so table n starts at a + 512 *
    // n.
    const auto* t = static_cast<const uint16_t*>(WidgetSmokeTable(c.state, c.smoke));
    if (c.table < 0) EXPECT_EQ(t, nullptr);
    else EXPECT_EQ(t, a + 512 * c.table) << c.state << " " << c.smoke;
  }
  // Black under the white table lightens; under the red one only red rises.
  const auto* white = static_cast<const uint16_t*>(WidgetSmokeTable(kWidgetPressed, 0));
  const auto* red = static_cast<const uint16_t*>(WidgetSmokeTable(kWidgetNormal, 3));
  const int redShift = gr_screen_is_565() ? 11 : 10;
  // In daylight the table colour weighs 0.7: black under white becomes 70 % grey.
  const int lit = static_cast<uint16_t>(white[0] + white[256]) >> redShift & 0x1F;
  EXPECT_GE(lit, 20);
  EXPECT_LE(lit, 23);
  const uint16_t r = static_cast<uint16_t>(red[0] + red[256]);
  EXPECT_GT(r >> redShift, 0);
  // The bits below red are green and blue, which must stay at zero.
  EXPECT_EQ(r & ((1 << redShift) - 1), 0);
  g2_reset();
}


// An 8-bit screen with a 6 x 6 x 6 colour cube (steps of 51) in its first
// 216 entries, its inverse palette and a selection hook that logs.
class Smoked8 : public Widgets {
 protected:
  void SetUp() override {
    Widgets::SetUp();
    std::vector<uint8_t> pal(768, 0);
    // The index is 36 * red + 6 * green + blue with each level from 0 to 5. Entry 215 is 5, 5, 5,
    // or white, and entry 0 is black.
    for (int i = 0; i < 216; ++i) {
      pal[3 * i] = static_cast<uint8_t>(51 * (i / 36));
      pal[3 * i + 1] = static_cast<uint8_t>(51 * (i / 6 % 6));
      pal[3 * i + 2] = static_cast<uint8_t>(51 * (i % 6));
    }
    gr_set_pal(0, 256, pal.data());
    ASSERT_EQ(gr_make_inverse_pal(gr_get_pal_packed(), inverse_.data()), 0);
    // The hook is a plain function, so it finds this test's table through a static pointer.
    s_inverse = inverse_.data();
    s_selects.clear();
    WidgetSetInversePalette(Select, Inverse);
    WidgetSetDarkTest(nullptr);
  }
  void TearDown() override {
    // Taken out before the fixture dies, because the hook hands out a pointer into inverse_.
    WidgetSetInversePalette(nullptr, nullptr);
    WidgetSetDarkTest(nullptr);
    Widgets::TearDown();
  }
  static void Select(bool remapped) { s_selects.push_back(remapped); }
  static const uint8_t* Inverse() { return s_inverse; }
  // Three bytes, red, green and blue, of an entry in the current palette.
  static const uint8_t* Rgb(int index) { return gr_get_pal() + 3 * index; }
  std::vector<uint8_t> inverse_ = std::vector<uint8_t>(GR_INVERSE_PAL_SIZE);
  static inline const uint8_t* s_inverse = nullptr;
  static inline std::vector<bool> s_selects;
};

TEST_F(Smoked8, TablesMixThePaletteWithTheirColourAndMapBackThroughThePlainInverse) {
  WidgetSmokeTablesBuild(false);
  EXPECT_EQ(s_selects, (std::vector<bool>{false, true})) << "plain while filling, light-remapped after";
  const auto* white = static_cast<const uint8_t*>(WidgetSmokeTable(kWidgetPressed, 0));
  const auto* red = static_cast<const uint8_t*>(WidgetSmokeTable(kWidgetOver, 3));
  const auto* grey = static_cast<const uint8_t*>(WidgetSmokeTable(kWidgetNormal, 0));
  ASSERT_TRUE(white && red && grey);
  EXPECT_EQ(WidgetSmokeTable(kWidgetPressed, 2), nullptr);
  // By day the colour weighs 0.7: black under white is a grey of 179, the
  // cube's 153 or 204; black under red keeps only red; white under grey 128
  // is 166, again 153 or 204.
  const uint8_t black = 0, whiteIndex = 215;
  // Each channel has a low and a high bound because 179 lies almost midway between the cube levels
  // 153 and 204, and either is a fair match.
  struct Case {
    const uint8_t* table;
    uint8_t under;
    int lo[3], hi[3];
  } cases[] = {{white, black, {153, 153, 153}, {204, 204, 204}},
               {red, black, {153, 0, 0}, {204, 0, 0}},
               {grey, whiteIndex, {153, 153, 153}, {204, 204, 204}}};
  for (const Case& c : cases) {
    const uint8_t* rgb = Rgb(c.table[c.under]);
    for (int k = 0; k < 3; ++k) {
      EXPECT_GE(rgb[k], c.lo[k]) << "channel " << k;
      EXPECT_LE(rgb[k], c.hi[k]) << "channel " << k;
    }
    // Only the red table may tint; the others must map to an entry whose red and green agree.
    EXPECT_TRUE(rgb[0] == rgb[1] || c.table == red);
  }
  // After dark the colour weighs 0.4: black under white is a grey of 102.
  const uint8_t byDay = white[black];
  WidgetSetDarkTest([] { return true; });
  WidgetSmokeTablesBuild(true);
  EXPECT_EQ(white[black], byDay) << "kept: the depth did not change";
  // The rebuild fills the same tables in place, so the pointer taken earlier shows the new
  // contents. 0.4 * 255 = 102 is itself a cube level, so the match is exact.
  WidgetSmokeTablesBuild(false);
  EXPECT_EQ(Rgb(white[black])[0], 102);
}

TEST_F(Smoked8, TheBackdropDarkensWhatLiesUnderTheButtonOnAnEightBitScreen) {
  WidgetSmokeTablesBuild(false);
  gadget_look look;
  gadget_look_init(&look);
  look.type = kLookText;
  look.value = reinterpret_cast<uintptr_t>("Go");
  look.text_colour = 7;
  WidgetSmoked* s = WidgetSmokedCreate(nullptr, nullptr, 10, 10, 30, 12, &look, Action, 0, 0, 0);
  ASSERT_NE(s, nullptr);
  gadget_redraw(&s->base, 0);
  // The table is indexed by the pixel already on the screen and gives the one to draw in its
  // place.
  const auto* grey = static_cast<const uint8_t*>(WidgetSmokeTable(kWidgetNormal, 0));
  // (13, 10): between the glyphs of the button's natural size.
  EXPECT_EQ(At(13, 10), grey[Background(13, 10)]);
  // Without this, a table that maps the pixel to itself would pass even if no backdrop were drawn.
  EXPECT_NE(At(13, 10), Background(13, 10));
  EXPECT_EQ(At(9, 9), Background(9, 9)) << "nothing outside the button";
  WidgetSmokedDestroy(s, true);
  // Without an inverse palette there is no backdrop rather than a wrong one.
  s_inverse = nullptr;
  // Both sources have to be empty: the hook now returns null, and the next line removes the
  // library's own inverse palette.
  WidgetSetInversePalette(Select, Inverse);
  gr_set_inverse_pal(nullptr);
  WidgetSmokeTablesBuild(false);
  EXPECT_EQ(WidgetSmokeTable(kWidgetNormal, 0), nullptr);
}


// The planner's side of the markers, recorded.
struct PlannerLog {
  // The points reported by point_moved, in order. They are marker centres in screen coordinates.
  std::vector<std::pair<int, int>> moved;
  int dropped = 0, removed = 0, maps = 0;
};
PlannerLog g_planner;
// The entries follow the member order of WidgetMarkerPlanner; the last, hover, is left null. They
// only record, so a point reported for removal still exists and the test destroys it.
const WidgetMarkerPlanner kPlanner = {
    [](WidgetMarker*) { ++g_planner.maps; },
    [](WidgetMarker*, int16_t x, int16_t y) { g_planner.moved.emplace_back(x, y); },
    [](WidgetMarker*) { ++g_planner.dropped; },
    [](WidgetMarker*) { ++g_planner.removed; },
    nullptr,
};

class Markers : public Widgets {
 protected:
  void SetUp() override {
    Widgets::SetUp();
    g_planner = PlannerLog{};
    WidgetMarkerSetPlanner(&kPlanner);
    look_.fill_colour = 5;
  }
  void TearDown() override {
    WidgetMarkerSetPlanner(nullptr);
    Widgets::TearDown();
  }
  // The kind is written before creation, which expects to find it in the record. It is also passed
  // as the user value, so a recorded action tells which kind of marker called.
  WidgetMarker* Make(WidgetMarker* m, int kind, int16_t x, int16_t y) {
    m->kind = kind;
    return WidgetMarkerCreate(m, nullptr, x, y, 6, 6, &look_, Action, 0, static_cast<uint32_t>(kind));
  }
  // 3 means that both buttons are held: the right one goes down during a left press.
  void RightPress(int16_t x, int16_t y) { Send(kUiMouseButton, x, y, kWidgetRightDown, 3); }
};

TEST_F(Markers, ARoutePointFollowsTheDragOnTheScreenAndTellsThePlanner) {
  WidgetMarker point{};
  ASSERT_NE(Make(&point, 3, 10, 10), nullptr);
  gadget_redraw(&point.base, 0);
  EXPECT_EQ(At(12, 12), 5u);
  // Takes hold of the marker 2 pixels in from its corner. A drag to (20, 15) therefore puts the
  // corner at (18, 13) and the centre 3 further on, at (21, 16).
  Press(12, 12);
  Move(20, 15, 1);
  Move(20, 15, 1);  // the same point again is no motion
  EXPECT_EQ(point.base.region.r->x1, 18);
  EXPECT_EQ(point.base.region.r->y1, 13);
  EXPECT_EQ(g_planner.moved, (std::vector<std::pair<int, int>>{{21, 16}})) << "the marker's centre";
  EXPECT_EQ(At(21, 16), 5u);
  EXPECT_EQ(At(11, 11), Background(11, 11)) << "the screen under the old place is back";
  // Dragged far past the screen's corner it stays on the screen.
  Move(200, 200, 1);
  EXPECT_EQ(point.base.region.r->x2, gadget_test::kScreenW);
  EXPECT_EQ(point.base.region.r->y2, gadget_test::kScreenH);
  Release(200, 200);
  EXPECT_EQ(g_planner.dropped, 1) << "let go: attached to what lies under it";
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].user, 3u);
  EXPECT_EQ(point.state, kWidgetNormal);
  WidgetMarkerDestroy(&point, false);
}

TEST_F(Markers, PartnersCountPressesAndARightPressDuringALeftOneRemovesThePoint) {
  WidgetMarker map{}, handle{}, point{};
  ASSERT_NE(Make(&map, 1, 30, 30), nullptr);
  ASSERT_NE(Make(&handle, 2, 2, 2), nullptr);
  // Linked both ways: a press on the handle counts in the map's record, and dragging the map moves
  // the handle.
  handle.partner = &map;
  map.partner = &handle;
  Press(4, 4);
  EXPECT_EQ(map.partner_presses, 1);
  // Takes the count from 1 back to 0. The second right press, outside the handle, must not bring
  // it below 0.
  RightPress(4, 4);
  RightPress(40, 40);  // reaches it through the grab: clicks, and the count stays at 0
  EXPECT_EQ(map.partner_presses, 0);
  EXPECT_EQ(handle.base.region.r->x1, 2) << "a kind-2 marker stays where it is";
  Release(4, 4);
  EXPECT_EQ(g_sounds, (Sounds{"press 2", "press 2", "press 2"}));
  // Dragging the map carries its partner along.
  Press(32, 32);
  // Moves the map by (3, -1), so the handle goes from (2, 2) to (5, 1).
  Move(35, 31, 1);
  EXPECT_EQ(map.base.region.r->x1, 33);
  EXPECT_EQ(handle.base.region.r->x1, 5);
  EXPECT_EQ(handle.base.region.r->y1, 1);
  Release(35, 31);
  EXPECT_TRUE(g_planner.moved.empty()) << "the map is no route point";

  ASSERT_NE(Make(&point, 4, 50, 10), nullptr);
  Press(52, 12);
  Move(56, 12, 1);
  EXPECT_EQ(point.base.region.r->x1, 50) << "a kind-4 point is not dragged";
  // x 56 is just past the marker's right edge, so this too arrives through the grab. It only marks
  // the point; the planner is told once the left button lets go.
  RightPress(56, 12);
  Release(56, 12);
  EXPECT_EQ(g_planner.removed, 1);
  WidgetMarkerDestroy(&point, false);
  WidgetMarkerDestroy(&handle, false);
  WidgetMarkerDestroy(&map, false);
}

}  // namespace
