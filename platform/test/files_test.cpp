/*
 * Tests the file layer against a real temporary directory. The first half covers Windows names
 * found without regard to case, text mode, wildcards, listing, renaming and removal. The second
 * half covers FileRewrite, which is used as Open, Write, then Commit: it normally builds a new
 * file that replaces the old one at Commit, and writes in place where a replacement would lose a
 * hard link or the owner, or cannot be made. Tests that depend on permissions run their body
 * through AsPlainUser, because root is not held back by file modes.
 */
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>

#include "fixture.h"
#include "platform/files.h"

namespace {

using platform_test::PlatformTest;
using FilesTest = PlatformTest;

TEST_F(FilesTest, WindowsNameFindsTheFileWhateverItsCase) {
  WriteFile("data/sub/file.res", "payload");
  EXPECT_EQ(platform::ResolvePath(Dir() + "\\DATA\\Sub\\FILE.Res"), Path("data/sub/file.res"));

  std::filesystem::current_path(Dir());
  // The drive letter and the root after it are dropped: "C:\\DATA" is found below the current
  // directory, as the relative names are.
  for (const char* name : {"DATA\\Sub\\FILE.Res", "C:\\DATA\\Sub\\FILE.Res", "data/SUB/file.RES"}) {
    SCOPED_TRACE(name);
    std::FILE* f = platform::OpenFile(name, "rb");
    ASSERT_NE(f, nullptr);
    // Zeroed, so the 7 bytes read are followed by a terminator for the string comparison.
    char buf[16] = {};
    EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 7u);
    EXPECT_STREQ(buf, "payload");
    std::fclose(f);
    EXPECT_TRUE(platform::FileExists(name));
    EXPECT_EQ(platform::FileSize(name), 7);
  }
  EXPECT_TRUE(platform::DirectoryExists("data\\SUB"));
  // A directory exists under that name, but it does not count as a file.
  EXPECT_FALSE(platform::FileExists("data\\SUB"));
}

TEST_F(FilesTest, MissingComponentsKeepTheirSpellingSoNewFilesCanBeMade) {
  WriteFile("data/x", "");
  std::filesystem::current_path(Dir());
  // "DATA" takes the spelling found on disk; from the first missing part on, the caller's spelling
  // is kept.
  EXPECT_EQ(platform::ResolvePath("DATA\\New\\Out.TXT"), "data/New/Out.TXT");
  EXPECT_EQ(platform::ResolvePath("Data\\NEW.txt"), "data/NEW.txt");
  ASSERT_TRUE(platform::MakeDirectory("DATA\\New"));
  EXPECT_TRUE(platform::MakeDirectory("DATA\\new"));  // already there, under another case
  // "NEW" now finds the directory made as "New", while the missing "Out.txt" keeps its own case.
  std::FILE* f = platform::OpenFile("Data\\NEW\\Out.txt", "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_TRUE(std::filesystem::exists(Path("data/New/Out.txt")));
  // A missing file gives -1, which sets it apart from an empty one.
  EXPECT_EQ(platform::FileSize("missing.bin"), -1);
}

TEST_F(FilesTest, TextModeDropsTheCarriageReturnOfCrLfOnly) {
  WriteFile("t.txt", "first line\r\nsecond\rstill\r\nlast");
  std::FILE* f = platform::OpenFile(Path("t.txt"), "rt");
  ASSERT_NE(f, nullptr);
  char line[64];
  ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "first line\n");
  EXPECT_EQ(std::ftell(f), 12);  // the file's own position, CR included
  ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "second\rstill\n");  // a lone CR is data
  ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "last");
  EXPECT_EQ(std::fgets(line, sizeof line, f), nullptr);
  // Going back to the start after the end of the file must give the first line again, with its CR
  // still dropped.
  ASSERT_EQ(std::fseek(f, 0, SEEK_SET), 0);
  ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "first line\n");
  std::fclose(f);

  f = platform::OpenFile(Path("t.txt"), "rb");
  ASSERT_NE(f, nullptr);
  ASSERT_NE(std::fgets(line, sizeof line, f), nullptr);
  EXPECT_STREQ(line, "first line\r\n");
  std::fclose(f);
}

TEST_F(FilesTest, TextModeHandlesACrLfSplitAcrossReads) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "ab\r\n";
  WriteFile("big.txt", text);
  std::FILE* f = platform::OpenFile(Path("big.txt"), "rt");
  ASSERT_NE(f, nullptr);
  std::string got;
  char buf[333];  // odd sizes so that pairs straddle the reads
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) got.append(buf, n);
  std::fclose(f);
  // 3000 lines of 4 bytes go in and 3 bytes of each come out, 9000 in all. A pair missed at the
  // edge of a read would leave a stray CR.
  std::string expected;
  for (int i = 0; i < 3000; ++i) expected += "ab\n";
  EXPECT_EQ(got, expected);
}

