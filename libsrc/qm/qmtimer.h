// The timer module: the recorded millisecond clock that all game time derives
// from, periodic timers, and the debug-break key watcher.
#pragma once
#include <cstdint>

// Reference-counted start of the module; returns 0.
int TimerInit();
// Ends one TimerInit; the last one stops and frees every periodic timer.
void TimerTerm();

// The window shell's clock. The shell (or whoever owns the clock) installs
// it; without one the time is 0. Returns the previous clock.
using TimerClockFn = uint32_t (*)();
TimerClockFn TimerSetShellClock(TimerClockFn clock);

// The shell's milliseconds, passed through the recorder as "time_msec": a
// recording stores each reading, a playback replaces it with the recorded one.
int32_t TimerGetMsec();

// ---- Periodic timers (16 slots). Rates in ticks of 1193181 per second,
// in Hz or in milliseconds. The callback runs on the timer's own thread.
constexpr int kTimerSlots = 16;
constexpr uint32_t kTimerTicksPerSecond = 1193181;
using TimerCallback = void (*)(uint32_t timerId, void* user);

// Whether TimerInit installed the periodic timer operations.
bool TimerPeriodicAvailable();
// First free slot for `callback` at `ticks` per period; -1 when all are taken.
int TimerAlloc(TimerCallback callback, void* user, uint32_t ticks);
// Changing the rate of a running timer restarts it at the new rate.
bool TimerSetRateHz(int slot, uint32_t hz);
bool TimerSetRateTicks(int slot, uint32_t ticks);
bool TimerSetRateMs(int slot, uint32_t ms);
bool TimerStart(int slot);  // false when no timer could be made
bool TimerStop(int slot);
void TimerFree(int slot);
// A slot's period in milliseconds (0 for a free slot), and the identifier of
// its running timer (-1 when stopped).
uint32_t TimerPeriodMs(int slot);
int32_t TimerId(int slot);

// ---- Debug-break watcher. The platform gives no asynchronous key state, so
// the key source is installed by whoever has one (the keyboard device).
using DebugKeyDownFn = bool (*)(int virtualKey);
DebugKeyDownFn DebugBreakSetKeySource(DebugKeyDownFn source);
// What a break does; by default a note in the debug log (and a trap when a
// debugger is attached).
using DebugBreakFn = void (*)();
DebugBreakFn DebugBreakSetAction(DebugBreakFn action);
// Starts the watcher thread unless it runs; the stop key ends it.
void DebugBreakKeysStart(int breakKey, int stopKey);
bool DebugBreakKeysRunning();
// Ends the watcher and waits for it (also done at exit).
void DebugBreakKeysStop();
