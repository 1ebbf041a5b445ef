// The ".FLP" scrambling: every byte of a file XORed with one key byte. The same
// operation scrambles and unscrambles. Shared by zfk's file layer and flip.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint8_t kFlpKey = 0xA7;

// Applies the key to `length` bytes in place.
void FlpXor(void* buffer, size_t length);
