// WAVE and VOC header parsing. Every chunk and block length is checked against
// the image, so a damaged file is refused and nothing is read past its end.
#include "sound/sndhdr.h"

#include <cstring>

#include "qm/dbglog.h"

namespace {

// Both parts are joined low byte first, the order the two formats store numbers in, whatever the
// byte order of the machine.
uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get24(const uint8_t* p) { return p[0] | (p[1] << 8) | (static_cast<uint32_t>(p[2]) << 16); }
// The top byte is widened to unsigned before its shift, because a byte of 0x80 or more moved up 24
// bits does not fit a signed int.
uint32_t Get32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// A view into the image, not a copy: it is good only as long as the caller's image stays in
// memory.
struct Chunk {
  const uint8_t* body = nullptr;
  uint32_t size = 0;
};

// Finds a chunk among the chunks of [begin, end); chunk bodies are padded to
// even sizes as in any RIFF file. A chunk that does not fit ends the search.
bool FindChunk(const uint8_t* begin, const uint8_t* end, const char id[4], Chunk* out) {
  const uint8_t* p = begin;
  while (end - p >= 8) {
    uint32_t size = Get32(p + 4);
    const uint8_t* body = p + 8;
    // The size is compared with the bytes that remain instead of forming body + size, since a huge
    // size would make a pointer beyond the image.
    if (size > static_cast<uint64_t>(end - body)) return false;
    if (std::memcmp(p, id, 4) == 0) {
      out->body = body;
      out->size = size;
      return true;
    }
    // A body of 5 bytes takes 8 + 5 + 1 = 14 bytes. The 64-bit sum cannot wrap, even for a size
    // near 4 GB.
    uint64_t step = 8ull + size + (size & 1);
    if (step > static_cast<uint64_t>(end - p)) return false;
    p += step;
  }
  return false;
}

// The outputs are written together at the very end, so a refused image leaves the caller's
// variables as they were.
int CrackWave(const uint8_t* image, uint32_t imageBytes, const uint8_t** data, uint32_t* dataBytes,
              uint32_t* frames, SoundFormat* format) {
  if (imageBytes < 12) return kSndHeaderBadWave;
  // The RIFF size bounds the chunks; an image cut shorter than it bounds them too.
  uint64_t riffEnd = 8ull + Get32(image + 4);
  const uint8_t* end = image + (riffEnd < imageBytes ? riffEnd : imageBytes);
  const uint8_t* begin = image + 12;
  // A RIFF size below 4 ends before the first chunk could start at byte 12.
  if (end < begin) return kSndHeaderBadWave;

  Chunk fmt;
  if (!FindChunk(begin, end, "fmt ", &fmt) || fmt.size < 16) return kSndHeaderBadWave;
  uint16_t tag = Get16(fmt.body);
  uint16_t channels = Get16(fmt.body + 2);
  uint32_t rate = Get32(fmt.body + 4);
  uint16_t blockAlign = Get16(fmt.body + 12);
  uint16_t bits = Get16(fmt.body + 14);
  // The rate is stored as a signed 32-bit number, hence its upper limit. A zero block size would
  // divide by zero in the frame count below.
  if (channels < 1 || channels > 2 || rate == 0 || rate > 0x7FFFFFFF || blockAlign == 0)
    return kSndHeaderBadWave;

  SoundFormat f;
  f.framesPerSecond = static_cast<int32_t>(rate);
  f.bitsPerSample = bits;
  f.channels = channels;
  f.blockBytes = blockAlign;
  uint32_t factFrames = 0;
  if (tag == 1) {
    if (bits != 8 && bits != 16) return kSndHeaderBadWave;
    // Whole frames are required: 16-bit stereo must give 2 * 16 / 8 = 4 bytes.
    if (blockAlign != channels * bits / 8) return kSndHeaderBadWave;
    f.encoding = kSoundPcm;
    f.framesPerBlock = 1;
  } else if (tag == 17) {
    // IMA ADPCM: 18 bytes of format, an extra size of at least 2 and the
    // frames per block after it.
    if (fmt.size < 20 || Get16(fmt.body + 16) < 2) return kSndHeaderBadWave;
    uint32_t perBlock = Get16(fmt.body + 18);
    // A block holds a 4-byte header per channel and two samples per byte after it.
    if (bits != 4 || blockAlign <= 4u * channels) return kSndHeaderBadWave;
    // The header gives one frame and the rest two samples per byte, shared by the channels. A mono
    // block of 256 bytes holds 252 * 2 + 1 = 505 frames, a stereo one 248 * 2 / 2 + 1 = 249.
    uint32_t most = (blockAlign - 4u * channels) * 2u / channels + 1u;
    if (perBlock == 0 || perBlock > most) return kSndHeaderBadWave;
    Chunk fact;
    if (!FindChunk(begin, end, "fact", &fact) || fact.size < 4) return kSndHeaderBadWave;
    // The compressed data comes in blocks, so its size alone may count too many frames; the fact
    // chunk caps the count further down.
    factFrames = Get32(fact.body);
    f.encoding = kSoundImaAdpcm;
    f.framesPerBlock = static_cast<int32_t>(perBlock);
  } else {
    return kSndHeaderBadWave;
  }

  Chunk body;
  if (!FindChunk(begin, end, "data", &body) || body.size == 0) return kSndHeaderBadWave;
  uint32_t count;
  if (f.encoding == kSoundPcm) {
    // A last incomplete frame is not counted, though dataBytes keeps it: 10 bytes of 4-byte frames
    // give 2 frames.
    count = body.size / blockAlign;
  } else {
    uint32_t blocks = body.size / blockAlign;
    uint32_t rest = body.size % blockAlign;
    uint64_t n = static_cast<uint64_t>(blocks) * f.framesPerBlock;
    // A rest of 36 bytes counts one frame for its 4-byte header and two per byte after it: 1 + 32
    // * 2 = 65, which is 2 * 36 - 7. A rest of 3 bytes or fewer has no full header.
    if (rest > 3) n += 2ull * rest - 7;
    if (n > factFrames) n = factFrames;
    count = static_cast<uint32_t>(n);
  }
  if (count > 0x7FFFFFFF) return kSndHeaderBadWave;
  f.frames = static_cast<int32_t>(count);
  *data = body.body;
  *dataBytes = body.size;
  *frames = count;
  *format = f;
  return kSndHeaderOk;
}

// Walks the blocks from the offset stored at byte 20 until one carries sound, skipping block types
// it has no use for. Only that first sound block is returned; whatever follows it is not looked
// at.
int CrackVoc(const uint8_t* image, uint32_t imageBytes, const uint8_t** data, uint32_t* dataBytes,
             uint32_t* frames, SoundFormat* format) {
  if (imageBytes < 22) return kSndHeaderBadVoc;
  uint32_t at = Get16(image + 20);
  SoundFormat f;
  bool extended = false;
  while (at < imageBytes) {
    uint8_t type = image[at];
    if (type == 0) return kSndHeaderBadVoc;  // end of the blocks before any data
    if (imageBytes - at < 4) return kSndHeaderBadVoc;
    uint32_t length = Get24(image + at + 1);
    const uint8_t* body = image + at + 4;
    // The check before this one guarantees that the subtraction cannot go below zero. It also
    // keeps the later steps of 4 + length inside the image, so the position cannot wrap.
    if (length > imageBytes - at - 4) return kSndHeaderBadVoc;
    uint32_t offset = 0;
    if (type == 1 || extended) {
      if (length < 2) return kSndHeaderBadVoc;
      if (!extended) {
        // The byte is a time constant: 165 gives 1000000 / 91 = 10989 Hz. The divisor runs from 1
        // to 256 and so is never zero.
        f.framesPerSecond = static_cast<int32_t>(1000000 / (256 - body[0]));
        f.bitsPerSample = 8;
        f.channels = 1;
      }
      // The two format bytes are stepped over even after an extended block, whose rate and
      // channels are kept instead of theirs.
      offset = 2;
    } else if (type == 8) {
      if (length < 4) return kSndHeaderBadVoc;
      uint32_t constant = Get16(body);
      if (body[3] != 0) {
        // The constant covers all channels together, so stereo starts from half the number used
        // for mono. With a 16-bit constant the divisor is at least 1.
        f.framesPerSecond = static_cast<int32_t>(128000000u / (65536u - constant));
        f.channels = 2;
      } else {
        f.framesPerSecond = static_cast<int32_t>(256000000u / (65536u - constant));
        f.channels = 1;
      }
      f.bitsPerSample = 8;
      extended = true;  // the data is in the next block
      at += 4 + length;
      continue;
    } else if (type == 9) {
      if (length < 12) return kSndHeaderBadVoc;
      uint32_t rate = Get32(body);
      uint32_t channels = body[5];
      uint32_t codec = Get16(body + 6);
      // Only plain 8-bit and 16-bit PCM can be played.
      if (codec != 0 && codec != 4) return kSndHeaderBadVoc;
      if (rate == 0 || rate > 0x7FFFFFFF || channels < 1 || channels > 2) return kSndHeaderBadVoc;
      f.framesPerSecond = static_cast<int32_t>(rate);
      f.channels = static_cast<int32_t>(channels);
      f.bitsPerSample = codec == 4 ? 16 : 8;
      offset = 12;
    } else {
      at += 4 + length;
      continue;
    }
    f.encoding = kSoundPcm;
    f.blockBytes = f.channels * f.bitsPerSample / 8;
    f.framesPerBlock = 1;
    // Each branch has already refused a length shorter than its offset, so this cannot wrap.
    uint32_t bytes = length - offset;
    f.frames = static_cast<int32_t>(bytes / static_cast<uint32_t>(f.blockBytes));
    *data = body + offset;
    *dataBytes = bytes;
    *frames = static_cast<uint32_t>(f.frames);
    *format = f;
    return kSndHeaderOk;
  }
  return kSndHeaderBadVoc;
}

}  // namespace

