// "compress.bin" of any bytes, and a packed texture record decoded with it:
// the codebook is refused with a reason, or it writes back as read and every
// record decodes from any parent quadrant without reading past the record,
// the codebook or the parent (a parent texel without a row is refused).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "terrain/texcache.h"

namespace {
constexpr int kSide = 128;
uint8_t g_parent[64 * 64];
uint8_t g_out[kSide * kSide];
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  TexCodebook book;
  std::string why;
  if (!TexCodebookParse(bytes, &book, &why)) {
    if (why.empty()) __builtin_trap();
    return 0;
  }
  // Written back, the header (less its unused first word) and rows are as read.
  const std::vector<uint8_t> again = TexCodebookBytes(book);
  if (again.size() > size || std::memcmp(again.data() + 4, data + 4, again.size() - 4) != 0) __builtin_trap();
  // The record: the bytes after the rows, cut or padded to the record size as
  // the cache's buffer is.
  const size_t rest = size - again.size();
  std::vector<uint8_t> record(size_t(book.recordBytes), 0);
  std::memcpy(record.data(), data + again.size(), std::min(rest, record.size()));
  // The parent quadrant: from the record's bytes, most of them rows the book has.
  bool inRange = true;
  for (size_t i = 0; i < sizeof g_parent; ++i) {
    const uint8_t v = rest ? data[again.size() + i % rest] : uint8_t(i);
    g_parent[i] = uint8_t(v % (book.rows + 1));
    inRange = inRange && g_parent[i] < book.rows;
  }
  const bool decoded = TexDecode(book, record.data(), g_parent, 64, g_out);
  if (decoded != inRange) __builtin_trap();
  return 0;
}
