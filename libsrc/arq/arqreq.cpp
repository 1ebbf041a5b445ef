/*
 * Carries one read request from new or pending through running to done, or straight to killed.
 * Fulfill and Kill hold the request's lock while they take it out of the queue, call the
 * requester, let the requester go and set the final state. GetResult takes the same lock, so
 * another thread asking for the result waits until a running call has finished.
 */
#include "arq/arqint.h"

#include "qm/message.h"

ArqRequest::ArqRequest(ArqQueue* queue, const ArqRequestDesc& desc) : owner_(queue), desc_(desc) {
  desc_.unused = 0;  // the descriptor's second word is not kept
  if (desc_.requester) desc_.requester->AddRef();
}

ArqRequest::~ArqRequest() {
  // Still set only if the request was neither run nor killed; both paths clear it.
  if (desc_.requester) desc_.requester->Release();
}

HRESULT ArqRequest::QueryInterface(const GUID* iid, void** out) {
  *out = nullptr;
  if (!IsEqualGUID(iid, &IID_IAsyncReadRequest) && !IsEqualGUID(iid, &IID_IUnknown)) return E_NOINTERFACE;
  *out = static_cast<IAsyncReadRequest*>(this);
  AddRef();
  return S_OK;
}

ULONG ArqRequest::Release() {
  ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

void ArqRequest::LeaveQueue() {
  if (owner_) owner_->Remove(this);
}

HRESULT ArqRequest::Fulfill() {
  AddRef();  // the requester may drop the last outside reference
  HRESULT hr = 0;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    int state = state_.load();
    if (state > kArqKilled) {
      CriticalMsg("bad request state", "arqreq", 118);
      hr = E_FAIL;
    } else if (state == kArqRunning) {
      CriticalMsg("request re-entered", "arqreq", 106);
    } else if (state == kArqKilled) {
      hr = E_FAIL;
    } else if (state != kArqDone) {
      // When the worker or a draining caller has already taken the request, queued is false and
      // this does nothing.
      LeaveQueue();
      state_ = kArqRunning;
      IAsyncReadRequester* requester = desc_.requester;
      hr = requester ? requester->Fulfill(&desc_, &result_) : E_FAIL;
      // Cleared before the release, so the destructor cannot release the requester a second time.
      desc_.requester = nullptr;
      if (requester) requester->Release();
      if (hr != 0 && hr != E_FAIL && hr != E_ACCESSDENIED && hr != E_OUTOFMEMORY) hr = E_FAIL;
      state_ = kArqDone;
    }
  }
  Release();
  return hr;
}

HRESULT ArqRequest::Kill(int reason) {
  // Leaving the queue drops the list's reference; this one keeps the object and its lock alive
  // until the guard is gone.
  AddRef();
  HRESULT hr = 0;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    int state = state_.load();
    if (state == kArqNew || state == kArqPending) {
      LeaveQueue();
      IAsyncReadRequester* requester = desc_.requester;
      int failed = requester ? requester->Kill(&desc_, reason) : 0;
      desc_.requester = nullptr;
      if (requester) requester->Release();
      result_.status = 1;
      killed_ = true;
      state_ = kArqKilled;
      hr = failed ? E_FAIL : 0;
    } else if (state == kArqRunning || state == kArqDone) {
      hr = E_FAIL;
    } else if (state != kArqKilled) {
      CriticalMsg("bad request state", "arqreq", 191);
      hr = E_FAIL;
    }
  }
  Release();
  return hr;
}

HRESULT ArqRequest::GetResult(ArqResult* result) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  int state = state_.load();
  if (state == kArqDone || state == kArqKilled) {
    if (result) *result = result_;
    return 0;
  }
  // New, pending or running: 1 tells the caller to ask again later.
  if (state >= kArqNew && state < kArqDone) return 1;
  CriticalMsg("bad request state", "arqreq", 229);
  return E_FAIL;
}
