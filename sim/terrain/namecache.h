// Named, reference-counted caches of loaded resources (models and their
// textures).  An entry nobody uses ages for a few passes and is then handed
// to the program's shared cache, which decides under one memory budget when
// to release it; a wanted entry is taken back from the shared cache, or
// reloaded when the shared cache released its data.
#pragma once
#include <cstddef>
#include <cstdint>

struct ISharedCache;
struct NameCache;

struct NameCacheEntry {
  NameCacheEntry* next = nullptr;
  NameCacheEntry* prev = nullptr;
  void* data = nullptr;
  char name[8] = {};
  uint8_t useCount = 1;
  uint8_t cacheNumber = 0;
  uint8_t age = 2;
  int32_t handle = 0;  // even; odd while the shared cache holds the entry
  int32_t size = 0;
};

// 0 refused, 1 released and the entry gone, 2 data released and the entry
// kept for reloading.
using NameCacheReleaseFn = int (*)(void* data);
// Loads the entry's data again (sets entry->data); returns its new size.
using NameCacheReloadFn = int32_t (*)(NameCacheEntry* entry);

struct NameCacheLookupResult {
  NameCache* cache = nullptr;
  void* data = nullptr;
  NameCacheEntry* entry = nullptr;  // null when not found
  int32_t bucket = 0;
};

constexpr int kNameCacheMax = 8;
constexpr int kNameCacheAgePerPass = 128;

// False when all 8 cache numbers are in use.
bool NameCacheCreate(NameCache** out, int32_t buckets, NameCacheReleaseFn release, int32_t spare,
                     NameCacheReloadFn reload);
bool NameCacheLookup(NameCache* cache, const char* name, NameCacheLookupResult* out);
void* NameCacheAdd(NameCache* cache, NameCacheLookupResult* found, const char* name, void* data, int32_t size);
void NameCacheAddRef(NameCacheLookupResult* found);
void NameCacheRelease(NameCacheLookupResult* found);
// One pass per frame, four at shutdown.
void NameCacheAge(int passes);
void NameCacheDropNamed(NameCache* cache, const char* name);
// Runs the release action on the entry's data; its answer (0, 1 or 2).
int NameCacheReleaseEntry(NameCacheEntry* entry);
void NameCacheDestroy(NameCache* cache);
int32_t NameCacheCount(const NameCache* cache);

// The name caches' client of the shared cache (null: the program's own).
bool RfCacheRegister(size_t budget, ISharedCache* cache = nullptr);
void RfCacheUnregister();
bool RfCacheRegistered();
