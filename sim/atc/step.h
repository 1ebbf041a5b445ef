// Step sequences: the multi-step radio exchanges of the controllers and the
// aircraft run as handles whose function is called again each time the
// sequence resumes, with a counter telling it which step comes next.
#pragma once
#include <cstdint>

struct ScheduledStep;
using StepFn = int32_t (*)(ScheduledStep* step);

struct ScheduledStep {
  StepFn function = nullptr;
  int32_t counter = -2;  // -2 free, -1 cancelled while a resumption was pending
  void* data = nullptr;
};

// The timed callbacks the steps and the radio wait on (game seconds). Tests
// install their own clock; the program installs its scheduler.
struct AtcScheduler {
  int (*after)(void (*callback)(void* data), void* data, double delay) = nullptr;
  bool (*cancel)(void (*callback)(void* data), void* data) = nullptr;
  double (*now)() = nullptr;
};
void AtcSchedulerSet(const AtcScheduler& scheduler);
void AtcAfter(void (*callback)(void* data), void* data, double delay);
bool AtcCancel(void (*callback)(void* data), void* data);
double AtcNow();

ScheduledStep* StepAcquire();
int32_t StepStart(StepFn function, void* data);
void StepEnd(ScheduledStep* step);
// The scheduler's callback for a sequence that waits (data: the handle).
void StepResume(void* step);
void StepResumeAfter(ScheduledStep* step, double delay);
void StepCancelData(void* data);
void StepPoolFree();

// What the tests and the end-of-flight check look at.
int32_t StepInUse();
int32_t StepCapacity();
