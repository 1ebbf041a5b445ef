/*
 * Plays numbered pilot commands into an aircraft's control data, runs PlaneControlFunctions on it
 * for one tick at a time and checks the fields that the commands move. The fixture builds a
 * session and one X32 task for each test, and its Tick helper keeps the current and previous
 * command arrays in step, so a test decides whether a command counts as pressed or as held. Levers
 * and switches are set directly before a tick where a test needs a certain start. The last test
 * needs no aircraft: it encodes a hand picture, parses it back and draws it into frames of several
 * sizes.
 */
#include "5planectl/5planectl.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "5plane/5plane_testing.h"

#include "5planetype/5planetype_testing.h"

#include "0script/0script.h"
#include "0task/0task.h"
#include "0vga/0vga.h"
#include "5plane/5plane.h"
#include "5session/5session.h"

namespace {

// TaskCreate takes a plain function with the task as its argument, so the profile name is fixed
// here, one function for each profile.
void InitX32(Task* t) { PlaneTaskInit(t, "X32", ""); }
void InitEjectman(Task* t) { PlaneTaskInit(t, "EJECTMAN", ""); }

// The fixture owns the session through session_, while the aircraft lives in the task pool.
// TearDown therefore ends the task and clears the session pointer before the destructor of the
// fixture frees the session.
class Controls : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = AircraftTestStart();
    PlaneControlsReset();
    jet_ = TaskCreate(nullptr, &InitX32, 5000, 0);
    d_ = PlaneData(jet_);
    // Nothing held or pressed before the first tick of a test.
    std::memset(d_->controls.commands, 0, sizeof d_->controls.commands);
    // Both arrays must be clear: a command left in the previous one would make the first press of
    // a test look like a command still held.
    std::memset(d_->controls.previousCommands, 0, sizeof d_->controls.previousCommands);
  }
  void TearDown() override {
    TaskEnd(jet_);
    TaskPoolInit();
    SessionSetForTests(nullptr);
  }
  // One tick with these commands held (pressed where they were not held before).
  void Tick(std::initializer_list<int> held, Task* t = nullptr) {
    AircraftData* d = PlaneData(t ? t : jet_);
    // The commands of the last call become the previous ones before the new set is written. Two
    // calls of Tick({8}) in a row are thus one press held for two ticks, and a Tick({}) between
    // them makes the second a new press.
    std::memcpy(d->controls.previousCommands, d->controls.commands, sizeof d->controls.commands);
    std::memset(d->controls.commands, 0, sizeof d->controls.commands);
    for (int c : held) d->controls.commands[c] = 1;
    PlaneControlFunctions(t ? t : jet_);
  }
  std::unique_ptr<Session> session_;
  Task* jet_ = nullptr;
  AircraftData* d_ = nullptr;
};

}  // namespace

// The step depends on the lever and also on the engine's own throttle: a lever at 0.05 jumps to
// 0.1 while the engine is below 0.1, but moves by 0.01 to 0.06 once the engine runs at 0.2.
TEST_F(Controls, ThrottleLeverSteps) {
  struct Case {
    const char* what;
    double lever, throttle;
    int command;
    double after;
  } cases[] = {
      {"Thrust+ from off starts the spool range", 0.0, 0.0, 1, 0.1},
      {"Thrust+ from 0.05 with the engine below 0.1", 0.05, 0.05, 1, 0.1},
      {"Thrust+ with the engine running", 0.05, 0.2, 1, 0.06},
      {"Thrust- below 0.1 is off", 0.05, 0.0, 2, 0.0},
      {"Thrust+ in the range", 0.5, 0.5, 1, 0.51},
      {"fine up", 0.5, 0.5, 3, 0.501},
      {"fine down", 0.5, 0.5, 4, 0.499},
      {"past full power: full afterburner", 1.0, 1.0, 1, 1.5},
      {"Thrust- from afterburner drops to 1", 1.5, 1.2, 2, 1.0},
      {"Thrust- from afterburner before it lit", 1.5, 0.9, 2, 1.49},
      {"Thrust- at 0 stays 0", 0.0, 0.0, 2, 0.0},
  };
  for (const Case& c : cases) {
    d_->throttleCommand = c.lever;
    d_->throttle = c.throttle;
    // The empty tick releases the command of the case before. It comes after the lever is set, so
    // the expected values also rely on the lever staying put when nothing is held.
    Tick({});
    Tick({c.command});
    EXPECT_NEAR(d_->throttleCommand, c.after, 1e-12) << c.what;
  }
  // Holding Thrust+ from 0.9 reaches 1.0 after ten ticks, then full afterburner.
  d_->throttleCommand = d_->throttle = 0.9;
  Tick({});
  // Ten steps of 0.01 lead from 0.9 to 1.0, and the eleventh tick jumps to 1.5 instead of 1.01.
  for (int i = 0; i < 10; ++i) Tick({1});
  EXPECT_NEAR(d_->throttleCommand, 1.0, 1e-9);
  Tick({1});
  EXPECT_DOUBLE_EQ(d_->throttleCommand, 1.5);
  // From the start of the spool range a held Thrust+ stops at full dry power
  // before the afterburner, however the steps add up.
  d_->throttleCommand = 0.1;
  d_->throttle = 0.0;
  Tick({});
  // Ninety steps of 0.01 from 0.1 add up to 1.0 but for rounding. A sum just below 1.0 must not
  // earn one more small step, as the next tick has to reach 1.5.
  for (int i = 0; i < 90; ++i) Tick({1});
  EXPECT_NEAR(d_->throttleCommand, 1.0, 1e-9);
  Tick({1});
  EXPECT_DOUBLE_EQ(d_->throttleCommand, 1.5);
  // A set point (keys 0, 1..9, Grave) replaces the lever at once.
  d_->controls.throttleSet = 0.6;
  d_->controls.throttleSetValid = 1;
  Tick({});
  EXPECT_DOUBLE_EQ(d_->throttleCommand, 0.6);
  // The flag is cleared when the value is taken, so one set point acts on one tick and does not
  // hold the lever there.
  EXPECT_EQ(d_->controls.throttleSetValid, 0);
}