const char* SndCrackHeaderMessage(int result) {
  switch (result) {
    case kSndHeaderOk: return "";
    case kSndHeaderBadWave: return "SndCrackWaveHeader returned error\n";
    case kSndHeaderBadVoc: return "SndCrackVocHeader returned error\n";
    default: return "Unrecognizable sound file type\n";
  }
}

int SndCrackHeader(const void* image, uint32_t imageBytes, const uint8_t** data,
                   uint32_t* dataBytes, uint32_t* frames, SoundFormat* format) {
  const auto* p = static_cast<const uint8_t*>(image);
  int result = kSndHeaderUnknown;
  // The size tests come first, so that the comparisons do not read past a short image. A null
  // image falls through both branches and is reported as unknown.
  if (p && imageBytes >= 12 && std::memcmp(p, "RIFF", 4) == 0 && std::memcmp(p + 8, "WAVE", 4) == 0) {
    result = CrackWave(p, imageBytes, data, dataBytes, frames, format);
  } else if (p && imageBytes >= 19 && std::memcmp(p, "Creative Voice File", 19) == 0) {
    result = CrackVoc(p, imageBytes, data, dataBytes, frames, format);
  }
  if (result != kSndHeaderOk) MonoPrintf("%s", SndCrackHeaderMessage(result));
  return result;
}