TEST(WildcardMatch, MatchesStarAndQuestionMarkWithoutRegardToCase) {
  // As on Windows, "*.*" also takes a name without a dot. The pattern "*a*b*c" needs its letters
  // in that order, so "xxaxxcxxb" fails at the c. A star may stand for nothing, a question mark
  // needs exactly one character.
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*", "anything.res", true},     {"*", "", true},
      {"*.res", "VP1.RES", true},      {"*.res", "vp1.res.bak", false},
      {"vp?.res", "vp1.res", true},    {"vp?.res", "vp12.res", false},
      {"vp*.res", "vp.res", true},     {"*a*b*c", "xxaxxbxxc", true},
      {"*a*b*c", "xxaxxcxxb", false},  {"?", "", false},
      {"abc", "ABC", true},            {"abc", "abcd", false},
      {"*.*", "README", true},         {"*.*", "x.y", true},
      {"**x", "x", true},              {"a*", "b", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

TEST_F(FilesTest, FindFilesListsMatchesSortedAndFiltered) {
  WriteFile("data/b.RES", "12");
  WriteFile("data/a.res", "1");
  WriteFile("data/c.txt", "");
  // A directory whose name matches the pattern, to tell the two filters apart.
  std::filesystem::create_directories(Path("data/Voice.res"));
  std::filesystem::current_path(Dir());

  auto names = [](const std::vector<platform::FindEntry>& v) {
    std::vector<std::string> out;
    for (const auto& e : v) out.push_back(e.name);
    return out;
  };
  using V = std::vector<std::string>;
  // Sorted by character code, in which capitals come before small letters: "Voice.res" precedes
  // "a.res".
  EXPECT_EQ(names(platform::FindFiles("DATA\\*.res")), (V{"Voice.res", "a.res", "b.RES"}));
  auto files = platform::FindFiles("DATA\\*.res", platform::FindFilter::Files);
  ASSERT_EQ(names(files), (V{"a.res", "b.RES"}));
  EXPECT_EQ(files[1].size, 2);
  EXPECT_FALSE(files[1].directory);
  auto dirs = platform::FindFiles("data/*", platform::FindFilter::Directories);
  ASSERT_EQ(names(dirs), (V{"Voice.res"}));
  EXPECT_TRUE(dirs[0].directory);
  EXPECT_TRUE(platform::FindFiles("nowhere\\*").empty());
}

TEST_F(FilesTest, RenameReplacesAndCurrentDirectoryFollows) {
  WriteFile("a.txt", "new");
  WriteFile("b.txt", "old");
  ASSERT_TRUE(platform::SetCurrentDirectory(Dir()));
  // Both sides are made canonical, as the temporary directory may be reached through a link.
  EXPECT_EQ(std::filesystem::canonical(platform::CurrentDirectory()), std::filesystem::canonical(Dir()));
  // Both names are resolved without regard to case, so the target is the existing "b.txt", which
  // is replaced; no second file "B.txt" appears.
  EXPECT_TRUE(platform::RenameFile("A.TXT", "B.txt"));
  EXPECT_EQ(ReadFile(Path("b.txt")), "new");
  EXPECT_TRUE(platform::RemoveFile("b.TXT"));
  EXPECT_FALSE(platform::RemoveFile("b.TXT"));
}

// --- FileRewrite. ---

class FileRewriteTest : public PlatformTest {
 protected:
  // Does a whole rewrite and returns false at the first step that fails. The in-place answer is
  // taken right after Open, which is where that choice is made.
  bool Rewrite(const std::string& rel, const std::string& bytes, bool* inPlace = nullptr) {
    platform::FileRewrite w;
    if (!w.Open(Path(rel))) return false;
    if (inPlace) *inPlace = w.InPlace();
    // In two pieces, as a block-wise writer gives them.
    const size_t half = bytes.size() / 2;
    return w.Write(bytes.data(), half) && w.Write(bytes.data() + half, bytes.size() - half) &&
           w.Commit();
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Dir()))
      names.push_back(e.path().filename().string());
    // The directory is listed in no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
  }
  static unsigned Mode(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    // Keeps the permission bits and drops the file type. The zeroed struct makes a failed stat
    // read as mode 0.
    return st.st_mode & 07777;
  }
};

