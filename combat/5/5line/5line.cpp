/*
 * Draws rows of lights in two stages. LineLoad fills a task's segments, and LineSegmentSetUp works
 * out their light counts and steps. LineDraw then projects the two ends of a row, Subdivide drops,
 * splits or passes it on, and LineQueue puts the pieces in a shared strip list with an item in a
 * world pass bucket. When such an item is drawn, StripItemDraw finds the strip by index and
 * LineDrawLights draws its lights. A helper task, created with the first live line, empties the
 * list and ends itself once no line is left.
 */
#include "5line/5line.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "0error/0error.h"
#include "0script/0script.h"
#include "0task/0task.h"
#include "0trace/0trace.h"
#include "2world/2world.h"
#include "3view/3view.h"
#include "5explode/5explode.h"
#include "5play/5play.h"
#include "5session/5pending.h"
#include "5session/5session.h"
#include "5tasktype/5tasktype.h"

namespace {

// The kind word of a light strip (low byte 4, special flag 0x80), in the
// item's kind and flags bytes where the world pass reads it.
constexpr uint8_t kStripKind = 4;

LineEntry g_strips[kLineStripsMax];
int32_t g_stripBucket[kLineStripsMax];
int32_t g_stripCount = 0;
int32_t g_live = 0;
int32_t g_width = 0, g_height = 0;

void ViewProject(LinePoint* p, int32_t) {
  int32_t out[3] = {0, 0, 0};
  ViewProjectPoint(out, p->world);
  p->x = out[0], p->y = out[1], p->depth = out[2];
  p->fade = 0;
}

LineProjectFn g_project = &ViewProject;
bool g_ownProjection = false;

LineData* Data(Task* t) { return static_cast<LineData*>(t->data); }

void DefaultLight(int32_t x, int32_t y, int32_t depth, const Vec&, int32_t colour, int32_t size) {
  LightPointDraw(x, y, depth, colour, size);
}
LineLightFn g_light = &DefaultLight;

// The index is checked against the current count, so an item left over after the list was emptied
// does not reach a stale strip.
void StripItemDraw(const BucketItem& item) {
  if (item.a < uint32_t(g_stripCount)) LineDrawLights(g_strips[item.a]);
}


void LineQueue(const Vec& start, const Vec& step, int32_t count, int32_t colour, int32_t depth) {
  // The list holds 1000 strips a frame: further ones are not drawn this frame.
  if (g_stripCount >= kLineStripsMax) return;
  int bucket = std::max(int(HighestBit(depth) >> 24) - 4, 0);
  while (bucket > 0 && BucketCount(bucket) >= kBucketItems) --bucket;
  // Bucket 0 full too: no room for the strip, and it is not drawn (never a
  // bucket below 0).
  BucketItem item{};
  item.kind = kStripKind;
  item.flags = kItemSpecial;
  item.a = uint32_t(g_stripCount);
  // The item goes in first: if the bucket refuses it, the count stays as it was and no strip is
  // stored without an item pointing to it.
  if (!BucketAdd(bucket, item)) return;
  g_strips[g_stripCount] = LineEntry{start, step, count, colour};
  g_stripBucket[g_stripCount] = bucket;
  ++g_stripCount;
}

void Project(LinePoint& p, int32_t colour) { g_project(&p, colour); }

// `clipped` means the row may still cross a screen edge; once both ends are found inside, the
// halves skip the tests. Splitting goes by depth range: ends at 90000 and 100000 give 2 * 10000,
// not above 90000, so the row is queued whole, while 100 and 100000 are split.
void Subdivide(const LinePoint& a, const LinePoint& b, const LineSegment& s, int32_t n, bool clipped) {
  if (clipped) {
    LinePoint A = a, B = b;
    bool partly = false;
    if (A.depth < 1 && B.depth < 1) return;
    // An end behind the eye has no usable screen place. Setting it to 0,0 keeps it from counting
    // as beyond an edge, so it cannot reject a row whose other end may show. The copies leave a
    // and b untouched.
    if (A.depth < 1) A.x = A.y = 0, partly = true;
    if (B.depth < 1) B.x = B.y = 0, partly = true;
    auto edge = [&](bool ina, bool inb) {
      if (ina && inb) return false;
      if (ina || inb) partly = true;
      return true;
    };
    if (!edge(A.x < 0, B.x < 0) || !edge(A.y < 0, B.y < 0) || !edge(A.x >= g_width, B.x >= g_width) ||
        !edge(A.y >= g_height, B.y >= g_height) || !edge(A.fade >= 256, B.fade >= 256))
      return;
    clipped = partly;
  }
  const int32_t nearDepth = std::min(a.depth, b.depth);
  const int32_t diff = std::abs(a.depth - b.depth);
  if (2 * diff > nearDepth && n > 1) {
    // The midpoint is the first light of the second half, so no light falls in both: 11 lights
    // split into 0 to 4 and 5 to 10.
    const int32_t h = n / 2;
    LinePoint m{};
    m.world = Vec{a.world.x + s.step.x * h, a.world.y + s.step.y * h, a.world.z + s.step.z * h};
    Project(m, s.colour);
    Subdivide(a, m, s, h, clipped);
    Subdivide(m, b, s, n - h, clipped);
    return;
  }
  // A lone light at depth 1 or less is dropped here; a longer piece may pass, because
  // LineDrawLights tests its lights one by one.
  if (a.depth > 1 || n > 1) LineQueue(a.world, s.step, n, s.colour, a.depth);
}

void LineDestroy(Task* t) {
  --g_live;
  delete Data(t);
  t->data = nullptr;
}

void LineListResetDraw(Task* t) {
  LineStripsReset();
  if (g_live <= 0) TaskEnd(t);
}

void LineListResetInit(Task* t) {
  t->draw = &LineListResetDraw;
  LineStripsReset();
}

std::string LineState(const Task* t) {
  if (t->destroy != &LineDestroy) return {};
  const auto* d = static_cast<const LineData*>(t->data);
  return ErrorFormat("line on %d sets %d,%d segments %d", d->on, d->lightSetA, d->lightSetB,
                     d->segmentCount);
}

}  // namespace

