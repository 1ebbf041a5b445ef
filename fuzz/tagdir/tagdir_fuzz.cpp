// Tag directories (terrain and scenery packs) on arbitrary bytes: the file is
// opened as a reader, every block listed is opened and read in pieces, and
// the simulator's slot reads take each block by name.
#include <cstdint>
#include <vector>

#include "common/memfile.h"
#include "shell/tagdirs.h"

namespace {

uint8_t g_buffer[4096];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::MemFile file;
  const char* path = file.Set(data, size);
  if (TagFile* f = TagFileOpen(path, 0)) {
    const std::vector<TagFileEntry> entries = TagFileList(f);
    for (const TagFileEntry& e : entries) {
      TagVersion version{};
      if (f->OpenBlock(e.name, &version) != 0) continue;
      (void)f->BlockSize(e.name);
      (void)f->Remaining();
      f->Read(g_buffer, 17);
      f->Seek(-5, 1);
      f->Read(g_buffer, sizeof g_buffer);
      f->CloseBlock();
    }
    f->Release();
    const int slot = TagDirOpen(path);
    if (slot >= 0) {
      for (size_t i = 0; i < entries.size() && i < 16; ++i) {
        void* buffer = g_buffer;
        int32_t got = static_cast<int32_t>(sizeof g_buffer);
        TagDirRead(slot, entries[i].name, &buffer, &got, 3);
        (void)TagDirSize(slot, entries[i].name);
      }
      TagDirClose(slot);
    }
  }
  return 0;
}
