#include "5marker/5marker.h"

#include <cmath>

#include "0error/0error.h"
#include "0kbd/0kbd.h"
#include "0sfx/0sfx.h"
#include "0task/0task.h"
#include "0vga/0vga.h"
#include "1model/1model.h"
#include "3view/3modeldraw.h"
#include "5explode/5explode.h"
#include "5explode/5groundobj.h"
#include "5play/5play.h"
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

void RunwayDestroy(Task* t) {
  RunwayUnregister(t);
  MarkerDestroy(t);
}

void RefuelRingDraw(Task* t) {
  const Session* s = SessionGet();
  // Refuel points exist only in network games.
  if (PlayGetTask() && s && s->gameMode != 2) {
    TaskEnd(t);
    return;
  }
}

void RunwayCreate(Task* t, int32_t length) {
  RunwayRegister(t, length);
  t->destroy = &RunwayDestroy;
  t->draw = &MarkerDraw;
  t->run = &MarkerToggleRun;
  t->priority = 0;
}

std::string MarkerState(const Task* t) {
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
  if (KeyDown(kHideA) && KeyDown(kHideB)) {
    if (KeyDown(kHideForGood)) t->draw = nullptr;
    return;
  }
  TaskDrawModel(t);
}

void MarkerToggleRun(Task* t) {
  if (PlayGetTask()) {
    t->run = nullptr;
    t->draw = nullptr;
    return;
  }
  MarkerSwitchStep(KeyDown(kSwitchFirst) != 0, KeyDown(kSwitchSecond) != 0);
  t->draw = g_shown ? &MarkerDraw : nullptr;
}

bool MarkerSwitchStep(bool first, bool second) {
  if (first && !g_firstWasDown && second) g_shown = !g_shown;
  g_firstWasDown = first;
  return g_shown;
}

bool MarkersShown() { return g_shown; }
void MarkersReset() { g_shown = false, g_firstWasDown = false; }

void RefuelRingColours(double t, uint16_t out[17]) {
  const double c = std::cos(0.2 * t);
  const int32_t a = int32_t((c + 1) * 127), b = int32_t((1 - c) * 127);
  out[0] = PackRgb16(a, 0, b);
  for (int32_t i = 1; i <= 16; ++i) out[i] = PackRgb16(((16 - i) * a) >> 4, 0, ((16 - i) * b) >> 4);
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
  TaskType runway = start;
  runway.Create = &RunwayCreate0;
  TaskTypeInstall("TASKTYPE_RUNWAY0", runway);
  runway.Create = &RunwayCreate1;
  TaskTypeInstall("TASKTYPE_RUNWAY1", runway);
  runway.Create = &RunwayCreate2;
  TaskTypeInstall("TASKTYPE_RUNWAY2", runway);
  GroundTraceAdd(&MarkerState);
}
