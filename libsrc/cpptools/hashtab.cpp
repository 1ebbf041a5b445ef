/*
 * Implements an open-addressing table that keeps copies of fixed-size elements in one block and a
 * state byte per slot in another. A key's hash gives both its first slot and a power-of-two step;
 * FindKey and FindFree walk that same path, one for a match and the other for room. Adding and
 * setting check the load first and rebuild into a larger prime size when needed. The table owns
 * both blocks, and a rebuild or destroy invalidates pointers into them.
 */
#include "cpptools/hashtab.h"

#include <cstring>
#include <initializer_list>

#include "cpptools/cppmem.h"

namespace {

constexpr uint8_t kEmpty = 0, kDeleted = 1, kUsed = 2;

// Square and multiply. The modulus comes from a 32-bit number, so both factors stay below 2^32 and
// each product fits in 64 bits.
uint32_t PowMod(uint64_t base, uint64_t exp, uint64_t mod) {
  uint64_t result = 1;
  base %= mod;
  while (exp) {
    if (exp & 1) result = result * base % mod;
    base = base * base % mod;
    exp >>= 1;
  }
  return static_cast<uint32_t>(result);
}

// First prime at or above n (the sizes asked for stay far below 2^31).
int32_t NextPrime(int64_t n) {
  if (n < 2) n = 2;
  while (n < INT32_MAX && !hash_is_prime(static_cast<uint32_t>(n))) ++n;
  return static_cast<int32_t>(n);
}

// The base-2 logarithm of size, rounded down: 11 halves to 5, 2 and 1, which gives 3. Steps then
// run from 1 to 2^(bits - 1), here 4, which is below size; as size is prime, a walk of size steps
// visits every slot once.
int32_t ProbeBits(int32_t size) {
  if (size < 2) return 0;
  int32_t bits = 0;
  for (int32_t half = size / 2; half > 1; half >>= 1) ++bits;
  return bits + 1;
}

uint8_t* Slot(const HashTable* t, int64_t i) { return t->elements + i * t->elementSize; }

// The slot holding `key`, or -1.
int64_t FindKey(const HashTable* t, const void* key) {
  if (t->size <= 0) return -1;
  uint32_t h = static_cast<uint32_t>(t->hash(key));
  int64_t slot = h % static_cast<uint32_t>(t->size);
  int64_t step = int64_t(1) << (h % static_cast<uint32_t>(t->probeBits));
  for (int32_t n = 0; n < t->size; ++n) {
    // An empty slot ends the path, since an add would have filled it; a deleted one does not, as
    // the key may lie beyond it.
    if (t->states[slot] == kEmpty) return -1;
    if (t->states[slot] == kUsed && t->compare(key, Slot(t, slot)) == 0) return slot;
    slot = (slot + step) % t->size;
  }
  return -1;
}

// The first slot that is not used on the probe path of `key`, or -1.
int64_t FindFree(const HashTable* t, const void* key) {
  if (t->size <= 0) return -1;
  uint32_t h = static_cast<uint32_t>(t->hash(key));
  int64_t slot = h % static_cast<uint32_t>(t->size);
  int64_t step = int64_t(1) << (h % static_cast<uint32_t>(t->probeBits));
  for (int32_t n = 0; n < t->size; ++n) {
    if (t->states[slot] != kUsed) return slot;
    slot = (slot + step) % t->size;
  }
  return -1;
}

int Store(HashTable* t, int64_t slot, const void* element) {
  if (slot < 0) return kHashNoMemory;
  std::memmove(Slot(t, slot), element, static_cast<size_t>(t->elementSize));
  t->states[slot] = kUsed;
  ++t->count;
  return kHashOk;
}

// Grows to the next prime of double size when the load passes 80 %.
int GrowIfFull(HashTable* t) {
  // With 11 slots, 8 stores are 72 % and 9 are 81 %, so the tenth store triggers the rebuild. A
  // table of size 0 starts at 2 slots.
  if (t->size > 0 && static_cast<int64_t>(t->count) * 100 / t->size <= 80) return kHashOk;
  return hash_grow(t, t->size > 0 ? t->size * 2 : 2);
}

bool Allocate(int32_t size, int32_t elementSize, uint8_t** states, uint8_t** elements) {
  *states = static_cast<uint8_t*>(cpptools_mem::Alloc(static_cast<size_t>(size)));
  *elements = static_cast<uint8_t*>(
      cpptools_mem::Alloc(static_cast<size_t>(size) * static_cast<size_t>(elementSize)));
  if (!*states || !*elements) {
    cpptools_mem::Free(*states);
    cpptools_mem::Free(*elements);
    *states = *elements = nullptr;
    return false;
  }
  std::memset(*states, kEmpty, static_cast<size_t>(size));
  return true;
}

}  // namespace

