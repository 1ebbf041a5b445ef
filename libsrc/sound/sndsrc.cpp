/*
 * Turns raw sound data into decoded PCM, pulled from a resource, a file or memory through the
 * virtual Fetch. Open checks the format and fixes the frame size, Seek only notes a target, and
 * Read applies that target and follows the PCM or the ADPCM path. Both paths fetch at readOffset_,
 * stop at DataEnd and fill the rest with silence, so a failing origin is heard as silence, not
 * reported. Offset, carry and decoded samples persist between calls, which lets consecutive Reads
 * join without a seam. Until Open succeeds, Read gives only silence.
 */
#include "sound/sndsrc.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/files.h"
#include "res/resacc.h"
#include "sound/adpcm.h"

namespace {
std::atomic<uint32_t> gSourcesCreated{0};
std::atomic<uint32_t> gSourcesDestroyed{0};
}  // namespace

SoundSource::SoundSource() { ++gSourcesCreated; }
SoundSource::~SoundSource() { ++gSourcesDestroyed; }
uint32_t SoundSource::Created() { return gSourcesCreated; }
uint32_t SoundSource::Destroyed() { return gSourcesDestroyed; }

// Fetches nothing, so a missing file or resource still opens. A rejected format leaves the source
// closed, even if it was open before.
bool SoundSource::Open(uint32_t startOffset, const SoundFormat& format, bool doubleRate) {
  open_ = false;
  if (format.channels < 1 || format.channels > 2) return false;
  if (format.encoding == kSoundPcm) {
    if (format.bitsPerSample != 8 && format.bitsPerSample != 16) return false;
    outFrameBytes_ = static_cast<uint32_t>(format.bitsPerSample / 8 * format.channels);
  } else if (format.encoding == kSoundImaAdpcm) {
    // Only mono ADPCM is decoded.
    if (format.channels != 1 || format.blockBytes <= 4 || format.framesPerBlock < 1) return false;
    // A block has a 4-byte header that also gives the first sample, then two samples a byte: 36
    // bytes hold at most 32 * 2 + 1 = 65 frames.
    if (format.framesPerBlock > (format.blockBytes - 4) * 2 + 1) return false;
    outFrameBytes_ = 2;
    block_.assign(static_cast<size_t>(format.blockBytes), 0);
    decoded_.assign(static_cast<size_t>(format.framesPerBlock), 0);
  } else {
    return false;
  }
  format_ = format;
  doubleRate_ = doubleRate;
  startOffset_ = readOffset_ = startOffset;
  framesRead_ = 0;
  seekPending_ = false;
  decodedAt_ = static_cast<uint32_t>(decoded_.size());  // no block yet
  decodedCount_ = 0;
  carry_[0] = carry_[1] = 0;
  open_ = true;
  // Needs outFrameBytes_ and doubleRate_ set above. A negative frame count becomes an empty sound.
  SetLength(format.frames < 0 ? 0 : static_cast<uint32_t>(format.frames));
  return true;
}

void SoundSource::SetLength(uint32_t frames) {
  format_.frames = static_cast<int32_t>(std::min<uint32_t>(frames, 0x7FFFFFFF));
  // Worked out in 64 bits, so a long sound sticks at the maximum instead of wrapping to a small
  // count.
  uint64_t bytes = static_cast<uint64_t>(frames) * outFrameBytes_ * (doubleRate_ ? 2 : 1);
  bytesLeft_ = static_cast<uint32_t>(std::min<uint64_t>(bytes, 0xFFFFFFFFu));
}

// Leaves the offset and the decoder alone until the next Read, so the last of several seeks
// counts. A target past the end is held at the end.
void SoundSource::Seek(uint32_t frames) {
  uint32_t total = format_.frames < 0 ? 0 : static_cast<uint32_t>(format_.frames);
  frames = std::min(frames, total);
  seekPending_ = true;
  seekTarget_ = frames;
  // Bytes left count output bytes, doubled like SetLength's.
  uint64_t bytes = static_cast<uint64_t>(total - frames) * outFrameBytes_ * (doubleRate_ ? 2 : 1);
  bytesLeft_ = static_cast<uint32_t>(std::min<uint64_t>(bytes, 0xFFFFFFFFu));
}

uint32_t SoundSource::FetchAll(uint32_t offset, uint32_t bytes, uint8_t* into) {
  const uint8_t* p = nullptr;
  uint32_t got = Fetch(offset, bytes, into, &p);
  if (got > bytes) got = bytes;
  // A memory origin answers with a pointer into its image and leaves `into` unfilled, hence the
  // copy.
  if (got && p != into) std::memmove(into, p, got);
  return got;
}

const void* SoundSource::Read(void* buffer, uint32_t bytes) {
  auto* out = static_cast<uint8_t*>(buffer);
  const uint8_t* direct = nullptr;
  if (!open_) {
    // 8-bit samples are unsigned around 128, wider ones signed around 0.
    std::memset(out, format_.bitsPerSample == 8 ? 128 : 0, bytes);
    return out;
  }
  if (format_.encoding == kSoundPcm) {
    ReadPcm(out, bytes, &direct);
  } else {
    ReadAdpcm(out, bytes);
  }
  bytesLeft_ = bytes > bytesLeft_ ? 0 : bytesLeft_ - bytes;
  seekPending_ = false;
  return direct ? direct : out;
}

