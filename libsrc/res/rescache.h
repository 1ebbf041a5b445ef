// The shared cache: data not in use but worth keeping, for any number of
// client classes, freed least recently used first when memory is short.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "comtools/comtools.h"

// One lock for the resource files, the shared cache and the input device
// list (re-entrant: a cache callback may call back into the resource files).
std::recursive_mutex& ResGlobalLock();

struct SharedCacheFreeRecord {
  int forced;      // 0 when purged for memory, 1 when dropped or flushed
  void* userData;  // the client's
  uint32_t key;
  uintptr_t value;
  size_t size;
};
// 0 accepts (the cache forgets the item), non-zero refuses (the item stays).
using SharedCacheFreeFn = int (*)(const SharedCacheFreeRecord* record);

constexpr size_t kSharedCacheNoCap = static_cast<size_t>(-1);

struct SharedCacheClientDesc {
  const GUID* classId;
  void* userData;
  SharedCacheFreeFn free;
  size_t byteCap;  // kSharedCacheNoCap: none
  size_t itemCap;  // reported only
  uint32_t reserved;
};

struct SharedCacheStats {
  size_t bytes;
  size_t byteCap;
  size_t items;
  size_t itemCap;
};

struct ISharedCacheClient : IUnknown {
  virtual HRESULT GetStats(SharedCacheStats* out) = 0;
  virtual HRESULT Add(uint32_t key, uintptr_t value, size_t size) = 0;  // 0 added, 1 present
  virtual HRESULT Lookup(uint32_t key, uintptr_t* value) = 0;           // 0 found, 1 not
  virtual HRESULT Remove(uint32_t key, uintptr_t* value) = 0;           // no callback
  virtual HRESULT Touch(uint32_t key) = 0;                              // 0 or E_FAIL
  virtual HRESULT MakeOldest(uint32_t key) = 0;                         // 0 or E_FAIL
  virtual HRESULT Drop(uint32_t key) = 0;  // 0 freed, 1 refused, E_FAIL absent
  virtual HRESULT Flush() = 0;
  virtual size_t Purge(size_t bytes) = 0;  // bytes freed
  virtual ~ISharedCacheClient() = default;
};

struct ISharedCache : IUnknown {
  virtual HRESULT GetStats(SharedCacheStats* out) = 0;
  virtual HRESULT AddClient(const SharedCacheClientDesc* desc, ISharedCacheClient** out) = 0;
  virtual HRESULT FindClient(const GUID* classId, ISharedCacheClient** out) = 0;  // 0, or 1 and null
  virtual HRESULT Unused6() = 0;
  virtual HRESULT Unused7() = 0;
  virtual HRESULT Unused8() = 0;
  virtual HRESULT FlushAll() = 0;
  virtual size_t Purge(size_t bytes) = 0;  // bytes freed, all clients
  virtual ~ISharedCache() = default;
};

// The program's cache; it lives as long as the process.
ISharedCache* SharedCacheInstance();
// A cache of its own (tests); destroy with SharedCacheDestroy.
ISharedCache* SharedCacheNew();
void SharedCacheDestroy(ISharedCache* cache);
// The factory of the program's cache: the singleton (made on first use).
ISharedCache* SharedCacheCreate();
// Registers the program's cache with the registry: "IID_ISharedCache", order 0.
bool SharedCacheAttach(IUnknown* registry);
