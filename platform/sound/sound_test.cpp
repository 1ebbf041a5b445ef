// The sound service on the null backend, driven by a clock of the test's own.
#include "platform/sound.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace platform {
namespace {

// Checks the sound service through its public calls, with time moving only when a test changes
// gNow. The fixture clears the environment, opens a device on TestClock and can read back the WAV
// capture; after gNow moves, the next guarded service call mixes the elapsed frames. Capturing
// tests set PLATFORM_SOUND_CAPTURE before Open, since the backend reads it there, and close the
// device before reading, since closing completes the header. With a device rate of 1000 Hz, one
// millisecond is one frame.
uint32_t gNow = 0;
uint32_t TestClock(void*) { return gNow; }

int16_t Get16(const std::vector<uint8_t>& v, size_t at) {
  return static_cast<int16_t>(static_cast<uint16_t>(v[at] | (v[at + 1] << 8)));
}
uint32_t Get32(const std::vector<uint8_t>& v, size_t at) {
  return v[at] | (v[at + 1] << 8) | (v[at + 2] << 16) | (static_cast<uint32_t>(v[at + 3]) << 24);
}

class SoundServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock starts away from zero, so a mix counted from clock zero instead of from the open
    // would show as extra frames.
    gNow = 1000;
    // Variables left over in the environment would change what Open returns.
    unsetenv("PLATFORM_SOUND_DEVICE");
    unsetenv("PLATFORM_SOUND_MAX_FORMAT");
    unsetenv("PLATFORM_SOUND_CAPTURE");
    capture_ = ::testing::TempDir() + "sound_capture_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".wav";
    // A file left by an earlier run must not pass for this test's capture.
    std::remove(capture_.c_str());
  }
  void TearDown() override {
    // device_ is null after CloseAndReadCapture or a refused open.
    if (device_) SoundDeviceClose(device_);
    unsetenv("PLATFORM_SOUND_DEVICE");
    unsetenv("PLATFORM_SOUND_MAX_FORMAT");
    unsetenv("PLATFORM_SOUND_CAPTURE");
    std::remove(capture_.c_str());
  }

  SoundDevice* Open(PcmFormat format = {22050, 16, 2}) {
    SoundDeviceDesc desc;
    desc.format = format;
    desc.clock = TestClock;
    device_ = SoundDeviceOpen(desc);
    return device_;
  }

  // Closes the device and returns the captured WAVE file's data chunk.
  std::vector<uint8_t> CloseAndReadCapture(PcmFormat* format = nullptr) {
    // Closing mixes the time still due and writes the final lengths checked below.
    SoundDeviceClose(device_);
    device_ = nullptr;
    std::vector<uint8_t> file;
    if (std::FILE* f = std::fopen(capture_.c_str(), "rb")) {
      uint8_t chunk[4096];
      size_t n;
      while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) file.insert(file.end(), chunk, chunk + n);
      std::fclose(f);
    }
    if (file.size() < 44 || std::memcmp(file.data(), "RIFF", 4) != 0) return {};
    EXPECT_EQ(Get32(file, 40), file.size() - 44);
    EXPECT_EQ(Get32(file, 4), file.size() - 8);
    // The bits at byte 34 and the channels at byte 22 are small enough for the low byte alone to
    // hold them.
    if (format) *format = PcmFormat{Get32(file, 24), static_cast<uint16_t>(file[34]), static_cast<uint16_t>(file[22])};
    return std::vector<uint8_t>(file.begin() + 44, file.end());
  }

  SoundBuffer* MonoBuffer(const std::vector<int16_t>& samples, uint32_t rate = 22050, bool spatial = false) {
    SoundBufferDesc desc;
    desc.format = {rate, 16, 1};
    desc.bytes = static_cast<uint32_t>(samples.size() * 2);
    desc.spatial = spatial;
    SoundBuffer* b = SoundBufferCreate(device_, desc);
    if (!b) return nullptr;
    SoundLock lock;
    EXPECT_TRUE(SoundBufferLock(b, 0, desc.bytes, &lock));
    // A lock from offset 0 does not wrap, so part1 covers the whole buffer.
    std::memcpy(lock.part1, samples.data(), desc.bytes);
    SoundBufferUnlock(b, lock);
    return b;
  }

  SoundDevice* device_ = nullptr;
  std::string capture_;
};

