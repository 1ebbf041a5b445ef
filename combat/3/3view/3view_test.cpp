/*
 * Checks the view's set-up arithmetic and draw-list order with small hand-worked cases. A
 * ViewState made by the task initialiser goes through window and projection set-up directly, or
 * through a whole draw into a pixel vector. The haze settings, the height source, the task pool
 * and the projection are globals shared between tests, so tests that change the first three put
 * them back at their end.
 */
#include "3view/3view.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

const PixelFormat k565{5, 6, 5, 11, 5, 0, {0, 0}};

// Copies the state out before the task is destroyed, so the caller owns a plain value with the
// initialiser's defaults.
ViewState NewView() {
  Task t{};
  ViewTaskInit(&t);
  ViewState v = *static_cast<ViewState*>(t.data);
  ViewTaskDestroy(&t);
  return v;
}

TEST(ViewProjection, WholeScreenAt640x480) {
  ViewState v = NewView();
  EXPECT_EQ(v.fieldOfView, 768.0);
  EXPECT_EQ(v.keptWord, 256);
  // The window must come first, as the projection is derived from it.
  ViewSetWindow(&v, 640, 480);
  ViewSetProjection(&v, 640, 480, k565);
  // 768 of 4096 is 67.5 degrees, so the scale is 319.5 / tan(33.75 degrees) = 478.2, cut to 478.
  EXPECT_EQ(v.scaleX, 478);
  EXPECT_EQ(v.scaleY, 478);
  EXPECT_EQ(v.x1, 639);
  EXPECT_EQ(v.y1, 479);
  EXPECT_EQ(ViewProjection.widthMinusOne / 2, 319);
  EXPECT_EQ(ViewProjection.heightMinusOne / 2, 239);
  // 0x0821 is the lowest bit of red, green and blue in 5-6-5; the mask clears those three.
  EXPECT_EQ(ViewProjection.blendMask, static_cast<uint16_t>(~0x0821));

  int32_t s[3] = {-7, -7, -7};
  ViewProjectPoint(s, {100, 50, 1000});
  // 319 + 100 x 478 / 1000 gives 366; screen y grows downwards, so up is subtracted: 239 - 50 x
  // 478 / 1000 gives 215.
  EXPECT_EQ(s[0], 366);
  EXPECT_EQ(s[1], 215);
  EXPECT_EQ(s[2], 1000);
  // Behind the near limit only the depth is written.
  int32_t n[3] = {-7, -7, -7};
  ViewProjectPoint(n, {100, 50, 0.99});
  EXPECT_EQ(n[0], -7);
  EXPECT_EQ(n[1], -7);
  EXPECT_EQ(n[2], 0);
  // Depth 1.0 itself is still projected, so the limit is inclusive.
  ViewProjectPoint(n, {0, 0, 1.0});
  EXPECT_EQ(n[0], 319);
  EXPECT_EQ(n[1], 239);
}

TEST(ViewProjection, WindowFractions) {
  ViewState v = NewView();
  v.left = v.top = 0x4000;
  v.right = v.bottom = 0xC000;
  ViewSetWindow(&v, 640, 480);
  EXPECT_EQ(v.x0, 160);
  EXPECT_EQ(v.y0, 120);
  // Three quarters of 640 is 480, less one because the right edge is inclusive.
  EXPECT_EQ(v.x1, 479);
  EXPECT_EQ(v.y1, 359);
  // A fraction above one on a wide screen does not wrap the product.
  v.right = 0x20000;
  // 0x20000 x 40000 is about 5.2 billion, beyond 32 bits; the edge is 2 x 40000 - 1.
  ViewSetWindow(&v, 40000, 480);
  EXPECT_EQ(v.x1, 79999);
}

TEST(ViewProjection, LookAtKeepsTheReferenceUp) {
  Matrix ref;
  MatIdentity(ref);
  Matrix out;
  ViewLookAt(&out, ref, {10, 0, 0}, {0, 0, 0});
  EXPECT_NEAR(out.m[2][0], 1, 1e-12);  // forward
  EXPECT_NEAR(out.m[1][1], 1, 1e-12);  // up kept
  EXPECT_NEAR(out.m[0][2], -1, 1e-12);  // right = up x forward
}

TEST(ViewBuckets, HighestBit) {
  // The exponent sits above 27 fraction bits: 1000 = 512 x 1.953125 gives 9 << 27 plus 0.953125 x
  // 2^27, or 0x4FA00000, whose top byte is bucket 79.
  struct Case { int32_t v; uint32_t want; } cases[] = {
      {1000, 0x4FA00000u}, {1, 0}, {0, 0}, {-5, 0}, {3, 3u << 26}, {1 << 30, 0xF0000000u},
      {2, 1u << 27}};
  for (const Case& c : cases) EXPECT_EQ(HighestBit(c.v), c.want) << c.v;
  EXPECT_EQ(ViewBucketOf(1000), 79);
  EXPECT_EQ(ViewBucketOf(1 << 30), 240);
  EXPECT_EQ(ViewBucketOf(INT32_MAX), 247);
}

