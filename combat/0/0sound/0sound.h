// zfk's digital sound over the platform sound service: the output format
// (11025 Hz 16-bit stereo), the volume table that maps levels 0..256 to
// attenuations, the table of 150 effect samples named by "SAMPLES\SFX.DSC",
// the effect voices the sound effects drive, speech samples played once and
// looping music buffers. Samples are WAV files in "SAMPLES\".
//
// Without a sound device (or after an error that switches sound off) every
// call returns at once; the program goes on silently.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/sound.h"

constexpr int kSoundTableSize = 150;
constexpr int kSfxVoices = 4;

// Voice flags.
constexpr int32_t kVoiceLooping = 1;
constexpr int32_t kVoiceStarted = 2;
constexpr int32_t kVoiceOffset = 4;
constexpr int32_t kVoiceSpeech = 8;

// Results the layer reports ("Sound - Error. %s line %d" boxes).
enum SoundResult : int32_t {
  DS_OK = 0,
  DSERR_ALLOCATED,
  DSERR_ALREADYINITIALIZED,
  DSERR_BADFORMAT,
  DSERR_BUFFERLOST,
  DSERR_CONTROLUNAVAIL,
  DSERR_GENERIC,
  DSERR_INVALIDCALL,
  DSERR_INVALIDPARAM,
  DSERR_NOAGGREGATION,
  DSERR_NODRIVER,
  DSERR_OUTOFMEMORY,
  DSERR_PRIOLEVELNEEDED,
  DSERR_UNINITIALIZED,
  DSERR_UNSUPPORTED,
};

// The 18-byte PCM description of a WAV file's "fmt " chunk.
struct WaveFormat {
  uint16_t formatTag = 0;
  uint16_t channels = 0;
  uint32_t samplesPerSec = 0;
  uint32_t avgBytesPerSec = 0;
  uint16_t blockAlign = 0;
  uint16_t bitsPerSample = 0;
  uint16_t extraSize = 0;
};

// A walked WAV file: its format and where its samples lie in the bytes given.
struct WavInfo {
  WaveFormat format;
  size_t dataOffset = 0;
  uint32_t dataSize = 0;
};
// Walks a RIFF WAVE file held in memory. False with `fault` set when it is not
// a RIFF WAVE file, a chunk runs past the end, or there is no PCM "fmt " and
// "data" chunk the mixer can play.
bool WavParse(const uint8_t* bytes, size_t size, WavInfo* info, std::string* fault);
// A RIFF WAVE file of 16-bit PCM samples (interleaved when stereo), read back
// by WavParse to the same format and samples.
std::vector<uint8_t> WavBytes(uint32_t rate, uint16_t channels, const std::vector<int16_t>& samples);

struct SoundTableEntry {
  WaveFormat format;
  platform::SoundBuffer* buffer = nullptr;
  uint32_t dataSize = 0;
  char name[9] = {};
};

struct SfxVoice {
  int32_t index = -1;  // sound-table index, -1 none
  int32_t pitch = 256;
  int32_t volume = 0;
  int32_t flags = 0;
  int32_t currentVolume = 0;  // 0..256, set by the owner each tick
  int32_t pan = 0;            // -256 left .. 256 right
  int32_t offset[3] = {};
  platform::SoundBuffer* buffer = nullptr;
};

struct SpeechSample {
  char name[64] = {};  // a phrase keyword: the file "SAMPLES\<name>.WAV"
  std::vector<uint8_t> data;
  uint32_t dataSize = 0;
  WaveFormat format;
  platform::SoundBuffer* buffer = nullptr;
};

struct MusicBuffer {
  char name[16] = {};
  uint32_t dataSize = 0;
  uint32_t bytesPerSec = 0;
  platform::SoundBuffer* buffer = nullptr;
};

// The mixer state the root task brings up before the sound: the platform mixes
// in software, so there is nothing to ask or keep.
void SoundMixerStateInit();
void SoundMixerStateRelease();

void SoundInit();
void SoundRelease();
bool SoundIsInitialised();
bool SoundHasFailed();
// Initialised, not failed: the calls below do something.
bool SoundWorking();
platform::SoundDevice* SoundDevice();

// Shows the box for the results that have one; returns the result.
SoundResult SoundReportError(SoundResult result, const char* source, int line);

const SoundTableEntry* SoundTableGet(int32_t index);  // null unless it has a buffer
int32_t SoundAttenuation(int32_t level);
// Entry i of the volume table (built the same with or without a device).
int32_t SoundVolumeTable(int32_t level);

bool SpeechLoad(SpeechSample* sample);
void SpeechPlay(SpeechSample* sample, int32_t level);
bool SpeechPoll(SpeechSample* sample, int32_t level);
void SpeechFree(SpeechSample* sample);

void SoundBufferLoad(MusicBuffer* music);
void SoundBufferPlay(MusicBuffer* music);
uint32_t SoundBufferPosition(MusicBuffer* music);
void SoundBufferStop(MusicBuffer* music);
void SoundBufferRelease(MusicBuffer* music);

void SoundSetMute(int32_t on);
void SoundSetReverseStereo(int32_t on);
void SoundSetEffectsOn(int32_t on);
void SoundSetSpeechOn(int32_t on);
void SoundSetMusicOn(int32_t on);
void SoundSetEffectsVolume(int32_t level);
void SoundSetSpeechVolume(int32_t level);
void SoundSetMusicVolume(int32_t level);
int32_t SoundGetMute();
int32_t SoundGetReverseStereo();
int32_t SoundGetEffectsOn();
int32_t SoundGetSpeechOn();
int32_t SoundGetMusicOn();
int32_t SoundGetEffectsVolume();
int32_t SoundGetSpeechVolume();
int32_t SoundGetMusicVolume();

// Effect voices (the sound effects' instances). `elapsed` is the instance's
// seconds since its start, which places a looping voice that becomes audible.
bool SfxResolveVoices(SfxVoice* voices, int32_t count);
void SfxApplyVoices(SfxVoice* voices, int32_t count, double elapsed);
bool SfxVoicePlaying(SfxVoice* voice);
void SfxReleaseVoices(SfxVoice* voices, int32_t count);

// The effect ids' names, as the definition script uses them (two names share id 10).
struct SfxIdName {
  const char* name;
  int32_t id;
};
extern const SfxIdName kSfxIdNames[];
extern const int kSfxIdNameCount;

// The text of the last box shown, empty when none. For tests.
const std::string& SoundLastBox();
