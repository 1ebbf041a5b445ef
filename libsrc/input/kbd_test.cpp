/*
 * Feeds raw key codes to the keyboard module and checks the cooked codes, the modifier state, the
 * queue and the recorded reads. A raw code here carries 0x0100 on a press and lacks it on a
 * release. Cooking a key, noting a key and flushing the queue each feed the modifier state, so the
 * order of keys within a test matters. The recorded reads run against a fake recorder, first
 * storing live values and then replaying prepared ones.
 */
#include "input/kbd.h"

#include "test_fixture.h"

namespace {

using input_test::FakeRecorder;
using input_test::InputTest;

class Keyboard : public InputTest {
 protected:
  // Cooks a run of raw keys; returns the cooked code of the last one.
  uint16_t CookRun(std::initializer_list<uint16_t> keys, int* real = nullptr) {
    // Both results are overwritten by each key, so a caller sees those of the last one. Earlier
    // keys count through the modifier state they leave behind.
    uint16_t cooked = 0;
    int r = 0;
    for (uint16_t k : keys) EXPECT_EQ(KbCookKey(k, &cooked, &r), 0);
    if (real) *real = r;
    return cooked;
  }
};

struct CookCase {
  const char* what;
  std::initializer_list<uint16_t> keys;
  uint16_t cooked;
};

// The expected codes add up from bits: Ctrl+A is 0x61 with 0x0100 for the press and 0x0200 for
// Ctrl, giving 0x0361. Alt adds 0x0400 in the same way, so Alt+1 is 0x0531.
TEST_F(Keyboard, CooksKeysWithTheirModifierBits) {
  const CookCase cases[] = {
      {"a", {0x011E}, 0x0161},
      {"a released", {0x011E, 0x001E}, 0x0061},
      {"Shift+A: letters carry no Shift bit", {0x012A, 0x011E}, 0x0141},
      {"Caps Lock + Shift + A", {0x013A, 0x003A, 0x012A, 0x011E}, 0x0161},
      {"Caps Lock + A", {0x013A, 0x003A, 0x011E}, 0x0141},
      {"Caps Lock leaves digits alone", {0x013A, 0x003A, 0x0102}, 0x0131},
      {"Shift+1", {0x0136, 0x0102}, 0x0121},
      {"Shift+Tab", {0x012A, 0x010F}, 0x1109},
      {"Ctrl+A", {0x011D, 0x011E}, 0x0361},
      {"right Ctrl+A", {0x019D, 0x011E}, 0x0361},
      {"left Alt+1", {0x0138, 0x0102}, 0x0531},
      {"right Alt+1 (no AltGr character)", {0x01B8, 0x0102}, 0x0531},
      {"keypad 7, Num Lock off", {0x0147}, 0x0947},
      {"keypad 7, Num Lock on", {0x0145, 0x0147}, 0x2137},
      {"Shift + keypad 7, Num Lock on", {0x0145, 0x012A, 0x0147}, 0x3137},
      {"keypad minus", {0x014A}, 0x212D},
      {"keypad Enter", {0x019C}, 0x210D},
      {"keypad divide", {0x01B5}, 0x212F},
      {"Enter", {0x011C}, 0x010D},
      {"Shift+F1", {0x012A, 0x013B}, 0x193B},
      {"extended Up", {0x01C8}, 0x2948},
      {"Shift released before A", {0x012A, 0x002A, 0x011E}, 0x0161},
  };
  for (const CookCase& c : cases) {
    // Locks and held modifiers outlast a run; without the reset, a Caps Lock from one case would
    // change the letters of the next.
    KbReset();
    int real = 0;
    EXPECT_EQ(CookRun(c.keys, &real), c.cooked) << c.what;
    EXPECT_EQ(real, 1) << c.what;
  }
}

TEST_F(Keyboard, ModifierAndLockKeysAreNotRealKeys) {
  int real = 1;
  EXPECT_EQ(CookRun({0x012A}, &real), 0x082A);
  EXPECT_EQ(real, 0);
  EXPECT_EQ(KbGetModifierState(), kKbLeftShift);
  CookRun({0x002A}, &real);
  EXPECT_EQ(KbGetModifierState(), 0u);

  // Locks toggle on the press only.
  CookRun({0x013A, 0x003A, 0x0145, 0x0146}, &real);
  EXPECT_EQ(real, 0);
  EXPECT_EQ(KbGetModifierState(), kKbCapsLock | kKbNumLock | kKbScrollLock);
  // The second press turns Caps Lock off again and must leave the other two locks as they were.
  CookRun({0x013A});
  EXPECT_EQ(KbGetModifierState(), kKbNumLock | kKbScrollLock);

  // 0x7A changes nothing and is no key.
  uint32_t before = KbGetModifierState();
  CookRun({0x017A}, &real);
  EXPECT_EQ(real, 0);
  EXPECT_EQ(KbGetModifierState(), before);
}

TEST_F(Keyboard, FullQueueKeepsSixtyThreeKeysAndDropsTheRest) {
  // The 65 codes run from 0x0100 to 0x0140. The first 63 are kept, so 0x013F and 0x0140 are the
  // ones lost.
  for (int i = 0; i < 65; ++i) KbQueuePush(static_cast<uint16_t>(0x0100 | (i & 0x7F)));
  for (int i = 0; i < 63; ++i) ASSERT_EQ(KbNextEvent(), 0x0100 | i) << i;
  EXPECT_EQ(KbNextEvent(), kKbNoKey);
}

TEST_F(Keyboard, PeekLeavesTheKeyAndTheEventFollowsTheQueue) {
  EXPECT_EQ(KbPeekEvent(), kKbNoKey);
  EXPECT_FALSE(KbEventSignalled());
  KbQueuePush(0x011E);
  KbQueuePush(0x001E);
  EXPECT_TRUE(KbEventSignalled());
  EXPECT_TRUE(InputWaitForInput(0));
  EXPECT_EQ(KbPeekEvent(), 0x011E);
  EXPECT_EQ(KbNextEvent(), 0x011E);
  // One key is still queued, so the event stays set until the next read empties the queue.
  EXPECT_TRUE(KbEventSignalled());
  EXPECT_EQ(KbNextEvent(), 0x001E);
  EXPECT_FALSE(KbEventSignalled());
  EXPECT_FALSE(InputWaitForInput(0));
}

TEST_F(Keyboard, FlushCooksWhatItThrowsAway) {
  KbQueuePush(0x013A);
  KbQueuePush(0x003A);
  KbQueuePush(0x012A);
  KbFlush();
  EXPECT_EQ(KbNextEvent(), kKbNoKey);
  // Caps Lock was pressed and released, and Shift was pressed and not released, so both must show
  // although no key was read.
  EXPECT_EQ(KbGetModifierState(), kKbCapsLock | kKbLeftShift);
}

TEST_F(Keyboard, IsDownAnswersForModifierKeysOnly) {
  KbNoteKey(0x0136);  // right Shift
  KbNoteKey(0x019D);  // right Ctrl
  KbNoteKey(0x011E);  // A
  // Just the right Shift was noted, yet the left code answers too: either code asks for both Shift
  // keys.
  EXPECT_EQ(KbIsDown(0x2A), 1);
  EXPECT_EQ(KbIsDown(0x36), 1);
  EXPECT_EQ(KbIsDown(0x1D), 1);
  EXPECT_EQ(KbIsDown2(0x9D), 1);
  EXPECT_EQ(KbIsDown(0x38), 0);
  EXPECT_EQ(KbIsDown(0x1E), 0);  // not a key it answers for
  KbNoteKey(0x0036);
  EXPECT_EQ(KbIsDown(0x2A), 0);
}

TEST_F(Keyboard, RecordedReadsKeepAndReplayTheirValues) {
  FakeRecorder rec;
  UseRecorder(&rec);
  KbQueuePush(0x011E);
  KbNoteKey(0x012A);
  EXPECT_EQ(KbNextEventRecorded(), 0x011E);
  EXPECT_EQ(KbIsDownRecorded(0x2A), 1);
  ASSERT_EQ(rec.items.size(), 2u);
  EXPECT_EQ(rec.items[0].type, "kbs_event");
  // The code 0x011E is kept low byte first.
  EXPECT_EQ(rec.items[0].bytes, (std::vector<uint8_t>{0x1E, 0x01}));
  EXPECT_EQ(rec.items[1].type, "key state");
  EXPECT_EQ(rec.items[1].bytes, (std::vector<uint8_t>{1}));

  // A playback answers what was recorded, whatever the keyboard does now.
  rec.mode = kRecorderPlayback;
  rec.replay = {{"kbs_event", {0x30, 0x01}}, {"key state", {0}}};
  EXPECT_EQ(KbPeekEventRecorded(), 0x0130);
  // Shift is still noted as down from above, but the replayed 0 wins.
  EXPECT_EQ(KbIsDownRecorded2(0x2A), 0);
}

}  // namespace
