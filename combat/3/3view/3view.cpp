/*
 * Draws one frame of the world from a camera, into a locked 16-bit buffer or, when it is open,
 * through the 3D card. A view task owns a ViewState, and on a draw tick its run callback locks the
 * screen and calls ViewDrawFrame. That refreshes the colour tables when needed, then sets the
 * window, the projection, the sorted draw list and the raster pass in that order, since later
 * steps read what earlier ones left. The current camera and frame are file globals held only while
 * ViewDrawFrame runs, so draw callbacks can query them but calls between frames find none.
 */
#include "3view/3view.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "0trace/0trace.h"
#include "1model/1model.h"
#include "2world/2world.h"
#include "3colour/3colour.h"

ViewProjectionRecord ViewProjection{};
double ModelLodScale = 0.25;
double SubdivideThreshold = 0.3;
int32_t ViewObjectDetail = 0;

void RenderSetObjectDetail(int32_t level) { ViewObjectDetail = level; }
int32_t TexCornerTable[64][6];
int32_t MidpointTable[8][4];
int32_t LightCurve[256];
DrawListEntry DrawList[kDrawListMax];
int32_t DrawListCount = 0;

namespace {

// Borrowed from the task that is drawing; null between frames.
ViewState* g_current = nullptr;
ViewFrame g_frame{};
int32_t g_frameCount = 0;
int32_t g_hazeCentre = 0, g_hazeFactor = 0;
double g_timeOfDay = 12.0;
bool g_colourRebuild = false;
int32_t (*g_height)(int32_t, int32_t, int32_t) = nullptr;

// Saturates instead of overflowing the cast. The tests are negated so that a NaN fails the first
// one and gives INT32_MIN.
int32_t Trunc(double v) {
  if (!(v > -2147483648.0)) return INT32_MIN;
  if (!(v < 2147483647.0)) return INT32_MAX;
  return static_cast<int32_t>(v);
}

int32_t HeightAt(int32_t x, int32_t y, int32_t layer) {
  return g_height ? g_height(x, y, layer) : WorldHeightAt(x, y, layer);
}

// A zero vector is left as it is, which avoids a division by zero.
void Normalise(Vec& v) {
  double len = std::sqrt(VecDot(v, v));
  if (len > 0) VecScale(v, 1 / len);
}

}  // namespace

void ViewSetHeightSource(int32_t (*height)(int32_t, int32_t, int32_t)) { g_height = height; }
// Only records the request; the tables are rebuilt at the start of the next ViewDrawFrame, so
// several requests in between cost one rebuild and the last hour wins.
void ViewRequestColourRebuild(double hours) {
  g_timeOfDay = hours;
  g_colourRebuild = true;
}

void ViewSetHaze(int32_t centre, int32_t factor) {
  g_hazeCentre = centre;
  g_hazeFactor = factor;
}

void ViewTablesInit() {
  ReciprocalTableBuild();
  // Corners (u, v) of the first and second triangle of a tile per rotation.
  static constexpr int kLo = 0, kHi = 31;
  static constexpr int kRot[4][2][3][2] = {
      {{{kLo, kLo}, {kHi, kLo}, {kLo, kHi}}, {{kHi, kHi}, {kLo, kHi}, {kHi, kLo}}},
      {{{kHi, kLo}, {kHi, kHi}, {kLo, kLo}}, {{kLo, kHi}, {kLo, kLo}, {kHi, kHi}}},
      {{{kHi, kHi}, {kLo, kHi}, {kHi, kLo}}, {{kLo, kLo}, {kHi, kLo}, {kLo, kHi}}},
      {{{kLo, kHi}, {kLo, kLo}, {kHi, kHi}}, {{kHi, kLo}, {kHi, kHi}, {kLo, kLo}}}};
  // Bit 0 of the index picks the triangle, bits 1 and 2 the rotation, and bits 3 to 5 three corner
  // swaps applied in sequence, enough to reach any order of three corners. Index 8, for example,
  // is triangle 0 unrotated with its first two corners swapped: (31,0), (0,0), (0,31).
  for (int i = 0; i < 64; ++i) {
    int c[3][2];
    for (int k = 0; k < 3; ++k)
      for (int j = 0; j < 2; ++j) c[k][j] = kRot[(i >> 1) & 3][i & 1][k][j];
    if (i & 8) std::swap(c[0], c[1]);
    if (i & 16) std::swap(c[1], c[2]);
    if (i & 32) std::swap(c[0], c[1]);
    for (int k = 0; k < 3; ++k) {
      TexCornerTable[i][2 * k] = c[k][0];
      TexCornerTable[i][2 * k + 1] = c[k][1];
    }
  }
  // The same three swaps, stored inverted: a row gives for corner 1 to 3 its sorted position,
  // counted from 1. For j = 3 the order becomes 2, 3, 1, so the row is -1, 3, 1, 2.
  for (int j = 0; j < 8; ++j) {
    int order[3] = {1, 2, 3};  // the item's corner at each sorted position
    if (j & 1) std::swap(order[0], order[1]);
    if (j & 2) std::swap(order[1], order[2]);
    if (j & 4) std::swap(order[0], order[1]);
    MidpointTable[j][0] = -1;
    for (int pos = 0; pos < 3; ++pos) MidpointTable[j][order[pos]] = pos + 1;
  }
  // Dividing by 256^0.4 scales the 1.4 power so that an input of 256 would give 0.875 x 256 = 224.
  // Input 100 gives 60, and the darkest inputs are held at 9.
  const double base = std::pow(256.0, 0.4);
  for (int i = 0; i < 256; ++i)
    LightCurve[i] = std::clamp(static_cast<int32_t>(0.875 * std::pow(i, 1.4) / base), 9, 224);
}

