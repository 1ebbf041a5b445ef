// radioplay: plays the transmissions of a radio log through the flight sound
// manager, the radio voice and the voice library, as a flight hears them, so
// that a voice pack can be heard without radio traffic.
//
//   radioplay <log> [play|replay|reset]...      (no command: play)
//
// play: the next transmission of the log; replay: the last one again; reset:
// back to the log's start. Run it in the simulator's data directory (the voice
// packs "vp*.res", "gensnds.res" with the microphone clicks). Headless, the
// sound goes to PLATFORM_SOUND_CAPTURE. For each transmission heard it prints
//   transmission <n> at <ms> voice <v> volume <vol>
//   item <resource> start <ms> length <ms> pause <ms>     one per fragment
// where "at" is the sound clock since the device opened and "start" counts
// from the transmission's start.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/flsndmgr.h"
#include "audio/radiovoice.h"
#include "audio/voicemgr.h"
#include "config/config.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "res/resacc.h"
#include "shell/gametime.h"
#include "shell/simhooks.h"
#include "sound/sample.h"
#include "sound/sndhdr.h"

namespace {

constexpr uint32_t kTickMs = 33;
// No transmission of the log lasts this long; a voice still heard then is
// reported rather than waited for.
constexpr uint32_t kLongestMs = 120000;

int Usage(const char* why) {
  std::fprintf(stderr, "radioplay: %s\nusage: radioplay <log> [play|replay|reset]...\n", why);
  return 2;
}

void Tick(FlightSoundManager* m) {
  platform::SleepMs(kTickMs);
  g_gameClock.time += kTickMs / 1000.0;
  SchedRunDue();
  m->Update();
}

// A fragment's length from its resource's sound header; 0 when it has none.
uint32_t LengthMs(int32_t id) {
  const auto rid = static_cast<uint32_t>(static_cast<uint16_t>(id));
  auto* image = static_cast<const uint8_t*>(ResLock(rid));
  if (!image) return 0;
  const uint8_t* data = nullptr;
  uint32_t bytes = 0, frames = 0;
  SoundFormat f;
  const int rc = SndCrackHeader(image, ResSize(rid), &data, &bytes, &frames, &f);
  ResUnlockById(rid);
  if (rc != kSndHeaderOk || f.framesPerSecond <= 0) return 0;
  return static_cast<uint32_t>(uint64_t{frames} * 1000 / static_cast<uint32_t>(f.framesPerSecond));
}

void Describe(RadioVoice* v, int n, uint32_t at) {
  int32_t volume = 0;
  if (SoundSample* s = v->Sample()) volume = s->GetVolume();
  std::printf("transmission %d at %u voice %d volume %d\n", n, at, v->Speaker(), volume);
  int64_t start = 0;
  for (const SoundItem& item : v->Items()) {
    if (item.code >= kSoundItemCall) continue;
    const uint32_t length = LengthMs(item.code);
    std::printf("item %d start %lld length %u pause %ld\n", item.code, static_cast<long long>(start), length,
                static_cast<long>(item.parameter));
    start += length + item.parameter;
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage("no radio log given");
  const std::string log = argv[1];
  std::vector<std::string> commands;
  for (int i = 2; i < argc; ++i) {
    const std::string c = argv[i];
    if (c != "play" && c != "replay" && c != "reset") return Usage(("unknown command \"" + c + "\"").c_str());
    commands.push_back(c);
  }
  if (commands.empty()) commands.push_back("play");
  if (std::FILE* f = platform::OpenFile(log.c_str(), "r")) {
    std::fclose(f);
  } else {
    std::fprintf(stderr, "radioplay: cannot read the radio log %s\n", log.c_str());
    return 1;
  }

  config_init();
  config_set_text("vlog", log.c_str(), kConfigLevelTyped);
  ResSystemInit();
  ResAddSearchPath("engpile");
  ResAddSearchPath("genpile");
  GameTimeReset();

  FlightSoundManager* m = nullptr;
  SoundManagerCreate(&m, 0);
  const uint32_t opened = platform::TimeMs();
  if (!m || !m->Init()) {
    std::fprintf(stderr, "radioplay: no sound device: nothing can be heard\n");
    if (m) m->Release();
    return 1;
  }
  VoiceDllLoad("eng");
  VoiceSetUp(m);
  // Logged calls name the aircraft: its vocabulary, as a flight loads it with
  // the player's aircraft.
  VoiceLoadSoundGroup(m, 15500);
  m->LoadSampleDictionary(15050);
  int rc = 0;
  if (VoicePackCount(m) == 0) {
    std::fprintf(stderr, "radioplay: no voice pack (vp*.res) in the current directory\n");
    rc = 1;
  }

  int heard = 0;
  for (size_t i = 0; rc == 0 && i < commands.size(); ++i) {
    const std::string& c = commands[i];
    if (c == "reset") {
      VoiceResetLog(m);
      std::printf("reset\n");
      continue;
    }
    if (c == "play")
      VoicePlayLog(m);
    else
      VoiceReplayLog(m);
    const float mhz = VoiceGetRadioFrequency(m);
    RadioVoice* v = VoiceTunedVoice(m);
    if (!v) {
      std::printf("%s: nothing to play\n", c.c_str());
      continue;
    }
    v->AddRef();
    Describe(v, ++heard, platform::TimeMs() - opened);
    uint32_t waited = 0;
    while (VoiceQueueLength(m, mhz) > 0 && waited < kLongestMs) {
      Tick(m);
      waited += kTickMs;
    }
    v->Release();
    if (waited >= kLongestMs) {
      std::fprintf(stderr, "radioplay: transmission %d still heard after %u s\n", heard, kLongestMs / 1000);
      rc = 1;
    }
  }
  // The closing click's tail and the mixer's last period.
  for (int i = 0; i < 20; ++i) Tick(m);

  VoiceTearDown(m);
  m->Release();
  FreeVoiceDll();
  SchedFree();
  ResSystemTerm();
  config_term();
  return rc;
}
