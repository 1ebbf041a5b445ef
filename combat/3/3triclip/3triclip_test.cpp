/*
 * Checks how close-range faces are dropped, passed whole or split, by giving the clipper tiny
 * meshes and looking at the pieces it leaves in ClippedFaces. The fixture stands in for the mesh
 * drawer: it builds a mesh, projects its vertices and fills TriClipCtx. That context is global, so
 * a test that needs another threshold changes it after Make and before the call. Two tests hand
 * corners straight to TriangleSubdivide to reach cases a whole face would hide.
 */
#include "3triclip/3triclip.h"

#include <gtest/gtest.h>

#include "1model/1tex_none.h"

namespace {

// Sized to the clipper's full table, not to the mesh, because midpoints made by splitting take
// entries after the mesh's own vertices.
ProjectedVertex g_projected[kClipTableSize];
float g_depth[kClipTableSize];
uint16_t g_light[kClipTableSize];

// A mesh in view space (identity transform), projected as the drawer does.
class TriClip : public ::testing::Test {
 protected:
  void Make(const std::vector<std::array<int16_t, 3>>& vertices,
            const std::vector<std::array<uint16_t, 3>>& faces, uint8_t flags = 0) {
    PboDescription d;
    for (auto& v : vertices) d.vertices.push_back({v[0], v[1], v[2], 0});
    d.normals.resize(d.vertices.size());
    for (auto& f : faces) {
      RasterFace r{};
      for (int k = 0; k < 3; ++k) r.corner[k] = {f[size_t(k)], f[size_t(k)], int16_t(10 * k), 0};
      r.page = 5;
      r.flags = flags;
      d.faces.push_back(r);
    }
    // Both sides hold a face run, so the root has no child nodes. The tests call the clipper
    // directly and never walk this tree.
    PboBspNode n{};
    n.count[0] = n.count[1] = 1;
    d.nodes.push_back(n);
    std::vector<uint8_t> bytes = PboWrite(d);
    // A second Make in the same test frees the earlier mesh here, so the context, which only
    // borrows the pointer, is refilled below.
    mesh_ = PboParse(bytes.data(), bytes.size(), nullptr);
    ASSERT_TRUE(mesh_);
    TriClipContext& c = TriClipCtx;
    c = TriClipContext{};
    c.mesh = mesh_.get();
    c.matrix[0] = c.matrix[4] = c.matrix[8] = 1;
    c.centreX = 160;
    c.centreY = 100;
    c.maxX = 319;
    c.maxY = 199;
    c.projected = g_projected;
    c.depth = g_depth;
    c.light = g_light;
    c.threshold = 0.25;
    for (int i = 0; i < mesh_->vertexCount; ++i) {
      const PboVertex& v = mesh_->vertices[i];
      g_depth[i] = float(v.z);
      g_light[i] = uint16_t(100 + i);
      // The near limit is inclusive, as in the drawer: a vertex at exactly z = 4 gets the marker
      // in y and its x is not written.
      if (v.z <= 4) {
        g_projected[i].y = kVertexNotProjected;
      } else {
        g_projected[i].x = int16_t(int32_t(c.centreX + double(v.x) / v.z));
        g_projected[i].y = int16_t(int32_t(c.centreY - double(v.y) / v.z));
      }
    }
  }
  std::unique_ptr<PboMesh> mesh_;
};

TEST(TriClipMath, DepthSpreadAndProjection) {
  // A corner nearer than 16 gives a flat 10.0, not the true ratio of about 11.6. At 16 the ratio
  // counts again, and 25, 20, 22 give (25 - 20) / 20 = 0.25.
  EXPECT_EQ(DepthSpreadRatio(15.9, 100, 200), 10.0);
  EXPECT_EQ(DepthSpreadRatio(25, 20, 22), 0.25);
  EXPECT_EQ(DepthSpreadRatio(16, 16, 16), 0.0);
  TriClipCtx = TriClipContext{};
  TriClipCtx.centreX = 160, TriClipCtx.centreY = 100, TriClipCtx.maxX = 319, TriClipCtx.maxY = 199;
  ClipVertex v{};
  // On the near plane the sides follow the signs of x and y: 5 / 4 would put the point well inside
  // the screen, yet the right flag is set.
  v.x = 5, v.y = -1, v.z = 4.0;
  v.screenX = 77;
  ClipVertexProject(v);
  EXPECT_EQ(v.clip, kClipNear | kClipRight | kClipBottom);
  EXPECT_EQ(v.screenY, -32768.0);
  EXPECT_EQ(v.screenX, 77);  // left as it was
  v = ClipVertex{};
  // Lands at 160 - 200 = -40 and 100 - 200 = -100, past the left and top edges.
  v.x = -2000, v.y = 2000, v.z = 10;
  ClipVertexProject(v);
  EXPECT_EQ(v.clip, kClipLeft | kClipTop);
  // The flags from the previous call are still in v, so a result of 0 shows they are replaced, not
  // added to.
  v.x = 0, v.y = 0;
  ClipVertexProject(v);
  EXPECT_EQ(v.clip, 0);
  EXPECT_EQ(v.screenX, 160);
}

// Front-facing on the screen: corners clockwise with y down.
TEST_F(TriClip, SpreadAtTheThresholdIsWrittenWhole) {
  // Depths 20, 25 and 22 give a spread of exactly 0.25, the threshold set by Make, so equality
  // does not split.
  Make({{-200, 200, 20}, {0, -250, 25}, {220, 220, 22}}, {{0, 1, 2}});
  ASSERT_EQ(TriangleClipDraw(0, 1), 1);
  EXPECT_EQ(ClippedFaces[0].flags, 0);
  EXPECT_EQ(ClippedFaces[0].corner[2].vertex, 2);
  // Just below the spread it is split; every piece carries 0x80 and the page.
  TriClipCtx.threshold = 0.24;
  int32_t n = TriangleClipDraw(0, 1);
  // One split into quarters gives four pieces; more means that fillers or deeper splits were
  // written as well.
  ASSERT_GT(n, 4);
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(ClippedFaces[i].flags, 0x80);
    EXPECT_EQ(ClippedFaces[i].page, 5);
    for (const FaceCorner& c : ClippedFaces[i].corner)
      EXPECT_NE(g_projected[c.vertex].y, kVertexNotProjected);
  }
}

