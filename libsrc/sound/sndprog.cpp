/*
 * Turns lists of sound items into programs of 64-bit words and plays them into mixer samples.
 * SoundProgramBuild writes the commands, SetProgram completes them in place from the sound
 * headers, and a sample's request for bytes runs Fill, which takes commands with Step and reads
 * one or two sources through MixRead. Seek sets up the same state for a given position. A record
 * for each sample keeps the program, the player and the owner's end function together until the
 * sound ends or is dropped. The mixer's lock is taken before the records' lock.
 */
#include "sound/sndprog.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/files.h"
#include "qm/dbglog.h"
#include "res/resacc.h"
#include "sound/mixer.h"
#include "sound/sndsrc.h"

const GUID IID_SoundPlayer = {0x14000014, 0x7A94, 0x11E3, {0x83, 0x48, 0x00, 0xAA, 0x00, 0xA8, 0x2B, 0x51}};

namespace {

std::atomic<int32_t> g_serial{0};

// Play command words: {op, frames, data offset, flags, block word, format
// word, origin...}. The format word keeps what a source needs to decode
// (bits, channels, encoding), found when the program is set.
constexpr int kFrames = 1, kOffset = 2, kFlags = 3, kBlock = 4, kFormat = 5, kOrigin = 6;
constexpr int kPlayWords = kOrigin + 1;
constexpr int kFileWords = kOrigin + kSoundFileNameWords;
constexpr int kMemoryWords = kOrigin + 2;  // pointer, bytes

// A program that loops without playing anything would keep the mixing
// thread forever; after this many commands without a byte it counts as ended.
constexpr int kIdleStepLimit = 4096;

bool IsPlay(SoundWord op) { return op == SP_RESOURCE || op == SP_FILE || op == SP_MEMORY; }
bool IsMix(SoundWord op) { return op == SP_MIX_RESOURCE || op == SP_MIX_FILE || op == SP_MIX_MEMORY; }
// The walks over a program stop at an op outside this range, because the length of an unknown
// command cannot be known. The op codes must therefore stay between these two.
bool IsKnown(SoundWord op) { return op >= SP_END && op <= SP_SET_COUNTER; }

// The format word also keeps the sound's whole length (frames, high half):
// a mix takes frames from the commands around it, but a source reads the
// whole sound.
SoundWord PackFormat(const SoundFormat& f, uint32_t wholeFrames) {
  // Bits take the low byte, channels the next and the encoding the one from bit 16. 22050 frames
  // of 16-bit stereo PCM give 0x5622 in the high half and 0x0210 in the low one.
  return static_cast<SoundWord>(static_cast<uint64_t>(wholeFrames) << 32 |
                                static_cast<uint64_t>((f.bitsPerSample & 0xFF) | (f.channels & 0xFF) << 8 | f.encoding << 16));
}
uint32_t WholeFrames(const SoundWord* c) { return static_cast<uint32_t>(static_cast<uint64_t>(c[kFormat]) >> 32); }
static_assert(sizeof(SoundWord) == 8, "program words keep a length beside the format");

// The rate and length stay at their defaults here; OpenSource sets both before it opens a source.
SoundFormat UnpackFormat(const SoundWord* c) {
  SoundFormat f;
  f.bitsPerSample = static_cast<int32_t>(c[kFormat] & 0xFF);
  f.channels = static_cast<int32_t>((c[kFormat] >> 8) & 0xFF);
  f.encoding = static_cast<uint8_t>((c[kFormat] >> 16) & 0xFF);
  // Block bytes are in the upper 16 bits and frames per block in the lower: 256 and 505 are stored
  // as 0x010001F9.
  f.blockBytes = static_cast<int32_t>((c[kBlock] >> 16) & 0xFFFF);
  f.framesPerBlock = static_cast<int32_t>(c[kBlock] & 0xFFFF);
  return f;
}

// Parses a whole image's header.
int Crack(const uint8_t* image, uint32_t size, uint32_t* offset, uint32_t* frames, SoundFormat* format) {
  const uint8_t* data = nullptr;
  uint32_t bytes = 0;
  int rc = SndCrackHeader(image, size, &data, &bytes, frames, format);
  *offset = rc == kSndHeaderOk ? static_cast<uint32_t>(data - image) : 0;
  return rc;
}

int CrackResource(int32_t id, uint32_t* offset, uint32_t* frames, SoundFormat* format) {
  const auto rid = static_cast<uint32_t>(static_cast<uint16_t>(id));
  auto* image = static_cast<const uint8_t*>(ResLock(rid));
  if (!image) return kSndHeaderUnknown;
  int rc = Crack(image, ResSize(rid), offset, frames, format);
  ResUnlockById(rid);
  return rc;
}

int CrackFile(const char* name, uint32_t* offset, uint32_t* frames, SoundFormat* format) {
  std::FILE* f = platform::OpenFile(name, "rb");
  if (!f) return kSndHeaderUnknown;
  // The whole file is read, since the parser checks the data's size against the whole image. An
  // empty file has no recognisable header and is refused as unknown.
  std::vector<uint8_t> image;
  uint8_t chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) image.insert(image.end(), chunk, chunk + n);
  std::fclose(f);
  return Crack(image.data(), static_cast<uint32_t>(image.size()), offset, frames, format);
}

