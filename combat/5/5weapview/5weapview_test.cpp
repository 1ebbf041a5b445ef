/*
 * Exercises the seeker display, the motor volume, the replica's life and the impact predictions by
 * calling their functions directly on tasks and data set up by hand. Three fixtures prepare the
 * process-wide state these calls read: a 640x480 16-bit screen whose lit pixels are counted, a
 * task pool under a fake clock with one replica in it, and a flat world. Their teardowns put that
 * state back, so a test that installs something global has to keep to the same pattern. Tasks
 * borrow the data attached to them in the tests, which is why it is detached before the pool is
 * reset.
 */
#include "5weapview/5weapview.h"

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "0sfx/0sfx.h"
#include "0task/0task.h"
#include "0vga/0vga.h"
#include "0win/0win.h"
#include "2world/2world.h"
#include "2world/2world_testing.h"
#include "2world/2worldfile.h"
#include "3camera/3camera.h"
#include "3colour/3colour.h"
#include "3raster/3raster.h"
#include "4graf2d/4graf2d.h"
#include "5plane/5plane.h"
#include "5planetype/5planetype.h"
#include "5session/5session.h"
#include "5weaptype/5weaptype.h"
#include "platform/display.h"
#include "platform/internal.h"

namespace {


// Fake time in milliseconds. The scheduler reads it as its clock and its sleep adds to it, so no
// test waits in real time; it is not set back between tests and only moves forward.
uint32_t g_now = 0;

// The one mode on offer, with 16 bits per pixel to match the uint16_t pixels that the tests
// inspect.
std::vector<platform::DisplayMode> Modes() { return {{640, 480, 16}}; }

// The clock counts 30 ticks to the second and truncates: 1 tick is 3.33 hundredths and reads 03,
// 1845 ticks are 61.5 s and read 01:01:50. After 108000 ticks, a full hour, the minutes wrap to
// 00.
TEST(SeekerClock, ReadsMinutesSecondsAndHundredthsSinceLaunch) {
  const struct {
    int32_t ticks;
    const char* text;
  } cases[] = {{0, "00:00:00"},     {1, "00:00:03"},    {90, "00:03:00"},
               {1845, "01:01:50"},  {18000, "10:00:00"}, {108000, "00:00:00"}};
  for (const auto& c : cases) EXPECT_EQ(SeekerClockText(c.ticks), c.text) << c.ticks;
}

// Paints into a buffer of its own, so the display can be checked by counting pixels in boxes
// without a window.
class SeekerDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::internal::ResetForTests();
    AppStateReset();
    VideoSetModeSource(&Modes);
    VideoInit();
    TextColoursReset();
    TextColoursBuild();
    // Every glyph a solid block: any text shows as filled cells.
    for (int i = 0; i < kFontCount; ++i) {
      std::vector<uint8_t> f(FontFileBytes(i), 0xA5);
      ASSERT_TRUE(FontSet(i, f.data(), f.size()));
    }
    px.assign(size_t(640) * 480, 0);
    screen = Graf2dScreenContext(px.data(), 640, 480, 640);
    // Lines of a screen context go to the frame the rasterizer draws.
    ReciprocalTableBuild();
    // The pitch here is in bytes, 640 pixels of 2 bytes, while the context above takes 640. Both
    // point at px, so text and lines land in the same picture.
    RasterSetFrame(reinterpret_cast<uint8_t*>(px.data()), 1280, 640, 480, 0);
  }
  void TearDown() override {
    FontsRelease();
    VideoReset();
    VideoSetModeSource(nullptr);
    AppStateReset();
    platform::internal::ResetForTests();
  }
  // Pixels of the display's colour in a box.
  int Lit(int x0, int y0, int x1, int y1) const {
    // Both corners belong to the box: 318..322 by 238..242 covers 25 pixels. Colours are compared
    // exactly, so pixels of another colour do not count.
    int n = 0;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) n += px[size_t(y) * 640 + x] == TextColour(14);
    return n;
  }
  std::vector<uint16_t> px;
  Graf2dContext screen{};
};

