/*
 * Drives trails through the real task pool and scheduler on a clock that moves only through the
 * second callback, so ageing can be checked frame by frame. The fixture starts from a fresh pool
 * and ends leftover tasks before the pool is reset. Other tests call the table, clipping and puff
 * functions directly; these work on global tables and raster state, so a change made there can
 * reach the next test.
 */
#include "3trail/3trail.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "0glide/0glide.h"
#include "0vga/0vga.h"
#include "3raster/3raster.h"

namespace {

uint32_t g_now = 0;

class Trails : public ::testing::Test {
 protected:
  void SetUp() override {
    TaskPoolInit();
    SchedSetClock([] { return g_now; }, [](uint32_t ms) { g_now += ms; });
    SchedulerReset();
    SchedSetPaused(false);
    TaskRunFrame();
  }
  void TearDown() override {
    for (int i = 0; i < TaskLists.count; ++i) {
      Task* t = TaskLists.list[0][i];
      if (t && t->priority != -1) TaskEnd(t);
    }
    TaskRunFrame();
    TaskPoolInit();
    SchedSetClock(nullptr, nullptr);
  }
  // The owner needs a parent because TrailCreate places the trail beneath it; with no model, its
  // radius of 30 becomes the trail's width.
  static Task* Owner() {
    Task* parent = TaskCreate(nullptr, [](Task* t) { t->run = [](Task*) {}; }, 4000, 0);
    return TaskCreate(parent, [](Task* t) { t->run = [](Task*) {}; t->radius = 30; }, 4000, 0);
  }
};

TEST_F(Trails, ARingOfLengthFifteenKeepsFourteenPoints) {
  Task* owner = Owner();
  Task* trail = TrailCreate(owner, 15, 0, -4, 5000, 1073742024);
  ASSERT_NE(trail, nullptr);
  EXPECT_EQ(trail->parent, owner->parent);  // it outlives its owner
  const auto* d = static_cast<const TrailData*>(trail->data);
  EXPECT_EQ(d->width, 30);
  EXPECT_DOUBLE_EQ(d->ageScale, 1023.0 / 16);
  for (int i = 0; i < 20; ++i) {
    // From the fifteenth add on, each new point pushes out the oldest. After twenty, next is 5 and
    // oldest is 6, leaving x values 6 to 19.
    TrailAddPoint(trail, Vec{double(i), 0, 0}, 100);
    EXPECT_EQ(TrailPointCount(trail), i < 14 ? i + 1 : 14) << i;
  }
  // The oldest kept is the sixth added.
  EXPECT_EQ(d->points[d->oldest].x, 6);
}

TEST_F(Trails, PointsAgeOutAndATrailWithoutOwnerOrPointsEnds) {
  Task* owner = Owner();
  Task* trail = TrailCreate(owner, 15, 1, 0, 5000, 1073742024);
  TrailAddPoint(trail, Vec{1, 2, 3}, 10);
  TaskEnd(owner);
  // With a lifetime of 15 ticks the point survives these frames even though the owner is gone; the
  // three further frames carry its age past 15 and leave room for the draw tick that drops it.
  for (int i = 0; i < 15; ++i) TaskRunFrame();
  EXPECT_EQ(TrailPointCount(trail), 1);
  EXPECT_NE(trail->priority, -1);
  for (int i = 0; i < 3; ++i) TaskRunFrame();
  EXPECT_EQ(trail->priority, -1);  // aged out, then ended itself
}

TEST_F(Trails, ALengthBelowTwoKeepsNoPoint) {
  // Length 0 gives a ring of capacity 1, which TrailAddPoint refuses to fill, and type 9 is
  // outside the seven types, so it falls back to 0.
  Task* trail = TrailCreate(Owner(), 0, 9, 0, 5000, 1073742024);
  TrailAddPoint(trail, Vec{1, 2, 3}, 10);
  EXPECT_EQ(TrailPointCount(trail), 0);
  EXPECT_EQ(static_cast<TrailData*>(trail->data)->colourType, 0);
}

TEST_F(Trails, FilesReadTheirFourBlocksAndRejectShortOnes) {
  static TrailType t, back;
  std::memset(&t, 0, sizeof t);
  t.palette[3][1] = 77;
  t.ageColours[1000] = 3;
  t.size[5] = 0x1234;
  t.drift[1023] = 0xBEEF;
  std::vector<uint8_t> bytes = TrailTypeToBytes(t);
  ASSERT_EQ(bytes.size(), 5888u);
  EXPECT_EQ(bytes[768 + 1000], 3);
  EXPECT_EQ(bytes[1792 + 10], 0x34);
  EXPECT_EQ(bytes[1792 + 11], 0x12);
  bytes.resize(6000, 0xFF);  // anything after the blocks is ignored
  ASSERT_TRUE(TrailTypeFromBytes(&back, bytes.data(), bytes.size()));
  EXPECT_EQ(back.palette[3][1], 77);
  EXPECT_EQ(back.size[5], 0x1234);
  EXPECT_EQ(back.drift[1023], 0xBEEF);
  EXPECT_FALSE(TrailTypeFromBytes(&back, bytes.data(), 5000));
}

TEST_F(Trails, TheHeatTypeShowsOnlyShimmer) {
  for (TrailType& t : TrailTypes) std::memset(&t, 0, sizeof t);
  for (int t = 0; t < kTrailTypes; ++t) {
    // Only age 10 has a palette index; the other ages keep 0 and so turn into shimmer, in type 2
    // as well.
    TrailTypes[t].ageColours[10] = 1;
    TrailTypes[t].palette[1][0] = 200;
  }
  TrailColoursBuild();
  EXPECT_EQ(TrailTypes[2].colours[0][10][3], kTrailNoPuff);
  EXPECT_EQ(TrailTypes[2].colours[1][0][0], kTrailShimmer);
  EXPECT_EQ(TrailTypes[0].colours[0][0][7], kTrailShimmer);
  EXPECT_NE(TrailTypes[0].colours[1][10][0], kTrailNoPuff);
  EXPECT_NE(TrailTypes[0].colours[1][10][0], kTrailShimmer);
  // The draw builds the colours when the view's format changes: their
  // flicker comes from the view's generator, the game's sequence is untouched.
  RandomReset();
  const int32_t first = RandomInt();
  RandomReset();
  TrailColoursBuild();
  EXPECT_EQ(RandomInt(), first);
}

// The first case moves 45 of the 400 pixels between the ends, so the other coordinate moves 45 /
// 400 of 100, which is 11.25; the second does the same with the axes swapped.
TEST_F(Trails, ClippingMovesAnEndAlongItsSegment) {
  struct Case {
    double end[2], other[2], to;
    bool x;
    double want[2];
  } cases[] = {
      {{-300, 0}, {100, 100}, -255, true, {-255, 11.25}},
      {{0, 500}, {100, 100}, 455, false, {11.25, 455}},
      {{5, 5}, {5, 50}, 0, true, {0, 5 + 45 * -5.0}},  // no run in x: the divisor counts as 1
  };
  for (const Case& c : cases) {
    double e[2] = {c.end[0], c.end[1]};
    if (c.x) TrailInterpX(e, c.other, c.to);
    else TrailInterpZ(e, c.other, c.to);
    EXPECT_DOUBLE_EQ(e[0], c.want[0]);
    EXPECT_DOUBLE_EQ(e[1], c.want[1]);
  }
}

}  // namespace

