// Keys and mouse from an input script on the null backend, through the
// application's message pump, the window shell's input devices and the input
// sink into the queues.
#include <vector>

#include "input/scripted_shell.h"
#include "test_fixture.h"

namespace {

using input_test::InputTest;

class ThroughTheShell : public InputTest {
 protected:
  void TearDown() override {
    shell_.Stop();
    InputTest::TearDown();
  }

  void Start(const std::string& script) {
    shell_.Start(script, "Input test");
    shell_.PresentFirstFrame();
  }

  // The cooked codes of every key press read until the queue is empty.
  std::vector<uint16_t> CookedPresses() {
    std::vector<uint16_t> out;
    for (uint16_t raw = KbNextEventRecorded(); raw != kKbNoKey; raw = KbNextEventRecorded()) {
      uint16_t cooked = 0;
      int real = 0;
      KbCookKey(raw, &cooked, &real);
      if (real && (cooked & kKeyDown)) out.push_back(cooked);
    }
    return out;
  }

  input_test::ScriptedShell shell_;
};

TEST_F(ThroughTheShell, ScriptedKeysCookAsTyped) {
  Start("1 key down 2a\n1 key down 1e\n1 key up 1e\n1 key up 2a\n"   // Shift+A
        "1 key down 3a\n1 key up 3a\n"                                 // Caps Lock on
        "1 key down 2a\n1 key down 1e\n1 key up 1e\n"                  // Shift+A
        "1 key down 0f\n1 key up 0f\n1 key up 2a\n"                    // Shift+Tab
        "1 key down 3a\n1 key up 3a\n"                                 // Caps Lock off
        "1 key down 47\n1 key up 47\n"                                 // keypad 7
        "1 key down 1c ext\n");                                        // keypad Enter
  EXPECT_EQ(CookedPresses(), (std::vector<uint16_t>{0x0141, 0x0161, 0x1109, 0x0947, 0x210D}));
}

TEST_F(ThroughTheShell, SixtyFiveKeysInOneFrameKeepSixtyThree) {
  std::string script;
  for (int i = 0; i < 65; ++i) script += "1 key down 1e\n";
  Start(script);
  int count = 0;
  while (KbNextEvent() != kKbNoKey) ++count;
  EXPECT_EQ(count, 63);
}

TEST_F(ThroughTheShell, ScriptedMouseArrivesAsRecords) {
  Start("1 mouse move 10 20\n1 mouse down left 11 21\n1 mouse up left 12 22\n1 mouse down right 1 2\n");
  MouseRecord r;
  // MouseInit's own motion at the centre of 1024 x 1024 comes first.
  ASSERT_EQ(MouseNextEvent(&r), kMouseOk);
  EXPECT_EQ(r.x, 512);
  EXPECT_EQ(r.change, kMouseMotion);
  struct Want {
    int16_t x, y;
    uint8_t change, buttons;
  } want[] = {{10, 20, kMouseMotion, 0}, {11, 21, kMouseLeftDown, 1}, {12, 22, kMouseLeftUp, 0},
              {1, 2, kMouseRightDown, 4}};
  for (const Want& w : want) {
    ASSERT_EQ(MouseNextEvent(&r), kMouseOk);
    EXPECT_EQ(r.x, w.x);
    EXPECT_EQ(r.y, w.y);
    EXPECT_EQ(r.change, w.change);
    EXPECT_EQ(r.buttons, w.buttons);
  }
  EXPECT_EQ(MouseNextEvent(&r), kMouseNoEvent);
}

TEST_F(ThroughTheShell, HeldModifiersAreSeenAndEndStopsTheSink) {
  Start("1 key down 1d\n");
  EXPECT_EQ(KbPeekEvent(), 0x011D);
  EXPECT_EQ(KbIsDown(0x9D), 1);
  shell_.Registry()->End();
  KbReset();
  // The sink is gone: nothing reaches the queue any more.
  EXPECT_EQ(KbNextEvent(), kKbNoKey);
}

}  // namespace