TEST_F(Controls, GearHatchAndFlapsOnTheGroundAndInTheAir) {
  d_->onGround = 1;
  d_->gearCommand = 1.0;
  // On the ground command 7 toggles the wheel brake and leaves the gear down; in the air the same
  // command moves the gear.
  Tick({7});
  EXPECT_EQ(d_->gearCommand, 1.0) << "the gear never comes up on the ground";
  EXPECT_EQ(d_->wheelBrake, 1);
  Tick({});
  Tick({7});
  EXPECT_EQ(d_->wheelBrake, 0);
  // Closed bays stay closed on the ground; open ones close.
  Tick({9});
  EXPECT_EQ(d_->bayCommand, 0.0);
  d_->bayCommand = 1.0;
  // Command 9 was held in the last tick, so it has to be released before it can count as a press
  // again.
  Tick({});
  Tick({9});
  EXPECT_EQ(d_->bayCommand, 0.0);
  // Flaps toggle once per press, not while held.
  Tick({8});
  Tick({8});
  EXPECT_EQ(d_->flapsCommand, 1.0);
  Tick({});
  Tick({8});
  EXPECT_EQ(d_->flapsCommand, 0.0);
  // In the air: gear up, bays open, the wheel brake let go.
  d_->onGround = 0;
  d_->wheelBrake = 1;
  // No command is held here: being in the air is enough to release the brake.
  Tick({});
  EXPECT_EQ(d_->wheelBrake, 0);
  Tick({7});
  EXPECT_EQ(d_->gearCommand, 0.0);
  Tick({9});
  EXPECT_EQ(d_->bayCommand, 1.0);
  Tick({});
  Tick({7});
  EXPECT_EQ(d_->gearCommand, 1.0);
  // The airbrake only while held.
  Tick({6});
  EXPECT_EQ(d_->airbrakeCommand, 1.0);
  Tick({});
  EXPECT_EQ(d_->airbrakeCommand, 0.0);
}

TEST_F(Controls, AutopilotModesNeedTheAirAndAnyOfThemSwitchesItOff) {
  for (int command : {15, 27, 28}) {
    d_->onGround = 1;
    d_->autopilotOn = 0;
    Tick({});
    Tick({command});
    EXPECT_EQ(d_->autopilotOn, 0) << command << " on the ground";
    d_->onGround = 0;
    Tick({});
    Tick({command});
    EXPECT_EQ(d_->autopilotOn, 1) << command;
    // Command 27 selects mode 3 and 28 selects mode 2. For 15 the mode is compared with itself, so
    // no mode is asked of it.
    EXPECT_EQ(d_->autopilotMode, command == 27 ? 3 : command == 28 ? 2 : d_->autopilotMode);
    for (int off : {15, 27, 28}) {
      d_->autopilotOn = 1;
      // The release matters most where off equals command, since that command is still held from
      // the tick that switched the autopilot on.
      Tick({});
      Tick({off});
      EXPECT_EQ(d_->autopilotOn, 0) << off << " after " << command;
    }
    d_->autopilotMode = 0;
  }
}

