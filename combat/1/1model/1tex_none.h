// For tools and tests that link the model module without texture pages:
// blocks are counted but have no pages. Include in exactly one source of a
// program.
#pragma once
#include <cstdint>

#include "1model/1model.h"

struct TexBlock {
  int32_t refCount;
};
inline TexBlock g_texNoneBlock{};
inline bool g_texNoneBuilt = false;
TexBlock* TexFindOrAdd(const char*, const char*) {
  ++g_texNoneBlock.refCount;
  g_texNoneBuilt = false;
  return &g_texNoneBlock;
}
void TexUnref(TexBlock* block) { --block->refCount; }
uint8_t* TexLookupBase(const char*, const char*) { return nullptr; }
void TexNeedPages(TexBlock*, int32_t) {}
int32_t TexLookupPages(const char*, const char*) { return 0; }
bool TexListIsBuilt() { return g_texNoneBuilt; }
void TexListSetBuilt(bool built) { g_texNoneBuilt = built; }
