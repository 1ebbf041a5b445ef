/*
 * Builds sound data in memory: generated PCM samples, WAVE images around such samples, and the
 * binary sound set record of an aircraft. The generators turn milliseconds into a frame count and
 * pass each value through one rounding and clamping step. The Put helpers append little-endian
 * values to a growing byte vector, and the Le helpers read them back at fixed offsets. Writer and
 * parser share a layout that no common table describes, so a field added, moved or resized in one
 * needs the same change in the other.
 */
#include "audio/sndsynth.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
void Put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, static_cast<uint16_t>(v));
  Put16(b, static_cast<uint16_t>(v >> 16));
}
void PutF(std::vector<uint8_t>& b, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  Put32(b, u);
}
void PutPair(std::vector<uint8_t>& b, const int16_t p[2]) {
  Put16(b, static_cast<uint16_t>(p[0]));
  Put16(b, static_cast<uint16_t>(p[1]));
}
// Full scale is 32767 on both sides: 1.0 gives 32767 and -1.0 gives -32767, while -32768 takes
// input beyond -1. The clamp comes before the cast because converting an out-of-range double to
// int16_t is undefined.
int16_t Sample(double v) {
  double s = std::round(v * 32767.0);
  if (s > 32767.0) s = 32767.0;
  if (s < -32768.0) s = -32768.0;
  return static_cast<int16_t>(s);
}
// Widened to 64 bits because ms * 11025 leaves the int range above 194,783 ms. The division drops
// a part frame, so 100 ms gives 1102 frames. ms must not be negative, as the result is unsigned.
size_t Frames(int ms) { return static_cast<size_t>(static_cast<int64_t>(ms) * kSynthRate / 1000); }
}  // namespace

std::vector<uint8_t> SoundWaveImage(const std::vector<int16_t>& pcm, int rate) {
  std::vector<uint8_t> b;
  auto data = static_cast<uint32_t>(pcm.size() * 2);
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size leaves out the first 8 of the 44 header bytes, hence 36. 1000 samples make 2000
  // data bytes, 2036 here and an image of 2044 bytes.
  Put32(b, 36 + data);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  Put32(b, 16);
  Put16(b, 1);
  Put16(b, 1);
  Put32(b, static_cast<uint32_t>(rate));
  Put32(b, static_cast<uint32_t>(rate) * 2);
  Put16(b, 2);
  Put16(b, 16);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  Put32(b, data);
  for (int16_t s : pcm) Put16(b, static_cast<uint16_t>(s));
  return b;
}

std::vector<int16_t> SynthTone(double hz, int ms, double amplitude) {
  std::vector<int16_t> out(Frames(ms));
  for (size_t i = 0; i < out.size(); ++i) out[i] = Sample(amplitude * std::sin(2.0 * M_PI * hz * double(i) / kSynthRate));
  return out;
}

// The phase is summed step by step because the frequency changes; putting the current frequency
// into sin(2 * pi * f * t) would bend the pitch away from the intended line. It advances before
// each sample is taken, so the first one is already a step into the wave.
std::vector<int16_t> SynthSweep(double hz0, double hz1, int ms, double amplitude) {
  std::vector<int16_t> out(Frames(ms));
  double phase = 0.0;
  for (size_t i = 0; i < out.size(); ++i) {
    // Runs from 0 to exactly 1 at the last frame; a single frame would divide 0 by 0.
    double t = out.size() > 1 ? double(i) / double(out.size() - 1) : 0.0;
    phase += 2.0 * M_PI * (hz0 + (hz1 - hz0) * t) / kSynthRate;
    out[i] = Sample(amplitude * std::sin(phase));
  }
  return out;
}

std::vector<int16_t> SynthNoise(int ms, double amplitude, double band, uint32_t seed) {
  std::vector<int16_t> out(Frames(ms));
  // The low pass coefficient: a band of 1000 Hz gives 1 - exp(-0.57), about 0.43, so y moves 43%
  // of the way to each new white value.
  double a = 1.0 - std::exp(-2.0 * M_PI * band / kSynthRate);
  double y = 0.0;
  uint32_t x = seed ? seed : 1;
  for (size_t i = 0; i < out.size(); ++i) {
    x = x * 1103515245u + 12345u;
    // Takes the middle bits of the generator, whose lowest bits repeat after short periods, and
    // maps 0..65535 onto -1 to just under 1.
    double white = double((x >> 8) & 0xFFFF) / 32768.0 - 1.0;
    y += a * (white - y);
    // The filter weakens the signal, so it is raised threefold and then clipped to keep the peak
    // within the amplitude.
    out[i] = Sample(amplitude * std::min(1.0, std::max(-1.0, y * 3.0)));
  }
  return out;
}

