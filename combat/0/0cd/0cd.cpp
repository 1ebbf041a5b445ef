/*
 * Plays music tracks from FLAC files in the manner of a CD drive. Callers put commands into a
 * ring; a worker thread takes them in order, decodes the tracks a play asks for and posts the
 * samples back. CdAudioUpdate, on the main thread, writes out the trace lines, starts or stops the
 * stream as the posts say and keeps its buffer filled, so it has to be called regularly while
 * music plays. CdAudioInit must come before any play or stop, as both are ignored until the open
 * command has been carried out.
 */
#include "0cd/0cd.h"

#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>

#include "0file/0file.h"
#include "0sound/0sound.h"
#include "0trace/0trace.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/sound.h"

namespace {

// Request fields are written before the pending flag is set (release) and read
// only after it was seen set (acquire), so the ring needs no lock.
struct Request {
  std::atomic<int32_t> pending{0};
  int32_t inProgress = 0, command = 0, retries = 0, track = 0, count = 0;
};

// A message from the worker to the main thread: either stop the stream, or replace it with these
// samples.
struct Post {
  bool stop = false;
  CdPcm pcm;
};

struct Cd {
  Request ring[kCdRing];
  std::atomic<int32_t> readIndex{0}, writeIndex{0};
  std::atomic<bool> opened{false}, enabled{false}, shutdown{false}, started{false};
  // The playing record, written by the worker, read by CdSetEnabled.
  std::atomic<int32_t> playTrack{0}, playCount{0}, playRepeat{0};
  // The current repeating play (worker only).
  bool haveRepeat = false;
  int32_t repeatTrack = 0, repeatCount = 0;
  std::vector<std::string> trackPaths;  // tracks 2.. as host paths, fixed at init
  // The stream has ended or was stopped: the drive's "stopped" mode.
  std::atomic<bool> streamStopped{true};
  bool workerless = false;

  std::thread worker;
  std::mutex lock;  // guards the members below
  std::condition_variable wake;
  bool woken = false;
  std::deque<Post> posts;
  std::vector<std::string> traces;

  // The stream (main thread only).
  platform::SoundBuffer* stream = nullptr;
  CdPcm source;
  uint32_t streamBytes = 0, lastPlay = 0;
  // Byte counts from the start of the stream, not offsets in the buffer; the offset is the count
  // modulo streamBytes. After a successful StreamWrite, written is exactly streamBytes ahead of
  // played.
  uint64_t played = 0, written = 0, totalBytes = 0;
  int32_t level = 255;
};

Cd g_cd;

const char* CommandName(int32_t c) {
  switch (c) {
    case CD_OPEN: return "open";
    case CD_PLAY: return "play";
    case CD_PLAY_REPEAT: return "play-repeat";
    case CD_STOP: return "stop";
  }
  return "?";
}

// Lines of the trace are written on the main thread (CdAudioUpdate), in order.
void Trace(const std::string& line) {
  // Takes the lock itself, and the mutex is not recursive, so no caller may hold it already.
  std::lock_guard<std::mutex> l(g_cd.lock);
  g_cd.traces.push_back(line);
}

std::string Describe(int32_t command, int32_t track, int32_t count) {
  char text[80];
  if (command == CD_PLAY || command == CD_PLAY_REPEAT)
    std::snprintf(text, sizeof text, "%s track %d count %d", CommandName(command), track, count);
  else
    std::snprintf(text, sizeof text, "%s", CommandName(command));
  return text;
}

// The main thread queues commands and so does the worker, when it repeats a play. The
// compare-exchange gives each caller its own slot; on failure it reloads w, so the next try starts
// from the current index.
void Queue(int32_t command, int32_t track, int32_t count) {
  int32_t w = g_cd.writeIndex.load();
  while (!g_cd.writeIndex.compare_exchange_weak(w, (w + 1) % kCdRing)) {
  }
  Request& r = g_cd.ring[w];
  if (r.pending.load(std::memory_order_acquire)) {
    Trace("lost " + Describe(command, track, count));
    return;
  }
  r.inProgress = 0;
  r.command = command;
  r.retries = 0;
  r.track = track;
  r.count = count;
  r.pending.store(1, std::memory_order_release);
  Trace("queued " + Describe(command, track, count));
  {
    std::lock_guard<std::mutex> l(g_cd.lock);
    // Set under the lock, so the worker cannot test the condition, miss this change and then go to
    // sleep.
    g_cd.woken = true;
  }
  g_cd.wake.notify_all();
}

void PostToMain(Post post) {
  std::lock_guard<std::mutex> l(g_cd.lock);
  // The flag is cleared when the samples are posted, not when the main thread starts them.
  // Otherwise the worker could still see a stopped drive in between and queue the repeating play
  // again.
  g_cd.streamStopped = post.stop;
  g_cd.posts.push_back(std::move(post));
}

bool ReadTrack(const std::string& path, CdPcm* pcm, std::string* fault) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *fault = "cannot be read";
    return false;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  return FlacDecode(bytes, pcm, fault);
}

