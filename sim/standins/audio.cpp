#include "standins/audio.h"

#include "aircraft/marquee.h"

#include "shell/loopmode.h"
#include "world/objfact.h"
#include "standins/standin.h"
#include "config/config.h"

namespace {
const char* kArea = "audio";
FlightSoundManager* g_manager = nullptr;

// The exit leaves its counter set; the enter that follows clears it.
bool Kept(LoopClient* client, int step) {
  if (!client->keep || !*client->keep) return false;
  if (step < 0) *client->keep = 0;
  return true;
}
}  // namespace

void FlightSoundManager::Init() { StandinLog("FlightSoundManager::Init", kArea); }
void FlightSoundManager::SetEnabled(int on) {
  StandinLog("FlightSoundManager::SetEnabled", kArea);
  enabled_ = on != 0;
}
void FlightSoundManager::Release() {
  StandinLog("FlightSoundManager::Release", kArea);
  if (g_manager == this) g_manager = nullptr;
  delete this;
}
void FlightSoundManager::SetPaused(int) { StandinLog("FlightSoundManager::SetPaused", kArea); }
void FlightSoundManager::ResetSounds() { StandinLog("FlightSoundManager::ResetSounds", kArea); }
void FlightSoundManager::PlaySound(int32_t, float, int32_t, int32_t) {
  StandinLog("FlightSoundManager::PlaySound", kArea);
}

bool SoundManagerCreate(FlightSoundManager** out, int flag) {
  StandinLog("SoundManagerCreate", kArea);
  *out = nullptr;
  if (flag) return false;
  *out = g_manager = new FlightSoundManager;
  return true;
}

FlightSoundManager* SoundManagerCurrent() { return g_manager; }

int16_t SoundClientEnter(LoopClient* client) {
  if (Kept(client, -1)) return 0;
  StandinLog("SoundManager enter", kArea);
  return 0;
}
int16_t SoundClientFrame(LoopClient*) {
  StandinLogOnce("SoundManager frame", kArea);
  return 0;
}
int16_t SoundClientExit(LoopClient* client) {
  if (Kept(client, 1)) return 0;
  StandinLog("SoundManager exit", kArea);
  return 0;
}
int16_t SoundScriptClientEnter(LoopClient* client) {
  if (Kept(client, -1)) return 0;
  StandinLog("SoundManager script enter", "adventure sounds");
  return 0;
}
int16_t SoundScriptClientFrame(LoopClient*) {
  StandinLogOnce("SoundManager script frame", "adventure sounds");
  return 0;
}
int16_t SoundScriptClientExit(LoopClient* client) {
  if (Kept(client, 1)) return 0;
  StandinLog("SoundManager script exit", "adventure sounds");
  return 0;
}

// What the world asks of the sound manager: no sample dictionary, no voices.
bool SndManagerExists() { return g_manager != nullptr; }
const char* SndSampleText(int32_t) {
  StandinLogOnce("SndSampleText", kArea);
  return nullptr;
}
void VoiceLoadSoundGroup(int32_t) { StandinLog("VoiceLoadSoundGroup", kArea); }
void SndLoadSampleDictionary(int32_t) { StandinLog("SndLoadSampleDictionary", kArea); }
void SndAttachToAircraft(ObjComponent*, int32_t) { StandinLog("SndAttachToAircraft", kArea); }
void SndVoiceSetup() { StandinLog("SndVoiceSetup", kArea); }
void SndVoiceTeardown() { StandinLog("SndVoiceTeardown", kArea); }

// The voice operations' text callback: kept, never called (no voice speaks yet).
namespace {
VoiceTextCallback g_voiceTextCallback = nullptr;
}
void VoiceSetTextCallback(VoiceTextCallback callback) {
  StandinLogOnce("VoiceSetTextCallback", "sound");
  g_voiceTextCallback = callback;
}

namespace {
struct SoundSettings {
  int32_t master = 0;
  int32_t channel[4] = {};
  bool reverse = false, ambient = true;
  int voice = 0;
} g_settings;
const char* const kVoices[] = {"Voice 1", "Voice 2"};
}  // namespace

bool SoundHasSampleSource() { return !config_get_raw("nosound", nullptr, 0); }
void SoundSetMasterVolume(int32_t v) {
  StandinLogOnce("SoundSetMasterVolume", kArea);
  g_settings.master = v;
}
void SoundSetChannelVolume(int channel, int32_t v) {
  StandinLogOnce("SoundSetChannelVolume", kArea);
  if (channel >= 0 && channel < 4) g_settings.channel[channel] = v;
}
int32_t SoundGetChannelVolume(int channel) { return channel >= 0 && channel < 4 ? g_settings.channel[channel] : 0; }
int32_t SoundGetMasterVolume() { return g_settings.master; }
void SoundSetStereoReverse(bool on) { g_settings.reverse = on; }
void SoundSetAmbient(bool on) { g_settings.ambient = on; }
int SoundVoiceCount() { return 2; }
const char* SoundVoiceName(int n) { return n >= 0 && n < 2 ? kVoices[n] : ""; }
void SoundSetPlayerVoice(int n) { g_settings.voice = n; }
void SoundPlayTestSound(int) { StandinLog("SoundPlayTestSound", kArea); }
int SoundPlayResource(uint32_t, int32_t) {
  StandinLog("SoundPlayResource", kArea);
  return -1;
}
void SoundStop(int) { StandinLog("SoundStop", kArea); }