// The head takes 28 bytes; marker and engine block bring it to 128 for kind 1 and 124 for kind 2.
// An optional step pair adds 8 and the tail 10, so a kind 1 record with a step pair is 146 bytes
// long.
std::vector<uint8_t> AircraftSoundSetWrite(const AircraftSoundSet& s) {
  std::vector<uint8_t> b;
  PutF(b, s.viewAttenuation[0]);
  PutF(b, s.viewAttenuation[1]);
  // Written as raw bits, without conversion: PlayerWindSound reads the first of these as an
  // integer volume and the next three as floats.
  for (uint32_t r : s.reserved) Put32(b, r);
  if (s.engineKind == 1) {
    Put32(b, static_cast<uint32_t>(-2));
    PutF(b, s.startSpeed);
    PutF(b, s.startShortening);
    PutF(b, s.windDownLength);
    PutF(b, s.runThreshold1);
    PutF(b, s.pitchA);
    PutF(b, s.pitchB);
    PutPair(b, s.runB1);
    PutPair(b, s.runB1Alt);
    PutF(b, s.bFadeStart);
    PutF(b, s.bFadeEnd);
    PutF(b, s.bReference);
    Put32(b, static_cast<uint32_t>(s.bVolume1));
    Put32(b, static_cast<uint32_t>(s.bVolume2));
    PutPair(b, s.runA);
    PutPair(b, s.runAAlt);
    PutF(b, s.aFadeStart);
    PutF(b, s.aFadeEnd);
    PutF(b, s.aReference);
    Put32(b, static_cast<uint32_t>(s.aVolume1));
    Put32(b, static_cast<uint32_t>(s.aVolume2));
    PutPair(b, s.start1);
    Put32(b, static_cast<uint32_t>(s.startVolume1));
    PutPair(b, s.windDown1);
    Put32(b, static_cast<uint32_t>(s.windDownVolume1));
  } else if (s.engineKind == 2) {
    Put32(b, static_cast<uint32_t>(-1));
    PutF(b, s.startSpeed);
    PutF(b, s.startShortening);
    PutF(b, s.windDownLength);
    PutF(b, s.runThreshold1);
    PutF(b, s.runThreshold2);
    PutF(b, s.pitchB);
    PutPair(b, s.runB1);
    PutPair(b, s.runB1Alt);
    PutPair(b, s.runB2);
    PutPair(b, s.runB2Alt);
    PutF(b, s.bFadeStart);
    PutF(b, s.bFadeEnd);
    PutF(b, s.bReference);
    Put32(b, static_cast<uint32_t>(s.bVolume1));
    Put32(b, static_cast<uint32_t>(s.bVolume2));
    PutPair(b, s.start1);
    Put32(b, static_cast<uint32_t>(s.startVolume1));
    PutPair(b, s.start2);
    Put32(b, static_cast<uint32_t>(s.startVolume2));
    PutPair(b, s.windDown1);
    Put32(b, static_cast<uint32_t>(s.windDownVolume1));
    PutPair(b, s.windDown2);
    Put32(b, static_cast<uint32_t>(s.windDownVolume2));
  }
  // Without an engine block the tail begins at the marker's place.
  if (s.hasStepPair) {
    Put32(b, static_cast<uint32_t>(-5));
    PutPair(b, s.stepPair);
  }
  PutPair(b, s.motion);
  Put32(b, static_cast<uint32_t>(s.motionVolume));
  Put16(b, static_cast<uint16_t>(s.partLoop));
  return b;
}

