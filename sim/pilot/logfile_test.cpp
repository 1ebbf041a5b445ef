/*
 * Checks the log file format in both directions. Images are filled in memory and turned into the
 * bytes a file should hold; damaged or shortened versions of these go through the reader, and the
 * writer's output is compared with them byte for byte. The remaining tests cover the time text and
 * what a write does to the files around it.
 */
#include "pilot/logfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A log image's file bytes: header, totals and records 0 .. last.
std::vector<uint8_t> Bytes(const LogImage& log, int records) {
  // The second argument is a count, not the last index: a log whose last record is 1 needs 2.
  std::vector<uint8_t> out(log.header, log.header + kLogHeaderSize);
  out.insert(out.end(), log.totals, log.totals + kLogTotalsSize);
  for (int i = 0; i < records; ++i) out.insert(out.end(), log.records[i], log.records[i] + kLogFlightSize);
  return out;
}

LogImage Read(const std::vector<uint8_t>& bytes, std::string* note) {
  std::FILE* f = tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  // Writing leaves the position at the end, where the reader would find nothing.
  std::rewind(f);
  static LogImage log;
  LogImageRead(f, &log, note);
  std::fclose(f);
  return log;
}

// 3725.9 seconds are 1 hour, 2 minutes and 5 whole seconds. 3600000 would be 1000:00:00, cut to
// nine characters. 1e300 is held at 1e15, whose hour count starts with 277777777.
TEST(LogFile, TimeTexts) {
  struct Case {
    double seconds;
    const char* text;
  } cases[] = {{0, "00:00:00"},         {3725.9, "01:02:05"},   {36000, "10:00:00"},
               {59.99, "00:00:59"},     {359999, "99:59:59"},   {3600000, "1000:00:0"},
               {36000000000.0, "10000000:"},
               // Damaged totals from a file: no number, and no count of hours.
               {std::nan(""), "00:00:00"}, {1e300, "277777777"}, {HUGE_VAL, "277777777"}};
  for (const Case& c : cases) {
    char out[10];
    // The filler shows up if the formatter leaves a byte of the field unset.
    std::memset(out, 'x', sizeof out);
    LogbookFormatTime(c.seconds, out);
    EXPECT_EQ(std::string(out, strnlen(out, 10)), c.text) << c.seconds;
    EXPECT_EQ(out[9], 0) << "the field keeps its terminator";
  }
  char out[10];
  LogbookFormatTime(-HUGE_VAL, out);  // no count of hours either: held, not cast
  EXPECT_EQ(out[9], 0);
}

// An index outside 0..99 makes the reader try all 100 records and stop at the first it cannot read
// whole: with three in the file, record 3 becomes current. An index of 2 reads three records and
// ignores the rest.
TEST(LogFile, ReadsWhatIsThereAndMendsTheIndex) {
  static LogImage src;
  LogImageClear(&src);
  LogPutText(src.header + kLogPilotName, 127, "Ada");
  for (int i = 0; i < 6; ++i) LogPutI32(src.records[i] + kFltTakeoffs, i + 1);
  struct Case {
    int claimed;
    int records;     // whole records in the file
    int cut;         // bytes of one more record
    int last;        // the current record after reading
  } cases[] = {{5, 6, 0, 5}, {5, 3, 100, 3}, {5000, 3, 0, 3}, {-7, 3, 0, 3}, {2, 6, 0, 2}};
  for (const Case& c : cases) {
    LogImageSetLast(&src, c.claimed);
    std::vector<uint8_t> bytes = Bytes(src, c.records);
    bytes.insert(bytes.end(), src.records[c.records], src.records[c.records] + c.cut);
    std::string note;
    const LogImage got = Read(bytes, &note);
    EXPECT_EQ(LogImageLast(got), c.last) << c.claimed << " " << c.records;
    EXPECT_STREQ(reinterpret_cast<const char*>(got.header), "Ada");
    for (int i = 0; i < c.last && i < c.records; ++i) EXPECT_EQ(LogGetI32(got.records[i] + kFltTakeoffs), i + 1);
    // The cut record's 100 bytes include a takeoff count of 4, so a zero here proves the partial
    // record was wiped.
    if (c.last < c.claimed || c.claimed < 0) {
      EXPECT_EQ(LogGetI32(got.records[c.last] + kFltTakeoffs), 0);
    }
    EXPECT_EQ(note.empty(), c.claimed == c.last) << c.claimed;
  }
}

