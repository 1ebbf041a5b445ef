#include "0cd/0cd.h"

#include <unistd.h>

#include <cmath>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "0file/0file.h"
#include "0sound/0sound.h"
#include "platform/clock.h"
#include "platform/internal.h"

namespace fs = std::filesystem;

namespace {

CdPcm Tone(uint32_t rate, uint16_t channels, int frames, double hz) {
  CdPcm p;
  p.rate = rate;
  p.channels = channels;
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      p.samples.push_back(int16_t(std::lround(9000 * std::sin(2 * M_PI * hz * i / rate)) + c));
  return p;
}

TEST(ZfkFlac, RoundTripsAndRefusesDamage) {
  for (uint16_t channels : {1, 2}) {
    const CdPcm in = Tone(11025, channels, 5000, 440);
    const std::vector<uint8_t> bytes = FlacEncode(in);
    ASSERT_GT(bytes.size(), 4u);
    EXPECT_EQ(0, std::memcmp(bytes.data(), "fLaC", 4));
    CdPcm out;
    std::string fault;
    ASSERT_TRUE(FlacDecode(bytes, &out, &fault)) << fault;
    EXPECT_EQ(out.rate, 11025u);
    EXPECT_EQ(out.channels, channels);
    EXPECT_EQ(out.samples, in.samples);
    EXPECT_EQ(FlacEncode(in), bytes);  // the writer is deterministic

    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(bytes.size() / 2));
    std::vector<uint8_t> noise(2000);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 7919 >> 3);
    for (const auto* bad : {&cut, &noise}) {
      EXPECT_FALSE(FlacDecode(*bad, &out, &fault));
      EXPECT_FALSE(fault.empty());
      EXPECT_TRUE(out.samples.empty());
    }
  }
}

class ZfkCd : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zfk_cd_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    old_ = fs::current_path();
    fs::current_path(dir_);
    SetSearchPath("");
    setenv("PLATFORM_CLOCK_STEP_MS", "33", 1);
    platform::internal::ResetForTests();
    CdSetWorkerless(true);
  }
  void TearDown() override {
    CdAudioShutdown();
    SoundRelease();
    CdSetWorkerless(false);
    unsetenv("PLATFORM_CLOCK_STEP_MS");
    platform::internal::ResetForTests();
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  void Track(int n, int frames) {
    fs::create_directories(dir_ / "MUSIC");
    const std::vector<uint8_t> b = FlacEncode(Tone(11025, 1, frames, 200.0 * n));
    char name[32];
    std::snprintf(name, sizeof name, "TRACK%02d.FLAC", n);
    std::ofstream(dir_ / "MUSIC" / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  }
  // Init, then the worker's open.
  void Start() {
    CdAudioInit();
    CdSetEnabled(1, 1);
    CdWorkerStep();
  }
  fs::path dir_, old_;
};

TEST_F(ZfkCd, WithoutTracksEveryPlayIsTriedElevenTimesAndDropped) {
  Start();
  for (int track : {2, 1}) {  // no such track; the data track
    CdAudioPlay(track, 1, 0);
    int steps = 0;
    int slot = -1;
    for (int i = 0; i < kCdRing; ++i)
      if (CdRingSlot(i).pending) slot = i;
    ASSERT_GE(slot, 0);
    while (CdRingSlot(slot).pending && steps < 20) {
      CdWorkerStep();
      ++steps;
    }
    EXPECT_EQ(steps, 11) << track;
    EXPECT_EQ(CdPlayingTrack(), 0);
  }
  CdAudioPlay(0, 1, 0);  // track or count 0 queues nothing
  CdAudioPlay(2, 0, 0);
  for (int i = 0; i < kCdRing; ++i) EXPECT_FALSE(CdRingSlot(i).pending);
}

TEST_F(ZfkCd, ARequestThatMeetsAPendingSlotIsLost) {
  Start();  // the open used slot 0
  for (int i = 0; i < 101; ++i) CdAudioPlay(2, i + 1, 0);
  // 100 requests fill the ring; the 101st met the 2nd's slot and is lost.
  for (int i = 0; i < kCdRing; ++i) EXPECT_TRUE(CdRingSlot(i).pending) << i;
  EXPECT_EQ(CdRingSlot(1).count, 1);
  EXPECT_EQ(CdRingSlot(0).count, 100);
}

TEST_F(ZfkCd, PlaysARangeAndRequeuesARepeatingTrackWhenItEnds) {
  Track(2, 2205);  // 0.2 s
  Track(3, 2205);
  Track(4, 2205);
  SoundInit();
  ASSERT_TRUE(SoundWorking());
  Start();
  CdSetVolume(255);
  CdAudioPlay(4, 1, 1);  // the last track, repeating
  CdWorkerStep();
  EXPECT_EQ(CdPlayingTrack(), 4);
  CdAudioUpdate();
  ASSERT_TRUE(CdStreamPlaying());
  EXPECT_EQ(CdStreamGain(), 0);
  CdSetVolume(128);
  EXPECT_EQ(CdStreamGain(), int32_t(2000 * std::log10(128 / 255.0)));
  SoundSetMute(1);
  CdSetVolume(255);
  EXPECT_EQ(CdStreamGain(), -10000);
  SoundSetMute(0);

  CdWorkerStep();  // still playing: nothing to do
  EXPECT_FALSE(CdRingSlot(2).pending);
  platform::SleepMs(300);
  CdAudioUpdate();  // the track has run out
  EXPECT_FALSE(CdStreamPlaying());
  CdWorkerStep();  // the drive stopped: the repeating track goes in again
  EXPECT_TRUE(CdRingSlot(2).pending);
  EXPECT_EQ(CdRingSlot(2).track, 4);
  CdWorkerStep();
  CdAudioUpdate();
  EXPECT_TRUE(CdStreamPlaying());

  // Music off queues a stop; on again after it ran starts nothing new.
  CdSetEnabled(0, 0);
  CdWorkerStep();
  CdAudioUpdate();
  EXPECT_FALSE(CdStreamPlaying());
  EXPECT_EQ(CdPlayingTrack(), 0);
  CdSetEnabled(1, 0);
  CdWorkerStep();
  CdAudioUpdate();
  EXPECT_FALSE(CdStreamPlaying());
  CdWorkerStep();  // no repeating play is current any more
  for (int i = 0; i < kCdRing; ++i) EXPECT_FALSE(CdRingSlot(i).pending);

  // Count 1 of track 2 plays track 2 only; a range past the disc plays to its end.
  CdAudioPlay(2, 1, 0);
  CdWorkerStep();
  CdAudioUpdate();
  platform::SleepMs(300);
  CdAudioUpdate();
  EXPECT_FALSE(CdStreamPlaying());
  CdAudioPlay(3, 5, 0);
  CdWorkerStep();
  CdAudioUpdate();
  platform::SleepMs(300);
  CdAudioUpdate();
  EXPECT_TRUE(CdStreamPlaying());  // tracks 3 and 4
  platform::SleepMs(300);
  CdAudioUpdate();
  EXPECT_FALSE(CdStreamPlaying());
}

TEST_F(ZfkCd, WorkerThreadOpensBeforeInitReturns) {
  Track(2, 2205);
  CdSetWorkerless(false);
  CdAudioInit();
  CdSetEnabled(1, 1);
  CdAudioPlay(2, 1, 0);  // the device is open already: queued, not refused
  // The queued request wakes the worker at once (not after its idle sleep).
  for (int i = 0; i < 400 && CdPlayingTrack() != 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(CdPlayingTrack(), 2);
  CdAudioShutdown();
}

}  // namespace
