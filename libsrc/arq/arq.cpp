/*
 * Implements the read queue as a member of an aggregate. Each descriptor is wrapped in an
 * ArqRequest and added to a queue shared with a worker thread; a stream descriptor first gets a
 * requester that does the seek and read. Draining or cancelling in the calling thread suspends the
 * worker, takes requests one by one and resumes it. References to the queue count on the outer
 * object, while its own lifetime hangs on the QueueMember inside it.
 */
#include <memory>
#include <new>

#include "arq/arqint.h"
#include "platform/profile.h"
#include "qm/message.h"

namespace {

constexpr uint32_t kExitWaitMs = 10000;

// The requester made for a stream descriptor: seeks, reads, and reports what
// really arrived.
class ArqStreamRequest final : public IAsyncReadRequester {
 public:
  explicit ArqStreamRequest(const ArqStreamDesc& desc) : desc_(desc) {
    if (desc_.stream) desc_.stream->AddRef();
  }
  HRESULT QueryInterface(const GUID* iid, void** out) override {
    *out = nullptr;
    if (!IsEqualGUID(iid, &IID_IAsyncReadCallback) && !IsEqualGUID(iid, &IID_IUnknown)) return E_NOINTERFACE;
    *out = static_cast<IAsyncReadRequester*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG left = --refs_;
    if (left == 0) {
      DropStream();
      delete this;
    }
    return left;
  }

  HRESULT Fulfill(const ArqRequestDesc*, ArqResult* result) override {
    HRESULT hr = 0;
    uint32_t read = 0;
    if (!desc_.stream) {
      hr = E_FAIL;
    } else if (desc_.offset < -1) {
      hr = E_FAIL;  // no position before the start
    } else {
      // Offset -1 skips the seek and reads from the current position; others count from the start.
      if (desc_.offset != -1) hr = desc_.stream->Seek(desc_.offset, 0, nullptr);
      if (hr >= 0) {
        hr = desc_.stream->Read(desc_.buffer, desc_.count, &read);
        // Keeps the reported count within the buffer, whatever the stream claims.
        if (read > desc_.count) read = desc_.count;
      }
    }
    // A short read is reported as short; a failed one with its code.
    *result = ArqResult{};
    // Success codes other than 0 are flattened to 0. If 1000 of 4096 bytes arrive without an
    // error, the status is 0 and the count 1000.
    result->status = hr < 0 ? hr : 0;
    result->buffer = desc_.buffer;
    result->count = read;
    DropStream();
    return hr < 0 ? hr : 0;
  }
  int Kill(const ArqRequestDesc*, int) override {
    DropStream();
    return 0;
  }

 private:
  // Clears the pointer, so Fulfill or Kill followed by the last Release gives the stream back just
  // once.
  void DropStream() {
    if (desc_.stream) desc_.stream->Release();
    desc_.stream = nullptr;
  }
  std::atomic<ULONG> refs_{1};
  ArqStreamDesc desc_;
};

class AsyncReadQueue;

// Carries the reference count that owns the queue, apart from the outer object's count, and links
// the aggregate's Init and End to the worker's start and stop.
class QueueMember final : public AggregateMemberBase {
 public:
  explicit QueueMember(AsyncReadQueue* queue) : queue_(queue) {}
  ULONG Release() override;
  int Init() override;
  int End() override;

 private:
  AsyncReadQueue* queue_;
};

class AsyncReadQueue final : public IAsyncReadQueue {
 public:
  explicit AsyncReadQueue(IUnknown* outer) : outer_(outer), member_(this), worker_(&queue_) {}
  ~AsyncReadQueue() override {
    // The worker is stopped before the leftovers are taken, so that both do not work on the list
    // together.
    Stop();
    // Requests still waiting are killed, so that their requesters hear of it.
    while (ArqRequest* request = queue_.TakeNext()) {
      request->Kill(1);
      request->Release();
    }
  }

  bool Register() {
    static const AggregateDependency kDeps[] = {{2, &IID_IGameShell}, {0, nullptr}};
    const AggregateMemberDesc desc = {&IID_IAsyncReadQueue, "IID_IAsyncReadQueue",
                                      static_cast<IAsyncReadQueue*>(this), &member_, 4096, kDeps};
    return AggregateAdd(outer_, &desc, 1) == S_OK;
  }
  QueueMember& Member() { return member_; }

  // The three IUnknown calls go to the outer object, so the queue shares the aggregate's identity
  // and a caller's reference does not touch QueueMember's count.
  HRESULT QueryInterface(const GUID* iid, void** out) override { return outer_->QueryInterface(iid, out); }
  ULONG AddRef() override { return outer_->AddRef(); }
  ULONG Release() override { return outer_->Release(); }

  HRESULT QueueRequest(const ArqRequestDesc* desc, IAsyncReadRequest** out) override {
    if (out) *out = nullptr;
    if (!desc || !desc->requester) return E_FAIL;
    FollowCallerPriority();
    ArqRequest* request = new (std::nothrow) ArqRequest(&queue_, *desc);
    if (!request) return E_OUTOFMEMORY;
    // The queue takes its own reference here; the creator's goes to the caller, or is released
    // below when nobody wants the request. Add blocks while the queue is full.
    queue_.Add(request);
    if (out) {
      *out = request;
    } else {
      request->Release();
    }
    return 0;
  }

