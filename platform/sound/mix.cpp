// The software mix: every playing buffer is resampled by linear interpolation,
// scaled by its volume, pan and 3D placement and summed into the output.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "sound_device.h"

namespace platform {

namespace {

// Produces the device's output by summing voices into a 32-bit stereo accumulator and then
// converting that to the device format. SoundMixLocked works in chunks; for each playing buffer
// MixBuffer derives two gains and a read step, with Place supplying the 3D part, and advances the
// buffer's position as it adds frames. Clipping waits until the voices are summed. Buffers,
// listener and scratch space are shared state, so the device lock must be held throughout.
constexpr float kSpeedOfSound = 343.0f;  // metres per second

float Dot(const SoundVec& a, const SoundVec& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
SoundVec Sub(const SoundVec& a, const SoundVec& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
SoundVec Cross(const SoundVec& a, const SoundVec& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Length(const SoundVec& a) { return std::sqrt(Dot(a, a)); }
SoundVec Scale(const SoundVec& a, float s) { return {a.x * s, a.y * s, a.z * s}; }

struct Placement {
  float gain = 1.0f;      // distance and cone
  float lateral = 0.0f;   // -1 left .. 1 right
  float pitch = 1.0f;     // Doppler
};

Placement Place(const SoundBuffer& b, const SoundListener& l) {
  Placement p;
  SoundVec listenerPos = l.position;
  SoundVec listenerVel = l.velocity;
  SoundVec front = l.front;
  SoundVec top = l.top;
  // Head-relative mode puts the listener at the origin, at rest and facing +z, so the buffer's
  // position is already an offset from the head.
  if (b.mode3D == Sound3DMode::HeadRelative) {
    listenerPos = {};
    listenerVel = {};
    front = {0, 0, 1};
    top = {0, 1, 0};
  }
  SoundVec toListener = Sub(listenerPos, b.position3D);
  float distance = Length(toListener);
  if (distance <= 1e-6f) return p;  // at the listener's head: centred, no shift
  SoundVec u = Scale(toListener, 1.0f / distance);

  float minD = std::max(b.minDistance, 1e-6f);
  float d = std::min(distance, std::max(b.maxDistance, minD));
  // With minimum 1 and rolloff 1, distance 4 gives 1 / (1 + 3) = 0.25. Beyond the maximum distance
  // the gain stays level instead of falling on.
  if (d > minD) p.gain = minD / (minD + l.rolloff * (d - minD));

  if (b.coneInside < 360 || b.coneOutside < 360) {
    float oriLen = Length(b.coneOrientation);
    if (oriLen > 1e-6f) {
      float c = std::clamp(Dot(Scale(b.coneOrientation, 1.0f / oriLen), u), -1.0f, 1.0f);
      float angle = std::acos(c) * 180.0f / 3.14159265f;  // from the cone axis
      float in = b.coneInside / 2.0f;
      float out = std::max(in, b.coneOutside / 2.0f);
      float db = 0.0f;
      if (angle >= out) {
        db = static_cast<float>(b.coneOutsideVolume);
      } else if (angle > in) {
        // Between the half angles the attenuation is linear in hundredths of a decibel: in 45, out
        // 90, outside volume -2000 and angle 67.5 give -1000. This branch implies out > in, so the
        // divisor is not zero.
        db = b.coneOutsideVolume * (angle - in) / (out - in);
      }
      p.gain *= std::pow(10.0f, db / 2000.0f);
    }
  }

  // Left-handed frame: x right, y up, z front.
  SoundVec right = Cross(top, front);
  float rightLen = Length(right);
  // If front and top are parallel there is no right-hand direction, and the sound stays centred.
  if (rightLen > 1e-6f) p.lateral = std::clamp(-Dot(u, right) / rightLen, -1.0f, 1.0f);

  if (l.doppler > 0.0f) {
    float scale = l.distanceFactor * l.doppler;
    float limit = kSpeedOfSound * 0.9f;
    // The limit of 0.9 of the speed of sound keeps the divisor below at about 34.3 or more, so
    // pitch stays positive and no higher than about 19.
    float vs = std::clamp(Dot(b.velocity3D, u) * scale, -limit, limit);     // source towards listener
    float vl = std::clamp(-Dot(listenerVel, u) * scale, -limit, limit);     // listener towards source
    p.pitch = (kSpeedOfSound + vl) / (kSpeedOfSound - vs);
  }
  return p;
}

// Puts both sample sizes on one signed 16-bit scale: 8-bit 128 is silence and 192 becomes 16384.
// 16-bit samples are read bytewise, low byte first.
inline int32_t ReadSample(const uint8_t* frame, uint32_t bits, uint32_t channel) {
  if (bits == 8) return (static_cast<int32_t>(frame[channel]) - 128) << 8;
  const uint8_t* s = frame + channel * 2;
  return static_cast<int16_t>(static_cast<uint16_t>(s[0] | (s[1] << 8)));
}

void MixBuffer(SoundBuffer& b, const SoundListener& listener, uint32_t outRate, int32_t* acc,
               uint32_t frames) {
  if (b.frames == 0) {
    b.playing = false;
    return;
  }
  // Pan only lowers one side: volume -600 and pan 400 give -1000 left and -600 right.
  int32_t leftDb = b.volume + std::min(0, -b.pan);
  int32_t rightDb = b.volume + std::min(0, b.pan);
  float gl = static_cast<float>(SoundGainFromVolume(leftDb));
  float gr = static_cast<float>(SoundGainFromVolume(rightDb));
  double rate = b.frequency ? b.frequency : b.format.rate;
  if (b.spatial && b.mode3D != Sound3DMode::Disabled) {
    Placement p = Place(b, listener);
    // The ear away from the sound hears it at most 6 dB lower.
    gl *= p.gain * (1.0f - 0.5f * std::max(0.0f, p.lateral));
    gr *= p.gain * (1.0f - 0.5f * std::max(0.0f, -p.lateral));
    rate = std::clamp(rate * p.pitch, 100.0, 100000.0);
  }
  const int64_t gainL = std::lround(gl);
  const int64_t gainR = std::lround(gr);
  // Source frames per output frame in 32.32 fixed point: 11025 Hz into 22050 Hz steps by 0.5, or
  // 2147483648.
  const uint64_t step = static_cast<uint64_t>(rate / outRate * 4294967296.0);
  const uint8_t* data = b.data->data();
  const uint32_t fb = b.frameBytes;
  const uint32_t bits = b.format.bits;
  const bool stereo = b.format.channels == 2;
  const uint64_t end = static_cast<uint64_t>(b.frames) << 32;

  for (uint32_t i = 0; i < frames; ++i) {
    if (b.position >= end) {
      if (!b.looping) {
        // Played out: stopped and rewound, ready to play again.
        b.playing = false;
        b.position = 0;
        return;
      }
      // The excess past the end is kept, so a loop holds its pitch across the seam.
      b.position %= end;
    }
    uint32_t index = static_cast<uint32_t>(b.position >> 32);
    uint32_t frac = static_cast<uint32_t>(b.position);
    uint32_t next = index + 1;
    // The last frame blends into the first when looping and into itself otherwise, so no read
    // passes the end.
    if (next >= b.frames) next = b.looping ? 0 : index;
    const uint8_t* f0 = data + static_cast<size_t>(index) * fb;
    const uint8_t* f1 = data + static_cast<size_t>(next) * fb;
    int32_t l0 = ReadSample(f0, bits, 0);
    int32_t r0 = stereo ? ReadSample(f0, bits, 1) : l0;
    if (frac) {
      int32_t l1 = ReadSample(f1, bits, 0);
      int32_t r1 = stereo ? ReadSample(f1, bits, 1) : l1;
      l0 += static_cast<int32_t>((static_cast<int64_t>(l1 - l0) * frac) >> 32);
      r0 += static_cast<int32_t>((static_cast<int64_t>(r1 - r0) * frac) >> 32);
    }
    // Adding 32768 rounds the 16.16 product to nearest. The gains are 64-bit because a full-scale
    // sample times 65536 needs more than 31 bits.
    acc[2 * i] += static_cast<int32_t>((l0 * gainL + 32768) >> 16);
    acc[2 * i + 1] += static_cast<int32_t>((r0 * gainR + 32768) >> 16);
    b.position += step;
    // Checked right after the step, so the buffer counts as stopped once its last frame is mixed,
    // without waiting for another output frame.
    if (!b.looping && b.position >= end) {
      b.playing = false;
      b.position = 0;
      return;
    }
  }
}

}  // namespace

uint32_t PcmFrameBytes(const PcmFormat& format) { return format.bits / 8u * format.channels; }

// Converts hundredths of a decibel to a 16.16 gain: 0 and above give 65536, -2000 gives 6554, and
// -10000 or less gives exact silence.
uint32_t SoundGainFromVolume(int32_t volume) {
  if (volume <= -10000) return 0;
  if (volume >= 0) return 65536;
  return static_cast<uint32_t>(std::lround(65536.0 * std::pow(10.0, volume / 2000.0)));
}

void SoundMixLocked(SoundDevice& device, uint8_t* out, uint32_t frames) {
  const PcmFormat& f = device.format;
  constexpr uint32_t kChunk = 1024;
  if (device.scratch.size() < 2 * kChunk) device.scratch.resize(2 * kChunk);
  int32_t* acc = device.scratch.data();
  const uint32_t outFrameBytes = PcmFrameBytes(f);
  while (frames > 0) {
    uint32_t n = std::min(frames, kChunk);
    std::fill(acc, acc + 2 * n, 0);
    // A stopped device still writes silence, while its buffers keep their positions.
    if (device.running) {
      for (SoundBuffer* b : device.buffers) {
        if (b->playing) MixBuffer(*b, device.listener, f.rate, acc, n);
      }
    }
    for (uint32_t i = 0; i < n; ++i) {
      int32_t l = std::clamp(acc[2 * i], -32768, 32767);
      int32_t r = std::clamp(acc[2 * i + 1], -32768, 32767);
      uint8_t* o = out + static_cast<size_t>(i) * outFrameBytes;
      if (f.channels == 1) {
        l = (l + r) / 2;
        r = l;
      }
      for (uint32_t c = 0; c < f.channels; ++c) {
        int32_t s = c == 0 ? l : r;
        if (f.bits == 8) {
          o[c] = static_cast<uint8_t>((s >> 8) + 128);
        } else {
          o[2 * c] = static_cast<uint8_t>(s & 0xFF);
          o[2 * c + 1] = static_cast<uint8_t>((s >> 8) & 0xFF);
        }
      }
    }
    out += static_cast<size_t>(n) * outFrameBytes;
    frames -= n;
  }
}

void WriteWaveHeader(std::FILE* file, const PcmFormat& format, uint32_t dataBytes) {
  uint8_t h[44];
  auto put32 = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) h[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  auto put16 = [&](int at, uint32_t v) {
    h[at] = static_cast<uint8_t>(v);
    h[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  uint32_t frameBytes = PcmFrameBytes(format);
  std::memcpy(h, "RIFF", 4);
  put32(4, 36 + dataBytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put32(16, 16);
  put16(20, 1);
  put16(22, format.channels);
  put32(24, format.rate);
  put32(28, format.rate * frameBytes);
  put16(32, frameBytes);
  put16(34, format.bits);
  std::memcpy(h + 36, "data", 4);
  put32(40, dataBytes);
  std::fwrite(h, 1, sizeof h, file);
}

}  // namespace platform
