/*
 * Checks the event layer on a small region tree by recording which listeners hear an event and in
 * what order. Every fixture builds on Events, which sets up a 640 x 480 root that grabs
 * everything. The first tests pass hand-made events straight to ui_dispatch_event, the Poll tests
 * fill the input queues and call ui_poll, and the last one runs an input script through the window
 * shell. All listeners write to the shared g_seen, which a test must clear between its phases.
 */
#include "gadget/uievent.h"

#include <string>
#include <vector>

#include "input/scripted_shell.h"
#include "test_fixture.h"

namespace {

using gadget_test::UiTest;

// Holds a copy of the event, because the poll's own event is a local that is gone when the test
// looks.
struct Seen {
  std::string who;
  ui_event event;
};
std::vector<Seen> g_seen;

// A handler's data: who it is and whether it takes what it is offered.
struct Listener {
  std::string name;
  bool take = false;
};

// Records the event before answering, so listeners that decline show up in g_seen as well.
bool Listen(ui_event* e, ui_region*, void* data) {
  auto* l = static_cast<Listener*>(data);
  g_seen.push_back({l->name, *e});
  return l->take;
}

std::vector<std::string> Who() {
  std::vector<std::string> out;
  for (auto& s : g_seen) out.push_back(s.who);
  return out;
}

// The casts are needed because braces do not allow an int variable to narrow to int16_t.
ui_rect Rect(int x1, int y1, int x2, int y2) {
  return {static_cast<int16_t>(x1), static_cast<int16_t>(y1), static_cast<int16_t>(x2), static_cast<int16_t>(y2)};
}

// A screen of 640 x 480 with a root that grabs every event, as the root
// gadget does.
class Events : public UiTest {
 protected:
  // The order matters: ui_init makes root_ current, and ui_grab_events fails without a current
  // root. The root's grab is what lets ordinary events into the region tree at all.
  void SetUp() override {
    UiTest::SetUp();
    g_seen.clear();
    ui_rect r = Rect(0, 0, 640, 480);
    ui_region_create(nullptr, &rootRegion_, &r, 0, 0, kRegionPaint, nullptr, nullptr);
    ASSERT_EQ(ui_root_init(&root_, &rootRegion_, nullptr), 0);
    ui_init(&root_);
    ASSERT_EQ(ui_grab_events(&rootRegion_, kUiAllEvents), 0);
  }
  // The region goes first, while the root and its grab chain still exist for the region's grabs to
  // be taken out of.
  void TearDown() override {
    ui_region_destroy(&rootRegion_, false);
    ui_root_end(&root_);
    UiTest::TearDown();
  }

  // The rectangle is relative to the parent. Regions are held by pointer so that their addresses
  // stay fixed when the vector grows, as the tree links to them directly.
  ui_region* Make(ui_region* parent, ui_rect r, int depth = 0, int handlesFirst = 0) {
    regions_.push_back(std::make_unique<ui_region>());
    ui_region* region = regions_.back().get();
    ui_region_create(parent, region, &r, depth, handlesFirst, kRegionPaint, nullptr, nullptr);
    return region;
  }

  // Installs a handler whose data points at a listener owned by the fixture; this keeps the
  // address valid for as long as the region can call it.
  Listener* Listen(ui_region* region, const std::string& name, bool take, uint32_t mask = kUiAllEvents) {
    listeners_.push_back(std::make_unique<Listener>(Listener{name, take}));
    int32_t id;
    // The leading :: picks the free callback, which this member function of the same name would
    // otherwise hide.
    EXPECT_EQ(ui_install_handler(region, mask, ::Listen, listeners_.back().get(), &id), 0);
    return listeners_.back().get();
  }

  static ui_event At(int x, int y, uint32_t type = kUiMouseMotion) {
    ui_event e;
    e.x = static_cast<int16_t>(x);
    e.y = static_cast<int16_t>(y);
    e.type = type;
    return e;
  }

