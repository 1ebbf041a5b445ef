#include "shell/gametime.h"

#include "qm/qmtimer.h"
#include "qmalloc/qmalloc.h"

GameClock g_gameClock;

namespace {

// 1/6 s as a double just below it, so a 500 ms frame adds exactly this.
constexpr double kMaxStep = 0.1666666666666666;
constexpr int kFirstCapacity = 2048;

struct FrameNode {
  SchedFn callback;
  void* data;
  FrameNode* next;
};

struct Scheduler {
  SchedItem** heap = nullptr;  // used from index 1
  int top = 1;                 // number of items + 1
  int capacity = 0;
  double time = 0.0;
  FrameNode* frames = nullptr;
  void (*flush)() = nullptr;
};
Scheduler g_sched;

void Swap(int a, int b) {
  SchedItem* t = g_sched.heap[a];
  g_sched.heap[a] = g_sched.heap[b];
  g_sched.heap[b] = t;
}

void SchedSift(int index) {
  SchedItem** h = g_sched.heap;
  while (index > 1 && h[index]->due < h[index / 2]->due) {
    Swap(index, index / 2);
    index /= 2;
  }
  for (;;) {
    int child = 2 * index;
    if (child >= g_sched.top) break;
    if (child + 1 < g_sched.top && h[child + 1]->due < h[child]->due) ++child;
    if (!(h[child]->due < h[index]->due)) break;
    Swap(index, child);
    index = child;
  }
}

int Find(SchedFn callback, void* data) {
  for (int i = 1; i < g_sched.top; ++i)
    if (g_sched.heap[i]->callback == callback && g_sched.heap[i]->data == data) return i;
  return 0;
}

// Takes the item at `index` out of the heap and returns it.
SchedItem* RemoveAt(int index) {
  SchedItem* item = g_sched.heap[index];
  --g_sched.top;
  if (index != g_sched.top) {
    g_sched.heap[index] = g_sched.heap[g_sched.top];
    SchedSift(index);
  }
  return item;
}

bool Grow() {
  int capacity = g_sched.capacity ? g_sched.capacity * 2 : kFirstCapacity;
  auto** heap = static_cast<SchedItem**>(MemHookRealloc(g_sched.heap, sizeof(SchedItem*) * capacity));
  if (!heap) return false;
  g_sched.heap = heap;
  g_sched.capacity = capacity;
  return true;
}

}  // namespace

void GameTimeInit() {
  TimerInit();
  g_gameClock.lastMsec = TimerGetMsec();
  g_gameClock.maxStep = kMaxStep;
  g_gameClock.frames = 0;
}

void GameTimeUpdate() {
  GameClock& c = g_gameClock;
  int32_t now = TimerGetMsec();
  int32_t delta = now - c.lastMsec;
  // A clock that went back repeats the previous step.
  if (delta < 0) delta = static_cast<int32_t>(c.step * 1000.0);
  c.realStep = c.step = delta / 1000.0;
  if (c.paused) c.step = 0.0;
  else if (c.step > c.maxStep) c.step = c.maxStep;
  c.lastMsec = now;
  c.time += c.step;
  ++c.frames;
}

void GameTimeReset() { g_gameClock.time = 0.0; }
void GameTimeSet(double seconds) { g_gameClock.time = seconds; }
double GameTimeMaxStep() { return g_gameClock.maxStep; }
double GameTimeRealSeconds() { return TimerGetMsec() / 1000.0; }

int GameTimePauseToggle() {
  int old = g_gameClock.paused ? 1 : 0;
  g_gameClock.paused = !g_gameClock.paused;
  return old << 8 | (g_gameClock.paused ? 1 : 0);
}

void GameTimeSetPause(int state) { g_gameClock.paused = state != 0; }

int SchedAt(SchedFn callback, void* data, double due) {
  if (int i = Find(callback, data)) {
    g_sched.heap[i]->due = due;
    SchedSift(i);
    return 0;
  }
  auto* item = static_cast<SchedItem*>(MemHookMalloc(sizeof(SchedItem)));
  if (!item) return 0;
  *item = SchedItem{callback, data, due, 0};
  // A growth that failed earlier is tried again before the array overflows.
  if (g_sched.top >= g_sched.capacity && !Grow()) {
    MemHookFree(item);
    return 0;
  }
  g_sched.heap[g_sched.top] = item;
  SchedSift(g_sched.top++);
  // The array grows as soon as the top index reaches the capacity.
  if (g_sched.top >= g_sched.capacity) Grow();
  return 0;
}

int SchedAfter(SchedFn callback, void* data, double delay) {
  return SchedAt(callback, data, g_sched.time + delay);
}

bool SchedCancel(SchedFn callback, void* data) {
  int i = Find(callback, data);
  if (!i) return false;
  MemHookFree(RemoveAt(i));
  return true;
}

void SchedCancelData(void* data) {
  bool removed = true;
  while (removed) {
    removed = false;
    for (int i = 1; i < g_sched.top; ++i) {
      if (g_sched.heap[i]->data == data) {
        MemHookFree(RemoveAt(i));
        removed = true;
      }
    }
  }
}

int SchedFrameAdd(SchedFn callback, void* data) {
  auto* node = static_cast<FrameNode*>(MemHookMalloc(sizeof(FrameNode)));
  if (!node) return 0;
  *node = FrameNode{callback, data, g_sched.frames};
  g_sched.frames = node;
  return 0;
}

void SchedFrameRemove(SchedFn callback, void* data) {
  for (FrameNode** p = &g_sched.frames; *p; p = &(*p)->next) {
    if ((*p)->callback == callback && (*p)->data == data) {
      FrameNode* node = *p;
      *p = node->next;
      MemHookFree(node);
      return;
    }
  }
}

void SchedRunDue() {
  double now = g_gameClock.time;
  if (now == g_sched.time) return;
  while (g_sched.top > 1 && !(g_sched.heap[1]->due > now)) {
    SchedItem* item = RemoveAt(1);
    g_sched.time = item->due;
    SchedFn callback = item->callback;
    void* data = item->data;
    MemHookFree(item);
    callback(data);
    if (g_sched.flush) g_sched.flush();
  }
  g_sched.time = now;
  for (FrameNode* node = g_sched.frames; node;) {
    FrameNode* next = node->next;  // a callback may remove itself
    node->callback(node->data);
    node = next;
  }
}

void SchedFree() {
  // The pending items go with the array: nothing is left behind unreachable.
  for (int i = 1; i < g_sched.top; ++i) MemHookFree(g_sched.heap[i]);
  MemHookFree(g_sched.heap);
  FrameNode* node = g_sched.frames;
  while (node) {
    FrameNode* next = node->next;
    MemHookFree(node);
    node = next;
  }
  void (*flush)() = g_sched.flush;
  g_sched = Scheduler{};
  g_sched.flush = flush;
}

int SchedCount() { return g_sched.top - 1; }
int SchedCapacity() { return g_sched.capacity; }
double SchedTime() { return g_sched.time; }

int16_t GameTimeClientFrame(LoopClient*) {
  GameTimeUpdate();
  return 0;
}

int16_t SchedClientFrame(LoopClient*) {
  SchedRunDue();
  return 0;
}

void SchedSetFlushHook(void (*flush)()) { g_sched.flush = flush; }