bool Play(const Request& r, std::string* why) {
  // Track 1 counts as the data track and has no file, so two music files make three tracks.
  const int32_t tracks = 1 + int32_t(g_cd.trackPaths.size());
  if (r.track < 1 || r.track > tracks) {
    *why = "Invalid track";
    return false;
  }
  int32_t count = r.count;
  // A range that runs past the last track plays to the end of the disc. (Only
  // past it: a range ending at the last track's start is the tracks before it.)
  if (r.track + count > tracks) count = 0;
  if (r.track == 1) {
    *why = "Can't play data track";
    return false;
  }
  // Count is 0 here when the range ran past the end. With 5 tracks, track 3 count 2 ends at 4,
  // while track 3 count 9 ends at 5.
  const int32_t last = count == 0 ? tracks : r.track + count - 1;
  Post post;
  for (int32_t t = r.track; t <= last; ++t) {
    CdPcm pcm;
    std::string fault;
    // The list begins with track 2, hence the offset.
    const std::string& path = g_cd.trackPaths[size_t(t - 2)];
    if (!ReadTrack(path, &pcm, &fault)) {
      *why = "track " + std::to_string(t) + ": " + fault;
      return false;
    }
    // The range is joined into one run of samples for a single stream, which has one rate and one
    // channel count. The first track sets them and the others must match.
    if (t == r.track) {
      post.pcm.rate = pcm.rate;
      post.pcm.channels = pcm.channels;
    } else if (pcm.rate != post.pcm.rate || pcm.channels != post.pcm.channels) {
      *why = "track " + std::to_string(t) + ": not in the format of track " + std::to_string(r.track);
      return false;
    }
    post.pcm.samples.insert(post.pcm.samples.end(), pcm.samples.begin(), pcm.samples.end());
  }
  PostToMain(std::move(post));
  g_cd.playTrack = r.track;
  // The count is kept as requested, not as cut to the disc, so a repeat goes through the same
  // range check again.
  g_cd.playCount = r.count;
  g_cd.playRepeat = r.command == CD_PLAY_REPEAT;
  g_cd.haveRepeat = r.command == CD_PLAY_REPEAT;
  g_cd.repeatTrack = r.track;
  g_cd.repeatCount = r.count;
  return true;
}

bool Carry(Request& r, std::string* why) {
  switch (r.command) {
    case CD_OPEN:
      if (!g_cd.shutdown) {
        g_cd.enabled = true;
        g_cd.opened = true;
        // Taking the lock after setting opened means that CdAudioInit has either seen the flag or
        // is already waiting, so the wake-up is not lost.
        std::lock_guard<std::mutex> l(g_cd.lock);
        g_cd.wake.notify_all();
      }
      return true;
    case CD_PLAY:
    case CD_PLAY_REPEAT:
      return Play(r, why);
    case CD_STOP:
      if (g_cd.opened) PostToMain(Post{true, {}});
      g_cd.playTrack = g_cd.playCount = g_cd.playRepeat = 0;
      // The stop post marks the drive as stopped, which would restart a repeating play if this
      // stayed set.
      g_cd.haveRepeat = false;
      return true;
  }
  *why = "unknown command";
  return false;
}

