/*
 * Checks the mouse module's start-up, queue, callbacks, velocity, packed records and recorded
 * reads. Time comes from a counter that the tests move by hand, so velocity steps and time stamps
 * have exact values. A shared callback stores the records it is given, which shows what listeners
 * hear apart from what the queue holds. Tests that count records or watch the event switch
 * post-motion off before MouseInit where its own motion record would get in the way.
 */
#include "input/mouse.h"

#include "test_fixture.h"

namespace {

using input_test::FakeRecorder;
using input_test::InputTest;

// A global, because a time source is a plain function pointer and cannot carry state of its own.
uint32_t g_now = 0;
uint32_t FakeClock() { return g_now; }

std::vector<MouseRecord> g_seen;
// The data pointer is an optional call counter; tests that need no count pass null.
void Remember(const MouseRecord* r, void* data) {
  g_seen.push_back(*r);
  if (data) ++*static_cast<int*>(data);
}

class Mouse : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    g_now = 0;
    // The globals outlive a test, so records and time left by an earlier one are cleared here.
    g_seen.clear();
    MouseSetTimeSource(FakeClock);
  }
  // The time is not set here; a test that checks it fills it in afterwards.
  static MouseRecord Rec(int16_t x, int16_t y, uint8_t change, uint8_t buttons = 0) {
    MouseRecord r;
    r.x = x;
    r.y = y;
    r.change = change;
    r.buttons = buttons;
    return r;
  }
};

TEST_F(Mouse, EverythingAnswersOneBeforeInit) {
  int16_t x, y;
  MouseRecord r;
  EXPECT_EQ(MouseGetPos(&x, &y), kMouseNotStarted);
  EXPECT_EQ(MousePutPos(1, 1), kMouseNotStarted);
  EXPECT_EQ(MouseNextEvent(&r), kMouseNotStarted);
  EXPECT_EQ(MouseFlush(), kMouseNotStarted);
  EXPECT_EQ(MouseConstrain(0, 0, 1, 1), kMouseNotStarted);
  EXPECT_EQ(MouseSetVelocity(1, 1), kMouseNotStarted);
  // The screen size is the exception: it is accepted before MouseInit.
  EXPECT_EQ(MouseSetScreenSize(640, 480), kMouseOk);
}

TEST_F(Mouse, InitCentresThePointerAndPostsAMotion) {
  int calls = 0, id = -1;
  // Set before MouseInit on purpose, so that the motion posted by the start-up itself is counted.
  ASSERT_EQ(MouseSetCallback(Remember, &calls, &id), kMouseOk);
  g_now = 42;
  EXPECT_EQ(MouseInit(640, 480), kMouseOk);
  int16_t x, y;
  EXPECT_EQ(MouseGetPos(&x, &y), kMouseOk);
  EXPECT_EQ(x, 320);
  EXPECT_EQ(y, 240);
  EXPECT_EQ(MouseConstrain(0, 0, 1, 1), kMouseOk);
  MouseRecord r;
  ASSERT_EQ(MouseNextEvent(&r), kMouseOk);
  EXPECT_EQ(r.x, 320);
  EXPECT_EQ(r.change, kMouseMotion);
  EXPECT_EQ(r.time, 42u);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(MouseNextEvent(&r), kMouseNoEvent);

  // Without post-motion the module makes no records of its own.
  MouseSetPostMotion(false);
  // The move still takes effect, as the position read below shows, but neither the queue nor the
  // callback learns of it.
  EXPECT_EQ(MousePutPos(5, 6), kMouseOk);
  EXPECT_EQ(MouseNextEvent(&r), kMouseNoEvent);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(MouseGetPos(&x, &y), kMouseOk);
  EXPECT_EQ(x, 5);
}

TEST_F(Mouse, FullQueueKeepsTheNewestThirtyOneRecords) {
  MouseSetPostMotion(false);
  MouseInit(640, 480);
  for (int i = 0; i < 40; ++i) MouseQueueAppend(Rec(static_cast<int16_t>(i), 0, kMouseMotion));
  MouseRecord r;
  // The ring holds 31 of the 40 records, so the first nine, 0 to 8, are lost and reading starts at
  // 9.
  for (int i = 9; i < 40; ++i) {
    ASSERT_EQ(MouseNextEvent(&r), kMouseOk);
    EXPECT_EQ(r.x, i);
  }
  EXPECT_EQ(MouseNextEvent(&r), kMouseNoEvent);
}

