/*
 * Gives start points, runways, the refuel point and the sun's glow their task callbacks, and draws
 * the refuel ring. Installing the task types ties each type name to a create function, which then
 * sets the run, draw and destroy pointers of the new task. Later behaviour is changed by replacing
 * those pointers: a null draw or run switches that part off. The runways share one shown flag and
 * one key state, while the ring is computed afresh from the game clock at each draw.
 */
#include "5marker/5marker.h"

#include <algorithm>
#include <cmath>

#include "0error/0error.h"
#include "0kbd/0kbd.h"
#include "0sfx/0sfx.h"
#include "0task/0task.h"
#include "0vga/0vga.h"
#include "1model/1model.h"
#include "3colour/3colour.h"
#include "3view/3modeldraw.h"
#include "3view/3view.h"
#include "5explode/5explode.h"
#include "5explode/5groundobj.h"
#include "5play/5play.h"
#include "5session/5pending.h"
#include "5session/5session.h"
#include "5tasktype/5tasktype.h"

namespace {

// The marker keys. Held together, Left Control and Left Shift hide the
// markers for as long as they are held, and with Delete also held a marker
// stops drawing for good; Left Alt and M (M pressed while Alt is held)
// switch the runway markers on and off.
constexpr int32_t kHideA = 0x1D, kHideB = 0x2A, kHideForGood = 0xD3;
constexpr int32_t kSwitchFirst = 0x32, kSwitchSecond = 0x38;

bool g_shown = false;
bool g_firstWasDown = false;

void MarkerDestroy(Task* t) {
  ModelRelease(t->model);
  t->model = nullptr;
}

// The runway leaves the table first, so that the table does not point to a task whose model is
// already gone.
void RunwayDestroy(Task* t) {
  RunwayUnregister(t);
  MarkerDestroy(t);
}

RingLineFn g_ringLine = &RampLineDraw;

void RefuelRingDraw(Task* t) {
  const Session* s = SessionGet();
  // Refuel points exist only in network games.
  if (PlayGetTask() && s && s->gameMode != 2) {
    TaskEnd(t);
    return;
  }
  const double tick = SchedGameTicks;
  // In a game scene colour and shape follow the same clock; outside one the shape turns with
  // SchedTicksRun instead.
  const double base = PlayGetTask() ? SchedGameTicks : SchedTicksRun;
  RefuelRingDrawAt(t->position, tick, base);
}

void NoStep(Task*) {}

void SunPosition(Vec* out) {
  LightSettingAt(out, Light);
  VecScale(*out, 2097152.0);
}

void SunGlowDraw(Task* t) {
  const ViewState* view = ViewGetCamera();
  if (view && view->filled) return;
  // Taken anew at each draw, so the glow follows changes of the light setting.
  SunPosition(&t->position);
  GlowDraw(t->position, Light.sunValue, 0);
}

void RunwayCreate(Task* t, int32_t length) {
  RunwayRegister(t, length);
  t->destroy = &RunwayDestroy;
  t->draw = &MarkerDraw;
  t->run = &MarkerToggleRun;
  t->priority = 0;
}

std::string MarkerState(const Task* t) {
  // The destroy callback serves as the mark of the task's kind, so replacing it on a live marker
  // would change what is reported here. Other tasks give an empty string.
  if (t->destroy == &RunwayDestroy) {
    for (int32_t i = 0; i < kRunwayEntries; ++i) {
      int32_t value = 0;
      if (RunwayAt(i, &value) == t) return ErrorFormat("runway %d", value);
    }
    return "runway -";
  }
  if (t->destroy == &MarkerDestroy) return "marker";
  return {};
}

}  // namespace

void StartPointCreate(Task* t) {
  t->destroy = &MarkerDestroy;
  t->draw = &MarkerDraw;
  t->run = nullptr;
  // Priority 0: the definition attaches no shadow to it.
  t->priority = 0;
}

void RefuelPointCreate(Task* t) {
  t->draw = &RefuelRingDraw;
  t->destroy = &MarkerDestroy;
  SfxPlayAt(t, nullptr, 42, nullptr);
  t->listMask |= 1u << 2;
}

void RunwayCreate0(Task* t) { RunwayCreate(t, 180000); }
void RunwayCreate1(Task* t) { RunwayCreate(t, 240000); }
void RunwayCreate2(Task* t) { RunwayCreate(t, 300000); }

void MarkerDraw(Task* t) {
  if (PlayGetTask()) {
    t->draw = nullptr;
    return;
  }
  // This test is made at each draw, so releasing either key brings the model back, unless the draw
  // pointer was cleared meanwhile.
  if (KeyDown(kHideA) && KeyDown(kHideB)) {
    if (KeyDown(kHideForGood)) t->draw = nullptr;
    return;
  }
  TaskDrawModel(t);
}

// Sets the draw pointer again on each run from the shared flag, until a game scene clears both
// callbacks.
void MarkerToggleRun(Task* t) {
  if (PlayGetTask()) {
    t->run = nullptr;
    t->draw = nullptr;
    return;
  }
  // Several runways may make this call in one frame. The first call stores the key as down, so the
  // next ones see no new press and the flag flips once, not once per runway.
  MarkerSwitchStep(KeyDown(kSwitchFirst) != 0, KeyDown(kSwitchSecond) != 0);
  t->draw = g_shown ? &MarkerDraw : nullptr;
}

