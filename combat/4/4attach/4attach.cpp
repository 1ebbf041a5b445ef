/*
 * Manages the attachment slots of a model and sets volume and pan for sound effect voices. The
 * sound callbacks ask the installed hooks for the listener and the wind at each call, so a change
 * of view takes effect at the next update. World and cockpit levels switch voices between 0 and
 * 256, while wind noise follows the wind speed.
 */
#include "4attach/4attach.h"

#include <cmath>
#include <cstdlib>

#include "0error/0error.h"
#include "0file/0file.h"
#include "0sfx/0sfx.h"
#include "0task/0task.h"
#include "1model/1model.h"
#include "2world/2world.h"

namespace {

const SfxCallbackHooks* g_hooks = nullptr;

SfxListener Listener() {
  SfxListener l{};
  l.viewMode = 3;
  MatIdentity(l.orientation);
  // The defaults are filled in first so that they stand when no hook is installed; the hook's
  // return value is not used.
  if (g_hooks && g_hooks->listener) g_hooks->listener(&l);
  return l;
}

bool Cockpit(int32_t viewMode) { return viewMode >= 0 && viewMode <= 2; }

void SetAll(SfxInstance* in, int32_t volume) {
  for (int32_t i = 0; i < in->sfx.voiceCount; ++i) {
    in->sfx.voices[i].currentVolume = volume;
    in->sfx.voices[i].pan = 0;
  }
}

}  // namespace

AttachSlot* AttachAdd(AttachList* list, const char* modelName, const Vec& position,
                      const Matrix& pose, int32_t attachType) {
  for (int32_t i = 0; i < list->count; ++i) {
    AttachSlot& s = list->slots[i];
    if (s.attached) continue;
    s.attached = 1;
    s.base = position;
    s.orientation = pose;
    // A reused slot still holds its former offset, since AttachRemove clears just the flag and the
    // model.
    s.offset = Vec{0.0, 0.0, 0.0};
    s.kind = attachType;
    s.model = modelName && *modelName ? ModelGet(GetScenarioDir(), modelName) : nullptr;
    return &s;
  }
  FatalError("Unable to find room for attached object", "../4/4attach", 540);
}

void AttachRemove(AttachSlot* slot) {
  if (!slot) return;
  slot->attached = 0;
  if (slot->model) ModelRelease(slot->model);
  // Clearing the pointer keeps a second removal from releasing the model twice.
  slot->model = nullptr;
}

void SfxCallbacksSetHooks(const SfxCallbackHooks* hooks) { g_hooks = hooks; }

void SfxPositionalUpdate(SfxInstance* in, Task* source) {
  if (!in || !source) return;
  const SfxListener l = Listener();
  SfxScaleVolume(in, Cockpit(l.viewMode));
  SfxSpatialise(in, source->position, source->velocity, l.position, l.extra, l.orientation);
}

void SfxWorldLevelUpdate(SfxInstance* in, Task*) {
  if (!in) return;
  SetAll(in, SfxIsWorldAudible() ? 256 : 0);
}

void SfxCockpitLevelUpdate(SfxInstance* in, Task*) {
  if (!in) return;
  SetAll(in, SfxIsWorldAudible() && Cockpit(Listener().viewMode) ? 256 : 0);
}

int32_t SfxWindNoiseVolume(double windSpeed) {
  // A speed of 23.2 gives 56 after truncation, plus 16 makes 72; from about 46.3 upwards the
  // result is held at 128.
  int32_t v = std::abs(int32_t(windSpeed * 0.0216 * 112.0) + 16);
  return v < 16 ? 16 : v > 128 ? 128 : v;
}

void SfxWindNoiseUpdate(SfxInstance* in, Task*) {
  if (!in || in->sfx.voiceCount < 1) return;
  SfxVoice& v = in->sfx.voices[0];
  v.pan = 0;
  const SfxListener l = Listener();
  if (Cockpit(l.viewMode)) {
    v.currentVolume = 0;
    return;
  }
  const double ground = WorldHeightAt(int32_t(l.position.x), int32_t(l.position.y), 0);
  const double h = std::fabs(double(int32_t(l.position.z)) - ground);
  // Without a wind hook this stays zero, which still gives the minimum volume of 16, not silence.
  Vec w{0.0, 0.0, 0.0};
  if (g_hooks && g_hooks->wind) g_hooks->wind(w, h);
  v.currentVolume = SfxIsWorldAudible() ? SfxWindNoiseVolume(VecLength(w)) : 0;
}