// A base-2 logarithm in fixed point: the bit number goes in the top 5 bits and the bits below the
// leading one, as a linear fraction, in the lower 27. For 6 the bit number is 2 and the fraction
// one half, giving 0x14000000. Values below 2 return 0, which also keeps the shift by 32 - n below
// 32.
uint32_t HighestBit(int32_t v) {
  if (v < 2) return 0;
  uint32_t u = static_cast<uint32_t>(v);
  int n = 31 - __builtin_clz(u);
  return static_cast<uint32_t>(n) << 27 | (u << (32 - n)) >> 5;
}

HazeBand ViewHazeBand() { return HazeBand{ViewNoHazeNow(), g_hazeCentre, g_hazeFactor}; }

int32_t ObjectHazeLevel(int32_t ao, int32_t ac, int32_t d, int32_t dh) {
  return HazeLevelOf(ViewHazeBand(), ao, ac, d, dh);
}

// The view's edges are fractions of the screen with 0x10000 as the whole. The right and bottom
// results are inclusive: a full view on a 640-wide screen runs from 0 to 639. ViewSetProjection
// reads these edges, so this must run first.
void ViewSetWindow(ViewState* v, int32_t w, int32_t h) {
  // 64-bit products: a fraction above 1.0 on a wide screen must not wrap.
  v->x0 = static_cast<int32_t>((int64_t(w) * v->left) >> 16);
  v->y0 = static_cast<int32_t>((int64_t(h) * v->top) >> 16);
  v->x1 = static_cast<int32_t>((int64_t(w) * v->right) >> 16) - 1;
  v->y1 = static_cast<int32_t>((int64_t(h) * v->bottom) >> 16) - 1;
  ViewProjection.widthMinusOne = v->x1 - v->x0;
  ViewProjection.heightMinusOne = v->y1 - v->y0;
}

void ViewSetProjection(ViewState* v, int32_t w, int32_t h, const PixelFormat& f) {
  ViewProjectionRecord& p = ViewProjection;
  // Height over width as a percentage of 4:3, in whole numbers: 640x480 gives 100, 1920x1080 gives
  // 75. Dividing by it below keeps the vertical tangent at about 0.75 of the horizontal one for
  // any screen shape.
  int32_t aspect = w > 0 ? 400 * h / (3 * w) : 100;
  double a = aspect * 0.01;
  p.halfWidth = (v->x1 - v->x0 + 1) / 2;
  p.halfHeight = (v->y1 - v->y0 + 1) / 2;
  MatOrthonormalize(v->orientation);
  // The field of view counts 4096 to a full turn and the tangent takes half of it: 768 is 67.5
  // degrees, so 33.75 to each side.
  double t = std::tan(v->fieldOfView * M_PI / 4096);
  double tv = (a > 0 && w > 0) ? t * h / (a * w) : t;
  v->scaleX = t != 0 ? Trunc(p.halfWidth / t) : 0;
  v->scaleY = tv != 0 ? Trunc(p.halfHeight / tv) : 0;
  p.halfWidthF = float(p.halfWidth);
  p.halfHeightF = float(p.halfHeight);
  p.tanH = t;
  p.tanV = tv;
  p.tanHF = float(t);
  p.tanVF = float(tv);
  p.scaleX = v->scaleX;
  p.scaleY = v->scaleY;
  p.scaleXF = float(v->scaleX);
  p.scaleYF = float(v->scaleY);
  // Clears the lowest bit of each channel, so that a pixel can be halved without a bit spilling
  // into the channel below. For 5-6-5 the mask is 0xF7DE.
  p.blendMask = static_cast<uint16_t>(~(1u << f.redShift | 1u << f.greenShift | 1u << f.blueShift));
  p.cameraPosition = v->position;
  p.cameraOrientation = v->orientation;
}

