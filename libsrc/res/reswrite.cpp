// Writing resource files (the tools): items in directory order, each stored
// on a multiple of 4, then the directory.
#include "res/rescomp.h"
#include "res/resfile.h"

// Lays out a count, a table of offsets and then the parts end to end. Offsets count from the start
// of the data, table included: with a table of T bytes, parts of 3 and 5 bytes give T, T+3 and
// T+8.
std::vector<uint8_t> ResBuildCompound(const std::vector<std::vector<uint8_t>>& parts) {
  uint32_t n = static_cast<uint32_t>(parts.size());
  size_t table = ResCompoundTableSize(n);
  std::vector<uint8_t> data(table);
  ResPut16(data.data(), static_cast<uint16_t>(n));
  size_t offset = table;
  // Runs to n inclusive: the extra entry marks the end of the last part, so a part's size is the
  // next offset less its own.
  for (uint32_t i = 0; i <= n; ++i) {
    ResPut32(data.data() + 2 + 4 * i, static_cast<uint32_t>(offset));
    if (i < n) offset += parts[i].size();
  }
  for (const auto& part : parts) data.insert(data.end(), part.begin(), part.end());
  return data;
}

// Header space is reserved first and filled last, because the directory's offset is known only
// once the items are out. A failure sets *error and leaves *file as it was.
bool ResBuildFile(const std::vector<ResWriteItem>& items, const char* comment, std::vector<uint8_t>* file,
                  std::string* error) {
  if (items.size() > 0xFFFF) {
    *error = "too many items";
    return false;
  }
  std::vector<uint8_t> out(kResHeaderSize);
  std::vector<ResDirEntry> dir;
  for (const ResWriteItem& item : items) {
    std::string what = "item " + std::to_string(item.id) + ": ";
    if (item.data.size() > kResSizeMask) {
      *error = what + "larger than 16 MB";
      return false;
    }
    if ((item.flags & kResFlagLzw) && (item.flags & kResFlagImplode)) {
      *error = what + "two kinds of compression";
      return false;
    }
    size_t table = 0;
    if (item.flags & kResFlagCompound) {
      // The size is tested against 2 first, since the part count itself is read from the first two
      // bytes.
      if (item.data.size() < 2 || item.data.size() < ResCompoundTableSize(ResLe16(item.data.data()))) {
        *error = what + "compound table does not fit";
        return false;
      }
      table = ResCompoundTableSize(ResLe16(item.data.data()));
    }
    // The compound table goes in front unpacked, and only the bytes after it are compressed.
    std::vector<uint8_t> stored(item.data.begin(), item.data.begin() + static_cast<long>(table));
    const uint8_t* rest = item.data.data() + table;
    size_t restSize = item.data.size() - table;
    if (item.flags & kResFlagLzw) {
      std::vector<uint8_t> packed = ResLzwEncode(rest, restSize);
      stored.insert(stored.end(), packed.begin(), packed.end());
    } else if (item.flags & kResFlagImplode) {
      std::vector<uint8_t> packed = PkImplodeBuffer(rest, restSize);
      stored.insert(stored.end(), packed.begin(), packed.end());
    } else {
      stored.insert(stored.end(), rest, rest + restSize);
    }
    // Tested again after packing, since data that does not compress can come out larger than it
    // went in.
    if (stored.size() > kResSizeMask) {
      *error = what + "stored data larger than 16 MB";
      return false;
    }
    out.insert(out.end(), stored.begin(), stored.end());
    while (out.size() % 4) out.push_back(0);
    // The stored size leaves out the padding: 5 stored bytes take 8 in the file but are listed as
    // 5.
    dir.push_back({item.id, static_cast<uint32_t>(item.data.size()), static_cast<uint8_t>(item.flags & ~kResFlagTableOnly),
                   static_cast<uint32_t>(stored.size()), item.type});
  }
  // Keeps the directory's offset and its end within 32 bits.
  if (out.size() > 0xFFFFFFFFu - kResDirHeaderSize - dir.size() * kResDirEntrySize) {
    *error = "file larger than 4 GB";
    return false;
  }
  uint32_t dirOffset = static_cast<uint32_t>(out.size());
  size_t at = out.size();
  out.resize(at + kResDirHeaderSize + dir.size() * kResDirEntrySize);
  ResPut16(out.data() + at, static_cast<uint16_t>(dir.size()));
  ResPut32(out.data() + at + 2, static_cast<uint32_t>(kResHeaderSize));
  for (size_t i = 0; i < dir.size(); ++i) ResPutDirEntry(out.data() + at + kResDirHeaderSize + i * kResDirEntrySize, dir[i]);
  ResMakeHeader(out.data(), comment, dirOffset);
  *file = std::move(out);
  return true;
}
