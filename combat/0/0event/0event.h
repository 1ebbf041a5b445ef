// Delayed calls: a queue of callbacks run one after the other, each after a
// countdown in ticks that starts when the one before it has fired.
#pragma once
#include <cstdint>

// (context, argument, data); the context is what the owner passes to EventQueueTick.
using EventFn = void (*)(void* context, int32_t argument, void* data);

struct EventEntry {
  EventFn callback;
  int32_t argument;
  int32_t delay;  // ticks left before it fires
  void* data;
};

struct EventQueue {
  int32_t count;
  int32_t capacity;
  EventEntry* entries;
};

void EventQueueInit(EventQueue* queue, int32_t capacity);
void EventQueueFree(EventQueue* queue);
// Returns the new count, or the unchanged count when the queue is full (the
// call is dropped).
int32_t EventQueuePush(EventQueue* queue, EventFn callback, int32_t argument, int32_t delay,
                       void* data);
// Counts the head down, or fires it and removes it (at most one call per tick).
void EventQueueTick(void* context, EventQueue* queue);
