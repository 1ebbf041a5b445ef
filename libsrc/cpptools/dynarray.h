// Dynamic array of fixed-size elements. The items block always holds
// capacity + 1 elements: the slot at index count is the spare used by swaps.
#pragma once
#include <cstddef>
#include <cstdint>

class DynArray {
 public:
  void* items = nullptr;
  uint32_t elementSize = 0;
  uint32_t count = 0;
  uint32_t capacity = 0;
  uint16_t step = 8;

  DynArray() = default;
  DynArray(const DynArray&) = delete;
  DynArray& operator=(const DynArray&) = delete;

  virtual int SetSize(uint32_t n);                     // 0 when memory fails
  virtual int SetItem(uint32_t index, const void* source);
  virtual void DeleteItem(uint32_t index);             // releases what an element owns
  virtual ~DynArray();
  virtual int InsertSetItem(uint32_t index, const void* source);
  virtual void Swap(uint32_t a, uint32_t b);
  virtual void SaveItem(uint32_t index);
  virtual void RestoreItem(uint32_t index);

  void* At(uint32_t index) const {
    return static_cast<char*>(items) + static_cast<size_t>(index) * elementSize;
  }
};

void DynArrayInit(DynArray* array, uint32_t elementSize);
int DynArrayCopy(DynArray* array, const DynArray* other);
int DynArrayInsert(DynArray* array, const void* source, int32_t index);
int DynArrayAppend(DynArray* array, const void* source);
int DynArrayDelete(DynArray* array, uint32_t index);
int DynArrayResize(DynArray* array, uint32_t n);
int DynArraySetSize(DynArray* array, uint32_t n);
void DynArraySort(DynArray* array, int (*compare)(const void*, const void*));