namespace {
int16_t Le16(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }
int32_t Le32(const uint8_t* p) {
  // Each byte is widened to unsigned before the shift, since a top byte of 0x80 or more would not
  // fit a signed int when moved up by 24.
  return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}
float LeF(const uint8_t* p) {
  uint32_t u = static_cast<uint32_t>(Le32(p));
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
}  // namespace

// ---- the aircraft sound set ----

bool AircraftSoundSetParse(const uint8_t* d, uint32_t size, AircraftSoundSet* s, const char** error) {
  *s = AircraftSoundSet{};
  // The marker at offset 28 is read before the kind of record is known, hence 32 bytes. A later
  // failure leaves the fields read so far in the set, so the return value decides whether it may
  // be used. The set's aircraft pointer is not part of the record and has to be assigned after
  // parsing.
  if (size < 32) {
    *error = "shorter than its 32-byte head";
    return false;
  }
  s->viewAttenuation[0] = LeF(d);
  s->viewAttenuation[1] = LeF(d + 4);
  for (int i = 0; i < 5; ++i) s->reserved[i] = static_cast<uint32_t>(Le32(d + 8 + 4 * i));
  // A value other than -2 or -1 means there is no engine block: the word already belongs to the
  // step pair or the tail, and so tail starts at 28, not 32.
  int32_t marker = Le32(d + 28);
  uint32_t tail = 28;
  auto pair = [&](int16_t* to, uint32_t at) {
    to[0] = Le16(d + at);
    to[1] = Le16(d + at + 2);
  };
  if (marker == -2) {
    if (size < 128) {
      *error = "shorter than its engine block";
      return false;
    }
    s->engineKind = 1;
    s->startSpeed = LeF(d + 32);
    s->startShortening = LeF(d + 36);
    s->windDownLength = LeF(d + 40);
    s->runThreshold1 = LeF(d + 44);
    s->pitchA = LeF(d + 48);
    s->pitchB = LeF(d + 52);
    pair(s->runB1, 56);
    pair(s->runB1Alt, 60);
    s->bFadeStart = LeF(d + 64);
    s->bFadeEnd = LeF(d + 68);
    s->bReference = LeF(d + 72);
    s->bVolume1 = Le32(d + 76);
    s->bVolume2 = Le32(d + 80);
    pair(s->runA, 84);
    pair(s->runAAlt, 88);
    s->aFadeStart = LeF(d + 92);
    s->aFadeEnd = LeF(d + 96);
    s->aReference = LeF(d + 100);
    s->aVolume1 = Le32(d + 104);
    s->aVolume2 = Le32(d + 108);
    pair(s->start1, 112);
    s->startVolume1 = Le32(d + 116);
    pair(s->windDown1, 120);
    s->windDownVolume1 = Le32(d + 124);
    tail = 128;
  } else if (marker == -1) {
    if (size < 124) {
      *error = "shorter than its engine block";
      return false;
    }
    s->engineKind = 2;
    s->startSpeed = LeF(d + 32);
    s->startShortening = LeF(d + 36);
    s->windDownLength = LeF(d + 40);
    s->runThreshold1 = LeF(d + 44);
    s->runThreshold2 = LeF(d + 48);
    s->pitchB = LeF(d + 52);
    pair(s->runB1, 56);
    pair(s->runB1Alt, 60);
    pair(s->runB2, 64);
    pair(s->runB2Alt, 68);
    s->bFadeStart = LeF(d + 72);
    s->bFadeEnd = LeF(d + 76);
    s->bReference = LeF(d + 80);
    s->bVolume1 = Le32(d + 84);
    s->bVolume2 = Le32(d + 88);
    pair(s->start1, 92);
    s->startVolume1 = Le32(d + 96);
    pair(s->start2, 100);
    s->startVolume2 = Le32(d + 104);
    pair(s->windDown1, 108);
    s->windDownVolume1 = Le32(d + 112);
    pair(s->windDown2, 116);
    s->windDownVolume2 = Le32(d + 120);
    tail = 124;
  }
  // With a kind 1 block the marker is looked for at 128, the pair is read at 132 and the tail then
  // starts at 136. The first size test keeps the marker read inside the data.
  if (size >= tail + 4 && Le32(d + tail) == -5) {
    if (size < tail + 8) {
      *error = "shorter than its step pair";
      return false;
    }
    s->hasStepPair = 1;
    pair(s->stepPair, tail + 4);
    tail += 8;
  }
  // Two sound ids, a 32-bit volume and a 16-bit value make 10 bytes. The shortest record is thus
  // 38 bytes, although the head test lets 32 through; bytes after the tail are ignored.
  if (size < tail + 10) {
    *error = "shorter than its tail";
    return false;
  }
  s->motion[0] = Le16(d + tail);
  s->motion[1] = Le16(d + tail + 2);
  s->motionVolume = Le32(d + tail + 4);
  s->partLoop = Le16(d + tail + 8);
  return true;
}

