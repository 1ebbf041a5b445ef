/*
 * Drops a ground shadow under an object in two separate passes. The task's run callback follows
 * the parent and picks the ground layer, leaving the result in ShadowData. ShadowDraw reads that
 * later, projects the model onto the ground through the shared ProjectedVertexTable and passes the
 * faces to an opaque rasteriser, the card or ShadowFillTransparent. The blended fill collects
 * spans for each row in g_spans first and touches pixels only afterwards, so ShadowDraw has to
 * size that buffer and set the window size before the fill runs.
 */
#include "3shadow/3shadow.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "0vga/0vga.h"
#include "1model/1model.h"
#include "1model/1pbo.h"
#include "2world/2world.h"
#include "3colour/3colour.h"
#include "3dfx/3dfx.h"
#include "3raster/3raster.h"
#include "3view/3view.h"

namespace {

std::vector<ShadowRow> g_spans;
// Holds y1 - y0 + 2 of the view the buffer was built for, one less than the number of records. The
// value -1 matches no view height, so the next ShadowDraw rebuilds the buffer.
int32_t g_spanRows = -1;
int32_t g_transparent = 0;
int32_t g_windowWidth = 0, g_windowHeight = 0;
ShadowGround g_ground{};

// Converting a double outside the int32_t range is undefined in C++, so both ends are clamped
// before the cast.
int32_t Trunc(double v) {
  return v >= 2147483647.0 ? INT32_MAX : v <= -2147483648.0 ? INT32_MIN : int32_t(v);
}

int32_t LayerKind(int32_t layer) {
  if (g_ground.layerKind) return g_ground.layerKind(layer);
  // Without a loaded world the kind is 0, which the layer search in ShadowTaskRun passes over.
  return WorldIsLoaded() ? WorldLayerGet(layer).kind : 0;
}
int32_t HeightAt(int32_t x, int32_t y, int32_t layer) {
  return g_ground.heightAt ? g_ground.heightAt(x, y, layer) : WorldHeightAt(x, y, layer);
}
int32_t SampleAt(int32_t x, int32_t y, int32_t layer) {
  if (g_ground.sampleAt) return g_ground.sampleAt(x, y, layer);
  WorldSample s{};
  WorldSampleAt(&s, x, y, layer, 0, 1);
  return s.height;
}

// Rows above the window are skipped; the rows handed on lie in it.
template <typename Row>
void EdgeRows(int32_t y0, int32_t n, double x, double step, Row row) {
  // The edge is moved along as if the hidden rows had been walked: with y0 = -3 and n = 10, x
  // advances three steps and seven rows remain from row 0.
  if (y0 < 0) {
    const int32_t skip = -y0;
    if (skip >= n) return;
    x += step * skip;
    n -= skip;
    y0 = 0;
  }
  if (y0 > g_windowHeight - 1) return;
  if (y0 + n - 1 > g_windowHeight - 1) n = g_windowHeight - y0;
  for (int32_t i = 0; i < n; ++i, x += step) row(g_spans[size_t(y0 + i)], x);
}

}  // namespace

void ShadowSetGround(const ShadowGround* ground) { g_ground = ground ? *ground : ShadowGround{}; }

ShadowRow* ShadowSpanRow(int32_t row) {
  return row >= 0 && size_t(row) < g_spans.size() ? &g_spans[size_t(row)] : nullptr;
}

Task* ShadowAttach(Task* task) {
  if (!task) return nullptr;
  return TaskCreate(task, &ShadowTaskInit, int16_t(task->priority - 1), 0);
}

void ShadowTaskInit(Task* task) {
  auto* d = new ShadowData{};
  d->lastFrame = -1;
  d->layer = 0;
  d->seen = 0;
  d->cachedPosition = task->position;
  d->flat = 0;
  task->data = d;
  task->run = &ShadowTaskRun;
  task->destroy = &ShadowTaskDestroy;
  task->draw = nullptr;
}

void ShadowTaskDestroy(Task* task) {
  delete static_cast<ShadowData*>(task->data);
  task->data = nullptr;
  // The task gives up its hold on the model here, so a caller that keeps its own model must clear
  // task->model before the task ends.
  if (task->model) ModelRelease(task->model);
  task->model = nullptr;
}

void ShadowWaitParent(Task* task) {
  // Popping brings back ShadowTaskRun, which pushed this state. Until then the shadow's position
  // and layer stay as they were.
  if (task->parent && task->parent->priority != 0) TaskPopState(task);
}