void ViewProjectPoint(int32_t out[3], const Vec& point) {
  const ViewProjectionRecord& p = ViewProjection;
  Vec d;
  VecSub(d, point, p.cameraPosition);
  const auto& m = p.cameraOrientation.m;
  double x = d.x * m[0][0] + d.y * m[0][1] + d.z * m[0][2];
  double y = d.x * m[1][0] + d.y * m[1][1] + d.z * m[1][2];
  double z = d.x * m[2][0] + d.y * m[2][1] + d.z * m[2][2];
  out[2] = Trunc(z);
  if (z < 1.0) return;
  int32_t cx = p.widthMinusOne / 2, cy = p.heightMinusOne / 2;
  out[0] = Trunc(x * p.scaleX / z + cx);
  out[1] = Trunc(cy - y * p.scaleY / z);
}

// Builds the rows right, up and forward, with the reference supplying only a rough up direction.
// The target must differ from the eye and not lie along that up row, or the cross product vanishes
// and the result is no rotation. The reference is read before anything is written, so out may be
// the same matrix.
void ViewLookAt(Matrix* out, const Matrix& reference, const Vec& target, const Vec& eye) {
  Vec forward, up0{reference.m[1][0], reference.m[1][1], reference.m[1][2]}, right, up;
  VecSub(forward, target, eye);
  Normalise(forward);
  Normalise(up0);
  VecCross(right, up0, forward);
  Normalise(right);
  VecCross(up, forward, right);
  Normalise(up);
  const Vec rows[3] = {right, up, forward};
  for (int r = 0; r < 3; ++r) {
    out->m[r][0] = rows[r].x;
    out->m[r][1] = rows[r].y;
    out->m[r][2] = rows[r].z;
  }
}

ViewState* ViewGetCamera() { return g_current; }

PixelFormat ViewFrameFormat() {
  if (g_current) return g_current->cachedFormat;
  PixelFormat f{};
  VideoGetPixelFormat(&f);
  return f;
}

// Between frames both outputs are left untouched, so the caller should preset them.
void ViewGetCameraPose(Vec* position, Matrix* orientation) {
  if (!g_current) return;
  if (position) *position = g_current->position;
  if (orientation) *orientation = g_current->orientation;
}

int32_t ViewFrameCount() { return g_frameCount; }

void ViewFill(int r, int g, int b) {
  if (!g_current || !g_frame.buffer) return;
  const PixelFormat& f = g_frame.format;
  auto ch = [](int v, int bits, int shift) {
    return ((std::clamp(v, 0, 255) >> (8 - bits)) << shift);
  };
  uint16_t px = static_cast<uint16_t>(ch(r, f.redBits, f.redShift) | ch(g, f.greenBits, f.greenShift) |
                                      ch(b, f.blueBits, f.blueShift));
  int32_t x0 = std::max(0, g_current->x0), y0 = std::max(0, g_current->y0);
  int32_t x1 = std::min(g_frame.width - 1, g_current->x1);
  int32_t y1 = std::min(g_frame.height - 1, g_current->y1);
  for (int32_t y = y0; y <= y1; ++y)
    std::fill(g_frame.buffer + int64_t(y) * g_frame.pitch + x0,
              g_frame.buffer + int64_t(y) * g_frame.pitch + x1 + 1, px);
}

