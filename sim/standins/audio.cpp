#include "standins/audio.h"

#include "shell/loopmode.h"
#include "standins/standin.h"

namespace {
const char* kPart = "0.7";
FlightSoundManager* g_manager = nullptr;

// The exit leaves its counter set; the enter that follows clears it.
bool Kept(LoopClient* client, int step) {
  if (!client->keep || !*client->keep) return false;
  if (step < 0) *client->keep = 0;
  return true;
}
}  // namespace

void FlightSoundManager::Init() { StandinLog("FlightSoundManager::Init", kPart); }
void FlightSoundManager::SetEnabled(int on) {
  StandinLog("FlightSoundManager::SetEnabled", kPart);
  enabled_ = on != 0;
}
void FlightSoundManager::Release() {
  StandinLog("FlightSoundManager::Release", kPart);
  if (g_manager == this) g_manager = nullptr;
  delete this;
}
void FlightSoundManager::SetPaused(int) { StandinLog("FlightSoundManager::SetPaused", kPart); }
void FlightSoundManager::ResetSounds() { StandinLog("FlightSoundManager::ResetSounds", kPart); }
void FlightSoundManager::PlaySound(int32_t, float, int32_t, int32_t) {
  StandinLog("FlightSoundManager::PlaySound", kPart);
}

bool SoundManagerCreate(FlightSoundManager** out, int flag) {
  StandinLog("SoundManagerCreate", kPart);
  *out = nullptr;
  if (flag) return false;
  *out = g_manager = new FlightSoundManager;
  return true;
}

FlightSoundManager* SoundManagerCurrent() { return g_manager; }

int16_t SoundClientEnter(LoopClient* client) {
  if (Kept(client, -1)) return 0;
  StandinLog("SoundManager enter", kPart);
  return 0;
}
int16_t SoundClientFrame(LoopClient*) {
  StandinLogOnce("SoundManager frame", kPart);
  return 0;
}
int16_t SoundClientExit(LoopClient* client) {
  if (Kept(client, 1)) return 0;
  StandinLog("SoundManager exit", kPart);
  return 0;
}
int16_t SoundScriptClientEnter(LoopClient* client) {
  if (Kept(client, -1)) return 0;
  StandinLog("SoundManager script enter", "3.125");
  return 0;
}
int16_t SoundScriptClientFrame(LoopClient*) {
  StandinLogOnce("SoundManager script frame", "3.125");
  return 0;
}
int16_t SoundScriptClientExit(LoopClient* client) {
  if (Kept(client, 1)) return 0;
  StandinLog("SoundManager script exit", "3.125");
  return 0;
}
