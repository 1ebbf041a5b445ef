#include "input/joyleg.h"

#include "test_fixture.h"

namespace {

using input_test::FakeRecorder;
using input_test::InputTest;

int16_t g_axes[4];
void ReadAxes(int16_t* raw) {
  for (int i = 0; i < 4; ++i) raw[i] = g_axes[i];
}

class LegacyJoystick : public InputTest {
 protected:
  // A driver with calibrated axes: 0..1000 around 500 (axis 3 not centred).
  void InstallDriver() {
    JoyDriver& d = JoyDriverTable();
    // Any state other than kJoyDriverNone counts as installed. The calibration below is 100..1100
    // around 600; dead zone and centring keep their defaults.
    d.state = 0;
    d.readAxes = ReadAxes;
    for (int16_t& a : g_axes) a = 0;
    for (int i = 0; i < 4; ++i) {
      d.calibration[i][0] = 100;
      d.calibration[i][1] = 1100;
      d.centre[i] = 600;
    }
  }
  // The output shows a new value once the remembered rows differ: read twice.
  void ReadSettled(int8_t out[4]) {
    JoyReadPots(out);
    JoyReadPots(out);
  }
};

TEST_F(LegacyJoystick, WithoutADriverEverythingIsZeroAndStillRecorded) {
  FakeRecorder rec;
  UseRecorder(&rec);
  int16_t raw[4] = {1, 2, 3, 4};
  JoyReadPotsRaw(raw);
  EXPECT_EQ(raw[0], 0);
  EXPECT_EQ(raw[3], 0);
  int8_t pots[4] = {1, 1, 1, 1};
  JoyReadPots(pots);
  EXPECT_EQ(pots[0], 0);
  EXPECT_EQ(pots[3], 0);
  EXPECT_EQ(JoyReadButtons(), 0);
  // Only two items, as the raw read returns before the recorder when there is no driver.
  ASSERT_EQ(rec.items.size(), 2u);
  EXPECT_EQ(rec.items[0].type, "JoyReadPots");
  EXPECT_EQ(rec.items[0].bytes, (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(rec.items[1].type, "JoyReadButtons");
}

TEST_F(LegacyJoystick, CentredAxesScaleFromTheDeadZoneEdge) {
  InstallDriver();
  // Dead zone 7 %: edges at 600 - 35 = 565 and 600 + 35 = 635.
  struct Case {
    int16_t raw;
    int8_t want;
  } cases[] = {{565, 0}, {635, 0}, {600, 0}, {100, -128}, {1100, 127}, {333, -63}, {2000, 127}};
  for (const Case& c : cases) {
    // Raw 2000 scales to 1365 * 127 / 465 = 372, which is clamped to 127.
    g_axes[0] = c.raw;
    int8_t out[4];
    ReadSettled(out);
    EXPECT_EQ(out[0], c.want) << c.raw;
  }
  // Axis 3 is not centred: its whole range maps onto -128..127.
  g_axes[0] = 0;
  g_axes[3] = 600;
  int8_t out[4];
  ReadSettled(out);
  // 500 * 255 / 1000 = 127, less 128.
  EXPECT_EQ(out[3], -1);
  EXPECT_EQ(out[0], 0);  // raw 0 reads 0
}

TEST_F(LegacyJoystick, OutOfRangeReadingsAreDiscardedAndZeroRangesDoNotDivide) {
  InstallDriver();
  g_axes[0] = 700;
  int16_t raw[4];
  JoyReadPotsRaw(raw);
  EXPECT_EQ(raw[0], 700);
  g_axes[1] = 7000;
  JoyReadPotsRaw(raw);
  // One axis at 7000 discards the whole reading, so all four fall back to the previous one.
  EXPECT_EQ(raw[0], 700);
  EXPECT_EQ(raw[1], 0);

  JoyDriver& d = JoyDriverTable();
  d.calibration[3][0] = d.calibration[3][1] = 500;
  // Back in range, or the new value of axis 3 would be discarded too.
  g_axes[1] = 0;
  g_axes[3] = 600;
  int8_t out[4];
  ReadSettled(out);
  // The zero range divides by 1: 100 * 255 - 128 = 25372, clamped to 127.
  EXPECT_EQ(out[3], 127);
}

}  // namespace
