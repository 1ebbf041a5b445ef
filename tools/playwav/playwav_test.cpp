// Runs playwav headless and checks the captured mix against the file's samples
// at the volume and pan given.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/wait.h>

#include <gtest/gtest.h>

namespace {

// An unreadable file comes back as an empty vector, so a missing capture fails the test's size
// check instead of being read.
std::vector<uint8_t> ReadFile(const std::string& name) {
  std::vector<uint8_t> data;
  if (std::FILE* f = std::fopen(name.c_str(), "rb")) {
    uint8_t chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.insert(data.end(), chunk, chunk + n);
    std::fclose(f);
  }
  return data;
}

void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v);
  Put16(b, v >> 16);
}
int16_t Get16(const std::vector<uint8_t>& v, size_t at) {
  return static_cast<int16_t>(static_cast<uint16_t>(v[at] | (v[at + 1] << 8)));
}

// Runs playwav in a shell with the null backend and a 10 ms clock step, and returns its output,
// stderr included, followed by "exit N". playwav prints nothing on success, so a good run gives
// exactly "exit 0".
std::string RunPlaywav(const std::string& wav, const std::string& capture, const std::string& args) {
  std::string command = "PLATFORM_BACKEND=null PLATFORM_CLOCK_STEP_MS=10 PLATFORM_SOUND_CAPTURE='" + capture +
                        "' '" PLAYWAV_PATH "' '" + wav + "' " + args + " 2>&1";
  std::string output;
  if (std::FILE* p = popen(command.c_str(), "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, p)) output += line;
    int status = pclose(p);
    output += "exit " + std::to_string(WEXITSTATUS(status));
  }
  return output;
}

TEST(Playwav, CaptureHoldsTheSamplesAtTheVolumeAndPanGiven) {
  const std::string dir = ::testing::TempDir();
  const std::string wav = dir + "playwav_tone.wav";
  const std::string capture = dir + "playwav_capture.wav";
  // A capture left by an earlier run must not pass for this run's.
  std::remove(capture.c_str());

  std::vector<int16_t> samples(2205);  // 100 ms, 22,050 Hz mono
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<int16_t>(12000 * std::sin(2 * 3.14159265 * 440 * i / 22050.0));
  std::vector<uint8_t> file = {'R', 'I', 'F', 'F'};
  // The RIFF size leaves out the first 8 bytes of the file: 4 for "WAVE", 24 for the format chunk
  // and 8 for the data chunk's header make the 36.
  Put32(file, 36 + static_cast<uint32_t>(samples.size() * 2));
  for (char c : std::string("WAVEfmt ")) file.push_back(static_cast<uint8_t>(c));
  Put32(file, 16);
  // PCM, then one channel.
  Put16(file, 1);
  Put16(file, 1);
  Put32(file, 22050);
  // Bytes per second: 22,050 frames of 2 bytes.
  Put32(file, 44100);
  Put16(file, 2);
  Put16(file, 16);
  for (char c : std::string("data")) file.push_back(static_cast<uint8_t>(c));
  Put32(file, static_cast<uint32_t>(samples.size() * 2));
  for (int16_t s : samples) Put16(file, static_cast<uint16_t>(s));
  std::FILE* f = std::fopen(wav.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(file.data(), 1, file.size(), f);
  std::fclose(f);

  ASSERT_EQ(RunPlaywav(wav, capture, "-600 -300"), "exit 0");
  std::vector<uint8_t> out = ReadFile(capture);
  // A 44-byte header and 4 bytes per stereo frame, 8,864 bytes here. Get16 does not check its
  // index, so the loop below relies on this.
  ASSERT_GE(out.size(), 44u + samples.size() * 4);
  EXPECT_EQ(std::memcmp(out.data(), "RIFF", 4), 0);
  EXPECT_EQ(out[22], 2);  // stereo
  // The divisor is the 20 of amplitude decibels times 100 for hundredths: -600 gives a factor of
  // about 0.501, -900 about 0.355.
  const double left = std::pow(10.0, -600 / 2000.0);           // the left side is the near one
  const double right = std::pow(10.0, (-600 - 300) / 2000.0);  // 3 dB lower
  for (size_t i = 0; i < samples.size(); ++i) {
    ASSERT_NEAR(Get16(out, 44 + 4 * i), samples[i] * left, 1.0) << i;
    ASSERT_NEAR(Get16(out, 46 + 4 * i), samples[i] * right, 1.0) << i;
  }
  // Whatever was mixed after the tone must be silence.
  for (size_t at = 44 + samples.size() * 4; at + 1 < out.size(); at += 2) ASSERT_EQ(Get16(out, at), 0) << at;

  EXPECT_NE(RunPlaywav(dir + "no such file.wav", capture, ""), "exit 0");
  EXPECT_NE(RunPlaywav(wav, capture, "5"), "exit 0");  // a volume above full
  std::remove(wav.c_str());
  std::remove(capture.c_str());
}

}  // namespace
