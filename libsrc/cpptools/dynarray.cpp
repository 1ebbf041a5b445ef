/*
 * Grows, shrinks and shifts a block of equal-sized elements. The free functions manage the block
 * and the count, and call the virtual methods whenever an element is stored or dropped, so a
 * derived class can copy or release what its elements own. Resizing comes before any shifting,
 * because the shift relies on the spare slot behind the last element. Functions that can run out
 * of memory return 0.
 */
#include "cpptools/dynarray.h"

#include <cstdlib>
#include <cstring>

#include "cpptools/cppmem.h"
#include "qm/message.h"

int DynArray::SetSize(uint32_t n) {
  if (!DynArrayResize(this, n)) return 0;
  count = n;
  return 1;
}

int DynArray::SetItem(uint32_t index, const void* source) {
  std::memcpy(At(index), source, elementSize);
  return 1;
}

void DynArray::DeleteItem(uint32_t) {}

DynArray::~DynArray() { cpptools_mem::Free(items); }

int DynArray::InsertSetItem(uint32_t index, const void* source) { return SetItem(index, source); }

// Exchanges two elements through the spare slot at index count, so the items block must already
// exist. Element a is left behind in the spare.
void DynArray::Swap(uint32_t a, uint32_t b) {
  if (a == b) return;
  SaveItem(a);
  std::memcpy(At(a), At(b), elementSize);
  RestoreItem(b);
}

void DynArray::SaveItem(uint32_t index) { std::memcpy(At(count), At(index), elementSize); }

void DynArray::RestoreItem(uint32_t index) { std::memcpy(At(index), At(count), elementSize); }

// Frees any block already held, so the array must have been constructed; elements are not released
// one by one.
void DynArrayInit(DynArray* array, uint32_t elementSize) {
  cpptools_mem::Free(array->items);
  array->items = nullptr;
  array->elementSize = elementSize;
  array->count = 0;
  array->capacity = 0;
  array->step = 8;
}

// Rounds n up to a multiple of step: with step 8, n = 9 gives capacity 16 and a block of 17
// elements. On failure the old block and capacity stay valid. The count is left to the caller.
int DynArrayResize(DynArray* array, uint32_t n) {
  uint64_t step = array->step ? array->step : 1;
  // Computed in 64 bits so that rounding up near the 32-bit limit cannot wrap.
  uint64_t wanted = (static_cast<uint64_t>(n) + step - 1) / step * step;
  if (wanted >= UINT32_MAX) return 0;
  uint32_t newCapacity = static_cast<uint32_t>(wanted);
  if (newCapacity == array->capacity && (array->items || newCapacity == 0)) return 1;
  if (newCapacity == 0) {
    cpptools_mem::Free(array->items);
    array->items = nullptr;
    array->capacity = 0;
    return 1;
  }
  uint64_t bytes = (wanted + 1) * array->elementSize;
  if (bytes > SIZE_MAX / 2) return 0;
  void* block = cpptools_mem::Realloc(array->items, static_cast<size_t>(bytes));
  if (!block) return 0;
  array->items = block;
  array->capacity = newCapacity;
  return 1;
}

int DynArraySetSize(DynArray* array, uint32_t n) { return array->SetSize(n); }

int DynArrayInsert(DynArray* array, const void* source, int32_t index) {
  if (array->count == UINT32_MAX - 1) return 0;
  if (!DynArrayResize(array, array->count + 1)) return 0;
  uint32_t at = static_cast<uint32_t>(index);  // -1 and anything past the end append
  if (at < array->count) {
    // Slots index .. count (one past the last) move up; the block has room for it.
    std::memmove(array->At(at + 1), array->At(at),
                 static_cast<size_t>(array->count - at + 1) * array->elementSize);
  } else {
    at = array->count;
  }
  ++array->count;
  // The count already includes the new slot here, so an override of InsertSetItem sees the final
  // size.
  return array->InsertSetItem(at, source);
}

int DynArrayAppend(DynArray* array, const void* source) { return DynArrayInsert(array, source, -1); }

int DynArrayDelete(DynArray* array, uint32_t index) {
  if (index >= array->count) {
    // A bad index would corrupt the count; refuse it.
    CriticalMsg("index out of range", "dynarray", 0);
    return 0;
  }
  // Called while the element is still in place, since the shift below overwrites it.
  array->DeleteItem(index);
  --array->count;
  if (index < array->count)
    std::memmove(array->At(index), array->At(index + 1),
                 static_cast<size_t>(array->count - index) * array->elementSize);
  DynArrayResize(array, array->count);  // shrinking keeps the block when memory fails
  return 1;
}

int DynArrayCopy(DynArray* array, const DynArray* other) {
  if (array == other) return 1;
  cpptools_mem::Free(array->items);
  array->items = nullptr;
  array->capacity = 0;
  array->count = 0;
  array->elementSize = other->elementSize;
  array->step = other->step;
  if (!DynArrayResize(array, other->count)) return 0;
  array->count = other->count;
  // Goes through the virtual SetItem one element at a time, so a derived class can make real
  // copies instead of sharing what an element points to.
  for (uint32_t i = 0; i < other->count; ++i) array->SetItem(i, other->At(i));
  return 1;
}

void DynArraySort(DynArray* array, int (*compare)(const void*, const void*)) {
  if (!array->items || array->count < 2) return;
  // Only the first count elements are sorted; the spare slot takes no part.
  std::qsort(array->items, array->count, array->elementSize, compare);
}
