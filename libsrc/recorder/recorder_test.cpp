// The recorder: the file's exact bytes, record and playback of every kind of
// value, and how damaged or foreign files are met.
#include "recorder/recorder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/internal.h"
#include "qm/qmtimer.h"
#include "qm/reclink.h"
#include "qm/rndgen.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}
void WriteAll(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
void Append(Bytes& b, std::initializer_list<uint8_t> bytes) { b.insert(b.end(), bytes); }
// Zeros fill the name up to the 32 bytes a declaration record carries. A name may have 31
// characters at most if a NUL is to remain behind it.
void AppendName(Bytes& b, const char* name) {
  uint8_t field[32] = {};
  std::memcpy(field, name, std::strlen(name));
  b.insert(b.end(), field, field + 32);
}

// Each test gets its own temporary directory and a recorder that lives as long as registry_. Open
// and Close keep at most one recorder at a time, and a recording's bytes are examined only after
// Close, once its recorder is gone.
class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the directory's real name over the six X's, so the pattern must be a writable
    // array.
    char pattern[] = "/tmp/recorder_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // The user name goes into the preamble and the default file name, where the tests expect
    // "pilot" and "pil".
    setenv("USER", "pilot", 1);
    unsetenv("PLATFORM_DIALOG_ANSWERS");
    platform::internal::ResetForTests();
  }
  // The recorder has to go before its directory, because at its end it may still ask about its
  // file or delete it.
  void TearDown() override {
    Close();
    std::filesystem::remove_all(dir_);
  }
  std::string Path(const char* name) const { return dir_ + "/" + name; }

  IRecorder* Open(int mode, const char* name, int deleteMode = kRecorderKeep) {
    Close();
    registry_ = AggregateCreate("test", 1);
    EXPECT_EQ(RecorderCreate(registry_, mode, dir_.c_str(), name, deleteMode), S_OK);
    return RecorderCurrent();
  }
  void Close() {
    if (registry_) registry_->Destroy();
    registry_ = nullptr;
  }

  std::string dir_;
  IAggregate* registry_ = nullptr;
};

// What a recording begins with: the preamble up to its NUL, then version 3.
size_t SkipPreamble(const Bytes& file) {
  // The preamble text holds no zero byte, so the first one marks its end. Four version bytes
  // follow, low byte first, and the result is the offset of the first record.
  auto nul = std::find(file.begin(), file.end(), 0);
  EXPECT_NE(nul, file.end());
  size_t at = static_cast<size_t>(nul - file.begin()) + 1;
  EXPECT_EQ(Bytes(file.begin() + at, file.begin() + at + 4), (Bytes{3, 0, 0, 0}));
  return at + 4;
}

TEST_F(RecorderTest, FirstValueWritesPreambleVersionDeclarationAndValue) {
  IRecorder* rec = Open(kRecorderRecord, "t.rec");
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->GetMode(), kRecorderRecord);
  int32_t ms = 0x01020304;
  EXPECT_EQ(rec->Stream(&ms, 4, "time_msec"), 0);
  ms = 0x0A0B0C0D;
  EXPECT_EQ(rec->Stream(&ms, 4, "time_msec"), 0);
  Close();

  Bytes file = ReadAll(Path("t.rec"));
  std::string text(file.begin(), file.end());
  EXPECT_EQ(text.rfind("---\r\nProject: Unknown\r\nUser: pilot\r\nDate/Time: ", 0), 0u);
  size_t mark = text.find("\nQMT Recording System Version 3\r\n---\r\n\x1A");
  ASSERT_NE(mark, std::string::npos);
  EXPECT_EQ(text.substr(mark - 2, 3), "\n\r\n") << "asctime's line feed, then the line's own";
  size_t at = SkipPreamble(file);
  // at is the NUL's offset plus 5, for the NUL and the four version bytes, so at - 6 is the
  // preamble's last byte, just before the NUL.
  EXPECT_EQ(file[at - 5 - 1], 0x1A);
  Bytes expect;
  // One declaration (tag 1, size 4, 32-byte name) serves both values, which refer to it by index 0
  // and store their bytes low first: 0x01020304 becomes 04 03 02 01. That makes 34 + 6 + 6 bytes.
  Append(expect, {1, 4});
  AppendName(expect, "time_msec");
  Append(expect, {2, 0, 0x04, 0x03, 0x02, 0x01});
  Append(expect, {2, 0, 0x0D, 0x0C, 0x0B, 0x0A});
  EXPECT_EQ(Bytes(file.begin() + at, file.end()), expect);
}