void ShadowTaskRun(Task* task) {
  if (!SchedIsDrawTick()) return;
  auto* d = static_cast<ShadowData*>(task->data);
  Task* parent = task->parent;
  if (!d || !parent) return;
  // 1.
  if (parent->priority == 0) {
    TaskPushState(task, &ShadowWaitParent);
    return;
  }
  // 2.
  task->position.x = parent->position.x;
  task->position.y = parent->position.y;
  d->seen = 1;
  // 3., 4.
  const int32_t px = Trunc(parent->position.x), py = Trunc(parent->position.y);
  const int32_t pz = Trunc(parent->position.z);
  // Layers are tried from 3 down to 0 and the first match ends the loop. For a parent at z 5000 a
  // height of 4900 fails and 4901 passes, giving the shadow z 4851. With no match the layer stays
  // -1 and ShadowDraw draws nothing.
  d->layer = -1;
  for (int32_t k = 3; k >= 0 && d->layer < 0; --k) {
    const int32_t kind = LayerKind(k);
    if (kind != 1 && kind != 2) continue;
    const int32_t h = HeightAt(px, py, k);
    if (h > pz - 100 && h != kWorldNoTerrain) {
      task->position.z = double(h) - 50.0;
      d->layer = k;
    }
  }
}

// A shadow is recognised by its destroy callback, since run changes while it waits for a dormant
// parent.
Task* ShadowFind(Task* parent) {
  for (int32_t i = 0; i < TaskLists.count; ++i) {
    Task* t = TaskLists.list[0][i];
    if (t && t->priority != -1 && t->parent == parent && t->destroy == &ShadowTaskDestroy) return t;
  }
  return nullptr;
}

void ShadowsInit() { g_spanRows = -1; }

void ShadowsRelease() {
  g_spans.clear();
  g_spans.shrink_to_fit();
  g_spanRows = -1;
}

void ShadowSetTransparent(int32_t flag) { g_transparent = flag; }

void ShadowEdgeLeft(int32_t y0, int32_t n, double x, double step) {
  EdgeRows(y0, n, x, step, [](ShadowRow& r, double xv) {
    int32_t xi = Trunc(xv);
    if (xi < 0) xi = 0;
    // A left edge beyond the window leaves -1, which tells ShadowEdgeRight to drop the span. One
    // left of the window is pulled to 0 instead, because the span may still reach into view.
    if (xi > g_windowWidth - 1) xi = -1;
    r.span[r.count].start = xi;
  });
}

void ShadowEdgeRight(int32_t y0, int32_t n, double x, double step) {
  EdgeRows(y0, n, x, step, [](ShadowRow& r, double xv) {
    // The left edge of the same face must already be in the open slot. Counting stops at 49, so
    // slot 49 remains free for further left edges to write into without leaving the array.
    if (r.span[r.count].start == -1 || r.count > 48) return;
    int32_t xi = Trunc(xv);
    if (xi > g_windowWidth) xi = g_windowWidth;
    // The end is exclusive. An empty span is not counted, and the next face reuses its slot.
    if (xi > 0 && r.span[r.count].start < xi) {
      r.span[r.count].end = xi;
      ++r.count;
    }
  });
}

int ShadowSpanCompare(const void* a, const void* b) {
  const int32_t sa = static_cast<const int32_t*>(a)[0], sb = static_cast<const int32_t*>(b)[0];
  return sa < sb ? -1 : sa > sb ? 1 : 0;
}

