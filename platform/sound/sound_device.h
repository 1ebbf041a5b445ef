// Inside of the sound service: the device, its buffers and the software mix.
// One lock (SoundDevice::mutex) guards everything here; the backends mix under it.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/sound.h"

namespace platform {

struct SoundListener {
  SoundVec position;
  SoundVec front{0, 0, 1};
  SoundVec top{0, 1, 0};
  SoundVec velocity;
  float doppler = 1.0f;
  float distanceFactor = 1.0f;
  float rolloff = 1.0f;
};

struct SoundBuffer {
  SoundDevice* device = nullptr;
  std::shared_ptr<std::vector<uint8_t>> data;  // shared with duplicates
  PcmFormat format;
  uint32_t frameBytes = 0;
  uint32_t frames = 0;
  bool spatial = false;
  bool playing = false;
  bool looping = false;
  uint64_t position = 0;  // frames in the high 32 bits, fraction in the low 32
  int32_t volume = 0;
  int32_t pan = 0;
  uint32_t frequency = 0;  // 0: the format's rate
  // 3D
  SoundVec position3D;
  SoundVec velocity3D;
  uint32_t coneInside = 360;
  uint32_t coneOutside = 360;
  SoundVec coneOrientation{0, 0, 1};
  int32_t coneOutsideVolume = 0;
  float minDistance = 1.0f;
  float maxDistance = 1.0e9f;
  Sound3DMode mode3D = Sound3DMode::Normal;
};

// What a backend does for the device: feed the output and keep it moving.
class SoundBackend {
 public:
  virtual ~SoundBackend() = default;
  // Called without the device lock. False when no output can be had.
  virtual bool Open(SoundDevice& device, const PcmFormat& format) = 0;
  // Called without the device lock; the output stays silent until it returns.
  virtual bool Reformat(SoundDevice& device, const PcmFormat& format) = 0;
  // Called with the device lock held before every access, so that the null
  // backend mixes up to the present time.
  virtual void CatchUp(SoundDevice& device) = 0;
  // Called without the device lock.
  virtual void Close(SoundDevice& device) = 0;
};

std::unique_ptr<SoundBackend> MakeNullSoundBackend(SoundClockFn clock, void* user);
std::unique_ptr<SoundBackend> MakeSdl2SoundBackend();

struct SoundDevice {
  std::mutex mutex;
  PcmFormat format;
  bool running = true;
  SoundListener listener;
  std::vector<SoundBuffer*> buffers;
  std::unique_ptr<SoundBackend> backend;
  std::vector<int32_t> scratch;  // mixing accumulator, stereo
};

// Mixes `frames` frames of output in the device format into `out` and advances
// the playing buffers. Device lock held.
void SoundMixLocked(SoundDevice& device, uint8_t* out, uint32_t frames);

// Writes a 44-byte RIFF WAVE header for PCM data of `dataBytes` bytes.
void WriteWaveHeader(std::FILE* file, const PcmFormat& format, uint32_t dataBytes);

}  // namespace platform
