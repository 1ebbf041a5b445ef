/*
 * Exercises the logbook from outside: flight events and field setters change the one in-memory
 * log, and the checks read it back through the getters, the raw record and totals bytes, the files
 * under logs and the CurrentLog setting. The log, the game clock and the configuration outlive a
 * single test, so the fixture resets the log, its flight time and the configuration around each
 * one. Time moves when a test assigns g_gameClock.time, so durations can be worked out by hand.
 */
#include "pilot/logbook.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "config/config.h"
#include "platform/files.h"
#include "shell/gametime.h"

namespace {

namespace fs = std::filesystem;

// Each test runs in a fresh directory of its own with an empty configuration
// and no log open.
class LogbookTest : public ::testing::Test {
 protected:
  // The working directory is saved before it is changed, because logs are found relative to it.
  // The process id in the path keeps parallel runs of one test apart.
  void SetUp() override {
    config_init();
    before_ = platform::CurrentDirectory();
    dir_ = fs::path(testing::TempDir()) / ("logbook_" + std::to_string(getpid()) + "_" +
                                           testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    platform::SetCurrentDirectory(dir_.string());
  }
  void TearDown() override {
    LogbookDelete(LogbookCurrentName());
    LogbookClear();
    LogbookResetFlightTime();
    platform::SetCurrentDirectory(before_);
    std::error_code ignored;
    // A test may leave logs read-only, and its files could then not be removed; errors are ignored
    // because the directory may not exist.
    fs::permissions(dir_ / "logs", fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(dir_, ignored);
    config_term();
  }
  static std::string CurrentLog() {
    char v[80] = "";
    return config_get_raw("CurrentLog", v, 79) ? v : "<none>";
  }
  // The conditions go straight to the stop, so a period can be classified without a plane.
  static void Fly(double from, double to, int engines, int phase, int weather) {
    g_gameClock.time = from;
    LogbookFlightTimeStart(nullptr, 0);
    g_gameClock.time = to;
    LogbookFlightTimeStopWith(engines, phase, weather);
  }
  static const uint8_t* Record(int i) { return LogbookImage().records[i]; }
  static const uint8_t* Totals() { return LogbookImage().totals; }

  std::string before_;
  fs::path dir_;
};

TEST_F(LogbookTest, CreateWritesAnEmptyLogAndNamesItCurrent) {
  LogbookCreate("DEFAULT.LOG");
  // 166 header bytes, 116 of totals and one 340-byte record: a new log already holds its current,
  // empty flight.
  EXPECT_EQ(fs::file_size(dir_ / "logs" / "DEFAULT.LOG"), 622u);
  EXPECT_EQ(CurrentLog(), "DEFAULT.LOG");
  EXPECT_EQ(config_get_level("CurrentLog"), kConfigLevelFile);
  EXPECT_STREQ(LogbookCurrentName(), "DEFAULT.LOG");
}

TEST_F(LogbookTest, NewLogsTakeTheFirstFreePilotName) {
  fs::create_directories(dir_ / "logs");
  for (const char* n : {"pilot000.log", "pilot001.log"}) std::fclose(std::fopen((dir_ / "logs" / n).c_str(), "wb"));
  LogbookCreate(nullptr);
  EXPECT_STREQ(LogbookCurrentName(), "pilot002.log");
  EXPECT_EQ(fs::file_size(dir_ / "logs" / "pilot002.log"), 622u);
  EXPECT_EQ(LogbookList(), 3);
  EXPECT_STREQ(LogbookListName(2), "pilot002.log");
  EXPECT_EQ(LogbookListName(3), nullptr);
}

TEST_F(LogbookTest, ListingLeavesOutNamesTooLongForASlot) {
  fs::create_directories(dir_ / "logs");
  const std::string longName(40, 'x');
  for (const std::string& n : {std::string("a.log"), longName + ".log"})
    std::fclose(std::fopen((dir_ / "logs" / n).c_str(), "wb"));
  EXPECT_EQ(LogbookList(), 1);
  EXPECT_STREQ(LogbookListName(0), "a.log");
}

TEST_F(LogbookTest, OpeningTheCurrentLogAgainDoesNotReadIt) {
  LogbookCreate("a.log");
  LogbookSetHeader("In memory", "", "");
  LogbookOpen("a.log");
  // The name was set only in memory, so rereading the file would have brought back the empty one.
  EXPECT_STREQ(LogbookPilotName(), "In memory");
  LogbookOpen("missing.log");
  EXPECT_STREQ(LogbookCurrentName(), "");
  EXPECT_EQ(CurrentLog(), "a.log") << "a log that cannot be read is not named";
}

TEST_F(LogbookTest, DeletingTheCurrentLogForgetsItUnwritten) {
  LogbookCreate("a.log");
  LogbookDelete("a.log");
  EXPECT_STREQ(LogbookCurrentName(), "");
  EXPECT_FALSE(fs::exists(dir_ / "logs" / "a.log"));
  // Ending a flight writes the log; with no current name it must not bring the deleted file back.
  LogbookNextFlight();
  EXPECT_FALSE(fs::exists(dir_ / "logs" / "a.log"));
}

// The record keeps whole seconds and the totals keep fractions: 3825.9 - 100 gives 3725 and
// 3725.9. In the second case the night period lasts 300 seconds, which is what the night total
// gains, while the record's night field is expected to hold the flight's whole 600 + 300 = 900.
// The pause from 600 to 1000 counts nowhere. Weather kind 4 counts as weather, kind 3 does not.
TEST_F(LogbookTest, FlightTimeIsClassifiedAndSummed) {
  struct Period {
    double from, to;
    int engines, phase, weather;
  };
  struct Case {
    const char* what;
    Period periods[2];
    int count;
    // record: single, multi, total, day, night, weather; time text
    int32_t record[6];
    const char* text;
    // totals: single, multi, total, day, night, weather
    double totals[6];
  } cases[] = {
      {"one engine by day", {{100, 3825.9, 1, 2, 0}}, 1, {3725, 0, 3725, 3725, 0, 0}, "01:02:05",
       {3725.9, 0, 3725.9, 3725.9, 0, 0}},
      {"two periods, the second at night", {{0, 600, 1, 2, 0}, {1000, 1300, 1, 5, 0}}, 2, {900, 0, 900, 600, 900, 0},
       "00:15:00", {900, 0, 900, 600, 300, 0}},
      {"twin in weather", {{0, 60, 2, 2, 4}}, 1, {0, 60, 60, 60, 0, 60}, "00:01:00", {0, 60, 60, 60, 0, 60}},
      {"no engine counted", {{0, 30, 0, 0, 3}}, 1, {0, 0, 30, 30, 0, 0}, "00:00:30", {0, 0, 30, 30, 0, 0}},
  };
  for (const Case& c : cases) {
    LogbookClear();
    LogbookResetFlightTime();
    for (int i = 0; i < c.count; ++i)
      Fly(c.periods[i].from, c.periods[i].to, c.periods[i].engines, c.periods[i].phase, c.periods[i].weather);
    // Both offset lists follow the column order of the expected values, so k picks the same
    // quantity in each.
    const size_t rf[6] = {kFltSingle, kFltMulti, kFltTotal, kFltDay, kFltNight, kFltWeather};
    const size_t tf[6] = {kTotSingle, kTotMulti, kTotTotal, kTotDay, kTotNight, kTotWeather};
    for (int k = 0; k < 6; ++k) {
      EXPECT_EQ(LogGetI32(Record(0) + rf[k]), c.record[k]) << c.what << " record field " << k;
      EXPECT_NEAR(LogGetF64(Totals() + tf[k]), c.totals[k], 1e-9) << c.what << " total " << k;
    }
    EXPECT_STREQ(LogbookGetTimeText(0), c.text) << c.what;
  }
}

TEST_F(LogbookTest, CountsAndCrashStopTheClock) {
  LogbookClear();
  LogbookResetFlightTime();
  g_gameClock.time = 10;
  LogbookFlightTimeStart(nullptr, 0);
  LogbookFlightTimeStart(nullptr, 0);  // a second start changes nothing
  LogbookCountTakeoff(nullptr, 0);
  LogbookCountLanding(nullptr, 0);
  g_gameClock.time = 70;
  // The crash stops the clock at 70, so the flight lasts 70 - 10 = 60 seconds; a clock still
  // running at 500 would give 490.
  LogbookCountCrash(nullptr, 0);
  g_gameClock.time = 500;
  LogbookFlightTimeStop(nullptr, 0);  // already stopped
  EXPECT_EQ(LogGetI32(Record(0) + kFltTakeoffs), 1);
  EXPECT_EQ(LogGetI32(Record(0) + kFltLandings), 1);
  EXPECT_EQ(LogGetI16(Record(0) + kFltCrashes), 1);
  EXPECT_EQ(LogGetI32(Totals() + kTotCrashes), 1);
  EXPECT_EQ(LogGetI32(Record(0) + kFltTotal), 60);
  char text[16];
  LogbookTakeoffsText(text);
  EXPECT_STREQ(text, "1");
  LogbookTotalTimeText(text);
  EXPECT_STREQ(text, "00:01:00");
}

TEST_F(LogbookTest, AircraftIdFromThePlaneAndSlot) {
  LogbookClear();
  config_set_text("plane", "beaver", kConfigLevelFile);
  LogbookMakeAircraftId(3);
  EXPECT_STREQ(LogbookGetAircraftType(0), "beaver");
  // The id begins with the plane name's first letter and the slot number.
  EXPECT_STREQ(LogbookGetAircraftId(0), "b3QM");
  // An unset "ACType" leaves the flight's aircraft as it is.
  LogbookSetAircraft(0);
  EXPECT_STREQ(LogbookGetAircraftType(0), "beaver");
  config_set_text("ACType", "Cub", kConfigLevelFile);
  LogbookSetAircraft(0);
  EXPECT_STREQ(LogbookGetAircraftType(0), "Cub");
}

// The current flight takes one of the 100 records, so at most 99 finished ones fit. Of flights 0
// to 104 the first six are dropped, which leaves flight 6 in record 0 and flight 104 in record 98.
// The career totals still count all 105 takeoffs.
TEST_F(LogbookTest, TheHundredthFlightDropsTheOldest) {
  LogbookCreate("a.log");
  for (int i = 0; i < 105; ++i) {
    LogbookSetRemarks(LogbookCurrentIndex(), ("flight " + std::to_string(i)).c_str());
    LogbookCountTakeoff(nullptr, 0);
    LogbookNextFlight();
  }
  EXPECT_EQ(LogbookCurrentIndex(), 99);
  EXPECT_EQ(LogbookRecordCount(), 99);
  EXPECT_STREQ(LogbookGetRemarks(0), "flight 6");
  EXPECT_STREQ(LogbookGetRemarks(98), "flight 104");
  EXPECT_STREQ(LogbookGetRemarks(99), "");
  EXPECT_EQ(LogGetI32(Totals() + kTotTakeoffs), 105);
  EXPECT_EQ(fs::file_size(dir_ / "logs" / "a.log"), 166u + 116u + 100u * 340u);
  // Read back from the file.
  LogbookClose();
  // The log was closed first because opening the current one again would not read the file.
  LogbookOpen("a.log");
  EXPECT_EQ(LogbookCurrentIndex(), 99);
  EXPECT_STREQ(LogbookGetRemarks(98), "flight 104");
}

TEST_F(LogbookTest, AFailedWriteIsReportedAndNamesNoLog) {
  LogbookCreate("kept.log");
  // A "logs" that cannot take files: read-only, or (as root, who writes
  // anywhere) a plain file in the directory's place.
  if (geteuid() == 0) {
    // Permissions do not hold root back, but nobody can create a file beneath a plain file.
    fs::rename(dir_ / "logs", dir_ / "logs.kept");
    std::fclose(std::fopen((dir_ / "logs").c_str(), "wb"));
  } else {
    fs::permissions(dir_ / "logs", fs::perms::owner_read | fs::perms::owner_exec);
  }
  testing::internal::CaptureStderr();
  LogbookCreate("new.log");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("new.log"), std::string::npos) << err;
  EXPECT_STREQ(LogbookCurrentName(), "");
  EXPECT_EQ(CurrentLog(), "kept.log");
  // The first newline is also the last character, so the failure is reported once.
  EXPECT_EQ(err.find("\n"), err.size() - 1) << "one line: " << err;
  if (geteuid() == 0) {
    fs::remove(dir_ / "logs");
    fs::rename(dir_ / "logs.kept", dir_ / "logs");
  }
  fs::permissions(dir_ / "logs", fs::perms::owner_all, fs::perm_options::add);
}

}  // namespace
