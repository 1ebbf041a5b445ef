// The shared cache (source rescache): one recency list over the items of all
// clients, a hash set on {key, client}, items from a fixed pool.
#include <algorithm>
#include <new>
#include <vector>

#include "cpptools/hashset.h"
#include "cpptools/listhead.h"
#include "cpptools/pearson.h"
#include "qm/message.h"
#include "qmalloc/qmalloc.h"
#include "res/rescache.h"

namespace {

class SharedCache;
class CacheClient;

// One cached entry, identified by key and client together. The cache stores value without reading
// it and takes size on the caller's word, using it only for the byte totals.
struct SharedCacheItem {
  ListNode links;  // first: the recency list links the item itself
  uint32_t key;
  CacheClient* client;
  uintptr_t value;
  size_t size;
};

// The cast holds only while links stays the first member, at offset 0; moving it would break every
// walk over the list.
SharedCacheItem* ItemOf(ListNode* node) { return reinterpret_cast<SharedCacheItem*>(node); }

// The item serves as its own key, so a search can be made with a temporary item that has only key
// and client filled in.
class SharedCacheItemSet final : public HashSet {
 public:
  int IsEqual(const void* a, const void* b) override;
  const void* GetKey(void* item) override { return item; }
  unsigned Hash(const void* key) override;
};

// One user's view of the cache. Its calls take the global lock and pass the work to SharedCache,
// which also keeps bytes_ and items_ up to date. It starts with one reference, which belongs to
// whoever called AddClient.
class CacheClient final : public ISharedCacheClient {
 public:
  // The description is copied, but classId in it is a pointer, so the GUID must outlive the
  // client. Its hash is computed once here, as each hash of an item needs it.
  CacheClient(SharedCache* cache, const SharedCacheClientDesc& desc)
      : cache_(cache), desc_(desc), classHash_(static_cast<unsigned>(HashPearsonGuid(desc.classId))) {}

