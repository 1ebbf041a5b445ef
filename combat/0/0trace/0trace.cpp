/*
 * Formats a printf-style message and passes it to the platform trace stamped with the scheduler's
 * tick count.
 */
#include "0trace/0trace.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "0task/0task.h"
#include "platform/trace.h"

bool GameTraceOn() { return platform::TraceEnabled(); }

void GameTrace(const char* kind, const char* format, ...) {
  if (!platform::TraceEnabled()) return;
  va_list args;
  va_start(args, format);
  // The measuring pass uses up its va_list, so it runs on a copy and args stays usable for the
  // writing pass.
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::vector<char> fields(size_t(n > 0 ? n : 0) + 1, '\0');
  if (n > 0) std::vsnprintf(fields.data(), fields.size(), format, args);
  va_end(args);
  if (n > 0)
    platform::TraceLine(uint64_t(SchedTicksRun), kind, "%s", fields.data());
  else
    platform::TraceLine(uint64_t(SchedTicksRun), kind, nullptr);
}