TEST_F(RecorderTest, PlaybackRepeatsEveryKindOfValueThenEnds) {
  IRecorder* rec = Open(kRecorderRecord, "s.rec");
  int32_t t1 = 100, t2 = 133;
  uint8_t key = 1;
  uint8_t config[139];
  for (int i = 0; i < 139; ++i) config[i] = static_cast<uint8_t>(i * 7);
  uint8_t raw[3] = {9, 8, 7};
  rec->Stream(&t1, 4, "time_msec");
  rec->Stream(config, sizeof config, "config elem");
  rec->Stream(&key, 1, "key state");
  rec->Stream(raw, 3, nullptr);
  rec->Stream(&t2, 4, "time_msec");
  // A name of more than 31 characters is kept as its first 31.
  uint16_t longValue = 0xBEEF;
  rec->Stream(&longValue, 2, "a_type_name_that_is_longer_than_31_chars");
  Close();

  rec = Open(kRecorderPlayback, "s.rec");
  ASSERT_EQ(rec->GetMode(), kRecorderPlayback);
  int32_t t = -1;
  uint8_t k = 0, c[139] = {}, r[3] = {};
  uint16_t l = 0;
  // Playback has to ask in the order of recording, since a call takes the next record and checks
  // it against the type asked for.
  EXPECT_EQ(rec->Stream(&t, 4, "time_msec"), 0);
  EXPECT_EQ(t, 100);
  EXPECT_EQ(rec->Stream(c, sizeof c, "config elem"), 0);
  EXPECT_EQ(std::memcmp(c, config, sizeof c), 0);
  EXPECT_EQ(rec->Stream(&k, 1, "key state"), 0);
  EXPECT_EQ(k, 1);
  EXPECT_EQ(rec->Stream(r, 3, nullptr), 0);
  EXPECT_EQ(Bytes(r, r + 3), (Bytes{9, 8, 7}));
  EXPECT_EQ(rec->Stream(&t, 4, "time_msec"), 0);
  EXPECT_EQ(t, 133);
  // This name differs from the recorded one only past character 31. Both are cut to
  // "a_type_name_that_is_longer_than", so they match.
  EXPECT_EQ(rec->Stream(&l, 2, "a_type_name_that_is_longer_than_31_chars_too"), 0);
  EXPECT_EQ(l, 0xBEEF);
  // The end of the recording: 1, off, and live values from then on.
  t = 555;
  EXPECT_EQ(rec->Stream(&t, 4, "time_msec"), 1);
  EXPECT_EQ(rec->GetMode(), kRecorderOff);
  EXPECT_EQ(t, 555);
  EXPECT_EQ(rec->Stream(&t, 4, "time_msec"), 0);
  EXPECT_EQ(t, 555);
}

