// Events, semaphores, owned mutexes, threads and periodic timers on the
// standard library.
#include "platform/thread.h"

#include <algorithm>
#include <chrono>

#include "platform/internal.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point Deadline(uint32_t timeoutMs) {
  return Clock::now() + std::chrono::milliseconds(timeoutMs);
}

// The priority record of the calling thread: a Thread's shared one, or a
// plain per-thread value for threads not started through Thread.
thread_local std::atomic<int>* tl_priority = nullptr;
thread_local std::atomic<int> tl_ownPriority{0};

std::atomic<int>& CurrentPriority() { return tl_priority ? *tl_priority : tl_ownPriority; }

}  // namespace

// ---- Event

struct Event::Waiter {
  std::mutex lock;
  std::condition_variable cv;
  bool signalled = false;
};

Event::Event(bool manualReset, bool initiallySet) : set_(initiallySet), manual_(manualReset) {}
Event::~Event() = default;

void Event::Set() {
  std::lock_guard<std::mutex> guard(lock_);
  set_ = true;
  for (Waiter* w : waiters_) {
    std::lock_guard<std::mutex> wg(w->lock);
    w->signalled = true;
    w->cv.notify_all();
  }
}

void Event::Reset() {
  std::lock_guard<std::mutex> guard(lock_);
  set_ = false;
}

bool Event::IsSet() {
  std::lock_guard<std::mutex> guard(lock_);
  return set_;
}

bool Event::TryTake() {
  if (!set_) return false;
  if (!manual_) set_ = false;
  return true;
}

bool Event::Wait(uint32_t timeoutMs) {
  Event* self = this;
  return WaitAny(&self, 1, timeoutMs) == 0;
}

int WaitAny(Event* const* events, int count, uint32_t timeoutMs) {
  if (count <= 0) return -1;
  Event::Waiter waiter;
  // Registered before the first look, so a Set between the look and the
  // sleep still wakes us.
  for (int i = 0; i < count; ++i) {
    std::lock_guard<std::mutex> guard(events[i]->lock_);
    events[i]->waiters_.push_back(&waiter);
  }
  const bool forever = timeoutMs == kWaitForever;
  const auto deadline = forever ? Clock::time_point::max() : Deadline(timeoutMs);
  int result = -1;
  for (;;) {
    for (int i = 0; i < count && result < 0; ++i) {
      std::lock_guard<std::mutex> guard(events[i]->lock_);
      if (events[i]->TryTake()) result = i;
    }
    if (result >= 0) break;
    std::unique_lock<std::mutex> wl(waiter.lock);
    if (!waiter.signalled) {
      if (forever) {
        waiter.cv.wait(wl, [&] { return waiter.signalled; });
      } else if (!waiter.cv.wait_until(wl, deadline, [&] { return waiter.signalled; })) {
        break;
      }
    }
    waiter.signalled = false;
  }
  for (int i = 0; i < count; ++i) {
    std::lock_guard<std::mutex> guard(events[i]->lock_);
    auto& ws = events[i]->waiters_;
    ws.erase(std::remove(ws.begin(), ws.end(), &waiter), ws.end());
  }
  return result;
}

// ---- Semaphore

Semaphore::Semaphore(int32_t initial, int32_t maximum)
    : count_(std::clamp(initial, 0, std::max(maximum, 0))), max_(std::max(maximum, 0)) {}

bool Semaphore::Wait(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> guard(lock_);
  auto ready = [&] { return count_ > 0; };
  if (timeoutMs == kWaitForever) {
    cv_.wait(guard, ready);
  } else if (!cv_.wait_until(guard, Deadline(timeoutMs), ready)) {
    return false;
  }
  --count_;
  return true;
}

bool Semaphore::Release(int32_t count, int32_t* previous) {
  std::lock_guard<std::mutex> guard(lock_);
  if (previous) *previous = count_;
  if (count <= 0 || count > max_ - count_) return false;
  count_ += count;
  cv_.notify_all();
  return true;
}

int32_t Semaphore::Count() {
  std::lock_guard<std::mutex> guard(lock_);
  return count_;
}

// ---- OwnedMutex

OwnedMutex::OwnedMutex(bool initialOwner) {
  if (initialOwner) {
    owner_ = std::this_thread::get_id();
    depth_ = 1;
  }
}