// The header of a play or mix command's origin.
int CrackCommand(const SoundWord* c, uint32_t* offset, uint32_t* frames, SoundFormat* format) {
  switch (c[0]) {
    case SP_RESOURCE:
    case SP_MIX_RESOURCE: return CrackResource(static_cast<int32_t>(c[kOrigin]), offset, frames, format);
    case SP_FILE:
    case SP_MIX_FILE: {
      // One byte more than is copied, so a name that fills all 32 bytes still ends in a zero.
      char name[33] = {};
      std::memcpy(name, c + kOrigin, 32);
      return CrackFile(name, offset, frames, format);
    }
    default: {
      auto* image = reinterpret_cast<const uint8_t*>(c[kOrigin]);
      if (!image) return kSndHeaderUnknown;
      return Crack(image, static_cast<uint32_t>(c[kOrigin + 1]), offset, frames, format);
    }
  }
}

void Put(std::vector<SoundWord>& p, std::initializer_list<SoundWord> words) { p.insert(p.end(), words); }

}  // namespace

// Every walk over a program steps by this count, so it must agree with what SoundProgramBuild
// writes. A call has a variable length: with two argument words it takes 3 + 2 = 5.
int SoundCommandWords(const SoundWord* c) {
  switch (c[0]) {
    case SP_END: return 1;
    case SP_SILENCE: return 2;
    case SP_RESOURCE:
    case SP_MIX_RESOURCE: return kPlayWords;
    case SP_FILE:
    case SP_MIX_FILE: return kFileWords;
    case SP_MEMORY:
    case SP_MIX_MEMORY: return kMemoryWords;
    case SP_CALL: return 3 + static_cast<int>(c[2]);
    case SP_LABEL: return 2;
    case SP_JUMP: return 5;
    case SP_SET_COUNTER: return 3;
    default: return 1;
  }
}

std::vector<SoundWord> SoundProgramBuild(const SoundItem* items, int count, int32_t rate) {
  std::vector<SoundWord> p;
  // Pauses become frames at the rate per millisecond held as a float, as the
  // sounds have always been timed.
  const float r = static_cast<float>(rate) / 1000.0f;
  for (int i = 0; i < count; ++i) {
    const SoundItem& it = items[i];
    switch (it.code) {
      case kSoundItemCall: {
        const auto* call = reinterpret_cast<const SoundCall*>(it.parameter);
        // A missing call or a negative count becomes a call without arguments, and a null function
        // is passed over when the command runs. A missing word list is written as zeros.
        const SoundWord n = call ? std::max<SoundWord>(call->count, 0) : 0;
        Put(p, {SP_CALL, call ? reinterpret_cast<SoundWord>(call->function) : 0, n});
        for (SoundWord k = 0; k < n; ++k) p.push_back(call->words ? call->words[k] : 0);
        break;
      }
      case kSoundItemLabel: Put(p, {SP_LABEL, it.parameter}); break;
      case kSoundItemJump: {
        const auto v = static_cast<uint32_t>(it.parameter);
        // The four bytes, from the top, are label, counter, indirect flag and condition:
        // 0x02010003 jumps to label 2 on counter 1, directly, with condition 3.
        Put(p, {SP_JUMP, v >> 24 & 0xFF, v >> 16 & 0xFF, v >> 8 & 0xFF, v & 0xFF});
        break;
      }
      // The low byte picks the counter and the rest is its value: 0x0503 sets counter 3 to 5.
      case kSoundItemCounter: Put(p, {SP_SET_COUNTER, it.parameter & 0xFF, it.parameter >> 8}); break;
      default: {
        // Only the resource id is known yet; SetProgram fills in the five zero words from the
        // sound's header.
        Put(p, {SP_RESOURCE, 0, 0, 0, 0, 0, it.code});
        const intptr_t ms = it.parameter;
        if (ms > 0) {
          Put(p, {SP_SILENCE, static_cast<SoundWord>(static_cast<double>(ms) * r)});
        } else if (ms < 0) {
          // A negative time overlaps this sound with the next. The mix has just its length here
          // and receives the next sound's offset, format and origin in SetProgram.
          Put(p, {SP_MIX_RESOURCE, static_cast<SoundWord>(static_cast<double>(-ms) * r), 0, 0, 0, 0, 0});
        }
      }
    }
  }
  // The closing end command is what stops the walks; none of them is given the program's length.
  p.push_back(SP_END);
  return p;
}

// ---- the player ----

SoundPlayer::SoundPlayer() : serial_(++g_serial) {
  format_.framesPerSecond = 22050;
  format_.bitsPerSample = 8;
  format_.channels = 1;
  format_.blockBytes = 1;
  format_.framesPerBlock = 1;
  format_.frames = -1;
  ComputeBytesPerFrame();
}

