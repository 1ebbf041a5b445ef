// Attachments hung on a task's model, and the update callbacks that place and
// level the sound effects objects play: positional, world level, cockpit
// level and wind noise. Main thread only.
#pragma once
#include <cstdint>

#include "0math/0math.h"
#include "3view/3modeldraw.h"

struct SfxInstance;
struct Task;

// Takes the first free slot: the model by name from the scenario's models, the
// mount position and pose, no offset. A full list is fatal.
AttachSlot* AttachAdd(AttachList* list, const char* modelName, const Vec& position,
                      const Matrix& pose, int32_t attachType);
void AttachRemove(AttachSlot* slot);

// Where the sounds are heard from: the camera's view mode (0, 1 and 2 are the
// cockpit views), position, second vector and orientation; and the wind at a
// height above the ground. Installed by the camera's and the weather's owner;
// without them the listener is an outside view at the origin in still air.
struct SfxListener {
  int32_t viewMode;
  Vec position;
  Vec extra;
  Matrix orientation;
};
struct SfxCallbackHooks {
  bool (*listener)(SfxListener* out);
  void (*wind)(Vec& out, double height);
};
void SfxCallbacksSetHooks(const SfxCallbackHooks* hooks);

void SfxPositionalUpdate(SfxInstance* instance, Task* source);
void SfxWorldLevelUpdate(SfxInstance* instance, Task* source);
void SfxCockpitLevelUpdate(SfxInstance* instance, Task* source);
void SfxWindNoiseUpdate(SfxInstance* instance, Task* source);
// The wind noise's volume for a wind speed (cm per tick) outside the cockpit.
int32_t SfxWindNoiseVolume(double windSpeed);
