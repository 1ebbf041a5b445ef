/*
 * Drives the three screen tasks through the real scheduler, video and file layers, with a fake
 * mode list, clock and keyboard. The fixture builds a small task tree in which a painting task
 * supplies the picture, and each test advances it frame by frame. Grabs land in a scratch
 * directory that is also the current directory, and are read back byte by byte. Hooks, clock and
 * mode source are process-wide, so TearDown removes them.
 */
#include "0film/0film.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "0file/0file.h"
#include "0task/0task.h"
#include "0win/0win.h"
#include "platform/internal.h"

namespace fs = std::filesystem;

namespace {

std::vector<platform::DisplayMode> g_modes;
std::vector<platform::DisplayMode> Modes() { return g_modes; }

// Time moves only when the scheduler sleeps, so frames need no real waiting and run the same way
// each time.
uint32_t g_now = 0;
uint32_t Now() { return g_now; }
void Sleep(uint32_t ms) { g_now += ms; }

bool g_keysDown = false;
// One flag presses all three grab keys at once; any other code reads as up.
int Keys(int code) { return g_keysDown && (code == 0x1D || code == 0x9D || code == 0x1F); }

int g_rebuilds = 0;
void Rebuild(const PixelFormat&) { ++g_rebuilds; }

// Stands in for the 3D view: paints a picture that depends on the position,
// so that a grab of it can be checked pixel by pixel.
uint16_t Pattern(int x, int y) { return uint16_t(x * 31 + y * 2047 + 7); }
void ViewRun(Task*) {
  if (!SchedIsDrawTick() || !VideoLock()) return;
  // Rows are VideoPitch pixels apart, which need not equal the width.
  for (int y = 0; y < VideoHeight(); ++y)
    for (int x = 0; x < VideoWidth(); ++x) VideoBuffer()[y * VideoPitch() + x] = Pattern(x, y);
  VideoUnlock();
}
void ViewInit(Task* t) { t->run = &ViewRun; }

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ZfkFilm : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::internal::ResetForTests();
    dir_ = fs::temp_directory_path() / ("zfk_film_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    old_ = fs::current_path();
    fs::current_path(dir_);
    SetSearchPath("");
    g_modes = {{320, 240, 16}, {640, 480, 16}, {800, 600, 16}};
    VideoSetModeSource(&Modes);
    // Has to come before the hooks are installed, because it clears them.
    FilmReset();
    DisplayModeSetRebuildHook(&Rebuild);
    ScreenGrabSetKeyTest(&Keys);
    g_rebuilds = 0;
    g_keysDown = false;
    g_now = 0;
    SchedSetClock(&Now, &Sleep);
    TaskPoolInit();
    VideoInit();
    Task* parent = TaskCreate(nullptr, nullptr, 100, 0);
    // The numbers place the tasks within a frame: the mode changes before the view paints, the
    // view paints before the grab copies, and the flip comes last.
    TaskCreate(parent, &DisplayModeTaskInit, 20000, 0);
    TaskCreate(parent, &ViewInit, 1800, 0);
    TaskCreate(parent, &ScreenGrabTaskInit, 1001, 0);
    TaskCreate(parent, &FilmTaskInit, 1000, 0);
    SchedSetPaused(false);
  }
  void TearDown() override {
    FilmReset();
    VideoReset();
    VideoSetModeSource(nullptr);
    SchedSetClock(nullptr, nullptr);
    TaskPoolInit();
    // Steps out of the scratch directory before it is deleted.
    fs::current_path(old_);
    fs::remove_all(dir_);
    platform::internal::ResetForTests();
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) TaskRunFrame();
  }
  fs::path dir_, old_;
};

TEST_F(ZfkFilm, RequestsAreAppliedOnceOnADrawTick) {
  DisplayModeRequest(VideoModeFind(800, 600), 1, 1, 0);
  Frames(1);
  EXPECT_EQ(g_rebuilds, 1);
  EXPECT_EQ(VideoWidth(), 400);  // half size
  EXPECT_EQ(DisplayModeApplied().halfSize, 1);
  // The same setting again must cause no second switch, so the rebuild count stays at 1.
  DisplayModeRequest(VideoModeFind(800, 600), 1, 1, 0);
  Frames(2);
  EXPECT_EQ(g_rebuilds, 1);
  // Below 640 x 400 the screen is never halved.
  DisplayModeRequest(VideoModeFind(320, 240), 1, 1, 0);
  EXPECT_EQ(DisplayModeRequested().halfSize, 0);
  EXPECT_EQ(DisplayModeRequested().everyLine, 0);
  Frames(1);
  EXPECT_EQ(VideoWidth(), 320);
  EXPECT_EQ(g_rebuilds, 2);
}

