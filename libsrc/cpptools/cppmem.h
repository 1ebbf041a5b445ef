// Where cpptools takes its memory: the library's allocator, as everything of
// the program does. Strings a container frees (StringHashSet items, detached
// Str buffers, FileSpec paths) are made and freed with MemAlloc and MemFree.
#pragma once
#include <cstddef>

#include "qmalloc/qmalloc.h"

namespace cpptools_mem {
inline void* Alloc(size_t size) { return MemAlloc(size ? size : 1); }
inline void* Realloc(void* block, size_t size) { return MemRealloc(block, size ? size : 1); }
inline void Free(void* block) { MemFree(block); }
}  // namespace cpptools_mem