TEST_F(SoundServiceTest, CaptureHoldsTheSamplesAtTheirVolumeAndPan) {
  setenv("PLATFORM_SOUND_CAPTURE", capture_.c_str(), 1);
  ASSERT_NE(Open(), nullptr);
  std::vector<int16_t> samples(2205);
  // Neighbouring samples mostly differ by 37, nearly 12 after the left gain, so a shift of one
  // frame would break the tolerance of 1.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>((i * 37) % 20000 - 10000);
  SoundBuffer* b = MonoBuffer(samples);
  ASSERT_NE(b, nullptr);
  SoundBufferSetVolume(b, -600);
  SoundBufferSetPan(b, 400);  // to the right: the left channel is 4 dB lower
  ASSERT_TRUE(SoundBufferPlay(b, false));
  // 200 ms at 22050 Hz is 4410 frames, against 2205 in the sound.
  gNow += 200;  // twice the sound's length
  EXPECT_FALSE(SoundBufferPlaying(b));
  PcmFormat format;
  std::vector<uint8_t> data = CloseAndReadCapture(&format);
  EXPECT_EQ(format.rate, 22050u);
  EXPECT_EQ(format.bits, 16);
  EXPECT_EQ(format.channels, 2);
  ASSERT_EQ(data.size(), 4410u * 4);
  // Volume -600 less pan 400 is -1000 on the left; the pan leaves the right at -600.
  const double left = std::pow(10.0, -1000 / 2000.0);
  const double right = std::pow(10.0, -600 / 2000.0);
  for (size_t i = 0; i < samples.size(); ++i) {
    ASSERT_NEAR(Get16(data, 4 * i), samples[i] * left, 1.0) << "frame " << i;
    ASSERT_NEAR(Get16(data, 4 * i + 2), samples[i] * right, 1.0) << "frame " << i;
  }
  // After the sound has stopped the device goes on writing silence.
  for (size_t i = samples.size(); i < 4410; ++i) ASSERT_EQ(Get16(data, 4 * i), 0) << "frame " << i;
}

TEST_F(SoundServiceTest, LockSplitsAtTheEndOfTheBuffer) {
  ASSERT_NE(Open(), nullptr);
  SoundBuffer* b = MonoBuffer(std::vector<int16_t>(50));
  SoundLock lock;
  // 50 samples are 100 bytes, so 4 remain after offset 96 and 6 wrap to the start.
  ASSERT_TRUE(SoundBufferLock(b, 96, 10, &lock));
  EXPECT_EQ(lock.bytes1, 4u);
  EXPECT_EQ(lock.bytes2, 6u);
  EXPECT_EQ(lock.part2 + 96, lock.part1);
  SoundBufferUnlock(b, lock);
  EXPECT_FALSE(SoundBufferLock(b, 100, 2, &lock));  // offset past the end
  EXPECT_FALSE(SoundBufferLock(b, 0, 101, &lock));  // more than the buffer
  EXPECT_FALSE(SoundBufferLock(b, 0, 0, &lock));
}

TEST_F(SoundServiceTest, CursorsFollowTheClock) {
  ASSERT_NE(Open({1000, 16, 2}), nullptr);
  struct Case {
    bool looping;
    uint32_t frequency;
    uint32_t ms;
    uint32_t cursor;  // bytes
    bool playing;
  };
  // The 500 Hz case reads 150 frames in 300 ms and, wrapping at 100, lands on frame 50, byte 100;
  // the 2000 Hz case reaches frame 50 in 25 ms.
  const Case cases[] = {
      {false, 0, 50, 100, true},     // 50 frames of 2 bytes
      {false, 0, 150, 0, false},     // played out: stopped and rewound
      {true, 0, 150, 100, true},     // looped round
      {false, 2000, 25, 100, true},  // twice the rate
      {true, 500, 300, 100, true},   // half the rate, looped
  };
  for (const Case& c : cases) {
    SoundBuffer* b = MonoBuffer(std::vector<int16_t>(100), 1000);
    ASSERT_NE(b, nullptr);
    SoundBufferSetFrequency(b, c.frequency);
    SoundBufferPlay(b, c.looping);
    // Nothing is mixed at this point; the cursor call below catches up.
    gNow += c.ms;
    uint32_t play = 0, write = 0;
    SoundBufferGetCursors(b, &play, &write);
    EXPECT_EQ(play, c.cursor) << c.looping << " " << c.frequency << " " << c.ms;
    EXPECT_EQ(write, play);
    EXPECT_EQ(SoundBufferPlaying(b), c.playing);
    SoundBufferRelease(b);
  }
}