  HRESULT QueryInterface(const GUID* iid, void** out) override {
    if (iid && (IsEqualGUID(iid, &IID_IUnknown) || IsEqualGUID(iid, &IID_ISharedCacheClient))) {
      AddRef();
      *out = static_cast<ISharedCacheClient*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetStats(SharedCacheStats* out) override;
  HRESULT Add(uint32_t key, uintptr_t value, size_t size) override;
  HRESULT Lookup(uint32_t key, uintptr_t* value) override;
  HRESULT Remove(uint32_t key, uintptr_t* value) override;
  HRESULT Touch(uint32_t key) override;
  HRESULT MakeOldest(uint32_t key) override;
  HRESULT Drop(uint32_t key) override;
  HRESULT Flush() override;
  size_t Purge(size_t bytes) override;

  SharedCache* cache_;
  SharedCacheClientDesc desc_;
  unsigned classHash_;
  ULONG refs_ = 1;
  size_t bytes_ = 0;
  size_t items_ = 0;
};

// Holds all items in one recency list, newest at the head, and finds them through the hash set. An
// item is in both or in neither, and the client and overall totals change along with them.
class SharedCache final : public ISharedCache {
 public:
  SharedCache() {
    pool_ = FixedPoolCreate(sizeof(SharedCacheItem));
    HashSetInit(&items_, 101);
  }
  // Clients are deleted whatever their reference counts, and their items go without callbacks. The
  // pool goes last, because the items live in its memory.
  ~SharedCache() override {
    for (CacheClient* c : clients_) {
      RemoveAllOf(c);
      delete c;
    }
    FixedPoolDestroy(pool_);
  }

  HRESULT QueryInterface(const GUID* iid, void** out) override {
    // While attached to a registry, identity and reference counting belong to the registry, as COM
    // aggregation demands: a query through the cache can then reach the registry's other
    // interfaces.
    if (outer_) return outer_->QueryInterface(iid, out);
    if (iid && (IsEqualGUID(iid, &IID_IUnknown) || IsEqualGUID(iid, &IID_ISharedCache))) {
      AddRef();
      *out = static_cast<ISharedCache*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return outer_ ? outer_->AddRef() : ++refs_; }
  // On its own, the cache's count stops at 1, so releasing does not delete it; SharedCacheDestroy
  // does that.
  ULONG Release() override { return outer_ ? outer_->Release() : (refs_ > 1 ? --refs_ : 1); }

  HRESULT GetStats(SharedCacheStats* out) override {
    std::lock_guard<std::recursive_mutex> lock(ResGlobalLock());
    *out = {totalBytes_, kSharedCacheNoCap, totalItems_, kSharedCacheNoCap};
    return S_OK;
  }
  // The caller owns the one reference the new client starts with. A class id already in use is
  // accepted, and FindClient then returns the client added first.
  HRESULT AddClient(const SharedCacheClientDesc* desc, ISharedCacheClient** out) override {
    std::lock_guard<std::recursive_mutex> lock(ResGlobalLock());
    *out = nullptr;
    if (!desc || !desc->classId) return E_FAIL;
    auto* client = new (std::nothrow) CacheClient(this, *desc);
    if (!client) return E_FAIL;
    clients_.push_back(client);
    *out = client;
    return S_OK;
  }
  HRESULT FindClient(const GUID* classId, ISharedCacheClient** out) override {
    std::lock_guard<std::recursive_mutex> lock(ResGlobalLock());
    for (CacheClient* c : clients_) {
      if (classId && IsEqualGUID(c->desc_.classId, classId)) {
        // The caller gets a reference of its own and has to release it.
        c->AddRef();
        *out = c;
        return S_OK;
      }
    }
    *out = nullptr;
    return S_FALSE;
  }
  HRESULT Unused6() override { return NotImplemented(607); }
  HRESULT Unused7() override { return NotImplemented(619); }
  HRESULT Unused8() override { return NotImplemented(631); }
  HRESULT FlushAll() override {
    std::lock_guard<std::recursive_mutex> lock(ResGlobalLock());
    // Works on a copy, since a callback run by Flush may add a client and move the vector's
    // storage. The lock is recursive, so callbacks can call back into the cache on the same
    // thread.
    std::vector<CacheClient*> clients = clients_;
    for (CacheClient* c : clients) c->Flush();
    return S_OK;
  }
  size_t Purge(size_t bytes) override { return PurgeFor(nullptr, bytes); }

  // ---- the work shared by the clients (under the global lock)

  SharedCacheItem* Find(CacheClient* client, uint32_t key) {
    SharedCacheItem probe{};
    probe.key = key;
    probe.client = client;
    return static_cast<SharedCacheItem*>(HashSetSearch(&items_, &probe));
  }

  // A key the client already has is only moved to the front: its old value and size stay, and
  // S_FALSE tells the caller that the new value was not taken.
  HRESULT Add(CacheClient* client, uint32_t key, uintptr_t value, size_t size) {
    if (SharedCacheItem* item = Find(client, key)) {
      MakeNewest(item);
      return S_FALSE;
    }
    size_t cap = client->desc_.byteCap;
    // Frees just the excess: with a cap of 1000, 900 in use and 300 to add, it asks for 200. If
    // callbacks refuse, the item is added all the same and the client goes over its cap.
    if (cap != kSharedCacheNoCap && client->bytes_ + size > cap) PurgeFor(client, client->bytes_ + size - cap);
    void* block = pool_ ? FixedPoolAlloc(pool_) : nullptr;
    if (!block) return E_FAIL;
    auto* item = new (block) SharedCacheItem{};
    item->key = key;
    item->client = client;
    item->value = value;
    item->size = size;
    // Totals and list are touched only after the insert has worked, so on failure it is enough to
    // give the block back.
    if (!HashSetInsert(&items_, item)) {
      FixedPoolFree(pool_, item);
      return E_FAIL;
    }
    client->bytes_ += size;
    client->items_++;
    totalBytes_ += size;
    totalItems_++;
    ListAddHead(&lru_, &item->links);
    return S_OK;
  }

  void MakeNewest(SharedCacheItem* item) {
    ListRemove(&lru_, &item->links);
    ListAddHead(&lru_, &item->links);
  }
  // Purging starts at the tail, so this item will be the first one offered.
  void MakeOldest(SharedCacheItem* item) {
    ListRemove(&lru_, &item->links);
    ListAddTail(&lru_, &item->links);
  }

  // Takes the item out without asking its client. The block returns to the pool last, since the
  // lines before still read it, and the item must not be used afterwards. Counting removals_ is
  // how loops that call callbacks notice that the list has changed.
  void Forget(SharedCacheItem* item) {
    HashSetRemove(&items_, item);
    ListRemove(&lru_, &item->links);
    item->client->bytes_ -= item->size;
    item->client->items_--;
    totalBytes_ -= item->size;
    totalItems_--;
    ++removals_;
    FixedPoolFree(pool_, item);
  }

  // Offers an item to its client's callback; true when it was accepted and forgotten.
  bool Offer(SharedCacheItem* item, int forced) {
    const SharedCacheClientDesc& d = item->client->desc_;
    SharedCacheFreeRecord record{forced, d.userData, item->key, item->value, item->size};
    uint64_t before = removals_;
    int refused = d.free ? d.free(&record) : 0;
    // The callback may have forgotten this very item through the client.
    if (removals_ != before && !StillListed(item)) return !refused;
    if (refused) return false;
    Forget(item);
    return true;
  }
  // Compares addresses only and does not read the item, which may be gone. The walk over the whole
  // list happens only after a callback has removed something.
  bool StillListed(SharedCacheItem* item) {
    for (ListNode* n = lru_.first; n; n = n->next)
      if (ItemOf(n) == item) return true;
    return false;
  }

  // Least recently used first, over one client's items or (client null) all.
  size_t PurgeFor(CacheClient* client, size_t bytes) {
    std::lock_guard<std::recursive_mutex> lock(ResGlobalLock());
    size_t freed = 0;
    std::vector<SharedCacheItem*> refused;
    ListNode* node = lru_.last;
    while (node && freed < bytes && (!client || client->items_ > 0)) {
      SharedCacheItem* item = ItemOf(node);
      // Neighbour and size are read before the offer, because an accepted item is freed by it.
      ListNode* older = node->prev;
      if (client && item->client != client) {
        node = older;
        continue;
      }
      uint64_t before = removals_;
      size_t size = item->size;
      bool accepted = Offer(item, 0);
      if (accepted) freed += size;
      // An accepted item should account for exactly one removal and a refused one for none. If the
      // counter went from 5 to 7, the callback removed another item, and the saved neighbour may
      // be the one that is gone.
      if (removals_ != before + (accepted ? 1 : 0)) {
        // The callback changed the list: start again from the oldest item
        // not yet refused.
        refused.push_back(accepted ? nullptr : item);
        node = lru_.last;
        // Skipping items already refused keeps the restart from offering the same stubborn item
        // over and over.
        while (node && std::find(refused.begin(), refused.end(), ItemOf(node)) != refused.end())
          node = node->prev;
        continue;
      }
      if (!accepted) refused.push_back(item);
      node = older;
    }
    return freed;
  }

  // Offers the client's items from newest to oldest with the forced flag set. Refused ones stay
  // cached, and the walk goes on past them.
  void FlushClient(CacheClient* client) {
    ListNode* node = lru_.first;
    while (node) {
      SharedCacheItem* item = ItemOf(node);
      ListNode* newer = node->next;
      if (item->client == client) {
        uint64_t before = removals_;
        bool accepted = Offer(item, 1);
        // The saved neighbour may have been freed by the callback, so the walk starts over from
        // the head.
        if (removals_ != before + (accepted ? 1 : 0)) newer = lru_.first;  // changed under us
      }
      node = newer;
      if (client->items_ == 0) break;
    }
  }

  void RemoveAllOf(CacheClient* client) {
    ListNode* node = lru_.first;
    while (node) {
      // Read before Forget, which frees the node.
      ListNode* newer = node->next;
      if (ItemOf(node)->client == client) Forget(ItemOf(node));
      node = newer;
    }
  }

  void ReleaseClient(CacheClient* client) {
    // Items left behind would point at a freed client: they are forgotten
    // without their callback.
    RemoveAllOf(client);
    clients_.erase(std::remove(clients_.begin(), clients_.end(), client), clients_.end());
    delete client;
  }

  HRESULT NotImplemented(int line) {
    CriticalMsg("not implemented", "rescache", line);
    return E_FAIL;
  }

  // Held without a reference of its own, so cache and registry do not keep each other alive.
  // MemberGone clears it when the registry goes.
  IUnknown* outer_ = nullptr;
  ULONG refs_ = 1;
  FixedPool* pool_ = nullptr;
  SharedCacheItemSet items_;
  ListHead lru_;
  std::vector<CacheClient*> clients_;
  size_t totalBytes_ = 0;
  size_t totalItems_ = 0;
  uint64_t removals_ = 0;
};

// Two clients may use the same key without clashing, as the client is part of the identity.
int SharedCacheItemSet::IsEqual(const void* a, const void* b) {
  auto* x = static_cast<const SharedCacheItem*>(a);
  auto* y = static_cast<const SharedCacheItem*>(b);
  return x->key == y->key && x->client == y->client;
}

// Clients of the same class and key share a hash value, and IsEqual then tells them apart.
unsigned SharedCacheItemSet::Hash(const void* key) {
  auto* item = static_cast<const SharedCacheItem*>(key);
  return static_cast<unsigned>(HashPearsonInt2(item->key)) ^ item->client->classHash_;
}

ULONG CacheClient::AddRef() {
  std::lock_guard<std::recursive_mutex> lock(ResGlobalLock());
  return ++refs_;
}

ULONG CacheClient::Release() {
  std::lock_guard<std::recursive_mutex> lock(ResGlobalLock());
  // The count is kept in a local because ReleaseClient deletes this object; no member may be
  // touched after that call.
  ULONG left = --refs_;
  if (left == 0) cache_->ReleaseClient(this);
  return left;
}

HRESULT CacheClient::GetStats(SharedCacheStats* out) {
  std::lock_guard<std::recursive_mutex> lock(ResGlobalLock());
  *out = {bytes_, desc_.byteCap, items_, desc_.itemCap};
  return S_OK;
}

HRESULT CacheClient::Add(uint32_t key, uintptr_t value, size_t size) {
  std::lock_guard<std::recursive_mutex> lock(ResGlobalLock());
  return cache_->Add(this, key, value, size);
}

// A hit counts as a use and makes the item the newest. A miss gives S_FALSE and sets the value to
// 0; the value pointer may be null.
HRESULT CacheClient::Lookup(uint32_t key, uintptr_t* value) {
  std::lock_guard<std::recursive_mutex> lock(ResGlobalLock());
  SharedCacheItem* item = cache_->Find(this, key);
  if (!item) {
    if (value) *value = 0;
    return S_FALSE;
  }
  cache_->MakeNewest(item);
  if (value) *value = item->value;
  return S_OK;
}

// Hands the value back to the caller, so the free callback is not run. The value is read before
// Forget, which frees the item.
HRESULT CacheClient::Remove(uint32_t key, uintptr_t* value) {
  std::lock_guard<std::recursive_mutex> lock(ResGlobalLock());
  SharedCacheItem* item = cache_->Find(this, key);
  if (!item) {
    if (value) *value = 0;
    return S_FALSE;
  }
  if (value) *value = item->value;
  cache_->Forget(item);
  return S_OK;
}

// Unlike Lookup, an unknown key is a failure here and not S_FALSE.
HRESULT CacheClient::Touch(uint32_t key) {
  std::lock_guard<std::recursive_mutex> lock(ResGlobalLock());
  SharedCacheItem* item = cache_->Find(this, key);
  if (!item) return E_FAIL;
  cache_->MakeNewest(item);
  return S_OK;
}

HRESULT CacheClient::MakeOldest(uint32_t key) {
  std::lock_guard<std::recursive_mutex> lock(ResGlobalLock());
  SharedCacheItem* item = cache_->Find(this, key);
  if (!item) return E_FAIL;
  cache_->MakeOldest(item);
  return S_OK;
}

// S_FALSE means that the callback refused and the item is still cached; E_FAIL means that there
// was no such item.
HRESULT CacheClient::Drop(uint32_t key) {
  std::lock_guard<std::recursive_mutex> lock(ResGlobalLock());
  SharedCacheItem* item = cache_->Find(this, key);
  if (!item) return E_FAIL;
  return cache_->Offer(item, 1) ? S_OK : S_FALSE;
}

HRESULT CacheClient::Flush() {
  std::lock_guard<std::recursive_mutex> lock(ResGlobalLock());
  cache_->FlushClient(this);
  return S_OK;
}

size_t CacheClient::Purge(size_t bytes) { return cache_->PurgeFor(this, bytes); }

SharedCache* g_instance = nullptr;

int ClearOuter(void*) {
  return 0;
}
void MemberGone(void*) {
  // The registry is going away: the cache answers for itself again.
  std::lock_guard<std::recursive_mutex> lock(ResGlobalLock());
  if (g_instance) g_instance->outer_ = nullptr;
}

size_t CachedBytes() {
  SharedCacheStats stats{};
  SharedCacheInstance()->GetStats(&stats);
  return stats.bytes;
}

}  // namespace

ISharedCache* SharedCacheInstance() {
  static SharedCache* instance = [] {
    g_instance = new SharedCache;  // lives as long as the process
    // Must only store the function: calling CachedBytes at once would enter SharedCacheInstance
    // again while its static is still being initialised.
    MemSetCacheBytesSource(CachedBytes);
    return g_instance;
  }();
  return instance;
}

// Makes a separate cache with its own list and totals, which shares only the global lock with the
// common one. The caller ends it with SharedCacheDestroy.
ISharedCache* SharedCacheNew() { return new SharedCache; }

void SharedCacheDestroy(ISharedCache* cache) {
  std::lock_guard<std::recursive_mutex> lock(ResGlobalLock());
  // The common instance and null are passed over without effect.
  if (cache && cache != g_instance) delete static_cast<SharedCache*>(cache);
}

ISharedCache* SharedCacheCreate() { return SharedCacheInstance(); }

bool SharedCacheAttach(IUnknown* registry) {
  auto* cache = static_cast<SharedCache*>(SharedCacheCreate());
  if (!registry) return false;
  IAggregateMember* member =
      AggregateMemberCreate(nullptr, MemberGone, ClearOuter, ClearOuter, ClearOuter, ClearOuter, ClearOuter);
  AggregateMemberDesc desc{&IID_ISharedCache, "IID_ISharedCache", static_cast<ISharedCache*>(cache), member, 0,
                           nullptr};
  {
    std::lock_guard<std::recursive_mutex> lock(ResGlobalLock());
    // Set before the add, so that references the registry takes on the cache meanwhile are already
    // counted by the registry.
    cache->outer_ = registry;
  }
  HRESULT hr = AggregateAdd(registry, &desc, 1);
  // Gives up the reference from creating the member; after a successful add the registry looks
  // after it.
  member->Release();
  if (hr != S_OK) {
    std::lock_guard<std::recursive_mutex> lock(ResGlobalLock());
    // The add failed, so the cache goes back to counting its own references.
    cache->outer_ = nullptr;
  }
  return hr == S_OK;
}
