// IMA ADPCM (mono) decoding.
#pragma once
#include <cstdint>

struct ImaAdpcmState {
  int32_t predictor = 0;  // -32768..32767
  int32_t index = 0;      // 0..88
};

// Decodes one 4-bit code and returns the new sample.
int16_t ImaAdpcmDecodeNibble(ImaAdpcmState* state, uint8_t code);

// Decodes a block of `bytes` bytes: a 4-byte header (16-bit predictor, which is
// also the first sample, step index, reserved) and two codes per byte after it,
// low nibble first. Writes at most `maxSamples` samples; returns the count
// (0 when the block is shorter than its header).
uint32_t ImaAdpcmDecodeBlock(const uint8_t* block, uint32_t bytes, int16_t* out, uint32_t maxSamples);
