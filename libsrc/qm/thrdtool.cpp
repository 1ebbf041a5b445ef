/*
 * Wraps platform events, semaphores and mutexes in handles that are checked for null, and runs a
 * worker thread that serves one command at a time. A call stores a command, sets commandEvent and
 * blocks on replyEvent; the worker's body picks the command up, and WorkerThreadReply stores the
 * answer and wakes the caller. Start and call hold the worker's lock throughout, so callers queue
 * up, while reply, exit wait and destroy do not take it. The thread must be joined before the
 * object goes away.
 */
#include "qm/thrdtool.h"

#include "qm/message.h"

namespace {
constexpr uint32_t kStartWaitMs = 10000;
constexpr uint32_t kExitWaitMs = 10000;
}  // namespace

// ---- Events, semaphores, mutexes

bool ThreadEventInit(ThreadEvent* event, bool manualReset) {
  event->handle = std::make_unique<platform::Event>(manualReset);
  return event->handle != nullptr;
}
void ThreadEventSet(ThreadEvent* event) {
  if (event->handle) event->handle->Set();
}
void ThreadEventReset(ThreadEvent* event) {
  if (event->handle) event->handle->Reset();
}
bool ThreadEventWait(ThreadEvent* event, uint32_t ms) {
  return event->handle && event->handle->Wait(ms);
}
void ThreadEventDestroy(ThreadEvent* event) { event->handle.reset(); }

bool ThreadSemaphoreInit(ThreadSemaphore* semaphore, int32_t initial, int32_t maximum) {
  // A refused count also drops any earlier handle, so later waits and releases on this semaphore
  // return false. An initial count of 3 with a maximum of 2 ends here.
  if (maximum <= 0 || initial < 0 || initial > maximum) {
    semaphore->handle.reset();
    return false;
  }
  semaphore->handle = std::make_unique<platform::Semaphore>(initial, maximum);
  return true;
}
bool ThreadSemaphoreRelease(ThreadSemaphore* semaphore, int32_t count, int32_t* previous) {
  return semaphore->handle && semaphore->handle->Release(count, previous);
}
bool ThreadSemaphoreWait(ThreadSemaphore* semaphore, uint32_t ms) {
  return semaphore->handle && semaphore->handle->Wait(ms);
}
void ThreadSemaphoreDestroy(ThreadSemaphore* semaphore) { semaphore->handle.reset(); }

bool ThreadMutexInit(ThreadMutex* mutex, bool initialOwner) {
  mutex->handle = std::make_unique<platform::OwnedMutex>(initialOwner);
  return true;
}
bool ThreadMutexWait(ThreadMutex* mutex, uint32_t ms) {
  return mutex->handle && mutex->handle->Wait(ms);
}
bool ThreadMutexRelease(ThreadMutex* mutex) { return mutex->handle && mutex->handle->Release(); }
void ThreadMutexDestroy(ThreadMutex* mutex) { mutex->handle.reset(); }

void CritSectInit(CriticalSection* section) { section->lock = std::make_unique<std::recursive_mutex>(); }
void CritSectDelete(CriticalSection* section) { section->lock.reset(); }
// The lock is used without a null check, so CritSectInit must come first and CritSectDelete after
// the last leave.
void CritSectEnter(CriticalSection* section) { section->lock->lock(); }
void CritSectLeave(CriticalSection* section) { section->lock->unlock(); }

// ---- Worker thread

WorkerThread::WorkerThread() = default;
WorkerThread::~WorkerThread() { WorkerThreadDestroy(this); }

bool WorkerThreadStart(WorkerThread* worker) {
  std::lock_guard<std::recursive_mutex> guard(worker->lock);
  if (worker->thread.Running() || worker->thread.Joinable()) {
    if (worker->thread.Running()) {
      CriticalMsg("worker already running", "thrdtool", 60);
      return false;
    }
    worker->thread.Join();  // an earlier run that has ended
  }
  // Cleared before the thread exists, so a signal left from an earlier run cannot pass for the
  // start notice or for a command.
  worker->replyEvent.Reset();
  worker->commandEvent.Reset();
  worker->command = -1;
  bool started = worker->thread.Start([worker] {
    // Tell the starter we run before the body takes over.
    worker->replyEvent.Set();
    worker->ThreadBody();
  });
  if (!started) return false;
  if (!worker->replyEvent.Wait(kStartWaitMs)) CriticalMsg("worker did not start", "thrdtool", 75);
  return worker->thread.Joinable();
}

int32_t WorkerThreadCall(WorkerThread* worker, int32_t command, bool boost) {
  std::lock_guard<std::recursive_mutex> guard(worker->lock);
  if (!worker->thread.Running()) return E_FAIL;
  int saved = worker->thread.GetPriority();
  int mine = platform::ThreadGetPriority();
  if (boost && saved < mine) worker->thread.SetPriority(mine);
  // Must precede commandEvent.Set: a quick worker could answer at once, and a later reset would
  // erase that answer.
  worker->replyEvent.Reset();
  worker->command = command;
  worker->commandEvent.Set();
  // A worker that ends without replying must not hold the caller forever.
  platform::Event* waits[1] = {&worker->replyEvent};
  int32_t result = E_FAIL;
  for (;;) {
    if (platform::WaitAny(waits, 1, 50) == 0) {
      result = worker->reply.load();
      break;
    }
    if (!worker->thread.Running()) {
      // The worker may have replied and ended between the time-out and the Running check; this
      // zero wait still collects that answer.
      if (worker->replyEvent.Wait(0)) result = worker->reply.load();
      break;
    }
  }
  if (boost && saved < mine) worker->thread.SetPriority(saved);
  return result;
}

void WorkerThreadReply(WorkerThread* worker, int32_t value) {
  worker->reply = value;
  // The command and its event are cleared before replyEvent is set. Once awake, the caller may
  // post the next command, and clearing after that would wipe it out.
  worker->command = -1;
  worker->commandEvent.Reset();
  worker->replyEvent.Set();
}

bool WorkerThreadWaitExit(WorkerThread* worker, uint32_t ms) {
  if (!worker->thread.Joinable()) return true;
  if (!worker->thread.Join(ms)) {
    CriticalMsg("worker did not end", "thrdtool", 110);
    return false;
  }
  return true;
}

bool WorkerThreadIsRunning(WorkerThread* worker) {
  return WorkerThreadExitCode(worker) == STILL_ACTIVE;
}

uint32_t WorkerThreadExitCode(WorkerThread* worker) {
  return worker->thread.Running() ? STILL_ACTIVE : 0;
}

void WorkerThreadDestroy(WorkerThread* worker) {
  // A worker that never started or is already joined returns here, so a derived destructor and the
  // base one can both call this.
  if (!worker->thread.Joinable()) return;
  if (!worker->thread.Join(kExitWaitMs)) {
    // The thread still uses this object: waiting longer is the only safe way out.
    CriticalMsg("worker did not end", "thrdtool", 125);
    worker->thread.Join();
  }
}
