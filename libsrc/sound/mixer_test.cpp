// The mixer on the null device: set-up, channels and stealing, volumes and
// ramps, searches, the frame service and the mixing thread.
#include "sound/mixer.h"

#include <algorithm>
#include <vector>

#include "sound/test_fixture.h"

namespace soundtest {
namespace {

using MixerInit = MixerTest;

// The first Init settles rate, format and channel count for good. The second asks for 8 channels
// of 8-bit mono and gets kMixInitAlready, after which nothing may have changed: blockBytes stays
// 4, two channels of two bytes each, and four channels are still free.
TEST_F(MixerInit, SecondInitKeepsTheFirstSetUp) {
  ASSERT_EQ(Make(4, Pcm(22050, 16, 2)), kMixInitOk);
  SoundFormat other = Pcm(11025, 8, 1);
  EXPECT_EQ(mixer_->Init(0, 8, &other), kMixInitAlready);
  SoundFormat f;
  mixer_->GetFormat(&f);
  EXPECT_EQ(f.framesPerSecond, 22050);
  EXPECT_EQ(f.bitsPerSample, 16);
  EXPECT_EQ(f.channels, 2);
  EXPECT_EQ(f.blockBytes, 4);
  EXPECT_EQ(f.framesPerBlock, 1);
  EXPECT_EQ(f.frames, -1);
  EXPECT_EQ(mixer_->GetFreeChannels(), 4);
}

// The variable has to be set before Make, because it limits what the device accepts during set-up.
// A reduced format is a result of its own, not a failure: the rate of 11025 is kept while a frame
// shrinks from 4 bytes to 1.
TEST_F(MixerInit, CardThatTakesOnlyEightBitMonoGivesAReducedFormat) {
  setenv("PLATFORM_SOUND_MAX_FORMAT", "8,1", 1);
  ASSERT_EQ(Make(8, Pcm(11025, 16, 2)), kMixInitReduced);
  SoundFormat f;
  mixer_->GetFormat(&f);
  EXPECT_EQ(f.bitsPerSample, 8);
  EXPECT_EQ(f.channels, 1);
  EXPECT_EQ(f.blockBytes, 1);
  EXPECT_EQ(f.framesPerSecond, 11025);
}

// Goes with the test before it: the reduction goes no further than the device demands. Here only
// the sample size drops from 16 to 8 bits, and both channels stay.
TEST_F(MixerInit, EightBitStereoCardKeepsStereo) {
  setenv("PLATFORM_SOUND_MAX_FORMAT", "8,2", 1);
  ASSERT_EQ(Make(8, Pcm(11025, 16, 2)), kMixInitReduced);
  SoundFormat f;
  mixer_->GetFormat(&f);
  EXPECT_EQ(f.bitsPerSample, 8);
  EXPECT_EQ(f.channels, 2);
}

TEST_F(MixerInit, NoDeviceFailsAndSamplesCannotBeHeard) {
  setenv("PLATFORM_SOUND_DEVICE", "none", 1);
  EXPECT_EQ(Make(8, Pcm(11025, 16, 2)), kMixInitNoDevice);
  std::vector<int16_t> data(100);
  EXPECT_EQ(Static16(data, 1000), nullptr);  // a static sample needs its buffer at once
  // The deferred kind asks for its buffer only when played, so it can be made with no device. Play
  // then goes through Realize, which fails, and StartInner sets the virtual flag and starts the
  // clock instead of reporting an error.
  SoundSample* s = Static16(data, 1000, kSampleKindDeferred);
  ASSERT_NE(s, nullptr);
  s->Play();  // plays virtually
  uint32_t flags = 0;
  s->GetState(nullptr, &flags);
  EXPECT_TRUE(flags & kSndFlagVirtual);
  s->Release();
}

// Init succeeds first, so the null can only come from the image itself being refused.
TEST_F(MixerTest, ImagesThatDoNotParseMakeNoSample) {
  ASSERT_EQ(Make(8, Pcm(22050, 16, 2)), kMixInitOk);
  const char junk[] = "not a sound at all";
  EXPECT_EQ(mixer_->CreateSampleFromImage(0, junk, sizeof junk), nullptr);
}

// --- channels ---------------------------------------------------------------------

struct StealLog {
  int asked = 0;
  SoundSample* victim = nullptr;  // given up when set
};

// The result tells the mixer whether a channel has come free. Virtualize gives the victim's buffer
// back and raises the free count before the 1 is returned; a 0 refuses the request.
int Steal(SoundMixer*, SoundSample*, void* user) {
  auto* log = static_cast<StealLog*>(user);
  ++log->asked;
  if (!log->victim) return 0;
  log->victim->Virtualize();
  return 1;
}

// The count starts at -1, so a callback that never ran can be told from one that reported 0 free
// channels.
struct Waiting {
  SoundSample* sample = nullptr;
  int freed = -1;
};

// Runs while another sample is being destroyed. The count is noted before Devirtualize, which
// takes the freed channel again at once.
void ResumeWaiting(SoundMixer*, void* user, int freeChannels) {
  auto* w = static_cast<Waiting*>(user);
  w->freed = freeChannels;
  if (w->sample) w->sample->Devirtualize();
}

TEST_F(MixerTest, RefusedStealLeavesTheSampleVirtualUntilAChannelFrees) {
  ASSERT_EQ(Make(8, Pcm(1000, 16, 1)), kMixInitOk);
  std::vector<int16_t> data(1000, 100);
  std::vector<SoundSample*> held;
  // Static samples take their channel when made, not when played, so eight of them use up the
  // mixer without a single Play.
  for (int i = 0; i < 8; ++i) held.push_back(Static16(data, 1000));
  EXPECT_EQ(mixer_->GetFreeChannels(), 0);

  StealLog log;
  mixer_->SetStealCallback(Steal, &log);
  Waiting waiting;
  mixer_->SetChannelFreedCallback(ResumeWaiting, &waiting);

  // Being deferred, the ninth sample is made without a channel. The steal callback is therefore
  // asked for the first time, and just once, by PlayLooped.
  SoundSample* ninth = Static16(data, 1000, kSampleKindDeferred);
  ASSERT_NE(ninth, nullptr);
  ninth->PlayLooped();
  EXPECT_EQ(log.asked, 1);
  uint8_t state = 0;
  uint32_t flags = 0;
  ninth->GetState(&state, &flags);
  EXPECT_EQ(state, kSamplePlaying);
  EXPECT_TRUE(flags & kSndFlagVirtual);
  EXPECT_FALSE(flags & kSndFlagHasChannel);

  Run(300);  // silent, but its clock runs
  EXPECT_EQ(ninth->GetPosition(), 300u);

  // Set only now, so that the callback has something to resume exactly when the next channel is
  // given up.
  waiting.sample = ninth;
  held.back()->Release();  // destroyed with its channel: the waiting sound takes it
  held.pop_back();
  EXPECT_EQ(waiting.freed, 1);
  ninth->GetState(&state, &flags);
  EXPECT_TRUE(flags & kSndFlagHasChannel);
  EXPECT_FALSE(flags & kSndFlagVirtual);
  // The change from clock to device must not move the sound. Devirtualize brings the clock up to
  // frame 300, and StartInner sets the new buffer's cursor to byte 600 for these 2-byte frames.
  EXPECT_EQ(ninth->GetPosition(), 300u);
  EXPECT_EQ(mixer_->GetFreeChannels(), 0);
  Run(50);
  EXPECT_EQ(ninth->GetPosition(), 350u);

  // Must be cleared before the ninth sample goes: its own destruction frees a channel and runs
  // ResumeWaiting, which would otherwise call Devirtualize on the sample being destroyed.
  waiting.sample = nullptr;
  ninth->Release();
  for (SoundSample* s : held) s->Release();
  EXPECT_EQ(mixer_->GetFreeChannels(), 8);
}

// With a single channel, making the second static sample already needs the steal. The first one
// loses its buffer but stays alive and virtual, so releasing it later frees nothing; the one free
// channel at the end comes from the second.
TEST_F(MixerTest, AcceptedStealHandsTheChannelOver) {
  ASSERT_EQ(Make(1, Pcm(1000, 16, 1)), kMixInitOk);
  std::vector<int16_t> data(100, 100);
  SoundSample* first = Static16(data, 1000);
  first->PlayLooped();
  StealLog log;
  log.victim = first;
  mixer_->SetStealCallback(Steal, &log);
  SoundSample* second = Static16(data, 1000);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(log.asked, 1);
  EXPECT_NE(second->DeviceBuffer(), nullptr);
  EXPECT_EQ(first->DeviceBuffer(), nullptr);
  EXPECT_EQ(mixer_->GetFreeChannels(), 0);
  second->Release();
  first->Release();
  EXPECT_EQ(mixer_->GetFreeChannels(), 1);
}

// --- volumes and ramps -------------------------------------------------------------

TEST_F(MixerTest, GroupAndMasterVolumesAddToTheSampleVolume) {
  ASSERT_EQ(Make(2, Pcm(1000, 16, 1)), kMixInitOk);
  std::vector<int16_t> data(100);
  SoundSample* s = Static16(data, 1000);
  s->SetGroup(2);
  s->SetVolume(-500);
  EXPECT_EQ(DeviceVolume(s), -500);
  // The setters return the volume that was in force before, here 0. The device gets the sum of all
  // three levels: -500 - 300 = -800, and with the master at -200 it gets -1000.
  EXPECT_EQ(mixer_->SetGroupVolume(2, -300), 0);
  EXPECT_EQ(DeviceVolume(s), -800);
  EXPECT_EQ(mixer_->SetMasterVolume(-200), 0);
  EXPECT_EQ(DeviceVolume(s), -1000);
  EXPECT_EQ(mixer_->GetGroupVolume(kMixGroupMaster), -200);
  // kMixGroupAll reaches the eight groups but leaves the master alone: -500 - 100 - 200 = -800.
  EXPECT_EQ(mixer_->SetGroupVolume(kMixGroupAll, -100), 0);
  EXPECT_EQ(mixer_->GetGroupVolume(7), -100);
  EXPECT_EQ(DeviceVolume(s), -800);
  EXPECT_EQ(mixer_->SetGroupVolume(kMixGroupMaster, 0), -200);
  EXPECT_EQ(DeviceVolume(s), -600);
  // -9950 - 100 would be -10050, which is past the lowest value the device is given.
  s->SetVolume(-9950);  // the sum is limited to the silent end
  EXPECT_EQ(DeviceVolume(s), -10000);

  // A sample without a channel takes its group's volume when it gets one.
  SoundSample* later = Static16(data, 1000, kSampleKindDeferred);
  later->SetGroup(3);
  mixer_->SetGroupVolume(3, -700);
  later->SetVolume(-10);
  later->Play();
  EXPECT_EQ(DeviceVolume(later), -710);  // master 0, group -700, own -10
  later->Release();
  s->Release();
}

TEST_F(MixerTest, VolumeSumsPastTheIntegerRangeAreHeldAtItsEnds) {
  ASSERT_EQ(Make(2, Pcm(1000, 16, 1)), kMixInitOk);
  std::vector<int16_t> data(100);
  SoundSample* s = Static16(data, 1000);
  // Neither the sample's own sum nor master plus group may wrap around.
  mixer_->SetMasterVolume(100);
  // 0x7FFFFFF0 + 100 does not fit 32 bits. Wrapped, it would turn negative and come out silent;
  // held at the top, it picks the last table entry, 0.
  s->SetVolume(0x7FFFFFF0);
  EXPECT_EQ(DeviceVolume(s), 0);
  s->SetVolume(INT32_MIN + 5);
  mixer_->SetMasterVolume(-100);
  EXPECT_EQ(DeviceVolume(s), -10000);
  // Here it is the offset, master plus group, that would overflow, before the sample's own volume
  // of 0 is added.
  mixer_->SetMasterVolume(INT32_MAX);
  mixer_->SetGroupVolume(0, 100);
  s->SetVolume(0);
  EXPECT_EQ(DeviceVolume(s), 0);
  mixer_->SetMasterVolume(INT32_MIN);
  mixer_->SetGroupVolume(0, -100);
  EXPECT_EQ(DeviceVolume(s), -10000);
  EXPECT_EQ(SoundVolumeSum(INT32_MAX, INT32_MAX), INT32_MAX);
  EXPECT_EQ(SoundVolumeSum(INT32_MIN, -1), INT32_MIN);
  EXPECT_EQ(SoundVolumeSum(-300, 200), -100);
  s->Release();
}

TEST_F(MixerTest, HundredMillisecondRampTakesThreeTicks) {
  ASSERT_EQ(Make(2, Pcm(1000, 16, 1)), kMixInitOk);
  std::vector<int16_t> data(100);
  SoundSample* s = Static16(data, 1000);
  s->SetGroup(1);
  s->SetVolume(-100);
  mixer_->RampGroupVolume(1, -1000, 100, kRampEndNone);
  EXPECT_EQ(mixer_->TimerState(), 3);  // no wall-clock timer under a test clock
  // Each tick first takes 33 from the time left and then moves by difference * 33 / time left.
  // From 0: -1000 * 33 / 67 = -492, then -508 * 33 / 34 = -493 gives -985. The third tick has 1 ms
  // left and overshoots, so the target itself is set.
  const int32_t expected[] = {-492, -985, -1000};
  for (int32_t value : expected) {
    mixer_->Update();
    EXPECT_EQ(mixer_->GetGroupVolume(1), value);
    EXPECT_EQ(DeviceVolume(s), value - 100);
  }
  // One Update more shows that a finished ramp stays at rest.
  mixer_->Update();
  EXPECT_EQ(mixer_->GetGroupVolume(1), -1000);
  s->Release();
}

struct Completions {
  int count = 0;
};

void CountCompletion(void*, void* user, Ramp*) { ++static_cast<Completions*>(user)->count; }

// The group already has volume 0, so the 500 ms play no part: Start stops the group and runs the
// callback before RampGroupVolume returns, with no Update needed. The second sample is in another
// group and must play on.
TEST_F(MixerTest, RampToThePresentValueEndsAtOnceAndStopsTheGroup) {
  ASSERT_EQ(Make(4, Pcm(1000, 16, 1)), kMixInitOk);
  std::vector<int16_t> data(1000);
  SoundSample* inGroup = Static16(data, 1000);
  SoundSample* other = Static16(data, 1000);
  inGroup->SetGroup(4);
  inGroup->PlayLooped();
  other->PlayLooped();
  Completions done;
  mixer_->SetGroupRampCallback(4, CountCompletion, &done);
  mixer_->RampGroupVolume(4, 0, 500, kRampEndStop);
  EXPECT_EQ(done.count, 1);
  uint8_t state = 0;
  inGroup->GetState(&state, nullptr);
  EXPECT_EQ(state, kSampleStopped);
  other->GetState(&state, nullptr);
  EXPECT_EQ(state, kSamplePlaying);
  inGroup->Release();
  other->Release();
}

// A 33 ms ramp lasts a single tick. The first Update reaches -600 and turns the ramp round, the
// second arrives back at 0 and stops the samples. The completion callback runs at both ends, hence
// the count of 2.
TEST_F(MixerTest, ReturningRampGoesBackAndStops) {
  ASSERT_EQ(Make(4, Pcm(1000, 16, 1)), kMixInitOk);
  std::vector<int16_t> data(1000);
  SoundSample* s = Static16(data, 1000);
  s->PlayLooped();
  Completions done;
  mixer_->SetGroupRampCallback(kMixGroupMaster, CountCompletion, &done);
  mixer_->RampGroupVolume(kMixGroupMaster, -600, 33, kRampEndReturn);
  mixer_->Update();
  EXPECT_EQ(mixer_->GetMasterVolume(), -600);
  EXPECT_EQ(done.count, 1);
  mixer_->Update();
  EXPECT_EQ(mixer_->GetMasterVolume(), 0);
  EXPECT_EQ(done.count, 2);
  uint8_t state = 0;
  s->GetState(&state, nullptr);
  EXPECT_EQ(state, kSampleStopped);  // the master ramp's stop reaches every sample
  s->Release();
}

// Starts one more group ramp when the ramp it is set on completes.
struct NextRamp {
  SoundMixer* mixer = nullptr;
  int group = 0;
};

// Starts a ramp from inside another ramp's completion, while the tick's work is still under way.
// The mixer pointer is cleared before the new ramp begins, so each NextRamp fires once at most.
void StartNextRamp(void*, void* user, Ramp*) {
  auto* next = static_cast<NextRamp*>(user);
  if (!next->mixer) return;
  SoundMixer* mixer = next->mixer;
  next->mixer = nullptr;
  mixer->RampGroupVolume(next->group, -600, 100, kRampEndNone);
}

TEST_F(MixerTest, RampsStartedByCompletionCallbacksRunToTheirEnd) {
  ASSERT_EQ(Make(2, Pcm(1000, 16, 1)), kMixInitOk);
  std::vector<int16_t> data(100);
  SoundSample* s = Static16(data, 1000);
  // A later group's ramp starts an earlier group's; a sample's ramp starts a group's.
  NextRamp fromGroup{mixer_, 1};
  NextRamp fromSample{mixer_, 2};
  mixer_->SetGroupRampCallback(3, StartNextRamp, &fromGroup);
  s->SetRampCallback(0, StartNextRamp, &fromSample);
  mixer_->RampGroupVolume(3, -300, 33, kRampEndNone);
  s->RampProperty(0, -1000, 33, kRampEndNone);
  mixer_->Update();
  EXPECT_EQ(mixer_->GetGroupVolume(3), -300);
  EXPECT_EQ(s->GetVolume(), -1000);
  // The new ramps begin during the Update that ended the old ones and take their first tick in the
  // next: -600 * 33 / 67 = -295, then -305 * 33 / 34 = -296 gives -591, then the target. A ramp
  // missed by the timer's bookkeeping would stay at 0.
  const int32_t expected[] = {-295, -591, -600};
  for (int32_t value : expected) {
    mixer_->Update();
    EXPECT_EQ(mixer_->GetGroupVolume(1), value);
    EXPECT_EQ(mixer_->GetGroupVolume(2), value);
  }
  s->Release();
}

// --- searches, the frame service, events ---------------------------------------------

TEST_F(MixerTest, SearchesWalkTheListsTheFlagsAskFor) {
  ASSERT_EQ(Make(2, Pcm(1000, 16, 1)), kMixInitOk);
  std::vector<int16_t> data(1000);
  // Two samples with channels and two without, one of each pair paused, so that every search below
  // has a known answer of its own.
  SoundSample* realPaused = Static16(data, 1000);
  SoundSample* real = Static16(data, 1000);
  SoundSample* virtPaused = Static16(data, 1000, kSampleKindDeferred);
  SoundSample* virt = Static16(data, 1000, kSampleKindDeferred);
  realPaused->Play();
  realPaused->Pause();
  real->Play();
  virtPaused->Pause();
  virt->SetGroup(5);

  auto list = [&](int group, uint32_t required, uint32_t excluded) {
    std::vector<SoundSample*> found;
    for (SoundSample* s = mixer_->FindFirst(group, required, excluded); s; s = mixer_->FindNext())
      found.push_back(s);
    return found;
  };
  auto has = [](const std::vector<SoundSample*>& v, SoundSample* s) {
    return std::find(v.begin(), v.end(), s) != v.end();
  };
  auto realOnes = list(-1, kSndFlagHasChannel, 0);
  EXPECT_EQ(realOnes.size(), 2u);
  EXPECT_TRUE(has(realOnes, realPaused) && has(realOnes, real));
  // A paused flag says nothing about channels, so this search has to go through both the real and
  // the virtual list.
  auto paused = list(-1, kSndFlagPaused, 0);
  EXPECT_EQ(paused.size(), 2u);
  EXPECT_TRUE(has(paused, realPaused) && has(paused, virtPaused));
  auto withoutChannel = list(-1, 0, kSndFlagHasChannel);
  EXPECT_EQ(withoutChannel.size(), 2u);
  EXPECT_TRUE(has(withoutChannel, virt) && has(withoutChannel, virtPaused));
  auto group5 = list(5, 0, 0);
  ASSERT_EQ(group5.size(), 1u);
  EXPECT_EQ(group5[0], virt);

  // The cursor has moved on before a match is returned: it may be destroyed.
  int count = 0;
  for (SoundSample* s = mixer_->FindFirst(-1, 0, 0); s; s = mixer_->FindNext()) {
    s->Release();
    ++count;
  }
  EXPECT_EQ(count, 4);
}

TEST_F(MixerTest, UpdateStopsSamplesThatHavePlayedOut) {
  ASSERT_EQ(Make(2, Pcm(1000, 16, 1)), kMixInitOk);
  std::vector<int16_t> data(100, 50);
  SoundSample* heard = Static16(data, 1000);
  SoundSample* silent = Static16(data, 1000, kSampleKindDeferred);
  Ended heardEnd, silentEnd;
  heard->SetEndCallback(OnEndCount, &heardEnd);
  silent->SetEndCallback(OnEndCount, &silentEnd);
  heard->Play();
  // Virtualized before it plays, this sample takes the clock path in StartInner and never asks for
  // a channel, although one is free.
  silent->Virtualize();
  silent->Play();
  Run(90);
  EXPECT_EQ(heardEnd.calls, 0);
  EXPECT_EQ(silentEnd.calls, 0);
  EXPECT_EQ(heard->GetTimeLeft(), 10);
  Run(20);
  EXPECT_EQ(heardEnd.calls, 1);
  EXPECT_EQ(silentEnd.calls, 1);  // a virtual one-shot ends on its clock
  uint8_t state = 0;
  heard->GetState(&state, nullptr);
  EXPECT_EQ(state, kSampleStopped);
  EXPECT_EQ(heard->GetTimeLeft(), 0);
  // More time after the end must not run the end callback a second time.
  Run(50);
  EXPECT_EQ(heardEnd.calls, 1);

  // Started again, both play their whole length once more, heard or not.
  heard->Play();
  silent->Play();
  Run(90);
  EXPECT_EQ(heardEnd.calls, 1);
  EXPECT_EQ(silentEnd.calls, 1);
  EXPECT_EQ(silent->GetPosition(), 90u);
  EXPECT_EQ(silent->GetTimeLeft(), 10);
  Run(20);
  EXPECT_EQ(heardEnd.calls, 2);
  EXPECT_EQ(silentEnd.calls, 2);
  heard->Release();
  silent->Release();
}

// A global, because the event hook is given no user pointer.
std::vector<int> gEvents;
void RecordEvent(SoundSample*, int event, SoundMixer*) { gEvents.push_back(event); }

TEST_F(MixerTest, EventHookSeesASampleFromCreationToDestruction) {
  ASSERT_EQ(Make(2, Pcm(1000, 16, 1)), kMixInitOk);
  gEvents.clear();
  mixer_->SetEventHook(RecordEvent);
  std::vector<int16_t> data(100);
  SoundSample* s = Static16(data, 1000);
  s->Play();
  s->Stop();
  s->Virtualize();
  s->Release();
  mixer_->Update();
  // The static sample takes its buffer when made, so that event comes before the start. After
  // Virtualize it has no channel left and is destroyed as virtual; the sample below still holds
  // its buffer and gives it back just before it is destroyed as real.
  const std::vector<int> expected = {kSndEvCreated,  kSndEvBufferTaken,       kSndEvStarted,
                                     kSndEvStopped,  kSndEvBufferGiven,       kSndEvDestroyedVirtual,
                                     kSndEvBeforeUpdate, kSndEvAfterUpdate};
  EXPECT_EQ(gEvents, expected);
  gEvents.clear();
  SoundSample* real = Static16(data, 1000);
  real->Release();
  const std::vector<int> destroyedReal = {kSndEvCreated, kSndEvBufferTaken, kSndEvBufferGiven,
                                          kSndEvDestroyedReal};
  EXPECT_EQ(gEvents, destroyedReal);
  // Taken out again so that whatever happens to the mixer after the test adds nothing to gEvents.
  mixer_->SetEventHook(nullptr);
}

struct Refills {
  int calls = 0;
};

// Writes exactly the room offered. The silence counts as data, so the write position moves on as
// it would for real sound.
void CountRefill(SoundSample* s, void* user, uint32_t bytes) {
  ++static_cast<Refills*>(user)->calls;
  s->WriteSilence(bytes);
}

TEST_F(MixerTest, MixingThreadServesStreamsOnEveryUpdate) {
  ASSERT_EQ(Make(2, Pcm(1000, 16, 1)), kMixInitOk);
  EXPECT_EQ(mixer_->SetMixPeriod(-1), -1);  // no thread: nothing happens
  EXPECT_EQ(mixer_->SetMixPeriod(500), -1);
  SoundFormat f = Pcm(1000, 16, 1);
  SoundSample* stream = mixer_->CreateSample(kSampleKindStream, nullptr, 200, 100000, &f);
  ASSERT_NE(stream, nullptr);
  Refills refills;
  stream->SetRefillCallback(CountRefill, &refills);
  stream->Play();
  // This first call comes from Play itself: StartInner fills the ring before the device starts.
  EXPECT_EQ(refills.calls, 1);
  for (int i = 0; i < 5; ++i) {
    // 20 ms play 40 bytes of the 200-byte ring. With 196 bytes written by Play and the cursor at
    // 40, the room is 44 - 4 = 40, so each Update finds something to refill. The count is read
    // straight after Update, which therefore has to wait for the thread's pass.
    gNow += 20;
    mixer_->Update();  // the thread's "mix now"
  }
  EXPECT_EQ(refills.calls, 6);
  // SetMixPeriod returns the previous period, and -1 ends the thread. Streams must still be served
  // after that.
  EXPECT_EQ(mixer_->SetMixPeriod(-1), 500);
  gNow += 20;
  mixer_->Update();  // served on the calling thread now
  EXPECT_EQ(refills.calls, 7);
  stream->Release();
}

// On its second call (the first from the mixing thread) makes another stream,
// as a sound whose end starts the next one does.
struct Chained {
  SoundMixer* mixer = nullptr;
  int calls = 0;
  SoundSample* made = nullptr;
};

// The first call comes from Play on the test's own thread, so the second stream is made in the
// second call, in the middle of a mixing pass.
void RefillThatMakesAStream(SoundSample* s, void* user, uint32_t bytes) {
  auto* c = static_cast<Chained*>(user);
  s->WriteSilence(bytes);
  if (++c->calls != 2) return;
  SoundFormat f = Pcm(1000, 16, 1);
  c->made = c->mixer->CreateSample(kSampleKindStream, nullptr, 200, 1000, &f);
}

TEST_F(MixerTest, StreamMadeOnTheMixingThreadDoesNotWaitForItself) {
  ASSERT_EQ(Make(2, Pcm(1000, 16, 1)), kMixInitOk);
  mixer_->SetMixPeriod(500);
  SoundFormat f = Pcm(1000, 16, 1);
  SoundSample* stream = mixer_->CreateSample(kSampleKindStream, nullptr, 200, 100000, &f);
  ASSERT_NE(stream, nullptr);
  Chained chained{mixer_};
  stream->SetRefillCallback(RefillThatMakesAStream, &chained);
  stream->Play();
  gNow += 20;
  // If making a stream waited for the running pass to end, the pass would wait for itself and this
  // Update would never return.
  mixer_->Update();  // served on the mixing thread, which makes the second stream
  ASSERT_GE(chained.calls, 2);
  ASSERT_NE(chained.made, nullptr);
  uint32_t flags = 0;
  chained.made->GetState(nullptr, &flags);
  EXPECT_TRUE(flags & kSndFlagStream);
  mixer_->SetMixPeriod(-1);
  chained.made->Release();
  stream->Release();
}

}  // namespace
}  // namespace soundtest