  HRESULT QueueCallbackRequest(const ArqStreamDesc* desc, IAsyncReadRequest** out) override {
    if (out) *out = nullptr;
    if (!desc || !desc->stream) return E_FAIL;
    ArqStreamRequest* requester = new (std::nothrow) ArqStreamRequest(*desc);
    if (!requester) return E_OUTOFMEMORY;
    ArqRequestDesc request;
    request.requester = requester;
    request.unused = desc->word3;
    request.priority = desc->priority;
    request.last = desc->word8;
    HRESULT hr = QueueRequest(&request, out);
    // The request holds its own reference by now. If queueing failed, this is the last one and
    // frees the requester together with its stream reference.
    requester->Release();
    return hr;
  }

  HRESULT Reserved5() override {
    CriticalMsg("not implemented", "arq", 239);
    return E_NOTIMPL;
  }

  // The first call parks the worker; nested ones just count. The count rises even when no worker
  // runs or the call fails, so each Suspend needs its Resume.
  HRESULT Suspend() override {
    std::lock_guard<std::mutex> guard(suspendLock_);
    HRESULT hr = 0;
    if (suspendCount_ == 0 && WorkerThreadIsRunning(&worker_)) {
      // The worker replies once it is held, so nothing of the list is touched after this.
      hr = WorkerThreadCall(&worker_, 1, true);
      // Remembers whether the worker was really parked, so that Resume does not signal one that
      // was not.
      heldByUs_ = hr == 0 && worker_.parked.load();
    }
    ++suspendCount_;
    return hr;
  }

  HRESULT Resume() override {
    std::lock_guard<std::mutex> guard(suspendLock_);
    if (suspendCount_ == 0) {
      CriticalMsg("resume without suspend", "arq", 289);
      return E_FAIL;
    }
    // An inner Resume is normal: the outer Suspend still holds the worker.
    if (--suspendCount_ > 0) return S_FALSE;
    if (heldByUs_) worker_.resume.Set();
    heldByUs_ = false;
    return 0;
  }

  HRESULT Reserved8() override {
    CriticalMsg("not implemented", "arq", 300);
    return 0;
  }

  // The limit is the largest int32_t, so no priority is left out.
  HRESULT FulfillAll() override { return ArqFulfillUpTo(0x7FFFFFFF); }

  HRESULT ArqFulfillUpTo(int32_t priority) override {
    FollowCallerPriority();
    Suspend();
    // With requests of priority 1, 5 and 9 and a limit of 5, the first two run here and the third
    // stays for the worker. The queue is asked again each round, so matching requests added
    // meanwhile run too.
    while (ArqRequest* request = queue_.TakeNextUpTo(priority)) {
      request->Fulfill();
      request->Release();
    }
    Resume();
    return 0;
  }

  HRESULT CancelAll() override {
    FollowCallerPriority();
    Suspend();
    // Reaches the requests still in the queue; one that was already taken out is not killed here.
    while (ArqRequest* request = queue_.TakeNext()) {
      request->Kill(1);
      request->Release();
    }
    Resume();
    return 0;
  }

  int Start() {
    if (!WorkerThreadStart(&worker_)) {
      CriticalMsg("cannot start the worker", "arq", 163);
      return E_FAIL;
    }
    int mine = platform::ThreadGetPriority();
    worker_.thread.SetPriority(mine);
    // Both levels get the same value, so a long queue does not change the worker's priority.
    worker_.normalPriority = mine;
    worker_.busyPriority = mine;
    return 0;
  }

  // Reached from both End and the destructor; it does nothing when the worker is not running.
  int Stop() {
    if (WorkerThreadIsRunning(&worker_)) {
      WorkerThreadCall(&worker_, 0, true);
      WorkerThreadWaitExit(&worker_, kExitWaitMs);
    }
    return 0;
  }

  int Waiting() { return queue_.Count(); }
  bool Held() { return worker_.parked.load(); }

 private:
  // The worker runs at the priority of whoever feeds or drains it last.
  void FollowCallerPriority() {
    int mine = platform::ThreadGetPriority();
    std::lock_guard<std::mutex> guard(queue_.lock);
    if (worker_.thread.GetPriority() != mine) {
      worker_.thread.SetPriority(mine);
      worker_.normalPriority = mine;
      worker_.busyPriority = mine;
    }
  }

  IUnknown* outer_;
  QueueMember member_;
  // Declared before the worker, which is given its address: members are destroyed in reverse
  // order, so the queue outlives the worker.
  ArqQueue queue_;
  ArqThread worker_;
  std::mutex suspendLock_;
  // This and heldByUs_ are guarded by suspendLock_.
  int suspendCount_ = 0;
  bool heldByUs_ = false;
};

ULONG QueueMember::Release() {
  // The count is copied first because deleting the queue also destroys this member.
  ULONG left = --refs_;
  if (left == 0) delete queue_;
  return left;
}
int QueueMember::Init() { return queue_->Start(); }
int QueueMember::End() { return queue_->Stop(); }

}  // namespace

HRESULT CreateAsyncReadQueue(IUnknown* outer) {
  if (platform::ProfileGetInt("Threading", "Enabled", 1, "qm.ini") == 0) return 0;
  if (!outer) return E_FAIL;
  AsyncReadQueue* queue = new (std::nothrow) AsyncReadQueue(outer);
  if (!queue) return E_FAIL;
  bool ok = queue->Register();
  // If registration failed and kept no reference, this deletes the queue, so it must not be used
  // below.
  queue->Member().Release();  // the registry holds it now
  return ok ? 0 : E_FAIL;
}

int ArqWaitingCount(IAsyncReadQueue* queue) {
  // The cast requires a queue made by CreateAsyncReadQueue; another implementation of the
  // interface must not be passed.
  return queue ? static_cast<AsyncReadQueue*>(queue)->Waiting() : 0;
}
bool ArqWorkerSuspended(IAsyncReadQueue* queue) {
  return queue && static_cast<AsyncReadQueue*>(queue)->Held();
}
