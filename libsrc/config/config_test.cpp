/*
 * Exercises the configuration store end to end: text goes in through files, command-line words and
 * setters, and comes back out through getters, rewritten files and recorder records. The fixture
 * opens a store and a scratch directory for a test and removes both afterwards, so tests share
 * nothing on disc or in memory. Helpers write and read whole files byte for byte, because much of
 * what is checked is that a rewrite leaves untouched lines exactly as they were. A fake recorder,
 * reached through a global, keeps records in memory for the record and playback test. Return codes
 * are compared as plain numbers.
 */
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/config.h"
#include "qm/reclink.h"
#include "qmalloc/qmalloc.h"

namespace {

namespace fs = std::filesystem;

// Read filters that give every variable of a file the same level, whatever its name, so a test can
// rank one file above another.
int32_t Level6(const char*) { return kConfigLevelFile; }
int32_t Level1(const char*) { return 1; }

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name together make the directory unique, so tests running at the
    // same time in separate processes do not delete each other's files.
    dir_ = fs::temp_directory_path() /
           ("qm_config_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ASSERT_EQ(config_init(), 0);
  }
  void TearDown() override {
    // config_term returns 6 while further config_init calls are still outstanding. Looping until
    // it returns something else closes the store even when a test left an extra init behind, so
    // the next SetUp gets its 0.
    while (config_term() == 6) {
    }
    fs::remove_all(dir_);
  }
  std::string Write(const std::string& name, const std::string& text) {
    // Binary mode keeps line ends as given; the stream is a temporary, so the file is flushed and
    // closed before the path is returned.
    std::ofstream(dir_ / name, std::ios::binary) << text;
    return (dir_ / name).string();
  }
  std::string Read(const std::string& name) {
    std::ifstream in(dir_ / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Turns a lookup into a string that can be compared, with a marker for a missing variable, so
  // that undefined and empty stay distinct.
  std::string Raw(const char* name) {
    char buf[80] = {};
    // config_get_raw may fill the whole length without a terminator. Passing 79 of the 80 zeroed
    // bytes leaves a NUL at the end; 79 is also the longest value a variable holds.
    if (!config_get_raw(name, buf, sizeof buf - 1)) return "<undefined>";
    return buf;
  }
  void Args(std::vector<const char*> words) {
    // An empty word stands in argv[0], where a command line has the program name, so the words
    // under test start at index 1.
    words.insert(words.begin(), "");
    config_parse_args(static_cast<int>(words.size()), const_cast<char**>(words.data()), nullptr);
  }

  fs::path dir_;
};

TEST_F(ConfigTest, InitAndTermCount) {
  // SetUp has already opened the store, so this second init only adds a user and reports 6. It
  // then takes two config_term calls to close: the first returns 6, the second 0.
  EXPECT_EQ(config_init(), 6);
  EXPECT_EQ(config_term(), 6);
  EXPECT_EQ(config_term(), 0);
  EXPECT_EQ(config_set_text("x", "1", 1), 5);  // no store
  EXPECT_EQ(config_read_file("any", nullptr), 5);
  EXPECT_EQ(config_write_file("any", nullptr), 5);
  EXPECT_FALSE(config_get_raw("x", nullptr, 0));
  // Opens the store again so that the test ends in the state SetUp made.
  ASSERT_EQ(config_init(), 0);
}

TEST_F(ConfigTest, SwitchOverridesFileButFileKeepsItsLine) {
  // The text mixes a value with a comment, a comment line, an empty line, a line of blanks and a
  // line using '=', so the comparison after the write covers each kind of line that must be copied
  // through.
  const std::string text = "Foo 1 ;keep\n; a comment line\n\n   \nBar two words\nodd=line here\n";
  std::string file = Write("arl2.cfg", text);
  ASSERT_EQ(config_read_file(file.c_str(), Level6), 0);
  EXPECT_EQ(Raw("FOO"), "1 ");  // the blank before the comment belongs to the value
  EXPECT_EQ(Raw("bar"), "two words");
  Args({"foo=2"});
  EXPECT_EQ(Raw("FOO"), "2");
  EXPECT_EQ(config_get_level("foo"), -1);
  // The switch left "foo" at level -1, which is never written back, so the file must keep "Foo 1
  // ;keep" although the store now says 2.
  ASSERT_EQ(config_write_file(file.c_str(), nullptr), 0);
  EXPECT_EQ(Read("arl2.cfg"), text);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 1) << "a file is left behind";
}

// The temporary file has a name of its own: a user's file under the name a
// fixed pattern would take survives, and the file keeps its mode.
TEST_F(ConfigTest, WriteKeepsTheUsersFilesAndTheFilesMode) {
  std::string file = Write("arl2.cfg", "Foo 1\n");
  Write("_rl2.cfg", "mine\n");
  Write("arl2.cfg.tmp", "mine too\n");
  // Owner-only access differs from the mode a new file usually gets, so finding it again after the
  // write shows that the old mode was carried over.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(config_read_file(file.c_str(), Level6), 0);
  config_set_text("foo", "2", kConfigLevelFile);
  ASSERT_EQ(config_write_file(file.c_str(), nullptr), 0);
  EXPECT_EQ(Read("arl2.cfg"), "Foo 2\n");
  EXPECT_EQ(Read("_rl2.cfg"), "mine\n");
  EXPECT_EQ(Read("arl2.cfg.tmp"), "mine too\n");
  EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  // Three entries are arl2.cfg and the two user files; a fourth would be a leftover temporary
  // file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 3);
}

// Write filter that lets a new variable into the file only if its name starts with "keep". The
// comparison is case-sensitive, which suffices because the test sets the name in lower case.
bool OnlyKeep(void*, const ConfigElem* v) { return std::strncmp(v->name, "keep", 4) == 0; }

TEST_F(ConfigTest, WriteRewritesChangedLinesAndAppendsNewOnes) {
  std::string file = Write("arl2.cfg", "Foo 1 ;keep\n# other\nBar x\nGone 5\n");
  ASSERT_EQ(config_read_file(file.c_str(), Level6), 0);
  config_set_text("foo", "9", kConfigLevelFile);
  Args({"-gone"});                       // removed: its line is copied unchanged
  int32_t v = 4;
  config_set_value("keepme", kConfigInt, &v);  // level 3: added when the filter agrees
  config_set_value("dropme", kConfigInt, &v);
  config_set_text("never", "x", 0);     // level 0 is never written
  ASSERT_EQ(config_write_file(file.c_str(), OnlyKeep), 0);
  // The blank before ";keep" belonged to the old value "1 ", so it goes when the value becomes "9"
  // and the line reads "Foo 9;keep". "dropme" is refused by the filter, and "never" is held back
  // by its level 0.
  EXPECT_EQ(Read("arl2.cfg"), "Foo 9;keep\n# other\nBar x\nGone 5\nkeepme 4\n");
  // The store is as it was.
  EXPECT_EQ(Raw("foo"), "9");
  EXPECT_EQ(Raw("keepme"), "4");
}

TEST_F(ConfigTest, LongLinesKeepTheirTextWhenWrittenBack) {
  // Lines past 255 characters: a copied one stays whole, a rewritten one keeps
  // its whole comment.
  const std::string longComment(300, 'c');
  // A comment line of 302 characters, which the write has to copy without cutting or splitting it.
  const std::string other = "; " + std::string(300, 'x') + "\n";
  std::string file = Write("arl2.cfg", "Foo 1 ;" + longComment + "\n" + other);
  ASSERT_EQ(config_read_file(file.c_str(), Level6), 0);
  EXPECT_EQ(Raw("foo"), "1 ");
  config_set_text("foo", "2", kConfigLevelFile);
  ASSERT_EQ(config_write_file(file.c_str(), nullptr), 0);
  EXPECT_EQ(Read("arl2.cfg"), "Foo 2;" + longComment + "\n" + other);
}

TEST_F(ConfigTest, VeryLongVariableLinesKeepTheirValueAndComment) {
  // A 10,000-character value with its comment far past column 255: an
  // unchanged variable's line is copied whole; a changed one keeps its comment.
  const std::string longValue(10000, 'v');
  const std::string line = "Path " + longValue + " ;where the scenery lives";
  std::string file = Write("arl2.cfg", line + "\nSpeed 3 ;knots\n");
  ASSERT_EQ(config_read_file(file.c_str(), Level6), 0);
  // The store holds only the first 79 characters of the value, so the text in the file is longer
  // than anything that could be rebuilt from memory.
  EXPECT_EQ(Raw("path"), longValue.substr(0, 79));
  // Nothing changed since the read, so the line must be copied from the file; writing the stored
  // value instead would shorten the path to 79 characters.
  ASSERT_EQ(config_write_file(file.c_str(), nullptr), 0);
  EXPECT_EQ(Read("arl2.cfg"), line + "\nSpeed 3 ;knots\n");
  config_set_text("path", "c:\\scenery", kConfigLevelFile);
  ASSERT_EQ(config_write_file(file.c_str(), nullptr), 0);
  // The new value replaces all 10,000 old characters and the blank after them, while the comment
  // behind them survives.
  EXPECT_EQ(Read("arl2.cfg"), "Path c:\\scenery;where the scenery lives\nSpeed 3 ;knots\n");
}

TEST_F(ConfigTest, FailedWriteLeavesTheOldFile) {
  std::string file = Write("arl2.cfg", "Foo 1\n");
  ASSERT_EQ(config_read_file(file.c_str(), Level6), 0);
  config_set_text("foo", "2", kConfigLevelFile);
  {
    // A disc that takes 3 bytes: the write fails part way (whoever runs it).
    rlimit kept{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &kept), 0);
    rlimit small = kept;
    // Only the soft limit is lowered, so the process may raise it again without special rights.
    small.rlim_cur = 3;
    // Going over the size limit raises SIGXFSZ, which by default ends the process. With the signal
    // ignored, the write call fails with EFBIG instead and the error path can be tested.
    void (*signal)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    errno = 0;
    const int result = config_write_file(file.c_str(), nullptr);
    // errno is copied at once, because the calls that restore the limit and the signal handler may
    // change it.
    const int why = errno;
    ::setrlimit(RLIMIT_FSIZE, &kept);
    // The limit and the handler are put back before the checks, so that later file writes,
    // including the test's own output, are not affected.
    std::signal(SIGXFSZ, signal);
    EXPECT_EQ(result, 8);
    EXPECT_EQ(why, EFBIG) << "errno tells why";
  }
  EXPECT_EQ(Read("arl2.cfg"), "Foo 1\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 1) << "a file is left behind";
  // A file that cannot be made (no such directory) fails too.
  EXPECT_EQ(config_write_file((dir_ / "none" / "x.cfg").c_str(), nullptr), 8);
  // The failed write did not disturb the store, so the same call succeeds once the limit is
  // lifted.
  EXPECT_EQ(config_write_file(file.c_str(), nullptr), 0);
  EXPECT_EQ(Read("arl2.cfg"), "Foo 2\n");
  // A missing file is written from the store alone.
  EXPECT_EQ(config_write_file((dir_ / "new.cfg").c_str(), nullptr), 0);
  EXPECT_EQ(Read("new.cfg"), "Foo 2\n");
  EXPECT_EQ(config_read_file((dir_ / "missing.cfg").c_str(), nullptr), 8);
}

TEST_F(ConfigTest, LevelsDecideBetweenFiles) {
  std::string a = Write("a.cfg", "speed 100\n");
  std::string b = Write("b.cfg", "speed 200\n");
  std::string c = Write("c.cfg", "speed 300\n");
  config_read_file(a.c_str(), Level6);
  // Level 1 is below the 6 that "speed" already has, so 200 is ignored. The third file comes in at
  // an equal level, and there the later value wins: 300.
  config_read_file(b.c_str(), Level1);
  EXPECT_EQ(Raw("speed"), "100");
  EXPECT_EQ(config_get_level("speed"), 6);
  config_read_file(c.c_str(), Level6);
  EXPECT_EQ(Raw("speed"), "300");
  char src[256];
  EXPECT_EQ(config_get_source("speed", src, sizeof src), 0);
  EXPECT_EQ(src, c);
  EXPECT_EQ(config_get_source("nothing", src, sizeof src), 6);
  // Setting text clears the source and keeps the higher level.
  config_set_text("speed", "1", 3);
  // The text was set with level 3, yet the variable stays at 6; config_set_level below is the way
  // to lower it.
  EXPECT_EQ(config_get_level("speed"), 6);
  config_get_source("speed", src, sizeof src);
  EXPECT_STREQ(src, "");
  EXPECT_EQ(config_set_level("speed", 2), 0);
  EXPECT_EQ(config_get_level("speed"), 2);
  EXPECT_EQ(config_set_level("nothing", 2), 6);
  // An undefined variable reports level 0, so this result alone does not tell it from one whose
  // level is 0.
  EXPECT_EQ(config_get_level("nothing"), 0);
  // A filter returning 0 skips the variable; no filter gives level 1.
  std::string d = Write("d.cfg", "fresh yes\n");
  config_read_file(d.c_str(), nullptr);
  EXPECT_EQ(config_get_level("fresh"), 1);
}

TEST_F(ConfigTest, SwitchForms) {
  config_set_text("gone1", "x", 6);
  config_set_text("gone2", "x", 6);
  config_set_text("gone3", "x", 6);
  // A word is split at its first '=' or ':', so "other:v:w" gives "v:w". '+' defines an empty
  // value, '-' and '/' remove the variable, and so does an '=' with nothing after it. A bare word
  // defines nothing.
  Args({"name=value", "other:v:w", "+flag", "-gone1", "/gone2", "bare", "gone3=", "=nameless", "x=a b"});
  struct {
    const char* name;
    const char* value;
  } expected[] = {{"name", "value"}, {"other", "v:w"}, {"flag", ""},          {"gone1", "<undefined>"},
                  {"gone2", "<undefined>"}, {"bare", "<undefined>"}, {"gone3", "<undefined>"},
                  {"x", "a b"}};
  for (auto e : expected) EXPECT_EQ(Raw(e.name), e.value) << e.name;
  EXPECT_EQ(config_get_level("flag"), -1);
}

// Option filter that accepts only the character 'r'; the character arrives as an int.
int AcceptR(int c) { return c == 'r'; }

TEST_F(ConfigTest, OptionFilterTakesOneCharacterNames) {
  // "/r" has nothing attached, so it takes the following word as its value. It comes after
  // "-rfile.rec" and therefore decides what "r" holds at the end.
  const char* argv[] = {"", "-rfile.rec", "/r", "next", "-q"};
  config_parse_args(5, const_cast<char**>(argv), AcceptR);
  EXPECT_EQ(Raw("r"), "next");
}

TEST_F(ConfigTest, TypedGettersAndSetters) {
  config_set_text("list", "1, 2,3", 6);
  int32_t ints[5] = {};
  int count = 0;
  // With a count of 0 on entry all three items come back and the count is set to 3; the array has
  // room for five. With 2 on entry, below, only two are returned.
  EXPECT_TRUE(config_get_values("list", kConfigInt, ints, &count));
  EXPECT_EQ(count, 3);
  EXPECT_EQ(ints[0], 1);
  EXPECT_EQ(ints[1], 2);
  EXPECT_EQ(ints[2], 3);
  count = 2;
  EXPECT_TRUE(config_get_values("list", kConfigInt, ints, &count));
  EXPECT_EQ(count, 2);

  float f = 0;
  // Leading blanks are skipped and the single-value getter stops after the first item, so the 9 is
  // not looked at.
  config_set_text("ratio", "  0.25 9", 6);
  EXPECT_TRUE(config_get_value("ratio", kConfigFloat, &f));
  EXPECT_FLOAT_EQ(f, 0.25f);
  char* texts[3] = {};
  count = 0;
  config_set_text("words", "alpha beta", 6);
  EXPECT_TRUE(config_get_values("words", kConfigText, texts, &count));
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(texts[0], "alpha");
  EXPECT_STREQ(texts[1], "beta");
  // Each text is a separate MemAlloc copy owned by the caller, so each needs its own MemFree.
  MemFree(texts[0]);
  MemFree(texts[1]);
  int32_t big = 0;
  // A number too large for 32 bits is clamped to INT32_MAX rather than wrapped, and the getter
  // still reports success.
  config_set_text("big", "99999999999", 6);
  EXPECT_TRUE(config_get_value("big", kConfigInt, &big));
  EXPECT_EQ(big, INT32_MAX);
  config_set_text("empty", "", 6);
  // A variable that is defined but empty has no number to give, so the typed getter fails just as
  // it does for an undefined one.
  EXPECT_FALSE(config_get_value("empty", kConfigInt, &big));
  EXPECT_FALSE(config_get_value("undefined", kConfigInt, &big));

  int32_t vals[3] = {7, -8, 9};
  EXPECT_EQ(config_set_values("ints", kConfigInt, vals, 3), 0);
  EXPECT_EQ(Raw("ints"), "7 -8 9");
  EXPECT_EQ(config_get_level("ints"), 3);
  float fl = 1.0f / 3.0f;
  config_set_value("third", kConfigFloat, &fl);
  // The nearest float to one third is slightly above it; ten decimals show that as 0.3333333433.
  EXPECT_EQ(Raw("third"), "0.3333333433");
  config_set_value("txt", kConfigText, "hello");
  EXPECT_EQ(Raw("txt"), "hello");
  EXPECT_EQ(config_set_text(nullptr, "x", 1), 5);
  EXPECT_EQ(config_unset("txt"), 0);
  // The first unset removed the variable, so the second finds nothing and returns -1.
  EXPECT_EQ(config_unset("txt"), -1);
}

TEST_F(ConfigTest, RawCopyAndCuts) {
  std::string longName(60, 'n');
  std::string longValue(100, 'v');
  config_set_text(longName.c_str(), longValue.c_str(), 6);
  // The 60-character name was cut to 50 when stored, so its first 50 characters find it, and the
  // 100-character value was cut to 79.
  EXPECT_EQ(Raw(longName.substr(0, 50).c_str()), std::string(79, 'v'));
  config_set_text("k", "abcdef", 6);
  char buf[8];
  // Filling the buffer with 'x' makes it visible which bytes the copy touched: after a length of
  // 4, buf[4] must still be 'x'.
  std::memset(buf, 'x', sizeof buf);
  EXPECT_TRUE(config_get_raw("k", buf, 4));  // cut without a terminator
  EXPECT_EQ(std::string(buf, 5), "abcdx");
  EXPECT_TRUE(config_get_raw("k", buf, 8));  // the rest is filled with NUL
  EXPECT_EQ(std::string(buf, 8), std::string("abcdef\0\0", 8));
  EXPECT_TRUE(config_get_raw("K", nullptr, 0));
  EXPECT_FALSE(config_get_raw("missing", nullptr, 0));
}

// Stores streamed records on record, hands them back on playback.
class FakeRecorder : public IRecorderLink {
 public:
  int mode = kRecorderRecord;
  std::vector<std::vector<uint8_t>> records;
  size_t next = 0;
  int GetMode() override { return mode; }
  // Works in both directions through the same pointer: it copies the caller's bytes away when
  // recording and overwrites them when playing back. Type and size are checked on every call.
  int Stream(void* data, uint32_t size, const char* type) override {
    EXPECT_STREQ(type, "config elem");
    EXPECT_EQ(size, kConfigElemRecordSize);
    uint8_t* p = static_cast<uint8_t*>(data);
    if (mode == kRecorderRecord) {
      records.emplace_back(p, p + size);
      return 0;
    }
    // Returns non-zero when playback asks for more records than were stored.
    if (next >= records.size()) return 1;
    std::memcpy(p, records[next++].data(), size);
    return 0;
  }
};

// The finder is a plain function without a context argument, so the fake has to be reached through
// a global.
FakeRecorder* g_fake = nullptr;
IRecorderLink* FindFake() { return g_fake; }

TEST_F(ConfigTest, RecordingRestoresEveryVariableWithItsLevel) {
  EXPECT_EQ(config_sync_recording(), 0);  // no recorder: nothing happens

  FakeRecorder fake;
  g_fake = &fake;
  // The earlier finder is kept and put back at the end, because the fake lives on this test's
  // stack.
  RecorderFinder previous = RecorderSetFinder(FindFake);
  std::string file = Write("arl2.cfg", "Foo 1\n");
  config_read_file(file.c_str(), Level6);
  config_set_text("switch", "on", -1);
  ASSERT_EQ(config_sync_recording(), 0);
  ASSERT_EQ(fake.records.size(), 3u);  // two variables and the end mark
  const std::vector<uint8_t>& end = fake.records.back();
  // The end mark has an empty name and an empty value; offset 51 is the first byte after the
  // 51-byte name field.
  EXPECT_EQ(end[0], 0);
  EXPECT_EQ(end[51], 0);

  // These changes come after the recording, so playback must undo them: "foo" returns to 1, and
  // "extra", which no record mentions, disappears.
  config_set_text("Foo", "changed", 6);
  config_set_text("extra", "x", 6);
  fake.mode = kRecorderPlayback;
  ASSERT_EQ(config_sync_recording(), 0);
  EXPECT_EQ(Raw("foo"), "1");
  EXPECT_EQ(config_get_level("foo"), 6);
  EXPECT_EQ(Raw("switch"), "on");
  EXPECT_EQ(config_get_level("switch"), -1);
  EXPECT_EQ(Raw("extra"), "<undefined>");
  char src[64];
  config_get_source("foo", src, sizeof src);
  // A record carries no source, so a restored variable has an empty one even though "foo" first
  // came from a file.
  EXPECT_STREQ(src, "");
  // Switches of the playback run override the recorded values again.
  Args({"foo=3"});
  EXPECT_EQ(Raw("foo"), "3");

  RecorderSetFinder(previous);
  g_fake = nullptr;
}

// Checks fixed offsets: name at 0, value at 51, level at 131 and the zeroed source at 135, which
// makes 51 + 80 + 4 + 4 = 139 bytes. Level -1 shows as 0xFF in its first and last byte.
TEST(ConfigRecordTest, RecordLayout) {
  ConfigElem e{};
  std::strcpy(e.name, "fly");
  std::strcpy(e.value, "1");
  e.level = -1;
  uint8_t rec[kConfigElemRecordSize];
  ConfigElemToRecord(&e, rec);
  EXPECT_EQ(rec[0], 'f');
  EXPECT_EQ(rec[51], '1');
  EXPECT_EQ(rec[131], 0xFF);
  EXPECT_EQ(rec[134], 0xFF);
  EXPECT_EQ(rec[135] | rec[136] | rec[137] | rec[138], 0);
  ConfigElem back;
  ConfigElemFromRecord(rec, &back);
  EXPECT_STREQ(back.name, "fly");
  EXPECT_EQ(back.level, -1);
  EXPECT_EQ(back.source, nullptr);
}

}  // namespace
