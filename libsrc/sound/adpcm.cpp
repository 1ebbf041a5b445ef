/*
 * Decodes mono IMA ADPCM: the block function takes its starting state from the block header and
 * feeds the nibbles one by one to the nibble function. Each code moves the predictor and the step
 * index that the next one builds on, so codes must be decoded in order and without gaps.
 */
#include "sound/adpcm.h"

#include <algorithm>

namespace {

constexpr int16_t kStep[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

constexpr int8_t kIndexStep[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

}  // namespace

int16_t ImaAdpcmDecodeNibble(ImaAdpcmState* state, uint8_t code) {
  int32_t step = kStep[state->index];
  // From predictor 0 and index 0 (step 7), code 7 gives 0 + 7 + 3 + 1 = 11 and index 8; code 15
  // gives -11.
  int32_t diff = step >> 3;
  if (code & 4) diff += step;
  if (code & 2) diff += step >> 1;
  if (code & 1) diff += step >> 2;
  if (code & 8) diff = -diff;
  state->predictor = std::clamp(state->predictor + diff, -32768, 32767);
  // The clamp keeps the index inside kStep for the next code.
  state->index = std::clamp(state->index + kIndexStep[code & 15], 0, 88);
  return static_cast<int16_t>(state->predictor);
}

uint32_t ImaAdpcmDecodeBlock(const uint8_t* block, uint32_t bytes, int16_t* out, uint32_t maxSamples) {
  if (bytes < 4 || maxSamples == 0) return 0;
  ImaAdpcmState state;
  state.predictor = static_cast<int16_t>(static_cast<uint16_t>(block[0] | (block[1] << 8)));
  // A damaged header may carry any index; the table has 89 steps.
  state.index = std::min<int32_t>(block[2], 88);
  uint32_t n = 0;
  out[n++] = static_cast<int16_t>(state.predictor);
  for (uint32_t i = 4; i < bytes && n < maxSamples; ++i) {
    out[n++] = ImaAdpcmDecodeNibble(&state, block[i] & 15);
    // maxSamples may run out between the two nibbles of a byte.
    if (n < maxSamples) out[n++] = ImaAdpcmDecodeNibble(&state, block[i] >> 4);
  }
  return n;
}