// Exact for every 32-bit n (deterministic Miller-Rabin with 64-bit products);
// 0 and 1 are not prime.
bool hash_is_prime(uint32_t n) {
  if (n < 2) return false;
  for (uint32_t p : {2u, 3u, 5u, 7u, 11u, 13u, 17u, 19u, 23u, 29u, 31u, 37u}) {
    if (n == p) return true;
    if (n % p == 0) return false;
  }
  // Writes n - 1 as d * 2^r with d odd. For a prime n, a^d is 1, or squaring it fewer than r times
  // meets n - 1; a base that shows neither proves n composite.
  uint32_t d = n - 1;
  int r = 0;
  while (d % 2 == 0) {
    d /= 2;
    ++r;
  }
  for (uint32_t a : {2u, 7u, 61u}) {  // enough for every n below 4,759,123,141
    if (a % n == 0) continue;
    uint64_t x = PowMod(a, d, n);
    if (x == 1 || x == n - 1) continue;
    bool composite = true;
    for (int i = 1; i < r; ++i) {
      x = x * x % n;
      if (x == n - 1) {
        composite = false;
        break;
      }
    }
    if (composite) return false;
  }
  return true;
}

int hash_init(HashTable* table, int32_t elementSize, int32_t initialSize, HashTableHash hash,
              HashTableCompare compare) {
  *table = HashTable{};
  if (elementSize <= 0 || !hash || !compare) return kHashNoMemory;
  table->elementSize = elementSize;
  table->hash = hash;
  table->compare = compare;
  int32_t size = NextPrime(initialSize);
  if (!Allocate(size, elementSize, &table->states, &table->elements)) return kHashNoMemory;
  table->size = size;
  table->probeBits = ProbeBits(size);
  return kHashOk;
}

// Does not look for an equal key, so duplicates can exist. The element itself is handed to hash as
// the key, so that function must accept a whole element.
int hash_add(HashTable* table, const void* element) {
  if (int rc = GrowIfFull(table)) return rc;
  return Store(table, FindFree(table, element), element);
}

int hash_set(HashTable* table, const void* element) {
  // Growing moves the elements, so it has to come before the slot is chosen.
  if (int rc = GrowIfFull(table)) return rc;
  int64_t slot = FindKey(table, element);
  if (slot < 0) slot = FindFree(table, element);
  return Store(table, slot, element);
}

int hash_lookup(HashTable* table, const void* key, void** out) {
  int64_t slot = FindKey(table, key);
  *out = slot < 0 ? nullptr : Slot(table, slot);
  return slot < 0 ? kHashNotFound : kHashOk;
}

int hash_delete(HashTable* table, const void* key) {
  int64_t slot = FindKey(table, key);
  if (slot < 0) return kHashNotFound;
  // Marking it empty would cut off keys stored further along the path. The count keeps its value,
  // so deleted slots go on weighing towards the rebuild that drops them.
  table->states[slot] = kDeleted;
  return kHashOk;
}

int hash_iterate(HashTable* table, int (*function)(void* element, void* data), void* data) {
  for (int32_t i = 0; i < table->size; ++i)
    if (table->states[i] == kUsed && (function(Slot(table, i), data) & 0xFF)) break;
  return kHashOk;
}

int hash_grow(HashTable* table, int32_t n) {
  if (table->elementSize <= 0) return kHashNoMemory;
  int32_t live = 0;
  for (int32_t i = 0; i < table->size; ++i) live += table->states[i] == kUsed;
  // Never smaller than what the live elements need.
  int64_t wanted = n > live ? n : static_cast<int64_t>(live) + 1;
  int32_t size = NextPrime(wanted);
  uint8_t *states, *elements;
  // The new blocks are made before the table changes, so a failure leaves it as it was.
  if (!Allocate(size, table->elementSize, &states, &elements)) return kHashNoMemory;
  HashTable old = *table;
  table->size = size;
  table->probeBits = ProbeBits(size);
  table->states = states;
  table->elements = elements;
  table->count = 0;
  // Only used slots move, each to the place the new size gives it; deleted marks vanish, and count
  // ends up equal to live.
  for (int32_t i = 0; i < old.size; ++i)
    if (old.states[i] == kUsed) Store(table, FindFree(table, Slot(&old, i)), Slot(&old, i));
  cpptools_mem::Free(old.states);
  cpptools_mem::Free(old.elements);
  return kHashOk;
}

int hash_copy(HashTable* table, const HashTable* other) {
  if (table == other) return kHashOk;
  uint8_t *states = nullptr, *elements = nullptr;
  if (other->size > 0 && !Allocate(other->size, other->elementSize, &states, &elements))
    return kHashNoMemory;
  hash_destroy(table);
  *table = *other;
  table->states = states;
  table->elements = elements;
  if (other->size > 0) {
    std::memcpy(states, other->states, static_cast<size_t>(other->size));
    std::memcpy(elements, other->elements,
                static_cast<size_t>(other->size) * static_cast<size_t>(other->elementSize));
  }
  return kHashOk;
}

// The element size and the functions are kept, so a later add starts the table again at 2 slots.
void hash_destroy(HashTable* table) {
  cpptools_mem::Free(table->states);
  cpptools_mem::Free(table->elements);
  table->states = nullptr;
  table->elements = nullptr;
  table->size = 0;
  table->count = 0;
}
