/*
 * Implements a chained hash set over item pointers, with hashing, comparison and key access left
 * to the set's virtual operations. Locate does the key search for lookup, insert and removal. When
 * the count passes twice the bucket count, an insert rebuilds the bucket array and relinks the
 * same nodes. Nodes come from one source shared by all sets, while items stay the caller's, except
 * in the string set, which frees them.
 */
#include "cpptools/hashset.h"

#include <cstring>

#include "cpptools/cppmem.h"
#include "cpptools/pearson.h"
#include "qm/message.h"

namespace {

struct Located {
  uint32_t bucket;
  HashSetNode* node;
  HashSetNode* prev;
};

// On a hit, prev lets removal unlink the node and is null when the node heads its chain. On a miss
// with buckets present, bucket is still valid, and insert links the new node there.
Located Locate(HashSet* set, const void* key) {
  Located at{0, nullptr, nullptr};
  if (!set->buckets || set->bucketCount == 0) return at;
  at.bucket = set->Hash(key) % set->bucketCount;
  for (HashSetNode* n = set->buckets[at.bucket]; n; at.prev = n, n = n->next) {
    if (set->IsEqual(set->GetKey(n->item), key)) {
      at.node = n;
      return at;
    }
  }
  at.prev = nullptr;
  return at;
}

HashSetNode** AllocBuckets(uint32_t count) {
  void* block = cpptools_mem::Alloc(sizeof(HashSetNode*) * static_cast<size_t>(count));
  if (block) std::memset(block, 0, sizeof(HashSetNode*) * static_cast<size_t>(count));
  return static_cast<HashSetNode**>(block);
}

}  // namespace

namespace {
// Every hash set's nodes come from one shared pool of two-pointer elements:
// inserting and removing cost no allocator call beyond the pool's page
// refills. Made on first use, so it exists before any static set needs it,
// and never destroyed, since static sets may be cleared at exit. In builds
// whose pools pass through (sanitizers) nodes are plain blocks, so that the
// leak checker sees the items they point to.
FixedPool* HashSetNodePool() {
  static FixedPool* pool = MemPoolsPassThrough() ? nullptr : FixedPoolCreate(sizeof(HashSetNode));
  return pool;
}
}  // namespace

HashSetNode* HashSetNodeAlloc() {
  if (FixedPool* pool = HashSetNodePool()) return static_cast<HashSetNode*>(FixedPoolAlloc(pool));
  return static_cast<HashSetNode*>(cpptools_mem::Alloc(sizeof(HashSetNode)));
}

// The pool pointer is settled on the first call and never changes, so a node goes back to the
// source it came from.
void HashSetNodeFree(HashSetNode* node) {
  if (FixedPool* pool = HashSetNodePool()) FixedPoolFree(pool, node);
  else cpptools_mem::Free(node);
}

// Gives the next odd number at or above n with no factor 3, 5 or 7, which need not be prime: 119
// is 7 * 17, so the result is 121, or 11 * 11. The three factors themselves are skipped too, so 3
// becomes 11.
uint32_t HashSetNextSize(uint32_t n) {
  if (n % 2 == 0) ++n;
  while (n % 3 == 0 || n % 5 == 0 || n % 7 == 0) n += 2;
  return n;
}

// By now the derived part is gone, so this path must not reach the virtual operations; destroying
// touches only nodes and buckets.
HashSet::~HashSet() { HashSetDestroy(this); }

void HashSetInit(HashSet* set, uint32_t requestedSize) {
  HashSetDestroy(set);
  // The limit itself has no factor 3, 5 or 7, so rounding up cannot push the size past it.
  if (requestedSize > kHashSetMaxSize) requestedSize = kHashSetMaxSize;
  uint32_t size = HashSetNextSize(requestedSize);
  set->buckets = AllocBuckets(size);
  if (!set->buckets) {
    CriticalMsg("out of memory for the buckets", "hashset", 0);
    set->bucketCount = set->threshold = 0;
    return;
  }
  set->bucketCount = size;
  set->threshold = 2 * size;
  set->count = 0;
}

void HashSetClear(HashSet* set) {
  for (uint32_t b = 0; b < set->bucketCount && set->buckets; ++b) {
    HashSetNode* n = set->buckets[b];
    while (n) {
      HashSetNode* next = n->next;
      HashSetNodeFree(n);
      n = next;
    }
    set->buckets[b] = nullptr;
  }
  set->count = 0;
}

void HashSetDestroy(HashSet* set) {
  HashSetClear(set);
  cpptools_mem::Free(set->buckets);
  set->buckets = nullptr;
  set->bucketCount = 0;
  set->threshold = 0;
}

