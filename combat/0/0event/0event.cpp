/*
 * Only the head of a fixed array counts down; firing it shifts the rest down one place, so their
 * delays wait their turn. EventQueueInit allocates the array and EventQueueFree releases it.
 */
#include "0event/0event.h"

#include <cstring>

void EventQueueInit(EventQueue* queue, int32_t capacity) {
  if (capacity < 0) capacity = 0;
  queue->count = 0;
  queue->capacity = capacity;
  queue->entries = capacity > 0 ? new EventEntry[capacity]() : nullptr;
}

void EventQueueFree(EventQueue* queue) {
  delete[] queue->entries;
  queue->entries = nullptr;
  queue->count = 0;
  queue->capacity = 0;
}

int32_t EventQueuePush(EventQueue* queue, EventFn callback, int32_t argument, int32_t delay,
                       void* data) {
  // Also covers capacity 0, where `entries` is null.
  if (queue->count >= queue->capacity) return queue->count;
  queue->entries[queue->count] = {callback, argument, delay, data};
  return ++queue->count;
}

void EventQueueTick(void* context, EventQueue* queue) {
  if (queue->count <= 0) return;
  EventEntry& head = queue->entries[0];
  if (head.delay > 0) {
    --head.delay;
    return;
  }
  EventEntry fired = head;
  // The fired entry keeps its slot during the call, so a push from the callback into a full queue
  // is dropped.
  if (fired.callback) fired.callback(context, fired.argument, fired.data);
  // The count is read after the call, so entries the callback pushed stay.
  if (queue->count <= 0) return;  // the callback emptied or freed the queue
  --queue->count;
  std::memmove(queue->entries, queue->entries + 1, sizeof(EventEntry) * size_t(queue->count));
}