SoundPlayer::~SoundPlayer() {
  CloseSources();
  if (sample_) {
    sample_->SetRefillCallback(nullptr, nullptr);
    sample_->Release();
    sample_ = nullptr;
  }
}

SoundPlayer* SoundPlayerCreate(const SoundFormat* format) {
  auto* p = new SoundPlayer;
  if (format) {
    p->format_ = *format;
    p->ComputeBytesPerFrame();
  }
  return p;
}

HRESULT SoundPlayer::QueryInterface(const GUID* iid, void** out) {
  if (iid && (*iid == IID_SoundPlayer || *iid == IID_IUnknown)) {
    *out = this;
    AddRef();
    return 0;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG SoundPlayer::AddRef() { return static_cast<ULONG>(++refs_); }

ULONG SoundPlayer::Release() {
  int32_t n = --refs_;
  if (n <= 0) {
    delete this;
    return 0;
  }
  return static_cast<ULONG>(n);
}

// Counts decoded bytes, so ADPCM is taken as 16-bit output whatever its bits say. The result is at
// least 1, which the divisions by it elsewhere depend on.
void SoundPlayer::ComputeBytesPerFrame() {
  const int channels = std::max(format_.channels, 1);
  bytesPerFrame_ = format_.encoding == kSoundImaAdpcm ? static_cast<uint32_t>(2 * channels)
                                                      : static_cast<uint32_t>(std::max(format_.bitsPerSample / 8, 1) * channels);
}

void SoundPlayer::CloseSources() {
  delete primary_;
  delete overlap_;
  primary_ = overlap_ = nullptr;
  overlapState_ = 0;
}

// Prepares a program for playing and writes into its words, so the caller's memory must stay in
// place while the player uses it. The first pass reads headers and settles overlaps; the second
// adds up the length. When a header cannot be read the result is 0 and the total stays 0.
int SoundPlayer::SetProgram(SoundWord* program) {
  program_ = current_ = program;
  std::fill(std::begin(labels_), std::end(labels_), nullptr);
  std::fill(std::begin(counters_), std::end(counters_), 0);
  steps_ = 0;
  bytesLeft_ = played_ = total_ = 0;
  ended_ = false;
  CloseSources();
  if (!program) return 0;
  SoundWord* lastPlay = nullptr;
  SoundWord* pendingMix = nullptr;
  SoundWord* mixedFrom = nullptr;
  bool ok = true;
  for (SoundWord* c = program; IsKnown(c[0]) && c[0] != SP_END; c += SoundCommandWords(c)) {
    if (c[0] == SP_LABEL) {
      // A label points to the command after itself, so a jump does not run the label again.
      if (c[1] >= 0 && c[1] < 8) labels_[c[1]] = c + 2;
      continue;
    }
    if (IsMix(c[0])) {
      // The sound before gives its last frames to the mix.
      if (lastPlay) {
        // With 1000 frames before it and an overlap of 300, the earlier sound keeps 700 and the
        // mix plays the other 300. The overlap cannot exceed what the earlier sound has.
        c[kFrames] = std::min(c[kFrames], lastPlay[kFrames]);
        lastPlay[kFrames] -= c[kFrames];
      }
      pendingMix = c;
      mixedFrom = lastPlay;
      continue;
    }
    if (!IsPlay(c[0])) continue;
    uint32_t offset = 0, frames = 0;
    SoundFormat f;
    if (CrackCommand(c, &offset, &frames, &f) != kSndHeaderOk) {
      ok = false;
      break;
    }
    c[kFrames] = frames;
    c[kOffset] = offset;
    c[kFlags] = (f.encoding == kSoundImaAdpcm ? kSoundFlagAdpcm : 0) |
                (f.framesPerSecond * 2 == format_.framesPerSecond ? kSoundFlagDouble : 0);
    c[kBlock] = static_cast<SoundWord>((f.blockBytes & 0xFFFF) << 16 | (f.framesPerBlock & 0xFFFF));
    c[kFormat] = PackFormat(f, frames);
    if (pendingMix) {
      // The mix plays this sound's first frames over the tail of the one
      // before; this command plays the rest.
      // A following sound shorter than the overlap gives back the rest.
      const SoundWord m = std::min<SoundWord>(pendingMix[kFrames], c[kFrames]);
      if (mixedFrom) mixedFrom[kFrames] += pendingMix[kFrames] - m;
      pendingMix[kFrames] = m;
      c[kFrames] -= pendingMix[kFrames];
      // The copy starts at the offset word, so the mix keeps its own op and length. It stops at
      // the end of the shorter command.
      for (int w = kOffset; w < SoundCommandWords(c) && w < SoundCommandWords(pendingMix); ++w) pendingMix[w] = c[w];
      pendingMix = nullptr;
    }
    lastPlay = c;
  }
  if (!ok) {
    current_ = program;
    return 0;
  }
  // A separate pass is needed because an overlap changes the length of a command already passed.
  // Jumps are not followed, so a loop counts once in the total.
  uint64_t total = 0;
  for (SoundWord* c = program; IsKnown(c[0]) && c[0] != SP_END; c += SoundCommandWords(c)) {
    if (c[0] == SP_SILENCE || IsMix(c[0])) total += static_cast<uint64_t>(c[kFrames]) * bytesPerFrame_;
    // A doubled sound lasts twice its frames in the output.
    if (IsPlay(c[0])) total += static_cast<uint64_t>(c[kFrames]) * bytesPerFrame_ * ((c[kFlags] & kSoundFlagDouble) ? 2 : 1);
  }
  total_ = static_cast<uint32_t>(std::min<uint64_t>(total, 0xFFFFFFFFu));
  return 1;
}

// Player and sample hold a reference to each other, a ring that neither can leave alone; Detach,
// or Attach with another sample or null, breaks it. The player then takes over the sample's
// format.
void SoundPlayer::Attach(SoundSample* sample) {
  AddRef();  // a previous sample's hold may be the last
  if (sample_) {
    sample_->SetRefillCallback(nullptr, nullptr);
    sample_->Release();
    sample_ = nullptr;
    Release();
  }
  if (sample) {
    sample_ = sample;
    sample->AddRef();
    sample->SetRefillCallback(Refill, this);
    AddRef();  // the sample's hold
    sample->GetFormat(&format_);
    ComputeBytesPerFrame();
  }
  Release();
}

// The pointer is cleared first, so a nested call finds nothing left to do. Nothing may touch the
// player after the last Release, which can delete it.
void SoundPlayer::Detach() {
  if (!sample_) return;
  SoundSample* s = sample_;
  sample_ = nullptr;
  s->SetRefillCallback(nullptr, nullptr);
  s->Release();
  Release();  // the sample's hold; may be the last
}

int SoundPlayer::SetUserValue(int, int32_t value) {
  userValue_ = value;
  return 1;
}

void SoundPlayer::SetEndCallback(SoundPlayerEndFn function, void* user) {
  end_ = function;
  endUser_ = user;
}

void SoundPlayer::GetSizes(uint32_t* samplePosition, uint32_t* framesPlayed, uint32_t* framesLeft) {
  if (samplePosition) *samplePosition = sample_ ? sample_->GetPosition() : 0;
  if (framesPlayed) *framesPlayed = played_ / bytesPerFrame_;
  // A program that loops can play more than its total, so the remainder is held at 0 instead of
  // wrapping.
  if (framesLeft) *framesLeft = (total_ > played_ ? total_ - played_ : 0) / bytesPerFrame_;
}

uint32_t SoundPlayer::FramesToMs(uint32_t frames) {
  const int32_t rate = sample_ ? sample_->GetFrequency() : format_.framesPerSecond;
  // The product is made in 64 bits, as 5,000,000 frames times 1000 would overflow 32. An unknown
  // rate gives 0 rather than a division by zero.
  return rate > 0 ? static_cast<uint32_t>(static_cast<uint64_t>(frames) * 1000 / static_cast<uint32_t>(rate)) : 0;
}

uint32_t SoundPlayer::MsToFrames(uint32_t ms) {
  const int32_t rate = sample_ ? sample_->GetFrequency() : format_.framesPerSecond;
  return rate > 0 ? static_cast<uint32_t>(static_cast<uint64_t>(ms) * static_cast<uint32_t>(rate) / 1000) : 0;
}

// Opens the sound of a play or mix command, positioned skipFrames into it. Returns null when it
// cannot be opened, which MixRead treats as silence for the main source and as no second sound for
// the overlap.
SoundSource* SoundPlayer::OpenSource(const SoundWord* c, uint32_t skipFrames) {
  SoundSource* s;
  switch (c[0]) {
    case SP_RESOURCE:
    case SP_MIX_RESOURCE: s = new SoundResourceSource(static_cast<int16_t>(c[kOrigin])); break;
    case SP_FILE:
    case SP_MIX_FILE: {
      char name[33] = {};
      std::memcpy(name, c + kOrigin, 32);
      s = new SoundFileSource(name);
      break;
    }
    default:
      s = new SoundMemorySource(reinterpret_cast<const void*>(c[kOrigin]), static_cast<uint32_t>(c[kOrigin + 1]));
  }
  SoundFormat f = UnpackFormat(c);
  f.framesPerSecond = format_.framesPerSecond;
  const bool twice = (c[kFlags] & kSoundFlagDouble) != 0;
  // The source reads to the end of the sound's data; the command's byte
  // count decides how much of it is heard.
  f.frames = static_cast<int32_t>(std::min<uint32_t>(WholeFrames(c), 0x7FFFFFFF));
  if (!s->Open(static_cast<uint32_t>(c[kOffset]), f, twice)) {
    delete s;
    return nullptr;
  }
  // The skip is in output frames, and a doubled source gives two for each of its own: a skip of
  // 1000 is its frame 500.
  if (skipFrames) s->Seek(twice ? skipFrames / 2 : skipFrames);
  return s;
}

// Runs one command and moves on to the next. Only silence, play and mix commands set bytes to
// deliver, so Fill repeats this until there are some or the program ends.
void SoundPlayer::Step() {
  SoundWord* c = current_;
  if (!c || !IsKnown(c[0]) || c[0] == SP_END) {
    opcode_ = SP_END;
    bytesLeft_ = 0;
    CloseSources();
    ended_ = true;
    return;
  }
  ++steps_;
  opcode_ = static_cast<int32_t>(c[0]);
  SoundWord* next = c + SoundCommandWords(c);
  switch (c[0]) {
    case SP_SILENCE:
      bytesLeft_ = static_cast<uint32_t>(c[kFrames]) * bytesPerFrame_;
      CloseSources();
      break;
    case SP_RESOURCE:
    case SP_FILE:
    case SP_MEMORY:
      bytesLeft_ = static_cast<uint32_t>(c[kFrames]) * bytesPerFrame_ * ((c[kFlags] & kSoundFlagDouble) ? 2 : 1);
      // The mix has already begun this sound, and its source stands right after the overlapped
      // frames. It becomes the main source; opening the sound anew would repeat its beginning.
      if (overlap_) {
        delete primary_;
        primary_ = overlap_;
        primaryStart_ = overlapStart_;
        overlap_ = nullptr;
      } else {
        delete primary_;
        primary_ = OpenSource(c, 0);
        primaryStart_ = played_ / bytesPerFrame_;
      }
      overlapState_ = primary_ ? 1 : 0;
      break;
    case SP_MIX_RESOURCE:
    case SP_MIX_FILE:
    case SP_MIX_MEMORY:
      bytesLeft_ = static_cast<uint32_t>(c[kFrames]) * bytesPerFrame_;
      // The main source stays open, because its last frames are the tail that the new sound is
      // mixed over.
      delete overlap_;
      overlap_ = OpenSource(c, 0);
      overlapStart_ = played_ / bytesPerFrame_;
      overlapOpcode_ = opcode_;
      break;
    case SP_CALL:
      // The function is given the player and a pointer to the argument count, with the arguments
      // after it.
      if (auto fn = reinterpret_cast<SoundCallFn>(c[1])) fn(this, c + 2);
      break;
    case SP_SET_COUNTER:
      if (c[1] >= 0 && c[1] < 8) counters_[c[1]] = static_cast<int32_t>(c[2]);
      break;
    case SP_JUMP: {
      const SoundWord target = c[1], counter = c[2], indirect = c[3], condition = c[4];
      SoundWord label = target;
      // An indirect jump takes its label number from a counter. A number that is out of range or
      // has no label set is ignored, and the program goes on with the next command.
      if (indirect) label = target >= 0 && target < 8 ? counters_[target] : -1;
      if (label >= 0 && label < 8 && labels_[label] && counter >= 0 && counter < 8) {
        const int32_t o = counters_[counter];
        bool jump = false;
        switch (condition) {
          case 0: jump = true; break;
          case 1: jump = o == 0; break;
          case 2: jump = o != 0; break;
          case 3:
            // Counts down and jumps until the counter reaches 0: from 3 it jumps twice and then
            // falls through, so the loop's body runs three times. Starting from 0 it goes to -1
            // and still jumps.
            counters_[counter] = o - 1;
            jump = o != 1;
            break;
          default: break;
        }
        if (jump) next = labels_[label];
      }
      break;
    }
    default: break;  // labels
  }
  current_ = next;
}

// Supplies bytes for the sample's buffer and returns where they are. Without an overlap that may
// be the source's own memory, which saves a copy.
const void* SoundPlayer::MixRead(void* user, void* region, uint32_t size) {
  auto* p = static_cast<SoundPlayer*>(user);
  auto* out = static_cast<uint8_t*>(region);
  const bool eight = p->format_.bitsPerSample == 8;
  const void* data;
  if (p->primary_) {
    data = p->primary_->Read(region, size);
  } else {
    // Unsigned 8-bit samples rest at 128, 16-bit ones at 0.
    std::memset(region, eight ? 128 : 0, size);
    data = region;
  }
  if (!p->overlap_) return data;
  // The sum is written into the region, so the main sound has to be there first.
  if (data != region) std::memcpy(region, data, size);
  // The second sound is read in pieces through this scratch buffer. The piece size is even, so a
  // 16-bit sample is not split between two pieces.
  if (p->mix_.empty()) p->mix_.resize(4096);
  for (uint32_t at = 0; at < size;) {
    const uint32_t n = std::min<uint32_t>(4096, size - at);
    const auto* add = static_cast<const uint8_t*>(p->overlap_->Read(p->mix_.data(), n));
    if (eight) {
      // The resting level is taken off once: 200 and 100 give 172, while 250 and 250 would give
      // 372 and are held at 255.
      for (uint32_t i = 0; i < n; ++i)
        out[at + i] = static_cast<uint8_t>(std::clamp(out[at + i] + add[i] - 128, 0, 255));
    } else {
      for (uint32_t i = 0; i + 1 < n; i += 2) {
        // Samples are put together from bytes, low one first, and the sum is held in range: 30000
        // + 10000 becomes 32767 instead of wrapping to a negative value.
        const int32_t a = static_cast<int16_t>(static_cast<uint16_t>(out[at + i] | out[at + i + 1] << 8));
        const int32_t b = static_cast<int16_t>(static_cast<uint16_t>(add[i] | add[i + 1] << 8));
        const auto s = static_cast<uint16_t>(static_cast<int16_t>(std::clamp(a + b, -32768, 32767)));
        out[at + i] = static_cast<uint8_t>(s & 0xFF);
        out[at + i + 1] = static_cast<uint8_t>(s >> 8);
      }
    }
    at += n;
  }
  return region;
}

void SoundPlayer::Refill(SoundSample*, void* user, uint32_t bytes) { static_cast<SoundPlayer*>(user)->Fill(bytes); }

// Delivers the requested bytes, running commands whenever the current one is used up. One request
// can span several commands, and a command can last over several requests.
void SoundPlayer::Fill(uint32_t bytes) {
  if (!sample_) return;
  uint32_t resync = 0;
  if (sample_->GetResyncPosition(&resync)) {
    // A static buffer is always filled whole, from the start.
    Seek((sample_->FlagWord() & kSndFlagStream) ? resync : 0);
  }
  // Only whole frames are written: a request for 4098 bytes with 4-byte frames becomes 4096.
  bytes -= bytes % bytesPerFrame_;
  while (bytes > 0) {
    if (bytesLeft_ == 0) {
      for (int idle = 0; bytesLeft_ == 0 && !ended_ && idle < kIdleStepLimit; ++idle) Step();
      if (bytesLeft_ == 0) {
        // The state is closed and the sample told before the end function runs, and nothing of the
        // player is used after that call.
        ended_ = true;
        CloseSources();
        sample_->WriteWith(nullptr, nullptr, 0);  // drains the stream
        if (end_) end_(this, endUser_);
        return;
      }
    }
    const uint32_t take = std::min(bytes, bytesLeft_);
    if (opcode_ == SP_SILENCE) {
      sample_->WriteSilence(take);
    } else if (sample_->WriteWith(MixRead, this, take) == kWriteFailed) {
      // The counters have not moved yet, so the failed bytes are not counted as played.
      return;
    }
    bytesLeft_ -= take;
    played_ += take;
    bytes -= take;
  }
}

// Walks the program from its start, adding lengths in output frames, to the command that covers
// the position. Jumps are not followed and call functions are not run; counters get the values set
// on the way.
void SoundPlayer::Seek(uint32_t frames) {
  CloseSources();
  ended_ = false;
  std::fill(std::begin(counters_), std::end(counters_), 0);
  uint64_t sum = 0;
  SoundWord* lastPlay = nullptr;
  uint32_t lastSkip = 0;  // frames of the last play command taken by a mix before it
  uint32_t mixFrames = 0;
  SoundWord* c = program_;
  for (; c && IsKnown(c[0]) && c[0] != SP_END; c += SoundCommandWords(c)) {
    const SoundWord op = c[0];
    uint64_t length = 0;
    if (op == SP_SILENCE || IsMix(op)) length = static_cast<uint64_t>(c[kFrames]);
    if (IsPlay(op)) length = static_cast<uint64_t>(c[kFrames]) * ((c[kFlags] & kSoundFlagDouble) ? 2 : 1);
    // Strictly greater, so commands without length are passed over, and a position on a boundary
    // belongs to the command after it.
    if (sum + length > frames) {
      const auto within = static_cast<uint32_t>(frames - sum);
      opcode_ = static_cast<int32_t>(op);
      if (IsPlay(op)) {
        // The mix before this command has used up the sound's first frames, so they are skipped
        // along with the distance into the command.
        primary_ = OpenSource(c, mixFrames + within);
        overlapState_ = primary_ ? 1 : 0;
      } else if (IsMix(op)) {
        // The tail continues where the earlier sound's own command stopped. With 700 frames played
        // there and a position of 800, it opens at frame 700 + 100 and the overlapping sound at
        // 100.
        if (lastPlay) primary_ = OpenSource(lastPlay, lastSkip + static_cast<uint32_t>(lastPlay[kFrames]) + within);
        overlap_ = OpenSource(c, within);
        overlapState_ = 2;
      }
      primaryStart_ = overlapStart_ = static_cast<uint32_t>(sum);
      bytesLeft_ = static_cast<uint32_t>(sum + length - frames) * bytesPerFrame_;
      played_ = frames * bytesPerFrame_;
      current_ = c + SoundCommandWords(c);
      return;
    }
    sum += length;
    if (IsPlay(op)) {
      lastPlay = c;
      lastSkip = mixFrames;
      mixFrames = 0;
    } else if (IsMix(op)) {
      mixFrames = static_cast<uint32_t>(c[kFrames]);
    } else if (op == SP_SET_COUNTER && c[1] >= 0 && c[1] < 8) {
      counters_[c[1]] = static_cast<int32_t>(c[2]);
    }
  }
  // At or past the end.
  current_ = c;
  bytesLeft_ = 0;
  played_ = static_cast<uint32_t>(std::min<uint64_t>(sum * bytesPerFrame_, 0xFFFFFFFFu));
}

// ---- resource playback through programs ----

namespace {

// Ties a sample to its player and owner. The player points into this program without owning it, so
// a record may be deleted only after its player has been detached.
struct PlayRecord {
  SoundPlayer* player = nullptr;
  SoundEndFn end = nullptr;
  void* user = nullptr;
  int streamFlag = 0;
  std::vector<SoundWord> program;
};

std::mutex g_recordsLock;
std::unordered_map<SoundSample*, PlayRecord*> g_records;

PlayRecord* RecordOf(SoundSample* s) {
  std::lock_guard<std::mutex> lock(g_recordsLock);
  auto it = g_records.find(s);
  return it == g_records.end() ? nullptr : it->second;
}

void SoundPlayEnded(SoundSample* sample, void* user) {
  auto* r = static_cast<PlayRecord*>(user);
  // Ends once: a later Stop of the same sample finds no record.
  sample->SetEndCallback(nullptr, nullptr);
  {
    // The record leaves the table before the owner's function runs, so a look-up from inside that
    // function already finds the sample ended.
    std::lock_guard<std::mutex> lock(g_recordsLock);
    g_records.erase(sample);
  }
  if (r->end) r->end(sample, r->user);
  // The player's hold on the sample lasts until after the owner's function, which can therefore
  // still use the sample.
  r->player->Detach();
  delete r;
}

}  // namespace

SoundSample* SoundCreateFromItems(SoundMixer* mixer, const SoundItem* items, int count, void* buffer,
                                  uint32_t bufferBytes, SoundEndFn end, void* user, int streamFlag) {
  if (!mixer || !items || count <= 0) return nullptr;
  // The first item that is a sound sets the output format for the whole program. A list of
  // commands alone has no format and is refused.
  int first = 0;
  while (first < count && items[first].code >= kSoundItemCall) ++first;
  if (first == count) return nullptr;
  uint32_t offset = 0, frames = 0;
  SoundFormat format;
  if (CrackResource(items[first].code, &offset, &frames, &format) != kSndHeaderOk)
    MonoPrintf("error cracking header\n");
  // The sources decode ADPCM, so the sample itself is made as 16-bit PCM, with 2 bytes per frame
  // for mono.
  if (format.encoding == kSoundImaAdpcm) {
    format.encoding = kSoundPcm;
    format.bitsPerSample = 16;
    format.blockBytes = 2 * std::max(format.channels, 1);
    format.framesPerBlock = 1;
  }
  auto* r = new PlayRecord;
  r->end = end;
  r->user = user;
  r->streamFlag = streamFlag;
  r->program = SoundProgramBuild(items, count, format.framesPerSecond);
  SoundPlayer* player = SoundPlayerCreate(&format);
  player->SetProgram(r->program.data());
  uint32_t left = 0;
  player->GetSizes(nullptr, nullptr, &left);
  SoundSample* s = nullptr;
  // The buffer is cut to a multiple of 4 bytes, which holds whole frames up to 16-bit stereo: 4099
  // becomes 4096.
  if (streamFlag && buffer && bufferBytes >= 4) {
    s = mixer->CreateSample(kSampleKindStream, buffer, bufferBytes & ~3u, left, &format);
  } else if (!streamFlag) {
    // A static sample gets its buffer when it first plays, filled whole by the player.
    s = mixer->CreateSample(kSampleKindDeferred, nullptr, left * player->BytesPerFrame(), left, &format);
  }
  if (!s) {
    // The player goes first, as it still points into the record's program.
    player->Release();
    delete r;
    return nullptr;
  }
  r->player = player;
  {
    std::lock_guard<std::mutex> lock(g_recordsLock);
    g_records[s] = r;
  }
  // The record and the end function are in place before Attach connects the refill, so an end can
  // always find its record.
  s->SetEndCallback(SoundPlayEnded, r);
  player->Attach(s);
  player->Release();  // the sample holds it now
  return s;
}

SoundSample* SoundPlayItems(SoundMixer* mixer, const SoundItem* items, int count, void* buffer,
                            uint32_t bufferBytes, SoundEndFn end, void* user) {
  return SoundCreateFromItems(mixer, items, count, buffer, bufferBytes, end, user, 2);
}

SoundSample* SoundPlayResourceStream(SoundMixer* mixer, int32_t id, void* buffer, uint32_t bufferBytes,
                                     SoundEndFn end, void* user) {
  const SoundItem item{static_cast<uint16_t>(id), 0};
  return SoundCreateFromItems(mixer, &item, 1, buffer, bufferBytes, end, user, 1);
}

// Exchanges the sound under a sample while keeping its position and its paused and virtual states.
// The mixer's lock is held throughout, and only the states changed here are changed back.
int SoundReplaceResource(SoundSample* sample, int32_t id) {
  PlayRecord* r = sample ? RecordOf(sample) : nullptr;
  if (!r) return 0;
  std::lock_guard<std::recursive_timed_mutex> lock(sample->Mixer()->Mutex());
  SoundFormat f;
  sample->GetFormat(&f);
  const SoundItem item{static_cast<uint16_t>(id), 0};
  std::vector<SoundWord> program = SoundProgramBuild(&item, 1, f.framesPerSecond);
  const uint32_t flags = sample->FlagWord();
  const bool paused = (flags & kSndFlagPaused) != 0;
  const bool wasVirtual = (flags & kSndFlagVirtual) != 0;
  if (!paused) sample->Pause();
  const uint32_t position = sample->GetPosition();
  if (!wasVirtual) sample->Virtualize();
  r->player->SetProgram(program.data());
  // SetProgram went back to the start; this returns to the old position in frames. If the new
  // sound is shorter, the position falls at its end.
  r->player->Seek(position);
  // Swapping vectors leaves their storage where it is, so the pointer given to the player stays
  // good. The old words are freed on return, when the player no longer uses them.
  r->program.swap(program);
  if (!wasVirtual) sample->Devirtualize();
  if (!paused) sample->Resume();
  return 1;
}

void SoundProgramDisown(SoundSample* sample) {
  if (!sample) return;
  // Under the mixer's lock: a sample ending on the mixing thread reads the
  // record's end function and frees the record.
  std::lock_guard<std::recursive_timed_mutex> mixerLock(sample->Mixer()->Mutex());
  if (PlayRecord* r = RecordOf(sample)) r->end = nullptr;
}

// Gives the first resource the program plays, or 0 when the sample has no record.
int32_t SoundProgramResourceOf(SoundSample* sample) {
  std::lock_guard<std::mutex> lock(g_recordsLock);
  auto it = g_records.find(sample);
  if (it == g_records.end()) return 0;
  for (const SoundWord* c = it->second->program.data(); IsKnown(c[0]) && c[0] != SP_END; c += SoundCommandWords(c))
    if (c[0] == SP_RESOURCE) return static_cast<int32_t>(static_cast<uint16_t>(c[kOrigin]));
  return 0;
}

namespace {
// Lets go of the records `pick` chooses: their end functions are not called,
// the players let go of the samples, and a sample nobody else holds goes.
// A mixer's lock comes before the records' lock, as where a sample ends (the
// mixing thread holds the mixer's lock and the end takes the records' lock):
// the records are taken mixer by mixer, each under its mixer's lock.
template <class Pick>
void DropRecords(Pick pick) {
  // The mixers are listed first under the records' lock alone, because taking a mixer's lock while
  // holding it would reverse the order.
  std::vector<SoundMixer*> mixers;
  {
    std::lock_guard<std::mutex> lock(g_recordsLock);
    for (auto& [sample, r] : g_records)
      if (std::find(mixers.begin(), mixers.end(), sample->Mixer()) == mixers.end()) mixers.push_back(sample->Mixer());
  }
  for (SoundMixer* mixer : mixers) {
    std::lock_guard<std::recursive_timed_mutex> mixerLock(mixer->Mutex());
    std::vector<std::pair<SoundSample*, PlayRecord*>> gone;
    {
      std::lock_guard<std::mutex> lock(g_recordsLock);
      for (auto it = g_records.begin(); it != g_records.end();) {
        // Records may have come or gone since the list was made, so each one's mixer is checked
        // again under both locks.
        if (it->first->Mixer() == mixer && pick(it->first)) {
          gone.emplace_back(*it);
          it = g_records.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (auto& [sample, r] : gone) {
      // The end function is cleared first, so that letting go of the sample cannot come back to a
      // record about to be deleted.
      sample->SetEndCallback(nullptr, nullptr);
      r->player->Detach();
      delete r;
    }
  }
}
}  // namespace

void SoundProgramSweep() {
  // The player's reference is the only one left: the owner has let go, and a
  // sample that would otherwise play on (or wait) for ever goes now.
  DropRecords([](SoundSample* s) {
    const auto n = static_cast<int>(s->AddRef());
    s->Release();
    // The count includes the reference just added and the player's own, so 2 means nobody else
    // holds the sample. An owner still holding it makes 3, and it stays.
    return n - 2 <= 0;
  });
}

// Must run while the mixer still exists, because its lock is taken. Samples of other mixers are
// looked at but kept.
void SoundProgramDetachMixer(SoundMixer* mixer) {
  DropRecords([mixer](SoundSample* s) { return s->Mixer() == mixer; });
}

int SoundProgramLiveCount() {
  std::lock_guard<std::mutex> lock(g_recordsLock);
  return static_cast<int>(g_records.size());
}
