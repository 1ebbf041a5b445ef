// The allocator's layers. Each is an object with the IMalloc operations and,
// but for the bottom one, a pointer to the layer below it. Exposed so that
// the pool and heap logic can be built and checked on its own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <atomic>
#include <mutex>
#include <thread>

#include "comtools/comtools.h"
#include "qmalloc/qmalloc.h"

// {00000002-0000-0000-C000-000000000046}
extern const GUID IID_IMalloc;

struct IMalloc : IUnknown {
  virtual void* Alloc(size_t size) = 0;
  virtual void* Realloc(void* block, size_t size) = 0;
  virtual void Free(void* block) = 0;
  virtual size_t GetSize(void* block) = 0;  // kMemSizeUnknown when not known
  virtual int DidAlloc(void* block) = 0;    // -1: cannot tell
  virtual int HeapMinimize() = 0;           // non-zero when memory was released

 protected:
  ~IMalloc() = default;
};
constexpr size_t kMemSizeUnknown = static_cast<size_t>(-1);

// Shared part of every layer: static objects, so AddRef and Release do nothing.
class MallocLayer : public IMalloc {
 public:
  explicit MallocLayer(IMalloc* next = nullptr) : next_(next) {}
  HRESULT QueryInterface(const GUID* iid, void** out) override;
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  size_t GetSize(void*) override { return kMemSizeUnknown; }
  int DidAlloc(void*) override { return -1; }
  int HeapMinimize() override { return next_ ? next_->HeapMinimize() : 0; }
  IMalloc* Next() const { return next_; }

 protected:
  IMalloc* next_;
};

// Bottom layer: the run-time heap. Stands in for the private Win32 heap.
class SystemHeapAllocator final : public MallocLayer {
 public:
  void* Alloc(size_t size) override;
  void* Realloc(void* block, size_t size) override;
  void Free(void* block) override;
  size_t GetSize(void* block) override;
  int HeapMinimize() override;
};

// Serves what is allocated or freed after shutdown; frees nothing.
class FallbackAllocator final : public MallocLayer {
 public:
  void* Alloc(size_t size) override;
  void* Realloc(void* block, size_t size) override;
  void Free(void*) override {}
};

// The allocator's lock: short sections (a pool's free list, a count), so a
// spin on one flag, yielding when the holder is slow, costs less than a
// mutex; the holder never waits for anything while holding it.
class AllocLock {
 public:
  void lock() {
    int spins = 0;
    while (flag_.exchange(true, std::memory_order_acquire)) {
      while (flag_.load(std::memory_order_relaxed))
        if (++spins > 64) std::this_thread::yield();
    }
  }
  void unlock() { flag_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> flag_{false};
};

class MultiPoolAllocator;

// Top layer: counts bytes in use against the cap, asks the over-cap callback
// for room, and locks every operation.
class PrimaryAllocator final : public MallocLayer {
 public:
  static constexpr size_t kDefaultCap = 0x2000000;
  // `pools`: the layer below when it is the size-class pools, called
  // without the virtual step on the hot path.
  explicit PrimaryAllocator(IMalloc* next, MultiPoolAllocator* pools = nullptr) : MallocLayer(next), pools_(pools) {}
  void* Alloc(size_t size) override;
  void* Realloc(void* block, size_t size) override;
  void Free(void* block) override;
  size_t GetSize(void* block) override;
  int DidAlloc(void* block) override;
  int HeapMinimize() override;

  // Small blocks through the calling thread's cache of pool elements: no lock
  // while the cache serves. Null or false when the cache cannot.
  void* CachedAlloc(size_t size);
  bool CachedFree(void* block);
  struct ThreadCache;
  // The locked visits stay out of line, so that the cache's own path is a
  // few instructions inlined into MemAlloc and MemFree.
  [[gnu::noinline]] void CacheRefill(ThreadCache* c, int pool, size_t size, void** out);
  [[gnu::noinline]] void CacheFlush(ThreadCache* c, int pool, unsigned keep);
  void CacheRetire(ThreadCache* c);

  size_t SetCap(size_t bytes);
  void RaiseCap(size_t bytes);
  MemCapStats Stats();
  void SetCallback(MemOverCapCallback callback);

 private:
  // Asks the callback for room when over the cap; the lock is left meanwhile.
  bool AskForRoom(std::unique_lock<AllocLock>& lock, size_t bytes);
  size_t SizeOf(void* block);
  void* NextAlloc(size_t size);

  MultiPoolAllocator* pools_;
  AllocLock lock_;
  ThreadCache* caches_ = nullptr;  // every live thread's cache (under the lock)
  MemCapStats stats_{0, kDefaultCap, kDefaultCap};
  MemOverCapCallback callback_ = nullptr;
};

// Pool pages: one reserved region handed out 4 KB at a time, committed in
// 64 KB steps; pages never come back.
class PoolPages {
 public:
  static constexpr size_t kPageSize = 4096;
  static constexpr size_t kCommitStep = 0x10000;
  static constexpr size_t kDefaultReserve = 0x4000000;
  explicit PoolPages(size_t reserve = kDefaultReserve) : reserve_(reserve) {}
  ~PoolPages();
  PoolPages(const PoolPages&) = delete;
  PoolPages& operator=(const PoolPages&) = delete;
  void* Alloc();  // null when the region is used up or cannot be committed
  size_t PagesHandedOut();