void ShadowFillTransparent(const PboMesh* mesh) {
  // 1.
  for (int32_t y = 0; y < g_windowHeight && size_t(y) < g_spans.size(); ++y) {
    g_spans[size_t(y)].count = 0;
    g_spans[size_t(y)].span[0].start = -1;
  }
  // 2.
  for (int32_t f = 0; f < mesh->faceCount; ++f) {
    const RasterFace& face = mesh->faces[f];
    double x[3], y[3];
    bool ok = true;
    for (int k = 0; k < 3; ++k) {
      const ProjectedVertex& p = ProjectedVertexTable[face.corner[k].vertex % kVertexTableSize];
      if (p.y == kVertexNotProjected) ok = false;
      x[k] = p.x;
      y[k] = p.y;
    }
    // The cross product drops faces that are edge-on or wound the other way. Corners (0,0),
    // (0,10), (10,0) give 100 and are kept; swapping the last two gives -100.
    if (!ok || (x[0] - x[1]) * (y[2] - y[1]) - (x[2] - x[1]) * (y[0] - y[1]) <= 0) continue;
    // 3.
    int o[3] = {0, 1, 2};
    if (y[o[1]] < y[o[0]]) std::swap(o[0], o[1]);
    if (y[o[2]] < y[o[1]]) std::swap(o[1], o[2]);
    if (y[o[1]] < y[o[0]]) std::swap(o[0], o[1]);
    const double xt = x[o[0]], yt = y[o[0]], xm = x[o[1]], ym = y[o[1]], xb = x[o[2]], yb = y[o[2]];
    // A horizontal edge would divide by zero. It also covers no rows, so the substitute slope is
    // never walked.
    const auto dy = [](double d) { return d == 0.0 ? 1.0 : d; };
    const double longSlope = (xb - xt) / dy(yb - yt);
    const double upperSlope = (xm - xt) / dy(ym - yt);
    const double lowerSlope = (xb - xm) / dy(yb - ym);
    const int32_t top = int32_t(yt), mid = int32_t(ym), bottom = int32_t(yb);
    // 4.
    if (longSlope >= upperSlope) {
      // Left edges go first because ShadowEdgeRight closes the span they open. For (10,0), (0,10),
      // (20,20) the long slope is 0.5 and the upper one -1, so the two short edges form the left
      // side.
      ShadowEdgeLeft(top, mid - top, xt, upperSlope);
      ShadowEdgeLeft(mid, bottom - mid, xm, lowerSlope);
      ShadowEdgeRight(top, bottom - top, xt, longSlope);
    } else {
      ShadowEdgeLeft(top, bottom - top, xt, longSlope);
      ShadowEdgeRight(top, mid - top, xt, upperSlope);
      ShadowEdgeRight(mid, bottom - mid, xm, lowerSlope);
    }
    // A row's next span starts unset.
    for (int32_t r = top < 0 ? 0 : top; r <= bottom && r < g_windowHeight; ++r) {
      ShadowRow& row = g_spans[size_t(r)];
      if (row.count < kShadowRowSpans) row.span[row.count].start = -1;
    }
  }
  // 6.
  const uint16_t mask = RasterCtx.blendMask;
  const uint16_t colour = ShadowColour & mask;
  for (int32_t y = 0; y < g_windowHeight && y < RasterCtx.height; ++y) {
    ShadowRow& row = g_spans[size_t(y)];
    if (row.count <= 0) continue;
    for (int32_t i = 0; i < row.count; ++i)
      if (row.span[i].start > row.span[i].end) std::swap(row.span[i].start, row.span[i].end);
    std::qsort(row.span, size_t(row.count), sizeof row.span[0], &ShadowSpanCompare);
    // With spans sorted by start, end0 marks where blending has reached. Spans 10 to 30 and 20 to
    // 40 blend 10 to 29 and then 30 to 39; a span inside an earlier one is skipped.
    int32_t end0 = -1;
    auto* pixels = reinterpret_cast<uint16_t*>(FrameRowTable[y]);
    for (int32_t i = 0; i < row.count; ++i) {
      int32_t start = row.span[i].start > end0 ? row.span[i].start : end0;
      const int32_t end = row.span[i].end < RasterCtx.width ? row.span[i].end : RasterCtx.width;
      if (start < 0) start = 0;
      if (start >= end) continue;
      if (RasterGlideActive) {
        // The card's span is drawn one row below the row it is given.
        GlideDrawSpan(start, end - 1, y - 1);
        end0 = end;
        continue;
      }
      for (int32_t x = start; x < end; ++x)
        pixels[x] = uint16_t((colour + (pixels[x] & mask)) >> 1);
      end0 = end;
    }
  }
}

