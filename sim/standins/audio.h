// Stand-ins of the audio services: the flight sound manager and its clients.
#pragma once
#include <cstdint>

struct LoopClient;

class FlightSoundManager {
 public:
  void Init();
  void SetEnabled(int on);
  void Release();
  void SetPaused(int paused);
  void ResetSounds();
  void PlaySound(int32_t id, float level, int32_t flag, int32_t volume);
  bool Enabled() const { return enabled_; }

 private:
  bool enabled_ = true;
};

bool SoundManagerCreate(FlightSoundManager** out, int flag);
// The one manager of the program, or null.
FlightSoundManager* SoundManagerCurrent();

// "SoundManager" clients: the menu variant and the in-flight one (keep B), and
// the adventure sound script's (keep D).
int16_t SoundClientEnter(LoopClient* client);
int16_t SoundClientFrame(LoopClient* client);
int16_t SoundClientExit(LoopClient* client);
int16_t SoundScriptClientEnter(LoopClient* client);
int16_t SoundScriptClientFrame(LoopClient* client);
int16_t SoundScriptClientExit(LoopClient* client);

// The options' sound settings: kept in memory. A sample source is reported
// unless "nosound" is given.
bool SoundHasSampleSource();
void SoundSetMasterVolume(int32_t hundredths);
void SoundSetChannelVolume(int channel, int32_t hundredths);
int32_t SoundGetChannelVolume(int channel);
int32_t SoundGetMasterVolume();
void SoundSetStereoReverse(bool on);
void SoundSetAmbient(bool on);
int SoundVoiceCount();
const char* SoundVoiceName(int n);
void SoundSetPlayerVoice(int n);
void SoundPlayTestSound(int which);
// A sound resource of the open resource files played once at a volume
// (hundredths of a decibel); the handle, or -1 when nothing plays.
int SoundPlayResource(uint32_t id, int32_t volume);
void SoundStop(int handle);
