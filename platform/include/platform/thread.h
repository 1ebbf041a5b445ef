// Threads and their signals: events, semaphores, owned mutexes, a thread whose
// priority is a request, and periodic timers. Built on the standard library;
// every wait with a time-out measures real time (a worker never runs the
// virtual clock).
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

// A signal that stays set until reset (manual reset) or until one waiter takes
// it (automatic reset). Starts clear unless asked otherwise.
class Event {
 public:
  explicit Event(bool manualReset, bool initiallySet = false);
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  ~Event();

  void Set();
  void Reset();
  // True when the event was (or became) set within `timeoutMs`.
  bool Wait(uint32_t timeoutMs = kWaitForever);
  bool IsSet();

 private:
  friend int WaitAny(Event* const* events, int count, uint32_t timeoutMs);
  struct Waiter;
  bool TryTake();  // under lock_: true when set (an automatic event clears)
  std::mutex lock_;
  bool set_;
  const bool manual_;
  std::vector<Waiter*> waiters_;
};

// Waits for the first of `count` events; returns its index, or -1 on time-out.
// Events that are already set are taken in index order.
int WaitAny(Event* const* events, int count, uint32_t timeoutMs = kWaitForever);

// A counting semaphore with a maximum.
class Semaphore {
 public:
  Semaphore(int32_t initial, int32_t maximum);
  bool Wait(uint32_t timeoutMs = kWaitForever);
  // False (nothing released) when the count would pass the maximum.
  bool Release(int32_t count, int32_t* previous = nullptr);
  int32_t Count();

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  int32_t count_;
  const int32_t max_;
};

// A recursive mutex that knows its owner, so that a release by another thread
// is refused instead of being undefined.
class OwnedMutex {
 public:
  explicit OwnedMutex(bool initialOwner);
  bool Wait(uint32_t timeoutMs = kWaitForever);
  bool Release();  // false when the calling thread does not own it

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  std::thread::id owner_;
  uint32_t depth_ = 0;
};

// Thread priorities are requests: the value is kept and reported back, the
// scheduler may ignore it. 0 normal, negative lower, positive higher
// (the Windows scale, -15..15).
int ThreadGetPriority();          // of the calling thread
void ThreadSetPriority(int priority);  // of the calling thread

// A joinable thread whose priority another thread may request.
class Thread {
 public:
  Thread() = default;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  ~Thread();  // joins

  bool Start(std::function<void()> body);
  bool Joinable() const { return thread_.joinable(); }
  bool Running() const;  // started and its body has not returned
  // Waits for the body to return; false on time-out (the thread is left alone).
  bool Join(uint32_t timeoutMs = kWaitForever);
  // The priority the thread asked for or was given; applied at its next look.
  int GetPriority() const;
  void SetPriority(int priority);

 private:
  struct Shared {
    std::atomic<int> priority{0};
    std::atomic<bool> running{false};
    Event done{true};
  };
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

// A timer that calls `callback(id)` every `periodMs` on a thread of its own,
// until stopped. Periods are measured in real time.
class PeriodicTimer {
 public:
  PeriodicTimer() = default;
  PeriodicTimer(const PeriodicTimer&) = delete;
  PeriodicTimer& operator=(const PeriodicTimer&) = delete;
  ~PeriodicTimer();

  // Start, Stop, Active and the destructor may race one another and the
  // callback, which may stop its own timer (Stop then does not wait for it).
  bool Start(uint32_t periodMs, std::function<void(uint32_t id)> callback, uint32_t id);
  void Stop();  // waits for a running callback to return
  bool Active() const;

 private:
  struct Control {
    std::mutex lock;
    std::condition_variable cv;
    bool stop = false;
  };
  mutable std::mutex mutex_;  // guards control_ and thread_
  std::shared_ptr<Control> control_;
  std::thread thread_;
};

// The timer device's limits in milliseconds.
constexpr uint32_t kTimerMinPeriodMs = 1;
constexpr uint32_t kTimerMaxPeriodMs = 1000000;

}  // namespace platform