void SoundSource::ReadPcm(uint8_t* out, uint32_t bytes, const uint8_t** direct) {
  const uint8_t silence = format_.bitsPerSample == 8 ? 128 : 0;
  if (seekPending_) {
    readOffset_ = static_cast<uint32_t>(
        std::min<uint64_t>(startOffset_ + static_cast<uint64_t>(seekTarget_) * outFrameBytes_, 0xFFFFFFFFu));
    framesRead_ = seekTarget_;
    carry_[0] = carry_[1] = 0;
  }
  // Only the sound's own data is read, never what follows it in the origin.
  const uint64_t end = DataEnd();
  auto clampToEnd = [&](uint32_t want) -> uint32_t {
    // The end test comes first: the unsigned difference would wrap once padding has carried the
    // offset past the end.
    return readOffset_ >= end ? 0 : static_cast<uint32_t>(std::min<uint64_t>(want, end - readOffset_));
  };
  if (!doubleRate_) {
    uint32_t want = clampToEnd(bytes);
    uint32_t got = 0;
    if (want) {
      const uint8_t* p = nullptr;
      got = std::min(Fetch(readOffset_, want, out, &p), want);
      // Only a complete request can be answered in place, since silence cannot be appended to the
      // origin's own memory.
      if (got == bytes && p != out) {
        *direct = p;  // memory sources: no copy
      } else if (got && p != out) {
        std::memmove(out, p, got);
      }
    }
    if (got < bytes) std::memset(out + got, silence, bytes - got);
    // Padding counts too, so framesRead_ can pass the sound's length.
    readOffset_ += bytes;
    framesRead_ += bytes / outFrameBytes_;
    return;
  }
  // Half the bytes, expanded to twice the frames.
  uint32_t half = bytes / 2 / outFrameBytes_ * outFrameBytes_;
  // half covers whole frames only: 10 output bytes of 16-bit mono give 4, so 8 bytes are produced
  // and 2 are silence.
  doubling_.resize(half);
  uint32_t got = clampToEnd(half) ? FetchAll(readOffset_, clampToEnd(half), doubling_.data()) : 0;
  if (got < half) std::memset(doubling_.data() + got, silence, half - got);
  DoubleInto(doubling_.data(), half, out);
  if (half * 2 < bytes) std::memset(out + half * 2, silence, bytes - half * 2);
  // The source advances by what was consumed, not by the doubled amount.
  readOffset_ += half;
  framesRead_ += half / outFrameBytes_;
}

// Writes two frames for each input frame: the mean of the previous and current samples, then the
// current one. From a fresh carry of 0, the samples 100, 200 become 50, 100, 150, 200.
void SoundSource::DoubleInto(const uint8_t* in, uint32_t inBytes, uint8_t* out) {
  const uint32_t channels = static_cast<uint32_t>(format_.channels);
  if (format_.bitsPerSample == 8) {
    for (uint32_t i = 0; i < inBytes; i += channels) {
      for (uint32_t c = 0; c < channels; ++c) {
        int32_t s = in[i + c] - 128;
        int32_t p = carry_[c];
        out[2 * i + c] = static_cast<uint8_t>((p + s) / 2 + 128);
        out[2 * i + channels + c] = static_cast<uint8_t>(s + 128);
        carry_[c] = s;
      }
    }
    return;
  }
  const uint32_t frameBytes = 2 * channels;
  for (uint32_t i = 0; i + frameBytes <= inBytes; i += frameBytes) {
    for (uint32_t c = 0; c < channels; ++c) {
      const uint8_t* q = in + i + 2 * c;
      // Built low byte first, so neither alignment nor the host's byte order matters; the cast
      // restores the sign.
      int32_t s = static_cast<int16_t>(static_cast<uint16_t>(q[0] | (q[1] << 8)));
      int32_t m = (carry_[c] + s) / 2;
      uint8_t* o1 = out + 2 * i + 2 * c;
      uint8_t* o2 = o1 + frameBytes;
      o1[0] = static_cast<uint8_t>(m & 0xFF);
      o1[1] = static_cast<uint8_t>((m >> 8) & 0xFF);
      o2[0] = static_cast<uint8_t>(s & 0xFF);
      o2[1] = static_cast<uint8_t>((s >> 8) & 0xFF);
      carry_[c] = s;
    }
  }
}

// The end of the sound's data in the origin: whole blocks, then the part of a
// last block that the frame count needs.
uint64_t SoundSource::DataEnd() const {
  const uint64_t frames = static_cast<uint64_t>(std::max(format_.frames, 0));
  if (format_.encoding == kSoundPcm) return startOffset_ + frames * outFrameBytes_;
  const uint64_t perBlock = static_cast<uint64_t>(format_.framesPerBlock);
  const uint64_t blockBytes = static_cast<uint64_t>(format_.blockBytes);
  uint64_t end = startOffset_ + frames / perBlock * blockBytes;
  // The 4 header bytes plus half a byte for each frame after the first, rounded up: 40 frames need
  // (40 + 8) / 2 = 24 bytes.
  if (uint64_t rest = frames % perBlock) end += std::min(blockBytes, (rest + 8) / 2);
  return end;
}

