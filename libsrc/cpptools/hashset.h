// Chained hash set whose key handling comes from virtual operations.
#pragma once
#include <cstdint>

struct HashSetNode {
  void* item;
  HashSetNode* next;
};

struct HashSetIter {
  uint32_t bucket;
  HashSetNode* node;
  HashSetNode* prev;
};

class HashSet {
 public:
  HashSetNode** buckets = nullptr;
  uint32_t bucketCount = 0;
  uint32_t count = 0;
  uint32_t threshold = 0;  // 0: never grow

  HashSet() = default;
  HashSet(const HashSet&) = delete;
  HashSet& operator=(const HashSet&) = delete;
  virtual ~HashSet();  // frees every node and the bucket array

  virtual int IsEqual(const void* keyA, const void* keyB) = 0;
  virtual const void* GetKey(void* item) = 0;
  virtual unsigned Hash(const void* key) = 0;
  virtual void* CopyItem(void* item) { return item; }
};

constexpr uint32_t kHashSetMaxSize = 0x1FFFFFFF;

void HashSetInit(HashSet* set, uint32_t requestedSize);
void HashSetDestroy(HashSet* set);
void HashSetClear(HashSet* set);  // nodes only; the items are the caller's
void* HashSetSearch(HashSet* set, const void* key);
void* HashSetInsert(HashSet* set, void* item);
void* HashSetRemove(HashSet* set, void* item);
void HashSetResize(HashSet* set, uint32_t size);
void* HashSetIterFirst(HashSet* set, HashSetIter* iter);
void* HashSetIterNext(HashSet* set, HashSetIter* iter);
uint32_t HashSetNextSize(uint32_t n);

// Nodes come from one shared source of two-pointer elements.
HashSetNode* HashSetNodeAlloc();
void HashSetNodeFree(HashSetNode* node);

// Items are C strings; clearing frees them (they must come from MemAlloc).
class StringHashSet : public HashSet {
 public:
  ~StringHashSet() override;
  int IsEqual(const void* keyA, const void* keyB) override;
  const void* GetKey(void* item) override { return item; }
  unsigned Hash(const void* key) override;
};
void StringHashSetClear(StringHashSet* set);

// Items begin with a 16-byte GUID, which is the key.
class GuidHashSet : public HashSet {
 public:
  int IsEqual(const void* keyA, const void* keyB) override;
  const void* GetKey(void* item) override { return item; }
  unsigned Hash(const void* key) override;
};
