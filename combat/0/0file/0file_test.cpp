/*
 * Checks the file layer against real files in a scratch directory: search order, scrambling, short
 * reads, write failures and the disc prompt. Each fixture test starts in root/work with an empty
 * search path, and calls UseDisc when it wants a disc at root/disc. The search path, prompt hook,
 * environment and current directory belong to the whole process, so SetUp sets them and TearDown
 * puts them back. While a FatalCatcher is alive a fatal error arrives as FatalCaught, which lets a
 * test read its message. The default hook answers Cancel, so an unexpected prompt ends in a fatal
 * error.
 */
#include "0file/0file.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "0error/0error_testing.h"
#include "0flp/0flp.h"
#include "platform/files.h"
#include "platform/internal.h"

namespace fs = std::filesystem;

namespace {

// The iterator's own descriptor is in the count too, but equally in every call, so only the
// difference between two calls means anything. Needs a system with /proc.
int CountOpenFiles() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Reads past the file layer, so a ".FLP" file comes back as it is stored. A missing file gives an
// empty string.
std::string ReadRaw(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The temporary stream closes at the end of its statement, so the bytes can be read back as soon
// as this returns.
void WriteRaw(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// Works on its own copy. The same call makes scrambled input for the read tests and the expected
// bytes for the write tests.
std::string Flipped(std::string s) {
  FlpXor(s.data(), s.size());
  return s;
}

int g_prompts = 0;
// The hook is a plain function pointer and can capture nothing, so the test leaves the disc's path
// here before the prompt comes.
fs::path g_discToInsert;

// The disc and its file come into being only inside the prompt, so a read can succeed only by
// searching again after Retry.
platform::MsgBoxResult InsertDiscAndRetry(const char* caption, const char* text) {
  ++g_prompts;
  EXPECT_STREQ(caption, "File error");
  EXPECT_STREQ(text, "Please insert the ZFK CD in your CD-Drive");
  WriteRaw(g_discToInsert / "ZFK" / "ZFK" / "MISC" / "LATE.TXT", "on the disc");
  return platform::MsgBoxResult::Retry;
}

platform::MsgBoxResult Cancel(const char*, const char*) {
  ++g_prompts;
  return platform::MsgBoxResult::Cancel;
}

class ZfkFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number and test name keep tests that run at the same time out of each other's
    // directories.
    root = fs::temp_directory_path() /
           ("zfk_file_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "work");
    oldCwd = platform::CurrentDirectory();
    platform::SetCurrentDirectory((root / "work").string());
    disc = root / "disc";
    // A ZFK_DISC set in the user's own shell would otherwise decide what the tests find.
    unsetenv("ZFK_DISC");
    SetSearchPath("");
    g_prompts = 0;
    FileSetPromptHook(&Cancel);
  }
  void TearDown() override {
    FileSetPromptHook(nullptr);
    SetSearchPath("");
    unsetenv("ZFK_DISC");
    // Leaves root/work before the tree is removed.
    platform::SetCurrentDirectory(oldCwd);
    fs::remove_all(root);
  }
  // The directory has to exist before AddDiscToSearchPath runs: an absent disc leaves the search
  // path empty.
  void UseDisc() {
    fs::create_directories(disc / "ZFK" / "ZFK");
    setenv("ZFK_DISC", disc.c_str(), 1);
    AddDiscToSearchPath();
  }
  fs::path root, disc;
  std::string oldCwd;
};

TEST_F(ZfkFile, CurrentDirectoryComesBeforeTheDisc) {
  UseDisc();
  EXPECT_EQ(GetSearchPath(), ";" + disc.string() + "\\ZFK\\ZFK\\");
  WriteRaw(disc / "ZFK" / "ZFK" / "MISC" / "BOTH.TXT", "disc");
  WriteRaw(disc / "ZFK" / "ZFK" / "MISC" / "ONLY.TXT", "only");
  // Both BOTH.TXT files hold four bytes, so a read from either would succeed; the content alone
  // tells which was opened.
  WriteRaw(root / "work" / "misc" / "both.txt", "here");  // any case
  char buf[4];
  ASSERT_EQ(FileRead(buf, "MISC\\", "BOTH", ".TXT", 4, 0), 0);
  EXPECT_EQ(std::string(buf, 4), "here");
  ASSERT_EQ(FileRead(buf, "MISC\\", "ONLY", ".TXT", 4, 0), 0);
  EXPECT_EQ(std::string(buf, 4), "only");
  std::string path;
  EXPECT_EQ(FileFind(&path, "MISC\\", "ONLY", ".TXT"), 1);
  EXPECT_EQ(path, disc.string() + "\\ZFK\\ZFK\\MISC\\ONLY.TXT");
  EXPECT_EQ(FileSize("MISC\\", "BOTH", ".TXT"), 4);
}

TEST_F(ZfkFile, SearchPathPrefixesAndSeparators) {
  WriteRaw(root / "b" / "X.DAT", "b");
  WriteRaw(root / "c" / "X.DAT", "c");
  std::string a = (root / "a").string() + "/", b = (root / "b").string() + "/",
              c = (root / "c").string() + "/";
  // Directory a is never created and work holds no X.DAT, so only b and c can match. In the second
  // row both do, and c wins because it is listed first.
  struct Case {
    std::string path;
    std::string found;  // "" when not found
  } cases[] = {
      {a + ";;" + b + ";", b + "X.DAT"},  // runs of ';' are skipped
      {a + ";" + c + ";" + b, c + "X.DAT"},
      {";" + a, ""},                      // the current directory, then a
      {a + ";;;", ""},
  };
  for (const Case& k : cases) {
    SetSearchPath(k.path.c_str());
    // Fresh for each case: after a failed search the path is expected to be empty.
    std::string found;
    EXPECT_EQ(FileFind(&found, "", "X", ".DAT"), k.found.empty() ? 0 : 1) << k.path;
    EXPECT_EQ(found, k.found) << k.path;
  }
  EXPECT_EQ(g_prompts, 0);  // FileFind never asks
}

TEST_F(ZfkFile, FlpFilesAreUnscrambledWhateverTheCase) {
  const std::string plain = "nSessionID=1;\r\n";
  WriteRaw(root / "work" / "MISC" / "OBJECT.FLP", Flipped(plain));
  // The same scrambled bytes under ".TXT" must come back unchanged, since the extension alone
  // decides whether a read unscrambles.
  WriteRaw(root / "work" / "MISC" / "OBJECT.TXT", Flipped(plain));
  std::string buf(plain.size(), '\0');
  ASSERT_EQ(FileRead(buf.data(), "MISC\\", "OBJECT", ".flp", int(buf.size()), 0), 0);
  EXPECT_EQ(buf, plain);
  ASSERT_EQ(FileRead(buf.data(), "MISC\\", "OBJECT", ".TXT", int(buf.size()), 0), 0);
  EXPECT_EQ(buf, Flipped(plain));  // as stored
  std::string part(4, '\0');
  // Four bytes from offset 1 of "nSessionID" are "Sess": unscrambling must also work when a read
  // starts inside the file.
  ASSERT_EQ(FileReadAt(part.data(), "MISC\\", "OBJECT", ".FLP", 4, 1, 0), 0);
  EXPECT_EQ(part, "Sess");
}

TEST_F(ZfkFile, WriteFlpKeepsTheBufferAndReadsBack) {
  fs::create_directories(root / "work" / "SAVE");
  std::string data = "isMetric=TRUE;";
  const std::string before = data;
  ASSERT_EQ(FileWrite(data.data(), "SAVE\\", "SESSION", ".FLP", int(data.size()), 0), 0);
  EXPECT_EQ(data, before);
  EXPECT_EQ(ReadRaw(root / "work" / "SAVE" / "SESSION.FLP"), Flipped(before));
  std::string back(data.size(), '\0');
  ASSERT_EQ(FileRead(back.data(), "SAVE\\", "SESSION", ".FLP", int(back.size()), 0), 0);
  EXPECT_EQ(back, before);
  // Replaced whole, and no temporary file is left beside it.
  ASSERT_EQ(FileWrite("ab", "SAVE\\", "SESSION", ".FLP", 2, 0), 0);
  // Two bytes replace fourteen, so any tail left over from the longer file would show here.
  EXPECT_EQ(ReadRaw(root / "work" / "SAVE" / "SESSION.FLP"), Flipped("ab"));
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(root / "work" / "SAVE")) ++entries;
  EXPECT_EQ(entries, 1);
}

// A file of the user's named as a fixed temporary name would be survives a
// write; in a directory that takes no new file (the game installed by another
// user), the file is written in place instead of the session being lost.
TEST_F(ZfkFile, WriteLeavesOtherFilesAndWorksInAReadOnlyDirectory) {
  WriteRaw(root / "work" / "SAVE" / "SESSION.FLP.tmp~", "mine");
  ASSERT_EQ(FileWrite("abc", "SAVE\\", "SESSION", ".FLP", 3, 0), 0);
  EXPECT_EQ(ReadRaw(root / "work" / "SAVE" / "SESSION.FLP.tmp~"), "mine");
  EXPECT_EQ(ReadRaw(root / "work" / "SAVE" / "SESSION.FLP"), Flipped("abc"));

  const fs::path save = root / "work" / "SAVE";
  // Owner-only permissions, so the last check can tell whether writing in place kept them.
  fs::permissions(save / "SESSION.FLP", fs::perms::owner_read | fs::perms::owner_write);
  const bool asRoot = ::geteuid() == 0;
  // The child gives up root below, so it must own both the directory and the file under its new
  // identity.
  if (asRoot) {
    ASSERT_EQ(::chown(save.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown((save / "SESSION.FLP").c_str(), 65534, 65534), 0);
  }
  // Without write permission on the directory no temporary file can be made in it, while the file
  // itself stays writable for its owner.
  fs::permissions(save, fs::perms::owner_read | fs::perms::owner_exec);
  // Root is stopped by no permission: the write runs as a plain user then.
  const pid_t pid = ::fork();
  // The group changes first, because a process that has given up root can no longer change it.
  // Exit code 3 marks a failed switch, apart from FileWrite's own 0 and 1, and _exit keeps the
  // child from running the test program's cleanup.
  if (pid == 0) {
    if (asRoot && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    ::_exit(FileWrite("a longer session", "SAVE\\", "SESSION", ".FLP", 16, 1));
  }
  int status = -1;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // TearDown could not delete the file from a directory without write permission.
  fs::permissions(save, fs::perms::owner_all);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(ReadRaw(save / "SESSION.FLP"), Flipped("a longer session"));
  EXPECT_EQ(fs::status(save / "SESSION.FLP").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(ZfkFile, WriteFailures) {
  EXPECT_EQ(FileWrite("abcd", "NODIR\\", "X", ".DAT", 4, 1), 1);
  FatalCatcher catcher;
  try {
    FileWrite("abcd", "NODIR\\", "X", ".DAT", 4, 0);
    FAIL();
  } catch (const FatalCaught& f) {
    EXPECT_EQ(f.message, "Error writing 4 bytes to \"NODIR\\X.DAT\"");
    // rfind from position 0 tests the prefix only; the rest of the caption is left open.
    EXPECT_EQ(f.caption.rfind("Error (../0/0file/", 0), 0u);
  }
}

TEST_F(ZfkFile, ShortReads) {
  WriteRaw(root / "work" / "TEN.DAT", "0123456789");
  std::vector<char> buf(100);
  // Taken before the failing reads, to show that none of them leaves a file open, whether it
  // returns 1 or throws.
  int openBefore = CountOpenFiles();
  EXPECT_EQ(FileRead(buf.data(), "", "TEN", ".DAT", 100, 1), 1);
  // Ten bytes less offset 8 leaves two of the five asked for, which counts as a failure and not as
  // a partial success.
  EXPECT_EQ(FileReadAt(buf.data(), "", "TEN", ".DAT", 5, 8, 1), 1);
  EXPECT_EQ(FileReadAt(buf.data(), "", "TEN", ".DAT", 1, -4, 1), 1);
  EXPECT_EQ(CountOpenFiles(), openBefore);

  FatalCatcher catcher;
  struct Case {
    int size, offset;
    bool at;
    const char* message;
  } cases[] = {
      {100, 0, false, "Error reading 100 bytes from \"TEN.DAT\" (10 bytes actually read)"},
      {5, 8, true,
       "Error reading 5 bytes from offset 8 in file \"TEN.DAT\" (2 bytes actually read)"},
  };
  for (const Case& c : cases) {
    try {
      if (c.at)
        FileReadAt(buf.data(), "", "TEN", ".DAT", c.size, c.offset, 0);
      else
        FileRead(buf.data(), "", "TEN", ".DAT", c.size, 0);
      // Reached only if nothing was thrown. Unlike FAIL, ADD_FAILURE lets the remaining cases run.
      ADD_FAILURE() << c.message;
    } catch (const FatalCaught& f) {
      EXPECT_EQ(f.message, c.message);
    }
  }
  EXPECT_EQ(CountOpenFiles(), openBefore);
}

TEST_F(ZfkFile, MissingFileQuietOrCancelled) {
  char buf[4];
  EXPECT_EQ(FileRead(buf, "MISC\\", "NONE", ".FLP", 4, 1), 1);
  EXPECT_EQ(g_prompts, 0);

  FatalCatcher catcher;
  // `which` picks the function under test: FileRead words its message differently from FileReadAt
  // and FileSize.
  struct Case {
    int which;
    const char* message;
  } cases[] = {
      {0, "Unable to open \"MISC\\NONE.FLP\""},
      {1, "Error: file MISC\\NONE.FLP not found"},
      {2, "Error: file MISC\\NONE.FLP not found"},
  };
  for (const Case& c : cases) {
    // Counted afresh per call, so each must ask exactly once before Cancel makes it fatal.
    g_prompts = 0;
    try {
      if (c.which == 0) FileRead(buf, "MISC\\", "NONE", ".FLP", 4, 0);
      if (c.which == 1) FileReadAt(buf, "MISC\\", "NONE", ".FLP", 4, 0, 0);
      if (c.which == 2) FileSize("MISC\\", "NONE", ".FLP");
      ADD_FAILURE() << c.message;
    } catch (const FatalCaught& f) {
      EXPECT_EQ(f.message, c.message);
      EXPECT_EQ(g_prompts, 1);
    }
  }
}

// The first search fails with no disc, the hook creates disc and file and answers Retry, and the
// layer looks for the disc again. The final search path shows that the disc was added on the way,
// with no further call from here.
TEST_F(ZfkFile, RetryAfterInsertingTheDiscFindsTheFile) {
  g_discToInsert = disc;
  setenv("ZFK_DISC", disc.c_str(), 1);  // no such directory yet: no disc
  AddDiscToSearchPath();
  EXPECT_EQ(GetSearchPath(), "");
  FileSetPromptHook(&InsertDiscAndRetry);
  char buf[11];
  ASSERT_EQ(FileRead(buf, "MISC\\", "LATE", ".TXT", 11, 0), 0);
  EXPECT_EQ(std::string(buf, 11), "on the disc");
  EXPECT_EQ(g_prompts, 1);
  EXPECT_EQ(GetSearchPath(), ";" + disc.string() + "\\ZFK\\ZFK\\");
}

// A layer that searched again after every Retry would hang here, so the test passes only if it
// gives up by itself.
TEST_F(ZfkFile, HeadlessPromptGivesUpInsteadOfAskingForEver) {
  // The real box: headless, no scripted answers, so every answer is Retry.
  FileSetPromptHook(nullptr);
  unsetenv("PLATFORM_DIALOG_ANSWERS");
  platform::internal::ResetForTests();
  FatalCatcher catcher;
  char buf[4];
  try {
    FileRead(buf, "", "NONE", ".DAT", 4, 0);
    FAIL();
  } catch (const FatalCaught& f) {
    EXPECT_EQ(f.message, "Unable to open \"NONE.DAT\"");
  }
  // A scripted Cancel ends it at once.
  setenv("PLATFORM_DIALOG_ANSWERS", "Cancel", 1);
  platform::internal::ResetForTests();
  EXPECT_THROW(FileSize("", "NONE", ".DAT"), FatalCaught);
  // TearDown does not clear this variable, so a Cancel left behind would answer prompts in later
  // tests.
  unsetenv("PLATFORM_DIALOG_ANSWERS");
  platform::internal::ResetForTests();
}

TEST_F(ZfkFile, DataDiscLocation) {
  setenv("ZFK_DISC", (root / "no;disc").c_str(), 1);
  fs::create_directories(root / "no;disc");
  EXPECT_EQ(FindDataDisc(), "");  // would split the search path
  setenv("ZFK_DISC", (root / "absent").c_str(), 1);
  EXPECT_EQ(FindDataDisc(), "");
  fs::create_directories(disc);
  setenv("ZFK_DISC", "../disc", 1);  // relative to the current directory
  // The result is absolute and normalised: "../disc" seen from root/work becomes root/disc.
  EXPECT_EQ(fs::path(FindDataDisc()), fs::absolute(disc).lexically_normal());
  // Without the setting, a directory "ZFKV10" beside the program (none here).
  unsetenv("ZFK_DISC");
  EXPECT_EQ(FindDataDisc(), "");
  AddDiscToSearchPath();
  EXPECT_EQ(GetSearchPath(), "");
}

TEST(ZfkFileNames, FlpNameUpperAndScenarioDir) {
  struct Case {
    const char* ext;
    bool flp;
  } cases[] = {{".FLP", true}, {".flp", true}, {".Flp", true}, {".FLPX", false},
               {"FLP", false}, {".TXT", false}, {"", false},     {".FL", false}};
  for (const Case& c : cases) EXPECT_EQ(IsFlpName(c.ext), c.flp) << c.ext;
  EXPECT_FALSE(IsFlpName(nullptr));

  // An array, because StrUpper changes the text in place. '{' comes right after 'z' in ASCII, so a
  // range one too wide would alter it.
  char text[] = "misc\\Phrase.flp_9{}";
  StrUpper(text);
  EXPECT_STREQ(text, "MISC\\PHRASE.FLP_9{}");

  SetScenarioDir("S1\\");
  EXPECT_STREQ(GetScenarioDir(), "S1\\");
  // The scenario directory is process-wide and no fixture resets it here.
  SetScenarioDir("");
  EXPECT_STREQ(GetScenarioDir(), "");
}

}  // namespace
