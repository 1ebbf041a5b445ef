/*
 * Lends out frame buffers and takes each one back when its last reference goes. SetProperties
 * settles size and count while nothing is committed, Commit builds the samples, GetBuffer hands
 * them out from a free list, and a sample's final Release leads to ReleaseBuffer, which wakes the
 * waiting callers. Decommit refuses new requests at once, but the buffers are freed only when the
 * last one is home. A sample on loan holds a reference to its allocator, so the allocator outlives
 * it.
 */
#include "actmovie/allocator.h"

#include <cstring>

// ---- MovieSample.

HRESULT MovieSample::QueryInterface(const GUID* iid, void** out) {
  if (!out) return E_FAIL;
  if (IsEqualGUID(iid, &IID_IUnknown)) {
    *out = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG MovieSample::AddRef() { return ++refs_; }

ULONG MovieSample::Release() {
  // A sample on the free list has no references; without this test an extra Release would wrap the
  // count below zero.
  if (refs_ == 0) return 0;
  if (--refs_ > 0) return refs_;
  // Marks go with the data; the buffer goes back for the next frame.
  timeValid_ = stopValid_ = mediaTimeValid_ = false;
  hasType_ = false;
  // Must come last: from here on the sample may be handed to another caller or deleted, so no
  // member is touched and a plain 0 is returned.
  allocator_->ReleaseBuffer(this);
  return 0;
}

// S_OK does not promise memory, since a sample without a bitmap gives a null pointer.
HRESULT MovieSample::GetPointer(uint8_t** out) {
  if (!out) return E_FAIL;
  *out = bitmap_ ? bitmap_->bits : nullptr;
  return S_OK;
}

// A missing stop is made up as one unit after the start: a start of 5 alone gives 5 and 6 with
// VFW_S_NO_STOP_TIME, which is a success code.
HRESULT MovieSample::GetTime(int64_t* start, int64_t* stop) {
  if (!timeValid_) return VFW_E_SAMPLE_TIME_NOT_SET;
  if (start) *start = start_;
  if (stop) *stop = stopValid_ ? stop_ : start_ + 1;
  return stopValid_ ? S_OK : VFW_S_NO_STOP_TIME;
}

// A null start clears both times, even when a stop is given, because a stop has no meaning alone.
HRESULT MovieSample::SetTime(const int64_t* start, const int64_t* stop) {
  timeValid_ = start != nullptr;
  stopValid_ = timeValid_ && stop != nullptr;
  if (start) start_ = *start;
  if (stop) stop_ = *stop;
  return S_OK;
}

HRESULT MovieSample::SetActualDataLength(int32_t n) {
  if (n < 0 || n > size_) return E_INVALIDARG;
  actual_ = n;
  return S_OK;
}

HRESULT MovieSample::GetMediaTime(int64_t* start, int64_t* stop) {
  if (!mediaTimeValid_) return VFW_E_MEDIA_TIME_NOT_SET;
  if (start) *start = mediaStart_;
  if (stop) *stop = mediaStop_;
  return S_OK;
}

HRESULT MovieSample::SetMediaTime(const int64_t* start, const int64_t* stop) {
  mediaTimeValid_ = start && stop;
  if (mediaTimeValid_) mediaStart_ = *start, mediaStop_ = *stop;
  return S_OK;
}

HRESULT MovieSample::GetMediaType(MovieMediaType* out) {
  if (!hasType_) return S_FALSE;
  if (out) *out = type_;
  return S_OK;
}

// The copy is shallow: pbFormat still points at the caller's format block, which must live as long
// as the attached type is in use.
HRESULT MovieSample::SetMediaType(const MovieMediaType* type) {
  hasType_ = type != nullptr;
  if (type) type_ = *type;
  return S_OK;
}

// ---- MovieAllocator.

MovieAllocator::MovieAllocator(MovieAllocatorHost* host) : host_(host) {}

// Needs no lock, as the last reference is gone, and no sample can be on loan because each would
// hold one.
MovieAllocator::~MovieAllocator() { FreeSamples(TakeFree()); }

HRESULT MovieAllocator::QueryInterface(const GUID* iid, void** out) {
  if (!out) return E_FAIL;
  if (IsEqualGUID(iid, &IID_IUnknown)) {
    *out = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG MovieAllocator::AddRef() {
  std::lock_guard<std::mutex> g(lock_);
  return ++refs_;
}

ULONG MovieAllocator::Release() {
  ULONG left;
  {
    std::lock_guard<std::mutex> g(lock_);
    left = --refs_;
  }
  // Done after the guard's scope has ended, because the mutex is a member and must not be
  // destroyed while held.
  if (left == 0) delete this;
  return left;
}

HRESULT MovieAllocator::SetProperties(const AllocatorProperties* request, AllocatorProperties* actual) {
  if (!request || !actual) return E_FAIL;
  AllocatorProperties p = *request;
  gr_canvas* screen = host_->ScreenCanvas();
  // Direct mode is chosen by size alone: a 64 x 48 canvas with rows of 128 bytes matches a request
  // for exactly 6144. The count then becomes 1 whatever was asked. Otherwise it is only cut to
  // two, and a count of zero or less passes here but is refused by Commit.
  const bool direct = screen && p.cbBuffer == static_cast<int32_t>(screen->bm.h) * screen->bm.row;
  if (direct)
    p.cBuffers = 1;
  else if (p.cBuffers > 2)
    p.cBuffers = 2;
  if (p.cbPrefix != 0) return E_INVALIDARG;
  std::lock_guard<std::mutex> g(lock_);
  if (p.cbAlign != 1) return VFW_E_BADALIGN;
  if (committed_) return VFW_E_ALREADY_COMMITTED;
  // After a decommit, samples of the old size may still be on loan, and new properties would no
  // longer describe them.
  if (freeCount_ < allocated_) return VFW_E_BUFFERS_OUTSTANDING;
  direct_ = direct;
  props_ = p;
  changed_ = true;
  *actual = p;
  return S_OK;
}

HRESULT MovieAllocator::GetProperties(AllocatorProperties* out) {
  if (!out) return E_FAIL;
  std::lock_guard<std::mutex> g(lock_);
  *out = props_;
  return S_OK;
}

// The buffers' bitmaps are made and freed through the graphics library, which
// registers them under the display's lock; the movie opens under that lock and
// asks this allocator for its properties there. So the bitmaps are never made
// or freed under this allocator's own lock (the two locks would be taken in
// both orders): the lock covers the lists only.
HRESULT MovieAllocator::Commit() {
  AllocatorProperties props;
  bool direct;
  MovieSample* old;
  {
    std::lock_guard<std::mutex> g(lock_);
    if (committed_) return S_OK;
    // The samples of the unfinished decommit still exist and their properties could not change
    // meanwhile, so taking the decommit back is enough.
    if (decommitPending_) {
      committed_ = true;
      decommitPending_ = false;
      return S_OK;
    }
    if (props_.cBuffers <= 0 || props_.cbBuffer <= 0 || props_.cbAlign <= 0) return VFW_E_SIZENOTSET;
    if (!changed_) {
      committed_ = true;
      return S_OK;
    }
    props = props_, direct = direct_;
    // This also sets changed_, so when Alloc fails below a later Commit tries again without a new
    // SetProperties.
    old = TakeFree();
  }
  FreeSamples(old);
  MovieSample* made = nullptr;
  int count = 0;
  const HRESULT hr = Alloc(props, direct, &made, &count);
  if (hr != S_OK) return hr;
  {
    std::lock_guard<std::mutex> g(lock_);
    // The lock was dropped during Alloc, so the state is tested again. The winner clears `made`; a
    // loser keeps its list there and frees it below.
    if (!committed_) {
      free_ = made, made = nullptr;
      freeCount_ = allocated_ = count;
      changed_ = false;
      committed_ = true;
    }
  }
  FreeSamples(made);  // another commit came first
  return S_OK;
}

HRESULT MovieAllocator::Alloc(const AllocatorProperties& props, bool direct, MovieSample** list, int* count) {
  *list = nullptr;
  *count = 0;
  if (direct) {
    gr_canvas* screen = host_->ScreenCanvas();
    if (!screen) return E_UNEXPECTED;
    *list = new MovieSample(this, &screen->bm, false, static_cast<int32_t>(screen->bm.h) * screen->bm.row);
    *count = 1;
    return S_OK;
  }
  if (props.cBuffers > 2) return E_UNEXPECTED;
  const MovieMediaType* type = host_->ConnectionType();
  if (!type || !type->pbFormat) return E_UNEXPECTED;
  const BitmapInfoHeader& h = type->pbFormat->bmiHeader;
  for (int i = 0; i < props.cBuffers; ++i) {
    gr_bitmap* bm = gr_alloc_bitmap(BitmapTypeFromBMIHeader(&h), BitmapFlagsFromBMIHeader(&h), h.biWidth,
                                    h.biHeight);
    // One failed bitmap undoes those already made, so the caller gets a full set or none.
    if (!bm) {
      FreeSamples(*list);
      *list = nullptr;
      *count = 0;
      return E_OUTOFMEMORY;
    }
    auto* s = new MovieSample(this, bm, true, props.cbBuffer);
    s->next_ = *list, *list = s;
    ++*count;
  }
  return S_OK;
}

// Called with all samples home, which is why allocated_ may drop to zero along with the free
// count.
MovieSample* MovieAllocator::TakeFree() {
  MovieSample* list = free_;
  free_ = nullptr;
  freeCount_ = 0;
  allocated_ = 0;
  changed_ = true;
  return list;
}

void MovieAllocator::FreeSamples(MovieSample* list) {
  while (list) {
    MovieSample* s = list;
    list = s->next_;
    // The screen's pixels belong to the display.
    if (s->ownsBitmap_) gr_free_bitmap(s->bitmap_);
    delete s;
  }
}

HRESULT MovieAllocator::Decommit() {
  int wake;
  MovieSample* old = nullptr;
  {
    std::lock_guard<std::mutex> g(lock_);
    if (!committed_) return S_OK;
    committed_ = false;
    // Samples on loan still use their bitmaps, so freeing waits for the ReleaseBuffer that brings
    // the last one back.
    if (freeCount_ < allocated_)
      decommitPending_ = true;
    else
      old = TakeFree();
    wake = waiting_;
    waiting_ = 0;
  }
  FreeSamples(old);
  if (wake > 0) semaphore_.Release(wake);
  return S_OK;
}

HRESULT MovieAllocator::GetBuffer(MovieSample** out) {
  if (!out) return E_FAIL;
  *out = nullptr;
  // Being woken is no promise of a sample. If three callers wait and one sample returns, all three
  // wake, one takes it and the other two count themselves as waiting again.
  for (;;) {
    {
      std::lock_guard<std::mutex> g(lock_);
      if (!committed_) return VFW_E_NOT_COMMITTED;
      if (free_) {
        MovieSample* s = free_;
        free_ = s->next_;
        s->next_ = nullptr;
        --freeCount_;
        // Raised directly because AddRef would lock the same mutex a second time.
        ++refs_;
        s->refs_ = 1;
        *out = s;
        return S_OK;
      }
      // Counted under the same lock that found the list empty, so a sample returned before Wait
      // begins still leaves a semaphore count and the wake-up is not lost.
      ++waiting_;
    }
    semaphore_.Wait();
  }
}

HRESULT MovieAllocator::ReleaseBuffer(MovieSample* sample) {
  if (!sample) return E_FAIL;
  int wake;
  MovieSample* old = nullptr;
  {
    std::lock_guard<std::mutex> g(lock_);
    sample->next_ = free_;
    free_ = sample;
    ++freeCount_;
    wake = waiting_;
    waiting_ = 0;
    if (decommitPending_ && freeCount_ == allocated_) {
      old = TakeFree();
      decommitPending_ = false;
    }
  }
  FreeSamples(old);
  if (wake > 0) semaphore_.Release(wake);
  // Gives up the reference GetBuffer took. It may delete the allocator, so nothing of it is used
  // afterwards.
  Release();
  return S_OK;
}

int MovieAllocator::Outstanding() {
  std::lock_guard<std::mutex> g(lock_);
  return allocated_ - freeCount_;
}

int MovieAllocator::Waiting() {
  std::lock_guard<std::mutex> g(lock_);
  return waiting_;
}
