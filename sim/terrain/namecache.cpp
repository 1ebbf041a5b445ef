/*
 * Keeps loaded resources by name in up to eight hash tables and moves each entry between being in
 * use, aging, and being held by the shared cache. A caller runs NameCacheLookup first and passes
 * its result on to NameCacheAdd, NameCacheAddRef and NameCacheRelease. NameCacheAge counts idle
 * entries down and hands them over through RfCacheAdd; the shared cache can then call FreeCheck,
 * which runs the release function of the entry's owner. The tables in g_caches and the single
 * client in g_client are the state these functions share.
 */
#include "terrain/namecache.h"

#include <cstring>

#include "cpptools/pearson.h"
#include "qm/message.h"
#include "res/rescache.h"

struct NameCache {
  int32_t bucketCount = 0;
  NameCacheEntry* buckets = nullptr;  // circular list heads
  NameCacheReleaseFn release = nullptr;
  int number = 0;
  NameCacheReloadFn reload = nullptr;
  int32_t count = 0;
  int32_t spare = 0;
};

namespace {

// The client's class identifier: the program's own.
constexpr GUID kNameCacheClass = {0x6b3f2a10, 0x51c4, 0x4e7d, {0x9a, 0x21, 0x3c, 0x55, 0x0e, 0x7b, 0x44, 0x19}};

NameCache* g_caches[kNameCacheMax] = {};
int32_t g_created = 0;
ISharedCacheClient* g_client = nullptr;
// Handles start at 2, so 0 means that no add is running.
uint32_t g_adding = 0;  // the handle being added (its check answers keep)

void Unlink(NameCacheEntry* e) {
  e->prev->next = e->next;
  e->next->prev = e->prev;
}

bool SameName(const NameCacheEntry* e, const char* name) { return std::strncmp(e->name, name, 8) == 0; }

// Answers 1 to keep the record and 0 to let it go. The entry being added is kept because
// NameCacheAge is still handing it over; for another entry only a refusal (0) from the release
// function becomes 1 here.
int FreeCheck(const SharedCacheFreeRecord* record) {
  if (record->key == g_adding) return 1;
  auto* e = reinterpret_cast<NameCacheEntry*>(record->value);
  return NameCacheReleaseEntry(e) == 0 ? 1 : 0;
}

void RfCacheAdd(uint32_t handle, NameCacheEntry* entry, int32_t size) {
  // Without a client the entry still has its odd handle; NameCacheAddRef then only makes it even
  // again.
  if (!g_client) return;
  g_adding = handle;
  g_client->Add(handle, reinterpret_cast<uintptr_t>(entry), size_t(size > 0 ? size : 0));
  g_adding = 0;
}
void RfCacheRemove(uint32_t handle) {
  uintptr_t value = 0;
  if (g_client) g_client->Remove(handle, &value);
}
bool RfCacheDrop(uint32_t handle) {
  if (!g_client || handle == g_adding) return false;
  return g_client->Drop(handle) != E_FAIL;
}

void Free(NameCacheEntry* e) {
  Unlink(e);
  // The count is reached through g_caches, so NameCacheDestroy may clear its place there only
  // after its entries are gone.
  if (NameCache* c = g_caches[e->cacheNumber]) --c->count;
  delete e;
}

}  // namespace

bool NameCacheCreate(NameCache** out, int32_t buckets, NameCacheReleaseFn release, int32_t spare,
                     NameCacheReloadFn reload) {
  *out = nullptr;
  for (int n = 0; n < kNameCacheMax; ++n) {
    if (g_caches[n]) continue;
    auto* c = new NameCache;
    // At least one bucket, since NameCacheLookup takes the hash modulo this number.
    c->bucketCount = buckets > 0 ? buckets : 1;
    c->buckets = new NameCacheEntry[size_t(c->bucketCount)];
    // A head linked to itself is an empty list, so inserting and Unlink need no null tests.
    for (int32_t b = 0; b < c->bucketCount; ++b) c->buckets[b].next = c->buckets[b].prev = &c->buckets[b];
    c->release = release;
    c->number = n;
    c->reload = reload;
    c->spare = spare;
    g_caches[n] = c;
    *out = c;
    return true;
  }
  return false;
}

bool NameCacheLookup(NameCache* cache, const char* name, NameCacheLookupResult* out) {
  *out = NameCacheLookupResult{};
  out->cache = cache;
  char key[9] = {};
  // The hash covers the same eight characters that SameName compares; the ninth byte stays zero as
  // terminator.
  std::strncpy(key, name, 8);
  out->bucket = int32_t(unsigned(HashPearsonString(key)) % unsigned(cache->bucketCount));
  NameCacheEntry* head = &cache->buckets[out->bucket];
  for (NameCacheEntry* e = head->next; e != head; e = e->next)
    if (SameName(e, name)) {
      out->entry = e;
      out->data = e->data;
      return true;
    }
  return false;
}