void Worker() {
  while (!g_cd.shutdown) {
    CdWorkerStep();
    // Goes straight on while the next slot is filled. This also means that a failed request is
    // tried again without a pause.
    if (g_cd.ring[g_cd.readIndex].pending.load(std::memory_order_acquire)) continue;
    std::unique_lock<std::mutex> l(g_cd.lock);
    // The end of a stream sets streamStopped without a wake-up, so the timeout is what lets a
    // repeating play notice it, within about half a second.
    g_cd.wake.wait_for(l, std::chrono::milliseconds(500), [] { return g_cd.woken || g_cd.shutdown; });
    g_cd.woken = false;
  }
}

// Turns a level of 0 to 255 into hundredths of a decibel: 255 gives 0, 128 gives -598 and 1 gives
// about -4813. Zero has no logarithm and takes the floor value.
int32_t GainOf(int32_t level) {
  if (level <= 0) return -10000;
  return std::max(-10000, int32_t(2000.0 * std::log10(level / 255.0)));
}

void StreamStop() {
  if (g_cd.stream && SoundDevice()) platform::SoundBufferRelease(g_cd.stream);
  g_cd.stream = nullptr;
  g_cd.source = CdPcm{};
}

// Writes from the absolute position `written` up to one buffer ahead of what was played.
void StreamWrite() {
  // Just the part played since the last write is free. At the start both counts are 0 and the
  // whole buffer is filled; later, if 4000 more bytes have been played, 4000 are written.
  const uint64_t ahead = g_cd.played + g_cd.streamBytes - g_cd.written;
  if (ahead == 0) return;
  platform::SoundLock lock;
  if (!platform::SoundBufferLock(g_cd.stream, uint32_t(g_cd.written % g_cd.streamBytes), uint32_t(ahead), &lock))
    return;
  const auto* src = reinterpret_cast<const uint8_t*>(g_cd.source.samples.data());
  // Advances written as it goes, so the second part, after the buffer wraps, carries on where the
  // first ended. Past the last sample it writes silence, which covers the old data until the end
  // is noticed.
  auto copy = [&](uint8_t* to, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i, ++g_cd.written)
      to[i] = g_cd.written < g_cd.totalBytes ? src[g_cd.written] : 0;
  };
  copy(lock.part1, lock.bytes1);
  if (lock.part2) copy(lock.part2, lock.bytes2);
  platform::SoundBufferUnlock(g_cd.stream, lock);
}

void StreamStart(CdPcm pcm) {
  StreamStop();
  platform::SoundDevice* device = SoundDevice();
  // Without sound the music "plays" silently: the drive never reports a stop.
  if (!device || pcm.samples.empty()) return;
  platform::SoundBufferDesc desc;
  desc.format = platform::PcmFormat{pcm.rate, 16, pcm.channels};
  // Two seconds: a slow tick never lets the mix catch up with the writes.
  desc.bytes = pcm.rate * pcm.channels * 2 * 2;
  g_cd.stream = platform::SoundBufferCreate(device, desc);
  if (!g_cd.stream) return;
  g_cd.source = std::move(pcm);
  g_cd.streamBytes = desc.bytes;
  g_cd.totalBytes = g_cd.source.samples.size() * 2;
  g_cd.played = g_cd.written = 0;
  g_cd.lastPlay = 0;
  StreamWrite();
  platform::SoundBufferSetVolume(g_cd.stream, GainOf(g_cd.level));
  platform::SoundBufferPlay(g_cd.stream, true);
}

void StreamFeed() {
  if (!g_cd.stream) return;
  // Closing the sound device freed the stream's buffer with the others (the
  // shutdown releases sound before the CD): forget it, touch nothing.
  if (!SoundDevice()) {
    StreamStop();
    return;
  }
  uint32_t play = 0, write = 0;
  platform::SoundBufferGetCursors(g_cd.stream, &play, &write);
  // The cursor wraps with the buffer. With 352800 bytes, a move from 350000 to 1000 counts as 3800
  // played. A full turn between two updates would not be counted, so updates must come more often
  // than the buffer lasts.
  g_cd.played += (play + g_cd.streamBytes - g_cd.lastPlay) % g_cd.streamBytes;
  g_cd.lastPlay = play;
  // The end is judged by what was played, not by what was written, so the last buffered samples
  // are still heard.
  if (g_cd.played >= g_cd.totalBytes) {
    StreamStop();
    g_cd.streamStopped = true;
    return;
  }
  StreamWrite();
}