TEST_F(SeekerDisplay, DrawsTheCrossBracketsClockAndBlinkingState) {
  // Tick 26 + 90: "SCAN" shows (bit 4), the clock reads 3 seconds.
  SeekerDisplayPaint(screen, 116, 26, false);
  EXPECT_GT(Lit(318, 238, 322, 242), 0) << "the cross's centre";
  EXPECT_GT(Lit(318, 178, 322, 182), 0) << "the cross's upper arm";
  // This box lies up and left of the centre, between two arms, and shows that the cross is made of
  // lines and not filled.
  EXPECT_EQ(Lit(300, 200, 310, 230), 0) << "inside the cross";
  // The corners sit 45 pixels in from each screen edge: 640 - 45 = 595 and 480 - 45 = 435.
  for (auto [x, y] : {std::pair{45, 45}, {595, 45}, {45, 435}, {595, 435}})
    EXPECT_GT(Lit(x - 2, y - 2, x + 2, y + 2), 0) << "bracket corner " << x << "," << y;
  EXPECT_GT(Lit(140, 40, 300, 50), 0) << "a bracket's arm";
  const int clock = Lit(480, 50, 588, 80);
  EXPECT_GT(clock, 0) << "the clock, right-aligned at the top right";
  EXPECT_EQ(Lit(590, 50, 593, 80), 0) << "nothing right of the clock";
  EXPECT_GT(Lit(52, 50, 150, 80), 0) << "SCAN";
  // Bit 4 clear: no "SCAN"; a live target with bit 3: "TRACK" (longer).
  std::fill(px.begin(), px.end(), 0);
  // The blink follows the game tick and not the flight time: 96 has bit 4 clear, although the 80
  // ticks since launch have it set.
  SeekerDisplayPaint(screen, 96, 16, false);
  EXPECT_EQ(Lit(52, 50, 150, 80), 0);
  std::fill(px.begin(), px.end(), 0);
  // Tick 104 has bit 3 set and bit 4 clear, so the lit text cannot be "SCAN".
  SeekerDisplayPaint(screen, 104, 16, true);
  EXPECT_GT(Lit(52, 50, 150, 80), 0) << "TRACK";
  std::fill(px.begin(), px.end(), 0);
  // Tick 112 has bit 4 set, so the empty box also proves that a live target keeps "SCAN" away.
  SeekerDisplayPaint(screen, 112, 16, true);
  EXPECT_EQ(Lit(52, 50, 150, 80), 0) << "TRACK off with bit 3 clear";
}

// Uses the pixel at (320, 240), the centre of the cross, as the sign that WeaponDraw painted the
// display.
TEST_F(SeekerDisplay, OnlyTheForwardViewOfTheFollowedWeaponShowsIt) {
  TaskPoolInit();
  Task* bomb = TaskCreate(nullptr, nullptr, 100, 0);
  auto data = std::make_unique<WeaponData>();
  data->type = 7;
  data->launchTick = 0;
  bomb->data = data.get();
  CameraState* c = CameraGet(0);
  TaskHandleSet(&c->followed, bomb);
  ASSERT_TRUE(VideoLock());
  uint16_t* buffer = VideoBuffer();
  ASSERT_NE(buffer, nullptr);
  // Lines go to the rasterizer's frame, which the fixture aimed at px; it must now point at the
  // locked video buffer. VideoPitch counts pixels, hence the doubling to bytes here and its plain
  // use in the index below.
  RasterSetFrame(reinterpret_cast<uint8_t*>(buffer), VideoPitch() * 2, VideoWidth(), VideoHeight(), 0);
  auto centre = [&] { return buffer[size_t(240) * size_t(VideoPitch()) + 320]; };
  for (int mode : {3, 1, 0}) {
    // Cleared before each draw, so a pixel left by an earlier view mode cannot pass for a new one.
    buffer[size_t(240) * size_t(VideoPitch()) + 320] = 0;
    c->viewMode = mode;
    WeaponDraw(bomb);
    EXPECT_EQ(centre() == TextColour(14), mode == 0) << "view mode " << mode;
  }
  // The view mode is still 0 from the loop, so only the missing followed task can hold the display
  // back.
  TaskHandleClear(&c->followed);
  buffer[size_t(240) * size_t(VideoPitch()) + 320] = 0;
  WeaponDraw(bomb);
  EXPECT_EQ(centre(), 0) << "a camera following something else";
  VideoUnlock();
  c->viewMode = 0;
  // The unique_ptr owns the data and the task only borrows it, so the link is cut before the pool
  // is reset.
  bomb->data = nullptr;
  TaskPoolInit();
}

// Row 2 of the matrix is the forward axis: (0, 300, 400) has length 500 and gives (0, 0.6, 0.8). A
// zero velocity has no direction to normalize and falls back to +x.
TEST(WeaponDrawing, AlongItsVelocityTheNoseLeads) {
  Task t{};
  MatIdentity(t.orientation);
  t.velocity = Vec{0, 300, 400};
  WeaponOrientAlongVelocity(&t);
  EXPECT_NEAR(t.orientation.m[2][1], 0.6, 1e-12);
  EXPECT_NEAR(t.orientation.m[2][2], 0.8, 1e-12);
  // Still an orthonormal frame.
  Vec r{t.orientation.m[0][0], t.orientation.m[0][1], t.orientation.m[0][2]};
  Vec u{t.orientation.m[1][0], t.orientation.m[1][1], t.orientation.m[1][2]};
  EXPECT_NEAR(VecLength(r), 1.0, 1e-12);
  EXPECT_NEAR(VecDot(r, u), 0.0, 1e-12);
  t.velocity = Vec{0, 0, 0};
  WeaponOrientAlongVelocity(&t);
  EXPECT_EQ(t.orientation.m[2][0], 1.0);
}

