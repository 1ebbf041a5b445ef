// Resource files and their decoders on arbitrary bytes. The first byte picks
// the reader: 0 the LZW decoder, 1 explode, otherwise the rest is a resource
// file that is opened and every item of it loaded and taken apart.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "common/memfile.h"
#include "res/resacc.h"
#include "res/rescomp.h"

namespace {

// Buffers made once: clearing them for every input would cost more than
// reading most inputs.
uint8_t g_lzwOut[1 << 16];
uint32_t g_ids[0x10000];
uint8_t g_item[4096];
uint8_t g_part[16];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t* body = data + 1;
  size_t n = size - 1;
  if (data[0] == 0) {
    ResLzwDecodeMemory(body, n, g_lzwOut, sizeof g_lzwOut, n ? body[0] : 0, 0);
    return 0;
  }
  if (data[0] == 1) {
    static std::vector<uint8_t> out;
    out.clear();
    PkExplodeBuffer(body, n, &out);
    return 0;
  }
  static fuzz::MemFile file;
  const char* path = file.Set(body, n);
  // An invalid file ends the program by design; only valid ones go further.
  if (!ResFileIsValid(path)) return 0;
  static bool started = false;
  if (!started) {
    ResSystemInit();
    started = true;
  }
  int slot = ResOpenResFile(path, 0, false);
  int count = ResSlotIds(slot, g_ids, static_cast<int>(std::size(g_ids)));
  // An item is decoded once by the lock, and everything else reads the
  // locked data; an item that does not decode is not tried again through
  // every other call (most mutated inputs hold one). Every other input also
  // takes one part straight from the file, the coder's skipping path.
  const bool fromFile = data[0] & 4;
  const uint16_t picked = static_cast<uint16_t>(data[0] & 3);
  for (int i = 0; i < count; ++i) {
    uint32_t id = g_ids[i];
    if (ResLock(id)) {
      for (uint16_t item = 0; item < 4; ++item) {
        const Ref ref = MakeRef(static_cast<uint16_t>(id), item);
        if (RefGet(ref)) (void)RefSize(ref);
        ResExtractItem(ref, g_item, sizeof g_item);
      }
      ResExtractPart(id, g_part, 0, sizeof g_part);
      ResUnlockById(id);
    }
    ResDrop(id);
    if (fromFile) {
      ResExtractItem(MakeRef(static_cast<uint16_t>(id), picked), g_item, sizeof g_item);
      ResExtractPart(id, g_part, 0, sizeof g_part);
    }
  }
  ResCloseFile(slot);
  return 0;
}
