// Open-addressing hash table of copied elements with prime sizes.
#pragma once
#include <cstdint>

using HashTableHash = int (*)(const void* key);
// 0 when the key matches the element.
using HashTableCompare = int (*)(const void* key, const void* element);

struct HashTable {
  int32_t size = 0;         // slots, prime
  int32_t probeBits = 0;
  int32_t elementSize = 0;
  int32_t count = 0;        // adds and sets since the last rebuild (not lowered by deletes)
  HashTableCompare compare = nullptr;
  HashTableHash hash = nullptr;
  uint8_t* states = nullptr;  // 0 empty, 1 deleted, 2 used
  uint8_t* elements = nullptr;
};

constexpr int kHashOk = 0;
constexpr int kHashNotFound = 6;
constexpr int kHashNoMemory = 7;

bool hash_is_prime(uint32_t n);
int hash_init(HashTable* table, int32_t elementSize, int32_t initialSize, HashTableHash hash,
              HashTableCompare compare);
int hash_add(HashTable* table, const void* element);
int hash_set(HashTable* table, const void* element);
int hash_lookup(HashTable* table, const void* key, void** out);
int hash_delete(HashTable* table, const void* key);
// Calls function(element, data) for every used slot until it returns non-zero (low byte).
int hash_iterate(HashTable* table, int (*function)(void* element, void* data), void* data);
int hash_grow(HashTable* table, int32_t n);
int hash_copy(HashTable* table, const HashTable* other);
void hash_destroy(HashTable* table);