// ---- FLAC ----------------------------------------------------------------------

struct DecodeState {
  const std::vector<uint8_t>* bytes;
  size_t at = 0;
  CdPcm* pcm;
  std::string fault;
};

FLAC__StreamDecoderReadStatus ReadBytes(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                        void* data) {
  auto* s = static_cast<DecodeState*>(data);
  // On entry *bytes is the room in the decoder's buffer; on return it must hold the number of
  // bytes supplied.
  const size_t n = std::min(*bytes, s->bytes->size() - s->at);
  if (n == 0) {
    *bytes = 0;
    return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
  }
  std::memcpy(buffer, s->bytes->data() + s->at, n);
  s->at += n;
  *bytes = n;
  return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderWriteStatus WriteFrame(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                          const FLAC__int32* const buffer[], void* data) {
  auto* s = static_cast<DecodeState*>(data);
  const unsigned channels = frame->header.channels, bits = frame->header.bits_per_sample;
  if (channels < 1 || channels > 2 || (bits != 8 && bits != 16)) {
    s->fault = "a format the music cannot play (" + std::to_string(channels) + " channels, " +
               std::to_string(bits) + " bits)";
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  // Zero channels means that no frame has been seen yet, so this one fixes the format for the
  // file.
  if (s->pcm->channels == 0) {
    s->pcm->channels = uint16_t(channels);
    s->pcm->rate = frame->header.sample_rate;
  } else if (s->pcm->channels != channels || s->pcm->rate != frame->header.sample_rate) {
    s->fault = "the format changes within the file";
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  // The decoder hands over one array per channel, while CdPcm holds the channels interleaved.
  // Samples of 8 bits are scaled to 16, so 100 becomes 25600.
  for (unsigned i = 0; i < frame->header.blocksize; ++i)
    for (unsigned c = 0; c < channels; ++c)
      s->pcm->samples.push_back(int16_t(bits == 8 ? buffer[c][i] * 256 : buffer[c][i]));
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void DecodeError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* data) {
  auto* s = static_cast<DecodeState*>(data);
  // Keeps the first fault, since later ones often just follow from it.
  if (s->fault.empty()) s->fault = std::string("damaged (") + FLAC__StreamDecoderErrorStatusString[status] + ")";
}

FLAC__StreamEncoderWriteStatus EncodeWrite(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes,
                                           uint32_t, uint32_t, void* data) {
  auto* out = static_cast<std::vector<uint8_t>*>(data);
  out->insert(out->end(), buffer, buffer + bytes);
  return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

}  // namespace

bool FlacDecode(const std::vector<uint8_t>& bytes, CdPcm* pcm, std::string* fault) {
  *pcm = CdPcm{};
  DecodeState s{&bytes, 0, pcm, {}};
  FLAC__StreamDecoder* d = FLAC__stream_decoder_new();
  if (!d) {
    *fault = "out of memory";
    return false;
  }
  bool ok = FLAC__stream_decoder_init_stream(d, &ReadBytes, nullptr, nullptr, nullptr, nullptr, &WriteFrame,
                                             nullptr, &DecodeError, &s) == FLAC__STREAM_DECODER_INIT_STATUS_OK;
  if (!ok) s.fault = "the decoder does not start";
  if (ok) ok = FLAC__stream_decoder_process_until_end_of_stream(d) != 0;
  // Read before the decoder is deleted, because the message below still needs it.
  const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(d);
  FLAC__stream_decoder_delete(d);
  // The decoder can find its place again after damage and reach the end normally, so a recorded
  // fault fails the file even when the other two checks pass.
  if (!s.fault.empty() || !ok || state != FLAC__STREAM_DECODER_END_OF_STREAM) {
    *fault = !s.fault.empty() ? s.fault : std::string("not a FLAC file (") + FLAC__StreamDecoderStateString[state] + ")";
    *pcm = CdPcm{};
    return false;
  }
  if (pcm->samples.empty()) {
    *fault = "no samples";
    return false;
  }
  return true;
}

// Encodes 16-bit samples in memory, and returns an empty vector if the encoder cannot be created.
// The samples are widened first because the library takes 32-bit integers.
std::vector<uint8_t> FlacEncode(const CdPcm& pcm) {
  std::vector<uint8_t> out;
  FLAC__StreamEncoder* e = FLAC__stream_encoder_new();
  if (!e) return out;
  // The library counts samples per channel: 88200 stereo values are 44100 frames.
  const uint32_t frames = pcm.channels ? uint32_t(pcm.samples.size() / pcm.channels) : 0;
  FLAC__stream_encoder_set_channels(e, pcm.channels);
  FLAC__stream_encoder_set_bits_per_sample(e, 16);
  FLAC__stream_encoder_set_sample_rate(e, pcm.rate);
  FLAC__stream_encoder_set_compression_level(e, 5);
  FLAC__stream_encoder_set_total_samples_estimate(e, frames);
  if (FLAC__stream_encoder_init_stream(e, &EncodeWrite, nullptr, nullptr, nullptr, &out) ==
      FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
    std::vector<FLAC__int32> wide(pcm.samples.begin(), pcm.samples.end());
    FLAC__stream_encoder_process_interleaved(e, wide.data(), frames);
    // Flushes the last, partly filled block, so it must come before out is returned.
    FLAC__stream_encoder_finish(e);
  }
  FLAC__stream_encoder_delete(e);
  return out;
}

// ---- The worker ------------------------------------------------------------------

void CdWorkerStep() {
  const int32_t read = g_cd.readIndex;
  Request& r = g_cd.ring[read];
  if (!r.pending.load(std::memory_order_acquire)) {
    if (g_cd.haveRepeat && g_cd.streamStopped) CdAudioPlay(g_cd.repeatTrack, g_cd.repeatCount, 1);
    return;
  }
  r.inProgress = 1;
  std::string why;
  const bool ok = Carry(r, &why);
  // A failed request stays at the head of the ring, so later ones wait behind it and the order
  // holds. It is dropped after eleven tries, the first and ten more.
  if (!ok && r.retries < 10) {
    ++r.retries;
    r.inProgress = 0;
    return;
  }
  Trace((ok ? "done " : "dropped ") + Describe(r.command, r.track, r.count) + (ok ? "" : " (" + why + ")"));
  r.inProgress = r.command = r.retries = r.track = r.count = 0;
  // Clearing the flag hands the slot back to the callers, so the fields must be reset before it.
  r.pending.store(0, std::memory_order_release);
  g_cd.readIndex = (read + 1) % kCdRing;
}

// ---- The interface ---------------------------------------------------------------

// A program that ends through exit() (a fatal error) must not leave the worker
// running into the destruction of what it uses.
void StopWorkerAtExit() {
  // There is nothing to join in workerless mode or after a normal shutdown.
  if (!g_cd.worker.joinable()) return;
  {
    std::lock_guard<std::mutex> l(g_cd.lock);
    g_cd.shutdown = true;
  }
  g_cd.wake.notify_all();
  g_cd.worker.join();
}

void CdSetWorkerless(bool on) { g_cd.workerless = on; }

void CdAudioInit() {
  if (g_cd.started) return;
  g_cd.trackPaths.clear();
  for (int n = 2; n <= 99; ++n) {
    char name[24];  // room for any int: optimised, g++ does not see n's range
    std::snprintf(name, sizeof name, "TRACK%02d", n);
    std::string path;
    // The first missing number ends the disc: with files for 2, 3 and 5, just 2 and 3 are found.
    if (!FileFind(&path, "MUSIC\\", name, ".FLAC")) break;
    g_cd.trackPaths.push_back(platform::ResolvePath(path));
  }
  for (Request& r : g_cd.ring) {
    r.pending = 0;
    r.inProgress = r.command = r.retries = r.track = r.count = 0;
  }
  g_cd.readIndex = g_cd.writeIndex = 0;
  g_cd.opened = g_cd.shutdown = false;
  g_cd.playTrack = g_cd.playCount = g_cd.playRepeat = 0;
  g_cd.haveRepeat = false;
  g_cd.streamStopped = true;
  g_cd.started = true;
  Queue(CD_OPEN, 0, 0);
  if (g_cd.workerless) return;
  // A static, so that starting the music again after a shutdown does not register the handler
  // twice.
  static const bool registered = std::atexit(&StopWorkerAtExit) == 0;
  (void)registered;
  g_cd.worker = std::thread(&Worker);
  // Requests made right after start-up find the device open, so runs do not
  // depend on how soon the worker gets to it.
  std::unique_lock<std::mutex> l(g_cd.lock);
  // After five seconds the start goes on regardless, and plays are ignored until the device opens.
  g_cd.wake.wait_for(l, std::chrono::seconds(5), [] { return g_cd.opened.load(); });
}

void CdAudioShutdown() {
  if (!g_cd.started) return;
  {
    std::lock_guard<std::mutex> l(g_cd.lock);
    g_cd.shutdown = true;
  }
  g_cd.wake.notify_all();
  // The worker has to be gone before the rest is torn down, since it could still post samples. The
  // update below may even start a stream from a waiting post, which is why StreamStop follows it.
  if (g_cd.worker.joinable()) g_cd.worker.join();
  g_cd.opened = false;
  g_cd.started = false;
  CdAudioUpdate();  // the last trace lines
  StreamStop();
  std::lock_guard<std::mutex> l(g_cd.lock);
  g_cd.posts.clear();
}

void CdAudioPlay(int32_t track, int32_t count, int32_t repeat) {
  if (!track || !count || !g_cd.opened || !g_cd.enabled) return;
  Queue(repeat ? CD_PLAY_REPEAT : CD_PLAY, track, count);
}

void CdAudioStop() {
  if (g_cd.opened) Queue(CD_STOP, 0, 0);
}

void CdSetEnabled(int32_t on, int32_t initial) {
  const bool want = on != 0;
  // The first setting just records the choice and queues nothing.
  if (initial) {
    g_cd.enabled = want;
    return;
  }
  if (want == g_cd.enabled) return;
  g_cd.enabled = want;
  if (want && g_cd.playTrack) {
    CdAudioPlay(g_cd.playTrack, g_cd.playCount, g_cd.playRepeat);
  } else if (g_cd.opened) {
    Queue(CD_STOP, 0, 0);
  }
}

void CdSetVolume(int32_t level) {
  if (SoundGetMute()) level = 0;
  // The level is kept even when there is no stream, and StreamStart applies it to the next one.
  g_cd.level = std::clamp(level, 0, 255);
  if (g_cd.stream) platform::SoundBufferSetVolume(g_cd.stream, GainOf(g_cd.level));
}

void CdAudioUpdate() {
  // Under the virtual clock of headless runs a tick takes no real time, so the
  // worker finishes what is queued before the tick goes on: the music of such a
  // run does not depend on how fast the worker decodes.
  if (platform::VirtualClockActive() && g_cd.worker.joinable()) {
    // The wait is bounded at 5000 naps of a millisecond, so a stuck request cannot hang the run.
    for (int i = 0; i < 5000 && g_cd.ring[g_cd.readIndex].pending.load(std::memory_order_acquire); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::deque<Post> posts;
  std::vector<std::string> traces;
  {
    // Both queues are swapped out under the lock and handled after it is released, so the worker
    // is not held up while a stream starts.
    std::lock_guard<std::mutex> l(g_cd.lock);
    posts.swap(g_cd.posts);
    traces.swap(g_cd.traces);
  }
  for (const std::string& t : traces) GameTrace("cd", "%s", t.c_str());
  for (Post& p : posts) {
    if (p.stop)
      StreamStop();
    else
      StreamStart(std::move(p.pcm));
  }
  StreamFeed();
}

CdRequestView CdRingSlot(int index) {
  const Request& r = g_cd.ring[index % kCdRing];
  return CdRequestView{r.pending.load(), r.command, r.retries, r.track, r.count};
}
// The track of the last play carried out. It is cleared by a stop command but not when the stream
// runs out.
int32_t CdPlayingTrack() { return g_cd.playTrack; }
// False without a sound device, even while CdPlayingTrack names a track.
bool CdStreamPlaying() { return g_cd.stream != nullptr; }
int32_t CdStreamGain() { return g_cd.stream ? platform::SoundBufferVolume(g_cd.stream) : GainOf(g_cd.level); }
