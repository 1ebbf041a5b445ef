// A short scripted headless run recorded and played back: the same clock
// readings, seeds and input, whatever the live clock and input of the
// playback; a damaged recording stops playback with a message.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

class RecTestRun : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/rectest_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::ofstream(dir_ + "/keys.txt") << "3 key down 1e\n"
                                         "4 key up 1e\n"
                                         "4 key down 1c ext\n"
                                         "7 mouse move 120 45\n"
                                         "9 key up 1c ext\n"
                                         "12 mouse down left 130 50\n";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  int Run(const std::string& env, const std::string& args, const char* out) {
    std::string cmd = "env PLATFORM_BACKEND=null " + env + " " + RECTEST_PATH + " " + args + " >" + dir_ + "/" +
                      out + " 2>" + dir_ + "/err.txt";
    int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Text(const std::string& name) {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string dir_;
};

TEST_F(RecTestRun, PlaybackRepeatsTheRecordedRun) {
  std::string rec = dir_ + "/run.rec";
  ASSERT_EQ(Run("PLATFORM_CLOCK_STEP_MS=20 PLATFORM_INPUT_SCRIPT=" + dir_ + "/keys.txt", "record " + rec + " 20",
                "a.txt"),
            0)
      << Text("err.txt");
  std::string recorded = Text("a.txt");
  // The live run saw the virtual clock and the script.
  EXPECT_NE(recorded.find("frame 1 time 0 mouse 0,0\n"), std::string::npos) << recorded;
  EXPECT_NE(recorded.find("frame 2 time 20 "), std::string::npos);
  EXPECT_NE(recorded.find(" key 011e"), std::string::npos);
  EXPECT_NE(recorded.find(" key 001e key 019c"), std::string::npos);
  EXPECT_NE(recorded.find(" mouse 130,50 rnd "), std::string::npos);
  EXPECT_NE(recorded.find("recorder on\n"), std::string::npos);

  // Another clock step and no script: the recording decides.
  ASSERT_EQ(Run("PLATFORM_CLOCK_STEP_MS=7", "playback " + rec + " 20", "b.txt"), 0) << Text("err.txt");
  EXPECT_EQ(Text("b.txt"), recorded);
  EXPECT_EQ(Text("err.txt"), "");

  // The file begins as a recording does.
  std::string file = Text("run.rec");
  EXPECT_EQ(file.rfind("---\r\nProject: Unknown\r\nUser: ", 0), 0u);
  size_t nul = file.find('\0');
  ASSERT_NE(nul, std::string::npos);
  EXPECT_EQ(file.substr(nul - 6, 6), "---\r\n\x1A");
  EXPECT_EQ(file.substr(nul + 1, 6), std::string("\x03\0\0\0\x01\x04", 6));
  EXPECT_EQ(file.substr(nul + 7, 10), std::string("time_msec\0", 10));
}

TEST_F(RecTestRun, DamagedRecordingStopsPlaybackWithAMessage) {
  std::string rec = dir_ + "/run.rec";
  ASSERT_EQ(Run("PLATFORM_CLOCK_STEP_MS=20 PLATFORM_INPUT_SCRIPT=" + dir_ + "/keys.txt", "record " + rec + " 20",
                "a.txt"),
            0);
  std::string file = Text("run.rec");
  // The clock reading of frame 11 (200 ms) gets an unknown tag.
  size_t at = file.find(std::string("\x02\x00\xC8\x00\x00\x00", 6));
  ASSERT_NE(at, std::string::npos);
  file[at] = '\x09';
  std::ofstream(rec, std::ios::binary) << file;
  ASSERT_EQ(Run("PLATFORM_CLOCK_STEP_MS=20", "playback " + rec + " 20", "b.txt"), 0);
  EXPECT_NE(Text("err.txt").find("Recorder: Playback stopped: "), std::string::npos) << Text("err.txt");
  EXPECT_NE(Text("b.txt").find("recorder off\n"), std::string::npos);
  EXPECT_NE(Text("b.txt").find("frame 10 time 180 key 009c mouse 120,45 rnd 850\n"), std::string::npos)
      << "played back up to the damage";
  EXPECT_NE(Text("b.txt").find("frame 20 "), std::string::npos) << "the run goes on live";

  // A file cut short ends playback the same way, without a crash.
  std::ofstream(rec, std::ios::binary) << file.substr(0, 100);
  EXPECT_EQ(Run("", "playback " + rec + " 5", "c.txt"), 0);
  EXPECT_NE(Text("c.txt").find("recorder off\n"), std::string::npos);
}

TEST_F(RecTestRun, RecordingOverAForeignFileIsRefused) {
  std::ofstream(dir_ + "/notes.txt") << "keep me";
  EXPECT_EQ(Run("PLATFORM_CLOCK_STEP_MS=20", "record " + dir_ + "/notes.txt 3", "a.txt"), 0);
  EXPECT_EQ(Text("notes.txt"), "keep me");
  EXPECT_NE(Text("err.txt").find("is not a recording file"), std::string::npos) << Text("err.txt");
}

}  // namespace
