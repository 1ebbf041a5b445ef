// The readers of the text files a user may edit, on arbitrary bytes. The first
// byte picks the reader: 0 the voice library's pause table ("timing.txt"), 1 a
// configuration file ("arl2.cfg"), 2 the radio log, replayed and translated
// as the host's voice manager would, otherwise a profile file ("qm.ini").
#include <cstdint>
#include <cstdio>
#include <string>

#include "common/memfile.h"
#include "config/config.h"
#include "engspkr/ailog.h"
#include "engspkr/exelayer.h"
#include "engspkr/frame.h"
#include "engspkr/timing.h"
#include "platform/profile.h"

namespace {

int32_t EveryLevel(const char*) { return 1; }

// Reads a few values back, as their users would.
int Touch(const ConfigElem*, void* data) {
  ++*static_cast<int*>(data);
  return 0;
}

// The least voice manager a replay needs: it keeps the callbacks and
// translates what is transmitted, as the host does.
struct Manager {
  VoiceManager base{};
  RadioCompletionCallback completion = nullptr;
  RadioTextCallback text = nullptr;
  VoiceTranslatorCallback translator = nullptr;
  float mhz = 0.0f;
};
Manager g_manager;
const char* g_logPath = "";

Manager& Of(VoiceManager* m) { return *reinterpret_cast<Manager*>(m); }

const VoiceManagerOps kOps = {
    [](VoiceManager* m, RadioTextCallback c) { Of(m).text = c; },
    [](VoiceManager* m) { return Of(m).text; },
    [](VoiceManager* m, RadioCompletionCallback c) { Of(m).completion = c; },
    [](VoiceManager* m) { return Of(m).completion; },
    [](VoiceManager* m, VoiceTranslatorCallback c) { Of(m).translator = c; },
    [](VoiceManager* m) { return Of(m).translator; },
    [](VoiceManager*, int32_t) {},
    [](VoiceManager*, int32_t) {},
    [](VoiceManager*, int32_t id) -> const char* { return id == 930 ? "Cessna" : nullptr; },
    [](VoiceManager*, int32_t, int32_t id) -> int32_t { return id % 3 == 0; },
    [](VoiceManager* m, float mhz) { Of(m).mhz = mhz; },
    [](VoiceManager* m) { return Of(m).mhz; },
    [](VoiceManager* m, const SpokenMessage* msg) {
      static VoiceEntry entries[kVoiceEntryMax];
      int32_t count = kVoiceEntryMax;
      if (Of(m).translator)
        Of(m).translator(msg->speaker, msg->tokens, msg->count, entries, &count);
      if (Of(m).completion) Of(m).completion(msg->tag);
    },
};

int32_t ConfigRaw(const char* name, char* buffer, int32_t length) {
  if (std::string(name) != "vlog" || length <= 0) return 0;
  std::snprintf(buffer, static_cast<size_t>(length), "%s", g_logPath);
  return 1;
}

const Exetable kHost = {nullptr, nullptr, nullptr, nullptr, nullptr, &ConfigRaw,
                        nullptr, nullptr, nullptr};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static fuzz::MemFile file;
  const char* path = file.Set(data + 1, size - 1);
  switch (data[0]) {
    case 0: {
      engspkr::LoadTimingDataFrom(path);
      (void)engspkr::get_timing_data(7, 3);
      break;
    }
    case 1: {
      static bool started = false;
      if (!started) {
        config_init();
        started = true;
      }
      config_read_file(path, &EveryLevel);
      int count = 0;
      config_enumerate(&Touch, &count);
      char raw[256];
      int32_t value = 0;
      config_get_raw("vlog", raw, sizeof raw);
      config_get_value("width", kConfigInt, &value);
      int32_t values[8];
      int n = 8;
      config_get_values("position", kConfigInt, values, &n);
      config_term();
      config_init();
      break;
    }
    case 2: {
      static bool started = false;
      if (!started) {
        g_manager.base.ops = &kOps;
        engspkr::LoadExetable(&kHost);
        engspkr::RegisterVoiceTranslator(&g_manager.base);
        engspkr::SetAILogReportHook([](const char*) {});
        started = true;
      }
      g_logPath = path;
      engspkr::ResetAILog();
      for (int i = 0; i < 4; ++i) engspkr::PlayAILog();
      engspkr::ReplayAILog();
      break;
    }
    default: {
      (void)platform::ProfileGetString("Display", "Mode", "", path);
      (void)platform::ProfileGetInt("sound", "volume", -1, path);
      break;
    }
  }
  return 0;
}
