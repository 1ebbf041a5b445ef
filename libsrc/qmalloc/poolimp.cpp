// Pool pages, fixed-size pools and the size-class pool layer.
#include <sys/mman.h>

#include <cstring>

#include "qm/message.h"
#include "qmalloc/layers.h"

// ---- pool pages ---------------------------------------------------------------

PoolPages::~PoolPages() {
  // Unmaps every page at once, so no pool or block that uses this region may outlive it.
  if (base_) munmap(base_, reserve_);
}

// Reserves the whole region without access on the first call, then opens it step by step as used_
// advances. Pages go out in address order, and used_ <= committed_ <= reserve_ holds throughout.
// With the 64 KB step, one mprotect call serves 16 pages.
void* PoolPages::Alloc() {
  std::lock_guard<std::mutex> lock(lock_);
  if (!base_) {
    void* region = mmap(nullptr, reserve_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (region == MAP_FAILED) {
      CriticalMsg("cannot reserve pool pages", "poolimp", 78);
      return nullptr;
    }
    base_ = static_cast<char*>(region);
  }
  // Also keeps the commit loop finite: past this check, committed_ below the needed end means part
  // of the reserve is left, so the step is not zero.
  if (used_ + kPageSize > reserve_) {
    CriticalMsg("pool pages used up", "poolimp", 78);
    return nullptr;
  }
  while (used_ + kPageSize > committed_) {
    // The last step is cut to what remains: a reserve of 0x18000 bytes is opened as 0x10000 and
    // then 0x8000.
    size_t step = reserve_ - committed_ < kCommitStep ? reserve_ - committed_ : kCommitStep;
    if (mprotect(base_ + committed_, step, PROT_READ | PROT_WRITE) != 0) {
      CriticalMsg("cannot commit pool pages", "poolimp", 78);
      return nullptr;
    }
    committed_ += step;
  }
  void* page = base_ + used_;
  used_ += kPageSize;
  return page;
}

size_t PoolPages::PagesHandedOut() {
  std::lock_guard<std::mutex> lock(lock_);
  return used_ / kPageSize;
}

PoolPages* PoolPagesGlobal() {
  static PoolPages* pages = new PoolPages;  // lives as long as the blocks in it
  return pages;
}

// ---- fixed pools --------------------------------------------------------------

namespace {
size_t RoundUp16(size_t n) { return (n + 15) & ~size_t(15); }
}  // namespace

void FixedPoolInit(FixedPool* pool, size_t elementSize, PoolPages* pages) {
  // Elements hold a pointer while free and keep the library's alignment.
  size_t size = RoundUp16(elementSize < sizeof(void*) ? sizeof(void*) : elementSize);
  pool->head = nullptr;
  pool->elementSize = size;
  // Bytes that do not fill an element stay unused at the page's end: 48-byte elements give 85 per
  // page and leave 16 bytes.
  pool->perPage = PoolPages::kPageSize / size;
  pool->pages = pages;
}

FixedPool* FixedPoolCreate(size_t elementSize) {
  // An element larger than a page would make perPage 0, and threading a page would then build no
  // list.
  if (elementSize == 0 || elementSize > PoolPages::kPageSize) return nullptr;
  void* block = MemNew(sizeof(FixedPool));
  if (!block) return nullptr;
  FixedPool* pool = new (block) FixedPool;
  FixedPoolInit(pool, elementSize, PoolPagesGlobal());
  return pool;
}

// Gives back only the pool's own record. Its pages stay handed out, because PoolPages takes none
// back.
void FixedPoolDestroy(FixedPool* pool) {
  if (!pool) return;
  pool->~FixedPool();
  MemDelete(pool);
}

size_t FixedPoolElementSize(const FixedPool* pool) { return pool->elementSize; }

namespace {
// A lock taken only for the pools that need one.
struct PoolGuard {
  FixedPool* pool;
  explicit PoolGuard(FixedPool* p) : pool(p) {
    if (pool->locked) pool->lock.lock();
  }
  // Reads `locked` a second time, so the flag must not change while a guard is alive.
  ~PoolGuard() {
    if (pool->locked) pool->lock.unlock();
  }
  PoolGuard(const PoolGuard&) = delete;
  PoolGuard& operator=(const PoolGuard&) = delete;
};
}  // namespace

void* FixedPoolAlloc(FixedPool* pool) {
  PoolGuard guard(pool);
  if (!pool->head) {
    char* page = static_cast<char*>(pool->pages->Alloc());
    if (!page) return nullptr;
    // Thread the page in address order: its first element becomes the head.
    for (size_t i = 0; i < pool->perPage; ++i) {
      char* element = page + i * pool->elementSize;
      void* next = i + 1 < pool->perPage ? page + (i + 1) * pool->elementSize : nullptr;
      std::memcpy(element, &next, sizeof next);
    }
    pool->head = page;
  }
  void* element = pool->head;
  void* next;
  std::memcpy(&next, element, sizeof next);
  pool->head = next;
  return element;
}

// Detaches whole runs of the free list under one lock instead of popping single elements. With n =
// 5 and 3 elements free, the first pass takes those 3, the second threads a new page and takes 2,
// and the old tail is linked to the new run.
size_t FixedPoolTake(FixedPool* pool, size_t n, void** chain) {
  PoolGuard guard(pool);
  *chain = nullptr;
  size_t taken = 0;
  void* tail = nullptr;
  while (taken < n) {
    if (!pool->head) {
      // An empty pool threads a fresh page (as FixedPoolAlloc does).
      char* page = static_cast<char*>(pool->pages->Alloc());
      // What was taken so far is still a valid chain ending in null, so the caller gets a smaller
      // count, possibly 0.
      if (!page) break;
      for (size_t i = 0; i < pool->perPage; ++i) {
        void* next = i + 1 < pool->perPage ? page + (i + 1) * pool->elementSize : nullptr;
        std::memcpy(page + i * pool->elementSize, &next, sizeof next);
      }
      pool->head = page;
    }
    // Walk as far along the free list as is wanted and cut it there.
    void* first = pool->head;
    void* last = first;
    ++taken;
    void* next;
    std::memcpy(&next, last, sizeof next);
    while (taken < n && next) {
      last = next;
      std::memcpy(&next, last, sizeof next);
      ++taken;
    }
    pool->head = next;
    void* none = nullptr;
    // Ends the run here; if another run follows, the next pass overwrites this null with its first
    // element.
    std::memcpy(last, &none, sizeof none);
    if (tail) std::memcpy(tail, &first, sizeof first);
    else *chain = first;
    tail = last;
  }
  return taken;
}

// Only the last link is written, so the chain must already run from first to last and consist of
// elements of this pool.
void FixedPoolGive(FixedPool* pool, void* first, void* last) {
  if (!first) return;
  PoolGuard guard(pool);
  std::memcpy(last, &pool->head, sizeof(void*));
  pool->head = first;
}

void FixedPoolFree(FixedPool* pool, void* element) {
  if (!element) return;
  PoolGuard guard(pool);
  std::memcpy(element, &pool->head, sizeof(void*));
  pool->head = element;
}

// ---- the size-class pool layer ------------------------------------------------

namespace {
// Classes of 8 bytes grouped as the pools serve them: {first class, classes per pool, pools}.
struct PoolGroup {
  int firstClass, perPool, pools;
};
// Class k covers requests of 8k-7 to 8k bytes. {9, 2, 4} pairs classes 9 to 16 over four pools, so
// the first of them serves 65 to 80 bytes. The groups must cover classes 1 to 128 without a gap
// and add up to kPools.
constexpr PoolGroup kGroups[] = {{1, 1, 8}, {9, 2, 4}, {17, 4, 4}, {33, 8, 4}, {65, 16, 2}, {97, 32, 1}};

// Takes the header's address, not the caller's block, which starts kHeader bytes later.
uint32_t StoredSize(const void* header) {
  uint32_t size;
  std::memcpy(&size, header, sizeof size);
  return size;
}
void Store(void* header, size_t size) {
  uint32_t s = static_cast<uint32_t>(size);
  std::memcpy(header, &s, sizeof s);
}
}  // namespace

MultiPoolAllocator::MultiPoolAllocator(IMalloc* next, PoolPages* pages) : MallocLayer(next) {
  int pool = 0;
  for (const PoolGroup& g : kGroups) {
    for (int p = 0; p < g.pools; ++p, ++pool) {
      int first = g.firstClass + p * g.perPool;
      int last = first + g.perPool - 1;
      // The largest request of its classes plus the size header.
      FixedPoolInit(&pools_[pool], static_cast<size_t>(last) * 8 + kHeader, pages);
      pools_[pool].locked = false;  // reached under the allocator's lock
      // About 8 KB of elements per thread cache, 8 to 256 of them.
      const size_t keep = 8192 / pools_[pool].elementSize;
      cacheLimit_[pool] = static_cast<uint16_t>(keep < 8 ? 8 : keep > 256 ? 256 : keep);
      for (int k = first; k <= last; ++k) {
        classes_[k - 1] = &pools_[pool];
        classIndex_[k - 1] = static_cast<uint8_t>(pool);
      }
    }
  }
}

const FixedPool* MultiPoolAllocator::PoolFor(size_t size) const {
  if (size == 0 || size > kLargest) return nullptr;
  return classes_[(size - 1) / 8];
}

// Returns the header's address without filling it in; the caller must store the size there before
// the block can be freed. The size must be at least 1.
void* MultiPoolAllocator::AllocBlock(size_t size) {
  if (size > kLargest) {
    if (size > static_cast<size_t>(-1) - kHeader) return nullptr;
    return next_->Alloc(size + kHeader);
  }
  return FixedPoolAlloc(classes_[(size - 1) / 8]);
}

void MultiPoolAllocator::FreeBlock(void* header) {
  // The stored size alone decides where the block goes back, so it must keep naming the pool, or
  // the layer below, that the block came from.
  uint32_t size = StoredSize(header);
  if (size <= kLargest) FixedPoolFree(classes_[(size - 1) / 8], header);
  else next_->Free(header);
}

void* MultiPoolAllocator::Alloc(size_t size) {
  // Zero would wrap around in (size - 1) / 8 and index far outside the class table.
  if (size == 0) size = 1;
  if (size > 0xFFFFFFFFu - kHeader) return nullptr;  // the header holds 32 bits
  char* header = static_cast<char*>(AllocBlock(size));
  if (!header) return nullptr;
  Store(header, size);
  return header + kHeader;
}

void* MultiPoolAllocator::Realloc(void* block, size_t size) {
  if (!block) return Alloc(size);
  if (size == 0) size = 1;
  if (size > 0xFFFFFFFFu - kHeader) return nullptr;
  char* header = static_cast<char*>(block) - kHeader;
  uint32_t stored = StoredSize(header);
  // The larger stored size is kept on purpose of routing: a 2000-byte block cut to 100 still reads
  // 2000, so FreeBlock sends it to the layer below and not to a pool.
  if (stored >= size) return block;  // blocks never shrink
  if (stored > kLargest) {
    char* moved = static_cast<char*>(next_->Realloc(header, size + kHeader));
    if (!moved) return nullptr;
    Store(moved, size);
    return moved + kHeader;
  }
  // The same class means the same element size, so only the header changes: 65 to 70 bytes stays
  // in place, while 70 to 75 moves to the next class and is copied.
  if ((size - 1) / 8 == (stored - 1u) / 8) {
    Store(header, size);
    return block;
  }
  char* fresh = static_cast<char*>(AllocBlock(size));
  if (!fresh) return nullptr;
  std::memcpy(fresh + kHeader, block, stored);
  Store(fresh, size);
  // Comes after the copy, because a freed element's first bytes, where the size was, are
  // overwritten with the free-list link.
  FreeBlock(header);
  return fresh + kHeader;
}

void MultiPoolAllocator::Free(void* block) {
  if (block) FreeBlock(static_cast<char*>(block) - kHeader);
}

size_t MultiPoolAllocator::GetSize(void* block) {
  if (!block) return kMemSizeUnknown;
  char* header = static_cast<char*>(block) - kHeader;
  uint32_t stored = StoredSize(header);
  if (stored <= kLargest) return stored;
  // The layer below may report more than was asked for. Over a BlockHeap, 2000 bytes cut from a
  // new chunk become a 2160-byte block, reported there as 2144 and here as 2128.
  size_t below = next_->GetSize(header);
  return below == kMemSizeUnknown ? stored : below - kHeader;
}
