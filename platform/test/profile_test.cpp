/*
 * Tests reading and writing INI files. Each test puts text into the fixture's directory, then
 * looks values up by section and key with a default, or rewrites one key and compares the whole
 * file. A bare name such as "qm.ini" is found through the current directory, so tests that use one
 * change to Dir() first; the others pass a full path.
 */
#include "fixture.h"
#include "platform/profile.h"

#include <sys/stat.h>

namespace {

using platform_test::PlatformTest;
using ProfileTest = PlatformTest;

TEST_F(ProfileTest, MissingFileSectionOrKeyGivesTheDefault) {
  std::filesystem::current_path(Dir());
  EXPECT_EQ(platform::ProfileGetInt("AppCore", "MakeAllCodeWritable", 1, "qm.ini"), 1);
  EXPECT_EQ(platform::ProfileGetString("AppCore", "X", "def", "qm.ini"), "def");

  // Now the file and section exist but the key does not; the Allocator lookup then covers a
  // missing section.
  WriteFile("qm.ini", "[AppCore]\nOther=5\n");
  EXPECT_EQ(platform::ProfileGetInt("AppCore", "MakeAllCodeWritable", 1, "qm.ini"), 1);
  EXPECT_EQ(platform::ProfileGetInt("Allocator", "UseExternal", 0, "qm.ini"), 0);
}

TEST_F(ProfileTest, ReadsSectionsAndKeysWithoutRegardToCaseAndSkipsMalformedLines) {
  // The file is stored as QM.INI but opened as qm.ini, so its name is matched without regard to
  // case as well. "[broken section" neither opens a section nor closes AppCore: Name and the keys
  // after it are still found there.
  WriteFile("QM.INI",
            "; settings\r\n"
            "stray line before any section\r\n"
            "[AppCore]\r\n"
            "  MakeAllCodeWritable = 0  \r\n"
            "garbage without equals\r\n"
            "[broken section\r\n"
            "=nokey\r\n"
            "Name =  spaced value \r\n"
            "Quoted=\"C:\\Program Files\\x.log\"\r\n"
            "Single=' padded '\r\n"
            "Unpaired=\"open\r\n"
            "Mixed=\"mixed'\r\n"
            "QuotedNumber=\"7\"\r\n"
            "[DebugOptions]\r\n"
            "LogFile=aerolune2.log\r\n"
            "[appcore]\r\n"
            "Late=1\r\n");
  std::filesystem::current_path(Dir());
  EXPECT_EQ(platform::ProfileGetInt("APPCORE", "makeallcodewritable", 1, "qm.ini"), 0);
  EXPECT_EQ(platform::ProfileGetString("AppCore", "Name", "", "qm.ini"), "spaced value");
  EXPECT_EQ(platform::ProfileGetString("debugoptions", "LOGFILE", "", "qm.ini"), "aerolune2.log");
  EXPECT_EQ(platform::ProfileGetString("AppCore", "", "d", "qm.ini"), "d");
  // A matching pair of quotes around a value is dropped; anything else stays.
  EXPECT_EQ(platform::ProfileGetString("AppCore", "Quoted", "", "qm.ini"), "C:\\Program Files\\x.log");
  // The spaces inside the quotes stay, so trimming happens before the quotes are dropped and not
  // again afterwards.
  EXPECT_EQ(platform::ProfileGetString("AppCore", "Single", "", "qm.ini"), " padded ");
  EXPECT_EQ(platform::ProfileGetString("AppCore", "Unpaired", "", "qm.ini"), "\"open");
  EXPECT_EQ(platform::ProfileGetString("AppCore", "Mixed", "", "qm.ini"), "\"mixed'");
  EXPECT_EQ(platform::ProfileGetInt("AppCore", "QuotedNumber", 1, "qm.ini"), 7);
  // The first section of a name is the one read.
  EXPECT_EQ(platform::ProfileGetInt("AppCore", "Late", 9, "qm.ini"), 9);
}

TEST_F(ProfileTest, IntegerValuesAreReadAsLeadingDecimalNumbers) {
  // An optional sign and the digits up to the first other character count: "12abc" gives 12.
  // Without a digit the default 99 comes back, and numbers outside the int range stop at its
  // limits. The lowest int is written as a subtraction because 2147483648 does not fit an int.
  struct Case {
    const char* value;
    int expected;
  } cases[] = {
      {"42", 42},          {"-7", -7},         {"+3", 3},    {"12abc", 12}, {"abc", 99},
      {"", 99},            {"-", 99},          {"0", 0},     {"2147483647", 2147483647},
      {"99999999999", 2147483647},            {"-99999999999", -2147483647 - 1},
  };
  for (const Case& c : cases) {
    WriteFile("t.ini", std::string("[S]\nK=") + c.value + "\n");
    EXPECT_EQ(platform::ProfileGetInt("S", "K", 99, Path("t.ini")), c.expected) << c.value;
  }
}

TEST_F(ProfileTest, WriteReplacesAddsAndKeepsTheRest) {
  WriteFile("w.ini", "; keep me\r\n[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n");
  std::string file = Path("w.ini");
  ASSERT_TRUE(platform::ProfileWriteString("a", "X", "10", file));
  ASSERT_TRUE(platform::ProfileWriteString("A", "z", "new", file));
  ASSERT_TRUE(platform::ProfileWriteString("C", "k", "v", file));
  // The replaced key keeps the file's spelling, x and not X. The new key z goes in before the
  // blank line that ends [A], and section C goes at the end. Added lines take the file's CRLF
  // endings, while a fresh file gets plain newlines.
  EXPECT_EQ(ReadFile(file), "; keep me\r\n[A]\r\nx=10\r\nz=new\r\n\r\n[B]\r\ny=2\r\n[C]\r\nk=v\r\n");
  EXPECT_EQ(platform::ProfileGetInt("A", "x", 0, file), 10);

  ASSERT_TRUE(platform::ProfileWriteString("New", "k", "v", Path("fresh.ini")));
  EXPECT_EQ(ReadFile(Path("fresh.ini")), "[New]\nk=v\n");
}

TEST_F(ProfileTest, WritesThatWouldMakeOtherKeysAreRefused) {
  std::string file = Path("w.ini");
  // Written as it stands, this value would open a section [Other] holding its own x.
  EXPECT_FALSE(platform::ProfileWriteString("A", "k", "v\n[Other]\nx=1", file));
  EXPECT_FALSE(platform::ProfileWriteString("A", "k=j", "v", file));
  EXPECT_FALSE(platform::ProfileWriteString("A]x", "k", "v", file));
  EXPECT_FALSE(platform::ProfileWriteString("", "k", "v", file));
  // A refused write must not leave even an empty file behind.
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(platform::ProfileWriteString("A", "k", "v", Path("no/such/dir/w.ini")));
}

// The rewrite keeps the file's mode and takes no file of the user's for its
// temporary one.
TEST_F(ProfileTest, WriteKeepsTheModeAndTheUsersFiles) {
  WriteFile("keep.ini", "[A]\nk=1\n");
  ::chmod(Path("keep.ini").c_str(), 0600);
  // These names carry this process's id and the next one, to collide with a temporary name built
  // from the process id.
  for (int pid : {::getpid(), ::getpid() + 1}) WriteFile("keep.ini.tmp" + std::to_string(pid), "mine");
  ASSERT_TRUE(platform::ProfileWriteString("A", "k", "2", Path("keep.ini")));
  EXPECT_EQ(ReadFile(Path("keep.ini")), "[A]\nk=2\n");
  EXPECT_EQ(std::filesystem::status(Path("keep.ini")).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(ReadFile(Path("keep.ini.tmp" + std::to_string(::getpid()))), "mine");
  // Three entries are keep.ini and the two files above, so no temporary file is left over.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir()), std::filesystem::directory_iterator{}), 3);
}

}  // namespace
