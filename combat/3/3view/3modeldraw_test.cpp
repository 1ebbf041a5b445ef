#include "3view/3modeldraw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "1tex/1tex.h"
#include "3colour/3colour.h"
#include "3view/3view.h"

namespace {

const PixelFormat k565{5, 6, 5, 11, 5, 0, {0, 0}};

// Two boxes side by side along x (model units), each its own run, split by a
// plane between them whose normal points to the first (side A).
std::unique_ptr<PboMesh> TwoBoxMesh(int32_t radius = 300) {
  PboDescription d;
  d.radius = radius;
  std::strcpy(d.name, "TWOBOX");
  auto box = [&](int16_t x0) {
    const int base = int(d.vertices.size());
    for (int k = 0; k < 8; ++k)
      d.vertices.push_back({int16_t(x0 + (k & 1 ? 100 : 0)), int16_t(k & 2 ? 100 : -100),
                            int16_t(k & 4 ? 100 : -100), 0});
    for (int k = 0; k < 8; ++k) d.normals.push_back({0, 0, -16384, 0});
    const int quads[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1},
                             {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    for (const auto& q : quads)
      for (int t = 0; t < 2; ++t) {
        RasterFace f{};
        const int c[3] = {q[0], q[1 + t], q[2 + t]};
        for (int k = 0; k < 3; ++k)
          f.corner[k] = {uint16_t(base + c[k]), uint16_t(base + c[k]), 0, 0};
        d.faces.push_back(f);
      }
  };
  box(-200);
  box(100);
  PboBspNode root{};
  root.point[0] = 0;
  root.normal[0] = -1;  // towards the first box
  root.count[0] = 12, root.index[0] = 0;
  root.count[1] = 12, root.index[1] = 12;
  d.nodes.push_back(root);
  d.parts.push_back({});
  std::vector<uint8_t> bytes = PboWrite(d);
  std::string error;
  auto mesh = PboParse(bytes.data(), bytes.size(), &error);
  EXPECT_TRUE(mesh) << error;
  return mesh;
}

struct FaceRun {
  const RasterFace* meshFaces;
  int32_t first, count;
};
std::vector<FaceRun> g_runs;
void Capture(const RasterFace* first, const RasterFace* meshFaces, int32_t count, const uint8_t*) {
  g_runs.push_back({meshFaces, int32_t(first - meshFaces), count});
}

// The draw callback of the test tasks: whatever the test set.
std::function<void(Task*)> g_draw;
void DrawHook(Task* t) { g_draw(t); }

class ModelDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TaskPoolInit();
    ColourInstallHooks();
    ViewSetHeightSource([](int32_t, int32_t, int32_t) { return int32_t(1 << 30); });
    RasterSetGlideDrawFaces(&Capture);
    g_runs.clear();
    pixels_.assign(size_t(kWidth) * kHeight, 0);
    page_.assign(65536, 2);
    block_.pageBase = page_.data();
    mesh_ = TwoBoxMesh();
    model_ = Model(mesh_.get());
    Task t{};
    ViewTaskInit(&t);
    view_ = *static_cast<ViewState*>(t.data);
    ViewTaskDestroy(&t);
  }
  void TearDown() override {
    RasterGlideActive = 0;
    RasterSetGlideDrawFaces(nullptr);
    ViewSetHeightSource(nullptr);
    TaskSetRendererHooks(nullptr);
    TaskPoolInit();
  }
  ModelRecord Model(PboMesh* mesh) {
    ModelRecord m{};
    m.levels = 1;
    m.refs = 1;
    m.mesh[0] = mesh;
    m.texBlock[0] = &block_;
    m.texSetKind = 1;
    return m;
  }
  // One frame with a task at `position` whose draw callback is `draw`.
  // The task sorts with the far objects, which the world pass draws before
  // the buckets also when the 3D card draws the rest (the capture).
  void Frame(const Vec& position, std::function<void(Task*)> draw, const Matrix* pose = nullptr) {
    g_draw = std::move(draw);
    Task* t = TaskCreate(nullptr, nullptr, 100, (1 << 30) + 100000);
    t->draw = &DrawHook;
    t->position = position;
    t->model = &model_;
    MatIdentity(t->orientation);
    if (pose) t->orientation = *pose;
    ViewFrame f{pixels_.data(), kWidth, kWidth, kHeight, k565};
    ViewDrawFrame(&view_, f);
    TaskEnd(t);
  }
  void DrawAt(const Vec& position) {
    Frame(position, [](Task* t) { TaskDrawModel(t); });
  }