// The fraction is cut, not rounded: 0.999 x 128 = 127.87 gives 128 + 127 = 255, and only a full
// motor reaches 256.
TEST(WeaponSounds, MotorVolumeRisesWithTheMotor) {
  const struct {
    double motor;
    int32_t volume;
  } cases[] = {{0.0, 128}, {0.5, 192}, {0.999, 255}, {1.0, 256}};
  for (const auto& c : cases) EXPECT_EQ(WeaponMotorVolume(c.motor), c.volume) << c.motor;
  Task t{};
  WeaponData d{};
  d.motor = 0.25;
  t.data = &d;
  SfxInstance sound;
  sound.sfx.voiceCount = 2;
  // A value other than the expected 256 shows that the callback really writes the pitch.
  sound.sfx.voices[0].pitch = 100;
  WeaponMotorSound(&sound, &t);
  EXPECT_EQ(sound.sfx.voices[0].volume, 160);
  EXPECT_EQ(sound.sfx.voices[1].volume, 160);
  EXPECT_EQ(sound.sfx.voices[0].pitch, 256);
}

// One replica under a parent task, fed with hand-made updates. The creation callback runs inside
// TaskCreate, so R() is usable as soon as SetUp returns.
class Replicas : public ::testing::Test {
 protected:
  void SetUp() override {
    TaskPoolInit();
    SchedGameTicks = 0;
    SchedSetClock([] { return g_now; }, [](uint32_t ms) { g_now += ms; });
    SchedSetPaused(false);
    TaskRunFrame();  // game time runs from the first frame on
    parent_ = TaskCreate(nullptr, nullptr, 100, 0);
    t_ = TaskCreate(parent_, &WeaponCreateReplica, 100, 0);
  }
  void TearDown() override {
    TaskEnd(parent_);
    TaskPoolInit();
    SchedSetClock(nullptr, nullptr);
  }
  WeaponReplicaData* R() { return static_cast<WeaponReplicaData*>(t_->data); }
  // An ended task remains readable in the pool with priority -1, which lets a test look at t_
  // after the replica has died. R() must not be used from then on.
  bool Alive() const { return t_->priority != -1; }
  // Lays out the record by byte: a zeroed position part, the type at 125, the motor level at 126
  // and the target id at 127..130, copied with memcpy because that offset is not aligned. The
  // message points into payload_, so the next call overwrites the previous message's content.
  TaskUpdateMessage Update(int32_t stamp, uint8_t type, uint8_t motor, int32_t target) {
    std::memset(payload_, 0, sizeof payload_);
    payload_[125] = type;
    payload_[126] = motor;
    std::memcpy(&payload_[127], &target, 4);
    return TaskUpdateMessage{stamp, 0, payload_, kWeaponUpdateBytes};
  }
  Task* parent_ = nullptr;
  Task* t_ = nullptr;
  uint8_t payload_[kWeaponUpdateBytes];
};

TEST_F(Replicas, StartAsAWeaponOfTheSensorListsAndTakeTheirUpdates) {
  EXPECT_EQ(R()->lastUpdateTime, -1);
  EXPECT_EQ(R()->targetId, -1);
  EXPECT_EQ(R()->signature.radar, 0.5);
  EXPECT_NE(R()->trail, nullptr);
  EXPECT_EQ(t_->listMask & ((1u << 4) | (1u << 8)), (1u << 4) | (1u << 8));
  EXPECT_EQ(t_->side, 9);
  // Set above zero so that the reset by the accepted update can be seen.
  R()->ticksSinceUpdate = 7;
  TaskUpdateMessage m = Update(20, 8, 255, 1234);
  WeaponReplicaUpdate(t_, &m);
  EXPECT_EQ(R()->type, 8);
  EXPECT_EQ(R()->motor, 1.0);
  EXPECT_EQ(R()->targetId, 1234);
  EXPECT_EQ(R()->ticksSinceUpdate, 0);
  // An older update changes nothing, not even the silence count.
  R()->ticksSinceUpdate = 5;
  m = Update(19, 4, 0, 99);
  WeaponReplicaUpdate(t_, &m);
  EXPECT_EQ(R()->type, 8);
  EXPECT_EQ(R()->ticksSinceUpdate, 5);
  // Another kind only renews; kind 1 ends the replica at once.
  TaskUpdateMessage other{21, 3, nullptr, 0};
  WeaponReplicaUpdate(t_, &other);
  EXPECT_EQ(R()->ticksSinceUpdate, 0);
  EXPECT_EQ(R()->lastUpdateTime, 21);
  TaskUpdateMessage die{22, 1, nullptr, 0};
  WeaponReplicaUpdate(t_, &die);
  EXPECT_FALSE(Alive());
}