void ShadowDraw(Task* task) {
  // 1.
  ViewState* v = ViewGetCamera();
  auto* d = static_cast<ShadowData*>(task->data);
  // Until the first run has set position and layer there is nothing valid to draw.
  if (!v || !d || !d->seen || !task->parent) return;
  Task* parent = task->parent;
  // 2.
  bool useFlat = false;
  if (d->flat == 1 && VecEqual(task->position, d->cachedPosition)) {
    useFlat = true;
  } else if (!VecEqual(task->position, d->cachedPosition)) {
    // Moving, or a change in the ground height found below, discards the flat result and forces
    // new samples for every vertex.
    d->cachedPosition = task->position;
    d->flat = 0;
  }
  // 3. One record for every window row and two more, so that the edge
  // walkers never write past the last one.
  const int32_t rows = v->y1 - v->y0;
  if (g_spanRows != rows + 2) {
    g_spans.assign(size_t(rows + 3), ShadowRow{});
    g_spanRows = rows + 2;
  }
  g_windowWidth = v->x1 - v->x0 + 1;
  g_windowHeight = rows + 1;
  // 4.
  if (d->lastFrame == ViewFrameCount()) return;
  // The frame is stamped before the remaining tests, so a second call in the same frame does
  // nothing. Otherwise the blended fill would darken the same pixels again.
  d->lastFrame = ViewFrameCount();
  if (d->layer == -1 || v->filled || !task->model) return;
  // 5. Shadows are lit by the ambient light only.
  Vec camera{};
  Matrix cam;
  ViewGetCameraPose(&camera, &cam);
  ShadowColour = PackRgb16(Light.ambientColour.r, Light.ambientColour.g, Light.ambientColour.b);
  MatCopy(task->orientation, parent->orientation);
  // 6.
  const PboMesh* first = task->model->mesh[0];
  if (!first) return;
  const double R = first->radius;
  Vec c;
  VecSub(c, task->position, camera);
  MatRotate(c, cam);
  const double th = ViewProjection.tanH, tv = ViewProjection.tanV;
  // The test allows a margin of two radii: with th = 1, depth 9000 and R = 1500, the centre may
  // lie up to 12000 to the side.
  if (c.z + 2 * R < 0 || c.x - 2 * R > th * c.z || c.x + 2 * R < -th * c.z ||
      c.y - 2 * R > tv * c.z || c.y + 2 * R < -tv * c.z)
    return;
  // 7.
  const double sx = v->scaleX, sy = v->scaleY;
  // This is the projected radius in pixels, scaled by the detail setting; at or behind the camera
  // plane the division is left out. The first level whose threshold it reaches is taken, and if
  // none fits there is no shadow.
  const double size = (c.z > 0 ? std::fabs(R * sy / c.z) : std::fabs(R * sy)) * ModelLodScale;
  const PboMesh* mesh = nullptr;
  for (int32_t l = 0; l < task->model->levels && l < kModelLevels; ++l)
    if (task->model->mesh[l] && task->model->threshold[l] <= size) {
      mesh = task->model->mesh[l];
      break;
    }
  if (!mesh || mesh->vertexCount > kVertexTableSize) return;
  // 8., 9.
  const double s = std::ldexp(1.0, -mesh->scaleShift);
  const int32_t cx = (v->x1 - v->x0) / 2, cy = (v->y1 - v->y0) / 2;
  // Adds back the 50 that ShadowTaskRun took off, giving the ground height itself.
  const double flatHeight = task->position.z + 50.0;
  double lowest = 0, highest = 0;
  for (int32_t i = 0; i < mesh->vertexCount; ++i) {
    const PboVertex& pv = mesh->vertices[i];
    Vec w{pv.x * s, pv.y * s, pv.z * s};
    MatRotateInv(w, parent->orientation);
    const double X = w.x + parent->position.x, Y = w.y + parent->position.y;
    // The vertex's own rotated height is ignored and the ground height takes its place, which is
    // what flattens the model.
    const double H = useFlat ? flatHeight : double(SampleAt(Trunc(X), Trunc(Y), d->layer));
    if (i == 0 || H < lowest) lowest = H;
    if (i == 0 || H > highest) highest = H;
    Vec p{X - camera.x, Y - camera.y, H - camera.z};
    ProjectedVertex& out = ProjectedVertexTable[i];
    // Marked first, so that a vertex rejected below cannot leave an older projection in the shared
    // table. ShadowFillTransparent drops any face that uses a marked vertex.
    out.y = kVertexNotProjected;
    const double Z = p.x * cam.m[2][0] + p.y * cam.m[2][1] + p.z * cam.m[2][2];
    if (Z <= 4.0) continue;
    const double x = cx + std::trunc((p.x * cam.m[0][0] + p.y * cam.m[0][1] + p.z * cam.m[0][2]) * sx / Z);
    const double y = cy + std::trunc(-(p.x * cam.m[1][0] + p.y * cam.m[1][1] + p.z * cam.m[1][2]) * sy / Z);
    if (std::fabs(x) > 16384 || std::fabs(y) > 16384) continue;
    out.x = int16_t(x);
    out.y = int16_t(y);
  }
  // 10.
  if (!useFlat && mesh->vertexCount > 0 && lowest == highest) {
    // Equal heights at all vertices let later draws at this position use flatHeight instead of
    // sampling again.
    d->flat = 1;
    d->cachedPosition = task->position;
  }
  // 11. (On the card: the mesh as a flat silhouette, or the spans in the
  // translucent state.)
  if (RasterGlideActive && !g_transparent) {
    GlideDrawShadow(mesh->faces, mesh->faceCount);
    return;
  }
  if (RasterGlideActive) GlideShadowState();
  if (g_transparent) ShadowFillTransparent(mesh);
  else RasterFacesD(mesh->faces, 0, mesh->faceCount, 0);
}