  static constexpr int kWidth = 320, kHeight = 200;
  std::vector<uint16_t> pixels_;
  std::vector<uint8_t> page_;
  TexBlock block_{};
  std::unique_ptr<PboMesh> mesh_;
  ModelRecord model_{};
  ViewState view_{};
};

TEST_F(ModelDrawTest, DrawsWhatTheViewCanSee) {
  struct Case {
    const char* what;
    Vec position;
    bool drawn;
  } cases[] = {
      {"ahead", {0, 0, 2000}, true},
      {"at the camera", {0, 0, 0}, false},
      {"sphere just behind (z + r = 0)", {0, 0, -300}, false},
      {"partly behind, sphere still in front", {0, 0, -299}, true},
      {"far off to the right", {5000, 0, 2000}, false},
      {"far below", {0, -5000, 2000}, false},
  };
  RasterGlideActive = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_runs.clear();
    DrawAt(c.position);
    EXPECT_EQ(!g_runs.empty(), c.drawn);
  }
}

TEST_F(ModelDrawTest, ProjectsVerticesIntoTheWindow) {
  DrawAt({0, 0, 2000});
  // Vertex 1 of the first box: (-100, -100, -100) in model units, 1900 ahead.
  const double scale = ViewProjection.scaleX;
  EXPECT_FLOAT_EQ(VertexDepthTable[1], 1900.0f);
  EXPECT_EQ(ProjectedVertexTable[1].x, (kWidth - 1) / 2 + std::lround(-100 * scale / 1900));
  EXPECT_EQ(ProjectedVertexTable[1].y,
            (kHeight - 1) / 2 + std::lround(100 * ViewProjection.scaleY / 1900));
  // A vertex at depth 4 or nearer is not projected.
  DrawAt({0, 0, 104});
  EXPECT_FLOAT_EQ(VertexDepthTable[0], 4.0f);
  EXPECT_EQ(ProjectedVertexTable[0].y, kVertexNotProjected);
  EXPECT_NE(ProjectedVertexTable[4].y, kVertexNotProjected);  // depth 204
}

TEST_F(ModelDrawTest, EightAtATimeProjectsAsOneAtATime) {
  // Vertices 0..7 go through the eight-wide pass, 8..15 again and 16..18 one
  // at a time: the same vertex gives the same depth and place in each.
  const PboVertex kinds[8] = {{0, 0, 0, 0},          {-100, 37, 12, 0},   {0, 0, -1996, 0},
                              {0, 0, -2000, 0},      {30000, 0, -1999, 0}, {-1, 1, 5, 0},
                              {32767, -32768, 0, 0}, {5, -7, -1990, 0}};
  PboDescription d;
  d.radius = 300;
  for (int i = 0; i < 19; ++i) {
    d.vertices.push_back(kinds[i % 8]);
    d.normals.push_back({0, 0, -16384, 0});
  }
  RasterFace f{};
  f.corner[1] = {1, 1, 0, 0};
  f.corner[2] = {2, 2, 0, 0};
  d.faces.push_back(f);
  PboBspNode root{};
  root.count[0] = root.count[1] = 1;
  d.nodes.push_back(root);
  d.parts.push_back({});
  std::vector<uint8_t> bytes = PboWrite(d);
  std::string error;
  std::unique_ptr<PboMesh> mesh = PboParse(bytes.data(), bytes.size(), &error);
  ASSERT_TRUE(mesh) << error;
  model_ = Model(mesh.get());
  DrawAt({0, 0, 2000});
  int projected = 0;
  for (int i = 8; i < 19; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(VertexDepthTable[i], VertexDepthTable[i % 8]);
    EXPECT_EQ(ProjectedVertexTable[i].x, ProjectedVertexTable[i % 8].x);
    EXPECT_EQ(ProjectedVertexTable[i].y, ProjectedVertexTable[i % 8].y);
    projected += ProjectedVertexTable[i].y != kVertexNotProjected;
  }
  EXPECT_GT(projected, 3);
  EXPECT_LT(projected, 11);  // the near ones and the far-off one are not
}

TEST_F(ModelDrawTest, PicksTheFirstLevelItsSizeReaches) {
  auto far = TwoBoxMesh();
  model_.levels = 2;
  model_.mesh[1] = far.get();
  model_.texBlock[1] = &block_;
  RasterGlideActive = 1;
  // Size at 2000: 300 x scale / 2000 x 0.25 (object detail 0) = about 9 pixels.
  for (int32_t threshold : {5, 20, 10000}) {
    SCOPED_TRACE(threshold);
    model_.threshold[0] = threshold;
    g_runs.clear();
    DrawAt({0, 0, 2000});
    ASSERT_EQ(g_runs.size(), 2u);
    EXPECT_EQ(g_runs[0].meshFaces, (threshold <= 9 ? mesh_ : far)->faces);
  }
  model_.threshold[1] = 20;  // neither level: nothing
  g_runs.clear();
  DrawAt({0, 0, 2000});
  EXPECT_TRUE(g_runs.empty());
}

