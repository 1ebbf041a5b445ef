// Activation boxes: a few tasks (the camera, the player's aircraft) register a
// box, and every other task asks at intervals whether it lies near one, going
// dormant when far and waking when near again.
#pragma once
#include "0task/0task.h"

// Most boxes the registry holds; the game registers only a few.
constexpr int kActiveBoxMax = 100;

// Zeroes the box and registers it; the owner fills in position and radius.
void ActiveBoxAdd(ActiveBox* box);
// Removes a registered box (the last one takes its place); an unknown box is fatal.
void ActiveBoxRemove(ActiveBox* box);
int ActiveBoxCount();
// Forgets every box and switches the test on, as at program start.
void ActiveReset();

void ActiveKeepAlive(Task* task);
void ActiveRecheckAll();
void ActiveSetEnabled(bool enabled);
// Wake-up test of a dormant task, and sleep test of an active one. Both answer
// only on their test ticks, every 32 game ticks staggered by the definition
// serial (every tick at the start of a game).
bool ActiveIsNear(Task* task, double margin);
bool ActiveIsFar(Task* task, double margin);
