#include "standins/audio.h"

#include "audio/engsound.h"
#include "shell/loopmode.h"
#include "standins/standin.h"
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

// The flight's camera is made in its cockpit mode (11).
int32_t CamViewCode(WorldObject*) {
  StandinLogOnce("CamViewCode", "the camera");
  return 11;
}
bool CamFollowsOther(WorldObject*) { return false; }

// One engine at the aircraft's origin.
int32_t PlaneEngineCount(ObjComponent*) {
  StandinLogOnce("PlaneEngineCount", "the aircraft");
  return 1;
}
void PlaneEngineOffset(ObjComponent*, int32_t, float out[3]) { out[0] = out[1] = out[2] = 0.0f; }

// The voice set-up of a region load, until the voice manager lands.
void VoiceLoadSoundGroup(int32_t) { StandinLog("VoiceLoadSoundGroup", kArea); }
void SndVoiceSetup() { StandinLog("SndVoiceSetup", kArea); }
void SndVoiceTeardown() { StandinLog("SndVoiceTeardown", kArea); }

// No aircraft body yet: no relative wind.
float PlaneRelativeWindSpeed(ObjComponent*) { return 0.0f; }
// No world conditions yet: the rain the sounds were given, at every altitude.
float WeatherRainAtAltitude(float) {
  StandinLogOnce("WeatherRainAtAltitude", "the world conditions");
  FlightSoundManager* m = SoundManagerCurrent();
  return m ? m->RainLevel() : 0.0f;
}
