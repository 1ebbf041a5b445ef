// Pearson hashes: 16-bit values from two interleaved 8-bit Pearson walks.
#pragma once
#include <cstdint>

// A fixed permutation of 0..255 (values are only used inside the program).
extern const uint32_t PearsonTable[256];

int HashPearsonString(const char* string);        // h: even positions, g: odd
int HashPearsonStringNoCase(const char* string);  // a..z upper-cased first
int HashPearsonInt(uint32_t value);               // h: b0 b3 b1, g: b2 b0
int HashPearsonInt2(uint32_t value);
int HashPearsonGuid(const void* guid);            // 16 bytes, four little-endian words
