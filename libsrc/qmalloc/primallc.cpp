// The top layer, the bottom layers, the allocator stack and the Mem* entry points.
#include <malloc.h>
#include <sys/sysinfo.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "platform/profile.h"
#include "qm/dbgfmt.h"
#include "qm/dynload.h"
#include "qm/message.h"
#include "qmalloc/layers.h"

const GUID IID_IMalloc = {0x00000002, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

HRESULT MallocLayer::QueryInterface(const GUID* iid, void** out) {
  if (iid && IsEqualGUID(iid, &IID_IMalloc)) {
    AddRef();
    *out = static_cast<IMalloc*>(this);
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

// ---- bottom layers ------------------------------------------------------------

void* SystemHeapAllocator::Alloc(size_t size) { return std::malloc(size ? size : 1); }
void* SystemHeapAllocator::Realloc(void* block, size_t size) { return std::realloc(block, size ? size : 1); }
void SystemHeapAllocator::Free(void* block) { std::free(block); }
size_t SystemHeapAllocator::GetSize(void* block) { return block ? malloc_usable_size(block) : 0; }
int SystemHeapAllocator::HeapMinimize() { return malloc_trim(0); }

void* FallbackAllocator::Alloc(size_t size) { return std::malloc(size ? size : 1); }
void* FallbackAllocator::Realloc(void* block, size_t size) {
  // The block may come from a layer that is gone; its size is unknown, so the
  // old block is left alone and a fresh one is handed out.
  (void)block;
  return Alloc(size);
}

// ---- PrimaryAllocator ---------------------------------------------------------

// An outside bottom layer may not know its block sizes; such blocks count 0.
size_t PrimaryAllocator::SizeOf(void* block) {
  size_t size = pools_ ? pools_->GetSize(block) : next_->GetSize(block);
  return size == kMemSizeUnknown ? 0 : size;
}

void* PrimaryAllocator::NextAlloc(size_t size) { return pools_ ? pools_->Alloc(size) : next_->Alloc(size); }

bool PrimaryAllocator::AskForRoom(std::unique_lock<AllocLock>& lock, size_t bytes) {
  MemOverCapCallback callback = callback_;
  if (!callback || stats_.inUse <= stats_.cap) return false;
  MemCapStats snapshot = stats_;
  // The callback may allocate and free, so the lock is left while it runs.
  lock.unlock();
  size_t freed = callback(bytes, &snapshot);
  lock.lock();
  return freed != 0;
}

// ---- per-thread caches of pool elements ---------------------------------------
//
// A thread keeps a few free elements of each pool. Taking or giving back a
// small block then needs no lock; the cache is refilled from its pool, and
// flushed back to it, a batch at a time under the lock. Bytes the thread took
// minus bytes it gave back through its cache sit in its `delta` until its next
// locked visit; the cap's figures add every live thread's delta.

struct PrimaryAllocator::ThreadCache {
  void* head[MultiPoolAllocator::kPools];
  uint16_t count[MultiPoolAllocator::kPools];
  std::atomic<int64_t> delta;  // written by the owner only
  ThreadCache* next;
  ThreadCache* prev;
  PrimaryAllocator* owner;  // the allocator whose pools fill it (one per thread)
  bool registered;
  bool retired;  // the thread is ending: every block goes the locked way
};

namespace {

thread_local PrimaryAllocator::ThreadCache t_cache{};

// Gives the thread's cached elements back when the thread ends.
struct CacheRetirer {
  PrimaryAllocator* owner = nullptr;
  ~CacheRetirer() {
    if (owner) owner->CacheRetire(&t_cache);
  }
};
thread_local CacheRetirer t_retirer;

void* NextOf(void* element) {
  void* next;
  std::memcpy(&next, element, sizeof next);
  return next;
}
void SetNext(void* element, void* next) { std::memcpy(element, &next, sizeof next); }

}  // namespace

void PrimaryAllocator::CacheRefill(ThreadCache* c, int pool, size_t size, void** out) {
  std::lock_guard<AllocLock> lock(lock_);
  if (!c->registered) {
    c->registered = true;
    c->owner = this;
    c->next = caches_;
    c->prev = nullptr;
    if (caches_) caches_->prev = c;
    caches_ = c;
    t_retirer.owner = this;
  }
  // Fold the thread's figure in while here.
  stats_.inUse += static_cast<size_t>(c->delta.load(std::memory_order_relaxed));
  c->delta.store(0, std::memory_order_relaxed);
  // Over the cap the locked path runs, so that the purge is asked.
  if (callback_ && stats_.inUse > stats_.cap) return;
  // The cache is empty here: the chain becomes it.
  void* chain;
  const size_t taken = FixedPoolTake(pools_->Pool(pool), pools_->CacheLimit(pool) / 2, &chain);
  if (taken) {
    c->head[pool] = chain;
    c->count[pool] = static_cast<uint16_t>(taken);
  }
  (void)size;
  *out = nullptr;
}

void PrimaryAllocator::CacheFlush(ThreadCache* c, int pool, unsigned keep) {
  std::lock_guard<AllocLock> lock(lock_);
  stats_.inUse += static_cast<size_t>(c->delta.load(std::memory_order_relaxed));
  c->delta.store(0, std::memory_order_relaxed);
  if (c->count[pool] <= keep) return;
  // The first (count - keep) elements go back as one chain.
  void* first = c->head[pool];
  void* last = first;
  for (unsigned i = keep + 1; i < c->count[pool]; ++i) last = NextOf(last);
  c->head[pool] = NextOf(last);
  c->count[pool] = static_cast<uint16_t>(keep);
  FixedPoolGive(pools_->Pool(pool), first, last);
}

void PrimaryAllocator::CacheRetire(ThreadCache* c) {
  for (int pool = 0; pool < MultiPoolAllocator::kPools; ++pool) CacheFlush(c, pool, 0);
  std::lock_guard<AllocLock> lock(lock_);
  if (c->registered) {
    if (c->prev) c->prev->next = c->next;
    else caches_ = c->next;
    if (c->next) c->next->prev = c->prev;
    c->registered = false;
  }
  c->retired = true;
}

namespace {

// Takes the head of a cache list that is not empty.
inline void* TakeCached(PrimaryAllocator::ThreadCache* c, int pool, size_t size);

// The refill under the lock, then the take; out of line so that the inlined
// path saves no registers for it.
[[gnu::noinline]] void* RefillThenTake(PrimaryAllocator* a, PrimaryAllocator::ThreadCache* c,
                                       int pool, size_t size) {
  void* unused;
  a->CacheRefill(c, pool, size, &unused);
  return TakeCached(c, pool, size);
}

}  // namespace

// Inline here (MemAlloc and Alloc are its only callers): the call and the
// registers it saved were a third of a small block's pair.
inline void* PrimaryAllocator::CachedAlloc(size_t size) {
  ThreadCache* c = &t_cache;
  if (c->retired || (c->owner && c->owner != this)) return nullptr;
  const int pool = pools_->PoolIndex(size);
  if (!c->head[pool]) [[unlikely]]
    return RefillThenTake(this, c, pool, size);
  return TakeCached(c, pool, size);
}

namespace {

inline void* TakeCached(PrimaryAllocator::ThreadCache* c, int pool, size_t size) {
  char* element = static_cast<char*>(c->head[pool]);
  if (!element) return nullptr;
  c->head[pool] = NextOf(element);
  --c->count[pool];
  void* block = element + MultiPoolAllocator::kHeader;
  MultiPoolAllocator::StoreSize(block, size);
  c->delta.store(c->delta.load(std::memory_order_relaxed) + static_cast<int64_t>(size), std::memory_order_relaxed);
  return block;
}

}  // namespace

inline bool PrimaryAllocator::CachedFree(void* block) {
  ThreadCache* c = &t_cache;
  if (c->retired || c->owner != this) return false;
  const size_t size = MultiPoolAllocator::StoredSizeOf(block);
  if (size > MultiPoolAllocator::kLargest) return false;
  const int pool = pools_->PoolIndex(size);
  void* element = static_cast<char*>(block) - MultiPoolAllocator::kHeader;
  SetNext(element, c->head[pool]);
  c->head[pool] = element;
  c->delta.store(c->delta.load(std::memory_order_relaxed) - static_cast<int64_t>(size), std::memory_order_relaxed);
  const unsigned limit = pools_->CacheLimit(pool);
  if (++c->count[pool] > limit || !c->registered) [[unlikely]]
    CacheFlush(c, pool, c->registered ? limit / 2 : 0);
  return true;
}

void* PrimaryAllocator::Alloc(size_t size) {
  if (size == 0) size = 1;
  if (pools_ && size <= MultiPoolAllocator::kLargest) {
    if (void* block = CachedAlloc(size)) return block;
  }
  std::unique_lock<AllocLock> lock(lock_);
  void* block;
  for (;;) {
    bool progress = AskForRoom(lock, size);
    block = NextAlloc(size);
    if (block || !progress) break;
  }
  if (!block) {
    CriticalMsg("out of memory", "primallc", 80);
    return nullptr;
  }
  stats_.inUse += SizeOf(block);
  return block;
}

void* PrimaryAllocator::Realloc(void* block, size_t size) {
  if (!block) return Alloc(size);
  if (size == 0) {
    Free(block);
    return nullptr;
  }
  std::unique_lock<AllocLock> lock(lock_);
  size_t old = SizeOf(block);
  void* result;
  for (;;) {
    bool progress = size > old && AskForRoom(lock, size - old);
    result = next_->Realloc(block, size);
    if (result || !progress) break;
  }
  if (!result) {
    CriticalMsg("out of memory", "primallc", 135);
    return nullptr;
  }
  size_t now = SizeOf(result);
  stats_.inUse = stats_.inUse - old + now;
  return result;
}

void PrimaryAllocator::Free(void* block) {
  if (!block) return;
  if (pools_ && CachedFree(block)) return;
  std::lock_guard<AllocLock> lock(lock_);
  size_t size = SizeOf(block);
  stats_.inUse -= size <= stats_.inUse ? size : stats_.inUse;
  if (pools_) pools_->Free(block);
  else next_->Free(block);
}

size_t PrimaryAllocator::GetSize(void* block) {
  if (!block) return 0;
  std::lock_guard<AllocLock> lock(lock_);
  return next_->GetSize(block);
}

int PrimaryAllocator::DidAlloc(void* block) {
  std::lock_guard<AllocLock> lock(lock_);
  return next_->DidAlloc(block);
}

int PrimaryAllocator::HeapMinimize() {
  std::lock_guard<AllocLock> lock(lock_);
  return next_->HeapMinimize();
}

size_t PrimaryAllocator::SetCap(size_t bytes) {
  std::lock_guard<AllocLock> lock(lock_);
  size_t previous = stats_.cap;
  stats_.cap = stats_.baseCap = bytes;
  return previous;
}

void PrimaryAllocator::RaiseCap(size_t bytes) {
  std::lock_guard<AllocLock> lock(lock_);
  stats_.cap = bytes;
}

MemCapStats PrimaryAllocator::Stats() {
  std::lock_guard<AllocLock> lock(lock_);
  MemCapStats stats = stats_;
  for (ThreadCache* c = caches_; c; c = c->next)
    stats.inUse += static_cast<size_t>(c->delta.load(std::memory_order_relaxed));
  return stats;
}

void PrimaryAllocator::SetCallback(MemOverCapCallback callback) {
  std::lock_guard<AllocLock> lock(lock_);
  callback_ = callback;
}

// ---- the stack ----------------------------------------------------------------

namespace {

// The top layer when it sits on the size-class pools: MemAlloc and MemFree try
// the calling thread's cache through it first, without the virtual steps.
std::atomic<PrimaryAllocator*> g_cached{nullptr};

struct AllocatorStack {
  SystemHeapAllocator system;
  FallbackAllocator fallback;
  BlockHeap* heap = nullptr;
  MultiPoolAllocator* pools = nullptr;
  PrimaryAllocator* primary = nullptr;
  std::atomic<IMalloc*> current{nullptr};
  std::once_flag built;
  DynLoad external{};
};

// In static storage and never destroyed: other static destructors may still
// free library blocks at exit, and building it must not call the global new,
// which may be this allocator.
AllocatorStack& Stack() {
  alignas(AllocatorStack) static unsigned char storage[sizeof(AllocatorStack)];
  static AllocatorStack* stack = new (storage) AllocatorStack;
  return *stack;
}

thread_local bool t_building = false;

using GetMallocFn = IMalloc* (*)();

IMalloc* LoadExternal(AllocatorStack& s) {
  s.external.library = "qmallocx.dll";
  s.external.entryName = "_GetMalloc@0";
  DynLoadResolve(&s.external);
  if (!s.external.entry) {
    bool loaded = s.external.module || DynLoadLibraryKind("qmallocx.dll") == DynLibraryKind::BuiltIn;
    if (!loaded) FatalExit(1, "Failed to load \"qmalloc.dll\"");
    DynLoadFree(&s.external);
    FatalExit(1, "Failed to locate \"GetMalloc()\" in \"qmalloc.dll\"");
  }
  IMalloc* bottom = reinterpret_cast<GetMallocFn>(s.external.entry)();
  if (!bottom) {
    DynLoadFree(&s.external);
    FatalExit(1, "Failed to load allocator from in \"qmalloc.dll\"");
  }
  return bottom;
}

void Build(AllocatorStack& s, const char* iniFile) {
  DebugLockAddUser();
  std::string ini = iniFile ? iniFile : "qm.ini";
  IMalloc* layer = &s.system;
  if (platform::ProfileGetInt("Allocator", "UseExternal", 0, ini) != 0) layer = LoadExternal(s);
#ifdef QM_ALLOC_PASSTHROUGH
  // Sanitizer builds: every block is the run-time's own, so overruns are caught.
  const bool heap = false, pools = false;
#else
  const bool heap = platform::ProfileGetInt("Allocator", "Heap", 1, ini) != 0;
  const bool pools = platform::ProfileGetInt("Allocator", "MultiPool", 1, ini) != 0;
#endif
  if (heap) layer = s.heap = new BlockHeap(layer);
  if (pools) layer = s.pools = new MultiPoolAllocator(layer);
  s.primary = new PrimaryAllocator(layer, s.pools);
  s.current.store(s.primary);
  if (s.pools) g_cached.store(s.primary);
}

IMalloc* Current() {
  AllocatorStack& s = Stack();
  IMalloc* current = s.current.load(std::memory_order_acquire);
  if (current) return current;
  AllocatorStartup();
  return s.current.load(std::memory_order_acquire);
}

PrimaryAllocator* Primary() {
  Current();
  return Stack().primary;
}

std::atomic<bool> g_reportFailures{false};
std::atomic<MemCacheBytesFn> g_cacheBytes{nullptr};

}  // namespace

void AllocatorStartup(const char* iniFile) {
  AllocatorStack& s = Stack();
  std::call_once(s.built, [&] {
    t_building = true;
    Build(s, iniFile);
    t_building = false;
  });
}

bool AllocatorBuildingOnThisThread() { return t_building; }

bool MemPoolsPassThrough() {
#ifdef QM_ALLOC_PASSTHROUGH
  return true;
#else
  return false;
#endif
}

void AllocatorShutdown() {
  AllocatorStack& s = Stack();
  if (s.current.load() == &s.fallback) return;
  Current();
  g_cached.store(nullptr);
  s.current.store(&s.fallback);
  DebugLockRemoveUser();
}

IMalloc* AllocatorCurrent() { return Current(); }

namespace {
// The layers' way, out of line so that the cache's path saves no registers.
[[gnu::noinline]] void* LayerAlloc(size_t size) { return Current()->Alloc(size); }
[[gnu::noinline]] void LayerFree(void* block) { Current()->Free(block); }
}  // namespace

void* MemAlloc(size_t size) {
  PrimaryAllocator* cached = g_cached.load(std::memory_order_acquire);
  if (cached && size - 1 < MultiPoolAllocator::kLargest) {
    if (void* block = cached->CachedAlloc(size)) return block;
  }
  return LayerAlloc(size);
}
void* MemRealloc(void* block, size_t size) { return Current()->Realloc(block, size); }
void MemFree(void* block) {
  PrimaryAllocator* cached = g_cached.load(std::memory_order_acquire);
  if (cached && block && cached->CachedFree(block)) return;
  LayerFree(block);
}
size_t MemSize(void* block) { return block ? Current()->GetSize(block) : 0; }

void* MemCalloc(size_t count, size_t size) {
  if (size && count > static_cast<size_t>(-1) / size) return nullptr;  // the product would wrap
  void* block = MemAlloc(count * size);
  if (block) std::memset(block, 0, count * size);
  return block;
}

void* MemNew(size_t size) { return MemAlloc(size); }
void* MemNewArray(size_t size) { return MemAlloc(size); }
void MemDelete(void* block) { MemFree(block); }
void MemDeleteArray(void* block) { MemFree(block); }

int MemCompact() { return 0; }

bool MemSetReportFailures(bool on) { return g_reportFailures.exchange(on); }

void* MallocChecked(size_t size) {
  void* block = MemAlloc(size);
  if (!block && g_reportFailures.load())
    ReportError(1, "MallocChecked: out of memory allocating %d bytes\n", static_cast<int>(size));
  return block;
}

void* ReallocChecked(void* block, size_t size) {
  void* result = MemRealloc(block, size);
  if (!result && size && g_reportFailures.load())
    ReportError(1, "ReallocChecked: out of memory reallocing %d bytes\n", static_cast<int>(size));
  return result;
}

// ---- hooks --------------------------------------------------------------------

namespace {
constexpr int kHookDepth = 4;  // the defaults and three pushed sets
struct HookStack {
  std::mutex lock;
  MemHooks sets[kHookDepth];
  int depth = 0;
};
HookStack& Hooks() {
  static HookStack* hooks = [] {
    auto* h = new HookStack;
    h->sets[0] = {MemAlloc, MemRealloc, MemFree, MemSize};
    return h;
  }();
  return *hooks;
}
}  // namespace

void MemSetHooks(MemMallocFn m, MemReallocFn r, MemFreeFn f, MemSizeFn s) {
  HookStack& h = Hooks();
  std::lock_guard<std::mutex> lock(h.lock);
  h.sets[h.depth] = {m, r, f, s};
}

int MemPushHooks(MemMallocFn m, MemReallocFn r, MemFreeFn f, MemSizeFn s) {
  HookStack& h = Hooks();
  std::lock_guard<std::mutex> lock(h.lock);
  if (h.depth >= kHookDepth - 1) return -1;
  h.sets[++h.depth] = {m, r, f, s};
  return 0;
}

int MemPushHooks(MemMallocFn m, MemReallocFn r, MemFreeFn f) { return MemPushHooks(m, r, f, nullptr); }

int MemPopHooks() {
  HookStack& h = Hooks();
  std::lock_guard<std::mutex> lock(h.lock);
  if (h.depth == 0) return -1;
  --h.depth;
  return 0;
}

MemHooks MemCurrentHooks() {
  HookStack& h = Hooks();
  std::lock_guard<std::mutex> lock(h.lock);
  return h.sets[h.depth];
}

void MemHooksReset() {
  HookStack& h = Hooks();
  std::lock_guard<std::mutex> lock(h.lock);
  h.depth = 0;
  h.sets[0] = {MemAlloc, MemRealloc, MemFree, MemSize};
}

void* MemHookMalloc(size_t size) { return MemCurrentHooks().malloc(size); }
void* MemHookRealloc(void* block, size_t size) { return MemCurrentHooks().realloc(block, size); }
void MemHookFree(void* block) { MemCurrentHooks().free(block); }

void* MemAllocZeroed(size_t size) {
  void* block = MemHookMalloc(size);
  if (block) std::memset(block, 0, size);
  return block;
}

// ---- cap and status -----------------------------------------------------------

namespace {

bool QuerySystem(MemSystemStatus* out) {
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return false;
  uint64_t unit = info.mem_unit ? info.mem_unit : 1;
  out->totalPhys = uint64_t(info.totalram) * unit;
  out->availPhys = uint64_t(info.freeram + info.bufferram) * unit;
  out->totalPageFile = uint64_t(info.totalswap) * unit + out->totalPhys;
  out->availPageFile = uint64_t(info.freeswap) * unit + out->availPhys;
  out->totalVirtual = uint64_t(1) << 47;
  out->availVirtual = out->totalVirtual;
  out->memoryLoad = out->totalPhys ? uint32_t(100 - out->availPhys * 100 / out->totalPhys) : 0;
  return true;
}

std::atomic<MemSystemQueryFn> g_systemQuery{nullptr};

}  // namespace

MemSystemQueryFn MemSetSystemQuery(MemSystemQueryFn fn) { return g_systemQuery.exchange(fn); }

bool MemQuerySystemStatus(MemSystemStatus* out) {
  *out = MemSystemStatus{};
  MemSystemQueryFn fn = g_systemQuery.load();
  return fn ? fn(out) : QuerySystem(out);
}

size_t AllocGetMemoryCap(const char* iniFile) {
  std::string ini = iniFile ? iniFile : "qm.ini";
  // Read as text: a cap beyond the int range is a fair setting on this machine.
  std::string text = platform::ProfileGetString("Allocator", "MemoryCap", "", ini);
  unsigned long long asked = std::strtoull(text.c_str(), nullptr, 10);
  if (asked) return static_cast<size_t>(asked);
  MemSystemStatus status;
  uint64_t half = MemQuerySystemStatus(&status) ? status.totalPhys / 2 : 0;
  if (half < 0x800000) half = 0x800000;
  if (half > 0x2000000) half = 0x2000000;
  return static_cast<size_t>(half);
}

size_t MemSetCap(size_t bytes) { return Primary()->SetCap(bytes); }
void MemRaiseCap(size_t bytes) { Primary()->RaiseCap(bytes); }

int MemGetCapStats(MemCapStats* out) {
  *out = Primary()->Stats();
  return static_cast<int>(sizeof *out);
}

int MemSetOverCapCallback(MemOverCapCallback callback) {
  Primary()->SetCallback(callback);
  return 1;
}

void MemSetCacheBytesSource(MemCacheBytesFn fn) { g_cacheBytes.store(fn); }

size_t MemGetStatus(MemStatus* out) {
  *out = MemStatus{};
  MemQuerySystemStatus(&out->system);
  MemCapStats stats = Primary()->Stats();
  MemCacheBytesFn source = g_cacheBytes.load();
  size_t cached = source ? source() : 0;
  out->cap = stats.cap;
  out->inUse = stats.inUse;
  out->cached = cached;
  out->inUseUncached = stats.inUse > cached ? stats.inUse - cached : 0;
  return cached;
}
