// Runs the real flip program on files in a temporary directory.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "0file/0file.h"
#include "0flp/0flp.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace {

struct FlipRun {
  int exitCode = -1;
  std::string out;
};

// The shared test main sets QM_BINARY_DIR to the build tree.
std::string FlipPath() {
  const char* dir = std::getenv("QM_BINARY_DIR");
  return dir ? std::string(dir) + "/bin/flip" : std::string();
}

// Starts flip with `args` in directory `cwd` and collects its standard output.
FlipRun RunFlip(const std::vector<std::string>& args, const fs::path& cwd) {
  FlipRun run;
  std::string program = FlipPath();
  int pipeFds[2];
  if (program.empty() || ::pipe(pipeFds) != 0) return run;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipeFds[1], 1);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("flip"));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  char buf[4096];
  for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;) run.out.append(buf, size_t(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string ReadRaw(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteRaw(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

class ZfkFlip : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(FlipPath().empty()) << "QM_BINARY_DIR is not set";
    ASSERT_TRUE(fs::exists(FlipPath())) << FlipPath();
    dir = fs::temp_directory_path() /
          ("zfk_flip_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir, ec);
  }
  fs::path dir;
};

TEST_F(ZfkFlip, CommandLine) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string out;
  } cases[] = {
      {{}, 1, "API Error 0x81fc. Illegal struct dereference - exiting.\n\n"},
      {{"XX", "a"}, 1, "API Error 0x57d1. Void return type - exiting.\n\n"},
      {{"F"}, 1, "API Error 0x57d1. Void return type - exiting.\n\n"},
      {{""}, 1, "API Error 0x57d1. Void return type - exiting.\n\n"},
      {{"FL"}, 0, "Flipping 0 files...\n"},
      {{"fL"}, 0, "Flipping 0 files...\n"},
      {{"Fl"}, 0, "Flipping 0 files...\n"},
      {{"flip-anything"}, 0, "Flipping 0 files...\n"},
  };
  for (const Case& c : cases) {
    FlipRun run = RunFlip(c.args, dir);
    EXPECT_EQ(run.exitCode, c.exitCode) << ::testing::PrintToString(c.args);
    EXPECT_EQ(run.out, c.out) << ::testing::PrintToString(c.args);
  }
}

TEST_F(ZfkFlip, FlippingTwiceRestoresEveryByte) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(char(i));
  bytes += "nSessionID=1;\r\n";
  WriteRaw(dir / "DATA.TXT", bytes);
  WriteRaw(dir / "EMPTY.TXT", "");

  FlipRun first = RunFlip({"FL", "DATA.TXT", "EMPTY.TXT"}, dir);
  EXPECT_EQ(first.exitCode, 0);
  EXPECT_EQ(first.out,
            "Flipping 2 files...\n"
            "Processing \"DATA.TXT\"... Done.\n"
            "Processing \"EMPTY.TXT\"... Done.\n");
  std::string flipped = ReadRaw(dir / "DATA.TXT");
  ASSERT_EQ(flipped.size(), bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i)
    ASSERT_EQ(uint8_t(flipped[i]), uint8_t(bytes[i]) ^ kFlpKey) << i;
  EXPECT_EQ(ReadRaw(dir / "EMPTY.TXT"), "");

  EXPECT_EQ(RunFlip({"fl", "DATA.TXT"}, dir).exitCode, 0);
  EXPECT_EQ(ReadRaw(dir / "DATA.TXT"), bytes);
  // Rewritten through a temporary file that does not stay behind.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 2);
}

TEST_F(ZfkFlip, MissingFileIsReportedAndTheRestGoOn) {
  WriteRaw(dir / "sub" / "late.dat", "abc");
  fs::create_directories(dir / "ADIR");
  FlipRun run = RunFlip({"FL", "NONE.DAT", "ADIR", "SUB\\LATE.DAT"}, dir);
  EXPECT_EQ(run.out,
            "Flipping 3 files...\n"
            "Processing \"NONE.DAT\"...Unable to open.\n"
            "Processing \"ADIR\"...Unable to open.\n"
            "Processing \"SUB\\LATE.DAT\"... Done.\n");
  // A file left unflipped is not a success.
  EXPECT_EQ(run.exitCode, 2);
  std::string expect = "abc";
  FlpXor(expect.data(), expect.size());
  EXPECT_EQ(ReadRaw(dir / "sub" / "late.dat"), expect);
}

TEST_F(ZfkFlip, ReadOnlyFileIsLeftAlone) {
  WriteRaw(dir / "RO.DAT", "keep");
  fs::permissions(dir / "RO.DAT", fs::perms::owner_read);
  if (::access((dir / "RO.DAT").c_str(), W_OK) == 0) GTEST_SKIP() << "running as root";
  FlipRun run = RunFlip({"FL", "RO.DAT"}, dir);
  EXPECT_EQ(run.out, "Flipping 1 files...\nProcessing \"RO.DAT\"...Unable to write.\n");
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(ReadRaw(dir / "RO.DAT"), "keep");
}

TEST_F(ZfkFlip, KeepsTheFileModeAndFollowsLinks) {
  WriteRaw(dir / "real.dat", "xyz");
  fs::permissions(dir / "real.dat", fs::perms::owner_read | fs::perms::owner_write |
                                        fs::perms::group_read);
  fs::create_symlink("real.dat", dir / "LINK.DAT");
  EXPECT_EQ(RunFlip({"FL", "LINK.DAT"}, dir).exitCode, 0);
  EXPECT_TRUE(fs::is_symlink(dir / "LINK.DAT"));
  std::string expect = "xyz";
  FlpXor(expect.data(), expect.size());
  EXPECT_EQ(ReadRaw(dir / "real.dat"), expect);
  EXPECT_EQ(fs::status(dir / "real.dat").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(ZfkFlip, FileLayerReadsAFlippedFileAsFlp) {
  const std::string text = "// phrases\r\nDefinePhrase(\"C_HELLO\",\"Hello\");\r\n";
  WriteRaw(dir / "MISC" / "PHRASE.FLP", text);
  ASSERT_EQ(RunFlip({"FL", "MISC\\PHRASE.FLP"}, dir).exitCode, 0);
  ASSERT_NE(ReadRaw(dir / "MISC" / "PHRASE.FLP"), text);

  std::string oldCwd = platform::CurrentDirectory();
  ASSERT_TRUE(platform::SetCurrentDirectory(dir.string()));
  SetSearchPath("");
  int size = FileSize("MISC\\", "PHRASE", ".FLP");
  std::string got(size_t(size), '\0');
  int r = FileRead(got.data(), "MISC\\", "PHRASE", ".FLP", size, 0);
  platform::SetCurrentDirectory(oldCwd);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(got, text);
}

}  // namespace