TEST_F(Mouse, AppendedRecordSetsPositionButtonsAndTheEvent) {
  // Must come before MouseInit, whose motion record would otherwise have set the event already.
  MouseSetPostMotion(false);
  MouseInit(640, 480);
  EXPECT_FALSE(MouseEventSignalled());
  MouseQueueAppend(Rec(10, 20, kMouseLeftDown, 1));
  EXPECT_TRUE(MouseEventSignalled());
  EXPECT_EQ(MouseGetButtons(), 1);
  int16_t x, y;
  MouseGetPos(&x, &y);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 20);
  MouseRecord r;
  EXPECT_EQ(MousePeekEvent(&r), kMouseOk);
  // A peek leaves the record queued, and so the event stays set.
  EXPECT_TRUE(MouseEventSignalled());
  EXPECT_EQ(MouseNextEvent(&r), kMouseOk);
  EXPECT_FALSE(MouseEventSignalled());
  MouseQueueAppend(Rec(10, 20, kMouseLeftUp, 0));
  EXPECT_EQ(MouseFlush(), kMouseOk);
  EXPECT_FALSE(MouseEventSignalled());
  EXPECT_EQ(MouseNextEvent(&r), kMouseNoEvent);
}

TEST_F(Mouse, CallbackSlotsFillReuseAndShrink) {
  int ids[16];
  for (int i = 0; i < 16; ++i) ASSERT_EQ(MouseSetCallback(Remember, nullptr, &ids[i]), kMouseOk);
  EXPECT_EQ(ids[15], 15);
  int extra = -1;
  EXPECT_EQ(MouseSetCallback(Remember, nullptr, &extra), kMouseNoSlot);
  EXPECT_EQ(MouseUnsetCallback(16), kMouseBadId);
  EXPECT_EQ(MouseUnsetCallback(-1), kMouseBadId);
  EXPECT_EQ(MouseUnsetCallback(3), kMouseOk);
  EXPECT_EQ(MouseSetCallback(Remember, nullptr, &extra), kMouseOk);
  EXPECT_EQ(extra, 3);  // the first free slot
  for (int i = 15; i >= 4; --i) ASSERT_EQ(MouseUnsetCallback(i), kMouseOk);
  // Slot 3 was filled again, so the shrinking stops there: ids 0 to 3 remain valid and 4 lies
  // outside the count.
  EXPECT_EQ(MouseUnsetCallback(4), kMouseBadId);  // the count has shrunk to 4
}

TEST_F(Mouse, VelocityMovesThePointerAndCarriesFractions) {
  MouseSetPostMotion(false);
  MouseInit(1000, 1000);  // at (500, 500)
  int16_t x, y;
  ASSERT_EQ(MouseSetVelocity(65536, 0), kMouseOk);  // one pixel per millisecond
  MouseIntegrateVelocity();                         // starts the clock at 0
  g_now = 10;
  // MouseGetPos integrates by itself: 65536 times 10 ms, divided by 65536, moves the pointer 10
  // pixels from 500 to 510.
  MouseGetPos(&x, &y);
  EXPECT_EQ(x, 510);
  EXPECT_EQ(y, 500);

  // Half a pixel per millisecond, upward: the fraction carries with its sign.
  MouseSetVelocity(0, -32768);
  g_now = 11;
  MouseGetPos(&x, &y);
  // After one millisecond the movement is -32768/65536 of a pixel, which rounds toward zero and is
  // carried. The next millisecond completes the pixel, giving 499.
  EXPECT_EQ(y, 500);
  g_now = 12;
  MouseGetPos(&x, &y);
  EXPECT_EQ(y, 499);
}

TEST_F(Mouse, VelocityStopsAtTheEndsOfItsRange) {
  MouseInit(100, 100);
  // The limits themselves are allowed. One step beyond them clamps and leaves the stored values at
  // the limits, so the step back inwards is accepted again.
  EXPECT_EQ(MouseSetVelocity(INT32_MAX, INT32_MIN), kMouseOk);
  EXPECT_EQ(MouseAddVelocity(1, -1), kMouseClamped);
  EXPECT_EQ(MouseAddVelocity(-1, 1), kMouseOk);
  // A huge step clamps the 16-bit position instead of wrapping it.
  MouseSetPostMotion(false);
  MouseIntegrateVelocity();
  g_now = 100000;
  int16_t x, y;
  // Nearly 32768 pixels per millisecond over 100000 ms is more than three thousand million pixels,
  // far beyond what 16 bits hold.
  MouseGetPos(&x, &y);
  EXPECT_EQ(x, INT16_MAX);
  EXPECT_EQ(y, INT16_MIN);
}