bool SoundSource::NextBlock() {
  const uint32_t blockBytes = static_cast<uint32_t>(format_.blockBytes);
  uint64_t end = DataEnd();
  uint32_t want = readOffset_ >= end ? 0 : static_cast<uint32_t>(std::min<uint64_t>(blockBytes, end - readOffset_));
  uint32_t got = want ? FetchAll(readOffset_, want, block_.data()) : 0;
  // Moves on by a whole block even after a short or failed fetch, which keeps the offset on block
  // boundaries.
  readOffset_ += blockBytes;
  decodedCount_ = ImaAdpcmDecodeBlock(block_.data(), got, decoded_.data(),
                                      static_cast<uint32_t>(decoded_.size()));
  decodedAt_ = 0;
  return decodedCount_ > 0;
}

void SoundSource::ReadAdpcm(uint8_t* out, uint32_t bytes) {
  const uint32_t perBlock = static_cast<uint32_t>(format_.framesPerBlock);
  const uint32_t total = static_cast<uint32_t>(std::max(format_.frames, 0));
  if (seekPending_) {
    uint32_t blockIndex = seekTarget_ / perBlock;
    readOffset_ = static_cast<uint32_t>(std::min<uint64_t>(
        startOffset_ + static_cast<uint64_t>(blockIndex) * static_cast<uint32_t>(format_.blockBytes),
        0xFFFFFFFFu));
    framesRead_ = seekTarget_;
    carry_[0] = 0;
    decodedCount_ = 0;
    decodedAt_ = 0;
    // Decoding can only start at a block's header, so the whole block is decoded and the samples
    // before the target are skipped. At 65 frames a block, frame 140 is sample 10 of block 2.
    if (seekTarget_ < total && NextBlock()) decodedAt_ = std::min(seekTarget_ % perBlock, decodedCount_);
  }
  const uint32_t step = doubleRate_ ? 4 : 2;  // output bytes per decoded sample
  uint32_t done = 0;
  while (done + step <= bytes) {
    int32_t s = 0;
    // The frame total decides, not the decoded count, because the last byte may hold a nibble
    // beyond the sound's end.
    if (framesRead_ < total) {
      if (decodedAt_ >= decodedCount_ && !NextBlock()) decodedCount_ = 0;
      if (decodedAt_ < decodedCount_) s = decoded_[decodedAt_++];
      ++framesRead_;
    }
    if (doubleRate_) {
      int32_t m = (carry_[0] + s) / 2;
      out[done] = static_cast<uint8_t>(m & 0xFF);
      out[done + 1] = static_cast<uint8_t>((m >> 8) & 0xFF);
      done += 2;
      carry_[0] = s;
    }
    out[done] = static_cast<uint8_t>(s & 0xFF);
    out[done + 1] = static_cast<uint8_t>((s >> 8) & 0xFF);
    done += 2;
  }
  if (done < bytes) std::memset(out + done, 0, bytes - done);
}

uint32_t SoundResourceSource::Fetch(uint32_t offset, uint32_t bytes, uint8_t* scratch,
                                    const uint8_t** out) {
  *out = scratch;
  // Ids above 32767 arrive negative in the 16-bit origin; the files' ids are unsigned.
  const uint32_t id = static_cast<uint16_t>(id_);
  // A resource shorter than its header claims gives what it has, not nothing.
  const uint32_t size = ResSize(id);
  if (offset >= size) return 0;
  bytes = std::min(bytes, size - offset);
  return ResExtractPart(id, scratch, offset, bytes) ? bytes : 0;
}

SoundFileSource::SoundFileSource(const char* name) {
  if (name) file_ = platform::OpenFile(name, "rb");
}

SoundFileSource::~SoundFileSource() {
  if (file_) std::fclose(file_);
}

uint32_t SoundFileSource::Fetch(uint32_t offset, uint32_t bytes, uint8_t* scratch,
                                const uint8_t** out) {
  *out = scratch;
  if (!file_) return 0;
  // filePos_ mirrors where the stream stands, so consecutive fetches need no seek. Its starting
  // value matches no ordinary offset and makes the first fetch seek.
  if (offset != filePos_ && std::fseek(file_, static_cast<long>(offset), SEEK_SET) != 0) {
    filePos_ = 0xFFFFFFFFu;
    return 0;
  }
  size_t got = std::fread(scratch, 1, bytes, file_);
  filePos_ = offset + static_cast<uint32_t>(got);
  return static_cast<uint32_t>(got);
}

// Returns a pointer into the image, which must therefore outlive what Read hands out. When the
// result is 0, `*out` stays unset and callers do not use it.
uint32_t SoundMemorySource::Fetch(uint32_t offset, uint32_t bytes, uint8_t*, const uint8_t** out) {
  if (!base_ || offset >= size_) return 0;
  *out = base_ + offset;
  return std::min(bytes, size_ - offset);
}
