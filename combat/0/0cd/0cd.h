// CD music without a drive: audio track n (n >= 2; track 1 is the data track)
// is the file "MUSIC\TRACKnn.FLAC" on the file layer's search path, and the
// disc has 1 + the consecutive track files from 02. The main thread queues
// requests in a ring of 100; a worker thread carries them out (decoding the
// tracks), retries failures and re-queues a repeating track when it ends.
// The decoded music plays through a streaming buffer of the sound layer,
// refilled on the main thread every tick (CdAudioUpdate).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int kCdRing = 100;

enum CdCommand : int32_t { CD_OPEN = 0, CD_PLAY = 2, CD_PLAY_REPEAT = 3, CD_STOP = 4 };

void CdAudioInit();
void CdAudioShutdown();
void CdAudioPlay(int32_t track, int32_t count, int32_t repeat);
void CdAudioStop();
void CdSetEnabled(int32_t on, int32_t initial);
void CdSetVolume(int32_t level);
// Main thread, every tick: hands the worker's results to the stream and keeps
// the stream filled.
void CdAudioUpdate();

// 16-bit PCM, interleaved when stereo.
struct CdPcm {
  uint32_t rate = 0;
  uint16_t channels = 0;
  std::vector<int16_t> samples;
};
// Decodes a FLAC file held in memory; false with `fault` on damage or a
// format the music cannot play (more than 2 channels, more than 16 bits).
bool FlacDecode(const std::vector<uint8_t>& bytes, CdPcm* pcm, std::string* fault);
// A FLAC file of those samples (lossless: FlacDecode gives them back).
std::vector<uint8_t> FlacEncode(const CdPcm& pcm);

// Test seams: run without the worker thread and step it by hand.
void CdSetWorkerless(bool on);
void CdWorkerStep();
// What a test looks at: the ring slot's fields, the playing record, whether
// the stream is playing.
struct CdRequestView {
  int32_t pending, command, retries, track, count;
};
CdRequestView CdRingSlot(int index);
int32_t CdPlayingTrack();
bool CdStreamPlaying();
int32_t CdStreamGain();  // the stream's volume in 1/100 dB
