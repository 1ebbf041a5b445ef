#include "standins/audio.h"

#include "aircraft/marquee.h"
#include "audio/engsound.h"
#include "shell/loopmode.h"
#include "standins/standin.h"
#include "config/config.h"
#include "world/objects.h"

namespace {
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
