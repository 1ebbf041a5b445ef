// playwav: plays a WAVE or VOC file through the sound mixer and waits for its
// end. Headless (null backend) the mix goes to PLATFORM_SOUND_CAPTURE.
//
//   playwav <file> [volume] [pan]
//     volume  hundredths of a decibel, 0 (full) .. -10000 (silent); default 0
//     pan     -10000 (left) .. 10000 (right); default 0
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/files.h"
#include "sound/mixer.h"
#include "sound/sample.h"

namespace {

bool ReadAll(const char* name, std::vector<uint8_t>* out) {
  std::FILE* f = platform::OpenFile(name, "rb");
  if (!f) return false;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
    out->insert(out->end(), chunk, chunk + n);
    if (out->size() > (256u << 20)) break;  // far beyond any sound buffer
  }
  std::fclose(f);
  return out->size() <= (256u << 20);
}

bool ParseInt(const char* text, long low, long high, long* out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (!end || *end || end == text || v < low || v > high) return false;
  *out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  long volume = 0, pan = 0;
  if (argc < 2 || argc > 4 || (argc > 2 && !ParseInt(argv[2], -10000, 0, &volume)) ||
      (argc > 3 && !ParseInt(argv[3], -10000, 10000, &pan))) {
    std::fprintf(stderr, "usage: playwav <file> [volume -10000..0] [pan -10000..10000]\n");
    return 2;
  }
  std::vector<uint8_t> image;
  if (!ReadAll(argv[1], &image)) {
    std::fprintf(stderr, "playwav: cannot read %s\n", argv[1]);
    return 1;
  }
  SoundMixer* mixer = nullptr;
  if (!SoundMixerCreate(&mixer, 0)) return 1;
  SoundFormat out;
  out.framesPerSecond = 22050;
  out.bitsPerSample = 16;
  out.channels = 2;
  int init = mixer->Init(0, 8, &out);
  if (init != kMixInitOk && init != kMixInitReduced) {
    std::fprintf(stderr, "playwav: no sound device (%d)\n", init);
    mixer->Release();
    return 1;
  }
  SoundSample* sample = mixer->CreateSampleFromImage(kSampleKindStatic, image.data(),
                                                     static_cast<uint32_t>(image.size()));
  if (!sample) {
    std::fprintf(stderr, "playwav: %s is not a sound the mixer can play\n", argv[1]);
    mixer->Release();
    return 1;
  }
  // The own volume is a level (127 full) or, when negative, hundredths of a decibel.
  sample->SetVolume(volume == 0 ? 127 : static_cast<int32_t>(volume));
  sample->SetPan(static_cast<int32_t>(pan));
  sample->Play();
  for (;;) {
    mixer->Update();
    uint8_t state = 0;
    sample->GetState(&state, nullptr);
    if (state != kSamplePlaying) break;
    platform::SleepMs(10);
  }
  sample->Release();
  mixer->Release();
  return 0;
}