// The four bad messages have stamps newer than 10, so none is turned away for its age. A refusal
// must leave type, target, stamp and silence count as they were, so a stream of bad updates does
// not keep a replica alive.
TEST_F(Replicas, BadUpdatesAreRefusedWhole) {
  TaskUpdateMessage good = Update(10, 7, 128, 5);
  WeaponReplicaUpdate(t_, &good);
  R()->ticksSinceUpdate = 4;
  testing::internal::CaptureStderr();
  TaskUpdateMessage badType = Update(11, 200, 255, 6);
  WeaponReplicaUpdate(t_, &badType);
  TaskUpdateMessage lastRow = Update(12, 28, 255, 6);
  WeaponReplicaUpdate(t_, &lastRow);
  TaskUpdateMessage shortOne{13, 0, payload_, 20};
  WeaponReplicaUpdate(t_, &shortOne);
  // The length is right but the pointer is null, so checking the size alone would not be enough.
  TaskUpdateMessage none{14, 0, nullptr, kWeaponUpdateBytes};
  WeaponReplicaUpdate(t_, &none);
  const std::string said = testing::internal::GetCapturedStderr();
  size_t lines = 0;
  // Each refusal logs the word once, so four hits mean that no message was dropped silently.
  for (size_t at = said.find("refused"); at != std::string::npos; at = said.find("refused", at + 1)) ++lines;
  EXPECT_EQ(lines, 4u) << said;
  EXPECT_NE(said.find("weapon type 200"), std::string::npos) << said;
  EXPECT_NE(said.find("of 20 bytes"), std::string::npos) << said;
  EXPECT_EQ(R()->type, 7);
  EXPECT_EQ(R()->targetId, 5);
  EXPECT_EQ(R()->lastUpdateTime, 10);
  EXPECT_EQ(R()->ticksSinceUpdate, 4);
  EXPECT_TRUE(Alive());
}

// The limit of 150 is tested before the count goes up: the run that finds 150 still raises it to
// 151, and the next one finds 151 and ends the task.
TEST_F(Replicas, ASilentReplicaEndsAfter151Ticks) {
  for (int i = 0; i < 151; ++i) WeaponReplicaRun(t_);
  EXPECT_TRUE(Alive());
  EXPECT_EQ(R()->ticksSinceUpdate, 151);
  WeaponReplicaRun(t_);
  EXPECT_FALSE(Alive());
}

// The replica's task merely lends its position to the packer; d plays the local weapon. The motor
// level travels as one byte, so 0.5 may come back off by up to 1/255.
TEST_F(Replicas, AnUpdateOfTheLocalWeaponReadsBackAsSent) {
  Task* target = TaskCreate(parent_, nullptr, 100, 0);
  WeaponData d{};
  d.type = 14;
  d.motor = 0.5;
  TaskHandleSet(&d.target, target);
  uint8_t out[kWeaponUpdateBytes];
  WeaponPackUpdate(t_, &d, out);
  TaskUpdateMessage m{30, 0, out, kWeaponUpdateBytes};
  WeaponReplicaUpdate(t_, &m);
  EXPECT_EQ(R()->type, 14);
  EXPECT_NEAR(R()->motor, 0.5, 1.0 / 255);
  EXPECT_EQ(R()->targetId, target->id);
  // d.target still holds the ended task, but the handle no longer resolves and the id goes out as
  // -1.
  TaskEnd(target);
  WeaponPackUpdate(t_, &d, out);
  int32_t id;
  std::memcpy(&id, &out[127], 4);
  EXPECT_EQ(id, -1);
}

// Flat ground at z = 0 gives the fall a known end.
class Predictions : public ::testing::Test {
 protected:
  void SetUp() override { LoadFlatWorld(); }
  void TearDown() override { WorldTreeFree(); }
};

