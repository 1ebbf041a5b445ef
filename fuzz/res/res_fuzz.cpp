// Resource files and their decoders on arbitrary bytes. The first byte picks
// the reader: 0 the LZW decoder, 1 explode, otherwise the rest is a resource
// file that is opened and every item of it loaded and taken apart.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "res/resacc.h"
#include "res/rescomp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t* body = data + 1;
  size_t n = size - 1;
  if (data[0] == 0) {
    std::vector<uint8_t> out(1 << 16);
    ResLzwDecodeMemory(body, n, out.data(), out.size(), n ? body[0] : 0, 0);
    return 0;
  }
  if (data[0] == 1) {
    std::vector<uint8_t> out;
    PkExplodeBuffer(body, n, &out);
    return 0;
  }
  static const std::string path = "/tmp/res_fuzz_" + std::to_string(getpid()) + ".res";
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(body, 1, n, f);
    std::fclose(f);
  }
  // An invalid file ends the program by design; only valid ones go further.
  if (!ResFileIsValid(path.c_str())) return 0;
  static bool started = false;
  if (!started) {
    ResSystemInit();
    started = true;
  }
  int slot = ResOpenResFile(path.c_str(), 0, false);
  std::vector<uint32_t> ids(0x10000);
  int count = ResSlotIds(slot, ids.data(), static_cast<int>(ids.size()));
  for (int i = 0; i < count; ++i) {
    uint32_t id = ids[static_cast<size_t>(i)];
    if (ResLock(id)) ResUnlockById(id);
    for (uint16_t item = 0; item < 4; ++item) {
      if (RefGet(MakeRef(static_cast<uint16_t>(id), item))) (void)RefSize(MakeRef(static_cast<uint16_t>(id), item));
      std::vector<uint8_t> buffer(4096);
      ResExtractItem(MakeRef(static_cast<uint16_t>(id), item), buffer.data(), buffer.size());
    }
    std::vector<uint8_t> part(16);
    ResExtractPart(id, part.data(), 0, 16);
    ResDrop(id);
  }
  ResCloseFile(slot);
  return 0;
}
