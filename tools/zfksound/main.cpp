// zfksound: zfk's demo sounds and music, and their dumps.
//   zfksound demo <dir>         writes <dir>/SAMPLES/SFX.DSC with one effect
//                               per id, its WAVs (11025 Hz 16-bit mono tones,
//                               each id its own pitch, the engine 440 Hz) and
//                               <dir>/MUSIC/TRACK02..05.FLAC (tones of 3 s) and
//                               the menu music <dir>/SAMPLES/MENU02..05.WAV
//                               (tones of 1 s: 294, 370, 494, 587 Hz)
//   zfksound dump <file>        a WAV's or FLAC's format and sample checksum, or
//                               a definition script read and written back
//   zfksound speech <phrase source> <dir>
//                               the radio's phrase samples <dir>/SAMPLES/<keyword>.WAV
//                               of every DefinePhrase of the source: its text
//                               spoken by espeak-ng in one voice per keyword
//                               prefix (11025 Hz 16-bit mono), the beeps
//                               CN_BEEPS/CN_BEEPE as 120 ms tones of 1000 and
//                               1500 Hz, "," and "." as short silences; each
//                               file is read back and listed with its length
//   zfksound tone <wav> <hz> [<from s> <to s>]
//                               the level (0..32767) of that frequency in a WAV
//                               (or in that stretch of it), and the peak, to
//                               check captured sound
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>

#include "0cd/0cd.h"
#include "0sfx/0sfx.h"
#include "0sound/0sound.h"

namespace fs = std::filesystem;

namespace {

// The effects that loop; every other one plays once.
bool Looping(int id) {
  return id == SFX_AFTERBURNER_LOOP || id == SFX_PLANE_ENGINE || id == SFX_MISSILE_FLYING ||
         (id >= SFX_TANK_DRIVING && id <= SFX_HELICOPTER) || id == SFX_AMB_WIND;
}

double EffectHz(int id) { return id == SFX_PLANE_ENGINE ? 440.0 : 200.0 + 25.0 * id; }

std::vector<int16_t> Tone(uint32_t rate, uint16_t channels, double seconds, double hz, double amplitude) {
  const int frames = int(rate * seconds);
  std::vector<int16_t> s;
  s.reserve(size_t(frames) * channels);
  for (int i = 0; i < frames; ++i) {
    const int16_t v = int16_t(std::lround(amplitude * std::sin(2 * M_PI * hz * i / rate)));
    for (int c = 0; c < channels; ++c) s.push_back(v);
  }
  return s;
}

bool WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!out) std::fprintf(stderr, "zfksound: %s: cannot be written\n", path.string().c_str());
  return bool(out);
}

bool ReadFile(const char* path, std::vector<uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "zfksound: %s: cannot be read\n", path);
    return false;
  }
  bytes->assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

int Demo(const fs::path& dir) {
  fs::create_directories(dir / "SAMPLES");
  fs::create_directories(dir / "MUSIC");
  SfxDef defs[kSfxDefs];
  std::vector<std::string> names(kSoundTableSize);
  std::vector<const char*> namePtrs(kSoundTableSize, nullptr);
  for (int id = 0; id <= SFX_MULTI_GLADMELDING; ++id) {
    char name[16];
    std::snprintf(name, sizeof name, "SFX%02d", id);
    names[size_t(id)] = name;
    namePtrs[size_t(id)] = names[size_t(id)].c_str();
    const double seconds = Looping(id) ? 1.0 : 0.5;
    if (!WriteFile(dir / "SAMPLES" / (names[size_t(id)] + ".WAV"),
                   WavBytes(11025, 1, Tone(11025, 1, seconds, EffectHz(id), 8000))))
      return 1;
    SfxDef& d = defs[id];
    d.defined = 1;
    d.range = 20000;
    d.voiceCount = 1;
    d.voices[0].index = id;
    d.voices[0].pitch = 256;
    d.voices[0].volume = 256;
    d.voices[0].flags = Looping(id) ? kVoiceLooping : 0;
    // The jet engine is heard from inside (voice 0) or from outside (voice 1),
    // one sample for both here.
    if (id == SFX_PLANE_ENGINE) {
      d.voiceCount = 2;
      d.voices[1] = d.voices[0];
    }
  }
  const std::string text = SfxScriptText(defs, namePtrs.data(), kSoundTableSize);
  // The writer's text must read back to the same table.
  SfxReadDefinitions("SAMPLES\\SFX.DSC", text);
  for (int id = 0; id < kSfxDefs; ++id)
    if (bool(SfxGetDef(id)) != bool(defs[id].defined)) {
      std::fprintf(stderr, "zfksound: effect %d does not read back\n", id);
      return 1;
    }
  if (!WriteFile(dir / "SAMPLES" / "SFX.DSC", std::vector<uint8_t>(text.begin(), text.end()))) return 1;
  // The menu music: four parts of a second, each its own pitch, so that a
  // capture shows which part played when.
  const double menuHz[] = {294, 370, 494, 587};
  for (int n = 2; n <= 5; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "MENU%02d.WAV", n);
    if (!WriteFile(dir / "SAMPLES" / name, WavBytes(11025, 1, Tone(11025, 1, 1.0, menuHz[n - 2], 10000)))) return 1;
  }
  const double trackHz[] = {262, 330, 392, 523};
  for (int n = 2; n <= 5; ++n) {
    CdPcm pcm;
    pcm.rate = 11025;
    pcm.channels = 2;
    pcm.samples = Tone(11025, 2, 3.0, trackHz[n - 2], 12000);
    char name[32];
    std::snprintf(name, sizeof name, "TRACK%02d.FLAC", n);
    if (!WriteFile(dir / "MUSIC" / name, FlacEncode(pcm))) return 1;
  }
  return 0;
}