void LineSegmentSetUp(LineSegment* s) {
  s->spacing = int16_t(std::clamp<int32_t>(s->spacing, 8, 16384));
  const Vec delta{double(s->end[0] - s->start[0]), double(s->end[1] - s->start[1]),
                  double(s->end[2] - s->start[2])};
  s->length = VecLength(delta);
  s->count = int32_t(s->length / s->spacing + 1);
  s->step = delta;
  if (s->count > 1) VecScale(s->step, 1.0 / (s->count - 1));
}

bool LineConditionHolds(const LineData* d, int32_t c) {
  switch (c) {
    case 0: return true;
    case 1: return d->lightSetA == 0;
    case 2: return d->lightSetA == 1;
    case 3: return d->lightSetB == 0;
    case 4: return d->lightSetB == 1;
    default: return false;
  }
}

void LineCreate(Task* t) {
  // The braces zero the data: both light sets start at 0, and `on` at 0 keeps the line dark in
  // game mode 1 until something sets it.
  t->data = new LineData{};
  t->depthKey = int32_t((1u << 30) + 200u);
  t->run = &LineRun;
  t->draw = &LineDraw;
  t->destroy = &LineDestroy;
  // Tested before the count goes up, so the first live line creates the reset task and later ones
  // share it.
  if (g_live == 0) TaskCreate(t->parent, &LineListResetInit, 100, -(1 << 30) + 400);
  ++g_live;
}

void LineRun(Task* t) {
  LineData* d = Data(t);
  const Session* s = SessionGet();
  if (d->on != 1 || !PlayGetTask() || !s || s->gameMode != 1) return;
  const Task* player = TaskFindPlayer(0);
  if (!player) return;
  const double dx = player->position.x - t->position.x, dy = player->position.y - t->position.y;
  // Squared ground distance, height left out: 4e12 is 2,000,000 squared. Coming back within range
  // does not switch the line on again here.
  if (dx * dx + dy * dy > 4e12) d->on = 0;
}

void LineDraw(Task* t) {
  LineData* d = Data(t);
  const Session* s = SessionGet();
  if (PlayGetTask() && s && s->gameMode == 1 && !d->on) return;
  if (!g_ownProjection) {
    const ViewState* view = ViewGetCamera();
    if (!view) return;
    Vec camera;
    Matrix pose;
    ViewGetCameraPose(&camera, &pose);
    Vec r;
    VecSub(r, t->position, camera);
    if (VecLength(r) > 1000000) return;
    g_width = view->x1 - view->x0 + 1, g_height = view->y1 - view->y0 + 1;
  }
  for (int32_t i = 0; i < d->segmentCount; ++i) {
    const LineSegment& seg = d->segments[i];
    if (!LineConditionHolds(d, seg.condition)) continue;
    LinePoint a{}, b{};
    a.world = Vec{seg.start[0] + t->position.x, seg.start[1] + t->position.y, double(seg.start[2])};
    b.world = Vec{seg.end[0] + t->position.x, seg.end[1] + t->position.y, double(seg.end[2])};
    Project(a, seg.colour);
    Project(b, seg.colour);
    Subdivide(a, b, seg, seg.count, true);
  }
}

