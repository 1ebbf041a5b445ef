/*
 * Checks the trace writer through the file it leaves: PLATFORM_TRACE names that file, and tracing
 * stays off when the variable is absent or the path cannot be opened.
 */
#include "fixture.h"
#include "platform/trace.h"

namespace {

using platform_test::PlatformTest;
using TraceTest = PlatformTest;

TEST_F(TraceTest, LinesCarryTheCallersCountKindAndFields) {
  SetEnv("PLATFORM_TRACE", Path("trace.txt"));
  ASSERT_TRUE(platform::TraceEnabled());
  platform::TraceLine(0, "play", "start %d", 3);
  platform::TraceLine(42, "input", "%s", "keys 1d");
  // A null format drops the third field together with the space before it.
  platform::TraceLine(7, "end", nullptr);
  platform::TraceFlush();
  EXPECT_EQ(ReadFile(Path("trace.txt")), "0 play start 3\n42 input keys 1d\n7 end\n");
}

TEST_F(TraceTest, OffWithoutTheVariableOrAWritableFile) {
  EXPECT_FALSE(platform::TraceEnabled());
  platform::TraceLine(1, "x", "y");  // a no-op, not a crash
  SetEnv("PLATFORM_TRACE", Path("no/such/dir/trace.txt"));
  EXPECT_FALSE(platform::TraceEnabled());
}

}  // namespace