// Collects the drawable tasks, sorts them far to near, then moves their depths nearer. When the
// list is full the remaining tasks are left out by pool order, not by distance.
void ViewCollectObjects(bool night) {
  const Vec cam = g_current ? g_current->position : Vec{};
  const Matrix& o = g_current ? g_current->orientation : ViewProjection.cameraOrientation;
  DrawListCount = 0;
  for (int32_t i = 0; i < TaskLists.count && DrawListCount < kDrawListMax; ++i) {
    Task* t = TaskLists.list[0][i];
    if (!t || !t->draw || t->priority == -1) continue;
    DrawListEntry& e = DrawList[DrawListCount++];
    e.task = t;
    e.draw = nullptr;
    // A nonzero key replaces the view depth and skips the haze calculation; the reduction after
    // the sort still applies to it.
    if (t->depthKey != 0) {
      e.depth = t->depthKey;
      t->drawLevel = night ? 1023 : 0;
      continue;
    }
    Vec d;
    VecSub(d, t->position, cam);
    // Distance without a square root: the larger part plus half the smaller. Offsets of 300 and
    // 400 give 550 where the true length is 500. The sums are 64-bit because saturated parts can
    // add up past 32 bits.
    int64_t ax = std::llabs(Trunc(d.x)), ay = std::llabs(Trunc(d.y)), az = std::llabs(Trunc(d.z));
    int64_t dh = std::max(ax, ay) + (std::min(ax, ay) >> 1);
    int64_t dist = std::max(dh, az) + (std::min(dh, az) >> 1);
    auto clamp32 = [](int64_t v) { return static_cast<int32_t>(std::min<int64_t>(v, INT32_MAX)); };
    t->drawLevel = night ? 1023
                         : ObjectHazeLevel(Trunc(-t->position.z), Trunc(-cam.z), clamp32(dist),
                                           clamp32(dh));
    // Depth along the camera's forward axis, not distance, so it is negative behind the camera.
    e.depth = Trunc(d.x * o.m[2][0] + d.y * o.m[2][1] + d.z * o.m[2][2]);
  }
  // Equal depths keep the pool's order, so that the same scene draws the same frame.
  std::stable_sort(DrawList, DrawList + DrawListCount,
                   [](const DrawListEntry& a, const DrawListEntry& b) { return a.depth > b.depth; });
  for (int32_t i = 0; i < DrawListCount; ++i) {
    DrawListEntry& e = DrawList[i];
    e.draw = e.task->draw;
    // Brings the depth forward by the object's size: a mesh of radius 300 at 2000 is stored as
    // 1400. The order was fixed by the centres, so the stored depths need not descend.
    int64_t reduce = 0;
    if (!e.task->model) {
      reduce = Trunc(e.task->radius);
    } else if (const PboMesh* mesh = e.task->model->mesh[0]) {
      reduce = 2 * int64_t(mesh->radius);
    }
    e.depth = static_cast<int32_t>(std::clamp<int64_t>(e.depth - reduce, INT32_MIN, INT32_MAX));
  }
}

namespace {
void DrawWorld(ViewState* v, const ViewFrame& frame) {
  // Done even without a buffer, so that nothing from the last frame stays in the buckets.
  BucketsReset();
  if (!frame.buffer) return;
  ViewLayerBandFill(v);
  uint16_t* origin = frame.buffer + int64_t(v->y0) * frame.pitch + v->x0;
  const int32_t width = v->x1 - v->x0 + 1, height = v->y1 - v->y0 + 1;
  // The row table covers the window's rows that lie on the screen, never more
  // than the table holds.
  RasterSetFrame(reinterpret_cast<uint8_t*>(origin), frame.pitch * 2, width,
                 std::min(height, frame.height - v->y0), ViewProjection.blendMask);
  WorldPassParams p{};
  p.origin = origin;
  p.texture = ViewWorldTexture();
  p.texturePages = ViewWorldTexturePages();
  p.sceneClut = SceneClut.table;
  p.fixedClut = FixedClut.table;
  p.objectClut = ObjectClut.table;
  p.list = DrawList;
  p.listCount = DrawListCount;
  // Points at entry 32768 so that negative indices reach the entries before it.
  p.reciprocal = &ReciprocalTable[32768];
  p.width = width;
  p.height = height;
  // In bytes, while frame.pitch counts 16-bit pixels.
  p.pitch = frame.pitch * 2;
  RasterWorldPass(p);
}
}  // namespace

