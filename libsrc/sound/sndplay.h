// Resource playback: a static sample made from a sound resource of the open
// resource files, played through a one-item sound program, with the owner's
// end function called when it stops.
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
// The resource a sample of SoundPlayResource plays, or 0 (none, or ended).
int32_t SoundResourceOf(SoundSample* sample);
// Lets go of the samples whose owners have released them. Called once a frame.
void SoundPlaySweep();
// Before a mixer goes: drops every sample of it that this module keeps.
void SoundPlayDetachMixer(SoundMixer* mixer);
