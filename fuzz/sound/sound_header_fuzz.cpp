// Feeds any bytes to the WAVE/VOC header parser and, when it accepts them, reads
// the whole sound through a memory source (PCM, or IMA ADPCM when mono).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sound/sndhdr.h"
#include "sound/sndsrc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const uint8_t* sound = nullptr;
  uint32_t bytes = 0, frames = 0;
  SoundFormat format;
  if (SndCrackHeader(data, static_cast<uint32_t>(size), &sound, &bytes, &frames, &format) != 0) return 0;
  if (frames > (1u << 18)) return 0;
  for (bool doubled : {false, true}) {
    SoundMemorySource source(sound, bytes);
    if (!source.Open(0, format, doubled)) return 0;
    std::vector<uint8_t> out(4096);
    uint32_t left = source.GetBytesLeft();
    while (left > 0) {
      uint32_t n = left < out.size() ? left : static_cast<uint32_t>(out.size());
      source.Read(out.data(), n);
      left -= n;
    }
    source.Seek(frames / 2);
    source.Read(out.data(), static_cast<uint32_t>(out.size()));
  }
  return 0;
}
