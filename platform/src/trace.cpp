// The game trace file (PLATFORM_TRACE). Lines are buffered by stdio and
// written under one lock, so threads may trace too.
#include "platform/trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "core.h"

namespace platform {
namespace {

struct Trace {
  std::mutex lock;
  bool configured = false;
  FILE* file = nullptr;
};

Trace& State() {
  static Trace* t = new Trace;
  return *t;
}

// Opens the file named by PLATFORM_TRACE once; the caller holds the lock.
FILE* Open(Trace& t) {
  if (!t.configured) {
    t.configured = true;
    const char* name = std::getenv("PLATFORM_TRACE");
    if (name && *name) {
      t.file = std::fopen(name, "w");
      if (!t.file)
        std::fprintf(stderr, "platform: PLATFORM_TRACE: cannot write %s; no trace\n", name);
      else
        std::atexit([] { TraceFlush(); });
    }
  }
  return t.file;
}

}  // namespace

bool TraceEnabled() {
  Trace& t = State();
  std::lock_guard<std::mutex> g(t.lock);
  return Open(t) != nullptr;
}

void TraceLine(uint64_t n, const char* kind, const char* fmt, ...) {
  Trace& t = State();
  std::lock_guard<std::mutex> g(t.lock);
  FILE* f = Open(t);
  if (!f) return;
  std::fprintf(f, "%llu %s", static_cast<unsigned long long>(n), kind);
  if (fmt && *fmt) {
    std::fputc(' ', f);
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(f, fmt, ap);
    va_end(ap);
  }
  std::fputc('\n', f);
}

void TraceFlush() {
  Trace& t = State();
  std::lock_guard<std::mutex> g(t.lock);
  if (t.file) std::fflush(t.file);
}

namespace internal {
void ResetTraceForTests() {
  Trace& t = State();
  std::lock_guard<std::mutex> g(t.lock);
  if (t.file) std::fclose(t.file);
  t.file = nullptr;
  t.configured = false;
}
}  // namespace internal

}  // namespace platform