TEST_F(RecorderTest, LibraryClockAndSeedsGoThroughTheRecorder) {
  uint32_t now = 40;
  static uint32_t* s_now = &now;
  // Later assignments to now move this clock. The previous one is put back at the end because the
  // setting outlives the test.
  TimerClockFn previous = TimerSetShellClock([] { return *s_now; });
  RndGen gen;
  RndLcgInit(&gen);

  Open(kRecorderRecord, "lib.rec");
  ASSERT_NE(RecorderFind(), nullptr);
  EXPECT_EQ(TimerGetMsec(), 40);
  RndSeed(&gen, 0x12345678);
  now = 73;
  EXPECT_EQ(TimerGetMsec(), 73);
  Close();
  EXPECT_EQ(RecorderFind(), nullptr) << "no recorder once the registry is gone";

  now = 5000;
  Open(kRecorderPlayback, "lib.rec");
  EXPECT_EQ(TimerGetMsec(), 40);
  RndSeed(&gen, 7);
  // 0x1234444C is 0x12345678 with its upper half XORed into its lower one: 0x5678 ^ 0x1234 =
  // 0x444C.
  EXPECT_EQ(gen.state, 0x1234444Cu) << "the recorded seed, not the given one";
  EXPECT_EQ(TimerGetMsec(), 73);
  EXPECT_EQ(TimerGetMsec(), 5000) << "after the end the live clock";
  TimerSetShellClock(previous);
}

TEST_F(RecorderTest, MismatchSwitchesOffAndKeepsCallersValue) {
  IRecorder* rec = Open(kRecorderRecord, "m.rec");
  int32_t t = 10;
  rec->Stream(&t, 4, "time_msec");
  rec->Stream(&t, 4, "time_msec");
  Close();

  rec = Open(kRecorderPlayback, "m.rec");
  uint8_t key = 0x55;
  EXPECT_EQ(rec->Stream(&key, 1, "key state"), E_FAIL);
  EXPECT_EQ(key, 0x55);
  EXPECT_EQ(rec->GetMode(), kRecorderOff);
  EXPECT_EQ(rec->Stream(&t, 4, "time_msec"), 0) << "off: nothing more is read";
}

TEST_F(RecorderTest, WrongSizeForAKnownTypeStopsRecording) {
  IRecorder* rec = Open(kRecorderRecord, "w.rec");
  int32_t t = 1;
  EXPECT_EQ(rec->Stream(&t, 4, "time_msec"), 0);
  // The first call declared time_msec as 4 bytes. Value records carry no size of their own, so 2
  // bytes under that index could not be read back.
  EXPECT_EQ(rec->Stream(&t, 2, "time_msec"), E_FAIL);
  EXPECT_EQ(rec->GetMode(), kRecorderOff);
  // A declaration has a single byte for the size, which cannot express 300.
  uint8_t big[300] = {};
  rec = Open(kRecorderRecord, "w2.rec");
  EXPECT_EQ(rec->Stream(big, sizeof big, "big"), E_FAIL) << "values are at most 255 bytes";
}

