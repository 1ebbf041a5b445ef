#include "shell/tilereq.h"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "platform/files.h"
#include "qm/dbglog.h"
#include "qmalloc/qmalloc.h"

namespace {

std::atomic<int32_t> g_pending{0};
std::atomic<bool> g_abort{false};
std::atomic<bool> g_retrying{false};

// Files whose reads were given up: tried once by later reads, named once.
std::mutex g_givenUpLock;
std::set<std::string> g_givenUp;

bool GivenUp(const char* path) {
  std::lock_guard<std::mutex> hold(g_givenUpLock);
  return g_givenUp.count(path) != 0;
}

void GiveUp(const char* path, int tries) {
  {
    std::lock_guard<std::mutex> hold(g_givenUpLock);
    if (!g_givenUp.insert(path).second) return;
  }
  char text[600];
  std::snprintf(text, sizeof text,
                "terrain: \"%s\" cannot be opened; its read is given up after %d tries (the ground "
                "there is drawn from a coarser level)",
                path, tries);
  LogWrite(text, __FILE__, __LINE__);
  std::fprintf(stderr, "%s\n", text);
}

// Ends a request whether it was read or not: the loader waits for all of them.
void EndRequest(const TileReadArgs& args) {
  if (args.pending) *args.pending = 0;
  MemFree(args.path);
  --g_pending;
}

class TileReader final : public IAsyncReadCallback {
 public:
  HRESULT QueryInterface(const GUID* iid, void** out) override {
    *out = nullptr;
    if (!IsEqualGUID(iid, &IID_IAsyncReadCallback) && !IsEqualGUID(iid, &IID_IUnknown)) return E_NOINTERFACE;
    *out = static_cast<IAsyncReadCallback*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override { return --refs_; }  // static: never freed

  HRESULT Fulfill(const ArqRequestDesc* request, ArqResult* result) override {
    TileReadArgs args = TileReadArgsOf(request);
    size_t got = 0;
    std::FILE* f = args.path ? platform::OpenFile(args.path, "rb") : nullptr;
    // Bounded: a file that is not there at all (a tile missing from the
    // region) would keep the worker, and the loader's flush, waiting forever.
    const int tries = args.path && GivenUp(args.path) ? 1 : kTileOpenTries;
    int tried = 1;
    while (!f && args.path) {
      // The flight ending before the tries are spent gives up too, and says
      // so: the retries wait real time, so a short run would else end
      // without a word.
      if (g_abort || tried >= tries) {
        GiveUp(args.path, tried);
        break;
      }
      g_retrying = true;
      // The pause is real time: on the worker nothing else is waiting for it.
      std::this_thread::sleep_for(std::chrono::milliseconds(kTileRetryMs));
      f = platform::OpenFile(args.path, "rb");
      ++tried;
    }
    g_retrying = false;
    if (f) {
      if (std::fseek(f, static_cast<long>(args.offset), SEEK_SET) == 0 && args.buffer)
        got = std::fread(args.buffer, 1, args.count, f);
      std::fclose(f);
    }
    if (result) {
      *result = ArqResult{};
      result->buffer = args.buffer;
      result->count = static_cast<int64_t>(got);  // short when the file was short or never opened
    }
    EndRequest(args);
    return 0;
  }

  // A killed read is ended too, or the loader's flush would wait for it forever.
  int Kill(const ArqRequestDesc* request, int) override {
    EndRequest(TileReadArgsOf(request));
    return 0;
  }

 private:
  std::atomic<ULONG> refs_{1};
};

TileReader g_reader;

}  // namespace

void TileReadFillDesc(ArqRequestDesc* desc, const TileReadArgs& args) {
  desc->requester = &g_reader;
  desc->words[0] = reinterpret_cast<uintptr_t>(args.path);
  desc->words[1] = args.offset;
  desc->words[2] = args.count;
  desc->words[3] = reinterpret_cast<uintptr_t>(args.buffer);
  desc->last = reinterpret_cast<uintptr_t>(args.pending);
}

TileReadArgs TileReadArgsOf(const ArqRequestDesc* desc) {
  TileReadArgs args{};
  if (!desc) return args;
  args.path = reinterpret_cast<char*>(desc->words[0]);
  args.offset = static_cast<uint32_t>(desc->words[1]);
  args.count = static_cast<uint32_t>(desc->words[2]);
  args.buffer = reinterpret_cast<void*>(desc->words[3]);
  args.pending = reinterpret_cast<std::atomic<int32_t>*>(desc->last);
  return args;
}

IAsyncReadCallback* TileReadCallback() { return &g_reader; }
std::atomic<int32_t>& TileReadsPending() { return g_pending; }
std::atomic<bool>& TileReadAbort() { return g_abort; }
std::atomic<bool>& TileReadRetrying() { return g_retrying; }
