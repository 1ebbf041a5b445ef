// Game time and the scheduler: the simulation's clock in seconds, advanced
// once per frame from the library's millisecond timer, and the timed and
// per-frame callbacks that the world, the traffic and the sounds run through.
#pragma once
#include <cstdint>

struct LoopClient;

// The game clock; its fields are read directly by their users.
struct GameClock {
  double time = 0.0;      // seconds since the last reset
  double step = 0.0;      // added by the last update (0 while paused)
  double realStep = 0.0;  // the last update before the limit and the pause
  double maxStep = 0.0;
  int32_t lastMsec = 0;
  int32_t frames = 0;
  bool paused = false;
};
extern GameClock g_gameClock;

void GameTimeInit();
void GameTimeUpdate();
void GameTimeReset();
void GameTimeSet(double seconds);
double GameTimeMaxStep();
double GameTimeRealSeconds();
// (old state << 8) | new state.
int GameTimePauseToggle();
void GameTimeSetPause(int state);

using SchedFn = void (*)(void* data);

// One timed callback.
struct SchedItem {
  SchedFn callback;
  void* data;
  double due;
  uint32_t unused;
};

int SchedAt(SchedFn callback, void* data, double due);
int SchedAfter(SchedFn callback, void* data, double delay);
bool SchedCancel(SchedFn callback, void* data);
void SchedCancelData(void* data);
int SchedFrameAdd(SchedFn callback, void* data);
void SchedFrameRemove(SchedFn callback, void* data);
void SchedRunDue();
void SchedFree();

// What the tests look at: the number of items, the heap's capacity, the
// scheduler time.
int SchedCount();
int SchedCapacity();
double SchedTime();

// The loop clients' frame functions ("GameTime", "Schdule").
int16_t GameTimeClientFrame(LoopClient* client);
int16_t SchedClientFrame(LoopClient* client);

// Frees the deferred world objects after each timed callback; installed by
// the world (a stand-in until it lands).
void SchedSetFlushHook(void (*flush)());
