// A zfk texture page file ("FIXED\TEXTURE.7") of any length and content, with
// a scenario set beside it: the pages are loaded or the file is refused with a
// message; every page a block holds lies in the pool and holds the file's bytes.
// Run with -max_len of a few pages (e.g. 300000): the length is what matters.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "0error/0error.h"
#include "0file/0file.h"
#include "1tex/1tex.h"
#include "platform/files.h"

namespace {

namespace fs = std::filesystem;

struct Refused {};
void Throw(const std::string&, const std::string&) { throw Refused{}; }
platform::MsgBoxResult Cancel(const char*, const char*) { return platform::MsgBoxResult::Cancel; }

const fs::path& Root() {
  static const fs::path root = [] {
    fs::path r = fs::path("/dev/shm") / ("zfktex_fuzz_" + std::to_string(::getpid()));
    fs::create_directories(r / "FIXED");
    fs::create_directories(r / "S1");
    platform::SetCurrentDirectory(r.string());
    unsetenv("ZFK_DISC");
    SetSearchPath("");
    FileSetPromptHook(&Cancel);
    SetFatalHook(&Throw);
    return r;
  }();
  return root;
}

void Write(const fs::path& p, const uint8_t* data, size_t size) {
  std::ofstream(p, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path& root = Root();
  // The first byte splits the input: the fixed set, then the scenario's.
  const size_t cut = size ? size_t(data[0]) * size / 256 : 0;
  const uint8_t* fixed = size ? data + 1 : data;
  const size_t fixedSize = cut > 1 ? cut - 1 : 0;
  const uint8_t* scenario = data + (size ? std::max<size_t>(cut, 1) : 0);
  const size_t scenarioSize = size > std::max<size_t>(cut, 1) ? size - std::max<size_t>(cut, 1) : 0;
  Write(root / "FIXED" / "TEXTURE.7", fixed, fixedSize);
  Write(root / "S1" / "TEXTURE.7", scenario, scenarioSize);
  TexInit();
  TexBlock* a = TexFindOrAdd("FIXED\\", "TEXTURE");
  TexBlock* b = TexFindOrAdd("S1\\", "TEXTURE");
  try {
    TexAllocateAll();
  } catch (const Refused&) {
    TexUnref(a);
    TexUnref(b);
    return 0;
  }
  const uint8_t* pool = TexPoolBase();
  const struct {
    const TexBlock* block;
    const uint8_t* bytes;
    size_t size;
  } sets[] = {{a, fixed, fixedSize}, {b, scenario, scenarioSize}};
  for (const auto& s : sets) {
    const TexBlock* t = s.block;
    if (!t->pageBase) continue;
    const int32_t pages = t->lastPage - t->firstPage + 1;
    if (t->firstPage < 0 || t->lastPage >= kTexPages || pages < 0) __builtin_trap();
    if (t->pageBase != pool + size_t(t->firstPage) * kTexPageBytes) __builtin_trap();
    if (size_t(pages) * kTexPageBytes < s.size) __builtin_trap();
    if (std::memcmp(t->pageBase, s.bytes, s.size) != 0) __builtin_trap();
  }
  // Two blocks in use never share a page.
  if (a->pageBase && b->pageBase && a->lastPage >= a->firstPage && b->lastPage >= b->firstPage &&
      a->firstPage <= b->lastPage && b->firstPage <= a->lastPage)
    __builtin_trap();
  TexUnref(a);
  TexUnref(b);
  return 0;
}