TEST(ViewTables, CornerAndMidpointTables) {
  ViewTablesInit();
  // Three u, v pairs: (0,0), (31,0), (0,31). Row 1 holds the opposite half of the 32-texel square.
  const int32_t first[6] = {0, 0, 31, 0, 0, 31};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(TexCornerTable[0][k], first[k]);
  const int32_t second[6] = {31, 31, 0, 31, 31, 0};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(TexCornerTable[1][k], second[k]);
  // Swap bit 3 exchanges the first two corners.
  EXPECT_EQ(TexCornerTable[8][0], 31);
  EXPECT_EQ(TexCornerTable[8][2], 0);
  const int32_t mid0[4] = {-1, 1, 2, 3}, mid1[4] = {-1, 2, 1, 3}, mid3[4] = {-1, 3, 1, 2};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(MidpointTable[0][k], mid0[k]);
    EXPECT_EQ(MidpointTable[1][k], mid1[k]);
    EXPECT_EQ(MidpointTable[3][k], mid3[k]);
  }
  EXPECT_EQ(LightCurve[0], 9);
  EXPECT_EQ(LightCurve[255], 222);
  EXPECT_EQ(ReciprocalTable[32768 + 2], 32768);
}

TEST(ViewHaze, ObjectHazeLevel) {
  ViewSetHaze(0, 0);
  // Camera and object both inside the band: the whole distance counts.
  EXPECT_EQ(ObjectHazeLevel(100, 100, 51200, 0), 100);
  // Half the height range in the band: half the distance.
  EXPECT_EQ(ObjectHazeLevel(0, 32768, 51200, 0), 50);
  EXPECT_EQ(ObjectHazeLevel(0, 0, INT32_MAX, 0), 991);
  ViewSetHaze(1 << 20, 2048);
  // With the band moved far away, only the horizontal term remains: (10240 >> 10) x 2048 >> 11 =
  // 10.
  EXPECT_EQ(ObjectHazeLevel(0, 0, 0, 10240), 10);
  ViewSetHaze(0, 0);
}

int32_t GroundAt100(int32_t, int32_t, int32_t) { return 100; }
int g_drawn = 0;
void CountDraw(Task*) { ++g_drawn; }

TEST(ViewDraw, CameraAtTheSurfaceFillsTheWindow) {
  ViewState v = NewView();
  v.position = {0, 0, 100};  // world z points down: at the ground
  std::vector<uint16_t> px(64 * 48, 0x1234);
  ViewFrame f{px.data(), 64, 64, 48, k565};
  ViewSetHeightSource(&GroundAt100);
  int32_t before = ViewFrameCount();
  ViewDrawFrame(&v, f);
  const uint16_t want = (32 >> 3) << 11 | (32 >> 2) << 5 | (64 >> 3);
  EXPECT_EQ(px[0], want);
  EXPECT_EQ(px.back(), want);
  // This fill leaves the flag clear, unlike the layer band's fill, which sets it.
  EXPECT_EQ(v.filled, 0);
  EXPECT_EQ(ViewGetCamera(), nullptr);
  EXPECT_EQ(ViewFrameCount(), before + 1);
  // One unit above the ground there is no fill.
  std::fill(px.begin(), px.end(), 0x1234);
  v.position.z = 99;
  ViewDrawFrame(&v, f);
  EXPECT_EQ(px[0], 0x1234);
  ViewSetHeightSource(nullptr);
}

TEST(ViewDraw, CollectSortsByDepthAndKeys) {
  TaskPoolInit();
  SchedulerReset();
  Task* near = TaskCreate(nullptr, nullptr, 10, 0);
  Task* far = TaskCreate(nullptr, nullptr, 9, 0);
  // Keys of this size outweigh depth: the positive one sorts ahead of the farthest object, the
  // negative one behind the nearest.
  Task* keyed = TaskCreate(nullptr, nullptr, 8, (1 << 30) + 100);
  Task* last = TaskCreate(nullptr, nullptr, 7, -(1 << 30));
  Task* nodraw = TaskCreate(nullptr, nullptr, 6, 0);
  for (Task* t : {near, far, keyed, last}) t->draw = &CountDraw;
  near->position = {0, 0, 0};
  far->position = {0, 0, 0};
  near->position.x = 5;   // forward is +z with the identity pose
  far->position.z = 5000;
  near->position.z = 50;
  near->radius = 10.6;
  (void)nodraw;
  TaskRunFrame();  // rebuilds the lists
  ViewState v = NewView();
  g_drawn = 0;
  std::vector<uint16_t> px(32 * 24, 0);
  ViewFrame f{px.data(), 32, 32, 24, k565};
  v.nightVision = 1;
  ViewDrawFrame(&v, f);
  ASSERT_EQ(DrawListCount, 4);
  EXPECT_EQ(DrawList[0].task, keyed);
  EXPECT_EQ(DrawList[1].task, far);
  EXPECT_EQ(DrawList[2].task, near);
  // The radius 10.6 counts as 10; subtracting it unrounded would leave 39.4. The sideways offset
  // of 5 adds nothing to the depth.
  EXPECT_EQ(DrawList[2].depth, 40);  // 50 less the radius
  EXPECT_EQ(DrawList[3].task, last);
  EXPECT_EQ(keyed->drawLevel, 1023);
  EXPECT_EQ(near->drawLevel, 1023);
  EXPECT_EQ(g_drawn, 4);  // every entry drawn once with no bucket items
  TaskPoolInit();
}

}  // namespace
