// The player through the registry, on a short movie made by the demo writer.
#include "actmovie/actmovie.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "appcore/application.h"
#include "appcore/winmsg.h"
#include "dispdev/dispdev.h"
#include "input/kbd.h"
#include "pictures.h"
#include "platform/display.h"
#include "platform/internal.h"
#include "writer.h"

namespace {

namespace fs = std::filesystem;
// Serves both as the row of table_ that SetUp fills and as the mode number given to SetMode, so
// the two must stay equal.
constexpr int kMode640x480x16 = 46;
constexpr int kFrames = 6;

// Each test starts with a new registry, display and player, while the movie file is written once
// for the whole suite. The canvas is filled with a value the tests look for afterwards, so a pixel
// that still holds it shows that the player did not draw there.
class MoviePlayerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps test runs that share the temporary directory from writing to the same
    // file.
    path_ = (fs::temp_directory_path() / ("actmovie_test_" + std::to_string(::getpid()) + ".avi")).string();
    std::string error;
    ASSERT_TRUE(mkmovie::WriteMovie(path_.c_str(), &error, kFrames)) << error;
  }
  static void TearDownTestSuite() { fs::remove(path_); }

  void SetUp() override {
    WinMessagesReset();
    platform::internal::ResetForTests();
    registry_ = AggregateCreate("Application Aggregate", 1);
    AppSetAggregate(registry_);
    static char name[] = "actmovie_test";
    static char* argv[] = {name, nullptr};
    ASSERT_TRUE(WinAppCreate(&IID_IWinApp, registry_, registry_, 1, argv, "test", nullptr));
    ASSERT_EQ(WinDisplayDeviceCreate(&IID_IDisplayDevice, registry_, registry_, 2, 0), S_OK);
    ASSERT_EQ(MoviePlayerCreate(registry_, 0), S_OK);
    registry_->Init();
    display_ = AppQuery<IDisplayDevice>(&IID_IDisplayDevice);
    player_ = AppQuery<IMoviePlayer1>(&IID_IMoviePlayer1);
    ASSERT_TRUE(display_ && player_);
    // Every row is first given its own index and a zero size, so the single 16-bit 640 x 480 row
    // set next is the only one that describes a real picture.
    for (int i = 0; i < GR_NUM_MODES; ++i) table_[i] = gr_mode_info{static_cast<int16_t>(i), 0, 0, 0, 0, 0};
    table_[kMode640x480x16] = gr_mode_info{kMode640x480x16, 0, 640, 480, 16, 1};
    ASSERT_EQ(display_->Open(&screen_, 0), S_OK);
    display_->GetModes(list_, table_);
    ASSERT_EQ(display_->SetMode(kMode640x480x16, 0), S_OK);
    canvas_ = gr_alloc_canvas(BMT_FLAT16, 640, 480);
    // Two bytes of 0x11 make each untouched 16-bit pixel read as 0x1111.
    std::fill(canvas_->bm.bits, canvas_->bm.bits + 640 * 480 * 2, uint8_t{0x11});
    gr_push_canvas(canvas_);
  }
  void TearDown() override {
    // Undoes SetUp backwards: the canvas leaves the stack before it is freed, and both interfaces
    // are released before the registry that supplied them ends.
    gr_pop_canvas();
    gr_free_canvas(canvas_);
    player_->Release();
    display_->Release();
    registry_->End();
    registry_->Destroy();
    AppSetAggregate(nullptr);
    KbReset();
    platform::internal::ResetForTests();
  }

  // Reads the low byte first and takes no bounds check, so x and y must lie on the canvas. With
  // rows of 1280 bytes, (319, 239) is at byte 239 * 1280 + 638 = 306558.
  uint16_t Pixel(int x, int y) {
    const uint8_t* p = canvas_->bm.bits + y * canvas_->bm.row + 2 * x;
    return static_cast<uint16_t>(p[0] | p[1] << 8);
  }
  // The marker of the frame last drawn at (0, 0) with a zoom.
  int Marker(int zoom) {
    // White counts as 1, black as 0 and other colours as -1, so the 0x1111 fill is not mistaken
    // for a marker bit.
    return mkmovie::ReadMarker(zoom, [&](int x, int y) {
      uint16_t p = Pixel(x, y);
      return p == 0xFFFF ? 1 : p == 0 ? 0 : -1;
    });
  }

  static std::string path_;
  IAggregate* registry_ = nullptr;
  IDisplayDevice* display_ = nullptr;
  IMoviePlayer1* player_ = nullptr;
  gr_screen screen_{};
  gr_mode_info table_[GR_NUM_MODES];
  int16_t list_[GR_NUM_MODES + 1];
  gr_canvas* canvas_ = nullptr;
};
std::string MoviePlayerTest::path_;

