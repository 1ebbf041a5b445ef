// The sound data the manager reads: WAVE images of synthesised samples
// (11,025 Hz, 16-bit, mono) and the aircraft sound set resource, read and
// written by the same code.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "audio/flsndmgr.h"

constexpr int kSynthRate = 11025;

// A WAVE image of 16-bit mono PCM.
std::vector<uint8_t> SoundWaveImage(const std::vector<int16_t>& pcm, int rate = kSynthRate);
// Generators; lengths in milliseconds, amplitudes 0..1.
std::vector<int16_t> SynthTone(double hz, int ms, double amplitude);
std::vector<int16_t> SynthSweep(double hz0, double hz1, int ms, double amplitude);
// Noise through a one-pole low pass at `band` Hz, from a fixed seed.
std::vector<int16_t> SynthNoise(int ms, double amplitude, double band, uint32_t seed);

// The sound set resource: a record laid out as AircraftSoundSetParse reads it.
std::vector<uint8_t> AircraftSoundSetWrite(const AircraftSoundSet& set);
