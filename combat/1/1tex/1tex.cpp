#include "1tex/1tex.h"

#include <cstring>

#include "0error/0error.h"
#include "0file/0file.h"

namespace {

constexpr const char* kSource = "../1/1tex";
constexpr const char* kManual = "*MANUAL*";

// One page more than the pool so that its start can be put on a 64 KB boundary.
uint8_t g_storage[(kTexPages + 1) * kTexPageBytes];
uint8_t* g_pool = nullptr;
TexBlock g_slots[kTexBlocks];
bool g_listBuilt = false;

uint8_t* PoolBase() {
  if (!g_pool) {
    auto addr = reinterpret_cast<uintptr_t>(g_storage);
    g_pool = g_storage + ((kTexPageBytes - (addr & (kTexPageBytes - 1))) & (kTexPageBytes - 1));
  }
  return g_pool;
}

void Upper(char* text) {
  for (; *text; ++text)
    if (*text >= 'a' && *text <= 'z') *text = char(*text - 'a' + 'A');
}

// Copies a name into a slot field. A name that does not fit is refused rather
// than cut, so that two different long names never end up as one block.
void CopyName(char (&out)[kTexNameBytes], const char* directory, const char* name,
              const char* text) {
  size_t n = std::strlen(text);
  if (n >= kTexNameBytes)
    FatalError(ErrorFormat("Texture name \"%s%s\" is too long (at most %d characters)", directory,
                           name, kTexNameBytes - 1)
                   .c_str(),
               kSource, __LINE__);
  std::memcpy(out, text, n + 1);
}

// The highest-numbered free slot; an 11th block is fatal (the slots are a fixed array).
TexBlock* FreeSlot(const char* directory, const char* name) {
  for (int i = kTexBlocks - 1; i >= 0; --i)
    if (g_slots[i].refCount == 0) return &g_slots[i];
  FatalError(ErrorFormat("Unable to add texture block \"%s%s\": all %d blocks are in use",
                         directory, name, kTexBlocks)
                 .c_str(),
             kSource, __LINE__);
}

// The first start of a run of n free pages, or -1.
int32_t FindRun(int32_t n) {
  for (int32_t s = 0; n >= 0 && s <= kTexPages - n; ++s) {
    bool fits = true;
    for (const TexBlock& b : g_slots) {
      if (b.refCount == 0 || b.firstPage < 0) continue;
      if (!(s > b.lastPage || s + n - 1 < b.firstPage)) {
        fits = false;
        break;
      }
    }
    if (fits) return s;
  }
  return -1;
}

// A block's users index up to usedPages pages: a file holding fewer would
// have the fillers read past its pages (into other blocks or off the pool).
[[noreturn]] void TooFewPages(const TexBlock& b, int32_t pages) {
  FatalError(ErrorFormat("Texture file \"%s%s.7\" holds %d pages; its textures use %d", b.directory,
                         b.name, pages, b.usedPages)
                 .c_str(),
             kSource, __LINE__);
}

}  // namespace

void TexInit() {
  PoolBase();
  std::memset(g_slots, 0, sizeof g_slots);
  for (TexBlock& b : g_slots) b.firstPage = b.lastPage = -1;
  g_listBuilt = false;
}

void TexRelease() {}

int32_t TexAllocPages(int32_t n) {
  int32_t s = FindRun(n);
  if (s >= 0) return s;
  FatalError(ErrorFormat("Unable to allocate %d texture pages", n).c_str(), kSource, __LINE__);
}

TexBlock* TexAllocManual(int32_t n) {
  TexBlock* b = FreeSlot(kManual, "");
  int32_t first = TexAllocPages(n);
  std::strcpy(b->directory, kManual);
  std::strcpy(b->name, kManual);
  b->firstPage = first;
  b->lastPage = first + n - 1;
  b->pageBase = PoolBase() + size_t(first) * kTexPageBytes;
  b->refCount = 1;
  return b;
}

