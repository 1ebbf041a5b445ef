/*
 * Exercises the sound module from the outside: WAV parsing and writing on byte arrays in memory,
 * then sample tables, effect voices, speech and music on files written for each test. The fixture
 * gives each test an empty working directory with a SAMPLES folder and restores the module's
 * global switches and volumes afterwards. A device test writes its WAV files and, where it needs
 * one, SFX.DSC, and only then calls SoundInit. Results are read back through the platform buffer
 * calls as volume, pan, frequency and cursor values.
 */
#include "0sound/0sound.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "0error/0error_testing.h"
#include "0file/0file.h"
#include "platform/internal.h"

namespace fs = std::filesystem;

namespace {

// Square wave of constant loudness. An odd period splits unevenly: with 25, the integer half is
// 12, so 12 samples are high and 13 low.
std::vector<int16_t> Tone(int frames, int period) {
  std::vector<int16_t> s(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) s[size_t(i)] = int16_t((i % period) < period / 2 ? 8000 : -8000);
  return s;
}

// The length is passed apart from the body so that a chunk can claim a size it does not have, and
// so that a pad byte can be in the body without being counted. The id must have at least four
// characters.
void Append(std::vector<uint8_t>& v, const char* id, std::vector<uint8_t> body, uint32_t length) {
  v.insert(v.end(), id, id + 4);
  // Chunk lengths are little-endian: 800 is written as 20 03 00 00 in hex.
  for (int i = 0; i < 4; ++i) v.push_back(uint8_t(length >> (8 * i)));
  v.insert(v.end(), body.begin(), body.end());
}

// RIFF WAVE built chunk by chunk; the RIFF size is fixed up at the end.
std::vector<uint8_t> Riff(const std::vector<uint8_t>& chunks) {
  std::vector<uint8_t> v = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  v.insert(v.end(), chunks.begin(), chunks.end());
  // The RIFF size leaves out the id and the size field itself. One 16-byte "fmt " and one 8-byte
  // "data" chunk make 12 + 24 + 16 = 52 bytes, so 44 is stored.
  const uint32_t n = uint32_t(v.size() - 8);
  for (int i = 0; i < 4; ++i) v[size_t(4 + i)] = uint8_t(n >> (8 * i));
  return v;
}

// Little-endian fields in order: PCM tag 1, one channel, 0x2B11 = 11025 samples a second, 0x5622 =
// 22050 bytes a second, 2 bytes per frame, 16 bits per sample.
std::vector<uint8_t> Fmt16Mono() {
  return {1, 0, 1, 0, 0x11, 0x2B, 0, 0, 0x22, 0x56, 0, 0, 2, 0, 16, 0};
}

class ZfkSound : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's
    // directories.
    dir_ = fs::temp_directory_path() / ("zfk_sound_" + std::to_string(getpid()));
    // A run that died before TearDown may have left files behind under the same id.
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "SAMPLES");
    old_ = fs::current_path();
    fs::current_path(dir_);
    SetSearchPath("");
    unsetenv("PLATFORM_SOUND_DEVICE");
    platform::internal::ResetForTests();
  }
  void TearDown() override {
    // Buffers go first, then the switches and volumes return to their full settings. These are
    // global to the process, so a value left behind would change the volumes the next test
    // expects.
    SoundRelease();
    SoundSetMute(0);
    SoundSetReverseStereo(0);
    SoundSetEffectsOn(1);
    SoundSetSpeechOn(1);
    SoundSetMusicOn(1);
    SoundSetEffectsVolume(256);
    SoundSetSpeechVolume(256);
    SoundSetMusicVolume(256);
    unsetenv("PLATFORM_SOUND_DEVICE");
    platform::internal::ResetForTests();
    // Leave the directory before deleting it; otherwise the next SetUp would ask for a current
    // path that no longer exists.
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before SoundInit can read it.
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream(dir_ / "SAMPLES" / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  void Script(const std::string& text) { std::ofstream(dir_ / "SAMPLES" / "SFX.DSC") << text; }
  fs::path dir_, old_;
};

// Table-driven: each case is either accepted with the same eight sample bytes or refused with the
// exact fault text.
TEST(ZfkWav, Walks) {
  const std::vector<uint8_t> samples = {1, 0, 2, 0, 3, 0, 4, 0};
  std::vector<uint8_t> odd;  // a 3-byte chunk and its pad byte before "fmt "
  Append(odd, "LIST", {'a', 'b', 'c', 0}, 3);
  Append(odd, "fmt ", Fmt16Mono(), 16);
  Append(odd, "data", samples, 8);
  std::vector<uint8_t> good;
  Append(good, "fmt ", Fmt16Mono(), 16);
  Append(good, "data", samples, 8);
  std::vector<uint8_t> longChunk;
  Append(longChunk, "fmt ", Fmt16Mono(), 16);
  // Claims 800 bytes where only 8 follow.
  Append(longChunk, "data", samples, 800);
  std::vector<uint8_t> adpcm = Fmt16Mono();
  // Changes only the low byte of the format tag, from 1 to 2; the rest of the chunk stays valid,
  // so the tag alone must cause the refusal.
  adpcm[0] = 2;
  std::vector<uint8_t> notPcm;
  Append(notPcm, "fmt ", adpcm, 16);
  Append(notPcm, "data", samples, 8);
  std::vector<uint8_t> noData;
  Append(noData, "fmt ", Fmt16Mono(), 16);
  std::vector<uint8_t> cut = Riff(good);
  // The headers stay as they were, so the data chunk still promises 8 bytes while 4 remain.
  cut.resize(cut.size() - 4);

  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* fault;  // null: accepted
  } cases[] = {
      {"plain", Riff(good), nullptr},
      {"odd chunk padded", Riff(odd), nullptr},
      {"chunk longer than the file", Riff(longChunk), "a chunk runs past the end of the file"},
      {"cut file", cut, "a chunk runs past the end of the file"},
      {"not PCM", Riff(notPcm), "not PCM"},
      {"no data", Riff(noData), "no \"data\" chunk"},
      {"not RIFF", {'R', 'I', 'F', 'X', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}, "not a RIFF WAVE file"},
      {"empty", {}, "not a RIFF WAVE file"},
  };
  for (const auto& c : cases) {
    WavInfo info;
    std::string fault;
    const bool ok = WavParse(c.bytes.data(), c.bytes.size(), &info, &fault);
    if (!c.fault) {
      ASSERT_TRUE(ok) << c.name << ": " << fault;
      EXPECT_EQ(info.dataSize, 8u) << c.name;
      // The offset counts from the start of the file: 12 + 24 + 8 = 44 for the plain case, and 12
      // more, 56, when the padded LIST chunk comes first.
      EXPECT_EQ(0, std::memcmp(c.bytes.data() + info.dataOffset, samples.data(), 8)) << c.name;
      EXPECT_EQ(info.format.samplesPerSec, 11025u);
    } else {
      EXPECT_FALSE(ok) << c.name;
      EXPECT_EQ(fault, c.fault) << c.name;
    }
  }
}