TEST_F(MoviePlayerTest, StatesAndTheVideosOwnSize) {
  EXPECT_EQ(player_->GetState(), kMovieClosed);
  ASSERT_EQ(player_->Open(path_.c_str(), 0, 0, -1, -1), 1);
  EXPECT_EQ(player_->GetState(), kMovieOpen);
  EXPECT_TRUE(player_->IsOpen());
  ASSERT_EQ(player_->Play(0), 1);  // started, not waited for
  EXPECT_EQ(player_->GetState(), kMoviePlaying);
  // The decode thread draws on the screen under the display's lock: read it under the lock too.
  auto shown = [&] {
    display_->Lock();
    const int m = Marker(1);
    display_->Unlock();
    return m;
  };
  while (shown() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  player_->Stop();
  EXPECT_EQ(player_->GetState(), kMovieOpen);
  player_->Close();
  EXPECT_EQ(player_->GetState(), kMovieClosed);
  // -1 sizes: the 320 x 240 picture at zoom 1, nothing beyond it.
  EXPECT_NE(Pixel(319, 239), 0x1111);
  // The picture covers columns 0 to 319 and rows 0 to 239, so these two points lie in the first
  // column and the first row past it.
  EXPECT_EQ(Pixel(320, 100), 0x1111);
  EXPECT_EQ(Pixel(100, 240), 0x1111);
}

TEST_F(MoviePlayerTest, WaitsToTheEndAtTwiceTheSize) {
  // A 640 x 480 area holds the 320 x 240 picture twice each way, which is why the marker is read
  // with zoom 2. Markers count from 0, so the last of six frames shows 5.
  ASSERT_EQ(player_->Open(path_.c_str(), 0, 0, 640, 480), 1);
  ASSERT_EQ(player_->Play(kMoviePlayWait), 1);
  EXPECT_EQ(player_->GetState(), kMovieOpen);
  EXPECT_EQ(Marker(2), kFrames - 1);
  EXPECT_NE(Pixel(639, 479), 0x1111);
  player_->Close();
}

TEST_F(MoviePlayerTest, KeysStopUnlessFlagBit1) {
  for (uint32_t flags : {kMoviePlayWait, kMoviePlayWait | kMoviePlayNoInput}) {
    ASSERT_EQ(player_->Open(path_.c_str(), 0, 0, 640, 480), 1);
    std::atomic<bool> done{false};
    // Frames are counted from this value because the second pass begins with those of the first
    // already presented.
    const uint64_t start = platform::PresentedFrames();
    // Play blocks the test's own thread until the movie ends or is stopped, so the keys have to
    // come from another one.
    std::thread keys([&] {
      // A key once the first frames are shown, and more while it plays.
      while (!done && platform::PresentedFrames() < start + 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      while (!done) {
        KbQueuePush(0x0101);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    ASSERT_EQ(player_->Play(flags), 1);
    // Ends the key loop, and the join makes sure no key is pushed once the result is being
    // checked.
    done = true;
    keys.join();
    if (flags & kMoviePlayNoInput)
      EXPECT_EQ(Marker(2), kFrames - 1) << "not stopped";
    else
      EXPECT_LT(Marker(2), kFrames - 1) << "stopped";
    player_->Close();
  }
}

TEST_F(MoviePlayerTest, FilesThatDoNotPlay) {
  std::string junk = path_ + ".junk";
  {
    std::FILE* f = std::fopen(junk.c_str(), "wb");
    // A fixed byte pattern (0, 239, 222 and so on) gives the same unplayable content on every run.
    for (int i = 0; i < 5000; ++i) std::fputc((i * 7919) & 0xFF, f);
    std::fclose(f);
  }
  EXPECT_EQ(player_->Open(junk.c_str(), 0, 0, -1, -1), 0);
  EXPECT_EQ(player_->Open((path_ + ".none").c_str(), 0, 0, -1, -1), 0);
  EXPECT_EQ(player_->GetState(), kMovieClosed);
  // Both opens failed, so there is no movie to play and even a waiting Play returns 0 at once.
  EXPECT_EQ(player_->Play(kMoviePlayWait), 0);
  fs::remove(junk);
}

}  // namespace