TEST_F(Controls, TrimsFuelDumpAndEject) {
  // At 0.05 a tick, 500 ticks would take the roll trim to 25, so the result shows the stop at 20.
  // Command 36 drives the pitch trim to the opposite stop in the same ticks.
  for (int i = 0; i < 500; ++i) Tick({33, 36});
  EXPECT_DOUBLE_EQ(d_->rollTrim, 20.0);
  EXPECT_DOUBLE_EQ(d_->pitchTrim, -20.0);
  Tick({35});
  EXPECT_NEAR(d_->rollTrim, 19.95, 1e-9);
  Tick({32});
  EXPECT_EQ(d_->fuelDump, 1);
  Tick({32});
  EXPECT_EQ(d_->fuelDump, 1) << "held, not pressed again";
  Tick({});
  Tick({32});
  EXPECT_EQ(d_->fuelDump, 0);
  // In a network game the eject command destroys the aircraft.
  session_->gameMode = 2;
  Tick({30});
  EXPECT_EQ(d_->damage.part[0], 1.0);
}

TEST_F(Controls, AnEjectedPilotOnlyAnswersTheLaterCommands) {
  Task* pilot = TaskCreate(nullptr, &InitEjectman, 5000, 0);
  AircraftData* p = PlaneData(pilot);
  // SetUp clears only the arrays of the jet, so the pilot's own data is cleared here in the same
  // way.
  std::memset(p->controls.previousCommands, 0, sizeof p->controls.previousCommands);
  std::memset(p->controls.commands, 0, sizeof p->controls.commands);
  p->gearCommand = 0.0;
  p->hmd = 0;
  // All six are new presses in one tick. The first four must leave the pilot's data alone, while
  // 16 switches the hmd field and 33 adds one trim step of 0.05.
  Tick({6, 7, 8, 15, 16, 33}, pilot);
  EXPECT_EQ(p->airbrakeCommand, 0.0);
  EXPECT_EQ(p->gearCommand, 0.0);
  EXPECT_EQ(p->flapsCommand, 0.0);
  EXPECT_EQ(p->autopilotOn, 0);
  EXPECT_EQ(p->hmd, 1);
  EXPECT_DOUBLE_EQ(p->rollTrim, 0.05);
  // TearDown ends only jet_, so the test ends the pilot itself.
  TaskEnd(pilot);
}

TEST(CockpitHand, FileRoundTripAndDrawing) {
  HandImage hand{};
  hand.red[3] = 255;
  hand.green[5] = 255;
  // Large hand: a 48-pixel diagonal of colour 3; small hand: colour 5 in its top-left.
  for (int i = 0; i < 48; ++i) hand.pixels[48 + i][i] = 3;
  hand.pixels[0][0] = 5;
  hand.pixels[23][23] = 5;
  const std::vector<uint8_t> bytes = HandImageEncode(hand);
  ASSERT_EQ(bytes.size(), size_t(kHandFileBytes));
  HandImage back{};
  ASSERT_TRUE(HandImageParse(&back, bytes.data(), bytes.size(), nullptr));
  EXPECT_EQ(std::memcmp(&back, &hand, sizeof hand), 0);
  const char* why = nullptr;
  // One byte short must be refused with a reason; why starts as null to show that the call set it.
  EXPECT_FALSE(HandImageParse(&back, bytes.data(), bytes.size() - 1, &why));
  ASSERT_NE(why, nullptr);

  const uint16_t red = PackRgb16(255, 0, 0), green = PackRgb16(0, 255, 0);
  struct Case {
    int width, height, x, y;
  } cases[] = {{640, 480, 100, 50}, {640, 480, 620, 470}, {512, 384, 10, 10}};
  for (const Case& c : cases) {
    std::vector<uint16_t> frame(size_t(c.width) * c.height, 0);
    HandImageDraw(hand, frame.data(), c.width, c.height, c.width, c.x, c.y);
    size_t drawn = 0;
    // The frame starts at 0 and both test colours pack to something else, so the non-zero pixels
    // are the drawn ones.
    for (uint16_t p : frame) drawn += p != 0;
    if (c.width >= 640) {
      // The diagonal, cut at the screen's edge.
      const int visible = std::min(48, std::min(c.width - c.x, c.height - c.y));
      EXPECT_EQ(drawn, size_t(visible)) << c.x << "," << c.y;
      EXPECT_EQ(frame[size_t(c.y) * c.width + c.x], red);
    } else {
      // Below 640 pixels of width the small hand is drawn, of which only two pixels are coloured,
      // at 0,0 and 23,23.
      EXPECT_EQ(drawn, 2u);
      EXPECT_EQ(frame[size_t(c.y) * c.width + c.x], green);
      EXPECT_EQ(frame[size_t(c.y + 23) * c.width + c.x + 23], green);
    }
  }
}
