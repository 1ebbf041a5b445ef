/*
 * Drives the polled mouse through the platform's event queue and checks the motion and buttons it
 * reports. A test opens a window, posts pointer events and drains them, then polls and reads the
 * result. Each poll measures from the position the one before left, so the order of events and
 * polls decides the expected numbers. The mouse state is global and is reset around the tests.
 */
#include "0mouse/0mouse.h"

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "0vga/0vga.h"
#include "0win/0win.h"
#include "platform/internal.h"
#include "platform/window.h"

namespace {

platform::Event Move(int x, int y, uint8_t buttons = 0) {
  platform::Event e;
  e.type = platform::EventType::MouseMove;
  e.x = x;
  e.y = y;
  e.buttons = buttons;
  return e;
}

platform::Event Button(bool down, int button, int x, int y) {
  platform::Event e;
  e.type = down ? platform::EventType::MouseDown : platform::EventType::MouseUp;
  e.button = button;
  e.x = x;
  e.y = y;
  return e;
}

// The events are taken as the message loop takes them.
void Take(std::initializer_list<platform::Event> events) {
  for (const platform::Event& e : events) platform::PostEvent(e);
  platform::Event e;
  // The events themselves are dropped: MousePoll asks the window for its pointer and does not read
  // the queue.
  while (platform::PollEvent(e)) {
  }
}

class ZfkMouse : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::internal::ResetForTests();
    AppStateReset();
    MouseReset();
  }
  void TearDown() override {
    MouseReset();
    MainWindowRelease();
    AppStateReset();
    platform::internal::ResetForTests();
  }
  void Open(bool fullScreen) {
    char line[16];
    std::strcpy(line, fullScreen ? "" : "WINDOW");
    ParseCommandLine(line);
    ASSERT_TRUE(CreateMainWindow(nullptr, "ZFK", "GAME", fullScreen));
    // Must follow the window's creation, since without a main window the mouse stays off.
    MouseDeviceInit();
  }
  // The buttons are saved first because MousePoll clears and refills the state; saved afterwards,
  // the previous buttons would equal the current ones and no click would show.
  void Poll() {
    MouseSaveButtons();
    MousePoll();
  }
};

TEST_F(ZfkMouse, WindowedMotionStartsWhereThePointerIsFirstSeen) {
  Open(false);
  // Starting from 9 shows that MouseRead really writes the zeros.
  int32_t dx = 9, dy = 9;
  Poll();  // nothing seen yet: no motion
  MouseRead(&dx, &dy, nullptr);
  EXPECT_EQ(dx, 0);
  EXPECT_EQ(dy, 0);
  // The first event is where the pointer was, not a way from the corner.
  Take({Move(300, 200), Move(305, 190)});
  Poll();
  MouseRead(&dx, &dy, nullptr);
  EXPECT_EQ(dx, 5);
  EXPECT_EQ(dy, -10);
}

TEST_F(ZfkMouse, WindowedMotionIsThePointersWaySinceTheLastPoll) {
  Open(false);
  Take({Move(100, 100)});
  // This poll only takes (100, 100) as the position to measure from.
  Poll();
  Take({Move(110, 95), Move(130, 90)});
  Poll();
  int32_t dx = 0, dy = 0, buttons[4] = {9, 9, 9, 9};
  EXPECT_EQ(MouseRead(&dx, &dy, buttons), 3);
  // Two moves between polls count as one way: 130 - 100 and 90 - 100.
  EXPECT_EQ(dx, 30);
  EXPECT_EQ(dy, -10);
  EXPECT_EQ(buttons[0] + buttons[1] + buttons[2], 0);
  EXPECT_EQ(buttons[3], 9);  // not filled: three buttons
  Poll();  // no motion
  MouseRead(&dx, &dy, buttons);
  EXPECT_EQ(dx, 0);
  EXPECT_EQ(dy, 0);
}

TEST_F(ZfkMouse, FullScreenPointerGoesBackToTheMiddle) {
  Open(true);
  int x = 0, y = 0;
  platform::WindowGetMousePos(GetMainWindow(), &x, &y, nullptr);
  const int cx = VideoWidth() > 0 ? VideoWidth() / 2 : 320;
  const int cy = VideoHeight() > 0 ? VideoHeight() / 2 : 240;
  EXPECT_EQ(x, cx);
  EXPECT_EQ(y, cy);
  // At the edge of the picture the motion goes on poll after poll.
  for (int i = 0; i < 3; ++i) {
    // The same event gives 50 each time only because the poll puts the pointer back; left at cx +
    // 50, the second pass would read 0.
    Take({Move(cx + 50, cy)});
    Poll();
    int32_t dx = 0, dy = 0;
    MouseRead(&dx, &dy, nullptr);
    EXPECT_EQ(dx, 50) << i;
    EXPECT_EQ(dy, 0);
    platform::WindowGetMousePos(GetMainWindow(), &x, &y, nullptr);
    EXPECT_EQ(x, cx);
  }
}

TEST_F(ZfkMouse, ClicksArePerPoll) {
  Open(false);
  Take({Button(true, 1, 10, 10)});
  Poll();
  int32_t b[4] = {};
  MouseRead(nullptr, nullptr, b);
  EXPECT_TRUE(b[1] && !MouseButtonWasDown(1));  // a click
  Poll();
  MouseRead(nullptr, nullptr, b);
  EXPECT_TRUE(b[1] && MouseButtonWasDown(1));  // held, no second click
  // Both changes fall between two polls, so the next one sees just the outcome: button 1 up,
  // button 2 down.
  Take({Button(false, 1, 10, 10), Button(true, 2, 10, 10)});
  Poll();
  MouseRead(nullptr, nullptr, b);
  EXPECT_EQ(b[1], 0);
  EXPECT_EQ(b[2], 1);
  // Up now but down at the previous poll is how a release is recognised.
  EXPECT_EQ(MouseButtonWasDown(1), 1);
  // Numbers outside 0..3 answer 0 instead of reading past the four saved buttons.
  EXPECT_EQ(MouseButtonWasDown(4), 0);
  EXPECT_EQ(MouseButtonWasDown(-1), 0);
}

TEST_F(ZfkMouse, NoWindowNoMouse) {
  MouseDeviceInit();
  MouseSaveButtons();
  MousePoll();
  int32_t dx = 5, dy = 5;
  // The button count stays 0 without a window, yet the motion is still written, as zero.
  EXPECT_EQ(MouseRead(&dx, &dy, nullptr), 0);
  EXPECT_EQ(dx, 0);
  EXPECT_EQ(dy, 0);
  EXPECT_EQ(MouseButtonCount(), 0);
}

}  // namespace

// The cockpit hand's vertical scale: what the root task sets, and 1 for a
// value that would stop or reverse the hand.
TEST(ZfkMouseScale, VerticalScaleKeepsUsableValues) {
  MouseReset();
  EXPECT_EQ(MouseVerticalScale(), 1.0);
  const struct {
    // Scales strictly between 0 and 16 are kept. NaN fails both comparisons and so falls back to
    // 1, as does 1e9.
    double set, read;
  } cases[] = {{1.5, 1.5}, {1.0, 1.0}, {0.0, 1.0}, {-1.5, 1.0}, {std::nan(""), 1.0}, {1e9, 1.0}};
  for (const auto& c : cases) {
    MouseSetVerticalScale(c.set);
    EXPECT_EQ(MouseVerticalScale(), c.read) << c.set;
  }
  // The scale is part of the global mouse state, so it is put back to 1 for whatever runs next.
  MouseReset();
}
