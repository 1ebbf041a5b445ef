// Sound output: one device, mixed in software from any number of buffers.
// A buffer holds PCM data (8 or 16 bits, mono or stereo, any rate) and plays it
// once or looped at its own volume (1/100 dB), pan and frequency, optionally
// placed in 3D around a listener (distance roll-off, cone, Doppler).
// SDL2: mixed on the audio thread into the sound card. Null: mixed as the clock
// advances (the virtual clock in headless runs), silently or into the WAV file
// named by PLATFORM_SOUND_CAPTURE.
#pragma once
#include <cstdint>

namespace platform {

struct PcmFormat {
  uint32_t rate = 22050;   // frames per second
  uint16_t bits = 16;      // 8 (unsigned) or 16 (signed)
  uint16_t channels = 2;   // 1 or 2
};
uint32_t PcmFrameBytes(const PcmFormat& format);  // bits / 8 x channels

struct SoundDevice;  // opaque; one per program
struct SoundBuffer;  // opaque

// Where the null backend takes its time from; null means TimeMs().
using SoundClockFn = uint32_t (*)(void* user);

struct SoundDeviceDesc {
  PcmFormat format;                // the output format asked for
  SoundClockFn clock = nullptr;    // null backend only
  void* clockUser = nullptr;
};

// Null when there is no usable output (no card, or PLATFORM_SOUND_DEVICE=none).
SoundDevice* SoundDeviceOpen(const SoundDeviceDesc& desc);
// Stops output, flushes a capture file and frees every buffer still alive.
void SoundDeviceClose(SoundDevice* device);
// Changes the output format; false when the device refuses it (the old one stays).
bool SoundDeviceSetFormat(SoundDevice* device, const PcmFormat& format);
PcmFormat SoundDeviceGetFormat(SoundDevice* device);
// A stopped device outputs silence and its buffers do not advance.
void SoundDeviceRun(SoundDevice* device, bool run);
bool SoundDeviceRunning(SoundDevice* device);

// The listener, in the same units as buffer positions.
struct SoundVec { float x = 0, y = 0, z = 0; };
void SoundListenerSetPosition(SoundDevice* device, const SoundVec& position);
void SoundListenerSetOrientation(SoundDevice* device, const SoundVec& front, const SoundVec& top);
void SoundListenerSetVelocity(SoundDevice* device, const SoundVec& velocity);  // units per second
// Doppler 0 (off) .. 10, distance factor = metres per unit, rolloff 0 .. 10.
// False (value unchanged) when out of range.
bool SoundListenerSetDopplerFactor(SoundDevice* device, float factor);
bool SoundListenerSetDistanceFactor(SoundDevice* device, float metresPerUnit);
bool SoundListenerSetRolloffFactor(SoundDevice* device, float factor);

struct SoundBufferDesc {
  PcmFormat format;
  uint32_t bytes = 0;    // whole frames; at most 64 MiB
  bool spatial = false;  // placed in 3D around the listener
};
// Null on a bad format or size. The data starts silent.
SoundBuffer* SoundBufferCreate(SoundDevice* device, const SoundBufferDesc& desc);
// A second voice over the same data, with its own cursor and settings.
SoundBuffer* SoundBufferDuplicate(SoundBuffer* buffer);
void SoundBufferRelease(SoundBuffer* buffer);
uint32_t SoundBufferBytes(SoundBuffer* buffer);
PcmFormat SoundBufferFormat(SoundBuffer* buffer);

// A write region; it wraps round the end of the buffer into a second part.
struct SoundLock {
  uint8_t* part1 = nullptr;
  uint32_t bytes1 = 0;
  uint8_t* part2 = nullptr;
  uint32_t bytes2 = 0;
};
// False when offset or bytes exceed the buffer. Every Lock is paired with an Unlock.
bool SoundBufferLock(SoundBuffer* buffer, uint32_t offset, uint32_t bytes, SoundLock* lock);
void SoundBufferUnlock(SoundBuffer* buffer, const SoundLock& lock);

// Starts at the play cursor; a buffer played once stops at its end.
bool SoundBufferPlay(SoundBuffer* buffer, bool looping);
void SoundBufferStop(SoundBuffer* buffer);  // keeps the cursor
bool SoundBufferPlaying(SoundBuffer* buffer);
// Byte offsets: the next byte to be mixed, and the first byte safe to write.
void SoundBufferGetCursors(SoundBuffer* buffer, uint32_t* play, uint32_t* write);
bool SoundBufferSetCursor(SoundBuffer* buffer, uint32_t play);  // false past the end

void SoundBufferSetVolume(SoundBuffer* buffer, int32_t volume);  // -10000 (silent) .. 0
void SoundBufferSetPan(SoundBuffer* buffer, int32_t pan);  // -10000 left .. 10000 right
void SoundBufferSetFrequency(SoundBuffer* buffer, uint32_t hz);  // 100 .. 100000; 0: the format's
int32_t SoundBufferVolume(SoundBuffer* buffer);
int32_t SoundBufferPan(SoundBuffer* buffer);
uint32_t SoundBufferFrequency(SoundBuffer* buffer);

// 3D settings; only spatial buffers take them (false otherwise).
enum class Sound3DMode : uint8_t { Normal, HeadRelative, Disabled };
bool SoundBufferSet3DPosition(SoundBuffer* buffer, const SoundVec& position);
bool SoundBufferSet3DVelocity(SoundBuffer* buffer, const SoundVec& velocity);
bool SoundBufferSetConeAngles(SoundBuffer* buffer, uint32_t inside, uint32_t outside);  // degrees 0..360
bool SoundBufferSetConeOrientation(SoundBuffer* buffer, const SoundVec& orientation);
bool SoundBufferSetConeOutsideVolume(SoundBuffer* buffer, int32_t volume);
bool SoundBufferSetMinMaxDistance(SoundBuffer* buffer, float minimum, float maximum);
bool SoundBufferSet3DMode(SoundBuffer* buffer, Sound3DMode mode);

// Linear gain of a volume in 1/100 dB, 16.16 fixed point (0 dB = 65536).
uint32_t SoundGainFromVolume(int32_t volume);

}  // namespace platform