TEST_F(SoundServiceTest, StoppedDeviceNeitherPlaysNorAdvances) {
  setenv("PLATFORM_SOUND_CAPTURE", capture_.c_str(), 1);
  ASSERT_NE(Open({1000, 16, 1}), nullptr);
  SoundBuffer* b = MonoBuffer(std::vector<int16_t>(100, 1000), 1000);
  SoundBufferPlay(b, true);
  SoundDeviceRun(device_, false);
  // These 40 ms yield 40 silent frames, 80 bytes, without moving the buffer.
  gNow += 40;
  // Starts at 1 so that the zero expected below must come from the call.
  uint32_t play = 1;
  SoundBufferGetCursors(b, &play, nullptr);
  EXPECT_EQ(play, 0u);
  SoundDeviceRun(device_, true);
  gNow += 10;
  std::vector<uint8_t> data = CloseAndReadCapture();
  // 40 silent and 10 sounding frames of 2 bytes; byte 78 starts the last silent frame and byte 80
  // the first with sound.
  ASSERT_EQ(data.size(), 100u);
  EXPECT_EQ(Get16(data, 0), 0);
  EXPECT_EQ(Get16(data, 78), 0);
  EXPECT_EQ(Get16(data, 80), 1000);
  EXPECT_EQ(Get16(data, 98), 1000);
}

TEST_F(SoundServiceTest, EightBitMonoOutputMixesChannelsDown) {
  setenv("PLATFORM_SOUND_CAPTURE", capture_.c_str(), 1);
  ASSERT_NE(Open({1000, 8, 1}), nullptr);
  SoundBufferDesc desc;
  desc.format = {1000, 16, 2};
  desc.bytes = 40;
  SoundBuffer* b = SoundBufferCreate(device_, desc);
  SoundLock lock;
  ASSERT_TRUE(SoundBufferLock(b, 0, 40, &lock));
  for (int i = 0; i < 10; ++i) {
    int16_t pair[2] = {12800, -2560};  // 50 and -10 in 8-bit steps
    std::memcpy(lock.part1 + 4 * i, pair, 4);
  }
  SoundBufferUnlock(b, lock);
  SoundBufferPlay(b, false);
  gNow += 10;
  std::vector<uint8_t> data = CloseAndReadCapture();
  ASSERT_EQ(data.size(), 10u);
  // (12800 - 2560) / 2 is 5120, or 20 in 8-bit steps, above the unsigned midpoint 128.
  for (uint8_t v : data) EXPECT_EQ(v, 128 + 20);
}

TEST_F(SoundServiceTest, DeviceAbsentOrLimited) {
  setenv("PLATFORM_SOUND_DEVICE", "none", 1);
  EXPECT_EQ(Open(), nullptr);
  unsetenv("PLATFORM_SOUND_DEVICE");
  setenv("PLATFORM_SOUND_MAX_FORMAT", "8,1", 1);
  // The limit refuses the default 16-bit stereo request, and opening falls back to 8-bit mono.
  ASSERT_NE(Open(), nullptr);
  // A later format change gets no such fall-back.
  EXPECT_FALSE(SoundDeviceSetFormat(device_, {22050, 16, 2}));
  EXPECT_FALSE(SoundDeviceSetFormat(device_, {22050, 8, 2}));
  EXPECT_TRUE(SoundDeviceSetFormat(device_, {22050, 8, 1}));
  PcmFormat f = SoundDeviceGetFormat(device_);
  EXPECT_EQ(f.bits, 8);
  EXPECT_EQ(f.channels, 1);
}

TEST_F(SoundServiceTest, BadBuffersAreRefused) {
  ASSERT_NE(Open(), nullptr);
  SoundBufferDesc desc;
  desc.format = {22050, 16, 2};
  desc.bytes = 6;  // not whole frames
  EXPECT_EQ(SoundBufferCreate(device_, desc), nullptr);
  desc.bytes = 0;
  EXPECT_EQ(SoundBufferCreate(device_, desc), nullptr);
  // Two whole frames, which leaves the 12-bit format as the only reason to refuse.
  desc.bytes = 8;
  desc.format.bits = 12;
  EXPECT_EQ(SoundBufferCreate(device_, desc), nullptr);
  // With the bits valid again, only the spatial flag on stereo data is at fault.
  desc.format.bits = 16;
  desc.spatial = true;  // a point source must be mono
  EXPECT_EQ(SoundBufferCreate(device_, desc), nullptr);
}

