// Samples and streams: volume mapping, properties, the virtual clock, time
// left, ring-buffer streaming, draining and the silence watch.
#include "sound/sample.h"

#include <vector>

#include "sound/test_fixture.h"

namespace soundtest {
namespace {

using SampleTest = MixerTest;

// Totals from 0 to 127 are levels looked up in the table; a negative total is already in
// hundredths of a decibel and passes through, down to a floor of -10000.
TEST(SoundVolumeTable, MapsLevelsAndHundredthsOfDecibels) {
  struct Case {
    int32_t total, device;
  };
  // Two neighbouring levels share a table entry: 126 and 127 both read entry 63, 0 and 1 both read
  // entry 0. Levels 64 and 62 read the adjacent entries 32 and 31. A total of 200 is past the
  // table and gives full level, and -20000 is held at -10000.
  const Case cases[] = {{127, 0},    {126, 0},      {0, -10000}, {1, -10000}, {64, -561},
                        {62, -683},  {200, 0},      {-1, -1},    {-500, -500}, {-20000, -10000}};
  for (const Case& c : cases) EXPECT_EQ(SoundVolumeToDevice(c.total), c.device) << c.total;
}

TEST_F(SampleTest, PropertiesReachTheDeviceWithinItsRanges) {
  ASSERT_EQ(Make(2, Pcm(22050, 16, 2)), kMixInitOk);
  std::vector<int16_t> data(100);
  SoundSample* s = Static16(data, 22050);
  EXPECT_EQ(DeviceVolume(s), -10000);  // level 0 until the owner sets one
  s->SetVolume(127);
  EXPECT_EQ(DeviceVolume(s), 0);
  s->SetVolume(-500);
  EXPECT_EQ(DeviceVolume(s), -500);
  s->SetVolume(0);
  EXPECT_EQ(DeviceVolume(s), -10000);
  s->SetVolumeOffset(-200);
  s->SetVolume(127);
  // The sum 127 - 200 = -73 has dropped below zero, so it no longer goes through the level table.
  EXPECT_EQ(DeviceVolume(s), -73);  // level + offset taken as hundredths of dB

  // Frequency is clamped to 100..100000 before it is stored, so the getter reports the clamped
  // value. Pan differs: the getter returns the 20000 that was set, and the limit of 10000 shows at
  // the device alone.
  s->SetFrequency(50);
  EXPECT_EQ(s->GetFrequency(), 100);
  EXPECT_EQ(platform::SoundBufferFrequency(s->DeviceBuffer()), 100u);
  s->SetFrequency(250000);
  EXPECT_EQ(s->GetFrequency(), 100000);
  s->SetPan(20000);
  EXPECT_EQ(s->GetPan(), 20000);
  EXPECT_EQ(platform::SoundBufferPan(s->DeviceBuffer()), 10000);

  // The conversion uses the rate of the sample's format, not the frequency set above: 22050 * 500
  // / 1000 = 11025, although playback now runs at 100000.
  EXPECT_EQ(s->MsToFrames(500), 11025u);
  EXPECT_EQ(s->FramesToMs(11025), 500u);
  s->Release();
}

TEST_F(SampleTest, VirtualLoopResumesWhereItWouldHaveBeen) {
  ASSERT_EQ(Make(2, Pcm(1000, 16, 1)), kMixInitOk);
  std::vector<int16_t> data(1000);
  SoundSample* s = Static16(data, 1000);
  s->PlayLooped();
  s->Virtualize();
  EXPECT_EQ(s->DeviceBuffer(), nullptr);
  EXPECT_EQ(mixer_->GetFreeChannels(), 2);
  // Time moves while no buffer exists, so the position has to come from the sample's own clock:
  // 2500 ms at 1000 Hz is 2500 frames, which in a loop of 1000 leaves 500.
  gNow += 2500;
  s->Devirtualize();
  ASSERT_NE(s->DeviceBuffer(), nullptr);
  EXPECT_EQ(s->GetPosition(), 500u);
  EXPECT_TRUE(platform::SoundBufferPlaying(s->DeviceBuffer()));
  s->Release();
}

TEST_F(SampleTest, PausedVirtualSampleKeepsItsPlace) {
  ASSERT_EQ(Make(2, Pcm(1000, 16, 1)), kMixInitOk);
  std::vector<int16_t> data(1000);
  SoundSample* s = Static16(data, 1000);
  s->PlayLooped();
  Run(100);
  s->Virtualize();
  // The place adds up from both clocks: 100 frames played on the device plus 200 counted while
  // virtual make 300.
  gNow += 200;
  s->Pause();
  gNow += 5000;  // paused: the clock stands
  s->Devirtualize();
  ASSERT_NE(s->DeviceBuffer(), nullptr);
  EXPECT_EQ(s->GetPosition(), 300u);
  // A paused sample gets its buffer back but must stay silent until Resume.
  EXPECT_FALSE(platform::SoundBufferPlaying(s->DeviceBuffer()));
  s->Resume();
  Run(50);
  EXPECT_EQ(s->GetPosition(), 350u);
  s->Release();
}

TEST_F(SampleTest, TimeLeftFollowsTheState) {
  ASSERT_EQ(Make(2, Pcm(11025, 16, 1)), kMixInitOk);
  std::vector<int16_t> data(22050);
  SoundSample* s = Static16(data, 11025);
  EXPECT_EQ(s->GetTimeLeft(), -1);  // loaded
  s->Play();
  // The data lasts 22050 / 11025 = 2 s, so one second in, 1000 ms are left. A paused sample has no
  // foreseeable end and reports -1, a stopped one 0.
  gNow += 1000;
  EXPECT_EQ(s->GetPosition(), 11025u);
  EXPECT_EQ(s->GetTimeLeft(), 1000);
  s->Pause();
  EXPECT_EQ(s->GetTimeLeft(), -1);
  s->Resume();
  s->Stop();
  EXPECT_EQ(s->GetTimeLeft(), 0);
  s->Release();
}

TEST_F(SampleTest, SetPositionWrapsLoopsAndHoldsOneShotsInside) {
  ASSERT_EQ(Make(2, Pcm(1000, 16, 1)), kMixInitOk);
  std::vector<int16_t> data(1000);
  SoundSample* s = Static16(data, 1000);
  // Not looping yet, so a position past the end is held at the last frame, 999. Once looped, the
  // same 1500 wraps to 1500 - 1000 = 500.
  s->SetPosition(1500);
  EXPECT_EQ(s->GetPosition(), 999u);
  s->PlayLooped();
  s->Pause();
  s->SetPosition(1500);
  EXPECT_EQ(s->GetPosition(), 500u);
  s->Release();
}

TEST_F(SampleTest, PropertyRampStopsTheSampleAtItsEnd) {
  ASSERT_EQ(Make(2, Pcm(1000, 16, 1)), kMixInitOk);
  std::vector<int16_t> data(1000);
  SoundSample* s = Static16(data, 1000);
  s->PlayLooped();
  s->SetVolume(-2000);
  s->RampProperty(0, -10000, 66, kRampEndStop);
  EXPECT_TRUE(s->IsRampRunning(0));
  // A single update completes the ramp and, in the same call, carries out its end action, so the
  // sample is already stopped when its state is read.
  mixer_->Update();
  EXPECT_EQ(s->GetVolume(), -2000 - 8000 * 33 / 33);  // 33 of the 33 ms left: the target
  uint8_t state = 0;
  s->GetState(&state, nullptr);
  EXPECT_EQ(state, kSampleStopped);
  EXPECT_FALSE(s->IsRampRunning(0));
  s->Release();
}

// --- streams -----------------------------------------------------------------------------

// Writes 16-bit counter values 1, 2, 3 ... up to `last`, then drains.
struct Counter {
  // Counting starts at 1 so that a zero in the output can only be silence. Keep last below 32767,
  // since next must be able to hold last + 1.
  int16_t next = 1;
  int16_t last = 0;
  int refills = 0;
};

const void* CounterProducer(void* user, void* region, uint32_t size) {
  auto* c = static_cast<Counter*>(user);
  auto* out = static_cast<uint8_t*>(region);
  // The count lives in the Counter, so the values run on unbroken however the data is split into
  // regions. Bytes are stored low byte first.
  for (uint32_t i = 0; i + 1 < size; i += 2) {
    int16_t v = c->next++;
    out[i] = static_cast<uint8_t>(v & 0xFF);
    out[i + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
  }
  return region;
}

void CounterRefill(SoundSample* s, void* user, uint32_t bytes) {
  auto* c = static_cast<Counter*>(user);
  ++c->refills;
  // With last = 600 and next = 1 this is 1200 bytes, and 0 once next is 601. The min below keeps
  // next from passing last + 1; beyond that the unsigned result would wrap to a huge size.
  uint32_t left = static_cast<uint32_t>(c->last - c->next + 1) * 2;
  s->WriteWith(CounterProducer, c, std::min(bytes, left));  // 0 bytes: nothing more
}

TEST_F(SampleTest, StreamWrapsTheRingWithoutAGlitchAndEndsAfterItsData) {
  ASSERT_EQ(Make(2, Pcm(1000, 16, 1), true), kMixInitOk);
  SoundFormat f = Pcm(1000, 16, 1);
  SoundSample* stream = mixer_->CreateSample(kSampleKindStream, nullptr, 200, 100000, &f);
  ASSERT_NE(stream, nullptr);
  Counter counter;
  counter.last = 600;  // six laps of the 100-frame ring
  Ended ended;
  stream->SetVolume(127);  // full level: the output is the data itself
  stream->SetRefillCallback(CounterRefill, &counter);
  stream->SetEndCallback(OnEndCount, &ended);
  stream->Play();
  // At 1000 Hz one millisecond is one frame, so playback stands 20 frames short of the data's end
  // and the end callback must not have come yet.
  Run(580, 20);
  uint32_t written = 0, played = 0;
  stream->GetPositions(&written, &played);
  EXPECT_EQ(played, 580u);
  EXPECT_GE(written, 600u);  // the data, then silence behind it
  EXPECT_EQ(ended.calls, 0);
  Run(200, 20);
  EXPECT_EQ(ended.calls, 1);
  uint8_t state = 0;
  stream->GetState(&state, nullptr);
  EXPECT_EQ(state, kSampleStopped);
  stream->Release();

  std::vector<uint8_t> out = FinishCapture();
  ASSERT_GE(out.size(), 700u * 2);
  // Frame i must hold i + 1: a lost, repeated or overwritten frame at any wrap of the ring would
  // shift the count.
  for (int i = 0; i < 600; ++i) ASSERT_EQ(Get16(out, 2 * i), i + 1) << "frame " << i;
  for (size_t i = 600; i < out.size() / 2; ++i) ASSERT_EQ(Get16(out, 2 * i), 0) << "frame " << i;
}

// 50 loud samples, 100 quiet ones, then loud again for ever.
struct Pattern {
  int at = 0;
};

const void* PatternProducer(void* user, void* region, uint32_t size) {
  auto* p = static_cast<Pattern*>(user);
  auto* out = static_cast<uint8_t*>(region);
  for (uint32_t i = 0; i + 1 < size; i += 2, ++p->at) {
    // The quiet value -255 lies just inside the threshold of 256 that the test sets.
    int16_t v = p->at < 50 ? 1000 : p->at < 150 ? -255 : 1000;
    out[i] = static_cast<uint8_t>(v & 0xFF);
    out[i + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
  }
  return region;
}

// Fills whatever is asked for and so never signals an end; the silence watch has to stop the
// stream.
void PatternRefill(SoundSample* s, void* user, uint32_t bytes) { s->WriteWith(PatternProducer, user, bytes); }

TEST_F(SampleTest, SilenceWatchEndsTheStreamAfterTheQuietRun) {
  ASSERT_EQ(Make(2, Pcm(1000, 16, 1), true), kMixInitOk);
  SoundFormat f = Pcm(1000, 16, 1);
  SoundSample* stream = mixer_->CreateSample(kSampleKindStream, nullptr, 400, 100000, &f);
  Pattern pattern;
  Ended ended;
  stream->SetVolume(127);
  stream->SetRefillCallback(PatternRefill, &pattern);
  stream->SetEndCallback(OnEndCount, &ended);
  stream->SetSilenceStop(256, 100);
  stream->Play();
  Run(400, 20);
  EXPECT_EQ(ended.calls, 1);
  stream->Release();
  std::vector<uint8_t> out = FinishCapture();
  ASSERT_GE(out.size(), 300u * 2);
  for (int i = 0; i < 50; ++i) ASSERT_EQ(Get16(out, 2 * i), 1000) << i;
  for (int i = 50; i < 150; ++i) ASSERT_EQ(Get16(out, 2 * i), -255) << i;
  // The quiet run is heard in full, 50 + 100 = 150 frames, and the loud data behind it is not,
  // although the 200-frame ring has room for both at once.
  for (size_t i = 150; i < out.size() / 2; ++i) ASSERT_EQ(Get16(out, 2 * i), 0) << i;
}

TEST_F(SampleTest, WritesBeyondTheRoomAreRefused) {
  ASSERT_EQ(Make(2, Pcm(1000, 16, 1)), kMixInitOk);
  SoundFormat f = Pcm(1000, 16, 1);
  SoundSample* stream = mixer_->CreateSample(kSampleKindStream, nullptr, 200, 100000, &f);
  EXPECT_EQ(stream->Write("xx", 2), kWriteFailed);  // no channel yet
  EXPECT_EQ(stream->CanWrite(0), 1);
  stream->Play();
  EXPECT_EQ(stream->GetWritable(), 196u);
  EXPECT_EQ(stream->CanWrite(196), 1);
  EXPECT_EQ(stream->CanWrite(198), 0);
  std::vector<uint8_t> block(198, 1);
  // A write that is too large is refused whole: the 196 bytes of room are still there for the next
  // one.
  EXPECT_EQ(stream->Write(block.data(), 198), kWriteFailed);
  EXPECT_EQ(stream->Write(block.data(), 196), 0);
  EXPECT_EQ(stream->GetWritable(), 0u);
  stream->Release();

  std::vector<int16_t> data(10);
  SoundSample* s = Static16(data, 1000, kSampleKindDeferred);
  s->Play();  // gets its buffer, filled from its data
  EXPECT_EQ(s->GetWritable(), 0u);
  EXPECT_EQ(s->Write(block.data(), 4), 0);  // nothing left to take
  s->Release();
}

}  // namespace
}  // namespace soundtest
