/*
 * Provides a millisecond clock whose readings pass through the recorder, a fixed table of periodic
 * timers, and a thread that polls two debug keys. The timer table sits behind one mutex, and a
 * slot is allocated, started, stopped and freed by its index. Slots can be allocated only between
 * the first TimerInit and the matching last TimerTerm. Stopping a timer gives up the mutex for a
 * moment, so another caller may change the slot meanwhile. The clock and the key watcher do not
 * depend on TimerInit.
 */
#include "qm/qmtimer.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/thread.h"
#include "qm/dbglog.h"
#include "qm/message.h"
#include "qm/reclink.h"

namespace {

// A taken slot has a callback; a running one also has a timer and an id other than -1.
struct TimerSlot {
  uint32_t periodMs = 0;
  TimerCallback callback = nullptr;  // free while null
  void* user = nullptr;
  uint32_t resolutionMs = 0;
  int32_t id = -1;
  std::unique_ptr<platform::PeriodicTimer> timer;
};

struct TimerModule {
  std::mutex lock;  // the slot table; callbacks run on timer threads
  int refs = 0;
  bool periodic = false;
  // Advances on every start attempt, even a failed one, so a restarted slot gets a new identifier.
  uint32_t nextId = 1;
  TimerSlot slots[kTimerSlots];
};

TimerModule& Module() {
  static TimerModule module;
  return module;
}

std::atomic<TimerClockFn> g_shellClock{nullptr};

uint32_t TicksToMs(uint32_t ticks) {
  // The product needs 64 bits: in 32 it would wrap above 4294967 ticks, about 3.6 seconds. The
  // division rounds down, so 11932 ticks give 10 ms and 1193 give 0.
  return static_cast<uint32_t>(static_cast<uint64_t>(ticks) * 1000 / kTimerTicksPerSecond);
}

bool ValidSlot(const TimerModule& m, int slot) {
  return slot >= 0 && slot < kTimerSlots && m.slots[slot].callback != nullptr;
}

// The guard must hold the table's lock on entry and holds it again on return. The timer is moved
// out and the id cleared before unlocking, so other callers already see the slot as stopped.
void StopLocked(TimerSlot& s, std::unique_lock<std::mutex>& guard) {
  std::unique_ptr<platform::PeriodicTimer> timer = std::move(s.timer);
  s.id = -1;
  if (!timer) return;
  // The callback may be waiting for the table's lock; stop without holding it.
  guard.unlock();
  timer->Stop();
  guard.lock();
}

bool StartLocked(TimerModule& m, TimerSlot& s) {
  // Started by another caller while a rate change had the table unlocked; it
  // already runs at the new period. Replacing it here would stop it under the
  // lock its callback may be waiting for.
  if (s.timer) return true;
  // The device's resolution: its minimum period, at least 1, at most its maximum.
  s.resolutionMs = platform::kTimerMinPeriodMs;
  auto timer = std::make_unique<platform::PeriodicTimer>();
  uint32_t id = m.nextId++;
  TimerCallback callback = s.callback;
  void* user = s.user;
  // A period of 0 is stored as it is but runs as 1 ms. The callback and its argument are captured
  // by value, so the timer thread does not read the slot and needs no lock for it.
  if (!timer->Start(s.periodMs ? s.periodMs : 1, [callback, user](uint32_t i) { callback(i, user); }, id))
    return false;
  s.timer = std::move(timer);
  s.id = static_cast<int32_t>(id);
  return true;
}

// Stores the period even for a stopped slot, where the next start picks it up. A running timer is
// stopped and started again.
bool SetPeriod(int slot, uint32_t ms) {
  TimerModule& m = Module();
  std::unique_lock<std::mutex> guard(m.lock);
  if (!ValidSlot(m, slot)) return false;
  TimerSlot& s = m.slots[slot];
  s.periodMs = ms;
  if (!s.timer) return true;
  StopLocked(s, guard);
  // The slot may have been freed while StopLocked had the table unlocked, so it is checked again
  // before the restart.
  return ValidSlot(m, slot) && StartLocked(m, m.slots[slot]);
}

}  // namespace

int TimerInit() {
  TimerModule& m = Module();
  std::lock_guard<std::mutex> guard(m.lock);
  if (m.refs++ == 0) m.periodic = true;  // the platform's timers are always there
  return 0;
}

void TimerTerm() {
  TimerModule& m = Module();
  std::unique_lock<std::mutex> guard(m.lock);
  // An extra call with no reference left is ignored, which keeps the count from going negative.
  if (m.refs == 0 || --m.refs > 0) return;
  for (TimerSlot& s : m.slots) {
    StopLocked(s, guard);
    s.callback = nullptr;
    s.user = nullptr;
    s.periodMs = 0;
  }
  m.periodic = false;
}

TimerClockFn TimerSetShellClock(TimerClockFn clock) { return g_shellClock.exchange(clock); }

int32_t TimerGetMsec() {
  TimerClockFn clock = g_shellClock.load();
  int32_t ms = clock ? static_cast<int32_t>(clock()) : 0;
  // The recorder gets the address of the reading and may overwrite it, so the value returned is
  // whatever it leaves there.
  if (IRecorderLink* recorder = RecorderFind()) recorder->Stream(&ms, sizeof ms, "time_msec");
  return ms;
}

bool TimerPeriodicAvailable() {
  TimerModule& m = Module();
  std::lock_guard<std::mutex> guard(m.lock);
  return m.periodic;
}

