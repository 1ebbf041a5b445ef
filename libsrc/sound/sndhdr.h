// Sound images (WAVE and Creative Voice files) and the format record every
// sound shares.
#pragma once
#include <cstdint>

// In-memory format of a sound.
struct SoundFormat {
  uint8_t encoding = 0;        // 0 PCM, 1 IMA ADPCM
  int32_t framesPerSecond = 0;
  int32_t bitsPerSample = 0;   // 8 or 16 (ADPCM: 4 in the file)
  int32_t channels = 0;        // 1 or 2
  int32_t blockBytes = 0;      // PCM: bytes per frame; ADPCM: bytes per compressed block
  int32_t framesPerBlock = 0;  // PCM: 1; ADPCM: samples decoded from one block
  int32_t frames = -1;         // length in frames; -1 when unknown
};

constexpr uint8_t kSoundPcm = 0;
constexpr uint8_t kSoundImaAdpcm = 1;

// Results of SndCrackHeader.
constexpr int kSndHeaderOk = 0;
constexpr int kSndHeaderBadWave = 1;
constexpr int kSndHeaderBadVoc = 2;
constexpr int kSndHeaderUnknown = 3;

// Reads the header of a WAVE or VOC image of `imageBytes` bytes. On success (0)
// the data pointer points into the image and the data lies wholly inside it.
// On failure the reason goes to the debug output and the result is non-zero.
int SndCrackHeader(const void* image, uint32_t imageBytes, const uint8_t** data,
                   uint32_t* dataBytes, uint32_t* frames, SoundFormat* format);

// The debug text of a non-zero SndCrackHeader result.
const char* SndCrackHeaderMessage(int result);
