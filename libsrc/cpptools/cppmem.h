// Where cpptools takes its memory. One place, so the library allocator can
// take over without touching the containers.
#pragma once
#include <cstdlib>

namespace cpptools_mem {
inline void* Alloc(size_t size) { return std::malloc(size ? size : 1); }
inline void* Realloc(void* block, size_t size) { return std::realloc(block, size ? size : 1); }
inline void Free(void* block) { std::free(block); }
}  // namespace cpptools_mem
