// zfk's sample and music readers on any bytes: the WAV walk must keep every
// chunk inside the file, and the FLAC decoder must refuse damage cleanly; a
// sample it accepts lies wholly inside the bytes given.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "0cd/0cd.h"
#include "0sound/0sound.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WavInfo info;
  std::string fault;
  if (WavParse(data, size, &info, &fault)) {
    volatile uint8_t sum = 0;
    for (size_t i = 0; i < info.dataSize; ++i) sum = uint8_t(sum + data[info.dataOffset + i]);
  }
  CdPcm pcm;
  FlacDecode(std::vector<uint8_t>(data, data + size), &pcm, &fault);
  return 0;
}