bool OwnedMutex::Wait(uint32_t timeoutMs) {
  const auto me = std::this_thread::get_id();
  std::unique_lock<std::mutex> guard(lock_);
  auto free = [&] { return depth_ == 0 || owner_ == me; };
  if (timeoutMs == kWaitForever) {
    cv_.wait(guard, free);
  } else if (!cv_.wait_until(guard, Deadline(timeoutMs), free)) {
    return false;
  }
  owner_ = me;
  ++depth_;
  return true;
}

bool OwnedMutex::Release() {
  std::lock_guard<std::mutex> guard(lock_);
  if (depth_ == 0 || owner_ != std::this_thread::get_id()) return false;
  if (--depth_ == 0) {
    owner_ = std::thread::id();
    cv_.notify_one();
  }
  return true;
}

// ---- Priorities and threads

int ThreadGetPriority() { return CurrentPriority().load(); }
void ThreadSetPriority(int priority) { CurrentPriority().store(priority); }

Thread::~Thread() {
  if (thread_.joinable()) thread_.join();
}

bool Thread::Start(std::function<void()> body) {
  if (thread_.joinable()) return false;
  shared_ = std::make_shared<Shared>();
  shared_->running = true;
  std::shared_ptr<Shared> shared = shared_;
  try {
    thread_ = std::thread([shared, body = std::move(body)] {
      tl_priority = &shared->priority;
      body();
      tl_priority = nullptr;
      shared->running = false;
      shared->done.Set();
    });
  } catch (...) {
    shared_->running = false;
    return false;
  }
  return true;
}

bool Thread::Running() const { return shared_ && shared_->running.load(); }

bool Thread::Join(uint32_t timeoutMs) {
  if (!thread_.joinable()) return true;
  if (!shared_->done.Wait(timeoutMs)) return false;
  thread_.join();
  return true;
}

int Thread::GetPriority() const { return shared_ ? shared_->priority.load() : 0; }
void Thread::SetPriority(int priority) {
  if (shared_) shared_->priority = priority;
}

// ---- PeriodicTimer

PeriodicTimer::~PeriodicTimer() { Stop(); }

namespace {
std::atomic<uint32_t> g_timerStartDelayMs{0};
}  // namespace

namespace internal {
void SetTimerStartDelayForTests(uint32_t ms) { g_timerStartDelayMs = ms; }
}  // namespace internal

bool PeriodicTimer::Start(uint32_t periodMs, std::function<void(uint32_t)> callback, uint32_t id) {
  // Held until the thread object is in place: a first callback that stops the
  // timer waits here instead of finding no thread, and nothing else sees a
  // half-started timer.
  std::lock_guard<std::mutex> own(mutex_);
  if (thread_.joinable() || !callback) return false;
  periodMs = std::clamp(periodMs, kTimerMinPeriodMs, kTimerMaxPeriodMs);
  auto control = std::make_shared<Control>();
  try {
    // The thread keeps the control record alive, so that a callback may stop
    // its own timer.
    thread_ = std::thread([control, periodMs, callback = std::move(callback), id] {
      auto next = Clock::now();
      std::unique_lock<std::mutex> guard(control->lock);
      for (;;) {
        // Fixed rate: a late tick does not push the later ones back.
        next += std::chrono::milliseconds(periodMs);
        if (control->cv.wait_until(guard, next, [&] { return control->stop; })) return;
        guard.unlock();
        callback(id);
        guard.lock();
        if (control->stop) return;
      }
    });
  } catch (...) {
    return false;
  }
  if (uint32_t delay = g_timerStartDelayMs.load())
    std::this_thread::sleep_for(std::chrono::milliseconds(delay));
  control_ = std::move(control);
  return true;
}

void PeriodicTimer::Stop() {
  std::shared_ptr<Control> control;
  std::thread thread;
  {
    // Taken out under the lock and waited for outside it: a callback that
    // stops its own timer meanwhile finds nothing left to stop.
    std::lock_guard<std::mutex> own(mutex_);
    control = std::move(control_);
    thread = std::move(thread_);
  }
  if (control) {
    std::lock_guard<std::mutex> guard(control->lock);
    control->stop = true;
    control->cv.notify_all();
  }
  if (thread.joinable()) {
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();  // stopped from its own callback: it ends when the callback returns
    } else {
      thread.join();
    }
  }
}

bool PeriodicTimer::Active() const {
  std::lock_guard<std::mutex> own(mutex_);
  return thread_.joinable();
}

}  // namespace platform