// Damaged recordings: playback stops cleanly, the caller keeps its value.
TEST_F(RecorderTest, DamagedRecordingsStopPlaybackCleanly) {
  Bytes good;
  std::string pre = RecorderPreamble("P", "U", "D\n");
  good.assign(pre.begin(), pre.end());
  good.push_back(0);
  Append(good, {3, 0, 0, 0});
  Bytes header = good;
  Append(good, {1, 4});
  AppendName(good, "time_msec");
  Append(good, {2, 0, 1, 2, 3, 4});

  struct Case {
    const char* what;
    Bytes bytes;
    HRESULT result;
  };
  Bytes truncated(good.begin(), good.end() - 2);
  Bytes badTag = header;
  Append(badTag, {9, 4, 0, 0, 0, 0});
  Bytes badVersion(good);
  // pre.size() is the offset of the NUL, so the byte after it is the low byte of the version.
  badVersion[pre.size() + 1] = 4;
  Bytes badIndex = header;
  Append(badIndex, {1, 4});
  AppendName(badIndex, "time_msec");
  Append(badIndex, {2, 1, 1, 2, 3, 4});
  Bytes unterminatedName = header;
  Append(unterminatedName, {1, 4});
  for (int i = 0; i < 32; ++i) unterminatedName.push_back('x');
  Append(unterminatedName, {2, 0, 1, 2, 3, 4});
  Bytes valueBeforeDeclaration = header;
  Append(valueBeforeDeclaration, {2, 0, 1, 2, 3, 4});
  Bytes noNul(4000, 'a');
  // Trouble before the first record ends playback with 1, as if the recording were over; trouble
  // inside a record gives E_FAIL.
  const Case cases[] = {
      {"truncated value", truncated, E_FAIL},
      {"unknown tag", badTag, E_FAIL},
      {"wrong version", badVersion, 1},
      {"index of another type", badIndex, E_FAIL},
      {"declared name without its NUL", unterminatedName, E_FAIL},
      {"value before its declaration", valueBeforeDeclaration, E_FAIL},
      {"not a recording at all", noNul, 1},
      {"empty file", Bytes{}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteAll(Path("d.rec"), c.bytes);
    IRecorder* rec = Open(kRecorderPlayback, "d.rec");
    // Even an empty file opens in playback mode: bad content shows up at the first Stream call,
    // not when the recorder is created.
    ASSERT_EQ(rec->GetMode(), kRecorderPlayback);
    int32_t t = -7;
    EXPECT_EQ(rec->Stream(&t, 4, "time_msec"), c.result);
    EXPECT_EQ(t, -7);
    EXPECT_EQ(rec->GetMode(), kRecorderOff);
  }
  // The good one reads.
  WriteAll(Path("d.rec"), good);
  IRecorder* rec = Open(kRecorderPlayback, "d.rec");
  int32_t t = 0;
  EXPECT_EQ(rec->Stream(&t, 4, "time_msec"), 0);
  EXPECT_EQ(t, 0x04030201);
}

TEST_F(RecorderTest, PlaybackOfMissingFileRunsLive) {
  // Unlike a file with bad content, a missing one is noticed at creation, so the mode is off
  // before any Stream call.
  IRecorder* rec = Open(kRecorderPlayback, "none.rec");
  EXPECT_EQ(rec->GetMode(), kRecorderOff);
  int32_t t = 3;
  EXPECT_EQ(rec->Stream(&t, 4, "time_msec"), 0);
  EXPECT_EQ(t, 3);
  EXPECT_FALSE(std::filesystem::exists(Path("none.rec")));
}

TEST_F(RecorderTest, ExistingFileThatIsNoRecordingIsNeverReplaced) {
  Bytes precious = {'m', 'y', ' ', 'd', 'a', 't', 'a'};
  WriteAll(Path("notes.txt"), precious);
  // Delete mode is the harshest setting here: a recorder that never recorded must leave the file
  // alone at its end as well.
  IRecorder* rec = Open(kRecorderRecord, "notes.txt", kRecorderDelete);
  EXPECT_EQ(rec->GetMode(), kRecorderOff);
  int32_t t = 1;
  EXPECT_EQ(rec->Stream(&t, 4, "time_msec"), 0);
  Close();
  EXPECT_EQ(ReadAll(Path("notes.txt")), precious);

  // An old recording is replaced.
  rec = Open(kRecorderRecord, "old.rec");
  t = 1;
  rec->Stream(&t, 4, "time_msec");
  rec->Stream(&t, 4, "time_msec");
  Close();
  size_t oldSize = ReadAll(Path("old.rec")).size();
  rec = Open(kRecorderRecord, "old.rec");
  EXPECT_EQ(rec->GetMode(), kRecorderRecord);
  rec->Stream(&t, 4, "time_msec");
  Close();
  // One value fewer saves its tag, its index and 4 data bytes, 6 in all. The rest keeps its
  // length, as the user is the same and asctime's date has a fixed width.
  EXPECT_EQ(ReadAll(Path("old.rec")).size(), oldSize - 6);
}

TEST_F(RecorderTest, DefaultNameFromUserTimeAndDay) {
  // 14:05 is minute 845, or 0x34d, and 100 << 11 is 0x32000, together 0x3234d. The last minute of
  // a day, 1439, stays below 2048, so the two parts never overlap.
  EXPECT_EQ(RecorderDefaultName("pilot", 14, 5, 100), "pil3234d.rec");
  EXPECT_EQ(RecorderDefaultName(nullptr, 0, 0, 0), "REC0.rec");
  // "jo" supplies only two letters; the "b" already belongs to the number, 0xb6d9f.
  EXPECT_EQ(RecorderDefaultName("jo", 23, 59, 365), "job6d9f.rec");

  Open(kRecorderRecord, "");
  int32_t t = 0;
  RecorderCurrent()->Stream(&t, 4, "time_msec");
  Close();
  int found = 0;
  for (auto& e : std::filesystem::directory_iterator(dir_)) {
    std::string n = e.path().filename().string();
    // The name depends on the current time, so only its shape is checked. More than 7 characters
    // means at least one digit between the three letters and ".rec".
    if (n.rfind("pil", 0) == 0 && n.size() > 7 && n.substr(n.size() - 4) == ".rec") ++found;
  }
  EXPECT_EQ(found, 1);
}

TEST_F(RecorderTest, PauseStoresNothingResumeStoresAMarker) {
  IRecorder* rec = Open(kRecorderRecord, "p.rec");
  int32_t t = 1;
  rec->Stream(&t, 4, "time_msec");
  EXPECT_EQ(rec->Pause(), 0);
  EXPECT_EQ(rec->GetMode(), kRecorderRecordPaused);
  // A paused Stream succeeds but must leave no trace: the expected bytes below hold a single
  // time_msec value.
  EXPECT_EQ(rec->Stream(&t, 4, "time_msec"), 0);
  EXPECT_EQ(rec->Resume(), 0);
  EXPECT_EQ(rec->GetMode(), kRecorderRecord);
  Close();
  Bytes file = ReadAll(Path("p.rec"));
  size_t at = SkipPreamble(file);
  Bytes expect;
  Append(expect, {1, 4});
  AppendName(expect, "time_msec");
  Append(expect, {2, 0, 1, 0, 0, 0});
  Append(expect, {1, 4});
  AppendName(expect, "Record resume marker");
  Append(expect, {2, 1, 0, 0, 0, 0});
  EXPECT_EQ(Bytes(file.begin() + at, file.end()), expect);

  // Playback pauses and resumes the same way and reads the marker.
  rec = Open(kRecorderPlayback, "p.rec");
  EXPECT_EQ(rec->Stream(&t, 4, "time_msec"), 0);
  rec->Pause();
  EXPECT_EQ(rec->GetMode(), kRecorderPlaybackPaused);
  rec->Resume();
  EXPECT_EQ(rec->GetMode(), kRecorderPlayback);
  // A marker handed out as a value would not match time_msec and would give E_FAIL, so 1 shows
  // that playback passed over it.
  EXPECT_EQ(rec->Stream(&t, 4, "time_msec"), 1) << "only the end is left";
}

TEST_F(RecorderTest, DeleteModesAtTheEnd) {
  struct Case {
    int deleteMode;
    const char* answer;
    bool kept;
  };
  const Case cases[] = {{kRecorderKeep, "", true},
                        {kRecorderDelete, "", false},
                        {kRecorderAskSave, "yes", true},
                        {kRecorderAskSave, "no", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.deleteMode);
    // The answer is set before the reset, the order SetUp keeps too. It is empty for the modes
    // that ask nothing.
    setenv("PLATFORM_DIALOG_ANSWERS", c.answer, 1);
    platform::internal::ResetForTests();
    IRecorder* rec = Open(kRecorderRecord, "del.rec", c.deleteMode);
    int32_t t = 1;
    rec->Stream(&t, 4, "time_msec");
    Close();
    EXPECT_EQ(std::filesystem::exists(Path("del.rec")), c.kept);
    std::filesystem::remove(Path("del.rec"));
  }
  // A playback file is never deleted by the recorder that read it.
  IRecorder* rec = Open(kRecorderRecord, "keep.rec");
  int32_t t = 1;
  rec->Stream(&t, 4, "time_msec");
  // Open closes the recording first, so the file is complete before playback starts on it.
  Open(kRecorderPlayback, "keep.rec", kRecorderDelete);
  Close();
  EXPECT_TRUE(std::filesystem::exists(Path("keep.rec")));
}

}  // namespace