uint32_t Checksum(const int16_t* s, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; ++i) h = (h ^ uint16_t(s[i])) * 16777619u;
  return h;
}

bool HasSuffix(std::string name, const char* suffix) {
  for (char& c : name) c = char(std::toupper(uint8_t(c)));
  return name.size() >= std::strlen(suffix) && name.compare(name.size() - std::strlen(suffix), std::string::npos, suffix) == 0;
}

int Dump(const char* path) {
  std::vector<uint8_t> bytes;
  if (!ReadFile(path, &bytes)) return 1;
  std::string fault;
  if (HasSuffix(path, ".FLAC")) {
    CdPcm pcm;
    if (!FlacDecode(bytes, &pcm, &fault)) {
      std::fprintf(stderr, "zfksound: %s: %s\n", path, fault.c_str());
      return 1;
    }
    std::printf("flac %u Hz %u channels 16 bits %zu frames checksum %08x\n", pcm.rate, pcm.channels,
                pcm.samples.size() / pcm.channels, Checksum(pcm.samples.data(), pcm.samples.size()));
    return 0;
  }
  if (HasSuffix(path, ".DSC")) {
    SfxReadDefinitions(path, std::string(bytes.begin(), bytes.end()));
    SfxDef defs[kSfxDefs];
    for (int id = 0; id < kSfxDefs; ++id)
      if (const SfxDef* d = SfxGetDef(id)) defs[id] = *d;
    std::fputs(SfxScriptText(defs, nullptr, 0).c_str(), stdout);
    return 0;
  }
  WavInfo info;
  if (!WavParse(bytes.data(), bytes.size(), &info, &fault)) {
    std::fprintf(stderr, "zfksound: %s: %s\n", path, fault.c_str());
    return 1;
  }
  const auto* s = reinterpret_cast<const int16_t*>(bytes.data() + info.dataOffset);
  std::printf("wav %u Hz %u channels %u bits %u frames checksum %08x\n", info.format.samplesPerSec,
              info.format.channels, info.format.bitsPerSample, info.dataSize / info.format.blockAlign,
              info.format.bitsPerSample == 16 ? Checksum(s, info.dataSize / 2) : 0u);
  return 0;
}

// The amplitude of one frequency in the first channel (Goertzel), and the peak.
int Tone(const char* path, double hz, double from, double to) {
  std::vector<uint8_t> bytes;
  if (!ReadFile(path, &bytes)) return 1;
  WavInfo info;
  std::string fault;
  if (!WavParse(bytes.data(), bytes.size(), &info, &fault) || info.format.bitsPerSample != 16) {
    std::fprintf(stderr, "zfksound: %s: %s\n", path, fault.empty() ? "not 16-bit" : fault.c_str());
    return 1;
  }
  std::vector<int16_t> s(info.dataSize / 2);
  std::memcpy(s.data(), bytes.data() + info.dataOffset, s.size() * 2);
  const size_t all = s.size() / info.format.channels;
  const size_t first = std::min(all, size_t(std::max(0.0, from) * info.format.samplesPerSec));
  const size_t end = to > 0 ? std::min(all, size_t(to * info.format.samplesPerSec)) : all;
  const size_t frames = end > first ? end - first : 0;
  s.erase(s.begin(), s.begin() + long(first * info.format.channels));
  const double w = 2 * M_PI * hz / info.format.samplesPerSec;
  double re = 0, im = 0;
  int peak = 0;
  for (size_t i = 0; i < frames; ++i) {
    const double v = s[i * info.format.channels];
    re += v * std::cos(w * double(i));
    im += v * std::sin(w * double(i));
    peak = std::max(peak, std::abs(int(s[i * info.format.channels])));
  }
  const double level = frames ? 2 * std::sqrt(re * re + im * im) / double(frames) : 0;
  std::printf("level %.0f peak %d frames %zu\n", level, peak, frames);
  return 0;
}

}  // namespace

// The voices of the radio: the player, the three wingmen, the AWACS, the
// tower and the cockpit, each its own espeak-ng voice and pitch.
struct Voice {
  const char* prefix;
  const char* voice;
  int pitch;
};
constexpr Voice kVoices[] = {{"P_", "en-us", 45}, {"W1_", "en-gb", 35}, {"W2_", "en-us", 65},
                             {"W3_", "en-gb-scotland", 50}, {"A_", "en-us", 80}, {"T_", "en-gb", 55},
                             {"C_", "en-us", 70}};

