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

// Each test builds files in a directory of its own, lets RunFlip start the built executable there
// as a child process, and compares the exit code, the exact console text and the bytes left on
// disc. RunFlip returns a FlipRun whose exitCode stays -1 when no run took place, a value that
// none of the expectations accept. WriteRaw and ReadRaw move bytes without text conversion, and
// FlpXor supplies the expected scrambled content. The permission tests also work when started by
// root: they hand the files to user 65534 and run flip as that user.
struct FlipRun {
  int exitCode = -1;
  std::string out;
};

// The shared test main sets QM_BINARY_DIR to the build tree.
std::string FlipPath() {
  const char* dir = std::getenv("QM_BINARY_DIR");
  return dir ? std::string(dir) + "/bin/flip" : std::string();
}

// Starts flip with `args` in directory `cwd` and collects its standard output;
// as user `uid` when one is given (the tests may run as root, whom no
// permission stops).
FlipRun RunFlip(const std::vector<std::string>& args, const fs::path& cwd, int uid = -1) {
  FlipRun run;
  std::string program = FlipPath();
  int pipeFds[2];
  // Without a program path or a pipe the default result goes back: exitCode -1 and empty output.
  if (program.empty() || ::pipe(pipeFds) != 0) return run;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipeFds[1], 1);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    // The group must change first, because a process that has given up root may no longer set its
    // group. The codes 125 to 127 mark failures before flip itself runs, apart from the 0, 1 and 2
    // the tests expect of it.
    if (uid >= 0 && (::setgid(gid_t(uid)) != 0 || ::setuid(uid_t(uid)) != 0)) ::_exit(125);
    // This happens after the change of user, so that user needs search permission on `cwd` and the
    // directories above it.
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
  // Reading to the end comes before waitpid: a child that fills the pipe would block, and waiting
  // first would then never finish. The end is only seen because the parent has closed its own
  // write end.
  for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;) run.out.append(buf, size_t(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal has no exit status and is reported as -1.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string ReadRaw(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, closed at the end of its statement, so the bytes are in the file
// before flip starts.
void WriteRaw(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

class ZfkFlip : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(FlipPath().empty()) << "QM_BINARY_DIR is not set";
    ASSERT_TRUE(fs::exists(FlipPath())) << FlipPath();
    // The process id and test name keep test programs running side by side out of each other's
    // files.
    dir = fs::temp_directory_path() /
          ("zfk_flip_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    std::error_code ec;
    // A test may have narrowed the directory's mode; the owner needs write and search permission
    // to empty it. Errors go to `ec`, so cleaning up does not throw.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir, ec);
  }
  fs::path dir;
};

// No argument gives one message, and a first argument not starting with "FL" gives another; both
// exit with 1. Either letter case and trailing characters are accepted, and no file names after it
// is a success with a count of 0.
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
  // Every byte value occurs, including zero and the line-end characters, so a text-mode read or
  // write would show up.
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
  // The loop below indexes `flipped` by the length of `bytes`, so a size mismatch has to stop the
  // test here.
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
  // A directory exists under its name, yet it must be reported just as the missing file is.
  fs::create_directories(dir / "ADIR");
  FlipRun run = RunFlip({"FL", "NONE.DAT", "ADIR", "sub/late.dat"}, dir);
  EXPECT_EQ(run.out,
            "Flipping 3 files...\n"
            "Processing \"NONE.DAT\"...Unable to open.\n"
            "Processing \"ADIR\"...Unable to open.\n"
            "Processing \"sub/late.dat\"... Done.\n");
  // A file left unflipped is not a success.
  EXPECT_EQ(run.exitCode, 2);
  std::string expect = "abc";
  FlpXor(expect.data(), expect.size());
  EXPECT_EQ(ReadRaw(dir / "sub" / "late.dat"), expect);
}

TEST_F(ZfkFlip, ReadOnlyFileIsLeftAlone) {
  WriteRaw(dir / "RO.DAT", "keep");
  fs::permissions(dir / "RO.DAT", fs::perms::owner_read);
  // For root the run moves to user 65534, who owns the file and can read it. The directory is
  // opened to all, so the refusal has to come from the file's own mode and not from a failure to
  // create a file beside it.
  const bool root = ::geteuid() == 0;
  if (root) {
    fs::permissions(dir, fs::perms::all);
    ASSERT_EQ(::chown((dir / "RO.DAT").c_str(), 65534, 65534), 0);
  }
  FlipRun run = RunFlip({"FL", "RO.DAT"}, dir, root ? 65534 : -1);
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
  // Renaming a new file over the link's name would have left a regular file here and real.dat
  // unchanged.
  EXPECT_TRUE(fs::is_symlink(dir / "LINK.DAT"));
  std::string expect = "xyz";
  FlpXor(expect.data(), expect.size());
  EXPECT_EQ(ReadRaw(dir / "real.dat"), expect);
  EXPECT_EQ(fs::status(dir / "real.dat").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// A file of two names (a hard link) is scrambled in place: the other name
// reads the scrambled bytes too.
TEST_F(ZfkFlip, HardLinkedFileIsFlippedUnderEveryName) {
  WriteRaw(dir / "one.dat", "linked text");
  fs::create_hard_link(dir / "one.dat", dir / "two.dat");
  EXPECT_EQ(RunFlip({"FL", "one.dat"}, dir).exitCode, 0);
  std::string expect = "linked text";
  FlpXor(expect.data(), expect.size());
  EXPECT_EQ(ReadRaw(dir / "one.dat"), expect);
  EXPECT_EQ(ReadRaw(dir / "two.dat"), expect);
  // Replacing one.dat by a new file would split the pair: the count would be 1 and two.dat would
  // keep the plain text.
  EXPECT_EQ(fs::hard_link_count(dir / "one.dat"), 2u);
}

// Names are this system's file names as given: no drive letter or backslash
// is read into them, and no letter case is matched.
TEST_F(ZfkFlip, NamesAreTakenAsGiven) {
  // Names come in pairs, the second being what a misreading of the first would hit: "c:notes"
  // would become "notes". Each file holds its own name, so a mix-up shows in the content.
  const std::string names[] = {"c:notes", "notes", "x\\y", "x/y", "Mixed.dat", "mixed.dat"};
  for (const std::string& n : names) WriteRaw(dir / n, "text of " + n);
  FlipRun run = RunFlip({"FL", "c:notes", "x\\y", "Mixed.dat", "MIXED.DAT"}, dir);
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.out,
            "Flipping 4 files...\n"
            "Processing \"c:notes\"... Done.\n"
            "Processing \"x\\y\"... Done.\n"
            "Processing \"Mixed.dat\"... Done.\n"
            "Processing \"MIXED.DAT\"...Unable to open.\n");
  for (const std::string& n : names) {
    std::string expect = "text of " + n;
    if (n == "c:notes" || n == "x\\y" || n == "Mixed.dat") FlpXor(expect.data(), expect.size());
    EXPECT_EQ(ReadRaw(dir / n), expect) << n;
  }
}

// The temporary file has a name of its own: a file of the user's named like
// one survives, and nothing else stays behind.
TEST_F(ZfkFlip, UsersFilesBesideItSurvive) {
  WriteRaw(dir / "z", "data");
  WriteRaw(dir / "z.flip~", "mine");
  WriteRaw(dir / "z.tmp~", "mine too");
  EXPECT_EQ(RunFlip({"FL", "z"}, dir).exitCode, 0);
  EXPECT_EQ(ReadRaw(dir / "z.flip~"), "mine");
  EXPECT_EQ(ReadRaw(dir / "z.tmp~"), "mine too");
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 3);
}

// A writable file in a directory the user cannot write is flipped in place;
// files larger than a block are flipped whole.
TEST_F(ZfkFlip, ReadOnlyDirectoryIsFlippedInPlace) {
  std::string bytes;
  // The i / 4096 term makes neighbouring blocks differ: byte 0 is 0, while byte 4096 is 28672 + 1,
  // which is 1 modulo 256. Without it a repeated or swapped block would go unnoticed. The 77 extra
  // bytes leave a partial block at the end.
  for (int i = 0; i < 3 * 1024 * 1024 + 77; ++i) bytes.push_back(char(i * 7 + i / 4096));
  WriteRaw(dir / "ro" / "big.dat", bytes);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown((dir / "ro").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown((dir / "ro" / "big.dat").c_str(), 65534, 65534), 0);
  }
  fs::permissions(dir, fs::perms::all);  // a plain user can reach the files
  fs::permissions(dir / "ro" / "big.dat", fs::perms::owner_read | fs::perms::owner_write);
  // Read and search without write: flip can enter and open big.dat but cannot create a file next
  // to it.
  fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  FlipRun run = RunFlip({"FL", "big.dat"}, dir / "ro", root ? 65534 : -1);
  // TearDown restores only the top directory's mode, so write permission must return here or a
  // plain user could not delete big.dat.
  fs::permissions(dir / "ro", fs::perms::owner_all);
  EXPECT_EQ(run.out, "Flipping 1 files...\nProcessing \"big.dat\"... Done.\n");
  EXPECT_EQ(run.exitCode, 0);
  std::string got = ReadRaw(dir / "ro" / "big.dat");
  ASSERT_EQ(got.size(), bytes.size());
  FlpXor(got.data(), got.size());
  // A plain comparison keeps a failure from printing three megabytes.
  EXPECT_TRUE(got == bytes);
  EXPECT_EQ(fs::status(dir / "ro" / "big.dat").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(ZfkFlip, FileLayerReadsAFlippedFileAsFlp) {
  const std::string text = "// phrases\r\nDefinePhrase(\"C_HELLO\",\"Hello\");\r\n";
  WriteRaw(dir / "MISC" / "PHRASE.FLP", text);
  ASSERT_EQ(RunFlip({"FL", "MISC/PHRASE.FLP"}, dir).exitCode, 0);
  ASSERT_NE(ReadRaw(dir / "MISC" / "PHRASE.FLP"), text);

  // The names below are relative, so the test moves into `dir`. The current directory belongs to
  // the whole process and is put back before the results are checked.
  std::string oldCwd = platform::CurrentDirectory();
  ASSERT_TRUE(platform::SetCurrentDirectory(dir.string()));
  SetSearchPath("");
  int size = FileSize("MISC\\", "PHRASE", ".FLP");
  std::string got(size_t(size), '\0');
  // The bytes on disc are scrambled, so getting `text` back shows that FileRead undoes the XOR.
  int r = FileRead(got.data(), "MISC\\", "PHRASE", ".FLP", size, 0);
  platform::SetCurrentDirectory(oldCwd);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(got, text);
}

}  // namespace
