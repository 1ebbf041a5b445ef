/*
 * Answers whether a task is within reach of a registered box, for putting tasks to sleep and
 * waking them. Both tests pass the same gates in order: the global switch, the keep-alive
 * countdown, the staggered tick, and last the walk over the boxes. The table holds bare pointers,
 * so a box must outlive its registration.
 */
#include "0active/0active.h"

#include "0error/0error.h"

namespace {

ActiveBox* g_boxes[kActiveBoxMax];
int g_boxCount = 0;
bool g_enabled = true;

bool InsideAnyBox(const Task* task, double margin) {
  for (int i = 0; i < g_boxCount; ++i) {
    const ActiveBox* b = g_boxes[i];
    double reach = margin + b->radius;
    Vec d;
    VecSub(d, task->position, b->position);
    if (VecLengthSq(d) < reach * reach) return true;
  }
  return false;
}

bool TestTick(const Task* task) {
  // With serial 5 this holds at ticks 27 and 59 (sums 32 and 64); the 64-bit sum cannot overflow.
  return (int64_t{SchedGameTicks} + task->defSerial) % 32 == 0;
}

}  // namespace

void ActiveBoxAdd(ActiveBox* box) {
  // The registry is a fixed table: one box too many is a fault, not an overrun.
  if (g_boxCount >= kActiveBoxMax)
    FatalError("Too many activisation boxes", "../2/2active", __LINE__);
  box->position = {0.0, 0.0, 0.0};
  box->radius = 0.0;
  g_boxes[g_boxCount++] = box;
}

void ActiveBoxRemove(ActiveBox* box) {
  for (int i = 0; i < g_boxCount; ++i) {
    if (g_boxes[i] == box) {
      g_boxes[i] = g_boxes[--g_boxCount];
      return;
    }
  }
  FatalError("Unable to delete activisation box", "../2/2active", __LINE__);
}

int ActiveBoxCount() { return g_boxCount; }

void ActiveReset() {
  g_boxCount = 0;
  g_enabled = true;
}

void ActiveKeepAlive(Task* task) { task->keepAlive = 90; }

void ActiveRecheckAll() {
  for (int k = 0; k < TaskLists.count; ++k) TaskLists.list[0][k]->recheck = 1;
}

void ActiveSetEnabled(bool enabled) { g_enabled = enabled; }

bool ActiveIsNear(Task* task, double margin) {
  if (!g_enabled) return true;
  if (task->keepAlive > 0) {
    // ActiveIsFar draws on the same counter, so asking both uses it up twice as fast.
    --task->keepAlive;
    return true;
  }
  if (SchedGameTicks > 10 && task->recheck == 0 && !TestTick(task)) return false;
  task->recheck = 0;
  return InsideAnyBox(task, margin);
}

bool ActiveIsFar(Task* task, double margin) {
  if (!g_enabled) return false;
  if (task->keepAlive > 0) {
    --task->keepAlive;
    return false;
  }
  if (SchedGameTicks > 5 && !TestTick(task)) return false;
  return !InsideAnyBox(task, margin);
}
