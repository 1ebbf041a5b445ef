// Data sources: decoded PCM from a resource, a file or memory, with optional
// rate doubling and IMA ADPCM (mono) decoding.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include "sound/sndhdr.h"

class SoundSource {
 public:
  virtual ~SoundSource();

  // Sets the data's start offset and format; false when the data cannot be
  // decoded (stereo ADPCM, bad sizes).
  bool Open(uint32_t startOffset, const SoundFormat& format, bool doubleRate);
  // Delivers `bytes` bytes of decoded PCM (16-bit for ADPCM) and returns where
  // they are: `buffer`, or a pointer into the image for memory sources. What
  // lies past the end of the data comes as silence.
  const void* Read(void* buffer, uint32_t bytes);
  void Seek(uint32_t frames);  // applied by the next Read
  void SetLength(uint32_t frames);
  uint32_t GetFramesRead() const { return framesRead_; }
  uint32_t GetBytesLeft() const { return bytesLeft_; }
  bool IsOpen() const { return open_; }
  uint32_t OutputBytesPerFrame() const { return outFrameBytes_; }
  const SoundFormat& Format() const { return format_; }

  // Sources created and destroyed so far.
  static uint32_t Created();
  static uint32_t Destroyed();

 protected:
  SoundSource();
  // Copies up to `bytes` raw bytes at `offset` from the origin, or points at
  // them; returns how many there are (fewer at the end, 0 on failure).
  virtual uint32_t Fetch(uint32_t offset, uint32_t bytes, uint8_t* scratch, const uint8_t** out) = 0;

 private:
  uint32_t FetchAll(uint32_t offset, uint32_t bytes, uint8_t* into);
  void ReadPcm(uint8_t* out, uint32_t bytes, const uint8_t** direct);
  void ReadAdpcm(uint8_t* out, uint32_t bytes);
  void DoubleInto(const uint8_t* in, uint32_t inBytes, uint8_t* out);
  bool NextBlock();
  uint64_t DataEnd() const;

  bool doubleRate_ = false;
  SoundFormat format_;
  uint32_t startOffset_ = 0;
  uint32_t readOffset_ = 0;
  uint32_t framesRead_ = 0;
  bool seekPending_ = false;
  uint32_t seekTarget_ = 0;
  std::vector<uint8_t> block_;      // one ADPCM block
  std::vector<int16_t> decoded_;    // its samples
  uint32_t decodedAt_ = 0;          // next sample of decoded_
  uint32_t decodedCount_ = 0;       // samples decoded from the current block
  std::vector<uint8_t> doubling_;   // staging for rate doubling
  uint32_t bytesLeft_ = 0;
  int32_t carry_[2] = {0, 0};       // previous sample per channel, for doubling
  bool open_ = false;
  uint32_t outFrameBytes_ = 0;
};

// Reads a plain (neither compound nor compressed) resource of the open
// resource files through ResExtractPart.
class SoundResourceSource final : public SoundSource {
 public:
  explicit SoundResourceSource(int16_t id) : id_(id) {}

 protected:
  uint32_t Fetch(uint32_t offset, uint32_t bytes, uint8_t* scratch, const uint8_t** out) override;

 private:
  int16_t id_;
};

class SoundFileSource final : public SoundSource {
 public:
  // Opens the file for reading at once; a missing file makes reads silent.
  explicit SoundFileSource(const char* name);
  ~SoundFileSource() override;

 protected:
  uint32_t Fetch(uint32_t offset, uint32_t bytes, uint8_t* scratch, const uint8_t** out) override;

 private:
  std::FILE* file_ = nullptr;
  uint32_t filePos_ = 0xFFFFFFFFu;
};

class SoundMemorySource final : public SoundSource {
 public:
  SoundMemorySource(const void* base, uint32_t size)
      : base_(static_cast<const uint8_t*>(base)), size_(size) {}

 protected:
  uint32_t Fetch(uint32_t offset, uint32_t bytes, uint8_t* scratch, const uint8_t** out) override;

 private:
  const uint8_t* base_;
  uint32_t size_;
};
