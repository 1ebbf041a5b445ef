// Texture pages: one fixed pool of 100 pages of 64 KB (256 x 256 texels of one
// byte, twice a colour index), handed out as runs of consecutive pages to at
// most 10 texture blocks. Named blocks are registered by the scene and model
// loaders and loaded from "<directory><name>.7" in one step when a mission
// starts (TexAllocateAll); "*MANUAL*" blocks get their pages at once and are
// filled by their owner (menu screens, cockpit panels). Pages lie on 64 KB
// boundaries, so a texel of page base p is p[v * 256 + u]. Main thread only.
#pragma once
#include <cstdint>

constexpr int kTexPages = 100;
constexpr int kTexPageBytes = 65536;
constexpr int kTexBlocks = 10;
constexpr int kTexNameBytes = 32;  // names of at most 31 characters

struct TexBlock {
  char directory[kTexNameBytes];  // upper-cased; "*MANUAL*" for a manual block
  char name[kTexNameBytes];       // without extension, upper-cased
  int32_t firstPage;              // -1 while no pages are allocated
  int32_t lastPage;
  int32_t refCount;   // 0: the slot is free
  uint8_t* pageBase;  // null while no pages are allocated
  int32_t usedPages;  // the most pages its users index (checked against its file)
};

// Empties all slots and finds the pool's aligned base. Called once at start-up.
void TexInit();
// Ends the module; the pool is static, nothing is freed.
void TexRelease();

// The first start of a run of n pages no block in use covers; fatal when none.
int32_t TexAllocPages(int32_t n);
// A "*MANUAL*" block with n pages, reference count 1.
TexBlock* TexAllocManual(int32_t n);
// The block in use with these names (compared upper-cased) with one more
// reference, else a new registered block without pages. The caller's strings
// are left as they are.
TexBlock* TexFindOrAdd(const char* directory, const char* name);
// Drops one reference; at 0 the slot and its pages are free again.
void TexUnref(TexBlock* block);
// The block in use with exactly these names (no upper-casing), or null.
TexBlock* TexLookup(const char* directory, const char* name);
uint8_t* TexLookupBase(const char* directory, const char* name);
// Allocates and loads the pages of every registered block; called once when a
// mission starts, after the scene and the models have registered theirs. An
// empty file, or one holding fewer pages than the block's users index, is
// fatal with the file named.
void TexAllocateAll();
// A user of the block indexes pages 0..pages-1. Kept for TexAllocateAll; a
// block that already has fewer pages is fatal at once, naming the file.
void TexNeedPages(TexBlock* block, int32_t pages);
// The pages a block holds (0 without pages).
int32_t TexBlockPages(const TexBlock* block);
// TexLookup's block's pages (0 when there is none).
int32_t TexLookupPages(const char* directory, const char* name);

// The model texture list (built from the blocks' page bases) is stale after a
// new block is registered; its owner rebuilds it at its next lookup.
bool TexListIsBuilt();
void TexListSetBuilt(bool built);

// For tests and tools: the slot array and the pool's first page.
const TexBlock* TexSlots();
uint8_t* TexPoolBase();
