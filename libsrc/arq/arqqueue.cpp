#include "arq/arqint.h"

ArqQueue::ArqQueue() = default;

void ArqQueue::Add(ArqRequest* request) {
  slots_.Wait();
  std::lock_guard<std::mutex> guard(lock);
  request->AddRef();
  // From the tail: past every request with a greater number, so equal
  // priorities keep their order of arrival.
  auto at = list_.end();
  while (at != list_.begin() && (*(at - 1))->Priority() > request->Priority()) --at;
  request->MarkPending();
  list_.insert(at, request);
  request->queued = true;
  if (count_++ == 0) notEmpty.Set();
}

ArqRequest* ArqQueue::TakeLocked() {
  if (list_.empty()) return nullptr;
  ArqRequest* request = list_.front();  // the list's reference passes to the taker
  list_.pop_front();
  request->queued = false;
  if (--count_ == 0) notEmpty.Reset();
  slots_.Release(1);
  return request;
}

ArqRequest* ArqQueue::TakeNext() {
  std::lock_guard<std::mutex> guard(lock);
  return TakeLocked();
}

ArqRequest* ArqQueue::TakeNextUpTo(int32_t priority) {
  std::lock_guard<std::mutex> guard(lock);
  // Looked at in place: a request above the limit never leaves the head.
  if (list_.empty() || list_.front()->Priority() > priority) return nullptr;
  return TakeLocked();
}

void ArqQueue::Remove(ArqRequest* request) {
  {
    std::lock_guard<std::mutex> guard(lock);
    if (!request->queued) return;
    for (auto it = list_.begin(); it != list_.end(); ++it) {
      if (*it != request) continue;
      list_.erase(it);
      break;
    }
    request->queued = false;
    if (--count_ == 0) notEmpty.Reset();
    slots_.Release(1);
  }
  request->Release();  // the list's reference; the caller holds its own
}

int ArqQueue::Count() {
  std::lock_guard<std::mutex> guard(lock);
  return count_;
}
