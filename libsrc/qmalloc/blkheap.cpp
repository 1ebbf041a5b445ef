// The first-fit free-list heap: blocks inside large chunks from the layer below.
#include <cstring>

#include "qmalloc/layers.h"

BlockHeap::BlockHeap(IMalloc* next) : MallocLayer(next) {
  sentinel_.block.size = 0;
  sentinel_.block.mark = kUsedMark;  // never merged with anything
  sentinel_.links.next = sentinel_.links.prev = &sentinel_.block;
}

size_t BlockHeap::BlockSizeFor(size_t n) {
  // Room to grow in place for smaller blocks.
  size_t size = n + (n < 0x8000 ? n / 16 : 0) + kHeader;
  size = (size + 15) & ~size_t(15);
  return size < 32 ? 32 : size;
}

void BlockHeap::Unlink(Block* b) {
  Links* l = LinksOf(b);
  LinksOf(l->prev)->next = l->next;
  LinksOf(l->next)->prev = l->prev;
}

void BlockHeap::LinkAfter(Block* at, Block* b) {
  Links* l = LinksOf(b);
  l->prev = at;
  l->next = LinksOf(at)->next;
  LinksOf(l->next)->prev = b;
  LinksOf(at)->next = b;
}

BlockHeap::Block* BlockHeap::FirstFit(size_t size) {
  for (Block* b = LinksOf(&sentinel_.block)->next; b != &sentinel_.block; b = LinksOf(b)->next)
    if (b->size >= size) return b;
  return nullptr;
}

bool BlockHeap::AddChunk(size_t blockSize) {
  size_t total = blockSize + kHeader;  // the end mark is a header of size 0
  // Past the smallest chunk, the next 4 KB boundary above the total (a total
  // already on one gets a further 4 KB).
  if (total < kMinChunk) total = kMinChunk;
  else total = (total + 4096) & ~size_t(4095);
  auto* chunk = static_cast<Block*>(next_->Alloc(total));
  if (!chunk) return false;
  chunk->size = static_cast<uint32_t>(total - kHeader);
  chunk->mark = kFreeMark;
  chunk->prevPhys = nullptr;
  Block* end = After(chunk);
  end->size = 0;
  end->mark = 0;
  end->prevPhys = chunk;
  LinkAfter(&sentinel_.block, chunk);
  ++wholeCount_;
  return true;
}

int BlockHeap::ReleaseWhollyFree() {
  int released = 0;
  Block* b = LinksOf(&sentinel_.block)->next;
  while (b != &sentinel_.block) {
    Block* next = LinksOf(b)->next;
    if (WhollyFree(b)) {
      Unlink(b);
      --wholeCount_;
      next_->Free(b);
      ++released;
    }
    b = next;
  }
  return released;
}

// Cuts what lies beyond `keep` bytes off a used block as a free block, when
// more than 1024 bytes would be left.
void BlockHeap::SplitRest(Block* b, size_t keep, bool toHead) {
  size_t rest = b->size - keep;
  if (rest <= 1024) return;
  auto* tail = reinterpret_cast<Block*>(reinterpret_cast<char*>(b) + keep);
  tail->size = static_cast<uint32_t>(rest);
  tail->mark = kFreeMark;
  tail->prevPhys = b;
  After(tail)->prevPhys = tail;
  b->size = static_cast<uint32_t>(keep);
  if (toHead) LinkAfter(&sentinel_.block, tail);
}

void* BlockHeap::Alloc(size_t n) {
  if (n > kLargest) return nullptr;
  size_t size = BlockSizeFor(n);
  Block* b = FirstFit(size);
  if (!b) {
    if (!AddChunk(size) && !(ReleaseWhollyFree() > 0 && AddChunk(size))) return nullptr;
    b = FirstFit(size);
    if (!b) return nullptr;
  }
  if (WhollyFree(b)) --wholeCount_;
  Block* before = LinksOf(b)->prev;
  Unlink(b);
  b->mark = kUsedMark;
  size_t rest = b->size - size;
  SplitRest(b, size, false);
  // The rest takes the taken block's place in the free list.
  if (rest > 1024) LinkAfter(before, After(b));
  return b + 1;
}

void BlockHeap::Free(void* block) {
  if (!block) return;
  Block* b = static_cast<Block*>(block) - 1;
  Block* next = After(b);
  if (next->size != 0 && next->mark == kFreeMark) {
    Unlink(next);
    b->size += next->size;
    After(b)->prevPhys = b;
  }
  Block* prev = b->prevPhys;
  if (prev && prev->mark == kFreeMark) {
    Unlink(prev);
    prev->size += b->size;
    After(prev)->prevPhys = prev;
    b = prev;
  }
  if (WhollyFree(b)) {
    if (wholeCount_ >= 2) {
      next_->Free(b);
      return;
    }
    // Whole chunks go to the tail, so first fit meets the fragments first.
    b->mark = kFreeMark;
    LinkAfter(LinksOf(&sentinel_.block)->prev, b);
    ++wholeCount_;
    return;
  }
  b->mark = kFreeMark;
  LinkAfter(&sentinel_.block, b);
}

void* BlockHeap::Realloc(void* block, size_t n) {
  if (!block) return Alloc(n);
  if (n > kLargest) return nullptr;
  Block* b = static_cast<Block*>(block) - 1;
  if (n <= b->size - kHeader) return block;
  Block* next = After(b);
  if (next->size != 0 && next->mark == kFreeMark) {
    Unlink(next);
    b->size += next->size;
    After(b)->prevPhys = b;
  }
  if (n <= b->size - kHeader) {
    size_t want = BlockSizeFor(n);
    if (want < b->size) SplitRest(b, want, true);
    return block;
  }
  void* fresh = Alloc(n);
  if (!fresh) return nullptr;
  std::memcpy(fresh, block, b->size - kHeader);
  Free(block);
  return fresh;
}

size_t BlockHeap::GetSize(void* block) {
  if (!block) return kMemSizeUnknown;
  return (static_cast<Block*>(block) - 1)->size - kHeader;
}

int BlockHeap::HeapMinimize() {
  int released = ReleaseWhollyFree();
  int below = next_ ? next_->HeapMinimize() : 0;
  return released > 0 || below;
}