TEST_F(TriClip, FillersNeedASpreadBelowTheThresholdSubTrianglesNot) {
  Make({{-200, 200, 100}, {0, -250, 100}, {220, 220, 100}}, {{0, 1, 2}});
  ClipVertex v[3];
  for (int k = 0; k < 3; ++k) {
    const PboVertex& p = mesh_->vertices[k];
    v[k] = ClipVertex{};
    v[k].x = p.x, v[k].y = p.y, v[k].z = p.z;
    v[k].projIndex = k;
    ClipVertexProject(v[k]);
  }
  // Spread 0 everywhere: at T 0 the fillers (0 < 0) are not written, the four
  // sub-triangles (0 <= 0) are.
  TriClipCtx.threshold = 0.0;
  // The call splits without first testing the face's own spread. The 7 below is these four plus
  // three fillers.
  EXPECT_EQ(TriangleSubdivide(v[0], v[1], v[2], 0, 1, 0), 4);
  TriClipCtx.threshold = 0.001;
  EXPECT_EQ(TriangleSubdivide(v[0], v[1], v[2], 0, 1, 0), 7);
}

TEST_F(TriClip, FacingSidesAndSpecialFaces) {
  // 0-1-2 front, 0-2-1 back, 3-4-5 wholly left, 6-7-8 straddling the top-left corner.
  Make({{-200, 200, 20}, {0, -250, 20}, {220, 220, 20},
        {-9000, 0, 20}, {-8000, 100, 20}, {-8500, -100, 20},
        {-3500, 1500, 20}, {1000, 3000, 20}, {-2000, -1000, 20}},
       {{0, 1, 2}, {0, 2, 1}, {3, 4, 5}, {6, 8, 7}});
  // The straddling face survives because its corners, at about (-15, 25), (210, -50) and (60,
  // 150), share no outer side.
  ASSERT_EQ(TriangleClipDraw(0, 4), 2);
  // Tells the front face from its reversed twin, which has vertex 2 in this place.
  EXPECT_EQ(ClippedFaces[0].corner[1].vertex, 1);
  EXPECT_EQ(ClippedFaces[1].corner[0].vertex, 6);
  // Edge-on (S = 0) is dropped too.
  Make({{-200, 0, 20}, {0, 0, 20}, {200, 0, 20}}, {{0, 1, 2}});
  EXPECT_EQ(TriangleClipDraw(0, 1), 0);
  // A translucent back face is written unchanged; with a corner that could not
  // be projected it is dropped, never split.
  Make({{-200, 200, 20}, {0, -250, 20}, {220, 220, 20}, {0, 0, 2}}, {{0, 2, 1}, {0, 3, 1}}, 0x01);
  ASSERT_EQ(TriangleClipDraw(0, 2), 1);
  EXPECT_EQ(ClippedFaces[0].flags, 0x01);
  EXPECT_EQ(ClippedFaces[0].corner[1].vertex, 2);
}