void* NameCacheAdd(NameCache* cache, NameCacheLookupResult* found, const char* name, void* data, int32_t size) {
  auto* e = new NameCacheEntry;
  std::strncpy(e->name, name, 8);
  e->data = data;
  e->size = size;
  e->cacheNumber = uint8_t(cache->number);
  // Doubling leaves bit 0 free to mark an entry held by the shared cache: the first handles are 2,
  // 4, 6.
  e->handle = 2 * ++g_created;
  // The bucket comes from a NameCacheLookup of the same name in this cache, which must have run
  // before; duplicates are not looked for here.
  NameCacheEntry* head = &cache->buckets[found->bucket];
  e->next = head->next;
  e->prev = head;
  head->next->prev = e;
  head->next = e;
  ++cache->count;
  found->entry = e;
  found->data = data;
  return data;
}

void NameCacheAddRef(NameCacheLookupResult* found) {
  NameCacheEntry* e = found->entry;
  if (!e) return;
  // Both zero means aged out: an odd handle is still held by the shared cache, an even one has
  // lost its data and is reloaded.
  if (e->useCount == 0 && e->age == 0) {
    if (e->handle & 1) {
      e->handle &= ~1;
      // The shared cache knows the entry by its odd handle, so the bit just cleared is put back
      // for the key.
      RfCacheRemove(uint32_t(e->handle | 1));
    } else if (NameCache* c = g_caches[e->cacheNumber]; c && c->reload) {
      e->size = c->reload(e);
    }
  }
  // Stops at 255, because a uint8_t would wrap to 0 and the entry would look idle.
  if (e->useCount < 255) ++e->useCount;
  found->data = e->data;
}

void NameCacheRelease(NameCacheLookupResult* found) {
  NameCacheEntry* e = found->entry;
  if (!e || e->useCount == 0) return;
  if (--e->useCount == 0) e->age = 2;
}

void NameCacheAge(int passes) {
  for (int pass = 0; pass < passes; ++pass)
    for (NameCache* c : g_caches) {
      if (!c) continue;
      int handed = 0;
      for (int32_t b = 0; b < c->bucketCount; ++b) {
        NameCacheEntry* head = &c->buckets[b];
        for (NameCacheEntry* e = head->next; e != head;) {
          NameCacheEntry* next = e->next;  // the shared cache may free e while it is added
          if (e->useCount == 0 && e->age > 0) {
            if (e->age > 1) {
              --e->age;
            } else if (handed < kNameCacheAgePerPass) {
              // Entries beyond the limit stay at age 1 and wait for the next pass.
              ++handed;
              e->age = 0;
              e->handle |= 1;
              RfCacheAdd(uint32_t(e->handle), e, e->size);
            }
          }
          e = next;
        }
      }
    }
}

int NameCacheReleaseEntry(NameCacheEntry* e) {
  NameCache* c = g_caches[e->cacheNumber];
  // A cache without a release function counts as answering 1, so its entry is deleted.
  const int answer = c && c->release ? c->release(e->data) : 1;
  if (answer == 2) {
    // With no data and an even handle, an aged-out entry takes the reload branch in
    // NameCacheAddRef.
    e->data = nullptr;
    e->handle &= ~1;
  } else if (answer == 1) {
    Free(e);
  }
  return answer;
}

void NameCacheDropNamed(NameCache* cache, const char* name) {
  NameCacheLookupResult found;
  if (!NameCacheLookup(cache, name, &found)) return;
  NameCacheEntry* e = found.entry;
  // An entry held by the shared cache is dropped through it; only when that fails is it released
  // directly.
  if (e->age == 0 && (e->handle & 1) && RfCacheDrop(uint32_t(e->handle))) return;
  NameCacheReleaseEntry(e);
}

void NameCacheDestroy(NameCache* cache) {
  if (!cache) return;
  for (int32_t b = 0; b < cache->bucketCount; ++b) {
    NameCacheEntry* head = &cache->buckets[b];
    while (head->next != head) {
      NameCacheEntry* e = head->next;
      if (e->age == 0 && (e->handle & 1)) {
        // Held by the shared cache: taken back first, then released here.
        RfCacheRemove(uint32_t(e->handle));
        e->handle &= ~1;
      }
      if (NameCacheReleaseEntry(e) != 1) Free(e);  // the cache goes: its entries go with it
    }
  }
  g_caches[cache->number] = nullptr;
  delete[] cache->buckets;
  delete cache;
}

int32_t NameCacheCount(const NameCache* cache) { return cache ? cache->count : 0; }

bool RfCacheRegister(size_t budget, ISharedCache* cache) {
  // A second registration replaces the first, as there is only one g_client.
  RfCacheUnregister();
  if (!cache) cache = SharedCacheInstance();
  if (!cache) {
    CriticalMsg("no shared cache", "rf_cache", 94);
    return false;
  }
  SharedCacheClientDesc desc{&kNameCacheClass, nullptr, FreeCheck, budget, kSharedCacheNoCap, 0};
  return cache->AddClient(&desc, &g_client) == 0 && g_client;
}

void RfCacheUnregister() {
  if (!g_client) return;
  g_client->Flush();
  g_client->Release();
  g_client = nullptr;
}

bool RfCacheRegistered() { return g_client != nullptr; }
