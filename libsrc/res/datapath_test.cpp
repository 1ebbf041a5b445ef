/*
 * Exercises the data path functions against real files: building the directory list, finding,
 * opening and enumerating. The fixture makes a temporary root the current directory, so relative
 * names such as first;second resolve inside it. A test creates its files with Touch, fills the
 * shared path_ and compares the names that come back, which are joined with a backslash even where
 * the disc uses slashes. TearDown frees the directory strings and restores the old current
 * directory, so the tests do not depend on one another.
 */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "res/datapath.h"

namespace {

namespace fs = std::filesystem;

// Runs each test inside a fresh directory with two data directories.
class DatapathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep runs at the same time out of each other's
    // directories.
    root_ = fs::temp_directory_path() /
            ("qm_datapath_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was killed may have left a directory of the same name behind.
    fs::remove_all(root_);
    fs::create_directories(root_ / "first" / "sub");
    fs::create_directories(root_ / "second");
    saved_ = platform::CurrentDirectory();
    ASSERT_TRUE(platform::SetCurrentDirectory(root_.string()));
    std::memset(&path_, 0, sizeof path_);
  }
  void TearDown() override {
    DatapathFree(&path_);
    // Leave the root before deleting it, as some systems refuse to remove the current directory.
    platform::SetCurrentDirectory(saved_);
    fs::remove_all(root_);
  }
  // The parent directory must already exist: ofstream does not create it, and a failed open passes
  // silently here.
  void Touch(const fs::path& p) { std::ofstream(root_ / p) << p.string(); }

  fs::path root_;
  std::string saved_;
  Datapath path_;
};

std::vector<std::string> Dirs(const Datapath& p) {
  std::vector<std::string> v;
  for (int i = 0; i < p.count; ++i) v.push_back(p.dirs[i]);
  return v;
}

TEST_F(DatapathTest, AddSplitsListsAndEndsDirectories) {
  // Both + and ; separate entries, and an entry without an ending gets a backslash.
  EXPECT_TRUE(DatapathAdd(&path_, "data+e:\\data;regions"));
  EXPECT_EQ(Dirs(path_), (std::vector<std::string>{"data\\", "e:\\data\\", "regions\\"}));
  EXPECT_TRUE(DatapathAddDir(&path_, "d:"));
  EXPECT_TRUE(DatapathAddDir(&path_, "d:/x/"));
  EXPECT_EQ(path_.dirs[3], std::string("d:"));
  EXPECT_EQ(path_.dirs[4], std::string("d:/x/"));
  EXPECT_FALSE(DatapathAdd(&path_, ""));
  EXPECT_FALSE(DatapathAdd(&path_, ";+"));  // empty pieces add nothing
  EXPECT_FALSE(DatapathAddDir(&path_, nullptr));
  // Five entries are in by now, so eleven more fill the list to its 16; the next one must be
  // refused without changing count.
  for (int i = path_.count; i < 16; ++i) EXPECT_TRUE(DatapathAddDir(&path_, "more"));
  EXPECT_FALSE(DatapathAddDir(&path_, "seventeenth"));
  EXPECT_EQ(path_.count, 16);
}

TEST_F(DatapathTest, FindsInTheFirstDirectoryThatHasIt) {
  Touch("second/shared.res");
  Touch("first/shared.res");
  Touch("second/only2.res");
  DatapathAdd(&path_, "first;second");
  char buf[128];
  EXPECT_TRUE(DatapathFind(&path_, "shared.res", buf, sizeof buf));
  EXPECT_STREQ(buf, "first\\shared.res");
  // The result keeps the spelling that was asked for, not the one on disc.
  EXPECT_TRUE(DatapathFind(&path_, "ONLY2.RES", buf, sizeof buf));  // any case on disc
  EXPECT_STREQ(buf, "second\\ONLY2.RES");
  EXPECT_FALSE(DatapathFind(&path_, "nowhere.res", buf, sizeof buf));
  EXPECT_STREQ(buf, "");
  EXPECT_FALSE(DatapathFind(&path_, "sub", buf, sizeof buf));  // directories only with bit 1
  DatapathSetFindFlags(&path_, true, true);
  EXPECT_TRUE(DatapathFind(&path_, "sub", buf, sizeof buf));
}

