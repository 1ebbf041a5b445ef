// The asynchronous read queue: read requests run by priority on a worker
// thread of their own, so that data streams in while the main thread
// simulates and draws. A caller that needs results now runs queued requests
// itself, up to a priority, while the worker is held still.
#pragma once
#include <cstdint>

#include "comtools/comtools.h"

// What a finished request reports (five words): status 0 done, 1 killed, or
// the failure of the read; the buffer; the bytes really transferred.
struct ArqResult {
  int32_t status = 0;
  void* buffer = nullptr;
  int64_t count = 0;
  uintptr_t extra[2] = {0, 0};
};

struct IAsyncReadRequester;

// Given to QueueRequest. The requester is AddRef'ed by the request; the
// carried words are the requester's (the queue never reads them).
struct ArqRequestDesc {
  IAsyncReadRequester* requester = nullptr;
  uintptr_t unused = 0;     // not kept
  int32_t priority = 0;     // smaller numbers are served first
  uintptr_t words[4] = {0, 0, 0, 0};
  uintptr_t last = 0;
};

// The object that performs a queued read. Both operations get the request's
// own copy of its descriptor.
struct IAsyncReadRequester : IUnknown {
  virtual HRESULT Fulfill(const ArqRequestDesc* request, ArqResult* result) = 0;
  virtual int Kill(const ArqRequestDesc* request, int reason) = 0;  // non-zero: failed

 protected:
  ~IAsyncReadRequester() = default;
};
// The same interface as a performer answers it (IID_IAsyncReadCallback).
using IAsyncReadCallback = IAsyncReadRequester;

// Request states.
constexpr int kArqNew = 0;
constexpr int kArqPending = 1;
constexpr int kArqRunning = 2;
constexpr int kArqDone = 3;
constexpr int kArqKilled = 4;

constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);

struct IAsyncReadRequest : IUnknown {
  virtual int IsDone() = 0;
  virtual HRESULT Fulfill() = 0;
  virtual HRESULT Kill(int reason) = 0;
  // 0 copied; 1 not finished yet; E_FAIL otherwise.
  virtual HRESULT GetResult(ArqResult* result) = 0;
  virtual ~IAsyncReadRequest() = default;
};

// A seekable byte stream (the read and seek operations of a COM stream).
// Seek origins: 0 start, 1 current, 2 end.
struct IReadStream : IUnknown {
  virtual HRESULT Read(void* buffer, uint32_t count, uint32_t* read) = 0;
  virtual HRESULT Write(const void* data, uint32_t count, uint32_t* written) = 0;
  virtual HRESULT Seek(int64_t move, uint32_t origin, uint64_t* position) = 0;

 protected:
  ~IReadStream() = default;
};

// Given to QueueCallbackRequest.
struct ArqStreamDesc {
  IReadStream* stream = nullptr;  // AddRef'ed until the read ends
  int64_t offset = -1;            // from the stream's start; -1: where it stands
  uint32_t count = 0;
  uintptr_t word3 = 0;            // becomes the request's second word
  int32_t priority = 0;
  uintptr_t word5 = 0;
  void* buffer = nullptr;
  uintptr_t word7 = 0;
  uintptr_t word8 = 0;            // becomes the request's last word
};

struct IAsyncReadQueue : IUnknown {
  // With a null `out` the queue keeps the only reference. 0, or E_FAIL for a
  // descriptor without a requester.
  virtual HRESULT QueueRequest(const ArqRequestDesc* desc, IAsyncReadRequest** out) = 0;
  virtual HRESULT QueueCallbackRequest(const ArqStreamDesc* desc, IAsyncReadRequest** out) = 0;
  virtual HRESULT Reserved5() = 0;
  // Holds the worker still (counted).
  virtual HRESULT Suspend() = 0;
  // 0 when the worker runs again; S_FALSE while an outer Suspend still holds
  // it; E_FAIL without a matching Suspend.
  virtual HRESULT Resume() = 0;
  virtual HRESULT Reserved8() = 0;
  // Runs every waiting request in the calling thread. 0.
  virtual HRESULT FulfillAll() = 0;
  // Runs the waiting requests of priority <= `priority` in the calling thread. 0.
  virtual HRESULT ArqFulfillUpTo(int32_t priority) = 0;
  // Kills every waiting request with reason 1. 0.
  virtual HRESULT CancelAll() = 0;
  virtual ~IAsyncReadQueue() = default;
};

// The component factory. With "Enabled" of [Threading] in "qm.ini" at 0 no
// queue is made and the result is still 0. Registers "IID_IAsyncReadQueue".
HRESULT CreateAsyncReadQueue(IUnknown* outer);

// At most this many requests wait; a producer beyond them blocks.
constexpr int kArqMaxWaiting = 32;
// The worker's second priority applies from this many waiting requests on.
constexpr int kArqBusyCount = 5;

// For tests and diagnostics: requests waiting in the queue, and whether the
// worker is held by Suspend.
int ArqWaitingCount(IAsyncReadQueue* queue);
bool ArqWorkerSuspended(IAsyncReadQueue* queue);