void ViewDrawFrame(ViewState* v, const ViewFrame& frame) {
  ++g_frameCount;
  ModelLodScale = 0.25 + 0.0375 * ViewObjectDetail;
  SubdivideThreshold = 0.3 - 0.002 * ViewObjectDetail;
  g_current = v;
  g_frame = frame;
  // Put back at the end, so a change made while drawing does not outlast the frame.
  const int32_t kept = v->keptWord;
  const PixelFormat& f = frame.format;
  const PixelFormat& c = v->cachedFormat;
  // A new size or pixel format rebuilds everything that depends on it, and a pending colour
  // request is met by the same rebuild.
  if (frame.width != v->cachedWidth || frame.height != v->cachedHeight ||
      f.redBits != c.redBits || f.greenBits != c.greenBits || f.blueBits != c.blueBits ||
      f.redShift != c.redShift || f.greenShift != c.greenShift || f.blueShift != c.blueShift) {
    v->cachedWidth = frame.width;
    v->cachedHeight = frame.height;
    v->cachedFormat = f;
    ViewGlowImagesRebuild(v, frame.width, frame.height);
    ColourTablesRebuild(g_timeOfDay, f, true);
    g_colourRebuild = false;
    ViewSetHaze(Light.layerCentre, Light.layerFactor);
  }
  if (g_colourRebuild) {
    ColourTablesRebuild(g_timeOfDay, f, false);
    g_colourRebuild = false;
    ViewSetHaze(Light.layerCentre, Light.layerFactor);
  }
  ViewSetWindow(v, frame.width, frame.height);
  const int32_t ground = HeightAt(Trunc(v->position.x), Trunc(v->position.y), 0);
  // World z grows downwards, so ground at -100 with the camera at 0 means the camera is below the
  // surface.
  if (ground <= v->position.z) {
    v->filled = 1;
    ViewFill(32, 32, 64);
  }
  // Must come before the objects are collected: it orthonormalises the camera matrix whose forward
  // row gives their depths.
  ViewSetProjection(v, frame.width, frame.height, frame.format);
  ViewCollectObjects(v->nightVision != 0);
  RasterCounters = RasterCounts{};
  DrawWorld(v, frame);
  if (GameTraceOn()) {
    const RasterCounts& r = RasterCounters;
    GameTrace("view",
              "frame %d window %d,%d-%d,%d scale %d,%d camera %d,%d,%d ground %d list %d objects %d terrain %d sprites %d "
              "terrainobjects %d specials %d skipped %d dropped %d faces %d "
              "fillers %d,%d,%d,%d families %d,%d,%d,%d,%d lines %d pictures %d blits %d",
              g_frameCount, v->x0, v->y0, v->x1, v->y1, v->scaleX, v->scaleY, Trunc(v->position.x),
              Trunc(v->position.y), Trunc(v->position.z), ground, DrawListCount,
              WorldCounts.objects, WorldCounts.polygons, WorldCounts.sprites,
              WorldCounts.terrainObjects, WorldCounts.specials, WorldCounts.skipped,
              BucketDropped, r.faceA + r.faceB + r.faceC + r.faceD + r.faceE, r.hazeRamp,
              r.fixedHaze, r.seeThrough, r.untextured, r.faceA, r.faceB, r.faceC, r.faceD, r.faceE,
              r.faceALine, r.facePicture, r.faceABlit);
  }
  v->keptWord = kept;
  v->filled = 0;
  g_current = nullptr;
  g_frame = ViewFrame{};
}

void ViewTaskInit(Task* task) {
  task->run = &ViewTaskDraw;
  task->destroy = &ViewTaskDestroy;
  auto* v = new ViewState{};
  v->left = v->top = 0;
  v->right = v->bottom = 0x10000;
  v->keptWord = 256;
  // No real screen has this size, so the first frame builds the glow images and colour tables.
  v->cachedWidth = v->cachedHeight = -1;
  MatIdentity(v->orientation);
  v->fieldOfView = 768.0;
  task->data = v;
  ViewTablesInit();
}

void ViewTaskDraw(Task* task) {
  if (!SchedIsDrawTick() || !task->data) return;
  ViewFrame frame{};
  frame.width = VideoWidth();
  frame.height = VideoHeight();
  VideoGetPixelFormat(&frame.format);
  // On the card's screen the world goes to the card (the software pass draws
  // only what lies beyond every bucket, into the locked frame).
  RasterGlideActive = VideoGlideOpen() ? 1 : 0;
  // If the lock fails the buffer stays null: the frame still updates its tables and draw list, but
  // no world is drawn.
  if (VideoLock()) {
    frame.buffer = VideoBuffer();
    frame.pitch = VideoPitch();
  }
  ViewDrawFrame(static_cast<ViewState*>(task->data), frame);
  if (frame.buffer) VideoUnlock();
}

// The glow images hang off the state, so they go first. Clearing the pointer makes a second call
// harmless and stops ViewTaskDraw.
void ViewTaskDestroy(Task* task) {
  if (task->data) ViewGlowImagesFree(static_cast<ViewState*>(task->data));
  delete static_cast<ViewState*>(task->data);
  task->data = nullptr;
}
