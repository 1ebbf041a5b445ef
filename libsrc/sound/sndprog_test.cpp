// Sound programs: building, the dry run, playing into a stream, loops, mixes
// and replacing the resource of a playing sample.
#include "sound/sndprog.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "res/resacc.h"
#include "res/resfile.h"
#include "sound/sndplay.h"
#include "sound/test_fixture.h"

namespace {

using soundtest::Get16;
using soundtest::MixerTest;

// Builds a canonical mono 16-bit PCM wave image with a 44-byte header. The RIFF size leaves out
// its own first 8 bytes, hence 36 plus the data: 1000 samples give 2000 data bytes, a RIFF size of
// 2036 and 2044 bytes in all.
std::vector<uint8_t> Wave16(const std::vector<int16_t>& pcm, int rate) {
  // The words are pushed byte by byte, lowest first, so the image is little-endian whatever the
  // host's byte order.
  auto le32 = [](std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
  };
  auto le16 = [](std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
  };
  std::vector<uint8_t> w = {'R', 'I', 'F', 'F'};
  le32(w, static_cast<uint32_t>(36 + pcm.size() * 2));
  for (char c : std::string("WAVEfmt ")) w.push_back(static_cast<uint8_t>(c));
  le32(w, 16);
  le16(w, 1);
  le16(w, 1);
  le32(w, static_cast<uint32_t>(rate));
  // Bytes per second: one channel of two bytes, so 22050 at a rate of 11025. The block size of 2
  // and the 16 bits that follow must agree with it.
  le32(w, static_cast<uint32_t>(rate * 2));
  le16(w, 2);
  le16(w, 16);
  for (char c : std::string("data")) w.push_back(static_cast<uint8_t>(c));
  le32(w, static_cast<uint32_t>(pcm.size() * 2));
  for (int16_t s : pcm) le16(w, static_cast<uint16_t>(s));
  return w;
}

// A resource file with sounds 101 (A: 1000 frames of 1000), 102 (B: 500
// frames of 2000), 103 (800 frames of 300), 104 (no sound), 105 (1500 frames
// of 500) and 106 (2000 frames of 600), open for the test.
class ProgramTest : public MixerTest {
 protected:
  void SetUp() override {
    MixerTest::SetUp();
    ResSystemInit();
    std::vector<uint8_t> bytes;
    std::string error;
    // The distinct constant levels let a test tell from a captured value which sound is playing,
    // and a sum of two levels show a mix. Sound 104 is 64 bytes of 7, so the resource exists but
    // has no wave header.
    ASSERT_TRUE(ResBuildFile({{101, 0, 0, Wave16(std::vector<int16_t>(1000, 1000), 11025)},
                              {102, 0, 0, Wave16(std::vector<int16_t>(500, 2000), 11025)},
                              {103, 0, 0, Wave16(std::vector<int16_t>(800, 300), 11025)},
                              {104, 0, 0, std::vector<uint8_t>(64, 7)},
                              {105, 0, 0, Wave16(std::vector<int16_t>(1500, 500), 11025)},
                              {106, 0, 0, Wave16(std::vector<int16_t>(2000, 600), 11025)}},
                             "program test", &bytes, &error))
        << error;
    // The process id keeps test processes running side by side from overwriting each other's file.
    path_ = ::testing::TempDir() + "sndprog_test_" + std::to_string(getpid()) + ".res";
    std::FILE* f = std::fopen(path_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    // Closing flushes the buffered bytes, so it has to come before the file is opened as a
    // resource file.
    std::fclose(f);
    ResOpenResFile(path_.c_str(), 0, false);
  }
  void TearDown() override {
    MixerTest::TearDown();
    ResSystemTerm();
    std::remove(path_.c_str());
  }

  // Plays items into a captured 11025 Hz mono stream and returns the capture.
  std::vector<int16_t> PlayCaptured(const std::vector<SoundItem>& items, int* ended = nullptr) {
    // The output has the rate, width and channel count of the test sounds, so one source frame
    // gives one captured frame and lengths can be compared exactly.
    EXPECT_EQ(Make(4, soundtest::Pcm(11025, 16, 1), true), kMixInitOk);
    // A lambda without captures is needed for the plain function pointer, and it can still reach a
    // static. The count is therefore shared between calls and must be reset in each.
    static int endCalls;
    endCalls = 0;
    // Holds 2048 mono 16-bit frames, about 186 ms. It is declared before the sample and outlives
    // it, as the sample is released before the return.
    std::vector<uint8_t> buffer(4096);
    SoundSample* s = SoundPlayItems(mixer_, items.data(), static_cast<int>(items.size()), buffer.data(),
                                    static_cast<uint32_t>(buffer.size()),
                                    [](SoundSample*, void*) { ++endCalls; }, nullptr);
    // A function that returns a value can't use ASSERT_NE, so the null case returns by hand. The
    // capture is then empty and *ended keeps the caller's value.
    EXPECT_NE(s, nullptr);
    if (!s) return {};
    s->SetVolume(127);  // full level: the output is the data itself
    s->Play();
    Run(1500);
    s->Release();
    if (ended) *ended = endCalls;
    std::vector<uint8_t> raw = FinishCapture();
    std::vector<int16_t> out(raw.size() / 2);
    std::memcpy(out.data(), raw.data(), out.size() * 2);
    return out;
  }

  std::string path_;
};

// Runs of equal values: {value, length}.
std::vector<std::pair<int16_t, size_t>> Runs(const std::vector<int16_t>& v) {
  // A new value opens a run of length 0 and the increment below counts it, so {5, 5, 0} gives {5,
  // 2}, {0, 1}. An empty input gives no runs.
  std::vector<std::pair<int16_t, size_t>> r;
  for (int16_t x : v) {
    if (r.empty() || r.back().first != x) r.push_back({x, 0});
    ++r.back().second;
  }
  return r;
}

TEST(SoundProgramBuild, ItemsBecomeCommands) {
  const SoundItem items[] = {{1, 200}, {2, 0}};
  std::vector<SoundWord> p = SoundProgramBuild(items, 2, 11025);
  // 11.025 held as a float falls just short of 2205 frames.
  std::vector<SoundWord> ops;
  // Commands differ in length, so the walk steps by each command's own word count; SP_END is what
  // stops it. The second item's parameter is 0, so no silence follows it.
  for (const SoundWord* c = p.data(); ; c += SoundCommandWords(c)) {
    ops.push_back(c[0]);
    if (c[0] == SP_SILENCE) {
      EXPECT_EQ(c[1], 2204);
    }
    if (c[0] == SP_END) break;
  }
  EXPECT_EQ(ops, (std::vector<SoundWord>{SP_RESOURCE, SP_SILENCE, SP_RESOURCE, SP_END}));

  // This call is only built, not run, so a null function will do. Its count is 2 although the
  // words pointer is null, and the size check below still expects room for both words.
  SoundCall call{nullptr, 2, nullptr};
  // The packed parameters must come apart into single words: counter 3 with value 5 is 3 | 5 << 8
  // = 1283, and the jump (2, 3, 0, 3) is 0x02030003.
  const SoundItem control[] = {{kSoundItemCounter, SoundCounterParameter(3, 5)},
                               {kSoundItemLabel, 2},
                               {kSoundItemJump, SoundJumpParameter(2, 3, 0, 3)},
                               {kSoundItemCall, reinterpret_cast<intptr_t>(&call)}};
  p = SoundProgramBuild(control, 4, 11025);
  EXPECT_EQ(std::vector<SoundWord>(p.begin(), p.begin() + 3), (std::vector<SoundWord>{SP_SET_COUNTER, 3, 5}));
  EXPECT_EQ(std::vector<SoundWord>(p.begin() + 3, p.begin() + 5), (std::vector<SoundWord>{SP_LABEL, 2}));
  EXPECT_EQ(std::vector<SoundWord>(p.begin() + 5, p.begin() + 10), (std::vector<SoundWord>{SP_JUMP, 2, 3, 0, 3}));
  // The counter, label and jump take 3 + 2 + 5 words, so the call starts at word 10 and its
  // argument count is two words further on.
  EXPECT_EQ(p[10], SP_CALL);
  EXPECT_EQ(p[12], 2);
  EXPECT_EQ(p.back(), SP_END);
  EXPECT_EQ(p.size(), 3u + 2 + 5 + 5 + 1);
}

TEST_F(ProgramTest, TotalsFollowPausesOverlapsAndDoubling) {
  struct Case {
    std::vector<SoundItem> items;
    uint32_t frames;
    int outputRate = 11025;
  };
  // Expected totals are in output frames. In the fourth case 100 ms asks for 1102 frames but is
  // cut to B's 500, giving 1000 + 500 - 500. In the last, 1000 and 800 frames at 11025 Hz become
  // 2000 and 1600 at 22050 Hz.
  const Case cases[] = {
      {{{101, 0}, {102, 0}}, 1500},
      {{{101, 200}, {102, 0}}, 1500 + 2204},
      // 100 ms is 1102 frames, played once for both sounds.
      {{{106, -100}, {105, 0}}, 2000 + 1500 - 1102},
      // B has only 500 frames: the overlap takes all of B.
      {{{101, -100}, {102, 0}}, 1000},
      // Both doubled into a 22050 Hz output.
      {{{101, 0}, {103, 0}}, 2000 + 1600, 22050},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::vector<SoundWord> p = SoundProgramBuild(cases[i].items.data(), static_cast<int>(cases[i].items.size()), 11025);
    SoundFormat f = soundtest::Pcm(cases[i].outputRate, 16, 1);
    SoundPlayer* player = SoundPlayerCreate(&f);
    // The dry run alone yields the total, so no sample is attached and nothing has been played:
    // the frames left are the whole program. The words in p stay alive until the player is
    // released.
    EXPECT_EQ(player->SetProgram(p.data()), 1);
    uint32_t left = 0;
    player->GetSizes(nullptr, nullptr, &left);
    EXPECT_EQ(left, cases[i].frames) << "case " << i;
    player->Release();
  }
}

TEST_F(ProgramTest, AHeaderErrorRewindsAndFails) {
  // The good sound comes first, so the error turns up only after one play command has been passed.
  const SoundItem items[] = {{101, 0}, {104, 0}};
  std::vector<SoundWord> p = SoundProgramBuild(items, 2, 11025);
  SoundPlayer* player = SoundPlayerCreate(nullptr);
  EXPECT_EQ(player->SetProgram(p.data()), 0);
  player->Release();
}

TEST_F(ProgramTest, ResourcesAndSilencePlayInOrderAndTheEndDrains) {
  int ended = 0;
  std::vector<int16_t> out = PlayCaptured({{101, 100}, {102, 0}}, &ended);
  auto runs = Runs(out);
  // Leading device silence may come before the first write; the sound itself
  // is 1000 x A, 1102 x silence, 500 x B, then silence to the end.
  size_t i = 0;
  while (i < runs.size() && runs[i].first == 0) ++i;
  // Guards the indexing below: a short capture fails here instead of reading past the runs.
  ASSERT_GE(runs.size(), i + 3);
  EXPECT_EQ(runs[i].first, 1000);
  EXPECT_EQ(runs[i].second, 1000u);
  EXPECT_EQ(runs[i + 1].first, 0);
  EXPECT_EQ(runs[i + 1].second, 1102u);
  EXPECT_EQ(runs[i + 2].first, 2000);
  EXPECT_EQ(runs[i + 2].second, 500u);
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(SoundProgramLiveCount(), 0);
}

TEST_F(ProgramTest, AnOverlapMixesTheTailWithTheHead) {
  // 20 ms of overlap: 220 frames of A + B.
  std::vector<int16_t> out = PlayCaptured({{101, -20}, {102, 0}});
  auto runs = Runs(out);
  size_t i = 0;
  while (i < runs.size() && runs[i].first == 0) ++i;
  // 20 ms at 11.025 frames per ms is cut to 220 frames. A plays 1000 - 220 = 780 alone, then 1000
  // + 2000 = 3000 sounds for 220, then B's other 280.
  ASSERT_GE(runs.size(), i + 3);
  EXPECT_EQ(runs[i], (std::pair<int16_t, size_t>{1000, 780}));
  EXPECT_EQ(runs[i + 1], (std::pair<int16_t, size_t>{3000, 220}));
  EXPECT_EQ(runs[i + 2], (std::pair<int16_t, size_t>{2000, 280}));
}

TEST_F(ProgramTest, ACounterLoopPlaysTheResourceThreeTimes) {
  // The 10 ms pause after the sound separates the repeats. Without it the three plays would merge
  // into one run of 1500 equal frames and count as one.
  std::vector<int16_t> out = PlayCaptured({{kSoundItemCounter, SoundCounterParameter(0, 3)},
                                           {kSoundItemLabel, 0},
                                           {102, 10},
                                           {kSoundItemJump, SoundJumpParameter(0, 0, 0, 3)}});
  size_t plays = 0, frames = 0;
  for (auto& [v, n] : Runs(out)) {
    if (v == 2000) {
      ++plays;
      frames += n;
    }
  }
  EXPECT_EQ(plays, 3u);
  EXPECT_EQ(frames, 1500u);
}

TEST_F(ProgramTest, AnEndlessLoopWithoutSoundEndsInsteadOfHanging) {
  int ended = 0;
  // The sound ahead of the loop is needed, as a program with nothing playable makes no sample. The
  // loop itself yields no frames, so the player has to give up on it rather than look for data for
  // ever.
  PlayCaptured({{101, 0}, {kSoundItemLabel, 1}, {kSoundItemJump, SoundJumpParameter(1, 0, 0, 0)}}, &ended);
  EXPECT_EQ(ended, 1);
}

TEST_F(ProgramTest, ReplacingTheResourceOfAPausedSampleKeepsItPausedInPlace) {
  ASSERT_EQ(Make(4, soundtest::Pcm(11025, 16, 1)), kMixInitOk);
  std::vector<uint8_t> buffer(4096);
  SoundSample* s = SoundPlayResourceStream(mixer_, 101, buffer.data(), 4096, nullptr, nullptr);
  ASSERT_NE(s, nullptr);
  s->Play();
  Run(30);
  s->Pause();
  // Read after the pause, when the position no longer moves, so the comparison after the
  // replacement can be exact.
  const uint32_t before = s->GetPosition();
  EXPECT_EQ(SoundReplaceResource(s, 102), 1);
  EXPECT_TRUE(s->FlagWord() & kSndFlagPaused);
  EXPECT_EQ(s->GetPosition(), before);
  EXPECT_EQ(SoundReplaceResource(nullptr, 2), 0);
  s->Stop();
  s->Release();
}

// ---- resources played as static samples through one-item programs ----

TEST_F(ProgramTest, AStaticResourceSampleIsFilledAgainWhenItGetsAChannelBack) {
  ASSERT_EQ(Make(4, soundtest::Pcm(11025, 16, 1), true), kMixInitOk);
  soundtest::Ended ended;
  SoundSample* s = SoundPlayResource(mixer_, 106, soundtest::OnEndCount, &ended);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(SoundResourceOf(s), 106);
  s->SetVolume(127);
  // Looping keeps the sound going beyond its 2000 frames, about 181 ms, so it is still due when
  // the channel comes back.
  s->PlayLooped();
  Run(100);
  // Losing the channel gives the buffer back; the new one must hold the
  // sound again, not silence.
  s->Virtualize();
  Run(100);
  s->Devirtualize();
  Run(300);
  s->Stop();
  EXPECT_EQ(ended.calls, 1);
  EXPECT_EQ(SoundResourceOf(s), 0);  // ended: the program is gone
  s->Release();
  std::vector<uint8_t> raw = FinishCapture();
  // Also keeps the start offset below from wrapping under zero, as it takes 4410 bytes off an
  // unsigned size.
  ASSERT_GE(raw.size(), 2u * 5000);
  // The last 200 ms: after the channel came back, all of it the sound.
  size_t heard = 0, frames = 0;
  for (size_t at = raw.size() - 2 * 2205; at + 1 < raw.size(); at += 2, ++frames)
    heard += Get16(raw, at) == 600 ? 1 : 0;
  EXPECT_EQ(heard, frames);
}

TEST_F(ProgramTest, AResourceSampleItsOwnerLetGoOfIsSweptWithoutItsEnd) {
  ASSERT_EQ(Make(4, soundtest::Pcm(11025, 16, 1)), kMixInitOk);
  soundtest::Ended ended;
  SoundSample* looped = SoundPlayResource(mixer_, 101, soundtest::OnEndCount, &ended);
  SoundSample* kept = SoundPlayResource(mixer_, 102, soundtest::OnEndCount, &ended);
  ASSERT_NE(looped, nullptr);
  ASSERT_NE(kept, nullptr);
  looped->PlayLooped();
  Run(50);
  SoundPlayDisown(looped);
  looped->Release();  // still playing: only the player holds it now
  // Releasing the disowned sample does not drop its record; that waits for the sweep. The sweep
  // must then take this one and leave the sample whose owner still holds it.
  EXPECT_EQ(SoundProgramLiveCount(), 2);
  SoundPlaySweep();
  EXPECT_EQ(SoundProgramLiveCount(), 1);
  EXPECT_EQ(SoundResourceOf(kept), 102);
  EXPECT_EQ(ended.calls, 0);
  kept->Release();
  // The owner's release came without a disown, so this record is still kept and detaching the
  // mixer is what drops it.
  SoundPlayDetachMixer(mixer_);
  EXPECT_EQ(SoundProgramLiveCount(), 0);
}

// Samples end on one thread (as on the mixing thread: the mixer's lock held,
// then the records') while the frame's sweep runs on another: both take the
// two locks in one order, so neither waits for the other for ever.
TEST_F(ProgramTest, SamplesEndingWhileAnotherThreadSweepsNeverDeadlock) {
  ASSERT_EQ(Make(8, soundtest::Pcm(11025, 16, 1)), kMixInitOk);
  soundtest::Ended ended;
  constexpr int kRounds = 20, kSamples = 30;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<SoundSample*> samples;
    for (int i = 0; i < kSamples; ++i) {
      SoundSample* s = SoundPlayResource(mixer_, 101, soundtest::OnEndCount, &ended);
      // A fatal failure returns from the test, which is harmless here because this round's thread
      // has not been started yet.
      ASSERT_NE(s, nullptr);
      s->PlayLooped();
      samples.push_back(s);
    }
    std::atomic<bool> done{false};
    std::thread ender([&] {
      // The test still holds a reference to each sample, so the pointers stay valid while both
      // threads work; they are released only after the join.
      for (SoundSample* s : samples) s->Stop();
      done = true;
    });
    while (!done) SoundPlaySweep();
    ender.join();
    for (SoundSample* s : samples) s->Release();
  }
  // 20 rounds of 30 samples give 600 ends: the sweep must neither swallow an end nor cause a
  // second one, since no sample here was disowned.
  EXPECT_EQ(ended.calls, kRounds * kSamples);
  EXPECT_EQ(SoundProgramLiveCount(), 0);
}

TEST_F(ProgramTest, AResourceThatIsMissingOrNoSoundMakesNoStaticSample) {
  ASSERT_EQ(Make(4, soundtest::Pcm(11025, 16, 1)), kMixInitOk);
  // 99 is not in the file, 104 has no wave header, and 70000 does not fit the 16-bit item code:
  // cut to 16 bits it would be 4464.
  for (int32_t id : {99, 104, 0, 70000}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(SoundPlayResource(mixer_, id, nullptr, nullptr), nullptr);
  }
  EXPECT_EQ(SoundPlayResource(nullptr, 101, nullptr, nullptr), nullptr);
  // The failed attempts must leave no record behind either.
  EXPECT_EQ(SoundProgramLiveCount(), 0);
}

TEST_F(ProgramTest, NothingPlayableMakesNoSample) {
  ASSERT_EQ(Make(4, soundtest::Pcm(11025, 16, 1)), kMixInitOk);
  std::vector<uint8_t> buffer(4096);
  // A label is a valid command but gives no frames, so the program's total is zero.
  const SoundItem labels[] = {{kSoundItemLabel, 0}};
  EXPECT_EQ(SoundPlayItems(mixer_, labels, 1, buffer.data(), 4096, nullptr, nullptr), nullptr);
  const SoundItem missing[] = {{99, 0}};
  EXPECT_EQ(SoundPlayItems(mixer_, missing, 1, buffer.data(), 4096, nullptr, nullptr), nullptr);
  EXPECT_EQ(SoundProgramLiveCount(), 0);
}

}  // namespace
