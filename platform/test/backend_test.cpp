/*
 * Checks that the null backend is chosen when PLATFORM_BACKEND names it in either case, is empty
 * or names no backend, with no display announced. The fixture saves and unsets the display
 * variables before the test body and restores them after it.
 */
#include "fixture.h"
#include "platform/backend.h"

namespace {

using platform_test::PlatformTest;

// Keeps the display variables away for one test, so nothing tries SDL.
class BackendTest : public PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "PLATFORM_BACKEND"}) {
      const char* old = std::getenv(v);
      // An unset variable is kept as nullopt, apart from an empty one, so that TearDown unsets it
      // again instead of leaving it empty.
      saved_.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
      unsetenv(v);
    }
  }
  void TearDown() override {
    for (auto& [name, value] : saved_) {
      if (value) setenv(name, value->c_str(), 1);
      else unsetenv(name);
    }
    PlatformTest::TearDown();
  }
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST_F(BackendTest, NullIsChosenByNameOrWhenThereIsNoDisplay) {
  for (const char* asked : {"null", "NULL", "", "no-such-backend"}) {
    SCOPED_TRACE(asked);
    ::testing::internal::CaptureStderr();
    SetEnv("PLATFORM_BACKEND", asked);
    EXPECT_EQ(platform::BackendName(), "null");
    EXPECT_TRUE(platform::Headless());
    std::string err = ::testing::internal::GetCapturedStderr();
    // The message is wanted for the unknown name and for no other.
    EXPECT_EQ(err.find("no-such-backend") != std::string::npos, std::string(asked) == "no-such-backend") << err;
  }
}

}  // namespace