int TimerAlloc(TimerCallback callback, void* user, uint32_t ticks) {
  TimerModule& m = Module();
  std::lock_guard<std::mutex> guard(m.lock);
  // The result is the same -1 as for a full table.
  if (!m.periodic || !callback) return -1;
  for (int i = 0; i < kTimerSlots; ++i) {
    TimerSlot& s = m.slots[i];
    if (s.callback) continue;
    s.callback = callback;
    s.user = user;
    s.periodMs = TicksToMs(ticks);
    s.id = -1;
    return i;
  }
  return -1;
}

// Zero is refused before the division. The period rounds down: 60 Hz gives 16 ms, and rates above
// 1000 Hz give 0, which runs as 1 ms.
bool TimerSetRateHz(int slot, uint32_t hz) { return hz != 0 && SetPeriod(slot, 1000 / hz); }
bool TimerSetRateTicks(int slot, uint32_t ticks) { return SetPeriod(slot, TicksToMs(ticks)); }
bool TimerSetRateMs(int slot, uint32_t ms) { return SetPeriod(slot, ms); }

bool TimerStart(int slot) {
  TimerModule& m = Module();
  std::unique_lock<std::mutex> guard(m.lock);
  if (!ValidSlot(m, slot)) return false;
  return StartLocked(m, m.slots[slot]);
}

bool TimerStop(int slot) {
  TimerModule& m = Module();
  std::unique_lock<std::mutex> guard(m.lock);
  if (!ValidSlot(m, slot)) return false;
  StopLocked(m.slots[slot], guard);
  return true;
}

void TimerFree(int slot) {
  TimerModule& m = Module();
  std::unique_lock<std::mutex> guard(m.lock);
  if (!ValidSlot(m, slot)) return;
  StopLocked(m.slots[slot], guard);
  TimerSlot& s = m.slots[slot];
  s.callback = nullptr;
  s.user = nullptr;
  s.periodMs = 0;
  s.id = -1;
}

uint32_t TimerPeriodMs(int slot) {
  TimerModule& m = Module();
  std::lock_guard<std::mutex> guard(m.lock);
  return ValidSlot(m, slot) ? m.slots[slot].periodMs : 0;
}

int32_t TimerId(int slot) {
  TimerModule& m = Module();
  std::lock_guard<std::mutex> guard(m.lock);
  return ValidSlot(m, slot) ? m.slots[slot].id : -1;
}

// ---- Debug-break watcher

namespace {

// Linux reports the tracing process in the TracerPid field, 0 when there is none. The offset 10
// skips the label, and atoi skips the blanks after it. An unreadable file counts as no debugger.
bool TracerAttached() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return false;
  char line[256];
  bool attached = false;
  while (std::fgets(line, sizeof line, f)) {
    if (std::strncmp(line, "TracerPid:", 10) == 0) {
      attached = std::atoi(line + 10) != 0;
      break;
    }
  }
  std::fclose(f);
  return attached;
}

void DefaultBreak() {
  LogWrite("debug break key", "timer", 0);
  // Without a debugger a trap would end the program.
  if (TracerAttached()) std::raise(SIGTRAP);
}

struct Watcher {
  std::mutex lock;  // start and stop
  std::atomic<int> breakKey{0}, stopKey{0};
  std::atomic<bool> running{false};
  std::atomic<DebugKeyDownFn> source{nullptr};
  std::atomic<DebugBreakFn> action{DefaultBreak};
  platform::Thread thread;
  // The thread uses the members of this object, so it must have ended before they are destroyed.
  ~Watcher() {
    running = false;
    thread.Join();
  }
};

Watcher& TheWatcher() {
  static Watcher watcher;
  return watcher;
}

// Key states are sampled, not waited for; a short sleep keeps the watcher
// from taking a whole processor.
constexpr uint32_t kWatchPollMs = 10;

}  // namespace

DebugKeyDownFn DebugBreakSetKeySource(DebugKeyDownFn source) {
  return TheWatcher().source.exchange(source);
}

DebugBreakFn DebugBreakSetAction(DebugBreakFn action) {
  // Null selects the default action, so the watcher loop can call the action without a check.
  return TheWatcher().action.exchange(action ? action : DefaultBreak);
}

void DebugBreakKeysStart(int breakKey, int stopKey) {
  Watcher& w = TheWatcher();
  std::lock_guard<std::mutex> guard(w.lock);
  w.breakKey = breakKey;
  w.stopKey = stopKey;
  // A running watcher keeps its thread and reads the new keys on its next pass.
  if (w.running) return;
  w.thread.Join();  // a watcher that stopped by its key
  w.running = true;
  w.thread.Start([&w] {
    while (w.running) {
      DebugKeyDownFn down = w.source.load();
      // The key's state is sampled, not its press: a key held down repeats the action on every
      // pass.
      if (down && down(w.breakKey)) w.action.load()();
      if (down && down(w.stopKey)) w.running = false;
      if (w.running) std::this_thread::sleep_for(std::chrono::milliseconds(kWatchPollMs));
    }
  });
}

bool DebugBreakKeysRunning() { return TheWatcher().running.load(); }

void DebugBreakKeysStop() {
  Watcher& w = TheWatcher();
  std::lock_guard<std::mutex> guard(w.lock);
  w.running = false;
  w.thread.Join();
}