TEST_F(Mouse, RecordsPackSixteenLittleEndianBytes) {
  MouseRecord r = Rec(-2, 300, kMouseRightDown, 4);
  r.time = 0x11223344;
  uint8_t b[kMouseRecordBytes];
  MouseRecordPack(r, b);
  // -2 is stored as FE FF and 300, which is 0x012C, as 2C 01. The time takes four bytes from
  // offset 5, lowest first, and the last six bytes are zero.
  const uint8_t want[kMouseRecordBytes] = {0xFE, 0xFF, 0x2C, 0x01, 0x08, 0x44, 0x33, 0x22,
                                           0x11, 0x04, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(b, b + 16), std::vector<uint8_t>(want, want + 16));
  MouseRecord back = MouseRecordUnpack(b);
  EXPECT_EQ(back.x, -2);
  EXPECT_EQ(back.y, 300);
  EXPECT_EQ(back.change, kMouseRightDown);
  EXPECT_EQ(back.time, 0x11223344u);
  EXPECT_EQ(back.buttons, 4);
}

TEST_F(Mouse, RecordedReadsStreamTheirValuesInOrder) {
  FakeRecorder rec;
  UseRecorder(&rec);
  MouseSetPostMotion(false);
  MouseInit(640, 480);
  MouseQueueAppend(Rec(7, 8, kMouseLeftDown, 1));
  int16_t x, y;
  MouseRecord r;
  EXPECT_EQ(MouseGetPosRecorded(&x, &y), kMouseOk);
  EXPECT_EQ(MouseNextEventRecorded(&r), kMouseOk);
  // The queue is empty by now, but a failed read still writes a record and a result, so the list
  // below ends with that pair.
  EXPECT_EQ(MousePeekEventRecorded(&r), kMouseNoEvent);
  std::vector<std::string> types;
  for (auto& i : rec.items) types.push_back(i.type);
  EXPECT_EQ(types, (std::vector<std::string>{"mouse coord", "mouse coord", "errtype", "qmMouseNextEvent",
                                             "errtype", "qmMouseEvent", "errtype"}));
  EXPECT_EQ(rec.items[0].bytes, (std::vector<uint8_t>{7, 0}));
  // The last result is kMouseNoEvent, 2, in two bytes.
  EXPECT_EQ(rec.items[6].bytes, (std::vector<uint8_t>{2, 0}));

  // Playback: the recorded record and result replace the live ones.
  rec.mode = kRecorderPlayback;
  uint8_t packed[kMouseRecordBytes];
  MouseRecordPack(Rec(99, 98, kMouseLeftUp, 0), packed);
  rec.replay = {{"qmMouseNextEvent", std::vector<uint8_t>(packed, packed + 16)}, {"errtype", {0, 0}}};
  // The live queue is empty, so the kMouseOk comes from the replayed {0, 0}.
  EXPECT_EQ(MouseNextEventRecorded(&r), kMouseOk);
  EXPECT_EQ(r.x, 99);
  EXPECT_EQ(r.change, kMouseLeftUp);
}

// A playback moves the mouse as the recording did: the position the cursor
// is drawn at and the listeners follow the played-back records, not the
// real pointer, which a playback never moves.
TEST_F(Mouse, APlayedBackRecordMovesTheMouseAndReachesItsListeners) {
  FakeRecorder rec;
  UseRecorder(&rec);
  MouseSetPostMotion(false);
  MouseInit(640, 480);
  int calls = 0, id = -1;
  ASSERT_EQ(MouseSetCallback(Remember, &calls, &id), kMouseOk);
  rec.mode = kRecorderPlayback;
  uint8_t packed[kMouseRecordBytes];
  MouseRecordPack(Rec(120, 340, kMouseMotion, 0), packed);
  rec.replay = {{"qmMouseNextEvent", std::vector<uint8_t>(packed, packed + 16)}, {"errtype", {0, 0}}};
  MouseRecord r;
  EXPECT_EQ(MouseNextEventRecorded(&r), kMouseOk);
  // Nothing was put in the queue, so this one call comes from following the playback.
  EXPECT_EQ(calls, 1);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].x, 120);
  int16_t x = 0, y = 0;
  EXPECT_EQ(MouseGetPos(&x, &y), kMouseOk);
  EXPECT_EQ(x, 120);
  EXPECT_EQ(y, 340);
  // A recorded position read does the same.
  rec.replay = {{"mouse coord", {10, 0}}, {"mouse coord", {20, 0}}, {"errtype", {0, 0}}};
  EXPECT_EQ(MouseGetPosRecorded(&x, &y), kMouseOk);
  // In a playback the plain read answers from the stored state, which the recorded read has just
  // moved from (120, 340) to (10, 20).
  EXPECT_EQ(MouseGetPos(&x, &y), kMouseOk);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 20);
}

}  // namespace
