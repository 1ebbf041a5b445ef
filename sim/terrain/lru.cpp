/*
 * Keeps each entry in two structures at once, a use list ordered by age and a bucket chain for
 * lookup, and trims by total weight. Finding moves an entry to the newest end, inserting evicts
 * from the oldest, and an evicted entry leaves both structures before the release callback runs.
 * LruInit must come first; the links point at the cache's own sentinels, so an initialised
 * LruCache must not be moved or copied.
 */
#include "terrain/lru.h"

#include <cstddef>

#include "qm/message.h"

namespace {

void Unlink(LruEntry* e) {
  e->prev->next = e->next;
  e->next->prev = e->prev;
  e->next = e->prev = nullptr;
}

void LinkNewest(LruCache* c, LruEntry* e) {
  e->prev = c->tail.prev;
  e->next = &c->tail;
  c->tail.prev->next = e;
  c->tail.prev = e;
}

// Walks the links rather than the entries, so removing the chain head needs no special case.
void RemoveFromBucket(LruCache* c, LruEntry* e) {
  if (e->bucket < 0 || e->bucket >= c->bucketCount) return;
  for (LruEntry** p = &c->buckets[e->bucket]; *p; p = &(*p)->chain) {
    if (*p == e) {
      *p = e->chain;
      e->chain = nullptr;
      return;
    }
  }
}

}  // namespace

void LruInit(LruCache* cache, int32_t bucketCount, int32_t limit, LruFindFn find, LruReleaseFn release) {
  cache->head = LruEntry{};
  cache->tail = LruEntry{};
  cache->head.next = &cache->tail;
  cache->tail.prev = &cache->head;
  cache->bucketCount = bucketCount > 0 ? bucketCount : 1;
  cache->buckets = new LruEntry*[static_cast<std::size_t>(cache->bucketCount)]();
  cache->total = 0;
  cache->limit = limit;
  cache->find = find;
  cache->release = release;
}

LruEntry* LruFind(LruCache* cache, int32_t bucket, const void* key) {
  if (!cache->buckets || bucket < 0 || bucket >= cache->bucketCount) return nullptr;
  LruEntry* e = cache->find(cache->buckets[bucket], key, bucket);
  if (e) {
    Unlink(e);
    LinkNewest(cache, e);
  }
  return e;
}

// The bucket must be in range, as it is not checked here, and the entry must not be listed
// already.
void LruInsert(LruCache* cache, LruEntry* entry, int32_t bucket, int32_t weight) {
  cache->total += weight;
  while (cache->limit > 0 && cache->total > cache->limit)
    if (!LruEvictOldest(cache)) break;
  entry->bucket = bucket;
  entry->weight = weight;
  entry->chain = cache->buckets[bucket];
  cache->buckets[bucket] = entry;
  LinkNewest(cache, entry);
}

bool LruEvictOldest(LruCache* cache) {
  LruEntry* e = cache->head.next;
  while (e != &cache->tail && e->pins > 0) e = e->next;
  if (e == &cache->tail) return false;
  Unlink(e);
  RemoveFromBucket(cache, e);
  cache->total -= e->weight;
  // Released last, because the callback may free the entry.
  if (cache->release) cache->release(e);
  return true;
}

void LruMakeOldest(LruCache* cache, LruEntry* entry) {
  if (!entry) ReportError(1, "Tried Making NULL LRU");
  Unlink(entry);
  entry->next = cache->head.next;
  entry->prev = &cache->head;
  cache->head.next->prev = entry;
  cache->head.next = entry;
}

// Pinned entries are released too. A second call finds no buckets and does nothing; inserting
// again needs LruInit first.
void LruFlush(LruCache* cache) {
  if (!cache->buckets) return;
  while (cache->head.next != &cache->tail) {
    LruEntry* e = cache->head.next;
    Unlink(e);
    RemoveFromBucket(cache, e);
    cache->total -= e->weight;
    if (cache->release) cache->release(e);
  }
  delete[] cache->buckets;
  cache->buckets = nullptr;
  cache->bucketCount = 0;
}

int32_t LruCount(const LruCache* cache) {
  int32_t n = 0;
  for (const LruEntry* e = cache->head.next; e && e != &cache->tail; e = e->next) ++n;
  return n;
}
