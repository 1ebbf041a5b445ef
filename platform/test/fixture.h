// Shared fixture of the platform tests: every test starts from the platform's
// start state with none of the harness variables set, and gets a temporary
// directory that is removed afterwards.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/internal.h"

namespace platform_test {

inline const char* const kHarnessVars[] = {
    "PLATFORM_CLOCK_STEP_MS", "PLATFORM_INPUT_SCRIPT", "PLATFORM_DUMP_DIR", "PLATFORM_DUMP_FRAMES",
    "PLATFORM_DIALOG_ANSWERS", "PLATFORM_FRAME_LIMIT", "PLATFORM_REGISTRY_FILE", "PLATFORM_TRACE"};

class PlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : kHarnessVars) unsetenv(v);
    char pattern[] = "/tmp/platform_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    cwd_ = std::filesystem::current_path();
    platform::internal::ResetForTests();
  }

  void TearDown() override {
    std::filesystem::current_path(cwd_);
    for (const char* v : kHarnessVars) unsetenv(v);
    platform::internal::ResetForTests();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Sets a variable and makes the platform read its environment again.
  void SetEnv(const char* name, const std::string& value) {
    setenv(name, value.c_str(), 1);
    platform::internal::ResetForTests();
  }

  const std::string& Dir() const { return dir_; }
  std::string Path(const std::string& rel) const { return dir_ + "/" + rel; }

  void WriteFile(const std::string& rel, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(Path(rel)).parent_path());
    std::ofstream out(Path(rel), std::ios::binary);
    out << bytes;
  }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string dir_;
  std::filesystem::path cwd_;
};

}  // namespace platform_test
