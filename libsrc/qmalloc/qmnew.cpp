// The program's global new and delete: every block from the library's
// allocator, so that the memory cap and its purge count them. Linked (as an
// object) only into the programs and tests that ask for it; tools and the
// other programs keep the run-time's own.
#include <atomic>
#include <cstdint>
#include <new>

#include "qmalloc/qmalloc.h"

namespace {

// While the allocator builds itself on a thread, that thread's allocations
// (reading "qm.ini", the layer objects) cannot be served by it yet: they come
// from this static area and are never given back.
constexpr size_t kBootBytes = 1024 * 1024;
alignas(kMemAlignment) unsigned char g_boot[kBootBytes];
std::atomic<size_t> g_bootUsed{0};

void* BootAlloc(size_t size) {
  size = (size + kMemAlignment - 1) & ~(kMemAlignment - 1);
  if (size == 0) size = kMemAlignment;
  const size_t at = g_bootUsed.fetch_add(size);
  return at + size <= kBootBytes ? g_boot + at : nullptr;
}

bool IsBoot(const void* p) {
  const auto a = reinterpret_cast<uintptr_t>(p), base = reinterpret_cast<uintptr_t>(g_boot);
  return a >= base && a < base + kBootBytes;
}

void* Allocate(size_t size) { return AllocatorBuildingOnThisThread() ? BootAlloc(size) : MemNew(size); }

void Release(void* p) {
  if (p && !IsBoot(p)) MemDelete(p);
}

// Alignments above the allocator's own: over-allocate and keep the block's
// start in the word before the aligned address.
void* AllocateAligned(size_t size, std::align_val_t al) {
  const size_t align = static_cast<size_t>(al);
  if (align <= kMemAlignment) return Allocate(size);
  if (size > SIZE_MAX - align - sizeof(void*)) return nullptr;
  auto* raw = static_cast<unsigned char*>(Allocate(size + align + sizeof(void*)));
  if (!raw) return nullptr;
  const uintptr_t at = (reinterpret_cast<uintptr_t>(raw) + sizeof(void*) + align - 1) & ~(uintptr_t(align) - 1);
  reinterpret_cast<void**>(at)[-1] = raw;
  return reinterpret_cast<void*>(at);
}

void ReleaseAligned(void* p, std::align_val_t al) {
  if (!p) return;
  if (static_cast<size_t>(al) <= kMemAlignment) return Release(p);
  Release(static_cast<void**>(p)[-1]);
}

// The C++ run-time's contract: a failing plain new throws (MemNew, the
// library's own, returns null instead).
void* OrThrow(void* p) {
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

void* operator new(size_t size) { return OrThrow(Allocate(size)); }
void* operator new[](size_t size) { return OrThrow(Allocate(size)); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new(size_t size, std::align_val_t al) { return OrThrow(AllocateAligned(size, al)); }
void* operator new[](size_t size, std::align_val_t al) { return OrThrow(AllocateAligned(size, al)); }
void* operator new(size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, al);
}
void* operator new[](size_t size, std::align_val_t al, const std::nothrow_t&) noexcept {
  return AllocateAligned(size, al);
}

void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t al) noexcept { ReleaseAligned(p, al); }
void operator delete[](void* p, std::align_val_t al) noexcept { ReleaseAligned(p, al); }
void operator delete(void* p, size_t, std::align_val_t al) noexcept { ReleaseAligned(p, al); }
void operator delete[](void* p, size_t, std::align_val_t al) noexcept { ReleaseAligned(p, al); }
void operator delete(void* p, std::align_val_t al, const std::nothrow_t&) noexcept { ReleaseAligned(p, al); }
void operator delete[](void* p, std::align_val_t al, const std::nothrow_t&) noexcept { ReleaseAligned(p, al); }
