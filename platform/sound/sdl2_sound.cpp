// SDL2 backend: SDL's audio thread pulls the mix straight from the buffers.
// Only the audio subsystem is started here, so the video side is left alone.
#include <SDL.h>

#include <cstdio>

#include "sound_device.h"

namespace platform {

namespace {

class Sdl2SoundBackend final : public SoundBackend {
 public:
  bool Open(SoundDevice& device, const PcmFormat& format) override {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      std::fprintf(stderr, "sound: no audio (%s)\n", SDL_GetError());
      return false;
    }
    subsystem_ = true;
    if (OpenDevice(device, format)) return true;
    // The device is deleted without Close: the subsystem goes now.
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystem_ = false;
    return false;
  }

  bool Reformat(SoundDevice& device, const PcmFormat& format) override {
    // Closing waits for a running callback, which takes the device lock: the
    // caller does not hold it.
    CloseDevice();
    if (OpenDevice(device, format)) return true;
    PcmFormat old;
    {
      std::lock_guard<std::mutex> lock(device.mutex);
      old = device.format;
    }
    OpenDevice(device, old);
    return false;
  }

  void CatchUp(SoundDevice&) override {}

  void Close(SoundDevice&) override {
    CloseDevice();
    if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystem_ = false;
  }

 private:
  static void Callback(void* user, Uint8* stream, int len) {
    auto* device = static_cast<SoundDevice*>(user);
    std::lock_guard<std::mutex> lock(device->mutex);
    uint32_t frameBytes = PcmFrameBytes(device->format);
    SoundMixLocked(*device, stream, static_cast<uint32_t>(len) / frameBytes);
  }

  bool OpenDevice(SoundDevice& device, const PcmFormat& format) {
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(format.rate);
    want.format = format.bits == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    want.channels = static_cast<Uint8>(format.channels);
    // About 23 ms at 22 kHz: short enough for the cursors to stay close to what is heard.
    want.samples = format.rate > 30000 ? 1024 : 512;
    want.callback = Callback;
    want.userdata = &device;
    SDL_AudioSpec have{};
    id_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);  // SDL converts to the card
    if (id_ == 0) {
      std::fprintf(stderr, "sound: cannot open audio device (%s)\n", SDL_GetError());
      return false;
    }
    {
      std::lock_guard<std::mutex> lock(device.mutex);
      device.format = format;
    }
    SDL_PauseAudioDevice(id_, 0);
    return true;
  }

  void CloseDevice() {
    if (id_ != 0) SDL_CloseAudioDevice(id_);
    id_ = 0;
  }

  SDL_AudioDeviceID id_ = 0;
  bool subsystem_ = false;
};

}  // namespace

std::unique_ptr<SoundBackend> MakeSdl2SoundBackend() { return std::make_unique<Sdl2SoundBackend>(); }

}  // namespace platform
