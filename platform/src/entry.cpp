// Process entry helpers and the exit-handler stack.
#include "platform/entry.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "core.h"
#include "platform/files.h"

namespace platform {
namespace {

struct ExitStack {
  std::mutex lock;
  std::vector<void (*)()> handlers;
  bool hooked = false;          // RunPending is registered with std::atexit
  bool inRuntimeExit = false;   // std::exit is running our handlers
};

ExitStack& Stack() {
  static ExitStack* stack = new ExitStack;  // outlives every static destructor
  return *stack;
}

// Runs what is left on the stack, latest first. Each handler is taken off
// before it runs, so a handler that exits again never sees itself.
void RunPending() {
  for (;;) {
    void (*handler)() = nullptr;
    {
      std::lock_guard<std::mutex> guard(Stack().lock);
      if (Stack().handlers.empty()) return;
      handler = Stack().handlers.back();
      Stack().handlers.pop_back();
    }
    handler();
  }
}

void RunPendingAtRuntimeExit() {
  {
    std::lock_guard<std::mutex> guard(Stack().lock);
    Stack().inRuntimeExit = true;
  }
  RunPending();
}

}  // namespace

std::string BuildCommandLine(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (!argv[i]) continue;
    if (i > 1) line += ' ';
    line += argv[i];
  }
  return line;
}

void AtExit(void (*handler)()) {
  if (!handler) return;
  std::lock_guard<std::mutex> guard(Stack().lock);
  Stack().handlers.push_back(handler);
  // A program that returns from main instead of calling Exit still runs them.
  if (!Stack().hooked) {
    Stack().hooked = true;
    std::atexit(RunPendingAtRuntimeExit);
  }
}

void Exit(int code) {
  RunPending();
  bool runtime;
  {
    std::lock_guard<std::mutex> guard(Stack().lock);
    runtime = Stack().inRuntimeExit;
  }
  if (runtime) {
    // Already inside std::exit (a handler run from it called Exit): a second
    // std::exit is undefined, so end here.
    std::fflush(nullptr);
    std::_Exit(code);
  }
  std::exit(code);
}

std::string ProgramDirectory() {
  std::vector<char> buf(4096);
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return CurrentDirectory();
  std::string path(buf.data(), static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return CurrentDirectory();
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

namespace internal {
void ResetExitHandlers() {
  std::lock_guard<std::mutex> guard(Stack().lock);
  Stack().handlers.clear();
  Stack().inRuntimeExit = false;
}
}  // namespace internal

}  // namespace platform