TEST(ZfkWav, WriterRoundTrips) {
  for (uint16_t channels : {1, 2}) {
    // Six values divide evenly into mono or stereo frames and include both ends of the 16-bit
    // range, where a sign or clipping error would show.
    const std::vector<int16_t> s = {0, 1, -1, 32767, -32768, 1234};
    const std::vector<uint8_t> bytes = WavBytes(22050, channels, s);
    WavInfo info;
    std::string fault;
    ASSERT_TRUE(WavParse(bytes.data(), bytes.size(), &info, &fault)) << fault;
    EXPECT_EQ(info.format.channels, channels);
    EXPECT_EQ(info.format.samplesPerSec, 22050u);
    ASSERT_EQ(info.dataSize, s.size() * 2);
    EXPECT_EQ(0, std::memcmp(bytes.data() + info.dataOffset, s.data(), info.dataSize));
    // The same input must give identical bytes on a second call.
    EXPECT_EQ(WavBytes(22050, channels, s), bytes);
  }
}

TEST(ZfkSoundVolume, Table) {
  // Each halving of the level costs about 1000: 128 gives -999, 64 gives -1999, and 1, eight
  // halvings down, gives -7999. Level 0 has no logarithm and sits at the floor of -10000.
  const std::pair<int, int> cases[] = {{0, -10000}, {1, -7999}, {64, -1999}, {128, -999}, {255, -5}, {256, 0}};
  for (auto [level, att] : cases) EXPECT_EQ(SoundVolumeTable(level), att) << level;
}