TEST_F(TriClip, NearCornersAreSplitAndNeverDrawn) {
  Make({{-200, 200, 40}, {0, -30, 2}, {220, 220, 40}}, {{0, 1, 2}});
  int32_t n = TriangleClipDraw(0, 1);
  ASSERT_GT(n, 0);
  for (int i = 0; i < n; ++i)
    for (const FaceCorner& c : ClippedFaces[i].corner) {
      // Vertex 1 lies at z = 2, so no piece may still name it.
      EXPECT_NE(c.vertex, 1);
      EXPECT_NE(g_projected[c.vertex].y, kVertexNotProjected);
    }
}

TEST_F(TriClip, MidpointsFarOffScreenStayUnprojected) {
  Make({{-200, 200, 20}, {220, 220, 20}, {0, -250, 20}}, {{0, 1, 2}});
  ClipVertex a{}, b{}, c{};
  a.x = -2000000, a.y = 0, a.z = 10;
  b.x = -2000000, b.y = 100, b.z = 10;
  c.x = 0, c.y = 0, c.z = 10;
  for (ClipVertex* v : {&a, &b, &c}) ClipVertexProject(*v);
  TriangleClipDraw(0, 0);  // resets the allocation counters to the mesh's
  // The mesh has vertices 0 to 2, so the first midpoint takes entry 3. The recognisable values
  // show that only y is overwritten with the marker.
  g_projected[3] = {123, 45};
  TriangleSubdivide(a, b, c, 0, 1, 4);
  // M0 = mid(a, b) lies at screen x -199,840: not squeezed into 16 bits.
  EXPECT_EQ(g_projected[3].y, kVertexNotProjected);
  EXPECT_EQ(g_projected[3].x, 123);
}

TEST_F(TriClip, ARunStopsAtTheBufferSize) {
  std::vector<std::array<uint16_t, 3>> faces(3100, {0, 1, 2});
  Make({{-200, 200, 20}, {0, -250, 20}, {220, 220, 20}}, faces);
  EXPECT_EQ(TriangleClipDraw(0, 3100), kClippedFacesMax);
  // Split pieces stop there too.
  Make({{-200, 200, 20}, {0, -250, 20}, {220, 220, 400}}, faces);
  // Depths 20, 20 and 400 spread by 19, so each face is split and the buffer fills partway through
  // the run.
  TriClipCtx.threshold = 0.0;
  EXPECT_EQ(TriangleClipDraw(0, 3100), kClippedFacesMax);
}

}  // namespace
