#include "0movie/0movie.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "0file/0file.h"
#include "0kbd/0kbd.h"
#include "0mouse/0mouse.h"
#include "0vga/0vga.h"
#include "0win/0win.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/internal.h"
#include "platform/window.h"
#include "writer.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 6;

// The window handler of the test: keys to the keyboard, activation to the
// application state, as the game's handler does.
void Dispatch(const platform::Event& e) {
  switch (e.type) {
    case platform::EventType::KeyDown:
    case platform::EventType::KeyUp:
      KbdWindowEvent(e);
      break;
    case platform::EventType::Activate:
      AppTakeFirstActivation();
      AppSetActive(true);
      break;
    case platform::EventType::Deactivate:
      AppSetActive(false);
      break;
    default:
      break;
  }
}

platform::Event Key(bool down, uint16_t scan) {
  platform::Event e;
  e.type = down ? platform::EventType::KeyDown : platform::EventType::KeyUp;
  e.scanCode = scan;
  return e;
}

platform::Event Mouse(bool down, int button) {
  platform::Event e;
  e.type = down ? platform::EventType::MouseDown : platform::EventType::MouseUp;
  e.button = button;
  e.x = 320;
  e.y = 240;
  e.buttons = down ? uint8_t(1u << button) : 0;
  return e;
}

platform::Event Of(platform::EventType type) {
  platform::Event e;
  e.type = type;
  return e;
}

class ZfkMovie : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("PLATFORM_CLOCK_STEP_MS", "33", 1);
    platform::internal::ResetForTests();
    AppStateReset();
    KbdReset();
    MouseReset();
    VideoReset();
    dir_ = fs::temp_directory_path() / ("zfk_movie_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "movies");
    std::string error;
    ASSERT_TRUE(mkmovie::WriteMovie((dir_ / "movies" / "intro.rpl").c_str(), &error, kFrames)) << error;
    SetSearchPath((dir_.string() + "/").c_str());
    char line[8] = "";
    ParseCommandLine(line);
    ASSERT_TRUE(CreateMainWindow(nullptr, "ZFK", "GAME", true));
    KbdInit();
    MouseDeviceInit();
    VideoInit();
    MovieSetDispatch(&Dispatch);
  }
  // The activation the window starts with, taken as the main loop takes it.
  void Started() {
    platform::Event e;
    while (platform::PollEvent(e)) Dispatch(e);
  }
  void TearDown() override {
    MovieSetDispatch(nullptr);
    VideoShutdown();
    MouseRelease();
    KbdRelease();
    MainWindowRelease();
    AppStateReset();
    SetSearchPath("");
    fs::remove_all(dir_);
    unsetenv("PLATFORM_CLOCK_STEP_MS");
    platform::internal::ResetForTests();
  }
  // Plays the intro with these events waiting; the frames it presented.
  uint64_t Play(std::initializer_list<platform::Event> events, int32_t* result) {
    for (const platform::Event& e : events) platform::PostEvent(e);
    const uint64_t before = platform::PresentedFrames();
    *result = MoviePlay(0);
    return platform::PresentedFrames() - before;
  }
  fs::path dir_;
};

TEST_F(ZfkMovie, PlaysEveryFrameAndLeavesTheScreenClosed) {
  Started();
  VideoSetMode(VideoModeFind(640, 480), 1, 0, 0, 0);
  int32_t result = -1;
  EXPECT_EQ(Play({}, &result), uint64_t(kFrames));
  EXPECT_EQ(result, 1);
  EXPECT_EQ(VideoBuffer(), nullptr);
  // The movie's frames are due every 1/15 s; the clock has seen them all.
  EXPECT_GE(platform::TimeMs(), uint32_t((kFrames - 1) * 1000 / 15));
}

// What stops the movie and after how many frames: an event waits at the start
// and is taken by the first pass; the pass after sees it.
TEST_F(ZfkMovie, StopRules) {
  Started();
  struct Case {
    const char* what;
    std::vector<platform::Event> events;
    uint64_t frames;
  };
  const Case cases[] = {
      {"escape", {Key(true, 0x01)}, 1},
      {"space", {Key(true, 0x39)}, 1},
      {"another key plays on", {Key(true, 0x1C)}, kFrames},
      {"left button released", {Mouse(true, 0), Mouse(false, 0)}, 2},
      {"right button released", {Mouse(true, 1), Mouse(false, 1)}, 2},
      {"a button held plays on", {Mouse(true, 0)}, kFrames},
      {"middle button released plays on", {Mouse(true, 2), Mouse(false, 2)}, kFrames},
      {"switched away", {Of(platform::EventType::Deactivate)}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const platform::Event& e : c.events) platform::PostEvent(e);
    const uint64_t before = platform::PresentedFrames();
    EXPECT_EQ(MoviePlay(0), 1);
    EXPECT_EQ(platform::PresentedFrames() - before, c.frames);
    // Clean state for the next case: keys and buttons let go, active again.
    platform::PostEvent(Key(false, 0x01));
    platform::PostEvent(Key(false, 0x39));
    platform::PostEvent(Key(false, 0x1C));
    for (int b = 0; b < 3; ++b) platform::PostEvent(Mouse(false, b));
    platform::Event e;
    while (platform::PollEvent(e)) Dispatch(e);
    KbdPoll();
    KbdPoll();
    MouseSaveButtons();
    MousePoll();
    AppSetActive(true);
  }
}

