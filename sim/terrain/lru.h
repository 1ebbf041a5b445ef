// The weighted least-recently-used cache of the terrain tiles, textures and
// feature tiles: a use list bounded by two sentinels (oldest first) over a
// hash of singly linked bucket chains.  The user's record begins with an
// LruEntry; the user supplies the key comparison (find) and the release.
//
// An entry whose pin count is above 0 is held by a caller and is never chosen
// for eviction: the cache then stays over its limit until it is unpinned.
#pragma once
#include <cstdint>

struct LruEntry {
  LruEntry* chain = nullptr;  // next in the bucket
  LruEntry* next = nullptr;   // use list, towards the newest
  LruEntry* prev = nullptr;
  int32_t bucket = -1;
  int32_t weight = 0;
  int32_t pins = 0;
};

// (chain head, key, bucket index) -> the entry of that key or null.
using LruFindFn = LruEntry* (*)(LruEntry* head, const void* key, int32_t bucket);
using LruReleaseFn = void (*)(LruEntry* entry);

struct LruCache {
  LruEntry head;  // sentinels: head.next is the oldest, tail.prev the newest
  LruEntry tail;
  LruEntry** buckets = nullptr;
  int32_t bucketCount = 0;
  int32_t total = 0;
  int32_t limit = 0;  // 0: never evicts
  LruFindFn find = nullptr;
  LruReleaseFn release = nullptr;
};

void LruInit(LruCache* cache, int32_t bucketCount, int32_t limit, LruFindFn find, LruReleaseFn release);
// The entry or null; a found entry becomes the most recent.
LruEntry* LruFind(LruCache* cache, int32_t bucket, const void* key);
// Counts the weight, evicts the oldest unpinned entries while over the limit
// (the new entry is not yet listed, so it is never its own victim), then
// links the entry as the most recent at the head of its bucket.
void LruInsert(LruCache* cache, LruEntry* entry, int32_t bucket, int32_t weight);
// Releases the oldest unpinned entry; false when there is none.
bool LruEvictOldest(LruCache* cache);
// Moves the entry to the oldest end (the next to go); null is fatal.
void LruMakeOldest(LruCache* cache, LruEntry* entry);
// Releases every entry, oldest first, and frees the buckets.
void LruFlush(LruCache* cache);
// Entries listed (tests and figures).
int32_t LruCount(const LruCache* cache);
