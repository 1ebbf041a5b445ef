/*
 * Starts a sound resource as a sample driven by a one-item sound program. The resource's header is
 * parsed here first, only to refuse a bad one with its reason; the program code then reads it
 * again for itself. The remaining functions pass straight on to the program module, which keeps
 * the record of each sample.
 */
#include "sound/sndplay.h"

#include "qm/dbglog.h"
#include "res/resacc.h"
#include "sound/sndhdr.h"
#include "sound/sndprog.h"

SoundSample* SoundPlayResource(SoundMixer* mixer, int32_t id, SoundEndFn end, void* user) {
  if (!mixer || id <= 0 || id > 0xFFFF) return nullptr;
  // Samples whose owners have let go are dropped before a new one is made.
  SoundPlaySweep();
  const auto rid = static_cast<uint32_t>(id);
  auto* image = static_cast<const uint8_t*>(ResLock(rid));
  if (!image) {
    MonoPrintf("sound resource %d is missing\n", id);
    return nullptr;
  }
  const uint8_t* data = nullptr;
  uint32_t bytes = 0, frames = 0;
  SoundFormat format;
  const int rc = SndCrackHeader(image, ResSize(rid), &data, &bytes, &frames, &format);
  // The data pointer leads into the locked image and is not used after this; only the result code
  // is.
  ResUnlockById(rid);
  // A resource that is no sound would play as noise of a guessed format.
  if (rc != kSndHeaderOk) {
    MonoPrintf("error cracking header\n");
    MonoPrintf("sound resource %d: %s\n", id, SndCrackHeaderMessage(rc));
    return nullptr;
  }
  const SoundItem item{static_cast<uint16_t>(id), 0};
  SoundSample* s = SoundCreateFromItems(mixer, &item, 1, nullptr, 0, end, user, 0);
  if (!s) MonoPrintf("sound resource %d: the mixer cannot play its format\n", id);
  return s;
}

void SoundPlayDisown(SoundSample* sample) { SoundProgramDisown(sample); }

int32_t SoundResourceOf(SoundSample* sample) { return SoundProgramResourceOf(sample); }

void SoundPlaySweep() { SoundProgramSweep(); }

void SoundPlayDetachMixer(SoundMixer* mixer) { SoundProgramDetachMixer(mixer); }
