// Shared by the sound tests: a mixer on the null device, run by a clock the test
// moves, with an optional capture of everything mixed.
#pragma once
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sound/mixer.h"
#include "sound/sample.h"

namespace soundtest {

inline std::atomic<uint32_t> gNow{0};  // read by the mixing thread too
inline uint32_t Clock(void*) { return gNow; }

inline SoundFormat Pcm(int rate, int bits, int channels) {
  SoundFormat f;
  f.encoding = kSoundPcm;
  f.framesPerSecond = rate;
  f.bitsPerSample = bits;
  f.channels = channels;
  f.blockBytes = bits / 8 * channels;
  f.framesPerBlock = 1;
  return f;
}

inline int16_t Get16(const std::vector<uint8_t>& v, size_t at) {
  return static_cast<int16_t>(static_cast<uint16_t>(v[at] | (v[at + 1] << 8)));
}

struct Ended {
  int calls = 0;
};
inline void OnEndCount(SoundSample*, void* user) { ++static_cast<Ended*>(user)->calls; }

class MixerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gNow = 5000;
    unsetenv("PLATFORM_SOUND_DEVICE");
    unsetenv("PLATFORM_SOUND_MAX_FORMAT");
    unsetenv("PLATFORM_SOUND_CAPTURE");
    capture_ = ::testing::TempDir() + "mixer_capture_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".wav";
    std::remove(capture_.c_str());
  }
  void TearDown() override {
    if (mixer_) mixer_->Release();
    unsetenv("PLATFORM_SOUND_DEVICE");
    unsetenv("PLATFORM_SOUND_MAX_FORMAT");
    unsetenv("PLATFORM_SOUND_CAPTURE");
    std::remove(capture_.c_str());
  }

  // A mixer of `channels` channels whose output format is `format`.
  int Make(int channels, SoundFormat format, bool capture = false) {
    if (capture) setenv("PLATFORM_SOUND_CAPTURE", capture_.c_str(), 1);
    EXPECT_EQ(SoundMixerCreate(&mixer_, 0), 1);
    mixer_->SetClock(Clock, nullptr);
    return mixer_->Init(0, channels, &format);
  }

  // Destroys the mixer and returns the data chunk of the capture.
  std::vector<uint8_t> FinishCapture() {
    mixer_->Release();
    mixer_ = nullptr;
    std::vector<uint8_t> file;
    if (std::FILE* f = std::fopen(capture_.c_str(), "rb")) {
      uint8_t chunk[4096];
      size_t n;
      while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) file.insert(file.end(), chunk, chunk + n);
      std::fclose(f);
    }
    if (file.size() < 44) return {};
    return std::vector<uint8_t>(file.begin() + 44, file.end());
  }

  // Moves the clock on in steps, running the mixer's frame service at each.
  void Run(uint32_t ms, uint32_t step = 10) {
    for (uint32_t t = 0; t < ms; t += step) {
      gNow += step;
      mixer_->Update();
    }
  }

  // A static 16-bit mono sample over `data`, which the test keeps alive.
  SoundSample* Static16(const std::vector<int16_t>& data, int rate, int kind = kSampleKindStatic) {
    SoundFormat f = Pcm(rate, 16, 1);
    return mixer_->CreateSample(kind, data.data(), static_cast<uint32_t>(data.size() * 2),
                                static_cast<uint32_t>(data.size()), &f);
  }

  static int32_t DeviceVolume(SoundSample* s) {
    return s->DeviceBuffer() ? platform::SoundBufferVolume(s->DeviceBuffer()) : 1;
  }

  SoundMixer* mixer_ = nullptr;
  std::string capture_;
};

}  // namespace soundtest
