/*
 * XORs a buffer in place; a zero length touches no memory.
 */
#include "0flp/0flp.h"

void FlpXor(void* buffer, size_t length) {
  auto* p = static_cast<uint8_t*>(buffer);
  for (size_t i = 0; i < length; ++i) p[i] ^= kFlpKey;
}
