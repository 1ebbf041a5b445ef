/*
 * Checks the path helpers from the bottom up: splitting a text, normalizing it in place,
 * completing it against the current directory, and then the FileSpec and FilePath operations,
 * which are judged by the paths they leave behind. Tables of cases drive the first three, and a
 * failing case prints its input. One test touches the real disc, so it works inside a temporary
 * directory and restores the current one at the end.
 */
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "cpptools/filespec.h"
#include "platform/files.h"

namespace {

namespace fs = std::filesystem;

struct Split {
  std::string drive, dir, name, ext;
};

// PathSplit runs the parse itself because state starts at 0; the check proves that it got to 1.
// The parts are copied into std::string before the Str objects go away.
Split SplitOf(const char* text) {
  PathParse p;
  p.text = text;
  Str d, dir, n, e;
  PathSplit(&p, &d, &dir, &n, &e);
  EXPECT_EQ(p.state, 1);
  return {d.data, dir.data, n.data, e.data};
}

TEST(PathParseTest, Splits) {
  struct {
    const char* text;
    Split expected;
  } cases[] = {
      {"C:\\games\\data\\tiles.res", {"C:", "\\games\\data\\", "tiles", ".res"}},
      {"tiles", {"", "", "tiles", ""}},
      {"..\\", {"", "..\\", "", ""}},
      {"..", {"", "", "..", ""}},
      {"a\\.", {"", "a\\", ".", ""}},
      {"d:x.tar.gz", {"d:", "", "x.tar", ".gz"}},
      {"data/*.res", {"", "data/", "*", ".res"}},
      {"dir.d\\name", {"", "dir.d\\", "name", ""}},
      {"  spaced.txt", {"", "", "spaced", ".txt"}},
      {"", {"", "", "", ""}},
  };
  for (auto& c : cases) {
    Split s = SplitOf(c.text);
    EXPECT_EQ(s.drive, c.expected.drive) << c.text;
    EXPECT_EQ(s.dir, c.expected.dir) << c.text;
    EXPECT_EQ(s.name, c.expected.name) << c.text;
    EXPECT_EQ(s.ext, c.expected.ext) << c.text;
  }
  // An absent extension sits at the end of the text.
  PathParse p;
  p.text = "tiles";
  PathParseRun(&p);
  EXPECT_EQ(p.extension.start, p.text + 5);
  // A path longer than any fixed record is split whole.
  std::string longPath = std::string(300, 'a') + "\\" + std::string(300, 'b') + ".cfg";
  Split s = SplitOf(longPath.c_str());
  EXPECT_EQ(s.name, std::string(300, 'b'));
  EXPECT_EQ(s.ext, ".cfg");
}

TEST(PathNormalizeTest, Cases) {
  struct {
    const char* in;
    const char* out;
    bool ok;
  } cases[] = {
      {"a/b/../c/./d.txt", "a\\c\\d.txt", true},
      {"C:\\..\\x", "C:\\..\\x", false},
      {"x?.res", "x?.res", false},
      {"..\\x", "..\\x", true},
      {"a\\..\\..\\x", "..\\x", true},
      {"a\\..\\", ".\\", true},
      {"C:a\\..\\", "C:.\\", true},
      {"\\\\server\\share\\..\\y", "\\\\server\\y", true},
      {"C:/dir//sub/", "C:\\dir\\sub\\", true},
      {"\\a\\..\\..\\b", "\\..\\b", false},
      {"1:\\x", "1:\\x", false},
      {"a|b", "a|b", false},
  };
  for (auto& c : cases) {
    char buf[64];
    std::strcpy(buf, c.in);
    EXPECT_EQ(PathNormalize(buf), c.ok) << c.in;
    EXPECT_STREQ(buf, c.out) << c.in;
  }
}

TEST(PathMakeFullTest, CompletesAgainstTheCurrentDirectory) {
  Str cwd, out;
  PathCurrentDirectory(&cwd);
  EXPECT_STREQ(cwd.data, "C:\\");
  struct {
    const char* in;
    const char* out;
    bool ok;
  } cases[] = {
      {"", "", true},
      {"data\\x.res", "C:\\data\\x.res", true},
      {"d:sub/../y", "D:\\y", true},
      {"\\top\\.\\f", "C:\\top\\f", true},
      {"e:\\a\\b\\..", "e:\\a", true},
      {"\\\\srv\\share\\f", "\\\\srv\\share\\f", true},
      {"1:x", "1:x", false},
      {"..\\above", "C:\\..\\above", false},
  };
  // The same out serves every case, so each call has to replace the earlier result, even when it
  // returns false: ..\above leaves the joined but unresolved C:\..\above.
  for (auto& c : cases) {
    EXPECT_EQ(PathMakeFull(c.in, &out), c.ok) << c.in;
    EXPECT_STREQ(out.data, c.out) << c.in;
  }
}

TEST(FileSpecTest, SetPartsAndDir) {
  FileSpec spec;
  FileSpecInit(&spec, "C:\\dir\\file.rec");
  EXPECT_EQ(spec.kind, 1);
  // Null keeps a part and an empty string removes it. The extension is taken with or without its
  // dot, so bak and .old both give a single dot.
  FileSpecSetParts(&spec, nullptr, nullptr, nullptr, "bak");
  EXPECT_STREQ(spec.path, "C:\\dir\\file.bak");
  FileSpecSetParts(&spec, nullptr, nullptr, nullptr, ".old");
  EXPECT_STREQ(spec.path, "C:\\dir\\file.old");
  FileSpecSetParts(&spec, nullptr, nullptr, "other", "");
  EXPECT_STREQ(spec.path, "C:\\dir\\other");

  FileSpec rec;
  FileSpecInit(&rec, "pil3234d.rec");
  FilePath dir;
  FilePathInit(&dir, "recs");
  FileSpecSetDir(&rec, dir.data);
  EXPECT_STREQ(rec.path, "recs\\pil3234d.rec");

  FileSpec copy;
  FileSpecInit(&copy, nullptr);
  EXPECT_EQ(copy.kind, 0);
  EXPECT_TRUE(FileSpecMakeFull(&copy));  // no name: nothing to complete
  FileSpecCopy(&copy, &rec);
  EXPECT_STREQ(copy.path, rec.path);
  // Equal text at a different address: the copy has its own block, which is why all three specs
  // are freed below.
  EXPECT_NE(copy.path, rec.path);
  FileSpecFree(&spec);
  FileSpecFree(&rec);
  FileSpecFree(&copy);
}

TEST(FileSpecTest, MakeFullExistsDelete) {
  fs::path dir = fs::temp_directory_path() / ("qm_filespec_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "Present.TXT") << "x";
  std::string saved = platform::CurrentDirectory();
  ASSERT_TRUE(platform::SetCurrentDirectory(dir.string()));

  FileSpec spec;
  FileSpecInit(&spec, "present.txt");  // found whatever its case on disc
  EXPECT_TRUE(FileSpecMakeFull(&spec));
  EXPECT_STREQ(spec.path, "C:\\present.txt");
  EXPECT_TRUE(FileSpecExists(&spec));
  EXPECT_TRUE(FileSpecDelete(&spec));
  EXPECT_FALSE(FileSpecExists(&spec));

  FileSpec fixed;
  FileSpecInit(&fixed, "relative");
  fixed.kind = 2;  // not to be completed
  EXPECT_TRUE(FileSpecMakeFull(&fixed));
  EXPECT_STREQ(fixed.path, "relative");
  EXPECT_FALSE(FileSpecExists(&fixed));

  // Leave the directory before it is removed, so that later tests do not run in one that is gone.
  platform::SetCurrentDirectory(saved);
  FileSpecFree(&spec);
  FileSpecFree(&fixed);
  fs::remove_all(dir);
}

TEST(FilePathTest, TrailingBackslash) {
  FilePath p;
  FilePathInit(&p, "data");
  EXPECT_STREQ(p.data, "data\\");
  FilePathInit(&p, "data\\");
  EXPECT_STREQ(p.data, "data\\");
  // An empty text gets no backslash, because a lone one would name the root.
  FilePathInit(&p, "");
  EXPECT_STREQ(p.data, "");
}

}  // namespace
