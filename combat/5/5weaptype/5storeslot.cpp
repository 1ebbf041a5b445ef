// The stores' slot search: kept with the weapon table, below every module
// that reads the stores (the bomb aiming among them).
#include "5weapon/5weapon.h"

int32_t StoresFindSlot(const Stores* s, int32_t type, int32_t includeEmpty) {
  if (!s) return -1;
  for (int32_t i = 0; i < kStoreSlots; ++i) {
    // The mathematical modulo: C's % would give -1 for cursor 0 and pass
    // slot 19 by, reading one slot before the array.
    const int32_t k = ((s->slotCursor - 1 - i) % kStoreSlots + kStoreSlots) % kStoreSlots;
    const StoreSlot& slot = s->slots[k];
    if (slot.inUse && slot.type == type && (slot.rounds > 0 || includeEmpty)) return k;
  }
  return -1;
}
