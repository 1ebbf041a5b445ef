// The resource file format ("QM Res File v2"), read and written field by
// field, little-endian. Shared by the reader and the resource tools.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

constexpr size_t kResHeaderSize = 128;
constexpr size_t kResSignatureSize = 16;
constexpr char kResSignature[kResSignatureSize + 1] = "QM Res File v2\r\n";
constexpr size_t kResCommentOffset = 16;
constexpr size_t kResCommentMax = 94;
constexpr size_t kResDirOffsetField = 124;
constexpr size_t kResDirHeaderSize = 6;
constexpr size_t kResDirEntrySize = 10;
constexpr uint32_t kResSizeMask = 0xFFFFFF;  // sizes are 24 bits

// Item flags.
constexpr uint8_t kResFlagLzw = 0x01;
constexpr uint8_t kResFlagCompound = 0x02;
constexpr uint8_t kResFlagPreload = 0x08;
constexpr uint8_t kResFlagReadHook = 0x10;
constexpr uint8_t kResFlagImplode = 0x20;
constexpr uint8_t kResFlagTableOnly = 0x40;  // in memory only

inline uint16_t ResLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t ResLe32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void ResPut16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void ResPut32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

struct ResDirEntry {
  uint16_t id;  // 0: a deleted item
  uint32_t size;        // in memory, 24 bits
  uint8_t flags;
  uint32_t storedSize;  // in the file, 24 bits
  uint8_t type;
};

inline ResDirEntry ResParseDirEntry(const uint8_t* p) {
  uint32_t a = ResLe32(p + 2), b = ResLe32(p + 6);
  return {ResLe16(p), a & kResSizeMask, static_cast<uint8_t>(a >> 24), b & kResSizeMask,
          static_cast<uint8_t>(b >> 24)};
}
inline void ResPutDirEntry(uint8_t* p, const ResDirEntry& e) {
  ResPut16(p, e.id);
  ResPut32(p + 2, (e.size & kResSizeMask) | uint32_t(e.flags) << 24);
  ResPut32(p + 6, (e.storedSize & kResSizeMask) | uint32_t(e.type) << 24);
}
// Items follow one another, each starting on a multiple of 4.
inline uint64_t ResNextDataOffset(uint64_t offset, uint32_t storedSize) { return (offset + storedSize + 3) & ~uint64_t(3); }

// A header with the signature, the comment (cut to 94 characters) ended by
// 0x1A, and the directory offset.
inline void ResMakeHeader(uint8_t* header, const char* comment, uint32_t dirOffset) {
  std::memset(header, 0, kResHeaderSize);
  std::memcpy(header, kResSignature, kResSignatureSize);
  size_t n = comment ? std::strlen(comment) : 0;
  if (n > kResCommentMax) n = kResCommentMax;
  if (n) std::memcpy(header + kResCommentOffset, comment, n);
  header[kResCommentOffset + n] = 0x1A;
  ResPut32(header + kResDirOffsetField, dirOffset);
}

// The compound item table {u16 n; u32 offsets[n + 1]} in its stored form.
inline size_t ResCompoundTableSize(uint32_t n) { return 2 + 4 * (size_t(n) + 1); }

// An item to write: `data` is the item in memory (with a compound item's
// table); the writer compresses what follows the table as the flags say.
struct ResWriteItem {
  uint16_t id;
  uint8_t flags;
  uint8_t type;
  std::vector<uint8_t> data;
};
// Builds a compound item's data from its parts.
std::vector<uint8_t> ResBuildCompound(const std::vector<std::vector<uint8_t>>& parts);
// The whole file; false with `error` set when an item cannot be stored
// (sizes beyond 24 bits, both compression flags, a bad compound table).
bool ResBuildFile(const std::vector<ResWriteItem>& items, const char* comment, std::vector<uint8_t>* file,
                  std::string* error);
