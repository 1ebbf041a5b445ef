// Stand-ins around the audio services: what the sounds ask of the camera and
// the aircraft until those land.
#pragma once
#include <cstdint>

#include "audio/flsndmgr.h"

struct LoopClient;

