// The root task: the first task of zfk and the last to end. Its init callback
// brings every module up in a fixed order, its run callback polls the devices
// and pushes the session's display and sound options each tick, and its
// destroy callback shuts everything down and saves the session.
#pragma once
#include "0task/0task.h"
#include "5session/5pending.h"

struct Task;
struct Session;

// What the root task and the front end call in the game modules above the
// session; the program installs them before the root task starts. A null
// entry does nothing.
struct GameHooks {
  void (*taskDefsLoad)();
  TaskFn worldRootInit;
  Task* (*playGetTask)();
  TaskFn playStart;
  TaskFn netTaskInit;  // the network task, made before the other game tasks
  TaskFn tracerInit;  // the cannon's tracer task; null: none
};
void GameSetHooks(const GameHooks* hooks);  // null clears them
const GameHooks& GameHooksGet();

void GameRootInit(Task* root);
void GameRootUpdate(Task* root);
void GameRootDestroy(Task* root);
Task* GameRootTask();

void WorldRootCreate();
void WorldRootEnd();
Task* WorldRootTask();

struct SoundOptionValues {
  int32_t soundOn, speechOn, cdOn, reverseStereo, mute, sfxVolume, speechVolume, musicVolume;
};
// Hands the session's sound options to the sound module and CD audio.
void SoundOptionsPass(const SoundOptionValues& values, bool startup);
void SoundOptionsApply();
void SoundOptionsUpdate();
// The values both pass: the mute state is isMute at start-up, and during play
// also whether game time is paused.
SoundOptionValues SoundOptionsFor(const Session* session, bool startup);