bool Speak(const std::string& text, const Voice& v, std::vector<int16_t>* out) {
  const std::string wav = "zfksound_" + std::to_string(getpid()) + ".wav";
  std::string quoted;
  for (char c : text)
    if (std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '\'' || c == '!') quoted += c == '\'' ? ' ' : c;
  const std::string command = std::string("espeak-ng -s 175 -v ") + v.voice + " -p " + std::to_string(v.pitch) +
                              " -w " + wav + " \"" + quoted + "\"";
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "zfksound: espeak-ng could not speak \"%s\"\n", text.c_str());
    return false;
  }
  std::vector<uint8_t> bytes;
  const bool read = ReadFile(wav.c_str(), &bytes);
  std::remove(wav.c_str());
  WavInfo info;
  std::string fault;
  if (!read || !WavParse(bytes.data(), bytes.size(), &info, &fault) || info.format.bitsPerSample != 16 ||
      info.format.channels != 1) {
    std::fprintf(stderr, "zfksound: espeak-ng gave no 16-bit mono WAVE for \"%s\"\n", text.c_str());
    return false;
  }
  const auto* in = reinterpret_cast<const int16_t*>(bytes.data() + info.dataOffset);
  const size_t frames = info.dataSize / 2;
  // Down to 11025 Hz by averaging (espeak-ng speaks at 22050 Hz).
  const size_t step = info.format.samplesPerSec == 22050 ? 2 : 1;
  std::vector<int16_t> pcm;
  for (size_t i = 0; i + step <= frames; i += step) {
    int32_t sum = 0;
    for (size_t k = 0; k < step; ++k) sum += in[i + k];
    pcm.push_back(int16_t(sum / int32_t(step)));
  }
  size_t a = 0, b = pcm.size();
  while (a < b && std::abs(pcm[a]) < 300) ++a;
  while (b > a && std::abs(pcm[b - 1]) < 300) --b;
  out->assign(pcm.begin() + long(a), pcm.begin() + long(b));
  return true;
}

int Speech(const char* source, const fs::path& dir) {
  std::ifstream in(source);
  if (!in) {
    std::fprintf(stderr, "zfksound: %s: cannot be read\n", source);
    return 1;
  }
  fs::create_directories(dir / "SAMPLES");
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    const size_t at = line.find("DefinePhrase(\"");
    if (at == std::string::npos || line.compare(0, 2, "//") == 0) continue;
    const size_t k0 = at + 14, k1 = line.find('"', k0);
    const size_t t0 = k1 == std::string::npos ? k1 : line.find('"', k1 + 1);
    const size_t t1 = t0 == std::string::npos ? t0 : line.find('"', t0 + 1);
    if (t1 == std::string::npos) {
      std::fprintf(stderr, "zfksound: %s: a DefinePhrase without its texts: %s\n", source, line.c_str());
      return 1;
    }
    const std::string keyword = line.substr(k0, k1 - k0), text = line.substr(t0 + 1, t1 - t0 - 1);
    if (keyword.empty() || keyword == " ") continue;  // the separator is never spoken
    std::vector<int16_t> pcm;
    if (keyword == "CN_BEEPS" || keyword == "CN_BEEPE") {
      pcm = Tone(11025, 1, 0.12, keyword == "CN_BEEPS" ? 1000.0 : 1500.0, 8000);
    } else if (keyword == "," || keyword == ".") {
      pcm.assign(keyword == "," ? 1100 : 2200, 0);  // 0.1 s and 0.2 s
    } else {
      const Voice* voice = &kVoices[0];
      for (const Voice& v : kVoices)
        if (keyword.compare(0, std::strlen(v.prefix), v.prefix) == 0) voice = &v;
      if (!Speak(text.empty() ? keyword : text, *voice, &pcm)) return 1;
      if (pcm.empty()) pcm.assign(110, 0);
    }
    const fs::path path = dir / "SAMPLES" / (keyword + ".WAV");
    if (!WriteFile(path, WavBytes(11025, 1, pcm))) return 1;
    std::vector<uint8_t> back;
    WavInfo info;
    std::string fault;
    if (!ReadFile(path.string().c_str(), &back) || !WavParse(back.data(), back.size(), &info, &fault) ||
        info.dataSize != pcm.size() * 2) {
      std::fprintf(stderr, "zfksound: %s: does not read back: %s\n", path.string().c_str(), fault.c_str());
      return 1;
    }
    std::printf("%s %u\n", keyword.c_str(), unsigned(info.dataSize));
    ++count;
  }
  std::printf("%d phrase samples\n", count);
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "demo") == 0) return Demo(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "speech") == 0) return Speech(argv[2], argv[3]);
  if ((argc == 4 || argc == 6) && std::strcmp(argv[1], "tone") == 0)
    return Tone(argv[2], std::atof(argv[3]), argc == 6 ? std::atof(argv[4]) : 0, argc == 6 ? std::atof(argv[5]) : 0);
  std::fprintf(stderr, "usage: zfksound demo <dir> | dump <file> | speech <phrases> <dir> | tone <wav> <hz> [<from s> <to s>]\n");
  return 2;
}