bool MarkerSwitchStep(bool first, bool second) {
  // The flip needs the first key to go down while the second is already held; pressing them in the
  // other order does nothing.
  if (first && !g_firstWasDown && second) g_shown = !g_shown;
  g_firstWasDown = first;
  return g_shown;
}

bool MarkersShown() { return g_shown; }
void MarkersReset() { g_shown = false, g_firstWasDown = false; }

// The factor 127 keeps both channels within 0 to 254. At t = 0 the cosine is 1, so a = 254 and b =
// 0; entry 8 is then (8 * 254) >> 4 = 127, half as bright.
void RefuelRingColours(double t, uint16_t out[17]) {
  const double c = std::cos(0.2 * t);
  const int32_t a = int32_t((c + 1) * 127), b = int32_t((1 - c) * 127);
  out[0] = PackRgb16(a, 0, b);
  for (int32_t i = 1; i <= 16; ++i) out[i] = PackRgb16(((16 - i) * a) >> 4, 0, ((16 - i) * b) >> 4);
}

void RefuelRingDrawAt(const Vec& position, double t, double c) {
  uint16_t colours[17];
  RefuelRingColours(t, colours);
  const ViewProjectionRecord& p = ViewProjection;
  const auto& m = p.cameraOrientation.m;
  const int32_t cx = p.widthMinusOne / 2, cy = p.heightMinusOne / 2;
  constexpr double kPi = 3.14159265358979323846;
  struct Point {
    int32_t x, y;
    bool front;
  } points[200];
  for (int32_t j = 0; j < 200; ++j) {
    const double sj = 2 * kPi * j * 0.005;
    // The whole factors 5, 3 and 7 close the curve: point 200 would fall on point 0. Time shifts
    // the three angles at different rates, so the shape keeps changing while the offsets below
    // stay 5000 long.
    const double u = 5 * sj + 0.0588 * c, v = 3 * sj + 0.0815 * c, w = 7 * sj + 0.0365 * c;
    const Vec q{position.x + 5000 * (std::sin(w) * std::sin(v) * std::sin(u) + std::cos(v) * std::cos(w)),
                position.y + 5000 * std::sin(w) * std::cos(u),
                position.z + 5000 * (std::sin(w) * std::cos(v) * std::sin(u) - std::cos(w) * std::sin(v))};
    Vec d;
    VecSub(d, q, p.cameraPosition);
    const double x = d.x * m[0][0] + d.y * m[0][1] + d.z * m[0][2];
    const double y = d.x * m[1][0] + d.y * m[1][1] + d.z * m[1][2];
    const double z = d.x * m[2][0] + d.y * m[2][1] + d.z * m[2][2];
    // Points at or behind the eye are not divided by their depth: they are
    // never drawn, and their screen place would be meaningless.
    points[j] = {0, 0, z > 0};
    if (z > 0) {
      // The clamp keeps points with a tiny depth within int32 range, with room left for adding the
      // centre. The minus sign turns y over, as screen rows grow downwards.
      const double sx = std::clamp(p.scaleX * x / z, -1e9, 1e9), sy = std::clamp(p.scaleY * -y / z, -1e9, 1e9);
      points[j].x = int32_t(sx) + cx, points[j].y = int32_t(sy) + cy;
    }
  }
  // Brightness repeats every four points: 0.65, 0.825, 1, 0.825.
  auto intensity = [&](int32_t k) { return 1 - 0.35 * (1 + std::cos(k * kPi / 2)) / 2; };
  for (int32_t j = 1; j < 200; ++j)
    if (points[j].front && points[j - 1].front)
      g_ringLine(points[j].x, points[j].y, points[j - 1].x, points[j - 1].y, intensity(j),
                 intensity(j - 1), colours);
  if (points[199].front && points[0].front)
    g_ringLine(points[0].x, points[0].y, points[199].x, points[199].y, 0.65, 1.0, colours);
}

void MarkerSetRingLineDraw(RingLineFn fn) { g_ringLine = fn ? fn : &RampLineDraw; }

// The task owns nothing, so run and destroy are set to a function that does nothing.
void SunGlowTaskInit(Task* t) {
  SunPosition(&t->position);
  t->run = &NoStep;
  t->destroy = &NoStep;
  t->draw = &SunGlowDraw;
}

void MarkerTaskTypesInstall() {
  TaskType start{};
  start.Create = &StartPointCreate;
  start.Save = &GroundObjectSave;
  start.Load = &GroundObjectLoad;
  TaskTypeInstall("TASKTYPE_STARTPOINT", start);
  TaskTypeInstall("TASKTYPE_STARTPOINT_R", start);
  TaskType refuel{};
  refuel.Create = &RefuelPointCreate;
  refuel.Save = &StartPointNetSave;
  refuel.Load = &StartPointNetLoad;
  TaskTypeInstall("TASKTYPE_STARTPOINTMA", refuel);
  // The copy keeps the save and load functions of the start point; just the create function
  // differs between the runway types.
  TaskType runway = start;
  runway.Create = &RunwayCreate0;
  TaskTypeInstall("TASKTYPE_RUNWAY0", runway);
  runway.Create = &RunwayCreate1;
  TaskTypeInstall("TASKTYPE_RUNWAY1", runway);
  runway.Create = &RunwayCreate2;
  TaskTypeInstall("TASKTYPE_RUNWAY2", runway);
  GroundTraceAdd(&MarkerState);
}
