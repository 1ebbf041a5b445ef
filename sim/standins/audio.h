// Stand-ins around the audio services: the adventure sound script's client,
// and what the sounds ask of the camera and the aircraft until those land.
#pragma once
#include <cstdint>

#include "audio/flsndmgr.h"

struct LoopClient;

// The adventure sound script's "SoundManager" client (keep D).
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
void SoundPlayTestSound(int which);
// A sound resource of the open resource files played once at a volume
// (hundredths of a decibel); the handle, or -1 when nothing plays.
int SoundPlayResource(uint32_t id, int32_t volume);
void SoundStop(int handle);
