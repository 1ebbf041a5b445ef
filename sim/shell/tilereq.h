// The performer of terrain tile reads queued on the read queue: opens the
// named file, reads the asked bytes into the loader's buffer, and keeps
// trying, with a pause between tries, while the file cannot be opened (the
// data disc is out) until the loader gives up or the tries run out.
#pragma once
#include <atomic>
#include <cstdint>

#include "arq/arq.h"

// The request words the loader fills: the path (a copy from MemAlloc that the
// read frees), the file offset, the byte count, the buffer, and the loader's
// pending word (cleared when the read ends).
struct TileReadArgs {
  char* path;
  uint32_t offset;
  uint32_t count;
  void* buffer;
  std::atomic<int32_t>* pending;
};
void TileReadFillDesc(ArqRequestDesc* desc, const TileReadArgs& args);
TileReadArgs TileReadArgsOf(const ArqRequestDesc* desc);

// The one performer (never freed).
IAsyncReadCallback* TileReadCallback();

// State shared with the loader: requests not yet ended (raised by the loader
// per request), the abort flag (set by the loader's flush), and whether an
// open keeps failing (the flight shows the disc message while it does).
std::atomic<int32_t>& TileReadsPending();
std::atomic<bool>& TileReadAbort();
std::atomic<bool>& TileReadRetrying();

// Pause between two tries to open a file.
constexpr uint32_t kTileRetryMs = 100;
// Tries to open a file before its read is given up (with a message naming
// it, once); a file given up is tried once only by later reads.
constexpr int kTileOpenTries = 20;
