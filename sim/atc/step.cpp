/*
 * Hands out step handles from a ring of fixed-size blocks and runs their functions each time the
 * scheduler calls back. A sequence starts in StepStart, waits through StepResumeAfter, and gives
 * its slot back through StepEnd or cancellation. The counter doubles as the slot's state, so
 * resumption, release and cancellation all decide by it.
 */
#include "atc/step.h"

namespace {

constexpr int kBlock = 100;

struct StepBlock {
  ScheduledStep steps[kBlock];
  StepBlock* next = nullptr;
};

struct StepPool {
  StepBlock* current = nullptr;
  int index = 0;
  int32_t inUse = 0;
  int32_t capacity = 0;
};
StepPool g_pool;
AtcScheduler g_scheduler;

void Release(ScheduledStep* step) {
  step->counter = -2;
  step->function = nullptr;
  step->data = nullptr;
  --g_pool.inUse;
}

}  // namespace

void AtcSchedulerSet(const AtcScheduler& scheduler) { g_scheduler = scheduler; }
void AtcAfter(void (*callback)(void*), void* data, double delay) {
  if (g_scheduler.after) g_scheduler.after(callback, data, delay);
}
bool AtcCancel(void (*callback)(void*), void* data) {
  return g_scheduler.cancel ? g_scheduler.cancel(callback, data) : false;
}
double AtcNow() { return g_scheduler.now ? g_scheduler.now() : 0.0; }

ScheduledStep* StepAcquire() {
  ++g_pool.inUse;
  // Growing above 90 % use leaves the search below a free slot to find, or it would circle for
  // ever: the 91st handle in use adds a second block of 100.
  if (g_pool.inUse > 0.9 * g_pool.capacity) {
    auto* block = new StepBlock;
    if (g_pool.current) {
      block->next = g_pool.current->next;
      g_pool.current->next = block;
    } else {
      block->next = block;
    }
    g_pool.current = block;
    g_pool.index = 0;
    g_pool.capacity += kBlock;
  }
  for (;;) {
    ScheduledStep* s = &g_pool.current->steps[g_pool.index];
    if (s->counter == -2) {
      s->counter = 0;
      return s;
    }
    if (++g_pool.index == kBlock) {
      g_pool.index = 0;
      g_pool.current = g_pool.current->next;
    }
  }
}

int32_t StepStart(StepFn function, void* data) {
  ScheduledStep* s = StepAcquire();
  s->counter = 0;
  s->function = function;
  s->data = data;
  return function(s);
}

void StepEnd(ScheduledStep* step) {
  if (step && step->counter != -2) Release(step);
}

void StepResume(void* handle) {
  auto* step = static_cast<ScheduledStep*>(handle);
  if (step->counter == -2) return;
  // StepCancelData kept this slot occupied for the callback still on its way; only now may it be
  // reused.
  if (step->counter == -1) {
    Release(step);
    return;
  }
  step->function(step);
}

void StepResumeAfter(ScheduledStep* step, double delay) { AtcAfter(StepResume, step, delay); }

void StepCancelData(void* data) {
  if (!g_pool.current || !data) return;
  StepBlock* b = g_pool.current;
  do {
    for (ScheduledStep& s : b->steps) {
      if (s.counter < 0 || s.data != data) continue;
      // A slot whose callback can't be withdrawn must not be freed yet, or a late resumption would
      // run whichever sequence took it next.
      if (AtcCancel(StepResume, &s))
        Release(&s);
      else
        s.counter = -1;
    }
    b = b->next;
  } while (b != g_pool.current);
}

void StepPoolFree() {
  if (g_pool.current) {
    StepBlock* b = g_pool.current->next;
    // Cutting the ring here ends the walk after current, which is deleted last.
    g_pool.current->next = nullptr;
    while (b) {
      StepBlock* next = b->next;
      delete b;
      b = next;
    }
  }
  g_pool = StepPool{};
}

int32_t StepInUse() { return g_pool.inUse; }
int32_t StepCapacity() { return g_pool.capacity; }