TEST_F(ZfkMovie, AQuitStopsItAndReachesTheMainLoop) {
  Started();
  int32_t result = -1;
  EXPECT_EQ(Play({Of(platform::EventType::Quit)}, &result), 0u);
  EXPECT_EQ(result, 1);
  platform::Event e;
  ASSERT_TRUE(platform::PollEvent(e));
  EXPECT_EQ(e.type, platform::EventType::Quit);
}

// At start-up the window's first activation still waits in the queue when the
// intro begins.
TEST_F(ZfkMovie, TheStartingActivationDoesNotStopIt) {
  int32_t result = -1;
  EXPECT_EQ(Play({}, &result), uint64_t(kFrames));
  EXPECT_TRUE(AppIsActive());
  EXPECT_FALSE(AppFirstActivationPending());
}

TEST_F(ZfkMovie, MoviesThatCannotPlay) {
  Started();
  const fs::path movie = dir_ / "movies" / "intro.rpl";
  std::vector<char> whole(fs::file_size(movie));
  std::ifstream(movie, std::ios::binary).read(whole.data(), std::streamsize(whole.size()));
  auto write = [&](const std::vector<char>& bytes) {
    std::ofstream(movie, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), std::streamsize(bytes.size()));
  };
  int32_t result = -1;

  // Missing: nothing shown, 0, the screen closed.
  VideoSetMode(VideoModeFind(640, 480), 1, 0, 0, 0);
  EXPECT_EQ(MoviePlay(1), 0);
  EXPECT_EQ(VideoBuffer(), nullptr);
  EXPECT_EQ(MoviePlay(-1), 0);
  EXPECT_EQ(MoviePlay(kMovieCount), 0);

  // Random bytes: not a movie.
  std::vector<char> noise(20000);
  uint32_t seed = 7;
  for (char& c : noise) c = char((seed = seed * 1103515245u + 12345u) >> 24);
  write(noise);
  EXPECT_EQ(Play({}, &result), 0u);
  EXPECT_EQ(result, 0);

  // Cut in its middle: the frames that decode, then the end.
  write(std::vector<char>(whole.begin(), whole.begin() + std::ptrdiff_t(whole.size() / 2)));
  const uint64_t shown = Play({}, &result);
  EXPECT_EQ(result, 1);
  EXPECT_LT(shown, uint64_t(kFrames));
}

TEST(ZfkMovieStretch, FillsTheTarget) {
  struct Case {
    int sw, sh, tw, th;
  };
  const Case cases[] = {{2, 2, 4, 4}, {3, 2, 3, 2}, {3, 2, 7, 5}, {4, 4, 2, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + " to " + std::to_string(c.tw) +
                 "x" + std::to_string(c.th));
    const int sourcePitch = c.sw + 1, targetPitch = c.tw + 2;
    std::vector<uint16_t> source(size_t(sourcePitch * c.sh), 0xDEAD);
    for (int y = 0; y < c.sh; ++y)
      for (int x = 0; x < c.sw; ++x) source[size_t(y * sourcePitch + x)] = uint16_t(y * 16 + x);
    std::vector<uint16_t> target(size_t(targetPitch * c.th), 0xBEEF);
    MovieStretch(source.data(), c.sw, c.sh, sourcePitch, target.data(), c.tw, c.th, targetPitch);
    for (int y = 0; y < c.th; ++y)
      for (int x = 0; x < c.tw; ++x)
        ASSERT_EQ(target[size_t(y * targetPitch + x)], uint16_t((y * c.sh / c.th) * 16 + x * c.sw / c.tw))
            << x << "," << y;
    // The bytes past each line are the caller's.
    for (int y = 0; y < c.th; ++y) EXPECT_EQ(target[size_t(y * targetPitch + c.tw)], 0xBEEF);
  }
}

}  // namespace
