// Inside the read queue: the request list, the request object and the worker.
#pragma once
#include <atomic>
#include <deque>
#include <mutex>

#include "arq/arq.h"
#include "platform/thread.h"
#include "qm/thrdtool.h"

class ArqRequest;

// The waiting requests in priority order. The list holds one reference to
// each request in it.
class ArqQueue {
 public:
  ArqQueue();
  // Adds by priority (after every request of the same or a smaller number);
  // blocks while kArqMaxWaiting wait.
  void Add(ArqRequest* request);
  // The head request with a reference for the caller, or null. With a limit,
  // only a head of that priority or smaller is taken.
  ArqRequest* TakeNext();
  ArqRequest* TakeNextUpTo(int32_t priority);
  // Takes `request` out when it is still waiting (the request's lock is held).
  void Remove(ArqRequest* request);
  int Count();

  std::mutex lock;             // the list, the count and each request's `queued`
  platform::Event notEmpty{true};

 private:
  ArqRequest* TakeLocked();
  std::deque<ArqRequest*> list_;
  platform::Semaphore slots_{kArqMaxWaiting, kArqMaxWaiting};
  int count_ = 0;
};

class ArqRequest final : public IAsyncReadRequest {
 public:
  ArqRequest(ArqQueue* queue, const ArqRequestDesc& desc);
  ~ArqRequest() override;

  HRESULT QueryInterface(const GUID* iid, void** out) override;
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override;
  int IsDone() override { return state_.load() == kArqDone; }
  HRESULT Fulfill() override;
  HRESULT Kill(int reason) override;
  HRESULT GetResult(ArqResult* result) override;

  int32_t Priority() const { return desc_.priority; }
  int State() const { return state_.load(); }
  // Under the queue's lock, before the request can be seen in the list.
  void MarkPending() { state_ = kArqPending; }

  // Under the queue's lock.
  bool queued = false;

 private:
  void LeaveQueue();
  std::atomic<ULONG> refs_{1};
  ArqQueue* owner_;
  ArqRequestDesc desc_;
  ArqResult result_;
  std::recursive_mutex lock_;
  std::atomic<int> state_{kArqNew};
  bool killed_ = false;
};

// The worker: fulfils the head request while any wait; commands 0 (end) and
// 1 (hold still until resumed).
class ArqThread final : public WorkerThread {
 public:
  explicit ArqThread(ArqQueue* queue) : queue_(queue) {}
  ~ArqThread() override { WorkerThreadDestroy(this); }
  void ThreadBody() override;

  ArqQueue* queue_;
  std::atomic<int> normalPriority{0};
  std::atomic<int> busyPriority{0};
  platform::Event resume{false};
  std::atomic<bool> parked{false};
};