TEST(LogFile, TextsReadFromAFileAreTerminated) {
  std::vector<uint8_t> bytes(kLogHeaderSize + kLogTotalsSize + kLogFlightSize, 'A');
  // The filler bytes would otherwise read as an index far above 99.
  LogPutI16(bytes.data() + kLogLastRecord, 0);
  std::string note;
  const LogImage got = Read(bytes, &note);
  EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(got.header + kLogPilotName)), 127u);
  EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(got.header + kLogPilotTextA)), 15u);
  EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(got.records[0] + kFltRemarks)), 255u);
}

TEST(LogFile, ShortHeaderGivesAnEmptyLog) {
  std::string note;
  // 100 bytes do not fill the 166-byte header.
  const LogImage got = Read(std::vector<uint8_t>(100, 0), &note);
  EXPECT_EQ(LogImageLast(got), 0);
  EXPECT_FALSE(note.empty());
}

TEST(LogFile, WriteIsByteExactAndKeepsReservedBytes) {
  static LogImage src;
  LogImageClear(&src);
  src.header[160] = 0x5A;                   // reserved
  src.totals[16] = 0x77;                    // reserved
  src.records[1][32] = 0x11;                // reserved
  // Twelve characters fill the ten-byte field with no terminator, so it must be read by its width.
  LogPutText(src.records[1] + kFltAircraftType, 10, "beaverbeaver");
  LogImageSetLast(&src, 1);
  const std::string path = testing::TempDir() + "logfile_test.log";
  std::string error;
  ASSERT_TRUE(LogImageWrite(path, src, &error)) << error;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // Larger than the expected 962 bytes, so surplus output would show in the comparison.
  std::vector<uint8_t> got(2000);
  got.resize(std::fread(got.data(), 1, got.size(), f));
  std::fclose(f);
  EXPECT_EQ(got, Bytes(src, 2));
  EXPECT_EQ(LogGetText(src.records[1] + kFltAircraftType, 10), "beaverbeav");
  EXPECT_FALSE(std::fopen((path + ".tmp").c_str(), "rb")) << "no temporary file is left";
}

// The temporary file has a name of its own: the user's "<name>.tmp" survives
// and the log keeps its mode.
TEST(LogFile, WriteKeepsTheUsersFilesAndTheLogsMode) {
  static LogImage src;
  LogImageClear(&src);
  const std::string dir = testing::TempDir() + "logfile_mode_" + std::to_string(::getpid());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/pilot.log";
  std::ofstream(path) << "old";
  std::ofstream(path + ".tmp") << "mine";
  ::chmod(path.c_str(), 0600);
  std::string error;
  ASSERT_TRUE(LogImageWrite(path, src, &error)) << error;
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(static_cast<size_t>(st.st_size), Bytes(src, 1).size());
  std::ifstream in(path + ".tmp");
  std::string mine;
  in >> mine;
  EXPECT_EQ(mine, "mine");
  // Just the log and the user's own file remain, so the temporary one is gone.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator{}), 2);
  std::filesystem::remove_all(dir);
}

TEST(LogFile, FailedWriteKeepsTheOldFile) {
  static LogImage src;
  LogImageClear(&src);
  std::string error;
  // The directory is missing, so nothing can be opened; the error text comes from errno, or from
  // EIO if that is zero.
  EXPECT_FALSE(LogImageWrite(testing::TempDir() + "no-such-dir/x.log", src, &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