TEST_F(ZfkFilm, PresenterShowsEveryDrawnFrame) {
  // Only the increase is checked, as frames may have been presented earlier.
  uint64_t before = platform::PresentedFrames();
  Frames(3);
  EXPECT_EQ(platform::PresentedFrames(), before + 3);
}

// Traced by draw ticks: request L, save L, request M, save M, skip H, skip E, restore. The mode
// list has no 1024 x 768 or 1600 x 1200, so two files appear.
TEST_F(ZfkFilm, GrabWritesEachListedSizeAndReturns) {
  DisplayModeRequest(VideoModeFind(800, 600), 1, 1, 0);
  Frames(1);
  g_keysDown = true;
  Frames(1);
  g_keysDown = false;
  EXPECT_TRUE(ScreenGrabActive());
  EXPECT_TRUE(SchedIsPaused());
  int32_t ticks = SchedGameTicks;
  int frames = 0;
  // The limit of 50 turns a grab that never ends into a failure instead of a hang.
  while (ScreenGrabActive() && frames < 50) {
    Frames(1);
    ++frames;
  }
  EXPECT_FALSE(ScreenGrabActive());
  // Game time stood still for the grab and runs again from its last tick.
  EXPECT_EQ(SchedGameTicks, ticks + 1);
  EXPECT_FALSE(SchedIsPaused());
  // Back in the starting mode on the next draw tick (at full size: the
  // restore asks for no halving).
  Frames(1);
  EXPECT_EQ(VideoModeIndex(), VideoModeFind(800, 600));
  EXPECT_EQ(VideoWidth(), 800);

  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_ / "GRAB")) names.push_back(e.path().filename());
  // Directory iteration has no fixed order.
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names, (std::vector<std::string>{"SCR0000L.raw", "SCR0000M.raw"}));

  std::string m = ReadFile(dir_ / "GRAB" / "SCR0000M.raw");
  ASSERT_EQ(m.size(), 32u + 640u * 480u * 3u);
  // 640 is 0x0280 and 480 is 0x01E0, high byte first. Array elements not listed are zero, and the
  // length of 32 is given because the header contains zero bytes.
  const unsigned char header[32] = {'m',  'h',  'w',  'a', 'n', 'h',  0,    4,    0x02,
                                    0x80, 0x01, 0xE0, 0,   0,   0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(m.compare(0, 32, std::string(reinterpret_cast<const char*>(header), 32)), 0);
  // Three corners and an inner point, enough to expose a wrong row length or swapped axes. For
  // (17, 311) the offset is 32 + (311 * 640 + 17) * 3 = 597203.
  for (auto [x, y] : {std::pair{0, 0}, {639, 0}, {17, 311}, {639, 479}}) {
    uint16_t p = Pattern(x, y);
    size_t at = 32 + (size_t(y) * 640 + size_t(x)) * 3;
    // These shifts take the back buffer to be 5-6-5.
    EXPECT_EQ(uint8_t(m[at]), uint8_t((p >> 11) << 3)) << x << "," << y;
    EXPECT_EQ(uint8_t(m[at + 1]), uint8_t(((p >> 5) & 63) << 2));
    EXPECT_EQ(uint8_t(m[at + 2]), uint8_t((p & 31) << 3));
  }

  // The next grab takes the next free numbers.
  g_keysDown = true;
  Frames(1);
  g_keysDown = false;
  // More than the seven ticks a grab takes here, and with the keys up no further one starts.
  Frames(20);
  EXPECT_TRUE(fs::exists(dir_ / "GRAB" / "SCR0001L.raw"));
  EXPECT_TRUE(fs::exists(dir_ / "GRAB" / "SCR0001M.raw"));
}

TEST_F(ZfkFilm, EncodedPixelsKeepTheirHighBits) {
  // In 5-5-5, 0x7FFF has 31 in each channel, giving 31 << 3 = 0xF8, and 0x0421 has 1 in each,
  // giving 0x08.
  PixelFormat f555{5, 5, 5, 10, 5, 0, {0, 0}};
  const uint16_t px[2] = {0x7FFF, 0x0421};
  std::string raw = ScreenGrabEncode(px, 2, 1, 2, f555);
  ASSERT_EQ(raw.size(), 38u);
  EXPECT_EQ(raw.substr(32), std::string("\xF8\xF8\xF8\x08\x08\x08", 6));
}

}  // namespace