TEST_F(ZfkSound, NoDeviceIsOneBoxAndSilence) {
  // The variable is set before the platform reset, and both come before SoundInit, because the
  // fixture has already reset the platform without it.
  setenv("PLATFORM_SOUND_DEVICE", "none", 1);
  platform::internal::ResetForTests();
  Write("TONE.WAV", WavBytes(11025, 1, Tone(1000, 25)));
  Script("DefineSound(0, \"TONE\");\n");
  SoundInit();
  EXPECT_EQ(SoundLastBox(), "No Sounddriver available");
  EXPECT_FALSE(SoundWorking());
  // Entry 0 is defined and its file is good, so only the lack of a device can leave it empty.
  EXPECT_EQ(SoundTableGet(0), nullptr);
  SfxVoice v;
  v.index = 0;
  EXPECT_FALSE(SfxResolveVoices(&v, 1));
  MusicBuffer m;
  std::strcpy(m.name, "TONE");
  SoundBufferLoad(&m);
  EXPECT_EQ(m.buffer, nullptr);
  EXPECT_EQ(SoundBufferPosition(&m), 0u);
  SpeechSample s;
  std::strcpy(s.name, "TONE");
  // Speech still loads without a device. Playing it makes no sound, and polling reports at once
  // that it is over, so a caller waiting for the end of the speech is not held up.
  ASSERT_TRUE(SpeechLoad(&s));
  SpeechPlay(&s, 256);
  EXPECT_FALSE(SpeechPoll(&s, 256));
  SpeechFree(&s);
}

TEST_F(ZfkSound, TableLoadsNamedSamplesAndSilencesDamagedOnes) {
  Write("TONE.WAV", WavBytes(11025, 1, Tone(1000, 25)));
  std::vector<uint8_t> cut = WavBytes(11025, 1, Tone(1000, 25));
  // 1000 frames need 2000 bytes of samples, so at 100 bytes the header promises far more than the
  // file holds.
  cut.resize(100);
  Write("CUT.WAV", cut);
  // 149 is the highest index the script accepts; 150 is fatal in the next test. Entry 5 names a
  // file that does not exist, and neither bad entry may stop the good one from loading.
  Script("DefineSound(0, \"TONE\");\nDefineSound(149, \"CUT\");\nDefineSound(5, \"NONE\");\n"
         "DefineSFX(SFX_PLANE_ENGINE, 20000, 1, 0, 256, 256, LOOPING);\n");
  SoundInit();
  ASSERT_TRUE(SoundWorking());
  const SoundTableEntry* e = SoundTableGet(0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->dataSize, 2000u);
  EXPECT_STREQ(e->name, "TONE");
  EXPECT_EQ(SoundTableGet(149), nullptr);
  EXPECT_EQ(SoundTableGet(5), nullptr);
  EXPECT_EQ(SoundTableGet(-1), nullptr);
}

TEST_F(ZfkSound, ScriptIndexOutOfRangeNamesTheFile) {
  Script("DefineSound(150, \"TONE\");\n");
  // The catcher must exist before SoundInit, so that the fatal error arrives as an exception.
  FatalCatcher catcher;
  try {
    SoundInit();
    FAIL() << "no error";
  } catch (const FatalCaught& f) {
    EXPECT_NE(f.message.find("SAMPLES\\SFX.DSC"), std::string::npos) << f.message;
  }
}