TexBlock* TexFindOrAdd(const char* directory, const char* name) {
  // Upper-cased in copies: callers pass string literals and their own buffers.
  char dir[kTexNameBytes], nam[kTexNameBytes];
  CopyName(dir, directory, name, directory);
  CopyName(nam, directory, name, name);
  Upper(dir);
  Upper(nam);
  for (TexBlock& b : g_slots) {
    if (b.refCount != 0 && std::strcmp(b.directory, dir) == 0 && std::strcmp(b.name, nam) == 0) {
      ++b.refCount;
      return &b;
    }
  }
  TexBlock* b = FreeSlot(dir, nam);
  std::memcpy(b->directory, dir, sizeof dir);
  std::memcpy(b->name, nam, sizeof nam);
  b->refCount = 1;
  b->firstPage = b->lastPage = -1;
  b->pageBase = nullptr;
  b->usedPages = 0;
  g_listBuilt = false;
  return b;
}

void TexUnref(TexBlock* block) {
  if (block && block->refCount > 0) --block->refCount;
}

TexBlock* TexLookup(const char* directory, const char* name) {
  for (TexBlock& b : g_slots)
    if (b.refCount != 0 && std::strcmp(b.directory, directory) == 0 &&
        std::strcmp(b.name, name) == 0)
      return &b;
  return nullptr;
}

uint8_t* TexLookupBase(const char* directory, const char* name) {
  TexBlock* b = TexLookup(directory, name);
  return b ? b->pageBase : nullptr;
}

void TexAllocateAll() {
  for (const TexBlock& b : g_slots)
    if (b.refCount != 0 && b.pageBase) FatalError("Textures already allocated", kSource, __LINE__);
  for (TexBlock& b : g_slots) {
    if (b.refCount == 0) continue;
    int size = FileSize(b.directory, b.name, ".7");
    int32_t pages = int32_t((int64_t(size) + kTexPageBytes - 1) / kTexPageBytes);
    // Checked before the pages are searched, so the message names the file.
    if (pages > kTexPages)
      FatalError(ErrorFormat("Texture file \"%s%s.7\" needs %d pages; the pool has %d", b.directory,
                             b.name, pages, kTexPages)
                     .c_str(),
                 kSource, __LINE__);
    // An empty file gives a block without a page whose base would be another
    // block's first page.
    if (size == 0)
      FatalError(ErrorFormat("Texture file \"%s%s.7\" is empty", b.directory, b.name).c_str(),
                 kSource, __LINE__);
    if (pages < b.usedPages) TooFewPages(b, pages);
    int32_t first = FindRun(pages);
    if (first < 0)
      FatalError(ErrorFormat("Unable to allocate %d texture pages for \"%s%s.7\"", pages,
                             b.directory, b.name)
                     .c_str(),
                 kSource, __LINE__);
    b.firstPage = first;
    b.lastPage = first + pages - 1;
    b.pageBase = PoolBase() + size_t(first) * kTexPageBytes;
    FileRead(b.pageBase, b.directory, b.name, ".7", size, 0);
  }
}

void TexNeedPages(TexBlock* block, int32_t pages) {
  if (!block || pages <= block->usedPages) return;
  block->usedPages = pages;
  // A block loaded before this user came: its file must hold the pages now.
  if (block->pageBase && std::strcmp(block->directory, kManual) != 0 &&
      TexBlockPages(block) < pages)
    TooFewPages(*block, TexBlockPages(block));
}

int32_t TexBlockPages(const TexBlock* block) {
  if (!block || !block->pageBase || block->firstPage < 0) return 0;
  return block->lastPage - block->firstPage + 1;
}

int32_t TexLookupPages(const char* directory, const char* name) {
  return TexBlockPages(TexLookup(directory, name));
}

bool TexListIsBuilt() { return g_listBuilt; }
void TexListSetBuilt(bool built) { g_listBuilt = built; }

const TexBlock* TexSlots() { return g_slots; }
uint8_t* TexPoolBase() { return PoolBase(); }
