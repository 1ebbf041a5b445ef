// The frame allocator a renderer takes its buffers from: up to two library
// bitmaps in the video's format, or one sample over the screen canvas itself
// when the requested buffer is exactly the canvas's size (direct mode).
#pragma once
#include <cstdint>
#include <mutex>

#include "actmovie/imutil.h"
#include "comtools/comtools.h"
#include "platform/thread.h"

struct AllocatorProperties {
  int32_t cBuffers = 0, cbBuffer = 0, cbAlign = 0, cbPrefix = 0;
};

class MovieAllocator;

// A media sample: a buffer with its times and marks; back to its allocator at
// the last release.
class MovieSample final : public IUnknown {
 public:
  static constexpr const char* kName = "Video sample";
  MovieSample(MovieAllocator* allocator, gr_bitmap* bitmap, bool ownsBitmap, int32_t size)
      : allocator_(allocator), bitmap_(bitmap), ownsBitmap_(ownsBitmap), size_(size) {}
  HRESULT QueryInterface(const GUID* iid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT GetPointer(uint8_t** out);
  int32_t GetSize() const { return size_; }
  HRESULT GetTime(int64_t* start, int64_t* stop);
  HRESULT SetTime(const int64_t* start, const int64_t* stop);
  HRESULT IsSyncPoint() { return sync_ ? S_OK : S_FALSE; }
  HRESULT SetSyncPoint(bool on) { return sync_ = on, S_OK; }
  HRESULT IsPreroll() { return preroll_ ? S_OK : S_FALSE; }
  HRESULT SetPreroll(bool on) { return preroll_ = on, S_OK; }
  HRESULT IsDiscontinuity() { return discontinuity_ ? S_OK : S_FALSE; }
  HRESULT SetDiscontinuity(bool on) { return discontinuity_ = on, S_OK; }
  int32_t GetActualDataLength() const { return actual_; }
  HRESULT SetActualDataLength(int32_t n);
  HRESULT GetMediaTime(int64_t* start, int64_t* stop);
  HRESULT SetMediaTime(const int64_t* start, const int64_t* stop);
  // A type attached for the receiver: S_FALSE without one.
  HRESULT GetMediaType(MovieMediaType* out);
  HRESULT SetMediaType(const MovieMediaType* type);

  gr_bitmap* Bitmap() const { return bitmap_; }
  void SetBitmap(gr_bitmap* bitmap) { bitmap_ = bitmap; }

 private:
  friend class MovieAllocator;
  MovieAllocator* allocator_;
  gr_bitmap* bitmap_;  // the screen canvas's in direct mode
  bool ownsBitmap_;  // not the screen's
  int32_t size_;
  int32_t actual_ = 0;
  ULONG refs_ = 0;
  bool timeValid_ = false, stopValid_ = false, mediaTimeValid_ = false;
  int64_t start_ = 0, stop_ = 0, mediaStart_ = 0, mediaStop_ = 0;
  bool sync_ = false, preroll_ = false, discontinuity_ = false;
  bool hasType_ = false;
  MovieMediaType type_{};
  MovieSample* next_ = nullptr;  // free list
};

// What the allocator needs of its sink: the connection's type and the screen.
struct MovieAllocatorHost {
  virtual const MovieMediaType* ConnectionType() = 0;
  virtual gr_canvas* ScreenCanvas() = 0;

 protected:
  ~MovieAllocatorHost() = default;
};

class MovieAllocator final : public IUnknown {
 public:
  static constexpr const char* kName = "Active Movie Allocator";
  explicit MovieAllocator(MovieAllocatorHost* host);
  HRESULT QueryInterface(const GUID* iid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;

  HRESULT SetProperties(const AllocatorProperties* request, AllocatorProperties* actual);
  HRESULT GetProperties(AllocatorProperties* out);
  HRESULT Commit();
  HRESULT Decommit();
  // Waits while no sample is free; VFW_E_NOT_COMMITTED once decommitted.
  HRESULT GetBuffer(MovieSample** out);
  HRESULT ReleaseBuffer(MovieSample* sample);

  bool Direct() const { return direct_; }
  int Outstanding();  // samples handed out and not yet back
  int Waiting();      // callers blocked in GetBuffer

 private:
  ~MovieAllocator();
  // Makes the buffers (outside the lock); the list and its length.
  HRESULT Alloc(const AllocatorProperties& props, bool direct, MovieSample** list, int* count);
  // Under the lock: takes the free list off, for FreeSamples outside it.
  MovieSample* TakeFree();
  void FreeSamples(MovieSample* list);

  MovieAllocatorHost* host_;
  ULONG refs_ = 1;
  std::mutex lock_;
  MovieSample* free_ = nullptr;
  int freeCount_ = 0;
  int allocated_ = 0;
  int waiting_ = 0;
  platform::Semaphore semaphore_{0, 0x7fffffff};
  AllocatorProperties props_;
  bool changed_ = false, committed_ = false, decommitPending_ = false, direct_ = false;
};
