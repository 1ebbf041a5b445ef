// The pause table and its file "timing.txt".
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engspkr/timing.h"

namespace {

namespace fs = std::filesystem;
using namespace engspkr;

class TimingTable : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetTimingData();
    dir = fs::temp_directory_path() /
          ("engspkr_timing_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    path = (dir / "timing.txt").string();
  }
  void TearDown() override {
    ResetTimingData();
    fs::remove_all(dir);
  }
  void Write(const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  static long Sum() {
    long sum = 0;
    for (auto& row : timing_data)
      for (int16_t v : row) sum += v;
    return sum;
  }

  fs::path dir;
  std::string path;
};

TEST_F(TimingTable, OneLineSetsOnePair) {
  Write("3 10 250\n");
  ASSERT_EQ(LoadTimingDataFrom(path.c_str()), 1);
  EXPECT_EQ(timing_data[3][10], 250);
  EXPECT_EQ(Sum(), 250);
}

TEST_F(TimingTable, ReloadClearsRemovedLines) {
  Write("0 5 10\n14 300 20\n7 7 30\n");
  ASSERT_EQ(LoadTimingDataFrom(path.c_str()), 1);
  EXPECT_EQ(timing_data[14][300], 20);
  Write("7 7 30\n");
  ASSERT_EQ(LoadTimingDataFrom(path.c_str()), 1);
  EXPECT_EQ(timing_data[0][5], 0);
  EXPECT_EQ(timing_data[14][300], 0);
  EXPECT_EQ(timing_data[7][7], 30);
}

TEST_F(TimingTable, BadLinesAreSkipped) {
  const std::string overlong = "1 1 5" + std::string(300, ' ') + "2 2 9\n";
  Write("# comment\n"
        "abc 1 2\n"
        "1 2\n"
        "15 0 5\n"
        "0 301 5\n"
        "-1 0 5\n"
        "99999999999999999999 0 5\n"
        "0 0 70000\n"   // low 16 bits: 4464
        "0 1 -1\n"
        "0 2 7 trailing words\n"
        "  4   4   44\n"
        "5 5 1\n"
        "5 5 2\n" +     // a later line wins
        overlong +
        "6 6 6");       // no final newline
  ASSERT_EQ(LoadTimingDataFrom(path.c_str()), 1);
  EXPECT_EQ(timing_data[0][0], 4464);
  EXPECT_EQ(timing_data[0][1], -1);
  EXPECT_EQ(timing_data[0][2], 7);
  EXPECT_EQ(timing_data[4][4], 44);
  EXPECT_EQ(timing_data[5][5], 2);
  EXPECT_EQ(timing_data[6][6], 6);
  // Only the start of the overlong line counts as a line.
  EXPECT_EQ(timing_data[1][1], 5);
  EXPECT_EQ(timing_data[2][2], 0);
  EXPECT_EQ(Sum(), 4464 - 1 + 7 + 44 + 2 + 6 + 5);
}

// A NUL byte inside a line ends what is read of it, not the line: the next
// line still counts.
TEST_F(TimingTable, NulByteEndsTheTextNotTheLine) {
  using namespace std::string_literals;
  Write("3 3 3\0 junk\n8 8 8\n\0 9 9 9\n10 10 10\n2 2\0 2\n11 11 11"s);
  ASSERT_EQ(LoadTimingDataFrom(path.c_str()), 1);
  EXPECT_EQ(timing_data[3][3], 3);
  EXPECT_EQ(timing_data[8][8], 8);
  EXPECT_EQ(timing_data[10][10], 10);
  EXPECT_EQ(timing_data[11][11], 11);
  EXPECT_EQ(Sum(), 3 + 8 + 10 + 11);
}

TEST_F(TimingTable, MissingFileLeavesTheTable) {
  timing_data[2][2] = 9;
  EXPECT_EQ(LoadTimingDataFrom((dir / "none.txt").string().c_str()), 0);
  EXPECT_EQ(timing_data[2][2], 9);
}

TEST_F(TimingTable, LookupsOutsideTheTableGiveZero) {
  Write("14 300 77\n");
  ASSERT_EQ(LoadTimingDataFrom(path.c_str()), 1);
  bTimingsLoaded = true;
  EXPECT_EQ(get_timing_data(300, 14), 77);  // the last entry
  EXPECT_EQ(get_timing_data(301, 14), 0);
  EXPECT_EQ(get_timing_data(300, 15), 0);
  EXPECT_EQ(get_timing_data(-1, 0), 0);
  EXPECT_EQ(get_timing_data(0, -1), 0);
}

// The automatic load reads "timing.txt" in the current directory, once.
TEST_F(TimingTable, FirstLookupLoadsOnceFromTheCurrentDirectory) {
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  EXPECT_EQ(get_timing_data(10, 3), 0);  // no file yet
  Write("3 10 250\n");
  EXPECT_EQ(get_timing_data(10, 3), 0);  // not retried
  LoadTimingData();                      // what the LoadTimings export does
  EXPECT_EQ(get_timing_data(10, 3), 250);

  ResetTimingData();
  EXPECT_EQ(get_timing_data(10, 3), 250);  // a fresh library loads at the first lookup
  fs::current_path(old);
}

}  // namespace
