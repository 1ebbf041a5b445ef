// The sound service's entry points: argument checks, the device lock, and the
// backend chosen by name (null or sdl2).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/backend.h"
#include "sound_device.h"

namespace platform {

namespace {

// Checks arguments and applies requests to a device or buffer while the mix is held still.
// Playback state is read and changed through Guard, which takes the device mutex and lets the
// backend catch up first, so a change counts from the present moment on. Opening, reformatting and
// closing call the backend without the mutex, because it may take the mutex itself or wait for a
// thread that does. A device owns the buffers on its list, and duplicates share sample data.
constexpr uint32_t kMaxBufferBytes = 64u << 20;

bool ValidFormat(const PcmFormat& f) {
  return (f.bits == 8 || f.bits == 16) && (f.channels == 1 || f.channels == 2) && f.rate >= 100 &&
         f.rate <= 100000;
}

// PLATFORM_SOUND_MAX_FORMAT="bits,channels" makes the device refuse anything
// larger, as a simple card would; it exercises the callers' fall-backs.
bool DeviceTakes(const PcmFormat& f) {
  const char* limit = std::getenv("PLATFORM_SOUND_MAX_FORMAT");
  if (!limit || !*limit) return true;
  char* end = nullptr;
  long bits = std::strtol(limit, &end, 10);
  // Without a comma the channel limit stays at 2, the largest count ValidFormat admits.
  long channels = 2;
  if (end && *end == ',') channels = std::strtol(end + 1, nullptr, 10);
  return f.bits <= bits && f.channels <= channels;
}

// Locks the device for the scope, then mixes up to now with the state still unchanged. The mutex
// is not recursive, so a function holding a Guard must not call another that makes one.
struct Guard {
  explicit Guard(SoundDevice* d) : device(d), lock(d->mutex) { d->backend->CatchUp(*d); }
  SoundDevice* device;
  std::lock_guard<std::mutex> lock;
};

// A NaN or infinity would spread through the distance, gain and rate of the 3D mix.
bool FiniteVec(const SoundVec& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace

SoundDevice* SoundDeviceOpen(const SoundDeviceDesc& desc) {
  const char* which = std::getenv("PLATFORM_SOUND_DEVICE");
  if (which && std::string_view(which) == "none") return nullptr;
  if (!ValidFormat(desc.format)) return nullptr;
  auto* device = new SoundDevice;
  device->format = desc.format;
  // A refused format falls back to 8-bit mono at the same rate, so callers learn the real format
  // from SoundDeviceGetFormat.
  if (!DeviceTakes(device->format)) device->format = PcmFormat{desc.format.rate, 8, 1};
  if (BackendName() == "null") {
    device->backend = MakeNullSoundBackend(desc.clock, desc.clockUser);
  } else {
    device->backend = MakeSdl2SoundBackend();
  }
  if (!device->backend->Open(*device, device->format)) {
    // Close is not called on this path; Open has to undo its own work before returning false.
    delete device;
    return nullptr;
  }
  return device;
}

void SoundDeviceClose(SoundDevice* device) {
  if (!device) return;
  {
    std::lock_guard<std::mutex> lock(device->mutex);
    device->backend->CatchUp(*device);
  }
  // Outside the lock, since closing SDL's device waits for a callback that takes it. The buffers
  // go only afterwards, when nothing mixes them any more; handles to them die with the device.
  device->backend->Close(*device);
  for (SoundBuffer* b : device->buffers) delete b;
  delete device;
}

// Unlike opening, a refused format is not replaced by a smaller one. Asking for the current format
// succeeds without restarting the output.
bool SoundDeviceSetFormat(SoundDevice* device, const PcmFormat& format) {
  if (!device || !ValidFormat(format) || !DeviceTakes(format)) return false;
  {
    Guard g(device);
    if (format.rate == device->format.rate && format.bits == device->format.bits &&
        format.channels == device->format.channels)
      return true;
  }
  // The inner scope has released the Guard by now; both backends lock the mutex in Reformat.
  return device->backend->Reformat(*device, format);
}

PcmFormat SoundDeviceGetFormat(SoundDevice* device) {
  Guard g(device);
  return device->format;
}

void SoundDeviceRun(SoundDevice* device, bool run) {
  Guard g(device);
  device->running = run;
}

bool SoundDeviceRunning(SoundDevice* device) {
  Guard g(device);
  return device->running;
}

void SoundListenerSetPosition(SoundDevice* device, const SoundVec& position) {
  if (!FiniteVec(position)) return;
  Guard g(device);
  device->listener.position = position;
}

// The vectors need not be unit length, as the mixer uses only the direction of their cross
// product.
void SoundListenerSetOrientation(SoundDevice* device, const SoundVec& front, const SoundVec& top) {
  if (!FiniteVec(front) || !FiniteVec(top)) return;
  Guard g(device);
  device->listener.front = front;
  device->listener.top = top;
}

void SoundListenerSetVelocity(SoundDevice* device, const SoundVec& velocity) {
  if (!FiniteVec(velocity)) return;
  Guard g(device);
  device->listener.velocity = velocity;
}

bool SoundListenerSetDopplerFactor(SoundDevice* device, float factor) {
  // The negated range test also refuses NaN, which fails both comparisons.
  if (!(factor >= 0.0f && factor <= 10.0f)) return false;
  Guard g(device);
  device->listener.doppler = factor;
  return true;
}

bool SoundListenerSetDistanceFactor(SoundDevice* device, float metresPerUnit) {
  // The factor scales velocities for Doppler; distance rolloff works in the caller's own units.
  if (!(metresPerUnit > 0.0f && metresPerUnit <= 1.0e6f)) return false;
  Guard g(device);
  device->listener.distanceFactor = metresPerUnit;
  return true;
}

// Factor 0 turns distance attenuation off; at 1 the gain between the two distance limits is
// minimum / distance.
bool SoundListenerSetRolloffFactor(SoundDevice* device, float factor) {
  if (!(factor >= 0.0f && factor <= 10.0f)) return false;
  Guard g(device);
  device->listener.rolloff = factor;
  return true;
}

SoundBuffer* SoundBufferCreate(SoundDevice* device, const SoundBufferDesc& desc) {
  if (!device || !ValidFormat(desc.format)) return nullptr;
  uint32_t fb = PcmFrameBytes(desc.format);
  if (desc.bytes == 0 || desc.bytes > kMaxBufferBytes || desc.bytes % fb != 0) return nullptr;
  // A spatial voice is a point: only mono data can be placed.
  if (desc.spatial && desc.format.channels != 1) return nullptr;
  auto* b = new SoundBuffer;
  b->device = device;
  b->format = desc.format;
  b->frameBytes = fb;
  b->frames = desc.bytes / fb;
  b->spatial = desc.spatial;
  // Silence is 128 in unsigned 8-bit data and 0 in 16-bit data.
  b->data = std::make_shared<std::vector<uint8_t>>(desc.bytes, desc.format.bits == 8 ? 128 : 0);
  Guard g(device);
  device->buffers.push_back(b);
  return b;
}

SoundBuffer* SoundBufferDuplicate(SoundBuffer* buffer) {
  if (!buffer) return nullptr;
  SoundDevice* device = buffer->device;
  Guard g(device);
  // Copied under the lock, because the mixer changes the position and the playing flag. Volume,
  // pan and 3D settings carry over.
  auto* b = new SoundBuffer(*buffer);
  b->playing = false;
  b->looping = false;
  b->position = 0;
  device->buffers.push_back(b);
  return b;
}

void SoundBufferRelease(SoundBuffer* buffer) {
  if (!buffer) return;
  SoundDevice* device = buffer->device;
  Guard g(device);
  auto& list = device->buffers;
  // Taken off the list under the lock, so the mixer cannot meet a deleted buffer. The samples go
  // with the last buffer sharing them.
  list.erase(std::remove(list.begin(), list.end(), buffer), list.end());
  delete buffer;
}

uint32_t SoundBufferBytes(SoundBuffer* buffer) {
  return static_cast<uint32_t>(buffer->data->size());
}

PcmFormat SoundBufferFormat(SoundBuffer* buffer) { return buffer->format; }

bool SoundBufferLock(SoundBuffer* buffer, uint32_t offset, uint32_t bytes, SoundLock* lock) {
  *lock = SoundLock{};
  Guard g(buffer->device);
  uint32_t size = static_cast<uint32_t>(buffer->data->size());
  // A request longer than the buffer is refused, so the two parts cannot overlap. With 100 bytes,
  // offset 96 and length 10 give 4 bytes at the end and 6 at the start.
  if (offset >= size || bytes == 0 || bytes > size) return false;
  uint8_t* base = buffer->data->data();
  lock->part1 = base + offset;
  lock->bytes1 = std::min(bytes, size - offset);
  if (bytes > lock->bytes1) {
    lock->part2 = base;
    lock->bytes2 = bytes - lock->bytes1;
  }
  return true;
}

void SoundBufferUnlock(SoundBuffer* buffer, const SoundLock&) {
  // Writes go straight into the mixed data; the lock only catches the mix up
  // first, so the null backend mixes what was there before the write.
  Guard g(buffer->device);
}

// Does not rewind: play goes on from the current position, and a call while playing only changes
// the looping flag.
bool SoundBufferPlay(SoundBuffer* buffer, bool looping) {
  Guard g(buffer->device);
  buffer->playing = true;
  buffer->looping = looping;
  return true;
}

void SoundBufferStop(SoundBuffer* buffer) {
  Guard g(buffer->device);
  buffer->playing = false;
}

bool SoundBufferPlaying(SoundBuffer* buffer) {
  // Catching up first lets a sound that has run out since the last call report false.
  Guard g(buffer->device);
  return buffer->playing;
}

void SoundBufferGetCursors(SoundBuffer* buffer, uint32_t* play, uint32_t* write) {
  Guard g(buffer->device);
  // The fraction is dropped: frame 50 of a 2-byte format is byte 100.
  uint32_t cursor = static_cast<uint32_t>(buffer->position >> 32) * buffer->frameBytes;
  if (play) *play = cursor;
  // Mixing reads at the play cursor under the device lock, so everything from
  // there on may be written.
  if (write) *write = cursor;
}

bool SoundBufferSetCursor(SoundBuffer* buffer, uint32_t play) {
  Guard g(buffer->device);
  if (play >= buffer->data->size()) return false;
  // Rounds down to a whole frame: byte 7 with 4-byte frames becomes frame 1.
  buffer->position = static_cast<uint64_t>(play / buffer->frameBytes) << 32;
  return true;
}

void SoundBufferSetVolume(SoundBuffer* buffer, int32_t volume) {
  Guard g(buffer->device);
  buffer->volume = std::clamp(volume, -10000, 0);
}

void SoundBufferSetPan(SoundBuffer* buffer, int32_t pan) {
  Guard g(buffer->device);
  buffer->pan = std::clamp(pan, -10000, 10000);
}

void SoundBufferSetFrequency(SoundBuffer* buffer, uint32_t hz) {
  Guard g(buffer->device);
  // Zero keeps its meaning of the format's own rate, while 50 becomes 100.
  buffer->frequency = hz == 0 ? 0 : std::clamp<uint32_t>(hz, 100, 100000);
}

int32_t SoundBufferVolume(SoundBuffer* buffer) {
  Guard g(buffer->device);
  return buffer->volume;
}

int32_t SoundBufferPan(SoundBuffer* buffer) {
  Guard g(buffer->device);
  return buffer->pan;
}

uint32_t SoundBufferFrequency(SoundBuffer* buffer) {
  Guard g(buffer->device);
  return buffer->frequency ? buffer->frequency : buffer->format.rate;
}

bool SoundBufferSet3DPosition(SoundBuffer* buffer, const SoundVec& position) {
  // The spatial flag is fixed at creation, so it is read before locking.
  if (!buffer->spatial || !FiniteVec(position)) return false;
  Guard g(buffer->device);
  buffer->position3D = position;
  return true;
}

bool SoundBufferSet3DVelocity(SoundBuffer* buffer, const SoundVec& velocity) {
  if (!buffer->spatial || !FiniteVec(velocity)) return false;
  Guard g(buffer->device);
  buffer->velocity3D = velocity;
  return true;
}

bool SoundBufferSetConeAngles(SoundBuffer* buffer, uint32_t inside, uint32_t outside) {
  if (!buffer->spatial || inside > 360 || outside > 360 || inside > outside) return false;
  Guard g(buffer->device);
  buffer->coneInside = inside;
  buffer->coneOutside = outside;
  return true;
}

bool SoundBufferSetConeOrientation(SoundBuffer* buffer, const SoundVec& orientation) {
  // A zero vector is accepted and leaves the cone without effect, as the mixer skips it.
  if (!buffer->spatial || !FiniteVec(orientation)) return false;
  Guard g(buffer->device);
  buffer->coneOrientation = orientation;
  return true;
}

bool SoundBufferSetConeOutsideVolume(SoundBuffer* buffer, int32_t volume) {
  if (!buffer->spatial || volume < -10000 || volume > 0) return false;
  Guard g(buffer->device);
  buffer->coneOutsideVolume = volume;
  return true;
}

bool SoundBufferSetMinMaxDistance(SoundBuffer* buffer, float minimum, float maximum) {
  // The negated comparisons refuse NaN as well as a minimum of zero or below.
  if (!buffer->spatial || !(minimum > 0.0f) || !(maximum >= minimum) || !std::isfinite(maximum))
    return false;
  Guard g(buffer->device);
  buffer->minDistance = minimum;
  buffer->maxDistance = maximum;
  return true;
}

bool SoundBufferSet3DMode(SoundBuffer* buffer, Sound3DMode mode) {
  if (!buffer->spatial) return false;
  Guard g(buffer->device);
  buffer->mode3D = mode;
  return true;
}

}  // namespace platform