TEST_F(SoundServiceTest, DuplicateSharesDataWithItsOwnCursor) {
  ASSERT_NE(Open({1000, 16, 1}), nullptr);
  SoundBuffer* a = MonoBuffer(std::vector<int16_t>(100, 7), 1000);
  SoundBuffer* b = SoundBufferDuplicate(a);
  ASSERT_NE(b, nullptr);
  SoundBufferPlay(a, true);
  gNow += 30;
  uint32_t pa = 0, pb = 0;
  SoundBufferGetCursors(a, &pa, nullptr);
  SoundBufferGetCursors(b, &pb, nullptr);
  // 30 frames of 2 bytes; the duplicate was not started and stays at 0.
  EXPECT_EQ(pa, 60u);
  EXPECT_EQ(pb, 0u);
  SoundBufferRelease(a);  // the data lives on with the duplicate
  SoundLock lock;
  ASSERT_TRUE(SoundBufferLock(b, 0, 2, &lock));
  EXPECT_EQ(lock.part1[0], 7);
  SoundBufferUnlock(b, lock);
}

// The first output frame of a constant spatial source, left and right.
struct Heard {
  int left, right;
};

class SpatialTest : public SoundServiceTest {
 protected:
  // Each call opens a fresh device and overwrites the capture file. The signal is constant and
  // loops, so interpolation and read position do not matter and the first frame shows the gains
  // alone.
  Heard Hear(const SoundVec& position, float rolloff = 1.0f) {
    setenv("PLATFORM_SOUND_CAPTURE", capture_.c_str(), 1);
    EXPECT_NE(Open({1000, 16, 2}), nullptr);
    SoundListenerSetRolloffFactor(device_, rolloff);
    SoundBuffer* b = MonoBuffer(std::vector<int16_t>(100, 16000), 1000, true);
    EXPECT_TRUE(SoundBufferSetMinMaxDistance(b, 1.0f, 100.0f));
    EXPECT_TRUE(SoundBufferSet3DPosition(b, position));
    SoundBufferPlay(b, true);
    gNow += 10;
    std::vector<uint8_t> data = CloseAndReadCapture();
    if (data.size() < 4) return {0, 0};
    return {Get16(data, 0), Get16(data, 2)};
  }
};

TEST_F(SpatialTest, DistanceRollsOffBeyondTheMinimum) {
  Heard near = Hear({0, 0, 1});
  EXPECT_EQ(near.left, 16000);
  EXPECT_EQ(near.right, 16000);
  Heard far = Hear({0, 0, 4});  // min / (min + (4 - min)) = 1/4
  EXPECT_NEAR(far.left, 4000, 2);
  // Distance 400 counts as the maximum of 100: 16000 / 100 = 160.
  Heard beyond = Hear({0, 0, 400});  // clamped at the maximum distance
  EXPECT_NEAR(beyond.left, 160, 2);
  Heard noRolloff = Hear({0, 0, 4}, 0.0f);
  EXPECT_EQ(noRolloff.left, 16000);
}

TEST_F(SpatialTest, SideOfTheListenerSetsTheBalance) {
  // Distance 1 equals the minimum, so only the balance acts and the far ear gets half.
  Heard right = Hear({1, 0, 0});
  EXPECT_EQ(right.right, 16000);
  EXPECT_NEAR(right.left, 8000, 2);
  Heard left = Hear({-1, 0, 0});
  EXPECT_EQ(left.left, 16000);
  EXPECT_NEAR(left.right, 8000, 2);
}

TEST_F(SoundServiceTest, DopplerRaisesTheRateOfAnApproachingSource) {
  ASSERT_NE(Open({1000, 16, 1}), nullptr);
  SoundBuffer* b = MonoBuffer(std::vector<int16_t>(1000), 1000, true);
  SoundBufferSet3DPosition(b, {0, 0, 100});
  SoundBufferSet3DVelocity(b, {0, 0, -34.3f});  // towards the listener at a tenth of sound
  SoundBufferPlay(b, true);
  gNow += 90;
  uint32_t play = 0;
  SoundBufferGetCursors(b, &play, nullptr);
  // 343 / 308.7 is about 1.111, and 90 * 1.111 is about 100; play / 2 turns bytes into frames.
  EXPECT_NEAR(play / 2, 100u, 1);  // 90 frames at 343 / (343 - 34.3) of the rate
  SoundListenerSetDopplerFactor(device_, 0.0f);
  uint32_t before = play;
  // With Doppler off, 100 ms is exactly 100 frames; the total of about 200 stays below the
  // buffer's 1000, so no wrap disturbs the difference.
  gNow += 100;
  SoundBufferGetCursors(b, &play, nullptr);
  EXPECT_EQ((play - before) / 2, 100u);
  EXPECT_FALSE(SoundListenerSetDopplerFactor(device_, 11.0f));
}

}  // namespace
}  // namespace platform