TEST_F(FileRewriteTest, ReplacesTheFileAndLeavesNoOtherBehind) {
  // Files of the user's under the names a fixed temporary pattern would take.
  WriteFile("z", "old contents");
  WriteFile("z.tmp~", "mine");
  WriteFile("z.flip~", "mine too");
  ::chmod(Path("z").c_str(), 0640);
  // Starts as the opposite of what is expected, so the check cannot pass unless Rewrite sets it.
  bool inPlace = true;
  ASSERT_TRUE(Rewrite("z", "new", &inPlace));
  EXPECT_FALSE(inPlace);
  EXPECT_EQ(ReadFile(Path("z")), "new");
  // The replacement is a new file, so it has to be given the mode of the old one.
  EXPECT_EQ(Mode(Path("z")), 0640u);
  EXPECT_EQ(ReadFile(Path("z.tmp~")), "mine");
  EXPECT_EQ(ReadFile(Path("z.flip~")), "mine too");
  EXPECT_EQ(Names(), (std::vector<std::string>{"z", "z.flip~", "z.tmp~"}));
}

// Until Commit the new bytes have no name in the directory: a kill then
// leaves nothing behind.
TEST_F(FileRewriteTest, TheNewFileTakesANameOnlyAtCommit) {
  WriteFile("z", "old");
  platform::FileRewrite w;
  ASSERT_TRUE(w.Open(Path("z")));
  ASSERT_TRUE(w.Write("new", 3));
  // The bytes are written, yet the directory still lists the old file alone.
  EXPECT_EQ(Names(), (std::vector<std::string>{"z"}));
  ASSERT_TRUE(w.Commit());
  EXPECT_EQ(Names(), (std::vector<std::string>{"z"}));
  EXPECT_EQ(ReadFile(Path("z")), "new");
  // A new file too.
  platform::FileRewrite fresh;
  ASSERT_TRUE(fresh.Open(Path("y")));
  ASSERT_TRUE(fresh.Write("y", 1));
  EXPECT_EQ(Names(), (std::vector<std::string>{"z"}));
  ASSERT_TRUE(fresh.Commit());
  EXPECT_EQ(Names(), (std::vector<std::string>{"y", "z"}));
}

TEST_F(FileRewriteTest, NewFileTakesTheCreationMask) {
  // The mask belongs to the whole process, so it is put back before an assertion can leave the
  // test. A new file gets 0666 without the bits of 027, which is 0640.
  const mode_t old = ::umask(027);
  const bool ok = Rewrite("fresh", "abc");
  ::umask(old);
  ASSERT_TRUE(ok);
  EXPECT_EQ(ReadFile(Path("fresh")), "abc");
  EXPECT_EQ(Mode(Path("fresh")), 0640u);
}

TEST_F(FileRewriteTest, FollowsLinksToTheirFile) {
  WriteFile("real", "xyz");
  std::filesystem::create_symlink("real", Path("link"));
  ASSERT_TRUE(Rewrite("link", "uvw!"));
  // Replacing the name itself would turn the link into a plain file and leave "real" with its old
  // bytes.
  EXPECT_TRUE(std::filesystem::is_symlink(Path("link")));
  EXPECT_EQ(ReadFile(Path("real")), "uvw!");
}

// A file of two names is one file: both names see the new bytes.
TEST_F(FileRewriteTest, HardLinkedFileIsRewrittenInPlace) {
  WriteFile("one", "old bytes");
  ASSERT_EQ(::link(Path("one").c_str(), Path("two").c_str()), 0);
  bool inPlace = false;
  ASSERT_TRUE(Rewrite("one", "new", &inPlace));
  // A replacement would give "one" a new file and leave "two" on the old one, so the shared file
  // itself is written. The new text is shorter than the old, so the rest must be cut off as well.
  EXPECT_TRUE(inPlace);
  EXPECT_EQ(ReadFile(Path("one")), "new");
  EXPECT_EQ(ReadFile(Path("two")), "new");
  EXPECT_EQ(Names(), (std::vector<std::string>{"one", "two"}));
}