TEST_F(ModelDrawTest, WalksTheFarSideFirst) {
  RasterGlideActive = 1;
  struct Case {
    const char* what;
    double x;
    int32_t firstRun;
  } cases[] = {
      {"camera on the first box's side: the second first", 3000, 12},
      {"camera on the second box's side: the first first", -3000, 0},
      {"camera on the plane: side B first", 0, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_runs.clear();
    // The model sits to the side of the camera's line so that the camera
    // lies on one side of the split plane x = 0.
    DrawAt({c.x, 0, 6000});
    ASSERT_EQ(g_runs.size(), 2u);
    EXPECT_EQ(g_runs[0].first, c.firstRun);
  }
}

TEST_F(ModelDrawTest, DamagedMeshIsNotDrawnAndSaidOnce) {
  struct Case {
    const char* what;
    void (*damage)(PboMesh&);
    const char* said;
  } cases[] = {
      {"a partition cycle",
       [](PboMesh& m) {
         m.nodes.push_back(m.nodes[0]);
         m.nodes[0].count[0] = 0, m.nodes[0].index[0] = 1;
         m.nodes[1].count[0] = 0, m.nodes[1].index[0] = 0;
         m.nodeCount = 2;
       },
       "met twice"},
      {"a child past the nodes", [](PboMesh& m) { m.nodes[0].count[1] = 0, m.nodes[0].index[1] = 7; },
       "partition child 7 of 1"},
      {"a face using vertex 5000", [](PboMesh& m) { m.faces[3].corner[1].vertex = 5000; },
       "face uses vertex 5000 of 16"},
      {"a run past the faces", [](PboMesh& m) { m.nodes[0].count[1] = 40; }, "face run"},
  };
  RasterGlideActive = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto damaged = TwoBoxMesh();
    std::snprintf(damaged->name, sizeof damaged->name, "BAD%d", int(&c - cases));
    c.damage(*damaged);
    ModelRecord bad = Model(damaged.get());
    testing::internal::CaptureStderr();
    g_runs.clear();
    // The damaged model twice and a good one after it: the good one draws.
    Frame({0, 0, 2000}, [&](Task* t) {
      ModelDraw(t, &bad, t->orientation, t->position, 0, nullptr);
      ModelDraw(t, &bad, t->orientation, t->position, 0, nullptr);
      ModelDraw(t, &model_, t->orientation, t->position, 0, nullptr);
    });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.said), std::string::npos) << err;
    EXPECT_EQ(err.find(c.said), err.rfind(c.said)) << "said more than once: " << err;
    ASSERT_GE(g_runs.size(), 2u);
    EXPECT_EQ(g_runs.back().meshFaces, mesh_->faces);
  }
}

TEST(ModelLight, HighlightNearTheMirrorDirection) {
  ViewTablesInit();
  const PboNormal n{0, 0, 16384, 0};
  const int32_t l[3] = {0, 0, 100};
  const int32_t base = LightCurve[100];
  struct Case {
    int32_t h;
    int32_t want;
  } cases[] = {
      {244, base},
      {245, std::clamp(base + 12 * 245 - 2940, 0, 239)},  // adds 0
      {256, std::clamp(base + 132, 0, 239)},
  };
  for (const Case& c : cases) {
    const int32_t hv[3] = {0, 0, c.h};
    EXPECT_EQ(ModelNormalLight(n, l, hv), c.want) << c.h;
  }
  const int32_t away[3] = {0, 0, -200};
  EXPECT_EQ(ModelNormalLight(n, away, away), LightCurve[0]);  // facing away: the darkest
}