TEST_F(ZfkSound, VoicesReleaseWhenSilentAndResumeWhereTimePutsThem) {
  Write("TONE.WAV", WavBytes(11025, 1, Tone(11025, 25)));  // one second
  Script("DefineSound(0, \"TONE\");\n");
  SoundInit();
  SfxVoice v;
  v.index = 0;
  v.flags = kVoiceLooping;
  v.currentVolume = 256;
  ASSERT_TRUE(SfxResolveVoices(&v, 1));
  // The last argument is the time in seconds, from which a newly started voice takes its place in
  // the sample.
  SfxApplyVoices(&v, 1, 0.0);
  ASSERT_NE(v.buffer, nullptr);
  EXPECT_TRUE(SfxVoicePlaying(&v));
  EXPECT_EQ(platform::SoundBufferVolume(v.buffer), 0);

  v.currentVolume = 0;  // too far to hear: the duplicate goes
  SfxApplyVoices(&v, 1, 0.5);
  EXPECT_EQ(v.buffer, nullptr);

  v.currentVolume = 128;
  SfxApplyVoices(&v, 1, 0.25);  // a quarter second in: 11025 x 2 / 4 bytes
  ASSERT_NE(v.buffer, nullptr);
  uint32_t play = 0, write = 0;
  platform::SoundBufferGetCursors(v.buffer, &play, &write);
  // 5512.5 is cut to 5512, which is even and so falls on the start of a 16-bit sample.
  EXPECT_EQ(play, 5512u);
  EXPECT_EQ(platform::SoundBufferVolume(v.buffer), -999);

  SoundSetMute(1);  // mute stops and releases effect voices
  SfxApplyVoices(&v, 1, 0.3);
  EXPECT_EQ(v.buffer, nullptr);
  SoundSetMute(0);

  v.pan = 256;  // right: the left channel is attenuated, reverse stereo swaps it
  v.pitch = 192;
  SfxApplyVoices(&v, 1, 0.0);
  ASSERT_NE(v.buffer, nullptr);
  EXPECT_EQ(platform::SoundBufferPan(v.buffer), 10000);
  // Pitch is a fraction of 256: 11025 x 192 / 256 = 8268.75, cut to 8268.
  EXPECT_EQ(platform::SoundBufferFrequency(v.buffer), 11025u * 192 / 256);
  SoundSetReverseStereo(1);
  SfxApplyVoices(&v, 1, 0.0);
  EXPECT_EQ(platform::SoundBufferPan(v.buffer), -10000);
  SfxReleaseVoices(&v, 1);
  EXPECT_EQ(v.buffer, nullptr);
}

TEST_F(ZfkSound, SpeechAndMusic) {
  Write("CALL.WAV", WavBytes(11025, 1, Tone(2205, 50)));
  Write("THEME.WAV", WavBytes(11025, 2, Tone(4410, 50)));
  // No script is written in this test, and sound must still come up working.
  SoundInit();
  ASSERT_TRUE(SoundWorking());
  SpeechSample s;
  std::strcpy(s.name, "CALL");
  ASSERT_TRUE(SpeechLoad(&s));
  // 2205 mono frames of 2 bytes.
  EXPECT_EQ(s.dataSize, 4410u);
  SoundSetSpeechVolume(128);
  SpeechPlay(&s, 256);
  ASSERT_NE(s.buffer, nullptr);
  // A call volume of 256 is full, so the speech setting of 128 alone decides the attenuation.
  EXPECT_EQ(platform::SoundBufferVolume(s.buffer), -999);
  SoundSetMute(1);  // speech is attenuated, not stopped
  // The poll both reports that the speech is still running and brings the mute to its buffer.
  EXPECT_TRUE(SpeechPoll(&s, 256));
  EXPECT_EQ(platform::SoundBufferVolume(s.buffer), -10000);
  SoundSetMute(0);
  SpeechFree(&s);
  EXPECT_EQ(s.buffer, nullptr);

  SpeechSample missing;
  std::strcpy(missing.name, "NOPE");
  EXPECT_FALSE(SpeechLoad(&missing));
  {
    // Polling a sample that never loaded is a fatal error, unlike the quiet failure of loading it.
    FatalCatcher catcher;
    EXPECT_THROW(SpeechPoll(&missing, 256), FatalCaught);
  }

  MusicBuffer m;
  std::strcpy(m.name, "THEME");
  SoundBufferLoad(&m);
  ASSERT_NE(m.buffer, nullptr);
  EXPECT_EQ(m.dataSize, 8820u);
  // 11025 frames x 2 channels x 2 bytes. The 4410 tone values are 2205 stereo frames, hence 8820
  // bytes.
  EXPECT_EQ(m.bytesPerSec, 44100u);
  SoundSetMusicVolume(64);
  SoundBufferPlay(&m);
  EXPECT_TRUE(platform::SoundBufferPlaying(m.buffer));
  EXPECT_EQ(platform::SoundBufferVolume(m.buffer), -1999);
  EXPECT_EQ(SoundBufferPosition(&m), 0u);
  SoundSetMusicOn(0);
  EXPECT_EQ(SoundBufferPosition(&m), 0u);
  SoundBufferStop(&m);
  EXPECT_FALSE(platform::SoundBufferPlaying(m.buffer));
  SoundBufferRelease(&m);
  EXPECT_EQ(m.buffer, nullptr);

  MusicBuffer none;
  std::strcpy(none.name, "NONE");
  SoundBufferLoad(&none);  // a missing file: no buffer, calls do nothing
  EXPECT_EQ(none.buffer, nullptr);
  SoundBufferPlay(&none);
}

}  // namespace