void* HashSetSearch(HashSet* set, const void* key) {
  Located at = Locate(set, key);
  return at.node ? at.node->item : nullptr;
}

void* HashSetInsert(HashSet* set, void* item) {
  // A set that was never given buckets gets the small size on first use.
  if (!set->buckets) HashSetInit(set, 17);
  if (!set->buckets) return nullptr;
  Located at = Locate(set, set->GetKey(item));
  if (at.node) return at.node->item;
  HashSetNode* node = HashSetNodeAlloc();
  if (!node) return nullptr;
  node->item = set->CopyItem(item);
  node->next = set->buckets[at.bucket];
  set->buckets[at.bucket] = node;
  ++set->count;
  if (set->threshold && set->count > set->threshold) HashSetResize(set, 0);
  return node->item;
}

void* HashSetRemove(HashSet* set, void* item) {
  Located at = Locate(set, set->GetKey(item));
  if (!at.node) return nullptr;
  if (at.prev) at.prev->next = at.node->next;
  else set->buckets[at.bucket] = at.node->next;
  --set->count;
  void* stored = at.node->item;
  HashSetNodeFree(at.node);
  return stored;
}

void HashSetResize(HashSet* set, uint32_t n) {
  if (set->bucketCount > kHashSetMaxSize - 1) {
    set->threshold = 0;
    return;
  }
  if (n > kHashSetMaxSize) n = kHashSetMaxSize;
  if (n == 0) {
    // The cap keeps the tripling in range: 178956969 * 3 is 536870907, just under the limit. For
    // 203 items n is 609, which has the factor 3, so 611 buckets are made.
    if (set->count > 178956969u) n = kHashSetMaxSize;
    else n = set->count > 5 ? set->count * 3 : 17;
  }
  uint32_t size = HashSetNextSize(n);
  HashSetNode** fresh = AllocBuckets(size);
  if (!fresh) {
    // Keep the old buckets and stop growing.
    CriticalMsg("Resize failed", "hashset", 503);
    set->threshold = 0;
    return;
  }
  for (uint32_t b = 0; b < set->bucketCount; ++b) {
    HashSetNode* node = set->buckets[b];
    while (node) {
      HashSetNode* next = node->next;
      // The hash is taken again from the stored item, so an item's key must not change while it is
      // in the set.
      uint32_t nb = set->Hash(set->GetKey(node->item)) % size;
      node->next = fresh[nb];
      fresh[nb] = node;
      node = next;
    }
  }
  cpptools_mem::Free(set->buckets);
  set->buckets = fresh;
  set->bucketCount = size;
  set->threshold = size >= kHashSetMaxSize ? 0 : 2 * size;
}

void* HashSetIterFirst(HashSet* set, HashSetIter* iter) {
  iter->bucket = 0;
  iter->node = nullptr;
  iter->prev = nullptr;
  for (; iter->bucket < set->bucketCount; ++iter->bucket) {
    if (set->buckets[iter->bucket]) {
      iter->node = set->buckets[iter->bucket];
      return iter->node->item;
    }
  }
  return nullptr;
}

// Reads next from the current node, so that node must not be removed before this call. After the
// last item node is null, and further calls keep returning null.
void* HashSetIterNext(HashSet* set, HashSetIter* iter) {
  if (!iter->node) return nullptr;
  if (iter->node->next) {
    iter->prev = iter->node;
    iter->node = iter->node->next;
    return iter->node->item;
  }
  iter->prev = nullptr;
  for (++iter->bucket; iter->bucket < set->bucketCount; ++iter->bucket) {
    if (set->buckets[iter->bucket]) {
      iter->node = set->buckets[iter->bucket];
      return iter->node->item;
    }
  }
  iter->node = nullptr;
  return nullptr;
}

StringHashSet::~StringHashSet() { StringHashSetClear(this); }

int StringHashSet::IsEqual(const void* a, const void* b) {
  return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b)) == 0;
}

unsigned StringHashSet::Hash(const void* key) {
  return static_cast<unsigned>(HashPearsonString(static_cast<const char*>(key)));
}

// The items go first, while the nodes that lead to them still exist; HashSetClear then frees the
// nodes without looking at the items.
void StringHashSetClear(StringHashSet* set) {
  for (uint32_t b = 0; b < set->bucketCount && set->buckets; ++b)
    for (HashSetNode* n = set->buckets[b]; n; n = n->next) cpptools_mem::Free(n->item);
  HashSetClear(set);
}

int GuidHashSet::IsEqual(const void* a, const void* b) { return std::memcmp(a, b, 16) == 0; }

unsigned GuidHashSet::Hash(const void* key) { return static_cast<unsigned>(HashPearsonGuid(key)); }
