// The library's allocator: MemAlloc and friends, fixed pools, the memory cap
// and its over-cap callback. A program that links the object `qmnew` has its
// global new and delete served here too (see docs/memory.md).
#pragma once
#include <cstddef>
#include <cstdint>

// Blocks are aligned to this many bytes on this platform.
constexpr size_t kMemAlignment = 16;

void* MemAlloc(size_t size);
void* MemRealloc(void* block, size_t size);
void MemFree(void* block);
size_t MemSize(void* block);  // 0 for null
void* MemCalloc(size_t count, size_t size);  // null on overflow or failure
void* MemAllocZeroed(size_t size);           // through the malloc hook

// The library's object allocation: plain blocks, null on failure, no throw.
void* MemNew(size_t size);
void* MemNewArray(size_t size);
void MemDelete(void* block);
void MemDeleteArray(void* block);

int MemCompact();  // requested around flights; nothing to do

// Allocate through the fixed hook set; with the report switch on, a failure
// is fatal with the size in the message.
void* MallocChecked(size_t size);
void* ReallocChecked(void* block, size_t size);
bool MemSetReportFailures(bool on);  // returns the previous switch

// The hook set through which C-style allocations of the library go.
using MemMallocFn = void* (*)(size_t);
using MemReallocFn = void* (*)(void*, size_t);
using MemFreeFn = void (*)(void*);
using MemSizeFn = size_t (*)(void*);
struct MemHooks {
  MemMallocFn malloc;
  MemReallocFn realloc;
  MemFreeFn free;
  MemSizeFn size;
};
void MemSetHooks(MemMallocFn m, MemReallocFn r, MemFreeFn f, MemSizeFn s);
int MemPushHooks(MemMallocFn m, MemReallocFn r, MemFreeFn f, MemSizeFn s);  // -1 when full
int MemPushHooks(MemMallocFn m, MemReallocFn r, MemFreeFn f);
int MemPopHooks();  // -1 at depth 0
MemHooks MemCurrentHooks();
void MemHooksReset();  // back to the defaults at depth 0
void* MemHookMalloc(size_t size);
void* MemHookRealloc(void* block, size_t size);
void MemHookFree(void* block);

// Fixed-size element pools, served from pool pages.
struct FixedPool;
FixedPool* FixedPoolCreate(size_t elementSize);  // null when out of memory
// Frees the descriptor; its pages stay with the page supplier (pages never go back).
void FixedPoolDestroy(FixedPool* pool);
void* FixedPoolAlloc(FixedPool* pool);
void FixedPoolFree(FixedPool* pool, void* element);
size_t FixedPoolElementSize(const FixedPool* pool);

// The cap: bytes in use are held against it; past it the over-cap callback
// is asked to free cached data before an allocation.
struct MemCapStats {
  size_t inUse;
  size_t cap;
  size_t baseCap;
};
using MemOverCapCallback = size_t (*)(size_t requested, const MemCapStats* stats);

// The machine's memory, in 64-bit figures.
struct MemSystemStatus {
  uint32_t memoryLoad;  // percent in use
  uint64_t totalPhys;
  uint64_t availPhys;
  uint64_t totalPageFile;
  uint64_t availPageFile;
  uint64_t totalVirtual;
  uint64_t availVirtual;
};
bool MemQuerySystemStatus(MemSystemStatus* out);
// Tests stand in for the machine; null restores the real query.
using MemSystemQueryFn = bool (*)(MemSystemStatus* out);
MemSystemQueryFn MemSetSystemQuery(MemSystemQueryFn fn);

struct MemStatus {
  MemSystemStatus system;
  size_t cap;
  size_t inUse;
  size_t inUseUncached;  // in use minus what the shared cache holds
  size_t cached;         // held by the shared cache
};

// Half the physical memory within 8..32 MB, or "MemoryCap" of section
// "Allocator" of `iniFile` (default "qm.ini") as it stands.
size_t AllocGetMemoryCap(const char* iniFile = nullptr);
size_t MemSetCap(size_t bytes);  // sets cap and base cap; returns the previous cap
void MemRaiseCap(size_t bytes);  // sets the cap alone (the over-cap purge)
int MemGetCapStats(MemCapStats* out);  // returns the record's size
int MemSetOverCapCallback(MemOverCapCallback callback);  // null removes; returns 1
// Where MemGetStatus learns what the shared cache holds.
using MemCacheBytesFn = size_t (*)();
void MemSetCacheBytesSource(MemCacheBytesFn fn);
size_t MemGetStatus(MemStatus* out);  // returns the bytes held by the cache

// Builds the allocator stack from section "Allocator" of `iniFile` (default
// "qm.ini"). Runs by itself on first use; a later call does nothing.
void AllocatorStartup(const char* iniFile = nullptr);
// From here on allocations are served by the fallback object.
void AllocatorShutdown();
// True while this thread builds the stack: its allocations cannot be served
// by the allocator yet (the global new takes them from a static area).
bool AllocatorBuildingOnThisThread();
// True in builds where the pools and the heap are off (sanitizer builds):
// every block is then the run-time's own, and the containers' node pool
// hands out plain blocks too, so that the sanitizers see them.
bool MemPoolsPassThrough();