TEST_F(Predictions, ABombFallsToTheGroundAheadAndNothingComesOfNoGround) {
  // A FAB500 released 1000 m up at 200 m/s along +y.
  Vec out;
  // z points down, so -100000 cm is 1000 m up; 666.7 cm per tick x 30 is about 200 m/s.
  ASSERT_EQ(WeaponPredictImpact(7, Vec{0, 0, -100000}, Vec{0, 666.7, 0}, &out, 1.0), 1);
  EXPECT_EQ(out.z, 0.0);  // on the ground, not a step below it
  // About 14 s of fall, slowed a little by the drag.
  EXPECT_GT(out.y, 0.8 * 666.7 * 30 * 14.3);
  EXPECT_LT(out.y, 666.7 * 30 * 14.3);
  EXPECT_NEAR(out.x, 0.0, 1e-9);
  // A longer step lands near the same point.
  Vec coarse;
  // Ten ticks per step leave only some 43 steps for the fall. The distance may shift by 2 percent,
  // but the impact must still be placed on the ground.
  ASSERT_EQ(WeaponPredictImpact(7, Vec{0, 0, -100000}, Vec{0, 666.7, 0}, &coarse, 10.0), 1);
  EXPECT_NEAR(coarse.y, out.y, 0.02 * out.y);
  EXPECT_EQ(coarse.z, 0.0);
  const double nan = std::nan("");
  EXPECT_EQ(WeaponPredictImpact(7, Vec{nan, 0, -100000}, Vec{0, 1, 0}, &out, 1.0), 0);
  EXPECT_EQ(WeaponPredictIntercept(7, Vec{0, 0, -1000}, Vec{0, nan, 0}, Vec{0, 0, 0}, &out, 1.0), 0);
  // Upward forever with no drag to speak of: the walk gives up.
  EXPECT_EQ(WeaponPredictImpact(0, Vec{0, 0, -1000}, Vec{0, 0, -1e9}, &out, 1.0), 0);
  WorldTreeFree();
  // The same input succeeded above, so only the missing terrain can turn the answer to 0. TearDown
  // frees the tree a second time, which WorldTreeFree has to accept.
  EXPECT_EQ(WeaponPredictImpact(7, Vec{0, 0, -100000}, Vec{0, 666.7, 0}, &out, 1.0), 0);
}

// The answer comes back in two parts: the return value, and the aim point written into the
// aircraft's ground sensor.
TEST_F(Predictions, TheAimSolutionHoldsOnlyWhenTheBombFallsOnTheTarget) {
  TaskPoolInit();
  PlaneType type{};
  type.stationCount = 2;
  type.stations[1] = PlaneStation{1, 0, 0, 0};  // in the bay
  Task* jet = TaskCreate(nullptr, nullptr, 100, 0);
  auto d = std::make_unique<AircraftData>();
  d->planeType = &type;
  d->stores.slots[1] = StoreSlot{1, 7, 1, nullptr};
  jet->data = d.get();
  MatIdentity(jet->orientation);
  // Turns the nose (row 2) to +y, along the velocity, with row 1 pointing to -z, which is up.
  jet->orientation.m[1][0] = 0, jet->orientation.m[1][1] = 0, jet->orientation.m[1][2] = -1;
  jet->orientation.m[2][0] = 0, jet->orientation.m[2][1] = 1, jet->orientation.m[2][2] = 0;
  jet->position = Vec{0, 0, -100000};
  jet->velocity = Vec{0, 666.7, 0};
  // No aircraft update runs here, so the height has to be set by hand to agree with the position.
  d->heightAboveGround = 100000;
  // Without a target: the predicted impact ahead, answer 0.
  EXPECT_EQ(WeaponAimSolution(jet, nullptr, 7), 0);
  // Copied, because the later calls overwrite the aim point.
  const Vec ground = d->groundSensor.aimPoint;
  EXPECT_GT(ground.y, 200000.0);
  EXPECT_EQ(ground.z, 0.0);
  // A target where the bomb falls: answer 1, the target's own position.
  Task* target = TaskCreate(nullptr, nullptr, 100, 0);
  // 500 cm beyond the predicted impact still counts as a hit, and the offset tells the target's
  // position from the prediction.
  target->position = Vec{ground.x, ground.y + 500, 0};
  EXPECT_EQ(WeaponAimSolution(jet, target, 7), 1);
  EXPECT_EQ(d->groundSensor.aimPoint.y, target->position.y);
  // Far off to the side: 0 with the impact.
  target->position = Vec{300000, ground.y, 0};
  EXPECT_EQ(WeaponAimSolution(jet, target, 7), 0);
  EXPECT_NEAR(d->groundSensor.aimPoint.y, ground.y, 1.0);
  jet->data = nullptr;
  TaskPoolInit();
}

}  // namespace
