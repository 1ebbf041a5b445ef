// Resource playback: a sample made from a sound resource of the open resource
// files, with the owner's end function called when it stops. The sample keeps
// its own copy of the decoded data for as long as it lives.
#pragma once
#include <cstdint>

#include "sound/sample.h"

class SoundMixer;

// Makes a loaded (not playing) static sample from resource `id`; null when the
// resource is missing, is no sound, or the mixer refuses it (the reason goes to
// the debug output).
SoundSample* SoundPlayResource(SoundMixer* mixer, int32_t id, SoundEndFn end, void* user);
// The owner lets go: its end function is not called any more.
void SoundPlayDisown(SoundSample* sample);
// The resource a sample of SoundPlayResource plays, or 0.
int32_t SoundResourceOf(SoundSample* sample);
// Lets go of the samples whose owners have released them. Called once a frame.
void SoundPlaySweep();
// Before a mixer goes: drops every sample of it that this module keeps; call
// SoundPlayFreeData after the mixer has been released.
void SoundPlayDetachMixer(SoundMixer* mixer);
void SoundPlayFreeData();
// Samples made and not yet let go of (tests).
int SoundPlayLiveCount();
