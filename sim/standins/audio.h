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