TEST_F(DatapathTest, OpenRemembersTheDirectory) {
  Touch("second/b.txt");
  Touch("a.txt");
  DatapathAdd(&path_, "first;second");
  std::FILE* f = DatapathOpen(&path_, "b.txt", "rb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_STREQ(DatapathLastDir(&path_), "second\\");
  // The file lies in the root itself, so the bare name matches before either directory is tried,
  // and lastFound goes from 2 back to 0.
  int fd = DatapathOpenLow(&path_, "a.txt", O_RDONLY, 0);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_STREQ(DatapathLastDir(&path_), "");  // the bare name
  EXPECT_EQ(DatapathOpen(&path_, "missing.txt", "rb"), nullptr);
  EXPECT_EQ(DatapathOpenLow(&path_, "missing.txt", O_RDONLY, 0), -1);
  EXPECT_EQ(path_.lastFound, 0);
}

TEST_F(DatapathTest, BareNameCanBeForbidden) {
  Touch("here.txt");
  path_.noBare = 1;
  char buf[64];
  EXPECT_FALSE(DatapathFind(&path_, "here.txt", buf, sizeof buf));
  // With bare names off, the current directory is searched only once it is listed like another
  // directory.
  DatapathAddDir(&path_, ".");
  EXPECT_TRUE(DatapathFind(&path_, "here.txt", buf, sizeof buf));
  EXPECT_STREQ(buf, ".\\here.txt");
}

TEST_F(DatapathTest, CandidateTooLongIsFatal) {
  DatapathAddDir(&path_, "a_long_directory_name");
  char buf[16];
  // The bare name alone has 22 characters and overruns the 16-byte buffer. EXPECT_EXIT runs the
  // call in a child process, so the test goes on after the exit.
  EXPECT_EXIT(DatapathFind(&path_, "a_name_too_long_for_it", buf, sizeof buf),
              ::testing::ExitedWithCode(1), "buff len of 16 exceeded by 22:\na_name_too_long_for_it");
  // Here the bare name fits but does not exist; the next candidate is 21 characters of directory,
  // a backslash and 8 of name, 30 in all.
  EXPECT_EXIT(DatapathFind(&path_, "name.res", buf, sizeof buf), ::testing::ExitedWithCode(1),
              "buff len of 16 exceeded by 30:\nname.res\na_long_directory_name");
}

// Copies each name into a string at once, so the list does not depend on the enumerator, which is
// closed before returning.
std::vector<std::string> EnumAll(Datapath* p, const char* pattern, int flags) {
  std::vector<std::string> names;
  DatapathEnum* e = DatapathEnumOpen(p, pattern, flags);
  while (const char* n = DatapathEnumNext(e)) names.push_back(n);
  DatapathEnumClose(e);
  return names;
}

TEST_F(DatapathTest, EnumeratesEveryDirectory) {
  Touch("first/a.res");
  Touch("first/b.txt");
  Touch("second/a.res");
  Touch("second/c.res");
  DatapathAdd(&path_, "first;second");
  // A name in several directories comes once for each.
  EXPECT_EQ(EnumAll(&path_, "*.res", 0), (std::vector<std::string>{"a.res", "a.res", "c.res"}));

  DatapathEnum* e = DatapathEnumOpen(&path_, "*.txt", 0);
  ASSERT_STREQ(DatapathEnumNext(e), "b.txt");
  char buf[64];
  EXPECT_TRUE(DatapathEnumPath(e, buf, sizeof buf));
  EXPECT_STREQ(buf, "first\\b.txt");
  // The full name needs 11 characters and a terminator.
  EXPECT_FALSE(DatapathEnumPath(e, buf, 5));
  EXPECT_EQ(DatapathEnumNext(e), nullptr);
  DatapathEnumClose(e);
}

TEST_F(DatapathTest, EnumerationFlags) {
  Touch("first/f.dat");
  DatapathAdd(&path_, "first");
  EXPECT_EQ(EnumAll(&path_, "*", 0), (std::vector<std::string>{"f.dat"}));
  DatapathSetFindFlags(&path_, true, true);
  EXPECT_EQ(EnumAll(&path_, "*", 0), (std::vector<std::string>{".", "..", "f.dat", "sub"}));
  // Flag 1 drops the dot entries for this enumeration alone, though the path's own flags ask for
  // them.
  EXPECT_EQ(EnumAll(&path_, "*", 1), (std::vector<std::string>{"f.dat", "sub"}));
}

TEST_F(DatapathTest, EmptyPathListsTheCurrentDirectory) {
  Touch("top.res");
  Touch("first/deep.res");
  // With no directories listed the pattern applies to the current directory, and subdirectories
  // are not descended into.
  EXPECT_EQ(EnumAll(&path_, "*.res", 0), (std::vector<std::string>{"top.res"}));
  DatapathEnum* e = DatapathEnumOpen(&path_, "first\\*.res", 0);
  ASSERT_STREQ(DatapathEnumNext(e), "deep.res");
  char buf[64];
  DatapathEnumPath(e, buf, sizeof buf);
  EXPECT_STREQ(buf, "first\\deep.res");
  DatapathEnumClose(e);
}

}  // namespace
