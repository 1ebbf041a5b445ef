/*
 * Traces two lines into a temporary file under hand-set tick counts, compares the whole file, then
 * checks that tracing is off once the variable is cleared.
 */
#include "0trace/0trace.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "0task/0task.h"
#include "platform/internal.h"
#include "platform/trace.h"

namespace {

TEST(ZfkTrace, LinesCarryTheSchedulersTick) {
  const std::string file =
      (std::filesystem::temp_directory_path() / ("zfk_trace_" + std::to_string(getpid()))).string();
  setenv("PLATFORM_TRACE", file.c_str(), 1);
  platform::internal::ResetForTests();
  ASSERT_TRUE(GameTraceOn());
  SchedTicksRun = 41;
  GameTrace("input", "kbd down=%s", "1d");
  SchedTicksRun = 42;
  // The empty string formats to zero characters, so GameTrace passes a null format and the line
  // ends right after its kind.
  GameTrace("input", "%s", "");
  platform::TraceFlush();
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "41 input kbd down=1d\n42 input\n");
  unsetenv("PLATFORM_TRACE");
  platform::internal::ResetForTests();
  SchedTicksRun = 0;
  std::filesystem::remove(file);
  EXPECT_FALSE(GameTraceOn());
  GameTrace("input", "nothing");  // no file: nothing happens
}

}  // namespace
