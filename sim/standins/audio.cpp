#include "standins/audio.h"

#include "aircraft/marquee.h"
#include "audio/engsound.h"
#include "shell/loopmode.h"
#include "standins/standin.h"
#include "config/config.h"
#include "world/objects.h"

namespace {
const char* kArea = "audio";

// The exit leaves its counter set; the enter that follows clears it.
bool Kept(LoopClient* client, int step) {
  if (!client->keep || !*client->keep) return false;
  if (step < 0) *client->keep = 0;
  return true;
}
}  // namespace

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


namespace {
struct SoundSettings {
  int32_t master = 0;
  int32_t channel[4] = {};
  bool reverse = false, ambient = true;
} g_settings;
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
void SoundPlayTestSound(int) { StandinLog("SoundPlayTestSound", kArea); }
int SoundPlayResource(uint32_t, int32_t) {
  StandinLog("SoundPlayResource", kArea);
  return -1;
}
void SoundStop(int) { StandinLog("SoundStop", kArea); }