// Runs `fn` as another user when the tests run as root (whom no permission
// stops), else as this user; true when it returned true.
template <typename Fn>
bool AsPlainUser(Fn fn) {
  if (::geteuid() != 0) return fn();
  // Giving up root cannot be undone, so only a forked child does it and the test process keeps its
  // rights.
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The group is changed first, since after setuid the process may no longer change it. The
    // child leaves by _exit, so it runs none of the parent's exit handlers and does not write its
    // buffered output a second time.
    const bool ok = ::setgid(65534) == 0 && ::setuid(65534) == 0 && fn();
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  // A fork that failed, a child ended by a signal and a non-zero status all count as false.
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

TEST_F(FileRewriteTest, ReadOnlyDirectoryIsWrittenInPlace) {
  WriteFile("ro/file", "a longer old text");
  ::chmod(Dir().c_str(), 0755);
  ::chmod(Path("ro/file").c_str(), 0606);
  ::chmod(Path("ro").c_str(), 0555);
  // The plain user must own both the file and its directory. The missing write bit on the
  // directory then is the one reason why no new file can be made there.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(Path("ro/file").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(Path("ro").c_str(), 65534, 65534), 0);
  }
  const std::string file = Path("ro/file"), none = Path("ro/none");
  // The body reports by its return value, because a failed EXPECT inside the child would not reach
  // the parent's results.
  EXPECT_TRUE(AsPlainUser([&] {
    platform::FileRewrite w;
    if (!w.Open(file) || !w.InPlace()) return false;
    // The old text is longer than "short", so Commit must also leave none of its tail behind.
    if (!w.Write("short", 5) || !w.Commit()) return false;
    // A file that is not there cannot be made in such a directory.
    platform::FileRewrite absent;
    return !absent.Open(none);
  }));
  ::chmod(Path("ro").c_str(), 0755);
  EXPECT_EQ(ReadFile(file), "short");
  EXPECT_EQ(Mode(file), 0606u);
}

// A user without the right to link a descriptor straight names the new file
// through /proc.
TEST_F(FileRewriteTest, APlainUserNamesTheNewFileToo) {
  ::chmod(Dir().c_str(), 0777);
  const std::string file = Path("plain");
  EXPECT_TRUE(AsPlainUser([&] {
    platform::FileRewrite w;
    // The directory is open to everyone here, so the new file can be made beside its target and
    // nothing forces a write in place.
    return w.Open(file) && !w.InPlace() && w.Write("made", 4) && w.Commit();
  }));
  EXPECT_EQ(ReadFile(file), "made");
  EXPECT_EQ(Names(), (std::vector<std::string>{"plain"}));
}

// A file of another user that this one may write keeps its owner: where the
// owner cannot be given to a new file, it is rewritten in place.
TEST_F(FileRewriteTest, KeepsTheOwner) {
  // Without root the test can neither give files to another user nor become one.
  if (::geteuid() != 0) GTEST_SKIP() << "needs a second user";
  ::chmod(Dir().c_str(), 0777);
  WriteFile("theirs", "root's old text");
  ::chmod(Path("theirs").c_str(), 0666);
  EXPECT_TRUE(AsPlainUser([&] {
    platform::FileRewrite w;
    // User 65534 may write the file by its mode 0666 but cannot make a new file belong to root, so
    // only writing in place keeps the owner.
    return w.Open(Path("theirs")) && w.InPlace() && w.Write("new", 3) && w.Commit();
  }));
  struct stat st {};
  ASSERT_EQ(::stat(Path("theirs").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(ReadFile(Path("theirs")), "new");

  // Root can give the file's owner to the new one: it is replaced, owner kept.
  WriteFile("nobodys", "old");
  ASSERT_EQ(::chown(Path("nobodys").c_str(), 65534, 65534), 0);
  platform::FileRewrite w;
  ASSERT_TRUE(w.Open(Path("nobodys")));
  // Root may hand the new file to user 65534, so the normal replacement is used, and owner and
  // group must match afterwards.
  EXPECT_FALSE(w.InPlace());
  ASSERT_TRUE(w.Write("new", 3) && w.Commit());
  ASSERT_EQ(::stat(Path("nobodys").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(ReadFile(Path("nobodys")), "new");
}

TEST_F(FileRewriteTest, UnwritableFilesAreRefusedAndAbortKeepsTheOld) {
  WriteFile("ro", "keep");
  ::chmod(Path("ro").c_str(), 0444);
  std::filesystem::create_directories(Path("dir"));
  platform::FileRewrite w;
  // For root access() succeeds in spite of mode 0444, so the refusal is only expected where the
  // user really lacks the right to write.
  if (::access(Path("ro").c_str(), W_OK) != 0) {
    EXPECT_FALSE(w.Open(Path("ro")));
  }
  // The same object is tried again after a refused Open, now on a directory, which cannot be
  // rewritten as a file.
  EXPECT_FALSE(w.Open(Path("dir")));
  EXPECT_EQ(ReadFile(Path("ro")), "keep");

  WriteFile("f", "old");
  {
    // The inner block ends the object's life before the checks below, so they see what its
    // destructor leaves: the old bytes and no extra name.
    platform::FileRewrite partial;
    ASSERT_TRUE(partial.Open(Path("f")));
    ASSERT_TRUE(partial.Write("new", 3));
    // Dropped without Commit.
  }
  EXPECT_EQ(ReadFile(Path("f")), "old");
  EXPECT_EQ(Names(), (std::vector<std::string>{"dir", "f", "ro"}));
}

}  // namespace