 private:
  std::mutex lock_;
  size_t reserve_;
  char* base_ = nullptr;
  size_t committed_ = 0;
  size_t used_ = 0;
};
PoolPages* PoolPagesGlobal();

struct FixedPool {
  void* head = nullptr;  // free list: each free element holds the next one
  size_t elementSize = 0;
  size_t perPage = 0;
  PoolPages* pages = nullptr;
  // Pools made by FixedPoolCreate are shared between threads and lock; the
  // size-class pools are reached under the allocator's lock and need none.
  bool locked = true;
  AllocLock lock;
};
void FixedPoolInit(FixedPool* pool, size_t elementSize, PoolPages* pages);
// Up to n elements as one chain (each holds the next, the last null); returns
// how many. Fewer when the pages run out.
size_t FixedPoolTake(FixedPool* pool, size_t n, void** chain);
// Gives a chain from first to last back at once.
void FixedPoolGive(FixedPool* pool, void* first, void* last);

// Small requests (up to 1024 bytes) from size-class pools; larger ones below.
// Each block is preceded by a 16-byte header holding the requested size.
class MultiPoolAllocator final : public MallocLayer {
 public:
  static constexpr size_t kHeader = 16;
  static constexpr size_t kLargest = 1024;
  static constexpr int kPools = 23;
  MultiPoolAllocator(IMalloc* next, PoolPages* pages = PoolPagesGlobal());
  void* Alloc(size_t size) override;
  void* Realloc(void* block, size_t size) override;
  void Free(void* block) override;
  size_t GetSize(void* block) override;
  // The pool that serves a request of `size` bytes (1..1024), for checks.
  const FixedPool* PoolFor(size_t size) const;
  // The pool index (0..22) of a request of 1..1024 bytes, and a pool by index.
  int PoolIndex(size_t size) const { return classIndex_[(size - 1) / 8]; }
  FixedPool* Pool(int index) { return &pools_[index]; }
  // How many free elements of a pool a thread may keep.
  unsigned CacheLimit(int index) const { return cacheLimit_[index]; }
  static size_t StoredSizeOf(const void* block) {
    return *reinterpret_cast<const uint32_t*>(static_cast<const char*>(block) - kHeader);
  }
  static void StoreSize(void* block, size_t size) {
    *reinterpret_cast<uint32_t*>(static_cast<char*>(block) - kHeader) = static_cast<uint32_t>(size);
  }

 private:
  void* AllocBlock(size_t size);
  void FreeBlock(void* header);
  FixedPool pools_[kPools];
  FixedPool* classes_[128];
  uint8_t classIndex_[128];
  uint16_t cacheLimit_[kPools];
};

// First-fit free-list heap over large chunks from the layer below.
class BlockHeap final : public MallocLayer {
 public:
  static constexpr uint32_t kFreeMark = 0x2D3F98A1;
  static constexpr uint32_t kUsedMark = 0x98A12D3F;
  static constexpr size_t kHeader = 16;
  static constexpr size_t kMinChunk = 0x22000;
  static constexpr size_t kLargest = 0x7FFF0000;
  struct Block {
    uint32_t size;   // header included; 0 marks a chunk's end
    uint32_t mark;
    Block* prevPhys; // the block before it in its chunk, null for the first
  };
  explicit BlockHeap(IMalloc* next);
  void* Alloc(size_t size) override;
  void* Realloc(void* block, size_t size) override;
  void Free(void* block) override;
  size_t GetSize(void* block) override;
  int HeapMinimize() override;

  static size_t BlockSizeFor(size_t n);
  uint32_t WhollyFreeChunks() const { return wholeCount_; }

 private:
  struct Links {
    Block* next;
    Block* prev;
  };
  static Links* LinksOf(Block* b) { return reinterpret_cast<Links*>(b + 1); }
  static Block* After(Block* b) { return reinterpret_cast<Block*>(reinterpret_cast<char*>(b) + b->size); }
  static bool WhollyFree(Block* b) { return !b->prevPhys && After(b)->size == 0; }
  void Unlink(Block* b);
  void LinkAfter(Block* at, Block* b);
  Block* FirstFit(size_t size);
  bool AddChunk(size_t blockSize);
  int ReleaseWhollyFree();
  void SplitRest(Block* b, size_t keep, bool toHead);

  struct Sentinel {
    Block block;
    Links links;  // right behind the header, as in every free block
  };
  alignas(16) Sentinel sentinel_{};
  uint32_t wholeCount_ = 0;
};

// The layers of the running allocator (for the checks of tests).
IMalloc* AllocatorCurrent();
