// The demo movie read back through the platform's movie service: every frame
// equals the tool's picture, the tone comes back whole, damaged files end
// cleanly.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <random>

#include "pictures.h"
#include "platform/video.h"
#include "writer.h"

namespace {

namespace fs = std::filesystem;

// Packs 8-8-8 RGB into the low-byte-first 5-6-5 form that DecodeAll asks the reader for, dropping
// the low bits. The ball's 255, 216, 0 becomes 31, 54, 0, which is 0xFEC0, stored as C0 then FE.
// The input length must be a multiple of three.
std::vector<uint8_t> Pack565(const std::vector<uint8_t>& rgb) {
  std::vector<uint8_t> out(rgb.size() / 3 * 2);
  for (size_t i = 0, o = 0; i < rgb.size(); i += 3, o += 2) {
    uint16_t p = static_cast<uint16_t>(((rgb[i] >> 3) << 11) | ((rgb[i + 1] >> 2) << 5) | (rgb[i + 2] >> 3));
    out[o] = static_cast<uint8_t>(p), out[o + 1] = static_cast<uint8_t>(p >> 8);
  }
  return out;
}

class MkMovie : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps test runs going on at the same time from writing over one another's
    // movie.
    path_ = (fs::temp_directory_path() / ("mkmovie_test_" + std::to_string(::getpid()) + ".avi")).string();
    std::string error;
    ASSERT_TRUE(mkmovie::WriteMovie(path_.c_str(), &error)) << error;
  }
  static void TearDownTestSuite() { fs::remove(path_); }

  // Decodes every frame; checks each against its picture and its time.
  static int DecodeAll(const std::string& path) {
    // Gives the number of frames read, or -1 when the file won't open. The checks are EXPECTs
    // because gtest's ASSERT macros need a function returning void, so a wrong frame is reported
    // and the count goes on.
    std::string error;
    platform::Video* v = platform::VideoOpen(path.c_str(), &error);
    EXPECT_NE(v, nullptr) << error;
    if (!v) return -1;
    std::vector<uint8_t> px(mkmovie::kWidth * mkmovie::kHeight * 2);
    int n = 0;
    uint32_t ms = 0;
    // A read that gives anything but a frame ends the loop, the plain end and a failure alike, so
    // callers judge by the count.
    while (platform::VideoReadFrame(v, platform::PixelFormat::Rgb565, px.data(), mkmovie::kWidth * 2, &ms,
                                    &error) == platform::VideoRead::Frame) {
      EXPECT_EQ(px, Pack565(mkmovie::Picture(n))) << "frame " << n;
      // Frame 7 is due at 466.67 ms; the margin lets the time be rounded either way to a whole
      // number.
      EXPECT_NEAR(ms, n * 1000.0 / mkmovie::kRate, 1.0) << "frame " << n;
      ++n;
    }
    platform::VideoClose(v);
    return n;
  }
  static std::string path_;
};
std::string MkMovie::path_;

TEST_F(MkMovie, EveryFrameComesBackAsDrawn) {
  std::string error;
  platform::Video* v = platform::VideoOpen(path_.c_str(), &error);
  ASSERT_NE(v, nullptr) << error;
  platform::VideoInfo info = platform::VideoGetInfo(v);
  EXPECT_EQ(info.width, 320);
  EXPECT_EQ(info.height, 240);
  EXPECT_EQ(info.rateNum * 1.0 / info.rateDen, 15.0);
  EXPECT_TRUE(info.hasAudio);
  platform::VideoClose(v);
  EXPECT_EQ(DecodeAll(path_), mkmovie::kFrames);
}

TEST_F(MkMovie, MarkersCountTheFrames) {
  for (int n : {0, 1, 9, 44}) {
    std::vector<uint8_t> p = mkmovie::Picture(n);
    for (int zoom : {1, 2}) {
      // Acts as a picture drawn at this zoom by dividing the coordinates back: at zoom 2 the first
      // cell is probed at 16, 16, which reads pixel 8, 8. Green alone will do, as the marker's
      // three channels are equal.
      auto bright = [&](int x, int y) {
        uint8_t g = p[(static_cast<size_t>(y / zoom) * mkmovie::kWidth + x / zoom) * 3 + 1];
        return g == 255 ? 1 : g == 0 ? 0 : -1;
      };
      EXPECT_EQ(mkmovie::ReadMarker(zoom, bright), n);
    }
  }
}

TEST_F(MkMovie, ToneComesBackThroughTheSoundService) {
  platform::SoundDeviceDesc desc;
  desc.format = {22050, 16, 1};
  platform::SoundDevice* device = platform::SoundDeviceOpen(desc);
  ASSERT_NE(device, nullptr);
  std::string error;
  platform::SoundBuffer* b = platform::VideoAudioBuffer(path_.c_str(), device, &error);
  ASSERT_NE(b, nullptr) << error;
  const std::vector<int16_t> tone = mkmovie::Tone();
  // 22050 * 45 / 15 gives 66150 samples, so 132300 bytes are expected.
  ASSERT_EQ(platform::SoundBufferBytes(b), tone.size() * 2);
  platform::SoundLock lock;
  ASSERT_TRUE(platform::SoundBufferLock(b, 0, platform::SoundBufferBytes(b), &lock));
  EXPECT_EQ(std::memcmp(lock.part1, tone.data(), lock.bytes1), 0);
  platform::SoundBufferUnlock(b, lock);
  platform::SoundDeviceClose(device);
}

TEST_F(MkMovie, DamagedFilesEndCleanly) {
  // Cut in half: what is there plays, then the end.
  std::ifstream in(path_, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string cut = path_ + ".cut.avi";
  // The unnamed stream closes at the end of the statement, so the bytes are written out before
  // DecodeAll opens the file.
  std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  int n = DecodeAll(cut);
  EXPECT_GT(n, 5);
  EXPECT_LT(n, mkmovie::kFrames);
  fs::remove(cut);

  // Random bytes and a missing file: no reader, a reason.
  std::string junk = path_ + ".junk.avi";
  // A fixed seed gives the same noise on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::string noise(40000, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  std::ofstream(junk, std::ios::binary) << noise;
  for (const std::string& p : {junk, path_ + ".none.avi"}) {
    std::string error;
    EXPECT_EQ(platform::VideoOpen(p.c_str(), &error), nullptr) << p;
    EXPECT_FALSE(error.empty()) << p;
  }
  fs::remove(junk);
}

}  // namespace
