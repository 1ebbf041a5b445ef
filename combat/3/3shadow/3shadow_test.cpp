/*
 * Drives shadows through the real scheduler and view code, with a fake clock, constant ground
 * heights and a hand-built square model. Each test creates a parent with an attached shadow, runs
 * a frame so that the shadow finds its layer, then draws and inspects samples, counters, pixels or
 * card calls. Run has to come before Draw, because a shadow that has not run yet draws nothing.
 * The model belongs to the fixture, so it is detached from the shadow before the task is
 * destroyed.
 */
#include "3shadow/3shadow.h"

#include "0glide/0glide.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "0vga/0vga.h"
#include "1model/1model.h"
#include "1model/1pbo.h"
#include "3colour/3colour.h"
#include "3raster/3raster.h"
#include "3view/3view.h"

namespace {

// Time moves only when the scheduler's sleep callback adds to it, so the tests do not depend on
// the real clock.
uint32_t g_now = 0;
int g_samples = 0;
int32_t g_heights[4] = {0, 0, 0, 0};  // by layer

constexpr PixelFormat k565{5, 6, 5, 11, 5, 0, {0, 0}};

void ParentDraw(Task* t) {
  // The shadow task has no draw callback of its own, so the parent's has to draw it.
  if (Task* s = ShadowFind(t)) ShadowDraw(s);
}

class Shadows : public ::testing::Test {
 protected:
  void SetUp() override {
    TaskPoolInit();
    // Every tick is on time, so that every tick draws.
    SchedSetClock([] { return g_now; }, [](uint32_t ms) { g_now += ms; });
    SchedulerReset();
    ColourInstallHooks();
    ViewSetHeightSource([](int32_t, int32_t, int32_t) { return int32_t(1 << 30); });
    g_samples = 0;
    for (int32_t& h : g_heights) h = kWorldNoTerrainForTest;
    // Layer 0 lies at 10000, above every parent's z in these tests, so the search finds ground
    // there when the higher layers fail.
    g_heights[0] = 10000;
    ShadowGround ground{};
    ground.layerKind = [](int32_t) { return int32_t(1); };
    ground.heightAt = [](int32_t, int32_t, int32_t layer) { return g_heights[layer]; };
    ground.sampleAt = [](int32_t, int32_t, int32_t layer) {
      ++g_samples;
      return g_heights[layer];
    };
    ShadowSetGround(&ground);
    ShadowsInit();
    ShadowSetTransparent(0);
    pixels_.assign(size_t(kWidth) * kHeight, 0);
    // The view state is set up on a temporary task and copied out, so no view task has to stay in
    // the pool.
    Task t{};
    ViewTaskInit(&t);
    view_ = *static_cast<ViewState*>(t.data);
    ViewTaskDestroy(&t);
    // Straight down from the origin: x right, y up the screen.
    SchedSetPaused(false);
    Run();
  }
  void TearDown() override {
    for (int i = 0; i < TaskLists.count; ++i) {
      Task* t = TaskLists.list[0][i];
      if (!t || t->priority == -1) continue;
      // Otherwise ShadowTaskDestroy would pass the fixture's record to ModelRelease.
      if (t->destroy == &ShadowTaskDestroy) t->model = nullptr;  // the test's own model
      TaskEnd(t);
    }
    Run();
    ShadowSetGround(nullptr);
    ShadowsRelease();
    ViewSetHeightSource(nullptr);
    TaskSetRendererHooks(nullptr);
    TaskPoolInit();
    SchedSetClock(nullptr, nullptr);
  }
  static constexpr int32_t kWorldNoTerrainForTest = 1 << 30;
  static void Run() { TaskRunFrame(); }
  // A square of two faces, 2000 units wide, or the same face twice.
  void MakeMesh(bool overlapping) {
    mesh_ = std::make_unique<PboMesh>();
    vertices_ = {{0, 0, 0, 0}, {2000, 0, 0, 0}, {0, 2000, 0, 0}, {2000, 2000, 0, 0}};
    faces_.assign(2, RasterFace{});
    // Both faces share the diagonal from corner 1 to corner 2 and wind the same way. With
    // overlapping set, the second repeats the first, so its pixels are covered twice.
    const int corners[2][3] = {{0, 1, 2}, {1, 3, 2}};
    for (int f = 0; f < 2; ++f)
      for (int k = 0; k < 3; ++k) faces_[size_t(f)].corner[k].vertex = uint16_t(corners[overlapping ? 0 : f][k]);
    mesh_->vertexCount = 4;
    mesh_->faceCount = 2;
    mesh_->radius = 1500;
    mesh_->vertices = vertices_.data();
    mesh_->faces = faces_.data();
    model_ = ModelRecord{};
    model_.levels = 1;
    model_.mesh[0] = mesh_.get();
  }
  Task* MakeParent(const Vec& at) {
    Task* p = TaskCreate(nullptr, [](Task* t) { t->run = [](Task*) {}; t->draw = &ParentDraw; }, 3000, 0);
    p->position = at;
    MatIdentity(p->orientation);
    Task* s = ShadowAttach(p);
    s->model = &model_;
    return p;
  }
  void Draw() {
    ViewFrame f{pixels_.data(), kWidth, kWidth, kHeight, k565};
    ViewDrawFrame(&view_, f);
  }
  static constexpr int kWidth = 320, kHeight = 200;
  std::vector<uint16_t> pixels_;
  std::vector<PboVertex> vertices_;
  std::vector<RasterFace> faces_;
  std::unique_ptr<PboMesh> mesh_;
  ModelRecord model_{};
  ViewState view_{};
};

TEST_F(Shadows, TheFirstLayerWithGroundNearTheParentTakesTheShadow) {
  MakeMesh(false);
  // With the parent at 5000 the limit is 4900 and must be exceeded. In the first case 4900 fails
  // on layer 3 and 4901 wins on layer 2; in the second 4901 wins on layer 3 at once; in the third
  // both fail and layer 0 takes over.
  struct Case {
    int32_t layer3, layer2, expectedLayer;
  } cases[] = {{5000 - 100, 5000 - 99, 2}, {5000 - 99, 0, 3}, {kWorldNoTerrainForTest, 5000 - 200, 0}};
  for (const Case& c : cases) {
    g_heights[3] = c.layer3;
    g_heights[2] = c.layer2;
    g_heights[1] = kWorldNoTerrainForTest;
    Task* p = MakeParent({100, 200, 5000});
    Run();
    Task* s = ShadowFind(p);
    ASSERT_NE(s, nullptr);
    auto* d = static_cast<ShadowData*>(s->data);
    EXPECT_EQ(d->layer, c.expectedLayer) << c.layer3;
    EXPECT_EQ(s->position.z, g_heights[c.expectedLayer] - 50.0) << c.layer3;
    EXPECT_EQ(s->position.x, 100);
    s->model = nullptr;
    TaskEnd(p);
    Run();
  }
}

TEST_F(Shadows, AShadowOnFlatGroundSamplesOnceUntilItMoves) {
  MakeMesh(false);
  // The square spans 2000 units from its first corner, so a parent at -1000, -1000 centres it on
  // the camera's axis.
  Task* p = MakeParent({-1000, -1000, 9000});
  Draw();
  EXPECT_EQ(g_samples, 0);  // nothing before the shadow's first run
  Run();
  Draw();
  // One sample for each of the four vertices.
  EXPECT_EQ(g_samples, 4);
  EXPECT_GT(RasterCounters.faceD, 0);
  const int32_t drawn = RasterCounters.faceD;
  Run();
  Draw();
  EXPECT_EQ(g_samples, 4);  // flat: no sampling
  EXPECT_EQ(RasterCounters.faceD, drawn);
  p->position.x += 10;
  Run();
  Draw();
  // A move of 10 units clears the flat state, so the four vertices are sampled once more.
  EXPECT_EQ(g_samples, 8);
  ShadowFind(p)->model = nullptr;
}

TEST_F(Shadows, OverlappingTransparentFacesDarkenOnce) {
  MakeMesh(true);
  ShadowSetTransparent(1);
  Light.ambientColour = Rgb8{0, 0, 0};
  MakeParent({-1000, -1000, 9000});
  Run();
  std::fill(pixels_.begin(), pixels_.end(), PackRgb16(200, 200, 200));
  // Drawn twice in one frame: the second call is ignored.
  Draw();
  // The expected colour is one average of black and the background. A second blend would give a
  // third value, which the loop below counts in other.
  const uint16_t once = uint16_t((PackRgb16(0, 0, 0) & ViewProjection.blendMask) +
                                 (PackRgb16(200, 200, 200) & ViewProjection.blendMask)) >> 1;
  int blended = 0, other = 0;
  for (uint16_t px : pixels_) {
    if (px == once) ++blended;
    else if (px != PackRgb16(200, 200, 200)) ++other;
  }
  EXPECT_GT(blended, 100);
  EXPECT_EQ(other, 0);
  for (int i = 0; i < TaskLists.count; ++i)
    if (Task* s = ShadowFind(TaskLists.list[0][i])) s->model = nullptr;
}

TEST_F(Shadows, OnTheCardShadowsAreDrawnThereNotInThePixels) {
  // The first pass expects the opaque silhouette as triangles, the second the blended spans as
  // lines. In both, the pixel buffer must keep its background.
  for (int transparent = 0; transparent < 2; ++transparent) {
    MakeMesh(true);
    ShadowSetTransparent(transparent);
    Task* p = MakeParent({-1000, -1000, 9000});
    Run();
    std::fill(pixels_.begin(), pixels_.end(), PackRgb16(200, 200, 200));
    ASSERT_TRUE(GlideOpen(kWidth, kHeight, false, true));
    GlideLogEnable(true);
    GlideLogClear();
    GlideCountsReset();
    // The card's pass, reduced to drawing every object.
    ViewSetGlideWorldPass([](const WorldPassParams& w) {
      for (int32_t i = 0; i < w.listCount; ++i)
        if (w.list[i].draw) w.list[i].draw(w.list[i].task);
    });
    // The flag is set only around the draw, so the tasks run afterwards and the later tests see
    // the software path again.
    RasterGlideActive = 1;
    Draw();
    RasterGlideActive = 0;
    ViewSetGlideWorldPass(nullptr);
    const GlideCounts c = GlideCountsGet();
    GlideLogEnable(false);
    GlideClose();
    if (transparent)
      EXPECT_GT(c.lines, 0);  // one span line a row
    else
      EXPECT_GT(c.triangles, 0);
    for (uint16_t px : pixels_) ASSERT_EQ(px, PackRgb16(200, 200, 200)) << transparent;
    ShadowFind(p)->model = nullptr;
    TaskEnd(p);
    Run();
  }
}

TEST_F(Shadows, ASpanEdgeNeverWritesPastTheWindowRows) {
  // A face reaching far below the window: the edges are cut to its rows.
  MakeMesh(false);
  // The vertex ends up at y -31000 in the world, so its edges reach well outside the window.
  vertices_[2] = PboVertex{0, -30000, 0, 0};
  ShadowSetTransparent(1);
  MakeParent({-1000, -1000, 9000});
  Run();
  Draw();
  // One record for every window row and two more: y1 - y0 + 3.
  EXPECT_NE(ShadowSpanRow(kHeight + 1), nullptr);
  // With y1 - y0 = 199 there are 202 records, so row 201 is the last and row 202 gives null.
  EXPECT_EQ(ShadowSpanRow(kHeight + 2), nullptr);
  for (int i = 0; i < TaskLists.count; ++i)
    if (Task* s = ShadowFind(TaskLists.list[0][i])) s->model = nullptr;
}

TEST_F(Shadows, ADormantParentKeepsItsShadowWaiting) {
  MakeMesh(false);
  Task* p = MakeParent({0, 0, 5000});
  p->priority = 0;
  Run();
  Task* s = ShadowFind(p);
  EXPECT_EQ(s->run, &ShadowWaitParent);
  // Still 0, because ShadowTaskRun returned before it copied the position.
  EXPECT_EQ(static_cast<ShadowData*>(s->data)->seen, 0);
  p->priority = 3000;
  // The first run pops the waiting state and the second lets ShadowTaskRun do its work.
  Run();
  Run();
  EXPECT_EQ(s->run, &ShadowTaskRun);
  EXPECT_EQ(static_cast<ShadowData*>(s->data)->seen, 1);
  s->model = nullptr;
}

}  // namespace