  ui_region rootRegion_;
  ui_root root_;
  std::vector<std::unique_ptr<ui_region>> regions_;
  std::vector<std::unique_ptr<Listener>> listeners_;
};

TEST_F(Events, PoolHandsOutStableIndicesAndGrows) {
  ui_pool pool;
  EXPECT_EQ(ui_pool_init(&pool, 0, 4), kUiBadId);
  ASSERT_EQ(ui_pool_init(&pool, sizeof(int), 4), 0);
  // Five slots from a capacity of 4 force one doubling to 8, so the values checked below have been
  // through a move.
  int32_t idx[5];
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(ui_pool_alloc(&pool, &idx[i]), 0);
    *static_cast<int*>(ui_pool_item(&pool, idx[i])) = 100 + i;
  }
  EXPECT_EQ(pool.capacity, 8u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(*static_cast<int*>(ui_pool_item(&pool, idx[i])), 100 + i);
  EXPECT_EQ(ui_pool_free(&pool, idx[2]), 0);
  EXPECT_EQ(ui_pool_free(&pool, idx[2]), kUiNotFound);  // not in use
  EXPECT_EQ(ui_pool_free(&pool, 5), kUiNotFound);       // never handed out
  EXPECT_EQ(ui_pool_free(&pool, -1), kUiNotFound);
  int32_t again;
  ASSERT_EQ(ui_pool_alloc(&pool, &again), 0);
  // The free list hands back the slot freed last.
  EXPECT_EQ(again, idx[2]);
  ui_pool_clear(&pool);
  EXPECT_EQ(pool.items, nullptr);
  // The size limit is tested before any memory is requested, so this fails without a huge
  // allocation.
  EXPECT_EQ(ui_pool_init(&pool, 0xFFFFFFF0u, 0x7FFFFFFF), kUiNoMemory);  // the size would overflow
}

TEST_F(Events, HandlerListsAnswerWithTheToolkitsCodes) {
  ui_region* r = Make(&rootRegion_, Rect(0, 0, 10, 10));
  int32_t id = -1;
  // Missing arguments are refused before a handler list is created, which is why removing from `r`
  // below still finds no list.
  EXPECT_EQ(ui_install_handler(nullptr, 1, ::Listen, nullptr, &id), kUiMissing);
  EXPECT_EQ(ui_install_handler(r, 0, ::Listen, nullptr, &id), kUiMissing);
  EXPECT_EQ(ui_install_handler(r, 1, nullptr, nullptr, &id), kUiMissing);
  EXPECT_EQ(ui_remove_handler(nullptr, 0), kUiMissing);
  EXPECT_EQ(ui_remove_handler(r, 0), kUiBadId);  // no list yet
  Listener a{"a", false}, b{"b", false};
  int32_t ida, idb;
  ASSERT_EQ(ui_install_handler(r, kUiKey, ::Listen, &a, &ida), 0);
  ASSERT_EQ(ui_install_handler(r, kUiKey, ::Listen, &b, &idb), 0);
  EXPECT_EQ(ui_remove_handler(r, -1), kUiBadId);
  // 7 is a plausible id, but no handler in the chain has it, unlike the negative id above, which
  // is refused outright.
  EXPECT_EQ(ui_remove_handler(r, 7), kUiNotFound);
  ui_event e = At(5, 5, kUiKey);
  ui_dispatch_event(&e);
  EXPECT_EQ(Who(), (std::vector<std::string>{"b", "a"}));  // the newest first
  EXPECT_EQ(ui_remove_handler(r, ida), 0);
  // The removed id is no longer in the chain, so a second removal finds nothing.
  EXPECT_EQ(ui_remove_handler(r, ida), kUiNotFound);
  g_seen.clear();
  ui_dispatch_event(&e);
  EXPECT_EQ(Who(), (std::vector<std::string>{"b"}));
}

TEST_F(Events, RegionsUnderThePointerAreAskedFrontToBack) {
  ui_region* back = Make(&rootRegion_, Rect(0, 0, 100, 100), 1);
  ui_region* front = Make(&rootRegion_, Rect(50, 50, 150, 150), 1);  // equal depth, made later: in front
  ui_region* child = Make(front, Rect(10, 10, 20, 20));              // screen 60..70
  Listen(&rootRegion_, "root", false);
  Listen(back, "back", false);
  Listen(front, "front", false);
  Listen(child, "child", false);

  // This point lies in all four regions. It is (15, 15) inside `front`, which falls within the
  // child's 10 to 20.
  ui_event e = At(65, 65);
  // False because every listener declined, although three of them heard the event.
  EXPECT_FALSE(ui_dispatch_event(&e));
  // The deepest region under the pointer first; a region that does not take
  // the event ends the walk of its siblings, so "back" is never asked.
  EXPECT_EQ(Who(), (std::vector<std::string>{"child", "front", "root"}));

  // An inactive region is passed over for the next one under the pointer.
  g_seen.clear();
  // An inactive region is skipped with its whole subtree, so `child` falls silent too.
  front->flags |= kRegionInactive;
  ui_dispatch_event(&e);
  EXPECT_EQ(Who(), (std::vector<std::string>{"back", "root"}));

  // A region that handles first is asked before its children.
  g_seen.clear();
  front->flags &= ~kRegionInactive;
  front->handles_first = 1;
  ui_dispatch_event(&e);
  // Only the order within `front` changes; the root does not handle first and still comes last.
  EXPECT_EQ(Who(), (std::vector<std::string>{"front", "child", "root"}));
}

TEST_F(Events, GrabsComeFirstNewestFirstAndHearThePointerOutside) {
  ui_region* a = Make(&rootRegion_, Rect(0, 0, 10, 10));
  ui_region* b = Make(&rootRegion_, Rect(100, 100, 200, 200));
  ui_region* bChild = Make(b, Rect(0, 0, 100, 100));
  Listen(&rootRegion_, "root", false);
  Listen(a, "a", false);
  Listen(b, "b", false);
  Listen(bChild, "bChild", false);
  // The root's grab dates from SetUp, so the chain now runs b, a, root.
  ASSERT_EQ(ui_grab_events(a, kUiMouseMotion), 0);
  ASSERT_EQ(ui_grab_events(b, kUiMouseMotion), 0);

  // The point is inside the root's rectangle but outside both children, so the root's own walk
  // does not reach a or b a second time.
  ui_event e = At(300, 300);
  ui_dispatch_event(&e);
  // Outside both: each grabbing region hears it through its own handlers only.
  EXPECT_EQ(Who(), (std::vector<std::string>{"b", "a", "root"}));

  // A key is not grabbed by them.
  g_seen.clear();
  ui_event k = At(300, 300, kUiKey);
  ui_dispatch_event(&k);
  EXPECT_EQ(Who(), (std::vector<std::string>{"root"}));

  // A taker ends the walk.
  g_seen.clear();
  // The new handler sits ahead of b's older one, which therefore hears nothing, and neither do the
  // grabs of a and the root.
  Listen(b, "b takes", true);
  EXPECT_TRUE(ui_dispatch_event(&e));
  EXPECT_EQ(Who(), (std::vector<std::string>{"b takes"}));
}

TEST_F(Events, ReleasingGrabs) {
  ui_region* a = Make(&rootRegion_, Rect(0, 0, 10, 10));
  ui_region* none = Make(&rootRegion_, Rect(0, 0, 10, 10));
  EXPECT_EQ(ui_grab_events(nullptr, 1), kUiMissing);
  EXPECT_EQ(ui_grab_events(a, 0), kUiNotFound);
  EXPECT_EQ(ui_release_events(nullptr, 1), kUiMissing);
  EXPECT_EQ(ui_release_events(none, kUiAllEvents), kUiNotFound);
  ui_grab_events(a, kUiMouseMotion);
  ui_grab_events(a, kUiMouseButton);
  // The root has no listener in this test, so an entry in g_seen can only come from a grab held by
  // `a`, which does not contain the point used below.
  Listen(a, "a", false);
  // One call can empty several grabs: the newer gives up the button bit, the older the motion bit,
  // and both are removed.
  EXPECT_EQ(ui_release_events(a, kUiMouseMotion | kUiMouseButton), 0);
  EXPECT_EQ(ui_release_events(a, kUiAllEvents), kUiNotFound);
  ui_event e = At(300, 300);
  ui_dispatch_event(&e);
  EXPECT_TRUE(g_seen.empty());

  // All bits release every grab of the region, two of one type included.
  ui_grab_events(a, kUiMouseMotion);
  ui_grab_events(a, kUiMouseMotion | kUiKey);
  EXPECT_EQ(ui_release_events(a, kUiAllEvents), 0);
  EXPECT_EQ(ui_release_events(a, kUiAllEvents), kUiNotFound);
  ui_dispatch_event(&e);
  EXPECT_TRUE(g_seen.empty());

  // A plain mask releases each of its bits once, from the newest grab on.
  ui_grab_events(a, kUiMouseMotion);
  ui_grab_events(a, kUiMouseMotion);
  // This uses up the motion bit on the newer grab, so the older one still delivers the event once.
  EXPECT_EQ(ui_release_events(a, kUiMouseMotion), 0);
  ui_dispatch_event(&e);
  EXPECT_EQ(Who(), (std::vector<std::string>{"a"}));
  EXPECT_EQ(ui_release_events(a, kUiMouseMotion), 0);
  g_seen.clear();

  // Destroying a region takes every grab of it out of the chain.
  ui_grab_events(a, kUiMouseMotion);
  ui_grab_events(a, kUiKey);
  ui_region_destroy(a, false);
  EXPECT_EQ(ui_release_events(a, kUiAllEvents), kUiNotFound);
  ui_dispatch_event(&e);
  EXPECT_TRUE(g_seen.empty());
}

// ---- the poll, fed straight into the queues.

class Poll : public Events {
 protected:
  void SetUp() override {
    Events::SetUp();
    // Motion posting is off around MouseInit, so that placing the pointer does not add a motion
    // record to those a test counts.
    MouseSetPostMotion(false);
    MouseInit(640, 480);
    MouseSetPostMotion(true);
  }
  static MouseRecord Rec(int x, int y, uint8_t change, uint8_t buttons = 0) {
    MouseRecord r;
    r.x = static_cast<int16_t>(x);
    r.y = static_cast<int16_t>(y);
    r.change = change;
    r.buttons = buttons;
    // A fixed time stamp that a test can compare after its trip through the event's detail bytes.
    r.time = 1234;
    return r;
  }
};

TEST_F(Poll, KeysAreOfferedRawThenCooked) {
  Listen(&rootRegion_, "root", false);
  KbQueuePush(0x012A);  // Shift: a bare modifier
  KbQueuePush(0x011E);  // A
  ASSERT_EQ(ui_poll(), 0);
  // Shift gives one raw event only, while A gives a raw and a cooked one.
  ASSERT_EQ(g_seen.size(), 3u);
  EXPECT_EQ(g_seen[0].event.type, kUiKey);
  EXPECT_EQ(g_seen[0].event.data, 0x2A);
  EXPECT_EQ(g_seen[0].event.detail[0], 1);
  EXPECT_EQ(g_seen[0].event.x, 320);  // the pointer's last position
  EXPECT_EQ(g_seen[1].event.type, kUiKey);
  EXPECT_EQ(g_seen[2].event.type, kUiCookedKey);
  // The low byte 0x41 is a capital A: the Shift press took effect even though it produced no
  // cooked event.
  EXPECT_EQ(g_seen[2].event.data, 0x0141);
}

TEST_F(Poll, AKeyThatIsTakenIsNotCooked) {
  Listen(&rootRegion_, "root", false);
  // Installed after "root" and so asked first; taking the raw key keeps it from "root" and from
  // cooking.
  Listen(&rootRegion_, "keys", true, kUiKey);
  KbQueuePush(0x013A);  // Caps Lock, taken raw: the lock does not toggle
  KbQueuePush(0x011E);
  ui_poll();
  EXPECT_EQ(Who(), (std::vector<std::string>{"keys", "keys"}));
  EXPECT_EQ(KbGetModifierState(), 0u);
}

TEST_F(Poll, ButtonReleaseCarriesItsClickBit) {
  Listen(&rootRegion_, "root", false);
  MouseQueueAppend(Rec(30, 40, kMouseLeftDown, 1));
  MouseQueueAppend(Rec(31, 41, kMouseLeftUp, 0));
  // This release has no matching press. The click bit depends on the release bit alone, so it is
  // set all the same.
  MouseQueueAppend(Rec(32, 42, kMouseRightUp, 0));
  ui_poll();
  ASSERT_EQ(g_seen.size(), 3u);
  EXPECT_EQ(g_seen[0].event.type, kUiMouseButton);
  EXPECT_EQ(g_seen[0].event.data, 0x2);
  EXPECT_EQ(g_seen[0].event.buttons, 1);
  EXPECT_EQ(ui_event_time(&g_seen[0].event), 1234u);
  EXPECT_EQ(g_seen[1].event.data, 0x4 | 0x400);
  EXPECT_EQ(g_seen[1].event.x, 31);
  // For button 1 the release bit is 1 << 4, or 0x10, and the click bit is 0x400 << 1, or 0x800.
  EXPECT_EQ(g_seen[2].event.data, 0x10 | 0x800);
}

TEST_F(Poll, MotionMergingLeavesOneMotionAtTheEnd) {
  Listen(&rootRegion_, "root", false);
  for (bool merge : {false, true}) {
    g_seen.clear();
    ui_set_motion_merge(merge);
    EXPECT_EQ(MouseGetPostMotion(), !merge);
    // Merged, these three motions are thrown away. Unmerged, each becomes an event of its own.
    for (int i = 0; i < 3; ++i) MouseQueueAppend(Rec(10 + i, 10, kMouseMotion));
    MouseQueueAppend(Rec(50, 60, kMouseLeftDown, 1));
    ui_poll();
    std::vector<std::pair<uint32_t, int>> got;
    for (auto& s : g_seen) got.push_back({s.event.type, s.event.x});
    if (merge) {
      // The button comes first, since the merged motion is sent only after the queues are empty;
      // it carries the position of the last record.
      EXPECT_EQ(got, (std::vector<std::pair<uint32_t, int>>{{kUiMouseButton, 50}, {kUiMouseMotion, 50}}));
      EXPECT_EQ(g_seen[1].event.buttons, 1);
    } else {
      EXPECT_EQ(got, (std::vector<std::pair<uint32_t, int>>{
                         {kUiMouseMotion, 10}, {kUiMouseMotion, 11}, {kUiMouseMotion, 12}, {kUiMouseButton, 50}}));
    }
  }
  // Also turns motion posting in the mouse module back on.
  ui_set_motion_merge(false);
}

// A global, because the hook is a plain function pointer with no data argument.
std::vector<std::pair<int, int>> g_cursor;
void CursorAt(int16_t x, int16_t y) { g_cursor.push_back({x, y}); }

TEST_F(Poll, CursorFollowsThePointerOnlyWhenItMoves) {
  g_cursor.clear();
  ui_cursor_hooks hooks{nullptr, CursorAt, nullptr};
  ui_set_cursor_hooks(&hooks);
  ui_poll();  // the first poll always updates
  ui_poll();
  MouseQueueAppend(Rec(7, 8, kMouseMotion));
  ui_poll();
  // Three polls make two updates. The second poll finds the pointer where the cursor already is
  // and skips the hook.
  EXPECT_EQ(g_cursor, (std::vector<std::pair<int, int>>{{320, 240}, {7, 8}}));
}

TEST_F(Poll, FlushDropsInputButKeepsTheLockState) {
  Listen(&rootRegion_, "root", false);
  KbQueuePush(0x013A);
  KbQueuePush(0x003A);
  MouseQueueAppend(Rec(7, 8, kMouseLeftDown, 1));
  ui_flush_events();
  ui_poll();
  EXPECT_TRUE(g_seen.empty());
  // The press and release were dropped as events, yet the lock they toggled is on.
  EXPECT_EQ(KbGetModifierState(), kKbCapsLock);
}

TEST_F(Poll, AFrameTickFollowsThePollsEvents) {
  Listen(&rootRegion_, "root", false);
  KbQueuePush(0x011E);
  // What the interface poll client does each frame: poll, then the tick.
  ui_poll();
  // Starting from a mouse event gives the tick the current pointer position, time and buttons;
  // only its type and data are replaced.
  ui_event tick;
  ui_make_mouse_event(&tick);
  tick.type = kUiFrameTick;
  tick.data = 0;
  ui_dispatch_event(&tick);
  // The raw key, the cooked key and then the tick.
  ASSERT_EQ(g_seen.size(), 3u);
  EXPECT_EQ(g_seen[2].event.type, kUiFrameTick);
}

// ---- from an input script on the null backend, through the window shell.

class Scripted : public Events {
 protected:
  // The shell stops before the base class destroys the regions and the root.
  void TearDown() override {
    shell_.Stop();
    Events::TearDown();
  }
  void Start(const std::string& script) {
    shell_.Start(script, "UI test");
    // Without this flush, the motion from start-up would be counted along with the script's input.
    ui_flush_events();  // start-up's own motion
    shell_.PresentFirstFrame();
  }
  input_test::ScriptedShell shell_;
};

TEST_F(Scripted, ReleaseOfTheLeftButtonAndTypedKeysBecomeEvents) {
  Start("1 mouse down left 100 120\n1 mouse up left 101 121\n1 key down 2a\n1 key down 0f\n");
  // The mask leaves out raw keys and motion. Raw keys are then taken by nobody, so they go on to
  // be cooked.
  Listen(&rootRegion_, "root", false, kUiMouseButton | kUiCookedKey);
  ASSERT_EQ(ui_poll(), 0);
  // The first pass handles key 2a, which gives no cooked event, and the button press. The second
  // gives the cooked key 0f and then the release.
  ASSERT_EQ(g_seen.size(), 3u);
  // Keys and mouse records take turns, one of each per pass.
  EXPECT_EQ(g_seen[0].event.data, 0x2);
  EXPECT_EQ(g_seen[1].event.type, kUiCookedKey);
  EXPECT_EQ(g_seen[1].event.data, 0x1109);
  EXPECT_EQ(g_seen[2].event.type, kUiMouseButton);
  EXPECT_EQ(g_seen[2].event.data, 0x4 | 0x400);
  EXPECT_EQ(g_seen[2].event.x, 101);
  EXPECT_EQ(g_seen[2].event.y, 121);
  EXPECT_EQ(g_seen[2].event.buttons, 0);
}

}  // namespace
