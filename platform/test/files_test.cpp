#include "fixture.h"
#include "platform/files.h"

namespace {

using platform_test::PlatformTest;
using FilesTest = PlatformTest;

TEST_F(FilesTest, WindowsNameFindsTheFileWhateverItsCase) {
  WriteFile("data/sub/file.res", "payload");
  EXPECT_EQ(platform::ResolvePath(Dir() + "\\DATA\\Sub\\FILE.Res"), Path("data/sub/file.res"));

  std::filesystem::current_path(Dir());
  for (const char* name : {"DATA\\Sub\\FILE.Res", "C:\\DATA\\Sub\\FILE.Res", "data/SUB/file.RES"}) {
    SCOPED_TRACE(name);
    std::FILE* f = platform::OpenFile(name, "rb");
    ASSERT_NE(f, nullptr);
    char buf[16] = {};
    EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 7u);
    EXPECT_STREQ(buf, "payload");
    std::fclose(f);
    EXPECT_TRUE(platform::FileExists(name));
    EXPECT_EQ(platform::FileSize(name), 7);
  }
  EXPECT_TRUE(platform::DirectoryExists("data\\SUB"));
  EXPECT_FALSE(platform::FileExists("data\\SUB"));
}

TEST_F(FilesTest, MissingComponentsKeepTheirSpellingSoNewFilesCanBeMade) {
  WriteFile("data/x", "");
  std::filesystem::current_path(Dir());
  EXPECT_EQ(platform::ResolvePath("DATA\\New\\Out.TXT"), "data/New/Out.TXT");
  EXPECT_EQ(platform::ResolvePath("Data\\NEW.txt"), "data/NEW.txt");
  ASSERT_TRUE(platform::MakeDirectory("DATA\\New"));
  EXPECT_TRUE(platform::MakeDirectory("DATA\\new"));  // already there, under another case
  std::FILE* f = platform::OpenFile("Data\\NEW\\Out.txt", "wb");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  EXPECT_TRUE(std::filesystem::exists(Path("data/New/Out.txt")));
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
  std::string expected;
  for (int i = 0; i < 3000; ++i) expected += "ab\n";
  EXPECT_EQ(got, expected);
}

TEST(WildcardMatch, MatchesStarAndQuestionMarkWithoutRegardToCase) {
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
  std::filesystem::create_directories(Path("data/Voice.res"));
  std::filesystem::current_path(Dir());

  auto names = [](const std::vector<platform::FindEntry>& v) {
    std::vector<std::string> out;
    for (const auto& e : v) out.push_back(e.name);
    return out;
  };
  using V = std::vector<std::string>;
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
  EXPECT_EQ(std::filesystem::canonical(platform::CurrentDirectory()), std::filesystem::canonical(Dir()));
  EXPECT_TRUE(platform::RenameFile("A.TXT", "B.txt"));
  EXPECT_EQ(ReadFile(Path("b.txt")), "new");
  EXPECT_TRUE(platform::RemoveFile("b.TXT"));
  EXPECT_FALSE(platform::RemoveFile("b.TXT"));
}

}  // namespace