TEST_F(ModelDrawTest, AttachmentsAroundTheBody) {
  auto slotMesh = TwoBoxMesh();
  ModelRecord slotModel = Model(slotMesh.get());
  AttachList list{};
  AttachListAlloc(&list, 3);
  // Slot 0 above the body (model y up), slot 1 below, slot 2 not shown.
  list.slots[0] = {{0, 500, 0}, {0, 0, 0}, {}, 0, 1, 1, &slotModel};
  list.slots[1] = {{0, -500, 0}, {0, 0, 0}, {}, 0, 1, 1, &slotModel};
  list.slots[2] = {{0, 0, 0}, {0, 0, 0}, {}, 0, 1, 0, &slotModel};
  for (auto& s : std::vector<AttachSlot*>{&list.slots[0], &list.slots[1], &list.slots[2]})
    MatIdentity(s->orientation);
  RasterGlideActive = 1;
  auto order = [&] {
    std::string o;
    for (const FaceRun& r : g_runs)
      if (r.first == 0) o += r.meshFaces == mesh_->faces ? "B" : "s";
    return o;
  };
  g_runs.clear();
  Frame({0, 0, 3000}, [&](Task* t) { PlaneDrawAttached(t, &list, &model_, 0, nullptr); });
  EXPECT_EQ(order(), "Bss");
  // The body's up axis points back at the camera (t = -1): the slot on the
  // far side (slot 1, below) first, then the body, then the near one.
  Matrix facing{};
  facing.m[0][0] = 1, facing.m[1][2] = -1, facing.m[2][1] = 1;
  g_runs.clear();
  Frame({0, 0, 3000}, [&](Task* t) { ModelDrawAttached(t, &list, &model_, 0, nullptr); },
        &facing);
  EXPECT_EQ(order(), "sBs");
  // Told apart: slot 1's model drawn first.
  list.slots[1].model = &model_;
  g_runs.clear();
  Frame({0, 0, 3000}, [&](Task* t) { ModelDrawAttached(t, &list, &model_, 0, nullptr); },
        &facing);
  EXPECT_EQ(order(), "BBs");
  list.slots[1].model = &slotModel;
  // A light on the far side is drawn after the body all the same (it has no
  // depth: drawn first, the body would paint over it).
  static std::string* lightOrder;
  std::string o;
  lightOrder = &o;
  ModelSetLightPointDraw([](const Vec&, int32_t colour) {
    *lightOrder += "L" + std::to_string(colour) + "@" + std::to_string(g_runs.size());
  });
  list.slots[1].kind = -4;
  g_runs.clear();
  Frame({0, 0, 3000}, [&](Task* t) { ModelDrawAttached(t, &list, &model_, 0, nullptr); },
        &facing);
  ModelSetLightPointDraw(nullptr);
  EXPECT_EQ(order(), "Bs");
  // Colour entry 12, once every run is drawn.
  EXPECT_EQ(o, "L12@" + std::to_string(g_runs.size()));
  list.slots[1].kind = 0;
  // The slots' models are released with the list.
  slotModel.refs = 4;
  AttachListFree(&list);
  EXPECT_EQ(list.slots, nullptr);
  EXPECT_EQ(slotModel.refs, 1);
}

TEST(AttachLists, FreeingFreeSlotsOnlyFreesTheArray) {
  AttachList list{};
  AttachListAlloc(&list, 2);
  ASSERT_NE(list.slots, nullptr);
  EXPECT_EQ(list.slots[0].attached, 0);
  EXPECT_EQ(list.slots[1].model, nullptr);
  AttachListFree(&list);
  EXPECT_EQ(list.slots, nullptr);
}

TEST(ModelDamage, FalloffOfABlast) {
  PboMesh mesh{};
  mesh.radius = 1000;
  ModelRecord model{};
  model.levels = 1;
  model.mesh[0] = &mesh;
  Task task{};
  task.model = &model;
  MatIdentity(task.orientation);
  const float centre[3] = {0, 0, 0};
  // Near the centre of a strong blast: a positive factor.
  EXPECT_GT(DamageFalloff(&task, centre, {100, 0, 0}, 1000), 0.0);
  // m = (dist - 0.6 x 1000) / (1.5 x 100) >= 1: nothing.
  EXPECT_EQ(DamageFalloff(&task, centre, {750, 0, 0}, 100), 0.0);
  // A part on or outside the radius keeps a finite factor.
  const float outside[3] = {1500, 0, 0};
  const double f = DamageFalloff(&task, outside, {1500, 0, 0}, 1000);
  EXPECT_TRUE(std::isfinite(f));
  EXPECT_GE(f, 0.0);
}

TEST(ModelDamage, LightsClearZeroesTheWholeBlock) {
  struct {
    double block[kModelPartValues];
    double after;
  } r;
  for (double& v : r.block) v = 0.75;
  r.after = 0.75;
  ModelLightsClear(r.block);
  for (int i = 0; i < kModelPartValues; ++i) EXPECT_EQ(r.block[i], 0.0) << i;
  EXPECT_EQ(r.after, 0.75);  // nothing past the block
}

TEST_F(ModelDrawTest, FilledViewDrawsNoModels) {
  // The camera under the ground: the view fills the window and draws no model.
  ViewSetHeightSource([](int32_t, int32_t, int32_t) { return int32_t(-100); });
  RasterGlideActive = 1;
  DrawAt({0, 0, 2000});
  EXPECT_TRUE(g_runs.empty());
}

}  // namespace