namespace {

TEST_F(Trails, OnTheCardEachPuffIsASmokeSprite) {
  // The shapes have to exist first, or TrailPuffsDraw returns without drawing.
  TrailPuffTablesBuild(478, 478);
  const TrailType saved = TrailTypes[0];
  for (auto& age : TrailTypes[0].colours[0])
    for (uint16_t& c : age) c = 0xF800;
  std::vector<uint16_t> frame(64 * 64, 0x1234);
  RasterSetFrame(reinterpret_cast<uint8_t*>(frame.data()), 128, 64, 64, 0xF7DE);
  ASSERT_TRUE(GlideOpen(64, 64, false, true));
  GlideLogEnable(true);
  GlideLogClear();
  RasterGlideActive = 1;
  TrailPuffCount = 0;
  // Zeroed codes select type 0 at age 0. With depth sum 200 the spacing is 11, so the 30 pixels at
  // these scales make 2 puffs and 4 triangles.
  TrailSegment s{};
  s.x1 = 10, s.x2 = 40, s.y1 = s.y2 = 30;
  s.size1 = 32;
  s.kind = 0x8001;
  s.depth1 = s.depth2 = 100;
  TrailPuffsDraw(s, 478, 478);
  RasterGlideActive = 0;
  const int puffs = TrailPuffCount;
  const size_t triangles = GlideLoggedVertices().size() / 3;
  GlideLogEnable(false);
  GlideLogClear();
  GlideClose();
  TrailTypes[0] = saved;
  EXPECT_GT(puffs, 0);
  EXPECT_EQ(triangles, size_t(2 * puffs));
  // Nothing is written into the frame in software.
  for (uint16_t p : frame) ASSERT_EQ(p, 0x1234);
}

}  // namespace
