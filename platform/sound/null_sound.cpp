// Null backend: no card. The mix advances with the clock (the virtual clock in
// headless runs) whenever the service is used, and goes to the WAV file named by
// PLATFORM_SOUND_CAPTURE when set, else nowhere.
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "sound_device.h"

namespace platform {

namespace {

// Turns elapsed clock time into mixed frames for a device without hardware, and can record them.
// CatchUp compares the frames due since the last Restart with those already mixed and has
// SoundMixLocked produce the difference. Reformat catches up in the old format first, then starts
// counting afresh. The recording opens with the first mixed block and gets its true lengths when
// it is finished.
uint32_t DefaultClock(void*) { return TimeMs(); }

class NullSoundBackend final : public SoundBackend {
 public:
  // The user pointer belongs to the caller's clock, so it is dropped when the default clock stands
  // in.
  NullSoundBackend(SoundClockFn clock, void* user)
      : clock_(clock ? clock : DefaultClock), user_(clock ? user : nullptr) {}

  bool Open(SoundDevice& device, const PcmFormat& format) override {
    if (const char* name = std::getenv("PLATFORM_SOUND_CAPTURE"); name && *name) captureName_ = name;
    std::lock_guard<std::mutex> lock(device.mutex);
    Restart(format);
    return true;
  }

  bool Reformat(SoundDevice& device, const PcmFormat& format) override {
    std::lock_guard<std::mutex> lock(device.mutex);
    CatchUp(device);
    device.format = format;
    if (capture_ && (format.rate != captureFormat_.rate || format.bits != captureFormat_.bits ||
                     format.channels != captureFormat_.channels)) {
      // One file holds one format; a change ends the capture.
      std::fprintf(stderr, "sound: output format changed, capture ends\n");
      FinishCapture();
      captureName_.clear();
    }
    Restart(format);
    return true;
  }

  void CatchUp(SoundDevice& device) override {
    uint32_t now = clock_(user_);
    // Unsigned subtraction survives the 32-bit clock wrapping: from 0xFFFFFFF0 to 0x10 is 32 ms.
    elapsedMs_ += static_cast<uint32_t>(now - lastMs_);
    lastMs_ = now;
    // Counting from the total avoids rounding drift: at 22050 Hz, 20 ms is 441 frames, but twenty
    // separate 1 ms steps would give 440.
    uint64_t target = elapsedMs_ * device.format.rate / 1000;
    if (target <= mixed_) return;
    uint64_t frames = target - mixed_;
    mixed_ = target;
    const uint32_t frameBytes = PcmFrameBytes(device.format);
    constexpr uint32_t kChunk = 4096;
    block_.resize(static_cast<size_t>(kChunk) * frameBytes);
    if (!capture_ && !captureName_.empty()) StartCapture(device.format);
    while (frames > 0) {
      uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(frames, kChunk));
      SoundMixLocked(device, block_.data(), n);
      if (capture_) {
        size_t bytes = static_cast<size_t>(n) * frameBytes;
        // A WAVE file cannot grow past 4 GiB; the capture stops there.
        if (captureBytes_ + bytes > 0xFFFFFF00u) {
          FinishCapture();
          captureName_.clear();
        } else if (std::fwrite(block_.data(), 1, bytes, capture_) == bytes) {
          captureBytes_ += bytes;
        }
      }
      frames -= n;
    }
  }

  void Close(SoundDevice&) override { FinishCapture(); }

 private:
  // Both counters go back together: 22050 frames mixed in one second would otherwise hold off a
  // new 11025 Hz count until two seconds had passed.
  void Restart(const PcmFormat&) {
    lastMs_ = clock_(user_);
    elapsedMs_ = 0;
    mixed_ = 0;
  }

  void StartCapture(const PcmFormat& format) {
    capture_ = std::fopen(captureName_.c_str(), "wb");
    if (!capture_) {
      std::fprintf(stderr, "sound: cannot write capture file %s\n", captureName_.c_str());
      // With the name cleared, CatchUp does not try the file again.
      captureName_.clear();
      return;
    }
    captureFormat_ = format;
    captureBytes_ = 0;
    WriteWaveHeader(capture_, format, 0);
  }

  void FinishCapture() {
    // Close may come after a Reformat that already ended the capture.
    if (!capture_) return;
    std::fseek(capture_, 0, SEEK_SET);
    // captureFormat_ describes the recorded data; Reformat has already replaced the device's
    // format by now.
    WriteWaveHeader(capture_, captureFormat_, static_cast<uint32_t>(captureBytes_));
    std::fclose(capture_);
    capture_ = nullptr;
  }

  SoundClockFn clock_;
  void* user_;
  uint32_t lastMs_ = 0;
  uint64_t elapsedMs_ = 0;
  uint64_t mixed_ = 0;
  std::vector<uint8_t> block_;
  std::string captureName_;
  std::FILE* capture_ = nullptr;
  PcmFormat captureFormat_;
  uint64_t captureBytes_ = 0;
};

}  // namespace

std::unique_ptr<SoundBackend> MakeNullSoundBackend(SoundClockFn clock, void* user) {
  return std::make_unique<NullSoundBackend>(clock, user);
}

}  // namespace platform