void LineLoad(Task* t, Script* s, const char*& cursor) {
  LineData* d = Data(t);
  t->position.x = ScriptReadInt(s, cursor);
  t->position.y = ScriptReadInt(s, cursor);
  t->position.z = WorldHeightAt(int32_t(t->position.x), int32_t(t->position.y), 0);
  t->cluster = int8_t(ScriptReadInt(s, cursor));
  const char* at = cursor;
  const int32_t count = ScriptReadInt(s, cursor);
  // The task holds 200 segments: a longer list is refused, not written past them.
  ScriptError(count >= 0 && count <= kLineSegmentsMax,
              ErrorFormat("LINE of %d segments, at most %d (%s)", count, kLineSegmentsMax, s->path.c_str())
                  .c_str(),
              at);
  d->segmentCount = count;
  for (int32_t i = 0; i < count; ++i) {
    LineSegment& seg = d->segments[i];
    at = cursor;
    for (int32_t& v : seg.start) v = ScriptReadInt(s, cursor);
    for (int32_t& v : seg.end) v = ScriptReadInt(s, cursor);
    const int32_t colour = ScriptReadInt(s, cursor);
    const int32_t spacing = ScriptReadInt(s, cursor);
    const int32_t condition = ScriptReadInt(s, cursor);
    // The light-colour table has 15 entries: another colour has no size or colour.
    ScriptError(colour >= 0 && colour <= 14,
                ErrorFormat("LINE segment %d has colour %d, 0 to 14 allowed (%s)", i, colour, s->path.c_str())
                    .c_str(),
                at);
    ScriptError(condition >= 0 && condition <= 4,
                ErrorFormat("LINE segment %d has condition %d, 0 to 4 allowed (%s)", i, condition,
                            s->path.c_str())
                    .c_str(),
                at);
    seg.colour = int8_t(colour);
    seg.condition = int8_t(condition);
    // Clamped before narrowing: 40000 becomes 16384, where a cast to 16 bits first would make it
    // negative and the clamp would then give 8.
    seg.spacing = int16_t(std::clamp(spacing, 8, 16384));
    LineSegmentSetUp(&seg);
    seg.start[2] = WorldHeightAt(int32_t(seg.start[0] + t->position.x), int32_t(seg.start[1] + t->position.y), 0);
    seg.end[2] = WorldHeightAt(int32_t(seg.end[0] + t->position.x), int32_t(seg.end[1] + t->position.y), 0);
  }
}

void LineSave(Task* t, std::string& text) {
  const LineData* d = Data(t);
  // Fields go out in the order LineLoad reads them. Adding 0.0 turns a negative zero into plain
  // zero, which prints as 0 and not -0.
  ScriptAppendf(text, "%.0f,%.0f,\r\n%d,\r\n", t->position.x + 0.0, t->position.y + 0.0, t->cluster);
  if (d->segmentCount == 0) {
    text += "0\r\n";
    return;
  }
  ScriptAppendf(text, "%d,\r\n", d->segmentCount);
  for (int32_t i = 0; i < d->segmentCount; ++i) {
    const LineSegment& s = d->segments[i];
    ScriptAppendf(text, "%d,%d,%d,\r\n%d,%d,%d,\r\n%d,\r\n%d,\r\n%d", s.start[0], s.start[1], s.start[2],
           s.end[0], s.end[1], s.end[2], s.colour, s.spacing, s.condition);
    text += i + 1 == d->segmentCount ? " " : ",";
    text += "\r\n";
  }
}

// Up to a product of 150000 the quotient is negative, -1 at the limit. Above it the value climbs
// from 0 towards 320: 300000 gives (1 - 300000 / 450000) * 320 = 106, and about 1350000 reaches
// 256. A product of 0 would divide by zero; LineDrawLights passes depths above 1.
int32_t LineLightSize(int32_t depth, int32_t colour) {
  // In 64 bits: a far light of a large factor passes 32 bits.
  const int64_t d = int64_t(depth) * LightColourSizeFactor(colour);
  if (d <= 150000) return int32_t(-150000 / d);
  return int32_t((1 - 300000.0 / double(d + 150000)) * 320);
}

void LineDrawLights(const LineEntry& e) {
  Vec p = e.start;
  for (int32_t i = 0; i < e.count; ++i) {
    LinePoint lp{};
    lp.world = p;
    Project(lp, e.colour);
    if (lp.depth > 1) g_light(lp.x, lp.y, lp.depth, p, e.colour, LineLightSize(lp.depth, e.colour));
    VecAdd(p, p, e.step);
  }
}

void LineSetLightDraw(LineLightFn fn) { g_light = fn ? fn : &DefaultLight; }

int32_t LineStripCount() { return g_stripCount; }
const LineEntry& LineStripAt(int32_t i) { return g_strips[i]; }
int32_t LineStripBucket(int32_t i) { return g_stripBucket[i]; }
void LineStripsReset() { g_stripCount = 0; }
int32_t LineLiveCount() { return g_live; }

void LineSetProjection(LineProjectFn project, int32_t width, int32_t height) {
  // Null brings back the view's projection; the size passed with it lasts until a LineDraw
  // measures the view.
  g_ownProjection = project != nullptr;
  g_project = project ? project : &ViewProject;
  g_width = width, g_height = height;
}

void LineTaskTypesInstall() {
  TaskType line{};
  line.Create = &LineCreate;
  line.Save = &LineSave;
  line.Load = &LineLoad;
  TaskTypeInstall("TASKTYPE_LINE", line);
  // The kind given here must be the one LineQueue writes into its items, or they would not reach
  // StripItemDraw.
  ViewSetSpecialKindDraw(kStripKind, &StripItemDraw);
  GroundTraceAdd(&LineState);
}
