/*
 * Runs the player's AWACS link through one timed event queue. A request or a disconnect only
 * queues a callback, and the link changes when IfdlTick later runs it. While the link holds a
 * valid AWACS, the same tick scans for hostile aircraft; a find is stamped in its own aircraft
 * data and called out by another queued event. Queue and last contact are shared by these
 * functions, so IfdlInit has to come before a request.
 */
#include "5ifdl/5ifdl.h"

#include <cmath>
#include <string>

#include "0event/0event.h"
#include "0trace/0trace.h"
#include "5plane/5plane.h"
#include "5radio/5radio.h"
#include "5sensor/5sensor.h"
#include "5tasktype/5tasktype.h"
#include "5weapon/5weapon.h"
#include "5wingman/5wingman.h"

namespace {

EventQueue g_queue{};
// The contact the queued call will speak of; a handle, as the task can end in the 15 ticks before
// the call.
TaskHandle g_last{nullptr, -1};

Task* Player() { return TaskFindPlayer(TaskLocalMachine); }

void Say(Task* p, const std::string& text) { RadioQueue(2, text.c_str(), 0, 100, 30, p, nullptr, 0, 0); }

void Established(void*, int32_t, void*) {
  Task* p = Player();
  AircraftData* d = p ? PlaneData(p) : nullptr;
  if (!d) return;
  IfdlFindAwacs(&d->datalink);
  GameTrace("ifdl", "answer %s", TaskHandleValid(&d->datalink.awacs) ? "linked" : "no awacs");
  if (TaskHandleValid(&d->datalink.awacs)) Say(p, "A_ID| |A_IFDL| |A_ESTABLISHED");
}

void Disconnected(void*, int32_t, void*) {
  Task* p = Player();
  AircraftData* d = p ? PlaneData(p) : nullptr;
  if (!d) return;
  Say(p, "A_ID| |A_IFDL| |A_DISCONNECTED");
  TaskHandleClear(&d->datalink.awacs);
  GameTrace("ifdl", "disconnected");
}

void ContactCall(void*, int32_t, void* data) {
  Task* p = Player();
  Task* t = TaskHandleGet(&g_last);
  if (!p || !t) return;
  const bool inbound = data != nullptr;
  const std::string where = RadioPositionCall(p, t, "A_");
  const std::string text = std::string("A_ID| |") + (inbound ? "A_INBOUND" : "A_CONTACT") + "| " + where;
  RadioQueue(2, text.c_str(), 0, 100, 15, p, nullptr, 0, 0);
}

void Report(Task* t, bool inbound) {
  if (g_queue.entries)
    EventQueuePush(&g_queue, &ContactCall, 0, 15, inbound ? reinterpret_cast<void*>(1) : nullptr);
  TaskHandleSet(&g_last, t);
  if (AircraftData* d = PlaneData(t)) {
    // The stamp keeps IfdlContactScan off this aircraft for 5400 ticks, so the next scan can move
    // on to another.
    d->tracked = 1;
    d->trackedTick = SchedGameTicks;
  }
  GameTrace("ifdl", "report %d %s", t->id, inbound ? "inbound" : "contact");
}

}  // namespace

void IfdlInit() {
  EventQueueFree(&g_queue);
  EventQueueInit(&g_queue, 30);
  TaskHandleClear(&g_last);
}

void IfdlRelease() {
  EventQueueFree(&g_queue);
  // Null entries mark the queue as closed: requests, disconnects and ticks test for that and skip
  // the queue.
  g_queue = EventQueue{};
  TaskHandleClear(&g_last);
}

void IfdlRequest(Task* aircraft) {
  if (!g_queue.entries) return;
  const int32_t delay = int32_t(RandomUnit() * 30) + 30;
  EventQueuePush(&g_queue, &Established, 0, delay, aircraft);
  GameTrace("ifdl", "request delay %d", delay);
}

void IfdlDisconnect(Task* aircraft) {
  if (!g_queue.entries) return;
  EventQueuePush(&g_queue, &Disconnected, 0, int32_t(RandomUnit() * 30) + 30, aircraft);
}

bool IfdlInbound(const Task* p, const Task* t) {
  const Vec v = p->velocity;
  const Vec w{p->position.x - t->position.x, p->position.y - t->position.y, p->position.z - t->position.z};
  const double a = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z), b = std::sqrt(w.x * w.x + w.y * w.y + w.z * w.z);
  // Both normalised: a cosine against the cosine of 15 degrees.
  if (a == 0.0 || b == 0.0) return false;
  return (v.x * w.x + v.y * w.y + v.z * w.z) / (a * b) >= 0.9659;
}

void IfdlContactScan(Task* p) {
  // With defSerial 12 the scan falls on ticks 500, 1012 and so on.
  if ((SchedGameTicks + p->defSerial) % 512 != 0) return;
  for (int k = 0; k < TaskLists.listCount[3]; ++k) {
    Task* t = TaskLists.list[3][k];
    if (t->priority == -1 || t->id < 0 || t == p || !TaskIsHostile(p, t)) continue;
    const AircraftData* d = PlaneData(t);
    // Tracked at tick 1000, an aircraft is skipped up to tick 6400 and can be reported again from
    // 6401.
    if (!d || (d->tracked && d->trackedTick + 5400 >= SchedGameTicks)) continue;
    const double dx = p->position.x - t->position.x, dy = p->position.y - t->position.y,
                 dz = p->position.z - t->position.z;
    const double d2 = dx * dx + dy * dy + dz * dz;
    // Squared distances: nothing from 5,000,000 units out, a plain contact from 1,000,000 units,
    // and nearer than that only an inbound one. A scan stops at its first report, since g_last has
    // room for one.
    if (d2 >= 2.5e13) continue;
    if (d2 >= 1e12) {
      Report(t, false);
      return;
    }
    if (IfdlInbound(p, t)) {
      Report(t, true);
      return;
    }
  }
}

void IfdlTick(Task* p) {
  AircraftData* d = PlaneData(p);
  if (!d) return;
  // The queue goes first, so an answer that links the AWACS in this tick already counts for the
  // scan.
  if (g_queue.entries) EventQueueTick(p, &g_queue);
  if (TaskHandleValid(&d->datalink.awacs)) IfdlContactScan(p);
}

std::vector<std::string> IfdlKeywords() {
  std::vector<std::string> out{"A_ID", "A_IFDL", "A_ESTABLISHED", "A_DISCONNECTED", "A_CONTACT",
                               "A_INBOUND", "A_ANGELS", ","};
  for (char c = '0'; c <= '9'; ++c) out.push_back(std::string("A_") + c);
  return out;
}
